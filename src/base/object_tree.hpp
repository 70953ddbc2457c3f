// The object trees: every named run-time object (layers, tasks, sounds, menus) is a node with
// an ordered child list. Scripts name objects by "/"-separated paths relative to the tree's
// top group, or absolute from the root with a leading ":".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kesto::base {

struct ReportState;

// What a node carries: a layer record, a task context, a sound object, a menu object. Layers
// can be shared by several nodes, so a payload counts its users; the subsystem that owns the tree
// decides when a payload goes.
struct NodePayload {
    virtual ~NodePayload() = default;
    int64_t useCount = 0;
};

struct ObjectNode {
    ObjectNode* firstChild = nullptr;
    ObjectNode* lastChild = nullptr;
    ObjectNode* previous = nullptr;
    ObjectNode* next = nullptr;
    ObjectNode* parent = nullptr;
    std::string name; // cp932, never contains '/'
    uint32_t hash = 0; // NodeHash with bit 31 set for groups
    int32_t childCount = 0;
    int64_t orderKey = 0;
    bool group = false;
    NodePayload* payload = nullptr;
};

constexpr uint32_t kGroupHashBit = 0x80000000u;

// zlib's Adler-32 started from 0 (both sums 0), masked to 31 bits.
uint32_t NodeHash(std::string_view name);

// One tree: it owns its nodes; removed nodes stay valid until reclaimed.
class ObjectTree {
public:
    explicit ObjectTree(std::string topGroupName = {});
    ~ObjectTree();
    ObjectTree(const ObjectTree&) = delete;
    ObjectTree& operator=(const ObjectTree&) = delete;

    ObjectNode* Root() const { return root_; }
    // The base of relative paths ("W0", "S0", "M0", or empty for tasks).
    const std::string& TopGroupName() const { return topGroupName_; }
    // Scripts may move the base of the graphics and menu trees.
    void SetTopGroupName(std::string_view name) { topGroupName_.assign(name); }
    // A zero node owned by this tree (not linked anywhere).
    ObjectNode* NewNode();
    // Frees an unlinked node and its whole subtree. The caller guarantees that nothing refers
    // to them any more (no payload, no running task).
    void Reclaim(ObjectNode* node);
    size_t NodeCount() const { return nodes_.size(); }

private:
    std::string topGroupName_;
    ObjectNode* root_ = nullptr;
    std::unordered_set<ObjectNode*> nodes_;
};

// The trees whose subsystems keep no record of their own yet, with their top groups: sound "S0"
// (order key 1) and menus "M0" (order key 0). The graphics tree lives in the layer store, the
// task tree in the script machine.
struct ObjectTrees {
    ObjectTree sound { "S0" };
    ObjectTree menus { "M0" };
};

// Creates the top groups; returns 0, or -1 after reporting 100010.
int CreateObjectTrees(ObjectTrees& trees, ReportState& report);

enum class PathResult { Object = 0, Group = 1, Error = -1 };

// Turns a script's object name into a path from the tree root: relative names are put under
// `base`, ".", ".." and a leading ":" are resolved, two-byte characters are kept whole. The
// result says whether the name ended in "/" (naming a group). A blank inside a component is
// an error (100242) unless allowBlanks. `out` must be empty; it is left empty when the name
// resolves to nothing.
PathResult NormalizePath(
    ReportState& report, std::string& out, std::string_view name, std::string_view base, bool allowBlanks);

ObjectNode* FindChildGroup(const ObjectNode* parent, std::string_view name);

// The node that must hold the last component of path; reports 100230 naming the missing
// group and returns nullptr when a group on the way is absent.
ObjectNode* ResolveParent(ReportState& report, std::string_view path, ObjectNode* root);

enum class NodeKind { Leaf = 0, Group = 1, Either = 2 };
// The node a path names, or nullptr (100230 when a group on the way is absent; no message
// when only the last component is missing).
ObjectNode* FindByPath(ReportState& report, ObjectNode* root, std::string_view path, NodeKind kind);

// Creates and inserts a child; reports 100010 and returns nullptr when memory runs out.
ObjectNode* CreateChild(ReportState& report, ObjectTree& tree, ObjectNode* parent, std::string_view name,
    bool isGroup, int64_t orderKey);

// Links node into parent's children, before the first child with a greater order key (so
// equal keys keep their insertion order).
void InsertChild(ObjectNode* parent, ObjectNode* node, int64_t orderKey);

// Removes node from its parent's list and returns the parent; node keeps its own links and
// payload, the caller decides about it.
ObjectNode* UnlinkChild(ObjectNode* node);

// The n-th child counted from 1 (n <= 1 gives the first), or nullptr.
ObjectNode* NthChild(const ObjectNode* parent, int64_t n);

// Gives node an existing payload and counts the new user.
void AttachPayload(ObjectNode* node, NodePayload* payload);

} // namespace kesto::base
