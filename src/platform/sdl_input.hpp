// The SDL side of input: scancodes to the Windows virtual-key numbers that scripts use,
// joysticks and game controllers, the cursor, the clipboard, message boxes with a choice of
// buttons and the engine's own text input dialog. The SDL backend forwards to it.
#pragma once

#include <SDL.h>

#include <array>
#include <string>
#include <string_view>

#include "platform/input_devices.hpp"

namespace kesto::platform {

// The virtual-key number of a key by its position on the keyboard, 0 for keys scripts do not
// see. Shift, Control and Alt give the generic number (16-18) and their left or right number
// (160-165) in `sided`.
int VirtualKeyFromScancode(SDL_Scancode code, int& sided);

// How a game controller reads as a joystick of the key-state table: the left stick and the
// D-pad are the main stick, and the buttons are numbered (from 1) as listed here.
extern const std::array<SDL_GameControllerButton, 21> kControllerButtonOrder;

class SdlInput {
public:
    SdlInput() = default;
    SdlInput(const SdlInput&) = delete;
    SdlInput& operator=(const SdlInput&) = delete;
    ~SdlInput();

    int OpenJoysticks(int limit);
    int JoystickCount();
    bool ReadJoystick(int device, JoystickReading& reading);

    void SetSystemCursor(CursorShape shape);
    bool SetImageCursor(const uint32_t* pixels, int width, int height, int hotX, int hotY);
    bool CursorInWindow(SDL_Window* window, int& x, int& y);
    void WarpCursor(SDL_Window* window, int x, int y);

    bool SetClipboardText(std::string_view text);
    bool ClipboardText(std::string& text);

    MessageAnswer AskChoice(SDL_Window* parent, std::string_view caption, std::string_view text,
        MessageButtons buttons, int defaultButton, MessageIcon icon);
    bool InputText(std::string_view caption, std::string_view prompt, std::string_view initial, int maxBytes,
        std::string& answer);

private:
    struct Device {
        SDL_Joystick* joystick = nullptr;
        SDL_GameController* controller = nullptr;
    };
    void CloseJoysticks();
    void Rescan();

    bool joysticksReady_ = false;
    int limit_ = 0;
    int seenDevices_ = -1;
    std::array<Device, 16> devices_ {};
    int deviceCount_ = 0;
    SDL_Cursor* systemCursor_ = nullptr;
    SDL_Cursor* imageCursor_ = nullptr;
};

} // namespace kesto::platform
