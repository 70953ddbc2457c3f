// The sound commands in compiled games on the headless engine: SoundSet, SoundDelete, SoundInfo
// and RunSettings through the real path, with the mix recorded by --audio-out.
#include <gtest/gtest.h>

#include <cstring>

#include "compiler/project.hpp"
#include "sound/sound_fixtures.hpp"
#include "support/compiled_program.hpp"

namespace kesto::test {
namespace {

// One headless run of a compiled game: the run's compile and dump results plus the decoded
// recording.
struct SoundGame {
    ProgramRun run;
    std::vector<int16_t> audio; // interleaved stereo, 44100 frames a second

    // Peak of the left channel over [fromMs, toMs) of the recording.
    int Peak(uint32_t fromMs, uint32_t toMs) const
    {
        int peak = 0;
        // Milliseconds map to 44.1 frames each, so [1000, 2000) covers frames 44100 to 88199. The
        // end is capped at the frames recorded, so a short or empty recording gives peak 0.
        for (size_t f = fromMs * 441 / 10; f < std::min(audio.size() / 2, size_t { toMs } * 441 / 10); ++f) {
            peak = std::max(peak, std::abs(int { audio[2 * f] }));
        }
        return peak;
    }
};

// A file written into the game folder under its name, beside what the build produces.
struct GameFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Compiles `source` as main.kts and plays it headless for `frames` frames (60 a second) with
// the files beside it, recording the mix.
SoundGame PlaySoundGame(const std::string& source, const std::vector<GameFile>& files, int frames,
    const std::string& input = "", bool soundOn = true)
{
    SoundGame game;
    compiler::ProjectFile project;
    // Sound on or off is set through the project settings, which the game reads at start.
    project.settings.soundOn = soundOn ? 1 : 0;
    compiler::BuiltProject built;
    compiler::Diagnostics diagnostics;
    game.run.compiled = compiler::BuildFromSources({ { "main.kts", source } }, project, built, diagnostics);
    game.run.diagnostics = compiler::FormatDiagnostics(diagnostics);
    game.run.output = built.compiled;
    // On a failed compile nothing runs and the result, dump and audio stay empty, so callers
    // assert compiled before reading values.
    if (!game.run.compiled) {
        return game;
    }
    TempFolder folder;
    for (const auto& file : built.files) {
        std::string path = file.name;
        // Built file names may use backslashes, which become slashes so the temporary folder gets
        // the same subfolders.
        std::replace(path.begin(), path.end(), '\\', '/');
        folder.WriteFile(path, file.bytes);
    }
    for (const GameFile& file : files) {
        folder.WriteFile(file.name, file.bytes);
    }
    std::vector<std::string> argv
        = { BuiltProgram("kesto"), "--headless", "--frames=" + std::to_string(frames),
              "--dump=" + folder.Join("dump.json"), "--audio-out=" + folder.Join("out.wav") };
    // An input script is written and passed only when one is given.
    if (!input.empty()) {
        folder.WriteFile("input.txt", std::vector<uint8_t>(input.begin(), input.end()));
        argv.push_back("--input=" + folder.Join("input.txt"));
    }
    // The game folder goes last, after all options.
    argv.push_back(folder.path());
    game.run.result = RunProgram(argv, 60);
    const auto dump = folder.ReadFile("dump.json");
    game.run.dump.assign(dump.begin(), dump.end());
    const auto wav = folder.ReadFile("out.wav");
    // The first 44 bytes are taken as the WAV header and the rest as 16-bit samples. With no file,
    // or just a header, audio stays empty.
    if (wav.size() > 44) {
        game.audio.resize((wav.size() - 44) / 2);
        std::memcpy(game.audio.data(), wav.data() + 44, game.audio.size() * 2);
    }
    return game;
}

// The four integers start at -1 and t at "unset", so a value a case never touches reads back as
// that marker. Statements appended after SYSTEM_START need the four-space indent the cases use.
const std::string kHeader = "global int a = -1\nglobal int b = -1\nglobal int c = -1\nglobal int d = -1\n"
                            "global text t = \"unset\"\nSYSTEM_START:\n";

// Two seconds: the first at 1000, the second at 3000 (mono, 22050 Hz).
std::vector<uint8_t> TwoStepWav()
{
    // 44100 frames at 22050 Hz is two seconds: sample 1000 for frames 0 to 22049 and 3000 after.
    return MakeWav(22050, 1, 16, 44100, [](int frame, int) { return frame < 22050 ? 1000 : 3000; });
}

TEST(SoundCommands, SetLoadsAndInfoAnswers)
{
    struct Case {
        const char* name;
        const char* statements;
        std::vector<std::string> values; // a, b, c, d, t
        std::vector<std::string> errors;
    };
    // In these cases, selectors given twice answer the later one (Channels, 1, not Length). A path
    // the tree lacks sets the number to 0 and the text to "". A group path refuses File with
    // 101292 and sets nothing. A missing file stops the sound and unloads it without a report.
    const Case cases[] = {
        { "a new path without a file creates nothing",
            "    SoundSet Path = \"x\", Volume = 100\n    SoundInfo Path = \"x\", Enable, Result = a\n"
            "    SoundInfo Path = \"x\", FileName, Result = t\n",
            { "0", "-1", "-1", "-1", "" }, {} },
        { "a file loads, and the later of two selectors answers",
            "    SoundSet Path = \"se\", File = \"step\"\n    SoundInfo Path = \"se\", Loaded, Result = a\n"
            "    SoundInfo Path = \"se\", Length, Channels, Result = b\n"
            "    SoundInfo Path = \"se\", Format, Result = c\n    SoundInfo Path = \"se\", SamplesPerSecond, "
            "Result = d\n"
            "    SoundInfo Path = \"se\", FileName, Result = t\n",
            { "1", "1", "2", "22050", "step.wav" }, {} },
        { "a group path with a file", "    SoundSet Path = \"bus/\", File = \"step\"\n",
            { "-1", "-1", "-1", "-1", "unset" }, { "101292" } },
        { "a missing file stops what played and says nothing",
            "    SoundSet Path = \"se\", File = \"step\", Play = 1\n    Wait Frames = 6\n"
            "    SoundInfo Path = \"se\", Playing, Result = a\n    SoundSet Path = \"se\", File = "
            "\"nothing\"\n"
            "    SoundInfo Path = \"se\", Playing, Result = b\n    SoundInfo Path = \"se\", Loaded, Result = "
            "c\n",
            { "1", "0", "0", "-1", "unset" }, {} },
        { "settings posted after the load apply to the loaded file",
            "    SoundSet Path = \"se\", File = \"step\", StartPos = 1500, LoopStart = 500, LoopEnd = 1800, "
            "PlayCount = 3, Pan = 100, Frequency = 300\n    Wait Frames = 2\n"
            "    SoundInfo Path = \"se\", StartPos, Result = a\n    SoundInfo Path = \"se\", LoopEnd, Result "
            "= b\n"
            "    SoundInfo Path = \"se\", Pan, Result = c\n    SoundInfo Path = \"se\", PlayCount, Result = "
            "d\n",
            { "1500", "1800", "100", "3", "unset" }, {} },
        { "an unknown path clears the answer",
            "    a = 5\n    t = \"old\"\n    SoundInfo Path = \"none\", Volume, Result = a\n"
            "    SoundInfo Path = \"none\", FileName, Result = t\n",
            { "0", "-1", "-1", "-1", "" }, {} },
        { "a position query without a stream into a text is refused",
            "    SoundSet Path = \"bus/\", Volume = 100\n    SoundInfo Path = \"bus/\", Position, Result = "
            "t\n",
            { "-1", "-1", "-1", "-1", "unset" }, { "101140" } },
        { "delete removes a group and what is below it",
            "    SoundSet Path = \"bus/\"\n    SoundSet Path = \"bus/se\", File = \"step\", Play = 1\n"
            "    Wait Frames = 3\n    SoundDelete Path = \"bus/\"\n    SoundInfo Path = \"bus/\", Volume, "
            "Result = a\n"
            "    SoundDelete Path = \"nothing\"\n    SoundSet Path = \"bus/se\", File = \"step\"\n",
            { "0", "-1", "-1", "-1", "unset" }, { "100230" } },
    };
    // The long final wait keeps the script from ending, and 30 frames is half a second of play.
    for (const Case& c : cases) {
        const auto game = PlaySoundGame(
            kHeader + c.statements + "    Wait Frames = 100000\n", { { "step.wav", TwoStepWav() } }, 30);
        ASSERT_TRUE(game.run.compiled) << c.name << ": " << game.run.diagnostics;
        // The values are collected in the case's order: a, b, c, d, t.
        const std::vector<std::string> values = { game.run.Value("a"), game.run.Value("b"),
            game.run.Value("c"), game.run.Value("d"), game.run.Value("t") };
        EXPECT_EQ(values, c.values) << c.name;
        EXPECT_EQ(game.run.Errors(), c.errors) << c.name << ": " << game.run.result.output;
    }
}

// 240 frames is four seconds of recording. The fade starts at 500 ms and ends near 2500 ms.
TEST(SoundCommands, PlayFadeAndStopInTheRecording)
{
    // Started at 1000 ms of the file, so the mix begins with the second step; Play = 0 with a
    // fade of two seconds half a second later leaves it playing after one second and idle after
    // two. The file loops meanwhile (play count 0): the first step comes back at 1000 ms.
    const auto game = PlaySoundGame(kHeader
            + "    SoundSet Path = \"bgm\", File = \"step\", StartPos = 1000, Volume = 256, Play = 1\n"
              "    Wait Frames = 30\n"
              "    SoundSet Path = \"bgm\", Play = 0, FadeTime = 2000\n"
              "    Wait Frames = 60\n"
              "    SoundInfo Path = \"bgm\", Playing, Result = a\n"
              "    Wait Frames = 66\n"
              "    SoundInfo Path = \"bgm\", Playing, Result = b\n"
              "    Wait Frames = 100000\n",
        { { "step.wav", TwoStepWav() } }, 240);
    ASSERT_TRUE(game.run.compiled) << game.run.diagnostics;
    EXPECT_EQ(game.run.Value("a"), "1");
    EXPECT_EQ(game.run.Value("b"), "0");
    EXPECT_TRUE(game.run.Errors().empty()) << game.run.result.output;
    // At least three seconds of stereo frames, so every window checked below lies inside the
    // recording.
    ASSERT_GE(game.audio.size() / 2, 44100u * 3);
    // The object plays from the first frame: the second step at full level.
    EXPECT_EQ(game.Peak(50, 450), 3000);
    // Half-way through the fade (1500 ms, the first step again): the level near 128, -12 dB.
    const int half = game.Peak(1490, 1510);
    // Level 128 is -12.04 dB, a quarter of the amplitude, so 1000 / 4 = 250, with 20 either side
    // for rounding and timing.
    EXPECT_GE(half, 1000 / 4 - 20);
    EXPECT_LE(half, 1000 / 4 + 20);
    // Just before 1000 ms the second step is still playing, only partly faded, so it stays above
    // 40% of 3000 (1200).
    EXPECT_GT(game.Peak(950, 990), 3000 * 4 / 10);
    // Well after the fade ended near 2500 ms, the mix is silent.
    EXPECT_EQ(game.Peak(2600, 3900), 0);
    EXPECT_NE(game.run.dump.find("\"path\": \"S0/bgm\""), std::string::npos);
}

TEST(SoundCommands, SoundSwitchOffDoesNothingButTheTreeStillAnswers)
{
    const auto game = PlaySoundGame(kHeader
            + "    SoundSet Path = \"se\", File = \"step\", Play = 1\n"
              "    SoundInfo Path = \"se\", Loaded, Result = a\n    SoundDelete Path = \"se\"\n"
              "    a += SoundAvailable * 10\n    Wait Frames = 100000\n",
        { { "step.wav", TwoStepWav() } }, 10, "", false);
    ASSERT_TRUE(game.run.compiled) << game.run.diagnostics;
    // a = Loaded + SoundAvailable × 10, so 0 means both are 0 while the commands still run without
    // errors.
    EXPECT_EQ(game.run.Value("a"), "0");
    EXPECT_TRUE(game.run.Errors().empty()) << game.run.result.output;
}

TEST(SoundCommands, ABadFileStopsTheGameWithTheSoundMessage)
{
    // A format tag of 2 in place of PCM's 1 makes the file fail to load.
    const auto game = PlaySoundGame(kHeader
            + "    SoundSet Path = \"se\", File = \"bad\", Play = 1\n    a = 1\n    Wait Frames = 100000\n",
        { { "bad.wav",
            MakeWav(
                8000, 1, 16, 100, [](int, int) { return 0; }, 2) } },
        20);
    ASSERT_TRUE(game.run.compiled) << game.run.diagnostics;
    // The game still exits with status 0, and the failure shows only in the dump's message and
    // error fields.
    EXPECT_EQ(game.run.result.status, 0) << game.run.result.output;
    EXPECT_NE(game.run.dump.find("エラー番号：10200"), std::string::npos) << game.run.dump;
    EXPECT_NE(game.run.dump.find("\"error\": -10200"), std::string::npos);
}

TEST(SoundCommands, RunSettingsClocksAndRunningWhileInactive)
{
    // Clock 2 held for 5000 ms reads 5000 less than clock 1 afterwards; 3 and 4 are untouched.
    const auto clocks = PlaySoundGame(kHeader
            + "    RunSettings ClockRun2 = 0\n    Wait Milliseconds = 5000\n    RunSettings ClockRun2 = 1, "
              "ClockRun3 = 7\n"
              "    a = Clock[1] - Clock[2]\n    b = Clock[1] - Clock[3]\n    c = Clock[1] - Clock[4]\n"
              "    Wait Frames = 100000\n",
        {}, 400);
    ASSERT_TRUE(clocks.run.compiled) << clocks.run.diagnostics;
    // Clock 2 was held for the 5000 ms wait. The difference may also carry up to one frame at 60
    // frames a second (about 16.7 ms), hence 5017.
    const int64_t held = std::stoll(clocks.run.Value("a"));
    EXPECT_GE(held, 5000);
    EXPECT_LE(held, 5017);
    // ClockRun3 = 7 keeps clock 3 in step with clock 1, as does leaving clock 4 alone.
    EXPECT_EQ(clocks.run.Value("b"), "0");
    EXPECT_EQ(clocks.run.Value("c"), "0");
    // Asked while the window is inactive, the switch stays on: the game keeps counting frames.
    // (Taken, it would hold the headless run, whose frames then no longer pass.)
    const auto inactive = PlaySoundGame(kHeader
            + "    Wait Frames = 5\n    RunSettings RunWhileInactive = 0\n    a = 0\n    loop\n        a += "
              "1\n"
              "        Wait Frames = 1\n    end\n",
        {}, 40, "2 deactivate\n");
    ASSERT_TRUE(inactive.run.compiled) << inactive.run.diagnostics;
    // The loop adds 1 a frame from about frame 5 of 40, so over 20 shows the frames kept passing
    // after the window went inactive.
    EXPECT_GT(std::stoll(inactive.run.Value("a")), 20);
}

} // namespace
} // namespace kesto::test
