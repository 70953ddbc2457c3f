// The layer store owns the graphics tree's nodes and the records they carry: what a game frees
// must go from both, so one that makes and removes layers every frame stays the same size.
#include "graphics/layer_store.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "graphics/layer.hpp"
#include "resources/file_access.hpp"

namespace kesto::graphics {
namespace {

// A 4 x 3 window tree; the constructor expects CreateWindowLayers to return 0.
struct Store {
    LayerStore layers;
    base::ReportState report;
    resources::ResourceStore resources;

    Store() { EXPECT_EQ(CreateWindowLayers(layers, report, resources, 4, 3), 0); }

    // The main window group, found by the name W0 under the root, or null if it is absent.
    base::ObjectNode* Top() const { return base::FindChildGroup(layers.Root(), "W0"); }

    // Creates a child of parent. With shared it takes that record, which the frame test later sees
    // used by two nodes; otherwise it expects a new record.
    base::ObjectNode* Leaf(base::ObjectNode* parent, const std::string& name, LayerRecord* shared = nullptr)
    {
        base::ObjectNode* node = base::CreateChild(report, layers.Tree(), parent, name, false, 1);
        if (shared != nullptr) {
            ShareLayerRecord(node, shared);
        } else {
            EXPECT_NE(NewLayerRecord(layers, report, node), nullptr);
        }
        return node;
    }
};

TEST(LayerStore, StartsWithTheRootAndTheMainWindowGroup)
{
    Store store;
    base::ObjectNode* top = store.Top();
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->group);
    const LayerRecord* record = LayerOf(top);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->windowRoot);
    EXPECT_EQ(record->Width(), 4);
    EXPECT_EQ(record->Height(), 3);
    EXPECT_NE(LayerOf(store.layers.Root()), nullptr);
    // Root and W0 are the only nodes, each with its own record.
    EXPECT_EQ(store.layers.Tree().NodeCount(), 2u);
    EXPECT_EQ(store.layers.RecordCount(), 2u);

    // A window without a size still gets a 1 x 1 root layer.
    LayerStore unsized;
    // Width 0 and height -5 still make the window group.
    ASSERT_EQ(CreateWindowLayers(unsized, store.report, store.resources, 0, -5), 0);
    const LayerRecord* small = LayerOf(base::FindChildGroup(unsized.Root(), "W0"));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->Width(), 1);
    EXPECT_EQ(small->Height(), 1);
    // Neither creation reported anything.
    EXPECT_TRUE(store.report.history.empty());
}

TEST(LayerStore, LayersMadeAndFreedEveryFrameLeaveNothingBehind)
{
    Store store;
    for (int frame = 0; frame < 50; ++frame) {
        base::ObjectNode* first = store.Leaf(store.Top(), "a");
        base::ObjectNode* second = store.Leaf(store.Top(), "b", LayerOf(first));
        base::ObjectNode* group
            = CreateGroupLayer(store.layers, store.report, store.resources, "W0/g", 2, 2, 3);
        ASSERT_NE(group, nullptr);
        store.Leaf(group, "c");
        base::ObjectNode* inner
            = CreateGroupLayer(store.layers, store.report, store.resources, "W0/g/h", 1, 1, 2);
        ASSERT_NE(inner, nullptr);
        store.Leaf(inner, "d");
        // Seven records: root, W0, first (shared with second), g, c, h and d.
        EXPECT_EQ(store.layers.RecordCount(), 7u) << frame;

        // The shared record outlives its first user and goes with its last.
        FreeLayerNode(store.layers, first);
        // Freeing first leaves the record in place because second still uses it.
        EXPECT_EQ(store.layers.RecordCount(), 7u) << frame;
        EXPECT_EQ(LayerOf(second)->useCount, 1) << frame;
        FreeLayerNode(store.layers, second);
        EXPECT_EQ(store.layers.RecordCount(), 6u) << frame;
        // Freeing g takes g, c, h and d with their records, leaving the two nodes and two records
        // the store started with.
        FreeLayerSubtree(store.layers, group);
        EXPECT_EQ(store.layers.Tree().NodeCount(), 2u) << frame;
        EXPECT_EQ(store.layers.RecordCount(), 2u) << frame;
    }
    EXPECT_TRUE(store.report.history.empty());
}

TEST(LayerStore, FreeingTheRootDropsOnlyItsRecord)
{
    Store store;
    // The root node stays in the tree and only its record goes, so nodes stay at 2 and records
    // drop to 1.
    FreeLayerNode(store.layers, store.layers.Root());
    EXPECT_EQ(LayerOf(store.layers.Root()), nullptr);
    EXPECT_EQ(store.layers.Tree().NodeCount(), 2u);
    EXPECT_EQ(store.layers.RecordCount(), 1u);
}

TEST(LayerStore, AGroupOfARefusedSizeLeavesNoNodeAndNoRecord)
{
    Store store;
    // A 9000-wide group fails with kNoMemoryForFile as its only report and leaves both counts as
    // they were.
    EXPECT_EQ(CreateGroupLayer(store.layers, store.report, store.resources, "W0/huge", 9000, 1, 1), nullptr);
    EXPECT_EQ(store.report.history, (std::vector<base::ErrorCode> { base::kNoMemoryForFile }));
    EXPECT_EQ(store.layers.Tree().NodeCount(), 2u);
    EXPECT_EQ(store.layers.RecordCount(), 2u);
}

} // namespace
} // namespace kesto::graphics
