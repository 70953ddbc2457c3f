// JPEG pictures through libjpeg's 6b interface with the default decoding parameters: RGB rows
// for colour images, one byte per pixel for grayscale. The library reads from the file's bytes
// in memory, and a fatal error returns here by a non-local jump instead of ending the process.
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "graphics/graphics_state.hpp"
#include "graphics/image_decoding.hpp"

namespace kesto::graphics {
namespace {

struct ErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void OnFatalError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1);
}
// Warnings and traces are not shown.
void OnMessage(j_common_ptr) { }

// The file's bytes as the library's data source: the whole file on the first fill, and an
// end-of-image marker for every fill after that, so a truncated file ends its picture early.
struct MemorySource {
    jpeg_source_mgr manager;
    const uint8_t* data;
    size_t size;
    bool delivered;
};

const JOCTET kEndOfImage[2] = { 0xFF, JPEG_EOI };

void InitSource(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<MemorySource*>(info->src);
    source->manager.next_input_byte = nullptr;
    source->manager.bytes_in_buffer = 0;
}

boolean FillInput(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<MemorySource*>(info->src);
    if (!source->delivered) {
        source->delivered = true;
        source->manager.next_input_byte = source->data;
        source->manager.bytes_in_buffer = source->size;
        if (source->size > 0) {
            return TRUE;
        }
    }
    WARNMS(info, JWRN_JPEG_EOF);
    source->manager.next_input_byte = kEndOfImage;
    source->manager.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count)
{
    jpeg_source_mgr* source = info->src;
    if (count <= 0) {
        return;
    }
    while (count > static_cast<long>(source->bytes_in_buffer)) {
        count -= static_cast<long>(source->bytes_in_buffer);
        FillInput(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

void TerminateSource(j_decompress_ptr) { }

void ConvertRgbRow(const uint8_t* in, uint32_t* out, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) {
        out[x] = 0xFF000000u | static_cast<uint32_t>(in[3 * x]) << 16
            | static_cast<uint32_t>(in[3 * x + 1]) << 8 | in[3 * x + 2];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels per step: 16 bytes are loaded for the 12 a step uses, which the 16 spare bytes
// behind the row buffer allow. The result is the scalar conversion's, byte for byte.
__attribute__((target("ssse3"))) void ConvertRgbRowVector(const uint8_t* in, uint32_t* out, int32_t width)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (int32_t x = 0; x < width; x += 4) {
        const __m128i rgb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_shuffle_epi8(rgb, order), alpha));
    }
}
#endif

void ConvertGrayRow(const uint8_t* in, uint32_t* out, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) {
        out[x] = 0xFF000000u | static_cast<uint32_t>(in[x]) * 0x010101u;
    }
}

enum class Outcome { Decoded, Failed };

// Everything between the set-up point and the last library call; nothing here owns a resource
// across a library call (the row buffer belongs to the library's memory pool), so the
// non-local return of an error skips no destructor that matters.
Outcome DecodeRows(const GraphicsState& graphics, base::ReportState& report,
    const resources::ResourceStore& resources, LayerImage& layer, jpeg_decompress_struct& info,
    ErrorExit& error, MemorySource& source, std::string_view name)
{
    if (setjmp(error.jump)) {
        return Outcome::Failed;
    }
    jpeg_create_decompress(&info);
    info.src = &source.manager;
    // A progressive file keeps all its coefficients in memory; a hostile header must not make
    // that unbounded. 8192 x 8192 in three full-size components needs about 400 MB.
    info.mem->max_memory_to_use = 512L * 1024 * 1024;
    jpeg_read_header(&info, TRUE);
    // The default scale is 1, so the output size is the image's: refuse before any buffer
    // of that size exists.
    if (info.image_width > static_cast<JDIMENSION>(kMaxImageSide)
        || info.image_height > static_cast<JDIMENSION>(kMaxImageSide)) {
        base::ReportScriptError(report, base::kImageTooLarge, 1, { name });
        return Outcome::Failed;
    }
    jpeg_start_decompress(&info);
    const JDIMENSION width = info.output_width;
    const JDIMENSION height = info.output_height;
    if (width > static_cast<JDIMENSION>(kMaxImageSide) || height > static_cast<JDIMENSION>(kMaxImageSide)) {
        base::ReportScriptError(report, base::kImageTooLarge, 1, { name });
        return Outcome::Failed;
    }
    const int components = info.output_components;
    JSAMPROW row = static_cast<JSAMPROW>((*info.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, width * components + 16));
    if (!ResizeLayerImage(
            report, resources, layer, static_cast<int32_t>(width), static_cast<int32_t>(height), name)) {
        return Outcome::Failed;
    }
    const bool vector = graphics.vectorJpeg && width % 4 == 0;
    while (info.output_scanline < height) {
        const JDIMENSION y = info.output_scanline;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            return Outcome::Failed;
        }
        uint32_t* out = layer.Row(static_cast<int32_t>(y));
        if (components == 3) {
#if defined(__x86_64__) || defined(__i386__)
            if (vector) {
                ConvertRgbRowVector(row, out, static_cast<int32_t>(width));
                continue;
            }
#endif
            ConvertRgbRow(row, out, static_cast<int32_t>(width));
        } else {
            // Every other layout reads as gray: pixel x takes byte x of the row.
            ConvertGrayRow(row, out, static_cast<int32_t>(width));
        }
    }
    jpeg_finish_decompress(&info);
    return Outcome::Decoded;
}

} // namespace

int DecodeJpegBytes(const GraphicsState& graphics, base::ReportState& report,
    const resources::ResourceStore& resources, LayerImage& layer, std::span<const uint8_t> file,
    std::string_view name)
{
    jpeg_decompress_struct info {};
    ErrorExit error {};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnFatalError;
    error.manager.output_message = OnMessage;
    MemorySource source {};
    source.manager.init_source = InitSource;
    source.manager.fill_input_buffer = FillInput;
    source.manager.skip_input_data = SkipInput;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = TerminateSource;
    source.data = file.data();
    source.size = file.size();
    const Outcome outcome = DecodeRows(graphics, report, resources, layer, info, error, source, name);
    jpeg_destroy_decompress(&info);
    return outcome == Outcome::Decoded ? 0 : -1;
}

int DecodeJpeg(const GraphicsState& graphics, base::ReportState& report, resources::ResourceStore& resources,
    LayerImage& layer, resources::ResourceData& record, std::string_view name)
{
    if (resources::ReadResourceFile(resources, record, name, true, false) != 0) {
        return -1;
    }
    const int result = DecodeJpegBytes(graphics, report, resources, layer, record.data, name);
    std::vector<uint8_t>().swap(record.data);
    return result;
}

} // namespace kesto::graphics
