// The services through which the engine reaches the desktop: the millisecond clock, windows
// and their events, presenting pictures, and message boxes. Two backends implement them:
// "sdl" (the real one) and "headless" (virtual clock, no window, scripted input and dialog
// answers, captured pictures), chosen by name through CreateBackend. Files, processes, locks and shared
// memory are plain POSIX and shared by both (files.hpp, process.hpp).
//
// Every text crossing these interfaces is cp932, as the engine keeps it; the backends convert.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input_devices.hpp"

namespace kesto::platform {

class WindowShell;

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds as an unsigned 32-bit count that wraps.
    virtual uint32_t NowMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
};

enum class EventKind {
    Quit, // the session asks the program to end
    CloseRequest, // the user closed a window
    Activate,
    Deactivate,
    Minimize,
    Restore,
    KeyDown, // code: Windows virtual-key number
    KeyUp,
    MouseMove, // x, y in client coordinates
    MouseDown, // code: 1 left, 2 right, 3 middle, 4 and 5 the first and second extra button
    MouseUp,
    Wheel, // code: wheel steps, positive away from the user
    RaiseRequest, // a second start of this game asked to bring the window forward
    JoystickAxis, // code: device, x and y: the main stick in -1000 ... 1000 (headless only)
    JoystickDown, // code: device, x: button 1-32 (headless only)
    JoystickUp,
};

struct Event {
    EventKind kind = EventKind::Quit;
    int window = 0;
    int code = 0;
    int x = 0;
    int y = 0;
};

struct WindowDesc {
    std::string title; // cp932
    int width = 640;
    int height = 480;
    bool resizable = false;
    bool caption = true;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // Returns a handle >= 0, or -1 when the window cannot be created.
    virtual int CreateWindow(const WindowDesc& desc) = 0;
    virtual void DestroyWindow(int window) = 0;
    virtual void ShowWindow(int window, bool shown) = 0;
    // Restores a minimised window and brings it to the foreground.
    virtual void RaiseWindow(int window) = 0;
    virtual void SetTitle(int window, std::string_view title) { }
    virtual bool IsMinimized(int window) { return false; }
    virtual bool IsActive(int window) { return true; }
    virtual bool PollEvent(Event& event) = 0;
    virtual void DesktopSize(int& width, int& height) = 0;
    virtual void DesktopInfo(int& depth, int& refreshRate)
    {
        depth = 32;
        refreshRate = 60;
    }
    virtual void CursorPosition(int& x, int& y)
    {
        x = 0;
        y = 0;
    }
    virtual void ShowCursor(bool shown) { }
    // Whether the desktop's screen saver may start while the engine runs.
    virtual void AllowScreenSaver(bool allowed) { }
    // Shows a picture of 32-bit pixels (bytes B, G, R, A) in the window's client area.
    virtual void Present(int window, const uint32_t* pixels, int width, int height, int stride) { }
    // Called by the frame loop at the start of each frame, before events are read.
    virtual void BeginFrame(uint64_t frame) { }
    // False when nobody sees the windows, so nobody will close one: a stopped engine then
    // closes its main window itself.
    virtual bool HasViewer() const { return true; }
};

enum class DialogAnswer { Ok, Exit, Edit, Yes, No, Cancel };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A plain message box with one OK button; blocks until it is answered.
    virtual void MessageBox(std::string_view caption, std::string_view text) = 0;
    // The error dialog: Exit always, Edit only when editShown (and usable when editEnabled).
    virtual DialogAnswer ErrorDialog(
        std::string_view caption, std::string_view text, bool editShown, bool editEnabled)
        = 0;
    // A question with Yes and No buttons; true for Yes.
    virtual bool AskYesNo(std::string_view caption, std::string_view text) { return false; }
};

// One frame's picture request: at frame `frame`, write window `window` to `path` as PNG.
struct CaptureRequest {
    uint64_t frame = 0;
    int window = 0;
    std::string path;
};

// What start-up hands the backend it chooses; each backend reads the fields it uses (the SDL
// backend none of them).
struct BackendOptions {
    std::string inputPath; // scripted input and dialog answers
    std::vector<CaptureRequest> captures;
    int desktopWidth = 1920;
    int desktopHeight = 1080;
};
// The headless backend is the one that reads every field.
using HeadlessOptions = BackendOptions;

// A backend owns the three services. Create with CreateBackend.
class Backend : public Clock, public WindowSystem, public Dialogs, public InputDevices {
public:
    // The run mode, for the few decisions that are about the run rather than a service:
    // a headless run has no single-instance guard.
    virtual bool IsHeadless() const = 0;
    // Empty when the backend started; otherwise the reason it could not.
    virtual std::string StartError() const { return {}; }
    // Headless only: messages shown so far (cp932), in order.
    virtual const std::vector<std::string>* MessageLog() const { return nullptr; }
    // Monitors, display modes and the window frame (window_shell.hpp); a backend without them
    // hands out one that offers nothing.
    virtual WindowShell& Shell();
};

// The backend called `name` ("sdl" or "headless"); nullptr with the reason in errorText for an
// unknown name or options the backend refuses. A backend that was made but could not start
// (no display) is returned: its StartError says why.
std::unique_ptr<Backend> CreateBackend(
    std::string_view name, const BackendOptions& options, std::string& errorText);

// The backends themselves, for code that needs one in particular (tests build headless ones).
std::unique_ptr<Backend> CreateSdlBackend();
// Reports a bad input script through errorText and returns nullptr.
std::unique_ptr<Backend> CreateHeadlessBackend(const HeadlessOptions& options, std::string& errorText);

// Writes 32-bit pixels (B, G, R, A bytes) as an RGBA PNG file.
bool WritePng(const std::string& hostPath, const uint32_t* pixels, int width, int height, int stride);

} // namespace kesto::platform
