// The per-pixel effects of LayerEdit on plain pixel blocks: each reads an inclusive area of a
// source picture and writes a packed picture of the area's size, or changes a picture's area
// in place. Pixels are 32-bit B, G, R, A (0xAARRGGBB); all formulas work on raw bytes with
// truncating divisions. The layer-level frame around them (outputs, flags, dirty marks) is
// layer_edit.hpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kesto::graphics {

// A picture that is only read: width x height pixels with a stride of width.
struct PixelView {
    const uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;

    const uint32_t* Row(int32_t y) const
    {
        return pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    }
};

// An inclusive rectangle inside a picture (x0 <= x1, y0 <= y1 for every effect below).
struct PixelArea {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;

    int32_t Width() const { return x1 - x0 + 1; }
    int32_t Height() const { return y1 - y0 + 1; }
};

// The effects that map a source area to a packed output of the area's size.
enum class AreaEffect : uint8_t {
    Saturation,
    ColorBalance,
    Sepia,
    Brightness,
    Negative,
    FlipVertical,
    FlipHorizontal,
    Copy,
};

// out (area width x area height, stride area width) from the area of src; p is the effect's
// parameter (Saturation 0-256, ColorBalance 0xRRGGBB, Brightness 0-256).
void ApplyAreaEffect(AreaEffect effect, uint32_t* out, PixelView src, PixelArea area, uint32_t p);

// The effects that change a picture's area in place.
enum class InPlaceEffect : uint8_t { Threshold, FillOpaque, FillAlpha, FillColor };
void ApplyInPlaceEffect(InPlaceEffect effect, uint32_t* pixels, int32_t width, PixelArea area, uint32_t p);

// The separable box blur of radius r (>= 1) whose window shrinks at the area's edges: out is the
// area's size. withAlpha averages the alpha too; otherwise each output pixel keeps its source
// alpha. The reference form; BlurAreaFast gives the same bytes.
void BlurArea(uint32_t* out, PixelView src, PixelArea area, int32_t radius, bool withAlpha);
void BlurAreaFast(uint32_t* out, PixelView src, PixelArea area, int32_t radius, bool withAlpha);

// Mosaic of the whole picture (out the same size) with blocks of `size`, anchored at the centre.
void MosaicImage(uint32_t* out, PixelView src, int32_t size);

// The pixel shuffle of the whole picture into out (a copy is taken first): `passes` passes of
// 2 x 2 block shuffles, each block drawing its permutation with draw() % 24.
using RandomDraw = int (*)();
void ShuffleImage(uint32_t* out, PixelView src, int32_t passes, RandomDraw draw);

// The four positions each block pixel 0-3 takes its colour from, for permutation k (0-23).
extern const uint8_t kShufflePermutations[24][4];

// PasteDifference and PasteCommon on one row of n pixels: where d equals s exactly the
// difference writes 0 and the common paste s; elsewhere the difference writes s and the common
// paste 0. The reference forms and their vector forms (same results).
void PasteDifferenceRow(uint32_t* d, const uint32_t* s, size_t n);
void PasteCommonRow(uint32_t* d, const uint32_t* s, size_t n);
void PasteDifferenceRowFast(uint32_t* d, const uint32_t* s, size_t n);
void PasteCommonRowFast(uint32_t* d, const uint32_t* s, size_t n);

} // namespace kesto::graphics
