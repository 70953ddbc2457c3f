// The resampling filters and the rotation of LayerEdit on plain pixel blocks. The output is a
// packed outW x outH picture; the source rectangle is inclusive, in whole pixels of the source,
// and may reach past the picture (or run backwards, which mirrors): output rows and columns
// whose source position falls outside the picture become 0.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/effects.hpp"

namespace kesto::graphics {

// The source rectangle as the filters take it: whole pixels, inclusive.
struct SourceRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Mode 31: cubic convolution (a = -1) over 4 x 4 taps; the reference form and the vector form
// that gives the same bytes.
void ResampleBicubic(uint32_t* out, int32_t outW, int32_t outH, PixelView src, SourceRect rect);
void ResampleBicubicFast(uint32_t* out, int32_t outW, int32_t outH, PixelView src, SourceRect rect);
// Mode 51: Lanczos (two lobes) over 5 x 5 taps. The reference form, and a form with the
// weights looked up per column and row that gives the same bytes.
void ResampleLanczos(uint32_t* out, int32_t outW, int32_t outH, PixelView src, SourceRect rect);
void ResampleLanczosFast(uint32_t* out, int32_t outW, int32_t outH, PixelView src, SourceRect rect);

// Modes 41 (2 x 2 bilinear samples), 42 (4 x 4 grid, eight samples) and 43 (2 x 2 point
// samples): reductions only, so an output larger than the rectangle in either direction is left
// unwritten. roundedPairs selects mode 43's pairwise rounded average (the form of the vector
// kernel sets) over its plain sum of four.
void ResampleSupersampled(
    int mode, bool roundedPairs, uint32_t* out, int32_t outW, int32_t outH, PixelView src, SourceRect rect);

// The bicubic kernel K[d] for d = 0 ... 512 in 1/256 pixel, built once per process.
const std::array<int32_t, 513>& BicubicKernel();

// Rotation by `angle` degrees about the picture's centre into out (same size as src). Pixels
// whose source lies outside the picture become 0 in variant 1 and keep what out held in
// variant 2 (except at 90 and 270 degrees, where both clear them).
void RotateImage(uint32_t* out, PixelView src, int variant, int64_t angle);

} // namespace kesto::graphics
