// The input state scripts poll: the key-state table of keyboard keys, mouse buttons, wheel,
// movement and joysticks, with the last key and mouse button seen by the window procedure.
#pragma once

#include <array>
#include <cstdint>

#include "input/clipboard_text.hpp"

namespace kesto::input {

constexpr int kKeyCount = 1024;
// Stands for "no key": never pressed.
constexpr int kNoKey = 1023;
// Joystick d's controls are keys kJoystickKeyBase + kJoystickKeyStride * d + j: j = 0-3 the
// directions up, down, left, right, j = 4-35 the buttons 1-32.
constexpr int kJoystickKeyBase = 384;
constexpr int kJoystickKeyStride = 36;
constexpr int kJoystickButtonOffset = 4;
constexpr int kMaxJoysticks = 16;

enum class EdgeState : uint8_t { Up = 0, Down = 2 };

struct KeyState {
    uint8_t raw = 0; // bit 7: down in the current snapshot
    EdgeState edge = EdgeState::Up;
    // n > 0: held for n updates; -n: up for n updates.
    int64_t held = 0;
    uint64_t presses = 0;
};

struct KeyStateTable {
    std::array<KeyState, kKeyCount> keys {};
};

// The key of a key number, or null outside the table.
inline KeyState* FindKey(KeyStateTable& table, int64_t number)
{
    if (number < 0 || number >= kKeyCount) {
        return nullptr;
    }
    return &table.keys[static_cast<size_t>(number)];
}

// Key numbers of the mouse: the buttons by the system's virtual-key codes, the wheel turned
// away from (5) and toward (6) the user, which are also the extra buttons, and movement.
constexpr int kAnyKey = 0;
constexpr int kMouseLeft = 1;
constexpr int kMouseRight = 2;
constexpr int kMouseMiddle = 4;
constexpr int kWheelAway = 5;
constexpr int kWheelToward = 6;
constexpr int kMouseMoved = 7;
constexpr uint8_t kRawDown = 0x80;

// The windows as input sees them: filled in by the host before each poll (existence,
// activation, logical size and how the main window shows the picture), and the mouse as the
// poll read it.
constexpr int kInputWindows = 4;
struct WindowInput {
    bool exists = false;
    bool active = false;
    int width = 0; // logical size
    int height = 0;
    // The main window's letterbox: margins left and top in client pixels, and the size the
    // picture is shown at (0: as large as the logical size).
    int marginLeft = 0;
    int marginTop = 0;
    int shownWidth = 0;
    int shownHeight = 0;
    // The cursor in client coordinates, as the window system last reported it.
    int clientX = 0;
    int clientY = 0;
    // What the poll made of it.
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    uint8_t outside = 1;
    uint8_t farOutside = 1;
};

// The mouse cursor: shown or hidden, the pending request to the window system, the mode the
// cursor command set and the automatic hiding with its idle timer and show switches.
enum class CursorRequest : uint8_t { None = 0, Show = 1, Hide = 2 };
struct CursorState {
    bool shown = true;
    CursorRequest request = CursorRequest::None;
    int mode = 1; // 0 hidden, 1 automatic hiding, 2 shown
    bool autoHide = true;
    uint32_t idleMs = 2500;
    // Which activity shows a cursor hidden by the idle timer.
    bool showOnMove = true;
    bool showOnButton = true;
    bool showOnWheel = true;
    bool idleMark = false;
    uint32_t idleStart = 0;
    int shape = 0; // the system shape last set (0 the arrow)
    bool imageCursor = false; // made from a layer
};

// The keyboard and mouse buttons as the window system reported them: what a snapshot of the
// system's keyboard state would read, bit 7 per virtual key (mouse buttons 1, 2, 4, 5, 6
// included), and what the window messages left for the next frame.
struct DeviceState {
    std::array<uint8_t, 256> keyboard {};
    // Left and right Shift, Control and Alt (160-165) make the generic keys 16-18 down.
    int32_t pendingWheel = 0;
    uint8_t mouseMoved = 0; // 0 or 128
};

struct InputState {
    KeyStateTable keys;
    // The virtual-key code of the last key-down message.
    int64_t lastKey = 0;
    // 1 left, 2 right, 4 middle, from the last button-down message.
    int64_t lastMouseButton = 0;
    int joystickCount = 0;
    // Whether the joysticks could be set up; they are polled only then.
    bool joystickUsable = false;
    DeviceState devices;
    std::array<WindowInput, kInputWindows> windows {};
    int inputWindow = -1; // the first active window, -1 none
    CursorState cursor;
    InputDialogState dialog;
};

} // namespace kesto::input
