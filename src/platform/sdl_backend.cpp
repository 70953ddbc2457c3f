// The real backend on SDL2: windows, events, the CPU present through a streaming texture
// drawn 1:1, message boxes, and the millisecond clock.
//
// The engine's frame thread presents from a thread of its own, but a renderer draws only on
// the thread that made it (its GL context is current there). A picture presented from another
// thread is kept, and the thread that made the windows shows it when it next reads events. One
// lock guards the window records, so a window closed on that thread is never drawn half gone.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cp932.hpp"
#include "platform/platform.hpp"
#include "platform/sdl_input.hpp"
#include "platform/sdl_window_shell.hpp"

namespace kesto::platform {
namespace {

// One window's SDL objects and picture state. Its index in windows_ is the window number given to
// the engine, and a destroyed window stays as an empty record so later numbers do not shift.
struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    // A streaming ARGB texture sized to the last presented picture, made again when that size
    // changes.
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    // A picture presented from another thread, shown by the windows' own thread.
    std::vector<uint32_t> pending;
    int pendingWidth = 0;
    int pendingHeight = 0;
    // Set by Present on another thread, and cleared when ShowPendingPictures draws the picture.
    bool pendingDue = false;
};

// SDL writes its own diagnostics to standard error; while a message box is open they would
// repeat what the engine has already written there, one line per message.
std::atomic<int> gOpenMessageBoxes { 0 };

// Installed as SDL's log output, with the previous output as its user data. While any message box
// counts itself open, every SDL log line is dropped; otherwise the line goes to the previous
// output.
void FilterSdlLog(void* defaultOutput, int category, SDL_LogPriority priority, const char* message)
{
    if (gOpenMessageBoxes.load() > 0) {
        return;
    }
    reinterpret_cast<SDL_LogOutputFunction>(defaultOutput)(nullptr, category, priority, message);
}

// Counts an open message box for as long as it lives.
struct MessageBoxOpen {
    MessageBoxOpen() { ++gOpenMessageBoxes; }
    ~MessageBoxOpen() { --gOpenMessageBoxes; }
};

class SdlBackend final : public Backend {
public:
    SdlBackend()
    {
        // A failed start leaves startError_ set and SDL not running; the destructor then skips
        // SDL_Quit.
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
            startError_ = std::string("cannot open the display: ") + SDL_GetError();
        } else if (FellBackToNoDisplay()) {
            // Without X11 or Wayland SDL settles for a driver that shows nothing; only a
            // driver that was asked for by name may do that.
            startError_ = "no display found";
            SDL_Quit();
        }
        // The filter is installed even when the start failed; comparing against FilterSdlLog keeps
        // a second backend from wrapping the filter in itself.
        SDL_LogOutputFunction defaultOutput = nullptr;
        void* data = nullptr;
        SDL_LogGetOutputFunction(&defaultOutput, &data);
        if (defaultOutput && defaultOutput != FilterSdlLog) {
            SDL_LogSetOutputFunction(FilterSdlLog, reinterpret_cast<void*>(defaultOutput));
        }
    }

    ~SdlBackend() override
    {
        // Goes through every record, including empty ones, which DestroyWindow skips.
        for (size_t i = 0; i < windows_.size(); ++i) {
            DestroyWindow(static_cast<int>(i));
        }
        if (startError_.empty()) {
            SDL_Quit();
        }
    }

    bool IsHeadless() const override { return false; }
    WindowShell& Shell() override { return shell_; }
    std::string StartError() const override { return startError_; }

    uint32_t NowMs() override { return SDL_GetTicks(); }
    void SleepMs(uint32_t ms) override { SDL_Delay(ms); }

    int CreateWindow(const WindowDesc& desc) override
    {
        std::lock_guard hold(lock_);
        // Windows start hidden until ShowWindow shows them.
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (desc.resizable) {
            flags |= SDL_WINDOW_RESIZABLE;
        }
        // A window without a caption is made borderless.
        if (!desc.caption) {
            flags |= SDL_WINDOW_BORDERLESS;
        }
        SdlWindow w;
        w.window = SDL_CreateWindow(Cp932ToUtf8(desc.title).c_str(), SDL_WINDOWPOS_CENTERED,
            SDL_WINDOWPOS_CENTERED, desc.width, desc.height, flags);
        if (!w.window) {
            return -1;
        }
        // A renderer that fails to be made stays null, and Present then ignores the window.
        w.renderer = SDL_CreateRenderer(w.window, -1, 0);
        windows_.push_back(w);
        // A window's number is its index. Records are only appended, so the number of a destroyed
        // window is never given again.
        return static_cast<int>(windows_.size()) - 1;
    }

    void DestroyWindow(int window) override
    {
        std::lock_guard hold(lock_);
        // The shell forgets the window before its SDL objects go. Emptying the record makes Find
        // return null for this number afterwards.
        if (auto* w = Find(window)) {
            shell_.Forget(window);
            if (w->texture) {
                SDL_DestroyTexture(w->texture);
            }
            if (w->renderer) {
                SDL_DestroyRenderer(w->renderer);
            }
            SDL_DestroyWindow(w->window);
            *w = {};
        }
    }

    void ShowWindow(int window, bool shown) override
    {
        std::lock_guard hold(lock_);
        if (auto* w = Find(window)) {
            shown ? SDL_ShowWindow(w->window) : SDL_HideWindow(w->window);
        }
    }

    void RaiseWindow(int window) override
    {
        std::lock_guard hold(lock_);
        if (auto* w = Find(window)) {
            // A minimized window is restored first, so raising it brings it back on screen.
            if (SDL_GetWindowFlags(w->window) & SDL_WINDOW_MINIMIZED) {
                SDL_RestoreWindow(w->window);
            }
            SDL_RaiseWindow(w->window);
        }
    }

    void SetTitle(int window, std::string_view title) override
    {
        std::lock_guard hold(lock_);
        if (auto* w = Find(window)) {
            SDL_SetWindowTitle(w->window, Cp932ToUtf8(title).c_str());
        }
    }

    bool IsMinimized(int window) override
    {
        std::lock_guard hold(lock_);
        const auto* w = Find(window);
        return w && (SDL_GetWindowFlags(w->window) & SDL_WINDOW_MINIMIZED);
    }

    bool IsActive(int window) override
    {
        std::lock_guard hold(lock_);
        const auto* w = Find(window);
        return w && (SDL_GetWindowFlags(w->window) & SDL_WINDOW_INPUT_FOCUS);
    }

    bool PollEvent(Event& event) override
    {
        std::lock_guard hold(lock_);
        // Pictures kept from the frame thread are drawn here, on the owning thread, each time
        // events are read.
        ShowPendingPictures();
        SDL_Event e;
        // Events that do not translate are dropped and reading goes on; each call returns at most
        // one translated event.
        while (SDL_PollEvent(&e)) {
            if (Translate(e, event)) {
                return true;
            }
        }
        return false;
    }

    void DesktopSize(int& width, int& height) override
    {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            width = mode.w;
            height = mode.h;
        } else {
            // Fallback size when the display mode cannot be read.
            width = 1920;
            height = 1080;
        }
    }

    void DesktopInfo(int& depth, int& refreshRate) override
    {
        SDL_DisplayMode mode;
        depth = 32;
        refreshRate = 60;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            // A 24 bits per pixel mode is reported as 32. The defaults of 32 and 60 stand when the
            // mode cannot be read.
            depth
                = SDL_BITSPERPIXEL(mode.format) == 24 ? 32 : static_cast<int>(SDL_BITSPERPIXEL(mode.format));
            refreshRate = mode.refresh_rate;
        }
    }

    void CursorPosition(int& x, int& y) override { SDL_GetGlobalMouseState(&x, &y); }
    void ShowCursor(bool shown) override
    {
        std::lock_guard hold(lock_);
        SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
    }

    void AllowScreenSaver(bool allowed) override
    {
        std::lock_guard hold(lock_);
        allowed ? SDL_EnableScreenSaver() : SDL_DisableScreenSaver();
    }

    void Present(int window, const uint32_t* pixels, int width, int height, int stride) override
    {
        std::lock_guard hold(lock_);
        auto* w = Find(window);
        // Unknown numbers, windows without a renderer and empty pictures are ignored.
        if (!w || !w->renderer || width <= 0 || height <= 0) {
            return;
        }
        if (std::this_thread::get_id() != owner_) {
            // Only the last picture before the windows' thread comes round is shown.
            w->pending.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
            for (int y = 0; y < height; ++y) {
                std::memcpy(&w->pending[static_cast<size_t>(y) * width],
                    reinterpret_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * stride,
                    static_cast<size_t>(width) * 4);
            }
            w->pendingWidth = width;
            w->pendingHeight = height;
            w->pendingDue = true;
            return;
        }
        // On the owning thread the picture goes straight to the texture and the screen.
        PresentNow(*w, pixels, width, height, stride);
    }

    void MessageBox(std::string_view caption, std::string_view text) override
    {
        // The engine has written the message to standard error already.
        MessageBoxOpen open;
        SDL_ShowSimpleMessageBox(0, Cp932ToUtf8(caption).c_str(), Cp932ToUtf8(text).c_str(), nullptr);
    }

private:
    void PresentNow(SdlWindow& window, const uint32_t* pixels, int width, int height, int stride)
    {
        SdlWindow* w = &window;
        // A new texture is made only when the size changes; e.g. going from 640x480 to 800x600
        // destroys the old one and creates another.
        if (!w->texture || w->textureWidth != width || w->textureHeight != height) {
            if (w->texture) {
                SDL_DestroyTexture(w->texture);
            }
            w->texture = SDL_CreateTexture(
                w->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
            w->textureWidth = width;
            w->textureHeight = height;
        }
        // When the texture cannot be made, the picture is dropped; the null texture makes the next
        // Present try again.
        if (!w->texture) {
            return;
        }
        // SDL_UpdateTexture takes the stride in bytes.
        SDL_UpdateTexture(w->texture, nullptr, pixels, stride);
        Repaint(*w);
    }

    // The last picture, centred in the client area (the letterbox of a full screen whose
    // shown size is smaller), with the menus' overlay over it.
    void Repaint(SdlWindow& window)
    {
        SDL_RenderClear(window.renderer);
        int outputWidth = window.textureWidth;
        int outputHeight = window.textureHeight;
        // The renderer's output can be larger than the texture in full screen. If the call fails,
        // the texture size stands.
        SDL_GetRendererOutputSize(window.renderer, &outputWidth, &outputHeight);
        // Centred: an 800x600 picture in a 1024x768 output is placed at (112, 84). A larger
        // picture gets negative offsets and is cut off on both sides.
        const SDL_Rect target { (outputWidth - window.textureWidth) / 2, (outputHeight - window.textureHeight) / 2,
            window.textureWidth, window.textureHeight };
        SDL_RenderCopy(window.renderer, window.texture, nullptr, &target);
        // The window number is recovered from the record's position in windows_.
        shell_.DrawOverlay(static_cast<int>(&window - windows_.data()), window.renderer);
        SDL_RenderPresent(window.renderer);
    }

    // On the windows' own thread: the pictures the frame thread presented since last time.
    void ShowPendingPictures()
    {
        for (auto& w : windows_) {
            // A pending picture is presented in full. Otherwise a window with a texture is
            // repainted from that texture only when its overlay has changed.
            if (w.window && w.pendingDue) {
                w.pendingDue = false;
                PresentNow(w, w.pending.data(), w.pendingWidth, w.pendingHeight, w.pendingWidth * 4);
            } else if (w.window && w.texture && shell_.OverlayChanged(static_cast<int>(&w - windows_.data()))) {
                Repaint(w);
            }
        }
    }

    static bool FellBackToNoDisplay()
    {
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver == nullptr) {
            // No current driver counts as having no display.
            return true;
        }
        if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) {
            return false;
        }
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        // offscreen or dummy is accepted only when SDL_VIDEODRIVER names that same driver,
        // compared without regard to case.
        return asked == nullptr || SDL_strcasecmp(asked, driver) != 0;
    }

    SDL_Window* MainWindow()
    {
        std::lock_guard hold(lock_);
        // Window 0 is the parent of the dialogs; null when there is none or it was destroyed.
        return windows_.empty() ? nullptr : windows_[0].window;
    }

public:
    DialogAnswer ErrorDialog(
        std::string_view caption, std::string_view text, bool editShown, bool editEnabled) override
    {
        const std::string title = Cp932ToUtf8(caption);
        const std::string message = Cp932ToUtf8(text);
        SDL_MessageBoxButtonData buttons[2];
        int count = 0;
        // Exit is the default unless Edit is usable, as games expect of the error dialog; Escape does
        // nothing, so no button takes it.
        buttons[count++]
            = { editShown && editEnabled ? 0u : static_cast<Uint32>(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT),
                  0, "Exit" };
        if (editShown && editEnabled) {
            buttons[count++] = { SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Edit" };
        }
        const SDL_MessageBoxData data { SDL_MESSAGEBOX_ERROR, MainWindow(), title.c_str(), message.c_str(),
            count, buttons, nullptr };
        // Counted as open for the dialog's whole life, so SDL's log lines stay off standard error
        // meanwhile.
        MessageBoxOpen open;
        int pressed = 0;
        // A dialog that cannot be shown answers Exit.
        if (SDL_ShowMessageBox(&data, &pressed) != 0) {
            return DialogAnswer::Exit;
        }
        // Button id 1 exists only when Edit is offered.
        return pressed == 1 ? DialogAnswer::Edit : DialogAnswer::Exit;
    }

    bool AskYesNo(std::string_view caption, std::string_view text) override
    {
        const std::string title = Cp932ToUtf8(caption);
        const std::string message = Cp932ToUtf8(text);
        const SDL_MessageBoxButtonData buttons[] = {
            { SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes" },
            { SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No" },
        };
        const SDL_MessageBoxData data { SDL_MESSAGEBOX_INFORMATION, MainWindow(), title.c_str(),
            message.c_str(), 2, buttons, nullptr };
        MessageBoxOpen open;
        int pressed = 0;
        // A failure to show the dialog counts as No, and Escape picks No through its id 0.
        return SDL_ShowMessageBox(&data, &pressed) == 0 && pressed == 1;
    }

    // Joysticks, the cursor, the clipboard and the input dialogs: sdl_input.cpp.
    int OpenJoysticks(int limit) override { return input_.OpenJoysticks(limit); }
    int JoystickCount() override { return input_.JoystickCount(); }
    bool ReadJoystick(int device, JoystickReading& reading) override
    {
        return input_.ReadJoystick(device, reading);
    }
    void SetSystemCursor(CursorShape shape) override { input_.SetSystemCursor(shape); }
    bool SetImageCursor(const uint32_t* pixels, int width, int height, int hotX, int hotY) override
    {
        return input_.SetImageCursor(pixels, width, height, hotX, hotY);
    }
    bool CursorInWindow(int window, int& x, int& y) override
    {
        std::lock_guard hold(lock_);
        const auto* w = Find(window);
        return w && input_.CursorInWindow(w->window, x, y);
    }
    void WarpCursor(int window, int x, int y) override
    {
        std::lock_guard hold(lock_);
        if (const auto* w = Find(window)) {
            input_.WarpCursor(w->window, x, y);
        }
    }
    bool SetClipboardText(std::string_view text) override { return input_.SetClipboardText(text); }
    bool ClipboardText(std::string& text) override { return input_.ClipboardText(text); }
    MessageAnswer AskChoice(std::string_view caption, std::string_view text, MessageButtons buttons,
        int defaultButton, MessageIcon icon) override
    {
        MessageBoxOpen open;
        return input_.AskChoice(MainWindow(), caption, text, buttons, defaultButton, icon);
    }
    bool InputText(std::string_view caption, std::string_view prompt, std::string_view initial, int maxBytes,
        std::string& answer) override
    {
        return input_.InputText(caption, prompt, initial, maxBytes, answer);
    }

private:
    SdlWindow* Find(int window)
    {
        // A number is valid only when it is in range and its record still holds a window; a
        // destroyed window gives null.
        return window >= 0 && window < static_cast<int>(windows_.size()) && windows_[window].window
            ? &windows_[window]
            : nullptr;
    }

    int IndexOf(Uint32 windowId)
    {
        // Ids that match no window here fall back to window 0.
        SDL_Window* window = SDL_GetWindowFromID(windowId);
        for (size_t i = 0; i < windows_.size(); ++i) {
            if (windows_[i].window == window) {
                return static_cast<int>(i);
            }
        }
        return 0;
    }

    bool Translate(const SDL_Event& e, Event& event)
    {
        // Cleared first, so fields a kind does not set read as zero.
        event = {};
        // Drops and the frame's moves and size changes go to the window shell.
        if (shell_.Take(e)) {
            return false;
        }
        switch (e.type) {
        case SDL_QUIT:
            event.kind = EventKind::Quit;
            return true;
        case SDL_WINDOWEVENT:
            // Any other window event is dropped.
            event.window = IndexOf(e.window.windowID);
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                event.kind = EventKind::CloseRequest;
                return true;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                event.kind = EventKind::Activate;
                return true;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                event.kind = EventKind::Deactivate;
                return true;
            case SDL_WINDOWEVENT_MINIMIZED:
                event.kind = EventKind::Minimize;
                return true;
            case SDL_WINDOWEVENT_RESTORED:
                event.kind = EventKind::Restore;
                return true;
            default:
                return false;
            }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            int sided = 0;
            // The key's sided flag travels in event.y. Keys without a virtual key code (0) are
            // dropped.
            event.code = VirtualKeyFromScancode(e.key.keysym.scancode, sided);
            event.y = sided;
            event.window = IndexOf(e.key.windowID);
            event.kind = e.type == SDL_KEYDOWN ? EventKind::KeyDown : EventKind::KeyUp;
            return event.code != 0;
        }
        case SDL_MOUSEMOTION:
            event.kind = EventKind::MouseMove;
            event.window = IndexOf(e.motion.windowID);
            event.x = e.motion.x;
            event.y = e.motion.y;
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            event.kind = e.type == SDL_MOUSEBUTTONDOWN ? EventKind::MouseDown : EventKind::MouseUp;
            event.window = IndexOf(e.button.windowID);
            // Buttons map to 1 for left, 2 for right, 4 and 5 for the two extra buttons, and 3 for
            // anything else, such as the middle button.
            event.code = e.button.button == SDL_BUTTON_LEFT ? 1
                : e.button.button == SDL_BUTTON_RIGHT       ? 2
                : e.button.button == SDL_BUTTON_X1          ? 4
                : e.button.button == SDL_BUTTON_X2          ? 5
                                                            : 3;
            event.x = e.button.x;
            event.y = e.button.y;
            return true;
        case SDL_MOUSEWHEEL:
            event.kind = EventKind::Wheel;
            event.window = IndexOf(e.wheel.windowID);
            // Only vertical scrolling is reported, in SDL's wheel steps; a purely horizontal
            // scroll still gives a Wheel event with code 0.
            event.code = e.wheel.y;
            return true;
        default:
            return false;
        }
    }

    std::string startError_;
    // The thread that made the backend reads the events and owns the renderers.
    const std::thread::id owner_ = std::this_thread::get_id();
    // Recursive: the destructor and event reading call the window functions under it.
    std::recursive_mutex lock_;
    std::vector<SdlWindow> windows_;
    SdlInput input_;
    // Declared after lock_ and windows_, so the shell is given a lock that already exists. It maps
    // window numbers and SDL ids through Find and IndexOf.
    SdlWindowShell shell_ { lock_, [this](int window) { return Find(window) ? Find(window)->window : nullptr; },
        [this](Uint32 id) { return IndexOf(id); } };
};

} // namespace

std::unique_ptr<Backend> CreateSdlBackend()
{
    return std::make_unique<SdlBackend>();
}

} // namespace kesto::platform
