// The windows scene: a menu bar on the main window (F10 or a click opens it), a second small
// window, and the window events the engine turns into values: the menu command chosen, the
// files dropped on the window, the close button. The close button is reported to the script
// (close mode 0), which ends the game itself.
global int windowCommand = 0    // the last menu command: 101 full screen, 102 quit, 103 about
global int droppedFiles = 0     // how many files were dropped on the window last time
global text lastDropped = ""    // the name of the last of them
global int subWindowOpen = 0
global int fullScreen = 0

task window_scene()
    MenuItem MenuPath = "bar/game/", Text = "Game", Order = 1
    MenuItem MenuPath = "bar/game/full", Text = "Full screen", Order = 1, CommandId = 101
    MenuItem MenuPath = "bar/game/line", Text = "", Order = 2
    MenuItem MenuPath = "bar/game/quit", Text = "Quit", Order = 3, CommandId = 102
    MenuItem MenuPath = "bar/about", Text = "About", Order = 2, CommandId = 103
    WindowCommand Window = 0, MenuName = "bar/", CloseMode = 0
    WindowCommand Window = 1, Title = "Kesto: window 1", Width = 160, Height = 90, X = 40, Y = 40, CloseMode = 3
    WindowQuery Window = 1, Result = subWindowOpen, Open = 1
    loop
        if MenuCommand != 0
            windowCommand = MenuCommand
            MenuCommand = 0
            if windowCommand == 101
                fullScreen = 1 - fullScreen
                WindowCommand Window = 0, FullScreen = fullScreen
            end
            if windowCommand == 102
                EndProgram
            end
        end
        if DroppedFileCount > 0
            droppedFiles = DroppedFileCount
            lastDropped = DroppedFile[droppedFiles - 1]
            DroppedFileCount = 0
        end
        if CloseRequest != 0
            EndProgram
        end
        Wait Frames = 1
    end
end
