// The SDL backend's window shell: monitors and display modes through SDL, full screen, frame
// and geometry changes, opacity, and, on X11, shaped windows (the SHAPE extension) and window
// drags started by the engine (the window manager's move request). It also keeps the menus'
// picture of each window, which the backend draws over the game's when it presents.
#pragma once

#include <SDL.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/window_shell.hpp"

namespace kesto::platform {

class SdlWindowShell final : public WindowShell {
public:
    // `find` gives the SDL window of a handle (null for none), `handleOf` the handle of an SDL
    // window id; both are called under `lock`.
    SdlWindowShell(std::recursive_mutex& lock, std::function<SDL_Window*(int)> find,
        std::function<int(Uint32)> handleOf);
    ~SdlWindowShell() override;

    // Takes the SDL events that belong to the shell (drops, maximise, move, size); false for
    // any other.
    bool Take(const SDL_Event& event);
    // Draws the window's overlay, if it has one, over what the renderer holds.
    void DrawOverlay(int window, SDL_Renderer* renderer);
    // The window's overlay changed since it was last drawn (or went), or the desktop showed
    // the window again and its picture must be drawn anew; the latter is answered once.
    bool OverlayChanged(int window);
    // The window is going: its overlay texture goes with its renderer.
    void Forget(int window);

    std::vector<MonitorInfo> Monitors() override;
    int MonitorOfWindow(int window) override;
    std::vector<DisplayMode> DisplayModes(int monitor) override;
    bool EnterFullScreen(int window, int monitor, const DisplayMode& mode) override;
    void LeaveFullScreen(int window) override;
    void SetClientSize(int window, int width, int height) override;
    void ClientSize(int window, int& width, int& height) override;
    void SetPosition(int window, int x, int y) override;
    void Position(int window, int& x, int& y) override;
    void SetSizeLimits(int window, int minWidth, int minHeight, int maxWidth, int maxHeight) override;
    void SetCaption(int window, bool caption) override;
    void SetResizable(int window, bool resizable) override;
    void SetZOrder(int window, ZOrder order) override;
    bool SetOpacity(int window, int alpha) override;
    bool SetShape(int window, const std::vector<ShapeRun>& runs) override;
    void BeginDrag(int window, int x, int y) override;
    void Maximize(int window) override;
    void Minimize(int window) override;
    void Restore(int window) override;
    bool IsMaximized(int window) override;
    void Flash(int window, int count, int intervalMs) override;
    void WarpCursor(int x, int y) override;
    void SetOverlay(int window, int x, int y, int width, int height, std::vector<uint32_t> pixels) override;
    bool PollShellEvent(ShellEvent& event) override;

private:
    struct Overlay {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        std::vector<uint32_t> pixels;
        SDL_Texture* texture = nullptr;
        SDL_Renderer* textureRenderer = nullptr;
        bool changed = false;
    };
    std::recursive_mutex& lock_;
    std::function<SDL_Window*(int)> find_;
    std::function<int(Uint32)> handleOf_;
    std::deque<ShellEvent> pending_;
    std::map<int, Overlay> overlays_;
    std::map<int, bool> exposed_;
};

} // namespace kesto::platform
