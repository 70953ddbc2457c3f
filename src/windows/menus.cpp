/*
 * Turns the menu tree's nodes into built menu sets, and keeps the items that hang on those nodes.
 * NewItem creates an item that MenuState owns and attaches it to a node as its payload. The build
 * functions walk a node's children recursively, and each group node that has children becomes a
 * sub-menu appended to the set. RemoveMenuNode frees the items of a whole subtree before the tree
 * reclaims the node.
 */
#include "windows/menus.hpp"

#include <functional>

namespace kesto::windows {

// The item is keyed by its own address in the map, so RemoveMenuNode can erase it using nothing
// more than the node's payload pointer.
MenuItem* MenuState::NewItem(base::ObjectNode* node)
{
    auto item = std::make_unique<MenuItem>();
    MenuItem* raw = item.get();
    items.emplace(raw, std::move(item));
    node->payload = raw;
    return raw;
}

namespace {

// Appends node's children as the entries of menu `menuIndex`; false when the set is full.
bool AddChildren(MenuSet& set, size_t menuIndex, const base::ObjectNode* node)
{
    for (const base::ObjectNode* child = node->firstChild; child != nullptr; child = child->next) {
        const MenuItem* item = MenuItemOf(child);
        if (item == nullptr || !item->visible) {
            continue;
        }
        MenuEntry entry;
        entry.text = item->text;
        entry.separator = item->text.empty();
        entry.enabled = item->enabled != 0 && !entry.separator;
        entry.checked = item->checked == 1;
        entry.commandId = item->commandId;
        // A sub-menu takes the next free menu index before its children are added, so nested menus
        // are numbered depth-first: a first top-level group gets menu 1, its own groups 2 and on,
        // and the next top-level group the index after those.
        if (child->group && child->firstChild != nullptr && !entry.separator) {
            if (static_cast<int>(set.menus.size()) >= kMenusPerSet) {
                return false;
            }
            entry.subMenu = static_cast<int>(set.menus.size());
            set.menus.emplace_back();
            if (!AddChildren(set, static_cast<size_t>(entry.subMenu), child)) {
                return false;
            }
        }
        // The parent menu is indexed again here rather than held as a reference, since the
        // emplace_back above may have reallocated the vector; the entry joins its parent only
        // after its sub-menu is filled.
        set.menus[menuIndex].entries.push_back(std::move(entry));
    }
    return true;
}

} // namespace

bool BuildMenuSet(MenuSet& set, const base::ObjectNode* node)
{
    set.menus.clear();
    set.menus.emplace_back();
    // On overflow the partly built set is cleared, so callers then see Empty().
    if (node != nullptr && !AddChildren(set, 0, node)) {
        set.menus.clear();
        return false;
    }
    return true;
}

bool BuildWrappedMenuSet(MenuSet& set, const base::ObjectNode* node)
{
    set.menus.clear();
    set.menus.emplace_back();
    set.menus.emplace_back();
    MenuEntry top;
    top.text = "MENUSET";
    top.commandId = 1;
    top.subMenu = 1;
    set.menus[0].entries.push_back(top);
    if (node != nullptr && !AddChildren(set, 1, node)) {
        set.menus.clear();
        return false;
    }
    return true;
}

void RemoveMenuNode(MenuState& menus, base::ObjectTree& tree, base::ObjectNode* node)
{
    if (node == nullptr || node == tree.Root()) {
        return;
    }
    // The std::function lets the lambda call itself, so each child's items are freed before its
    // parent's.
    const std::function<void(base::ObjectNode*)> freeItems = [&](base::ObjectNode* n) {
        for (base::ObjectNode* child = n->firstChild; child != nullptr; child = child->next) {
            freeItems(child);
        }
        if (auto* item = MenuItemOf(n)) {
            menus.items.erase(item);
            n->payload = nullptr;
        }
    };
    base::UnlinkChild(node);
    freeItems(node);
    tree.Reclaim(node);
}

} // namespace kesto::windows
