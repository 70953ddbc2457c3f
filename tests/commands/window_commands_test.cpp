// The window commands, window events and menus, played through compiled scripts in the
// headless engine; the state dump shows the windows' and the display's state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp932.hpp"
#include "support/window_game.hpp"

namespace kesto::test {
namespace {

// A script whose main task runs `body` once and then waits, frame by frame, copying the
// window events into variables.
std::string Game(const std::string& declarations, const std::string& body)
{
    // The four globals are declared before the test's own declarations so every test can read them
    // by name. The body runs once under SYSTEM_START, then the loop copies the events every frame,
    // so a variable holds what the last played frame saw. lastDrop changes only while at least one
    // file is dropped, and it takes the last index, DroppedFileCount - 1.
    return "global int closeReq = 0\nglobal int command = 0\nglobal int drops = 0\nglobal text lastDrop = "
           "\"\"\n"
        + declarations + "\nSYSTEM_START:\n" + body
        + "\n    loop\n        closeReq = CloseRequest\n        command = MenuCommand\n"
          "        drops = DroppedFileCount\n        if drops > 0\n            lastDrop = DroppedFile[drops "
          "- 1]\n"
          "        end\n        Wait Frames = 1\n    end\n";
}

// ktcfg.dat with the display-mode search (index 6: 0 on, 1 off) and the scale mode (index 7:
// 0 fit, 1 cover, 2 stretch, 3 none).
std::vector<int32_t> Machine(int searchOff, int scale)
{
    // Indexes 0 to 5 hold the same values in every test, and only the last two vary. For example,
    // Machine(1, 0) turns the search off and picks fit.
    return { 1, 0, 1, 1, 1, 0, searchOff, scale };
}

// Each case plays its own game and compares the dump's shown size, client size and margins as
// text. In the fit case the 1920x1080 client limits the height: 1080 / 600 = 1.8, so the game is
// 800 * 1.8 = 1440 wide with (1920 - 1440) / 2 = 240 at each side. Cover scales by the width
// instead: 1920 / 800 = 2.4 gives 1440 high, so the margin is (1080 - 1440) / 2 = -180.
TEST(WindowCommand, FullScreenShowsTheGameAtTheScaleModesSize)
{
    // shown, client and margins are the dump's text for those fields as [x, y] pairs, and machine
    // becomes the game's machineSettings.
    struct Case {
        const char* name;
        int width;
        int height;
        std::vector<int32_t> machine;
        const char* body;
        const char* shown;
        const char* client;
        const char* margins;
    };
    // The body most cases play: window 0 goes to full screen.
    const char* on = "    WindowCommand Window = 0, FullScreen = 1";
    const Case cases[] = {
        { "fit", 800, 600, Machine(1, 0), on, "[1440, 1080]", "[1920, 1080]", "[240, 0]" },
        { "cover", 800, 600, Machine(1, 1), on, "[1920, 1440]", "[1920, 1080]", "[0, -180]" },
        { "stretch", 800, 600, Machine(1, 2), on, "[1920, 1080]", "[1920, 1080]", "[0, 0]" },
        { "none, larger than the monitor", 2560, 1440, Machine(1, 3), on, "[960, 540]", "[1920, 1080]",
            "[480, 270]" },
        // The search takes the smallest mode of the monitor's aspect that holds the game.
        { "fit in the searched mode", 800, 600, Machine(0, 0), on, "[960, 720]", "[1280, 720]", "[160, 0]" },
        { "back to windowed", 800, 600, Machine(1, 0),
            "    WindowCommand Window = 0, FullScreen = 1\n    Wait Frames = 2\n"
            "    WindowCommand Window = 0, FullScreen = 0",
            "[800, 600]", "[800, 600]", "[0, 0]" },
    };
    for (const auto& c : cases) {
        WindowGame game;
        game.source = Game("", c.body);
        game.width = c.width;
        game.height = c.height;
        game.machineSettings = c.machine;
        const auto run = PlayWindowGame(game);
        ASSERT_TRUE(run.compiled) << run.diagnostics;
        // Comparing with an empty vector makes any reported error fail the case, and the run's
        // output is printed to show it.
        EXPECT_EQ(run.Errors(), std::vector<std::string>()) << c.name << run.result.output;
        EXPECT_EQ(WindowsValue(run, "shown"), c.shown) << c.name;
        EXPECT_EQ(WindowsValue(run, "client"), c.client) << c.name;
        EXPECT_EQ(WindowsValue(run, "margins"), c.margins) << c.name;
    }
}

TEST(WindowCommand, RefusedValuesReportTheirErrors)
{
    struct Case {
        const char* body;
        std::vector<std::string> errors;
    };
    // Each body's errors must match exactly and in order, and an empty list means the body reports
    // none. The fifth case shows that a ZOrder and CloseMode of 3 and a WindowHide are accepted on
    // window 1 once a Title has opened it, though window 0 refuses each of them.
    const Case cases[] = {
        { "    WindowCommand Window = 1, Width = 100", { "101320" } },
        { "    WindowHide Window = 0", { "101330" } },
        { "    WindowCommand Window = 0, ZOrder = 3", { "101310" } },
        { "    WindowCommand Window = 0, CloseMode = 3", { "101310" } },
        { "    WindowCommand Window = 1, Title = \"sub\"\n    WindowCommand Window = 1, ZOrder = 3, "
          "CloseMode = 3\n"
          "    WindowHide Window = 1",
            {} },
        { "    WindowCommand Window = 0, RootLayer = \"nothing/\"", { "101250" } },
        { "    WindowCommand Window = 0, DragLayer = \"nogroup/layer\"", { "100230" } },
        { "    WindowCommand Window = 0, MenuName = \"nomenu/\"", { "101250" } },
        { "    MenuItem MenuPath = \"item\", Order = 1", { "100260" } },
        { "    MenuItem MenuPath = \"item\", Text = \"Item\"", { "100240" } },
        { "    WindowQuery Window = 0, Result = name, Open = 1", { "101140" } },
    };
    for (const auto& c : cases) {
        WindowGame game;
        // name is a text, so the WindowQuery case stores its Open answer into a text result.
        game.source = Game("global text name = \"\"", c.body);
        // Five frames are enough because the body runs once at the start.
        game.frames = 5;
        const auto run = PlayWindowGame(game);
        ASSERT_TRUE(run.compiled) << run.diagnostics;
        EXPECT_EQ(run.Errors(), c.errors) << c.body;
    }
}

TEST(WindowQuery, AnswersForOpenAndClosedWindows)
{
    WindowGame game;
    // Each result starts at a value the query has to change (-1, or "x" for title2), so a query
    // that leaves its variable alone fails the test. Window 1 is opened by one WindowCommand with
    // every setting, and window 2 is never opened.
    game.source
        = Game("global int open1 = -1\nglobal int width1 = 0\nglobal int clientH = 0\nglobal int x1 = 0\n"
               "global int opacity1 = 0\nglobal text title1 = \"\"\nglobal int open2 = -1\n"
               "global text title2 = \"x\"\nglobal int full = -1",
            "    WindowCommand Window = 1, Title = \"サブ\", Width = 200, Height = 100, X = 30, Y = 40, "
            "Opacity = 128\n"
            "    WindowQuery Window = 1, Result = open1, Open = 1\n"
            "    WindowQuery Window = 1, Result = width1, Width = 1\n"
            "    WindowQuery Window = 1, Result = clientH, ClientHeight = 1\n"
            "    WindowQuery Window = 1, Result = x1, X = 1\n"
            "    WindowQuery Window = 1, Result = opacity1, Opacity = 1\n"
            "    WindowQuery Window = 1, Result = title1, Title = 1\n"
            "    WindowQuery Window = 2, Result = open2, Open = 1\n"
            "    WindowQuery Window = 2, Result = title2, Title = 1\n"
            "    WindowQuery Window = 0, Result = full, FullScreen = 1");
    const auto run = PlayWindowGame(game);
    ASSERT_TRUE(run.compiled) << run.diagnostics;
    EXPECT_EQ(run.Errors(), std::vector<std::string>()) << run.result.output;
    EXPECT_EQ(run.Value("open1"), "1");
    EXPECT_EQ(run.Value("width1"), "200");
    EXPECT_EQ(run.Value("clientH"), "100");
    EXPECT_EQ(run.Value("x1"), "30");
    EXPECT_EQ(run.Value("opacity1"), "128");
    EXPECT_EQ(run.Value("title1"), "サブ");
    // Because window 2 is not open, Open answers 0 and Title answers an empty text that replaces
    // the starting "x".
    EXPECT_EQ(run.Value("open2"), "0");
    EXPECT_EQ(run.Value("title2"), "");
    EXPECT_EQ(run.Value("full"), "0");
}

// The close button of a window at frame 10 of 30, by the window's close mode.
TEST(WindowEvents, CloseButtonFollowsTheCloseMode)
{
    // stops says whether the run ends before frame 30. closeRequest is the last CloseRequest the
    // main loop copied, and subOpen is window 1's Open as seen by the watch task.
    struct Case {
        const char* name;
        const char* body;
        const char* input;
        bool stops;
        const char* closeRequest;
        const char* subOpen; // window 1 at the end, "" when not asked
    };
    // The two cases without a body leave window 0 in mode 1: the dialog's answer decides whether
    // the run stops, and CloseRequest stays 0 either way. Mode 0 only reports the request, and
    // mode 2 stops the run. On a sub-window, mode 3 closes that window while the game goes on.
    const Case cases[] = {
        { "main, mode 0", "    WindowCommand Window = 0, CloseMode = 0", "10 close\n", false, "1", "" },
        { "main, mode 1, No", "", "10 close\ndialog no\n", false, "0", "" },
        { "main, mode 1, Yes", "", "10 close\ndialog yes\n", true, "0", "" },
        { "main, mode 2", "    WindowCommand Window = 0, CloseMode = 2", "10 close\n", true, "0", "" },
        { "sub-window, mode 3", "    WindowCommand Window = 1, Title = \"sub\", CloseMode = 3",
            "10 close window=1\n", false, "0", "0" },
        { "sub-window, mode 2", "    WindowCommand Window = 1, Title = \"sub\", CloseMode = 2",
            "10 close window=1\n", true, "0", "" },
    };
    for (const auto& c : cases) {
        WindowGame game;
        // The watch task runs beside the main loop and asks for window 1's Open every frame, so
        // subOpen shows the state after the close.
        game.source
            = Game("global int subOpen = -1", std::string(c.body) + "\n    start watch() as \"watch\"\n")
            + "\ntask watch()\n    loop\n        WindowQuery Window = 1, Result = subOpen, Open = 1\n"
              "        Wait Frames = 1\n    end\nend\n";
        // Each input line starts with the frame it is played on, so the close comes at frame 10.
        game.input = c.input;
        game.frames = 30;
        const auto run = PlayWindowGame(game);
        ASSERT_TRUE(run.compiled) << run.diagnostics;
        // A run that is stopped by a close still exits with status 0.
        EXPECT_EQ(run.result.status, 0) << c.name << run.result.output;
        // Only a run that played every frame dumps a frame count of 30. The comma keeps a count
        // such as 300 from matching.
        const bool ranToTheEnd = run.dump.find("\"frames\": 30,") != std::string::npos;
        EXPECT_EQ(ranToTheEnd, !c.stops) << c.name << "\n" << run.dump.substr(0, 200);
        EXPECT_EQ(run.Value("closeReq"), c.closeRequest) << c.name;
        // An empty subOpen text is false here, which marks the cases that do not check window 1.
        if (*c.subOpen) {
            EXPECT_EQ(run.Value("subOpen"), c.subOpen) << c.name;
        }
    }
}

TEST(WindowEvents, DroppedFilesAreCountedAndNamedInCp932)
{
    WindowGame game;
    game.source = Game("", "");
    // All three names are dropped on frame 5. The loop reads DroppedFile[2], so lastDrop must come
    // back equal to the Japanese name as it was given.
    game.input = "5 drop first.txt second.png ファイル.txt\n";
    const auto run = PlayWindowGame(game);
    ASSERT_TRUE(run.compiled) << run.diagnostics;
    EXPECT_EQ(run.Value("drops"), "3");
    EXPECT_EQ(run.Value("lastDrop"), "ファイル.txt");
}

// A drag layer of two black and two red pixels at (10, 10): a click drags the window only on red.
TEST(WindowEvents, ClickOnTheDragLayerDragsOnlyOnNonBlackPixels)
{
    struct Case {
        int x;
        const char* drags;
    };
    // The layer covers x 10 to 13: pixels 10 and 11 are black, 12 and 13 are red, and 14 lies past
    // the layer. So only the clicks at 12 and 13 drag.
    const Case cases[] = { { 11, "0" }, { 12, "1" }, { 13, "1" }, { 14, "0" } };
    for (const auto& c : cases) {
        WindowGame game;
        game.files["drag.bmp"] = MakeBmp(4, 1, { 0x000000, 0x000000, 0xFF0000, 0xFF0000 });
        game.source = Game("",
            "    LayerSet LayerPath = \"drag\", ImageFile = \"drag\", Order = 1, PosX = 10, PosY = 10\n"
            "    WindowCommand Window = 0, DragLayer = \"drag\"");
        // The cursor moves and presses on frame 3 and is released on frame 4.
        game.input = "3 mouse-move " + std::to_string(c.x) + " 10\n3 mouse-down 1\n4 mouse-up 1\n";
        const auto run = PlayWindowGame(game);
        ASSERT_TRUE(run.compiled) << run.diagnostics;
        EXPECT_EQ(run.Errors(), std::vector<std::string>()) << run.result.output;
        EXPECT_EQ(WindowsValue(run, "drags"), c.drags) << "x " << c.x;
    }
}

// A row of alternating black and white pixels gives one run per white pixel; more than 1999
// runs leave the window's shape as it was, without a message.
TEST(WindowCommand, ShapeFromALayerGivesUpAbove1999Runs)
{
    struct Case {
        int runs;
        const char* shapeRuns;
    };
    // Each case first sets the shape from small, whose five non-black pixels give 5 runs, then
    // tries shape. At 1999 runs shape replaces them, but at 2000 it is given up and the 5 remain.
    // after = 1 shows that the script carried on past the refused shape.
    for (const Case c : { Case { 1999, "1999" }, Case { 2000, "5" } }) {
        // The row has twice as many pixels as runs, all black to start. Every odd pixel is then
        // made white, so each white pixel stands alone between black ones, and 1999 runs need 3998
        // pixels.
        std::vector<uint32_t> row(static_cast<size_t>(c.runs) * 2, 0);
        for (int i = 0; i < c.runs; ++i) {
            row[static_cast<size_t>(i) * 2 + 1] = 0xFFFFFF;
        }
        WindowGame game;
        game.files["shape.bmp"] = MakeBmp(c.runs * 2, 1, row);
        game.files["small.bmp"] = MakeBmp(10, 1, { 0, 1, 0, 1, 0, 1, 0, 1, 0, 1 });
        game.source = Game("global int after = 0",
            "    LayerSet LayerPath = \"small\", ImageFile = \"small\", Order = 1\n"
            "    LayerSet LayerPath = \"shape\", ImageFile = \"shape\", Order = 2\n"
            "    WindowCommand Window = 0, ShapeLayer = \"small\"\n"
            "    WindowCommand Window = 0, ShapeLayer = \"shape\"\n    after = 1");
        const auto run = PlayWindowGame(game);
        ASSERT_TRUE(run.compiled) << run.diagnostics;
        EXPECT_EQ(run.Errors(), std::vector<std::string>()) << run.result.output;
        EXPECT_EQ(WindowsValue(run, "shape_runs"), c.shapeRuns) << c.runs;
        EXPECT_EQ(run.Value("after"), "1");
    }
}

TEST(TrayIcon, AnIconLayerOtherThan16By16ShowsTheSizeMessage)
{
    struct Case {
        int size;
        bool message;
        const char* customIcon;
    };
    // A 32x32 layer shows the size message and keeps custom_icon false, while a 16x16 layer
    // becomes the icon without a message. The message appears in the output, not among Errors(),
    // and neither case changes the shown 640x480.
    for (const Case c : { Case { 32, true, "false" }, Case { 16, false, "true" } }) {
        WindowGame game;
        game.files["icon.bmp"]
            = MakeBmp(c.size, c.size, std::vector<uint32_t>(static_cast<size_t>(c.size * c.size), 0x00FF00));
        game.source = Game("",
            "    LayerSet LayerPath = \"icon\", ImageFile = \"icon\", Order = 1, Visible = 0\n"
            "    TrayIcon Show = 1, Tooltip = \"ゲーム\", IconLayer = \"icon\"");
        const auto run = PlayWindowGame(game);
        ASSERT_TRUE(run.compiled) << run.diagnostics;
        EXPECT_EQ(run.Errors(), std::vector<std::string>()) << run.result.output;
        const bool shown
            = run.result.output.find("レイヤサイズが 16x16 ではありません。") != std::string::npos
            && run.result.output.find("ICON ERR.") != std::string::npos;
        EXPECT_EQ(shown, c.message) << c.size << run.result.output;
        EXPECT_EQ(WindowsValue(run, "custom_icon"), c.customIcon) << c.size;
        EXPECT_EQ(WindowsValue(run, "shown"), "[640, 480]");
    }
}

// A pop-up menu of Open (5), a separator and Quit (7), opened at (100, 100): entries from
// y 102 (Open), 122 (the separator), 130 (Quit).
TEST(Menus, PopupMenuIsChosenByMouseAndKeysAndSkipsSeparators)
{
    struct Case {
        const char* name;
        const char* input;
        const char* command;
        const char* openMenus;
    };
    // Open spans y 102 to 121, the separator 122 to 129, and Quit starts at 130, so y 105, 125 and
    // 135 land on each in turn. A click on the separator chooses nothing and leaves the menu open.
    // Escape, or a click at (400, 400), closes it with no command. Two Downs reach Quit because
    // the keys skip the separator.
    const Case cases[] = {
        { "click on Open", "6 mouse-move 110 105\n6 mouse-down 1\n", "5", "0" },
        { "click on the separator", "6 mouse-move 110 125\n6 mouse-down 1\n", "0", "1" },
        { "separator, then Quit",
            "6 mouse-move 110 125\n6 mouse-down 1\n7 mouse-move 110 135\n7 mouse-down 1\n", "7", "0" },
        { "Down, Down, Enter", "6 key-down 40\n7 key-down 40\n8 key-down 13\n", "7", "0" },
        { "Escape", "6 key-down 27\n", "0", "0" },
        { "click away", "6 mouse-move 400 400\n6 mouse-down 1\n", "0", "0" },
    };
    for (const auto& c : cases) {
        WindowGame game;
        // pop/line has an empty Text, which makes it the separator even though it has a CommandId.
        // The three-frame wait opens the pop-up after the cursor has moved on frame 2.
        game.source = Game("",
            "    MenuItem MenuPath = \"pop/\", Text = \"Pop\", Order = 1\n"
            "    MenuItem MenuPath = \"pop/open\", Text = \"Open\", Order = 1, CommandId = 5\n"
            "    MenuItem MenuPath = \"pop/line\", Text = \"\", Order = 2, CommandId = 6\n"
            "    MenuItem MenuPath = \"pop/quit\", Text = \"Quit\", Order = 3, CommandId = 7\n"
            "    Wait Frames = 3\n    PopupMenu MenuPath = \"pop/\", Show = 1");
        // The cursor sits at (100, 100) before the pop-up opens, and the pop-up opens at the
        // cursor.
        game.input = std::string("2 mouse-move 100 100\n") + c.input;
        const auto run = PlayWindowGame(game);
        ASSERT_TRUE(run.compiled) << run.diagnostics;
        EXPECT_EQ(run.Errors(), std::vector<std::string>()) << run.result.output;
        EXPECT_EQ(run.Value("command"), c.command) << c.name;
        EXPECT_EQ(WindowsValue(run, "menus_open"), c.openMenus) << c.name;
    }
}

// The menu bar: "File" drops down its menu; its item is chosen by a click.
TEST(Menus, MenuBarDropsDownAndChooses)
{
    WindowGame game;
    game.source = Game("",
        "    MenuItem MenuPath = \"bar/file/\", Text = \"File\", Order = 1\n"
        "    MenuItem MenuPath = \"bar/file/open\", Text = \"Open\", Order = 1, CommandId = 9\n"
        "    MenuItem MenuPath = \"bar/help\", Text = \"Help\", Order = 2, CommandId = 10\n"
        "    WindowCommand Window = 0, MenuName = \"bar/\"");
    // The click at (10, 5) on frame 3 lands on File in the bar. The click at (10, 30) on frame 4
    // lands on Open in its drop-down, so MenuCommand becomes 9.
    game.input = "3 mouse-move 10 5\n3 mouse-down 1\n4 mouse-move 10 30\n4 mouse-down 1\n";
    const auto run = PlayWindowGame(game);
    ASSERT_TRUE(run.compiled) << run.diagnostics;
    EXPECT_EQ(run.Errors(), std::vector<std::string>()) << run.result.output;
    EXPECT_EQ(run.Value("command"), "9");
    EXPECT_EQ(WindowsValue(run, "bar"), "true");
    EXPECT_EQ(WindowsValue(run, "menu"), "\"bar/\"");
}

TEST(Menus, QueryAndRemoveFollowTheTree)
{
    WindowGame game;
    // Every result starts at a value the query must change. MenuRemove of "m/sub/" removes its
    // item a with it but leaves "m/b". Removing a path that was never made reports no error.
    // goneText starts as "x", so a query on the removed item has to clear it to an empty text.
    game.source = Game(
        "global int exists = -1\nglobal int visible = -1\nglobal int enabled = -1\n"
        "global int order = -1\nglobal int checked = -1\nglobal int id = -1\nglobal text label = \"\"\n"
        "global int gone = -1\nglobal text goneText = \"x\"\nglobal int kept = -1\nglobal int moved = -1",
        "    MenuItem MenuPath = \"m/sub/a\", Text = \"アイテム\", Order = 3, Enabled = 0, Checked = 1, "
        "CommandId = 42\n"
        "    MenuItem MenuPath = \"m/sub/a\", Order -= 10\n"
        "    MenuItem MenuPath = \"m/b\", Text = \"B\", Order = 1\n"
        "    MenuQuery Result = exists, MenuPath = \"m/sub/a\", Exists = 1\n"
        "    MenuQuery Result = visible, MenuPath = \"m/sub/a\", Visible = 1\n"
        "    MenuQuery Result = enabled, MenuPath = \"m/sub/a\", Enabled = 1\n"
        "    MenuQuery Result = order, MenuPath = \"m/sub/a\", Order = 1\n"
        "    MenuQuery Result = checked, MenuPath = \"m/sub/a\", Checked = 1\n"
        "    MenuQuery Result = id, MenuPath = \"m/sub/a\", CommandId = 1\n"
        "    MenuQuery Result = label, MenuPath = \"m/sub/a\", Text = 1\n"
        "    MenuRemove MenuPath = \"m/sub/\"\n"
        "    MenuRemove MenuPath = \"m/nothing/here\"\n"
        "    MenuQuery Result = gone, MenuPath = \"m/sub/a\", Exists = 1\n"
        "    MenuQuery Result = goneText, MenuPath = \"m/sub/a\", Text = 1\n"
        "    MenuQuery Result = kept, MenuPath = \"m/b\", Exists = 1");
    const auto run = PlayWindowGame(game);
    ASSERT_TRUE(run.compiled) << run.diagnostics;
    EXPECT_EQ(run.Errors(), std::vector<std::string>()) << run.result.output;
    EXPECT_EQ(run.Value("exists"), "1");
    EXPECT_EQ(run.Value("visible"), "1");
    EXPECT_EQ(run.Value("enabled"), "0");
    EXPECT_EQ(run.Value("order"), "1"); // subtracting never goes below 1
    EXPECT_EQ(run.Value("checked"), "1");
    EXPECT_EQ(run.Value("id"), "42");
    EXPECT_EQ(run.Value("label"), "アイテム");
    EXPECT_EQ(run.Value("gone"), "0");
    EXPECT_EQ(run.Value("goneText"), "");
    EXPECT_EQ(run.Value("kept"), "1");
}

// The player's maximise and minimise reach the scripts only when the window allows them.
TEST(WindowEvents, MaximiseAndMinimiseRequests)
{
    struct Case {
        const char* body;
        const char* input;
        const char* maximise;
        const char* minimise;
        const char* maximised;
    };
    // With no body, both requests reach the scripts and the window ends maximised. With both
    // requests disallowed, neither reaches the scripts and the window is not maximised.
    const Case cases[] = {
        { "", "5 maximize\n6 minimize\n", "1", "1", "true" },
        { "    WindowCommand Window = 0, MaximiseAllowed = 0, MinimiseAllowed = 0",
            "5 maximize\n6 minimize\n", "0", "0", "false" },
    };
    for (const auto& c : cases) {
        WindowGame game;
        game.source = Game("", c.body);
        game.input = c.input;
        const auto run = PlayWindowGame(game);
        ASSERT_TRUE(run.compiled) << run.diagnostics;
        EXPECT_EQ(WindowsValue(run, "maximise"), c.maximise) << c.body;
        EXPECT_EQ(WindowsValue(run, "minimise"), c.minimise) << c.body;
        EXPECT_EQ(WindowsValue(run, "maximised"), c.maximised) << c.body;
    }
}

} // namespace
} // namespace kesto::test
