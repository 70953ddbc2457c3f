// Reading the devices into the key-state table: the window messages that change the device
// state, the poll before each frame that takes a snapshot of it and maps the mouse into each
// window, and the frame's sampling that advances every entry, reads the joysticks and hides
// or shows the cursor.
#pragma once

#include <array>
#include <cstdint>

#include "input/key_state.hpp"
#include "platform/platform.hpp"

namespace kesto::input {

// The 117 keyboard keys the frame samples, by virtual-key code.
const std::array<uint8_t, 117>& SampledKeys();

// One update of an entry with its raw bit.
void AdvanceKey(KeyState& key);

// Window messages. Key codes are virtual-key numbers; `sided` is the left or right number
// (160-165) of Shift, Control and Alt, 0 otherwise. Buttons: 1 left, 2 right, 3 middle, 4 and
// 5 the extra buttons. Wheel steps are positive away from the user.
void KeyDown(InputState& input, int code, int sided);
void KeyUp(InputState& input, int code, int sided);
void ButtonDown(InputState& input, int button);
void ButtonUp(InputState& input, int button);
void MouseMove(InputState& input, int window, int x, int y);
void Wheel(InputState& input, int steps);
// The events of keys, mouse and wheel; `window` is the engine window (0-3) the event came to,
// -1 when none.
void ApplyEvent(InputState& input, const platform::Event& event, int window);

struct MouseReading {
    int32_t x = 0;
    int32_t y = 0;
    uint8_t outside = 0;
    uint8_t farOutside = 0;
};
// The cursor at client (clientX, clientY) in logical coordinates; the main window takes off
// its letterbox margins and undoes its scale.
MouseReading MapMouse(const WindowInput& window, int clientX, int clientY, bool mainWindow);

// Before each frame: picks the input window, takes the keyboard snapshot (all released when
// no window is active) and reads the mouse in every window. `devices` may tell where the cursor
// is when it left a window; otherwise the last position the window was told is used.
void PollInput(
    InputState& input, platform::InputDevices& devices, const std::array<int, kInputWindows>& handles);

struct SampleSwitches {
    bool mouse = true;
    bool keyboard = true;
    bool joystick = true;
};
// The frame's update of the table (mouse keys, keyboard keys and the any-key, joysticks), then
// the cursor's automatic hiding and the pending cursor request. `frameTime` is the frame's time;
// `menuStripShown` when the full-screen menu strip is out.
void SampleInput(InputState& input, const SampleSwitches& switches, uint32_t frameTime, bool menuStripShown,
    platform::Backend& backend);

// Sets up the joysticks at start-up; they are read only when this succeeded.
void InitJoysticks(InputState& input, platform::InputDevices& devices);

// The cursor: a show request when it is hidden, and the window system told of a pending
// request.
void ShowCursorRequest(CursorState& cursor);
// A hide request when it is shown.
void HideCursorRequest(CursorState& cursor);
void ApplyCursorRequest(CursorState& cursor, platform::WindowSystem& windows);
// Mode 0 hides the cursor, 1 hides it automatically after the idle time, 2 shows it.
void SetCursorMode(CursorState& cursor, int mode);

} // namespace kesto::input
