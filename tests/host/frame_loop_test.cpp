#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "host/frame_loop.hpp"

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
        engine->host.deadlineBase = backend->NowMs();
        engine->host.secondStart = backend->NowMs();
        auto& main = engine->host.windows[0];
        main.openState = 1;
        main.platformHandle = backend->CreateWindow({});
    }

    // Paces one frame that took `work` milliseconds; returns the frame's length.
    uint32_t Frame(uint32_t work = 0)
    {
        const uint32_t start = engine->host.frameTime;
        backend->SleepMs(work);
        PaceFrame(*engine);
        return engine->host.frameTime - start;
    }
};

TEST_F(FrameLoopFixture, SixtyFramesASecondCarryTheFraction)
{
    engine->host.frameTime = backend->NowMs();
    const uint32_t start = backend->NowMs();
    std::vector<uint32_t> lengths;
    for (int i = 0; i < 600; ++i) {
        lengths.push_back(Frame());
    }
    const std::vector<uint32_t> first(lengths.begin(), lengths.begin() + 9);
    EXPECT_EQ(first, (std::vector<uint32_t> {16, 17, 16, 17, 17, 16, 17, 17, 16}));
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
        {17 + 283, true, false, 0},   // 250 ms or more behind: lateness reset, no catching up
        {17 + 249, true, true, 249},
        {17 + 51, true, true, 51},
        {17 + 50, true, false, 50},
        {17 + 100, false, false, 100}, // without frame skip nothing is skipped
    };
    for (const auto& c : cases) {
        SetUp();
        engine->host.frameSkip = c.frameSkip;
        Frame(); // the first frame lasts 16 ms
        const uint32_t now = backend->NowMs();
        backend->SleepMs(c.work);
        EXPECT_EQ(PaceFrame(*engine), c.late) << c.work;
        EXPECT_EQ(engine->host.deadlineBase, now + c.work + c.over) << c.work;
        EXPECT_EQ(engine->host.frameTime, engine->host.deadlineBase) << c.work;
    }
}

TEST_F(FrameLoopFixture, PerSecondCounters)
{
    engine->host.frameTime = backend->NowMs();
    for (int i = 0; i < 130; ++i) {
        Frame();
    }
    // The virtual clock starts at 10000: the first second holds 60 frames, the second 60.
    EXPECT_EQ(engine->host.pacedLastSecond, 60);
    FrameRateSet(*engine, 30, true);
    EXPECT_EQ(engine->host.pacedThisSecond, 0);
    const uint32_t length = Frame();
    EXPECT_TRUE(length == 33 || length == 34) << length;
}

TEST_F(FrameLoopFixture, InactiveWindowPausesAndRunningClocksSkipThePause)
{
    auto& host = engine->host;
    host.runWhileInactive = false;
    host.pausableClocks.fill(1000);
    host.clockRunning = {true, false, true, true};
    host.windows[0].active = false;
    UpdatePause(*engine);
    EXPECT_TRUE(host.inactivePause);
    backend->SleepMs(500);
    UpdatePause(*engine);
    EXPECT_TRUE(host.inactivePause);
    host.windows[0].active = true;
    UpdatePause(*engine);
    EXPECT_FALSE(host.inactivePause);
    EXPECT_EQ(host.pausableClocks, (std::array<uint32_t, 4> {1500, 1000, 1500, 1500}));

    // Running while inactive never pauses.
    host.runWhileInactive = true;
    host.windows[0].active = false;
    UpdatePause(*engine);
    EXPECT_FALSE(host.inactivePause);
}

TEST_F(FrameLoopFixture, FrameStepOrder)
{
    auto& host = engine->host;
    std::vector<std::string> calls;
    int passes = 0;
    host.runTaskTree = [&](engine::Engine& e) {
        calls.push_back("tasks");
        // The first pass asks for a second one in the same frame.
        e.host.rerunRequest = ++passes == 1;
        return 0;
    };
    host.renderWindows = [&](engine::Engine&) {
        calls.push_back("render");
        return 0;
    };
    host.presentWindows = [&](engine::Engine&) {
        calls.push_back("present");
        return 0;
    };
    host.windows[0].showAfterFirstFrame = true;
    EXPECT_EQ(FrameStep(*engine), 0);
    EXPECT_EQ(calls, (std::vector<std::string> {"tasks", "tasks", "render", "present"}));
    EXPECT_EQ(host.scriptPasses, 2u);
    EXPECT_EQ(host.presentedThisSecond, 1);
    EXPECT_FALSE(host.firstFrame);

    // A late frame skips the next frame's drawing, while the scripts still step.
    calls.clear();
    host.latePreviousFrame = true;
    EXPECT_EQ(FrameStep(*engine), 0);
    EXPECT_EQ(calls, (std::vector<std::string> {"tasks"}));

    // A task's error ends the run.
    host.runTaskTree = [](engine::Engine&) { return 1; };
    EXPECT_EQ(FrameStep(*engine), 1);
    EXPECT_EQ(engine->report.stopFlag, 1);
    const uint64_t frames = host.frameCalls;
    EXPECT_EQ(FrameStep(*engine), 1);
    EXPECT_EQ(host.frameCalls, frames + 1);
}

TEST_F(FrameLoopFixture, FrameLimitAndCloseEndTheLoop)
{
    engine->options.frameLimit = 5;
    RunMainLoop(*engine);
    EXPECT_EQ(engine->host.frameCalls, 5u);
    EXPECT_EQ(engine->report.stopFlag, 0);

    SetUp();
    engine->host.runTaskTree = [](engine::Engine& e) { return e.host.frameCalls == 3 ? 1 : 0; };
    RunMainLoop(*engine);
    EXPECT_EQ(engine->host.frameCalls, 3u);
    EXPECT_EQ(engine->report.stopFlag, 1);
    EXPECT_EQ(engine->host.windows[0].openState, -1);
}

TEST_F(FrameLoopFixture, FrameThreadRunsTheSameStep)
{
    engine->options.frameLimit = 50;
    engine->host.frameThreadMode = true;
    StartFrameThread(*engine);
    RunMainLoop(*engine);
    JoinFrameThread(*engine);
    EXPECT_EQ(engine->host.frameCalls, 50u);
}

} // namespace
} // namespace kesto::host
