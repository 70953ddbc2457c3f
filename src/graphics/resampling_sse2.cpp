// The vector forms of the Lanczos and bicubic filters. Its weights are products wx x wy of a column and a row
// weight, so each source row of the 5 x 5 taps is first summed with the column weights (16-bit
// multiply-adds of two interleaved pixels), and the five row sums then with the row weights.
// The sums are the reference's exactly, so the quotients are too.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/resampling.hpp"
#include "graphics/resampling_tables.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define KESTO_FILTER_VECTOR 1
#endif

namespace kesto::graphics {

namespace {

using Weights = std::array<int32_t, 5>;

// The weighted average with every tap's offset checked against the picture, as the reference
// filter does near the edges (an offset past a row's end reads the next row).
uint32_t EdgePixel(PixelView src, int32_t sx, int32_t sy, const Weights& wx, const Weights& wy)
{
    const int64_t limit = static_cast<int64_t>(src.width) * src.height;
    const int64_t base = (static_cast<int64_t>(sy) - 2) * src.width + sx - 2;
    int64_t sums[4] = {};
    int64_t total = 0;
    for (int ty = 0; ty < 5; ++ty) {
        for (int tx = 0; tx < 5; ++tx) {
            const int64_t offset = base + static_cast<int64_t>(ty) * src.width + tx;
            if (offset < 0 || offset >= limit) {
                continue;
            }
            const int64_t w = static_cast<int64_t>(wx[static_cast<size_t>(tx)]) * wy[static_cast<size_t>(ty)];
            const uint32_t pixel = src.pixels[offset];
            for (int c = 0; c < 4; ++c) {
                sums[c] += w * static_cast<int64_t>(pixel >> (8 * c) & 255);
            }
            total += w;
        }
    }
    if (total == 0) {
        total = 1;
    }
    uint32_t result = 0;
    for (int c = 0; c < 4; ++c) {
        result |= static_cast<uint32_t>(std::clamp<int64_t>(sums[c] / total, 0, 255)) << (8 * c);
    }
    return result;
}

// The bicubic taps with every offset checked against the picture, as the reference does.
uint32_t EdgeBicubic(PixelView src, int32_t sx, int32_t sy, const int32_t kx[4], const int32_t ky[4])
{
    const int64_t limit = static_cast<int64_t>(src.width) * src.height;
    int64_t sums[4] = {};
    int64_t total = 0;
    for (int ty = 0; ty < 4; ++ty) {
        for (int tx = 0; tx < 4; ++tx) {
            const int64_t offset = (static_cast<int64_t>(sy) + ty - 1) * src.width + sx + tx - 1;
            if (offset < 0 || offset >= limit) {
                continue;
            }
            const int64_t w = static_cast<int64_t>(kx[tx]) * ky[ty] / 256;
            const uint32_t pixel = src.pixels[offset];
            for (int c = 0; c < 4; ++c) {
                sums[c] += w * static_cast<int64_t>(pixel >> (8 * c) & 255);
            }
            total += w;
        }
    }
    if (total == 0) {
        total = 1;
    }
    uint32_t result = 0;
    for (int c = 0; c < 4; ++c) {
        result |= static_cast<uint32_t>(std::clamp<int64_t>(sums[c] / total, 0, 255)) << (8 * c);
    }
    return result;
}

#if KESTO_FILTER_VECTOR

// Two 16-bit weights side by side in every 32-bit lane, for _mm_madd_epi16 over pairs.
inline __m128i WeightPair(int32_t first, int32_t second)
{
    return _mm_set1_epi32(static_cast<int32_t>(
        (static_cast<uint32_t>(second) << 16) | (static_cast<uint32_t>(first) & 0xFFFFu)));
}

// The channels of two adjacent pixels interleaved as 16-bit values: B0 B1 G0 G1 R0 R1 A0 A1.
inline __m128i InterleavedPair(const uint32_t* p)
{
    const __m128i wide
        = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    return _mm_unpacklo_epi16(wide, _mm_srli_si128(wide, 8));
}

inline __m128i Single(uint32_t pixel)
{
    const __m128i wide
        = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(pixel)), _mm_setzero_si128());
    return _mm_unpacklo_epi16(wide, _mm_setzero_si128());
}

// Two lanes' worth of 16-bit halves side by side: first's low 16 bits, then second's.
inline __m128i PairLanes(__m128i first, __m128i second)
{
    const __m128i low = _mm_set1_epi32(0xFFFF);
    return _mm_or_si128(_mm_and_si128(first, low), _mm_slli_epi32(second, 16));
}

uint32_t InsidePixel(
    const uint32_t* topLeft, int32_t stride, const __m128i wx[3], const __m128i wy[3], int64_t total)
{
    __m128i rows[5];
    for (int ty = 0; ty < 5; ++ty) {
        const uint32_t* p = topLeft + static_cast<ptrdiff_t>(ty) * stride;
        __m128i sum = _mm_madd_epi16(InterleavedPair(p), wx[0]);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(InterleavedPair(p + 2), wx[1]));
        rows[ty] = _mm_add_epi32(sum, _mm_madd_epi16(Single(p[4]), wx[2]));
    }
    // A row sum reaches 5 x 256 x 255 in size, too wide for one 16-bit multiply: it is split into
    // 15 low bits and the (signed) rest, each weighted by the row weights, and joined again.
    const __m128i lowMask = _mm_set1_epi32(0x7FFF);
    __m128i low = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();
    for (int pair = 0; pair < 3; ++pair) {
        const __m128i first = rows[2 * pair];
        const __m128i second = pair < 2 ? rows[2 * pair + 1] : _mm_setzero_si128();
        low = _mm_add_epi32(low,
            _mm_madd_epi16(
                PairLanes(_mm_and_si128(first, lowMask), _mm_and_si128(second, lowMask)), wy[pair]));
        high = _mm_add_epi32(
            high, _mm_madd_epi16(PairLanes(_mm_srai_epi32(first, 15), _mm_srai_epi32(second, 15)), wy[pair]));
    }
    const __m128i sums = _mm_add_epi32(_mm_slli_epi32(high, 15), low);
    // Truncating quotients through doubles: a sum below 2^29 over a total below 2^17 keeps its
    // error far below the 1 / total that separates a fraction from the next whole number, so
    // the result is C's integer division. The saturating packs then clamp to 0 ... 255.
    const __m128d divisor = _mm_set1_pd(static_cast<double>(total == 0 ? 1 : total));
    const __m128i first = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(sums), divisor));
    const __m128i second = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(_mm_srli_si128(sums, 8)), divisor));
    const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi64(first, second), _mm_setzero_si128());
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

// The three weight pairs of one fraction; a struct, so containers keep the vector alignment.
struct WeightPairs {
    __m128i pair[3];
};

// The bicubic taps of one pixel, all inside the picture: row by row, two taps per multiply-add.
// A tap's weight K[x] K[y] / 256 stays within 16 bits.
uint32_t InsideBicubic(const uint32_t* topLeft, int32_t stride, const int32_t kx[4], const int32_t ky[4])
{
    __m128i sums = _mm_setzero_si128();
    int64_t total = 0;
    for (int ty = 0; ty < 4; ++ty) {
        int32_t w[4];
        for (int tx = 0; tx < 4; ++tx) {
            w[tx] = kx[tx] * ky[ty] / 256;
            total += w[tx];
        }
        const uint32_t* p = topLeft + static_cast<ptrdiff_t>(ty) * stride;
        sums = _mm_add_epi32(sums, _mm_madd_epi16(InterleavedPair(p), WeightPair(w[0], w[1])));
        sums = _mm_add_epi32(sums, _mm_madd_epi16(InterleavedPair(p + 2), WeightPair(w[2], w[3])));
    }
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    if (total == 0) {
        total = 1;
    }
    uint32_t result = 0;
    for (int c = 0; c < 4; ++c) {
        result |= static_cast<uint32_t>(std::clamp<int64_t>(lanes[c] / total, 0, 255)) << (8 * c);
    }
    return result;
}

#endif

} // namespace

void ResampleBicubicFast(uint32_t* out, int32_t outW, int32_t outH, PixelView src, SourceRect rect)
{
#if KESTO_FILTER_VECTOR
    const auto& k = BicubicKernel();
    std::vector<std::array<int32_t, 4>> taps(256);
    for (int f = 0; f < 256; ++f) {
        for (int t = 0; t < 4; ++t) {
            taps[static_cast<size_t>(f)][static_cast<size_t>(t)]
                = k[static_cast<size_t>(std::abs(256 * (t - 1) - f))];
        }
    }
    const Axis columns = MapAxis(rect.left, rect.right, outW);
    const Axis rows = MapAxis(rect.top, rect.bottom, outH);
    for (int32_t j = 0; j < outH; ++j) {
        uint32_t* row = out + static_cast<size_t>(j) * static_cast<size_t>(outW);
        const int32_t sy = rows.positions[static_cast<size_t>(j)];
        const uint8_t fy = rows.fractions[static_cast<size_t>(j)];
        const bool rowsInside = sy >= 1 && sy + 2 < src.height;
        for (int32_t i = 0; i < outW; ++i) {
            const int32_t sx = columns.positions[static_cast<size_t>(i)];
            const uint8_t fx = columns.fractions[static_cast<size_t>(i)];
            if (rowsInside && sx >= 1 && sx + 2 < src.width) {
                const uint32_t* topLeft = src.pixels
                    + static_cast<size_t>(sy - 1) * static_cast<size_t>(src.width)
                    + static_cast<size_t>(sx - 1);
                row[i] = InsideBicubic(topLeft, src.width, taps[fx].data(), taps[fy].data());
            } else if (sy < 0 || sy >= src.height || sx < 0 || sx >= src.width) {
                row[i] = 0;
            } else {
                row[i] = EdgeBicubic(src, sx, sy, taps[fx].data(), taps[fy].data());
            }
        }
    }
#else
    ResampleBicubic(out, outW, outH, src, rect);
#endif
}

void ResampleLanczosFast(uint32_t* out, int32_t outW, int32_t outH, PixelView src, SourceRect rect)
{
#if KESTO_FILTER_VECTOR
    // A weight depends only on the tap and the 1/256 fraction: 256 x 5 values, computed once.
    std::vector<Weights> weights(256);
    std::vector<int32_t> weightSums(256);
    std::vector<WeightPairs> pairs(256);
    for (int f = 0; f < 256; ++f) {
        Weights& w = weights[static_cast<size_t>(f)];
        for (int t = 0; t < 5; ++t) {
            w[static_cast<size_t>(t)] = LanczosWeight(t - 2, f);
        }
        weightSums[static_cast<size_t>(f)] = w[0] + w[1] + w[2] + w[3] + w[4];
        pairs[static_cast<size_t>(f)]
            = { WeightPair(w[0], w[1]), WeightPair(w[2], w[3]), WeightPair(w[4], 0) };
    }
    const Axis columns = MapAxis(rect.left, rect.right, outW);
    const Axis rows = MapAxis(rect.top, rect.bottom, outH);
    for (int32_t j = 0; j < outH; ++j) {
        uint32_t* row = out + static_cast<size_t>(j) * static_cast<size_t>(outW);
        const int32_t sy = rows.positions[static_cast<size_t>(j)];
        if (sy < 0 || sy >= src.height) {
            std::fill(row, row + outW, 0u);
            continue;
        }
        const size_t fy = rows.fractions[static_cast<size_t>(j)];
        const bool rowsInside = sy >= 2 && sy + 2 < src.height;
        for (int32_t i = 0; i < outW; ++i) {
            const int32_t sx = columns.positions[static_cast<size_t>(i)];
            if (sx < 0 || sx >= src.width) {
                row[i] = 0;
                continue;
            }
            const size_t fx = columns.fractions[static_cast<size_t>(i)];
            if (rowsInside && sx >= 2 && sx + 2 < src.width) {
                const uint32_t* topLeft = src.pixels
                    + static_cast<size_t>(sy - 2) * static_cast<size_t>(src.width)
                    + static_cast<size_t>(sx - 2);
                const int64_t total = static_cast<int64_t>(weightSums[fx]) * weightSums[fy];
                row[i] = InsidePixel(topLeft, src.width, pairs[fx].pair, pairs[fy].pair, total);
            } else {
                row[i] = EdgePixel(src, sx, sy, weights[fx], weights[fy]);
            }
        }
    }
#else
    ResampleLanczos(out, outW, outH, src, rect);
#endif
}

} // namespace kesto::graphics
