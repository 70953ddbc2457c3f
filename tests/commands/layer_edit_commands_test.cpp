// LayerEdit through compiled scripts played by the headless engine: pictures are loaded from
// bitmaps written into the game folder, edited by the command, and the layers' pixels read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error_codes.hpp"
#include "graphics/image_fixtures.hpp"
#include "graphics/layer.hpp"
#include "platform/cp932.hpp"
#include "support/game_run.hpp"
#include "support/script_builders.hpp"

namespace kesto::graphics {
namespace {

namespace w = formats::writer;
namespace p = formats::parameter;
using Errors = std::vector<base::ErrorCode>;
using Pixels = std::vector<uint32_t>;

constexpr uint8_t kLayerSetSlot = formats::slot::kLayerSet;
constexpr uint8_t kLayerEditSlot = formats::slot::kLayerEdit;

// A 32-bit bitmap (its fourth byte the alpha) or a 24-bit one, rows top to bottom in `pixels`.
std::vector<uint8_t> Bitmap(int width, int height, const Pixels& pixels, bool alpha = true)
{
    // Rows are written from the last one up, the order of a bottom-up BMP, while `pixels` stays
    // top to bottom, so every caller indexes it as y * width + x.
    test::BmpSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitCount = alpha ? 32 : 24;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t value = pixels[static_cast<size_t>(y * width + x)];
            if (alpha) {
                // In 32-bit mode the whole value goes to Put32 as one word, alpha included, so a
                // pixel written here is compared as the same value when the layer is read back.
                test::Put32(spec.rows, value);
            } else {
                // In 24-bit mode only B, G and R are stored, lowest byte first, and the top byte
                // is dropped; such pictures come back opaque, as the blur test's 0x00001E reading
                // as 0xFF00001E shows.
                spec.rows.push_back(static_cast<uint8_t>(value));
                spec.rows.push_back(static_cast<uint8_t>(value >> 8));
                spec.rows.push_back(static_cast<uint8_t>(value >> 16));
            }
        }
        // Each 24-bit row is padded with zeros to a multiple of 4 bytes. Every earlier row already
        // ends on such a multiple, so testing the total size pads only the current row; a width of
        // 3 gives 9 bytes plus 3 of padding.
        while (!alpha && spec.rows.size() % 4 != 0) {
            spec.rows.push_back(0);
        }
    }
    return test::MakeBmp(spec);
}

// One value for every pixel, in the same row-major order that Bitmap reads.
Pixels Filled(int width, int height, uint32_t value)
{
    return Pixels(static_cast<size_t>(width * height), value);
}

// Distinct opaque pixels: B = x, G = y, R = a tag.
Pixels Gradient(int width, int height, uint32_t tag = 0x40)
{
    // Row-major like Bitmap expects, so index y * width + x has B = x and G = y; each stays inside
    // its byte only while width and height are at most 256, the largest used here.
    Pixels pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(
                0xFF000000u | tag << 16 | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(x));
        }
    }
    return pixels;
}

// A file written into the game folder before the script runs: `name` is its file name there and
// `bytes` its whole contents.
struct Image {
    std::string name;
    std::vector<uint8_t> bytes;
};

// A LayerSet instruction that loads `file` into the layer at `path`. Paths are given without a
// window prefix and read back under W0/. Order defaults to 1, and the tests pass other orders only
// where the order of siblings is checked.
w::InstructionSpec Load(std::string_view path, std::string_view file, int64_t order = 1)
{
    return { kLayerSetSlot,
        { w::TextArgument(p::kLayerSetLayerPath, path), w::TextArgument(p::kLayerSetImageFile, file),
            w::NumberArgument(p::kLayerSetOrder, order) } };
}

// The target is inserted ahead of the caller's arguments. Operation flags keep the order the
// caller lists them in, which matters in the one refused-arguments case that gives two operations.
w::InstructionSpec Edit(std::string_view target, std::vector<w::ArgumentSpec> arguments)
{
    arguments.insert(arguments.begin(), w::TextArgument(p::kLayerEditTarget, target));
    return { kLayerEditSlot, std::move(arguments) };
}

// Turns on an operation by giving its parameter the value 1; the parameter id is narrowed to the
// byte the writer takes.
w::ArgumentSpec Flag(int parameter)
{
    return w::NumberArgument(static_cast<uint8_t>(parameter), 1);
}

// Any numbered LayerEdit argument: area edges, output sizes, or a mode such as ScaleReduce 3 or
// Rotate 2, where the number picks a variant rather than switching it on.
w::ArgumentSpec Value(int parameter, int64_t value)
{
    return w::NumberArgument(static_cast<uint8_t>(parameter), value);
}

// The operation's one numeric parameter. Its meaning depends on the operation: a level for
// brightness, a colour for the fills, a radius for blur, an angle for rotation, an edge mask for
// trim.
w::ArgumentSpec Param(int64_t value)
{
    return Value(p::kLayerEditParam, value);
}

// Names the layer that receives the result; without it the whole-image effects write back into the
// target.
w::ArgumentSpec Output(std::string_view path)
{
    return w::TextArgument(p::kLayerEditOutput, path);
}

// Builds a game with one script and the SYSTEM_START label, starts it in process, then writes the
// images into its folder and steps it. The images are written only after RunGameInProcess returns,
// and before any Step.
std::unique_ptr<test::GameRun> Play(
    std::vector<w::InstructionSpec> instructions, const std::vector<Image>& images)
{
    // Appended after every test instruction, so the script waits once all the edits have been
    // issued.
    instructions.push_back(test::WaitFrames());
    w::GameSpec game;
    game.scripts.push_back({ "main.kts", { std::move(instructions) } });
    game.labels.push_back({ "SYSTEM_START", 0, 0 });
    auto run = test::RunGameInProcess(game, 0);
    for (const Image& image : images) {
        run->folder.WriteFile(image.name, image.bytes);
    }
    // Three steps play the script; ShrinkingRedrawsTheOldArea steps three more after this returns.
    run->Step(3);
    return run;
}

// Looks up a leaf by its full path such as W0/t3 and hands it to LayerOf. MissingTargetDoesNothing
// expects null for a layer that was never made, so callers that dereference the result rely on the
// layer existing.
const LayerRecord* Layer(test::GameRun& run, std::string_view path)
{
    return LayerOf(
        base::FindByPath(run.engine->report, run.engine->layers.Root(), path, base::NodeKind::Leaf));
}

// Copies Width() * Height() words from the start of the buffer, which reads the picture row-major
// with no gap between rows. A layer without pixels gives an empty vector, which no expected
// picture of one or more pixels equals.
Pixels PixelsOf(const LayerRecord& layer)
{
    if (!layer.image.pixels) {
        return {};
    }
    const uint32_t* data = layer.image.pixels.data();
    return Pixels(data, data + static_cast<size_t>(layer.Width()) * static_cast<size_t>(layer.Height()));
}

// ---- Per-pixel colour effects -------------------------------------------------------------------

// Two pixels, each case worked out by hand from the effect's formula:
// a = 0xFF102030 (B 48, G 32, R 16, opaque), b = 0x80C86432 (B 50, G 100, R 200, alpha 128).
TEST(LayerEdit, ColourEffectsFollowTheirFormulas)
{
    // `a` and `b` are the two pixels expected after the effect, in the order of the loaded
    // picture, so a flip shows up as the two swapped.
    struct Case {
        const char* what;
        int operation;
        int64_t param;
        uint32_t a;
        uint32_t b;
    };
    // Worked examples: brightness 0 takes 128 from each colour byte and clamps at 0, so b's R 200
    // becomes 72 = 0x48 while G and B fall to 0. Brightness 256 adds 128 and clamps at 255, so a
    // becomes 0x90A0B0 and b's R 328 saturates to 0xFF. Negative XORs the colour with 0xFFFFFF and
    // keeps alpha. Fill opaque keeps the colour of 0x77123456 but forces alpha to 0xFF.
    const Case cases[] = {
        { "brightness 128 is neutral", p::kLayerEditBrightness, 128, 0xFF102030, 0x80C86432 },
        { "brightness 0 takes 128 away", p::kLayerEditBrightness, 0, 0xFF000000, 0x80480000 },
        { "brightness 256 adds 128", p::kLayerEditBrightness, 256, 0xFF90A0B0, 0x80FFE4B2 },
        { "negative", p::kLayerEditNegative, 0, 0xFFEFDFCF, 0x80379BCD },
        { "balance 0x808080 is neutral", p::kLayerEditColorBalance, 0x808080, 0xFF102030, 0x80C86432 },
        { "balance 0 clears the colour", p::kLayerEditColorBalance, 0, 0xFF000000, 0x80000000 },
        { "balance lifts red only", p::kLayerEditColorBalance, 0xFF8080, 0xFFFD2030, 0x80FE6432 },
        { "sepia", p::kLayerEditSepia, 0, 0xFF2E1C00, 0x808E7B4F },
        { "saturation 128 is neutral", p::kLayerEditSaturation, 128, 0xFF102030, 0x80C86432 },
        { "saturation 0 is grey", p::kLayerEditSaturation, 0, 0xFF202020, 0x80747474 },
        // b would leave the range on two channels: its factor shrinks to 83 of 128.
        { "saturation 256 with the factor reduced", p::kLayerEditSaturation, 256, 0xFF002040, 0x80FE5907 },
        { "threshold", p::kLayerEditThreshold, 100, 0xFF000000, 0x80FFFFFF },
        { "fill opaque", p::kLayerEditFillOpaque, 0x77123456, 0xFF123456, 0xFF123456 },
        { "fill alpha", p::kLayerEditFillAlpha, 0x40, 0x40102030, 0x40C86432 },
        { "fill colour", p::kLayerEditFillColor, 0x80ABCDEF, 0x80ABCDEF, 0x80ABCDEF },
        { "flip horizontal", p::kLayerEditFlipHorizontal, 0, 0x80C86432, 0xFF102030 },
        { "flip vertical of one row", p::kLayerEditFlipVertical, 0, 0xFF102030, 0x80C86432 },
    };
    // Each case gets its own layer t0, t1 … loaded from the same two-pixel picture, so one run
    // checks every case and no effect sees another's output.
    std::vector<w::InstructionSpec> script;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "t" + std::to_string(i);
        script.push_back(Load(name, "ab.bmp"));
        script.push_back(Edit(name, { Param(cases[i].param), Flag(cases[i].operation) }));
    }
    // A 2 x 1 picture with alpha: one opaque pixel and one at alpha 0x80, so the cases can show
    // whether an effect keeps or changes alpha.
    const auto run = Play(script, { { "ab.bmp", Bitmap(2, 1, { 0xFF102030, 0x80C86432 }) } });
    ASSERT_EQ(run->startResult, 0);
    // Every parameter above is in range, so no case may report an error.
    EXPECT_EQ(run->errors(), Errors {});
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const LayerRecord* layer = Layer(*run, "W0/t" + std::to_string(i));
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(PixelsOf(*layer), (Pixels { cases[i].a, cases[i].b }));
    }
}

// The fills decide the has-alpha flag from what they leave behind.
TEST(LayerEdit, FillsSetTheAlphaFlag)
{
    // Only opaqueAlpha, whose fill gives the whole picture alpha 255, expects the flag off.
    // partAlpha gets the same alpha 255 limited by Right 0 and expects the flag set. halfColour
    // fills with alpha 0x80 and must set it.
    const auto run = Play(
        {
            Load("opaqueAlpha", "pic.bmp"),
            Edit("opaqueAlpha", { Param(255), Flag(p::kLayerEditFillAlpha) }),
            Load("halfColour", "pic.bmp"),
            Edit("halfColour", { Param(0x80112233), Flag(p::kLayerEditFillColor) }),
            Load("partAlpha", "pic.bmp"),
            Edit("partAlpha", { Param(255), Value(p::kLayerEditRight, 0), Flag(p::kLayerEditFillAlpha) }),
        },
        { { "pic.bmp", Bitmap(2, 2, Filled(2, 2, 0xFF808080)) } });
    EXPECT_EQ(run->errors(), Errors {});
    EXPECT_FALSE(Layer(*run, "W0/opaqueAlpha")->image.hasAlpha);
    EXPECT_TRUE(Layer(*run, "W0/halfColour")->image.hasAlpha);
    EXPECT_TRUE(Layer(*run, "W0/partAlpha")->image.hasAlpha);
}

// Whole-image effects keep the picture's size and change only the area; the other effects
// make a picture of the area's size, into the output layer when one is named.
TEST(LayerEdit, AreaAndOutput)
{
    // src is edited twice, each time into an output, so its own pixels must stay unchanged.
    // Threshold is a whole-image effect and keeps the full 4 x 4 size, while Negative and
    // CopyPixels produce pictures the size of their area.
    const auto run = Play(
        {
            Load("src", "pic.bmp"),
            Edit("src",
                { Output("thresholded"), Param(1), Value(p::kLayerEditLeft, 2), Value(p::kLayerEditTop, 1),
                    Flag(p::kLayerEditThreshold) }),
            Edit("src",
                { Output("negative"), Value(p::kLayerEditLeft, 1), Value(p::kLayerEditTop, 2),
                    Value(p::kLayerEditRight, 2), Flag(p::kLayerEditNegative) }),
            Load("inPlace", "pic.bmp"),
            Edit("inPlace", { Param(1), Value(p::kLayerEditLeft, 3), Flag(p::kLayerEditThreshold) }),
            // Area values past the picture are clamped into it.
            Load("clamped", "pic.bmp"),
            Edit("clamped",
                { Value(p::kLayerEditLeft, -5), Value(p::kLayerEditRight, 99), Value(p::kLayerEditTop, 3),
                    Flag(p::kLayerEditCopyPixels), Output("clampedCopy") }),
        },
        { { "pic.bmp", Bitmap(4, 4, Gradient(4, 4)) } });
    ASSERT_EQ(run->errors(), Errors {});
    // Both edits of src named an output, so the source must come back exactly as loaded.
    const Pixels source = Gradient(4, 4);
    EXPECT_EQ(PixelsOf(*Layer(*run, "W0/src")), source);

    // Left 2 and Top 1 with no Right or Bottom run the area to the picture's edges. Inside it,
    // parameter 1 turns every gradient pixel white; outside it the output is a copy of the source.
    Pixels thresholded = source;
    for (int y = 1; y < 4; ++y) {
        for (int x = 2; x < 4; ++x) {
            thresholded[static_cast<size_t>(y * 4 + x)] = 0xFFFFFFFF;
        }
    }
    const LayerRecord& full = *Layer(*run, "W0/thresholded");
    EXPECT_EQ(full.Width(), 4);
    EXPECT_EQ(PixelsOf(full), thresholded);

    const LayerRecord& negative = *Layer(*run, "W0/negative");
    EXPECT_EQ(negative.Width(), 2);
    EXPECT_EQ(negative.Height(), 2);
    // Right is inclusive: Left 1 to Right 2 covers two columns, and Top 2 without Bottom runs to
    // row 3. That selects indices 9, 10, 13 and 14 (row * 4 + column), inverted with their alpha
    // kept.
    EXPECT_EQ(PixelsOf(negative),
        (Pixels {
            source[9] ^ 0xFFFFFF, source[10] ^ 0xFFFFFF, source[13] ^ 0xFFFFFF, source[14] ^ 0xFFFFFF }));

    const LayerRecord& inPlace = *Layer(*run, "W0/inPlace");
    EXPECT_EQ(inPlace.Width(), 4);
    // Left 3 leaves only column 3 in the area, so index 3 turns white and index 2 keeps its source
    // value.
    EXPECT_EQ(PixelsOf(inPlace)[3], 0xFFFFFFFFu);
    EXPECT_EQ(PixelsOf(inPlace)[2], source[2]);

    // Left -5 clamps to 0, Right 99 to 3, and Top 3 leaves only the last row, so the copy is 4 x 1
    // and holds source indices 12 to 15.
    const LayerRecord& clamped = *Layer(*run, "W0/clampedCopy");
    EXPECT_EQ(clamped.Width(), 4);
    EXPECT_EQ(clamped.Height(), 1);
    EXPECT_EQ(PixelsOf(clamped), Pixels(source.begin() + 12, source.end()));
}

// The blur's window shrinks at the area's edges instead of repeating the edge pixels, and a
// blurred area becomes a picture of its own size.
TEST(LayerEdit, BlurWindowsShrinkAtTheEdges)
{
    // row.bmp is 24-bit, so it loads opaque with blue 0, 30 and 90. In the alpha picture, alpha
    // 0x10 and 0x30 average to 0x20 and blue 0 and 2 average to 1, which gives 0x20000001 for both
    // pixels.
    const auto run = Play(
        {
            Load("row", "row.bmp"),
            Edit("row", { Param(1), Flag(p::kLayerEditBlur) }),
            Load("part", "row.bmp"),
            Edit("part", { Param(1), Value(p::kLayerEditLeft, 1), Flag(p::kLayerEditBlur) }),
            Load("alpha", "alpha.bmp"),
            Edit("alpha", { Param(0), Flag(p::kLayerEditBlur) }),
        },
        { { "row.bmp", Bitmap(3, 1, { 0x000000, 0x00001E, 0x00005A }, false) },
            { "alpha.bmp", Bitmap(2, 1, { 0x10000000, 0x30000002 }) } });
    // In the row picture, window [0, 1] gives (0 + 30) / 2 = 15 = 0x0F, window [0, 2] gives 120 /
    // 3 = 40 = 0x28, and window [1, 2] gives 60 = 0x3C. The part result has only two pixels
    // because a blurred area becomes a picture of its own size.
    ASSERT_EQ(run->errors(), Errors {});
    // Windows [0, 1], [0, 2] and [1, 2]: (0 + 30) / 2, 120 / 3, 120 / 2.
    EXPECT_EQ(PixelsOf(*Layer(*run, "W0/row")), (Pixels { 0xFF00000F, 0xFF000028, 0xFF00003C }));
    // The area starts at column 1: its own edge there, so (30 + 90) / 2 and again 120 / 2.
    EXPECT_EQ(PixelsOf(*Layer(*run, "W0/part")), (Pixels { 0xFF00003C, 0xFF00003C }));
    // A picture with alpha has its alpha averaged too; a parameter of 0 is radius 1.
    EXPECT_EQ(PixelsOf(*Layer(*run, "W0/alpha")), (Pixels { 0x20000001, 0x20000001 }));
}

// The mosaic grid is anchored at the picture's centre: with 6 columns and blocks of 4 the
// first block is the 3 columns left of the centre.
TEST(LayerEdit, MosaicBlocksAreAnchoredAtTheCentre)
{
    // The centre is column 3. The block to its left covers columns 0 to 2, whose blues 0, 3 and 6
    // average to 3. The next block would span columns 3 to 6 but is cut at column 5, so 9, 12 and
    // 15 average to 12 = 0x0C.
    const auto run = Play({ Load("m", "m.bmp"), Edit("m", { Param(4), Flag(p::kLayerEditMosaic) }) },
        { { "m.bmp",
            Bitmap(6, 1, { 0xFF000000, 0xFF000003, 0xFF000006, 0xFF000009, 0xFF00000C, 0xFF00000F }) } });
    ASSERT_EQ(run->errors(), Errors {});
    EXPECT_EQ(PixelsOf(*Layer(*run, "W0/m")),
        (Pixels { 0xFF000003, 0xFF000003, 0xFF000003, 0xFF00000C, 0xFF00000C, 0xFF00000C }));
}

// The shuffle only moves colours inside 2 x 2 blocks: alpha stays with its place and every
// colour of a block stays in that block.
TEST(LayerEdit, ShuffleMovesColoursWithinBlocks)
{
    // Each pixel gets its own alpha 0x80 + i, so the test can tell whether an alpha travelled with
    // a colour.
    Pixels source = Gradient(4, 4);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = (source[i] & 0x00FFFFFF) | static_cast<uint32_t>(0x80 + i) << 24;
    }
    const auto run = Play({ Load("s", "s.bmp"), Edit("s", { Param(2), Flag(p::kLayerEditShuffle) }) },
        { { "s.bmp", Bitmap(4, 4, source) } });
    ASSERT_EQ(run->errors(), Errors {});
    const Pixels result = PixelsOf(*Layer(*run, "W0/s"));
    ASSERT_EQ(result.size(), 16u);
    // Visits the four 2 x 2 blocks; inside a block, i / 2 picks the row and i % 2 the column.
    for (int by = 0; by < 4; by += 2) {
        for (int bx = 0; bx < 4; bx += 2) {
            std::vector<uint32_t> before;
            std::vector<uint32_t> after;
            for (int i = 0; i < 4; ++i) {
                const size_t at = static_cast<size_t>((by + i / 2) * 4 + bx + i % 2);
                EXPECT_EQ(result[at] >> 24, source[at] >> 24);
                before.push_back(source[at] & 0xFFFFFF);
                after.push_back(result[at] & 0xFFFFFF);
            }
            // Sorting drops where each colour went inside the block, so only the set of colours
            // has to match.
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            EXPECT_EQ(before, after);
        }
    }
}

// ---- Argument checks -----------------------------------------------------------------------------

TEST(LayerEdit, RefusedArguments)
{
    // Any area value refuses the mosaic; Left 1 stands for a value given for the area.
    const int64_t kArea = p::kLayerEditLeft;
    struct Case {
        const char* what;
        std::vector<w::ArgumentSpec> arguments;
        Errors errors;
    };
    // The refusals each have their own code: kAreaRefused1 to 4 and kOutputRequired1 to 3 name
    // which operation refused an area or lacked an output. A trailing slash, as in g/, names a
    // group, which an output may not be. ScaleReduce is used with modes 3 and 4 in
    // ResamplingModes; mode 5 is refused.
    const Case cases[] = {
        { "output names a group", { Output("g/"), Flag(p::kLayerEditNegative) }, { base::kOutputIsGroup } },
        { "output under a missing group", { Output("none/x"), Flag(p::kLayerEditNegative) },
            { base::kGroupMissing } },
        { "brightness above 256", { Param(257), Flag(p::kLayerEditBrightness) },
            { base::kArgumentOutOfRange } },
        { "negative parameter above 1", { Param(2), Flag(p::kLayerEditNegative) },
            { base::kArgumentOutOfRange } },
        { "balance above 0xFFFFFF", { Param(0x1000000), Flag(p::kLayerEditColorBalance) },
            { base::kArgumentOutOfRange } },
        // The low 32 bits are compared unsigned: -1 is far above 256.
        { "blur of -1", { Param(-1), Flag(p::kLayerEditBlur) }, { base::kArgumentOutOfRange } },
        { "trim above 15", { Param(16), Flag(p::kLayerEditTrim) }, { base::kArgumentOutOfRange } },
        { "resampling without a width", { Value(p::kLayerEditOutHeight, 4), Flag(p::kLayerEditScaleNearest) },
            { base::kArgumentOutOfRange } },
        { "bilinear from hundredths of 0",
            { Value(p::kLayerEditOutWidth100, 99), Value(p::kLayerEditOutHeight100, 400),
                Value(p::kLayerEditScaleBilinear, 1) },
            { base::kArgumentOutOfRange } },
        { "no such reduction",
            { Value(p::kLayerEditOutWidth, 2), Value(p::kLayerEditOutHeight, 2),
                Value(p::kLayerEditScaleReduce, 5) },
            { base::kArgumentOutOfRange } },
        { "mosaic of an area", { Value(kArea, 1), Flag(p::kLayerEditMosaic) }, { base::kAreaRefused3 } },
        { "shuffle of an area", { Value(p::kLayerEditBottom, 1), Flag(p::kLayerEditShuffle) },
            { base::kAreaRefused4 } },
        { "rotation of an area", { Value(p::kLayerEditTop, 0), Value(p::kLayerEditRotate, 1) },
            { base::kAreaRefused2 } },
        { "swap of an area", { Output("o"), Value(p::kLayerEditRight, 1), Flag(p::kLayerEditSwapImages) },
            { base::kAreaRefused1 } },
        { "swap without output", { Flag(p::kLayerEditSwapImagesOnly) }, { base::kOutputRequired2 } },
        { "paste without output", { Flag(p::kLayerEditPasteCommon) }, { base::kOutputRequired3 } },
        { "copy without output", { Flag(p::kLayerEditCopyLayer) }, { base::kOutputRequired1 } },
        { "area ending before it starts",
            { Value(kArea, 3), Value(p::kLayerEditRight, 1), Flag(p::kLayerEditSepia) },
            { base::kArgumentOutOfRange } },
        // The first operation in the command's order wins: Trim's check never runs here.
        { "earlier operation chosen", { Param(100), Flag(p::kLayerEditTrim), Flag(p::kLayerEditBrightness) },
            {} },
    };
    // Each case plays its own game, so a refused edit in one case cannot change the picture the
    // next case starts from.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = Play({ Load("t", "pic.bmp"), Edit("t", c.arguments) },
            { { "pic.bmp", Bitmap(4, 4, Gradient(4, 4)) } });
        ASSERT_EQ(run->startResult, 0);
        EXPECT_EQ(run->errors(), c.errors);
        // A refused operation leaves the target as it was.
        if (!c.errors.empty()) {
            // Checked only for refused cases; the last case's brightness edit does change the
            // picture.
            EXPECT_EQ(PixelsOf(*Layer(*run, "W0/t")), Gradient(4, 4));
        }
    }
}

TEST(LayerEdit, MissingTargetDoesNothing)
{
    // No layer named nobody exists, so the command reports no error and the named output is never
    // created.
    const auto run = Play({ Edit("nobody", { Output("made"), Flag(p::kLayerEditNegative) }) }, {});
    EXPECT_EQ(run->errors(), Errors {});
    EXPECT_EQ(Layer(*run, "W0/made"), nullptr);
}

// ---- Pastes --------------------------------------------------------------------------------------

TEST(LayerEdit, PastesClipAndCompare)
{
    // small goes onto big at (-5, -5), so only its bottom-right 5 x 5 lands, on big's top-left
    // corner. half differs from the 4 x 4 gradient at index 5 alone, which lets the common and
    // difference pastes be checked one pixel at a time.
    const Pixels small = Gradient(10, 10, 0x11);
    const Pixels big = Filled(100, 100, 0xFF000080);
    Pixels half = Gradient(4, 4, 0x40);
    half[5] = 0xFF0000FF;
    const auto run = Play(
        {
            Load("small", "small.bmp"),
            Load("big", "big.bmp"),
            Edit("small",
                { Output("big"), Value(p::kLayerEditLeft, -5), Value(p::kLayerEditTop, -5),
                    Flag(p::kLayerEditPaste) }),
            Load("same", "grad.bmp"),
            Load("diff", "grad.bmp"),
            Edit("same", { Output("diff"), Flag(p::kLayerEditPasteDifference) }),
            Load("other", "half.bmp"),
            Load("common", "grad.bmp"),
            Edit("other", { Output("common"), Flag(p::kLayerEditPasteCommon) }),
            Load("other2", "half.bmp"),
            Load("difference", "grad.bmp"),
            Edit("other2", { Output("difference"), Flag(p::kLayerEditPasteDifference) }),
            // A source at opacity 0 pastes nothing.
            Load("hidden", "half.bmp"),
            { kLayerSetSlot,
                { w::TextArgument(p::kLayerSetLayerPath, "hidden"),
                    w::NumberArgument(p::kLayerSetOpacity, 0) } },
            Load("untouched", "grad.bmp"),
            Edit("hidden", { Output("untouched"), Flag(p::kLayerEditPaste) }),
        },
        { { "small.bmp", Bitmap(10, 10, small) }, { "big.bmp", Bitmap(100, 100, big) },
            { "grad.bmp", Bitmap(4, 4, Gradient(4, 4, 0x40)) }, { "half.bmp", Bitmap(4, 4, half) } });
    // The pastes write into their output layers, so the checks below read big, diff, common,
    // difference and untouched, not the sources.
    ASSERT_EQ(run->errors(), Errors {});
    const LayerRecord& target = *Layer(*run, "W0/big");
    EXPECT_TRUE(target.image.hasAlpha);
    // The 7 x 7 window reaches two pixels past the pasted 5 x 5 corner; beyond it big must keep
    // its 0xFF000080. Output pixel (x, y) in the corner holds small's (x + 5, y + 5).
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            const uint32_t expected
                = x < 5 && y < 5 ? small[static_cast<size_t>((y + 5) * 10 + x + 5)] : 0xFF000080;
            EXPECT_EQ(target.image.Row(y)[x], expected) << x << "," << y;
        }
    }
    // diff was pasted from an identical picture, so the difference paste leaves every pixel at 0.
    EXPECT_EQ(PixelsOf(*Layer(*run, "W0/diff")), Filled(4, 4, 0));
    // The common paste keeps a pixel where both pictures agree and writes 0 at index 5, where half
    // has 0xFF0000FF.
    Pixels common = Gradient(4, 4, 0x40);
    common[5] = 0;
    EXPECT_EQ(PixelsOf(*Layer(*run, "W0/common")), common);
    // The difference paste is the reverse: 0 where the pictures agree, and half's 0xFF0000FF at
    // index 5.
    Pixels difference = Filled(4, 4, 0);
    difference[5] = 0xFF0000FF;
    EXPECT_EQ(PixelsOf(*Layer(*run, "W0/difference")), difference);
    // hidden was set to opacity 0 before pasting, so untouched must still be the plain gradient.
    EXPECT_EQ(PixelsOf(*Layer(*run, "W0/untouched")), Gradient(4, 4, 0x40));
}

// A crossfade reads the output layer at the target's coordinates, so with an output smaller
// than the target only the part inside the output is blended into the third layer.
TEST(LayerEdit, CrossfadeReadsOnlyInsideTheOutput)
{
    // into is 4 x 4 but the output `to` is only 2 x 2, so only into's top-left 2 x 2 may change.
    // The second edit, from black with parameter 255 into back, must leave back pure white.
    const auto run = Play(
        {
            Load("from", "black.bmp"),
            Load("to", "white2.bmp"),
            Load("into", "grey.bmp"),
            Edit("from",
                { Output("to"), w::TextArgument(p::kLayerEditThird, "into"), Param(127),
                    Flag(p::kLayerEditCrossfade) }),
            // Without a third layer the blend goes back into the output.
            Load("back", "white2.bmp"),
            Edit("from", { Output("back"), Param(255), Flag(p::kLayerEditCrossfade) }),
        },
        { { "black.bmp", Bitmap(4, 4, Filled(4, 4, 0xFF000000)) },
            { "white2.bmp", Bitmap(2, 2, Filled(2, 2, 0xFFFFFFFF)) },
            { "grey.bmp", Bitmap(4, 4, Filled(4, 4, 0xFF404040)) } });
    ASSERT_EQ(run->errors(), Errors {});
    const Pixels into = PixelsOf(*Layer(*run, "W0/into"));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Weight 128 of 256 toward white: 0 + 255 * 128 / 256 = 127 per colour byte.
            const uint32_t expected = x < 2 && y < 2 ? 0xFF7F7F7F : 0xFF404040;
            EXPECT_EQ(into[static_cast<size_t>(y * 4 + x)], expected) << x << "," << y;
        }
    }
    EXPECT_EQ(PixelsOf(*Layer(*run, "W0/back")), Filled(2, 2, 0xFFFFFFFF));
}

// ---- Trim, canvas, swap --------------------------------------------------------------------------

TEST(LayerEdit, TrimToTheVisibleBox)
{
    // The picture has two visible pixels: opaque at (3, 2) and alpha 1 at (7, 5). All edges trims
    // to x 3 to 7 and y 2 to 5, which is 5 x 4. Mask 8 | 2 cuts only the top and left, leaving x 3
    // to 9 and y 2 to 7, 7 x 6. Mask 4 | 1 cuts only the bottom and right, leaving x 0 to 7 and y
    // 0 to 5, 8 x 6.
    Pixels sparse = Filled(10, 8, 0);
    sparse[2 * 10 + 3] = 0xFF112233;
    sparse[5 * 10 + 7] = 0x01445566;
    struct Case {
        const char* what;
        int64_t edges;
        const char* file;
        int width;
        int height;
        uint32_t topLeft;
    };
    const Case cases[] = {
        { "all edges", 15, "sparse.bmp", 5, 4, 0xFF112233 },
        { "top and left only", 8 | 2, "sparse.bmp", 7, 6, 0xFF112233 },
        { "bottom and right only", 4 | 1, "sparse.bmp", 8, 6, 0 },
        { "no edge", 0, "sparse.bmp", 10, 8, 0 },
        { "nothing visible stays as it is", 15, "clear.bmp", 10, 8, 0 },
    };
    // One layer per case, each trimmed in place, plus kept, which trims into an output and so must
    // keep its full width.
    std::vector<w::InstructionSpec> script;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "t" + std::to_string(i);
        script.push_back(Load(name, cases[i].file));
        script.push_back(Edit(name, { Param(cases[i].edges), Flag(p::kLayerEditTrim) }));
    }
    script.push_back(Load("kept", "sparse.bmp"));
    script.push_back(Edit("kept", { Output("trimmed"), Param(15), Flag(p::kLayerEditTrim) }));
    const auto run = Play(script,
        { { "sparse.bmp", Bitmap(10, 8, sparse) }, { "clear.bmp", Bitmap(10, 8, Filled(10, 8, 0)) } });
    ASSERT_EQ(run->errors(), Errors {});
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const LayerRecord& layer = *Layer(*run, "W0/t" + std::to_string(i));
        EXPECT_EQ(layer.Width(), cases[i].width);
        EXPECT_EQ(layer.Height(), cases[i].height);
        // Only the alpha byte is compared, telling whether the top-left pixel is the opaque (3, 2)
        // or a transparent one.
        EXPECT_EQ(PixelsOf(layer).at(0) & 0xFF000000, cases[i].topLeft & 0xFF000000);
    }
    EXPECT_EQ(Layer(*run, "W0/kept")->Width(), 10);
    const LayerRecord& trimmed = *Layer(*run, "W0/trimmed");
    EXPECT_EQ(trimmed.Width(), 5);
    EXPECT_EQ(trimmed.Height(), 4);
    // Alpha 1 still counts as visible: the trimmed box's last pixel is (7, 5) with alpha 0x01.
    EXPECT_EQ(PixelsOf(trimmed).back() & 0xFF000000, 0x01000000u);
}

TEST(LayerEdit, CanvasMarginsGrowAndCrop)
{
    // Negative margins crop and positive ones add space. Margins of -1 on each side make the 10 x
    // 10 picture 8 x 8, starting at source (1, 1), which is index 11. Left 2 and Bottom 1 grow it
    // to 12 x 11.
    const auto run = Play(
        {
            Load("crop", "pic.bmp"),
            Edit("crop",
                { Value(p::kLayerEditLeft, -1), Value(p::kLayerEditTop, -1), Value(p::kLayerEditRight, -1),
                    Value(p::kLayerEditBottom, -1), Flag(p::kLayerEditCanvas) }),
            Load("grow", "pic.bmp"),
            Edit("grow",
                { Output("grown"), Value(p::kLayerEditLeft, 2), Value(p::kLayerEditTop, 0),
                    Value(p::kLayerEditRight, 0), Value(p::kLayerEditBottom, 1), Flag(p::kLayerEditCanvas) }),
        },
        { { "pic.bmp", Bitmap(10, 10, Gradient(10, 10), false) } });
    ASSERT_EQ(run->errors(), Errors {});
    const LayerRecord& crop = *Layer(*run, "W0/crop");
    EXPECT_EQ(crop.Width(), 8);
    EXPECT_EQ(crop.Height(), 8);
    EXPECT_EQ(crop.image.Row(0)[0], Gradient(10, 10)[11]);
    // The picture is 24-bit and cropping adds no pixels, so it stays without alpha.
    EXPECT_FALSE(crop.image.hasAlpha);
    const LayerRecord& grown = *Layer(*run, "W0/grown");
    EXPECT_EQ(grown.Width(), 12);
    EXPECT_EQ(grown.Height(), 11);
    // The added margins are filled with kTransparentGrey, so the grown picture has alpha. Column 1
    // of row 0 is margin, column 2 holds source (0, 0), and row 10 is the new bottom row.
    EXPECT_TRUE(grown.image.hasAlpha);
    EXPECT_EQ(grown.image.Row(0)[1], kTransparentGrey);
    EXPECT_EQ(grown.image.Row(0)[2], Gradient(10, 10)[0]);
    EXPECT_EQ(grown.image.Row(10)[5], kTransparentGrey);
}

TEST(LayerEdit, CanvasOfNoSizeShowsTheMessage)
{
    // Left -5 and Right -5 take 10 columns from a picture 10 wide, leaving no width. The command
    // then shows a message, converted to CP932, instead of reporting an error, and keeps the
    // picture at its size.
    const auto run = Play(
        { Load("t", "pic.bmp"),
            Edit("t",
                { Value(p::kLayerEditLeft, -5), Value(p::kLayerEditRight, -5), Flag(p::kLayerEditCanvas) }) },
        { { "pic.bmp", Bitmap(10, 10, Gradient(10, 10)) } });
    EXPECT_EQ(run->errors(), Errors {});
    EXPECT_EQ(run->messages(),
        std::vector<std::string> { ": " + platform::Utf8ToCp932("リサイズ後のサイズが不正です。") });
    EXPECT_EQ(Layer(*run, "W0/t")->Width(), 10);
}

TEST(LayerEdit, SwapExchangesPicturesNotPlaces)
{
    // Sets a layer's x position and opacity, so the test can see which properties follow the
    // picture and which stay with the name.
    auto place = [](std::string_view path, int64_t x, int64_t opacity) {
        return w::InstructionSpec { kLayerSetSlot,
            { w::TextArgument(p::kLayerSetLayerPath, path), w::NumberArgument(p::kLayerSetPosX, x),
                w::NumberArgument(p::kLayerSetOpacity, opacity) } };
    };
    // a is 1 x 1 blue 0xAA at x 10 and opacity 100, and b is 2 x 1 blue 0xBB at x 20 and opacity
    // 200. c and d repeat the setup with SwapImagesOnly.
    const auto run = Play(
        {
            Load("a", "a.bmp", 1),
            Load("b", "b.bmp", 2),
            place("a", 10, 100),
            place("b", 20, 200),
            Edit("a", { Output("b"), Flag(p::kLayerEditSwapImages) }),
            Load("c", "a.bmp", 3),
            Load("d", "b.bmp", 4),
            place("c", 30, 50),
            place("d", 40, 60),
            Edit("c", { Output("d"), Flag(p::kLayerEditSwapImagesOnly) }),
        },
        { { "a.bmp", Bitmap(1, 1, { 0xFF0000AA }) }, { "b.bmp", Bitmap(2, 1, { 0xFF0000BB, 0xFF0000BB }) } });
    ASSERT_EQ(run->errors(), Errors {});
    const LayerRecord& a = *Layer(*run, "W0/a");
    EXPECT_EQ(PixelsOf(a), (Pixels { 0xFF0000BB, 0xFF0000BB }));
    // SwapImages moves the pixels and the opacity with the picture, but x stays with the name: a
    // keeps x 10 while taking b's opacity 200.
    EXPECT_EQ(a.x, 10);
    EXPECT_EQ(a.opacity, 200); // the look moves with the picture
    const LayerRecord& b = *Layer(*run, "W0/b");
    EXPECT_EQ(PixelsOf(b), Pixels { 0xFF0000AA });
    EXPECT_EQ(b.x, 20);
    EXPECT_EQ(b.opacity, 100);
    // The order among the siblings stays with the names.
    base::ObjectNode* group
        = base::FindByPath(run->engine->report, run->engine->layers.Root(), "W0", base::NodeKind::Group);
    // a was loaded with order 1 and b with order 2; after the swap a is still the first child, so
    // the order among siblings follows the names.
    EXPECT_EQ(group->firstChild->name, "a");
    EXPECT_EQ(group->firstChild->next->name, "b");
    const LayerRecord& c = *Layer(*run, "W0/c");
    EXPECT_EQ(PixelsOf(c), (Pixels { 0xFF0000BB, 0xFF0000BB }));
    EXPECT_EQ(c.x, 30);
    EXPECT_EQ(c.opacity, 50); // SwapImagesOnly keeps the look with the name
}

// A group and a layer inside it cannot trade places (the tree would loop): nothing changes.
TEST(LayerEdit, SwapOfAGroupWithItsOwnLayerIsRefused)
{
    // Makes the 4 x 4 group g/ and a layer c inside it, then asks to swap the group's picture with
    // its own child's.
    const auto run = Play(
        {
            { kLayerSetSlot,
                { w::TextArgument(p::kLayerSetLayerPath, "g/"), w::NumberArgument(p::kLayerSetWidth, 4),
                    w::NumberArgument(p::kLayerSetHeight, 4), w::NumberArgument(p::kLayerSetOrder, 1) } },
            Load("g/c", "a.bmp"),
            Edit("g/", { Output("g/c"), Flag(p::kLayerEditSwapImages) }),
        },
        { { "a.bmp", Bitmap(1, 1, { 0xFF0000AA }) } });
    ASSERT_EQ(run->errors(), Errors {});
    // The refusal raises no error, and the child still holds its own picture and stays under the
    // group.
    EXPECT_EQ(PixelsOf(*Layer(*run, "W0/g/c")), Pixels { 0xFF0000AA });
    base::ObjectNode* group
        = base::FindByPath(run->engine->report, run->engine->layers.Root(), "W0/g", base::NodeKind::Group);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->parent->name, "W0");
}

// A layer that shrinks has its old area composed again: the window's picture shows what lies
// below, not the cut-off part of the old picture.
TEST(LayerEdit, ShrinkingRedrawsTheOldArea)
{
    // Each case shrinks the 10 x 10 layer below width 10: trim to the green 7 x 7, canvas margins
    // of -8 to 2 x 2, a 2 x 2 area effect, or resampling to 2 x 2.
    struct Case {
        const char* what;
        std::vector<w::ArgumentSpec> arguments;
    };
    const Case cases[] = {
        { "trim", { Param(15), Flag(p::kLayerEditTrim) } },
        { "canvas",
            { Value(p::kLayerEditLeft, 0), Value(p::kLayerEditTop, 0), Value(p::kLayerEditRight, -8),
                Value(p::kLayerEditBottom, -8), Flag(p::kLayerEditCanvas) } },
        { "area effect",
            { Value(p::kLayerEditRight, 1), Value(p::kLayerEditBottom, 1), Flag(p::kLayerEditNegative) } },
        { "resampling",
            { Value(p::kLayerEditOutWidth, 2), Value(p::kLayerEditOutHeight, 2),
                Flag(p::kLayerEditScaleNearest) } },
    };
    // Green where x and y are 3 or more, transparent elsewhere; each operation shrinks it.
    Pixels picture = Filled(10, 10, 0);
    // Green fills x and y from 3 to 9, so the old picture's pixel (9, 9) is green and lies outside
    // every shrunk picture.
    for (int y = 3; y < 10; ++y) {
        for (int x = 3; x < 10; ++x) {
            picture[static_cast<size_t>(y * 10 + x)] = 0xFF00FF00;
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // WaitFrames(2) lets frames pass with the full picture before the edit, and the extra
        // Step(3) gives the window frames after it.
        const auto run = Play({ Load("t", "pic.bmp"), test::WaitFrames(2), Edit("t", c.arguments) },
            { { "pic.bmp", Bitmap(10, 10, picture) } });
        run->Step(3);
        ASSERT_EQ(run->errors(), Errors {});
        EXPECT_LT(Layer(*run, "W0/t")->Width(), 10);
        // The W0 group's own LayerRecord holds the window's composed picture; its pixel (9, 9)
        // must no longer show the old green.
        const LayerRecord* window = LayerOf(
            base::FindByPath(run->engine->report, run->engine->layers.Root(), "W0", base::NodeKind::Group));
        ASSERT_NE(window, nullptr);
        EXPECT_NE(window->image.Row(9)[9] & 0xFFFFFF, 0x00FF00u);
    }
}

// ---- Resampling and rotation ---------------------------------------------------------------------

TEST(LayerEdit, ResamplingModes)
{
    // B = x / 2 and G = y / 2, so paired samples agree whichever rounding mode 43 uses; the last
    // row differs, to show which rows a sample came from.
    Pixels rows(100 * 100);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            // Pairs of rows (2i, 2i + 1) and columns share a value, so an exact 2 x 2 reduction
            // gives the same result whichever way it rounds. Row 99 is 200 so any sample drawn
            // from it stands out.
            const uint32_t g = y == 99 ? 200 : static_cast<uint32_t>(y / 2);
            rows[static_cast<size_t>(y * 100 + x)] = 0xFF000000u | g << 8 | static_cast<uint32_t>(x / 2);
        }
    }
    // The same and lanczos outputs resample the 256 x 256 gradient; every other output resamples
    // the 100 x 100 rows picture.
    auto resample = [](std::string_view output, int64_t width, int64_t height, w::ArgumentSpec operation) {
        return Edit(output == "same" || output == "lanczos" ? "grad" : "src",
            { Output(output), Value(p::kLayerEditOutWidth, width), Value(p::kLayerEditOutHeight, height),
                operation });
    };
    // box reduces 100 to 10 with mode 4, so output (3, 2) averages x 30 to 39 and y 20 to 29. The
    // blues x / 2 sum to 170, giving 17 = 0x11, and the greens y / 2 sum to 120, giving 12 = 0x0C.
    const auto run = Play(
        {
            Load("src", "rows.bmp"),
            Load("grad", "grad.bmp"),
            resample("half", 50, 50, Value(p::kLayerEditScaleReduce, 3)),
            resample("up", 200, 200, Value(p::kLayerEditScaleReduce, 3)),
            resample("same", 256, 256, Value(p::kLayerEditScaleBicubic, 1)),
            resample("lanczos", 256, 256, Value(p::kLayerEditScaleLanczos, 1)),
            resample("box", 10, 10, Value(p::kLayerEditScaleReduce, 4)),
            resample("near", 5, 5, Flag(p::kLayerEditScaleNearest)),
        },
        { { "rows.bmp", Bitmap(100, 100, rows) }, { "grad.bmp", Bitmap(256, 256, Gradient(256, 256)) } });
    ASSERT_EQ(run->errors(), Errors {});
    const LayerRecord& half = *Layer(*run, "W0/half");
    ASSERT_EQ(half.Width(), 50);
    ASSERT_EQ(half.Height(), 50);
    // Output rows 0-48 combine the 2 x 2 block at (2i, 2j).
    EXPECT_EQ(half.image.Row(0)[0], 0xFF000000u);
    // Row 10, column 3 combines source rows 20 and 21 and columns 6 and 7: G = 10 = 0x0A and B =
    // 3.
    EXPECT_EQ(half.image.Row(10)[3], 0xFF000A03u);
    // Row 48 takes rows 96 and 97, so G = 48 = 0x30.
    EXPECT_EQ(half.image.Row(48)[3], 0xFF003003u);
    // Output row 49 comes from source row 98 alone (row 99 would bring G 200 in).
    EXPECT_EQ(half.image.Row(49)[3], 0xFF003103u);
    // Mode 43 only reduces: asked to enlarge it writes nothing.
    EXPECT_EQ(PixelsOf(*Layer(*run, "W0/up")), Filled(200, 200, 0));
    // At the same size every position falls on a whole pixel, where the weights are 256, 0 ...
    EXPECT_EQ(PixelsOf(*Layer(*run, "W0/same")), Gradient(256, 256));
    // Lanczos at the same size must also return the gradient unchanged, as bicubic does.
    EXPECT_EQ(PixelsOf(*Layer(*run, "W0/lanczos")), Gradient(256, 256));
    // 10 x 10 blocks: B averages x / 2 over x = 30 ... 39, G y / 2 over y = 20 ... 29.
    EXPECT_EQ(Layer(*run, "W0/box")->image.Row(2)[3], 0xFF000C11u);
    // Nearest from 100 to 5 samples every 20th pixel, so output (2, 1) reads source (40, 20).
    EXPECT_EQ(Layer(*run, "W0/near")->image.Row(1)[2], rows[static_cast<size_t>(20 * 100 + 40)]);
}

TEST(LayerEdit, RotationTurnsAboutTheCentre)
{
    const Pixels grad = Gradient(5, 4);
    // Reversing the row-major list is a half turn: pixel (x, y) moves to (4 - x, 3 - y).
    Pixels reflected(grad.rbegin(), grad.rend());
    const auto run = Play(
        {
            Load("r180", "g.bmp"),
            Edit("r180", { Param(180), Value(p::kLayerEditRotate, 1) }),
            Load("r360", "g.bmp"),
            Edit("r360", { Param(360), Value(p::kLayerEditRotate, 2) }),
            Load("r45", "sq9.bmp"),
            Edit("r45", { Param(45), Value(p::kLayerEditRotate, 1) }),
            Load("r90", "sq.bmp"),
            Edit("r90", { Param(90), Value(p::kLayerEditRotate, 1) }),
            Load("rm270", "sq.bmp"),
            Edit("rm270", { Param(-270), Value(p::kLayerEditRotate, 1) }),
        },
        { { "g.bmp", Bitmap(5, 4, grad, false) }, { "sq.bmp", Bitmap(3, 3, Gradient(3, 3)) },
            { "sq9.bmp", Bitmap(9, 9, Gradient(9, 9)) } });
    ASSERT_EQ(run->errors(), Errors {});
    EXPECT_EQ(PixelsOf(*Layer(*run, "W0/r180")), reflected);
    // The picture is 24-bit and a half turn leaves no pixel uncovered, so no alpha appears.
    EXPECT_FALSE(Layer(*run, "W0/r180")->image.hasAlpha);
    EXPECT_EQ(PixelsOf(*Layer(*run, "W0/r360")), grad);
    const LayerRecord& r45 = *Layer(*run, "W0/r45");
    // A 45-degree turn leaves the output's corners without source pixels, so the picture gains
    // alpha.
    EXPECT_TRUE(r45.image.hasAlpha);
    const Pixels turned = PixelsOf(r45);
    // Indices 0, 8, 72 and 80 are the corners (0, 0), (8, 0), (0, 8) and (8, 8). Each lies about
    // 5.7 pixels from the centre, beyond the source's reach of 4 in a straight line, so each comes
    // out as 0.
    for (size_t corner : { 0, 8, 72, 80 }) {
        EXPECT_EQ(turned[corner], 0u) << corner;
    }
    // Index 40 is (4, 4), the centre the turn is made about, so it keeps its source pixel.
    EXPECT_EQ(turned[40], Gradient(9, 9)[40]); // the centre stays
    // A quarter turn: output (x, y) reads source (2 - y, x), every pixel inside.
    const Pixels square = Gradient(3, 3);
    const Pixels r90 = PixelsOf(*Layer(*run, "W0/r90"));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(r90[static_cast<size_t>(y * 3 + x)], square[static_cast<size_t>(x * 3 + 2 - y)])
                << x << "," << y;
        }
    }
    // A negative angle turns as its positive remainder does.
    EXPECT_EQ(PixelsOf(*Layer(*run, "W0/rm270")), r90);
}

} // namespace
} // namespace kesto::graphics

namespace kesto::graphics {
namespace {

// An output layer's buffer serves the result when it already has the new size, or when it is
// larger and its KeepBuffer is 1; a reused buffer keeps the output's own alpha flag, a new one
// takes the target's.
TEST(LayerEdit, ResamplingReusesTheOutputBuffer)
{
    // Sets KeepBuffer to 1, which lets a larger output buffer be reused for a smaller result.
    auto keep = [](std::string_view path) {
        return w::InstructionSpec { kLayerSetSlot,
            { w::TextArgument(p::kLayerSetLayerPath, path), w::NumberArgument(p::kLayerSetKeepBuffer, 1) } };
    };
    // A nearest-neighbour resize of the opaque 8 x 8 src into the named output.
    auto scale = [](std::string_view output, int64_t size) {
        return Edit("src",
            { Output(output), Value(p::kLayerEditOutWidth, size), Value(p::kLayerEditOutHeight, size),
                Flag(p::kLayerEditScaleNearest) });
    };
    // All three outputs start as 8 x 8 with alpha 0x80. same is already the new size; kept is
    // larger with KeepBuffer 1; fresh is larger without it.
    const auto run = Play(
        {
            Load("src", "opaque.bmp"),
            Load("same", "alpha8.bmp"),
            scale("same", 8),
            Load("kept", "alpha8.bmp"),
            keep("kept"),
            scale("kept", 4),
            Load("fresh", "alpha8.bmp"),
            scale("fresh", 4),
        },
        { { "opaque.bmp", Bitmap(8, 8, Gradient(8, 8), false) },
            { "alpha8.bmp", Bitmap(8, 8, Filled(8, 8, 0x80FFFFFF)) } });
    ASSERT_EQ(run->errors(), Errors {});
    const LayerRecord& same = *Layer(*run, "W0/same");
    // same's buffer is reused, so it keeps its own alpha flag even though the opaque source pixels
    // fill every place.
    EXPECT_TRUE(same.image.hasAlpha);
    EXPECT_EQ(PixelsOf(same), Gradient(8, 8));
    const LayerRecord& kept = *Layer(*run, "W0/kept");
    EXPECT_TRUE(kept.image.hasAlpha);
    EXPECT_EQ(kept.Width(), 4);
    // Halving with nearest reads every second pixel, so output (1, 1) reads source (2, 2).
    EXPECT_EQ(kept.image.Row(1)[1], Gradient(8, 8)[2 * 8 + 2]);
    const LayerRecord& fresh = *Layer(*run, "W0/fresh");
    // fresh gets a new buffer, so it takes the opaque target's flag.
    EXPECT_FALSE(fresh.image.hasAlpha);
    EXPECT_EQ(fresh.Width(), 4);
}

// Rotating into an output of the target's size writes its buffer in place: variant 2 leaves
// the pixels outside the turned picture as they were, variant 1 clears them.
TEST(LayerEdit, RotationVariantsOutsideThePicture)
{
    // Fills the output with the opaque colour 0xFF123456, so any pixel the rotation leaves alone
    // can be told apart.
    auto fill = [](std::string_view path) {
        return Edit(path, { Param(0xFF123456), Flag(p::kLayerEditFillColor) });
    };
    const auto run = Play(
        {
            Load("src", "sq9.bmp"),
            Load("two", "sq9.bmp"),
            fill("two"),
            Edit("src", { Output("two"), Param(45), Value(p::kLayerEditRotate, 2) }),
            Load("one", "sq9.bmp"),
            fill("one"),
            Edit("src", { Output("one"), Param(45), Value(p::kLayerEditRotate, 1) }),
        },
        { { "sq9.bmp", Bitmap(9, 9, Gradient(9, 9)) } });
    ASSERT_EQ(run->errors(), Errors {});
    const Pixels two = PixelsOf(*Layer(*run, "W0/two"));
    const Pixels one = PixelsOf(*Layer(*run, "W0/one"));
    // Index 0 is a corner outside the turned picture. Variant 2 leaves the fill there, while
    // variant 1 clears it to 0.
    EXPECT_EQ(two[0], 0xFF123456u);
    EXPECT_EQ(one[0], 0u);
    // The centre (4, 4) comes from the source in both variants.
    EXPECT_EQ(two[40], Gradient(9, 9)[40]);
    EXPECT_EQ(one[40], Gradient(9, 9)[40]);
}

} // namespace
} // namespace kesto::graphics
