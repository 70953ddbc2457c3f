/*
 * Computes bilinear output rows in the banded form, two pixels per SSE2 step on x86 builds.
 * BilinearPixelBanded covers pairs that touch a column outside the source and the odd last pixel.
 * It also covers every pixel when the vector path is not compiled, because an undefined
 * KESTO_BILINEAR_VECTOR tests as 0.
 */
#include "graphics/scaling_vector.hpp"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define KESTO_BILINEAR_VECTOR 1
#endif

namespace kesto::graphics {

uint32_t BilinearPixelBanded(const uint32_t* p, size_t below, int fx, int fy)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int p00 = static_cast<int>(p[0] >> shift & 255);
        const int p01 = static_cast<int>(p[1] >> shift & 255);
        const int p10 = static_cast<int>(p[below] >> shift & 255);
        const int p11 = static_cast<int>(p[below + 1] >> shift & 255);
        const int value
            = ((p10 * (256 - fx) + p11 * fx) * fy >> 16) + ((p00 * (256 - fx) + p01 * fx) * (256 - fy) >> 16);
        // The min here matches the saturation that _mm_packus_epi16 applies in the vector path.
        result |= static_cast<uint32_t>(std::min(value, 255)) << shift;
    }
    return result;
}

void BilinearRowVector(uint32_t* outRow, const uint32_t* srcRow, size_t stride, const int32_t* columns,
    const uint8_t* fractions, int fy, int32_t outW, int32_t srcW)
{
    auto valid = [srcW](int32_t sx) { return sx >= 0 && sx < srcW; };
    int32_t x = 0;
#if KESTO_BILINEAR_VECTOR
    const __m128i zero = _mm_setzero_si128();
    // Each 16-bit product p x w stays below 65536 and so does the sum of two; the high halves of
    // the products with fy and 256 - fy are the two >> 16 terms.
    const __m128i lowerWeight = _mm_set1_epi16(static_cast<short>(fy));
    const __m128i upperWeight = _mm_set1_epi16(static_cast<short>(256 - fy));
    // Each step makes two output pixels. The loads at row + a and row + b each read a pixel and
    // its right neighbour, so sx = srcW - 1 reads the spare pixel.
    for (; x + 2 <= outW; x += 2) {
        const int32_t a = columns[x];
        const int32_t b = columns[x + 1];
        // If either column is outside, both pixels of the pair go through the scalar form, and no
        // vector load is made for that pair.
        if (!valid(a) || !valid(b)) {
            for (int k = 0; k < 2; ++k) {
                const int32_t sx = columns[x + k];
                outRow[x + k]
                    = valid(sx) ? BilinearPixelBanded(srcRow + sx, stride, fractions[x + k], fy) : 0u;
            }
            continue;
        }
        const int fa = fractions[x];
        const int fb = fractions[x + 1];
        // The low four 16-bit lanes (pixel a's channels) get fa and the high four get fb, matching
        // the lane order that blend produces.
        const __m128i right = _mm_set_epi16(static_cast<short>(fb), static_cast<short>(fb),
            static_cast<short>(fb), static_cast<short>(fb), static_cast<short>(fa), static_cast<short>(fa),
            static_cast<short>(fa), static_cast<short>(fa));
        const __m128i left = _mm_sub_epi16(_mm_set1_epi16(256), right);
        auto blend = [&](const uint32_t* row) {
            // [p0a p1a p0b p1b] -> [p0a p0b p1a p1b]: the left pixels, then their right neighbours.
            const __m128i pairs = _mm_shuffle_epi32(
                _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + a)),
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + b))),
                _MM_SHUFFLE(3, 1, 2, 0));
            // Unpacking the low and high halves against zero widens p0a p0b and p1a p1b to 16-bit
            // lanes, lined up with left and right.
            return _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pairs, zero), left),
                _mm_mullo_epi16(_mm_unpackhi_epi8(pairs, zero), right));
        };
        const __m128i top = blend(srcRow);
        const __m128i bottom = blend(srcRow + stride);
        // _mm_mulhi_epu16 keeps the upper 16 bits of the unsigned products, which are the two >>
        // 16 terms of the formula.
        const __m128i value
            = _mm_add_epi16(_mm_mulhi_epu16(bottom, lowerWeight), _mm_mulhi_epu16(top, upperWeight));
        // The saturating pack to bytes applies min(value, 255), and its low 8 bytes are the two
        // output pixels.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(outRow + x), _mm_packus_epi16(value, zero));
    }
#endif
    // Handles the odd last pixel, and the whole row when the vector path is not compiled.
    for (; x < outW; ++x) {
        const int32_t sx = columns[x];
        outRow[x] = valid(sx) ? BilinearPixelBanded(srcRow + sx, stride, fractions[x], fy) : 0u;
    }
}

} // namespace kesto::graphics
