// The keyboard as scripts see it: every key the frame samples comes from some key of the
// keyboard, and the sided modifiers report their generic key.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#if defined(KESTO_CHECKED_BUILD)
#include <sanitizer/lsan_interface.h>
#endif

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

namespace kesto::platform {
namespace {

void PushText(Uint32 window, const char* text)
{
    SDL_Event event {};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = window;
    std::snprintf(event.text.text, sizeof event.text.text, "%s", text);
    SDL_PushEvent(&event);
}

void PushKey(Uint32 window, SDL_Keycode key)
{
    SDL_Event event {};
    event.type = SDL_KEYDOWN;
    event.key.windowID = window;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
}

// The engine's own input dialog on SDL's offscreen driver, typed into through the events the
// input method would send: whole characters within the byte limit, Backspace over a two-byte
// character, Escape and the close box doing nothing, Enter answering.
TEST(SdlInputDialog, TypedTextKeepsToTheByteLimit)
{
#if defined(KESTO_CHECKED_BUILD)
    __lsan::ScopedDisabler keepSdlAllocations;
#endif
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Windows are numbered in order: the dialog's is the one after this probe's.
    SDL_Window* probe = SDL_CreateWindow("probe", 0, 0, 8, 8, SDL_WINDOW_HIDDEN);
    ASSERT_NE(probe, nullptr) << SDL_GetError();
    const Uint32 dialog = SDL_GetWindowID(probe) + 1;
    SDL_DestroyWindow(probe);

    PushText(dialog, "ab");
    PushText(dialog, "あ"); // two bytes in cp932: "ab" + it is 4
    PushText(dialog, "いx"); // its first character does not fit: none of it is taken
    PushKey(dialog, SDLK_ESCAPE);
    PushKey(dialog, SDLK_BACKSPACE); // takes the whole two-byte character
    PushText(dialog, "cde");
    PushText(dialog, "f");
    PushKey(dialog + 1000, SDLK_RETURN); // another window's Enter does not answer
    PushKey(dialog, SDLK_RETURN);
    // Should the numbering ever differ, these end the dialog (with a wrong answer) rather
    // than leave the test waiting.
    for (Uint32 other = dialog + 1; other < dialog + 4; ++other) {
        PushKey(other, SDLK_RETURN);
    }
    SdlInput input;
    std::string answer;
    ASSERT_TRUE(input.InputText("caption", "prompt", "", 5, answer));
    EXPECT_EQ(answer, "abcde");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
} // namespace kesto::platform
