/*
 * Turns SDL keyboard, game controller and joystick state into the engine's numeric key codes, axis
 * values and button arrays, and drives the mouse cursor, the clipboard, message boxes and a small
 * modal text-entry window. Joysticks are opened into the fixed `devices_` slots by
 * `OpenJoysticks`, which must run before `JoystickCount` or `ReadJoystick` report anything;
 * `JoystickCount` reopens every slot when a device comes or goes. Text crosses the boundary as
 * cp932 on the engine side and UTF-8 on the SDL side, converted at each call. The text dialog runs
 * its own event loop and re-posts events meant for other windows once it closes.
 */
#include "platform/sdl_input.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/cp932.hpp"
#include "platform/text_screen.hpp"

namespace kesto::platform {

// Returns a key code for a scancode, or 0 for keys it does not know; `sided` is reset to 0 and
// gets a separate code only for the left and right Shift, Ctrl and Alt keys, whose shared code is
// returned.
int VirtualKeyFromScancode(SDL_Scancode code, int& sided)
{
    sided = 0;
    // SDL numbers these scancodes in one unbroken run, so an offset from the first gives the key:
    // SDL_SCANCODE_C gives 'A' + 2, which is 'C'.
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        return 'A' + (code - SDL_SCANCODE_A);
    }
    // SDL places the 0 key after 9, so 0 cannot join this run and is handled in the switch below.
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
        return '1' + (code - SDL_SCANCODE_1);
    }
    // F1 gives 112 and F12 gives 123; SDL numbers F13 to F24 in a separate run, which continues at
    // 124.
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) {
        return 112 + (code - SDL_SCANCODE_F1);
    }
    if (code >= SDL_SCANCODE_F13 && code <= SDL_SCANCODE_F24) {
        return 124 + (code - SDL_SCANCODE_F13);
    }
    // As with the main row, SDL puts keypad 0 after keypad 9, so 0 (code 96) is a case of its own
    // and 1 to 9 give 97 to 105.
    if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) {
        return 97 + (code - SDL_SCANCODE_KP_1);
    }
    switch (code) {
    case SDL_SCANCODE_LSHIFT:
        sided = 160;
        return 16;
    case SDL_SCANCODE_RSHIFT:
        sided = 161;
        return 16;
    case SDL_SCANCODE_LCTRL:
        sided = 162;
        return 17;
    case SDL_SCANCODE_RCTRL:
        sided = 163;
        return 17;
    case SDL_SCANCODE_LALT:
        sided = 164;
        return 18;
    case SDL_SCANCODE_RALT:
        sided = 165;
        return 18;
    case SDL_SCANCODE_0:
        return '0';
    case SDL_SCANCODE_BACKSPACE:
        return 8;
    case SDL_SCANCODE_TAB:
        return 9;
    case SDL_SCANCODE_RETURN:
    // Both Enter keys give the same code, and neither sets `sided`.
    case SDL_SCANCODE_KP_ENTER:
        return 13;
    case SDL_SCANCODE_PAUSE:
        return 19;
    case SDL_SCANCODE_CAPSLOCK:
        return 20;
    case SDL_SCANCODE_INTERNATIONAL4: // henkan
        return 28;
    case SDL_SCANCODE_INTERNATIONAL5: // muhenkan
        return 29;
    case SDL_SCANCODE_ESCAPE:
        return 27;
    case SDL_SCANCODE_SPACE:
        return 32;
    case SDL_SCANCODE_PAGEUP:
        return 33;
    case SDL_SCANCODE_PAGEDOWN:
        return 34;
    case SDL_SCANCODE_END:
        return 35;
    case SDL_SCANCODE_HOME:
        return 36;
    case SDL_SCANCODE_LEFT:
        return 37;
    case SDL_SCANCODE_UP:
        return 38;
    case SDL_SCANCODE_RIGHT:
        return 39;
    case SDL_SCANCODE_DOWN:
        return 40;
    case SDL_SCANCODE_SELECT:
        return 41;
    case SDL_SCANCODE_PRINTSCREEN:
        return 44;
    case SDL_SCANCODE_INSERT:
        return 45;
    case SDL_SCANCODE_DELETE:
        return 46;
    case SDL_SCANCODE_HELP:
        return 47;
    case SDL_SCANCODE_LGUI:
        return 91;
    case SDL_SCANCODE_RGUI:
        return 92;
    case SDL_SCANCODE_APPLICATION:
        return 93;
    case SDL_SCANCODE_KP_0:
        return 96;
    case SDL_SCANCODE_KP_MULTIPLY:
        return 106;
    case SDL_SCANCODE_KP_PLUS:
        return 107;
    case SDL_SCANCODE_KP_COMMA:
        return 108;
    case SDL_SCANCODE_KP_MINUS:
        return 109;
    case SDL_SCANCODE_KP_PERIOD:
        return 110;
    case SDL_SCANCODE_KP_DIVIDE:
        return 111;
    case SDL_SCANCODE_NUMLOCKCLEAR:
        return 144;
    case SDL_SCANCODE_SCROLLLOCK:
        return 145;
    case SDL_SCANCODE_SEMICOLON:
        return 186;
    case SDL_SCANCODE_EQUALS:
        return 187;
    case SDL_SCANCODE_COMMA:
        return 188;
    case SDL_SCANCODE_MINUS:
        return 189;
    case SDL_SCANCODE_PERIOD:
        return 190;
    case SDL_SCANCODE_SLASH:
        return 191;
    case SDL_SCANCODE_GRAVE:
        return 192;
    case SDL_SCANCODE_LEFTBRACKET:
        return 219;
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_INTERNATIONAL3: // the yen key
        return 220;
    case SDL_SCANCODE_RIGHTBRACKET:
        return 221;
    case SDL_SCANCODE_APOSTROPHE:
    case SDL_SCANCODE_NONUSHASH:
        return 222;
    case SDL_SCANCODE_NONUSBACKSLASH:
    case SDL_SCANCODE_INTERNATIONAL1: // the backslash-underscore key of Japanese keyboards
        return 226;
    // Any scancode not listed gives 0 and leaves `sided` at 0.
    default:
        return 0;
    }
}

// Buttons 1-21 of a game controller, in this order; 22-32 stay released.
const std::array<SDL_GameControllerButton, 21> kControllerButtonOrder = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_INVALID, // 7: the left trigger, pressed past half way
    SDL_CONTROLLER_BUTTON_INVALID, // 8: the right trigger
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_GUIDE,
    SDL_CONTROLLER_BUTTON_DPAD_UP,
    SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
    SDL_CONTROLLER_BUTTON_MISC1,
    SDL_CONTROLLER_BUTTON_PADDLE1,
    SDL_CONTROLLER_BUTTON_PADDLE2,
    SDL_CONTROLLER_BUTTON_TOUCHPAD,
};

namespace {

// SDL's axis range -32768 ... 32767 as -1000 ... 1000.
int32_t ScaleAxis(Sint16 value)
{
    // The raw value is multiplied before dividing so integer division keeps precision: 32767 gives
    // 1000, 16384 gives 500, and -32768 gives -1000 after truncation toward zero.
    return std::clamp<int32_t>(static_cast<int32_t>(value) * 1000 / 32767, -1000, 1000);
}

} // namespace

// Closes all open devices, then frees whichever of the two cursors exist; either may be null if it
// was never set.
SdlInput::~SdlInput()
{
    CloseJoysticks();
    if (imageCursor_) {
        SDL_FreeCursor(imageCursor_);
    }
    if (systemCursor_) {
        SDL_FreeCursor(systemCursor_);
    }
}

void SdlInput::CloseJoysticks()
{
    for (auto& device : devices_) {
        // A controller's joystick handle comes from the controller, so only the controller is
        // closed; closing both would release the same device twice.
        if (device.controller) {
            SDL_GameControllerClose(device.controller);
        } else if (device.joystick) {
            SDL_JoystickClose(device.joystick);
        }
        // Emptying the slot leaves null handles behind, which `JoystickCount` and `ReadJoystick`
        // do not reach because `deviceCount_` is reset next.
        device = {};
    }
    deviceCount_ = 0;
}

// Opens every attached device again, up to the limit: after a device was plugged in or out
// the device numbers follow the system's order again.
void SdlInput::Rescan()
{
    // Everything is closed first so that slot numbers restart at 0 and follow SDL's device order
    // with no gaps.
    CloseJoysticks();
    // The number of devices SDL reported, which can exceed `deviceCount_` when the limit is
    // reached or a device fails to open; `JoystickCount` compares against it.
    seenDevices_ = SDL_NumJoysticks();
    for (int i = 0; i < seenDevices_ && deviceCount_ < limit_; ++i) {
        Device device;
        if (SDL_IsGameController(i)) {
            device.controller = SDL_GameControllerOpen(i);
            // A controller that fails to open leaves the joystick null, and the device is then
            // skipped, so later devices move up a slot.
            device.joystick = device.controller ? SDL_GameControllerGetJoystick(device.controller) : nullptr;
        } else {
            device.joystick = SDL_JoystickOpen(i);
        }
        if (device.joystick) {
            devices_[static_cast<size_t>(deviceCount_++)] = device;
        }
    }
}

// Starts SDL's joystick and controller subsystems on the first call, returning -1 if that fails,
// then opens up to `limit` devices and returns how many opened.
int SdlInput::OpenJoysticks(int limit)
{
    if (!joysticksReady_) {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
            return -1;
        }
        joysticksReady_ = true;
    }
    // A limit of 0 or less opens nothing; a limit above the number of slots opens at most one
    // device per slot.
    limit_ = std::clamp(limit, 0, static_cast<int>(devices_.size()));
    Rescan();
    return deviceCount_;
}

// Before `OpenJoysticks` succeeds this reports 0; afterwards it checks for hot-plugging on every
// call, which is why it is not const.
int SdlInput::JoystickCount()
{
    if (!joysticksReady_) {
        return 0;
    }
    // A change in SDL's device count, or any open device reporting itself detached, counts as a
    // change and rebuilds every slot, so device numbers can shift after a plug or unplug.
    bool lost = SDL_NumJoysticks() != seenDevices_;
    for (int i = 0; i < deviceCount_ && !lost; ++i) {
        lost = !SDL_JoystickGetAttached(devices_[static_cast<size_t>(i)].joystick);
    }
    if (lost) {
        Rescan();
    }
    return deviceCount_;
}

// Fills `reading` with the left stick or first two axes as -1000 to 1000 and with buttons as 0x80
// (down) or 0 (up); an unknown device number returns false with a zeroed reading.
bool SdlInput::ReadJoystick(int device, JoystickReading& reading)
{
    // The reading is cleared before any check, so buttons and axes a device lacks stay at 0 and a
    // failed call leaves no stale values.
    reading = {};
    if (!joysticksReady_ || device < 0 || device >= deviceCount_) {
        return false;
    }
    const Device& d = devices_[static_cast<size_t>(device)];
    // Devices SDL recognises as controllers use its standard button layout; others fall back to
    // raw axis, hat and button numbers.
    if (d.controller) {
        reading.x = ScaleAxis(SDL_GameControllerGetAxis(d.controller, SDL_CONTROLLER_AXIS_LEFTX));
        reading.y = ScaleAxis(SDL_GameControllerGetAxis(d.controller, SDL_CONTROLLER_AXIS_LEFTY));
        // The D-pad moves the main stick as well, as pads that report it as axes do.
        if (SDL_GameControllerGetButton(d.controller, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) {
            reading.x = -1000;
        } else if (SDL_GameControllerGetButton(d.controller, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) {
            reading.x = 1000;
        }
        // As with left and right, when two opposite directions are down the first one tested wins:
        // up over down.
        if (SDL_GameControllerGetButton(d.controller, SDL_CONTROLLER_BUTTON_DPAD_UP)) {
            reading.y = -1000;
        } else if (SDL_GameControllerGetButton(d.controller, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) {
            reading.y = 1000;
        }
        for (size_t b = 0; b < kControllerButtonOrder.size(); ++b) {
            bool down = false;
            // Slots 6 and 7 hold SDL_CONTROLLER_BUTTON_INVALID in the table and are never passed
            // to SDL_GameControllerGetButton; the triggers are read as axes instead.
            if (b == 6 || b == 7) {
                const auto axis = b == 6 ? SDL_CONTROLLER_AXIS_TRIGGERLEFT : SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
                // A trigger runs from 0 to 32767, so 16384 is just past halfway; a trigger at
                // 20000 reports button 7 or 8 as down.
                down = SDL_GameControllerGetAxis(d.controller, axis) > 16384;
            } else {
                down = SDL_GameControllerGetButton(d.controller, kControllerButtonOrder[b]) != 0;
            }
            reading.buttons[b] = down ? 0x80 : 0;
        }
        return true;
    }
    // A device with fewer than two axes keeps x and y at 0, although a hat can still set them
    // below.
    if (SDL_JoystickNumAxes(d.joystick) >= 2) {
        reading.x = ScaleAxis(SDL_JoystickGetAxis(d.joystick, 0));
        reading.y = ScaleAxis(SDL_JoystickGetAxis(d.joystick, 1));
    }
    // As with the controller D-pad, hat 0 overrides the stick, and left or up wins when opposite
    // directions are both set.
    if (SDL_JoystickNumHats(d.joystick) > 0) {
        const Uint8 hat = SDL_JoystickGetHat(d.joystick, 0);
        if (hat & SDL_HAT_LEFT) {
            reading.x = -1000;
        } else if (hat & SDL_HAT_RIGHT) {
            reading.x = 1000;
        }
        if (hat & SDL_HAT_UP) {
            reading.y = -1000;
        } else if (hat & SDL_HAT_DOWN) {
            reading.y = 1000;
        }
    }
    // Buttons beyond the size of the reading's array are ignored, and missing ones stay released.
    const int buttons
        = std::min(SDL_JoystickNumButtons(d.joystick), static_cast<int>(reading.buttons.size()));
    for (int b = 0; b < buttons; ++b) {
        reading.buttons[static_cast<size_t>(b)] = SDL_JoystickGetButton(d.joystick, b) ? 0x80 : 0;
    }
    return true;
}

// Shapes without a case, such as the up arrow and help cursor, fall to the default arrow.
void SdlInput::SetSystemCursor(CursorShape shape)
{
    SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
    switch (shape) {
    case CursorShape::IBeam:
        id = SDL_SYSTEM_CURSOR_IBEAM;
        break;
    case CursorShape::Wait:
        id = SDL_SYSTEM_CURSOR_WAIT;
        break;
    case CursorShape::Cross:
        id = SDL_SYSTEM_CURSOR_CROSSHAIR;
        break;
    case CursorShape::SizeNwse:
        id = SDL_SYSTEM_CURSOR_SIZENWSE;
        break;
    case CursorShape::SizeNesw:
        id = SDL_SYSTEM_CURSOR_SIZENESW;
        break;
    case CursorShape::SizeWe:
        id = SDL_SYSTEM_CURSOR_SIZEWE;
        break;
    case CursorShape::SizeNs:
        id = SDL_SYSTEM_CURSOR_SIZENS;
        break;
    case CursorShape::SizeAll:
        id = SDL_SYSTEM_CURSOR_SIZEALL;
        break;
    case CursorShape::No:
        id = SDL_SYSTEM_CURSOR_NO;
        break;
    case CursorShape::Hand:
        id = SDL_SYSTEM_CURSOR_HAND;
        break;
    case CursorShape::AppStarting:
        id = SDL_SYSTEM_CURSOR_WAITARROW;
        break;
    default:
        // The up arrow and the help cursor have no SDL shape: the arrow stands for them.
        break;
    }
    // If SDL cannot make the cursor, the current cursor and `systemCursor_` are left as they were.
    SDL_Cursor* cursor = SDL_CreateSystemCursor(id);
    if (!cursor) {
        return;
    }
    // The new cursor is made active before the old one is freed, so SDL is never left pointing at
    // a freed cursor.
    SDL_SetCursor(cursor);
    if (systemCursor_) {
        SDL_FreeCursor(systemCursor_);
    }
    systemCursor_ = cursor;
}

// Builds a colour cursor from `width` by `height` ARGB pixels, stored row by row with no padding,
// and makes it current; returns false on bad input or SDL failure, keeping the previous cursor.
bool SdlInput::SetImageCursor(const uint32_t* pixels, int width, int height, int hotX, int hotY)
{
    if (!pixels || width <= 0 || height <= 0) {
        return false;
    }
    // Bytes B, G, R, A are the 32-bit value 0xAARRGGBB.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(pixels), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        return false;
    }
    // Out-of-range hot spots are pulled to the nearest edge pixel: with width 32, hotX 40 becomes
    // 31 and hotX -5 becomes 0.
    SDL_Cursor* cursor
        = SDL_CreateColorCursor(surface, std::clamp(hotX, 0, width - 1), std::clamp(hotY, 0, height - 1));
    // The surface only wraps the caller's pixels for the cursor's creation and is freed right
    // after it.
    SDL_FreeSurface(surface);
    if (!cursor) {
        return false;
    }
    // Setting an image cursor does not free `systemCursor_`, and vice versa; each is released only
    // when replaced or in the destructor.
    SDL_SetCursor(cursor);
    if (imageCursor_) {
        SDL_FreeCursor(imageCursor_);
    }
    imageCursor_ = cursor;
    return true;
}

// Gives the cursor position relative to the window even while the cursor is outside it, so values
// can be negative or beyond the window size.
bool SdlInput::CursorInWindow(SDL_Window* window, int& x, int& y)
{
    // Only X11 tells the cursor's place on the screen; elsewhere the window's own mouse
    // events are all there is.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!window || !driver || std::strcmp(driver, "x11") != 0) {
        return false;
    }
    int screenX = 0;
    int screenY = 0;
    int windowX = 0;
    int windowY = 0;
    SDL_GetGlobalMouseState(&screenX, &screenY);
    SDL_GetWindowPosition(window, &windowX, &windowY);
    // With the mouse at screen point (500, 300) and the window at (100, 50), the result is (400,
    // 250).
    x = screenX - windowX;
    y = screenY - windowY;
    return true;
}

// A null window makes the call do nothing.
void SdlInput::WarpCursor(SDL_Window* window, int x, int y)
{
    if (window) {
        SDL_WarpMouseInWindow(window, x, y);
    }
}

// The engine's cp932 text goes onto the clipboard as UTF-8; returns whether SDL accepted it.
bool SdlInput::SetClipboardText(std::string_view text)
{
    return SDL_SetClipboardText(Cp932ToUtf8(text).c_str()) == 0;
}

// Returns false with `text` unchanged when the clipboard holds no text; otherwise `text` receives
// it converted to cp932.
bool SdlInput::ClipboardText(std::string& text)
{
    if (!SDL_HasClipboardText()) {
        return false;
    }
    char* utf8 = SDL_GetClipboardText();
    if (!utf8) {
        return false;
    }
    text = Utf8ToCp932(utf8);
    // The string from SDL_GetClipboardText belongs to the caller and must be released with
    // SDL_free after conversion.
    SDL_free(utf8);
    return true;
}

// Shows a modal SDL message box with the given buttons and returns the answer that was clicked,
// None if the box could not be shown, or the Escape answer if it was closed without a button.
MessageAnswer SdlInput::AskChoice(SDL_Window* parent, std::string_view caption, std::string_view text,
    MessageButtons buttons, int defaultButton, MessageIcon icon)
{
    struct Choice {
        MessageAnswer answer;
        const char* label;
    };
    std::vector<Choice> choices;
    switch (buttons) {
    case MessageButtons::Ok:
        choices = { { MessageAnswer::Ok, "OK" } };
        break;
    case MessageButtons::OkCancel:
        choices = { { MessageAnswer::Ok, "OK" }, { MessageAnswer::Cancel, "Cancel" } };
        break;
    case MessageButtons::YesNo:
        choices = { { MessageAnswer::Yes, "Yes" }, { MessageAnswer::No, "No" } };
        break;
    case MessageButtons::YesNoCancel:
        choices = { { MessageAnswer::Yes, "Yes" }, { MessageAnswer::No, "No" },
            { MessageAnswer::Cancel, "Cancel" } };
        break;
    }
    // A default button outside the list falls back to the first button: with YesNo, a default of 5
    // selects Yes.
    if (defaultButton < 0 || defaultButton >= static_cast<int>(choices.size())) {
        defaultButton = 0;
    }
    // Escape answers Cancel where there is one, and OK in a box with OK alone.
    MessageAnswer escape = MessageAnswer::None;
    for (const auto& choice : choices) {
        if (choice.answer == MessageAnswer::Cancel) {
            escape = MessageAnswer::Cancel;
        }
    }
    // Yes/No boxes keep `escape` at None, so no button answers Escape and closing such a box
    // returns None.
    if (buttons == MessageButtons::Ok) {
        escape = MessageAnswer::Ok;
    }
    std::vector<SDL_MessageBoxButtonData> data;
    for (size_t i = 0; i < choices.size(); ++i) {
        Uint32 flags = 0;
        if (static_cast<int>(i) == defaultButton) {
            flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        }
        if (choices[i].answer == escape) {
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        }
        // Each button's id is its index in `choices`, which is how `pressed` is mapped back to an
        // answer below.
        data.push_back({ flags, static_cast<int>(i), choices[i].label });
    }
    Uint32 flags = 0;
    switch (icon) {
    case MessageIcon::Information:
    case MessageIcon::Question:
        flags = SDL_MESSAGEBOX_INFORMATION;
        break;
    case MessageIcon::Exclamation:
        flags = SDL_MESSAGEBOX_WARNING;
        break;
    case MessageIcon::Stop:
        flags = SDL_MESSAGEBOX_ERROR;
        break;
    case MessageIcon::None:
        break;
    }
#if SDL_VERSION_ATLEAST(2, 0, 12)
    // On SDL 2.0.12 and later this keeps the buttons in the order of `choices`.
    flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
#endif
    const std::string title = Cp932ToUtf8(caption);
    const std::string message = Cp932ToUtf8(text);
    const SDL_MessageBoxData box { flags, parent, title.c_str(), message.c_str(),
        static_cast<int>(data.size()), data.data(), nullptr };
    int pressed = -1;
    // SDL sets `pressed` to -1 when the box closes without a button, which the range check below
    // turns into the Escape answer.
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        return MessageAnswer::None;
    }
    if (pressed < 0 || pressed >= static_cast<int>(choices.size())) {
        return escape; // closed by its frame: as Escape
    }
    return choices[static_cast<size_t>(pressed)].answer;
}

namespace {

// The start of the last character of a cp932 text.
size_t LastCharacterStart(std::string_view text)
{
    // A cp932 trail byte can look like a lead byte or ASCII, so the text is walked from its start
    // rather than backward; an empty text gives 0.
    size_t start = 0;
    for (size_t i = 0; i < text.size();) {
        start = i;
        // For "a" followed by a two-byte character, starts go 0 then 1, giving 1; a lone lead byte
        // at the very end counts as one character.
        i += IsLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
    }
    return start;
}

// Breaks a prompt into lines of at most `columns` characters (the small dialog font shows
// ASCII; other characters show as '?').
std::vector<std::string> WrapPrompt(const std::string& utf8, size_t columns, size_t maxLines)
{
    // Begins with one empty line, so an empty prompt still yields one line.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<uint8_t>(utf8[i]);
        // A newline that comes just as a line fills starts only one new line, since both cases
        // share this test; a 50-character line at 38 columns becomes lines of 38 and 12.
        if (byte == '\n' || lines.back().size() >= columns) {
            lines.emplace_back();
            if (byte == '\n') {
                continue;
            }
        }
        // Multi-byte UTF-8 sequences become a single '?', so each stored byte is one column and
        // line length in bytes equals width.
        if (byte >= 0x80) {
            // One mark per UTF-8 character.
            while (i + 1 < utf8.size() && (static_cast<uint8_t>(utf8[i + 1]) & 0xC0) == 0x80) {
                ++i;
            }
            lines.back() += '?';
        } else if (byte >= 32) {
            lines.back() += static_cast<char>(byte);
        }
    }
    // Lines past `maxLines` are cut off without any mark.
    if (lines.size() > maxLines) {
        lines.resize(maxLines);
    }
    return lines;
}

} // namespace

// Opens its own always-on-top window and loops on SDL events until the user presses Enter or
// clicks OK, then puts the entered cp932 text, at most `maxBytes` bytes, in `answer`; returns
// false only when the window, renderer or texture cannot be made.
bool SdlInput::InputText(std::string_view caption, std::string_view prompt, std::string_view initial,
    int maxBytes, std::string& answer)
{
    constexpr int kColumns = 40;
    constexpr int kRows = 8;
    constexpr int kScale = 2;
    // The window is a 40 by 8 grid of text cells drawn at twice their size; every rectangle and
    // line below is laid out in those cells.
    const int width = kColumns * kTextCellWidth * kScale;
    const int height = kRows * kTextCellHeight * kScale;
    SDL_Window* window = SDL_CreateWindow(Cp932ToUtf8(caption).c_str(), SDL_WINDOWPOS_CENTERED,
        SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_ALWAYS_ON_TOP);
    if (!window) {
        return false;
    }
    // If the renderer or texture fails, whatever was already made is destroyed before returning
    // false.
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    SDL_Texture* texture = renderer
        ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height)
        : nullptr;
    if (!texture) {
        if (renderer) {
            SDL_DestroyRenderer(renderer);
        }
        SDL_DestroyWindow(window);
        return false;
    }
    const Uint32 windowId = SDL_GetWindowID(window);
    // Up to three prompt lines of 38 columns fill rows 0 to 2, leaving a one-cell margin on each
    // side.
    const std::vector<std::string> promptLines = WrapPrompt(Cp932ToUtf8(prompt), kColumns - 2, 3);
    // The entered text is kept in cp932 and trimmed to `maxBytes` from the start, including the
    // initial value.
    std::string text = LimitCp932Bytes(initial, maxBytes);
    std::string composing; // the input method's text not yet committed (UTF-8)
    // The OK button covers columns 17 to 22 of row 6, the cells where "[ OK ]" is drawn below, so
    // clicks are tested against the drawn text.
    const SDL_Rect okButton { (kColumns / 2 - 3) * kTextCellWidth * kScale, 6 * kTextCellHeight * kScale,
        6 * kTextCellWidth * kScale, kTextCellHeight * kScale };
    // The entry field is row 4, columns 1 to 38; handing it to SDL_SetTextInputRect tells the
    // input method where to place its candidate window.
    SDL_Rect field { kTextCellWidth * kScale, 4 * kTextCellHeight * kScale,
        (kColumns - 2) * kTextCellWidth * kScale, kTextCellHeight * kScale };
    SDL_SetTextInputRect(&field);
    SDL_StartTextInput();
    SDL_RaiseWindow(window);

    // Events of the engine's own windows wait until the dialog is answered.
    std::vector<SDL_Event> deferred;
    bool done = false;
    bool redraw = true;
    // The screen is redrawn only after something changed or the window was exposed, not on each
    // 100 ms wake-up.
    while (!done) {
        if (redraw) {
            std::vector<TextScreenLine> lines;
            for (const auto& line : promptLines) {
                lines.push_back({ " " + line, false });
            }
            // Pads the prompt to four lines, so the field always lands on row 4 and row 3 stays
            // blank.
            lines.resize(4);
            // The end of the field is shown when it is longer than the field.
            std::string shown = WrapPrompt(Cp932ToUtf8(text) + composing, 100000, 1)[0] + "_";
            // Only the last 38 columns are shown: 50 characters plus the caret show from character
            // 14 onward.
            if (shown.size() > kColumns - 2) {
                shown = shown.substr(shown.size() - (kColumns - 2));
            }
            lines.push_back({ " " + shown, true });
            lines.emplace_back();
            // 17 spaces put "[ OK ]" at column 17, matching `okButton`.
            lines.push_back({ std::string(kColumns / 2 - 3, ' ') + "[ OK ]", false });
            const TextPicture picture = RenderTextScreen(lines, kColumns, kRows, kScale);
            SDL_UpdateTexture(texture, nullptr, picture.pixels.data(), picture.width * 4);
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
            redraw = false;
        }
        SDL_Event event;
        // Waiting at most 100 ms lets the loop come back to redraw even when no event arrives.
        if (!SDL_WaitEventTimeout(&event, 100)) {
            continue;
        }
        switch (event.type) {
        case SDL_TEXTINPUT:
            if (event.text.windowID == windowId) {
                // Whole characters only, and only while they fit the byte limit.
                const std::string typed = text + Utf8ToCp932(event.text.text);
                text = LimitCp932Bytes(typed, maxBytes);
                composing.clear();
                redraw = true;
            }
            break;
        case SDL_TEXTEDITING:
            if (event.edit.windowID == windowId) {
                // Each editing event replaces the whole pending text rather than adding to it.
                composing = event.edit.text;
                redraw = true;
            }
            break;
        case SDL_KEYDOWN:
            if (event.key.windowID != windowId) {
                break;
            }
            if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) {
                // While the input method is composing, Enter belongs to it for committing, so it
                // does not finish the dialog.
                done = composing.empty();
            } else if (event.key.keysym.sym == SDLK_BACKSPACE && composing.empty() && !text.empty()) {
                // Backspace removes one whole cp932 character; during composition the input method
                // handles it instead.
                text.resize(LastCharacterStart(text));
                redraw = true;
            } else if (event.key.keysym.sym == SDLK_v && (event.key.keysym.mod & KMOD_CTRL)) {
                std::string pasted;
                if (ClipboardText(pasted)) {
                    std::string clean;
                    for (const char c : pasted) {
                        if (static_cast<uint8_t>(c) >= 32) {
                            clean += c;
                        }
                    }
                    text = LimitCp932Bytes(text + clean, maxBytes);
                    redraw = true;
                }
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.windowID == windowId) {
                const SDL_Point at { event.button.x, event.button.y };
                // A button release finishes the dialog only inside the OK rectangle; releases
                // elsewhere reset `done` to false, which it already is.
                done = SDL_PointInRect(&at, &okButton);
            }
            break;
        case SDL_WINDOWEVENT:
            // The dialog has no working close box: OK is the only way out.
            if (event.window.windowID == windowId) {
                // Close requests for the dialog's own window are ignored; only exposure forces a
                // redraw.
                redraw = redraw || event.window.event == SDL_WINDOWEVENT_EXPOSED;
            } else {
                deferred.push_back(event);
            }
            break;
        case SDL_QUIT:
            // A quit request is kept and re-posted after the dialog, so the engine still sees it;
            // key and mouse events for other windows are dropped.
            deferred.push_back(event);
            break;
        default:
            break;
        }
    }
    // Text input is stopped before the window is destroyed, so the engine's windows do not keep
    // receiving input-method text.
    SDL_StopTextInput();
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    // Kept events go back onto SDL's queue in the order they arrived, for the engine's own loop to
    // handle.
    for (auto& event : deferred) {
        SDL_PushEvent(&event);
    }
    // Every way out of the loop confirms the text, so the dialog never reports a cancel.
    answer = text;
    return true;
}

} // namespace kesto::platform
