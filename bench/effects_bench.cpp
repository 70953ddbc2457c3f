// The layer-edit filters on pictures of a game's size: the box blur of radius 8 over 1280 x 720,
// and bilinear and Lanczos resampling from 1280 x 720 to 1920 x 1080 and back. Each iteration
// also copies a picture of the output's size with memcpy; the counter "ratio_to_memcpy" is the
// filter's time over that copy's, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/effects.hpp"
#include "graphics/graphics_state.hpp"
#include "graphics/resampling.hpp"
#include "graphics/scaling.hpp"
#include "graphics/workers.hpp"

namespace kesto::graphics {
namespace {

using Clock = std::chrono::steady_clock;

// A picture with the spare row and pixel a layer buffer has (the bilinear scaler reads them).
std::vector<uint32_t> RandomPicture(int32_t width, int32_t height)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height + 1) + 1, 0);
    std::mt19937 random(3);
    for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); ++i) {
        pixels[i] = random();
    }
    return pixels;
}

// Runs `filter` and a memcpy of outCount pixels per iteration, timing the filter alone.
template <typename Filter> void MeasureAgainstCopy(benchmark::State& state, size_t outCount, Filter filter)
{
    std::vector<uint32_t> copySource(outCount, 0x80808080u);
    std::vector<uint32_t> copyTarget(outCount);
    double filterSeconds = 0;
    double copySeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        filter();
        const auto middle = Clock::now();
        std::memcpy(copyTarget.data(), copySource.data(), outCount * sizeof(uint32_t));
        benchmark::DoNotOptimize(copyTarget.data());
        benchmark::ClobberMemory();
        const auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(middle - start).count();
        filterSeconds += seconds;
        copySeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(seconds);
    }
    state.counters["ratio_to_memcpy"] = copySeconds > 0 ? filterSeconds / copySeconds : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(outCount * 4));
}

// Arg 0: the reference form, 1: the fast form.
void BM_BlurRadius8(benchmark::State& state)
{
    const std::vector<uint32_t> picture = RandomPicture(1280, 720);
    const PixelView view { picture.data(), 1280, 720 };
    const PixelArea area { 0, 0, 1279, 719 };
    std::vector<uint32_t> out(1280 * 720);
    const bool fast = state.range(0) == 1;
    MeasureAgainstCopy(state, out.size(), [&] {
        if (fast) {
            BlurAreaFast(out.data(), view, area, 8, true);
        } else {
            BlurArea(out.data(), view, area, 8, true);
        }
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_BlurRadius8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

struct Sizes {
    int32_t fromW;
    int32_t fromH;
    int32_t toW;
    int32_t toH;
};

Sizes SizesOf(int64_t direction)
{
    return direction == 0 ? Sizes { 1280, 720, 1920, 1080 } : Sizes { 1920, 1080, 1280, 720 };
}

// Arg 0: 1280 x 720 up to 1920 x 1080; 1: back down. Banded over two pixel workers, as the
// engine runs it.
void BM_ResampleBilinear(benchmark::State& state)
{
    const Sizes sizes = SizesOf(state.range(0));
    GraphicsState graphics;
    graphics.kernelSet = KernelSet::Sse2;
    StartWorkers(graphics, 2);
    const std::vector<uint32_t> picture = RandomPicture(sizes.fromW, sizes.fromH);
    std::vector<uint32_t> out(static_cast<size_t>(sizes.toW) * static_cast<size_t>(sizes.toH));
    MeasureAgainstCopy(state, out.size(), [&] {
        ScaleBilinear(graphics, out.data(), picture.data(), 0, 0, (sizes.fromW - 1) * 100,
            (sizes.fromH - 1) * 100, sizes.fromW, sizes.fromH, sizes.toW * 100, sizes.toH * 100);
        benchmark::DoNotOptimize(out.data());
    });
    StopWorkers(graphics);
}
BENCHMARK(BM_ResampleBilinear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// Arg 0: up, 1: down; the fast form with the weights looked up per fraction.
void BM_ResampleLanczos(benchmark::State& state)
{
    const Sizes sizes = SizesOf(state.range(0));
    const std::vector<uint32_t> picture = RandomPicture(sizes.fromW, sizes.fromH);
    const PixelView view { picture.data(), sizes.fromW, sizes.fromH };
    const SourceRect rect { 0, 0, sizes.fromW - 1, sizes.fromH - 1 };
    std::vector<uint32_t> out(static_cast<size_t>(sizes.toW) * static_cast<size_t>(sizes.toH));
    MeasureAgainstCopy(state, out.size(), [&] {
        ResampleLanczosFast(out.data(), sizes.toW, sizes.toH, view, rect);
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_ResampleLanczos)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
} // namespace kesto::graphics
