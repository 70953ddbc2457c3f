#include "host/frame_loop.hpp"

#include <chrono>

namespace kesto::host {
namespace {

engine::EngineWindow& MainWindow(engine::Engine& engine)
{
    return engine.host.windows[0];
}

bool FrameLimitReached(const engine::Engine& engine)
{
    return engine.options.frameLimit >= 0 && engine.host.frameCalls >= static_cast<uint64_t>(engine.options.frameLimit);
}

// Drawing is allowed after a frame that was not late. Movies, which also hold drawing back,
// come with the movie player.
bool DrawingAllowed(const engine::Engine& engine)
{
    return !engine.host.latePreviousFrame;
}

engine::EngineWindow* WindowOf(engine::Engine& engine, int platformHandle)
{
    for (auto& window : engine.host.windows) {
        if (window.openState == 1 && window.platformHandle == platformHandle) {
            return &window;
        }
    }
    return nullptr;
}

// The close of the main window. A forced close (mode 2, set by RequestClose) ends the loop;
// the player's close of the window does the same until the close question of the menus and
// window messages is built.
void CloseMainWindow(engine::Engine& engine)
{
    auto& main = MainWindow(engine);
    if (main.platformHandle >= 0) {
        engine.backend.DestroyWindow(main.platformHandle);
        main.platformHandle = -1;
    }
    main.openState = -1;
    engine.host.running = false;
}

} // namespace

void RequestClose(engine::Engine& engine)
{
    engine.report.stopFlag = 1;
    MainWindow(engine).closeMode = 2;
    engine.host.closeRequested = true;
}

void DispatchMessages(engine::Engine& engine)
{
    auto& host = engine.host;
    if (host.raiseRequested && host.raiseRequested()) {
        if (MainWindow(engine).platformHandle >= 0) {
            engine.backend.RaiseWindow(MainWindow(engine).platformHandle);
        }
    }
    platform::Event event;
    while (engine.backend.PollEvent(event)) {
        engine::EngineWindow* window = WindowOf(engine, event.window);
        switch (event.kind) {
        case platform::EventKind::Quit:
            host.running = false;
            break;
        case platform::EventKind::CloseRequest:
            if (window && window->index == 0) {
                engine.report.stopFlag = 1;
                CloseMainWindow(engine);
            }
            break;
        case platform::EventKind::Activate:
            if (window) {
                window->active = true;
            }
            break;
        case platform::EventKind::Deactivate:
            if (window) {
                window->active = false;
            }
            break;
        case platform::EventKind::Minimize:
            if (window) {
                window->minimized = true;
            }
            break;
        case platform::EventKind::Restore:
            if (window) {
                window->minimized = false;
            }
            break;
        case platform::EventKind::RaiseRequest:
            if (MainWindow(engine).platformHandle >= 0) {
                engine.backend.RaiseWindow(MainWindow(engine).platformHandle);
            }
            break;
        default:
            // Keys, mouse and wheel feed the key-state table of the input subsystem.
            host.pendingInput.push_back(event);
            break;
        }
    }
    if (host.closeRequested) {
        host.closeRequested = false;
        CloseMainWindow(engine);
    }
}

void FrameRateSet(engine::Engine& engine, int frameRate, bool frameSkip)
{
    auto& host = engine.host;
    host.frameRate = frameRate;
    host.frameSkip = frameSkip;
    host.pacedLastSecond = host.pacedThisSecond;
    host.presentedLastSecond = host.presentedThisSecond;
    host.pacedThisSecond = 0;
    host.presentedThisSecond = 0;
    host.secondStart = engine.backend.NowMs();
}

bool PaceFrame(engine::Engine& engine)
{
    auto& host = engine.host;
    auto& clock = static_cast<platform::Clock&>(engine.backend);
    const int rate = host.frameRate > 0 ? host.frameRate : 60;
    const uint32_t step = 65536000u / static_cast<uint32_t>(rate);
    // Only the low 16 bits (the fraction of a millisecond) carry over between frames.
    host.paceAccumulator = (host.paceAccumulator & 0xFFFF) + step;
    const uint32_t whole = host.paceAccumulator >> 16;
    const uint32_t now = clock.NowMs();
    const uint32_t elapsed = now - host.deadlineBase;
    bool late = false;
    if (elapsed < whole) {
        host.frameTime = now;
        clock.SleepMs(whole - elapsed);
        host.deadlineBase += whole;
        host.frameTime = clock.NowMs();
    } else {
        uint32_t over = elapsed - whole;
        // A frame far behind does not try to catch up.
        if (over >= 250) {
            over = 0;
        }
        late = over >= 3 * whole && host.frameSkip;
        host.frameTime = host.deadlineBase = now + over;
    }
    if (host.frameTime / 1000 != host.secondStart / 1000) {
        host.pacedLastSecond = host.pacedThisSecond;
        host.presentedLastSecond = host.presentedThisSecond;
        host.presentedThisSecond = 0;
        host.secondStart = host.frameTime;
        host.pacedThisSecond = 1;
    } else {
        ++host.pacedThisSecond;
    }
    return late;
}

void EnterPause(engine::Engine& engine)
{
    engine.host.inactivePause = true;
    engine.host.pauseStart = engine.backend.NowMs();
}

void LeavePause(engine::Engine& engine)
{
    auto& host = engine.host;
    const uint32_t paused = engine.backend.NowMs() - host.pauseStart;
    // Running clocks skip the pause; held clocks keep their own base.
    for (size_t i = 0; i < host.pausableClocks.size(); ++i) {
        if (host.clockRunning[i]) {
            host.pausableClocks[i] += paused;
        }
    }
    host.inactivePause = false;
    host.pauseStart = 0;
}

void UpdatePause(engine::Engine& engine)
{
    auto& host = engine.host;
    if (host.runWhileInactive) {
        host.inactivePause = false;
        return;
    }
    const bool active = MainWindow(engine).active && !MainWindow(engine).minimized;
    if (!active && !host.inactivePause) {
        EnterPause(engine);
    } else if (active && host.inactivePause) {
        LeavePause(engine);
    }
}

void SampleInput(engine::Engine& engine)
{
    // The mouse, keyboard and joystick state of the key-state table, and the cursor's
    // automatic hiding, are sampled here once the input subsystem exists; until then the
    // events of the frame are only collected.
    engine.host.pendingInput.clear();
    for (auto& window : engine.host.windows) {
        if (window.openState == 1 && window.minimized) {
            window.active = false;
        }
    }
    UpdatePause(engine);
}

int FrameStep(engine::Engine& engine)
{
    auto& host = engine.host;
    ++host.frameCalls;
    if (host.frameSuspended) {
        return 0;
    }
    if (engine.report.stopFlag) {
        return 1;
    }
    if (host.sizingFrameCountdown > 0) {
        --host.sizingFrameCountdown;
    }
    SampleInput(engine);

    // The script step; a task command can ask for a second pass in the same frame.
    do {
        host.rerunRequest = false;
        ++host.scriptPasses;
        if (host.runTaskTree) {
            engine.report.stopFlag |= static_cast<uint8_t>(host.runTaskTree(engine));
        }
        if (engine.report.stopFlag) {
            return 1;
        }
    } while (host.rerunRequest);

    const bool drawing = DrawingAllowed(engine);
    if (drawing && host.renderWindows && host.renderWindows(engine) != 0) {
        return 1;
    }
    if (host.firstFrame) {
        host.firstFrame = false;
        auto& main = MainWindow(engine);
        if (main.showAfterFirstFrame && main.platformHandle >= 0) {
            engine.backend.ShowWindow(main.platformHandle, true);
        }
    }
    host.lateThisFrame = PaceFrame(engine);
    if (drawing) {
        if (host.presentWindows && host.presentWindows(engine) != 0) {
            return 1;
        }
        ++host.presentedThisSecond;
    }
    host.latePreviousFrame = host.lateThisFrame;
    return engine.report.stopFlag;
}

void StartFrameThread(engine::Engine& engine)
{
    {
        std::lock_guard lock(engine.criticalSection);
        engine.host.frameThreadEnded = false;
    }
    engine.host.frameThread = std::thread([&engine] {
        while (engine.host.running) {
            if (FrameStep(engine) == 1) {
                RequestClose(engine);
                break;
            }
            if (FrameLimitReached(engine)) {
                engine.host.running = false;
                break;
            }
        }
        std::lock_guard lock(engine.criticalSection);
        engine.host.frameThreadEnded = true;
    });
}

void JoinFrameThread(engine::Engine& engine)
{
    if (engine.host.frameThread.joinable()) {
        // Shutdown polls the ended flag under the lock, as the sound thread's is polled.
        for (;;) {
            {
                std::lock_guard lock(engine.criticalSection);
                if (engine.host.frameThreadEnded) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        engine.host.frameThread.join();
    }
}

void RunMainLoop(engine::Engine& engine)
{
    auto& host = engine.host;
    engine.backend.BeginFrame(host.frameCalls + 1);
    DispatchMessages(engine);
    while (host.running) {
        if (engine.report.stopFlag) {
            // Stopped: nothing runs until the window closes.
            if (engine.backend.IsHeadless() && !host.closeRequested) {
                // Nobody is there to close the window of a headless run.
                RequestClose(engine);
            }
            engine.backend.SleepMs(1);
        } else if (host.frameThreadMode) {
            // The frame thread steps the frames; the virtual clock of a headless run belongs
            // to it, so this thread waits on the real clock.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            if (FrameStep(engine) == 1) {
                RequestClose(engine);
            } else if (FrameLimitReached(engine)) {
                host.running = false;
            }
        }
        engine.backend.BeginFrame(host.frameCalls + 1);
        DispatchMessages(engine);
    }
}

} // namespace kesto::host
