// The engine's windows as the other subsystems see them: the main window 0 and the
// sub-windows 1-3, each with its logical size, its state and the mouse position in it, and the
// display state of the main window (full screen, maximised, the shown size).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kesto::windows {

constexpr int kWindowCount = 4;
// A window's title holds at most this many bytes (the record keeps 263 with the terminator).
constexpr size_t kTitleCapacity = 262;

// Close modes: what the close button of a window does.
enum CloseMode : int {
    kCloseReports = 0, // the script hears of it (close request 1); the window stays
    kCloseAsks = 1, // the player is asked first
    kCloseStops = 2, // the engine stops and the window closes
    kCloseOnly = 3, // the window closes, the engine runs on
};

// One engine window; the main window is 0, sub-windows 1-3.
struct EngineWindow {
    int index = 0;
    int openState = -1; // -1 closed, 1 open
    int platformHandle = -1;
    int width = 0; // logical size
    int height = 0;
    std::string title; // cp932
    bool showAfterFirstFrame = false;
    int closeMode = kCloseAsks;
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

    // Set by scripts through the window command.
    int32_t x = 0;
    int32_t y = 0;
    int32_t opacity = 256; // 0 ... 256
    bool visible = true;
    bool classRegistered = false;
    bool maximiseAllowed = false; // default: the main window only
    bool minimiseAllowed = true;
    bool maximiseBox = true;
    bool cursorSwitches = true;
    std::string rootLayer; // graphics-tree path of the group shown ("" until a script sets one)
    std::string menuName; // menu-tree path of the window's menu bar; "" for none
    std::string dragLayer; // graphics-tree path of the layer that drags the window; "" for none
    std::array<int32_t, 4> drawingRect {}; // left, top, right, bottom
    int zOrder = 0;
    // The window's shape: runs of the region layer (0 when the window is whole).
    int shapeRuns = 0;
};

using WindowSet = std::array<EngineWindow, kWindowCount>;

// The fit kinds of the shown size.
enum FitKind : int { kFitNone = 0, kFitWidth = 1, kFitHeight = 2, kFitStretched = 3 };

// The main window's display state.
struct DisplayState {
    bool fullScreen = false;
    bool maximisedMode = false;
    bool resizable = false;
    bool caption = true;
    bool layered = false;
    int scaleMode = 1; // 0 none, 1 fit, 2 cover, 3 stretch
    bool modeSearch = true;
    bool captionDoubleClick = false;
    // The size the game's picture is shown at, and how it was fitted.
    int shownWidth = 0;
    int shownHeight = 0;
    int fitKind = kFitNone;
    // The letterbox margins: half the difference between the client size and the shown size.
    int marginLeft = 0;
    int marginTop = 0;
    int monitorIndex = 0;
    int monitorWidth = 0;
    int monitorHeight = 0;
    int displayModeWidth = 0;
    int displayModeHeight = 0;
    int depth = 32; // the desktop's colour depth, used for display modes
    // Sizes kept while full screen or maximised, restored when the mode ends.
    int savedWidth = 0;
    int savedHeight = 0;
    int savedShownWidth = 0;
    int savedShownHeight = 0;
    // The client size the window had when the last size change arrived.
    int clientWidth = 0;
    int clientHeight = 0;
    // The GPU stage is asked to rebuild its device (it reads and clears this).
    bool deviceResetRequest = false;
    // Counts down after full screen ends; the sizing frame goes again at 0 when not resizable.
    int sizingFrameCountdown = 0;
};

} // namespace kesto::windows
