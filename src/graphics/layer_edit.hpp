// The layer operations of LayerEdit: effects, resampling, rotation, pastes, trim, canvas and
// swap on layers of the graphics tree. Each takes the nodes the command resolved (the output
// node null when none was named), writes the result into the output layer or the target, and
// marks the areas that changed. A layer whose size changes has its old area marked as well as
// its new one, so nothing of the old picture stays on screen. All return 0, or -1 after a
// report (104030 when a buffer cannot be had).
#pragma once

#include <cstdint>

#include "base/object_tree.hpp"
#include "graphics/effects.hpp"

namespace kesto::base {
struct ReportState;
}

namespace kesto::resources {
struct ResourceStore;
}

namespace kesto::graphics {

struct GraphicsState;

// What the operations need of the engine: the kernels and workers, the error report, and the
// file layer's trace for refused buffers.
struct EditServices {
    GraphicsState& graphics;
    base::ReportState& report;
    const resources::ResourceStore& resources;
};

enum class PixelEffect : uint8_t {
    Saturation,
    ColorBalance,
    Sepia,
    Brightness,
    Threshold,
    FlipVertical,
    FlipHorizontal,
    Mosaic,
    Blur,
    Shuffle,
    Negative,
    FillOpaque,
    FillAlpha,
    FillColor,
    CopyLayer,
    CopyPixels,
};

// The per-pixel effects on the area of target's picture (the area lies inside it). Threshold
// and the fills keep the whole picture and change its area (into a copy that becomes output's
// picture when output is given); the others make a picture of the area's size. Nothing happens
// to a target without pixels.
int ApplyPixelEffect(const EditServices& services, PixelEffect effect, base::ObjectNode* target,
    base::ObjectNode* output, PixelArea area, uint32_t p);

// The resampling source and size in hundredths of a pixel.
struct ResampleGeometry {
    int32_t left100 = 0;
    int32_t top100 = 0;
    int32_t right100 = 0;
    int32_t bottom100 = 0;
    int32_t outWidth100 = 100;
    int32_t outHeight100 = 100;
};

// Modes 10 nearest, 21 bilinear, 31 bicubic, 41-43 supersampled reductions, 44 box reduction,
// 51 Lanczos; the output size is outWidth100 / 100 x outHeight100 / 100 (1 ... 8192 each).
// An output of exactly the new size has its buffer reused; so does a larger one whose
// KeepBuffer is 1. True for the modes that exist.
bool IsResampleMode(int mode);
int ResampleLayer(const EditServices& services, base::ObjectNode* target, base::ObjectNode* output, int mode,
    const ResampleGeometry& geometry);

// Variant 1 or 2 (see RotateImage), angle in degrees; the result has target's size.
int RotateLayer(const EditServices& services, base::ObjectNode* target, base::ObjectNode* output, int variant,
    int64_t angle);

enum class PasteKind : uint8_t { Paste, PasteMerge, Crossfade, PasteDifference, PasteCommon };

// Pastes source with its top-left pixel at (x, y) on destination. Crossfade blends source with
// `second` (read at the same source position, and only where second has pixels) by
// min(level + 1, 256) into destination. Nothing happens when a layer has no pixels or nothing
// overlaps. Always 0.
int PasteLayer(const EditServices& services, PasteKind kind, base::ObjectNode* source,
    base::ObjectNode* destination, base::ObjectNode* second, int64_t x, int64_t y, uint32_t level);

// Trims target to the bounding box of its pixels with non-zero alpha on the edges whose bit
// is set (8 top, 4 bottom, 2 left, 1 right). A picture without such a pixel stays as it is.
int TrimLayer(
    const EditServices& services, base::ObjectNode* target, base::ObjectNode* output, uint32_t edges);

// Grows (or, with negative margins, crops) target's canvas; new areas are transparent grey.
// A size of 0 or less shows the plain canvas-size message and returns -1.
int ResizeCanvas(const EditServices& services, base::ObjectNode* target, base::ObjectNode* output,
    int64_t left, int64_t right, int64_t top, int64_t bottom);

// Exchanges the two nodes' places in the tree and their names, so each path finds the other's
// layer; the positions (and with keepLook the visibility, opacity, mask settings and blend
// mode) are exchanged back and stay with the paths. Window root layers, and a group with a
// layer inside it, are never exchanged.
int SwapLayers(base::ObjectNode* a, base::ObjectNode* b, bool keepLook);

} // namespace kesto::graphics
