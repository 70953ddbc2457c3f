// The vector form of the banded bilinear scaler's rows (the form the vector kernel sets use):
// per channel ((p10 (256 - fx) + p11 fx) fy >> 16) + ((p00 (256 - fx) + p01 fx) (256 - fy) >> 16),
// saturated to 255, two pixels per 16-byte vector.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kesto::graphics {

// One pixel by the formula above; p points at p00 inside a layer buffer, `below` is its stride.
uint32_t BilinearPixelBanded(const uint32_t* p, size_t below, int fx, int fy);

// Output row of outW pixels from source row srcRow (stride pixels to the next row) with the
// column table and its sharpened fractions; columns outside 0 ... srcW - 1 give 0. Reads the
// right and lower neighbours as BilinearPixelBanded does, from the layer buffer's spare pixel
// and row at the edges.
void BilinearRowVector(uint32_t* outRow, const uint32_t* srcRow, size_t stride, const int32_t* columns,
    const uint8_t* fractions, int fy, int32_t outW, int32_t srcW);

} // namespace kesto::graphics
