// Pixel kernels over a 1280 x 720 frame, row by row as composition calls them: BlendSourceAlpha,
// SourceOver and the 19 blend modes in their source-alpha, full-opacity form, for every kernel
// set this processor runs. Each iteration also copies the same rows with memcpy and composites
// them with pixman's OVER (and, where pixman has a like operator, with that one), so the
// counters compare speeds measured in the same run. The machine may be shared, so each figure
// is taken from the fastest iteration of its part (a busy neighbour only ever slows a part):
//   MPix_per_s        megapixels per second of the kernel
//   memcpy_ratio      the kernel's speed as a fraction of memcpy's over the same bytes
//   pixman_ratio      the kernel's speed over pixman's OVER of the same rows (above 1: faster)
//   pixman_op_ratio   the kernel's speed over pixman's own operator for the mode, where it has one
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifdef KESTO_HAVE_PIXMAN
#include <pixman.h>
#endif

#include "graphics/graphics_state.hpp"
#include "graphics/pixel_kernels.hpp"

namespace {

using namespace kesto::graphics;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr size_t kRowBytes = 4 * kWidth;

const char* SetName(KernelSet set)
{
    switch (set) {
    case KernelSet::Reference:
        return "reference";
    case KernelSet::Sse2:
        return "sse2";
    case KernelSet::Avx2:
        return "avx2";
    case KernelSet::Avx512:
        return "avx512";
    }
    return "?";
}

const char* const kModeNames[kBlendModeCount] = { "normal", "add", "subtract", "multiply", "divide", "screen",
    "lighten", "darken", "difference", "exclusion", "overlay", "color_dodge", "color_burn", "linear_burn",
    "hard_light", "soft_light", "vivid_light", "linear_light", "pin_light" };

#ifdef KESTO_HAVE_PIXMAN
// pixman's operator for the same blend, where it has one; its arithmetic (premultiplied
// alpha, rounded division by 255) differs from ours, so only the speed compares.
pixman_op_t PixmanOperator(int mode)
{
    switch (mode) {
    case kBlendNormal:
        return PIXMAN_OP_OVER;
    case kBlendAdd:
        return PIXMAN_OP_ADD;
    case kBlendMultiply:
        return PIXMAN_OP_MULTIPLY;
    case kBlendScreen:
        return PIXMAN_OP_SCREEN;
    case kBlendLighten:
        return PIXMAN_OP_LIGHTEN;
    case kBlendDarken:
        return PIXMAN_OP_DARKEN;
    case kBlendDifference:
        return PIXMAN_OP_DIFFERENCE;
    case kBlendExclusion:
        return PIXMAN_OP_EXCLUSION;
    case kBlendOverlay:
        return PIXMAN_OP_OVERLAY;
    case kBlendColorDodge:
        return PIXMAN_OP_COLOR_DODGE;
    case kBlendColorBurn:
        return PIXMAN_OP_COLOR_BURN;
    case kBlendHardLight:
        return PIXMAN_OP_HARD_LIGHT;
    case kBlendSoftLight:
        return PIXMAN_OP_SOFT_LIGHT;
    default:
        return PIXMAN_OP_CLEAR;
    }
}
#endif

struct Frame {
    std::vector<uint32_t> dst;
    std::vector<uint32_t> src;
    std::vector<uint32_t> copy;

    Frame()
        : dst(static_cast<size_t>(kWidth) * kHeight)
        , src(dst.size())
        , copy(dst.size())
    {
        std::mt19937 random(1);
        for (size_t i = 0; i < dst.size(); ++i) {
            dst[i] = random() | 0xFF000000u;
            // A sprite-like source: mostly opaque or clear, some edge pixels in between.
            const uint32_t kind = random() % 8;
            const uint32_t alpha = kind < 4 ? 255 : kind < 7 ? 0 : random() & 255;
            src[i] = (random() & 0x00FFFFFFu) | alpha << 24;
        }
    }
    uint8_t* DstRow(int y)
    {
        return reinterpret_cast<uint8_t*>(dst.data() + static_cast<size_t>(y) * kWidth);
    }
    const uint8_t* SrcRow(int y) const
    {
        return reinterpret_cast<const uint8_t*>(src.data() + static_cast<size_t>(y) * kWidth);
    }
    uint8_t* CopyRow(int y)
    {
        return reinterpret_cast<uint8_t*>(copy.data() + static_cast<size_t>(y) * kWidth);
    }
};

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// kernel: -2 BlendSourceAlpha, -1 SourceOver, 0 ... 18 the blend mode (source alpha, full).
void BM_Kernel(benchmark::State& state, KernelSet set, int kernel)
{
    const KernelTables tables = KernelTablesFor(set);
    Frame frame;
    RowKernel row = nullptr;
    ScaledRowKernel blend = nullptr;
    if (kernel == -2) {
        row = tables.primitives.BlendSourceAlpha;
    } else if (kernel == -1) {
        row = tables.primitives.SourceOver;
    } else {
        blend = tables.blend.rows[kCategorySourceAlpha][kernel][kVariantFull];
    }
#ifdef KESTO_HAVE_PIXMAN
    const pixman_op_t op = kernel < 0 ? PIXMAN_OP_OVER : PixmanOperator(kernel);
    // The yardstick for every kernel is OVER; a mode's own operator is timed besides.
    const bool withOwnOperator = op != PIXMAN_OP_CLEAR && op != PIXMAN_OP_OVER;
    std::vector<uint32_t> pixmanDst = frame.dst;
    // BlendSourceAlpha keeps the destination's alpha, like pixman onto an image without alpha.
    pixman_image_t* pixmanTarget = pixman_image_create_bits(kernel == -1 ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8,
        kWidth, kHeight, pixmanDst.data(), static_cast<int>(kRowBytes));
    pixman_image_t* pixmanSource = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, kWidth, kHeight, frame.src.data(), static_cast<int>(kRowBytes));
#endif
    constexpr double kNone = 1e30;
    double ours = kNone;
    double copies = kNone;
    double pixman = kNone;
    double pixmanOwn = kNone;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int y = 0; y < kHeight; ++y) {
            if (row != nullptr) {
                row(frame.DstRow(y), frame.SrcRow(y), kRowBytes);
            } else {
                blend(frame.DstRow(y), frame.SrcRow(y), 256, kRowBytes);
            }
        }
        const auto kernelDone = Clock::now();
        for (int y = 0; y < kHeight; ++y) {
            std::memcpy(frame.CopyRow(y), frame.SrcRow(y), kRowBytes);
        }
        const auto copyDone = Clock::now();
        benchmark::DoNotOptimize(frame.dst.data());
        benchmark::DoNotOptimize(frame.copy.data());
        ours = std::min(ours, Seconds(start, kernelDone));
        copies = std::min(copies, Seconds(kernelDone, copyDone));
        state.SetIterationTime(Seconds(start, kernelDone));
#ifdef KESTO_HAVE_PIXMAN
        const auto pixmanStart = Clock::now();
        pixman_image_composite32(
            PIXMAN_OP_OVER, pixmanSource, nullptr, pixmanTarget, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        const auto pixmanDone = Clock::now();
        pixman = std::min(pixman, Seconds(pixmanStart, pixmanDone));
        benchmark::DoNotOptimize(pixmanDst.data());
        if (withOwnOperator) {
            pixman_image_composite32(
                op, pixmanSource, nullptr, pixmanTarget, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
            pixmanOwn = std::min(pixmanOwn, Seconds(pixmanDone, Clock::now()));
            benchmark::DoNotOptimize(pixmanDst.data());
        }
#endif
    }
    state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * kWidth * kHeight));
    if (ours < kNone) {
        state.counters["MPix_per_s"] = static_cast<double>(kWidth) * kHeight / ours / 1e6;
        state.counters["memcpy_ratio"] = copies / ours;
    }
    if (pixman < kNone && ours < kNone) {
        state.counters["pixman_ratio"] = pixman / ours;
    }
    if (pixmanOwn < kNone && ours < kNone) {
        state.counters["pixman_op_ratio"] = pixmanOwn / ours;
    }
#ifdef KESTO_HAVE_PIXMAN
    pixman_image_unref(pixmanTarget);
    pixman_image_unref(pixmanSource);
#endif
}

// One benchmark per kernel and set, named kernels/<set>/<kernel>.
const bool kRegistered = [] {
    KernelSet sets[kKernelSetCount];
    const int count = AvailableKernelSets(ProbeProcessor(), sets);
    for (int s = 0; s < count; ++s) {
        const KernelSet set = sets[s];
        for (int kernel = -2; kernel < kBlendModeCount; ++kernel) {
            const std::string name = std::string("kernels/") + SetName(set) + "/"
                + (kernel == -2        ? "BlendSourceAlpha"
                        : kernel == -1 ? "SourceOver"
                                       : kModeNames[kernel]);
            benchmark::RegisterBenchmark(
                name.c_str(), [set, kernel](benchmark::State& state) { BM_Kernel(state, set, kernel); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

} // namespace
