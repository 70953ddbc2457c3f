// What the window subsystem asks of the desktop beyond making and showing windows: monitors and
// their display modes, full screen, window geometry and frame, opacity, shapes, the regions a
// click drags the window by, a picture drawn over the game (the engine's own menus), and the
// events of the window frame that the plain event stream does not carry (dropped files,
// maximising, moves and size changes).
//
// Each backend offers one (Backend::Shell). The defaults describe a desktop that offers none
// of it: one 1920 x 1080 monitor, no display modes, nothing applied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kesto::platform {

struct MonitorInfo {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    // The part of the monitor that windows may use (without panels and docks).
    int workLeft = 0;
    int workTop = 0;
    int workWidth = 0;
    int workHeight = 0;
};

struct DisplayMode {
    int width = 0;
    int height = 0;
    int depth = 32; // bits per pixel
};

// One horizontal run of a window's shape: `width` pixels from (x, y).
struct ShapeRun {
    int x = 0;
    int y = 0;
    int width = 0;
};

enum class ShellEventKind {
    Drop, // one dropped file: text (cp932)
    DropComplete, // the files of one drop have all arrived
    Maximized, // the window manager maximised the window
    Moved, // x, y: the new outer position
    Resized, // x, y: the new client size
    CaptionDoubleClick,
};

struct ShellEvent {
    ShellEventKind kind = ShellEventKind::Drop;
    int window = 0; // the window system's handle
    int x = 0;
    int y = 0;
    std::string text;
};

// Z-order requests (window command's z-order argument).
enum class ZOrder { Normal, Topmost, Bottom, BehindMain };

class WindowShell {
public:
    virtual ~WindowShell() = default;

    virtual std::vector<MonitorInfo> Monitors() { return { { 0, 0, 1920, 1080, 0, 0, 1920, 1080 } }; }
    // The index in Monitors() of the monitor that holds the window's centre.
    virtual int MonitorOfWindow(int window) { return 0; }
    virtual std::vector<DisplayMode> DisplayModes(int monitor) { return {}; }
    // Full screen on `monitor` in `mode`; false when the system refuses the mode.
    virtual bool EnterFullScreen(int window, int monitor, const DisplayMode& mode) { return false; }
    virtual void LeaveFullScreen(int window) { }

    virtual void SetClientSize(int window, int width, int height) { }
    virtual void ClientSize(int window, int& width, int& height)
    {
        width = 0;
        height = 0;
    }
    virtual void SetPosition(int window, int x, int y) { }
    // The outer rectangle's top-left corner.
    virtual void Position(int window, int& x, int& y)
    {
        x = 0;
        y = 0;
    }
    // The client sizes the player may drag the window's frame to.
    virtual void SetSizeLimits(int window, int minWidth, int minHeight, int maxWidth, int maxHeight) { }
    virtual void SetCaption(int window, bool caption) { }
    virtual void SetResizable(int window, bool resizable) { }
    // Whether the frame offers the maximise button; the desktop may not let it go alone.
    virtual void SetMaximiseBox(int window, bool shown) { }
    virtual void SetZOrder(int window, ZOrder order) { }
    // 0 ... 255; false when the desktop cannot make windows translucent.
    virtual bool SetOpacity(int window, int alpha) { return false; }
    // The window shows only the runs (client coordinates); an empty list restores the whole
    // window. False when the desktop has no shaped windows.
    virtual bool SetShape(int window, const std::vector<ShapeRun>& runs) { return false; }
    // Moves the window with the pointer as a drag of its caption would, from a left click at
    // client (x, y) that is still held.
    virtual void BeginDrag(int window, int x, int y) { }
    virtual void Maximize(int window) { }
    virtual void Minimize(int window) { }
    virtual void Restore(int window) { }
    virtual bool IsMaximized(int window) { return false; }
    // Draws attention to the window `count` times, `intervalMs` apart.
    virtual void Flash(int window, int count, int intervalMs) { }
    virtual void WarpCursor(int x, int y) { }

    // A picture (32-bit pixels, bytes B, G, R, A; alpha 0 lets the game show through) drawn
    // over the window's game picture at (x, y) of the client area until replaced; an empty
    // picture removes it.
    virtual void SetOverlay(int window, int x, int y, int width, int height, std::vector<uint32_t> pixels) { }

    // The desktop's status-notifier area; false when there is none to put an icon into.
    virtual bool TrayAvailable() { return false; }

    virtual bool PollShellEvent(ShellEvent& event) { return false; }
};

} // namespace kesto::platform
