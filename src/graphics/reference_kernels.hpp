// The reference forms of the kernels, written to read like their formulas. The fast forms
// call them for the bytes that do not fill a whole vector, so they live in a header; a
// translation unit compiled for a wider instruction set includes it before switching target,
// so the copies the linker keeps run on every processor.
//
// x >> 8 on a negative x is an arithmetic shift: it rounds toward minus infinity.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "graphics/pixel_kernels.hpp"

namespace kesto::graphics::reference {

inline uint8_t Byte(int64_t value)
{
    return static_cast<uint8_t>(value);
}

// d + (t - d) * c / 256, rounded down.
inline uint8_t Toward(int d, int t, int64_t c)
{
    return Byte(d + (((t - d) * c) >> 8));
}

inline void ZeroBytes(uint8_t* dst, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = 0;
    }
}

inline void FillBytes(uint8_t* dst, size_t n, uint32_t value)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = static_cast<uint8_t>(value);
    }
}

inline void FillPixels(uint8_t* dst, size_t n, uint32_t pixel)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = static_cast<uint8_t>(pixel >> (8 * (i & 3)));
    }
}

inline void CopyBytes(uint8_t* dst, const uint8_t* src, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = src[i];
    }
}

inline void BlendConstant(uint8_t* dst, const uint8_t* src, int a, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = Toward(dst[i], src[i], a);
    }
}

inline void BlendSourceAlpha(uint8_t* dst, const uint8_t* src, size_t n)
{
    for (size_t p = 0; p + 4 <= n; p += 4) {
        const int c = src[p + 3] + 1;
        for (int i = 0; i < 3; ++i) {
            dst[p + i] = Toward(dst[p + i], src[p + i], c);
        }
    }
}

inline void BlendSourceAlphaScaled(uint8_t* dst, const uint8_t* src, int a, size_t n)
{
    for (size_t p = 0; p + 4 <= n; p += 4) {
        const int c = ((a * src[p + 3]) >> 8) + 1;
        for (int i = 0; i < 3; ++i) {
            dst[p + i] = Toward(dst[p + i], src[p + i], c);
        }
    }
}

inline void BlendMasked(
    uint8_t* dst, const uint8_t* src, const uint8_t* mask, const MaskWeights& weights, size_t n)
{
    for (size_t p = 0; p + 4 <= n; p += 4) {
        const int64_t w = weights[mask[p]];
        if (w <= 1) {
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            // Rounded up: -((-x) >> 8).
            const int64_t x = (src[p + i] - dst[p + i]) * w;
            dst[p + i] = Byte(dst[p + i] - ((-x) >> 8));
        }
    }
}

inline void LerpRows(uint8_t* out, const uint8_t* x, const uint8_t* y, int a, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        out[i] = Toward(x[i], y[i], a);
    }
}

inline void AddSaturate(uint8_t* dst, const uint8_t* src, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = Byte(std::min(dst[i] + src[i], 255));
    }
}

inline void AddScaled(uint8_t* dst, const uint8_t* src, int a, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = Toward(dst[i], std::min(dst[i] + src[i], 255), a);
    }
}

inline void SubtractSaturate(uint8_t* dst, const uint8_t* src, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = Byte(std::max(src[i] - dst[i], 0));
    }
}

inline void MultiplyRows(uint8_t* dst, const uint8_t* src, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = Byte(src[i] * dst[i] / 255);
    }
}

inline int Screen(int s, int d)
{
    return s + d - s * d / 255;
}

inline void ScreenRows(uint8_t* dst, const uint8_t* src, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = Byte(Screen(src[i], dst[i]));
    }
}

inline void ScreenScaled(uint8_t* dst, const uint8_t* src, int a, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = Toward(dst[i], Screen(src[i], dst[i]), a);
    }
}

inline void LightenRows(uint8_t* dst, const uint8_t* src, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = std::max(dst[i], src[i]);
    }
}

inline void DarkenRows(uint8_t* dst, const uint8_t* src, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = std::min(dst[i], src[i]);
    }
}

inline void LinearBurnRows(uint8_t* dst, const uint8_t* src, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = Byte(std::max(dst[i] + src[i] - 255, 0));
    }
}

inline void LinearLightRows(uint8_t* dst, const uint8_t* src, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = Byte(std::clamp(dst[i] + 2 * src[i] - 256, 0, 255));
    }
}

inline void Reduce2x2(uint8_t* dst, const uint8_t* src, size_t stride, size_t count)
{
    const uint8_t* below = src + 4 * stride;
    for (size_t i = 0; i < count; ++i) {
        for (size_t c = 0; c < 4; ++c) {
            const size_t left = 8 * i + c;
            const int sum = src[left] + src[left + 4] + below[left] + below[left + 4];
            dst[4 * i + c] = Byte(sum >> 2);
        }
    }
}

// Source-over with destination alpha: the covered alpha A' = dA + sA - dA * sA / 255, and each
// colour moves toward the source by sA / A' (looked up as 256 * sA / A').
inline void SourceOverPixel(uint8_t* d, const uint8_t* s, const BlendTables& tables)
{
    const int sA = s[3];
    const int dA = d[3];
    const int covered = dA + sA - dA * sA / 255;
    const int c = tables.reciprocal[covered][sA];
    for (int i = 0; i < 3; ++i) {
        d[i] = Toward(d[i], s[i], c);
    }
    d[3] = Byte(covered);
}

// As SourceOverPixel with the source's coverage scaled by the opacity a (0 ... 256).
inline void SourceOverScaledPixel(uint8_t* d, const uint8_t* s, int a, const BlendTables& tables)
{
    const int sA = s[3];
    const int dA = d[3];
    const int covered = dA + ((a * (sA - dA * sA / 255)) >> 8);
    const int64_t c = tables.reciprocal[covered][sA];
    for (int i = 0; i < 3; ++i) {
        d[i] = Byte(d[i] + (((s[i] - d[i]) * a * c) >> 16));
    }
    d[3] = Byte(covered);
}

inline void SourceOver(uint8_t* dst, const uint8_t* src, size_t n)
{
    const BlendTables& tables = SharedBlendTables();
    for (size_t p = 0; p + 4 <= n; p += 4) {
        SourceOverPixel(dst + p, src + p, tables);
    }
}

// The opacities these kernels index tables with are kept to 0 ... 256.
inline int Opacity(int a)
{
    return std::clamp(a, 0, 256);
}

inline void SourceOverScaled(uint8_t* dst, const uint8_t* src, int a, size_t n)
{
    const BlendTables& tables = SharedBlendTables();
    a = Opacity(a);
    for (size_t p = 0; p + 4 <= n; p += 4) {
        SourceOverScaledPixel(dst + p, src + p, a, tables);
    }
}

inline void SourceOverDestScaled(uint8_t* dst, const uint8_t* src, int a, size_t n)
{
    const BlendTables& tables = SharedBlendTables();
    a = Opacity(a);
    for (size_t p = 0; p + 4 <= n; p += 4) {
        dst[p + 3] = Byte((a * dst[p + 3]) >> 8);
        SourceOverPixel(dst + p, src + p, tables);
    }
}

inline void SourceOverBothScaled(uint8_t* dst, const uint8_t* src, int a, int b, size_t n)
{
    const BlendTables& tables = SharedBlendTables();
    a = Opacity(a);
    b = Opacity(b);
    for (size_t p = 0; p + 4 <= n; p += 4) {
        dst[p + 3] = Byte((a * dst[p + 3]) >> 8);
        SourceOverScaledPixel(dst + p, src + p, b, tables);
    }
}

// The blend-mode members, by category and variant, for a mode with table F.
//   0,1: d = F(s, d), every byte         0,0: d + (F - d) * a / 256, every byte
//   1,1: B G R by sA + 1                 1,0: B G R by a * (sA + 1) / 256
//   2:   B G R by w when w > 1           3:   B G R by w * (sA + 1) / 65536 when w > 1
// with w the mask weight of the mask pixel's B byte. Difference rounds its opacity form toward
// zero instead, and the normal mode uses the primitive kernels (see BlendRow).
template <int Mode> inline void BlendOpaqueFull(uint8_t* dst, const uint8_t* src, size_t n)
{
    const auto& f = SharedBlendTables().mode[Mode];
    for (size_t i = 0; i < n; ++i) {
        dst[i] = f[src[i]][dst[i]];
    }
}

template <int Mode> inline void BlendOpaqueScaled(uint8_t* dst, const uint8_t* src, int a, size_t n)
{
    const auto& f = SharedBlendTables().mode[Mode];
    for (size_t i = 0; i < n; ++i) {
        const int d = dst[i];
        const int t = f[src[i]][d];
        if constexpr (Mode == kBlendDifference) {
            // Rounded toward zero: the sign is applied after the division.
            dst[i] = Byte(d + (t - d) * a / 256);
        } else {
            dst[i] = Toward(d, t, a);
        }
    }
}

template <int Mode> inline void BlendAlphaFull(uint8_t* dst, const uint8_t* src, size_t n)
{
    const auto& f = SharedBlendTables().mode[Mode];
    for (size_t p = 0; p + 4 <= n; p += 4) {
        const int c = src[p + 3] + 1;
        for (int i = 0; i < 3; ++i) {
            dst[p + i] = Toward(dst[p + i], f[src[p + i]][dst[p + i]], c);
        }
    }
}

template <int Mode> inline void BlendAlphaScaled(uint8_t* dst, const uint8_t* src, int a, size_t n)
{
    const auto& f = SharedBlendTables().mode[Mode];
    for (size_t p = 0; p + 4 <= n; p += 4) {
        const int c = (a * (src[p + 3] + 1)) >> 8;
        for (int i = 0; i < 3; ++i) {
            dst[p + i] = Toward(dst[p + i], f[src[p + i]][dst[p + i]], c);
        }
    }
}

template <int Mode>
inline void BlendMaskedRow(
    uint8_t* dst, const uint8_t* src, const uint8_t* mask, const MaskWeights& weights, size_t n)
{
    const auto& f = SharedBlendTables().mode[Mode];
    for (size_t p = 0; p + 4 <= n; p += 4) {
        const int64_t w = weights[mask[p]];
        if (w <= 1) {
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            dst[p + i] = Toward(dst[p + i], f[src[p + i]][dst[p + i]], w);
        }
    }
}

template <int Mode>
inline void BlendMaskedAlphaRow(
    uint8_t* dst, const uint8_t* src, const uint8_t* mask, const MaskWeights& weights, size_t n)
{
    const auto& f = SharedBlendTables().mode[Mode];
    for (size_t p = 0; p + 4 <= n; p += 4) {
        const int64_t w = weights[mask[p]];
        if (w <= 1) {
            continue;
        }
        // The normal mode weighs by sA itself, the other modes by sA + 1.
        const int64_t scaled = w * (Mode == kBlendNormal ? src[p + 3] : src[p + 3] + 1);
        for (int i = 0; i < 3; ++i) {
            const int d = dst[p + i];
            dst[p + i] = Byte(d + (((f[src[p + i]][d] - d) * scaled) >> 16));
        }
    }
}

} // namespace kesto::graphics::reference
