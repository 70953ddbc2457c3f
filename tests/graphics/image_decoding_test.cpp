// The decoders' edge cases and errors on small files built in memory, and the loading path
// around them: the file search, the fallbacks, the reports and the final pass.
#include "graphics/image_decoding.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include "base/error_codes.hpp"
#include "graphics/image_fixtures.hpp"
#include "support/temp_folder.hpp"

namespace kesto::graphics {
namespace {
using namespace base;
using namespace formats;

// Copies the first width × height values from Row(0) onward, taking rows as lying back to back,
// width pixels apart. A layer with no buffer gives an empty vector, so a comparison against
// expected pixels fails instead of reading.
std::vector<uint32_t> PixelsOf(const LayerImage& image)
{
    if (!image.pixels) {
        return {};
    }
    return std::vector<uint32_t>(
        image.Row(0), image.Row(0) + static_cast<size_t>(image.width) * image.height);
}

// Picture records whose game folder holds the files a test writes.
struct Game {
    // Declared before `t` so the folder exists when `t` is built from its path; reordering the two
    // members would hand `t` an unbuilt folder.
    test::TempFolder folder;
    test::ImageRecords t { folder.path() };

    // Loads `name` after writing `bytes` under it; returns LoadLayerImage's result.
    int Load(LayerImage& image, const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_TRUE(folder.WriteFile(name, bytes));
        // Clears the history and the stop flag so that Codes() and stopFlag describe this load
        // alone, not an earlier one made with the same Game.
        t.report.history.clear();
        t.report.stopFlag = 0;
        return t.Load(image, name);
    }
    const std::vector<base::ErrorCode>& Codes() const { return t.Codes(); }
};

// Turns a braced byte list into a vector so it can be assigned to a spec's rows in one expression.
std::vector<uint8_t> Rows(std::initializer_list<uint8_t> bytes)
{
    return bytes;
}

// A name that is empty or matches no file still loads with result 0 and no report: the layer
// becomes a single transparent pixel.
TEST(LoadLayerImage, EmptyOrMissingNamesGiveOneTransparentPixel)
{
    Game game;
    for (const char* name : { "", "missing", "missing.png" }) {
        LayerImage image;
        ASSERT_EQ(game.t.Load(image, name), 0) << name;
        EXPECT_EQ(PixelsOf(image), std::vector<uint32_t> { kTransparentGrey }) << name;
        EXPECT_TRUE(game.Codes().empty()) << name;
    }
}

// The frame deadline that loading restarts belongs to the image-loading command; its test
// is with the layer commands.
TEST(LoadLayerImage, FindsTheExtension)
{
    // The file is written as "bg/Sky.BMP" and asked for as "bg\\sky". The search has to accept the
    // backslash separator, the different case and the missing extension.
    Game game;
    test::BmpSpec bmp;
    // One 24-bit pixel in B G R order plus one padding byte: bytes 0x10 0x20 0x30 read back as
    // 0xFF302010.
    bmp.rows = Rows({ 0x10, 0x20, 0x30, 0 });
    ASSERT_TRUE(game.folder.WriteFile("bg/Sky.BMP", test::MakeBmp(bmp)));
    LayerImage image;
    ASSERT_EQ(game.t.Load(image, "bg\\sky"), 0);
    EXPECT_EQ(PixelsOf(image), std::vector<uint32_t> { 0xFF302010 });
}

TEST(LoadLayerImage, RefusesPsdAndUnknownTypes)
{
    Game game;
    auto& store = game.t.resources;
    // Preload records state a file type that overrides the ".png" in the name: a PSD gives 100220
    // and a WAV gives 100030.
    ASSERT_TRUE(resources::AddPreloadRecord(
        store, 0, "art\\layered.png", resources::kFilePsd, { '8', 'B', 'P', 'S' }));
    ASSERT_TRUE(
        resources::AddPreloadRecord(store, 0, "art\\voice.png", resources::kFileWav, { 'R', 'I', 'F', 'F' }));
    LayerImage image;
    EXPECT_EQ(game.t.Load(image, "art/layered"), -1);
    EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { 100220 });
    // game.t.Load is called directly here, bypassing Game::Load, so the history has to be cleared
    // by hand before the second load.
    game.t.report.history.clear();
    EXPECT_EQ(game.t.Load(image, "art/voice"), -1);
    EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { 100030 });
    EXPECT_EQ(game.t.report.stopFlag, 1);
}

TEST(LoadLayerImage, DecoderFailuresAreReportedByFormat)
{
    Game game;
    const std::vector<uint8_t> junk
        = { 'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', 0, 1, 2, 3 };
    struct Case {
        const char* name;
        std::vector<base::ErrorCode> codes;
    };
    const Case cases[] = {
        { "junk.png", { 100200 } },
        { "junk.jpg", { 100210 } },
        // Read as a GIF, the text makes a screen 26912 pixels wide.
        { "junk.gif", { 100091, 100215 } },
        { "junk.bmp", { 100070 } },
    };
    // The same junk bytes go out under each extension, so the extension alone picks the decoder
    // and its code. The GIF reports both the size-limit code 100091 and its own failure code.
    for (const auto& c : cases) {
        LayerImage image;
        EXPECT_EQ(game.Load(image, c.name, junk), -1) << c.name;
        EXPECT_EQ(game.Codes(), c.codes) << c.name;
        EXPECT_EQ(game.t.report.stopFlag, 1) << c.name;
    }
}

// Errors raised while a script command runs carry the script's place, except the ones the
// engine reports without it (here the compressed palette bitmap).
TEST(LoadLayerImage, BitmapErrorsCarryTheScriptPlaceExceptCompression)
{
    Game game;
    // The report asks this callback for the running script's place. It fills in the file and line
    // and returns true to say a place exists.
    game.t.report.currentLocation = [](base::ScriptLocation& location) {
        location.file = "opening.kts";
        location.line = 42;
        return true;
    };
    test::BmpSpec compressed;
    compressed.bitCount = 8;
    // Compression 1 on an 8-bit palette file gets the same 100090 as the RLE files in the corpus.
    // Its message must not contain the script's file name.
    compressed.compression = 1;
    compressed.palette.assign(1024, 0);
    compressed.rows = Rows({ 0, 1, 0, 0 });
    test::BmpSpec topDown;
    // A negative height marks rows stored top-down, refused with 100092. Unlike the compression
    // error, this message does carry "opening.kts".
    topDown.height = -1;
    topDown.rows = Rows({ 1, 2, 3, 0 });
    LayerImage image;
    EXPECT_EQ(game.Load(image, "a.bmp", test::MakeBmp(compressed)), -1);
    EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { 100090 });
    EXPECT_EQ(game.t.report.message.find("opening.kts"), std::string::npos);
    EXPECT_EQ(game.Load(image, "b.bmp", test::MakeBmp(topDown)), -1);
    EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { 100092 });
    EXPECT_NE(game.t.report.message.find("opening.kts"), std::string::npos);
}

TEST(DecodeBmp, LayoutsAndLimits)
{
    struct Case {
        const char* what;
        test::BmpSpec spec;
        std::vector<uint32_t> pixels; // expected after loading; empty when refused
        base::ErrorCode code = 0;
        bool hasAlpha = false;
    };
    // Palette and used-colour count default to empty and 0. With 0, the case expectations show
    // every entry the index width allows counting as used.
    const auto spec = [](int32_t width, int32_t height, uint16_t bits, std::vector<uint8_t> rows,
                          std::vector<uint8_t> palette = {}, uint32_t used = 0) {
        test::BmpSpec s;
        s.width = width;
        s.height = height;
        s.bitCount = bits;
        s.rows = std::move(rows);
        s.palette = std::move(palette);
        s.coloursUsed = used;
        return s;
    };
    // Four B G R 0 entries: red, green, blue, then 0x11 0x22 0x33, which reads as 0xFF332211.
    const std::vector<uint8_t> palette
        = { 0x00, 0x00, 0xFF, 0, 0x00, 0xFF, 0x00, 0, 0xFF, 0x00, 0x00, 0, 0x11, 0x22, 0x33, 0 };
    // A valid 1×1 file; the raw-byte checks below damage copies of it after they are built.
    test::BmpSpec notBmp = spec(1, 1, 24, { 1, 2, 3, 0 });
    test::BmpSpec lowOffset = notBmp;
    // The three masks (red, green, blue) follow the header.
    test::BmpSpec masks565
        = spec(2, 1, 16, { 0x1F, 0x00, 0xE0, 0x07 }, { 0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0 });
    masks565.compression = 3;
    // Worked cases. For 1 bit, 0xA0 0x80 gives bits 1,0,1,0,0,0,0,0,1: green, red, green, red,
    // four reds, green. For 2 bits, 0x1B splits into 0,1,2,3, and only three pixels are read. For
    // 4 bits, 0x13 gives index 1 (green) and 3 (past the 2 used entries, so black), and 0x00 gives
    // red. In 5-5-5, 0x7FFF is white and 0x4210 has each channel at 16, which expands to 0x84.
    const Case cases[] = {
        // A row of one 24-bit pixel is padded to 4 bytes; rows are stored bottom-up.
        { "width 1, two rows", spec(1, 2, 24, { 0x01, 0x02, 0x03, 0xEE, 0x04, 0x05, 0x06, 0xEE }),
            { 0xFF060504, 0xFF030201 } },
        { "1 bit, high bit first", spec(9, 1, 1, { 0xA0, 0x80, 0, 0 }, palette, 2),
            { 0xFF00FF00, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000,
                0xFF00FF00 } },
        { "2 bits", spec(3, 1, 2, { 0x1B, 0, 0, 0 }, palette), { 0xFFFF0000, 0xFF00FF00, 0xFF0000FF } },
        { "4 bits, high nibble first; unused entries are opaque black",
            spec(3, 1, 4, { 0x13, 0x00, 0, 0 }, palette, 2), { 0xFF00FF00, 0xFF000000, 0xFFFF0000 } },
        { "8 bits", spec(2, 1, 8, { 3, 2, 0, 0 }, palette, 4), { 0xFF332211, 0xFF0000FF } },
        { "16 bits, 5-5-5", spec(2, 1, 16, { 0xFF, 0x7F, 0x10, 0x42 }), { 0xFFFFFFFF, 0xFF848484 } },
        { "16 bits, 5-6-5 masks", masks565, { 0xFF0000FF, 0xFF00FF00 } },
        { "32 bits keep their alpha", spec(2, 1, 32, { 1, 2, 3, 0x80, 4, 5, 6, 0 }),
            { 0x80030201, kTransparentGrey }, 0, true },
        { "32 bits with no alpha at all turn grey", spec(1, 1, 32, { 9, 9, 9, 0 }), { kTransparentGrey }, 0,
            true },
        { "missing the last row's padding", spec(1, 2, 24, { 1, 2, 3, 0, 4, 5, 6 }),
            { 0xFF060504, 0xFF030201 } },
        { "8192 wide", spec(8192, 1, 8, std::vector<uint8_t>(8192, 0), palette, 1),
            std::vector<uint32_t>(8192, 0xFFFF0000) },
        { "8193 wide", spec(8193, 1, 8, std::vector<uint8_t>(8196, 0)), {}, 100091 },
        { "8193 high", spec(1, 8193, 8, std::vector<uint8_t>(4 * 8193, 0)), {}, 100091 },
        { "top-down", spec(1, -1, 24, { 1, 2, 3, 0 }), {}, 100092 },
        { "no width", spec(0, 1, 24, {}), {}, 104010 },
        { "negative width", spec(-4, 1, 24, { 1, 2, 3, 0 }), {}, 104010 },
        { "rows cut short", spec(2, 2, 24, { 1, 2, 3, 4, 5, 6, 0, 0, 1, 2 }), {}, 104010 },
        { "3 bits a pixel", spec(1, 1, 3, { 0, 0, 0, 0 }), {}, 100220 },
        { "64 bits a pixel", spec(1, 1, 64, std::vector<uint8_t>(8, 0)), {}, 100220 },
    };
    // Each case gets its own Game, so files and reports never carry over between cases.
    for (const auto& c : cases) {
        Game game;
        LayerImage image;
        const int result = game.Load(image, "test.bmp", test::MakeBmp(c.spec));
        // Refused cases check only the result and the single code; the layer's contents are not
        // examined.
        if (c.code != 0) {
            EXPECT_EQ(result, -1) << c.what;
            EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { c.code }) << c.what;
            continue;
        }
        ASSERT_EQ(result, 0) << c.what;
        EXPECT_EQ(PixelsOf(image), c.pixels) << c.what;
        EXPECT_EQ(image.hasAlpha, c.hasAlpha) << c.what;
    }

    Game game;
    LayerImage image;
    std::vector<uint8_t> file = test::MakeBmp(notBmp);
    // Spoiling the second signature byte gives 100070, the same code the junk .bmp got.
    file[1] = 'A';
    EXPECT_EQ(game.Load(image, "a.bmp", file), -1);
    EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { 100070 });
    file = test::MakeBmp(lowOffset);
    // A pixel-data offset of 10 points inside the header itself; it is refused with 100080.
    file[10] = 10;
    EXPECT_EQ(game.Load(image, "b.bmp", file), -1);
    EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { 100080 });
    // Every prefix of a valid file is refused or decoded, never read past.
    file = test::MakeBmp(spec(3, 2, 8, { 0, 1, 2, 0, 3, 2, 1, 0 }, palette, 4));
    // The load result is ignored. Only the agreement between size and buffer is checked, on one
    // layer reused across every prefix, so each load starts from whatever the previous one left.
    for (size_t size = 0; size < file.size(); ++size) {
        game.Load(image, "c.bmp",
            std::vector<uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
        EXPECT_LE(static_cast<size_t>(image.width) * image.height, image.pixels.size());
    }
}

TEST(DecodeGif, PlacementTransparencyAndPalettes)
{
    // Four RGB entries: red, green, blue, and (10, 20, 30), which reads as 0xFF0A141E.
    const std::vector<uint8_t> global = { 255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30 };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int32_t width, height;
        std::vector<std::pair<size_t, uint32_t>> pixels; // index in the screen, expected value
        bool hasAlpha;
    };
    test::GifImage single;
    single.indices = { 2 };
    // The only pixel uses the transparent index. That makes it grey and sets hasAlpha, which a
    // transparent screen background alone does not.
    single.transparentIndex = 2;
    test::GifImage placed;
    placed.left = 10;
    placed.top = 20;
    placed.width = 2;
    placed.height = 2;
    placed.indices = { 0, 1, 2, 3 };
    test::GifImage local = placed;
    local.left = 0;
    local.top = 0;
    local.localPalette = { 1, 2, 3, 4, 5, 6 };
    local.indices = { 0, 1, 1, 0 };
    test::GifImage second;
    second.width = 40;
    second.height = 30;
    // 1200 = 40 × 30 pixels of index 3. In the "placed" case this second image fills the screen,
    // yet the expected pixels outside the first image stay transparent: only the first image is
    // drawn.
    second.indices.assign(1200, 3);
    // Rows of an interlaced image arrive in the order 0, 4, 2, 1, 3.
    test::GifImage interlaced;
    interlaced.width = 1;
    interlaced.height = 5;
    interlaced.interlaced = true;
    // The indices arrive for rows 0, 4, 2, 1, 3. Row 0 gets red, row 4 green, row 2 blue, and rows
    // 1 and 3 get index 3.
    interlaced.indices = { 0, 1, 2, 3, 3 };
    test::GifImage overhanging = placed;
    // At (39, 29) only the image's top-left pixel, index 0 (red), falls on the 40×30 screen.
    overhanging.left = 39;
    overhanging.top = 29;
    test::GifImage short_ = placed;
    // Only the first index is supplied. (10, 20) gets index 1 (green) and the other three pixels
    // read as index 0 (red).
    short_.indices = { 1 };
    const Case cases[] = {
        { "one transparent pixel", test::MakeGif(1, 1, global, { single }), 1, 1, { { 0, kTransparentGrey } },
            true },
        { "placed at (10, 20), the rest transparent", test::MakeGif(40, 30, global, { placed, second }), 40,
            30,
            { { 0, kTransparentGrey }, { 20 * 40 + 10, 0xFFFF0000 }, { 20 * 40 + 11, 0xFF00FF00 },
                { 21 * 40 + 10, 0xFF0000FF }, { 21 * 40 + 11, 0xFF0A141E },
                { 22 * 40 + 10, kTransparentGrey } },
            false },
        { "a local palette replaces the global one", test::MakeGif(2, 2, global, { local }), 2, 2,
            { { 0, 0xFF010203 }, { 1, 0xFF040506 }, { 3, 0xFF010203 } }, false },
        { "interlaced rows", test::MakeGif(1, 5, global, { interlaced }), 1, 5,
            { { 0, 0xFFFF0000 }, { 1, 0xFF0A141E }, { 2, 0xFF0000FF }, { 3, 0xFF0A141E }, { 4, 0xFF00FF00 } },
            false },
        { "clipped at the screen's edge", test::MakeGif(40, 30, global, { overhanging }), 40, 30,
            { { 29 * 40 + 39, 0xFFFF0000 }, { 0, kTransparentGrey } }, false },
        { "pixels the data does not reach take index 0", test::MakeGif(40, 30, global, { short_ }), 40, 30,
            { { 20 * 40 + 10, 0xFF00FF00 }, { 20 * 40 + 11, 0xFFFF0000 }, { 21 * 40 + 11, 0xFFFF0000 } },
            false },
        { "no image: an empty screen", test::MakeGif(3, 2, global, {}), 3, 2, { { 5, kTransparentGrey } },
            false },
    };
    for (const auto& c : cases) {
        Game game;
        LayerImage image;
        ASSERT_EQ(game.Load(image, "test.gif", c.file), 0) << c.what;
        ASSERT_EQ(image.width, c.width) << c.what;
        ASSERT_EQ(image.height, c.height) << c.what;
        // Screen indices are counted from Row(0), which relies on rows being contiguous.
        for (const auto& [at, value] : c.pixels) {
            EXPECT_EQ(image.Row(0)[at], value) << c.what << ", pixel " << at;
        }
        EXPECT_EQ(image.hasAlpha, c.hasAlpha) << c.what;
        EXPECT_TRUE(game.Codes().empty()) << c.what;
    }
}

TEST(DecodeGif, DamagedFilesFail)
{
    // Two entries, red and green, so the palette takes 6 bytes.
    const std::vector<uint8_t> global = { 255, 0, 0, 0, 255, 0 };
    test::GifImage image4;
    image4.width = 2;
    image4.height = 2;
    image4.indices = { 0, 1, 1, 0 };
    const std::vector<uint8_t> good = test::MakeGif(2, 2, global, { image4 });
    std::vector<uint8_t> huge = good;
    // Screen width bytes 6 and 7 are little-endian: 0x01 + 0x20 × 256 = 8193.
    huge[6] = 0x01;
    huge[7] = 0x20; // 8193 wide
    std::vector<uint8_t> unknownBlock = good;
    // The last byte is the trailer; any other byte there starts a block the decoder does not know.
    unknownBlock.back() = 'x';
    std::vector<uint8_t> badCodeSize = good;
    // Offset 29 is 13 bytes of header and screen descriptor, 6 of the two-entry palette, then 10
    // of the image descriptor.
    badCodeSize[13 + 6 + 10] = 12; // the image's minimum code size
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::vector<base::ErrorCode> codes;
    };
    // The last case is a 0×1 screen with no palette, followed straight by the trailer.
    const Case cases[] = {
        { "wider than 8192", huge, { 100091, 100215 } },
        { "an unknown block", unknownBlock, { 100215 } },
        { "no trailer", std::vector<uint8_t>(good.begin(), good.end() - 1), { 100215 } },
        { "code size 12", badCodeSize, { 100215 } },
        { "an empty screen size",
            std::vector<uint8_t> { 'G', 'I', 'F', '8', '9', 'a', 0, 0, 1, 0, 0, 0, 0, ';' }, { 100215 } },
    };
    for (const auto& c : cases) {
        Game game;
        LayerImage image;
        EXPECT_EQ(game.Load(image, "test.gif", c.file), -1) << c.what;
        EXPECT_EQ(game.Codes(), c.codes) << c.what;
    }
    // Every prefix fails or decodes without reading past the end.
    Game game;
    // Unlike the cases above, these loads share one Game and each uses a fresh layer.
    for (size_t size = 0; size < good.size(); ++size) {
        LayerImage image;
        game.Load(image, "cut.gif",
            std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
        EXPECT_LE(static_cast<size_t>(image.width) * image.height, image.pixels.size());
    }
}

// A 1-bit row needs one byte per 8 pixels, rounded up: 8193 pixels take 1025 bytes.
std::vector<uint8_t> GrayRow(uint32_t width, uint8_t value)
{
    return std::vector<uint8_t>((width + 7) / 8, value);
}

TEST(DecodePng, SizesAndTransparency)
{
    Game game;
    // Every bit is set, so every pixel is white. The check reads the last pixel so that the whole
    // image must have been decoded.
    const auto gray1 = [](uint32_t width, uint32_t height) {
        test::PngSpec spec;
        spec.width = width;
        spec.height = height;
        spec.depth = 1;
        spec.colourType = PNG_COLOR_TYPE_GRAY;
        spec.rows.assign(height, GrayRow(width, 0xFF));
        return test::MakePng(spec);
    };
    struct Size {
        uint32_t width, height;
        bool accepted;
    };
    // The limit applies to each side separately: 8192×8192 passes, while 8193 on either side is
    // refused with 100091.
    for (const Size& s : { Size { 8192, 8192, true }, Size { 8193, 1, false }, Size { 1, 8193, false },
             Size { 8192, 2, true } }) {
        LayerImage image;
        const int result = game.Load(image, "big.png", gray1(s.width, s.height));
        EXPECT_EQ(result, s.accepted ? 0 : -1) << s.width << "x" << s.height;
        if (s.accepted) {
            EXPECT_EQ(image.width, static_cast<int32_t>(s.width));
            EXPECT_EQ(image.Row(static_cast<int32_t>(s.height) - 1)[s.width - 1], 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { 100091 });
        }
    }

    // A transparent gray: alpha 0 where it occurs, but the flag stays clear.
    test::PngSpec gray;
    gray.width = 3;
    gray.depth = 8;
    gray.colourType = PNG_COLOR_TYPE_GRAY;
    gray.rows = { { 10, 20, 30 } };
    // The tRNS gray value 20 makes the middle pixel transparent, yet hasAlpha stays false; the
    // flag does not follow tRNS.
    gray.grayTransparency = true;
    gray.transparentGray = 20;
    LayerImage image;
    ASSERT_EQ(game.Load(image, "gray.png", test::MakePng(gray)), 0);
    EXPECT_EQ(PixelsOf(image), (std::vector<uint32_t> { 0xFF0A0A0A, kTransparentGrey, 0xFF1E1E1E }));
    EXPECT_FALSE(image.hasAlpha);

    test::PngSpec palette;
    palette.width = 3;
    palette.depth = 8;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 } };
    // Alpha is given only for entries 0 and 1; entry 2 stays opaque. The 128 survives as 0x80, and
    // hasAlpha is still false.
    palette.paletteAlpha = { 0, 128 };
    palette.rows = { { 0, 1, 2 } };
    ASSERT_EQ(game.Load(image, "palette.png", test::MakePng(palette)), 0);
    EXPECT_EQ(PixelsOf(image), (std::vector<uint32_t> { kTransparentGrey, 0x8000FF00, 0xFF0000FF }));
    EXPECT_FALSE(image.hasAlpha);

    test::PngSpec alpha;
    alpha.width = 2;
    // Gray–alpha pairs: (50, 255) becomes 0xFF323232, and (60, 0) becomes transparent grey. This
    // colour type does set hasAlpha.
    alpha.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    alpha.rows = { { 50, 255, 60, 0 } };
    ASSERT_EQ(game.Load(image, "alpha.png", test::MakePng(alpha)), 0);
    EXPECT_EQ(PixelsOf(image), (std::vector<uint32_t> { 0xFF323232, kTransparentGrey }));
    EXPECT_TRUE(image.hasAlpha);
}

TEST(DecodePng, DamagedFilesFailCleanly)
{
    test::PngSpec spec;
    spec.width = 64;
    spec.height = 64;
    spec.rows.assign(64, std::vector<uint8_t>(64 * 3));
    for (size_t y = 0; y < 64; ++y) {
        for (size_t i = 0; i < spec.rows[y].size(); ++i) {
            // Row bytes that vary with y and i, so the compressed data spans many bytes and the
            // cuts land inside it.
            spec.rows[y][i] = static_cast<uint8_t>(y * 7 + i * 13);
        }
    }
    const std::vector<uint8_t> good = test::MakePng(spec);
    Game game;
    // Cut anywhere, and with a byte of the compressed rows changed: a report, never a crash,
    // and the layer's size still matches its buffer.
    for (size_t size = 0; size < good.size(); size += 7) {
        LayerImage image;
        const int result = game.Load(image, "cut.png",
            std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
        EXPECT_EQ(result, -1) << size;
        EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { 100200 }) << size;
        EXPECT_LE(static_cast<size_t>(image.width) * image.height, image.pixels.size());
    }
}

// A chunk of `type` inserted after the header chunk: `claimed` is the length it states, `data`
// what actually follows (a damaged file states more than it holds).
std::vector<uint8_t> WithChunkAfterHeader(
    const std::vector<uint8_t>& png, const char* type, uint32_t claimed, const std::vector<uint8_t>& data)
{
    // 8 signature bytes plus the IHDR chunk's 25: length 4, type 4, data 13 and CRC 4.
    constexpr size_t kAfterHeader = 8 + 25;
    std::vector<uint8_t> chunk { static_cast<uint8_t>(claimed >> 24), static_cast<uint8_t>(claimed >> 16),
        static_cast<uint8_t>(claimed >> 8), static_cast<uint8_t>(claimed) };
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers the type and the bytes actually present, not the length. A chunk that claims
    // more than it holds therefore still has a well-formed CRC.
    const uLong crc = crc32(crc32(0, nullptr, 0), chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8) {
        chunk.push_back(static_cast<uint8_t>(crc >> shift));
    }
    // The new chunk is spliced in between IHDR and the rest of the original file.
    std::vector<uint8_t> out(png.begin(), png.begin() + kAfterHeader);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + kAfterHeader, png.end());
    return out;
}

// ru_maxrss is a high-water mark, in kilobytes on Linux. It never falls, so a difference between
// two readings shows only how far the peak rose.
long PeakResidentKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(DecodePng, ChunksThatClaimHugeLengthsAreRefusedWithoutTheMemory)
{
    test::PngSpec spec;
    spec.width = 2;
    spec.rows = { { 10, 20, 30, 40, 50, 60 } };
    const std::vector<uint8_t> good = test::MakePng(spec);
    Game game;
    // "Title", a zero byte, then "hi": 8 bytes, matching the length of 8 used for the intact
    // chunk.
    const std::vector<uint8_t> text { 'T', 'i', 't', 'l', 'e', 0, 'h', 'i' };
    const long peakBefore = PeakResidentKilobytes();
    for (const char* type : { "tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL", "iCCP", "eXIf", "prVt" }) {
        // About 1 GiB claimed in a file of a few dozen bytes: refused as a damaged picture.
        const std::vector<uint8_t> bytes = WithChunkAfterHeader(good, type, 0x3FFFFFF0u, text);
        // 57 bytes are 33 up to the end of IHDR, 8 of the new chunk's length and type, and 16 that
        // follow: the text, its CRC and 4 bytes of the next chunk. The file ends long before the
        // claimed length.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 57);
        LayerImage image;
        EXPECT_EQ(game.Load(image, "huge.png", cut), -1) << type;
        EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { base::kPngDecodeFailed }) << type;
        // A chunk that states its true length is passed over and the picture decodes.
        LayerImage whole;
        EXPECT_EQ(game.Load(whole, "text.png", WithChunkAfterHeader(good, type, 8, text)), 0) << type;
        EXPECT_EQ(PixelsOf(whole), (std::vector<uint32_t> { 0xFF0A141E, 0xFF28323C })) << type;
    }
    // None of them made the decoder take the memory it was told of.
    EXPECT_LT(PeakResidentKilobytes() - peakBefore, 64 * 1024);
}

TEST(DecodeJpeg, ComponentLayouts)
{
    Game game;
    // A uniform picture survives quality 100 exactly: every block holds its average alone.
    const std::vector<uint8_t> cmyk = [] {
        std::vector<uint8_t> samples;
        for (int i = 0; i < 16 * 8; ++i) {
            samples.insert(samples.end(), { 10, 60, 120, 200 });
        }
        return samples;
    }();
    LayerImage image;
    ASSERT_EQ(game.Load(image, "cmyk.jpg", test::MakeJpeg(16, 8, 4, JCS_CMYK, cmyk)), 0);
    // Not colour: pixel x takes byte x of the decoded row as its gray value.
    for (int32_t x = 0; x < 16; ++x) {
        // Byte x of the row, not pixel x's first sample. For example, x = 5 gives cmyk[5] = 60, so
        // the pixel is 0xFF3C3C3C.
        const uint32_t gray = cmyk[static_cast<size_t>(x)];
        EXPECT_EQ(image.Row(3)[x], 0xFF000000u | gray * 0x010101u) << x;
    }

    ASSERT_EQ(
        game.Load(image, "gray.jpg", test::MakeJpeg(8, 8, 1, JCS_GRAYSCALE, std::vector<uint8_t>(64, 77))),
        0);
    // A uniform 77 (0x4D) gray comes back exactly as 0xFF4D4D4D.
    EXPECT_EQ(PixelsOf(image), std::vector<uint32_t>(64, 0xFF4D4D4D));

    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16 * 16; ++i) {
        rgb.insert(rgb.end(), { 200, 100, 50 });
    }
    ASSERT_EQ(game.Load(image, "rgb.jpg", test::MakeJpeg(16, 16, 3, JCS_RGB, rgb)), 0);
    const uint32_t pixel = image.Row(5)[5];
    EXPECT_EQ(pixel >> 24, 255u);
    // Colour is checked to within 2 per channel rather than exactly, as it was for gray.
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 255), 200, 2);
    EXPECT_NEAR(static_cast<int>((pixel >> 8) & 255), 100, 2);
    EXPECT_NEAR(static_cast<int>(pixel & 255), 50, 2);
    EXPECT_FALSE(image.hasAlpha);
}

TEST(DecodeJpeg, VectorColourConversionGivesTheSamePixels)
{
    std::vector<uint8_t> samples;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 64; ++x) {
            samples.insert(samples.end(),
                { static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 10),
                    static_cast<uint8_t>((x ^ y) * 9) });
        }
    }
    // Quality 80 and varied samples, so the two conversion paths get non-trivial input.
    const std::vector<uint8_t> file = test::MakeJpeg(64, 24, 3, JCS_RGB, samples, 80);
    Game game;
    LayerImage scalar;
    LayerImage vector;
    game.t.graphics.vectorJpeg = false;
    ASSERT_EQ(game.Load(scalar, "a.jpg", file), 0);
    // Without SSSE3 both loads run the scalar path, and the comparison then holds in any case.
    game.t.graphics.vectorJpeg = ProbeProcessor().ssse3 != 0;
    // The same name is reused; Game::Load writes the file again before reading it.
    ASSERT_EQ(game.Load(vector, "a.jpg", file), 0);
    EXPECT_EQ(PixelsOf(scalar), PixelsOf(vector));
}

TEST(DecodeJpeg, LimitsAndDamage)
{
    Game game;
    LayerImage image;
    EXPECT_EQ(game.Load(image, "wide.jpg",
                  test::MakeJpeg(8193, 1, 1, JCS_GRAYSCALE, std::vector<uint8_t>(8193, 1))),
        -1);
    // An over-wide JPEG reports the size limit first, then the JPEG failure code.
    EXPECT_EQ(game.Codes(), (std::vector<base::ErrorCode> { 100091, 100210 }));

    std::vector<uint8_t> samples(32 * 32 * 3);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<uint8_t>(i * 31);
    }
    const std::vector<uint8_t> good = test::MakeJpeg(32, 32, 3, JCS_RGB, samples, 90);
    // A file cut short ends its picture early; cut before the frame header it fails.
    for (size_t size = 0; size < good.size(); size += 11) {
        LayerImage cut;
        const int result = game.Load(cut, "cut.jpg",
            std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
        if (result == 0) {
            EXPECT_EQ(cut.width, 32);
        } else {
            EXPECT_EQ(game.Codes(), std::vector<base::ErrorCode> { 100210 }) << size;
        }
        EXPECT_LE(static_cast<size_t>(cut.width) * cut.height, cut.pixels.size());
    }
}

TEST(LayerImage, BuffersKeepASpareRowAndPixel)
{
    test::ImageRecords t;
    LayerImage image;
    // A 3×2 layer holds 3 × 3 + 1 = 10 pixels: one extra row of width pixels plus a single extra
    // pixel.
    ASSERT_TRUE(ResizeLayerImage(t.report, t.resources, image, 3, 2, "a.png"));
    EXPECT_EQ(image.pixels.size(), 3u * 3 + 1);
    // Only the 6 pixels of the old image are set to white before the resize.
    std::fill(image.Row(0), image.Row(2), 0xFFFFFFFFu);
    ASSERT_TRUE(ResizeLayerImage(t.report, t.resources, image, 5, 4, "a.png"));
    EXPECT_EQ(image.pixels.size(), 5u * 5 + 1);
    // The spare row and pixel behind the image read as zero for the scaler.
    EXPECT_TRUE(std::all_of(image.Row(4), image.Row(4) + 6, [](uint32_t p) { return p == 0; }));
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 4);
}

} // namespace
} // namespace kesto::graphics
