// The AVX-512 kernel set: 64-byte vectors with the byte and word instructions (AVX-512BW) and
// the byte permutes (AVX-512VBMI) that look reciprocals up. Like the AVX2 unit, only this
// unit's functions are compiled for the wider target, and start-up installs the set only when
// the processor reports AVX-512F, AVX-512BW and AVX-512VBMI.
//
// AVX-512 compares give bit masks rather than vectors; the adapter turns them back into
// vectors of all-ones elements, so the shared kernel text stays the same for every set. Every
// kernel of this unit returns with the upper register state cleared (the compiler ends each
// function that used wide registers with vzeroupper), so the narrower code that runs after it
// pays no transition.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "graphics/kernel_registration.hpp"
#include "graphics/reference_kernels.hpp"
#include "graphics/simd_kernel_sets.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace kesto::graphics {
namespace {

// The factors of soft light's steep branch (s from 128, d up to 32) for d = 0 ... 63, those
// from 32 on equal to 32's. Built at load time, outside the AVX-512 code: a table built on
// first use would put a guard test in the kernel's loop, and with it spills of the vectors
// the loop keeps in registers.
struct SteepFactors {
    alignas(64) std::array<int16_t, 64> words;
};

SteepFactors MakeSteepFactors()
{
    SteepFactors built {};
    for (size_t v = 0; v < built.words.size(); ++v) {
        built.words[v] = static_cast<int16_t>(SoftLightFactor(std::min(static_cast<int>(v), 32), true));
    }
    return built;
}

const SteepFactors kSteepFactors = MakeSteepFactors();

} // namespace
} // namespace kesto::graphics

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vbmi,avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi,avx2")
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
    static constexpr size_t kBytes = 64;
    static constexpr bool kPairedSteps = true;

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
    static Vec MulHi16u(Vec a, Vec b) { return _mm512_mulhi_epu16(a, b); }
    static Vec SubSat16u(Vec a, Vec b) { return _mm512_subs_epu16(a, b); }
    static Vec CmpEq16(Vec a, Vec b) { return _mm512_movm_epi16(_mm512_cmpeq_epi16_mask(a, b)); }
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
    // All bits flipped, by a ternary-logic instruction whose three operands are the one
    // register. Its destination is also an operand; written as logic, the compiler may pick a
    // register last written late in the previous loop iteration, which the processor then
    // waits for, so that every iteration waits for the one before.
    static Vec Not(Vec v)
    {
        __asm__("vpternlogd $0x55, %0, %0, %0" : "+v"(v));
        return v;
    }
    // Bitwise: a where the mask's bits are set, b elsewhere.
    static Vec Select(Vec mask, Vec a, Vec b) { return _mm512_ternarylogic_epi32(mask, a, b, 0xCA); }
    static Float ToFloat(Vec v) { return _mm512_cvtepi32_ps(v); }
    static Vec Truncate(Float v) { return _mm512_cvttps_epi32(v); }
    static Float Reciprocal(Float v) { return _mm512_rcp14_ps(v); }
    static Float MulF(Float a, Float b) { return _mm512_mul_ps(a, b); }
    static Float AddF(Float a, Float b) { return _mm512_add_ps(a, b); }
    static Float SubF(Float a, Float b) { return _mm512_sub_ps(a, b); }
    static Float FloatLanes(float v) { return _mm512_set1_ps(v); }
    static Vec Min16u(Vec a, Vec b) { return _mm512_min_epu16(a, b); }
    static Vec Min16s(Vec a, Vec b) { return _mm512_min_epi16(a, b); }

    // The low 16 bits of each 32-bit element copied into its high 16 bits.
    static Vec BothWords(Vec v)
    {
        return _mm512_shuffle_epi8(v, _mm512_set4_epi32(0x0D0C0D0C, 0x09080908, 0x05040504, 0x01000100));
    }

    // The reciprocals R = 65536 * high + low of the division modes (SimdForms::WordFunction),
    // byte i of index giving the lanes of that byte: high and low as even and odd words.
    // Three byte tables (high, low's low and high bytes) of 256 entries, 128 for vivid light,
    // whose index is below 128; 128 entries to a two-register byte permute.
    template <int Mode>
    static void DivisionFactors(Vec index, Vec& highEven, Vec& highOdd, Vec& lowEven, Vec& lowOdd)
    {
        struct Tables {
            alignas(64) std::array<uint8_t, 256> high;
            alignas(64) std::array<uint8_t, 256> lowLow;
            alignas(64) std::array<uint8_t, 256> lowHigh;
        };
        static const Tables tables = [] {
            Tables built {};
            for (int i = 0; i < 256; ++i) {
                int64_t k = 256;
                int64_t m = 1;
                if constexpr (Mode == kBlendDivide) {
                    k = 255;
                    m = std::max(i, 1);
                } else if constexpr (Mode == kBlendColorDodge) {
                    m = 256 - i;
                } else if constexpr (Mode == kBlendColorBurn) {
                    m = i + 1;
                } else {
                    k = 255;
                    m = i == 0 || i >= 128 ? 1 : 2 * i;
                }
                const int64_t r = std::min<int64_t>((k * 65536 + m - 1) / m, (int64_t { 1 } << 24) - 1);
                built.high[static_cast<size_t>(i)] = static_cast<uint8_t>(r >> 16);
                built.lowLow[static_cast<size_t>(i)] = static_cast<uint8_t>(r);
                built.lowHigh[static_cast<size_t>(i)] = static_cast<uint8_t>(r >> 8);
            }
            return built;
        }();
        const auto part = [&](const std::array<uint8_t, 256>& table, size_t k) {
            return _mm512_load_si512(table.data() + 64 * k);
        };
        Vec high, lowLow, lowHigh;
        if constexpr (Mode == kBlendVividLight) {
            high = _mm512_permutex2var_epi8(part(tables.high, 0), index, part(tables.high, 1));
            lowLow = _mm512_permutex2var_epi8(part(tables.lowLow, 0), index, part(tables.lowLow, 1));
            lowHigh = _mm512_permutex2var_epi8(part(tables.lowHigh, 0), index, part(tables.lowHigh, 1));
        } else {
            const __mmask64 upper = _mm512_movepi8_mask(index);
            const auto lookup = [&](const std::array<uint8_t, 256>& table) {
                return _mm512_mask_blend_epi8(upper,
                    _mm512_permutex2var_epi8(part(table, 0), index, part(table, 1)),
                    _mm512_permutex2var_epi8(part(table, 2), index, part(table, 3)));
            };
            // R's high byte is 1 wherever m lies in 129 ... 256: for an index from 128 in divide
            // and colour burn, below 128 in colour dodge. One permute gives the other half.
            const Vec one = _mm512_set1_epi8(1);
            if constexpr (Mode == kBlendColorDodge) {
                high = _mm512_mask_blend_epi8(
                    upper, one, _mm512_permutex2var_epi8(part(tables.high, 2), index, part(tables.high, 3)));
            } else {
                high = _mm512_mask_blend_epi8(
                    upper, _mm512_permutex2var_epi8(part(tables.high, 0), index, part(tables.high, 1)), one);
            }
            lowLow = lookup(tables.lowLow);
            lowHigh = lookup(tables.lowHigh);
        }
        const Vec lowByte = _mm512_set1_epi16(0x00FF);
        highEven = _mm512_and_si512(high, lowByte);
        highOdd = _mm512_srli_epi16(high, 8);
        // (0xCA: bits of the second operand where the first is set, of the third elsewhere.)
        lowEven = _mm512_ternarylogic_epi32(lowByte, lowLow, _mm512_slli_epi16(lowHigh, 8), 0xCA);
        lowOdd = _mm512_ternarylogic_epi32(lowByte, _mm512_srli_epi16(lowLow, 8), lowHigh, 0xCA);
    }

    // The steep branch of soft light, d + (v(d) * (s - 128)) >> 15 for s from 128 and d up to
    // 32, on bytes (other bytes give values nobody reads): v(d) from a 64-entry word permute,
    // and (s - 128) placed in the high byte of each lane so that the high half of the product
    // is v * (s - 128) / 256, shifted down by 7 more.
    static Vec SoftLightSteep(Vec s, Vec d)
    {
        const Vec low = _mm512_load_si512(kSteepFactors.words.data());
        const Vec high = _mm512_load_si512(kSteepFactors.words.data() + 32);
        const Vec highByte = _mm512_set1_epi16(static_cast<short>(0xFF00));
        const Vec t = _mm512_xor_si512(s, _mm512_set1_epi8(static_cast<char>(0x80)));
        const Vec vEven = _mm512_permutex2var_epi16(low, d, high);
        const Vec vOdd = _mm512_permutex2var_epi16(low, _mm512_srli_epi16(d, 8), high);
        const Vec yEven = _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_slli_epi16(t, 8), vEven), 7);
        const Vec yOdd = _mm512_slli_epi16(_mm512_mulhi_epu16(_mm512_and_si512(t, highByte), vOdd), 1);
        return _mm512_add_epi8(d, _mm512_ternarylogic_epi32(highByte, yOdd, yEven, 0xCA));
    }

    // Soft light on bytes, its branches chosen through bit masks. With v(d) = 16384 -
    // ceil(sqrt(256 - d)) in the gentle branches, (v * t) >> 15 for t = s - 128 below 0 is
    // t >> 1, and (v * t) >> 16 for t from 0 is max(t - 1, 0) >> 2: the root's share never
    // reaches a whole number. Only the steep branch (s from 128, d up to 32) needs factors.
    static Vec SoftLight(Vec s, Vec d)
    {
        // (x + 1) >> 1 by averaging with 0: (129 - s) >> 1 below 128, and (s - 132) >> 2
        // rounded up, which is max(s - 129, 0) >> 2, from 128.
        const Vec zero = _mm512_setzero_si512();
        const Vec low = _mm512_subs_epu8(
            d, _mm512_avg_epu8(_mm512_subs_epu8(_mm512_set1_epi8(static_cast<char>(128)), s), zero));
        const Vec gentle = _mm512_adds_epu8(d,
            _mm512_avg_epu8(
                _mm512_avg_epu8(_mm512_subs_epu8(s, _mm512_set1_epi8(static_cast<char>(132))), zero), zero));
        const __mmask64 high = _mm512_movepi8_mask(s);
        const __mmask64 steep = _mm512_mask_cmple_epu8_mask(high, d, _mm512_set1_epi8(32));
        return _mm512_mask_blend_epi8(steep, _mm512_mask_blend_epi8(high, low, gentle), SoftLightSteep(s, d));
    }

    // The first `count` bytes (a multiple of 4 below 64) at p, the rest zero: bytes past them
    // are not read, so a part-vector at the start or end of a row touches nothing outside it.
    static Vec LoadFirstBytes(const void* p, size_t count)
    {
        return _mm512_maskz_loadu_epi8(~uint64_t { 0 } >> (64 - count), p);
    }
    static void StoreFirstBytes(void* p, size_t count, Vec v)
    {
        _mm512_mask_storeu_epi8(p, ~uint64_t { 0 } >> (64 - count), v);
    }

    // d + floor((f - d) * c / 256) for the even and odd bytes (SimdForms::LerpWords) as steps
    // added to d's bytes (see LerpColoursByAlpha), the odd steps masked and joined to the even
    // ones in one ternary-logic operation.
    static Vec LerpWords(Vec d, Vec dEven, Vec dOdd, Vec fEven, Vec fOdd, Vec cEven, Vec cOdd)
    {
        const Vec even = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(fEven, dEven), cEven), 8);
        const Vec odd = _mm512_mullo_epi16(_mm512_sub_epi16(fOdd, dOdd), cOdd);
        // (odd & 0xFF00) | even.
        return _mm512_add_epi8(
            d, _mm512_ternarylogic_epi32(odd, _mm512_set1_epi16(static_cast<short>(0xFF00)), even, 0xEA));
    }

    // d + floor((t - d) * c / 256) for the colour bytes, d's alpha kept, with c the weight of
    // the alpha byte sA of s's pixel: sA + 1, or for a destination known to be opaque sA and 256
    // for 255. The weights come from one byte shuffle. As steps added to d's bytes: (t - d) * c
    // wraps to its low 16 bits, whose high byte is the step modulo 256, and the result lies in
    // 0 ... 255, so a byte-wise addition gives it. The odd bytes move by shuffles (the vector
    // shifts share their port with the multiplies), and one ternary-logic operation masks the
    // odd steps (the alpha lanes' away, so d's alpha stays) and joins them to the even ones.
    template <bool OpaqueWeight> static Vec LerpColoursByAlpha(Vec d, Vec t, Vec s)
    {
        const Vec highToLow = _mm512_set4_epi32(static_cast<int>(0x800F800D), static_cast<int>(0x800B8009),
            static_cast<int>(0x80078005), static_cast<int>(0x80038001));
        const Vec lowByte = _mm512_set1_epi16(0x00FF);
        Vec c;
        if constexpr (OpaqueWeight) {
            // With sA in both bytes, w = 257 * sA and (w + 1) >> 8 = sA + (sA + 1) / 256; the
            // average with 0 takes the sum's 17th bit along.
            const Vec w
                = _mm512_shuffle_epi8(s, _mm512_set4_epi32(0x0F0F0F0F, 0x0B0B0B0B, 0x07070707, 0x03030303));
            c = _mm512_srli_epi16(_mm512_avg_epu16(w, _mm512_setzero_si512()), 7);
        } else {
            const Vec alphaWords = _mm512_set4_epi32(static_cast<int>(0x800F800F),
                static_cast<int>(0x800B800B), static_cast<int>(0x80078007), static_cast<int>(0x80038003));
            c = _mm512_add_epi16(_mm512_shuffle_epi8(s, alphaWords), _mm512_set1_epi16(1));
        }
        const Vec even = _mm512_srli_epi16(
            _mm512_mullo_epi16(
                _mm512_sub_epi16(_mm512_and_si512(t, lowByte), _mm512_and_si512(d, lowByte)), c),
            8);
        const Vec odd = _mm512_mullo_epi16(
            _mm512_sub_epi16(_mm512_shuffle_epi8(t, highToLow), _mm512_shuffle_epi8(d, highToLow)), c);
        // (odd & 0x0000FF00) | even.
        return _mm512_add_epi8(d, _mm512_ternarylogic_epi32(odd, _mm512_set1_epi32(0xFF00), even, 0xEA));
    }

    static void Prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }
    // True when every pixel's alpha byte is 255.
    static bool AllOpaque(Vec d)
    {
        return _mm512_cmplt_epu32_mask(d, _mm512_set1_epi32(static_cast<int>(0xFF000000u))) == 0;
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
