// The window service: opening and changing the engine's windows, the main window's display
// modes (windowed, maximised, full screen) and its shown size, the close button by close mode,
// and the events of the window frame turned into WindowEvents. It works on the window records
// and the desktop's backend; it knows no scripts and no layers (the callers hand it pixels).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "platform/window_shell.hpp"
#include "windows/menu_view.hpp"
#include "windows/menus.hpp"
#include "windows/window_events.hpp"
#include "windows/window_state.hpp"

namespace kesto::base {
struct ReportState;
}

namespace kesto::windows {

struct TrayState {
    bool shown = false;
    std::string tooltip; // cp932
    bool customIcon = false;
    // The desktop has no status-notifier area: said once per run.
    bool unavailableReported = false;
};

// A click on the drag layer asks for the window to be dragged; the input step serves it.
struct DragState {
    int requestWindow = 0; // window index + 1; 0 for none
    int requestX = 0;
    int requestY = 0;
    int served = 0; // drags started so far
};

// The pop-up menu asked for (set 1 pop-up, 2 tray; 0 none) at a screen position.
struct PopupRequest {
    int set = 0;
    int x = 0;
    int y = 0;
};

struct WindowingState {
    DisplayState display;
    MenuState menus;
    TrayState tray;
    DragState drag;
    PopupRequest popup;
    MenuView view;
    // The mouse in each window's client area, as the last event placed it.
    std::array<int, kWindowCount> mouseClientX {};
    std::array<int, kWindowCount> mouseClientY {};
    // The names of a drop still arriving (cp932).
    std::vector<std::string> pendingDrop;
    // Draws the labels of the engine-drawn menus. The text service puts its glyph drawing
    // here; until then the placeholder keeps menus usable.
    std::shared_ptr<MenuLabels> labels = std::make_shared<PlaceholderLabels>();
    // The system-menu command that resets the window size.
    static constexpr int64_t kResetSizeCommand = 30001;
};

// What the service works on.
struct WindowContext {
    WindowSet& windows;
    WindowingState& state;
    platform::Backend& backend;
    base::ReportState& report;
};

// The main window's display state once it exists: the scale settings, the monitor it is on,
// its shown size equal to its logical size.
void InitMainDisplay(WindowContext context, int scaleMode, bool modeSearch, bool resizable, bool caption,
    bool captionDoubleClick, int depth);

// Opens sub-window `index` (1-3) of the given logical size at (0, 0) with its defaults; false
// when the window system refuses.
bool OpenSubWindow(WindowContext context, int index, std::string_view title, int width, int height);

// A new logical size; an open window's client area follows, keeping its position.
void SetLogicalSize(WindowContext context, int index, int width, int height);
// The shown width or height: the client area becomes min(value, monitor size) in that
// dimension and the other follows the aspect.
void SetShownWidth(WindowContext context, int index, int64_t width);
void SetShownHeight(WindowContext context, int index, int64_t height);

// Switches the main window between windowed and full screen; true when it changed.
bool SetFullScreen(WindowContext context, bool on);
// The main window moved: the monitor that holds its centre becomes the current one.
void UpdateMonitor(WindowContext context);

// The player maximised (true) or restored (false) the main window.
void EnterMaximisedMode(WindowContext context);
void LeaveMaximisedMode(WindowContext context);
// The main window's client area changed size (the player dragged its frame, or it was
// maximised): the shown size follows.
void ClientResized(WindowContext context, int width, int height);

// Opacity 0 ... 256 applied to an open window as alpha min(opacity, 255), where the desktop
// can make windows translucent.
void ApplyOpacity(WindowContext context, int index);

// What the close button of a window did.
enum class CloseOutcome {
    Reported, // close mode 0: the script heard of it, the window stays
    Declined, // the player answered No
    ClosedAndStopped, // the window closed and the engine stops
    Closed, // the window closed, the engine runs on
};
// Handles the close button of window `index` by its close mode. `caption` is the question's
// caption (the configuration's title); `frameSuspended` is held while the question is open.
CloseOutcome HandleCloseButton(
    WindowContext context, WindowEvents& events, int index, std::string_view caption, bool& frameSuspended);
// Destroys an open window's system window and marks it closed.
void CloseWindow(WindowContext context, int index);

// Minimise, maximise and caption double-click of the window frame; false when the request
// is refused (the frame is put back).
bool HandleMinimize(WindowContext context, WindowEvents& events, int index);
bool HandleMaximize(WindowContext context, WindowEvents& events, int index);
void HandleCaptionDoubleClick(WindowContext context, WindowEvents& events, int index);

// Files dropped on a window, in the order they arrived (cp932 names, cut to 260 bytes, at
// most 65536); they replace the previous list.
void SetDroppedFiles(WindowEvents& events, std::vector<std::string> names);

// The index of the open window whose system window is `handle`, or -1.
int WindowIndexOf(const WindowSet& windows, int handle);

// The desktop has no tray: said once.
void ReportTrayUnavailable(WindowContext context);

} // namespace kesto::windows
