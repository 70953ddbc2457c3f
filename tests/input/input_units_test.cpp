// The input service's rules that the headless engine cannot reach (a scaled, letterboxed
// main window), and the parsers of outside text: the input script and the clipboard's text.
#include <gtest/gtest.h>

#include <string>

#include "input/clipboard_text.hpp"
#include "input/sampling.hpp"
#include "platform/input_script.hpp"

namespace kesto::input {
namespace {

// MapMouse subtracts the margin and divides by 2, since the shown size is twice the game size:
// client 140,70 gives (140 - 40) / 2 = 50 and (70 - 20) / 2 = 25.
TEST(MouseMapping, LetterboxAndScaleAreUndone)
{
    // A 320 x 240 game shown at 640 x 480 with margins of 40 and 20 client pixels (20 and 10
    // logical): far outside begins beyond the margins.
    WindowInput main;
    main.exists = true;
    main.width = 320;
    main.height = 240;
    main.marginLeft = 40;
    main.marginTop = 20;
    // Each logical pixel covers two client pixels, so the 40 and 20 pixel margins are 20 and 10
    // logical pixels wide.
    main.shownWidth = 640;
    main.shownHeight = 480;
    // One client point with the logical position and the two outside flags MapMouse should give
    // for it.
    struct Case {
        int clientX, clientY;
        int x, y;
        bool outside, farOutside;
    };
    // The last three cases mark the edge of far outside: logical x = -20 is still near while -21
    // is far, and y = 250, one past the 10 pixel bottom margin, is far.
    const Case cases[] = {
        { 100 + 40, 50 + 20, 50, 25, false, false },
        { 40, 20, 0, 0, false, false },
        { 40 + 639, 20 + 479, 319, 239, false, false },
        { 40 + 640, 20, 320, 0, true, false }, // one past the right edge, inside the margin
        { 0, 20, -20, 0, true, false }, // the left margin's outer edge still counts as near
        { 0 - 2, 20, -21, 0, true, true },
        { 40, 20 + 480 + 20, 0, 250, true, true },
    };
    // The last argument is true for the main window, so its letterbox and scale are undone; each
    // expectation streams the client point so a failure names its case.
    for (const auto& c : cases) {
        const MouseReading reading = MapMouse(main, c.clientX, c.clientY, true);
        EXPECT_EQ(reading.x, c.x) << c.clientX << "," << c.clientY;
        EXPECT_EQ(reading.y, c.y) << c.clientX << "," << c.clientY;
        // The flags are compared through != 0, so any nonzero value counts as set.
        EXPECT_EQ(reading.outside != 0, c.outside) << c.clientX << "," << c.clientY;
        EXPECT_EQ(reading.farOutside != 0, c.farOutside) << c.clientX << "," << c.clientY;
    }
    // A sub-window has no letterbox: its client coordinates are its logical ones.
    const MouseReading sub = MapMouse(main, 140, 70, false);
    // With false, the point 140,70, which maps to 50,25 on the main window, comes back unchanged.
    EXPECT_EQ(sub.x, 140);
    EXPECT_EQ(sub.y, 70);
}

// KeyDown and KeyUp take the generic code and the sided code together, so 16 is pressed twice
// here, once through each of 160 and 161.
TEST(KeyTransitions, ShiftSidesKeepTheGenericKeyWhileEitherIsDown)
{
    InputState input;
    KeyDown(input, 16, 160);
    KeyDown(input, 16, 161);
    // Side 161 is still held after 160 is released, so generic key 16 must stay kRawDown.
    KeyUp(input, 16, 160);
    EXPECT_EQ(input.devices.keyboard[16], kRawDown);
    EXPECT_EQ(input.devices.keyboard[161], kRawDown);
    // Releasing the last held side also clears the generic key to 0.
    KeyUp(input, 16, 161);
    EXPECT_EQ(input.devices.keyboard[16], 0);
    // A script naming the sided key alone moves the generic key with it.
    KeyDown(input, 162, 0);
    // With 0 passed as the generic code, the test expects 17 to be set, and lastKey records 17
    // rather than the sided 162.
    EXPECT_EQ(input.devices.keyboard[17], kRawDown);
    EXPECT_EQ(input.lastKey, 17);
}

// The cases pin down a cut at 1024 input bytes that never splits a two-byte character.
TEST(ClipboardText, CutControlCharactersAndTwoByteCharacters)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::string lead = "\x82\xa0"; // a two-byte character
    // A character whose first byte lands on byte 1024 is kept whole, so that case yields 1025
    // bytes. Control bytes are dropped but still use up the limit: 1000 line breaks leave room for
    // only 24 of the 100 q's.
    const Case cases[] = {
        { "line break and tab dropped", "A\r\nB\tC", "ABC" },
        { "2000 bytes cut to 1024", std::string(2000, 'x'), std::string(1024, 'x') },
        { "character starting at byte 1024 kept whole", std::string(1023, 'y') + lead + "zz",
            std::string(1023, 'y') + lead },
        { "character ending at byte 1024", std::string(1022, 'y') + lead + "zz",
            std::string(1022, 'y') + lead },
        { "lead byte at the very end", "ab\x82", "ab\x82" },
        { "stops at NUL", std::string("ab\0cd", 5), "ab" },
        { "control bytes counted against the limit", std::string(1000, '\n') + std::string(100, 'q'),
            std::string(24, 'q') },
    };
    for (const auto& c : cases) {
        // Each case's name is streamed so a failure says which rule broke.
        EXPECT_EQ(ClipboardTextForScript(c.text), c.expected) << c.name;
    }
}

// Events come out sorted by frame, dialog answers keep file order, and the clipboard line is
// stored apart from both.
TEST(InputScript, ReadsEventsAnswersAndClipboard)
{
    platform::InputScript script;
    std::string error;
    ASSERT_TRUE(platform::ParseInputScript("5 key-up 13\n"
                                           "3 key-down 13   # Enter\n"
                                           "4 mouse-move 10 -20 window=1\n"
                                           "6 joystick-axis 2 -1000 500\n"
                                           "7 joystick-down 0 32\n"
                                           "dialog cancel\n"
                                           "dialog input   two words \n"
                                           "dialog input\n"
                                           "clipboard hello world\n",
        "in.txt", script, error))
        << error;
    // Only the five numbered lines become events. Sorted by frame they read 3 key-down, 4
    // mouse-move, 5 key-up, 6 joystick-axis, 7 joystick-down.
    ASSERT_EQ(script.events.size(), 5u);
    // Frame 3 comes first, though its line follows the frame-5 line in the script.
    EXPECT_EQ(script.events[0].frame, 3u); // frame order
    EXPECT_EQ(script.events[1].event.kind, platform::EventKind::MouseMove);
    EXPECT_EQ(script.events[1].event.window, 1);
    EXPECT_EQ(script.events[1].event.y, -20);
    // Index 3 is the joystick-axis entry: its first number goes into code and the next into x.
    EXPECT_EQ(script.events[3].event.code, 2);
    EXPECT_EQ(script.events[3].event.x, -1000);
    ASSERT_EQ(script.answers.size(), 3u);
    EXPECT_EQ(script.answers[0].answer, platform::DialogAnswer::Cancel);
    // Spaces around the dialog text are trimmed, but the space inside it is kept.
    EXPECT_EQ(script.answers[1].text, "two words");
    // A bare "dialog input" is still an input answer, with empty text.
    EXPECT_TRUE(script.answers[2].input);
    EXPECT_EQ(script.answers[2].text, "");
    // The clipboard takes the rest of its line, inner space included.
    EXPECT_EQ(script.clipboard, "hello world");
}

TEST(InputScript, NamesTheLineOfABadEntry)
{
    // The entries cover a bad frame, a negative frame, an unknown kind, missing or too few
    // numbers, an overflowing number, out-of-range values, and trailing junk after a number.
    const char* const bad[] = {
        "x key-down 13",
        "-1 key-down 13",
        "1 press 13",
        "1 key-down",
        "1 key-down 99999999999999",
        "1 mouse-move 1",
        "1 joystick-axis 16 0 0",
        "1 joystick-axis 0 1001 0",
        "1 joystick-down 0 33",
        "1 joystick-up 0 0",
        "dialog maybe",
        "1 key-down 1x",
    };
    for (const char* line : bad) {
        platform::InputScript script;
        std::string error;
        EXPECT_FALSE(platform::ParseInputScript(std::string("# first\n") + line, "in.txt", script, error))
            << line;
        // rfind with position 0 only matches at the start, so this checks that the error begins
        // with the file name and line.
        EXPECT_EQ(error.rfind("in.txt:2: ", 0), 0u) << line << ": " << error;
    }
}

TEST(InputDialogLimit, KeepsWholeCharactersWithinTheByteLimit)
{
    EXPECT_EQ(platform::LimitCp932Bytes("abcdefgh", 5), "abcde");
    // "abcd" plus the two-byte character would be 6 bytes, over the limit of 5, so the whole
    // character is dropped. The clipboard cut above keeps a straddling character instead.
    EXPECT_EQ(platform::LimitCp932Bytes("abcd\x82\xa0", 5), "abcd");
    EXPECT_EQ(platform::LimitCp932Bytes("abc\x82\xa0z", 5), "abc\x82\xa0");
    // A limit of 0 leaves the text uncut.
    EXPECT_EQ(platform::LimitCp932Bytes("abcdefgh", 0), "abcdefgh");
}

} // namespace
} // namespace kesto::input
