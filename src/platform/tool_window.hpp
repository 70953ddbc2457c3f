// A plain window for a tool (ktcfg's settings window): it shows a picture made with
// RenderTextScreen and reports keys and clicks. It lives in its own library with SDL
// (kesto_tool_window), so only the tools that open a window carry SDL.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/text_screen.hpp"

namespace kesto::platform {

enum class ToolKey { Up, Down, Left, Right, Enter, Escape, Home, End, Tab, Character };

struct ToolInput {
    enum class Kind { Key, Click, Close };
    Kind kind = Kind::Close;
    ToolKey key = ToolKey::Character;
    char character = 0; // for ToolKey::Character: the ASCII letter or digit, lower case
    int x = 0; // for Click: window pixels, as the shown picture's
    int y = 0;
    bool secondaryButton = false;
};

class ToolWindow {
public:
    virtual ~ToolWindow() = default;
    virtual void Show(const TextPicture& picture) = 0;
    // Waits for the next key, click or close request.
    virtual ToolInput WaitInput() = 0;
};

// How the program was started: whether standard input and output are terminals, and whether
// a desktop session (X11 or Wayland) is there to open a window in.
struct LaunchContext {
    bool stdinTerminal = false;
    bool stdoutTerminal = false;
    bool desktopSession = false;
};
LaunchContext ReadLaunchContext();

// A window of the picture's size; nullptr with the reason in `error` when none can be opened
// (no display, for example).
std::unique_ptr<ToolWindow> OpenToolWindow(std::string_view title, int width, int height, std::string& error);

} // namespace kesto::platform
