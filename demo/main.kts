// The Kesto demo. It grows with each subsystem of the engine; for now it shows that scripts
// run: variables, a counted loop, conditions, subs in another file and a task of their own.
// Play it headless and look at the variables in the state dump:
//   scripts/run-demo.sh --headless --frames=120 --dump=$PWD/demo.json

global int squares[10]          // 1, 4, 9, ... filled by a counted loop
global text squareList = ""     // the same squares as a text
global int fibonacci[12]        // filled by a sub in numbers.kts
global int evenCount = 0
global int oddCount = 0
global real average = 0.0
global text verdict = ""
global int frames = 0           // counted by the main task, frame by frame
global int ticks = 0            // counted by the task "clock" (tasks.kts)

SYSTEM_START:
    // The pace of the frame loop: 60 frames a second, late frames skip drawing.
    FrameRateSet FrameRate = 60, FrameSkip = 1

    repeat 10
        squares[LoopCounter - 1] = LoopCounter * LoopCounter
        squareList += str(LoopCounter * LoopCounter)
        if LoopCounter < 10
            squareList += ", "
        end
        if LoopCounter % 2 == 0
            evenCount += 1
        else
            oddCount += 1
        end
    end

    call fill_fibonacci(12)
    call mean_of_squares() -> average
    if average > 30.0
        verdict = "the squares grow fast"
    else
        verdict = "the squares grow slowly"
    end

    // Keeps the squares and the verdict in a save file and reads them back (save.kts).
    call save_scene()

    // An opaque backdrop under every scene: a dark blue-grey, lighter towards the bottom.
    LayerSet LayerPath = "backdrop/", Width = 640, Height = 480, Order = 0
    LayerEdit Target = "backdrop/", Output = "backdrop/fill", Param = 0xFF283040, FillColor
    LayerEdit Target = "backdrop/fill", Top = 240, Param = 0x303848, FillOpaque

    // A second task runs beside this one: every 30 frames it counts a tick.
    start clock(30) as "clock"
    // Keys, mouse, clipboard and dialogs (input.kts).
    start watch_input() as "input"

    // The layer-edit scene (effects.kts) draws and animates its pictures beside them.
    start fx_scene() as "fx_scene"

    // The sound scene (sound.kts) plays a chime beside them.
    start sound_scene() as "sound"

    // The message scene (messages.kts) types its text into a message window, as its own task.
    start message_scene() as "messages"

    // The windows scene (windows.kts): a menu bar, a second window and the window events.
    start window_scene() as "windows"

    // The main task counts frames until the player closes the window.
    loop
        frames += 1
        Wait Frames = 1
    end
