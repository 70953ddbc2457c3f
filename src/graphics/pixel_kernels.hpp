// The row kernels through which all pixel work on the CPU goes: the 24 primitive kernels and
// the blend-mode matrix used by frame composition. Pixels are bytes B, G, R, A in memory order
// (the 32-bit value 0xAARRGGBB); every kernel takes whole rows and a byte count, and rows may
// start at any address. The rounding rules are collected in rounding.md beside this file.
//
// Each entry exists in a scalar reference form that reads like its formula; the SSE2, AVX2 and
// AVX-512 forms registered beside it give the same bytes and are chosen once at start-up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kesto::graphics {

// Weights indexed by a mask byte (the B byte of the mask layer's pixel), rebuilt by composition
// for each masked layer; a weight of 1 or less leaves the pixel unchanged.
using MaskWeights = std::array<int32_t, 256>;

using ZeroBytesKernel = void (*)(uint8_t* dst, size_t n);
using FillKernel = void (*)(uint8_t* dst, size_t n, uint32_t value);
using CopyBytesKernel = void (*)(uint8_t* dst, const uint8_t* src, size_t n);
using RowKernel = void (*)(uint8_t* dst, const uint8_t* src, size_t n);
// a is an opacity or weight, 0 ... 256.
using ScaledRowKernel = void (*)(uint8_t* dst, const uint8_t* src, int a, size_t n);
using TwiceScaledRowKernel = void (*)(uint8_t* dst, const uint8_t* src, int a, int b, size_t n);
using MaskedRowKernel
    = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* mask, const MaskWeights& weights, size_t n);
using LerpRowsKernel = void (*)(uint8_t* out, const uint8_t* x, const uint8_t* y, int a, size_t n);
// count output pixels from two source rows `stride` pixels apart.
using Reduce2x2Kernel = void (*)(uint8_t* dst, const uint8_t* src, size_t stride, size_t count);

// The primitive kernels in table order. n is a byte count (a multiple of 4 where pixels are
// meant); d and s below are the destination and source bytes of one position.
struct PrimitiveKernels {
    ZeroBytesKernel ZeroBytes = nullptr; // 0
    FillKernel FillBytes = nullptr; // 1: low byte of value
    FillKernel FillPixels = nullptr; // 2: the 32-bit pixel
    CopyBytesKernel CopyBytes = nullptr; // 3
    ScaledRowKernel BlendConstant = nullptr; // 4: d + (s - d) * a / 256, every byte
    RowKernel BlendSourceAlpha = nullptr; // 5: B G R by sA + 1
    ScaledRowKernel BlendSourceAlphaScaled = nullptr; // 6: B G R by a * sA / 256 + 1
    MaskedRowKernel BlendMasked = nullptr; // 7: B G R by the mask weight, rounded up
    LerpRowsKernel LerpRows = nullptr; // 8
    RowKernel AddSaturate = nullptr; // 9
    ScaledRowKernel AddScaled = nullptr; // 10
    RowKernel SubtractSaturate = nullptr; // 11: max(s - d, 0)
    RowKernel MultiplyRows = nullptr; // 12
    RowKernel ScreenRows = nullptr; // 13
    ScaledRowKernel ScreenScaled = nullptr; // 14
    RowKernel LightenRows = nullptr; // 15
    RowKernel DarkenRows = nullptr; // 16
    RowKernel LinearBurnRows = nullptr; // 17
    RowKernel LinearLightRows = nullptr; // 18
    Reduce2x2Kernel Reduce2x2 = nullptr; // 19
    RowKernel SourceOver = nullptr; // 20
    ScaledRowKernel SourceOverScaled = nullptr; // 21
    ScaledRowKernel SourceOverDestScaled = nullptr; // 22
    TwiceScaledRowKernel SourceOverBothScaled = nullptr; // 23
};

constexpr int kPrimitiveKernelCount = 24;

enum BlendMode : uint8_t {
    kBlendNormal = 0,
    kBlendAdd = 1,
    kBlendSubtract = 2,
    kBlendMultiply = 3,
    kBlendDivide = 4,
    kBlendScreen = 5,
    kBlendLighten = 6,
    kBlendDarken = 7,
    kBlendDifference = 8,
    kBlendExclusion = 9,
    kBlendOverlay = 10,
    kBlendColorDodge = 11,
    kBlendColorBurn = 12,
    kBlendLinearBurn = 13,
    kBlendHardLight = 14,
    kBlendSoftLight = 15,
    kBlendVividLight = 16,
    kBlendLinearLight = 17,
    kBlendPinLight = 18,
};

constexpr int kBlendModeCount = 19;
// The matrix keeps a twentieth mode slot, which stays empty.
constexpr int kBlendModeSlots = 20;

// How composition draws a layer row: by the layer's own alpha or not, through a mask or not.
enum BlendCategory : uint8_t {
    kCategoryOpaque = 0,
    kCategorySourceAlpha = 1,
    kCategoryMasked = 2,
    kCategoryMaskedAlpha = 3,
};

// Variant 0 applies the layer opacity a; variant 1 is the full-opacity form.
enum BlendVariant : uint8_t { kVariantOpacity = 0, kVariantFull = 1 };

struct BlendKernelMatrix {
    // Categories 0 and 1: [category][mode][variant], called with the layer opacity.
    std::array<std::array<std::array<ScaledRowKernel, 2>, kBlendModeSlots>, 2> rows {};
    // Categories 2 and 3: [category - 2][mode][variant]; the opacity is already folded into
    // the mask weights, so both variants hold the same kernel.
    std::array<std::array<std::array<MaskedRowKernel, 2>, kBlendModeSlots>, 2> masked {};
};

// ReciprocalTable[c][x] = 256 * x / c (rounded down); row 0 is all 0.
using ReciprocalRow = std::array<uint16_t, 256>;

// The 256 x 256 tables of the blend modes, indexed [s][d] (s the source byte, d the
// destination byte), and the reciprocal table of source-over compositing. Built once per
// process and read-only afterwards, so every engine and worker thread shares them.
struct BlendTables {
    std::array<std::array<std::array<uint8_t, 256>, 256>, kBlendModeCount> mode;
    std::array<ReciprocalRow, 256> reciprocal;
};

// Builds the tables on the first call; later calls return the same tables.
const BlendTables& SharedBlendTables();

// F(s, d) of a blend mode by its defining integer rule (the tables hold the same values).
int BlendFunction(int mode, int s, int d);

// The soft-light curve is d + ((v * (s - 128)) >> k) clamped to 0 ... 255, where v depends on
// d alone: this gives v, for the steep branch (s >= 128 and d <= 32) or the gentle one. k is
// 15, or 16 in the gentle branch for s >= 128.
int SoftLightFactor(int d, bool steep);

// The kernel forms available in this build.
enum class KernelSet : uint8_t { Reference = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };
// How many sets there are, so a list of every set a processor runs fits in an array this long.
constexpr int kKernelSetCount = 4;

struct KernelTables {
    PrimitiveKernels primitives;
    BlendKernelMatrix blend;
};

// The reference forms: the formulas as written, byte by byte.
KernelTables ReferenceKernelTables();
// The fast forms of a set, falling back to the reference entry where a set has no form of its
// own. The set must be supported by the processor (see ProbeProcessor).
KernelTables KernelTablesFor(KernelSet set);

} // namespace kesto::graphics
