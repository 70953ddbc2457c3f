// The AVX2 kernel set: 32-byte vectors. Only the functions of this unit are compiled for AVX2,
// so the rest of the build runs on any x86-64 processor; start-up installs this set only when
// the processor reports AVX2. Every header is included before the target switch, so the
// copies of inline library functions that the linker keeps are not AVX2 code.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "graphics/kernel_registration.hpp"
#include "graphics/reference_kernels.hpp"
#include "graphics/simd_kernel_sets.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace kesto::graphics {
namespace {

struct Avx2Ops {
    using Vec = __m256i;
    using Float = __m256;
    static constexpr size_t kBytes = 32;

    static Vec Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static void Store(void* p, Vec v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    static Vec Zero() { return _mm256_setzero_si256(); }
    static Vec Bytes(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    static Vec Words(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    static Vec Dwords(int32_t v) { return _mm256_set1_epi32(v); }
    // The unpacks and packs work within each 16-byte half; used in pairs, they keep every
    // pixel's bytes together and in place.
    static Vec Lo16(Vec v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
    static Vec Hi16(Vec v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
    static Vec Pack(Vec lo, Vec hi) { return _mm256_packus_epi16(lo, hi); }
    static Vec UnpackLo8(Vec a, Vec b) { return _mm256_unpacklo_epi8(a, b); }
    static Vec UnpackHi8(Vec a, Vec b) { return _mm256_unpackhi_epi8(a, b); }
    static Vec UnpackLo32(Vec a, Vec b) { return _mm256_unpacklo_epi32(a, b); }
    static Vec UnpackHi32(Vec a, Vec b) { return _mm256_unpackhi_epi32(a, b); }
    static Vec AddSat8(Vec a, Vec b) { return _mm256_adds_epu8(a, b); }
    static Vec SubSat8(Vec a, Vec b) { return _mm256_subs_epu8(a, b); }
    static Vec Max8(Vec a, Vec b) { return _mm256_max_epu8(a, b); }
    static Vec Min8(Vec a, Vec b) { return _mm256_min_epu8(a, b); }
    static Vec CmpEq8(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
    static Vec CmpLt8(Vec a, Vec b) { return _mm256_cmpgt_epi8(b, a); }
    static Vec Add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
    static Vec Sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
    static Vec Mul16(Vec a, Vec b) { return _mm256_mullo_epi16(a, b); }
    static Vec MulHi16u(Vec a, Vec b) { return _mm256_mulhi_epu16(a, b); }
    static Vec SubSat16u(Vec a, Vec b) { return _mm256_subs_epu16(a, b); }
    static Vec CmpEq16(Vec a, Vec b) { return _mm256_cmpeq_epi16(a, b); }
    static Vec CmpGt16(Vec a, Vec b) { return _mm256_cmpgt_epi16(a, b); }
    static Vec UnpackLo16(Vec a, Vec b) { return _mm256_unpacklo_epi16(a, b); }
    static Vec UnpackHi16(Vec a, Vec b) { return _mm256_unpackhi_epi16(a, b); }
    static Vec PackSigned32(Vec lo, Vec hi) { return _mm256_packs_epi32(lo, hi); }
    template <int N> static Vec Srl16(Vec v) { return _mm256_srli_epi16(v, N); }
    static Vec Add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
    static Vec Sub32(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
    template <int N> static Vec Srl32(Vec v) { return _mm256_srli_epi32(v, N); }
    template <int N> static Vec Sll32(Vec v) { return _mm256_slli_epi32(v, N); }
    static Vec Madd16(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
    static Vec CmpEq32(Vec a, Vec b) { return _mm256_cmpeq_epi32(a, b); }
    static Vec CmpGt32(Vec a, Vec b) { return _mm256_cmpgt_epi32(a, b); }
    static Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
    static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
    static Vec Xor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
    static Vec Select(Vec mask, Vec a, Vec b) { return _mm256_blendv_epi8(b, a, mask); }
    static Float ToFloat(Vec v) { return _mm256_cvtepi32_ps(v); }
    static Vec Truncate(Float v) { return _mm256_cvttps_epi32(v); }
    static Float Reciprocal(Float v) { return _mm256_rcp_ps(v); }
    static Float MulF(Float a, Float b) { return _mm256_mul_ps(a, b); }
    static Float AddF(Float a, Float b) { return _mm256_add_ps(a, b); }
    static Float SubF(Float a, Float b) { return _mm256_sub_ps(a, b); }
    static Float FloatLanes(float v) { return _mm256_set1_ps(v); }
    template <int N> static Vec Sll16(Vec v) { return _mm256_slli_epi16(v, N); }
    static Vec Min16u(Vec a, Vec b) { return _mm256_min_epu16(a, b); }
    static Vec Min16s(Vec a, Vec b) { return _mm256_min_epi16(a, b); }
    static Vec Add8(Vec a, Vec b) { return _mm256_add_epi8(a, b); }
    static Vec Sub8(Vec a, Vec b) { return _mm256_sub_epi8(a, b); }

    // 65536 / m rounded down (65535 for m = 1) for the divisors m = 1 ... 256, gathered at the
    // low byte of m - 1: the word-lane division of the blend modes (SimdForms::DividedWords).
    static Vec ReciprocalWords(Vec mMinusOne)
    {
        static const std::array<int32_t, 256> reciprocals = [] {
            std::array<int32_t, 256> table {};
            for (int m = 1; m <= 256; ++m) {
                table[static_cast<size_t>(m - 1)] = std::min(65535, 65536 / m);
            }
            return table;
        }();
        const __m256i index = _mm256_and_si256(mMinusOne, _mm256_set1_epi16(255));
        const __m256i zero = _mm256_setzero_si256();
        const __m256i lo = _mm256_i32gather_epi32(reciprocals.data(), _mm256_unpacklo_epi16(index, zero), 4);
        const __m256i hi = _mm256_i32gather_epi32(reciprocals.data(), _mm256_unpackhi_epi16(index, zero), 4);
        return _mm256_packus_epi32(lo, hi);
    }

    // Soft light on 16-bit lanes (bytes widened): its factor v(d) is gathered from a table of
    // 32-bit entries in place of one table read per byte.
    static Vec SoftLight16(Vec s, Vec d)
    {
        // The gentle factors of d = 0 ... 255, then the steep ones of d = 0 ... 63.
        static const std::array<int32_t, 320> factors = [] {
            std::array<int32_t, 320> table {};
            for (int d = 0; d < 256; ++d) {
                table[static_cast<size_t>(d)] = SoftLightFactor(d, false);
            }
            for (int d = 0; d < 64; ++d) {
                table[static_cast<size_t>(256 + d)] = SoftLightFactor(std::min(d, 32), true);
            }
            return table;
        }();
        const __m256i high = _mm256_cmpgt_epi16(s, _mm256_set1_epi16(127));
        const __m256i steep = _mm256_andnot_si256(_mm256_cmpgt_epi16(d, _mm256_set1_epi16(32)), high);
        const __m256i index = _mm256_add_epi16(d, _mm256_and_si256(steep, _mm256_set1_epi16(256)));
        const __m256i zero = _mm256_setzero_si256();
        const __m256i lo = _mm256_i32gather_epi32(factors.data(), _mm256_unpacklo_epi16(index, zero), 4);
        const __m256i hi = _mm256_i32gather_epi32(factors.data(), _mm256_unpackhi_epi16(index, zero), 4);
        const __m256i v = _mm256_packs_epi32(lo, hi);
        // (v * t) >> 15 is the high half of v * 2t; >> 16 the high half of v * t.
        const __m256i t = _mm256_sub_epi16(s, _mm256_set1_epi16(128));
        const __m256i doubled = _mm256_andnot_si256(_mm256_andnot_si256(steep, high), t);
        return _mm256_add_epi16(d, _mm256_mulhi_epi16(v, _mm256_add_epi16(t, doubled)));
    }

    // The low 16 bits of each 32-bit element copied into its high 16 bits.
    static Vec BothWords(Vec v)
    {
        return _mm256_shuffle_epi8(v,
            _mm256_setr_epi32(0x01000100, 0x05040504, 0x09080908, 0x0D0C0D0C, 0x01000100, 0x05040504,
                0x09080908, 0x0D0C0D0C));
    }

    static bool AllEqual32(Vec a, Vec b) { return _mm256_movemask_epi8(_mm256_cmpeq_epi32(a, b)) == -1; }
    static bool AllZero(Vec v) { return _mm256_testz_si256(v, v) != 0; }
};

#include "graphics/simd_kernels.inc"

KernelTables MakeAvx2Tables()
{
    return MakeKernelTables<SimdForms<Avx2Ops>>();
}

} // namespace
} // namespace kesto::graphics

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace kesto::graphics {
KernelTables Avx2KernelTables()
{
    return MakeAvx2Tables();
}
} // namespace kesto::graphics

#else

namespace kesto::graphics {
KernelTables Avx2KernelTables()
{
    return ReferenceKernelTables();
}
} // namespace kesto::graphics

#endif
