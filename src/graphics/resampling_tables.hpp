// What the reference and the vector forms of the resampling filters share: the source position
// of each output column or row, and the Lanczos tap weights.
#pragma once

#include <cstdint>
#include <vector>

namespace kesto::graphics {

struct Axis {
    std::vector<int32_t> positions; // whole source pixels
    std::vector<uint8_t> fractions; // 1/256 pixel
};

// Output column (or row) i of `count` from the inclusive source span start ... end: the source
// position extent x (i x 65536 / count) >> 8 in 1/256 pixel, split into whole pixels (added to
// start) and the fraction.
Axis MapAxis(int32_t start, int32_t end, int32_t count);

// trunc(256 L(|tap - fraction / 256|)) with L(t) = sinc(t) sinc(t / 2), 0 past two lobes.
int32_t LanczosWeight(int tap, int fraction);

} // namespace kesto::graphics
