// The input state scripts poll: the key-state table of keyboard keys, mouse buttons, wheel,
// movement and joysticks, with the last key and mouse button seen by the window procedure.
#pragma once

#include <array>
#include <cstdint>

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

struct InputState {
    KeyStateTable keys;
    // The virtual-key code of the last key-down message.
    int64_t lastKey = 0;
    // 1 left, 2 right, 4 middle, from the last button-down message.
    int64_t lastMouseButton = 0;
    int joystickCount = 0;
};

} // namespace kesto::input
