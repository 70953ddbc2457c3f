// Glyph measuring and drawing on the free Japanese faces that scripts/install-deps.sh installs,
// opened by their fixed Debian paths so that the results do not depend on the machine's
// fontconfig setup.
#include "text/fonts.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "platform/cp932.hpp"

namespace kesto::text {
namespace {

// SetUp registers the first path as face 0 with kFixedPitch and the second as face 1 with
// kVariablePitch, and the tests select faces by those indices.
constexpr const char* kGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr const char* kPGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";

// A layer of 4 bytes per pixel with tightly packed rows. Each pixel starts as `fill`, and the
// tests read the top byte of a pixel as its alpha.
struct Canvas {
    int width;
    int height;
    std::vector<uint8_t> bytes;
    Canvas(int w, int h, uint32_t fill = 0)
        : width(w)
        , height(h)
        , bytes(static_cast<size_t>(w) * h * 4)
    {
        // memcpy stores fill in host byte order, and At reads it back the same way, so an
        // untouched pixel compares equal to the fill value.
        for (size_t i = 0; i < bytes.size(); i += 4) {
            std::memcpy(&bytes[i], &fill, 4);
        }
    }
    // The last value is the row length in bytes, width * 4 with no padding, which matches the
    // indexing in At.
    PixelTarget Target() { return { bytes.data(), width, height, width * 4 }; }
    uint32_t At(int x, int y) const
    {
        uint32_t value = 0;
        // The size_t cast keeps the index from overflowing int. For width 3, pixel (1, 2) starts
        // at byte (2 * 3 + 1) * 4 = 28. There is no bounds check, so callers must stay inside the
        // canvas.
        std::memcpy(&value, &bytes[(static_cast<size_t>(y) * width + x) * 4], 4);
        return value;
    }
};

// Each test gets a fresh FontState and ReportState, and errors raised by the calls are appended to
// report.history.
class Fonts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Face names are matched exactly, so FaceChoiceAndLookup's "variable" does not find
        // "Variable".
        UseFaceList(state,
            { { "Fixed", 0, kFixedPitch, kGothic, 0 }, { "Variable", 0, kVariablePitch, kPGothic, 0 } });
    }
    // Selects face `face` in the current slot.
    void Face(int face) { SetFaceIndex(state, face); }

    FontState state;
    base::ReportState report;
};

std::string Sjis(const char* utf8)
{
    // The glyph functions take CP932 bytes, so full-width literals are converted, while plain
    // ASCII strings are passed as they are.
    return platform::Utf8ToCp932(utf8);
}

TEST_F(Fonts, FixedPitchAdvancesByCellWhateverTheInk)
{
    Face(0);
    for (const char* character : { "あ", "。", "漢" }) {
        // On the fixed face a two-byte character advances by the whole size, 24, and a one-byte
        // character by half of it, 12, whatever its ink.
        EXPECT_EQ(MeasureGlyph(state, report, Sjis(character), 24, 24, 0, 1).advance, 24) << character;
    }
    for (const char* character : { "i", "W", " " }) {
        EXPECT_EQ(MeasureGlyph(state, report, character, 24, 24, 0, 1).advance, 12) << character;
    }
    // Here the fifth argument, 30, rather than the size, 24, sets the reported ink height.
    EXPECT_EQ(MeasureGlyph(state, report, Sjis("あ"), 24, 30, 0, 1).inkHeight, 30);
    EXPECT_TRUE(report.history.empty());
}

TEST_F(Fonts, VariablePitchAdvanceFollowsTheInkAndNeverPassesTheSize)
{
    Face(1);
    int narrow = 0;
    int wide = 0;
    for (const char* character : { "i", "l", "W", "M", "あ", "漢", "ー" }) {
        const GlyphMetrics metrics = MeasureGlyph(state, report, Sjis(character), 24, 24, 0, 1);
        // For every character the advance stays in (4, 24] and the ink height never exceeds the
        // size.
        EXPECT_LE(metrics.advance, 24) << character;
        EXPECT_GT(metrics.advance, 4) << character;
        EXPECT_LE(metrics.inkHeight, 24) << character;
        if (std::strcmp(character, "i") == 0) {
            narrow = metrics.advance;
        }
        if (std::strcmp(character, "W") == 0) {
            wide = metrics.advance;
        }
    }
    EXPECT_LT(narrow, wide);
    // No ink: the rightmost ink column counts as 0.
    const GlyphMetrics blank = MeasureGlyph(state, report, " ", 24, 24, 0, 1);
    // At size 24 a glyph without ink still advances by 4 and reports an ink height of 4.
    EXPECT_EQ(blank.advance, 4);
    EXPECT_EQ(blank.inkHeight, 4);
    // At size 3 the blank glyph advances by 3 instead of 4, because the advance never passes the
    // size.
    EXPECT_EQ(MeasureGlyph(state, report, " ", 3, 2, 0, 1).advance, 3);
}

TEST_F(Fonts, BoxMustLieWhollyInsideTheLayer)
{
    GlyphStyle style;
    style.size = 24;
    style.height = 24;
    style.blend = 0;
    struct Case {
        int x;
        int y;
        bool drawn;
    };
    // The 24-pixel box at (6, 6) ends exactly at the 30-pixel edge. One pixel further right or
    // down, or any negative origin, and nothing at all is drawn rather than a clipped part.
    for (const Case& c : { Case { 6, 6, true }, Case { 7, 6, false }, Case { 6, 7, false },
             Case { -1, 0, false }, Case { 0, -1, false } }) {
        Canvas canvas(30, 30, 0x12345678u);
        const int advance = DrawGlyph(state, report, Sjis("田"), style, c.x, c.y, canvas.Target());
        // The advance is returned even when the box is refused and nothing is drawn.
        EXPECT_EQ(advance, 24) << c.x << "," << c.y;
        bool changed = false;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 30; ++x) {
                changed |= canvas.At(x, y) != 0x12345678u;
            }
        }
        EXPECT_EQ(changed, c.drawn) << c.x << "," << c.y;
    }
}

TEST_F(Fonts, BlendZeroFillsTheBox)
{
    GlyphStyle style;
    style.size = 24;
    style.height = 24;
    style.colour = 0x00FF00;
    style.blend = 0;
    // Single sample: every pixel of the box is opaque, ink green and the rest black.
    style.smoothing = 0;
    // The fill has alpha 0, so any pixel left untouched would fail the assertion below. Blend 0
    // rewrites every pixel of the box.
    Canvas single(24, 24, 0x00808080u);
    DrawGlyph(state, report, Sjis("口"), style, 0, 0, single.Target());
    int ink = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            const uint32_t pixel = single.At(x, y);
            ASSERT_TRUE(pixel == 0xFF000000u || pixel == 0xFF00FF00u) << std::hex << pixel;
            ink += pixel == 0xFF00FF00u;
        }
    }
    // More than 20 green pixels shows that the glyph really was drawn and the box was not just
    // cleared to black.
    EXPECT_GT(ink, 20);
    // Smooth: the colour everywhere, the alpha from the ink; 0 away from the glyph.
    style.smoothing = 1;
    // The canvas starts opaque, so the 100 or more pixels with alpha 0 show that blend 0 replaces
    // the layer's alpha instead of mixing with it.
    Canvas smooth(24, 24, 0xFF808080u);
    DrawGlyph(state, report, Sjis("口"), style, 0, 0, smooth.Target());
    int opaque = 0;
    int clear = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            const uint32_t pixel = smooth.At(x, y);
            ASSERT_EQ(pixel & 0xFFFFFF, 0x00FF00u);
            opaque += (pixel >> 24) == 255;
            clear += (pixel >> 24) == 0;
        }
    }
    EXPECT_GT(opaque, 20);
    EXPECT_GT(clear, 100);
}

TEST_F(Fonts, GradientRunsFromColourToSecondColour)
{
    GlyphStyle style;
    style.size = 3;
    style.height = 3;
    style.blend = 0;
    style.colour = 0xFF0000;
    style.secondColour = 0x0000FF;
    Canvas canvas(3, 3);
    DrawGlyph(state, report, "A", style, 0, 0, canvas.Target());
    // Down the three rows red falls from 255 to 0 and blue rises from 0 to 255. The middle row
    // gets 128 and 127, and each row's pair sums to 255.
    const int red[] = { 255, 128, 0 };
    const int blue[] = { 0, 127, 255 };
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(canvas.At(1, r) >> 16 & 0xFF, static_cast<uint32_t>(red[r])) << r;
        EXPECT_EQ(canvas.At(1, r) & 0xFF, static_cast<uint32_t>(blue[r])) << r;
    }
    // -1 turns the gradient off, so every row takes the plain colour.
    style.secondColour = -1;
    DrawGlyph(state, report, "A", style, 0, 0, canvas.Target());
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(canvas.At(1, r) & 0xFFFFFF, 0xFF0000u) << r;
    }
}

// Blend 1 composites: over an opaque pixel the alpha stays 255, and full ink gives the colour.
TEST_F(Fonts, BlendOneCompositesOverTheLayer)
{
    GlyphStyle style;
    style.size = 24;
    style.height = 24;
    style.colour = 0xFFFFFF;
    style.blend = 1;
    Canvas canvas(24, 24, 0xFF000080u);
    DrawGlyph(state, report, Sjis("■"), style, 0, 0, canvas.Target());
    int white = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            ASSERT_EQ(canvas.At(x, y) >> 24, 255u);
            white += canvas.At(x, y) == 0xFFFFFFFFu;
        }
    }
    EXPECT_GT(white, 100);
    // The square glyph leaves the corner without ink, so compositing there keeps the layer pixel
    // exactly.
    EXPECT_EQ(canvas.At(0, 0), 0xFF000080u);
}

// Thickening t draws nine copies: the ink becomes the old ink grown by t in every direction.
TEST_F(Fonts, ThickeningGrowsEveryStrokeByOnePixelEachSide)
{
    GlyphStyle style;
    style.size = 16;
    style.height = 16;
    // Single sampling makes ink all-or-nothing, so the alpha-255 test below yields a clean mask.
    style.smoothing = 0;
    style.blend = 1;
    style.colour = 0xFFFFFF;
    // Each call draws "|" at (2, 2) on a fresh zeroed 20x20 canvas and marks the pixels whose
    // alpha is 255.
    const auto inkMask = [&](int thickening) {
        style.thickening = thickening;
        Canvas canvas(20, 20);
        DrawGlyph(state, report, "|", style, 2, 2, canvas.Target());
        std::vector<bool> mask(400);
        for (int i = 0; i < 400; ++i) {
            mask[static_cast<size_t>(i)] = canvas.At(i % 20, i / 20) >> 24 == 255;
        }
        return mask;
    };
    const std::vector<bool> thin = inkMask(0);
    const std::vector<bool> thick = inkMask(1);
    // The bar is one pixel wide.
    int widest = 0;
    for (int y = 0; y < 20; ++y) {
        int run = 0;
        for (int x = 0; x < 20; ++x) {
            run += thin[static_cast<size_t>(y * 20 + x)];
        }
        widest = std::max(widest, run);
    }
    // This checks the premise: if the bar were wider, the neighbourhood check below would test
    // something else.
    ASSERT_EQ(widest, 1);
    // Starting at 1 and stopping at 18 keeps every neighbour index inside the 20x20 mask.
    for (int y = 1; y < 19; ++y) {
        for (int x = 1; x < 19; ++x) {
            bool grown = false;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    grown |= thin[static_cast<size_t>((y + dy) * 20 + x + dx)];
                }
            }
            // A pixel is inked with thickening 1 exactly when any of its nine neighbours, itself
            // included, was inked without it.
            EXPECT_EQ(thick[static_cast<size_t>(y * 20 + x)], grown) << x << "," << y;
        }
    }
}

TEST_F(Fonts, FaceChoiceAndLookup)
{
    // Neither face is one of the preferred Windows faces nor stands in for one: the first.
    EXPECT_EQ(state.slots[3].faceIndex, 0);
    // FindFaceByName returns the face's index, or -1 when no name matches exactly.
    EXPECT_EQ(FindFaceByName(state, "Variable"), 1);
    EXPECT_EQ(FindFaceByName(state, "variable"), -1);
    // The following SetFaceByName and SetFaceIndex calls act on slot 2, the current slot.
    SelectSlot(state, 2);
    // An unknown name leaves the slot's face as it was.
    SetFaceByName(state, "Nothing");
    EXPECT_EQ(CurrentSlot(state).faceIndex, 0);
    SetFaceIndex(state, 2); // not below the face count: ignored
    EXPECT_EQ(CurrentSlot(state).faceIndex, 0);

    // The machine's list: the installed free faces stand in for the Windows names.
    FontState machine;
    // This reads the faces actually installed, so the test needs the free faces on the machine, as
    // the ASSERT_GE below requires.
    EnumerateFonts(machine);
    const int gothic = FindFaceByName(machine, "IPAGothic");
    ASSERT_GE(gothic, 0);
    EXPECT_EQ(machine.faces[static_cast<size_t>(gothic)].scriptFlag, 0);
    EXPECT_EQ(machine.faces[static_cast<size_t>(gothic)].pitchClass, kFixedPitch);
    EXPECT_EQ(machine.slots[0].faceIndex, gothic);
    // The Windows names in CP932 resolve to the same index as the free face that stands in for
    // them.
    EXPECT_EQ(FindFaceByName(machine, Sjis("ＭＳ Ｐゴシック")), FindFaceByName(machine, "IPAPGothic"));
    EXPECT_EQ(FindFaceByName(machine, Sjis("ＭＳ 明朝")), FindFaceByName(machine, "IPAMincho"));
    EXPECT_EQ(FindFaceByName(machine, "No Such Face"), -1);
    // Names come out in strictly increasing order, so no two faces share a name.
    for (size_t i = 1; i < machine.faces.size(); ++i) {
        EXPECT_LT(machine.faces[i - 1].name, machine.faces[i].name);
    }
    // This local report shadows the fixture's.
    base::ReportState report;
    EXPECT_EQ(MeasureGlyph(machine, report, Sjis("あ"), 24, 24, 0, 1).advance, 24);
}

// Sizes at the ends of their ranges: a height far below the size (whose source-row divisor
// would be 0) draws its one row, and size or height 0 draws nothing.
TEST_F(Fonts, ExtremeSizesDrawWithoutFault)
{
    struct Case {
        int size;
        int height;
        int rowsTouched;
    };
    // The canvas is 260 pixels so that even the 256-pixel box fits and is not refused. Column 0
    // changes on each row that the box covers.
    for (const Case& c : { Case { 256, 1, 1 }, Case { 0, 20, 0 }, Case { 20, 0, 0 }, Case { 1, 256, 256 } }) {
        Canvas canvas(260, 260, 0x11111111u);
        GlyphStyle style;
        style.size = c.size;
        style.height = c.height;
        style.blend = 0;
        DrawGlyph(state, report, Sjis("あ"), style, 0, 0, canvas.Target());
        int rows = 0;
        for (int y = 0; y < 260; ++y) {
            rows += canvas.At(0, y) != 0x11111111u;
        }
        EXPECT_EQ(rows, c.rowsTouched) << c.size << "x" << c.height;
    }
    // None of these sizes reports an error.
    EXPECT_TRUE(report.history.empty());
}

// The rasteriser keeps its face and the characters it rendered while its key stays; a slot
// that went through other sizes, boldness and faces draws exactly what a fresh one draws.
TEST_F(Fonts, ReusedRasteriserDrawsAsAFreshOne)
{
    // The size serves as both size and height. A 36-pixel box at (1, 1) still fits in the 40-pixel
    // canvas.
    const auto draw = [](FontState& fonts, base::ReportState& report, int size, int bold, int face) {
        SetFaceIndex(fonts, face);
        GlyphStyle style;
        style.size = size;
        style.height = size;
        style.bold = bold;
        style.blend = 0;
        Canvas canvas(40, 40);
        DrawGlyph(fonts, report, Sjis("永"), style, 1, 1, canvas.Target());
        return canvas.bytes;
    };
    const auto bold24 = draw(state, report, 24, 1, 1);
    // Switching faces, sizes and boldness between draws exercises the rasteriser's reuse of its
    // state.
    for (const int size : { 12, 24, 36 }) {
        draw(state, report, size, 0, 0);
        draw(state, report, size, 1, 1);
    }
    EXPECT_EQ(draw(state, report, 24, 1, 1), bold24);
    FontState fresh;
    UseFaceList(fresh, state.faces);
    // A fresh state sharing the same face list must give identical bytes.
    EXPECT_EQ(draw(fresh, report, 12, 0, 0), draw(state, report, 12, 0, 0));
    // Bold changes the output, so the equality at 328 is not trivially true.
    EXPECT_NE(draw(state, report, 24, 0, 1), bold24);
}

TEST_F(Fonts, AFaceThatCannotBeOpenedReportsAndDrawsNothing)
{
    // The only face now points at a missing file, so opening it fails.
    UseFaceList(state, { { "Gone", 0, kVariablePitch, "/nonexistent/face.ttf", 0 } });
    Canvas canvas(30, 30, 0x11111111u);
    GlyphStyle style;
    // A failed face open returns an advance of 0 and leaves the canvas untouched.
    EXPECT_EQ(DrawGlyph(state, report, "A", style, 0, 0, canvas.Target()), 0);
    EXPECT_EQ(canvas.At(5, 5), 0x11111111u);
    ASSERT_FALSE(report.history.empty());
    EXPECT_EQ(report.history.back(), base::kFontCreationFailed);
}

} // namespace
} // namespace kesto::text
