#include <gtest/gtest.h>

#include "commands/frame_commands.hpp"
#include "engine/engine.hpp"
#include "host/frame_loop.hpp"
#include "support/program_runner.hpp"
#include "support/script_game.hpp"
#include "support/temp_folder.hpp"

namespace kesto::host {
namespace {
using namespace base;
using namespace formats;

struct FrameLoopFixture : ::testing::Test {
    std::unique_ptr<platform::Backend> backend;
    std::unique_ptr<engine::Engine> engine;

    void SetUp() override
    {
        std::string error;
        backend = platform::CreateHeadlessBackend({}, error);
        engine = std::make_unique<engine::Engine>(*backend);
        engine->loop.deadlineBase = backend->NowMs();
        engine->loop.secondStart = backend->NowMs();
        auto& main = engine->windows[0];
        main.openState = 1;
        main.platformHandle = backend->CreateWindow({});
    }

    // Paces one frame that took `work` milliseconds; returns the frame's length.
    uint32_t Frame(uint32_t work = 0)
    {
        const uint32_t start = engine->loop.frameTime;
        backend->SleepMs(work);
        PaceFrame(*engine);
        return engine->loop.frameTime - start;
    }
};

TEST_F(FrameLoopFixture, SixtyFramesASecondCarryTheFraction)
{
    engine->loop.frameTime = backend->NowMs();
    const uint32_t start = backend->NowMs();
    std::vector<uint32_t> lengths;
    for (int i = 0; i < 600; ++i) {
        lengths.push_back(Frame());
    }
    const std::vector<uint32_t> first(lengths.begin(), lengths.begin() + 9);
    EXPECT_EQ(first, (std::vector<uint32_t> { 16, 17, 16, 17, 17, 16, 17, 17, 16 }));
    // 600 frames of 16.666 ms lose only the truncation of the 16.16 step.
    EXPECT_EQ(backend->NowMs() - start, 9999u);
    // Work inside the frame is absorbed by the sleep.
    const uint32_t before = backend->NowMs();
    Frame(5);
    EXPECT_LE(backend->NowMs() - before, 17u);
}

TEST_F(FrameLoopFixture, LateFrames)
{
    struct Case {
        uint32_t work;
        bool frameSkip;
        bool late;
        uint32_t over; // lateness kept in the deadline
    };
    // The second frame is 17 ms long, so three frames are 51 ms.
    const Case cases[] = {
        { 17 + 283, true, false, 0 }, // 250 ms or more behind: lateness reset, no catching up
        { 17 + 249, true, true, 249 }, { 17 + 51, true, true, 51 }, { 17 + 50, true, false, 50 },
        { 17 + 100, false, false, 100 }, // without frame skip nothing is skipped
    };
    for (const auto& c : cases) {
        SetUp();
        engine->run.frameSkip = c.frameSkip;
        Frame(); // the first frame lasts 16 ms
        const uint32_t now = backend->NowMs();
        backend->SleepMs(c.work);
        EXPECT_EQ(PaceFrame(*engine), c.late) << c.work;
        EXPECT_EQ(engine->loop.deadlineBase, now + c.work + c.over) << c.work;
        EXPECT_EQ(engine->loop.frameTime, engine->loop.deadlineBase) << c.work;
    }
}

TEST_F(FrameLoopFixture, PerSecondCounters)
{
    engine->loop.frameTime = backend->NowMs();
    for (int i = 0; i < 130; ++i) {
        Frame();
    }
    // The virtual clock starts at 10000: the first second holds 60 frames, the second 60.
    EXPECT_EQ(engine->loop.pacedLastSecond, 60);
    commands::ApplyFrameRate(*engine, 30, true);
    EXPECT_EQ(engine->loop.pacedThisSecond, 0);
    const uint32_t length = Frame();
    EXPECT_TRUE(length == 33 || length == 34) << length;
}

TEST_F(FrameLoopFixture, InactiveWindowPausesAndRunningClocksSkipThePause)
{
    engine->run.runWhileInactive = false;
    auto& host = engine->loop;
    host.pausableClocks.fill(1000);
    host.clockRunning = { true, false, true, true };
    engine->windows[0].active = false;
    UpdatePause(*engine);
    EXPECT_TRUE(host.inactivePause);
    backend->SleepMs(500);
    UpdatePause(*engine);
    EXPECT_TRUE(host.inactivePause);
    engine->windows[0].active = true;
    UpdatePause(*engine);
    EXPECT_FALSE(host.inactivePause);
    EXPECT_EQ(host.pausableClocks, (std::array<uint32_t, 4> { 1500, 1000, 1500, 1500 }));

    // Running while inactive never pauses.
    engine->run.runWhileInactive = true;
    engine->windows[0].active = false;
    UpdatePause(*engine);
    EXPECT_FALSE(host.inactivePause);
}

TEST_F(FrameLoopFixture, FrameStepOrder)
{
    std::vector<std::string> calls;
    int passes = 0;
    engine->loop.runTaskTree = [&](engine::Engine& e) {
        calls.push_back("tasks");
        // The first pass asks for a second one in the same frame.
        e.loop.rerunRequest = ++passes == 1;
        return 0;
    };
    engine->loop.renderWindows = [&](engine::Engine&) {
        calls.push_back("render");
        return 0;
    };
    engine->loop.presentWindows = [&](engine::Engine&) {
        calls.push_back("present");
        return 0;
    };
    engine->windows[0].showAfterFirstFrame = true;
    EXPECT_EQ(FrameStep(*engine), 0);
    EXPECT_EQ(calls, (std::vector<std::string> { "tasks", "tasks", "render", "present" }));
    EXPECT_EQ(engine->loop.scriptPasses, 2u);
    EXPECT_EQ(engine->loop.presentedThisSecond, 1);
    EXPECT_FALSE(engine->loop.firstFrame);

    // A late frame skips the next frame's drawing, while the scripts still step.
    calls.clear();
    engine->loop.latePreviousFrame = true;
    EXPECT_EQ(FrameStep(*engine), 0);
    EXPECT_EQ(calls, (std::vector<std::string> { "tasks" }));

    // A task's error ends the run.
    engine->loop.runTaskTree = [](engine::Engine&) { return 1; };
    EXPECT_EQ(FrameStep(*engine), 1);
    EXPECT_EQ(engine->report.stopFlag, 1);
    const uint64_t frames = engine->loop.frameCalls;
    EXPECT_EQ(FrameStep(*engine), 1);
    EXPECT_EQ(engine->loop.frameCalls, frames + 1);
}

TEST_F(FrameLoopFixture, FrameLimitAndCloseEndTheLoop)
{
    engine->options.frameLimit = 5;
    RunMainLoop(*engine);
    EXPECT_EQ(engine->loop.frameCalls, 5u);
    EXPECT_EQ(engine->report.stopFlag, 0);

    SetUp();
    engine->loop.runTaskTree = [](engine::Engine& e) { return e.loop.frameCalls == 3 ? 1 : 0; };
    RunMainLoop(*engine);
    EXPECT_EQ(engine->loop.frameCalls, 3u);
    EXPECT_EQ(engine->report.stopFlag, 1);
    EXPECT_EQ(engine->windows[0].openState, -1);
}

TEST_F(FrameLoopFixture, FrameThreadRunsTheSameStep)
{
    engine->options.frameLimit = 50;
    engine->run.frameThreadMode = true;
    StartFrameThread(*engine);
    RunMainLoop(*engine);
    JoinFrameThread(*engine);
    EXPECT_EQ(engine->loop.frameCalls, 50u);
}

} // namespace
} // namespace kesto::host

namespace kesto::host {
namespace {

struct HeadlessRun {
    test::ProgramResult result;
    std::vector<uint8_t> capture;
    std::string dump;
};

// Plays a game that waits, with the frame thread on or off: frame 10 captured, closed at frame 30
// (the close question answered Yes).
HeadlessRun PlayWaitingGame(bool frameThread)
{
    namespace writer = formats::writer;
    test::TempFolder folder;
    writer::GameSpec game;
    game.scripts.push_back({ "main.kts", { { { 86, { writer::NumberArgument(0, 1000000) }, 2 } } } });
    game.labels.push_back({ "SYSTEM_START", 0, 0 });
    test::ProjectSettingsFields settings;
    settings.frameThreadMode = frameThread ? 1 : 0;
    HeadlessRun run;
    if (!test::WriteGameFolder(folder, game, settings) || !folder.WriteFile("input.txt", "30 close\ndialog yes\n")) {
        return run;
    }
    run.result = test::RunProgram(
        { test::BuiltProgram("kesto"), "--headless", "--frames=100", "--input=" + folder.Join("input.txt"),
            "--capture=10:0:" + folder.Join("frame10.png"), "--dump=" + folder.Join("dump.json"),
            folder.path() },
        60);
    run.capture = folder.ReadFile("frame10.png");
    const auto dump = folder.ReadFile("dump.json");
    run.dump.assign(dump.begin(), dump.end());
    return run;
}

// The frame thread steps the frames while the main thread reads window events; the two take
// turns with the window system, so every run shows frame 10 as the single-threaded loop does,
// and the input script's close reaches frame 30 in both.
TEST(FrameThread, EveryHeadlessRunCapturesFrameTen)
{
    const HeadlessRun reference = PlayWaitingGame(false);
    ASSERT_FALSE(reference.capture.empty()) << reference.result.output;
    ASSERT_NE(reference.dump.find("\"frames\": 29,"), std::string::npos) << reference.dump;
    ASSERT_NE(reference.result.output.find("question answered yes"), std::string::npos) << reference.result.output;
    int captured = 0;
    for (int i = 0; i < 50; ++i) {
        const HeadlessRun run = PlayWaitingGame(true);
        EXPECT_EQ(run.result.status, 0) << run.result.output;
        EXPECT_EQ(run.result.output, reference.result.output) << "run " << i;
        EXPECT_NE(run.dump.find("\"frames\": 29,"), std::string::npos) << "run " << i << "\n" << run.dump;
        captured += run.capture == reference.capture ? 1 : 0;
    }
    EXPECT_EQ(captured, 50);
}

} // namespace
} // namespace kesto::host
