// Frame time of composing a 1280 x 720 scene of eight full-screen layers with alpha, on one and
// on two pixel workers and with every kernel set this processor runs, against copying one
// full frame with memcpy in the same run:
//   memcpy_frames   the composition's time in full-frame copies (lower is better)
//   ms_per_frame    the composition's time per frame
// The machine may be shared, so both figures come from the fastest iteration of each part.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/error_report.hpp"
#include "base/object_tree.hpp"
#include "graphics/composition.hpp"
#include "graphics/graphics_state.hpp"
#include "graphics/layer.hpp"
#include "graphics/layer_store.hpp"
#include "graphics/workers.hpp"
#include "resources/file_access.hpp"

namespace kesto::graphics {
namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr int kLayers = 8;

struct BenchScene {
    GraphicsState graphics;
    LayerStore layers;
    base::ReportState report;
    resources::ResourceStore resources;
    base::ObjectNode* root = nullptr;

    BenchScene(KernelSet set, int workers)
    {
        const KernelTables tables = KernelTablesFor(set);
        graphics.kernelSet = set;
        graphics.kernels = tables.primitives;
        graphics.blendKernels = tables.blend;
        CreateWindowLayers(layers, report, resources, kWidth, kHeight);
        root = WindowRootNode(layers, 0);
        std::mt19937 random(7);
        for (int i = 0; i < kLayers; ++i) {
            auto* node
                = base::CreateChild(report, layers.Tree(), root, "L" + std::to_string(i), false, i + 1);
            LayerRecord* layer = NewLayerRecord(layers, report, node);
            ResizeLayerImage(report, resources, layer->image, kWidth, kHeight, std::nullopt);
            layer->image.hasAlpha = true;
            uint32_t* pixels = layer->image.Row(0);
            for (size_t p = 0; p < static_cast<size_t>(kWidth) * kHeight; ++p) {
                pixels[p] = random();
            }
        }
        StartWorkers(graphics, workers);
    }

    ~BenchScene() { StopWorkers(graphics); }
};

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

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_ComposeEightAlphaLayers(benchmark::State& state, KernelSet set, int workers)
{
    using Clock = std::chrono::steady_clock;
    BenchScene scene(set, workers);
    // The yardstick: one full frame copied by memcpy, timed in every iteration beside the
    // composition, so both see the same machine load.
    const size_t count = static_cast<size_t>(kWidth) * kHeight;
    std::vector<uint32_t> copyTarget(count);
    const uint32_t* copySource = LayerOf(scene.root->firstChild)->image.Row(0);
    double composing = 1e30;
    double copying = 1e30;
    for (auto _ : state) {
        const auto start = Clock::now();
        MarkLayerDirty(scene.root);
        ComposeGroup(scene.graphics, scene.layers, scene.report, scene.root, 0);
        ResetChangeRecords(scene.layers);
        benchmark::DoNotOptimize(LayerOf(scene.root)->image.Row(0)[0]);
        const auto composed = Clock::now();
        std::memcpy(copyTarget.data(), copySource, count * 4);
        benchmark::DoNotOptimize(copyTarget.data());
        benchmark::ClobberMemory();
        const auto copied = Clock::now();
        composing = std::min(composing, Seconds(composed - start));
        copying = std::min(copying, Seconds(copied - composed));
        state.SetIterationTime(Seconds(composed - start));
    }
    state.counters["workers"] = static_cast<double>(WorkerCount(scene.graphics));
    state.counters["ms_per_frame"] = 1e3 * composing;
    state.counters["memcpy_frames"] = composing / copying;
    state.SetBytesProcessed(state.iterations() * int64_t { kLayers } * kWidth * kHeight * 4);
}

// composition/<set>/workers:<n>
const bool kRegistered = [] {
    KernelSet sets[kKernelSetCount];
    const int count = AvailableKernelSets(ProbeProcessor(), sets);
    for (int s = 0; s < count; ++s) {
        for (const int workers : { 1, 2 }) {
            const KernelSet set = sets[s];
            const std::string name
                = std::string("composition/") + SetName(set) + "/workers:" + std::to_string(workers);
            benchmark::RegisterBenchmark(name.c_str(),
                [set, workers](benchmark::State& state) { BM_ComposeEightAlphaLayers(state, set, workers); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
        }
    }
    return true;
}();

} // namespace
} // namespace kesto::graphics
