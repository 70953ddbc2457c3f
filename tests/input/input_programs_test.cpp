// Input reaching compiled scripts through the headless engine: keys, mouse and wheel from the
// input script, the cursor command with its automatic hiding, the clipboard and the dialogs
// answered from the input script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/compiled_program.hpp"
#include "support/program_runner.hpp"
#include "support/temp_folder.hpp"

namespace kesto::test {
namespace {

using Values = std::vector<std::string>;

// A failed ASSERT inside this helper returns only from the helper, so the calling test still runs
// its own checks. The order matters: compiling comes first, then the timeout, and the dump is
// checked last because an empty dump means the engine ended before writing it.
void ExpectRan(const ProgramRun& run)
{
    ASSERT_TRUE(run.compiled) << run.diagnostics;
    EXPECT_FALSE(run.result.timedOut);
    ASSERT_FALSE(run.dump.empty()) << "status " << run.result.status << ": " << run.result.output;
}

// A program that records `expression` once a frame for `frames` frames into `seen`, frame 1
// first, then ends.
std::string Recorder(const std::string& expression, int frames, const std::string& before = {})
{
    // The `before` text goes between the label and the loop, so it must carry its own indentation
    // and newline. The slot is LoopCounter - 1, so the first pass writes seen[0]. For example,
    // Recorder("KeyHeld[13]", 16) declares seen[16] and fills one slot each frame.
    return "global int seen[" + std::to_string(frames) + "]\n" + "SYSTEM_START:\n" + before + "    repeat "
        + std::to_string(frames) + "\n" + "        seen[LoopCounter - 1] = " + expression + "\n"
        + "        Wait Frames = 1\n" + "    end\n";
}

// The values from frame `first` on (frames counted from 1).
Values From(const Values& values, size_t first, size_t count)
{
    // `first` counts from 1, so it must be at least 1. Frame 8 with count 7 needs 14 values. A
    // shorter list yields "<short>", which makes the comparison fail visibly instead of reading
    // past the end.
    if (values.size() < first - 1 + count) {
        return { "<short>" };
    }
    return Values(
        values.begin() + static_cast<long>(first - 1), values.begin() + static_cast<long>(first - 1 + count));
}

// A field of the dump's cursor record (other sections have fields of the same names).
std::string DumpField(const std::string& dump, const std::string& key)
{
    // The key is searched only after the cursor record starts. This keeps a same-named field in an
    // earlier section from matching.
    const size_t cursor = dump.find("\"cursor\": {");
    if (cursor == std::string::npos) {
        return "<missing>";
    }
    const size_t at = dump.find("\"" + key + "\": ", cursor);
    if (at == std::string::npos) {
        return "<missing>";
    }
    // The 4 skips the two quotes, the colon and the space. For key "shown", `at` points at the
    // opening quote and start lands 9 characters later, on the value.
    const size_t start = at + key.size() + 4;
    // The value ends at the next comma or closing brace. If neither is found, end is npos and
    // substr takes the rest of the dump.
    const size_t end = dump.find_first_of(",}", start);
    return dump.substr(start, end - start);
}

TEST(InputPrograms, HeldCountersFollowTheTransitionTable)
{
    // Enter goes down at frame 10 and up at frame 13; the counter reads 1, 2, 3, then -1, -2.
    const auto held = CompileAndRun(
        { { "main.kts", Recorder("KeyHeld[13]", 16) } }, 100, 60, "10 key-down 13\n13 key-up 13\n");
    ExpectRan(held);
    // Frames 8 and 9 read -8 and -9, before any press. The key goes down at frame 10, so frames 10
    // to 12 read 1, 2, 3. The release at frame 13 restarts the count at -1.
    EXPECT_EQ(From(held.Values("seen"), 8, 7), (Values { "-8", "-9", "1", "2", "3", "-1", "-2" }));

    // The press count rises once per press; key 1023 is never pressed; the any-key follows.
    const auto counts = CompileAndRun({ { "main.kts", R"(
global int presses[3]
global int noKey[2]
global int anyKey = 0
global int last = 0
SYSTEM_START:
    repeat 20
        if LoopCounter == 12
            anyKey = HeldAnyKey
        end
        Wait Frames = 1
    end
    presses[0] = PressedEnter
    presses[1] = PressedSpace
    noKey[0] = KeyHeld[1023]
    last = LastKey
)" } },
        100, 60, "3 key-down 13\n5 key-up 13\n8 key-down 13\n9 key-up 13\n10 key-down 32\n15 key-up 32\n");
    ExpectRan(counts);
    // Enter goes down at frames 3 and 8, and Space at 10, giving 2 and 1. presses[2] is never
    // assigned and stays 0.
    EXPECT_EQ(counts.Values("presses"), (Values { "2", "1", "0" }));
    // Key 1023 is never held, so it reads zero or a release count, never a positive one.
    EXPECT_LE(std::stoll(counts.Value("noKey")), 0);
    // Space has been held since frame 10, so at loop pass 12 the any-key counter is on its third
    // frame.
    EXPECT_EQ(counts.Value("anyKey"), "3");
    // Space (32) went down after the last Enter press, so it is the last key.
    EXPECT_EQ(counts.Value("last"), "32");
    EXPECT_EQ(counts.Errors(), Values {});
}

TEST(InputPrograms, AnInactiveWindowReleasesItsKeys)
{
    // 'A' is held when the window loses the activation at frame 8; it reads released from
    // then on, also after the window is active again, until it is pressed anew.
    const auto run = CompileAndRun({ { "main.kts", Recorder("KeyHeld[65]", 16) } }, 100, 60,
        "5 key-down 65\n8 deactivate\n10 activate\n14 key-down 65\n");
    ExpectRan(run);
    // 'A' reads 1 to 3 at frames 5 to 7. The deactivation at 8 turns it to -1, and it keeps
    // counting down through the activation at 10, reaching -6 at frame 13. The new press at 14
    // gives 1 and 2.
    EXPECT_EQ(From(run.Values("seen"), 5, 11),
        (Values { "1", "2", "3", "-1", "-2", "-3", "-4", "-5", "-6", "1", "2" }));
}

TEST(InputPrograms, MouseButtonsWheelAndMovement)
{
    const auto run = CompileAndRun({ { "main.kts", R"(
global int wheel[4]
global int moved[3]
global int left[4]
global int farPress = 0
global int x = 0
global int y = 0
global int button = 0
SYSTEM_START:
    repeat 30
        if LoopCounter >= 5 && LoopCounter <= 8
            wheel[LoopCounter - 5] = KeyHeld[6]
        end
        if LoopCounter >= 10 && LoopCounter <= 12
            moved[LoopCounter - 10] = HeldMouseMove
        end
        if LoopCounter >= 14 && LoopCounter <= 17
            left[LoopCounter - 14] = HeldMouseLeft
        end
        if LoopCounter == 12
            x = MouseX
            y = MouseY
        end
        if LoopCounter == 25
            farPress = PressedMouseLeft
        end
        Wait Frames = 1
    end
    button = LastMouseButton
)" } },
        100, 60,
        // A notch toward the user at frame 6; a move at 11; the left button held from 15 to 16,
        // moved far outside at 16 (the held press goes on), then pressed far outside at 20.
        "6 wheel -1\n11 mouse-move 100 50\n15 mouse-down 1\n16 mouse-move -5000 -5000\n17 mouse-up 1\n"
        "20 mouse-down 1\n21 mouse-up 1\n");
    ExpectRan(run);
    // The notch at frame 6 reads as key 6 held for that single frame. It reads -5 before, then 1,
    // then a release count of -1 and -2.
    EXPECT_EQ(run.Values("wheel"), (Values { "-5", "1", "-1", "-2" }));
    // The move at frame 11 shows as HeldMouseMove 1 for that frame only.
    EXPECT_EQ(run.Values("moved"), (Values { "-10", "1", "-1" }));
    EXPECT_EQ(run.Value("x"), "100");
    EXPECT_EQ(run.Value("y"), "50");
    // The left button is pressed at 15. At 16 it still reads 2, although the pointer moved far
    // outside. The release at 17 reads -1.
    EXPECT_EQ(run.Values("left"), (Values { "-14", "1", "2", "-1" }));
    // The press at frame 20 counts even though the pointer is still far outside.
    EXPECT_EQ(run.Value("farPress"), "1");
    EXPECT_EQ(run.Value("button"), "1");
}

TEST(InputPrograms, CursorHidesAfterTheIdleTimeAndShowsOnMovement)
{
    // Mode 1 with 1000 ms: a key press at frame 10 starts the idle time; 60 frames later the
    // cursor is hidden. A move shows it again (the move switch is on by default).
    const std::string program = R"(
SYSTEM_START:
    CursorCommand Mode = 1, IdleTime = 1000, Shape = 3
    CursorCommand Shape = 99
    repeat 200
        Wait Frames = 1
    end
)";
    // The press at frame 10 plus 1000 ms gives the hiding frame. With the 60 passed here, that is
    // 60 frames, so around frame 70. A 90-frame run passes that point and ends with the cursor
    // hidden.
    const auto hidden = CompileAndRun({ { "main.kts", program } }, 90, 60, "10 key-down 65\n11 key-up 65\n");
    ExpectRan(hidden);
    EXPECT_EQ(DumpField(hidden.dump, "shown"), "false") << hidden.dump;
    EXPECT_EQ(DumpField(hidden.dump, "idle_ms"), "1000");
    // The second command's shape 99 overrides the 3 from the first command.
    EXPECT_EQ(DumpField(hidden.dump, "shape"), "0"); // 99 is the arrow

    // A 60-frame run ends before the idle time has passed, so the cursor is still shown.
    const auto early = CompileAndRun({ { "main.kts", program } }, 60, 60, "10 key-down 65\n11 key-up 65\n");
    ExpectRan(early);
    EXPECT_EQ(DumpField(early.dump, "shown"), "true");

    // The move at frame 95 comes after the hiding and shows the cursor again by the end of the
    // 100-frame run.
    const auto shownAgain = CompileAndRun(
        { { "main.kts", program } }, 100, 60, "10 key-down 65\n11 key-up 65\n95 mouse-move 5 5\n");
    ExpectRan(shownAgain);
    EXPECT_EQ(DumpField(shownAgain.dump, "shown"), "true");

    // With the move switch off a move does not show it.
    const auto switchOff = CompileAndRun({ { "main.kts", R"(
SYSTEM_START:
    CursorCommand Mode = 1, IdleTime = 1000, ShowOnMove = 0
    repeat 200
        Wait Frames = 1
    end
)" } },
        100, 60, "10 key-down 65\n11 key-up 65\n95 mouse-move 5 5\n");
    ExpectRan(switchOff);
    // The same timeline as the run above, but ShowOnMove = 0 keeps the move at frame 95 from
    // showing the cursor.
    EXPECT_EQ(DumpField(switchOff.dump, "shown"), "false");
}

TEST(InputPrograms, CursorPositionAndModes)
{
    // MouseX and MouseY are read in the same frame, right after the position is set, so the new
    // position reads back at once. Mode 0 then both hides the cursor and turns automatic hiding
    // off.
    const auto run = CompileAndRun({ { "main.kts", R"(
global int x = 0
global int y = 0
SYSTEM_START:
    CursorCommand X = 123, Y = 45
    x = MouseX
    y = MouseY
    CursorCommand Mode = 0
    Wait Frames = 1
)" } },
        10);
    ExpectRan(run);
    EXPECT_EQ(run.Value("x"), "123");
    EXPECT_EQ(run.Value("y"), "45");
    EXPECT_EQ(DumpField(run.dump, "shown"), "false");
    EXPECT_EQ(DumpField(run.dump, "auto_hide"), "false");
    EXPECT_EQ(DumpField(run.dump, "mode"), "0");
}

TEST(InputPrograms, ClipboardRoundTrips)
{
    const auto run = CompileAndRun({ { "main.kts", R"(
global text got[5]
local text long = ""
SYSTEM_START:
    ClipboardPut Enable = 1, Text = "A\nB"
    ClipboardGet Enable = 1, Result = got[0]
    repeat 200
        long += "0123456789"
    end
    ClipboardPut Enable = 1, Text = long
    ClipboardGet Enable = 1, Result = got[1]
    // Without Enable nothing is placed.
    ClipboardPut Text = "not placed"
    ClipboardGet Enable = 1, Result = got[2]
    long = ""
    repeat 1023
        long += "y"
    end
    ClipboardPut Enable = 1, Text = long + "あz"
    ClipboardGet Enable = 1, Result = got[3]
    ClipboardGet Result = got[4]
)" } },
        10);
    ExpectRan(run);
    const auto got = run.Values("got");
    ASSERT_EQ(got.size(), 5u);
    // The newline in "A\nB" does not survive the round trip.
    EXPECT_EQ(got[0], "AB");
    // 200 copies of ten digits make 2000 characters. Only the first 1024 come back.
    EXPECT_EQ(got[1].size(), 1024u);
    EXPECT_EQ(got[1].substr(0, 12), "012345678901");
    // The put without Enable placed nothing, so the 1024-character text from before is read again.
    EXPECT_EQ(got[2].size(), 1024u);
    // The 1024 limit cuts after あ and drops only the z. So あ counts as one unit, not as its three
    // UTF-8 bytes.
    EXPECT_EQ(got[3], std::string(1023, 'y') + "あ");
    // A get without Enable stores nothing, so got[4] keeps its empty starting value.
    EXPECT_EQ(got[4], "");
}

TEST(InputPrograms, AnEmptyClipboardLeavesTheVariable)
{
    const auto run = CompileAndRun({ { "main.kts", R"(
global text got = "kept"
global int after = 0
SYSTEM_START:
    ClipboardGet Enable = 1, Result = got
    after = 1
)" } },
        10);
    ExpectRan(run);
    // An empty clipboard neither changes the variable nor stops the script. `after` reaches 1.
    EXPECT_EQ(run.Value("got"), "kept");
    EXPECT_EQ(run.Value("after"), "1");

    const auto scripted = CompileAndRun({ { "main.kts", R"(
global text got = "kept"
SYSTEM_START:
    ClipboardGet Enable = 1, Result = got
)" } },
        10, 60, "clipboard こんにちは\n");
    // The input script's "clipboard" line supplies the text that the get reads back.
    ExpectRan(scripted);
    EXPECT_EQ(scripted.Value("got"), "こんにちは");
}

TEST(InputPrograms, DialogsStoreTheAnswers)
{
    const auto run = CompileAndRun({ { "main.kts", R"(
global int answer[6]
global text typed[3]
SYSTEM_START:
    // 13 and 15 together: Yes, No and Cancel; Cancel stores 3.
    DialogCommand Caption = "c", Message = "m", OkCancel = 1, YesNoCancel = 1, Result = answer[0]
    DialogCommand Message = "ok alone", Result = answer[1]
    DialogCommand Message = "ok/cancel", OkCancel = 1, Result = answer[2]
    // No scripted answer fits a Yes/No box: the default button (the second) is taken.
    DialogCommand Message = "yes/no", YesNo = 1, DefaultButton = 2, Result = answer[3]
    DialogCommand Message = "name?", Input = 1, MaxLength = 5, InitialText = "init", InputResult = typed[0], Result = answer[4]
    DialogCommand Message = "empty", Input = 1, InitialText = "init", InputResult = typed[1]
    DialogCommand Message = "unanswered", Input = 1, InitialText = "init", InputResult = typed[2], Result = answer[5]
)" } },
        10, 60, "dialog cancel\ndialog ok\ndialog cancel\ndialog input abcdefgh\ndialog input\n");
    ExpectRan(run);
    // Answers are consumed in order: cancel gives 3, ok gives 1, and cancel on OK/Cancel gives 2.
    // The Yes/No box does not take "input abcdefgh" and falls back to its default button 2. That
    // answer stays queued for the fifth dialog, which stores 1. The last dialog has no answer left
    // and also stores 1.
    EXPECT_EQ(run.Values("answer"), (Values { "3", "1", "2", "2", "1", "1" }));
    // "abcdefgh" is cut to MaxLength 5. A bare "dialog input" gives an empty text, and the
    // unanswered dialog keeps its InitialText.
    EXPECT_EQ(run.Values("typed"), (Values { "abcde", "", "init" }));
    EXPECT_EQ(run.Errors(), Values {});
}

TEST(InputPrograms, AnswerIntoATextVariableReportsTheWrongType)
{
    const auto run = CompileAndRun({ { "main.kts", R"(
global text wrong = "x"
global int after = 0
SYSTEM_START:
    DialogCommand Message = "m", Result = wrong
    after = 1
)" } },
        10, 60, "dialog ok\n");
    ASSERT_TRUE(run.compiled) << run.diagnostics;
    // The answer is not stored: the error is recorded and the text variable keeps "x".
    EXPECT_EQ(run.Errors(), Values { "101140" });
    EXPECT_EQ(run.Value("wrong"), "x");
}

TEST(InputPrograms, JoystickDirectionsAndButtons)
{
    const auto run = CompileAndRun({ { "main.kts", R"(
global int left[3]
global int button[3]
global int count = 0
SYSTEM_START:
    repeat 12
        if LoopCounter >= 4 && LoopCounter <= 6
            left[LoopCounter - 4] = JoystickHeldLeft[1]
            button[LoopCounter - 4] = JoystickButtonHeld[1 * 32 + 2]
        end
        Wait Frames = 1
    end
    count = JoystickCount
)" } },
        40, 60,
        "5 joystick-axis 1 -101 0\n5 joystick-down 1 3\n6 joystick-axis 1 -100 0\n6 joystick-up 1 3\n");
    ExpectRan(run);
    // An axis value of -101 at frame 5 reads as left, but -100 at frame 6 already reads released.
    // So the threshold lies between them.
    EXPECT_EQ(run.Values("left"), (Values { "-4", "1", "-1" }));
    // The input script's button 3 of joystick 1 is read at index 1 * 32 + 2. It is held only at
    // frame 5.
    EXPECT_EQ(run.Values("button"), (Values { "-4", "1", "-1" }));
    EXPECT_EQ(run.Value("count"), "2");
}

} // namespace
} // namespace kesto::test

namespace kesto::test {
namespace {

// A 24-bit BMP of width x height in one colour.
std::vector<uint8_t> SolidBmp(int width, int height)
{
    // Each row is padded to a multiple of 4 bytes. Width 16 gives a stride of 48, and the size is
    // 54 + 48 * 16 = 822. The 54 covers the 14-byte file header and the 40-byte info header.
    const int stride = (width * 3 + 3) / 4 * 4;
    const int size = 54 + stride * height;
    std::vector<uint8_t> bmp(static_cast<size_t>(size), 0);
    // Writes a value in little-endian byte order, as the BMP headers require.
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bmp[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<uint32_t>(size));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    // A positive height stores the rows bottom-up. The compression field is left zero from the
    // initial fill, which means uncompressed.
    put32(22, static_cast<uint32_t>(height));
    bmp[26] = 1;
    bmp[28] = 24;
    // Every pixel byte, padding included, gets the same value, so the image is one colour.
    for (size_t i = 54; i < bmp.size(); ++i) {
        bmp[i] = 0x40;
    }
    return bmp;
}

TEST(InputPrograms, LayerCursor)
{
    compiler::BuiltProject built;
    compiler::Diagnostics diagnostics;
    // The project is built directly, rather than through CompileAndRun, so that pointer.bmp can be
    // added to the game folder before the engine starts.
    ASSERT_TRUE(compiler::BuildFromSources({ { "main.kts", R"(
global int after = 0
SYSTEM_START:
    LayerSet LayerPath = "pointer", Order = 1, ImageFile = "pointer.bmp"
    CursorCommand LayerPath = "pointer", HotSpotX = 3, HotSpotY = 4
    // No such layer: nothing changes, no message.
    CursorCommand Shape = 2, LayerPath = "nothing"
    after = 1
    // A group on the way is missing: reported.
    CursorCommand LayerPath = "no/such/layer"
    after = 2
)" } },
        {}, built, diagnostics))
        << compiler::FormatDiagnostics(diagnostics);
    TempFolder folder;
    for (const auto& file : built.files) {
        std::string path = file.name;
        // Backslash separators in built file names become slashes, so the files land in subfolders
        // of the temporary folder.
        for (auto& c : path) {
            c = c == '\\' ? '/' : c;
        }
        folder.WriteFile(path, file.bytes);
    }
    folder.WriteFile("pointer.bmp", SolidBmp(16, 16));
    const auto result = RunProgram({ BuiltProgram("kesto"), "--headless", "--frames=10",
        "--dump=" + folder.Join("dump.json"), folder.path() });
    const auto bytes = folder.ReadFile("dump.json");
    const std::string dump(bytes.begin(), bytes.end());
    // The first CursorCommand takes the 16x16 image with hot spot 3,4, and the engine reports it
    // in its output.
    EXPECT_NE(result.output.find("cursor image 16x16, hot spot 3,4"), std::string::npos) << result.output;
    // The system shape of the second command replaced the layer's cursor.
    EXPECT_EQ(DumpField(dump, "image"), "false") << dump;
    EXPECT_EQ(DumpField(dump, "shape"), "2");
    // Only the missing group on the path is reported. The missing plain layer of the second
    // command recorded nothing.
    EXPECT_NE(dump.find("\"errors\": [100230]"), std::string::npos) << dump;
}

} // namespace
} // namespace kesto::test
