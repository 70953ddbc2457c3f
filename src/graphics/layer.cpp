#include "graphics/layer.hpp"
#include "base/error_codes.hpp"

#include <cstring>
#include <new>

#include "engine/engine.hpp"
#include "base/error_report.hpp"

namespace kesto::graphics {
namespace {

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

LayerRecord* NewLayerRecord(engine::Engine& engine, base::ObjectNode* node)
{
    auto* record = new (std::nothrow) LayerRecord();
    if (record == nullptr) {
        base::ReportError(engine.report, base::kOutOfMemory, 1);
        return nullptr;
    }
    node->payload = record;
    return record;
}

void ShareLayerRecord(base::ObjectNode* node, LayerRecord* record)
{
    base::AttachPayload(node, record);
}

base::ObjectNode* CreateGroupLayer(
    engine::Engine& engine, std::string_view path, int32_t width, int32_t height, int64_t orderKey)
{
    if (path.empty()) {
        base::ReportError(engine.report, base::kUnnamedObject, 1);
        return nullptr;
    }
    base::ObjectTree& tree = engine.trees.graphics;
    base::ObjectNode* parent = base::ResolveParent(engine.report, path, tree.Root());
    if (parent == nullptr) {
        return nullptr;
    }
    // The buffer comes first, so a refused size leaves no half-made node behind.
    auto* record = new (std::nothrow) LayerRecord();
    if (record == nullptr) {
        base::ReportError(engine.report, base::kOutOfMemory, 1);
        return nullptr;
    }
    if (!ResizeLayerImage(engine, record->image, width, height, std::string_view())) {
        delete record;
        return nullptr;
    }
    std::memset(record->image.pixels.data(), 0,
        static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint32_t));
    base::ObjectNode* node
        = base::CreateChild(engine.report, tree, parent, LastComponent(path), true, orderKey);
    if (node == nullptr) {
        delete record;
        return nullptr;
    }
    node->payload = record;
    record->fullRedraw = true;
    record->dirty = true;
    record->dirtyCount = 1;
    record->changedThisFrame = true;
    record->dirtyMaxX = width - 1;
    record->dirtyMaxY = height - 1;
    return node;
}

void FreeLayerNode(engine::Engine& engine, base::ObjectNode* node)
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
        if (--record->useCount <= 0) {
            delete record;
        }
    }
    // The tree's root is never unlinked or freed; only its record goes.
    if (node->parent != nullptr) {
        base::UnlinkChild(node);
        engine.trees.graphics.Reclaim(node);
    }
}

void FreeLayerSubtree(engine::Engine& engine, base::ObjectNode* node)
{
    if (node == nullptr) {
        return;
    }
    while (base::ObjectNode* child = node->firstChild) {
        if (child->group) {
            FreeLayerSubtree(engine, child);
        } else {
            FreeLayerNode(engine, child);
        }
    }
    FreeLayerNode(engine, node);
}

void FreeAllLayers(engine::Engine& engine)
{
    base::ObjectNode* root = engine.trees.graphics.Root();
    if (root != nullptr) {
        FreeLayerSubtree(engine, root);
    }
}

int CreateWindowLayers(engine::Engine& engine)
{
    base::ObjectTree& tree = engine.trees.graphics;
    base::ObjectNode* root = tree.Root();
    if (root == nullptr) {
        return -1;
    }
    if (root->payload == nullptr && NewLayerRecord(engine, root) == nullptr) {
        return -1;
    }
    base::ObjectNode* top = base::FindChildGroup(root, tree.TopGroupName());
    if (top == nullptr) {
        return -1;
    }
    const windows::EngineWindow& window = engine.windows[0];
    const int32_t width = window.width > 0 ? window.width : 1;
    const int32_t height = window.height > 0 ? window.height : 1;
    LayerRecord* record = LayerOf(top);
    if (record == nullptr && (record = NewLayerRecord(engine, top)) == nullptr) {
        return -1;
    }
    if (!ResizeLayerImage(engine, record->image, width, height, std::string_view())) {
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
