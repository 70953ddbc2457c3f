// Layers: every picture the engine shows is a node of the graphics tree whose payload is a
// LayerRecord. Leaves hold loaded or drawn pictures; groups own a buffer that composition
// fills from their children. Several nodes may share one record (the payload's use count).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/object_tree.hpp"
#include "graphics/layer_image.hpp"
#include "graphics/layer_store.hpp"

namespace kesto::base {
struct ReportState;
}

namespace kesto::resources {
struct ResourceStore;
}

namespace kesto::graphics {

// Change rectangles start empty: minima above and maxima below any coordinate.
constexpr int64_t kChangeMinimumReset = 999999999;
constexpr int64_t kChangeMaximumReset = -999999999;

constexpr int32_t kFullOpacity = 256;
constexpr int32_t kMaskNotApplied = 256;

struct LayerRecord : base::NodePayload {
    LayerRecord() { useCount = 1; }

    bool windowRoot = false; // root layer of one of the four windows
    bool messageLayer = false; // the engine's current message layer
    // Dirty bookkeeping of composition: how many marks since the last presented frame, and
    // the inclusive area of a group's buffer (its own coordinates) that must be composed again.
    int32_t dirtyCount = 0;
    int64_t changeMinX = kChangeMinimumReset;
    int64_t changeMinY = kChangeMinimumReset;
    int64_t changeMaxX = kChangeMaximumReset;
    int64_t changeMaxY = kChangeMaximumReset;
    int64_t dirtyMinX = 0;
    int64_t dirtyMinY = 0;
    int64_t dirtyMaxX = 0;
    int64_t dirtyMaxY = 0;
    bool dirty = false; // the dirty rectangle is valid
    bool fullRedraw = false; // the whole layer changed (resize, creation)
    bool changedThisFrame = false; // set by every dirty mark, cleared after presenting
    std::string maskPath; // cp932 path of the layer masking this one; empty = none
    int64_t extraValue = 0;
    int64_t x = 0;
    int64_t y = 0;
    // The size lives in image.width and image.height, so it always matches the buffer.
    LayerImage image { 1, 1, false, {} };
    int32_t opacity = kFullOpacity; // 0 ... 256
    int32_t maskProgress = kMaskNotApplied; // 0 ... 256; 0 hides the layer
    int32_t maskSoftness = 0; // soft-edge width; 256 = hard threshold
    uint8_t blendMode = 0; // 0 ... 18
    uint8_t visible = 1;
    uint8_t keepBuffer = 0; // 0 or 1, read by the resampling commands
    std::array<int64_t, 4> gpuValues {}; // hundredths, for the GPU renderer
    std::array<int64_t, 2> placeValues {};
    std::array<float, 3> floatValues {};
    int32_t level = 128; // 0 ... 256
    int32_t colourValue = 0x808080; // 0 ... 0x1000000
    uint8_t byteValue = 0;
    std::string text; // cp932 layer text
    int32_t gpuLevel = 0; // 0 ... 256

    int32_t Width() const { return image.width; }
    int32_t Height() const { return image.height; }
};

inline LayerRecord* LayerOf(const base::ObjectNode* node)
{
    return node ? static_cast<LayerRecord*>(node->payload) : nullptr;
}

// Dirty marking (defined with frame composition): MarkAreaDirty makes the layer's rectangle
// dirty in its parent, the parent's in the grandparent and so on to the root; MarkLayerDirty
// marks the layer and every ancestor wholly dirty.
void MarkAreaDirty(base::ObjectNode* node);
void MarkLayerDirty(base::ObjectNode* node);

// Resets the change record after a presented frame.
void ResetChangeRecord(LayerRecord& layer);

// The node's new default record from the store, attached to it (replacing nothing: the node
// has none). Reports 100010 and returns null when memory runs out.
LayerRecord* NewLayerRecord(LayerStore& layers, base::ReportState& report, base::ObjectNode* node);

// Attaches an existing record to node and counts the new user.
void ShareLayerRecord(base::ObjectNode* node, LayerRecord* record);

// A new group node under the parent that path names, with a new record of the given size
// whose buffer is cleared to 0 and whose whole area is dirty; null after a report (104030 for
// the buffer, 100010 for the node, 900020 when no path is given). `resources` hears of a
// refused buffer through its trace.
base::ObjectNode* CreateGroupLayer(LayerStore& layers, base::ReportState& report,
    const resources::ResourceStore& resources, std::string_view path, int32_t width, int32_t height,
    int64_t orderKey);

// Unlinks node, clears the window-root and message-layer references to it, drops its use of
// the record (the store frees the record with its last user) and lets the tree reclaim the
// node. The tree's root stays, without its record.
void FreeLayerNode(LayerStore& layers, base::ObjectNode* node);
// Frees node's children (groups with their subtrees) and then node.
void FreeLayerSubtree(LayerStore& layers, base::ObjectNode* node);

// Gives the graphics tree's root and its top group "W0" their records at start-up: "W0" is a
// group of the main window's size (at least 1 x 1), the main window's root layer. 0, or -1
// after a report.
int CreateWindowLayers(LayerStore& layers, base::ReportState& report,
    const resources::ResourceStore& resources, int32_t mainWidth, int32_t mainHeight);

} // namespace kesto::graphics
