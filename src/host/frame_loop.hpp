// The main loop and the per-frame step: input, script step, drawing, pacing, presenting,
// with the pause while the window is inactive.
#pragma once

#include <cstdint>

#include "engine/engine.hpp"

namespace kesto::host {

// Runs frames until the running flag clears (close, quit, the --frames limit).
void RunMainLoop(engine::Engine& engine);

// One frame. Returns 0 to go on, 1 when the engine must close.
int FrameStep(engine::Engine& engine);

// Paces the frame to FrameRate with a 16.16 fixed-point deadline. Returns true when the
// frame was late enough that the next frame's drawing is skipped.
bool PaceFrame(engine::Engine& engine);

// Sets the stop flag and asks the main window to close without a question.
void RequestClose(engine::Engine& engine);

// Reads every pending window-system event and acts on it.
void DispatchMessages(engine::Engine& engine);

// What an instruction held by the inactive pause does while it waits: on the main thread it
// reads the window events; on the frame thread it lets the main thread read them.
void PauseStep(engine::Engine& engine);

// The input poll before each frame: the window events gathered since the last one, the
// keyboard snapshot and the mouse in every window (run by SampleInput).
void PollInput(engine::Engine& engine);
void SampleInput(engine::Engine& engine);
void UpdatePause(engine::Engine& engine);
void EnterPause(engine::Engine& engine);
void LeavePause(engine::Engine& engine);

// Starts and stops the frame thread (FrameThreadMode). The frame thread steps the frames while
// the main thread, in RunMainLoop, only reads window events between them.
void StartFrameThread(engine::Engine& engine);
void JoinFrameThread(engine::Engine& engine);

} // namespace kesto::host
