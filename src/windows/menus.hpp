// Menus: the items that scripts put into the menu tree, and the menu sets built from them for
// a window's menu bar (set 0), the pop-up menu (set 1) and the tray menu (set 2). A built set
// is a list of menus; menu 0 is the top, an entry with a sub-menu names another menu of the
// set. Sets keep what they were built from until they are built again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/object_tree.hpp"

namespace kesto::windows {

// An item's text holds at most this many bytes.
constexpr size_t kMenuTextCapacity = 260;
// A set holds at most this many menus (the top one and 127 sub-menus).
constexpr int kMenusPerSet = 128;

// The payload of a menu-tree node.
struct MenuItem : base::NodePayload {
    MenuItem() { useCount = 1; }
    std::string text; // cp932; empty: a separator
    uint8_t visible = 1;
    int16_t enabled = 1;
    uint8_t checked = 0;
    int64_t commandId = 0;
};

inline MenuItem* MenuItemOf(const base::ObjectNode* node)
{
    return node ? static_cast<MenuItem*>(node->payload) : nullptr;
}

struct MenuEntry {
    std::string text; // cp932
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    int64_t commandId = 0;
    int subMenu = -1; // index of the entry's menu in the set, -1 for none
};

struct BuiltMenu {
    std::vector<MenuEntry> entries;
};

enum MenuSetNumber : int { kMenuBarSet = 0, kPopupSet = 1, kTraySet = 2 };

struct MenuSet {
    std::vector<BuiltMenu> menus; // empty: nothing built
    bool Empty() const { return menus.empty() || menus[0].entries.empty(); }
};

// The menu items of the tree, owned here (the tree owns the nodes), and the three built sets.
struct MenuState {
    std::unordered_map<const MenuItem*, std::unique_ptr<MenuItem>> items;
    std::array<MenuSet, 3> sets;

    // A new item with default values, attached to node.
    MenuItem* NewItem(base::ObjectNode* node);
};

// Builds `set` from the children of `node`, in their order; invisible items are left out, an
// empty text makes a disabled separator, a group with children a sub-menu. False (and the set
// left empty) when more than 127 sub-menus would be needed.
bool BuildMenuSet(MenuSet& set, const base::ObjectNode* node);
// The same for pop-up and tray menus: one top entry "MENUSET" (command id 1) whose sub-menu
// holds the node's items.
bool BuildWrappedMenuSet(MenuSet& set, const base::ObjectNode* node);

// Unlinks node from the menu tree and frees it with its whole subtree (children first) and
// their items.
void RemoveMenuNode(MenuState& menus, base::ObjectTree& tree, base::ObjectNode* node);

} // namespace kesto::windows
