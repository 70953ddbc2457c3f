// The input scene: keys, mouse, wheel, the clipboard and the dialogs. Started as the task
// "input" by main.kts, it watches the player beside the main task:
//   Enter        counts the presses
//   left click   remembers where it was (in the game's own coordinates)
//   wheel        counts notches away from and toward the player
//   Escape       asks whether to end the demo
//   F2           asks for a name in the engine's own input dialog
// The cursor hides 3 seconds after a key press and comes back with the mouse.
// Headless, the answers come from the input script:
//   printf '10 key-down 13\n11 key-up 13\n20 key-down 113\ndialog input Aoi\n' > in.txt
//   scripts/run-demo.sh --headless --frames=60 --input=$PWD/in.txt --dump=$PWD/demo.json

global int inputEnterPresses = 0
global int inputClickX = -1
global int inputClickY = -1
global int inputWheelAway = 0
global int inputWheelToward = 0
global text inputClipboard = ""
global text inputName = ""
global text inputReport = ""
global int inputAnswer = 0      // 1 Yes, 2 No to "End the demo?"

task watch_input()
    CursorCommand Mode = 1, IdleTime = 3000, ShowOnMove = 1, ShowOnButton = 1, ShowOnWheel = 1
    ClipboardPut Enable = 1, Text = "Kesto デモ"
    ClipboardGet Enable = 1, Result = inputClipboard
    loop
        if KeyHeld[13] == 1
            inputEnterPresses += 1
        end
        if HeldMouseLeft == 1
            inputClickX = MouseX
            inputClickY = MouseY
        end
        if KeyHeld[5] == 1
            inputWheelAway += 1
        end
        if KeyHeld[6] == 1
            inputWheelToward += 1
        end
        if KeyHeld[113] == 1
            DialogCommand Caption = "Kesto", Message = "Your name?", Input = 1, MaxLength = 16, InputResult = inputName
        end
        if KeyHeld[27] == 1
            DialogCommand Caption = "Kesto", Message = "End the demo?", YesNo = 1, DefaultButton = 2, Icon = 2, Result = inputAnswer
            if inputAnswer == 1
                EndProgram
            end
        end
        inputReport = "Enter " + str(inputEnterPresses) + ", click " + str(inputClickX) + "," + str(inputClickY) + ", name " + inputName
        Wait Frames = 1
    end
end
