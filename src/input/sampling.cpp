/*
 * Turns window messages and device polls into the per-frame key-state table. The message handlers,
 * reached through ApplyEvent, only write raw bytes and pending wheel and movement values into
 * input.devices. PollInput picks the input window, copies the keyboard bytes into the table's raw
 * fields and maps the cursor into each window. SampleInput then advances each entry's edge and
 * hold count, adds wheel, movement and joystick readings, and runs automatic cursor hiding. So
 * each frame needs events, then PollInput, then SampleInput. Cursor show and hide calls only
 * record a request, which ApplyCursorRequest at the end of SampleInput passes to the window
 * system.
 */
#include "input/sampling.hpp"

#include <algorithm>

namespace kesto::input {
namespace {

// The ranges below add up to exactly 117 codes, which fills the array. Adding or widening a range
// means growing the array size in all three declarations.
constexpr std::array<uint8_t, 117> BuildSampledKeys()
{
    std::array<uint8_t, 117> keys {};
    size_t n = 0;
    auto range = [&](int first, int last) {
        for (int k = first; k <= last; ++k) {
            keys[n++] = static_cast<uint8_t>(k);
        }
    };
    range(8, 9);
    range(13, 13);
    range(16, 19);
    range(27, 27);
    range(32, 40);
    range(44, 57);
    range(65, 90);
    range(96, 135);
    range(144, 145);
    range(160, 165);
    range(186, 192);
    range(219, 222);
    range(226, 226);
    return keys;
}

constexpr std::array<uint8_t, 117> kSampledKeys = BuildSampledKeys();

// Virtual-key number of a mouse button as the window messages number it.
int ButtonKey(int button)
{
    switch (button) {
    case 1:
        return kMouseLeft;
    case 2:
        return kMouseRight;
    case 3:
        return kMouseMiddle;
    case 4:
        return kWheelAway;
    case 5:
        return kWheelToward;
    default:
        return -1;
    }
}

// The generic key (16 Shift, 17 Control, 18 Alt) of a sided one (160-165).
int GenericOf(int sided)
{
    // Each pair of sided codes maps to one generic code. For example, 163 gives 16 + 3 / 2 = 17.
    return 16 + (sided - 160) / 2;
}

bool Held(const KeyStateTable& table, int key)
{
    return table.keys[static_cast<size_t>(key)].held > 0;
}

} // namespace

const std::array<uint8_t, 117>& SampledKeys()
{
    return kSampledKeys;
}

// Keeps a signed hold count. While the raw bit is down it counts frames held as 1, 2, 3 and so on.
// The first down frame after an up state also counts one press. While up it counts -1, -2 and so
// on, frames since release. So held > 0 means down this frame and held == 1 means just pressed.
void AdvanceKey(KeyState& key)
{
    const bool down = (key.raw & kRawDown) != 0;
    if (key.edge == EdgeState::Up) {
        if (down) {
            key.held = 1;
            key.edge = EdgeState::Down;
            ++key.presses;
        } else {
            --key.held;
        }
    } else if (down) {
        ++key.held;
    } else {
        key.held = -1;
        key.edge = EdgeState::Up;
    }
}

void KeyDown(InputState& input, int code, int sided)
{
    // A sided code arriving as the key code is split into its generic key plus its side, so both
    // entries get marked.
    if (code >= 160 && code <= 165) {
        sided = code;
        code = GenericOf(code);
    }
    if (code <= 0 || code > 255) {
        return;
    }
    auto& keyboard = input.devices.keyboard;
    keyboard[static_cast<size_t>(code)] = kRawDown;
    if (sided >= 160 && sided <= 165) {
        keyboard[static_cast<size_t>(sided)] = kRawDown;
    }
    // Records the generic code, never the sided one.
    input.lastKey = code;
}

void KeyUp(InputState& input, int code, int sided)
{
    if (code >= 160 && code <= 165) {
        sided = code;
        code = GenericOf(code);
    }
    if (code <= 0 || code > 255) {
        return;
    }
    auto& keyboard = input.devices.keyboard;
    // Releasing one side leaves the generic key with the other side's byte. For example, 160 up
    // while 161 is down keeps 16 down. The early return skips the clearing of both sides below.
    if (sided >= 160 && sided <= 165) {
        keyboard[static_cast<size_t>(sided)] = 0;
        // The generic key stays down while the other side is.
        const int other = sided ^ 1;
        keyboard[static_cast<size_t>(code)] = keyboard[static_cast<size_t>(other)];
        return;
    }
    keyboard[static_cast<size_t>(code)] = 0;
    // A generic release with no side given clears both sided entries. 16 clears 160 and 161, and
    // 18 clears 164 and 165.
    if (code >= 16 && code <= 18) {
        keyboard[static_cast<size_t>(160 + 2 * (code - 16))] = 0;
        keyboard[static_cast<size_t>(161 + 2 * (code - 16))] = 0;
    }
}

void ButtonDown(InputState& input, int button)
{
    const int key = ButtonKey(button);
    if (key < 0) {
        return;
    }
    input.devices.keyboard[static_cast<size_t>(key)] = kRawDown;
    // Buttons 4 and 5 map to the wheel keys and leave lastMouseButton unchanged.
    if (key == kMouseLeft || key == kMouseRight || key == kMouseMiddle) {
        input.lastMouseButton = key;
    }
}

void ButtonUp(InputState& input, int button)
{
    const int key = ButtonKey(button);
    if (key >= 0) {
        input.devices.keyboard[static_cast<size_t>(key)] = 0;
    }
}

void MouseMove(InputState& input, int window, int x, int y)
{
    if (window >= 0 && window < kInputWindows) {
        input.windows[static_cast<size_t>(window)].clientX = x;
        input.windows[static_cast<size_t>(window)].clientY = y;
    }
    // Set even when the window index is out of range (-1), so movement over no engine window still
    // counts. SampleInput copies this value into the kMouseMoved entry and clears it each frame.
    input.devices.mouseMoved = 128;
}

void Wheel(InputState& input, int steps)
{
    // A sideways turn carries no vertical steps; it must not cancel a notch of this frame.
    if (steps == 0) {
        return;
    }
    // The window message carries the delta as a signed 16-bit count of 120 per notch.
    const int64_t delta = static_cast<int64_t>(steps) * 120;
    // Each call overwrites the previous value instead of adding to it, so only the last wheel
    // event of a frame counts. For example, 300 steps gives 36000, clamped to 32767. SampleInput
    // uses only the sign.
    input.devices.pendingWheel = static_cast<int32_t>(std::clamp<int64_t>(delta, -32768, 32767));
}

void ApplyEvent(InputState& input, const platform::Event& event, int window)
{
    switch (event.kind) {
    case platform::EventKind::KeyDown:
        // For key events, event.y carries the sided number and event.code the key. For button and
        // wheel events, event.code is the button number or the step count.
        KeyDown(input, event.code, event.y);
        break;
    case platform::EventKind::KeyUp:
        KeyUp(input, event.code, event.y);
        break;
    case platform::EventKind::MouseDown:
        ButtonDown(input, event.code);
        break;
    case platform::EventKind::MouseUp:
        ButtonUp(input, event.code);
        break;
    case platform::EventKind::MouseMove:
        MouseMove(input, window, event.x, event.y);
        break;
    case platform::EventKind::Wheel:
        Wheel(input, event.code);
        break;
    default:
        break;
    }
}

// The arithmetic is done in 64 bits so that x * width cannot overflow before the result is clamped
// to int32. The margins are scaled like the position, so the far-outside band is measured in
// logical units. For example, with width 640, shownWidth 1280, marginLeft 100 and clientX 300: x =
// 200 * 640 / 1280 = 100 and marginX = 50. The cursor is outside below 0 or from 640 on, and far
// outside below -50 or from 690 on.
MouseReading MapMouse(const WindowInput& window, int clientX, int clientY, bool mainWindow)
{
    int64_t x = clientX;
    int64_t y = clientY;
    const int64_t width = window.width;
    const int64_t height = window.height;
    int64_t marginX = 0;
    int64_t marginY = 0;
    if (mainWindow) {
        x -= window.marginLeft;
        y -= window.marginTop;
        marginX = window.marginLeft;
        marginY = window.marginTop;
        // A zero shown size skips scaling rather than dividing by zero.
        if (window.shownWidth > 0 && window.shownHeight > 0) {
            x = x * width / window.shownWidth;
            y = y * height / window.shownHeight;
            marginX = marginX * width / window.shownWidth;
            marginY = marginY * height / window.shownHeight;
        }
    }
    MouseReading reading;
    reading.x = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
    reading.y = static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
    reading.outside = x < 0 || y < 0 || x >= width || y >= height;
    reading.farOutside
        = reading.outside && (x < -marginX || y < -marginY || x >= width + marginX || y >= height + marginY);
    return reading;
}

void PollInput(
    InputState& input, platform::InputDevices& devices, const std::array<int, kInputWindows>& handles)
{
    input.inputWindow = -1;
    // The lowest-numbered window that both exists and is active takes the keyboard.
    for (int i = 0; i < kInputWindows; ++i) {
        if (input.windows[static_cast<size_t>(i)].exists && input.windows[static_cast<size_t>(i)].active) {
            input.inputWindow = i;
            break;
        }
    }
    if (input.inputWindow < 0) {
        // No window has the keyboard: every key is let go, and stays so until pressed again.
        for (auto& key : input.keys.keys) {
            key.raw = 0;
        }
        // Clearing the device bytes too keeps a key still physically held from reappearing when a
        // window becomes active, until a new KeyDown arrives. The window mouse positions are left
        // as they were.
        input.devices.keyboard.fill(0);
        return;
    }
    for (size_t k = 0; k < input.devices.keyboard.size(); ++k) {
        input.keys.keys[k].raw = input.devices.keyboard[k];
    }
    for (int i = 0; i < kInputWindows; ++i) {
        auto& window = input.windows[static_cast<size_t>(i)];
        if (!window.exists) {
            window.mouseX = window.mouseY = 0;
            // A window that does not exist reads as far outside at (0, 0), so SampleInput blocks
            // new mouse presses when it is the input window.
            window.outside = window.farOutside = 1;
            continue;
        }
        int x = window.clientX;
        int y = window.clientY;
        // When the device cannot report a position, the last client position from MouseMove is
        // used.
        if (devices.CursorInWindow(handles[static_cast<size_t>(i)], x, y)) {
            window.clientX = x;
            window.clientY = y;
        }
        // Only window 0 is treated as the main window, with margins and scaling.
        const MouseReading reading = MapMouse(window, window.clientX, window.clientY, i == 0);
        window.mouseX = reading.x;
        window.mouseY = reading.y;
        window.outside = reading.outside;
        window.farOutside = reading.farOutside;
    }
}

void SampleInput(InputState& input, const SampleSwitches& switches, uint32_t frameTime, bool menuStripShown,
    platform::Backend& backend)
{
    auto& keys = input.keys.keys;
    // 1. The mouse keys.
    if (switches.mouse) {
        if (input.inputWindow >= 0) {
            // The raw bytes of held mouse keys keep their device state, so a drag that leaves the
            // window goes on until release.
            if (input.windows[static_cast<size_t>(input.inputWindow)].farOutside) {
                // No new press from far outside the window; a press already held goes on.
                for (const int k : { kMouseLeft, kMouseRight, kMouseMiddle, kWheelAway, kWheelToward }) {
                    if (keys[static_cast<size_t>(k)].held <= 0) {
                        keys[static_cast<size_t>(k)].raw = 0;
                    }
                }
            } else {
                if (input.devices.pendingWheel > 0) {
                    // Bits are ORed in, so a wheel notch and a held extra button on the same key
                    // both count.
                    keys[kWheelAway].raw |= kRawDown;
                } else if (input.devices.pendingWheel < 0) {
                    keys[kWheelToward].raw |= kRawDown;
                }
                keys[kMouseMoved].raw = input.devices.mouseMoved;
            }
        }
        // Every entry from 1 through kMouseMoved is advanced, even when there is no input window.
        for (int k = 1; k <= kMouseMoved; ++k) {
            AdvanceKey(keys[static_cast<size_t>(k)]);
        }
    }
    // Pending wheel and movement are dropped every frame, even with mouse sampling off, so they
    // never carry into a later frame.
    input.devices.pendingWheel = 0;
    input.devices.mouseMoved = 0;

    // 2. The keyboard and the any-key.
    if (switches.keyboard) {
        uint8_t any = 0;
        for (const uint8_t k : kSampledKeys) {
            // The any-key is down when any sampled key's raw bit is down before it is advanced. It
            // then gets its own press and hold counts.
            any |= keys[k].raw & kRawDown;
            AdvanceKey(keys[k]);
        }
        keys[kAnyKey].raw = any;
        AdvanceKey(keys[kAnyKey]);
    }

    // 3. The joysticks; a device that went away reads as released.
    if (switches.joystick && input.joystickUsable) {
        const int count = std::min(backend.JoystickCount(), kMaxJoysticks);
        // Polling up to the larger of the old and new counts reads a device that just went away
        // once more. It fails, reads as zero and so releases its keys. After that it is no longer
        // polled.
        const int polled = std::max(count, input.joystickCount);
        input.joystickCount = count;
        for (int d = 0; d < polled; ++d) {
            platform::JoystickReading reading;
            if (!backend.ReadJoystick(d, reading)) {
                reading = {};
            }
            KeyState* entry = &keys[static_cast<size_t>(kJoystickKeyBase + kJoystickKeyStride * d)];
            // Axis readings beyond ±100 count as a pressed direction: entries 0 and 1 are negative
            // and positive y, entries 2 and 3 are negative and positive x.
            entry[0].raw = reading.y < -100 ? kRawDown : 0;
            entry[1].raw = reading.y > 100 ? kRawDown : 0;
            entry[2].raw = reading.x < -100 ? kRawDown : 0;
            entry[3].raw = reading.x > 100 ? kRawDown : 0;
            for (size_t b = 0; b < reading.buttons.size(); ++b) {
                entry[kJoystickButtonOffset + b].raw = reading.buttons[b] & kRawDown;
            }
            for (int j = 0; j < kJoystickKeyStride; ++j) {
                AdvanceKey(entry[j]);
            }
        }
    }

    // 4. Automatic hiding: a keyboard press starts the idle timer; mouse activity of a kind
    // whose switch is on, the cursor far outside or the menu strip out show the cursor again.
    auto& cursor = input.cursor;
    if (cursor.autoHide) {
        if (!cursor.idleMark && Held(input.keys, kAnyKey)) {
            cursor.idleMark = true;
            cursor.idleStart = frameTime;
        }
        // The signed difference keeps the timeout working when the 32-bit frame time wraps. For
        // example, idleStart 0xFFFFFF00 plus idleMs 0x200 wraps to 0x100, and at frameTime 0x101
        // the difference is 1, so the cursor hides.
        if (cursor.idleMark && static_cast<int32_t>(frameTime - (cursor.idleStart + cursor.idleMs)) > 0
            && cursor.shown) {
            cursor.request = CursorRequest::Hide;
            cursor.shown = false;
        }
        // Only the main window's far-outside state counts here, whichever window has the keyboard.
        const bool farOutside = input.windows[0].exists && input.windows[0].farOutside;
        if (farOutside || menuStripShown || (Held(input.keys, kMouseMoved) && cursor.showOnMove)
            || ((Held(input.keys, kMouseLeft) || Held(input.keys, kMouseRight)
                    || Held(input.keys, kMouseMiddle))
                && cursor.showOnButton)
            || ((Held(input.keys, kWheelAway) || Held(input.keys, kWheelToward)) && cursor.showOnWheel)) {
            // The idle timer is reset even when the cursor is already shown, so a later key press
            // restarts it.
            cursor.idleMark = false;
            ShowCursorRequest(cursor);
        }
    }
    ApplyCursorRequest(cursor, backend);
}

void InitJoysticks(InputState& input, platform::InputDevices& devices)
{
    const int count = devices.OpenJoysticks(kMaxJoysticks);
    // A negative count from the device layer means joysticks cannot be used at all. The count is
    // then stored as 0.
    input.joystickUsable = count >= 0;
    input.joystickCount = std::max(count, 0);
}

void ShowCursorRequest(CursorState& cursor)
{
    // Only a change of state is recorded. Because shown flips at once, repeated calls in a frame
    // collapse, and a show then a hide leaves only the hide pending.
    if (!cursor.shown) {
        cursor.idleMark = false;
        cursor.request = CursorRequest::Show;
        cursor.shown = true;
    }
}

void HideCursorRequest(CursorState& cursor)
{
    if (cursor.shown) {
        cursor.request = CursorRequest::Hide;
        cursor.shown = false;
    }
}

void ApplyCursorRequest(CursorState& cursor, platform::WindowSystem& windows)
{
    if (cursor.request == CursorRequest::Show) {
        windows.ShowCursor(true);
    } else if (cursor.request == CursorRequest::Hide) {
        windows.ShowCursor(false);
    }
    // The request is consumed, so the window system is told at most once per request.
    cursor.request = CursorRequest::None;
}

void SetCursorMode(CursorState& cursor, int mode)
{
    switch (mode) {
    case 0:
        HideCursorRequest(cursor);
        cursor.idleMark = false;
        cursor.autoHide = false;
        break;
    case 1:
        // Switching to automatic hiding shows a hidden cursor unless an idle timer is already
        // running, which leaves it hidden until the timer's show conditions apply.
        if (!cursor.idleMark && !cursor.shown) {
            ShowCursorRequest(cursor);
        }
        cursor.autoHide = true;
        break;
    case 2:
        ShowCursorRequest(cursor);
        cursor.idleMark = false;
        cursor.autoHide = false;
        break;
    default:
        // An unknown mode changes nothing, not even cursor.mode.
        return;
    }
    cursor.mode = mode;
}

} // namespace kesto::input
