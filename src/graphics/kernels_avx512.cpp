// The AVX-512 kernel set: 64-byte vectors with the byte and word instructions (AVX-512BW).
// Like the AVX2 unit, only this unit's functions are compiled for the wider target, and
// start-up installs the set only when the processor reports AVX-512F and AVX-512BW.
//
// AVX-512 compares give bit masks rather than vectors; the adapter turns them back into
// vectors of all-ones elements, so the shared kernel text stays the same for every set. Every
// kernel of this unit returns with the upper register state cleared (the compiler ends each
// function that used wide registers with vzeroupper), so the narrower code that runs after it
// pays no transition.
#include <array>
#include <cstddef>
#include <cstdint>

#include "graphics/kernel_registration.hpp"
#include "graphics/reference_kernels.hpp"
#include "graphics/simd_kernel_sets.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx2")
// GCC 12 takes the deliberately undefined pass-through operand of its AVX-512 conversion
// intrinsics for an uninitialised read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kesto::graphics {
namespace {

struct Avx512Ops {
    using Vec = __m512i;
    using Float = __m512;
    static constexpr bool kEightDivisions = true;
    static constexpr bool kByteShuffle = true;
    static constexpr size_t kBytes = 64;

    static Vec Load(const void* p) { return _mm512_loadu_si512(p); }
    static void Store(void* p, Vec v) { _mm512_storeu_si512(p, v); }
    static Vec Zero() { return _mm512_setzero_si512(); }
    static Vec Bytes(int v) { return _mm512_set1_epi8(static_cast<char>(v)); }
    static Vec Words(int v) { return _mm512_set1_epi16(static_cast<short>(v)); }
    static Vec Dwords(int32_t v) { return _mm512_set1_epi32(v); }
    // As with AVX2, unpacks and packs stay within each 16-byte quarter and are used in pairs.
    static Vec Lo16(Vec v) { return _mm512_unpacklo_epi8(v, _mm512_setzero_si512()); }
    static Vec Hi16(Vec v) { return _mm512_unpackhi_epi8(v, _mm512_setzero_si512()); }
    static Vec Pack(Vec lo, Vec hi) { return _mm512_packus_epi16(lo, hi); }
    static Vec UnpackLo8(Vec a, Vec b) { return _mm512_unpacklo_epi8(a, b); }
    static Vec UnpackHi8(Vec a, Vec b) { return _mm512_unpackhi_epi8(a, b); }
    static Vec UnpackLo32(Vec a, Vec b) { return _mm512_unpacklo_epi32(a, b); }
    static Vec UnpackHi32(Vec a, Vec b) { return _mm512_unpackhi_epi32(a, b); }
    static Vec AddSat8(Vec a, Vec b) { return _mm512_adds_epu8(a, b); }
    static Vec SubSat8(Vec a, Vec b) { return _mm512_subs_epu8(a, b); }
    static Vec Max8(Vec a, Vec b) { return _mm512_max_epu8(a, b); }
    static Vec Min8(Vec a, Vec b) { return _mm512_min_epu8(a, b); }
    static Vec CmpEq8(Vec a, Vec b) { return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a, b)); }
    static Vec CmpLt8(Vec a, Vec b) { return _mm512_movm_epi8(_mm512_cmplt_epi8_mask(a, b)); }
    static Vec Add16(Vec a, Vec b) { return _mm512_add_epi16(a, b); }
    static Vec Sub16(Vec a, Vec b) { return _mm512_sub_epi16(a, b); }
    static Vec Mul16(Vec a, Vec b) { return _mm512_mullo_epi16(a, b); }
    static Vec MulHi16(Vec a, Vec b) { return _mm512_mulhi_epi16(a, b); }
    static Vec MulHi16u(Vec a, Vec b) { return _mm512_mulhi_epu16(a, b); }
    static Vec SubSat16u(Vec a, Vec b) { return _mm512_subs_epu16(a, b); }
    static Vec CmpEq16(Vec a, Vec b) { return _mm512_movm_epi16(_mm512_cmpeq_epi16_mask(a, b)); }
    static Vec CmpGt16(Vec a, Vec b) { return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(a, b)); }
    static Vec UnpackLo16(Vec a, Vec b) { return _mm512_unpacklo_epi16(a, b); }
    static Vec UnpackHi16(Vec a, Vec b) { return _mm512_unpackhi_epi16(a, b); }
    static Vec PackSigned32(Vec lo, Vec hi) { return _mm512_packs_epi32(lo, hi); }
    template <int N> static Vec Srl16(Vec v) { return _mm512_srli_epi16(v, N); }
    template <int N> static Vec Sll16(Vec v) { return _mm512_slli_epi16(v, N); }
    static Vec Add32(Vec a, Vec b) { return _mm512_add_epi32(a, b); }
    static Vec Sub32(Vec a, Vec b) { return _mm512_sub_epi32(a, b); }
    template <int N> static Vec Srl32(Vec v) { return _mm512_srli_epi32(v, N); }
    template <int N> static Vec Sll32(Vec v) { return _mm512_slli_epi32(v, N); }
    static Vec Madd16(Vec a, Vec b) { return _mm512_madd_epi16(a, b); }
    static Vec CmpEq32(Vec a, Vec b)
    {
        return _mm512_maskz_mov_epi32(_mm512_cmpeq_epi32_mask(a, b), _mm512_set1_epi32(-1));
    }
    static Vec CmpGt32(Vec a, Vec b)
    {
        return _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(a, b), _mm512_set1_epi32(-1));
    }
    static Vec And(Vec a, Vec b) { return _mm512_and_si512(a, b); }
    static Vec Or(Vec a, Vec b) { return _mm512_or_si512(a, b); }
    static Vec Xor(Vec a, Vec b) { return _mm512_xor_si512(a, b); }
    // The masks handed in have whole elements set or clear, so each byte's top bit decides.
    static Vec Select(Vec mask, Vec a, Vec b) { return _mm512_mask_blend_epi8(_mm512_movepi8_mask(mask), b, a); }
    // Within each 16-byte quarter, like the AVX2 byte shuffle.
    static Vec Shuffle8(Vec v, Vec index) { return _mm512_shuffle_epi8(v, index); }
    static Vec Broadcast128(const void* p)
    {
        return _mm512_broadcast_i32x4(_mm_loadu_si128(static_cast<const __m128i*>(p)));
    }
    static Float ToFloat(Vec v) { return _mm512_cvtepi32_ps(v); }
    static Float Divide(Float a, Float b) { return _mm512_div_ps(a, b); }
    static Vec Truncate(Float v) { return _mm512_cvttps_epi32(v); }
    static Float Reciprocal(Float v) { return _mm512_rcp14_ps(v); }
    static Float MulF(Float a, Float b) { return _mm512_mul_ps(a, b); }
    static Float FloatWords(float v) { return _mm512_set1_ps(v); }
    // n - q * m, exact while the products stay below 2^24.
    static Float MulSubF(Float q, Float m, Float n) { return _mm512_fnmadd_ps(q, m, n); }
    static Vec CmpGeF(Float a, Float b)
    {
        return _mm512_maskz_mov_epi32(_mm512_cmp_ps_mask(a, b, _CMP_GE_OQ), _mm512_set1_epi32(-1));
    }
    static Vec CmpLtF(Float a, Float b)
    {
        return _mm512_maskz_mov_epi32(_mm512_cmp_ps_mask(a, b, _CMP_LT_OQ), _mm512_set1_epi32(-1));
    }
    // True when every 32-bit element of the two vectors is equal.
    static bool AllEqual32(Vec a, Vec b) { return _mm512_cmpneq_epi32_mask(a, b) == 0; }
    // True when no bit of v is set.
    static bool AllZero(Vec v) { return _mm512_test_epi32_mask(v, v) == 0; }
};

#include "graphics/simd_kernels.inc"

KernelTables MakeAvx512Tables()
{
    return MakeKernelTables<SimdForms<Avx512Ops>>();
}

} // namespace
} // namespace kesto::graphics

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

namespace kesto::graphics {
KernelTables Avx512KernelTables()
{
    return MakeAvx512Tables();
}
} // namespace kesto::graphics

#else

namespace kesto::graphics {
KernelTables Avx512KernelTables()
{
    return ReferenceKernelTables();
}
} // namespace kesto::graphics

#endif
