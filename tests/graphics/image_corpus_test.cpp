// The published image test suites: PngSuite with its expected pixels, bmpsuite's good,
// questionable and bad sets, giflib's pictures with their rendered references, and
// libjpeg-turbo's test images. Good files must decode to the reference pixels once our gamma
// and transparent-pixel rules are applied; malformed files must be refused with a report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "graphics/image_fixtures.hpp"

namespace kesto::graphics {
namespace {

uint32_t Pixel(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return a == 0 ? kTransparentGrey : a << 24 | r << 16 | g << 8 | b;
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// The first pixel where the image differs from the expected values, or an empty text.
std::string FirstDifference(
    const LayerImage& image, const std::vector<uint32_t>& expected, int32_t width, int32_t height)
{
    if (image.width != width || image.height != height) {
        return "size " + std::to_string(image.width) + "x" + std::to_string(image.height) + ", expected "
            + std::to_string(width) + "x" + std::to_string(height);
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t got = image.Row(y)[x];
            const uint32_t want = expected[static_cast<size_t>(y) * width + x];
            if (got != want) {
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): " + Hex(got)
                    + ", expected " + Hex(want);
            }
        }
    }
    return {};
}

// ---- PngSuite ----

// The facts of a PNG file the expectations depend on.
struct PngFacts {
    uint32_t width = 0;
    uint32_t height = 0;
    int depth = 0;
    int colourType = 0;
    int64_t gamma = 0; // the gAMA chunk's value (1/100000 units); 0 without one
};

PngFacts ReadFacts(const std::vector<uint8_t>& file)
{
    PngFacts facts;
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    };
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = u32(at);
        const std::string type(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
            file.begin() + static_cast<std::ptrdiff_t>(at + 8));
        if (type == "IHDR" && at + 21 <= file.size()) {
            facts.width = u32(at + 8);
            facts.height = u32(at + 12);
            facts.depth = file[at + 16];
            facts.colourType = file[at + 17];
        } else if (type == "gAMA" && at + 12 <= file.size()) {
            facts.gamma = u32(at + 8);
        }
        at += 12 + static_cast<size_t>(length);
    }
    return facts;
}

// What libpng makes of a sample after png_set_gamma(2.2, file gamma), worked out the way
// libpng 1.6 builds its tables: gamma values in 1/100000 units, an 8-bit table for 8-bit
// samples, and for 16-bit samples cut to 8 the boundaries between the 256 outputs found on the
// top 11 bits of the input. A correction within 5% of none is not applied at all.
struct PngGamma {
    bool significant = false;
    int64_t product = 100000;
    std::array<uint8_t, 256> table8 {};
    std::array<uint32_t, 255> bounds16 {};

    explicit PngGamma(int64_t fileGamma)
    {
        for (int i = 0; i < 256; ++i) {
            table8[i] = static_cast<uint8_t>(i);
        }
        if (fileGamma <= 0) {
            return;
        }
        const int64_t screen = static_cast<int64_t>(std::floor(static_cast<double>(2.2f) * 100000 + 0.5));
        product = static_cast<int64_t>(std::floor(fileGamma * 1e-5 * screen + 0.5));
        significant = product < 95000 || product > 105000;
        if (!significant) {
            return;
        }
        const double reciprocal = std::floor(1e15 / fileGamma / screen + 0.5);
        for (int i = 1; i < 255; ++i) {
            table8[i] = static_cast<uint8_t>(std::floor(255 * std::pow(i / 255.0, reciprocal * 1e-5) + 0.5));
        }
        for (int i = 0; i < 255; ++i) {
            const double out = i * 257 + 128;
            const double corrected = std::floor(65535 * std::pow(out / 65535.0, product * 1e-5) + 0.5);
            bounds16[i]
                = static_cast<uint32_t>((static_cast<uint64_t>(corrected) * 2047 + 32768) / 65535 + 1);
        }
    }

    uint32_t Colour8(uint32_t sample) const { return table8[sample]; }

    uint32_t Colour16(uint32_t sample) const
    {
        if (!significant) {
            return sample >> 8;
        }
        const uint32_t top = sample >> 5;
        for (uint32_t i = 0; i < 255; ++i) {
            if (top < bounds16[i]) {
                return i;
            }
        }
        return 255;
    }
};

TEST(PngSuite, GoodFilesDecodeToTheReferencePixels)
{
    test::ImageRecords t(test::DataPath("pngsuite/png"));
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_TRUE(platform::ListFolder(test::DataPath("pngsuite/png"), entries));
    int checked = 0;
    for (const auto& entry : entries) {
        const std::string stem = entry.name.substr(0, entry.name.size() - 4);
        if (stem[0] == 'x') {
            continue;
        }
        const PngFacts facts = ReadFacts(test::ReadData("pngsuite/png/" + entry.name));
        const bool wide = facts.depth == 16;
        const std::vector<uint8_t> packed
            = test::Inflate(test::ReadData("pngsuite/expected/" + stem + (wide ? ".rgba16.z" : ".rgba.z")));
        const size_t count = static_cast<size_t>(facts.width) * facts.height;
        ASSERT_EQ(packed.size(), count * 4 * (wide ? 2 : 1)) << entry.name;
        const PngGamma gamma(facts.gamma);
        std::vector<uint32_t> expected(count);
        for (size_t i = 0; i < count; ++i) {
            uint32_t sample[4];
            for (int c = 0; c < 4; ++c) {
                const size_t at = 4 * i + c;
                sample[c]
                    = wide ? static_cast<uint32_t>(packed[2 * at] | packed[2 * at + 1] << 8) : packed[at];
            }
            // Gamma corrects the colours, never the alpha.
            const auto colour
                = [&](int c) { return wide ? gamma.Colour16(sample[c]) : gamma.Colour8(sample[c]); };
            expected[i] = Pixel(colour(0), colour(1), colour(2), wide ? sample[3] >> 8 : sample[3]);
        }
        LayerImage image;
        t.report.history.clear();
        ASSERT_EQ(t.Load(image, entry.name), 0) << entry.name;
        EXPECT_EQ(FirstDifference(
                      image, expected, static_cast<int32_t>(facts.width), static_cast<int32_t>(facts.height)),
            "")
            << entry.name << (gamma.significant ? " (gamma corrected)" : "");
        EXPECT_EQ(image.hasAlpha, facts.colourType == 4 || facts.colourType == 6) << entry.name;
        EXPECT_TRUE(t.Codes().empty()) << entry.name;
        ++checked;
    }
    EXPECT_GE(checked, 150);
}

TEST(PngSuite, MalformedFilesAreRefused)
{
    test::ImageRecords t(test::DataPath("pngsuite/png"));
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_TRUE(platform::ListFolder(test::DataPath("pngsuite/png"), entries));
    int refused = 0;
    for (const auto& entry : entries) {
        if (entry.name[0] != 'x') {
            continue;
        }
        LayerImage image;
        t.report.history.clear();
        EXPECT_EQ(t.Load(image, entry.name), -1) << entry.name;
        EXPECT_EQ(t.Codes(), std::vector<base::ErrorCode> { 100200 }) << entry.name;
        // Whatever the layer holds, its size and its buffer agree.
        EXPECT_LE(static_cast<size_t>(image.width) * image.height, image.pixels.size()) << entry.name;
        ++refused;
    }
    EXPECT_EQ(refused, 14);
}

// ---- bmpsuite ----

// The 24-bit picture read straight from its rows (bottom-up, B G R, padded to 4 bytes): the
// image every other bmpsuite file is drawn from.
std::vector<uint32_t> ReadRgb24(const std::vector<uint8_t>& file, int32_t& width, int32_t& height)
{
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
    };
    const uint32_t offset = u32(10);
    width = static_cast<int32_t>(u32(18));
    height = static_cast<int32_t>(u32(22));
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = file.data() + offset + (height - 1 - y) * stride;
        for (int32_t x = 0; x < width; ++x) {
            pixels[static_cast<size_t>(y) * width + x]
                = Pixel(row[3 * x + 2], row[3 * x + 1], row[3 * x], 255);
        }
    }
    return pixels;
}

// A palette picture of 1, 2, 4 or 8 bits read straight from a file with a 40-byte header:
// the palette follows the header, indices are packed from the high bits, rows bottom-up.
std::vector<uint32_t> ReadPaletteImage(const std::vector<uint8_t>& file)
{
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
    };
    const uint32_t offset = u32(10);
    const int32_t width = static_cast<int32_t>(u32(18));
    const int32_t height = static_cast<int32_t>(u32(22));
    const uint32_t bits = file[28];
    const uint32_t used = u32(46) == 0 ? 1u << bits : u32(46);
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = file.data() + offset + (height - 1 - y) * stride;
        for (int32_t x = 0; x < width; ++x) {
            const size_t bit = static_cast<size_t>(x) * bits;
            const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            const uint8_t* entry = file.data() + 54 + 4 * index;
            pixels[static_cast<size_t>(y) * width + x]
                = index < used ? Pixel(entry[2], entry[1], entry[0], 255) : Pixel(0, 0, 0, 255);
        }
    }
    return pixels;
}

class BmpSuite : public ::testing::Test {
protected:
    LayerImage Load(const std::string& name, int expectedResult = 0)
    {
        LayerImage image;
        t.report.history.clear();
        EXPECT_EQ(t.Load(image, name), expectedResult) << name;
        return image;
    }

    test::ImageRecords t { test::DataPath("bmpsuite") };
};

TEST_F(BmpSuite, GoodAndQuestionableFilesDecodeToTheirPixels)
{
    int32_t width = 0;
    int32_t height = 0;
    const std::vector<uint32_t> truth = ReadRgb24(test::ReadData("bmpsuite/g/rgb24.bmp"), width, height);
    const auto palette
        = [](const char* name) { return ReadPaletteImage(test::ReadData(std::string("bmpsuite/") + name)); };
    const std::vector<uint32_t> pal8 = palette("g/pal8.bmp");
    const std::vector<uint32_t> pal1 = palette("g/pal1.bmp");
    // bmpsuite made its 16-bit files by rounding each channel to its bit count.
    const auto quantise = [&](int redBits, int greenBits, int blueBits) {
        const auto channel = [](uint32_t pixel, int shift, int bits) {
            const uint32_t top = (1u << bits) - 1;
            const uint32_t value = (((pixel >> shift) & 255) * top + 127) / 255;
            return (value * 255 + top / 2) / top;
        };
        std::vector<uint32_t> out(truth.size());
        for (size_t i = 0; i < truth.size(); ++i) {
            out[i] = 0xFF000000 | channel(truth[i], 16, redBits) << 16 | channel(truth[i], 8, greenBits) << 8
                | channel(truth[i], 0, blueBits);
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<uint32_t> expected;
        bool hasAlpha = false;
    };
    const Case cases[] = {
        { "g/rgb24.bmp", truth },
        { "g/rgb24pal.bmp", truth },
        { "q/rgb24largepal.bmp", truth },
        // Palette pictures, and the same pictures in other header versions (OS/2 1.x and 2.x,
        // version 4 and 5), with other data offsets and palette sizes.
        { "g/pal1.bmp", pal1 },
        { "g/pal1wb.bmp", pal1 },
        { "g/pal1bg.bmp", palette("g/pal1bg.bmp") },
        { "q/pal1p1.bmp", palette("q/pal1p1.bmp") },
        { "q/pal2.bmp", palette("q/pal2.bmp") },
        { "q/pal2color.bmp", palette("q/pal2color.bmp") },
        { "g/pal4.bmp", palette("g/pal4.bmp") },
        { "g/pal4gs.bmp", palette("g/pal4gs.bmp") },
        { "g/pal8.bmp", pal8 },
        { "g/pal8gs.bmp", palette("g/pal8gs.bmp") },
        { "g/pal8-0.bmp", pal8 },
        { "g/pal8os2.bmp", pal8 },
        { "g/pal8v4.bmp", pal8 },
        { "g/pal8v5.bmp", pal8 },
        { "q/pal8offs.bmp", pal8 },
        { "q/pal8os2sp.bmp", pal8 },
        { "q/pal8os2v2.bmp", pal8 },
        { "q/pal8os2v2-16.bmp", pal8 },
        { "q/pal8oversizepal.bmp", pal8 },
        { "b/badpalettesize.bmp", pal8 },
        { "b/badheadersize.bmp", pal1 },
        // Indices beyond the palette's used entries read as opaque black.
        { "b/pal8badindex.bmp", palette("b/pal8badindex.bmp") },
        { "g/rgb16.bmp", quantise(5, 5, 5) },
        { "g/rgb16bfdef.bmp", quantise(5, 5, 5) },
        { "g/rgb16-565.bmp", quantise(5, 6, 5) },
        { "g/rgb16-565pal.bmp", quantise(5, 6, 5) },
        // 32-bit rows are taken as they are, the fourth byte as alpha; in these files it is 0,
        // so every pixel is transparent.
        { "g/rgb32.bmp", std::vector<uint32_t>(truth.size(), kTransparentGrey), true },
        { "g/rgb32bfdef.bmp", std::vector<uint32_t>(truth.size(), kTransparentGrey), true },
    };
    for (const auto& c : cases) {
        const LayerImage image = Load(c.name);
        EXPECT_EQ(FirstDifference(image, c.expected, width, height), "") << c.name;
        EXPECT_EQ(image.hasAlpha, c.hasAlpha) << c.name;
    }
    // Other sizes of the palette picture: the row padding differs with the width.
    for (const char* name : { "g/pal8w124.bmp", "g/pal8w125.bmp", "g/pal8w126.bmp", "g/pal8nonsquare.bmp" }) {
        const LayerImage image = Load(name);
        const std::vector<uint32_t> expected = palette(name);
        EXPECT_EQ(FirstDifference(image, expected, image.width, image.height), "") << name;
        EXPECT_EQ(expected.size(), static_cast<size_t>(image.width) * image.height) << name;
    }
    // Odd channel masks and fake alpha decode without complaint.
    for (const char* name : { "q/rgb16-231.bmp", "q/rgb16-3103.bmp", "q/rgba16-4444.bmp", "g/rgb32bf.bmp",
             "q/rgb32-111110.bmp", "q/rgb32fakealpha.bmp" }) {
        const LayerImage image = Load(name);
        EXPECT_EQ(image.width, width) << name;
        EXPECT_EQ(image.height, height) << name;
    }
}

TEST_F(BmpSuite, UnsupportedAndMalformedFilesAreRefused)
{
    struct Case {
        const char* name;
        base::ErrorCode code; // 0: decodes
    };
    const Case cases[] = {
        { "g/pal4rle.bmp", 100090 },
        { "g/pal8rle.bmp", 100090 },
        { "q/pal4rletrns.bmp", 100090 },
        { "q/pal8rlecut.bmp", 100090 },
        { "q/pal1huffmsb.bmp", 100090 },
        { "b/badrle.bmp", 100090 },
        { "b/badrle4.bmp", 100090 },
        { "b/badrle4bis.bmp", 100090 },
        { "b/badrle4ter.bmp", 100090 },
        { "b/badrlebis.bmp", 100090 },
        { "b/badrleter.bmp", 100090 },
        { "g/pal8topdown.bmp", 100092 },
        { "b/rletopdown.bmp", 100092 },
        { "b/reallybig.bmp", 100091 },
        { "b/badbitcount.bmp", 100220 },
        { "q/rgba64.bmp", 100220 },
        { "q/rgb24jpeg.bmp", 100220 },
        { "q/rgb24png.bmp", 100220 },
        { "q/rgb24rle24.bmp", 100220 },
        { "b/badwidth.bmp", 104010 },
        { "b/shortfile.bmp", 104010 },
        { "b/rgb16-880.bmp", 104010 },
        // Wrong sizes, densities and plane counts that do not change how the pixels read.
        { "b/badbitssize.bmp", 0 },
        { "b/baddens1.bmp", 0 },
        { "b/baddens2.bmp", 0 },
        { "b/badfilesize.bmp", 0 },
        { "b/badplanes.bmp", 0 },
    };
    for (const auto& c : cases) {
        const LayerImage image = Load(c.name, c.code == 0 ? 0 : -1);
        if (c.code == 0) {
            EXPECT_TRUE(t.Codes().empty()) << c.name;
        } else {
            EXPECT_EQ(t.Codes(), std::vector<base::ErrorCode> { c.code }) << c.name;
            EXPECT_EQ(t.report.stopFlag, 1) << c.name;
        }
    }
}

// ---- giflib ----

TEST(GifPictures, FirstImagesMatchTheRenderedReferences)
{
    test::ImageRecords t(test::DataPath("gif-giflib/pic"));
    struct Case {
        const char* name;
        int32_t width, height;
        bool transparent;
    };
    const Case cases[] = {
        { "gifgrid", 100, 100, false },
        { "porsche", 320, 200, false },
        { "treescap", 40, 40, false },
        { "treescap-interlaced", 40, 40, false },
        { "x-trans", 100, 100, true },
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> rgb
            = test::Inflate(test::ReadData(std::string("gif-giflib/reference/") + c.name + ".rgb.z"));
        ASSERT_EQ(rgb.size(), static_cast<size_t>(c.width) * c.height * 3) << c.name;
        LayerImage image;
        ASSERT_EQ(t.Load(image, std::string(c.name) + ".gif"), 0) << c.name;
        std::vector<uint32_t> expected(rgb.size() / 3);
        size_t transparent = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            expected[i] = Pixel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 255);
            // The renderer paints transparent pixels in their palette colour, white here.
            if (c.transparent && image.width == c.width && image.height == c.height
                && image.Row(0)[i] == kTransparentGrey && expected[i] == 0xFFFFFFFF) {
                expected[i] = kTransparentGrey;
                ++transparent;
            }
        }
        EXPECT_EQ(FirstDifference(image, expected, c.width, c.height), "") << c.name;
        EXPECT_EQ(image.hasAlpha, c.transparent) << c.name;
        EXPECT_EQ(transparent > 0, c.transparent) << c.name;
    }
    // Animations: the first frame is shown, the later ones are read past.
    for (const auto& [name, width, height] :
        { std::tuple { "fire.gif", 30, 60 }, std::tuple { "welcome2.gif", 290, 48 } }) {
        LayerImage image;
        EXPECT_EQ(t.Load(image, name), 0) << name;
        EXPECT_EQ(image.width, width) << name;
        EXPECT_EQ(image.height, height) << name;
    }
    EXPECT_TRUE(t.Codes().empty());
}

// ---- libjpeg-turbo ----

struct Ppm {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
};

Ppm ReadPpm(const std::vector<uint8_t>& file)
{
    Ppm ppm;
    int maximum = 0;
    int consumed = 0;
    if (std::sscanf(reinterpret_cast<const char*>(file.data()), "P6 %d %d %d%n", &ppm.width, &ppm.height,
            &maximum, &consumed)
        == 3) {
        ppm.rgb.assign(file.begin() + consumed + 1, file.end());
    }
    return ppm;
}

TEST(JpegImages, DecodeLikeTheOriginalPicture)
{
    test::ImageRecords t(test::DataPath("jpeg-libjpeg-turbo"));
    const Ppm original = ReadPpm(test::Inflate(test::ReadData("jpeg-libjpeg-turbo/testorig.ppm.z")));
    ASSERT_EQ(original.rgb.size(), static_cast<size_t>(original.width) * original.height * 3);
    std::map<std::string, LayerImage> images;
    for (const char* name : { "testorig.jpg", "testimgint.jpg", "testimgari.jpg" }) {
        LayerImage& image = images[name];
        ASSERT_EQ(t.Load(image, name), 0) << name;
        ASSERT_EQ(image.width, original.width) << name;
        ASSERT_EQ(image.height, original.height) << name;
        EXPECT_FALSE(image.hasAlpha);
        // Lossy, but close to the picture it was made from, channel by channel.
        int64_t total = 0;
        int largest = 0;
        for (int32_t y = 0; y < image.height; ++y) {
            for (int32_t x = 0; x < image.width; ++x) {
                const uint32_t pixel = image.Row(y)[x];
                ASSERT_EQ(pixel >> 24, 255u);
                for (int c = 0; c < 3; ++c) {
                    const int decoded = static_cast<int>((pixel >> (16 - 8 * c)) & 255);
                    const int difference = std::abs(
                        decoded - original.rgb[(static_cast<size_t>(y) * image.width + x) * 3 + c]);
                    total += difference;
                    largest = std::max(largest, difference);
                }
            }
        }
        const double mean = static_cast<double>(total) / (3.0 * image.width * image.height);
        EXPECT_LT(mean, 1.0) << name;
        EXPECT_LT(largest, 24) << name;
    }
    // The same coefficients, Huffman-coded and arithmetic-coded, give the same pixels.
    const LayerImage& huffman = images["testimgint.jpg"];
    const LayerImage& arithmetic = images["testimgari.jpg"];
    EXPECT_TRUE(std::equal(huffman.Row(0), huffman.Row(huffman.height), arithmetic.Row(0)));
    EXPECT_TRUE(t.Codes().empty());

    // 12-bit samples are beyond the 8-bit interface: refused.
    LayerImage refused;
    EXPECT_EQ(t.Load(refused, "monkey12.jpg"), -1);
    EXPECT_EQ(t.Codes(), std::vector<base::ErrorCode> { 100210 });
}

} // namespace
} // namespace kesto::graphics
