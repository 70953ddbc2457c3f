/*
 * Turns a LayerImage into the bytes of a BMP, PNG or JPEG file. BMP headers and rows are written
 * by hand. PNG and JPEG go through libpng and libjpeg, each with a setjmp recovery point that
 * library errors jump back to, where the library objects are destroyed and false is returned. Each
 * encoder reorders the B, G, R, A memory bytes into the format's channel order, one row at a time,
 * in a scratch vector made before the recovery point.
 */
#include "graphics/picture_writer.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

#include "base/bytes.hpp"

namespace kesto::graphics {
namespace {

// One row as raw bytes, B, G, R, A per pixel.
const uint8_t* PixelBytes(const LayerImage& image, int32_t y)
{
    return reinterpret_cast<const uint8_t*>(image.Row(y));
}

// libpng's write callback appends each chunk to the vector given as the io pointer in
// png_set_write_fn.
void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Nothing is buffered here, so a flush has nothing to do.
void PngFlush(png_structp) { }

// manager comes first, so the err pointer libjpeg holds, which points at manager, can be cast back
// to the whole struct.
struct JpegErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Must not return. It jumps back to the setjmp in EncodeJpeg instead of letting libjpeg end the
// process.
[[noreturn]] void OnJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorExit*>(info->err)->jump, 1);
}
// libjpeg's warning and trace messages are dropped.
void OnJpegMessage(j_common_ptr) { }

} // namespace

std::vector<uint8_t> EncodeBmp(const LayerImage& image)
{
    // A negative width or height counts as 0, which gives a 54-byte file holding only the headers.
    const uint32_t width = static_cast<uint32_t>(std::max(image.width, 0));
    const uint32_t height = static_cast<uint32_t>(std::max(image.height, 0));
    // BMP rows are padded to 4 bytes. For example, width 5 needs 15 bytes, which become 16.
    const uint32_t stride = (width * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * height;
    std::vector<uint8_t> out;
    out.reserve(54 + imageSize);
    out.push_back('B');
    out.push_back('M');
    // File size, a reserved zero, then the pixel offset: 54 is the 14-byte file header plus the
    // 40-byte info header.
    base::AppendLe32(out, 54 + imageSize);
    base::AppendLe32(out, 0);
    base::AppendLe32(out, 54);
    base::AppendLe32(out, 40);
    base::AppendLe32(out, width);
    // A positive height marks the rows as bottom-up, which is why the loop below starts at the
    // last row.
    base::AppendLe32(out, height);
    // One plane and 24 bits per pixel. The six zeros that follow are no compression, the image
    // size, both resolutions and both palette counts.
    base::AppendLe16(out, 1);
    base::AppendLe16(out, 24);
    for (int i = 0; i < 6; ++i) {
        base::AppendLe32(out, 0);
    }
    // The test row-- > 0 walks from height - 1 down to 0 without the unsigned counter wrapping
    // inside the loop.
    for (uint32_t row = height; row-- > 0;) {
        const uint8_t* in = PixelBytes(image, static_cast<int32_t>(row));
        for (uint32_t x = 0; x < width; ++x) {
            // B, G, R are copied in memory order, which is the BMP order, and A is dropped.
            out.insert(out.end(), in + 4 * x, in + 4 * x + 3);
        }
        // Zero padding fills each row up to the stride.
        out.resize(out.size() + (stride - width * 3), 0);
    }
    return out;
}

bool EncodePng(const LayerImage& image, int level, bool opaque, std::vector<uint8_t>& out)
{
    out.clear();
    if (image.width <= 0 || image.height <= 0 || !image.pixels) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Rows are built in this buffer, outside the library's jumps.
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 4);
    // setjmp returns nonzero when a libpng error jumps back here. The partial output is cleared so
    // a failure never leaves a truncated file in out.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return false;
    }
    // All output goes through PngWrite into out.
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
        PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_gAMA(png, info, 1.0 / 2.2);
    png_write_info(png, info);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* in = PixelBytes(image, y);
        for (int32_t x = 0; x < image.width; ++x) {
            // B and R are swapped to give PNG's R, G, B, A order.
            row[4 * x] = in[4 * x + 2];
            row[4 * x + 1] = in[4 * x + 1];
            row[4 * x + 2] = in[4 * x];
            // A layer without alpha of its own may hold any alpha byte, so opaque writes 255
            // instead.
            row[4 * x + 3] = opaque ? 255 : in[4 * x + 3];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool EncodeJpeg(const LayerImage& image, int quality, std::vector<uint8_t>& out)
{
    out.clear();
    if (image.width <= 0 || image.height <= 0 || !image.pixels) {
        return false;
    }
    jpeg_compress_struct info {};
    JpegErrorExit error {};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    error.manager.output_message = OnJpegMessage;
    // The buffer starts null so that jpeg_mem_dest allocates its own block, which grows as needed
    // and is freed with std::free on both paths.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
    // Library errors land here through OnJpegError.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // TRUE forces baseline-compatible quantisation tables.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (info.next_scanline < info.image_height) {
        const uint8_t* in = PixelBytes(image, static_cast<int32_t>(info.next_scanline));
        for (int32_t x = 0; x < image.width; ++x) {
            // Converted to R, G, B with the alpha dropped, to match the three components declared
            // above.
            row[3 * x] = in[4 * x + 2];
            row[3 * x + 1] = in[4 * x + 1];
            row[3 * x + 2] = in[4 * x];
        }
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied out before the library state and its buffer are released.
    out.assign(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return true;
}

} // namespace kesto::graphics
