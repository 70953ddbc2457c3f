/*
 * Keeps the object trees and resolves script object names against them. Each ObjectTree owns its
 * nodes in a set, and each parent links its children into a doubly linked list sorted by order
 * key. A name is first turned into a root-relative path by NormalizePath. ResolveParent or
 * FindByPath then walk it one "/" component at a time, matching each child by hash and then by
 * name. Bit 31 of a stored hash marks a group, so one comparison checks both the name and the
 * kind. Failures are reported through the shared ReportState.
 */
#include "base/object_tree.hpp"
#include "base/error_codes.hpp"

#include <zlib.h>

#include "base/error_report.hpp"
#include "platform/cp932.hpp"

namespace kesto::base {
namespace {

// The only single-byte characters that send a name through full path handling in NormalizePath.
bool IsPathCharacter(char c)
{
    return c == '.' || c == '/' || c == ':';
}

// Length of the character at text[i]: two bytes for a lead byte with a trail, else one.
size_t CharacterLength(std::string_view text, size_t i)
{
    // A lead byte in the last position counts as one byte, so a scan stepping by this length never
    // goes past the end.
    return platform::IsLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

bool HasPathCharacter(std::string_view name)
{
    // Steps by whole characters, so the second byte of a two-byte character is never tested on its
    // own.
    for (size_t i = 0; i < name.size(); i += CharacterLength(name, i)) {
        if (CharacterLength(name, i) == 1 && IsPathCharacter(name[i])) {
            return true;
        }
    }
    return false;
}

// Removes the last component of out for "..": the trailing "/" run, then back to and
// including the preceding "/" run, then one "/" back; never before the start of out.
void DropLastComponent(std::string& out)
{
    while (!out.empty() && out.back() == '/') {
        out.pop_back();
    }
    // '/' is below every trail byte of cp932, so a backward scan for it is safe.
    while (!out.empty() && out.back() != '/') {
        out.pop_back();
    }
    // The dropped component was the first one, so out stays empty and gets no "/".
    if (out.empty()) {
        return;
    }
    // Collapses the slash run before the dropped component to one "/". For example, "W0/a/b/"
    // becomes "W0/a/", and "W0//b/" becomes "W0/".
    while (!out.empty() && out.back() == '/') {
        out.pop_back();
    }
    if (!out.empty()) {
        out += '/';
    }
}

// Splits path at its last '/': the groups part (without that '/') and the last component.
// Returns false when the path has no '/'.
bool SplitLast(std::string_view path, std::string_view& groups, std::string_view& last)
{
    // For example, "W0/a/b" gives groups "W0/a" and last "b", while "b" gives empty groups and
    // last "b".
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        groups = {};
        last = path;
        return false;
    }
    groups = path.substr(0, slash);
    last = path.substr(slash + 1);
    return true;
}

// Follows each "/"-separated component of groups from root through FindChildGroup, so every
// component must name a group, not a leaf.
ObjectNode* WalkGroups(ReportState& report, ObjectNode* root, std::string_view groups)
{
    ObjectNode* node = root;
    size_t start = 0;
    for (;;) {
        const size_t slash = groups.find('/', start);
        const std::string_view component
            = groups.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        node = FindChildGroup(node, component);
        if (!node) {
            // Reports the first missing component by itself as the text argument, with stop byte
            // 1.
            ReportScriptError(report, kGroupMissing, 1, { std::string(component) });
            return nullptr;
        }
        if (slash == std::string_view::npos) {
            return node;
        }
        start = slash + 1;
    }
}

} // namespace

uint32_t NodeHash(std::string_view name)
{
    // Starting from 0 instead of zlib's usual 1 leaves both sums at 0. For example, "A" gives
    // a=65, b=65, so the hash is 0x00410041, and 0x80410041 when stored for a group.
    const uLong sum
        = adler32(0L, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size()));
    return static_cast<uint32_t>(sum) & ~kGroupHashBit;
}

ObjectTree::ObjectTree(std::string topGroupName)
    : topGroupName_(std::move(topGroupName))
{
    // The root is created through NewNode, so it sits in nodes_ and is freed by the destructor;
    // Reclaim refuses it.
    root_ = NewNode();
}

ObjectTree::~ObjectTree()
{
    // Deletes every node not yet reclaimed, linked or not; payloads are not deleted with their
    // nodes.
    for (ObjectNode* node : nodes_) {
        delete node;
    }
}

ObjectNode* ObjectTree::NewNode()
{
    auto* node = new ObjectNode;
    nodes_.insert(node);
    return node;
}

void ObjectTree::Reclaim(ObjectNode* node)
{
    // Ignores null, the root and any node this tree does not own, so reclaiming the same node
    // twice does nothing. The node is not unlinked here, so the caller unlinks it first.
    if (!node || node == root_ || !nodes_.count(node)) {
        return;
    }
    for (ObjectNode* child = node->firstChild; child;) {
        // The next sibling is read before the child is freed, because the child's links are gone
        // afterwards.
        ObjectNode* next = child->next;
        child->parent = nullptr;
        Reclaim(child);
        child = next;
    }
    nodes_.erase(node);
    delete node;
}

int CreateObjectTrees(ObjectTrees& trees, ReportState& report)
{
    // Both top groups hang directly under their roots. CreateChild has already reported any
    // failure, so this only turns it into -1.
    ObjectNode* s0 = CreateChild(report, trees.sound, trees.sound.Root(), "S0", true, 1);
    ObjectNode* m0 = CreateChild(report, trees.menus, trees.menus.Root(), "M0", true, 0);
    return s0 && m0 ? 0 : -1;
}

PathResult NormalizePath(
    ReportState& report, std::string& out, std::string_view name, std::string_view base, bool allowBlanks)
{
    // Fast path: a plain name is placed under base. For example, name "bg" with base "W0" gives
    // "W0/bg", and with an empty base just "bg".
    if (!HasPathCharacter(name)) {
        if (!base.empty()) {
            out.append(base);
            out += '/';
        }
        out.append(name);
        return base::PathResult::Object;
    }
    std::string work;
    // ":/x" and ":x" are absolute and drop base. Otherwise base, a "/" and the name are joined,
    // with one leading "/" of the name removed.
    if (name.size() >= 2 && name[0] == ':' && name[1] == '/') {
        work = name.substr(2);
    } else if (!name.empty() && name[0] == ':') {
        work = name.substr(1);
    } else {
        work = base;
        if (!base.empty()) {
            work += '/';
        }
        work.append(!name.empty() && name[0] == '/' ? name.substr(1) : name);
    }
    // ":" or ":/" alone resolves to nothing, so out stays empty.
    if (work.empty()) {
        return base::PathResult::Object;
    }
    size_t pos = 0;
    while (pos < work.size()) {
        // Leading or repeated slashes are copied to out as they are.
        while (pos < work.size() && work[pos] == '/') {
            out += '/';
            ++pos;
        }
        if (pos >= work.size()) {
            break;
        }
        const size_t start = pos;
        bool blank = false;
        while (pos < work.size() && work[pos] != '/') {
            const size_t length = CharacterLength(work, pos);
            blank = blank || (length == 1 && work[pos] == ' ');
            pos += length;
        }
        if (pos < work.size()) {
            // Trace of "../x" with base "W0/a": work is "W0/a/../x". "W0/" and "a/" are appended,
            // "../" cuts out back to "W0/", and "x" gives "W0/x" (Object).
            ++pos; // the component keeps its "/"
        }
        const std::string_view component = std::string_view(work).substr(start, pos - start);
        // The whole work text is reported, not the component. out may already hold the earlier
        // components when Error is returned.
        if (blank && !allowBlanks) {
            ReportScriptError(report, kBlankInObjectName, 1, { work });
            return base::PathResult::Error;
        }
        // Only "./" and "../" with their slash are special. A final "." or ".." without a slash is
        // kept as a name.
        if (component == "./") {
            continue;
        }
        if (component == "../") {
            DropLastComponent(out);
            continue;
        }
        out.append(component);
    }
    // A trailing "/" marks a group. For example, "menu/" with base "M0" gives "M0/menu" and Group.
    if (!out.empty() && out.back() == '/') {
        out.pop_back();
        return base::PathResult::Group;
    }
    return base::PathResult::Object;
}

ObjectNode* FindChildGroup(const ObjectNode* parent, std::string_view name)
{
    // Leaves never match, because the searched hash carries the group bit. The name is compared
    // too, so hash collisions are resolved.
    const uint32_t hash = NodeHash(name) | kGroupHashBit;
    for (ObjectNode* child = parent->firstChild; child; child = child->next) {
        if (child->hash == hash && child->name == name) {
            return child;
        }
    }
    return nullptr;
}

ObjectNode* ResolveParent(ReportState& report, std::string_view path, ObjectNode* root)
{
    std::string_view groups;
    std::string_view last;
    // A path without "/" names a direct child of root.
    if (!SplitLast(path, groups, last)) {
        return root;
    }
    return WalkGroups(report, root, groups);
}

ObjectNode* FindByPath(ReportState& report, ObjectNode* root, std::string_view path, NodeKind kind)
{
    ObjectNode* parent = ResolveParent(report, path, root);
    if (!parent) {
        return nullptr;
    }
    std::string_view groups;
    std::string_view last;
    // Split again only to get the last component, which is the whole path when there is no "/".
    SplitLast(path, groups, last);
    // The name is compared as a NUL-terminated text, so anything after a NUL does not count.
    last = last.substr(0, last.find('\0'));
    const uint32_t hash = NodeHash(last);
    for (ObjectNode* child = parent->firstChild; child; child = child->next) {
        bool match = false;
        switch (kind) {
        case base::NodeKind::Leaf:
            // Leaf wants bit 31 clear, Group wants it set, and Either masks it off before
            // comparing.
            match = child->hash == hash;
            break;
        case base::NodeKind::Group:
            match = child->hash == (hash | kGroupHashBit);
            break;
        case base::NodeKind::Either:
            match = (child->hash & ~kGroupHashBit) == hash;
            break;
        }
        if (match && child->name == last) {
            return child;
        }
    }
    return nullptr;
}

ObjectNode* CreateChild(ReportState& report, ObjectTree& tree, ObjectNode* parent, std::string_view name,
    bool isGroup, int64_t orderKey)
{
    ObjectNode* node = tree.NewNode();
    if (!node) {
        ReportError(report, kOutOfMemory, 1);
        return nullptr;
    }
    node->name.assign(name);
    // The stored hash carries the kind, so FindByPath and FindChildGroup can tell groups from
    // leaves.
    node->hash = NodeHash(name) | (isGroup ? kGroupHashBit : 0);
    node->group = isGroup;
    InsertChild(parent, node, orderKey);
    return node;
}

void InsertChild(ObjectNode* parent, ObjectNode* node, int64_t orderKey)
{
    // All four links are overwritten, so the node must not still be linked into another list.
    node->parent = parent;
    node->orderKey = orderKey;
    node->previous = nullptr;
    node->next = nullptr;
    if (!parent->firstChild) {
        parent->firstChild = parent->lastChild = node;
    } else {
        ObjectNode* after = parent->firstChild;
        // Stops at the first child with a larger key. For example, with keys 0, 1, 1, 3, a new 1
        // goes after both 1s and before 3.
        while (after && after->orderKey <= orderKey) {
            after = after->next;
        }
        if (!after) {
            node->previous = parent->lastChild;
            parent->lastChild->next = node;
            parent->lastChild = node;
        } else {
            node->next = after;
            node->previous = after->previous;
            if (after->previous) {
                after->previous->next = node;
            } else {
                parent->firstChild = node;
            }
            after->previous = node;
        }
    }
    ++parent->childCount;
}

ObjectNode* UnlinkChild(ObjectNode* node)
{
    ObjectNode* parent = node->parent;
    // A node without a parent is left untouched. A linked node keeps its own parent, previous and
    // next pointers after this.
    if (!parent) {
        return nullptr;
    }
    if (node->previous) {
        node->previous->next = node->next;
    } else {
        parent->firstChild = node->next;
    }
    if (node->next) {
        node->next->previous = node->previous;
    } else {
        parent->lastChild = node->previous;
    }
    --parent->childCount;
    return parent;
}

ObjectNode* NthChild(const ObjectNode* parent, int64_t n)
{
    ObjectNode* child = parent->firstChild;
    // Steps n-1 times. For example, n=3 gives the third child, and n past the end gives nullptr.
    for (int64_t i = 1; child && i < n; ++i) {
        child = child->next;
    }
    return child;
}

void AttachPayload(ObjectNode* node, NodePayload* payload)
{
    // Overwrites any earlier payload without changing that payload's count. A null payload
    // detaches and counts nothing.
    node->payload = payload;
    if (payload) {
        ++payload->useCount;
    }
}

} // namespace kesto::base
