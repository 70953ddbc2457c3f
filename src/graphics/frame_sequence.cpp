/*
 * Decodes one frame of a frame sequence with libjpeg: the colour JPEG fills the layer's pixels,
 * then the optional alpha JPEG overwrites their A bytes. DecodeSequenceFrame runs DecodePart once
 * per part. DecodePart sets up a decoder whose fatal errors jump instead of exiting, then calls
 * DecodeRows and destroys the decoder whichever way DecodeRows returned. The colour part must run
 * first, because it sizes the layer that the alpha part writes into.
 */
#include "graphics/frame_sequence.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace kesto::graphics {
namespace {

// The manager comes first, so the err pointer libjpeg holds can be cast back to the whole struct
// to reach the jump buffer.
struct ErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Returns through DecodeRows' setjmp point rather than exiting, so DecodePart still reaches
// jpeg_destroy_decompress.
[[noreturn]] void OnFatalError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1);
}
void OnMessage(j_common_ptr) { }

enum class Part { Colour, Alpha };

// Everything between the set-up point and the last library call; nothing here owns a resource
// across a library call, so the non-local return of an error skips no destructor.
void DecodeRows(jpeg_decompress_struct& info, ErrorExit& error, std::span<const uint8_t> data, Part part,
    base::ReportState& report, const resources::ResourceStore& resources, LayerImage& layer,
    const std::function<void()>& markDirty)
{
    // A nonzero return means a libjpeg error jumped here; rows already written stay in the layer.
    if (setjmp(error.jump)) {
        return;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = 512L * 1024 * 1024;
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    // The size is checked from the header, before jpeg_start_decompress sizes any output.
    if (info.image_width > static_cast<JDIMENSION>(kMaxImageSide)
        || info.image_height > static_cast<JDIMENSION>(kMaxImageSide)) {
        return;
    }
    jpeg_start_decompress(&info);
    const auto width = static_cast<int32_t>(info.output_width);
    const auto height = static_cast<int32_t>(info.output_height);
    const int components = info.output_components;
    if (part == Part::Alpha && components != 1) {
        return;
    }
    if (part == Part::Colour && (width != layer.width || height != layer.height || !layer.pixels)) {
        markDirty();
        if (!ResizeLayerImage(report, resources, layer, width, height, std::string_view())) {
            return;
        }
        markDirty();
    }
    // The row buffer belongs to libjpeg's image pool and is freed by the library, not here.
    JSAMPROW row = static_cast<JSAMPROW>((*info.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, static_cast<size_t>(width) * components + 16));
    // An alpha picture of another size covers what the two share.
    const int32_t columns = std::min(width, layer.width);
    // Rows are read to the end even when they fall below the layer, so the scanline count keeps
    // advancing.
    while (info.output_scanline < info.output_height) {
        const auto y = static_cast<int32_t>(info.output_scanline);
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            return;
        }
        if (y >= layer.height) {
            continue;
        }
        uint8_t* out = layer.RowBytes(y);
        if (part == Part::Alpha) {
            for (int32_t x = 0; x < columns; ++x) {
                out[4 * x + 3] = row[x];
            }
        } else if (components == 3) {
            for (int32_t x = 0; x < width; ++x) {
                // Samples arrive as R, G, B; they are stored as the bytes B, G, R, A.
                out[4 * x] = row[3 * x + 2];
                out[4 * x + 1] = row[3 * x + 1];
                out[4 * x + 2] = row[3 * x];
                out[4 * x + 3] = 255;
            }
        } else {
            for (int32_t x = 0; x < width; ++x) {
                // Only the first component of each pixel is used. With 4 components, pixel x reads
                // byte 4x.
                const uint8_t sample = row[static_cast<size_t>(x) * components];
                out[4 * x] = sample;
                out[4 * x + 1] = sample;
                out[4 * x + 2] = sample;
                out[4 * x + 3] = 255;
            }
        }
    }
    jpeg_finish_decompress(&info);
}

bool DecodePart(std::span<const uint8_t> data, Part part, base::ReportState& report,
    const resources::ResourceStore& resources, LayerImage& layer, const std::function<void()>& markDirty)
{
    if (data.empty()) {
        return false;
    }
    jpeg_decompress_struct info {};
    ErrorExit error {};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnFatalError;
    error.manager.output_message = OnMessage;
    DecodeRows(info, error, data, part, report, resources, layer, markDirty);
    // Runs after every return from DecodeRows, including after a jump.
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

void DecodeSequenceFrame(base::ReportState& report, const resources::ResourceStore& resources,
    LayerImage& layer, std::span<const uint8_t> colour, std::span<const uint8_t> alpha, bool hasAlphaPart,
    const std::function<void()>& markDirty)
{
    // The results are ignored; an empty colour span leaves the layer unchanged.
    DecodePart(colour, Part::Colour, report, resources, layer, markDirty);
    if (hasAlphaPart) {
        DecodePart(alpha, Part::Alpha, report, resources, layer, markDirty);
    }
}

} // namespace kesto::graphics
