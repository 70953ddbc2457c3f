// The headless backend's window shell: it keeps what the engine asked of each window (position,
// client size, frame, opacity, shape, full screen, overlay) so that tests can look, offers the
// configured desktop as its one monitor with a list of common display modes, and delivers the
// window-frame events of the input script:
//   FRAME drop FILE...        files dropped on the window (names UTF-8; one drop)
//   FRAME maximize            the window manager maximised the window
//   FRAME move X Y            the window was moved to (X, Y)
//   FRAME resize W H          the client area became W x H
//   FRAME caption-double-click
// each with an optional window=N.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/window_shell.hpp"

namespace kesto::platform {

struct HeadlessShellWindow {
    int x = 0;
    int y = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    bool caption = true;
    bool resizable = false;
    bool maximized = false;
    bool fullScreen = false;
    int alpha = 255;
    int shapeRuns = 0; // runs of the shape; 0 for a whole window
    int dragStarts = 0;
    int overlayWidth = 0;
    int overlayHeight = 0;
    std::vector<uint32_t> overlay;
};

class HeadlessWindowShell final : public WindowShell {
public:
    HeadlessWindowShell(int desktopWidth, int desktopHeight);

    // Takes an input-script line whose event is one of the shell's; false when the event is
    // not (errorText stays empty) or the line is malformed (errorText says why).
    bool ParseLine(const std::vector<std::string>& tokens, std::string& errorText);
    // Events of frames up to `frame` become due.
    void BeginFrame(uint64_t frame);

    // The record of a window (created on first use).
    HeadlessShellWindow& Window(int window) { return windows_[window]; }

    std::vector<MonitorInfo> Monitors() override;
    int MonitorOfWindow(int window) override { return 0; }
    std::vector<DisplayMode> DisplayModes(int monitor) override;
    bool EnterFullScreen(int window, int monitor, const DisplayMode& mode) override;
    void LeaveFullScreen(int window) override;
    void SetClientSize(int window, int width, int height) override;
    void ClientSize(int window, int& width, int& height) override;
    void SetPosition(int window, int x, int y) override;
    void Position(int window, int& x, int& y) override;
    void SetCaption(int window, bool caption) override { windows_[window].caption = caption; }
    void SetResizable(int window, bool resizable) override { windows_[window].resizable = resizable; }
    bool SetOpacity(int window, int alpha) override;
    bool SetShape(int window, const std::vector<ShapeRun>& runs) override;
    void BeginDrag(int window, int x, int y) override { ++windows_[window].dragStarts; }
    void Maximize(int window) override { windows_[window].maximized = true; }
    void Restore(int window) override { windows_[window].maximized = false; }
    bool IsMaximized(int window) override { return windows_[window].maximized; }
    void SetOverlay(int window, int x, int y, int width, int height, std::vector<uint32_t> pixels) override;
    bool PollShellEvent(ShellEvent& event) override;

private:
    struct Timed {
        uint64_t frame;
        ShellEvent event;
    };
    int desktopWidth_;
    int desktopHeight_;
    std::map<int, HeadlessShellWindow> windows_;
    std::vector<Timed> events_;
    size_t next_ = 0;
    std::deque<ShellEvent> pending_;
};

} // namespace kesto::platform
