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
    static constexpr bool kPairedSteps = true;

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
    // The low 16 bits of each 32-bit element copied into its high 16 bits.
    static Vec BothWords(Vec v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xA0), 0xA0); }

    // d + floor((f - d) * c / 256) for the even and odd bytes (SimdForms::LerpWords) as steps
    // added to d's bytes: (f - d) * c wraps to its low 16 bits, whose high byte is the step
    // modulo 256, and the true result lies in 0 ... 255, so a byte-wise addition (which never
    // carries into the neighbouring byte) gives it. d itself needs no shifting or masking.
    static Vec LerpWords(Vec d, Vec dEven, Vec dOdd, Vec fEven, Vec fOdd, Vec cEven, Vec cOdd)
    {
        const Vec even = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(fEven, dEven), cEven), 8);
        const Vec odd = _mm_and_si128(
            _mm_mullo_epi16(_mm_sub_epi16(fOdd, dOdd), cOdd), _mm_set1_epi16(static_cast<short>(0xFF00)));
        return _mm_add_epi8(d, _mm_or_si128(even, odd));
    }

    // The alpha of each pixel of s in both 16-bit lanes of its 32-bit slot: s's odd bytes
    // (which a lerp toward s takes anyway) with the alpha lane copied over the green one.
    static Vec SpreadAlpha(Vec s)
    {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_srli_epi16(s, 8), 0xF5), 0xF5);
    }

    static Vec EvenBytes(Vec v) { return _mm_and_si128(v, _mm_set1_epi16(0x00FF)); }
    static Vec OddBytes(Vec v) { return _mm_srli_epi16(v, 8); }

    // B, G and R of d moved by floor(x * c / 256), x = t - d given for the even and the odd
    // bytes as words and the weights c (0 ... 256) the same in both lanes of a pixel, as
    // LerpWords does; the alpha byte's step is masked away, so d's alpha stays.
    static Vec StepColours(Vec d, Vec xEven, Vec xOdd, Vec c)
    {
        const Vec even = _mm_srli_epi16(_mm_mullo_epi16(xEven, c), 8);
        const Vec odd = _mm_and_si128(_mm_mullo_epi16(xOdd, c), _mm_set1_epi32(0xFF00));
        return _mm_add_epi8(d, _mm_or_si128(even, odd));
    }

    static Vec LerpColourWords(Vec d, Vec t, Vec c)
    {
        return StepColours(
            d, _mm_sub_epi16(EvenBytes(t), EvenBytes(d)), _mm_sub_epi16(OddBytes(t), OddBytes(d)), c);
    }

    // SimdForms::LerpColoursByAlpha: the weight sA + 1 spread from the source's odd bytes, or,
    // onto opaque pixels, 256 * sA / 255 rounded down, which is sA, or 256 for sA = 255 (a
    // compare's all-ones taken away).
    template <bool OpaqueWeight> static Vec LerpColoursByAlpha(Vec d, Vec t, Vec s)
    {
        const Vec a = SpreadAlpha(s);
        if constexpr (OpaqueWeight) {
            return LerpColourWords(d, t, _mm_sub_epi16(a, _mm_cmpeq_epi16(a, _mm_set1_epi16(255))));
        } else {
            return LerpColourWords(d, t, _mm_add_epi16(a, _mm_set1_epi16(1)));
        }
    }

    // True when every alpha byte of d is 255.
    static bool AllOpaque(Vec d)
    {
        return (_mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_set1_epi8(-1))) & 0x8888) == 0x8888;
    }

    // Modes on bytes (SimdForms::Function) where the bytes allow a shorter form than the
    // shared one.
    template <int Mode>
    requires(Mode == kBlendPinLight || Mode == kBlendLinearLight || Mode == kBlendSoftLight) static Vec
        ModeFunction(Vec s, Vec d)
    {
        if constexpr (Mode == kBlendSoftLight) {
            return SoftLight(s, d);
        } else if constexpr (Mode == kBlendPinLight) {
            // d held between 2s - 255 and 2s, both saturated: below 128 the lower bound is 0,
            // from 128 on the upper one is 255, so one clamp serves both branches.
            const Vec lower = _mm_subs_epu8(s, _mm_xor_si128(s, _mm_set1_epi8(-1)));
            return _mm_max_epu8(_mm_min_epu8(d, _mm_adds_epu8(s, s)), lower);
        } else {
            // d + 2s - 256 clamped: d + 2 (s - 128) from 128 on, d - 2 (128 - s) below; at s = 0
            // the 256 saturates to 255, which leaves 0 all the same.
            const Vec up = _mm_subs_epu8(s, _mm_set1_epi8(-128));
            const Vec down = _mm_subs_epu8(_mm_set1_epi8(-128), s);
            return _mm_subs_epu8(_mm_adds_epu8(d, _mm_adds_epu8(up, up)), _mm_adds_epu8(down, down));
        }
    }

    // A stand-in for soft light's factor of the steep branch, v = 16384 - (768 - 8d) sqrt(256 - d)
    // truncated, on 16-bit lanes: 4096 + floor(d (645 - d) * 15455 / 65536). For d up to 32 it
    // gives the same (v * t) >> 15 as v for every t of the branch, 0 ... 127 (rounding.md); for
    // other d the product wraps, but the high half stays below 15455, so v' stays within
    // 4096 ... 19550.
    static Vec SteepFactor(Vec d)
    {
        const Vec curve = _mm_mullo_epi16(d, _mm_sub_epi16(_mm_set1_epi16(645), d));
        return _mm_add_epi16(_mm_mulhi_epu16(curve, _mm_set1_epi16(15455)), _mm_set1_epi16(4096));
    }

    // Soft light's steps on bytes, d less down and plus up, saturated (only one of them is not
    // 0). The gentle branches are byte arithmetic (rounding.md): below 128 down is
    // (129 - s) >> 1, from 128 on up is (max(s - 132, 0) + 3) >> 2. The steep branch (s from
    // 128, d up to 32) takes up = (v(d) * t) >> 15 with t = s - 128, as the AVX2 set does, with
    // v from SteepFactor: the high half of v * 2t, 2t taken on bytes. t is s - 128 saturated,
    // so below 128 the steep step is 0 as the gentle one is, and only d picks the branch; v
    // stays below 2^15 and 2t below 2^8, so every step stays below 2^8, read or not.
    static void SoftLightSteps(Vec s, Vec d, Vec& down, Vec& up)
    {
        const Vec zero = _mm_setzero_si128();
        const Vec t = _mm_subs_epu8(s, _mm_set1_epi8(-128));
        const Vec twice = _mm_add_epi8(t, t);
        const Vec yEven = _mm_mulhi_epu16(SteepFactor(EvenBytes(d)), EvenBytes(twice));
        const Vec yOdd = _mm_mulhi_epu16(SteepFactor(OddBytes(d)), OddBytes(twice));
        const Vec steepStep = _mm_or_si128(yEven, _mm_slli_epi16(yOdd, 8));
        const Vec gentleStep = _mm_avg_epu8(_mm_avg_epu8(_mm_subs_epu8(s, _mm_set1_epi8(-124)), zero), zero);
        const Vec dark = _mm_cmpeq_epi8(_mm_subs_epu8(d, _mm_set1_epi8(32)), zero);
        up = _mm_or_si128(_mm_and_si128(dark, steepStep), _mm_andnot_si128(dark, gentleStep));
        down = _mm_avg_epu8(_mm_subs_epu8(_mm_set1_epi8(-128), s), zero);
    }

    static Vec SoftLight(Vec s, Vec d)
    {
        Vec down, up;
        SoftLightSteps(s, d, down, up);
        return _mm_adds_epu8(_mm_subs_epu8(d, down), up);
    }

    // B, G and R of d moved by floor(x * c / 256) for signed bytes x (-128 ... 127) and the
    // weights c as StepColours takes them: x in the high byte of a word is 256 x, whose high
    // half of the signed product with c is the step itself. The even bytes' steps are added to
    // d's words (the sum of a byte and its step lies in 0 ... 255, so nothing carries into the
    // odd byte), the odd ones shifted into the high bytes first; the alpha byte's x is masked
    // to 0.
    static Vec StepSignedBytes(Vec d, Vec x, Vec c)
    {
        const Vec even = _mm_mulhi_epi16(_mm_slli_epi16(x, 8), c);
        const Vec odd = _mm_mulhi_epi16(_mm_and_si128(x, _mm_set1_epi32(0xFF00)), c);
        return _mm_add_epi16(_mm_add_epi16(d, even), _mm_slli_epi16(odd, 8));
    }

    // floor(x / 255) for every 16-bit x: the high half of x * 0x8081 shifted right by 7.
    static Vec Over255(Vec x)
    {
        return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
    }

    // The factor of overlay's (and, with s and d swapped, hard light's) product on bytes:
    // M = min(2v, 512 - 2v, 255), which is 2v below 128, 2 (256 - v) above and 255 at 128, so
    // that floor(x * M / 255) is floor(2 x v / 255), floor(2 x (256 - v) / 255) and x itself
    // without a clamp (rounding.md). 0 - v wraps to 256 - v except at 0, where the minimum is 0
    // all the same; 2 min(v, 256 - v) saturates to 255 only at 128.
    static Vec OverlayFactor(Vec v)
    {
        const Vec m = _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v));
        return _mm_adds_epu8(m, m);
    }

    // Overlay's steps f - d on the even and odd words: q - min(d, 257 - d) with
    // q = floor(s * M / 255) and M = OverlayFactor(d); min(d, 257 - d) is taken on bytes, where
    // 257 - d saturates to 255 for d up to 1, still above d.
    static void OverlaySteps(Vec s, Vec d, Vec& xEven, Vec& xOdd)
    {
        const Vec factor = OverlayFactor(d);
        const Vec near
            = _mm_min_epu8(d, _mm_adds_epu8(_mm_sub_epi8(_mm_setzero_si128(), d), _mm_set1_epi8(1)));
        xEven = _mm_sub_epi16(Over255(_mm_mullo_epi16(EvenBytes(s), EvenBytes(factor))), EvenBytes(near));
        xOdd = _mm_sub_epi16(Over255(_mm_mullo_epi16(OddBytes(s), OddBytes(factor))), OddBytes(near));
    }

    // ceil(x / 255) for x up to 65280: floor((x + 254) / 255), as the high half of
    // (x + 255) * 257 (rounding.md).
    static Vec CeilOver255(Vec x)
    {
        return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(255)), _mm_set1_epi16(257));
    }

    // Hard light's steps f - d as U - ceil(N * d / 255) (rounding.md): N = 255 - 2s below 128,
    // 2s - 257 above it and 0 at 128, and U = N from 128 on, 0 below; N and U come from
    // saturated byte differences of s and its complement.
    static void HardLightSteps(Vec s, Vec d, Vec& xEven, Vec& xOdd)
    {
        const Vec notS = _mm_xor_si128(s, _mm_set1_epi8(-1));
        const Vec upper = _mm_subs_epu8(_mm_subs_epu8(s, notS), _mm_set1_epi8(2));
        const Vec factor = _mm_or_si128(_mm_subs_epu8(notS, s), upper);
        xEven
            = _mm_sub_epi16(EvenBytes(upper), CeilOver255(_mm_mullo_epi16(EvenBytes(d), EvenBytes(factor))));
        xOdd = _mm_sub_epi16(OddBytes(upper), CeilOver255(_mm_mullo_epi16(OddBytes(d), OddBytes(factor))));
    }

    // A whole step of BlendAlphaFull (SimdForms) for the modes built on the product s * d / 255,
    // which come out on the even and odd bytes as words and go straight into the lerp.
    template <int Mode>
    requires(Mode == kBlendMultiply || Mode == kBlendScreen || Mode == kBlendExclusion
        || Mode == kBlendSoftLight || Mode == kBlendOverlay || Mode == kBlendHardLight || Mode == kBlendDivide
        || Mode == kBlendColorDodge || Mode == kBlendColorBurn || Mode == kBlendVividLight) static Vec
        SourceAlphaStep(Vec d, Vec s)
    {
        const Vec c = _mm_add_epi16(SpreadAlpha(s), _mm_set1_epi16(1));
        if constexpr (Mode == kBlendDivide || Mode == kBlendColorDodge || Mode == kBlendColorBurn
            || Mode == kBlendVividLight) {
            Vec xEven, xOdd;
            DivisionSteps<Mode>(s, d, xEven, xOdd);
            return StepColours(d, xEven, xOdd, c);
        } else if constexpr (Mode == kBlendSoftLight) {
            // f - d on bytes, up held at 255 - d and down at d: its magnitude is one of the
            // steps, below 2^7.
            Vec down, up;
            SoftLightSteps(s, d, down, up);
            const Vec x
                = _mm_sub_epi8(_mm_min_epu8(up, _mm_xor_si128(d, _mm_set1_epi8(-1))), _mm_min_epu8(down, d));
            return StepSignedBytes(d, x, c);
        } else if constexpr (Mode == kBlendOverlay || Mode == kBlendHardLight) {
            Vec xEven, xOdd;
            if constexpr (Mode == kBlendOverlay) {
                OverlaySteps(s, d, xEven, xOdd);
            } else {
                HardLightSteps(s, d, xEven, xOdd);
            }
            return StepColours(d, xEven, xOdd, c);
        }
        const Vec dEven = EvenBytes(d);
        const Vec dOdd = OddBytes(d);
        const Vec sEven = EvenBytes(s);
        const Vec sOdd = OddBytes(s);
        const Vec qEven = Over255(_mm_mullo_epi16(sEven, dEven));
        const Vec qOdd = Over255(_mm_mullo_epi16(sOdd, dOdd));
        // The steps f - d: q - d for multiply, s - q for screen (s + d - q), s - 2q for
        // exclusion (s + d - 2q).
        if constexpr (Mode == kBlendMultiply) {
            return StepColours(d, _mm_sub_epi16(qEven, dEven), _mm_sub_epi16(qOdd, dOdd), c);
        } else if constexpr (Mode == kBlendScreen) {
            return StepColours(d, _mm_sub_epi16(sEven, qEven), _mm_sub_epi16(sOdd, qOdd), c);
        } else {
            return StepColours(d, _mm_sub_epi16(_mm_sub_epi16(sEven, qEven), qEven),
                _mm_sub_epi16(_mm_sub_epi16(sOdd, qOdd), qOdd), c);
        }
    }

    // The division modes (SimdForms::DividedBytes) on the first `Channels` bytes of each pixel:
    // floor(K x / m) saturated to 255, the divisor m given by the byte `index` (m itself for
    // divide and vivid light, 256 - index for colour dodge, index + 1 for colour burn). Each
    // channel is one vector of single-precision lanes, taken where it lies (byte c masked, so
    // dividend and divisor both carry the factor 2^(8c), which leaves their quotient alone);
    // the channel of the alpha byte is shifted down instead, as its lanes would read as
    // negative. The division is the processor's own, correctly rounded: for K x below 2^16 and
    // m up to 510 the rounding moves the quotient by less than 2^-8 / m, while a quotient that
    // is not whole lies at least 1 / m below the next whole number, so truncation gives
    // floor(K x / m) exactly (rounding.md). Bytes of channels not computed are 0.
    //   For K = 255 (divide, vivid light) x is first held at m on bytes, since
    // floor(255 min(x, m) / m) = min(floor(255 x / m), 255): the quotients need no clamp. For
    // K = 256 (colour dodge and burn) channels 0 and 1 take their dividend one byte up, which
    // is 256 x already; channel 2 cannot (its lanes would read as negative) and multiplies.
    static constexpr bool Times256(int mode) { return mode == kBlendColorDodge || mode == kBlendColorBurn; }

    template <int Mode, bool Scaled> static Vec Quotient(Vec n, Vec m, float unit)
    {
        __m128 divisor = _mm_cvtepi32_ps(m);
        if constexpr (Mode == kBlendColorDodge) {
            divisor = _mm_sub_ps(_mm_set1_ps(256.0f * unit), divisor);
        } else if constexpr (Mode == kBlendColorBurn) {
            divisor = _mm_add_ps(divisor, _mm_set1_ps(unit));
        }
        __m128 dividend = _mm_cvtepi32_ps(n);
        if constexpr (!Scaled) {
            dividend = _mm_mul_ps(dividend, _mm_set1_ps(Times256(Mode) ? 256.0f : 255.0f));
        }
        if constexpr (Times256(Mode)) {
            return _mm_cvttps_epi32(_mm_min_ps(_mm_div_ps(dividend, divisor), _mm_set1_ps(255.0f)));
        } else {
            return _mm_cvttps_epi32(_mm_div_ps(dividend, divisor));
        }
    }

    // The quotient of channel C (0, 1 or 2) of each pixel in its 32-bit lane; up is x shifted
    // one byte up.
    template <int Mode, int C> static Vec ChannelQuotient(Vec x, Vec up, Vec index)
    {
        const Vec mask = _mm_set1_epi32(0xFF << (8 * C));
        const float unit = static_cast<float>(1 << (8 * C));
        if constexpr (Times256(Mode) && C < 2) {
            return Quotient<Mode, true>(
                _mm_and_si128(up, _mm_set1_epi32(0xFF << (8 * C + 8))), _mm_and_si128(index, mask), unit);
        } else {
            return Quotient<Mode, false>(_mm_and_si128(x, mask), _mm_and_si128(index, mask), unit);
        }
    }

    // x held at the divisor where K is 255 (see above).
    template <int Mode> static Vec Dividend(Vec x, Vec index)
    {
        return Times256(Mode) ? x : _mm_min_epu8(x, index);
    }

    template <int Mode, int Channels> static Vec DividedBytes(Vec x, Vec index)
    {
        x = Dividend<Mode>(x, index);
        const Vec up = _mm_slli_epi32(x, 8);
        Vec result = _mm_or_si128(_mm_or_si128(ChannelQuotient<Mode, 0>(x, up, index),
                                      _mm_slli_epi32(ChannelQuotient<Mode, 1>(x, up, index), 8)),
            _mm_slli_epi32(ChannelQuotient<Mode, 2>(x, up, index), 16));
        if constexpr (Channels == 4) {
            result = _mm_or_si128(result,
                _mm_slli_epi32(
                    Quotient<Mode, false>(_mm_srli_epi32(x, 24), _mm_srli_epi32(index, 24), 1.0f), 24));
        }
        return result;
    }

    // The division modes' step f - d of the colour bytes on words: the quotients of channels 0
    // and 2 make the even words, that of channel 1 the odd ones, without going through bytes.
    // x and the divisor's byte as SimdForms::DividedBytes prepares them.
    template <int Mode> static void DivisionSteps(Vec s, Vec d, Vec& xEven, Vec& xOdd)
    {
        const Vec ones = _mm_set1_epi8(-1);
        Vec x = s;
        Vec index = d;
        if constexpr (Mode == kBlendDivide) {
            index = _mm_max_epu8(d, _mm_set1_epi8(1));
        } else if constexpr (Mode == kBlendColorDodge) {
            x = d;
            index = s;
        } else if constexpr (Mode == kBlendColorBurn) {
            x = _mm_xor_si128(d, ones);
            index = s;
        } else {
            const Vec notS = _mm_xor_si128(s, ones);
            // 255 - 2s below 128, 0 from 128 on.
            const Vec away = _mm_subs_epu8(notS, s);
            x = _mm_or_si128(_mm_subs_epu8(d, away), _mm_subs_epu8(_mm_set1_epi8(1), notS));
            const Vec low = _mm_min_epu8(s, notS);
            index = _mm_max_epu8(_mm_adds_epu8(low, low), _mm_set1_epi8(1));
        }
        x = Dividend<Mode>(x, index);
        const Vec up = _mm_slli_epi32(x, 8);
        const Vec fEven = _mm_or_si128(ChannelQuotient<Mode, 0>(x, up, index),
            _mm_slli_epi32(ChannelQuotient<Mode, 2>(x, up, index), 16));
        const Vec fOdd = ChannelQuotient<Mode, 1>(x, up, index);
        if constexpr (Mode == kBlendColorBurn) {
            // f = 255 - q, so f - d = (255 - d) - q, and 255 - d is x.
            xEven = _mm_sub_epi16(EvenBytes(x), fEven);
            xOdd = _mm_sub_epi16(OddBytes(x), fOdd);
        } else {
            xEven = _mm_sub_epi16(fEven, EvenBytes(d));
            xOdd = _mm_sub_epi16(fOdd, OddBytes(d));
        }
    }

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
