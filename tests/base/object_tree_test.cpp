/*
 * Tests the object tree: path normalisation against a base group, the node-name hash, child lists
 * kept ordered by a key, lookups that tell leaf nodes from group nodes, and payloads shared
 * between nodes. Each test builds its own tree and ReportState, so problems show up as error codes
 * collected in report.history, and a lookup that fails on the way also sets report.stopFlag.
 * Children form a doubly linked sibling list under their parent, and the tests walk it both ways
 * to check the links agree.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "base/error_report.hpp"
#include "base/object_tree.hpp"

namespace kesto::script {
namespace {
using namespace base;

// Each case gives the name, the base group, whether blanks may appear in a path, and the expected
// output and result. A trailing slash turns the result into Group. A leading ":" replaces the
// base, so ":W1/x" gives "W1/x" and ":/x" gives the root-level "x".
TEST(ObjectTree, NormalizePath)
{
    struct Case {
        std::string name;
        std::string base;
        bool allowBlanks;
        std::string out;
        base::PathResult result;
        // Zero means the case must leave the report history empty.
        base::ErrorCode error = 0;
    };
    const Case cases[] = {
        { "bg", "W0", false, "W0/bg", base::PathResult::Object },
        { "bg/", "W0", false, "W0/bg", base::PathResult::Group },
        { "./bg", "W0", false, "W0/bg", base::PathResult::Object },
        { "a/../b", "W0", false, "W0/b", base::PathResult::Object },
        { ":W1/x", "W0", false, "W1/x", base::PathResult::Object },
        { ":/x", "W0", false, "x", base::PathResult::Object },
        { "/x", "W0", false, "W0/x", base::PathResult::Object },
        // One level above the top group is the root; further ups stay there.
        { "../x", "W0", false, "x", base::PathResult::Object },
        { "../../x", "W0", false, "x", base::PathResult::Object },
        { "../../../..", "W0", false, "..", base::PathResult::Object },
        { "a//b/../c", "W0", false, "W0/a/c", base::PathResult::Object },
        { "a/b/c/../../d/", "W0", false, "W0/a/d", base::PathResult::Group },
        { "x", "", false, "x", base::PathResult::Object },
        { "sub/x", "", false, "sub/x", base::PathResult::Object },
        { ":", "W0", false, "", base::PathResult::Object },
        // Blanks: accepted in a plain name, refused in a path unless allowed.
        { "a b", "W0", false, "W0/a b", base::PathResult::Object },
        { "a b/c", "W0", false, "", base::PathResult::Error, 100242 },
        { "a b/c", "W0", true, "W0/a b/c", base::PathResult::Object },
        // "ア." is 0x83 0x41 '.': the trail byte is not a path character, the dot is.
        { "\x83\x2E", "W0", false, "W0/\x83\x2E", base::PathResult::Object },
        { "\x83\x41/..", "W0", false, "W0/\x83\x41/..", base::PathResult::Object },
    };
    for (const auto& c : cases) {
        // A fresh report for each case, so the history check sees only that case's error.
        base::ReportState report;
        std::string out;
        EXPECT_EQ(base::NormalizePath(report, out, c.name, c.base, c.allowBlanks), c.result) << c.name;
        // On Error the contents of out are not asserted, only the result and the logged code.
        if (c.result != base::PathResult::Error) {
            EXPECT_EQ(out, c.out) << c.name;
        }
        // The history must hold exactly the one expected code, or nothing at all.
        EXPECT_EQ(report.history,
            c.error ? std::vector<base::ErrorCode> { c.error } : std::vector<base::ErrorCode> {})
            << c.name;
    }
}

// NodeHash is Adler-32 with both running sums started at 0 rather than zlib's usual 1, with the
// top bit cleared.
TEST(ObjectTree, NodeHashIsAdlerFromZero)
{
    EXPECT_EQ(base::NodeHash(""), 0u);
    // Both running sums start at 0: "a" gives sum1 = 97, sum2 = 97.
    EXPECT_EQ(base::NodeHash("a"), (97u << 16) | 97u);
    // Five thousand 0xFF bytes make the running sums pass zlib's modulus many times, so the
    // reductions must match zlib's exactly.
    const std::string long_name(5000, '\xFF');
    // adler32 called with 0 as its starting value starts both sums at 0. The mask keeps the low 31
    // bits.
    EXPECT_EQ(base::NodeHash(long_name),
        static_cast<uint32_t>(
            adler32(0, reinterpret_cast<const Bytef*>(long_name.data()), static_cast<uInt>(long_name.size())))
            & 0x7FFFFFFFu);
}

TEST(ObjectTree, InsertionOrderAndRemoval)
{
    base::ObjectTree tree("W0");
    base::ReportState report;
    base::ObjectNode* root = tree.Root();
    // Rebuilds the names forward through next and backward through previous. A mismatch means a
    // broken back link.
    auto names = [&] {
        std::string all;
        for (base::ObjectNode* c = root->firstChild; c; c = c->next) {
            all += c->name;
        }
        std::string backwards;
        for (base::ObjectNode* c = root->lastChild; c; c = c->previous) {
            // Prepending while walking backward rebuilds the forward order.
            backwards.insert(0, c->name);
        }
        EXPECT_EQ(all, backwards);
        return all;
    };
    // Keys 0, 0, -1, 5 and 1 sort as c(-1), a(0), b(0), e(1), d(5). That is "cabed", with b after
    // a because equal keys append.
    base::CreateChild(report, tree, root, "a", false, 0);
    base::CreateChild(report, tree, root, "b", false, 0); // equal keys keep insertion order
    base::CreateChild(report, tree, root, "c", false, -1); // -1 goes before 0
    base::CreateChild(report, tree, root, "d", false, 5);
    base::ObjectNode* e = base::CreateChild(report, tree, root, "e", false, 1);
    EXPECT_EQ(names(), "cabed");
    EXPECT_EQ(root->childCount, 5);

    // NthChild counts from 1, and index 0 gives the same first child as index 1. Index 4 is e, and
    // 6 is past the five children, so it gives null.
    EXPECT_EQ(base::NthChild(root, 0)->name, "c");
    EXPECT_EQ(base::NthChild(root, 1)->name, "c");
    EXPECT_EQ(base::NthChild(root, 4)->name, "e");
    EXPECT_EQ(base::NthChild(root, 6), nullptr);

    // UnlinkChild hands back the parent it removed the node from.
    EXPECT_EQ(base::UnlinkChild(e), root);
    EXPECT_EQ(names(), "cabd");
    // Child 1 is now c, so this leaves "abd". Removing the last child, d, then leaves "ab".
    base::UnlinkChild(base::NthChild(root, 1));
    base::UnlinkChild(root->lastChild);
    EXPECT_EQ(names(), "ab");
    base::UnlinkChild(root->firstChild);
    base::UnlinkChild(root->firstChild);
    EXPECT_EQ(names(), "");
    // Emptying the list must reset the count and both end pointers.
    EXPECT_EQ(root->childCount, 0);
    EXPECT_EQ(root->firstChild, nullptr);
    EXPECT_EQ(root->lastChild, nullptr);

    // A re-inserted node (a task re-ordered by its key) lands at its new place.
    base::InsertChild(root, e, 3);
    // The node unlinked earlier can be inserted again with a new key.
    EXPECT_EQ(names(), "e");
    // NodeCount counts the nodes the tree holds. Reclaim hands one back, and the test unlinks e
    // from its parent first.
    const size_t before = tree.NodeCount();
    base::UnlinkChild(e);
    tree.Reclaim(e);
    EXPECT_EQ(tree.NodeCount(), before - 1);
}

TEST(ObjectTree, FindByPathTellsLeavesAndGroupsApart)
{
    base::ObjectTree tree { "W0" };
    base::ReportState report;
    base::ObjectNode* root = tree.Root();
    // The tree is named "W0", but its root has no W0 group until this creates one.
    ASSERT_NE(base::CreateChild(report, tree, root, "W0", true, 0), nullptr);
    base::ObjectNode* w0 = base::FindByPath(report, root, "W0", base::NodeKind::Group);
    ASSERT_NE(w0, nullptr);
    // A leaf and a group with the same name can live side by side under one parent.
    base::ObjectNode* leaf = base::CreateChild(report, tree, w0, "x", false, 0);
    base::ObjectNode* group = base::CreateChild(report, tree, w0, "x", true, 0);
    base::ObjectNode* inner = base::CreateChild(report, tree, group, "y", false, 0);

    EXPECT_EQ(base::FindByPath(report, root, "W0/x", base::NodeKind::Leaf), leaf);
    EXPECT_EQ(base::FindByPath(report, root, "W0/x", base::NodeKind::Group), group);
    // With Either, the leaf x is found here rather than the group.
    EXPECT_EQ(base::FindByPath(report, root, "W0/x", base::NodeKind::Either), leaf);
    // An inner component resolves to a group, so "x" on the way leads into the group even though a
    // leaf x exists.
    EXPECT_EQ(base::FindByPath(report, root, "W0/x/y", base::NodeKind::Leaf), inner);
    // ResolveParent gives the group that holds the path's last component.
    EXPECT_EQ(base::ResolveParent(report, "W0/x/y", root), group);
    EXPECT_EQ(base::FindChildGroup(w0, "x"), group);
    EXPECT_TRUE(report.history.empty());

    // A missing last component is no error; a missing group on the way is.
    EXPECT_EQ(base::FindByPath(report, root, "W0/none", base::NodeKind::Either), nullptr);
    EXPECT_TRUE(report.history.empty());
    // The missing group "none" on the way logs 100230 and sets stopFlag to 1. The earlier miss on
    // the last component logged nothing.
    EXPECT_EQ(base::FindByPath(report, root, "W0/none/y", base::NodeKind::Either), nullptr);
    EXPECT_EQ(report.history, std::vector<base::ErrorCode> { 100230 });
    EXPECT_EQ(report.stopFlag, 1);

    // The sound and menu trees' top groups.
    base::ObjectTrees trees;
    // CreateObjectTrees returns 0 on success, and the sound and menu trees start out with the top
    // groups S0 and M0.
    ASSERT_EQ(base::CreateObjectTrees(trees, report), 0);
    EXPECT_NE(base::FindByPath(report, trees.sound.Root(), "S0", base::NodeKind::Group), nullptr);
    EXPECT_NE(base::FindByPath(report, trees.menus.Root(), "M0", base::NodeKind::Group), nullptr);
}

TEST(ObjectTree, SharedPayloadsCountTheirUsers)
{
    // A default-built tree still has a root to hang children on.
    base::ObjectTree tree;
    base::ReportState report;
    base::NodePayload payload;
    base::ObjectNode* a = base::CreateChild(report, tree, tree.Root(), "a", false, 0);
    base::ObjectNode* b = base::CreateChild(report, tree, tree.Root(), "b", false, 0);
    // Each attach adds one to the payload's use count. The payload lives on the test's stack, and
    // the nodes only point at it.
    base::AttachPayload(a, &payload);
    base::AttachPayload(b, &payload);
    EXPECT_EQ(payload.useCount, 2);
    EXPECT_EQ(b->payload, &payload);
}

} // namespace
} // namespace kesto::script
