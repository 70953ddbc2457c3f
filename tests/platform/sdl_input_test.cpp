// The keyboard as scripts see it: every key the frame samples comes from some key of the
// keyboard, and the sided modifiers report their generic key.
#include <gtest/gtest.h>

#include <set>

#include "input/sampling.hpp"
#include "platform/sdl_input.hpp"

namespace kesto::platform {
namespace {

TEST(SdlKeyboard, EverySampledKeyHasAScancode)
{
    std::set<int> reached;
    for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
        int sided = 0;
        const int key = VirtualKeyFromScancode(static_cast<SDL_Scancode>(code), sided);
        if (key != 0) {
            reached.insert(key);
        }
        if (sided != 0) {
            reached.insert(sided);
            EXPECT_EQ(key, 16 + (sided - 160) / 2) << "scancode " << code;
        }
    }
    for (const uint8_t key : input::SampledKeys()) {
        EXPECT_TRUE(reached.count(key)) << "virtual key " << int(key);
    }
}

TEST(SdlKeyboard, KeysByPositionNotByLayout)
{
    struct Case {
        SDL_Scancode code;
        int key;
    };
    const Case cases[] = {
        { SDL_SCANCODE_A, 'A' },
        { SDL_SCANCODE_0, '0' },
        { SDL_SCANCODE_RETURN, 13 },
        { SDL_SCANCODE_KP_ENTER, 13 },
        { SDL_SCANCODE_KP_0, 96 },
        { SDL_SCANCODE_F24, 135 },
        { SDL_SCANCODE_INTERNATIONAL1, 226 },
        { SDL_SCANCODE_INTERNATIONAL3, 220 },
        { SDL_SCANCODE_ESCAPE, 27 },
    };
    for (const auto& c : cases) {
        int sided = 0;
        EXPECT_EQ(VirtualKeyFromScancode(c.code, sided), c.key) << SDL_GetScancodeName(c.code);
    }
}

} // namespace
} // namespace kesto::platform

namespace kesto::platform {
namespace {

// SDL's virtual joysticks stand in for devices: one plain joystick and one game controller,
// plugged in and out while the engine reads them.
TEST(SdlJoysticks, PlainJoysticksAndGameControllersReadAsTheTableExpects)
{
    SdlInput input;
    ASSERT_EQ(input.OpenJoysticks(16), 0) << SDL_GetError();
    const int plainIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0);
    ASSERT_GE(plainIndex, 0) << SDL_GetError();
    SDL_Joystick* plain = SDL_JoystickOpen(plainIndex);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(input.JoystickCount(), 1);

    SDL_JoystickSetVirtualAxis(plain, 0, -32768);
    SDL_JoystickSetVirtualAxis(plain, 1, 16384);
    SDL_JoystickSetVirtualButton(plain, 2, 1);
    SDL_JoystickUpdate();
    JoystickReading reading;
    ASSERT_TRUE(input.ReadJoystick(0, reading));
    EXPECT_EQ(reading.x, -1000);
    EXPECT_EQ(reading.y, 500);
    EXPECT_EQ(reading.buttons[2], 0x80);
    EXPECT_EQ(reading.buttons[0], 0);

    const int padIndex = SDL_JoystickAttachVirtual(
        SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(padIndex, 0) << SDL_GetError();
    SDL_Joystick* pad = SDL_JoystickOpen(padIndex);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(input.JoystickCount(), 2);
    EXPECT_TRUE(SDL_IsGameController(padIndex));
    if (SDL_IsGameController(padIndex)) {
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
        SDL_JoystickUpdate();
        ASSERT_TRUE(input.ReadJoystick(1, reading));
        EXPECT_EQ(reading.y, -1000); // the D-pad moves the main stick
        EXPECT_EQ(reading.buttons[0], 0x80); // A is button 1
        EXPECT_EQ(reading.buttons[7], 0x80); // the right trigger is button 8
        EXPECT_EQ(reading.buttons[13], 0x80); // D-pad up is button 14
        EXPECT_EQ(reading.buttons[1], 0);
    }

    // Unplugged, the plain joystick goes and the pad becomes device 0.
    SDL_JoystickClose(plain);
    SDL_JoystickDetachVirtual(plainIndex);
    EXPECT_EQ(input.JoystickCount(), 1);
    EXPECT_FALSE(input.ReadJoystick(1, reading));
    SDL_JoystickClose(pad);
}

} // namespace
} // namespace kesto::platform
