// PNG pictures through libpng's read interface, fed from the file's bytes in memory. libpng
// turns every format into B, G, R, A bytes for us: palettes, low bit depths and transparency
// chunks expanded, 16-bit samples cut to 8, gray spread to three channels, a filler byte of 255
// where the file has no alpha, and gamma corrected for a 2.2 screen when the file states its
// gamma.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "graphics/image_decoding.hpp"

namespace kesto::graphics {
namespace {

// The screen gamma is the single-precision 2.2 (2.2000000476837158 as a double).
constexpr float kScreenGamma = 2.2f;

// The most libpng may allocate for one chunk (an ICC profile, a decompressed text): a chunk
// header that claims more is refused before anything is allocated.
constexpr png_alloc_size_t kChunkAllocationLimit = 8u << 20;
// Ancillary chunks the pictures never need. libpng skips them unread (a damaged length in one
// then fails at the end of the file instead of asking for memory it names).
// Each name is followed by its NUL, as libpng's list wants.
constexpr char kSkippedChunkNames[]
    = "tEXt\0zTXt\0iTXt\0sPLT\0pCAL\0sCAL\0eXIf\0hIST\0tIME\0pHYs\0oFFs\0sTER\0iCCP";
constexpr int kSkippedChunkCount = static_cast<int>(sizeof kSkippedChunkNames / 5);

struct MemoryInput {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t length)
{
    auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
    if (length > input->size - input->position) {
        png_error(png, "read past the end of the file");
    }
    std::memcpy(out, input->data + input->position, length);
    input->position += length;
}

// libpng's errors return to the set-up point of DecodeRows; its warnings are not shown.
[[noreturn]] void OnPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) { }

enum class Outcome { Decoded, Failed, Reported };

// Everything between the set-up point and the last libpng call. Nothing here owns a resource
// across a libpng call, so the non-local return of an error skips no destructor that matters.
Outcome DecodeRows(base::ReportState& report, const resources::ResourceStore& resources, LayerImage& layer,
    png_structp png, png_infop info, png_infop endInfo, MemoryInput& input, std::string_view name)
{
    if (setjmp(png_jmpbuf(png))) {
        return Outcome::Failed;
    }
    png_set_read_fn(png, &input, ReadFromMemory);
    png_set_chunk_malloc_max(png, kChunkAllocationLimit);
    png_set_chunk_cache_max(png, 64);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER,
        reinterpret_cast<png_const_bytep>(kSkippedChunkNames), kSkippedChunkCount);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
    if (width > static_cast<png_uint_32>(kMaxImageSide) || height > static_cast<png_uint_32>(kMaxImageSide)) {
        base::ReportScriptError(report, base::kImageTooLarge, 1, { name });
        return Outcome::Reported;
    }
    const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colourType == PNG_COLOR_TYPE_PALETTE || (colourType == PNG_COLOR_TYPE_GRAY && depth < 8)
        || hasTransparency) {
        png_set_expand(png);
    }
    png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    png_set_bgr(png);
    if (colourType != PNG_COLOR_TYPE_GRAY_ALPHA && colourType != PNG_COLOR_TYPE_RGB_ALPHA) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    if (png_get_valid(png, info, PNG_INFO_gAMA)) {
        double fileGamma = 0.0;
        png_get_gAMA(png, info, &fileGamma);
        png_set_gamma(png, static_cast<double>(kScreenGamma), fileGamma);
    }
    // libpng takes the interlace set-up before it lays out the rows.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) {
        png_error(png, "unexpected row layout");
    }
    if (!ResizeLayerImage(
            report, resources, layer, static_cast<int32_t>(width), static_cast<int32_t>(height), name)) {
        return Outcome::Reported;
    }
    // Only the colour types with an alpha channel count as having alpha; a transparency chunk
    // gives alpha values through the expansion but leaves the flag clear.
    layer.hasAlpha = colourType == PNG_COLOR_TYPE_GRAY_ALPHA || colourType == PNG_COLOR_TYPE_RGB_ALPHA;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, layer.RowBytes(static_cast<int32_t>(y)), nullptr);
        }
    }
    png_read_end(png, endInfo);
    return Outcome::Decoded;
}

} // namespace

int DecodePngBytes(const GraphicsState& graphics, base::ReportState& report,
    const resources::ResourceStore& resources, LayerImage& layer, std::span<const uint8_t> file,
    std::string_view name)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_infop endInfo = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || endInfo == nullptr) {
        png_destroy_read_struct(&png, &info, &endInfo);
        base::ReportError(report, base::kPngDecodeFailed, 1);
        return -1;
    }
    MemoryInput input { file.data(), file.size(), 0 };
    const Outcome outcome = DecodeRows(report, resources, layer, png, info, endInfo, input, name);
    png_destroy_read_struct(&png, &info, &endInfo);
    if (outcome == Outcome::Failed) {
        // A file libpng cannot read is reported like a failed set-up.
        base::ReportError(report, base::kPngDecodeFailed, 1);
    }
    return outcome == Outcome::Decoded ? 0 : -1;
}

int DecodePng(const GraphicsState& graphics, base::ReportState& report, resources::ResourceStore& resources,
    LayerImage& layer, resources::ResourceData& record, std::string_view name)
{
    if (resources::ReadResourceFile(resources, record, name, true, false) != 0) {
        return -1;
    }
    const int result = DecodePngBytes(graphics, report, resources, layer, record.data, name);
    std::vector<uint8_t>().swap(record.data);
    return result;
}

} // namespace kesto::graphics
