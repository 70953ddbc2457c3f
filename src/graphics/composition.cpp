#include "graphics/composition.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "graphics/layer.hpp"
#include "graphics/scaling.hpp"
#include "graphics/workers.hpp"
#include "platform/platform.hpp"

namespace kesto::graphics {

namespace {

struct Rect {
    int64_t minX = 0;
    int64_t minY = 0;
    int64_t maxX = 0;
    int64_t maxY = 0;
};

// A layer's rectangle in its parent: positions keep their low 32 bits, as composition uses.
Rect PlacedRect(const LayerRecord& layer)
{
    const int64_t x = static_cast<int32_t>(layer.x);
    const int64_t y = static_cast<int32_t>(layer.y);
    return { x, y, x + layer.Width() - 1, y + layer.Height() - 1 };
}

void MergeDirty(LayerRecord& layer, const Rect& r)
{
    if (layer.dirtyCount == 0) {
        layer.dirtyMinX = r.minX;
        layer.dirtyMinY = r.minY;
        layer.dirtyMaxX = r.maxX;
        layer.dirtyMaxY = r.maxY;
    } else {
        layer.dirtyMinX = std::min(layer.dirtyMinX, r.minX);
        layer.dirtyMinY = std::min(layer.dirtyMinY, r.minY);
        layer.dirtyMaxX = std::max(layer.dirtyMaxX, r.maxX);
        layer.dirtyMaxY = std::max(layer.dirtyMaxY, r.maxY);
    }
}

// One layer's drawing: pointers to the first row of the clipped area in the group, the child
// and the mask, each with its stride in pixels, and the group rows [firstRow, endRow) it covers.
struct DrawStep {
    uint8_t* dst;
    size_t dstStride;
    const uint8_t* src;
    size_t srcStride;
    const uint8_t* mask;
    size_t maskStride;
    size_t bytes;
    int32_t firstRow;
    int32_t endRow;
    ScaledRowKernel rowKernel;
    MaskedRowKernel maskedKernel;
    int32_t opacity;
    // Each masked layer keeps its own weights, as the layers of one pass are drawn together.
    MaskWeights weights;
    // The mask is a group layer, whose picture composition itself writes.
    bool maskIsGroup;
};

// The layers of a group drawn in one pass over its dirty rows: every worker takes a band of
// rows and walks it in chunks small enough to stay in its cache, drawing every layer over a
// chunk before the next one. Each pixel still sees the layers in order, one kernel call per
// row and layer, with the source read straight from the layer's buffer.
struct ComposePass {
    std::vector<DrawStep> steps;
    // The dirty area is cleared to transparent black first (no child covers it).
    bool clear = false;
    uint8_t* clearFirst = nullptr;
    size_t clearStride = 0;
    size_t clearBytes = 0;
    int32_t firstRow = 0;
    int32_t endRow = 0;
    int32_t chunkRows = 1;
    ZeroBytesKernel zero = nullptr;
};

// About this many destination bytes per chunk: a few hundred kilobytes of cache hold them
// together with the source rows streaming through.
constexpr size_t kChunkBytes = 96 * 1024;

void DrawRows(const DrawStep& step, int32_t from, int32_t to)
{
    for (int32_t row = std::max(from, step.firstRow); row < std::min(to, step.endRow); ++row) {
        const size_t r = static_cast<size_t>(row - step.firstRow);
        uint8_t* dst = step.dst + r * step.dstStride * 4;
        const uint8_t* src = step.src + r * step.srcStride * 4;
        if (step.maskedKernel != nullptr) {
            step.maskedKernel(dst, src, step.mask + r * step.maskStride * 4, step.weights, step.bytes);
        } else {
            step.rowKernel(dst, src, step.opacity, step.bytes);
        }
    }
}

void ComposeBand(const void* parameters, int32_t firstRow, int32_t endRow)
{
    const auto& pass = *static_cast<const ComposePass*>(parameters);
    for (int32_t chunk = firstRow; chunk < endRow; chunk += pass.chunkRows) {
        const int32_t chunkEnd = std::min(endRow, chunk + pass.chunkRows);
        if (pass.clear) {
            for (int32_t row = chunk; row < chunkEnd; ++row) {
                pass.zero(pass.clearFirst + static_cast<size_t>(row - pass.firstRow) * pass.clearStride * 4,
                    pass.clearBytes);
            }
        }
        for (const DrawStep& step : pass.steps) {
            DrawRows(step, chunk, chunkEnd);
        }
    }
}

// Draws the pass's layers (and clears first when asked), then empties it for what follows.
void RunPass(GraphicsState& graphics, ComposePass& pass)
{
    if (pass.clear || !pass.steps.empty()) {
        RunJob(graphics, kJobComposeLayers, pass.firstRow, pass.endRow, ComposeBand, &pass);
    }
    pass.clear = false;
    pass.steps.clear();
}

bool CoversOpaquely(const LayerRecord& child, const Rect& area)
{
    if (!child.visible || child.blendMode != kBlendNormal || child.opacity != kFullOpacity
        || child.image.hasAlpha || !child.image.pixels) {
        return false;
    }
    if (!child.maskPath.empty() && child.maskProgress != kMaskNotApplied) {
        return false;
    }
    const Rect r = PlacedRect(child);
    return r.minX <= area.minX && r.minY <= area.minY && r.maxX >= area.maxX && r.maxY >= area.maxY;
}

// Adds the drawing of one child into the group's dirty rectangle to the pass. 0, or -1 after a
// report.
int AddChildStep(GraphicsState& graphics, LayerStore& layers, base::ReportState& report, LayerRecord& group,
    base::ObjectNode* childNode, const Rect& dirty, ComposePass& pass)
{
    LayerRecord& child = *LayerOf(childNode);
    if (!child.visible || child.opacity == 0 || (!child.maskPath.empty() && child.maskProgress == 0)) {
        return 0;
    }
    const Rect placed = PlacedRect(child);
    const Rect area { std::max(placed.minX, dirty.minX), std::max(placed.minY, dirty.minY),
        std::min(placed.maxX, dirty.maxX), std::min(placed.maxY, dirty.maxY) };
    if (area.minX > area.maxX || area.minY > area.maxY) {
        return 0;
    }

    base::ObjectNode* maskNode = nullptr;
    if (!child.maskPath.empty()) {
        std::string path;
        const auto result
            = base::NormalizePath(report, path, child.maskPath, layers.Tree().TopGroupName(), false);
        if (result == base::PathResult::Error) {
            return -1;
        }
        if (!path.empty()) {
            maskNode = base::FindByPath(report, layers.Root(), path, base::NodeKind::Either);
        }
    }
    LayerRecord* mask = LayerOf(maskNode);
    if (!child.image.pixels) {
        return 0;
    }

    int category = child.image.hasAlpha ? kCategorySourceAlpha : kCategoryOpaque;
    if (mask != nullptr && child.maskProgress < kMaskNotApplied) {
        category += 2;
        if (mask->Width() != child.Width() || mask->Height() != child.Height()) {
            const std::string& childName = childNode->name;
            const std::string& maskName = maskNode->name;
            base::ReportScriptError(report, base::kMaskSizeMismatch, 1,
                { childName, child.Width(), child.Height(), maskName, mask->Width(), mask->Height() });
            return -1;
        }
        if (!mask->image.pixels) {
            // A mask without a picture has nothing to weigh by; the layer is drawn unmasked.
            category -= 2;
        } else {
            BuildMaskWeights(graphics.maskWeights, child.maskProgress, child.maskSoftness, child.opacity);
        }
    }

    const int32_t srcX = static_cast<int32_t>(area.minX - placed.minX);
    const int32_t srcY = static_cast<int32_t>(area.minY - placed.minY);
    const int32_t width = static_cast<int32_t>(area.maxX - area.minX + 1);
    const int32_t height = static_cast<int32_t>(area.maxY - area.minY + 1);
    const uint8_t mode
        = child.blendMode < kBlendModeCount ? child.blendMode : static_cast<uint8_t>(kBlendNormal);
    const int variant = child.opacity == kFullOpacity ? kVariantFull : kVariantOpacity;

    DrawStep step {};
    step.dst = reinterpret_cast<uint8_t*>(group.image.Row(static_cast<int32_t>(area.minY)) + area.minX);
    step.dstStride = static_cast<size_t>(group.Width());
    step.src = reinterpret_cast<const uint8_t*>(child.image.Row(srcY) + srcX);
    step.srcStride = static_cast<size_t>(child.Width());
    step.bytes = static_cast<size_t>(width) * 4;
    step.firstRow = static_cast<int32_t>(area.minY);
    step.endRow = static_cast<int32_t>(area.minY) + height;
    step.opacity = child.opacity;
    const auto& kernels = graphics.blendKernels;
    if (category >= kCategoryMasked) {
        step.mask = reinterpret_cast<const uint8_t*>(mask->image.Row(srcY) + srcX);
        step.maskStride = static_cast<size_t>(mask->Width());
        step.maskedKernel
            = kernels.masked[static_cast<size_t>(category - 2)][mode][static_cast<size_t>(variant)];
        step.weights = graphics.maskWeights;
        step.maskIsGroup = maskNode->group;
        if (step.maskedKernel == nullptr) {
            return 0;
        }
    } else {
        step.rowKernel = kernels.rows[static_cast<size_t>(category)][mode][static_cast<size_t>(variant)];
        if (step.rowKernel == nullptr) {
            return 0;
        }
    }
    pass.steps.push_back(step);
    return 0;
}

void ResetSubtree(base::ObjectNode* first)
{
    for (auto* node = first; node != nullptr; node = node->next) {
        if (LayerRecord* layer = LayerOf(node)) {
            ResetChangeRecord(*layer);
            layer->dirty = false;
            layer->dirtyCount = 0;
        }
        if (node->group) {
            ResetSubtree(node->firstChild);
        }
    }
}

} // namespace

void MarkAreaDirty(base::ObjectNode* node)
{
    for (auto* p = node; p != nullptr && p->parent != nullptr; p = p->parent) {
        LayerRecord* layer = LayerOf(p);
        LayerRecord* parent = LayerOf(p->parent);
        if (layer == nullptr || parent == nullptr) {
            return;
        }
        const Rect r = PlacedRect(*layer);
        if (r.minX >= parent->Width() || r.minY >= parent->Height() || r.maxX < 0 || r.maxY < 0) {
            continue;
        }
        parent->changedThisFrame = true;
        MergeDirty(*parent, r);
        if (parent->dirtyCount == 0) {
            parent->dirty = true;
            parent->dirtyCount = 1;
        }
    }
}

void MarkLayerDirty(base::ObjectNode* node)
{
    for (auto* p = node; p != nullptr; p = p->parent) {
        LayerRecord* layer = LayerOf(p);
        if (layer == nullptr) {
            return;
        }
        layer->changedThisFrame = true;
        layer->dirty = true;
        Rect r = PlacedRect(*layer);
        if (layer->dirtyCount == 0) {
            // The area is clamped to the buffer when the group is composed: the whole layer.
            r.minX = 0;
            r.minY = 0;
        }
        MergeDirty(*layer, r);
        ++layer->dirtyCount;
    }
}

void BuildMaskWeights(MaskWeights& weights, int32_t progress, int32_t softness, int32_t opacity)
{
    for (int32_t m = 0; m < 256; ++m) {
        int32_t weight;
        if (softness == 256) {
            weight = m < 256 - progress ? 0 : 256;
        } else {
            // No lower bound: a weight of 1 or less leaves the pixel as it was.
            const int32_t f = progress + (softness >> 1) * progress - 128 * softness + ((m * softness) >> 1);
            weight = f < 256 ? f + 1 : 256;
        }
        weights[static_cast<size_t>(m)] = (opacity * weight) >> 8;
    }
}

int ComposeGroup(GraphicsState& graphics, LayerStore& layers, base::ReportState& report,
    base::ObjectNode* node, int nested)
{
    LayerRecord* groupLayer = LayerOf(node);
    if (groupLayer == nullptr) {
        return 0;
    }
    LayerRecord& group = *groupLayer;
    group.image.hasAlpha = nested == 0;
    if (!group.image.pixels || !group.dirty) {
        return 0;
    }
    const int64_t maxX = group.Width() - 1;
    const int64_t maxY = group.Height() - 1;
    group.dirtyMinX = std::clamp<int64_t>(group.dirtyMinX, 0, maxX);
    group.dirtyMinY = std::clamp<int64_t>(group.dirtyMinY, 0, maxY);
    group.dirtyMaxX = std::clamp<int64_t>(group.dirtyMaxX, 0, maxX);
    group.dirtyMaxY = std::clamp<int64_t>(group.dirtyMaxY, 0, maxY);
    const Rect dirty { group.dirtyMinX, group.dirtyMinY, group.dirtyMaxX, group.dirtyMaxY };

    group.changeMinX = std::min(group.changeMinX, dirty.minX);
    group.changeMinY = std::min(group.changeMinY, dirty.minY);
    group.changeMaxX = std::max(group.changeMaxX, dirty.maxX);
    group.changeMaxY = std::max(group.changeMaxY, dirty.maxY);
    if (group.fullRedraw) {
        group.fullRedraw = false;
        group.changeMinX = 0;
        group.changeMinY = 0;
        group.changeMaxX = maxX;
        group.changeMaxY = maxY;
    }
    if (dirty.minX > dirty.maxX || dirty.minY > dirty.maxY) {
        return 0;
    }

    // Everything under a child that covers the whole area opaquely is hidden; without such a
    // child the area starts from transparent black.
    base::ObjectNode* start = nullptr;
    for (auto* child = node->lastChild; child != nullptr; child = child->previous) {
        const LayerRecord* layer = LayerOf(child);
        if (layer != nullptr && CoversOpaquely(*layer, dirty)) {
            start = child;
            break;
        }
    }
    ComposePass pass;
    pass.firstRow = static_cast<int32_t>(dirty.minY);
    pass.endRow = static_cast<int32_t>(dirty.maxY) + 1;
    pass.chunkRows
        = static_cast<int32_t>(std::max<size_t>(1, kChunkBytes / (static_cast<size_t>(group.Width()) * 4)));
    pass.zero = graphics.kernels.ZeroBytes;
    if (start == nullptr) {
        pass.clear = true;
        pass.clearFirst = reinterpret_cast<uint8_t*>(group.image.Row(pass.firstRow) + dirty.minX);
        pass.clearStride = static_cast<size_t>(group.Width());
        pass.clearBytes = static_cast<size_t>(dirty.maxX - dirty.minX + 1) * 4;
        start = node->firstChild;
    }

    for (auto* child = start; child != nullptr; child = child->next) {
        if (LayerOf(child) == nullptr) {
            continue;
        }
        if (child->group && ComposeGroup(graphics, layers, report, child, 1) != 0) {
            // What was drawn before the failure stays drawn, as when each layer ran alone.
            RunPass(graphics, pass);
            return -1;
        }
        if (AddChildStep(graphics, layers, report, group, child, dirty, pass) != 0) {
            RunPass(graphics, pass);
            return -1;
        }
        if (!pass.steps.empty() && pass.steps.back().maskIsGroup) {
            // A group as a mask may be this very group, or one whose picture the compositions
            // still to come change: that layer is drawn alone, after everything before it and
            // before anything after it, as the layers' order has it.
            const DrawStep alone = pass.steps.back();
            pass.steps.pop_back();
            RunPass(graphics, pass);
            pass.steps.push_back(alone);
            RunPass(graphics, pass);
        }
    }
    RunPass(graphics, pass);
    return 0;
}

base::ObjectNode* WindowRootNode(const LayerStore& layers, int window)
{
    if (window < 0 || window >= kWindowCount) {
        return nullptr;
    }
    const std::string name = "W" + std::to_string(window);
    base::ObjectNode* node = base::FindChildGroup(layers.Root(), name);
    return LayerOf(node) != nullptr ? node : nullptr;
}

int RenderWindow(GraphicsState& graphics, LayerStore& layers, base::ReportState& report, int window,
    const WindowView& view)
{
    base::ObjectNode* root = WindowRootNode(layers, window);
    if (root != nullptr && view.shown && LayerOf(root)->visible) {
        graphics.renderer.drawn[static_cast<size_t>(window)] = true;
        if (LayerOf(root)->changedThisFrame && ComposeGroup(graphics, layers, report, root, 0) != 0) {
            return -1;
        }
    }
    return report.stopFlag;
}

int PresentWindow(GraphicsState& graphics, const LayerStore& layers, const base::ReportState& report,
    platform::WindowSystem& windowSystem, int window, const WindowView& view)
{
    RendererState& renderer = graphics.renderer;
    auto& drawn = renderer.drawn[static_cast<size_t>(window)];
    base::ObjectNode* root = WindowRootNode(layers, window);
    if (root == nullptr || !view.shown || !LayerOf(root)->visible) {
        if (drawn) {
            static constexpr uint32_t kBlack = 0xFF000000u;
            if (view.platformHandle >= 0) {
                windowSystem.Present(view.platformHandle, &kBlack, 1, 1, 4);
            }
            drawn = false;
        }
        return report.stopFlag;
    }
    const LayerRecord& layer = *LayerOf(root);
    if (!layer.changedThisFrame) {
        return report.stopFlag;
    }
    drawn = true;
    // The shown size is the main window's logical size; any other window, or one without a
    // size, shows the layer's.
    const int32_t shownW = window == 0 && view.width > 0 ? view.width : layer.Width();
    const int32_t shownH = window == 0 && view.height > 0 ? view.height : layer.Height();
    if (report.stopFlag || layer.changeMinX > layer.changeMaxX || layer.changeMinY > layer.changeMaxY
        || shownW < 1 || shownH < 1 || !layer.image.pixels || view.platformHandle < 0) {
        return report.stopFlag;
    }
    if (shownW == layer.Width() && shownH == layer.Height()) {
        windowSystem.Present(
            view.platformHandle, layer.image.Row(0), layer.Width(), layer.Height(), layer.Width() * 4);
        return report.stopFlag;
    }
    renderer.presentBuffer.resize(static_cast<size_t>(shownW) * static_cast<size_t>(shownH));
    renderer.presentWidth = shownW;
    renderer.presentHeight = shownH;
    if (renderer.smoothScaling) {
        ScaleBilinear(graphics, renderer.presentBuffer.data(), layer.image.Row(0), 0, 0,
            (layer.Width() - 1) * 100, (layer.Height() - 1) * 100, layer.Width(), layer.Height(),
            shownW * 100, shownH * 100);
    } else {
        ScaleNearestRows(graphics, renderer.presentBuffer.data(), layer.image.Row(0), 0, 0, layer.Width() - 1,
            layer.Height() - 1, layer.Width(), layer.Height(), shownW, shownH);
    }
    windowSystem.Present(view.platformHandle, renderer.presentBuffer.data(), shownW, shownH, shownW * 4);
    return report.stopFlag;
}

void ResetChangeRecords(LayerStore& layers)
{
    if (base::ObjectNode* root = layers.Root()) {
        ResetSubtree(root->firstChild);
    }
}

int RenderWindows(
    GraphicsState& graphics, LayerStore& layers, base::ReportState& report, const WindowViews& views)
{
    for (int window = 0; window < kWindowCount; ++window) {
        if (RenderWindow(graphics, layers, report, window, views[static_cast<size_t>(window)]) != 0) {
            return 1;
        }
    }
    return 0;
}

int PresentWindows(GraphicsState& graphics, LayerStore& layers, base::ReportState& report,
    platform::WindowSystem& windowSystem, const WindowViews& views)
{
    for (int window = 0; window < kWindowCount; ++window) {
        if (PresentWindow(graphics, layers, report, windowSystem, window, views[static_cast<size_t>(window)])
            != 0) {
            return 1;
        }
    }
    ResetChangeRecords(layers);
    ++graphics.renderer.framesPresented;
    return 0;
}

void InstallRenderer(GraphicsState& graphics, int workerCount)
{
    StartWorkers(graphics, workerCount);
    graphics.renderer.installed = true;
}

void StopRenderer(GraphicsState& graphics)
{
    StopWorkers(graphics);
}

} // namespace kesto::graphics
