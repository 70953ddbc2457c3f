#include "host/frame_loop.hpp"
#include "host/window_glue.hpp"

#include <array>
#include <chrono>
#include <mutex>
#include <thread>

#include "input/sampling.hpp"

namespace kesto::host {
namespace {

windows::EngineWindow& MainWindow(engine::Engine& engine)
{
    return engine.windows[0];
}

// The limit counts the frames of every engine of the process, so a game that restarts itself
// still ends after --frames frames.
bool FrameLimitReached(const engine::Engine& engine)
{
    return engine.options.frameLimit >= 0
        && engine.loop.framesBefore + engine.loop.frameCalls
        >= static_cast<uint64_t>(engine.options.frameLimit);
}

// The number the backend knows the next frame by: frames count on across a headless restart,
// as the input script's and the captures' frame numbers do.
uint64_t NextFrameNumber(const engine::Engine& engine)
{
    return engine.loop.framesBefore + engine.loop.frameCalls + 1;
}

// Drawing is allowed after a frame that was not late. Movies, which also hold drawing back,
// come with the movie player.
bool DrawingAllowed(const engine::Engine& engine)
{
    return !engine.loop.latePreviousFrame;
}

bool OnFrameThread(const engine::Engine& engine)
{
    return engine.loop.frameThread.get_id() == std::this_thread::get_id();
}

// Waits on the engine's clock; the frame thread lets go of the frame lock meanwhile, so the
// main thread can read window events while a frame is paced.
void SleepUnheld(engine::Engine& engine, uint32_t ms)
{
    if (!OnFrameThread(engine)) {
        engine.backend.SleepMs(ms);
        return;
    }
    engine.loop.frameLock.unlock();
    engine.backend.SleepMs(ms);
    engine.loop.frameLock.lock();
}

windows::EngineWindow* WindowOf(engine::Engine& engine, int platformHandle)
{
    for (auto& window : engine.windows) {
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
    engine.loop.running = false;
}

} // namespace

void RequestClose(engine::Engine& engine)
{
    engine.report.stopFlag = 1;
    MainWindow(engine).closeMode = 2;
    engine.loop.closeRequested = true;
}

void DispatchMessages(engine::Engine& engine)
{
    if (engine.loop.raiseRequested && engine.loop.raiseRequested()) {
        if (MainWindow(engine).platformHandle >= 0) {
            engine.backend.RaiseWindow(MainWindow(engine).platformHandle);
        }
    }
    platform::Event event;
    while (engine.backend.PollEvent(event)) {
        windows::EngineWindow* window = WindowOf(engine, event.window);
        switch (event.kind) {
        case platform::EventKind::Quit:
            engine.loop.running = false;
            break;
        case platform::EventKind::CloseRequest:
            // By the window's close mode: reported, asked, closed with or without stopping.
            if (window && HandleCloseButton(engine, event.window)) {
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
                HandleMinimized(engine, event.window);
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
            // Keys, mouse and wheel feed the key-state table of the input subsystem, unless
            // the engine's menus take them.
            if (!HandleWindowInput(engine, event)) {
                engine.loop.pendingInput.push_back(event);
            }
            break;
        }
    }
    DispatchShellEvents(engine);
    if (engine.loop.closeRequested) {
        engine.loop.closeRequested = false;
        CloseMainWindow(engine);
    }
}

bool PaceFrame(engine::Engine& engine)
{
    auto& clock = static_cast<platform::Clock&>(engine.backend);
    const int rate = engine.run.frameRate > 0 ? engine.run.frameRate : 60;
    const uint32_t step = 65536000u / static_cast<uint32_t>(rate);
    // Only the low 16 bits (the fraction of a millisecond) carry over between frames.
    engine.loop.paceAccumulator = (engine.loop.paceAccumulator & 0xFFFF) + step;
    const uint32_t whole = engine.loop.paceAccumulator >> 16;
    const uint32_t now = clock.NowMs();
    const uint32_t elapsed = now - engine.loop.deadlineBase;
    bool late = false;
    if (elapsed < whole) {
        engine.loop.frameTime = now;
        SleepUnheld(engine, whole - elapsed);
        engine.loop.deadlineBase += whole;
        engine.loop.frameTime = clock.NowMs();
    } else {
        uint32_t over = elapsed - whole;
        // A frame far behind does not try to catch up.
        if (over >= 250) {
            over = 0;
        }
        late = over >= 3 * whole && engine.run.frameSkip;
        engine.loop.frameTime = engine.loop.deadlineBase = now + over;
    }
    if (engine.loop.frameTime / 1000 != engine.loop.secondStart / 1000) {
        engine.loop.pacedLastSecond = engine.loop.pacedThisSecond;
        engine.loop.presentedLastSecond = engine.loop.presentedThisSecond;
        engine.loop.presentedThisSecond = 0;
        engine.loop.secondStart = engine.loop.frameTime;
        engine.loop.pacedThisSecond = 1;
    } else {
        ++engine.loop.pacedThisSecond;
    }
    return late;
}

void EnterPause(engine::Engine& engine)
{
    engine.loop.inactivePause = true;
    engine.loop.pauseStart = engine.backend.NowMs();
}

void LeavePause(engine::Engine& engine)
{
    const uint32_t paused = engine.backend.NowMs() - engine.loop.pauseStart;
    // Running clocks skip the pause; held clocks keep their own base.
    for (size_t i = 0; i < engine.loop.pausableClocks.size(); ++i) {
        if (engine.loop.clockRunning[i]) {
            engine.loop.pausableClocks[i] += paused;
        }
    }
    engine.loop.inactivePause = false;
    engine.loop.pauseStart = 0;
}

void UpdatePause(engine::Engine& engine)
{
    if (engine.run.runWhileInactive) {
        engine.loop.inactivePause = false;
        return;
    }
    const bool active = MainWindow(engine).active && !MainWindow(engine).minimized;
    if (!active && !engine.loop.inactivePause) {
        EnterPause(engine);
    } else if (active && engine.loop.inactivePause) {
        LeavePause(engine);
    }
}

void PauseStep(engine::Engine& engine)
{
    UpdatePause(engine);
    if (OnFrameThread(engine)) {
        engine.loop.frameLock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        engine.loop.frameLock.lock();
    } else {
        DispatchMessages(engine);
    }
}

void PollInput(engine::Engine& engine)
{
    auto& input = engine.input;
    for (const auto& event : engine.loop.pendingInput) {
        const windows::EngineWindow* window = WindowOf(engine, event.window);
        input::ApplyEvent(input, event, window ? window->index : -1);
    }
    engine.loop.pendingInput.clear();
    std::array<int, input::kInputWindows> handles {};
    for (size_t i = 0; i < input::kInputWindows; ++i) {
        const auto& window = engine.windows[i];
        auto& seen = input.windows[i];
        seen.exists = window.openState == 1 && window.platformHandle >= 0;
        seen.active = window.active;
        seen.width = window.width;
        seen.height = window.height;
        seen.marginLeft = window.marginLeft;
        seen.marginTop = window.marginTop;
        seen.shownWidth = window.shownWidth;
        seen.shownHeight = window.shownHeight;
        handles[i] = window.platformHandle;
    }
    input::PollInput(input, engine.backend, handles);
    for (size_t i = 0; i < input::kInputWindows; ++i) {
        engine.windows[i].mouseX = input.windows[i].mouseX;
        engine.windows[i].mouseY = input.windows[i].mouseY;
    }
}

void SampleInput(engine::Engine& engine)
{
    PollInput(engine);
    const input::SampleSwitches switches { engine.run.mouseInput, engine.run.keyboardInput,
        engine.run.joystickInput };
    input::SampleInput(engine.input, switches, engine.loop.frameTime, false, engine.backend);
    for (auto& window : engine.windows) {
        if (window.openState == 1 && window.minimized) {
            window.active = false;
        }
    }
    UpdatePause(engine);
}

int FrameStep(engine::Engine& engine)
{
    ++engine.loop.frameCalls;
    if (engine.loop.frameSuspended) {
        return 0;
    }
    if (engine.report.stopFlag) {
        return 1;
    }
    if (engine.loop.sizingFrameCountdown > 0) {
        --engine.loop.sizingFrameCountdown;
    }
    SampleInput(engine);
    if (engine.loop.stepSound) {
        engine.loop.stepSound(engine);
    }

    // The script step; a task command can ask for a second pass in the same frame.
    do {
        engine.loop.rerunRequest = false;
        ++engine.loop.scriptPasses;
        if (engine.loop.runTaskTree) {
            engine.report.stopFlag |= static_cast<uint8_t>(engine.loop.runTaskTree(engine));
        }
        if (engine.report.stopFlag) {
            return 1;
        }
    } while (engine.loop.rerunRequest);

    const bool drawing = DrawingAllowed(engine);
    if (drawing && engine.loop.renderWindows && engine.loop.renderWindows(engine) != 0) {
        return 1;
    }
    if (engine.loop.firstFrame) {
        engine.loop.firstFrame = false;
        auto& main = MainWindow(engine);
        if (main.showAfterFirstFrame && main.platformHandle >= 0) {
            engine.backend.ShowWindow(main.platformHandle, true);
        }
    }
    engine.loop.lateThisFrame = PaceFrame(engine);
    if (drawing) {
        if (engine.loop.presentWindows && engine.loop.presentWindows(engine) != 0) {
            return 1;
        }
        ++engine.loop.presentedThisSecond;
    }
    ServeWindowRequests(engine);
    engine.loop.latePreviousFrame = engine.loop.lateThisFrame;
    return engine.report.stopFlag;
}

void StartFrameThread(engine::Engine& engine)
{
    {
        std::lock_guard lock(engine.criticalSection);
        engine.loop.frameThreadEnded = false;
    }
    // The thread takes the frame lock before it is known as the frame thread, so it waits
    // until the thread object is assigned.
    std::unique_lock starting(engine.loop.frameLock);
    engine.loop.frameThread = std::thread([&engine] {
        {
            std::unique_lock hold(engine.loop.frameLock);
            while (engine.loop.running) {
                engine.backend.BeginFrame(NextFrameNumber(engine));
                // The headless backend's events are the input script's, due at the start of
                // their frame: read here, they reach the frames the script names.
                if (engine.backend.IsHeadless()) {
                    DispatchMessages(engine);
                    if (!engine.loop.running) {
                        break;
                    }
                }
                if (FrameStep(engine) == 1) {
                    RequestClose(engine);
                    break;
                }
                if (FrameLimitReached(engine)) {
                    engine.loop.running = false;
                    break;
                }
            }
        }
        std::lock_guard lock(engine.criticalSection);
        engine.loop.frameThreadEnded = true;
    });
}

void JoinFrameThread(engine::Engine& engine)
{
    if (engine.loop.frameThread.joinable()) {
        // Shutdown polls the ended flag under the lock, as the sound thread's is polled.
        for (;;) {
            {
                std::lock_guard lock(engine.criticalSection);
                if (engine.loop.frameThreadEnded) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        engine.loop.frameThread.join();
    }
}

namespace {

// Stopped: nothing runs until the window closes; nobody is there to close a window that no
// one sees.
void CloseUnseenStoppedEngine(engine::Engine& engine)
{
    if (engine.report.stopFlag && !engine.backend.HasViewer() && !engine.loop.closeRequested) {
        RequestClose(engine);
    }
}

// The main thread's loop while the frame thread steps the frames: it reads window events
// between frames. The virtual clock of a headless run belongs to the frame thread, so this
// thread waits on the real clock.
void WatchFrameThread(engine::Engine& engine)
{
    for (;;) {
        {
            std::lock_guard hold(engine.loop.frameLock);
            CloseUnseenStoppedEngine(engine);
            DispatchMessages(engine);
            if (!engine.loop.running) {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

void RunMainLoop(engine::Engine& engine)
{
    if (engine.run.frameThreadMode) {
        WatchFrameThread(engine);
        return;
    }
    engine.backend.BeginFrame(NextFrameNumber(engine));
    DispatchMessages(engine);
    while (engine.loop.running) {
        if (engine.report.stopFlag) {
            CloseUnseenStoppedEngine(engine);
            engine.backend.SleepMs(1);
        } else {
            if (FrameStep(engine) == 1) {
                RequestClose(engine);
            } else if (FrameLimitReached(engine)) {
                engine.loop.running = false;
            }
        }
        engine.backend.BeginFrame(NextFrameNumber(engine));
        DispatchMessages(engine);
    }
}

} // namespace kesto::host
