/*
 * Manages the pixel storage of layers. PixelBuffer owns a 64-byte-aligned block from aligned_alloc
 * and free, and resizes by allocating, copying and freeing, so a failed resize leaves the old
 * block in place. AllocatePixels checks the size, sizes the buffer with one spare row and one
 * spare pixel, reports failures to the trace and the error report, and zeroes the spare area.
 * ResizeLayerImage wraps it and updates the layer's width and height only on success.
 * NeutraliseTransparentPixels rewrites pixels whose alpha is zero after decoding.
 */
#include "graphics/layer_image.hpp"
#include "base/error_codes.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/error_report.hpp"
#include "platform/cp932.hpp"
#include "resources/file_access.hpp"

namespace kesto::graphics {

PixelBuffer::~PixelBuffer()
{
    std::free(pixels_);
}

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : pixels_(std::exchange(other.pixels_, nullptr))
    , count_(std::exchange(other.count_, 0))
{
}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept
{
    if (this != &other) {
        std::free(pixels_);
        pixels_ = std::exchange(other.pixels_, nullptr);
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

bool PixelBuffer::Resize(size_t count)
{
    // This bound keeps count * 4 plus the alignment rounding below from overflowing size_t.
    if (count == 0 || count > (SIZE_MAX - kPixelBlockAlignment) / sizeof(uint32_t)) {
        return false;
    }
    // The same count keeps the existing block, so nothing is copied or freed.
    if (count == count_) {
        return true;
    }
    // The byte size is rounded up to a multiple of 64, because aligned_alloc needs a size that is
    // a multiple of the alignment. For example, 17 pixels are 68 bytes, which become 128.
    const size_t bytes = (count * sizeof(uint32_t) + kPixelBlockAlignment - 1) & ~(kPixelBlockAlignment - 1);
    void* block = std::aligned_alloc(kPixelBlockAlignment, bytes);
    if (block == nullptr) {
        return false;
    }
    if (pixels_ != nullptr) {
        // Only the pixels that both sizes hold are copied. When the block grows, its tail is left
        // uninitialised.
        std::memcpy(block, pixels_, std::min(count, count_) * sizeof(uint32_t));
        std::free(pixels_);
    }
    pixels_ = static_cast<uint32_t*>(block);
    count_ = count;
    return true;
}

uint32_t* AllocatePixels(base::ReportState& report, const resources::ResourceStore& resources,
    PixelBuffer& buffer, int32_t width, int32_t height, std::optional<std::string_view> name)
{
    const bool sizeValid = width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide;
    // 8192 x 8192 = 67,108,864 pixels at most, computed in size_t.
    const size_t image = sizeValid ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
    // The block holds the image plus width + 1 spare pixels. For example, 100 x 50 needs 5000 +
    // 101 = 5101 pixels.
    if (!sizeValid || !buffer.Resize(image + static_cast<size_t>(width) + 1)) {
        if (resources.trace) {
            static const std::string format = platform::Utf8ToCp932("メモリ確保エラーです。[%s](%d, %d)");
            const base::ReportArg args[] = { base::ReportArg(name.value_or(std::string_view())),
                base::ReportArg(width), base::ReportArg(height) };
            resources.trace(base::FormatReportText(format, args));
        }
        if (name) {
            base::ReportError(report, base::kNoMemoryForFile, 1, { *name });
        } else {
            base::ReportError(report, base::kOutOfMemory, 1);
        }
        return nullptr;
    }
    // The spare row and pixel read as transparent black.
    std::memset(buffer.data() + image, 0, (static_cast<size_t>(width) + 1) * sizeof(uint32_t));
    return buffer.data();
}

bool ResizeLayerImage(base::ReportState& report, const resources::ResourceStore& resources, LayerImage& layer,
    int32_t width, int32_t height, std::optional<std::string_view> name)
{
    // On failure the layer keeps its old width and height, and the old buffer is left as it was.
    if (AllocatePixels(report, resources, layer.pixels, width, height, name) == nullptr) {
        return false;
    }
    layer.width = width;
    layer.height = height;
    return true;
}

void NeutraliseTransparentPixels(LayerImage& layer)
{
    uint32_t* pixel = layer.pixels.data();
    if (pixel == nullptr) {
        return;
    }
    // Only the image pixels are visited, so the spare row and pixel stay zero.
    const size_t count = static_cast<size_t>(layer.width) * static_cast<size_t>(layer.height);
    for (size_t i = 0; i < count; ++i) {
        // The alpha is the top byte of the 0xAARRGGBB value.
        if ((pixel[i] >> 24) == 0) {
            pixel[i] = kTransparentGrey;
        }
    }
}

} // namespace kesto::graphics
