/*
 * Tests the layer commands (LayerSet, LayerRemove, LayerInfo) by building a one-script game from
 * instruction specs and playing it for two frames in the in-process engine. Bitmap makes 32-bit
 * BMP pictures, and Layer, Remove, Info, Number and Pos build the instructions. Play declares a
 * 32-element integer result array, starts the game, writes the pictures into its folder and only
 * then steps, so the pictures exist by the time the instructions run. Find and Result read back
 * the layer tree, the layer records and the result array, and each test compares the reported
 * error codes with the expected ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graphics/image_fixtures.hpp"
#include "graphics/layer.hpp"
#include "support/game_run.hpp"
#include "support/script_builders.hpp"

namespace kesto::graphics {
namespace {
using namespace base;
using namespace formats;

namespace w = formats::writer;
using test::Code;
using Errors = std::vector<base::ErrorCode>;

// Instruction slot numbers of the commands, and kResults, the variable number of the array that
// LayerInfo writes into.
constexpr uint8_t kLayerSetSlot = 1;
constexpr uint8_t kLayerRemoveSlot = 3;
constexpr uint8_t kLayerInfoSlot = 4;
constexpr uint8_t kSwitchesSlot = 13;
constexpr uint16_t kResults = 1000;
// Every element of the result array starts as this value, so a test can tell an element LayerInfo
// never wrote (LayerPointNeedsBothCoordinates relies on it).
constexpr int64_t kUnwritten = -77;

// LayerSet parameter indexes.
constexpr uint8_t kOpacity = 2, kPosX = 3, kPosY = 4, kOrder = 5, kWidth = 6, kHeight = 7, kFloat1 = 18,
                  kLevel = 23, kColour = 24, kKeepBuffer = 28, kImage = 29, kShare = 30, kAlpha = 31,
                  kExtra = 38;
// Operator codes given with a number argument: how the value combines with the layer's current
// one. In AppliesOperatorsAndClamps, PosX 7 then add 3 gives 10, and Float1 3 then multiply 2
// gives 6.0.
constexpr uint8_t kSet = 0, kAdd = 1, kSubtract = 2, kMultiply = 3, kDivide = 4;

// A pixel to set in Bitmap. The coordinates count from the top-left, the same way
// LayerRecord::image.Row(y)[x] reads them back.
struct Pixel {
    int x;
    int y;
    uint32_t value; // 0xAARRGGBB
};

// A 32-bit bitmap of the given size: every pixel `fill`, then the listed pixels.
std::vector<uint8_t> Bitmap(int width, int height, uint32_t fill, const std::vector<Pixel>& pixels = {})
{
    // The picture is held row-major with the top row first. width * height is multiplied in int
    // before the cast.
    std::vector<uint32_t> image(static_cast<size_t>(width * height), fill);
    for (const Pixel& p : pixels) {
        image[static_cast<size_t>(p.y * width + p.x)] = p.value;
    }
    test::BmpSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitCount = 32;
    // BMP rows are stored bottom-up, so the last row is written first. A Pixel at (1, 0) therefore
    // ends up in Row(0)[1] of the loaded layer.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            test::Put32(spec.rows, image[static_cast<size_t>(y * width + x)]);
        }
    }
    return test::MakeBmp(spec);
}

// Puts the layer path first, as text parameter 0, ahead of the caller's arguments.
w::InstructionSpec Layer(std::string_view path, std::vector<w::ArgumentSpec> arguments)
{
    arguments.insert(arguments.begin(), w::TextArgument(0, path));
    return { kLayerSetSlot, std::move(arguments) };
}

w::InstructionSpec Remove(std::string_view path)
{
    return { kLayerRemoveSlot, { w::TextArgument(0, path) } };
}

// LayerInfo into element `element` of the result array.
w::InstructionSpec Info(std::string_view path, int64_t element, std::vector<w::ArgumentSpec> arguments)
{
    arguments.insert(arguments.begin(), w::TextArgument(0, path));
    // Appends the result target, parameter 20, as the expression of result array element
    // `element`.
    arguments.push_back(Code(20, 1, w::Expression().ArrayStart(kResults).Integer(element).ArrayEnd()));
    return { kLayerInfoSlot, std::move(arguments) };
}

w::ArgumentSpec Number(uint8_t parameter, int64_t value, uint8_t op = kSet)
{
    return w::NumberArgument(parameter, value, op);
}

// A LayerInfo selector by its argument position (counted from 1).
w::ArgumentSpec Pos(uint8_t position, int64_t value)
{
    // Turns a 1-based argument position into the 0-based parameter index; for example, Pos(18, 1)
    // sets parameter 17 to 1.
    return w::NumberArgument(static_cast<uint8_t>(position - 1), value);
}

struct Image {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Writes the pictures into the game folder, then plays the script for two frames.
std::unique_ptr<test::GameRun> Play(
    std::vector<w::InstructionSpec> instructions, const std::vector<Image>& images)
{
    instructions.push_back(test::WaitFrames());
    w::GameSpec game;
    game.scripts.push_back({ "main.kts", { std::move(instructions) } });
    game.labels.push_back({ "SYSTEM_START", 0, 0 });
    // Result array: variable kResults of type 1 with 32 elements, each initialised to kUnwritten.
    // The tests use elements 0 to 19.
    w::DeclarationSpec results;
    results.variable = kResults;
    results.type = 1;
    results.dimensions = { 32 };
    results.integerValue = kUnwritten;
    game.declarations = { results };
    auto run = test::RunGameInProcess(game, 0);
    // The pictures are written after the game has started but before any frame runs, which is the
    // only time LayerSet can load them.
    for (const Image& image : images) {
        run->folder.WriteFile(image.name, image.bytes);
    }
    run->Step(2);
    return run;
}

// Script paths such as "a" end up under the main window's root "W0", so lookups here use "W0/a".
// `group` selects the Group node kind, and the tests look up groups only with it set.
base::ObjectNode* Find(test::GameRun& run, std::string_view path, bool group = false)
{
    return base::FindByPath(run.engine->report, run.engine->layers.Root(), path,
        group ? base::NodeKind::Group : base::NodeKind::Leaf);
}

// at() throws if the result array or the element is missing, instead of reading past the end.
int64_t Result(const test::GameRun& run, size_t element)
{
    return run.engine->vm.variables.records.at(kResults).integers.at(element);
}

// Opacity 300 clamps to 256 and -5 to 0, level 999 to 256, colour -1 to 0 and keepBuffer 5 to 1.
// PosY 0 times 4 stays 0, and Extra 9 divided by 0 is left at 9.
TEST(LayerSet, AppliesOperatorsAndClamps)
{
    const auto run = Play(
        {
            Layer("a",
                { w::TextArgument(kImage, "pic.bmp"), Number(kOrder, 5), Number(kOpacity, 300),
                    Number(kPosX, 7), Number(kLevel, 999), Number(kColour, -1), Number(kKeepBuffer, 5),
                    Number(kFloat1, 3), Number(kExtra, 9) }),
            Layer("a",
                { Number(kOrder, 10, kSubtract), Number(kPosX, 3, kAdd), Number(kPosY, 4, kMultiply),
                    Number(kFloat1, 2, kMultiply), Number(kExtra, 0, kDivide) }),
            Layer("b", { w::TextArgument(kImage, "pic.bmp"), Number(kOrder, 3), Number(kOpacity, -5) }),
        },
        { { "pic.bmp", Bitmap(4, 3, 0xFF102030) } });
    ASSERT_EQ(run->startResult, 0);
    EXPECT_EQ(run->errors(), Errors {});
    base::ObjectNode* a = Find(*run, "W0/a");
    ASSERT_NE(LayerOf(a), nullptr);
    const LayerRecord& layer = *LayerOf(a);
    // Order 5, less 10, ends at key 1.
    EXPECT_EQ(a->orderKey, 1);
    EXPECT_EQ(layer.opacity, 256);
    EXPECT_EQ(layer.x, 10);
    EXPECT_EQ(layer.y, 0);
    EXPECT_EQ(layer.level, 256);
    EXPECT_EQ(layer.colourValue, 0);
    EXPECT_EQ(layer.keepBuffer, 1);
    EXPECT_EQ(layer.floatValues[0], 6.0f);
    EXPECT_EQ(layer.extraValue, 9);
    EXPECT_EQ(layer.Width(), 4);
    EXPECT_EQ(layer.Height(), 3);
    // Row 2, column 3 is the bottom-right pixel of the 4x3 picture.
    EXPECT_EQ(layer.image.Row(2)[3], 0xFF102030u);
    EXPECT_EQ(LayerOf(Find(*run, "W0/b"))->opacity, 0);
    // Re-ordered to key 1, "a" now comes before "b" (key 3).
    EXPECT_EQ(Find(*run, "W0", true)->firstChild, a);
}

TEST(LayerSet, RefusedCreations)
{
    struct Case {
        const char* what;
        std::vector<w::InstructionSpec> script;
        Errors errors;
    };
    // Each script must report exactly the listed codes. The cases with no codes must also create
    // neither "a" nor "g".
    const Case cases[] = {
        { "no picture, check switch on", { Layer("a", { Number(kOpacity, 5), Number(kOrder, 1) }) },
            { 101230 } },
        { "no picture, check switch off",
            { { kSwitchesSlot, { Number(2, 0) } }, Layer("a", { Number(kOpacity, 5), Number(kOrder, 1) }) },
            {} },
        { "no order", { Layer("a", { w::TextArgument(kImage, "pic.bmp") }) }, { 100240 } },
        { "shared layer missing", { Layer("a", { w::TextArgument(kShare, "none"), Number(kOrder, 1) }) },
            { 101250 } },
        { "picture for a group", { Layer("g/", { w::TextArgument(kImage, "pic.bmp"), Number(kOrder, 1) }) },
            { 101280 } },
        { "group of width 0", { Layer("g/", { Number(kWidth, 0), Number(kHeight, 5), Number(kOrder, 1) }) },
            {} },
        { "group without order", { Layer("g/", { Number(kWidth, 4), Number(kHeight, 5) }) }, {} },
        { "leaf with only a width",
            { Layer("a", { w::TextArgument(kImage, "pic.bmp"), Number(kOrder, 1), Number(kWidth, 4) }) },
            { 100243 } },
        { "canvas without picture",
            { Layer("a", { w::TextArgument(kImage, "pic.bmp"), Number(kOrder, 1) }),
                Layer("a", { Number(kWidth, 4), Number(kHeight, 4) }) },
            { 100244 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = Play(c.script, { { "pic.bmp", Bitmap(2, 2, 0xFFFFFFFF) } });
        ASSERT_EQ(run->startResult, 0);
        EXPECT_EQ(run->errors(), c.errors);
        // When nothing is reported, the refused creation must also leave no layer or group behind.
        if (c.errors.empty()) {
            EXPECT_EQ(Find(*run, "W0/a"), nullptr);
            EXPECT_EQ(Find(*run, "W0/g", true), nullptr);
        }
    }
}

// "b" and "c" share the record of "a". After "a" and "c" are removed, "b" is the record's only
// user, and its pixel (1, 0), read by selector position 18, still gives 0x123456 without alpha.
TEST(LayerSet, SharedRecordsOutliveOneUser)
{
    const auto run = Play(
        {
            Layer("a", { w::TextArgument(kImage, "pic.bmp"), Number(kOrder, 1) }),
            Layer("b", { w::TextArgument(kShare, "a"), Number(kOrder, 2) }),
            Layer("c", { w::TextArgument(kShare, "a"), Number(kOrder, 3) }),
            Remove("a"),
            Remove("c"),
            Info("b", 0, { Pos(18, 1), Number(21, 1), Number(22, 0) }),
        },
        { { "pic.bmp", Bitmap(2, 1, 0xFF000000, { { 1, 0, 0xFF123456 } }) } });
    EXPECT_EQ(run->errors(), Errors {});
    EXPECT_EQ(Find(*run, "W0/a"), nullptr);
    EXPECT_EQ(Find(*run, "W0/c"), nullptr);
    const LayerRecord* b = LayerOf(Find(*run, "W0/b"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->useCount, 1);
    EXPECT_EQ(Result(*run, 0), 0x123456);
}

// Selector position 13 reads the group's width (8) and position 14 its height after the resize
// (9). Removing "g/" also removes "h", "c" and "d".
TEST(LayerSet, GroupsOwnBuffersAndRemoveTheirSubtrees)
{
    const auto run = Play(
        {
            Layer("g/", { Number(kWidth, 8), Number(kHeight, 6), Number(kOrder, 1) }),
            Layer("g/h/", { Number(kWidth, 2), Number(kHeight, 2), Number(kOrder, 1) }),
            Layer("g/h/c", { w::TextArgument(kImage, "pic.bmp"), Number(kOrder, 1) }),
            Layer("g/d", { w::TextArgument(kImage, "pic.bmp"), Number(kOrder, 2) }),
            Info("g/", 0, { Pos(13, 1) }),
            Layer("g/", { Number(kHeight, 9) }),
            Info("g/", 1, { Pos(14, 1) }),
            Remove("g/"),
        },
        { { "pic.bmp", Bitmap(2, 2, 0xFFFFFFFF) } });
    EXPECT_EQ(run->errors(), Errors {});
    EXPECT_EQ(Result(*run, 0), 8);
    EXPECT_EQ(Result(*run, 1), 9);
    EXPECT_EQ(Find(*run, "W0/g", true), nullptr);
    // The tree holds its root, "W0" and nothing else, and so does the store of records.
    EXPECT_EQ(run->engine->layers.Tree().NodeCount(), 2u);
    EXPECT_EQ(run->engine->layers.RecordCount(), 2u);
}

// Widening a group from 3x2 to 5x2 gives a buffer of the new size, cleared to 0 in every pixel.
TEST(LayerSet, GroupBufferFollowsItsSize)
{
    const auto run = Play({ Layer("g/", { Number(kWidth, 3), Number(kHeight, 2), Number(kOrder, 1) }),
                              Layer("g/", { Number(kWidth, 5) }) },
        {});
    const LayerRecord* g = LayerOf(Find(*run, "W0/g", true));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->Width(), 5);
    ASSERT_EQ(g->Height(), 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(g->image.Row(y)[x], 0u);
        }
    }
}

// A 3x1 canvas keeps the picture's top-left 2x1 and fills the extra column with opaque black. The
// picture's second row is dropped.
TEST(LayerSet, CanvasKeepsThePictureTopLeftOnBlack)
{
    const auto run = Play({ Layer("a",
                              { w::TextArgument(kImage, "pic.bmp"), Number(kOrder, 1), Number(kWidth, 3),
                                  Number(kHeight, 1) }) },
        { { "pic.bmp", Bitmap(2, 2, 0xFF0000FF, { { 1, 0, 0xFF00FF00 } }) } });
    EXPECT_EQ(run->errors(), Errors {});
    const LayerRecord* a = LayerOf(Find(*run, "W0/a"));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->Width(), 3);
    ASSERT_EQ(a->Height(), 1);
    EXPECT_EQ(a->image.Row(0)[0], 0xFF0000FFu);
    EXPECT_EQ(a->image.Row(0)[1], 0xFF00FF00u);
    EXPECT_EQ(a->image.Row(0)[2], 0xFF000000u);
}

// The blue channel of "m" becomes the alpha of "a": 0x40 and 0xC0 over 0x112233.
TEST(LayerSet, AlphaFromAnotherLayersBlue)
{
    const auto run = Play({ Layer("a", { w::TextArgument(kImage, "pic.bmp"), Number(kOrder, 1) }),
                              Layer("m", { w::TextArgument(kImage, "mask.bmp"), Number(kOrder, 2) }),
                              Layer("a", { w::TextArgument(kAlpha, "m") }) },
        { { "pic.bmp", Bitmap(2, 1, 0xFF112233) },
            { "mask.bmp", Bitmap(2, 1, 0xFF000040, { { 1, 0, 0xFF0000C0 } }) } });
    EXPECT_EQ(run->errors(), Errors {});
    const LayerRecord* a = LayerOf(Find(*run, "W0/a"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->image.hasAlpha);
    EXPECT_EQ(a->image.Row(0)[0], 0x40112233u);
    EXPECT_EQ(a->image.Row(0)[1], 0xC0112233u);

    // A 1x1 mask against the 2x1 picture gives one message and ends the game, leaving the pixels
    // of "a" opaque as loaded.
    const auto mismatch = Play({ Layer("a", { w::TextArgument(kImage, "pic.bmp"), Number(kOrder, 1) }),
                                   Layer("m", { w::TextArgument(kImage, "mask.bmp"), Number(kOrder, 2) }),
                                   Layer("a", { w::TextArgument(kAlpha, "m") }) },
        { { "pic.bmp", Bitmap(2, 1, 0xFF112233) }, { "mask.bmp", Bitmap(1, 1, 0xFF000040) } });
    EXPECT_EQ(mismatch->messages().size(), 1u);
    EXPECT_TRUE(mismatch->ended);
    EXPECT_EQ(LayerOf(Find(*mismatch, "W0/a"))->image.Row(0)[0], 0xFF112233u);
}

// The expected values below follow from these pictures, read at window or layer points through the
// various selectors.
TEST(LayerInfo, SelectorsAndPoints)
{
    // "p" sits at (10, 20) in the window: white opaque at its (1, 0), half-transparent red at
    // (0, 1); "box" has one visible pixel at (5, 7).
    const auto run = Play(
        {
            Layer("p",
                { w::TextArgument(kImage, "p.bmp"), Number(kOrder, 1), Number(kPosX, 10),
                    Number(kPosY, 20) }),
            Layer("box", { w::TextArgument(kImage, "box.bmp"), Number(kOrder, 2) }),
            Info("p", 0, { Pos(17, 0), Number(21, 11), Number(22, 20) }),
            Info("p", 1, { Pos(16, 0), Number(21, 11), Number(22, 20) }),
            Info("p", 2, { Pos(17, 0), Number(21, 5), Number(22, 5) }),
            Info("p", 3, { Pos(16, 0), Number(21, 5), Number(22, 5) }),
            Info("p", 4, { Pos(17, 0), Number(21, 10), Number(22, 21) }),
            Info("p", 5, { Pos(15, -4), Number(21, 10), Number(22, 21) }),
            Info("p", 6, { Pos(17, 1) }),
            Info("p", 7, { Pos(16, 0), Number(21, -1), Number(22, 0) }),
            Info("p", 8, { Pos(18, 1), Number(21, 1), Number(22, 0) }),
            Info("p", 9, { Pos(18, 1), Number(21, 2), Number(22, 0) }),
            Info("box", 10, { Pos(19, 1), Number(21, 3) }),
            Info("box", 11, { Pos(19, 1), Number(21, 1) }),
            Info("box", 12, { Pos(19, 1), Number(21, 2) }),
            Info("box", 13, { Pos(19, 1), Number(21, 4) }),
            Info("box", 14, { Pos(19, 1), Number(21, 5) }),
            Info("p", 15, { Pos(19, 1), Number(21, 1) }),
            Info("missing", 16, { Pos(2, 1) }),
            Info("p", 17, { Pos(2, 1) }),
            Info("p", 18, { Pos(5, 1), Pos(13, 1), Pos(3, 1) }),
            Info("p", 19, {}),
        },
        { { "p.bmp", Bitmap(2, 2, 0xFF000000, { { 1, 0, 0xFFFFFFFF }, { 0, 1, 0x80FF0000 } }) },
            { "box.bmp", Bitmap(8, 9, 0x00000000, { { 5, 7, 0xFF010203 } }) } });
    EXPECT_EQ(run->errors(), Errors {});
    // Element 0 is white read whole, 0xFFFFFFFF as a signed 32-bit value (-1). Element 4 is the
    // half-transparent red, which is negative for the same reason.
    const struct {
        size_t element;
        int64_t value;
    } expected[] = {
        { 0, -1 }, // opaque white read whole
        { 1, 255 },
        { 2, -1 }, // outside the layer
        { 3, -1 },
        { 4, static_cast<int32_t>(0x80FF0000u) },
        { 5, 0xFF0000 }, // window -4 is clamped to 0
        { 6, -1 }, // the mouse of window 1 is outside its empty size
        { 7, -1 }, // outside the window
        { 8, 0xFFFFFF },
        { 9, -1 },
        { 10, 5 },
        { 11, 7 },
        { 12, 7 },
        { 13, 5 },
        { 14, 0 },
        { 15, 0 }, // opaque everywhere: the top row is 0
        { 16, 0 },
        { 17, 1 },
        { 18, 1 }, // "Visible" (position 3) comes before "PosX" and "BlendMode"
        { 19, 0 },
    };
    for (const auto& e : expected) {
        EXPECT_EQ(Result(*run, e.element), e.value) << "element " << e.element;
    }
}

// Selector position 18 with an x but no y reports 101295 and leaves the result element at
// kUnwritten.
TEST(LayerInfo, LayerPointNeedsBothCoordinates)
{
    const auto run = Play({ Layer("p", { w::TextArgument(kImage, "p.bmp"), Number(kOrder, 1) }),
                              Info("p", 0, { Pos(18, 1), Number(21, 0) }) },
        { { "p.bmp", Bitmap(1, 1, 0xFFFFFFFF) } });
    EXPECT_EQ(run->errors(), Errors { 101295 });
    EXPECT_EQ(Result(*run, 0), kUnwritten);
}

// Without any command, the root layer of "W0" exists at start-up, marked as a window root and
// sized like window 0.
TEST(Layers, MainWindowRootLayerAtStartUp)
{
    const auto run = Play({}, {});
    ASSERT_EQ(run->startResult, 0);
    const LayerRecord* w0 = LayerOf(Find(*run, "W0", true));
    ASSERT_NE(w0, nullptr);
    EXPECT_TRUE(w0->windowRoot);
    EXPECT_EQ(w0->Width(), run->engine->windows[0].width);
    EXPECT_EQ(w0->Height(), run->engine->windows[0].height);
    EXPECT_NE(LayerOf(run->engine->layers.Root()), nullptr);
}

// Loading a picture may take long, so LayerSet restarts the frame deadline after it, whether
// the picture was found or not: the frame is paced from the load, not from a deadline long past.
TEST(LayerSet, LoadingAPictureRestartsTheFrameDeadline)
{
    struct Case {
        const char* what;
        w::InstructionSpec instruction;
        bool restarted;
    };
    const Case cases[] = {
        { "found", Layer("a", { w::TextArgument(kImage, "pic.bmp"), Number(kOrder, 1) }), true },
        { "missing", Layer("a", { w::TextArgument(kImage, "missing.png"), Number(kOrder, 1) }), true },
        { "no name", Layer("a", { w::TextArgument(kImage, ""), Number(kOrder, 1) }), true },
        { "group", Layer("g/", { Number(kWidth, 2), Number(kHeight, 2), Number(kOrder, 1) }), false },
    };
    for (const Case& c : cases) {
        // Each case builds its own game, so every deadline check starts from a fresh engine.
        w::GameSpec game;
        game.scripts.push_back({ "main.kts", { { c.instruction, test::WaitFrames() } } });
        game.labels.push_back({ "SYSTEM_START", 0, 0 });
        auto run = test::RunGameInProcess(game, 0);
        ASSERT_EQ(run->startResult, 0) << c.what;
        run->folder.WriteFile("pic.bmp", Bitmap(1, 1, 0xFFFFFFFF));
        engine::Engine& engine = *run->engine;
        // The deadline base is moved 10000 ms into the past, so a frame that is not restarted does
        // not wait. frameTime passes `start` only when LayerSet restarts the deadline during the
        // step.
        const uint32_t start = engine.backend.NowMs();
        // A frame paced from a deadline this far behind does not wait; one paced from a
        // deadline restarted now waits out its length on the virtual clock.
        engine.loop.deadlineBase = start - 10000;
        run->Step(1);
        EXPECT_EQ(run->errors(), Errors {}) << c.what;
        // Creating a group loads no picture, so its frame stays paced from the old deadline.
        EXPECT_EQ(engine.loop.frameTime > start, c.restarted) << c.what;
    }
}

} // namespace
} // namespace kesto::graphics
