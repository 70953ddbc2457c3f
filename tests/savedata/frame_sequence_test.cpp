// Frame sequence files: the scrambled layout the writer produces and the reader undoes, the
// reader's answers to damaged tables, and decoding frames into a layer.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/bytes.hpp"
#include "base/error_report.hpp"
#include "formats/frame_sequence.hpp"
#include "graphics/frame_sequence.hpp"
#include "resources/file_access.hpp"

namespace kesto::formats {
namespace {

using Bytes = std::vector<uint8_t>;

// A JPEG of one or three components, every sample of component c equal to values[c].
Bytes Jpeg(int width, int height, int components, std::array<uint8_t, 3> values, int quality = 100)
{
    // jpeg_std_error's default handler ends the process on an error instead of returning, so this
    // helper has no failure path.
    jpeg_compress_struct info {};
    jpeg_error_mgr error {};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the buffer and sets size once compression finishes; the bytes are
    // copied out before the buffer is released with std::free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults reads in_color_space and input_components, so both must already be set.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // One row serves every scanline because the picture is uniform. For width 4 and 3 components
    // it is 12 bytes, each pixel repeating values[0..2].
    Bytes row(static_cast<size_t>(width * components));
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < components; ++c) {
            row[static_cast<size_t>(x * components + c)] = values[static_cast<size_t>(c)];
        }
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

TEST(FrameSequenceFile, RoundTripThroughTheScramble)
{
    std::vector<FrameSequenceSource> frames;
    // Frame i gets red i*40 (0, 40, 80), so each colour part has different bytes. Each frame has a
    // flat grey alpha of 128.
    for (int i = 0; i < 3; ++i) {
        frames.push_back(
            { Jpeg(4, 2, 3, { static_cast<uint8_t>(i * 40), 0, 0 }), Jpeg(4, 2, 1, { 128, 0, 0 }) });
    }
    Bytes file = BuildFrameSequence(frames, { 7, -8, 9 });
    // Colour part 0 starts behind the tables; its bytes are stored scrambled by position.
    const uint32_t first = base::ReadLe32(file.data() + 32);
    ASSERT_EQ(first, 32u + 12u * 3u);
    for (size_t i = 0; i < 20; ++i) {
        // Each stored byte is the plain byte XORed with kFrameSequencePattern at its position
        // within the part, modulo 16.
        ASSERT_EQ(file[first + i] ^ kFrameSequencePattern[i % 16], frames[0].colour[i]) << i;
    }
    // The second table field (byte 44) is the colour length, so the alpha part follows directly.
    // Its first byte is the JPEG marker 0xFF, so it must match pattern index 0.
    const uint32_t alphaStart = first + base::ReadLe32(file.data() + 32 + 12);
    EXPECT_EQ(file[alphaStart] ^ kFrameSequencePattern[0], 0xFF) << "the alpha part's position counts from 0";

    FrameSequenceHeader header;
    std::vector<FrameSequenceFrame> tables;
    // OpenFrameSequence undoes the scramble in the buffer itself: afterwards the colour and alpha
    // bytes read straight from file equal the sources.
    ASSERT_TRUE(OpenFrameSequence(file, header, tables));
    EXPECT_EQ(header.frameCount, 3u);
    EXPECT_EQ(header.alphaFlag, 1u);
    EXPECT_EQ(header.values, (std::array<int32_t, 3> { 7, -8, 9 }));
    for (size_t i = 0; i < 3; ++i) {
        const Bytes colour(
            file.begin() + tables[i].offset, file.begin() + tables[i].offset + tables[i].colourLength);
        EXPECT_EQ(colour, frames[i].colour);
        const auto alphaAt = file.begin() + tables[i].offset + tables[i].colourLength;
        EXPECT_EQ(Bytes(alphaAt, alphaAt + tables[i].alphaLength), frames[i].alpha);
    }
}

TEST(FrameSequenceFile, DamagedTables)
{
    Bytes file = BuildFrameSequence({ { Jpeg(2, 2, 3, { 1, 2, 3 }), {} } }, {});
    FrameSequenceHeader header;
    std::vector<FrameSequenceFrame> frames;
    // 20 bytes cannot even reach byte 32, where the tables begin.
    Bytes tooShort(file.begin(), file.begin() + 20);
    EXPECT_FALSE(OpenFrameSequence(tooShort, header, frames));
    Bytes hugeCount = file;
    // The frame count sits at byte 8; 0x7FFFFFFF tables of 12 bytes cannot fit in the file, so the
    // whole file is refused.
    base::StoreLe32(hugeCount.data() + 8, 0x7FFFFFFF);
    EXPECT_FALSE(OpenFrameSequence(hugeCount, header, frames));
    Bytes pastTheEnd = file;
    // An offset far past the end does not fail the open. Instead that frame is zeroed to offset 0
    // and colour length 0.
    base::StoreLe32(pastTheEnd.data() + 32, 0xFFFFFF00u);
    ASSERT_TRUE(OpenFrameSequence(pastTheEnd, header, frames));
    EXPECT_EQ(frames[0].colourLength, 0u) << "a frame outside the file decodes to nothing";
    EXPECT_EQ(frames[0].offset, 0u);
}

// Holds a layer that starts at 1x1, a report that collects errors, and a counter that each call of
// the mark callback given to DecodeSequenceFrame increments.
class FrameDecoding : public ::testing::Test {
protected:
    base::ReportState report;
    resources::ResourceStore resources;
    graphics::LayerImage layer { 1, 1, false, {} };
    int marks = 0;

    void Decode(const Bytes& colour, const Bytes& alpha, bool hasAlpha)
    {
        graphics::DecodeSequenceFrame(report, resources, layer, colour, alpha, hasAlpha, [&] { ++marks; });
    }
    // Pixels are packed with A in bits 24 to 31, then R, G and B, as the shifts below and the
    // value 0xFF5A5A5A show.
    uint32_t Pixel(int x, int y) const { return layer.Row(y)[x]; }
};

TEST_F(FrameDecoding, ColourGreyAndAlpha)
{
    ASSERT_TRUE(graphics::ResizeLayerImage(report, resources, layer, 2, 2, std::string_view()));
    // A larger picture resizes the layer, marking it before and after.
    Decode(Jpeg(16, 8, 3, { 255, 0, 0 }), {}, false);
    EXPECT_EQ(layer.width, 16);
    EXPECT_EQ(layer.height, 8);
    EXPECT_EQ(marks, 2);
    const uint32_t red = Pixel(3, 3);
    EXPECT_EQ(red >> 24, 0xFFu);
    // JPEG compression shifts samples slightly, so red is checked within a margin rather than
    // exactly.
    EXPECT_GE((red >> 16) & 0xFF, 250u);
    EXPECT_LE(red & 0xFF, 5u);

    // A grey picture gives opaque grey pixels; the same size leaves the buffer alone.
    Decode(Jpeg(16, 8, 1, { 90, 0, 0 }), {}, false);
    EXPECT_EQ(marks, 2);
    // Grey 90 (0x5A) fills R, G and B with opaque alpha; the test expects this value exactly.
    // marks staying at 2 shows no resize happened.
    EXPECT_EQ(Pixel(5, 5), 0xFF5A5A5Au);

    // The alpha part writes the A bytes; an alpha part of three components changes nothing.
    Decode(Jpeg(16, 8, 1, { 90, 0, 0 }), Jpeg(16, 8, 1, { 64, 0, 0 }), true);
    // Alpha sample 64 is 0x40 in the top byte.
    EXPECT_EQ(Pixel(0, 7), 0x405A5A5Au);
    Decode(Jpeg(16, 8, 1, { 90, 0, 0 }), Jpeg(16, 8, 3, { 10, 10, 10 }), true);
    // The three-component alpha is ignored, so A keeps the opaque value that the colour part
    // wrote.
    EXPECT_EQ(Pixel(0, 7), 0xFF5A5A5Au);

    // A smaller alpha picture covers only what both share.
    Decode(Jpeg(16, 8, 1, { 90, 0, 0 }), Jpeg(8, 8, 1, { 0, 0, 0 }), true);
    // The 8x8 alpha covers only columns 0 to 7; column 8 keeps its opaque alpha.
    EXPECT_EQ(Pixel(7, 0) >> 24, 0u);
    EXPECT_EQ(Pixel(8, 0) >> 24, 0xFFu);
}

TEST_F(FrameDecoding, BrokenStreamsKeepWhatWasWritten)
{
    ASSERT_TRUE(graphics::ResizeLayerImage(report, resources, layer, 16, 8, std::string_view()));
    Decode(Jpeg(16, 8, 1, { 200, 0, 0 }), {}, false);
    const Bytes garbage = { 0xFF, 0xD8, 0x00, 0x01, 0x02 };
    // garbage starts with the JPEG start marker 0xFFD8 but stops right after it. Neither it nor
    // the empty parts change the size or the pixels of the earlier decode, and neither adds to
    // report.history.
    Decode(garbage, garbage, true);
    Decode({}, {}, true);
    EXPECT_EQ(layer.width, 16);
    // 200 is 0xC8 in each colour byte.
    EXPECT_EQ(Pixel(0, 0), 0xFFC8C8C8u);
    EXPECT_TRUE(report.history.empty());
}

} // namespace
} // namespace kesto::formats
