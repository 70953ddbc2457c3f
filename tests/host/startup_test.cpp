#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "formats/exe_trailer.hpp"
#include "formats/pack_writer.hpp"
#include "host/command_line.hpp"
#include "host/engine_tables.hpp"
#include "host/frame_loop.hpp"
#include "host/instance_guard.hpp"
#include "host/startup.hpp"
#include "platform/cp932.hpp"
#include "platform/files.hpp"
#include "support/config_files.hpp"
#include "support/game_run.hpp"
#include "support/program_runner.hpp"
#include "support/script_game.hpp"
#include "support/temp_folder.hpp"

namespace kesto::host {
namespace {
using namespace base;
using namespace formats;

// A game folder with project settings and the compiled tables of a game without scripts.
void WriteGame(const test::TempFolder& folder, const test::ProjectSettingsFields& fields)
{
    ASSERT_TRUE(test::WriteGameFolder(folder, {}, fields));
}

test::ProgramResult RunHeadless(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = { test::BuiltProgram("kesto"), "--headless" };
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProgram(argv, 60);
}

TEST(Startup, EndsCleanlyOnStartUpErrors)
{
    struct Case {
        const char* name;
        test::ProjectSettingsFields fields;
        bool writeSettings;
        std::vector<std::string> arguments;
        std::string expected;
    };
    test::ProjectSettingsFields narrow;
    narrow.width = 127;
    test::ProjectSettingsFields ok;
    const Case cases[] = {
        { "width 127", narrow, true, {}, "kesto: error 901020" },
        { "no data", ok, false, {}, "kesto: error 104060: [ktbin\\ktcfg.kbn]" },
        { "licence notice", ok, false, { "/INFO" }, "License Information" },
        // The settings tool starts in the game folder and lists the settings; no window opens.
        { "settings tool", ok, false, { "/KtCfg" }, "drawing-method" },
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        if (c.writeSettings) {
            WriteGame(folder, c.fields);
        }
        std::vector<std::string> args = { "--dump=" + folder.Join("dump.json"), folder.path() };
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        const auto result = RunHeadless(args);
        EXPECT_FALSE(result.timedOut) << c.name;
        EXPECT_EQ(result.status, 0) << c.name << "\n" << result.output;
        EXPECT_NE(result.output.find(c.expected), std::string::npos) << c.name << "\n" << result.output;
        const auto dump = folder.ReadFile("dump.json");
        EXPECT_NE(std::string(dump.begin(), dump.end()).find("\"frames\": 0"), std::string::npos) << c.name;
    }
}

// The window system of a test: SDL's offscreen driver gives the real backend a display without
// a screen, on which message boxes cannot open and are answered at once. The system's video
// libraries keep some allocations to the end, which a sanitizer build would count as leaks.
const std::map<std::string, std::string>& OffscreenDisplay()
{
    static const std::map<std::string, std::string> environment = { { "SDL_VIDEODRIVER", "offscreen" },
        { "SDL_AUDIODRIVER", "dummy" }, { "ASAN_OPTIONS", "detect_leaks=0" } };
    return environment;
}

// An update pack of a version the engine refuses: the pack reader leaves it out, but its
// report stops the engine, so start-up must end the process instead of going on into a loop
// whose main window was never shown.
TEST(Startup, StopReportDuringStartUpEndsTheProcess)
{
    test::TempFolder folder;
    WriteGame(folder, {});
    std::vector<uint8_t> pack;
    std::string error;
    PackWriteOptions options;
    options.version = 100;
    const std::vector<PackSource> sources = { { "a.txt", { 'a' } } };
    ASSERT_TRUE(BuildPack(sources, options, pack, error)) << error;
    ASSERT_TRUE(folder.WriteFile("update1.kpf", pack));
    const std::vector<std::string> windowed = { test::BuiltProgram("kesto"), folder.path() };
    const auto result = test::RunProgram(windowed, 30, OffscreenDisplay());
    EXPECT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.status, 0) << result.output;
    // One line for the one report.
    const std::string line = "kesto: error 104120: ";
    const size_t at = result.output.find(line);
    ASSERT_NE(at, std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(line, at + 1), std::string::npos) << result.output;

    const auto headless = RunHeadless({ "--dump=" + folder.Join("dump.json"), folder.path() });
    EXPECT_EQ(headless.status, 0) << headless.output;
    const auto dump = folder.ReadFile("dump.json");
    EXPECT_NE(std::string(dump.begin(), dump.end()).find("\"frames\": 0"), std::string::npos);
}

TEST(Startup, RunsFramesOnTheVirtualClockAndDumpsTheState)
{
    namespace writer = formats::writer;
    test::TempFolder folder;
    test::ProjectSettingsFields fields;
    fields.title = platform::Utf8ToCp932("デモ");
    // "SYSTEM" waits for a long time at its start label.
    writer::GameSpec game;
    game.scripts.push_back({ "main.kts", { { { 86, { writer::NumberArgument(0, 1000000) }, 3 } } } });
    game.labels.push_back({ "SYSTEM_START", 0, 0 });
    ASSERT_TRUE(test::WriteGameFolder(folder, game, fields));
    const auto result = RunHeadless({ "--frames=600", "--dump=" + folder.Join("dump.json"), folder.path() });
    ASSERT_EQ(result.status, 0) << result.output;
    const auto bytes = folder.ReadFile("dump.json");
    const std::string dump(bytes.begin(), bytes.end());
    EXPECT_NE(dump.find("\"frames\": 600"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"stop_flag\": 0"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"errors\": []"), std::string::npos) << dump;
    // The headless clock starts at 10000 ms; 600 frames take 9999 ms.
    EXPECT_NE(dump.find("\"clock_ms\": 19999"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"title\": \"デモ\""), std::string::npos) << dump;
    // The main window was drawn and presented every frame at its own size, so nothing was scaled.
    EXPECT_NE(
        dump.find("\"renderer\": {\"installed\": true, \"scaler\": \"bilinear\", \"drawn\": [true, false, "
                  "false, false], \"present_buffer\": [0, 0], \"frames_presented\": 600}"),
        std::string::npos)
        << dump;
    EXPECT_NE(dump.find("\"name\": \"SYSTEM\", \"order\": 100, \"run\": [1, 1], \"script\": 0, \"pc\": 1"),
        std::string::npos)
        << dump;
}

// Processes whose command line names `text` (the escaped engines of a restart would).
int ProcessesNaming(const std::string& text)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::vector<uint8_t> cmdline;
        if (!platform::ReadWholeFile((entry.path() / "cmdline").string(), cmdline)) {
            continue;
        }
        std::replace(cmdline.begin(), cmdline.end(), uint8_t(0), uint8_t(' '));
        if (std::string(cmdline.begin(), cmdline.end()).find(text) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// A game that ends with a restart after three frames. Headless, it starts again in the same
// process on the same backend: the frames, the virtual clock, the captures and the reported
// errors go on, and --frames counts them all.
TEST(Startup, HeadlessRestartStaysInTheProcessAndEndsAfterTheFrameLimit)
{
    namespace writer = formats::writer;
    test::TempFolder folder;
    writer::GameSpec game;
    game.scripts.push_back({ "main.kts",
        { { { 86, { writer::NumberArgument(0, 3) }, 2 }, { 12, { writer::NumberArgument(0, 1) }, 3 } } } });
    game.labels.push_back({ "SYSTEM_START", 0, 0 });
    ASSERT_TRUE(test::WriteGameFolder(folder, game, {}));
    const auto result = RunHeadless({ "--frames=100", "--capture=50:0:" + folder.Join("frame50.png"),
        "--dump=" + folder.Join("dump.json"), folder.path() });
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "");
    const auto bytes = folder.ReadFile("dump.json");
    const std::string dump(bytes.begin(), bytes.end());
    // Each engine steps four frames (three waiting, the fourth ends it): 25 engines, of which
    // the last one's restart finds no frame left.
    EXPECT_NE(dump.find("\"frames\": 100,\n  \"restarts\": 24,"), std::string::npos) << dump;
    EXPECT_FALSE(folder.ReadFile("frame50.png").empty());
    // Nothing was started beside the run.
    EXPECT_EQ(ProcessesNaming(folder.path()), 0);
}

// A headless backend that also writes down what the error dialog's user would see of the
// cursor and the dialog, in order.
class CursorRecordingBackend final : public platform::Backend {
public:
    explicit CursorRecordingBackend(std::unique_ptr<platform::Backend> inner)
        : inner_(std::move(inner))
    {
    }
    std::vector<std::string> calls;

    bool IsHeadless() const override { return true; }
    bool HasViewer() const override { return false; }
    uint32_t NowMs() override { return inner_->NowMs(); }
    void SleepMs(uint32_t ms) override { inner_->SleepMs(ms); }
    int CreateWindow(const platform::WindowDesc& desc) override { return inner_->CreateWindow(desc); }
    void DestroyWindow(int window) override { inner_->DestroyWindow(window); }
    void ShowWindow(int window, bool shown) override { inner_->ShowWindow(window, shown); }
    void RaiseWindow(int window) override { inner_->RaiseWindow(window); }
    bool PollEvent(platform::Event& event) override { return inner_->PollEvent(event); }
    void DesktopSize(int& width, int& height) override { inner_->DesktopSize(width, height); }
    void ShowCursor(bool shown) override { calls.push_back(shown ? "cursor shown" : "cursor hidden"); }
    void MessageBox(std::string_view caption, std::string_view text) override
    {
        inner_->MessageBox(caption, text);
    }
    platform::DialogAnswer ErrorDialog(
        std::string_view caption, std::string_view text, bool editShown, bool editEnabled) override
    {
        calls.push_back("dialog: " + platform::Cp932ToUtf8(text));
        return inner_->ErrorDialog(caption, text, editShown, editEnabled);
    }

private:
    std::unique_ptr<platform::Backend> inner_;
};

// The game turns the mouse off (which hides the cursor) and then calls a command this engine
// does not have: the dialog of that error comes up with the cursor shown, and with the
// engine's own text for the code although the game's error texts do not hold it.
TEST(Startup, ErrorDialogShowsTheCursorAndTheEngineOwnText)
{
    namespace writer = formats::writer;
    test::TempFolder folder;
    writer::GameSpec game;
    constexpr uint8_t kInputSwitches = 35;
    constexpr uint8_t kMouseParameter = 2;
    constexpr uint8_t kCommandWithoutHandler = 57; // MovieStop
    game.scripts.push_back({ "main.kts",
        { { { kInputSwitches, { writer::NumberArgument(kMouseParameter, 0) }, 2 },
            { kCommandWithoutHandler, {}, 3 } } } });
    game.labels.push_back({ "SYSTEM_START", 0, 0 });
    ASSERT_TRUE(test::WriteGameFolder(folder, game, {}));
    std::string error;
    CursorRecordingBackend backend(platform::CreateHeadlessBackend({}, error));
    engine::Engine engine(backend);
    engine.options.headless = true;
    FillPaths(engine.paths, platform::ExecutablePath(), folder.path());
    engine.report.dialogs = &backend;
    ASSERT_EQ(EngineInit(engine), 0);
    backend.calls.clear();
    EXPECT_EQ(FrameStep(engine), 1);
    ShutdownEngine(engine);
    ASSERT_GE(backend.calls.size(), 3u);
    EXPECT_EQ(backend.calls[0], "cursor hidden");
    EXPECT_EQ(backend.calls[1], "cursor shown");
    EXPECT_NE(
        backend.calls[2].find("命令は、このバージョンのエンジンではまだ使用できません。"), std::string::npos)
        << backend.calls[2];
}

// The drawing method of the machine settings chooses how a window shown at another size than
// its root layer is scaled: only the processor's unfiltered method scales without filtering.
TEST(Startup, DrawingMethodChoosesTheScaler)
{
    struct Case {
        std::optional<int32_t> method;
        const char* scaler;
    };
    const Case cases[] = { { {}, "bilinear" }, { 0, "bilinear" }, { 2, "bilinear" }, { 3, "nearest" } };
    for (const auto& c : cases) {
        test::TempFolder folder;
        WriteGame(folder, {});
        if (c.method) {
            std::vector<int32_t> values(32, 0);
            values[8] = *c.method;
            ASSERT_TRUE(folder.WriteFile("ktcfg.dat", test::MakeMachineSettingsFile(values)));
        }
        const auto result
            = RunHeadless({ "--frames=1", "--dump=" + folder.Join("dump.json"), folder.path() });
        const auto bytes = folder.ReadFile("dump.json");
        const std::string dump(bytes.begin(), bytes.end());
        EXPECT_NE(dump.find(std::string("\"scaler\": \"") + c.scaler + "\""), std::string::npos)
            << c.method.value_or(-1) << "\n"
            << dump;
    }
}

// The write probe tries the current folder, which a game writes its files into; an
// in-process start keeps the test's own current folder beside the game folder.
TEST(Startup, WriteProbeTriesTheCurrentFolder)
{
    test::TempFolder current;
    // A folder where the probe file would go cannot be opened as a file, even by root.
    ASSERT_TRUE(std::filesystem::create_directory(current.Join("ktcfg.ini")));
    const std::string before = platform::CurrentFolder();
    ASSERT_TRUE(platform::ChangeFolder(current.path()));
    formats::writer::GameSpec game;
    game.scripts.push_back({ "main.kts", { { { 86, { formats::writer::NumberArgument(0, 100) }, 1 } } } });
    game.labels.push_back({ "SYSTEM_START", 0, 0 });
    const auto run = test::RunGameInProcess(game, 0);
    platform::ChangeFolder(before);
    ASSERT_EQ(run->startResult, 0);
    EXPECT_TRUE(run->engine->machine.readOnlyFolder);
}

#if defined(__SANITIZE_ADDRESS__)
#define KESTO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTO_ADDRESS_SANITIZER 1
#endif
#endif

// A game with the largest main window started with less and less address space: whichever
// start-up allocation fails (the window's layer, a pixel worker's stack, ...) is reported and
// the process ends as after any start-up error, never by an exception.
TEST(Startup, MemoryShortageDuringStartUpIsReported)
{
#ifdef KESTO_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limits leave";
#else
    test::TempFolder folder;
    test::ProjectSettingsFields fields;
    fields.width = 8192;
    fields.height = 8192;
    WriteGame(folder, fields);
    int reported = 0;
    for (int kilobytes = 100000; kilobytes <= 650000; kilobytes += 25000) {
        const std::string command
            = "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" --headless --frames=3 \"$1\"";
        const auto result
            = test::RunProgram({ "/bin/sh", "-c", command, test::BuiltProgram("kesto"), folder.path() }, 60);
        EXPECT_EQ(result.status, 0) << kilobytes << " KB\n" << result.output;
        EXPECT_EQ(result.output.find("terminate"), std::string::npos) << kilobytes << " KB\n"
                                                                      << result.output;
        reported += result.output.find("kesto: error 1") != std::string::npos ? 1 : 0;
    }
    // The smallest limits leave no room for the window's layer.
    EXPECT_GT(reported, 0);
#endif
}

TEST(Startup, CommandLine)
{
    const auto help = test::RunProgram({ test::BuiltProgram("kesto"), "--help" });
    EXPECT_EQ(help.status, 0);
    for (const char* option : { "--headless", "--frames=N", "--input=FILE", "--capture=FRAME:WINDOW:FILE.png",
             "--dump=FILE.json", "--audio-out=FILE.wav", "/ktcfg", "/info" }) {
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    }
    const auto bad = test::RunProgram({ test::BuiltProgram("kesto"), "--frames=x" });
    EXPECT_EQ(bad.status, 2);
    const auto missing = test::RunProgram({ test::BuiltProgram("kesto"), "--headless", "/no/such/game" });
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.output.find("does not exist"), std::string::npos);

    struct Case {
        std::vector<std::string> argv;
        std::string folder;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        { { "kesto", "game", "a", "b" }, "game", { "a", "b" } },
        { { "kesto", "/info" }, "", { "/info" } },
        { { "kesto", "/KTCFG", "x" }, "", { "/KTCFG", "x" } },
        { { "kesto", "/s" }, "", { "/s" } },
        { { "kesto", "-p:123", "9" }, "", { "-p:123", "9" } },
        { { "kesto", "--headless", "--", "--odd-folder", "x" }, "--odd-folder", { "x" } },
        { { "kesto", "game", "--not-an-option" }, "game", { "--not-an-option" } },
    };
    for (const auto& c : cases) {
        engine::LaunchOptions options;
        std::string error;
        ASSERT_EQ(ParseCommandLine(c.argv, options, error), CommandLineResult::Run) << error;
        EXPECT_EQ(options.gameFolder, c.folder);
        EXPECT_EQ(options.arguments, c.arguments);
    }
    engine::LaunchOptions options;
    std::string error;
    EXPECT_EQ(ParseCommandLine(
                  { "kesto", "--headless", "--capture=3:1:a.png", "--capture=0:0:b.png" }, options, error),
        CommandLineResult::Error);
    engine::LaunchOptions windowed;
    EXPECT_EQ(ParseCommandLine({ "kesto", "--frames=3", "g" }, windowed, error), CommandLineResult::Error);
}

TEST(Startup, ScreenSaverArguments)
{
    struct Case {
        std::vector<std::string> arguments;
        ScreenSaverAction action;
    };
    const Case cases[] = {
        { { "/p", "1234" }, ScreenSaverAction::Preview },
        { { "-P", "1234" }, ScreenSaverAction::Preview },
        { { "/a", "1" }, ScreenSaverAction::End },
        { { "/c" }, ScreenSaverAction::ShowVersion },
        { { "-C:77" }, ScreenSaverAction::ShowVersion },
        { {}, ScreenSaverAction::ShowVersion },
        { { "/s" }, ScreenSaverAction::Run },
        { { "/p" }, ScreenSaverAction::Run },
        { { "/c", "1" }, ScreenSaverAction::Run },
    };
    for (const auto& c : cases) {
        int64_t parent = 0;
        EXPECT_EQ(CheckScreenSaverArguments(c.arguments, parent), c.action);
        if (c.action == ScreenSaverAction::Preview) {
            EXPECT_EQ(parent, 1234);
        }
    }
}

TEST(Startup, AppendedBlockDetection)
{
    struct Case {
        const char* name;
        bool trailer;
        int blockAt; // -1: the plain engine's own size
        bool magic;
        uint32_t flag;
        bool appended;
        bool fs;
    };
    const Case cases[] = {
        { "plain build", true, -1, false, 0, false, false },
        { "bundled game", true, 64, true, 0, true, false },
        { "screen saver", true, 64, true, 1, true, false },
        { "no block magic", true, 64, false, 0, false, false },
        { "offset 4", true, 4, true, 0, false, false },
        { "no trailer", false, 0, false, 0, false, true },
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        std::vector<uint8_t> exe(64, 0xCC);
        if (c.blockAt >= 0) {
            exe.resize(std::max<size_t>(exe.size(), c.blockAt));
            std::vector<uint8_t> block = { 'K', 'T', 'E', c.magic ? uint8_t('R') : uint8_t('X'), 12, 0, 0, 0,
                static_cast<uint8_t>(c.flag), 0, 0, 0 };
            exe.insert(exe.begin() + c.blockAt, block.begin(), block.end());
        }
        ASSERT_TRUE(folder.WriteFile("kesto", exe));
        const std::string path = folder.Join("kesto");
        if (c.trailer) {
            if (c.blockAt < 0) {
                ASSERT_TRUE(formats::StampExecutableSize(path));
            } else {
                ASSERT_TRUE(formats::AppendExecutableTrailer(path, static_cast<uint32_t>(c.blockAt)));
            }
        }
        std::string error;
        auto backend = platform::CreateHeadlessBackend({}, error);
        engine::Engine engine(*backend);
        ReadAppendedBlock(engine, path);
        EXPECT_EQ(engine.paths.appendedMode, c.appended) << c.name;
        EXPECT_EQ(engine.paths.distributionMode, c.appended) << c.name;
        EXPECT_EQ(engine.paths.screenSaverMode, c.appended && c.flag ? 1 : 0) << c.name;
        if (c.appended) {
            EXPECT_EQ(engine.paths.appendedPackOffset, 12u) << c.name;
        }
        EXPECT_EQ(backend->MessageLog()->size(), c.fs ? 1u : 0u) << c.name;
        if (c.fs) {
            EXPECT_EQ(backend->MessageLog()->front(), ": FS");
        }
    }
    // The engine as built carries its own size.
    uint32_t offset = 0;
    ASSERT_TRUE(formats::ReadExecutableTrailer(test::BuiltProgram("kesto"), offset));
    std::vector<uint8_t> self;
    ASSERT_TRUE(platform::ReadWholeFile(test::BuiltProgram("kesto"), self));
    EXPECT_EQ(offset, self.size());
}

TEST(Startup, PathsAndArgumentTexts)
{
    test::TempFolder folder;
    engine::ProcessPaths host;
    FillPaths(host, "/opt/games/kesto", folder.path());
    EXPECT_EQ(host.modulePath, "\\opt\\games\\kesto");
    EXPECT_EQ(host.instanceName, ":opt:games:kesto");
    EXPECT_EQ(host.moduleFolder.back(), '\\');
    EXPECT_EQ(host.moduleFolderHost, platform::AbsoluteHostPath(folder.path()));
}

TEST(EngineTables, BuiltOnceWithTheirFormulas)
{
    engine::EngineTables tables;
    InitEngineTables(tables, 1234);
    EXPECT_EQ(tables.versionText, "revotsek");
    std::mt19937 reference(1234);
    EXPECT_EQ(tables.random(), reference());
    struct Case {
        int i, j, a, b;
    };
    // Divisions truncate toward zero, so small negative products give 0.
    const Case cases[] = { { 256, 0, -255, -256 }, { 1, 0, 0, -1 }, { 1, 254, 0, 0 }, { 256, 511, 256, 257 },
        { 128, 0, -127, -128 } };
    for (const auto& c : cases) {
        EXPECT_EQ(BlendA(tables, c.i, c.j), c.a) << c.i << "," << c.j;
        EXPECT_EQ(BlendB(tables, c.i, c.j), c.b) << c.i << "," << c.j;
    }
    EXPECT_EQ(BlendC(tables, 255, 255), 255);
    EXPECT_EQ(BlendC(tables, 128, 2), 1);
    EXPECT_EQ(BlendC(tables, 254, 1), 0);
    EXPECT_TRUE(tables.pathCharacters['/'] && tables.pathCharacters[':'] && tables.pathCharacters['.']);
    // A second call changes nothing.
    tables.versionText = "kept";
    InitEngineTables(tables, 99);
    EXPECT_EQ(tables.versionText, "kept");
    // The key is the CRC-32 of the key text, most significant byte first.
    const auto key = DeriveScriptKey();
    EXPECT_EQ(tables.scriptKey, key);
}

TEST(InstanceGuard, SecondStartRaisesTheFirst)
{
    test::TempFolder folder;
    InstanceGuard first;
    ASSERT_EQ(first.Acquire(folder.path()), InstanceGuard::Result::First);
    first.EndStartUp();
    InstanceGuard second;
    EXPECT_EQ(second.Acquire(folder.path()), InstanceGuard::Result::AnotherRunning);
    EXPECT_TRUE(first.PollRaiseRequest());
    EXPECT_FALSE(first.PollRaiseRequest());
    // Another game folder is another instance.
    test::TempFolder other;
    InstanceGuard third;
    EXPECT_EQ(third.Acquire(other.path()), InstanceGuard::Result::First);
}

TEST(InstanceGuard, SecondEngineExitsSilentlyWhileTheFirstRuns)
{
    test::TempFolder folder;
    WriteGame(folder, {});
    const auto& environment = OffscreenDisplay();
    test::RunningProgram first({ test::BuiltProgram("kesto"), folder.path() }, environment);
    // Wait until the first engine listens for raise requests.
    const std::string socket = platform::JoinHostPath(
        platform::RuntimeFolder(), "instance-" + InstanceGuard::KeyFor(folder.path()) + ".sock");
    for (int i = 0; i < 400 && !std::filesystem::exists(socket); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(first.IsRunning());
    const auto second = test::RunProgram({ test::BuiltProgram("kesto"), folder.path() }, 30, environment);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.output, "");
    EXPECT_TRUE(first.IsRunning());
    EXPECT_EQ(first.Stop(), 0);
}

} // namespace
} // namespace kesto::host
