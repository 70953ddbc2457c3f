/*
 * Tests the script object tree: normalising names into paths against a base group, the hash of
 * node names, keeping children in order-key order in a doubly linked sibling list, finding leaves
 * and groups by path, and sharing payloads. Each test builds its own tree or ReportState, so the
 * errors in report.history come only from that test. The calls keep the tree's order: a node is
 * created under an existing parent, and it is unlinked before it is reclaimed or inserted again.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "script/object_tree.hpp"
#include "script/report/error_report.hpp"

namespace kesto::script {
namespace {

TEST(ObjectTree, NormalizePath)
{
    // One input and what it must give. `out` is compared only when the result is not Error, and
    // `error` 0 means the report must stay empty.
    struct Case {
        std::string name;
        std::string base;
        bool allowBlanks;
        std::string out;
        PathResult result;
        ErrorCode error = 0;
    };
    // Traced examples: "a/../b" pushes a, then ".." pops it, giving W0/b. A leading ':' replaces
    // the base, so ":W1/x" gives W1/x. A trailing '/' makes the result a Group and is not kept in
    // `out`.
    const Case cases[] = {
        {"bg", "W0", false, "W0/bg", PathResult::Object},
        {"bg/", "W0", false, "W0/bg", PathResult::Group},
        {"./bg", "W0", false, "W0/bg", PathResult::Object},
        {"a/../b", "W0", false, "W0/b", PathResult::Object},
        {":W1/x", "W0", false, "W1/x", PathResult::Object},
        {":/x", "W0", false, "x", PathResult::Object},
        {"/x", "W0", false, "W0/x", PathResult::Object},
        // One level above the top group is the root; further ups stay there.
        {"../x", "W0", false, "x", PathResult::Object},
        {"../../x", "W0", false, "x", PathResult::Object},
        {"../../../..", "W0", false, "..", PathResult::Object},
        {"a//b/../c", "W0", false, "W0/a/c", PathResult::Object},
        {"a/b/c/../../d/", "W0", false, "W0/a/d", PathResult::Group},
        {"x", "", false, "x", PathResult::Object},
        {"sub/x", "", false, "sub/x", PathResult::Object},
        {":", "W0", false, "", PathResult::Object},
        // Blanks: accepted in a plain name, refused in a path unless allowed.
        {"a b", "W0", false, "W0/a b", PathResult::Object},
        {"a b/c", "W0", false, "", PathResult::Error, 100242},
        {"a b/c", "W0", true, "W0/a b/c", PathResult::Object},
        // "ア." is 0x83 0x41 '.': the trail byte is not a path character, the dot is.
        {"\x83\x2E", "W0", false, "W0/\x83\x2E", PathResult::Object},
        {"\x83\x41/..", "W0", false, "W0/\x83\x41/..", PathResult::Object},
    };
    for (const auto& c : cases) {
        // A fresh report for each case keeps one case's error out of the next case's history.
        ReportState report;
        std::string out;
        EXPECT_EQ(NormalizePath(report, out, c.name, c.base, c.allowBlanks), c.result) << c.name;
        if (c.result != PathResult::Error) {
            EXPECT_EQ(out, c.out) << c.name;
        }
        // The history must hold exactly the expected code, or nothing at all when `error` is 0.
        EXPECT_EQ(report.history, c.error ? std::vector<ErrorCode> {c.error} : std::vector<ErrorCode> {}) << c.name;
    }
}

// NodeHash is zlib's Adler-32 started from 0 instead of the usual 1, with the top bit masked off.
TEST(ObjectTree, NodeHashIsAdlerFromZero)
{
    EXPECT_EQ(NodeHash(""), 0u);
    // Both running sums start at 0: "a" gives sum1 = 97, sum2 = 97.
    EXPECT_EQ(NodeHash("a"), (97u << 16) | 97u);
    // A 5000-byte run of 0xFF makes both sums wrap modulo 65521 many times, so the reference from
    // zlib checks the reduction as well as the mask.
    const std::string long_name(5000, '\xFF');
    EXPECT_EQ(NodeHash(long_name), static_cast<uint32_t>(adler32(0, reinterpret_cast<const Bytef*>(long_name.data()),
                                       static_cast<uInt>(long_name.size())))
            & 0x7FFFFFFFu);
}

TEST(ObjectTree, InsertionOrderAndRemoval)
{
    ObjectTree tree("W0");
    ReportState report;
    ObjectNode* root = tree.Root();
    // The forward walk uses next and the backward walk uses previous. Requiring both to give the
    // same string catches a broken link on either side.
    auto names = [&] {
        std::string all;
        for (ObjectNode* c = root->firstChild; c; c = c->next) {
            all += c->name;
        }
        std::string backwards;
        for (ObjectNode* c = root->lastChild; c; c = c->previous) {
            backwards.insert(0, c->name);
        }
        EXPECT_EQ(all, backwards);
        return all;
    };
    // Stable order by key: c(-1), a(0), b(0), e(1), d(5) gives "cabed". Among equal keys, b comes
    // after the earlier a.
    CreateChild(report, tree, root, "a", false, 0);
    CreateChild(report, tree, root, "b", false, 0);  // equal keys keep insertion order
    CreateChild(report, tree, root, "c", false, -1); // -1 goes before 0
    CreateChild(report, tree, root, "d", false, 5);
    ObjectNode* e = CreateChild(report, tree, root, "e", false, 1);
    EXPECT_EQ(names(), "cabed");
    EXPECT_EQ(root->childCount, 5);

    // NthChild counts from 1 and treats 0 as 1. So 1 is c, 2 is a, 4 is e (the fourth of
    // c,a,b,e,d), and 6 is past the five children, which gives nullptr.
    EXPECT_EQ(NthChild(root, 0)->name, "c");
    EXPECT_EQ(NthChild(root, 1)->name, "c");
    EXPECT_EQ(NthChild(root, 4)->name, "e");
    EXPECT_EQ(NthChild(root, 6), nullptr);

    // UnlinkChild returns the parent the node was removed from.
    EXPECT_EQ(UnlinkChild(e), root);
    EXPECT_EQ(names(), "cabd");
    // Position 1 is c, so "abd" is left, and removing lastChild d then leaves "ab".
    UnlinkChild(NthChild(root, 1));
    UnlinkChild(root->lastChild);
    EXPECT_EQ(names(), "ab");
    UnlinkChild(root->firstChild);
    UnlinkChild(root->firstChild);
    EXPECT_EQ(names(), "");
    // After the last removal, the count and both end pointers must all be empty again.
    EXPECT_EQ(root->childCount, 0);
    EXPECT_EQ(root->firstChild, nullptr);
    EXPECT_EQ(root->lastChild, nullptr);

    // A re-inserted node (a task re-ordered by its key) lands at its new place.
    InsertChild(root, e, 3);
    EXPECT_EQ(names(), "e");
    const size_t before = tree.NodeCount();
    UnlinkChild(e);
    // Reclaim needs the node already unlinked, and it lowers NodeCount by exactly one.
    tree.Reclaim(e);
    EXPECT_EQ(tree.NodeCount(), before - 1);
}

TEST(ObjectTree, FindByPathTellsLeavesAndGroupsApart)
{
    ObjectTrees trees;
    ReportState report;
    // CreateObjectTrees returns 0 on success and fills the graphics, sound, menus and tasks trees.
    ASSERT_EQ(CreateObjectTrees(trees, report), 0);
    ObjectNode* root = trees.graphics.Root();
    ObjectNode* w0 = FindByPath(report, root, "W0", NodeKind::Group);
    ASSERT_NE(w0, nullptr);
    ObjectNode* leaf = CreateChild(report, trees.graphics, w0, "x", false, 0);
    // A leaf and a group may share the name "x" under one parent, and the kind asked for picks
    // between them.
    ObjectNode* group = CreateChild(report, trees.graphics, w0, "x", true, 0);
    ObjectNode* inner = CreateChild(report, trees.graphics, group, "y", false, 0);

    EXPECT_EQ(FindByPath(report, root, "W0/x", NodeKind::Leaf), leaf);
    EXPECT_EQ(FindByPath(report, root, "W0/x", NodeKind::Group), group);
    // When both kinds exist, Either finds the leaf.
    EXPECT_EQ(FindByPath(report, root, "W0/x", NodeKind::Either), leaf);
    EXPECT_EQ(FindByPath(report, root, "W0/x/y", NodeKind::Leaf), inner);
    // ResolveParent returns the group that holds the path's last component, here the group x.
    EXPECT_EQ(ResolveParent(report, "W0/x/y", root), group);
    EXPECT_EQ(FindChildGroup(w0, "x"), group);
    EXPECT_TRUE(report.history.empty());

    // A missing last component is no error; a missing group on the way is.
    EXPECT_EQ(FindByPath(report, root, "W0/none", NodeKind::Either), nullptr);
    EXPECT_TRUE(report.history.empty());
    EXPECT_EQ(FindByPath(report, root, "W0/none/y", NodeKind::Either), nullptr);
    EXPECT_EQ(report.history, std::vector<ErrorCode> {100230});
    EXPECT_EQ(report.stopFlag, 1);

    // The other trees' top groups.
    EXPECT_NE(FindByPath(report, trees.sound.Root(), "S0", NodeKind::Group), nullptr);
    EXPECT_NE(FindByPath(report, trees.menus.Root(), "M0", NodeKind::Group), nullptr);
    // The tasks tree's first child is a group with order key 100, and its first child, SYSTEM,
    // carries the same key.
    ObjectNode* tasks = trees.tasks.Root()->firstChild;
    ASSERT_NE(tasks, nullptr);
    EXPECT_TRUE(tasks->group);
    EXPECT_EQ(tasks->orderKey, 100);
    ASSERT_NE(tasks->firstChild, nullptr);
    EXPECT_EQ(tasks->firstChild->name, "SYSTEM");
    EXPECT_EQ(tasks->firstChild->orderKey, 100);
}

TEST(ObjectTree, SharedPayloadsCountTheirUsers)
{
    ObjectTree tree;
    ReportState report;
    NodePayload payload;
    ObjectNode* a = CreateChild(report, tree, tree.Root(), "a", false, 0);
    ObjectNode* b = CreateChild(report, tree, tree.Root(), "b", false, 0);
    // Each AttachPayload raises useCount, so two nodes give 2, and each node points at the shared
    // object.
    AttachPayload(a, &payload);
    AttachPayload(b, &payload);
    EXPECT_EQ(payload.useCount, 2);
    EXPECT_EQ(b->payload, &payload);
}

} // namespace
} // namespace kesto::script
