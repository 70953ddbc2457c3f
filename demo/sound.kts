// The sound scene: a group of sounds with a volume of its own, a chime that plays three times
// with a loop start, fades in, moves from left to right and fades out. Started by main.kts as
// the task "sound"; the sound objects are in the state dump's "sound" section.

global int chimeLength = 0      // the chime's length in ms, from SoundInfo
global int chimeChannels = 0
global int chimeRate = 0
global int chimePlaying = 0     // 1 while it plays
global int chimePlays = 0       // completed plays, read while it plays
global int chimeDone = 0        // 1 once it has stopped by itself

task sound_scene()
    // A group: its volume and switch apply to every sound below it.
    SoundSet Path = "demo/", Volume = 200
    // Load, place the loop, and start with a fade-in of 300 ms; three plays, the second and
    // third from 100 ms on.
    SoundSet Path = "demo/chime", File = "chime", LoopStart = 100, PlayCount = 3, Pan = 64, Volume = 256, FadeTime = 300, Play = 1
    SoundInfo Path = "demo/chime", Length, Result = chimeLength
    SoundInfo Path = "demo/chime", Channels, Result = chimeChannels
    SoundInfo Path = "demo/chime", SamplesPerSecond, Result = chimeRate
    Wait Frames = 20
    SoundInfo Path = "demo/chime", Playing, Result = chimePlaying
    // From the left to the right while it plays.
    SoundSet Path = "demo/chime", Pan = 448
    Wait Frames = 20
    SoundInfo Path = "demo/chime", PlayedCount, Result = chimePlays
    Wait Frames = 120
    SoundInfo Path = "demo/chime", Playing, Result = chimeDone
    chimeDone = 1 - chimeDone
    loop
        Wait Frames = 60
    end
end
