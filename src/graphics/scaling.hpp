// The scalers of the present and of the drawing commands. Pixels are 32-bit B, G, R, A; the
// output is a packed outW x outH picture (stride outW), the source a layer buffer with stride
// srcW. The rows are split over the pixel workers.
#pragma once

#include <array>
#include <cstdint>

namespace kesto::graphics {

struct GraphicsState;

// Nearest-neighbour scaling of the inclusive source area (srcX0, srcY0) ... (srcX1, srcY1) to
// outW x outH through 16.16 column and row tables. Output pixels whose source lies outside
// the srcW x srcH picture become 0.
void ScaleNearestRows(GraphicsState& state, uint32_t* out, const uint32_t* src, int32_t srcX0, int32_t srcY0,
    int32_t srcX1, int32_t srcY1, int32_t srcW, int32_t srcH, int32_t outW, int32_t outH);

// Bilinear scaling with coordinates in hundredths of a pixel: (x0, y0) ... (x1, y1) is the
// source area, the output outW100 / 100 x outH100 / 100 pixels. The fractions go through the
// sharpening curve. The source must be a layer buffer: the right neighbour of the last column
// and the row below the last row are read from its spare pixel and spare row.
void ScaleBilinear(GraphicsState& state, uint32_t* out, const uint32_t* src, int32_t x0, int32_t y0,
    int32_t x1, int32_t y1, int32_t srcW, int32_t srcH, int32_t outW100, int32_t outH100);

// Box reduction by the whole ratio k = srcW / outW: the k x k block average per channel,
// truncated; k = 2 goes through the Reduce2x2 kernel. The output is outW x outH.
void ReduceBox(GraphicsState& state, uint32_t* out, const uint32_t* src, int32_t srcW, int32_t srcH,
    int32_t outW, int32_t outH);

// S(f) = min(255, max(0, trunc(1.25 f - 32))): steepens the bilinear fraction around 128.
const std::array<uint8_t, 256>& SharpeningCurve();

} // namespace kesto::graphics
