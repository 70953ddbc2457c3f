// The AVX2 kernel set: 32-byte vectors. Only the functions of this unit are compiled for AVX2,
// so the rest of the build runs on any x86-64 processor; start-up installs this set only when
// the processor reports AVX2 and FMA (the division modes refine reciprocals with fused
// multiply-adds; every processor with AVX2 in practice has FMA). Every header is included before the target
// switch, so the copies of inline library functions that the linker keeps are not AVX2 code.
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
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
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

    // The division modes (SimdForms::DividedBytes) on the first `Channels` bytes of each pixel:
    // floor(K x / m) saturated to 255, the divisor m given by the byte `index` (m itself for
    // divide and vivid light, 256 - index for colour dodge, index + 1 for colour burn). Each
    // channel is one vector of single-precision lanes, so the colours of a pixel cost three
    // divisions where 16-bit lanes would spend four; the bytes of the channels not computed
    // hold values nobody reads. The division is the processor's own, correctly rounded: for
    // K x below 2^16 and m up to 510 the rounding moves the quotient by less than 2^-8 / m,
    // while a quotient that is not whole lies at least 1 / m below the next whole number, so
    // truncation gives floor(K x / m) exactly (rounding.md).
    template <int Mode, int Channels> [[gnu::always_inline]] static Vec DividedBytes(Vec x, Vec index)
    {
        constexpr bool kTimes256 = Mode == kBlendColorDodge || Mode == kBlendColorBurn;
        const auto quotient = [&](int c) {
            // Byte c of each pixel into the low byte of its 32-bit lane, the others cleared;
            // for K = 256 the dividend goes one byte up, which multiplies it by 256.
            const auto at = [c](int p, int shift) {
                return static_cast<int32_t>(
                    (0x80808080u & ~(0xFFu << shift)) | static_cast<uint32_t>(4 * p + c) << shift);
            };
            const auto pick = [&](int shift) {
                return _mm256_setr_epi32(at(0, shift), at(1, shift), at(2, shift), at(3, shift), at(0, shift),
                    at(1, shift), at(2, shift), at(3, shift));
            };
            __m256 n = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(x, pick(kTimes256 ? 8 : 0)));
            if constexpr (!kTimes256) {
                n = _mm256_mul_ps(n, _mm256_set1_ps(255.0f));
            }
            __m256 m = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(index, pick(0)));
            if constexpr (Mode == kBlendColorDodge) {
                m = _mm256_sub_ps(_mm256_set1_ps(256.0f), m);
            } else if constexpr (Mode == kBlendColorBurn) {
                m = _mm256_add_ps(m, _mm256_set1_ps(1.0f));
            }
            return _mm256_cvttps_epi32(_mm256_div_ps(n, m));
        };
        const __m256i q0 = quotient(0);
        const __m256i q1 = quotient(1);
        const __m256i q2 = quotient(2);
        const __m256i q3 = Channels == 4 ? quotient(3) : q0;
        // Signed saturating packs (the quotients reach 65280) leave, in each 16-byte half, channel 0 of its
        // four pixels, then channels 1, 2 and 3; one shuffle puts each pixel's bytes together again.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(q0, q1), _mm256_packs_epi32(q2, q3));
        const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8,
            12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        return _mm256_shuffle_epi8(bytes, order);
    }

    // The division modes' F(s, d) as the even and odd bytes' words, for the lerp by the source
    // alpha (SimdForms::WordFunction): floor(K x / m) saturated to 255 (colour burn takes it from
    // 255), with x, K and m as in DividedBytes. The 24 colour quotients of a vector sit in three
    // vectors of single-precision lanes ordered so that packing gives the words at once: the
    // blue and red bytes of the first two pixels of each 16-byte half, those of the last two,
    // and the green bytes. The processor's division unit handles one vector in five cycles, so
    // only kDividerGroups of the three go through it; the others take the reciprocal estimate
    // refined with fused multiply-adds, which keeps the division unit and the other ports busy
    // together (rounding.md has why both give floor(K x / m)).
    static constexpr int kDividerGroups = 2;

    template <int Mode>
    static constexpr bool kQuotientWords = Mode == kBlendDivide || Mode == kBlendColorDodge
        || Mode == kBlendColorBurn || Mode == kBlendVividLight;

    // The byte `first + step * j` of each 16-byte half at byte `at` of 32-bit lane j, the other
    // bytes cleared, or with `magic` the lane's top byte taken from byte 3 of the half.
    static Vec PickBytes(Vec v, int first, int step, int at, bool magic = false)
    {
        alignas(32) int8_t control[32];
        for (int half = 0; half < 2; ++half) {
            for (int j = 0; j < 4; ++j) {
                for (int b = 0; b < 4; ++b) {
                    control[16 * half + 4 * j + b] = static_cast<int8_t>(b == at ? first + step * j
                            : magic && b == 3                                    ? 3
                                                                                 : 0x80);
                }
            }
        }
        return _mm256_shuffle_epi8(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(control)));
    }

    // floor(255 x / m) for x up to m, m from 1 to 255, the colour bytes of x and index (m) as
    // the even and odd bytes' words (as ModeWords). The alpha bytes of both must be 0x3F: a
    // byte b picked into the low byte of a 32-bit lane under the alpha byte of the half's first
    // pixel makes the single-precision number 1/2 + b 2^-24, so no conversion is needed; the
    // dividend 255 x 2^-24 is one exact fused multiply-add and the divisor m 2^-24 one exact
    // subtraction, and the common factor leaves the quotient alone. One of the three vectors,
    // Refined (0 to 2, in the order of the note at kDividerGroups), refines the reciprocal estimate
    // once and adds 1/1024 before truncating instead of dividing (rounding.md); which one runs
    // fastest depends on what the mode computes around it.
    template <int Refined>
    [[gnu::always_inline]] static void SaturatedQuotients(Vec x, Vec index, Vec& fEven, Vec& fOdd)
    {
        const auto pick = [&](Vec v, int first, int step) {
            return _mm256_castsi256_ps(PickBytes(v, first, step, 0, true));
        };
        const __m256 magic = _mm256_set1_ps(0.5f);
        const auto quotient = [&](int first, int step, bool divider) {
            const __m256 n
                = _mm256_fmadd_ps(pick(x, first, step), _mm256_set1_ps(255.0f), _mm256_set1_ps(-127.5f));
            const __m256 m = _mm256_sub_ps(pick(index, first, step), magic);
            if (divider) {
                return _mm256_cvttps_epi32(_mm256_div_ps(n, m));
            }
            const __m256 r = _mm256_rcp_ps(m);
            const __m256 refined = _mm256_mul_ps(r, _mm256_fnmadd_ps(m, r, _mm256_set1_ps(2.0f)));
            return _mm256_cvttps_epi32(_mm256_fmadd_ps(n, refined, _mm256_set1_ps(1.0f / 1024.0f)));
        };
        fEven = _mm256_packus_epi32(quotient(0, 2, Refined != 0), quotient(8, 2, Refined != 1));
        fOdd = quotient(1, 4, Refined != 2);
    }

    template <int Mode>
    requires(kQuotientWords<Mode>)
        [[gnu::always_inline]] static void ModeWords(Vec s, Vec d, Vec& fEven, Vec& fOdd)
    {
        // Divide and vivid light, whose divisor m is a byte itself, take x down to m, which
        // saturates the quotient at 255 before dividing: floor(255 min(x, m) / m) =
        // min(floor(255 x / m), 255). The constants' alpha bytes set those of the bytes
        // SaturatedQuotients reads to 0x3F.
        if constexpr (Mode == kBlendDivide) {
            const __m256i m = _mm256_max_epu8(
                _mm256_and_si256(d, _mm256_set1_epi32(0x00FFFFFF)), _mm256_set1_epi32(0x3F010101));
            // min(s, m) has an alpha byte of 0x3F or less.
            SaturatedQuotients<2>(
                _mm256_or_si256(_mm256_min_epu8(s, m), _mm256_set1_epi32(0x3F000000)), m, fEven, fOdd);
            return;
        } else if constexpr (Mode == kBlendVividLight) {
            // 255 - s with its alpha bytes 0; the dividend's alpha bytes are 0x3F or more before
            // it is taken down to the divisor, whose alpha bytes are 0x3F.
            const __m256i one = _mm256_set1_epi32(0x3F010101);
            const __m256i notS = _mm256_subs_epu8(_mm256_set1_epi32(0x00FFFFFF), s);
            // Below 128, d less 255 - 2s = (255 - s) - s, which saturates to 0 from 128 on;
            // s = 255 divides at least 1 by 1.
            const __m256i x = _mm256_max_epu8(
                _mm256_subs_epu8(d, _mm256_subs_epu8(notS, s)), _mm256_subs_epu8(one, notS));
            // 2 min(s, 255 - s), held at 1.
            const __m256i least = _mm256_min_epu8(s, notS);
            const __m256i m = _mm256_max_epu8(_mm256_adds_epu8(least, least), one);
            SaturatedQuotients<1>(_mm256_min_epu8(x, m), m, fEven, fOdd);
            return;
        }
        // Colour dodge and colour burn (K = 256): the dividend is picked one byte up.
        const __m256i x = Mode == kBlendColorDodge ? d : _mm256_xor_si256(d, _mm256_set1_epi8(-1));
        const auto quotient = [&](int first, int step, bool divider) {
            __m256 n = _mm256_cvtepi32_ps(PickBytes(x, first, step, 1));
            __m256 m = _mm256_cvtepi32_ps(PickBytes(s, first, step, 0));
            if constexpr (Mode == kBlendColorDodge) {
                m = _mm256_sub_ps(_mm256_set1_ps(256.0f), m);
            } else {
                m = _mm256_add_ps(m, _mm256_set1_ps(1.0f));
            }
            if (divider) {
                return _mm256_cvttps_epi32(_mm256_div_ps(n, m));
            }
            // (K x + 1/2) / m is never whole: its fraction lies 1 / 2m or more from both ends,
            // and the refined quotient errs by far less.
            n = _mm256_add_ps(n, _mm256_set1_ps(0.5f));
            const __m256 r = _mm256_rcp_ps(m);
            const __m256 q0 = _mm256_mul_ps(n, r);
            const __m256 rest = _mm256_fnmadd_ps(q0, m, n);
            return _mm256_cvttps_epi32(_mm256_fmadd_ps(rest, r, q0));
        };
        const __m256i even
            = _mm256_packus_epi32(quotient(0, 2, kDividerGroups > 0), quotient(8, 2, kDividerGroups > 1));
        const __m256i odd = quotient(1, 4, kDividerGroups > 2);
        const __m256i full = _mm256_set1_epi16(255);
        if constexpr (Mode == kBlendColorBurn) {
            fEven = _mm256_subs_epu16(full, even);
            fOdd = _mm256_subs_epu16(full, odd);
        } else {
            fEven = _mm256_min_epu16(even, full);
            fOdd = _mm256_min_epu16(odd, full);
        }
    }

    // Soft light on bytes. The gentle branches are byte arithmetic (rounding.md): below 128 d
    // less (129 - s) >> 1, from 128 on d plus (max(s - 132, 0) + 3) >> 2, saturated. The steep
    // branch (s from 128, d up to 32) adds floor(v(d) t / 32768), t = s - 128, as the high half
    // of 2t * P(d) on the even and odd bytes' words, with P(d) = 29116 - floor(u^2 / 65536),
    // u = 40494 - 123 d, in place of v: for every d of the branch it gives the same step for
    // every t (rounding.md). The byte products come from pmaddubsw against a constant with
    // the other byte of each word 0, which also spares taking the bytes apart. Outside the
    // branch t or the step is masked to 0.
    static Vec SoftLight(Vec s, Vec d)
    {
        const __m256i zero = _mm256_setzero_si256();
        // All ones where d is 32 or less.
        const __m256i near = _mm256_cmpeq_epi8(_mm256_subs_epu8(d, _mm256_set1_epi8(32)), zero);
        const __m256i t
            = _mm256_and_si256(_mm256_subs_epu8(s, _mm256_set1_epi8(static_cast<char>(128))), near);
        const auto steep = [&](__m256i two, __m256i gamma) {
            const __m256i u = _mm256_sub_epi16(
                _mm256_set1_epi16(static_cast<short>(40494)), _mm256_maddubs_epi16(d, gamma));
            const __m256i p = _mm256_sub_epi16(_mm256_set1_epi16(29116), _mm256_mulhi_epu16(u, u));
            return _mm256_mulhi_epu16(_mm256_maddubs_epi16(t, two), p);
        };
        const __m256i yEven = steep(_mm256_set1_epi16(2), _mm256_set1_epi16(123));
        const __m256i yOdd = steep(_mm256_set1_epi16(0x0200), _mm256_set1_epi16(123 << 8));
        const __m256i y = _mm256_or_si256(yEven, _mm256_slli_epi16(yOdd, 8));
        const __m256i down
            = _mm256_avg_epu8(_mm256_subs_epu8(_mm256_set1_epi8(static_cast<char>(128)), s), zero);
        const __m256i gentle = _mm256_avg_epu8(
            _mm256_avg_epu8(
                _mm256_subs_epu8(_mm256_subs_epu8(s, _mm256_set1_epi8(static_cast<char>(132))), near), zero),
            zero);
        return _mm256_adds_epu8(_mm256_subs_epu8(d, down), _mm256_or_si256(gentle, y));
    }

    // s's alpha byte sA in every word of its pixel, from one byte shuffle.
    [[gnu::always_inline]] static Vec AlphaWords(Vec s)
    {
        return _mm256_shuffle_epi8(s,
            _mm256_setr_epi32(static_cast<int>(0x80038003), static_cast<int>(0x80078007),
                static_cast<int>(0x800B800B), static_cast<int>(0x800F800F), static_cast<int>(0x80038003),
                static_cast<int>(0x80078007), static_cast<int>(0x800B800B), static_cast<int>(0x800F800F)));
    }

    // The weight sA + 1 in every word of s's pixel.
    [[gnu::always_inline]] static Vec SourceAlphaWeights(Vec s)
    {
        return _mm256_add_epi16(AlphaWords(s), _mm256_set1_epi16(1));
    }

    // BlendAlphaFull's step for soft light: d + floor((F - d) c / 256) with c = sA + 1, F - d
    // (-64 ... 33) a signed byte. pmaddubsw multiplies the words (sA, 1) by (x, x), x that byte
    // doubled, which gives x c exactly; its high byte is the step modulo 256, added to d's
    // byte as in StepColours.
    template <int Mode>
    requires(Mode == kBlendSoftLight) static Vec SourceAlphaStep(Vec d, Vec s)
    {
        const __m256i x = _mm256_sub_epi8(SoftLight(s, d), d);
        const __m256i weight = _mm256_or_si256(AlphaWords(s), _mm256_set1_epi16(0x0100));
        const __m256i evenX = _mm256_shuffle_epi8(x,
            _mm256_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14, 0, 0, 2, 2, 4, 4, 6, 6, 8,
                8, 10, 10, 12, 12, 14, 14));
        const __m256i oddX = _mm256_shuffle_epi8(x,
            _mm256_setr_epi8(1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15, 1, 1, 3, 3, 5, 5, 7, 7, 9,
                9, 11, 11, 13, 13, 15, 15));
        const __m256i stepEven = _mm256_srli_epi16(_mm256_maddubs_epi16(weight, evenX), 8);
        const __m256i stepOdd
            = _mm256_and_si256(_mm256_maddubs_epi16(weight, oddX), _mm256_set1_epi32(0xFF00));
        return _mm256_add_epi8(d, _mm256_or_si256(stepEven, stepOdd));
    }

    // B, G and R of d moved by floor(x * c / 256), x = f - d given for the even and the odd
    // bytes as words and c (0 ... 256) the same in every word of a pixel. (f - d) * c wraps to
    // its low 16 bits, whose high byte is the step modulo 256; the true result lies in 0 ... 255,
    // so adding the steps to d's bytes byte-wise (which carries nothing into a neighbour) gives
    // it. The alpha byte's step is masked away, so d's alpha stays.
    [[gnu::always_inline]] static Vec StepColours(Vec d, Vec xEven, Vec xOdd, Vec c)
    {
        const __m256i even = _mm256_srli_epi16(_mm256_mullo_epi16(xEven, c), 8);
        const __m256i odd = _mm256_and_si256(_mm256_mullo_epi16(xOdd, c), _mm256_set1_epi32(0xFF00));
        return _mm256_add_epi8(d, _mm256_or_si256(even, odd));
    }

    // A whole step of BlendAlphaFull (SimdForms) for the modes whose F comes as the even and
    // odd bytes' words (ModeWords): F - d goes straight into StepColours.
    template <int Mode>
    requires(kQuotientWords<Mode>) static Vec SourceAlphaStep(Vec d, Vec s)
    {
        Vec fEven, fOdd;
        ModeWords<Mode>(s, d, fEven, fOdd);
        return StepColours(d, _mm256_sub_epi16(fEven, _mm256_and_si256(d, _mm256_set1_epi16(0x00FF))),
            _mm256_sub_epi16(fOdd, _mm256_srli_epi16(d, 8)), SourceAlphaWeights(s));
    }

    // The low 16 bits of each 32-bit element copied into its high 16 bits.
    static Vec BothWords(Vec v)
    {
        return _mm256_shuffle_epi8(v,
            _mm256_setr_epi32(0x01000100, 0x05040504, 0x09080908, 0x0D0C0D0C, 0x01000100, 0x05040504,
                0x09080908, 0x0D0C0D0C));
    }

    // d + floor((f - d) * c / 256) for the even and odd bytes (SimdForms::LerpWords) as steps
    // added to d's bytes: (f - d) * c wraps to its low 16 bits, whose high byte is the step
    // modulo 256, and the true result lies in 0 ... 255, so a byte-wise addition (which never
    // carries into the neighbouring byte) gives it. d itself needs no shifting or masking.
    static Vec LerpWords(Vec d, Vec dEven, Vec dOdd, Vec fEven, Vec fOdd, Vec cEven, Vec cOdd)
    {
        const Vec even = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(fEven, dEven), cEven), 8);
        const Vec odd = _mm256_and_si256(_mm256_mullo_epi16(_mm256_sub_epi16(fOdd, dOdd), cOdd),
            _mm256_set1_epi16(static_cast<short>(0xFF00)));
        return _mm256_add_epi8(d, _mm256_or_si256(even, odd));
    }

    // d + floor((t - d) * c / 256) for the colour bytes, d's alpha kept, with c the weight of
    // the alpha byte sA of s's pixel: sA + 1, or for a destination known to be opaque sA and 256
    // for 255, from one byte shuffle of s; the steps as StepColours adds them.
    template <bool OpaqueWeight> static Vec LerpColoursByAlpha(Vec d, Vec t, Vec s)
    {
        Vec c;
        if constexpr (OpaqueWeight) {
            // With sA in both bytes, w = 257 * sA and (w + 1) >> 8 = sA + (sA + 1) / 256; the
            // average with 0 takes the sum's 17th bit along.
            const Vec w = _mm256_shuffle_epi8(s,
                _mm256_setr_epi32(0x03030303, 0x07070707, 0x0B0B0B0B, 0x0F0F0F0F, 0x03030303, 0x07070707,
                    0x0B0B0B0B, 0x0F0F0F0F));
            c = _mm256_srli_epi16(_mm256_avg_epu16(w, _mm256_setzero_si256()), 7);
        } else {
            c = SourceAlphaWeights(s);
        }
        const Vec lowByte = _mm256_set1_epi16(0x00FF);
        return StepColours(d, _mm256_sub_epi16(_mm256_and_si256(t, lowByte), _mm256_and_si256(d, lowByte)),
            _mm256_sub_epi16(_mm256_srli_epi16(t, 8), _mm256_srli_epi16(d, 8)), c);
    }

    static void Prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }
    static bool AllEqual32(Vec a, Vec b) { return _mm256_movemask_epi8(_mm256_cmpeq_epi32(a, b)) == -1; }
    static bool AllZero(Vec v) { return _mm256_testz_si256(v, v) != 0; }
    // True when every alpha byte of d is 255: no alpha bit of the mask is clear in d.
    static bool AllOpaque(Vec d)
    {
        return _mm256_testc_si256(d, _mm256_set1_epi32(static_cast<int>(0xFF000000u))) != 0;
    }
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
