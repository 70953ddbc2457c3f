// The engine-drawn menus' labels drawn with glyphs: they take room and ink in proportion to the
// text and stay inside the picture.
#include "commands/menu_labels.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/cp932.hpp"

namespace kesto::commands {
namespace {

int InkIn(const std::vector<uint32_t>& pixels, int width, int fromX, int toX)
{
    int count = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const int x = static_cast<int>(i) % width;
        count += x >= fromX && x < toX && pixels[i] != 0xFFF0F0F0u;
    }
    return count;
}

TEST(GlyphMenuLabels, MeasureAndDrawTheLabel)
{
    text::FontState machineFonts;
    text::EnumerateFonts(machineFonts);
    ASSERT_FALSE(machineFonts.faces.empty());
    GlyphMenuLabels labels(machineFonts.faces);
    const std::string file = platform::Utf8ToCp932("ファイル");
    const int shortWidth = labels.Measure("Edit");
    const int longWidth = labels.Measure(file);
    EXPECT_GT(shortWidth, 10);
    EXPECT_GT(longWidth, shortWidth); // four full-width characters against four narrow ones
    EXPECT_EQ(labels.Measure(""), 0);

    constexpr int kWidth = 120;
    constexpr int kHeight = 20;
    std::vector<uint32_t> pixels(kWidth * kHeight, 0xFFF0F0F0u);
    labels.Draw(file, 4, 3, 0xFF000000u, pixels.data(), kWidth, kHeight, kWidth);
    EXPECT_GT(InkIn(pixels, kWidth, 4, 4 + longWidth), 40);
    EXPECT_EQ(InkIn(pixels, kWidth, 4 + longWidth + 1, kWidth), 0);
    // A label past the picture's edge is clipped away, never written outside it.
    std::vector<uint32_t> small(10 * 10, 0xFFF0F0F0u);
    labels.Draw(file, 200, 200, 0xFF000000u, small.data(), 10, 10, 10);
    EXPECT_EQ(InkIn(small, 10, 0, 10), 0);
}

} // namespace
} // namespace kesto::commands
