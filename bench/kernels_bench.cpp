// Pixel kernels on rows 1280 pixels wide, row by row as composition calls them: BlendSourceAlpha,
// SourceOver and the 19 blend modes in their source-alpha, full-opacity form, for every kernel
// set this processor runs. Each iteration also copies the same rows with memcpy and composites
// them with pixman's OVER (and, where pixman has a like operator, with that one), so the
// counters compare speeds measured in the same run on the same data. Every kernel runs on two
// working sets:
//   .../in_cache    32 rows (160 KB per image; source, destination, pixman's destination and
//                   the copy's target together 640 KB) that stay in this machine's 2 MB L2
//                   cache: the kernel's own cost, as composition sees it when it walks a band
//                   in cache-sized chunks.
//   .../full_frame  the 720 rows of a 1280 x 720 frame (3.7 MB per image), far larger than L2:
//                   bounded by memory bandwidth, so every kernel that is cheap enough reaches
//                   the same speed as memcpy and the ratios to pixman shrink toward 1.
// The machine may be shared, so each figure is taken from the fastest iteration of its part (a
// busy neighbour only ever slows a part):
//   MPix_per_s        megapixels per second of the kernel
//   ns_per_pixel      the kernel's time per pixel; pixman_ns_per_pixel the same for pixman OVER
//   memcpy_ratio      the kernel's speed as a fraction of memcpy's over the same bytes
//   pixman_ratio      the kernel's speed over pixman's OVER of the same rows (above 1: faster)
//   pixman_op_ratio   the kernel's speed over pixman's own operator for the mode, where it has one
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifdef KESTO_HAVE_PIXMAN
#include <pixman.h>
#endif

#include "graphics/graphics_state.hpp"
#include "graphics/layer_image.hpp"
#include "graphics/pixel_kernels.hpp"

namespace {

using namespace kesto::graphics;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kFrameRows = 720;
// Four images of this many rows fit in L2 with room to spare.
constexpr int kCacheRows = 32;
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

// Laid out as the engine lays out an image: each buffer a pixel block starting on a cache line.
struct Frame {
    PixelBuffer dst;
    PixelBuffer src;
    PixelBuffer copy;
    size_t count;

    explicit Frame(int rows)
        : count(static_cast<size_t>(kWidth) * static_cast<size_t>(rows))
    {
        if (!dst.Resize(count) || !src.Resize(count) || !copy.Resize(count)) {
            std::abort();
        }
        std::memset(copy.data(), 0, count * sizeof(uint32_t));
        std::mt19937 random(1);
        for (size_t i = 0; i < count; ++i) {
            dst.data()[i] = random() | 0xFF000000u;
            // A sprite-like source: mostly opaque or clear, some edge pixels in between.
            const uint32_t kind = random() % 8;
            const uint32_t alpha = kind < 4 ? 255 : kind < 7 ? 0 : random() & 255;
            src.data()[i] = (random() & 0x00FFFFFFu) | alpha << 24;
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
void BM_Kernel(benchmark::State& state, KernelSet set, int kernel, int height)
{
    const KernelTables tables = KernelTablesFor(set);
    Frame frame(height);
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
    PixelBuffer pixmanDst;
    if (!pixmanDst.Resize(frame.count)) {
        std::abort();
    }
    std::memcpy(pixmanDst.data(), frame.dst.data(), frame.count * sizeof(uint32_t));
    // BlendSourceAlpha keeps the destination's alpha, like pixman onto an image without alpha.
    pixman_image_t* pixmanTarget = pixman_image_create_bits(kernel == -1 ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8,
        kWidth, height, pixmanDst.data(), static_cast<int>(kRowBytes));
    pixman_image_t* pixmanSource = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, kWidth, height, frame.src.data(), static_cast<int>(kRowBytes));
#endif
    constexpr double kNone = 1e30;
    double ours = kNone;
    double copies = kNone;
    double pixman = kNone;
    double pixmanOwn = kNone;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int y = 0; y < height; ++y) {
            if (row != nullptr) {
                row(frame.DstRow(y), frame.SrcRow(y), kRowBytes);
            } else {
                blend(frame.DstRow(y), frame.SrcRow(y), 256, kRowBytes);
            }
        }
        const auto kernelDone = Clock::now();
        for (int y = 0; y < height; ++y) {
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
            PIXMAN_OP_OVER, pixmanSource, nullptr, pixmanTarget, 0, 0, 0, 0, 0, 0, kWidth, height);
        const auto pixmanDone = Clock::now();
        pixman = std::min(pixman, Seconds(pixmanStart, pixmanDone));
        benchmark::DoNotOptimize(pixmanDst.data());
        if (withOwnOperator) {
            pixman_image_composite32(
                op, pixmanSource, nullptr, pixmanTarget, 0, 0, 0, 0, 0, 0, kWidth, height);
            pixmanOwn = std::min(pixmanOwn, Seconds(pixmanDone, Clock::now()));
            benchmark::DoNotOptimize(pixmanDst.data());
        }
#endif
    }
    const double pixels = static_cast<double>(kWidth) * height;
    state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * pixels));
    if (ours < kNone) {
        state.counters["MPix_per_s"] = pixels / ours / 1e6;
        state.counters["ns_per_pixel"] = 1e9 * ours / pixels;
        state.counters["memcpy_ratio"] = copies / ours;
    }
    if (pixman < kNone && ours < kNone) {
        state.counters["pixman_ns_per_pixel"] = 1e9 * pixman / pixels;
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

// One benchmark per kernel, set and working set, named kernels/<set>/<kernel>/in_cache and
// kernels/<set>/<kernel>/full_frame.
const bool kRegistered = [] {
    KernelSet sets[kKernelSetCount];
    const int count = AvailableKernelSets(ProbeProcessor(), sets);
    for (int s = 0; s < count; ++s) {
        const KernelSet set = sets[s];
        for (int kernel = -2; kernel < kBlendModeCount; ++kernel) {
            for (const int rows : { kCacheRows, kFrameRows }) {
                const std::string name = std::string("kernels/") + SetName(set) + "/"
                    + (kernel == -2        ? "BlendSourceAlpha"
                            : kernel == -1 ? "SourceOver"
                                           : kModeNames[kernel])
                    + (rows == kCacheRows ? "/in_cache" : "/full_frame");
                benchmark::RegisterBenchmark(name.c_str(),
                    [set, kernel, rows](benchmark::State& state) { BM_Kernel(state, set, kernel, rows); })
                    ->UseManualTime()
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    return true;
}();

} // namespace
