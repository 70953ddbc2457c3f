// A task: started by "start clock(30) as ..." in main.kts, it runs beside the main task.
task clock(int interval)
    loop
        Wait Frames = interval
        ticks += 1
    end
end
