// Shared pieces of the image tests: the records picture work uses, the test data folder, and
// small writers that build BMP, GIF, PNG and JPEG files in memory.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <jpeglib.h>

#include "base/error_report.hpp"
#include "graphics/graphics_state.hpp"
#include "graphics/image_decoding.hpp"
#include "platform/files.hpp"
#include "resources/file_access.hpp"

namespace kesto::test {

// Joins the test data folder, fixed at build time by KESTO_TEST_DATA_DIR, and `relative` with a
// single slash; `relative` should therefore not begin with one.
inline std::string DataPath(std::string_view relative)
{
    return std::string(KESTO_TEST_DATA_DIR) + "/" + std::string(relative);
}

// Returns the file under the test data folder as bytes, read through the platform's whole-file
// reader.
inline std::vector<uint8_t> ReadData(std::string_view relative)
{
    std::vector<uint8_t> bytes;
    platform::ReadWholeFile(DataPath(relative), bytes);
    return bytes;
}

// The bytes of a zlib stream.
inline std::vector<uint8_t> Inflate(const std::vector<uint8_t>& packed)
{
    // Returns an empty vector for empty input or when zlib cannot start a stream.
    std::vector<uint8_t> out;
    z_stream stream {};
    if (packed.empty() || inflateInit(&stream) != Z_OK) {
        return out;
    }
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    uint8_t chunk[65536];
    int status = Z_OK;
    // Inflate keeps returning Z_OK while it makes progress; the loop stops at Z_STREAM_END or at
    // any error, and the output keeps whatever was produced so far.
    while (status == Z_OK) {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        // Only the filled part of the chunk is kept: if a pass produces 1000 bytes, avail_out is
        // 64536 and 65536 - 64536 = 1000 bytes are appended.
        out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    }
    inflateEnd(&stream);
    return out;
}

// The records picture loading works on, of their own for each test (no engine), with the
// game's files in `folder`.
struct ImageRecords {
    graphics::GraphicsState graphics;
    base::ReportState report;
    resources::ResourceStore resources;

    // `folder` becomes the store's game folder; the default empty string leaves the store with no
    // folder.
    explicit ImageRecords(const std::string& folder = {})
    {
        // The store reports through this object's own `report` member, so the pointer is only
        // valid while this object lives.
        resources.report = &report;
        resources.gameFolder = folder;
    }
    // Copying is removed because a copy's `resources.report` would still point at the original's
    // `report`.
    ImageRecords(const ImageRecords&) = delete;
    ImageRecords& operator=(const ImageRecords&) = delete;

    // LoadLayerImage as the image-loading command calls it.
    int Load(graphics::LayerImage& image, std::string_view name)
    {
        return graphics::LoadLayerImage(graphics, report, resources, image, name, "LayerSet");
    }

    // Every error code the loads have reported so far, in the order they were recorded.
    const std::vector<base::ErrorCode>& Codes() const { return report.history; }
};

// Writes the low 16 bits little-endian: 0x1234 becomes 34 12.
inline void Put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Writes the low half, then the high half, so 0x11223344 becomes 44 33 22 11.
inline void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// A Windows bitmap with a 40-byte header. `rows` are the stored rows, bottom row first,
// already padded; `palette` is B, G, R, 0 quadruples.
struct BmpSpec {
    int32_t width = 1;
    int32_t height = 1;
    // Bits per pixel; `compression` 0 is the uncompressed BMP form, and `coloursUsed` 0 means the
    // full palette for this depth.
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> rows;
};

inline std::vector<uint8_t> MakeBmp(const BmpSpec& spec)
{
    std::vector<uint8_t> out = { 'B', 'M' };
    // The pixel data starts after the 14-byte file header, the 40-byte info header and the
    // palette. A 2 x 2, 24-bit picture has two rows padded to 8 bytes each, so it gets offset 54
    // and file size 70.
    const uint32_t offset = static_cast<uint32_t>(54 + spec.palette.size());
    Put32(out, static_cast<uint32_t>(offset + spec.rows.size()));
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(spec.width));
    // The height is written as given, so a negative height is stored in two's complement, which
    // BMP reads as top-down rows.
    Put32(out, static_cast<uint32_t>(spec.height));
    Put16(out, 1);
    Put16(out, spec.bitCount);
    Put32(out, spec.compression);
    Put32(out, static_cast<uint32_t>(spec.rows.size()));
    // Horizontal and vertical resolution, in pixels per metre.
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, spec.coloursUsed);
    // Zero important colours, meaning all of them are important.
    Put32(out, 0);
    out.insert(out.end(), spec.palette.begin(), spec.palette.end());
    out.insert(out.end(), spec.rows.begin(), spec.rows.end());
    return out;
}

// One image of a GIF file: indices row by row (file order), an optional local palette.
struct GifImage {
    uint16_t left = 0;
    uint16_t top = 0;
    uint16_t width = 1;
    uint16_t height = 1;
    bool interlaced = false;
    int transparentIndex = -1; // a graphic control block precedes the image when set
    std::vector<uint8_t> localPalette; // RGB triples, a power of two of them
    std::vector<uint8_t> indices;
};

inline int PaletteBits(size_t entries)
{
    // Gives the smallest bit count of at least 1 whose power of two holds `entries`: 0 or 1
    // entries give 1, 3 give 2, and 5 give 3.
    int bits = 1;
    while ((size_t { 1 } << bits) < entries) {
        ++bits;
    }
    return bits;
}

// LZW data that never grows its code width: a clear code before every run of literal codes
// short enough to keep the table below the next width. Indices must lie below 2^minimumSize.
inline std::vector<uint8_t> GifImageData(const std::vector<uint8_t>& indices, int minimumSize)
{
    const int clear = 1 << minimumSize;
    const int width = minimumSize + 1;
    std::vector<uint8_t> packed;
    uint32_t bits = 0;
    int count = 0;
    // Packs each code least significant bit first into `bits`, with `count` holding the pending
    // bits. Whole bytes leave as soon as they are complete, so fewer than 8 bits ever wait.
    const auto put = [&](int code) {
        bits |= static_cast<uint32_t>(code) << count;
        count += width;
        while (count >= 8) {
            packed.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    // With minimumSize 2, the clear code is 4, the end code is 5, codes are 3 bits wide and the
    // run is 8 - 4 - 2 = 2. Indices {1, 2, 3} therefore become codes 4, 1, 2, 4, 3, 5.
    const int run = (1 << width) - clear - 2;
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % static_cast<size_t>(run) == 0) {
            put(clear);
        }
        put(indices[i]);
    }
    put(clear + 1);
    // Flushes the last partial byte; its unused high bits are zero.
    if (count > 0) {
        packed.push_back(static_cast<uint8_t>(bits));
    }
    std::vector<uint8_t> out = { static_cast<uint8_t>(minimumSize) };
    // Splits the codes into sub-blocks of at most 255 bytes, each led by its length. For example,
    // 300 bytes become a block of 255, a block of 45 and then the zero-length terminator.
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t size = std::min<size_t>(255, packed.size() - at);
        out.push_back(static_cast<uint8_t>(size));
        out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
            packed.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    out.push_back(0);
    return out;
}

inline std::vector<uint8_t> MakeGif(uint16_t screenWidth, uint16_t screenHeight,
    const std::vector<uint8_t>& globalPalette, const std::vector<GifImage>& images)
{
    std::vector<uint8_t> out = { 'G', 'I', 'F', '8', '9', 'a' };
    Put16(out, screenWidth);
    Put16(out, screenHeight);
    const int globalBits = PaletteBits(globalPalette.size() / 3);
    // The packed field sets 0x80 for a global table and stores the table size as bits - 1. Three
    // colours give 0x81, and one zero triple pads the table to four entries.
    out.push_back(static_cast<uint8_t>(globalPalette.empty() ? 0 : 0x80 | (globalBits - 1)));
    out.push_back(0);
    out.push_back(0);
    if (!globalPalette.empty()) {
        out.insert(out.end(), globalPalette.begin(), globalPalette.end());
        out.resize(out.size() + 3 * ((size_t { 1 } << globalBits) - globalPalette.size() / 3), 0);
    }
    for (const auto& image : images) {
        if (image.transparentIndex >= 0) {
            // Graphic control extension: block size 4, flags 1 (transparency on), zero delay, the
            // transparent index, then the block terminator.
            out.insert(out.end(), { '!', 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(image.transparentIndex), 0 });
        }
        out.push_back(',');
        Put16(out, image.left);
        Put16(out, image.top);
        Put16(out, image.width);
        Put16(out, image.height);
        const int localBits = PaletteBits(image.localPalette.size() / 3);
        // The 0x80 bit marks a local table and the 0x40 bit marks interlaced rows; the low bits
        // hold the local table size, as in the screen descriptor.
        out.push_back(static_cast<uint8_t>(
            (image.localPalette.empty() ? 0 : 0x80 | (localBits - 1)) | (image.interlaced ? 0x40 : 0)));
        if (!image.localPalette.empty()) {
            out.insert(out.end(), image.localPalette.begin(), image.localPalette.end());
            out.resize(out.size() + 3 * ((size_t { 1 } << localBits) - image.localPalette.size() / 3), 0);
        }
        // Every image is coded with minimum code size 2, so its indices must lie below 4.
        const auto data = GifImageData(image.indices, 2);
        out.insert(out.end(), data.begin(), data.end());
    }
    // The trailer byte ends the file.
    out.push_back(';');
    return out;
}

// A PNG written by libpng: `rows` hold the samples as the colour type and depth lay them out.
struct PngSpec {
    uint32_t width = 1;
    uint32_t height = 1;
    int depth = 8;
    int colourType = PNG_COLOR_TYPE_RGB;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;
    bool grayTransparency = false;
    uint16_t transparentGray = 0;
    double gamma = 0.0; // written when above 0
};

inline std::vector<uint8_t> MakePng(const PngSpec& spec)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng's default error handling jumps back here on failure; the partly written output is
    // then dropped and an empty vector is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // The write callback appends to `out`, which libpng reaches through the io pointer; no flush
    // callback is given.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t length) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + length);
        },
        nullptr);
    // Without interlacing, each png_write_row call writes the next image row from top to bottom.
    // `rows` must therefore hold `height` rows, each laid out for the width, depth and colour
    // type.
    png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colourType, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) {
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    }
    if (!spec.paletteAlpha.empty()) {
        png_set_tRNS(
            png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
    }
    if (spec.grayTransparency) {
        png_color_16 colour {};
        colour.gray = spec.transparentGray;
        // For grey images, tRNS carries a single grey value that is treated as fully transparent.
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    if (spec.gamma > 0) {
        png_set_gAMA(png, info, spec.gamma);
    }
    png_write_info(png, info);
    for (const auto& row : spec.rows) {
        png_write_row(png, row.data());
    }
    // Finishes the file, including its closing chunk, before the write struct is destroyed.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A baseline JPEG written by libjpeg; `samples` holds width x height x components bytes.
inline std::vector<uint8_t> MakeJpeg(int width, int height, int components, J_COLOR_SPACE space,
    const std::vector<uint8_t>& samples, int quality = 100)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr error {};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows `buffer` itself and sets `size` when compression finishes.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = space;
    // The defaults depend on in_color_space, so they are set only after the colour space is known.
    jpeg_set_defaults(&info);
    // TRUE keeps the quantisation tables within baseline limits, whatever the quality.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(
            samples.data() + static_cast<size_t>(info.next_scanline) * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    // The memory destination allocated the buffer, so it is released with free after its bytes
    // have been copied out.
    std::free(buffer);
    return out;
}

} // namespace kesto::test
