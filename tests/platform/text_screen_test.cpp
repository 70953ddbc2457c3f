// The text screen of the tools' windows: glyphs land in their cells, a highlighted line is
// inverted, and what does not fit is cut.
#include <gtest/gtest.h>

#include "platform/text_screen.hpp"

namespace kesto::platform {
namespace {

TEST(TextScreenTest, DrawsGlyphsIntoTheirCells)
{
    const int scale = 2;
    const auto picture = RenderTextScreen({ { "A|", false }, { "", true } }, 3, 3, scale);
    ASSERT_EQ(picture.width, 3 * kTextCellWidth * scale);
    ASSERT_EQ(picture.height, 3 * kTextCellHeight * scale);
    const auto at = [&](int x, int y) { return picture.pixels[static_cast<size_t>(y) * picture.width + x]; };
    const uint32_t paper = at(picture.width - 1, picture.height - 1);

    // Every font pixel of "A" and "|" is a scale x scale square of ink; the rest is paper.
    for (int column = 0; column < 3; ++column) {
        const uint8_t* glyph = GlyphRows(column == 0 ? 'A' : column == 1 ? '|' : ' ');
        for (int y = 0; y < kTextCellHeight * scale; ++y) {
            for (int x = 0; x < kTextCellWidth * scale; ++x) {
                const int gx = x / scale - 1;
                const int gy = y / scale - 1;
                const bool ink
                    = column < 2 && gx >= 0 && gx < 5 && gy >= 0 && gy < 7 && (glyph[gy] & (0x10 >> gx));
                ASSERT_EQ(at(column * kTextCellWidth * scale + x, y) != paper, ink)
                    << "column " << column << " at " << x << "," << y;
            }
        }
    }
    // The highlighted line is one colour across, and not the paper's.
    const int y = kTextCellHeight * scale + 1;
    EXPECT_NE(at(0, y), paper);
    EXPECT_EQ(at(0, y), at(picture.width - 1, y));
    // Bytes outside printable ASCII show as '?'; text beyond the columns and lines is cut.
    EXPECT_EQ(GlyphRows('\x81'), GlyphRows('?'));
    const auto cut = RenderTextScreen({ { "ABCDEFG", false }, { "x", false }, { "y", false } }, 2, 1, 1);
    EXPECT_EQ(cut.width, 2 * kTextCellWidth);
    EXPECT_EQ(cut.height, kTextCellHeight);
}

} // namespace
} // namespace kesto::platform
