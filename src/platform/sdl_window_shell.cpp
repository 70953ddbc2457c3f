/*
 * Carries out the window-shell requests on SDL windows, which the `find` callback looks up from
 * the engine's integer handles while the shared recursive lock is held. Take turns SDL drop and
 * window events into ShellEvents queued in `pending_`, and PollShellEvent hands them out under the
 * lock in arrival order; expose events only mark the window in `exposed_`. SetOverlay stores a
 * pixel picture for each window, DrawOverlay turns it into a texture on the window's renderer and
 * draws it, and OverlayChanged tells the backend whether a redraw is due. On X11, shaping and
 * drags go straight to the X server through the window's X display and handle.
 */
#include "platform/sdl_window_shell.hpp"

#include <SDL_syswm.h>

#include <algorithm>
#include <cstring>

#include "platform/cp932.hpp"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#endif

namespace kesto::platform {
namespace {

// Bits per pixel as the engine reports colour depth. DisplayModes lists this number and
// EnterFullScreen compares against it, so both stay consistent.
int Depth(Uint32 format)
{
    const int bits = static_cast<int>(SDL_BITSPERPIXEL(format));
    // A 24-bit desktop keeps its pixels in 32 bits, as the engine counts depth.
    return bits == 24 ? 32 : bits;
}

#if defined(SDL_VIDEO_DRIVER_X11)
// Fills in the X display and window behind an SDL window. It answers false when SDL cannot say,
// when the window is not on the X11 driver, or when the display is null. The version must be set
// in `info` before SDL_GetWindowWMInfo, which checks it.
bool X11Window(SDL_Window* window, Display*& display, Window& handle)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    display = info.info.x11.display;
    handle = info.info.x11.window;
    return display != nullptr;
}
#endif

} // namespace

// Only a reference to the lock is kept, so the mutex must outlive the shell.
SdlWindowShell::SdlWindowShell(
    std::recursive_mutex& lock, std::function<SDL_Window*(int)> find, std::function<int(Uint32)> handleOf)
    : lock_(lock)
    , find_(std::move(find))
    , handleOf_(std::move(handleOf))
{
}

// Frees every overlay texture still held; Forget has already freed the textures of windows passed
// to it. The renderers are not the shell's to free.
SdlWindowShell::~SdlWindowShell()
{
    for (auto& [window, overlay] : overlays_) {
        if (overlay.texture) {
            SDL_DestroyTexture(overlay.texture);
        }
    }
}

// Returns true when the event became a queued ShellEvent and false when the backend should handle
// it itself. Each event's SDL window id is mapped to the engine handle through handleOf_.
bool SdlWindowShell::Take(const SDL_Event& e)
{
    ShellEvent event;
    switch (e.type) {
    case SDL_DROPFILE:
        event.kind = ShellEventKind::Drop;
        event.window = handleOf_(e.drop.windowID);
        // SDL allocates the dropped path and leaves freeing it to the receiver, so it is converted
        // with Utf8ToCp932 and then freed here.
        if (e.drop.file) {
            event.text = Utf8ToCp932(e.drop.file);
            SDL_free(e.drop.file);
        }
        break;
    case SDL_DROPCOMPLETE:
        event.kind = ShellEventKind::DropComplete;
        event.window = handleOf_(e.drop.windowID);
        break;
    case SDL_WINDOWEVENT:
        event.window = handleOf_(e.window.windowID);
        // data1 and data2 carry the new position for a move and the new size for a size change;
        // for a maximise they are copied as they come.
        event.x = e.window.data1;
        event.y = e.window.data2;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_MAXIMIZED:
            event.kind = ShellEventKind::Maximized;
            break;
        case SDL_WINDOWEVENT_MOVED:
            event.kind = ShellEventKind::Moved;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            event.kind = ShellEventKind::Resized;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            // Not taken: the backend draws the last picture again.
            exposed_[event.window] = true;
            return false;
        default:
            return false;
        }
        break;
    default:
        return false;
    }
    pending_.push_back(std::move(event));
    return true;
}

bool SdlWindowShell::PollShellEvent(ShellEvent& event)
{
    std::lock_guard hold(lock_);
    if (pending_.empty()) {
        return false;
    }
    event = std::move(pending_.front());
    pending_.pop_front();
    return true;
}

std::vector<MonitorInfo> SdlWindowShell::Monitors()
{
    std::vector<MonitorInfo> monitors;
    // At most 16 monitors are listed, and a display whose bounds cannot be read is left out.
    const int count = std::min(SDL_GetNumVideoDisplays(), 16);
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds {};
        SDL_Rect usable {};
        if (SDL_GetDisplayBounds(i, &bounds) != 0) {
            continue;
        }
        // When the usable area (the bounds less taskbars and docks) is unknown, the whole bounds
        // are used as the usable area.
        if (SDL_GetDisplayUsableBounds(i, &usable) != 0) {
            usable = bounds;
        }
        monitors.push_back(
            { bounds.x, bounds.y, bounds.w, bounds.h, usable.x, usable.y, usable.w, usable.h });
    }
    return monitors;
}

int SdlWindowShell::MonitorOfWindow(int window)
{
    std::lock_guard hold(lock_);
    SDL_Window* w = find_(window);
    // A handle with no window, or a window SDL cannot place on a display (a negative index),
    // answers monitor 0.
    const int index = w ? SDL_GetWindowDisplayIndex(w) : 0;
    return index < 0 ? 0 : index;
}

std::vector<DisplayMode> SdlWindowShell::DisplayModes(int monitor)
{
    std::vector<DisplayMode> modes;
    // A negative count for an unknown monitor runs the loop zero times and gives an empty list.
    const int count = SDL_GetNumDisplayModes(monitor);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(monitor, i, &mode) != 0) {
            continue;
        }
        // Because depth goes through Depth(), a 24-bit mode and a 32-bit mode of one size collapse
        // into a single 32-bit entry, and the first of them keeps its place.
        const DisplayMode entry { mode.w, mode.h, Depth(mode.format) };
        // Refresh rates give the same size several times; one is enough.
        if (std::none_of(modes.begin(), modes.end(), [&](const DisplayMode& m) {
                return m.width == entry.width && m.height == entry.height && m.depth == entry.depth;
            })) {
            modes.push_back(entry);
        }
    }
    return modes;
}

bool SdlWindowShell::EnterFullScreen(int window, int monitor, const DisplayMode& wanted)
{
    std::lock_guard hold(lock_);
    SDL_Window* w = find_(window);
    if (!w) {
        return false;
    }
    // Uses the first mode of the monitor that matches size and depth, with whatever refresh rate
    // it has. Without a match nothing changes and the answer is false.
    const int count = SDL_GetNumDisplayModes(monitor);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(monitor, i, &mode) == 0 && mode.w == wanted.width && mode.h == wanted.height
            && Depth(mode.format) == wanted.depth) {
            SDL_Rect bounds {};
            SDL_GetDisplayBounds(monitor, &bounds);
            // SDL goes full screen on the display the window lies on, so the window is first moved
            // onto the chosen monitor.
            SDL_SetWindowPosition(w, bounds.x, bounds.y);
            // If the mode cannot be set, full screen is not tried.
            return SDL_SetWindowDisplayMode(w, &mode) == 0
                && SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) == 0;
        }
    }
    return false;
}

void SdlWindowShell::LeaveFullScreen(int window)
{
    std::lock_guard hold(lock_);
    if (SDL_Window* w = find_(window)) {
        SDL_SetWindowFullscreen(w, 0);
    }
}

void SdlWindowShell::SetClientSize(int window, int width, int height)
{
    std::lock_guard hold(lock_);
    if (SDL_Window* w = find_(window)) {
        SDL_SetWindowSize(w, width, height);
    }
}

void SdlWindowShell::ClientSize(int window, int& width, int& height)
{
    std::lock_guard hold(lock_);
    width = 0;
    height = 0;
    if (SDL_Window* w = find_(window)) {
        SDL_GetWindowSize(w, &width, &height);
    }
}

void SdlWindowShell::SetPosition(int window, int x, int y)
{
    std::lock_guard hold(lock_);
    if (SDL_Window* w = find_(window)) {
        int top = 0;
        int left = 0;
        // The engine's x, y is the outer frame's corner, but SDL places the client area, so the
        // left and top borders are added. For example, 100,100 with a 1-pixel left border and a
        // 30-pixel caption puts the client at 101,130. Borders count as 0 when SDL cannot report
        // them.
        SDL_GetWindowBordersSize(w, &top, &left, nullptr, nullptr);
        SDL_SetWindowPosition(w, x + left, y + top);
    }
}

void SdlWindowShell::Position(int window, int& x, int& y)
{
    std::lock_guard hold(lock_);
    if (SDL_Window* w = find_(window)) {
        int top = 0;
        int left = 0;
        // The reverse of SetPosition: the client corner less the borders gives the frame corner.
        // With no such window, x and y keep the caller's values.
        SDL_GetWindowPosition(w, &x, &y);
        SDL_GetWindowBordersSize(w, &top, &left, nullptr, nullptr);
        x -= left;
        y -= top;
    }
}

void SdlWindowShell::SetSizeLimits(int window, int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    std::lock_guard hold(lock_);
    if (SDL_Window* w = find_(window)) {
        // Limits below 1 are raised to 1, so zero or negative values still allow a 1 x 1 window.
        SDL_SetWindowMinimumSize(w, std::max(1, minWidth), std::max(1, minHeight));
        SDL_SetWindowMaximumSize(w, std::max(1, maxWidth), std::max(1, maxHeight));
    }
}

void SdlWindowShell::SetCaption(int window, bool caption)
{
    std::lock_guard hold(lock_);
    if (SDL_Window* w = find_(window)) {
        SDL_SetWindowBordered(w, caption ? SDL_TRUE : SDL_FALSE);
    }
}

void SdlWindowShell::SetResizable(int window, bool resizable)
{
    std::lock_guard hold(lock_);
    if (SDL_Window* w = find_(window)) {
        SDL_SetWindowResizable(w, resizable ? SDL_TRUE : SDL_FALSE);
    }
}

void SdlWindowShell::SetZOrder(int window, ZOrder order)
{
    std::lock_guard hold(lock_);
    if (SDL_Window* w = find_(window)) {
        // Always-on-top is set for Topmost and cleared for every other order. Normal and Topmost
        // also raise the window; other orders leave its place in the stack.
        SDL_SetWindowAlwaysOnTop(w, order == ZOrder::Topmost ? SDL_TRUE : SDL_FALSE);
        if (order == ZOrder::Normal || order == ZOrder::Topmost) {
            SDL_RaiseWindow(w);
        }
    }
}

bool SdlWindowShell::SetOpacity(int window, int alpha)
{
    std::lock_guard hold(lock_);
    SDL_Window* w = find_(window);
    // Alpha is clamped to 0-255 and scaled to SDL's 0.0-1.0 opacity, so 128 gives about 0.502.
    // False when there is no window or the platform refuses opacity.
    return w && SDL_SetWindowOpacity(w, static_cast<float>(std::clamp(alpha, 0, 255)) / 255.0f) == 0;
}

bool SdlWindowShell::SetShape(int window, const std::vector<ShapeRun>& runs)
{
    std::lock_guard hold(lock_);
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_Window* w = find_(window);
    Display* display = nullptr;
    Window handle = 0;
    int extensionEvent = 0;
    int extensionError = 0;
    if (!w || !X11Window(w, display, handle)
        || !XShapeQueryExtension(display, &extensionEvent, &extensionError)) {
        return false;
    }
    // An empty run list removes the shape mask, so the whole window shows again.
    if (runs.empty()) {
        XShapeCombineMask(display, handle, ShapeBounding, 0, 0, None, ShapeSet);
    } else {
        std::vector<XRectangle> rectangles;
        rectangles.reserve(runs.size());
        for (const auto& run : runs) {
            // Each run becomes one visible row, a rectangle run.width wide and 1 high at run.x,
            // run.y. The YXBanded hint promises the server the rectangles are sorted by y, then x,
            // so callers must give runs in that order.
            rectangles.push_back({ static_cast<short>(run.x), static_cast<short>(run.y),
                static_cast<unsigned short>(run.width), 1 });
        }
        XShapeCombineRectangles(display, handle, ShapeBounding, 0, 0, rectangles.data(),
            static_cast<int>(rectangles.size()), ShapeSet, YXBanded);
    }
    // Sends the queued requests now instead of at the next X call.
    XFlush(display);
    return true;
#else
    // Without the X11 driver, windows cannot be shaped.
    return false;
#endif
}

void SdlWindowShell::BeginDrag(int window, int x, int y)
{
    std::lock_guard hold(lock_);
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_Window* w = find_(window);
    Display* display = nullptr;
    Window handle = 0;
    if (!w || !X11Window(w, display, handle)) {
        return;
    }
    int rootX = 0;
    int rootY = 0;
    // The drag starts from the pointer's present desktop position; on other drivers BeginDrag does
    // nothing.
    SDL_GetGlobalMouseState(&rootX, &rootY);
    // The window manager moves the window from here on, as a press on the caption would.
    XUngrabPointer(display, CurrentTime);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = handle;
    // The move request goes to the root window with the substructure masks, where the window
    // manager listens. Its data holds the root position, the action, the held button and the kind
    // of sender.
    event.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = rootX;
    event.xclient.data.l[1] = rootY;
    event.xclient.data.l[2] = 8; // move
    event.xclient.data.l[3] = Button1;
    event.xclient.data.l[4] = 1; // a normal application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
        &event);
    XFlush(display);
#endif
}

void SdlWindowShell::Maximize(int window)
{
    std::lock_guard hold(lock_);
    if (SDL_Window* w = find_(window)) {
        SDL_MaximizeWindow(w);
    }
}

void SdlWindowShell::Minimize(int window)
{
    std::lock_guard hold(lock_);
    if (SDL_Window* w = find_(window)) {
        SDL_MinimizeWindow(w);
    }
}

void SdlWindowShell::Restore(int window)
{
    std::lock_guard hold(lock_);
    if (SDL_Window* w = find_(window)) {
        SDL_RestoreWindow(w);
    }
}

bool SdlWindowShell::IsMaximized(int window)
{
    std::lock_guard hold(lock_);
    SDL_Window* w = find_(window);
    // True only when the window exists and SDL flags it maximised.
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED);
}

void SdlWindowShell::Flash(int window, int count, int intervalMs)
{
    std::lock_guard hold(lock_);
    // Only whether count is 1 or more matters: 1 flashes briefly, 2 or more keeps asking until
    // focus, and 0 or below does nothing.
    if (SDL_Window* w = find_(window); w && count > 0) {
        // The desktop decides how attention is drawn; it is asked until the window is used.
        SDL_FlashWindow(w, count > 1 ? SDL_FLASH_UNTIL_FOCUSED : SDL_FLASH_BRIEFLY);
    }
}

void SdlWindowShell::WarpCursor(int x, int y)
{
    // Moves the pointer in desktop coordinates; no window lookup is involved, so the lock is not
    // taken.
    SDL_WarpMouseGlobal(x, y);
}

// Replaces the window's picture and marks it changed, creating the entry if the window had none;
// the texture is rebuilt at the next DrawOverlay. pixels must hold width x height ARGB8888 values,
// row by row.
void SdlWindowShell::SetOverlay(int window, int x, int y, int width, int height, std::vector<uint32_t> pixels)
{
    std::lock_guard hold(lock_);
    auto& overlay = overlays_[window];
    overlay.x = x;
    overlay.y = y;
    overlay.width = width;
    overlay.height = height;
    overlay.pixels = std::move(pixels);
    overlay.changed = true;
}

void SdlWindowShell::DrawOverlay(int window, SDL_Renderer* renderer)
{
    // The texture is kept between frames and rebuilt only when the picture changed or a different
    // renderer comes, since a texture belongs to the renderer that made it.
    const auto found = overlays_.find(window);
    if (found == overlays_.end()) {
        return;
    }
    // An empty picture, or a width of 0 or less, clears the change mark and draws nothing.
    if (found->second.pixels.empty() || found->second.width <= 0) {
        found->second.changed = false;
        return;
    }
    auto& overlay = found->second;
    if (overlay.texture && (overlay.textureRenderer != renderer || overlay.changed)) {
        SDL_DestroyTexture(overlay.texture);
        overlay.texture = nullptr;
    }
    if (!overlay.texture) {
        overlay.texture = SDL_CreateTexture(
            renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, overlay.width, overlay.height);
        // If creation fails, changed stays true, so OverlayChanged keeps asking for a redraw and
        // creation is tried again.
        if (!overlay.texture) {
            return;
        }
        overlay.textureRenderer = renderer;
        SDL_SetTextureBlendMode(overlay.texture, SDL_BLENDMODE_BLEND);
        // Each pixel is one 32-bit value, so a row is width * 4 bytes; 200 pixels wide gives 800.
        SDL_UpdateTexture(overlay.texture, nullptr, overlay.pixels.data(), overlay.width * 4);
        overlay.changed = false;
    }
    const SDL_Rect target { overlay.x, overlay.y, overlay.width, overlay.height };
    // Drawn at its own size at overlay.x, overlay.y in renderer coordinates and blended by its
    // alpha.
    SDL_RenderCopy(renderer, overlay.texture, nullptr, &target);
}

bool SdlWindowShell::OverlayChanged(int window)
{
    // Reading clears the exposed mark, so an expose answers true only once. A pending change stays
    // true until DrawOverlay uploads it.
    const bool exposed = exposed_[window];
    exposed_[window] = false;
    const auto found = overlays_.find(window);
    return exposed || (found != overlays_.end() && found->second.changed);
}

// Drops the window's overlay and frees its texture, which must happen while that texture's
// renderer still exists.
void SdlWindowShell::Forget(int window)
{
    const auto found = overlays_.find(window);
    if (found != overlays_.end()) {
        if (found->second.texture) {
            SDL_DestroyTexture(found->second.texture);
        }
        overlays_.erase(found);
    }
}

} // namespace kesto::platform
