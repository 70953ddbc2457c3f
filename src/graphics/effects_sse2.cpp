// The vector forms of the blur and of the comparing pastes. SSE2 belongs to every 64-bit x86
// processor, so these need no target switch; elsewhere the reference forms serve.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "graphics/effects.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

namespace kesto::graphics {

namespace {

// floor(s / n) as (s * m) >> 32 with m = floor(2^32 / n) + 1: exact for the sums a blur window
// can reach (below 2^17) and n up to 2^14, because the error s * (m - 2^32 / n) / 2^32 stays
// below 1 / n, the smallest distance from a non-whole quotient to the next whole number.
// n = 1 has no 32-bit m and is answered by the caller.
uint32_t Reciprocal(uint32_t n)
{
    return static_cast<uint32_t>((uint64_t { 1 } << 32) / n + 1);
}

inline __m128i DivideLanes(__m128i sums, uint32_t n, uint32_t m)
{
    if (n == 1) {
        return sums;
    }
    const __m128i factor = _mm_set1_epi32(static_cast<int32_t>(m));
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(sums, factor), 32);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(sums, 32), factor);
    // Even lanes hold their quotient in the low half of each 64-bit product (after the shift),
    // odd lanes in the high half.
    const __m128i mask = _mm_set_epi32(-1, 0, -1, 0);
    return _mm_or_si128(even, _mm_and_si128(odd, mask));
}

inline __m128i Widen(uint32_t pixel)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(pixel)), zero), zero);
}

inline uint32_t Narrow(__m128i lanes)
{
    const __m128i words = _mm_packs_epi32(lanes, lanes);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

// Four 32-bit channel sums; a struct, so containers keep the vector type's alignment.
struct Lanes {
    __m128i v;
};

} // namespace

void BlurAreaFast(uint32_t* out, PixelView src, PixelArea area, int32_t radius, bool withAlpha)
{
    const int32_t width = area.Width();
    const int32_t height = area.Height();
    const int32_t longest = 2 * radius + 1;
    std::vector<uint32_t> reciprocals(static_cast<size_t>(longest) + 1);
    for (int32_t n = 1; n <= longest; ++n) {
        reciprocals[static_cast<size_t>(n)] = Reciprocal(static_cast<uint32_t>(n));
    }
    const uint32_t keepMask = withAlpha ? 0u : 0xFF000000u;

    // Horizontal pass: the window sums come from running prefix sums of the row's four channels.
    std::vector<uint32_t> temporary(static_cast<size_t>(width) * static_cast<size_t>(height));
    std::vector<Lanes> prefix(static_cast<size_t>(width) + 1);
    for (int32_t y = area.y0; y <= area.y1; ++y) {
        const uint32_t* row = src.Row(y) + area.x0;
        prefix[0].v = _mm_setzero_si128();
        for (int32_t x = 0; x < width; ++x) {
            prefix[static_cast<size_t>(x) + 1].v
                = _mm_add_epi32(prefix[static_cast<size_t>(x)].v, Widen(row[x]));
        }
        uint32_t* to = temporary.data() + static_cast<size_t>(y - area.y0) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t first = std::max(x - radius, 0);
            const int32_t last = std::min(x + radius, width - 1);
            const auto n = static_cast<uint32_t>(last - first + 1);
            const __m128i sums = _mm_sub_epi32(
                prefix[static_cast<size_t>(last) + 1].v, prefix[static_cast<size_t>(first)].v);
            const uint32_t average = Narrow(DivideLanes(sums, n, reciprocals[n]));
            to[x] = (average & ~keepMask) | (row[x] & keepMask);
        }
    }

    // Vertical pass: running column sums, one row added and one dropped as the window moves.
    std::vector<Lanes> columns(static_cast<size_t>(width), Lanes { _mm_setzero_si128() });
    auto addRow = [&](int32_t j, bool subtract) {
        const uint32_t* row = temporary.data() + static_cast<size_t>(j) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            __m128i& sum = columns[static_cast<size_t>(x)].v;
            sum = subtract ? _mm_sub_epi32(sum, Widen(row[x])) : _mm_add_epi32(sum, Widen(row[x]));
        }
    };
    int32_t first = 0;
    int32_t last = -1;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t wantFirst = std::max(y - radius, 0);
        const int32_t wantLast = std::min(y + radius, height - 1);
        while (last < wantLast) {
            addRow(++last, false);
        }
        while (first < wantFirst) {
            addRow(first++, true);
        }
        const auto n = static_cast<uint32_t>(last - first + 1);
        const uint32_t m = reciprocals[n];
        const uint32_t* sourceRow = src.Row(y + area.y0) + area.x0;
        uint32_t* to = out + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t average = Narrow(DivideLanes(columns[static_cast<size_t>(x)].v, n, m));
            to[x] = (average & ~keepMask) | (sourceRow[x] & keepMask);
        }
    }
}

void PasteDifferenceRowFast(uint32_t* d, const uint32_t* s, size_t n)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i equal = _mm_cmpeq_epi32(dv, sv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_andnot_si128(equal, sv));
    }
    PasteDifferenceRow(d + i, s + i, n - i);
}

void PasteCommonRowFast(uint32_t* d, const uint32_t* s, size_t n)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i equal = _mm_cmpeq_epi32(dv, sv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_and_si128(equal, sv));
    }
    PasteCommonRow(d + i, s + i, n - i);
}

} // namespace kesto::graphics

#else

namespace kesto::graphics {

void BlurAreaFast(uint32_t* out, PixelView src, PixelArea area, int32_t radius, bool withAlpha)
{
    BlurArea(out, src, area, radius, withAlpha);
}

void PasteDifferenceRowFast(uint32_t* d, const uint32_t* s, size_t n)
{
    PasteDifferenceRow(d, s, n);
}

void PasteCommonRowFast(uint32_t* d, const uint32_t* s, size_t n)
{
    PasteCommonRow(d, s, n);
}

} // namespace kesto::graphics

#endif
