global text name = "花子"
global real r[2, 3] = 1.5
const LIMIT = 0x10
SYSTEM_START:
> こんにちは、{name}さん。[wait]
> {r[1, 2] * 2}\[x\] [page]
    start t(1, 2.5) as "w" + str(LIMIT), Order += 2
    call ("jo" + "in")(1, "a") -> name
    goto (name)
    LayerSet LayerPath = "bg", PosX += 10, Visible, Opacity = r[0, 0]
task t(int a, real b)
    loop
        if a > 3 && b < 2
            break
        elif not a
            continue
        end
        Wait Frames = a
    end
end
sub join(int a, text b)
    return b + str(a)
end
