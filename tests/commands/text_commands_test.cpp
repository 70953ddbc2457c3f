// The text and message commands through compiled scripts in the headless engine: a message
// typed into its layer while its task waits, the click that lets the task go on, the style
// and settings commands with their queries, and their errors.
#include "commands/text_commands.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/error_codes.hpp"
#include "commands/layer_edit_text.hpp"
#include "compiler/compiler.hpp"
#include "compiler/diagnostics.hpp"
#include "graphics/image_fixtures.hpp"
#include "graphics/layer.hpp"
#include "input/sampling.hpp"
#include "platform/cp932.hpp"
#include "platform/files.hpp"
#include "script/variables.hpp"
#include "support/game_run.hpp"
#include "support/temp_folder.hpp"

namespace kesto::commands {
namespace {

struct Game {
    compiler::CompileOutput output;
    std::unique_ptr<test::GameRun> run;

    int64_t Integer(const char* name) const
    {
        const compiler::CompiledVariable* variable = compiler::FindCompiledVariable(output, name);
        return variable ? script::ReadInteger(run->engine->vm, variable->number, 0) : -999;
    }
    std::string Text(const char* name) const
    {
        const compiler::CompiledVariable* variable = compiler::FindCompiledVariable(output, name);
        return variable ? platform::Cp932ToUtf8(script::ReadText(run->engine->vm, variable->number, 0))
                        : "<none>";
    }
    engine::Engine& Engine() const { return *run->engine; }
    graphics::LayerRecord* Layer(const char* path) const
    {
        return graphics::LayerOf(base::FindByPath(
            Engine().report, Engine().layers.Root(), std::string("W0/") + path, base::NodeKind::Leaf));
    }
    // Runs one frame with the left button pressed in it, as the window system reports it.
    void Click()
    {
        input::ButtonDown(Engine().input, 1);
        run->Step(1);
        input::ButtonUp(Engine().input, 1);
    }
};

// An opaque black 32-bit bitmap for the message layers.
std::vector<uint8_t> BlackBitmap(int width, int height)
{
    test::BmpSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitCount = 32;
    for (int i = 0; i < width * height; ++i) {
        test::Put32(spec.rows, 0xFF000000u);
    }
    return test::MakeBmp(spec);
}

// Compiles the source as script 0 and plays it for `frames` frames, with "window.bmp"
// (320 x 80) and "board.bmp" (100 x 40) in the game folder.
Game Play(const std::string& source, int frames)
{
    Game game;
    compiler::Diagnostics diagnostics;
    const compiler::CompileSource sources[] = { { "main.kts", source } };
    EXPECT_TRUE(compiler::CompileScripts(sources, game.output, diagnostics))
        << compiler::FormatDiagnostics(diagnostics);
    game.run = test::RunGameInProcess(game.output.game, 0);
    EXPECT_EQ(game.run->startResult, 0);
    game.run->folder.WriteFile("window.bmp", BlackBitmap(320, 80));
    game.run->folder.WriteFile("board.bmp", BlackBitmap(100, 40));
    game.run->Step(frames);
    return game;
}

// Opaque pixels of a colour other than the layer's black: the drawn text.
int InkPixels(const graphics::LayerRecord& layer)
{
    int count = 0;
    for (int y = 0; y < layer.Height(); ++y) {
        for (int x = 0; x < layer.Width(); ++x) {
            count += (layer.image.Row(y)[x] & 0xFFFFFF) != 0;
        }
    }
    return count;
}

TEST(MessageCommands, TaskWaitsForItsMessageAndGoesOnAfterTheClick)
{
    Game game = Play(R"(
global int before = 0
global int after = 0
global text kinds = ""
SYSTEM_START:
    LayerSet LayerPath = "window", ImageFile = "window.bmp", Order = 1
    MessageSettings LayerPath = "window", Delay = 0
    FontStyle Size = 24, Height = 24
    before = 1
    > こんにちは、{before}世界。
    > 二行目
    after = 1
    loop
        Wait Frames = 1
    end
)",
        4);
    engine::Engine& engine = game.Engine();
    const graphics::LayerRecord* layer = game.Layer("window");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(game.Integer("before"), 1);
    EXPECT_EQ(game.Integer("after"), 0);
    EXPECT_TRUE(engine.message.waiting);
    // Both lines typed, the second below the first.
    EXPECT_EQ(engine.message.penY, 24);
    EXPECT_GT(InkPixels(*layer), 200);
    EXPECT_EQ(std::string(engine.message.itemKinds.data()), "2222221222R222CRPE");
    game.run->Step(3);
    EXPECT_EQ(game.Integer("after"), 0);
    game.Click();
    game.run->Step(2);
    EXPECT_EQ(game.Integer("after"), 1);
    // The page item cleared the layer; the queue is empty again.
    EXPECT_EQ(InkPixels(*layer), 0);
    EXPECT_EQ(engine.message.itemCount, 0);
    EXPECT_TRUE(engine.report.history.empty());
}

TEST(MessageCommands, InactiveMessagesDoNotWait)
{
    Game game = Play(R"(
global int after = 0
global int active = -1
global int endPage = -1
SYSTEM_START:
    MessageSettings Active = 0, EndPage = 0
    MessageSettingsQuery Active, Result = active
    MessageSettingsQuery EndPage, Result = endPage
    > 見えない
    after = 1
    loop
        Wait Frames = 1
    end
)",
        3);
    EXPECT_EQ(game.Integer("after"), 1);
    EXPECT_EQ(game.Integer("active"), 0);
    EXPECT_EQ(game.Integer("endPage"), 0);
    EXPECT_EQ(game.Engine().message.itemCount, 0);
}

TEST(MessageCommands, DelayTypesOnTheFrameClock)
{
    Game game = Play(R"(
SYSTEM_START:
    LayerSet LayerPath = "window", ImageFile = "window.bmp", Order = 1
    MessageSettings LayerPath = "window", Delay = 100
    > あいうえおかきくけこ
    loop
        Wait Frames = 1
    end
)",
        2);
    const int first = game.Engine().message.textPosition;
    EXPECT_EQ(first, 2);
    game.run->Step(12); // about 200 ms at 60 frames a second
    const int later = game.Engine().message.textPosition;
    EXPECT_GE(later, 4);
    EXPECT_LE(later, 8);
    // A held Ctrl shows the rest and steps past the wait: the block is done.
    game.Engine().input.keys.keys[17].held = 5;
    game.run->Step(3);
    EXPECT_EQ(game.Engine().message.itemCount, 0);
}

TEST(FontCommands, StyleGoesToTheSlotAndTheMessageStyle)
{
    Game game = Play(R"(
global int size = 0
global int colour = 0
global int faces = 0
global int advance = 0
global int narrow = 0
global int japanese = -1
global text name = ""
SYSTEM_START:
    FontStyle Size = 200, Height = 30, Colour = 0x800000
    FontStyle Size += 100, Colour -= 0x900000
    FontStyleQuery Size, Result = size
    FontStyleQuery Colour, Result = colour
    FontStyleQuery FaceCount = 1, Result = faces
    FontStyleQuery Advance, Character = "漢字", Result = advance
    FontStyleQuery Advance, Character = "a", Result = narrow
    FontStyleQuery FaceName = 1, Result = name
    FontStyleQuery ScriptFlag = 1, Result = japanese
    FontStyle Slot = 3, Size = 12, Bold = 1
)",
        2);
    engine::Engine& engine = game.Engine();
    EXPECT_EQ(game.Integer("size"), 256);
    EXPECT_EQ(game.Integer("colour"), 0);
    EXPECT_EQ(game.Integer("faces"), static_cast<int64_t>(engine.fonts.faces.size()));
    EXPECT_EQ(game.Integer("advance"), 256);
    EXPECT_EQ(game.Integer("narrow"), 128);
    EXPECT_EQ(game.Text("name"), "IPAGothic");
    EXPECT_EQ(game.Integer("japanese"), 0);
    // Slot 3 took its style; the message style kept slot 0's, and slot 0 is current again.
    EXPECT_EQ(engine.fonts.slots[3].size, 12);
    EXPECT_EQ(engine.fonts.slots[3].bold, 1);
    EXPECT_EQ(engine.message.size, 256);
    EXPECT_EQ(engine.message.bold, 0);
    EXPECT_EQ(engine.fonts.currentSlot, 0);
    // The message text keeps its uniform colour: only the values given went into its style.
    EXPECT_EQ(engine.message.secondColour, -1);
    EXPECT_EQ(engine.fonts.slots[0].secondColour, 0xFFFFFF);
}

TEST(FontCommands, Errors)
{
    struct Case {
        const char* statement;
        base::ErrorCode code;
    };
    const Case cases[] = {
        { "FontStyle FaceNumber = number", base::kArgumentTooSmall },
        { "FontStyle FaceNumber = number + 100000", base::kFontNumberTooLarge },
        { "MessageSettings LayerPath = \"nowhere\"", base::kObjectMissing },
        { "MessageSettings LayerPath = \"no/where\"", base::kGroupMissing },
        { "FontStyleQuery FaceName = 1, Result = number", base::kWrongVariableType },
    };
    for (const Case& c : cases) {
        Game game = Play(std::string("global int number = 0\nSYSTEM_START:\n    ") + c.statement + "\n", 2);
        ASSERT_FALSE(game.Engine().report.history.empty()) << c.statement;
        EXPECT_EQ(game.Engine().report.history.front(), c.code) << c.statement;
    }
}

TEST(MessageCommands, TextBufferLimits)
{
    Game game = Play(R"(
global text long = ""
global int queued = 0
SYSTEM_START:
    repeat 1100
        long += "x"
    end
    > {long}
)",
        2);
    ASSERT_FALSE(game.Engine().report.history.empty());
    EXPECT_EQ(game.Engine().report.history.front(), base::kTextTooLong);
    EXPECT_EQ(game.Engine().message.textLength, 0);
}

// --text-log: each completed message as UTF-8 lines, a line item as a line break.
TEST(MessageCommands, CompletedMessagesGoToTheTextLog)
{
    Game game = Play(R"(
global int after = 0
SYSTEM_START:
    LayerSet LayerPath = "window", ImageFile = "window.bmp", Order = 1
    MessageSettings LayerPath = "window", EndWait = 0
    > 一行目
    > 二行目
    after = 7
    > {after}件
    loop
        Wait Frames = 1
    end
)",
        0);
    test::TempFolder logFolder;
    game.Engine().options.textLogPath = logFolder.Join("log.txt");
    StartTextService(game.Engine());
    game.run->Step(8);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(logFolder.Join("log.txt"), bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "一行目\n二行目\n7件\n");
}

// The text group of LayerEdit: the current slot's style, the advance added after each
// character, and the layer marked for composition.
TEST(LayerEditText, DrawsWithTheCurrentSlot)
{
    Game game = Play(
        "SYSTEM_START:\n    LayerSet LayerPath = \"board\", ImageFile = \"board.bmp\", Order = 1\n", 2);
    engine::Engine& engine = game.Engine();
    graphics::LayerRecord* layer = game.Layer("board");
    ASSERT_NE(layer, nullptr);
    text::FontSlot& slot = engine.fonts.slots[2];
    slot.size = 16;
    slot.height = 16;
    slot.colour = 0x00FF00;
    slot.secondColour = -1;
    slot.smoothing = 0;
    slot.blend = 1;
    SelectFontSlot(engine, 2);
    layer->changedThisFrame = false;
    const std::string text = platform::Utf8ToCp932("口a口");
    EXPECT_EQ(DrawTextIntoLayer(engine, *layer, text.data(), static_cast<int>(text.size()), 2, 4, 0), 0);
    // Ink in each cell: 2-17, 18-25 and 26-41; none past the last.
    const auto inkIn = [&](int from, int to) {
        int count = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = from; x <= to; ++x) {
                count += layer->image.Row(y)[x] == 0xFF00FF00u;
            }
        }
        return count;
    };
    EXPECT_GT(inkIn(2, 17), 10);
    EXPECT_GT(inkIn(18, 25), 3);
    EXPECT_GT(inkIn(26, 41), 10);
    EXPECT_EQ(inkIn(42, 99), 0);
    EXPECT_TRUE(graphics::LayerOf(engine.layers.Root()->firstChild)->changedThisFrame);
    SelectFontSlot(engine, 0);
    EXPECT_EQ(engine.fonts.currentSlot, 0);
}

// The text group of LayerEdit in a script: TextStyle picks the slot that FontStyle set, DrawText
// draws Text at Left/Top; DrawText without a Text does nothing and reports nothing.
TEST(LayerEditText, DrawTextThroughTheCommand)
{
    Game game = Play(
        "SYSTEM_START:\n"
        "    LayerSet LayerPath = \"board\", ImageFile = \"board.bmp\", Order = 1\n"
        "    Wait Frames = 1\n"
        "    FontStyle Slot = 3, Size = 16, Height = 16, Colour = 0x00FF00, Blend = 1, Smoothing = 0\n"
        "    LayerEdit Target = \"board\", TextStyle = 3, DrawText, Text = \"口a\", Left = 30, Top = 10\n"
        "    LayerEdit Target = \"board\", DrawText\n"
        "    loop\n"
        "        Wait Frames = 1\n"
        "    end\n",
        4);
    graphics::LayerRecord* layer = game.Layer("board");
    ASSERT_NE(layer, nullptr);
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < layer->Height(); ++y) {
        for (int x = 0; x < layer->Width(); ++x) {
            const bool ink = (layer->image.Row(y)[x] & 0xFFFFFFu) != 0;
            const bool inBox = x >= 30 && x < 30 + 16 + 8 && y >= 10 && y < 10 + 16;
            (inBox ? inside : outside) += ink;
        }
    }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
    // A LayerEdit that pastes nothing leaves slot 0 current again.
    EXPECT_EQ(game.Engine().fonts.currentSlot, 0);
    EXPECT_TRUE(game.Engine().report.history.empty());
}

} // namespace
} // namespace kesto::commands
