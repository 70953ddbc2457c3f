// Subs of the demo: each runs when called and returns to its caller.

// Fills fibonacci[0 ... count - 1] with 1, 1, 2, 3, 5, ...
sub fill_fibonacci(int count)
    fibonacci[0] = 1
    fibonacci[1] = 1
    local_index = 2
    while local_index < count
        fibonacci[local_index] = fibonacci[local_index - 1] + fibonacci[local_index - 2]
        local_index += 1
    end
end

// The mean of the squares, as a real.
sub mean_of_squares()
    sum = 0
    repeat 10
        sum += squares[LoopCounter - 1]
    end
    return real(sum) / 10
end

// Variables of this file only; each load of the file starts them again from their values here.
local int local_index = 0
local int sum = 0
