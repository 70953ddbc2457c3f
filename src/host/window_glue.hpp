// Where the window service meets the frame loop: the main window's display state at start-up,
// the close button by close mode, the events of the window frame (drops, maximising, moves,
// size changes), the engine-drawn menus' share of the mouse and keys, dragging a window by a
// layer, and the requests served once a frame (pop-up menus, the full-screen menu strip, the
// menus' picture).
#pragma once

#include <string>

#include "engine/engine.hpp"

namespace kesto::host {

// After the main window exists.
void SetUpWindows(engine::Engine& engine);

// The close button of the window whose system window is `handle`; true when the main window
// must close (the loop ends).
bool HandleCloseButton(engine::Engine& engine, int handle);

// The window frame minimised the window; refused (restored) when it may not be.
void HandleMinimized(engine::Engine& engine, int handle);

// Mouse and key events pass here first: the menus take theirs (true: not for the game), a
// left click may start dragging the window by its drag layer.
bool HandleWindowInput(engine::Engine& engine, const platform::Event& event);

// The window frame's own events and the pending drag request.
void DispatchShellEvents(engine::Engine& engine);

// Once a frame after presenting: the pop-up request, the full-screen menu strip, the sizing
// frame's countdown, and the menus' picture when it changed.
void ServeWindowRequests(engine::Engine& engine);

// Whether a click at logical (x, y) of window `index` lies on a pixel of its drag layer that
// is not black.
bool DragLayerHit(engine::Engine& engine, int index, int x, int y);

// The windows, the display state, the window events and the menu tree for the state dump
// (a JSON object).
std::string WindowsJson(const engine::Engine& engine);

} // namespace kesto::host
