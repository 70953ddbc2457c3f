// The engine's windows as the other subsystems see them: the main window 0 and the
// sub-windows 1-3, each with its logical size, its state and the mouse position in it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kesto::windows {

constexpr int kWindowCount = 4;

// One engine window; the main window is 0, sub-windows 1-3.
struct EngineWindow {
    int index = 0;
    int openState = -1; // -1 closed, 1 open
    int platformHandle = -1;
    int width = 0; // logical size
    int height = 0;
    std::string title; // cp932
    bool showAfterFirstFrame = false;
    int closeMode = 1;
    bool active = true;
    bool minimized = false;
    // The mouse in the window's logical coordinates, as the last input poll saw it.
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    // How the main window shows its picture, which the input poll undoes for the mouse: the
    // letterbox margins (client pixels) and the size the picture is shown at (0: the logical
    // size, unscaled). The display modes set them.
    int32_t marginLeft = 0;
    int32_t marginTop = 0;
    int32_t shownWidth = 0;
    int32_t shownHeight = 0;
};

using WindowSet = std::array<EngineWindow, kWindowCount>;

} // namespace kesto::windows
