// The graphics tree and the layer records its nodes carry, owned together. A record may be
// shared by several nodes (its use count); it goes when the last node using it is freed, and
// whatever is still held goes with the store, so nothing outside has to free layers.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>

#include "base/object_tree.hpp"

namespace kesto::graphics {

struct LayerRecord;

class LayerStore {
public:
    LayerStore();
    ~LayerStore();
    LayerStore(const LayerStore&) = delete;
    LayerStore& operator=(const LayerStore&) = delete;

    // The graphics tree: its root holds the window groups "W0" ... "W3"; relative layer paths
    // start at its top group ("W0" until a script moves it).
    base::ObjectTree& Tree() { return tree_; }
    const base::ObjectTree& Tree() const { return tree_; }
    base::ObjectNode* Root() const { return tree_.Root(); }

    // A new default record with one user, owned by the store; null when memory runs out.
    LayerRecord* NewRecord();
    // Drops one use of the record, freeing it with its last user.
    void Release(LayerRecord* record);
    // The records alive now.
    size_t RecordCount() const { return records_.size(); }

private:
    base::ObjectTree tree_ { "W0" };
    std::unordered_map<const LayerRecord*, std::unique_ptr<LayerRecord>> records_;
};

} // namespace kesto::graphics
