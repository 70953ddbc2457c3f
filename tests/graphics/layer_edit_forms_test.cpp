// The fast forms of the layer-edit filters give the reference forms' bytes, over random
// pictures, areas and parameters (the sizes include widths that leave a vector's tail).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "graphics/effects.hpp"
#include "graphics/resampling.hpp"
#include "graphics/scaling_vector.hpp"

namespace kesto::graphics {
namespace {

std::vector<uint32_t> RandomPicture(std::mt19937& random, int width, int height)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Mostly random bytes, with runs of extremes that stress the sums and the clamps.
    std::uniform_int_distribution<uint32_t> any;
    for (uint32_t& pixel : pixels) {
        const uint32_t kind = any(random) % 8;
        pixel = kind == 0 ? 0xFFFFFFFFu : kind == 1 ? 0u : any(random);
    }
    return pixels;
}

TEST(LayerEditForms, BlurEqualsTheReference)
{
    std::mt19937 random(7);
    for (int trial = 0; trial < 60; ++trial) {
        const int width = 1 + static_cast<int>(random() % 40);
        const int height = 1 + static_cast<int>(random() % 30);
        const std::vector<uint32_t> picture = RandomPicture(random, width, height);
        const PixelView view { picture.data(), width, height };
        PixelArea area;
        area.x0 = static_cast<int32_t>(random() % static_cast<uint32_t>(width));
        area.x1 = area.x0 + static_cast<int32_t>(random() % static_cast<uint32_t>(width - area.x0));
        area.y0 = static_cast<int32_t>(random() % static_cast<uint32_t>(height));
        area.y1 = area.y0 + static_cast<int32_t>(random() % static_cast<uint32_t>(height - area.y0));
        // Radii up to the largest the command allows, most of them smaller than the area.
        const int32_t radius = trial % 10 == 0 ? 256 : 1 + static_cast<int32_t>(random() % 12);
        const bool alpha = trial % 2 == 0;
        const size_t count = static_cast<size_t>(area.Width()) * static_cast<size_t>(area.Height());
        std::vector<uint32_t> reference(count);
        std::vector<uint32_t> fast(count, 0x12345678);
        BlurArea(reference.data(), view, area, radius, alpha);
        BlurAreaFast(fast.data(), view, area, radius, alpha);
        ASSERT_EQ(fast, reference) << "trial " << trial << " radius " << radius;
    }
}

TEST(LayerEditForms, ComparingPastesEqualTheReference)
{
    std::mt19937 random(11);
    for (size_t n : { 0, 1, 3, 4, 5, 16, 37 }) {
        std::vector<uint32_t> source = RandomPicture(random, static_cast<int>(n), 1);
        std::vector<uint32_t> destination = RandomPicture(random, static_cast<int>(n), 1);
        // About half the positions equal, so both outcomes of the comparison occur.
        for (size_t i = 0; i < n; i += 2) {
            destination[i] = source[i];
        }
        using Row = void (*)(uint32_t*, const uint32_t*, size_t);
        const std::pair<Row, Row> forms[]
            = { { PasteDifferenceRow, PasteDifferenceRowFast }, { PasteCommonRow, PasteCommonRowFast } };
        for (auto [reference, fast] : forms) {
            std::vector<uint32_t> expected = destination;
            std::vector<uint32_t> actual = destination;
            reference(expected.data(), source.data(), n);
            fast(actual.data(), source.data(), n);
            ASSERT_EQ(actual, expected) << n;
        }
    }
}

TEST(LayerEditForms, LanczosAndBicubicEqualTheReference)
{
    std::mt19937 random(5);
    for (int trial = 0; trial < 30; ++trial) {
        // Some pictures large enough that most taps lie inside, some with hardly an inside.
        const int largest = trial % 3 == 0 ? 80 : 24;
        const int width = 1 + static_cast<int>(random() % static_cast<uint32_t>(largest));
        const int height = 1 + static_cast<int>(random() % static_cast<uint32_t>(largest));
        const std::vector<uint32_t> picture = RandomPicture(random, width, height);
        const PixelView view { picture.data(), width, height };
        // Rectangles inside, across and past the picture's edges, shrinking and growing.
        SourceRect rect;
        rect.left = static_cast<int32_t>(random() % 8) - 3;
        rect.top = static_cast<int32_t>(random() % 8) - 3;
        rect.right = rect.left + static_cast<int32_t>(random() % static_cast<uint32_t>(width + 4));
        rect.bottom = rect.top + static_cast<int32_t>(random() % static_cast<uint32_t>(height + 4));
        const int outW = 1 + static_cast<int>(random() % 40);
        const int outH = 1 + static_cast<int>(random() % 40);
        const size_t count = static_cast<size_t>(outW) * static_cast<size_t>(outH);
        std::vector<uint32_t> reference(count);
        std::vector<uint32_t> fast(count, 0x12345678);
        ResampleLanczos(reference.data(), outW, outH, view, rect);
        ResampleLanczosFast(fast.data(), outW, outH, view, rect);
        ASSERT_EQ(fast, reference) << "Lanczos, trial " << trial;
        ResampleBicubic(reference.data(), outW, outH, view, rect);
        ResampleBicubicFast(fast.data(), outW, outH, view, rect);
        ASSERT_EQ(fast, reference) << "bicubic, trial " << trial;
    }
}

// The bilinear row's vector form against the per-pixel formula, with columns inside, at the
// right edge (reading the spare pixel and row) and outside the source, and every fraction.
TEST(LayerEditForms, BilinearRowEqualsThePixelFormula)
{
    std::mt19937 random(13);
    for (int trial = 0; trial < 40; ++trial) {
        const int width = 1 + static_cast<int>(random() % 20);
        const int height = 2 + static_cast<int>(random() % 6);
        std::vector<uint32_t> picture = RandomPicture(random, width, height);
        // The layer buffer's spare row and pixel.
        picture.resize(static_cast<size_t>(width) * static_cast<size_t>(height + 1) + 1, 0);
        const int outW = static_cast<int>(random() % 33);
        std::vector<int32_t> columns(static_cast<size_t>(outW));
        std::vector<uint8_t> fractions(static_cast<size_t>(outW));
        for (int x = 0; x < outW; ++x) {
            columns[static_cast<size_t>(x)]
                = static_cast<int32_t>(random() % static_cast<uint32_t>(width + 4)) - 2;
            fractions[static_cast<size_t>(x)] = static_cast<uint8_t>(random());
        }
        const int sy = static_cast<int>(random() % static_cast<uint32_t>(height));
        const int fy = static_cast<int>(random() % 256);
        const uint32_t* row = picture.data() + static_cast<size_t>(sy) * static_cast<size_t>(width);
        std::vector<uint32_t> expected(static_cast<size_t>(outW));
        for (int x = 0; x < outW; ++x) {
            const int32_t sx = columns[static_cast<size_t>(x)];
            expected[static_cast<size_t>(x)] = sx < 0 || sx >= width
                ? 0u
                : BilinearPixelBanded(
                    row + sx, static_cast<size_t>(width), fractions[static_cast<size_t>(x)], fy);
        }
        std::vector<uint32_t> actual(static_cast<size_t>(outW), 0x12345678);
        BilinearRowVector(actual.data(), row, static_cast<size_t>(width), columns.data(), fractions.data(),
            fy, outW, width);
        ASSERT_EQ(actual, expected) << "trial " << trial;
    }
}

// The supersampled reductions of an 8 x 8 picture (B = 16 x + y) to 2 x 2: which grid samples
// each output pixel takes, and mode 43's two roundings.
TEST(LayerEditForms, SupersampledReductionsPickTheirSamples)
{
    std::vector<uint32_t> picture(8 * 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            picture[static_cast<size_t>(y * 8 + x)] = static_cast<uint32_t>(x * 16 + y);
        }
    }
    const PixelView view { picture.data(), 8, 8 };
    std::vector<uint32_t> out(4);
    ResampleSupersampled(42, false, out.data(), 2, 2, view, { 0, 0, 7, 7 });
    // Output (0, 0): columns 0 and 2, rows 0-3: B = (4 x 0 + 4 x 32 + 2 (0 + 1 + 2 + 3)) / 8.
    EXPECT_EQ(out[0], static_cast<uint32_t>((4 * 0 + 4 * 32 + 2 * 6) / 8));
    // The last row takes only grid row 4, columns 0 and 2: (4 + 36) / 2.
    EXPECT_EQ(out[2], 20u);
    std::vector<uint32_t> rounded(4);
    std::vector<uint32_t> plain(4);
    ResampleSupersampled(43, true, rounded.data(), 2, 2, view, { 0, 0, 7, 7 });
    ResampleSupersampled(43, false, plain.data(), 2, 2, view, { 0, 0, 7, 7 });
    // The grid is every second pixel: (0 + 32 + 2 + 34) >> 2 = 17; rounded in pairs,
    // ((0, 32) -> 16, 2) -> 9, 34) -> 22.
    EXPECT_EQ(plain[0], 17u);
    EXPECT_EQ(rounded[0], 22u);
}

} // namespace
} // namespace kesto::graphics
