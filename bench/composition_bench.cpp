// Frame time of composing a 1280 x 720 scene of eight full-screen layers with alpha, on one and
// on two pixel workers, against copying the same eight pictures with memcpy in the same run.
#include <benchmark/benchmark.h>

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

    explicit BenchScene(int workers)
    {
        // The fastest kernel set this processor runs, as start-up would choose.
        KernelSet sets[3];
        const int count = AvailableKernelSets(ProbeProcessor(), sets);
        const KernelTables tables = KernelTablesFor(sets[count - 1]);
        graphics.kernelSet = sets[count - 1];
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

void BM_ComposeEightAlphaLayers(benchmark::State& state)
{
    BenchScene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        MarkLayerDirty(scene.root);
        ComposeGroup(scene.graphics, scene.layers, scene.report, scene.root, 0);
        ResetChangeRecords(scene.layers);
        benchmark::DoNotOptimize(LayerOf(scene.root)->image.Row(0)[0]);
    }
    state.counters["workers"] = static_cast<double>(WorkerCount(scene.graphics));
    state.SetBytesProcessed(state.iterations() * int64_t { kLayers } * kWidth * kHeight * 4);
}
BENCHMARK(BM_ComposeEightAlphaLayers)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same bytes moved by memcpy, layer after layer, on one thread.
void BM_CopyEightLayersReference(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(kWidth) * kHeight;
    std::vector<uint32_t> target(count);
    std::vector<std::vector<uint32_t>> layers(kLayers, std::vector<uint32_t>(count, 0x80808080u));
    for (auto _ : state) {
        for (const auto& layer : layers) {
            std::memcpy(target.data(), layer.data(), count * 4);
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t { kLayers } * kWidth * kHeight * 4);
}
BENCHMARK(BM_CopyEightLayersReference)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace kesto::graphics
