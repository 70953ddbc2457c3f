// A layer's picture: width x height 32-bit pixels, bytes B, G, R, A in memory (the value
// 0xAARRGGBB), rows top to bottom with a stride of 4 x width. The buffer holds one spare row
// and one spare pixel beyond the image, which the bilinear scaler reads as the neighbours of
// the last row and column; they are kept at zero.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kesto::base {
struct ReportState;
}

namespace kesto::resources {
struct ResourceStore;
}

namespace kesto::graphics {

static_assert(std::endian::native == std::endian::little, "pixels are stored as little-endian 32-bit values");

constexpr int32_t kMaxImageSide = 8192;
// What new or padded canvas areas and fully transparent pixels become: transparent grey.
constexpr uint32_t kTransparentGrey = 0x00808080;

// Pixel blocks start on a cache line (64 bytes): the rows of an image whose width is a multiple
// of 16 pixels then start on one too, and the widest kernels load and store whole lines.
constexpr size_t kPixelBlockAlignment = 64;

// An owned block of pixels from the C allocator, so running out of memory is an answer
// rather than an exception.
class PixelBuffer {
public:
    PixelBuffer() = default;
    ~PixelBuffer();
    PixelBuffer(PixelBuffer&& other) noexcept;
    PixelBuffer& operator=(PixelBuffer&& other) noexcept;
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    uint32_t* data() const { return pixels_; }
    size_t size() const { return count_; }
    explicit operator bool() const { return pixels_ != nullptr; }
    // Grows or shrinks the block to `count` pixels (allocating it when there is none), keeping
    // the pixels both sizes hold; on failure the old block stays as it was and false is
    // returned.
    bool Resize(size_t count);

private:
    uint32_t* pixels_ = nullptr;
    size_t count_ = 0;
};

// The image fields of a layer, written by the decoders.
struct LayerImage {
    int32_t width = 0;
    int32_t height = 0;
    // The pixels carry alpha of their own (32-bit BMP, PNG with alpha, GIF with transparency).
    bool hasAlpha = false;
    PixelBuffer pixels;

    uint32_t* Row(int32_t y) const
    {
        return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    }
    uint8_t* RowBytes(int32_t y) const { return reinterpret_cast<uint8_t*>(Row(y)); }
};

// Pixels for a width x height image: 4 * width * (height + 1) + 4 bytes, re-allocated in place
// of the old block when there is one. On failure the file layer's trace (resources.trace) gets
// the size, 104030 is reported with the file name when one is known and 100010 when none is,
// and null is returned.
uint32_t* AllocatePixels(base::ReportState& report, const resources::ResourceStore& resources,
    PixelBuffer& buffer, int32_t width, int32_t height, std::optional<std::string_view> name);

// AllocatePixels for the layer's own buffer, recording the new size on success, so the
// layer's size always matches what its buffer holds. False after a report.
bool ResizeLayerImage(base::ReportState& report, const resources::ResourceStore& resources, LayerImage& layer,
    int32_t width, int32_t height, std::optional<std::string_view> name);

// Every pixel whose alpha byte is 0 becomes 0x00808080, so a transparent pixel has one value
// whatever colour the file gave it.
void NeutraliseTransparentPixels(LayerImage& layer);

} // namespace kesto::graphics
