// What input needs of the desktop beyond windows and events: joysticks and game controllers,
// the mouse cursor's shape and position, the clipboard, message boxes with a choice of
// buttons and the one-line text input dialog. Every backend has these services; the defaults
// stand for a desktop without them (no joystick, no clipboard, no dialog).
//
// Texts are cp932, as the engine keeps them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kesto::platform {

// One joystick as the key-state table reads it: the two axes of the main stick in -1000 ...
// 1000 (negative left and up) and 32 button bytes, bit 7 set while the button is down.
struct JoystickReading {
    int32_t x = 0;
    int32_t y = 0;
    std::array<uint8_t, 32> buttons {};
};

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageIcon { None, Information, Question, Exclamation, Stop };
enum class MessageAnswer { None, Ok, Cancel, Yes, No };

// The system cursor shapes, numbered as the cursor command numbers them.
enum class CursorShape {
    Arrow = 0,
    IBeam = 1,
    Wait = 2,
    Cross = 3,
    UpArrow = 4,
    SizeNwse = 5,
    SizeNesw = 6,
    SizeWe = 7,
    SizeNs = 8,
    SizeAll = 9,
    No = 10,
    Hand = 11,
    AppStarting = 12,
    Help = 13,
};

class InputDevices {
public:
    virtual ~InputDevices() = default;

    // Opens up to `limit` joysticks; the number opened. Devices plugged in later are taken up
    // by ReadJoystick.
    virtual int OpenJoysticks(int limit) { return 0; }
    virtual int JoystickCount() { return 0; }
    // False when device `device` is not there (unplugged); the reading is then all released.
    virtual bool ReadJoystick(int device, JoystickReading& reading) { return false; }

    virtual void SetSystemCursor(CursorShape shape) { }
    // A cursor made of 32-bit pixels (bytes B, G, R, A) with its hot spot; false when the
    // system could not make it (the cursor is then unchanged).
    virtual bool SetImageCursor(const uint32_t* pixels, int width, int height, int hotX, int hotY)
    {
        return false;
    }
    // The cursor in client coordinates of a window, wherever it is on the screen; false when
    // the system cannot tell (the last mouse-move event of the window then stands).
    virtual bool CursorInWindow(int window, int& x, int& y) { return false; }
    // Moves the cursor to client coordinates of a window.
    virtual void WarpCursor(int window, int x, int y) { }

    virtual bool SetClipboardText(std::string_view text) { return false; }
    // False when the clipboard holds no text.
    virtual bool ClipboardText(std::string& text) { return false; }

    // A message box with a choice of buttons, `defaultButton` 0-2 counted from the first;
    // blocks until it is answered. None when the box could not be shown.
    virtual MessageAnswer AskChoice(std::string_view caption, std::string_view text, MessageButtons buttons,
        int defaultButton, MessageIcon icon)
    {
        return MessageAnswer::None;
    }
    // The one-line text input dialog: a prompt, an edit field holding `initial` that takes at
    // most `maxBytes` bytes of cp932 (0: no limit) and an OK button, the only way out. False
    // when the dialog cannot be shown.
    virtual bool InputText(std::string_view caption, std::string_view prompt, std::string_view initial,
        int maxBytes, std::string& answer)
    {
        return false;
    }
};

// The longest start of `text` of at most `maxBytes` bytes (0 or less: no limit) that does not
// split a two-byte character: what an edit field limited to `maxBytes` bytes holds.
std::string LimitCp932Bytes(std::string_view text, int maxBytes);

} // namespace kesto::platform
