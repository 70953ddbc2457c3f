// Save and load: the squares and the verdict of main.kts go into two save slots, which one
// command writes into save/demo.sd; loading reads them back into variables of this scene. A
// second run replaces the two records in place. Look for "restored" in the state dump.
global int restoredSquares[10]
global text restoredVerdict = ""
global int saveFileExists = 0
global int saveFileBytes = 0

sub save_scene()
    SaveData Slot = 1, Variable = squares
    SaveData Slot = 2, Variable = verdict
    SaveData FileName = "demo"
    LoadData FileName = "demo", Slot = 1, Variable = restoredSquares
    LoadData FileName = "demo", Slot = 2, Variable = restoredVerdict
    FileQuery File = "save/demo.sd", Exists, Result = saveFileExists
    FileQuery File = "save/demo.sd", Size, Result = saveFileBytes
end
