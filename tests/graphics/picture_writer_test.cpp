/*
 * Checks the picture encoders on a fixed 3 x 2 picture. The BMP test covers the header fields and
 * row layout. The PNG test checks for a gAMA chunk and round-trips the picture through the PNG
 * decoder, with and without forced opacity. The JPEG test checks that quality changes the size.
 * SetUp resizes the fixture's image and copies in six pixels row by row, with alpha in the top
 * byte, so every test starts from the same pixels.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "base/error_report.hpp"
#include "graphics/graphics_state.hpp"
#include "graphics/image_decoding.hpp"
#include "graphics/picture_writer.hpp"

namespace kesto::graphics {
namespace {

class PictureWriter : public ::testing::Test {
protected:
    base::ReportState report;
    resources::ResourceStore resources;
    GraphicsState graphics;
    LayerImage image { 0, 0, false, {} };

    void SetUp() override
    {
        ASSERT_TRUE(ResizeLayerImage(report, resources, image, 3, 2, std::string_view()));
        const uint32_t pixels[6] = { 0x80112233, 0xFF445566, 0x00778899, 0xFFAABBCC, 0x10DDEEFF, 0xFF000000 };
        std::copy(pixels, pixels + 6, image.pixels.data());
    }
};

TEST_F(PictureWriter, BmpRowsArePaddedAndBottomUp)
{
    const std::vector<uint8_t> bmp = EncodeBmp(image);
    // 54 header bytes plus two rows of 3 x 3 = 9 bytes, each padded to 12: 54 + 24 = 78.
    ASSERT_EQ(bmp.size(), 78u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(base::ReadLe32(bmp.data() + 2), 78u);
    // Offset 10 holds where the pixels start, 14 the info header size, and 28 the bits per pixel.
    EXPECT_EQ(base::ReadLe32(bmp.data() + 10), 54u);
    EXPECT_EQ(base::ReadLe32(bmp.data() + 14), 40u);
    EXPECT_EQ(base::ReadLe16(bmp.data() + 28), 24u);
    // The bottom row first: B, G, R of (0,1), (1,1), (2,1), then three zero bytes.
    const std::vector<uint8_t> bottom = { 0xCC, 0xBB, 0xAA, 0xFF, 0xEE, 0xDD, 0x00, 0x00, 0x00, 0, 0, 0 };
    EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 54, bmp.begin() + 66), bottom);
    // Byte 66 starts the top row with the blue byte of pixel (0,0); its alpha byte is not written.
    EXPECT_EQ(bmp[66], 0x33);
}

TEST_F(PictureWriter, PngCarriesGammaAndAlphaOrOpacity)
{
    for (bool opaque : { false, true }) {
        std::vector<uint8_t> png;
        ASSERT_TRUE(EncodePng(image, 9, opaque, png));
        const std::string text(png.begin(), png.end());
        const size_t gama = text.find("gAMA");
        ASSERT_NE(gama, std::string::npos);
        // The chunk's value follows its 4-byte type in big-endian order, so a little-endian read
        // is compared with the byte-swapped number.
        EXPECT_EQ(base::ReadLe32(png.data() + gama + 4), 0u + __builtin_bswap32(45455));
        LayerImage back { 0, 0, false, {} };
        ASSERT_EQ(DecodePngBytes(graphics, report, resources, back, png, "x.png"), 0);
        EXPECT_EQ(back.Row(0)[1], 0xFF445566u);
        // With opaque set, the half-transparent first pixel comes back with alpha 0xFF; otherwise
        // its alpha survives.
        EXPECT_EQ(back.Row(0)[0], opaque ? 0xFF112233u : 0x80112233u);
    }
}

TEST_F(PictureWriter, JpegQualityShowsInTheSize)
{
    LayerImage big { 0, 0, false, {} };
    ASSERT_TRUE(ResizeLayerImage(report, resources, big, 64, 64, std::string_view()));
    for (int i = 0; i < 64 * 64; ++i) {
        // Opaque pixels whose colours are scrambled from the index, so quality has detail to drop.
        big.pixels.data()[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    }
    std::vector<uint8_t> low;
    std::vector<uint8_t> high;
    ASSERT_TRUE(EncodeJpeg(big, 1, low));
    ASSERT_TRUE(EncodeJpeg(big, 100, high));
    // Quality 1 must give under a third of the bytes of quality 100, and the larger output must
    // still decode.
    EXPECT_LT(low.size() * 3, high.size());
    LayerImage back { 0, 0, false, {} };
    ASSERT_EQ(DecodeJpegBytes(graphics, report, resources, back, high, "x.jpg"), 0);
    EXPECT_EQ(back.width, 64);
}

} // namespace
} // namespace kesto::graphics
