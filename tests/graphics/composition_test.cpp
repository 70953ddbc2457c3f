/*
 * Tests layer composition and the code around it: how rows are split into bands for the worker
 * threads, dirty-area marking, composing children into a window root with opacity, masks and
 * nested groups, mask weight tables, the scalers, and presenting through a headless backend. The
 * Scene fixture builds one window's layer tree and adds solid-colour children. Most tests follow
 * the same order: mark what changed, call Compose, read root pixels, then Reset so the next case
 * starts with no dirty marks. One test checks banded drawing across kernel sets and worker counts
 * against drawing each layer with the reference kernels. The last tests decode the PNGs captured
 * by the headless backend and run a whole game in process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "base/object_tree.hpp"
#include "engine/engine.hpp"
#include "graphics/composition.hpp"
#include "graphics/image_decoding.hpp"
#include "graphics/layer.hpp"
#include "graphics/layer_store.hpp"
#include "graphics/scaling.hpp"
#include "graphics/workers.hpp"
#include "platform/files.hpp"
#include "support/game_run.hpp"
#include "support/script_builders.hpp"
#include "support/temp_folder.hpp"

namespace kesto::graphics {
namespace {
using namespace base;
using namespace formats;

// Solid colours whose top byte is alpha at 255; the tests read the top byte as alpha, as with the
// 0x80FF0000 layer further down.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
// Written into the root before composing, so any pixel the composer did not touch still holds it.
constexpr uint32_t kSentinel = 0x12345678u;

// The graphics records of one scene, with no engine around them: a graphics tree whose "W0"
// is the main window's root layer of the given size, cleared and with nothing dirty, so each
// test marks only what it means to. The headless backend is the window system presented to.
struct Scene {
    // Headless backend created first by the constructor; the error text it fills is not checked.
    std::unique_ptr<platform::Backend> backend;
    GraphicsState graphics;
    LayerStore layers;
    base::ReportState report;
    resources::ResourceStore resources;
    // Root layer node of window 0, taken from the window layers once they exist.
    base::ObjectNode* root = nullptr;

    // Creates the window layers and expects 0, takes window 0's root, then resets the change
    // records so creation leaves nothing marked.
    explicit Scene(int32_t width, int32_t height, platform::HeadlessOptions options = {})
    {
        std::string error;
        backend = platform::CreateHeadlessBackend(options, error);
        EXPECT_EQ(CreateWindowLayers(layers, report, resources, width, height), 0);
        root = WindowRootNode(layers, 0);
        ResetChangeRecords(layers);
    }

    LayerRecord& Root() const { return *LayerOf(root); }
    int Compose() { return ComposeGroup(graphics, layers, report, root, 0); }
    void Reset() { ResetChangeRecords(layers); }

    // A child of parent filled with one colour.
    base::ObjectNode* Add(base::ObjectNode* parent, const char* name, int64_t x, int64_t y, int32_t width,
        int32_t height, uint32_t colour, bool group = false)
    {
        // Static, so it is shared by every Scene in the process; each Add takes a larger key, and
        // the tests treat later-added children as drawn above earlier ones.
        static int64_t orderKey = 0;
        auto* node = base::CreateChild(report, layers.Tree(), parent, name, group, ++orderKey);
        LayerRecord* layer = NewLayerRecord(layers, report, node);
        EXPECT_TRUE(ResizeLayerImage(report, resources, layer->image, width, height, std::nullopt));
        // Writes width * height pixels from row 0 as one run, which relies on the image's rows
        // lying back to back.
        std::fill(layer->image.Row(0), layer->image.Row(0) + static_cast<size_t>(width) * height, colour);
        layer->x = x;
        layer->y = y;
        return node;
    }

    // No bounds check: x and y must lie inside the layer's image.
    uint32_t At(const LayerRecord& layer, int32_t x, int32_t y) const { return layer.image.Row(y)[x]; }
};

// BandOf gives each worker rows / workers rows and the last one the remainder. For example, 5 rows
// over 2 workers gives 0..2 and 2..5, and 2 rows over 3 workers gives two empty bands at 10 and
// then 10..12.
TEST(WorkerBands, SplitsRowsWithTheRemainderOnTheLastWorker)
{
    struct Case {
        int32_t workers, first, end;
        std::vector<Band> bands;
    };
    const Case cases[] = {
        { 2, 0, 5, { { 0, 2 }, { 2, 5 } } },
        { 1, 3, 9, { { 3, 9 } } },
        { 3, 10, 12, { { 10, 10 }, { 10, 10 }, { 10, 12 } } },
        { 4, 0, 8, { { 0, 2 }, { 2, 4 }, { 4, 6 }, { 6, 8 } } },
    };
    for (const auto& c : cases) {
        for (int32_t m = 0; m < c.workers; ++m) {
            const Band band = BandOf(m, c.workers, c.first, c.end);
            EXPECT_EQ(band.firstRow, c.bands[static_cast<size_t>(m)].firstRow)
                << c.workers << " workers, " << m;
            EXPECT_EQ(band.endRow, c.bands[static_cast<size_t>(m)].endRow) << c.workers << " workers, " << m;
        }
    }
}

// Records which thread handled each row; the lock is needed because bands run at the same time.
struct RowLog {
    std::mutex lock;
    std::vector<std::pair<std::thread::id, int32_t>> rows;
};

// Matches the band callback form: the job's parameter pointer and a half-open row range. The
// const_cast is needed because the job hands the pointer over as const.
void LogBand(const void* parameters, int32_t firstRow, int32_t endRow)
{
    auto& log = *static_cast<RowLog*>(const_cast<void*>(parameters));
    std::lock_guard guard(log.lock);
    for (int32_t row = firstRow; row < endRow; ++row) {
        log.rows.emplace_back(std::this_thread::get_id(), row);
    }
}

// Repeated 50 times so a racy band assignment would show up. Rows 0..1 must share one thread, rows
// 2..4 another, and neither may be the calling thread.
TEST(WorkerBands, TwoWorkerThreadsRunFiveRowsAsTwoAndThree)
{
    GraphicsState state;
    StartWorkers(state, 2);
    ASSERT_EQ(WorkerCount(state), 2);
    for (int job = 0; job < 50; ++job) {
        RowLog log;
        RunJob(state, kJobNearestScale, 0, 5, LogBand, &log);
        ASSERT_EQ(log.rows.size(), 5u);
        // Sorted by row because the order of log entries depends on thread timing.
        std::sort(log.rows.begin(), log.rows.end(), [](auto& a, auto& b) { return a.second < b.second; });
        for (int32_t row = 0; row < 5; ++row) {
            EXPECT_EQ(log.rows[static_cast<size_t>(row)].second, row);
        }
        EXPECT_EQ(log.rows[0].first, log.rows[1].first);
        EXPECT_EQ(log.rows[2].first, log.rows[4].first);
        EXPECT_NE(log.rows[1].first, log.rows[2].first);
        EXPECT_NE(log.rows[0].first, std::this_thread::get_id());
    }
    StopWorkers(state);
    // After stopping, the count falls back to 1, not 0.
    EXPECT_EQ(WorkerCount(state), 1);
}

// On a 4 x 4 root, "a" at (-1, -1) with size 2 x 2 overlaps only pixel (0, 0). "b" starts at x =
// 4, one past the last column, and "c" spans y = -2..-1, so neither reaches the root.
TEST(DirtyMarking, NegativePositionsClipAndLayersOutsideMarkNothing)
{
    Scene scene(4, 4);
    auto* inside = scene.Add(scene.root, "a", -1, -1, 2, 2, kRed);
    auto* outside = scene.Add(scene.root, "b", 4, 0, 2, 2, kGreen);
    auto* above = scene.Add(scene.root, "c", 0, -2, 2, 2, kGreen);

    MarkAreaDirty(outside);
    MarkAreaDirty(above);
    EXPECT_FALSE(scene.Root().changedThisFrame);
    EXPECT_FALSE(scene.Root().dirty);

    MarkAreaDirty(inside);
    EXPECT_TRUE(scene.Root().changedThisFrame);
    EXPECT_TRUE(scene.Root().dirty);
    // The dirty box keeps the unclamped -1, and its maxima are inclusive: -1 + 2 - 1 = 0.
    EXPECT_EQ(scene.Root().dirtyMinX, -1);
    EXPECT_EQ(scene.Root().dirtyMaxY, 0);

    // 16 = 4 * 4 root pixels.
    std::fill(scene.Root().image.Row(0), scene.Root().image.Row(0) + 16, kSentinel);
    ASSERT_EQ(scene.Compose(), 0);
    EXPECT_EQ(scene.At(scene.Root(), 0, 0), kRed);
    EXPECT_EQ(scene.At(scene.Root(), 1, 0), kSentinel) << "only the clamped dirty pixel is composed";
    // The change box, unlike the dirty box, is clamped to the root, so it is just column 0.
    EXPECT_EQ(scene.Root().changeMinX, 0);
    EXPECT_EQ(scene.Root().changeMaxX, 0);

    // Moving marks the old and the new place; the union is composed.
    MarkAreaDirty(inside);
    LayerOf(inside)->x = 2;
    LayerOf(inside)->y = 2;
    MarkAreaDirty(inside);
    ASSERT_EQ(scene.Compose(), 0);
    // Nothing lies under the old place any more, so the composer clears it to 0.
    EXPECT_EQ(scene.At(scene.Root(), 0, 0), 0u) << "the old place is cleared";
    EXPECT_EQ(scene.At(scene.Root(), 3, 3), kRed);
    EXPECT_EQ(scene.At(scene.Root(), 2, 2), kRed);

    // Reset empties the dirty flag, the count and the change box, putting the box's minimum back
    // to its reset constant.
    scene.Reset();
    EXPECT_FALSE(scene.Root().dirty);
    EXPECT_FALSE(scene.Root().changedThisFrame);
    EXPECT_EQ(scene.Root().dirtyCount, 0);
    EXPECT_EQ(scene.Root().changeMinX, kChangeMinimumReset);
}

// Counts calls to the zeroing kernel; atomic because the kernel could be called from several
// threads.
std::atomic<int> zeroedRows { 0 };

void CountingZeroBytes(uint8_t* dst, size_t n)
{
    ++zeroedRows;
    std::memset(dst, 0, n);
}

TEST(Composition, OpaqueCoveringChildHidesWhatLiesBelowWithoutClearing)
{
    Scene scene(4, 3);
    // With this kernel installed, the test sees how many rows the composer cleared: 0 when a layer
    // covers the root, 3 (one per row of the 4 x 3 root) when none does.
    scene.graphics.kernels.ZeroBytes = CountingZeroBytes;
    // Opaque pixels but flagged with alpha, so it never counts as covering.
    auto* hidden = scene.Add(scene.root, "hidden", 0, 0, 4, 3, kGreen);
    LayerOf(hidden)->image.hasAlpha = true;
    // Covers the whole root and is added after "hidden", so it is drawn above it; at full opacity
    // and without alpha it hides everything below.
    auto* background = scene.Add(scene.root, "bg", 0, 0, 4, 3, kBlue);
    // A 1 x 1 half-alpha red dot at (1, 1), drawn over whatever the case leaves there.
    auto* top = scene.Add(scene.root, "top", 1, 1, 1, 1, 0x80FF0000u);
    LayerOf(top)->image.hasAlpha = true;

    struct Case {
        const char* what;
        bool backgroundOpaque;
        int zeroed;
        uint32_t corner;
    };
    const Case cases[] = {
        { "opaque background", true, 0, kBlue },
        // Half opacity: nothing covers, so the area is cleared (alpha 0, which the alpha layer
        // keeps) and the green layer shows through: every byte moves half-way to blue's.
        { "translucent background", false, 3, 0x7F007F7Fu },
    };
    for (const auto& c : cases) {
        zeroedRows = 0;
        // 256 is full opacity; 128 halves the background, so it no longer covers.
        LayerOf(background)->opacity = c.backgroundOpaque ? 256 : 128;
        MarkLayerDirty(scene.root);
        ASSERT_EQ(scene.Compose(), 0) << c.what;
        EXPECT_EQ(zeroedRows.load(), c.zeroed) << c.what;
        EXPECT_EQ(scene.At(scene.Root(), 0, 0), c.corner) << c.what;
        // The top layer's alpha 0x80 moves the colour half-way (by sA + 1 = 129 / 256).
        const uint32_t under = c.corner;
        // Expected red byte at (1, 1), taking the pixel under the dot to equal the corner. With
        // red 0 below, 0 + (255 * 129 >> 8) = 128 in both cases.
        const uint32_t red = (under >> 16 & 255) + (((255 - static_cast<int>(under >> 16 & 255)) * 129) >> 8);
        EXPECT_EQ(scene.At(scene.Root(), 1, 1) >> 16 & 255, red) << c.what;
        scene.Reset();
    }
    (void)hidden;
}

TEST(Composition, MaskProgressZeroHidesAndFullDrawsWithoutTheMask)
{
    Scene scene(4, 1);
    auto* base = scene.Add(scene.root, "base", 0, 0, 4, 1, kBlue);
    auto* masked = scene.Add(scene.root, "masked", 0, 0, 4, 1, kRed);
    auto* mask = scene.Add(scene.root, "mask", 0, 0, 4, 1, 0);
    // The mask layer is hidden, so it only shapes "masked" and is never drawn itself.
    LayerOf(mask)->visible = 0;
    const uint8_t maskBytes[4] = { 0, 100, 128, 255 };
    for (int x = 0; x < 4; ++x) {
        // Each pixel gets a value 0..255, so only its lowest byte is non-zero.
        LayerOf(mask)->image.Row(0)[x] = maskBytes[x];
    }
    LayerOf(masked)->maskPath = "mask";
    // Softness 256 gives a hard step, as the weight test below shows at 127 and 128.
    LayerOf(masked)->maskSoftness = 256;

    struct Case {
        int32_t progress;
        std::array<uint32_t, 4> expected;
    };
    const Case cases[] = {
        { 0, { kBlue, kBlue, kBlue, kBlue } },
        { 256, { kRed, kRed, kRed, kRed } },
        // Hard edge at 128: mask bytes from 128 up take the layer wholly.
        { 128, { kBlue, kBlue, kRed, kRed } },
    };
    for (const auto& c : cases) {
        LayerOf(masked)->maskProgress = c.progress;
        MarkLayerDirty(scene.root);
        ASSERT_EQ(scene.Compose(), 0) << c.progress;
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(scene.At(scene.Root(), x, 0), c.expected[static_cast<size_t>(x)])
                << "progress " << c.progress << " x " << x;
        }
        scene.Reset();
    }
    // The valid cases must leave no reports.
    EXPECT_TRUE(scene.report.history.empty());

    // A mask of another size is refused with both names and sizes.
    ASSERT_TRUE(ResizeLayerImage(scene.report, scene.resources, LayerOf(mask)->image, 3, 1, std::nullopt));
    LayerOf(masked)->maskProgress = 100;
    MarkLayerDirty(scene.root);
    // Compose fails with -1, records a report and sets the stop flag.
    EXPECT_EQ(scene.Compose(), -1);
    ASSERT_FALSE(scene.report.history.empty());
    EXPECT_EQ(scene.report.history.back(), 100310);
    EXPECT_EQ(scene.report.stopFlag, 1);
    (void)base;
}

TEST(Composition, NestedGroupsAreComposedOpaque)
{
    Scene scene(2, 2);
    // A group one column wide at x = 1 of a 2 x 2 root; its leaf at (0, 1) inside it falls on root
    // pixel (1, 1).
    auto* group = scene.Add(scene.root, "g", 1, 0, 1, 2, 0, true);
    auto* leaf = scene.Add(group, "leaf", 0, 1, 1, 1, 0x40FF0000u);
    LayerOf(leaf)->image.hasAlpha = true;
    // Marking the leaf reaches its group and then the root.
    MarkAreaDirty(leaf);
    EXPECT_TRUE(LayerOf(group)->dirty);
    EXPECT_TRUE(scene.Root().dirty) << "marking reaches the root";
    ASSERT_EQ(scene.Compose(), 0);
    // After composing, the group's buffer carries no alpha flag, so it is copied over the root
    // rather than blended. That is why its alpha-0 pixel lands in the root unchanged, while the
    // root keeps its own alpha flag.
    EXPECT_FALSE(LayerOf(group)->image.hasAlpha);
    EXPECT_TRUE(scene.Root().image.hasAlpha);
    // The group's buffer was cleared to 0 and the leaf blended over it by sA + 1: 255 * 65 >> 8.
    EXPECT_EQ(scene.At(*LayerOf(group), 0, 1), 0x00400000u);
    EXPECT_EQ(scene.At(scene.Root(), 1, 1), 0x00400000u) << "drawn as an opaque copy";
}

// Arguments are progress, softness and opacity, and each of the 256 entries weighs one mask byte.
TEST(MaskWeights, HardAndSoftEdgesScaledByOpacity)
{
    MaskWeights weights {};
    BuildMaskWeights(weights, 128, 256, 256);
    // Progress 128 with softness 256 gives a hard step: 0 below byte 128 and the full 256 from it.
    EXPECT_EQ(weights[127], 0);
    EXPECT_EQ(weights[128], 256);
    BuildMaskWeights(weights, 256, 0, 128);
    EXPECT_EQ(weights[0], 128) << "softness 0: f = P, at or above 256 takes 256, halved by the opacity";
    BuildMaskWeights(weights, 100, 2, 256);
    // f = 100 + 1 * 100 - 256 + m: below zero for small m, with no lower bound.
    EXPECT_EQ(weights[0], -55);
    // The entries are not clamped at zero, as the negative value at index 0 shows.
    EXPECT_EQ(weights[255], 200);
}

// The curve is flat at 0 up to 26, rises from 27, maps 128 to itself and is flat at 255 from 230.
TEST(Scaling, SharpeningCurvePassesThroughTheMiddle)
{
    const auto& s = SharpeningCurve();
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[26], 0);
    EXPECT_EQ(s[27], 1);
    EXPECT_EQ(s[128], 128);
    EXPECT_EQ(s[230], 255);
    EXPECT_EQ(s[255], 255);
}

// A layer buffer of random pixels with the spare row and pixel kept at zero.
std::vector<uint32_t> RandomPicture(int32_t width, int32_t height, uint32_t seed)
{
    std::mt19937 random(seed);
    // For example, 7 x 5 gives 7 * 6 + 1 = 43 entries, of which the first 35 are random.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * (height + 1) + 1, 0);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        // Every byte of a 32-bit draw is random, the alpha byte included.
        pixels[i] = random();
    }
    return pixels;
}

// Layers drawn together in chunks of rows over the workers' bands give the same picture as
// drawing each layer over the whole area in turn with the reference kernels: clipped layers,
// blend modes, opacities, a layer without alpha and a masked one, over enough rows for several
// chunks per band, with every kernel set and with and without workers.
TEST(Composition, LayersDrawnTogetherInBandsMatchLayerByLayerDrawing)
{
    constexpr int32_t kW = 300;
    constexpr int32_t kH = 230;
    struct Placement {
        const char* name;
        int64_t x, y;
        int32_t width, height;
        bool alpha;
        uint8_t mode;
        int32_t opacity;
        bool masked;
    };
    // "b" and "e" start left of or above the root and get clipped. "c" and "f" have no alpha, "e"
    // has opacity 77, and "d" is masked by a layer of its own size.
    const Placement placements[] = {
        { "a", 0, 0, kW, kH, true, kBlendNormal, 256, false },
        { "b", -20, 30, 120, 150, true, kBlendMultiply, 200, false },
        { "c", 10, 100, kW, 90, false, kBlendOverlay, 256, false },
        { "d", 150, 50, 100, 170, true, kBlendScreen, 256, true },
        { "e", 40, -10, 200, 240, true, kBlendSoftLight, 77, false },
        { "f", 0, 120, kW, 110, false, kBlendColorBurn, 256, false },
    };
    KernelSet sets[kKernelSetCount];
    // Only the first and the last available kernel sets are tried; when just one is available,
    // both passes use it.
    const int setCount = AvailableKernelSets(ProbeProcessor(), sets);
    for (const int set : { 0, setCount - 1 }) {
        for (const int workers : { 0, 2 }) {
            Scene scene(kW, kH);
            // Installs the chosen set's primitive and blend tables in this scene, in place of the
            // defaults.
            const KernelTables tables = KernelTablesFor(sets[set]);
            scene.graphics.kernels = tables.primitives;
            scene.graphics.blendKernels = tables.blend;
            if (workers > 0) {
                StartWorkers(scene.graphics, workers);
            }
            std::vector<LayerRecord*> drawn;
            uint32_t seed = 11;
            for (const auto& p : placements) {
                auto* node = scene.Add(scene.root, p.name, p.x, p.y, p.width, p.height, 0);
                LayerRecord* layer = LayerOf(node);
                const auto picture = RandomPicture(p.width, p.height, ++seed);
                // Copies every element but the final spare one: the image rows plus the zero row
                // after them.
                std::copy(picture.begin(), picture.end() - 1, layer->image.Row(0));
                layer->image.hasAlpha = p.alpha;
                layer->blendMode = p.mode;
                layer->opacity = p.opacity;
                if (p.masked) {
                    layer->maskPath = "mask";
                    layer->maskProgress = 140;
                    layer->maskSoftness = 64;
                }
                drawn.push_back(layer);
            }
            // Added last and hidden, so it shapes "d" without being drawn; its 100 x 170 size
            // matches "d".
            auto* maskNode = scene.Add(scene.root, "mask", 0, 0, 100, 170, 0);
            LayerOf(maskNode)->visible = 0;
            const auto maskPicture = RandomPicture(100, 170, 99);
            std::copy(maskPicture.begin(), maskPicture.end() - 1, LayerOf(maskNode)->image.Row(0));

            // Layer by layer with the reference kernels over a cleared picture.
            const KernelTables reference = ReferenceKernelTables();
            // Starts cleared to 0, and the layers are blended in the same order they were added.
            std::vector<uint32_t> expected(static_cast<size_t>(kW) * kH, 0);
            for (size_t i = 0; i < drawn.size(); ++i) {
                const Placement& p = placements[i];
                const LayerRecord& layer = *drawn[i];
                // Clips each layer to the root. For example, "b" at x = -20 with width 120 gives
                // columns 0..100, read from source column 20.
                const int64_t minX = std::max<int64_t>(p.x, 0);
                const int64_t minY = std::max<int64_t>(p.y, 0);
                const int64_t maxX = std::min<int64_t>(p.x + p.width, kW);
                const int64_t maxY = std::min<int64_t>(p.y + p.height, kH);
                MaskWeights weights {};
                // Built for every layer but used only by the masked one, with the same progress
                // and softness it was given.
                BuildMaskWeights(weights, 140, 64, p.opacity);
                // The category follows the alpha flag and the variant follows full or partial
                // opacity; the masked kernels take no variant index because opacity lives in the
                // weights.
                const int category = p.alpha ? kCategorySourceAlpha : kCategoryOpaque;
                const int variant = p.opacity == 256 ? kVariantFull : kVariantOpacity;
                for (int64_t y = minY; y < maxY; ++y) {
                    auto* dst = reinterpret_cast<uint8_t*>(&expected[static_cast<size_t>(y * kW + minX)]);
                    const auto* src = reinterpret_cast<const uint8_t*>(
                        layer.image.Row(static_cast<int32_t>(y - p.y)) + (minX - p.x));
                    const size_t bytes = static_cast<size_t>(maxX - minX) * 4;
                    if (p.masked) {
                        const auto* mask = reinterpret_cast<const uint8_t*>(
                            LayerOf(maskNode)->image.Row(static_cast<int32_t>(y - p.y)) + (minX - p.x));
                        reference.blend.masked[static_cast<size_t>(category)][p.mode][0](
                            dst, src, mask, weights, bytes);
                    } else {
                        reference.blend.rows[static_cast<size_t>(category)][p.mode]
                                            [static_cast<size_t>(variant)](dst, src, p.opacity, bytes);
                    }
                }
            }

            // Marks the whole root so Compose redraws every pixel.
            MarkLayerDirty(scene.root);
            ASSERT_EQ(scene.Compose(), 0);
            // Only the first differing pixel is kept, reported as x, y.
            size_t firstDifference = expected.size();
            for (size_t i = 0; i < expected.size() && firstDifference == expected.size(); ++i) {
                if (scene.Root().image.Row(0)[i] != expected[i]) {
                    firstDifference = i;
                }
            }
            EXPECT_EQ(firstDifference, expected.size())
                << "set " << static_cast<int>(sets[set]) << ", " << workers << " workers: pixel ("
                << firstDifference % kW << ", " << firstDifference / kW << ")";
        }
    }
}

TEST(Scaling, BilinearOfAWholeImageReproducesItInBothForms)
{
    const auto src = RandomPicture(7, 5, 3);
    // Runs each kernel set both on the calling thread alone and with two workers.
    for (const KernelSet set : { KernelSet::Reference, KernelSet::Sse2 }) {
        for (const int workers : { 0, 2 }) {
            GraphicsState state;
            state.kernelSet = set;
            if (workers > 0) {
                StartWorkers(state, workers);
            }
            // The output has as many pixels as the 7 x 5 source and is pre-filled with 1, so any
            // unwritten pixel would differ from it.
            std::vector<uint32_t> out(35, 1);
            ScaleBilinear(state, out.data(), src.data(), 0, 0, 600, 400, 7, 5, 700, 500);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), src.begin()))
                << "set " << static_cast<int>(set) << " workers " << workers;
        }
    }
}

TEST(Scaling, BilinearBlendsNeighboursAndClearsOutsideTheSource)
{
    // One row 0, 255 (blue bytes); scaled to 3 columns the middle sits half-way.
    std::vector<uint32_t> src = { 0, 255, 0, 0, 0, 0 };
    GraphicsState state;
    // Pre-filled with 7 so cleared pixels show up as 0.
    std::vector<uint32_t> out(3, 7);
    ScaleBilinear(state, out.data(), src.data(), 0, 0, 100, 0, 2, 1, 300, 100);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 127u) << "fraction 128 stays 128: 255 * 128 >> 8";
    EXPECT_EQ(out[2], 255u);
    // Starting one pixel left of the source clears the first column.
    ScaleBilinear(state, out.data(), src.data(), -100, 0, 100, 0, 2, 1, 300, 100);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[2], 255u);
}

// Run with two workers; a 2 x 2 source doubled into a 4 x 4 output repeats each pixel in a 2 x 2
// block.
TEST(Scaling, NearestByTablesClearsWhatLiesOutside)
{
    const std::vector<uint32_t> src = { 1, 2, 3, 4 }; // 2 x 2
    GraphicsState state;
    StartWorkers(state, 2);
    std::vector<uint32_t> out(16, 9);
    ScaleNearestRows(state, out.data(), src.data(), 0, 0, 1, 1, 2, 2, 4, 4);
    EXPECT_EQ(out, (std::vector<uint32_t> { 1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4 }));
    std::vector<uint32_t> shifted(4, 9);
    // With the start moved by one source pixel, only the first output pixel lands on the source,
    // at its last pixel 4. The rest fall outside and are cleared to 0 rather than left at 9.
    ScaleNearestRows(state, shifted.data(), src.data(), 1, 1, 2, 2, 2, 2, 2, 2);
    EXPECT_EQ(shifted, (std::vector<uint32_t> { 4, 0, 0, 0 }));
}

TEST(Scaling, ReduceBoxAveragesBlocksWithTruncation)
{
    // The source is k times the 3 x 2 output in each direction, for block sizes 2 and 3.
    for (const int32_t k : { 2, 3 }) {
        const int32_t outW = 3;
        const int32_t outH = 2;
        const auto src = RandomPicture(outW * k, outH * k, static_cast<uint32_t>(k));
        GraphicsState state;
        std::vector<uint32_t> out(static_cast<size_t>(outW) * outH);
        ReduceBox(state, out.data(), src.data(), outW * k, outH * k, outW, outH);
        for (int32_t y = 0; y < outH; ++y) {
            for (int32_t x = 0; x < outW; ++x) {
                uint32_t expected = 0;
                for (int c = 0; c < 4; ++c) {
                    uint32_t sum = 0;
                    for (int32_t by = 0; by < k; ++by) {
                        for (int32_t bx = 0; bx < k; ++bx) {
                            // The source row width is outW * k; the shift picks byte c of the
                            // pixel.
                            sum += src[static_cast<size_t>((y * k + by) * outW * k + x * k + bx)] >> (8 * c)
                                & 255;
                        }
                    }
                    // Division binds tighter than the shift, so each byte's sum is averaged and
                    // truncated before it is moved into place. For example, with k = 3, a sum of
                    // 1000 gives 1000 / 9 = 111.
                    expected |= sum / static_cast<uint32_t>(k * k) << (8 * c);
                }
                EXPECT_EQ(out[static_cast<size_t>(y * outW + x)], expected)
                    << "k " << k << " at " << x << "," << y;
            }
        }
    }
}

TEST(Present, CapturesTheRootLayerAtTheShownSize)
{
    test::TempFolder folder;
    const std::string oneToOne = folder.path() + "/one.png";
    const std::string scaled = folder.path() + "/scaled.png";
    platform::HeadlessOptions options;
    // The test expects these captures as 2 x 2 and 4 x 4 files, matching the frames begun with
    // BeginFrame(0) and BeginFrame(1) below.
    options.captures = { { 0, 0, oneToOne }, { 1, 0, scaled } };
    Scene scene(2, 2, options);
    WindowViews views {};
    WindowView& window = views[0];
    // Window view 0 is enabled at 2 x 2 on a new headless window.
    window = { true, 2, 2, scene.backend->CreateWindow({ "", 2, 2 }) };
    InstallRenderer(scene.graphics, 2);
    EXPECT_TRUE(scene.graphics.renderer.installed);
    auto* left = scene.Add(scene.root, "left", 0, 0, 1, 2, kRed);
    auto* right = scene.Add(scene.root, "right", 1, 0, 1, 2, kGreen);
    // Blue at (1, 1) lies above green, so the picture is red on the left, green top-right and blue
    // bottom-right.
    auto* corner = scene.Add(scene.root, "corner", 1, 1, 1, 1, kBlue);

    MarkAreaDirty(left);
    MarkAreaDirty(right);
    MarkAreaDirty(corner);
    scene.backend->BeginFrame(0);
    ASSERT_EQ(RenderWindows(scene.graphics, scene.layers, scene.report, views), 0);
    ASSERT_EQ(PresentWindows(scene.graphics, scene.layers, scene.report, *scene.backend, views), 0);
    EXPECT_FALSE(scene.Root().changedThisFrame) << "presenting resets the change record";
    // Only window 0 has a view set up, so only it is drawn.
    EXPECT_EQ(scene.graphics.renderer.drawn, (std::array<bool, kWindowCount> { true, false, false, false }));
    EXPECT_EQ(scene.graphics.renderer.framesPresented, 1u);

    // Shown twice as large with smooth scaling off: the nearest scaler doubles every pixel.
    window.width = 4;
    window.height = 4;
    // Marks something so the second frame has an area to compose.
    MarkAreaDirty(left);
    scene.backend->BeginFrame(1);
    scene.graphics.renderer.smoothScaling = false;
    ASSERT_EQ(RenderWindow(scene.graphics, scene.layers, scene.report, 0, window), 0);
    ASSERT_EQ(PresentWindow(scene.graphics, scene.layers, scene.report, *scene.backend, 0, window), 0);
    EXPECT_EQ(scene.graphics.renderer.presentWidth, 4);
    EXPECT_EQ(scene.graphics.renderer.presentHeight, 4);
    StopRenderer(scene.graphics);

    struct Case {
        const std::string* path;
        int32_t size;
    };
    // Decodes each capture and checks each pixel against the same quadrant pattern, with the
    // halves scaled to the capture's size.
    for (const Case c : { Case { &oneToOne, 2 }, Case { &scaled, 4 } }) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(platform::ReadWholeFile(*c.path, bytes)) << *c.path;
        LayerImage image;
        ASSERT_EQ(DecodePngBytes(scene.graphics, scene.report, scene.resources, image, bytes, "capture"), 0);
        ASSERT_EQ(image.width, c.size);
        ASSERT_EQ(image.height, c.size);
        for (int32_t y = 0; y < c.size; ++y) {
            for (int32_t x = 0; x < c.size; ++x) {
                const int32_t half = c.size / 2;
                const uint32_t expected = x < half ? kRed : y < half ? kGreen : kBlue;
                EXPECT_EQ(image.Row(y)[x], expected) << *c.path << " at " << x << "," << y;
            }
        }
    }
}

// Runs a game whose start label runs a script that waits frames, then checks the state the engine
// reached after starting.
TEST(Present, StartUpInstallsRenderingAndTheFrameResetsTheChangeRecord)
{
    formats::writer::GameSpec game;
    formats::writer::ScriptSpec script;
    script.instructions.push_back(test::WaitFrames());
    game.labels.push_back({ "SYSTEM_START", 0, 0 });
    game.scripts.push_back({ "main.kts", script });
    auto run = test::RunGameInProcess(game, 2);
    ASSERT_EQ(run->startResult, 0);
    engine::Engine& engine = *run->engine;
    EXPECT_TRUE(engine.loop.renderWindows);
    EXPECT_TRUE(engine.loop.presentWindows);
    EXPECT_TRUE(engine.graphics.renderer.installed);
    // The engine's worker count comes out at least 1, even when the system setting is below that.
    EXPECT_EQ(WorkerCount(engine.graphics), std::max(1, engine.system.workerCount));
    const LayerRecord* root = LayerOf(WindowRootNode(engine.layers, 0));
    ASSERT_NE(root, nullptr);
    // The first frame composed the new root wholly and presenting emptied its marks.
    EXPECT_FALSE(root->fullRedraw);
    EXPECT_FALSE(root->dirty);
    EXPECT_FALSE(root->changedThisFrame);
    // After the frame, the change box's maximum is back at its reset constant.
    EXPECT_EQ(root->changeMaxX, kChangeMaximumReset);
    EXPECT_TRUE(run->errors().empty());
}

} // namespace
} // namespace kesto::graphics
