// The SSE2 kernel set: 16-byte vectors. SSE2 belongs to every 64-bit x86 processor, so this
// unit needs no target switch.
#include <array>
#include <cstddef>
#include <cstdint>

#include "graphics/kernel_registration.hpp"
#include "graphics/reference_kernels.hpp"
#include "graphics/simd_kernel_sets.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

namespace kesto::graphics {
namespace {

struct Sse2Ops {
    using Vec = __m128i;
    using Float = __m128;
    static constexpr size_t kBytes = 16;

    static Vec Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void Store(void* p, Vec v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static Vec Zero() { return _mm_setzero_si128(); }
    static Vec Bytes(int v) { return _mm_set1_epi8(static_cast<char>(v)); }
    static Vec Words(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
    static Vec Dwords(int32_t v) { return _mm_set1_epi32(v); }
    static Vec Lo16(Vec v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
    static Vec Hi16(Vec v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
    static Vec Pack(Vec lo, Vec hi) { return _mm_packus_epi16(lo, hi); }
    static Vec UnpackLo8(Vec a, Vec b) { return _mm_unpacklo_epi8(a, b); }
    static Vec UnpackHi8(Vec a, Vec b) { return _mm_unpackhi_epi8(a, b); }
    static Vec UnpackLo32(Vec a, Vec b) { return _mm_unpacklo_epi32(a, b); }
    static Vec UnpackHi32(Vec a, Vec b) { return _mm_unpackhi_epi32(a, b); }
    static Vec AddSat8(Vec a, Vec b) { return _mm_adds_epu8(a, b); }
    static Vec SubSat8(Vec a, Vec b) { return _mm_subs_epu8(a, b); }
    static Vec Max8(Vec a, Vec b) { return _mm_max_epu8(a, b); }
    static Vec Min8(Vec a, Vec b) { return _mm_min_epu8(a, b); }
    static Vec CmpEq8(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
    static Vec CmpLt8(Vec a, Vec b) { return _mm_cmplt_epi8(a, b); }
    static Vec Add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
    static Vec Sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
    static Vec Mul16(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
    static Vec MulHi16u(Vec a, Vec b) { return _mm_mulhi_epu16(a, b); }
    static Vec SubSat16u(Vec a, Vec b) { return _mm_subs_epu16(a, b); }
    static Vec CmpEq16(Vec a, Vec b) { return _mm_cmpeq_epi16(a, b); }
    static Vec CmpGt16(Vec a, Vec b) { return _mm_cmpgt_epi16(a, b); }
    static Vec UnpackLo16(Vec a, Vec b) { return _mm_unpacklo_epi16(a, b); }
    static Vec UnpackHi16(Vec a, Vec b) { return _mm_unpackhi_epi16(a, b); }
    static Vec PackSigned32(Vec lo, Vec hi) { return _mm_packs_epi32(lo, hi); }
    template <int N> static Vec Srl16(Vec v) { return _mm_srli_epi16(v, N); }
    static Vec Add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
    static Vec Sub32(Vec a, Vec b) { return _mm_sub_epi32(a, b); }
    template <int N> static Vec Srl32(Vec v) { return _mm_srli_epi32(v, N); }
    template <int N> static Vec Sll32(Vec v) { return _mm_slli_epi32(v, N); }
    static Vec Madd16(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
    static Vec CmpEq32(Vec a, Vec b) { return _mm_cmpeq_epi32(a, b); }
    static Vec CmpGt32(Vec a, Vec b) { return _mm_cmpgt_epi32(a, b); }
    static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
    static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
    static Vec Xor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
    // Bits of a where mask is set, of b elsewhere.
    static Vec Select(Vec mask, Vec a, Vec b)
    {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
    static Float ToFloat(Vec v) { return _mm_cvtepi32_ps(v); }
    static Vec Truncate(Float v) { return _mm_cvttps_epi32(v); }
    static Float Reciprocal(Float v) { return _mm_rcp_ps(v); }
    static Float MulF(Float a, Float b) { return _mm_mul_ps(a, b); }
    static Float AddF(Float a, Float b) { return _mm_add_ps(a, b); }
    static Float SubF(Float a, Float b) { return _mm_sub_ps(a, b); }
    static Float FloatLanes(float v) { return _mm_set1_ps(v); }
    template <int N> static Vec Sll16(Vec v) { return _mm_slli_epi16(v, N); }
    static Vec Min16s(Vec a, Vec b) { return _mm_min_epi16(a, b); }
    static Vec Add8(Vec a, Vec b) { return _mm_add_epi8(a, b); }
    static Vec Sub8(Vec a, Vec b) { return _mm_sub_epi8(a, b); }
    // True when every 32-bit element of the two vectors is equal.
    static void Prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }
    static bool AllEqual32(Vec a, Vec b) { return _mm_movemask_epi8(_mm_cmpeq_epi32(a, b)) == 0xFFFF; }
    // True when no bit of v is set.
    static bool AllZero(Vec v)
    {
        return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) == 0xFFFF;
    }
};

#include "graphics/simd_kernels.inc"

} // namespace

KernelTables Sse2KernelTables()
{
    return MakeKernelTables<SimdForms<Sse2Ops>>();
}

} // namespace kesto::graphics

#else

namespace kesto::graphics {
KernelTables Sse2KernelTables()
{
    return ReferenceKernelTables();
}
} // namespace kesto::graphics

#endif
