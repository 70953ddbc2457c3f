/*
 * Encodes a buffer of 32-bit ARGB pixels as an 8-bit RGBA PNG file, one row at a time through
 * libpng. WritePng returns false for an empty size, a file that cannot be opened, a failed libpng
 * setup or any libpng error while writing. Otherwise it returns whether the file closed cleanly.
 */
#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/platform.hpp"

namespace kesto::platform {

bool WritePng(const std::string& hostPath, const uint32_t* pixels, int width, int height, int stride)
{
    if (width <= 0 || height <= 0) {
        return false;
    }
    FILE* out = std::fopen(hostPath.c_str(), "wb");
    if (!out) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(out);
        return false;
    }
    // One RGBA row of width * 4 bytes, reused for every line of the picture.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    // libpng reports errors by a non-local return to this point.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // stride is in bytes, so it is divided by 4 to step in whole pixels; e.g. a stride of 2560
        // advances 640 pixels per row.
        const uint32_t* source = pixels + static_cast<size_t>(y) * (stride / 4);
        for (int x = 0; x < width; ++x) {
            const uint32_t argb = source[x];
            // Reorders each ARGB word into R, G, B, A bytes: 0x80FF0000 becomes FF 00 00 80.
            row[x * 4 + 0] = static_cast<uint8_t>(argb >> 16);
            row[x * 4 + 1] = static_cast<uint8_t>(argb >> 8);
            row[x * 4 + 2] = static_cast<uint8_t>(argb);
            row[x * 4 + 3] = static_cast<uint8_t>(argb >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose's result counts because buffered bytes may reach the file only when it closes.
    return std::fclose(out) == 0;
}

} // namespace kesto::platform
