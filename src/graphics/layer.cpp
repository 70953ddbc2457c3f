/*
 * Manages layer records and the tree nodes that carry them. LayerStore owns each record through a
 * map from its raw pointer to a unique_ptr, and Release destroys a record once its useCount falls
 * to zero or below. Group layers and the window layers get a zeroed pixel buffer and are marked
 * fully dirty, so they are drawn whole. Creation allocates and sizes the record before making the
 * node, so a failure releases the record and leaves the tree as it was. Freeing walks a subtree
 * depth first, clearing each record's window and message marks and reclaiming every node except
 * the root.
 */
#include "graphics/layer.hpp"
#include "base/error_codes.hpp"

#include <cstring>
#include <memory>
#include <new>

#include "base/error_report.hpp"

namespace kesto::graphics {
namespace {

// The text after the last slash, or the whole path when it has none: "a/b/c" gives "c", "a/" gives
// an empty view.
std::string_view LastComponent(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

void ResetChangeRecord(LayerRecord& layer)
{
    layer.changeMinX = kChangeMinimumReset;
    layer.changeMinY = kChangeMinimumReset;
    layer.changeMaxX = kChangeMaximumReset;
    layer.changeMaxY = kChangeMaximumReset;
    layer.changedThisFrame = false;
    layer.fullRedraw = false;
}

LayerStore::LayerStore() = default;

// Out of line, where LayerRecord is complete.
LayerStore::~LayerStore() = default;

LayerRecord* LayerStore::NewRecord()
{
    // nothrow new, so running out of memory gives null instead of throwing; callers report
    // kOutOfMemory.
    std::unique_ptr<LayerRecord> record(new (std::nothrow) LayerRecord());
    if (record == nullptr) {
        return nullptr;
    }
    LayerRecord* raw = record.get();
    // The map keyed by the raw pointer holds ownership, and Release erases by that same key, which
    // destroys the record.
    records_.emplace(raw, std::move(record));
    return raw;
}

void LayerStore::Release(LayerRecord* record)
{
    // Null is ignored. Each holder calls Release once, and the last call to bring useCount to 0 or
    // below destroys the record.
    if (record != nullptr && --record->useCount <= 0) {
        records_.erase(record);
    }
}

LayerRecord* NewLayerRecord(LayerStore& layers, base::ReportState& report, base::ObjectNode* node)
{
    LayerRecord* record = layers.NewRecord();
    if (record == nullptr) {
        base::ReportError(report, base::kOutOfMemory, 1);
        return nullptr;
    }
    node->payload = record;
    return record;
}

void ShareLayerRecord(base::ObjectNode* node, LayerRecord* record)
{
    base::AttachPayload(node, record);
}

base::ObjectNode* CreateGroupLayer(LayerStore& layers, base::ReportState& report,
    const resources::ResourceStore& resources, std::string_view path, int32_t width, int32_t height,
    int64_t orderKey)
{
    if (path.empty()) {
        base::ReportError(report, base::kUnnamedObject, 1);
        return nullptr;
    }
    base::ObjectTree& tree = layers.Tree();
    base::ObjectNode* parent = base::ResolveParent(report, path, tree.Root());
    if (parent == nullptr) {
        return nullptr;
    }
    // The buffer comes first, so a refused size leaves no half-made node behind.
    LayerRecord* record = layers.NewRecord();
    if (record == nullptr) {
        base::ReportError(report, base::kOutOfMemory, 1);
        return nullptr;
    }
    if (!ResizeLayerImage(report, resources, record->image, width, height, std::string_view())) {
        layers.Release(record);
        return nullptr;
    }
    // width * height 32-bit pixels, multiplied in size_t; for example, 640 x 480 clears 1228800
    // bytes.
    std::memset(record->image.pixels.data(), 0,
        static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint32_t));
    // The node gets only the last path component, since ResolveParent has already found the parent
    // from the rest; true makes it a group.
    base::ObjectNode* node = base::CreateChild(report, tree, parent, LastComponent(path), true, orderKey);
    if (node == nullptr) {
        layers.Release(record);
        return nullptr;
    }
    node->payload = record;
    // The dirty area reaches width - 1 and height - 1, so 640 x 480 gives 639 and 479.
    record->fullRedraw = true;
    record->dirty = true;
    record->dirtyCount = 1;
    record->changedThisFrame = true;
    record->dirtyMaxX = width - 1;
    record->dirtyMaxY = height - 1;
    return node;
}

void FreeLayerNode(LayerStore& layers, base::ObjectNode* node)
{
    if (node == nullptr) {
        return;
    }
    if (LayerRecord* record = LayerOf(node)) {
        // Windows and the message machinery find their layers by the marks; a freed layer
        // must not leave them pointing at it.
        record->windowRoot = false;
        record->messageLayer = false;
        node->payload = nullptr;
        layers.Release(record);
    }
    // The tree's root is never unlinked or freed; only its record goes.
    if (node->parent != nullptr) {
        base::UnlinkChild(node);
        layers.Tree().Reclaim(node);
    }
}

void FreeLayerSubtree(LayerStore& layers, base::ObjectNode* node)
{
    if (node == nullptr) {
        return;
    }
    // Loops on firstChild because each free unlinks that child, which makes the next one first.
    // Groups recurse, so their children go before them.
    while (base::ObjectNode* child = node->firstChild) {
        if (child->group) {
            FreeLayerSubtree(layers, child);
        } else {
            FreeLayerNode(layers, child);
        }
    }
    FreeLayerNode(layers, node);
}

int CreateWindowLayers(LayerStore& layers, base::ReportState& report,
    const resources::ResourceStore& resources, int32_t mainWidth, int32_t mainHeight)
{
    base::ObjectTree& tree = layers.Tree();
    base::ObjectNode* root = tree.Root();
    // Every failure returns -1 and success returns 0.
    if (root == nullptr) {
        return -1;
    }
    // Reuses the top group if it exists and creates it otherwise; the root also gets a record if
    // it has none.
    base::ObjectNode* top = base::FindChildGroup(root, tree.TopGroupName());
    if (top == nullptr
        && (top = base::CreateChild(report, tree, root, tree.TopGroupName(), true, 0)) == nullptr) {
        return -1;
    }
    if (root->payload == nullptr && NewLayerRecord(layers, report, root) == nullptr) {
        return -1;
    }
    // Sizes of 0 or less become 1, so a 0 x 0 request makes a 1 x 1 buffer.
    const int32_t width = mainWidth > 0 ? mainWidth : 1;
    const int32_t height = mainHeight > 0 ? mainHeight : 1;
    LayerRecord* record = LayerOf(top);
    if (record == nullptr && (record = NewLayerRecord(layers, report, top)) == nullptr) {
        return -1;
    }
    // If the resize fails, the record stays attached to top.
    if (!ResizeLayerImage(report, resources, record->image, width, height, std::string_view())) {
        return -1;
    }
    std::memset(record->image.pixels.data(), 0,
        static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint32_t));
    record->windowRoot = true;
    record->fullRedraw = true;
    record->dirty = true;
    record->dirtyCount = 1;
    record->changedThisFrame = true;
    record->dirtyMinX = 0;
    record->dirtyMinY = 0;
    record->dirtyMaxX = width - 1;
    record->dirtyMaxY = height - 1;
    return 0;
}

} // namespace kesto::graphics
