/*
 * Tests the menus built from an object tree. A small fixture makes nodes, each with a menu item
 * attached. BuildMenuSet then flattens them into a list of menus, with the top menu first and each
 * non-empty group as a further menu reached through an entry's subMenu index. The tests also cover
 * the limit on sub-menus, removing a group together with its subtree and items, and drawing an
 * open popup with a label drawer that only records what it is asked to draw.
 */
#include "windows/menus.hpp"

#include <gtest/gtest.h>

#include "base/error_report.hpp"
#include "windows/menu_view.hpp"

namespace kesto::windows {
namespace {

// Fixture owning the error report, an object tree whose root is named "M0", and the menu state.
// All three must outlive the nodes and items that Add hands out.
struct Tree {
    base::ReportState report;
    base::ObjectTree tree { "M0" };
    MenuState menus;

    // Creates a child node under `parent` with the given group flag and sort order, then attaches
    // a new MenuItem carrying the label and command id.
    base::ObjectNode* Add(base::ObjectNode* parent, const char* name, bool group, int64_t order,
        const char* text, int64_t id = 0)
    {
        base::ObjectNode* node = base::CreateChild(report, tree, parent, name, group, order);
        MenuItem* item = menus.NewItem(node);
        item->text = text;
        item->commandId = id;
        return node;
    }
};

// "first" is added last but has order 1, so it comes before "Open" (order 2); entries follow the
// order values, not the order of insertion. The item with empty text becomes a disabled separator.
// Only "bar" and "file" become menus: the hidden item is dropped, and the empty group stays a
// plain entry, so it gets no menu of its own.
TEST(MenuSet, BuiltInOrderWithSeparatorsSubMenusAndHiddenItems)
{
    Tree t;
    base::ObjectNode* top = t.Add(t.tree.Root(), "bar", true, 1, "bar");
    base::ObjectNode* file = t.Add(top, "file", true, 1, "File");
    t.Add(file, "open", false, 2, "Open", 5);
    t.Add(file, "line", false, 3, "", 6);
    t.Add(file, "first", false, 1, "First", 4);
    MenuItem* hidden = MenuItemOf(t.Add(top, "hidden", false, 2, "Hidden"));
    hidden->visible = 0;
    MenuItem* off = MenuItemOf(t.Add(top, "off", false, 3, "Off", 8));
    off->enabled = 0;
    off->checked = 1;
    t.Add(top, "empty", true, 4, "Empty group");

    MenuSet set;
    ASSERT_TRUE(BuildMenuSet(set, top));
    ASSERT_EQ(set.menus.size(), 2u);
    const auto& bar = set.menus[0].entries;
    ASSERT_EQ(bar.size(), 3u); // the hidden item is left out
    EXPECT_EQ(bar[0].text, "File");
    EXPECT_EQ(bar[0].subMenu, 1);
    // bar[1] is the "off" item, since the hidden item before it was left out.
    EXPECT_FALSE(bar[1].enabled);
    EXPECT_TRUE(bar[1].checked);
    EXPECT_EQ(bar[2].subMenu, -1); // a group without children is a plain item
    const auto& file_ = set.menus[1].entries;
    ASSERT_EQ(file_.size(), 3u);
    EXPECT_EQ(file_[0].text, "First");
    EXPECT_EQ(file_[1].commandId, 5);
    EXPECT_TRUE(file_[2].separator);
    EXPECT_FALSE(file_[2].enabled);
}

// 127 groups, each holding one item, build; the 128th makes BuildMenuSet return false and leaves
// no menus behind rather than a partial set.
TEST(MenuSet, MoreThan127SubMenusFailAndLeaveTheSetEmpty)
{
    for (const int count : { 127, 128 }) {
        Tree t;
        base::ObjectNode* top = t.Add(t.tree.Root(), "bar", true, 1, "bar");
        for (int i = 0; i < count; ++i) {
            const std::string name = "g" + std::to_string(i);
            base::ObjectNode* group = t.Add(top, name.c_str(), true, i + 1, "G");
            t.Add(group, "item", false, 1, "Item");
        }
        MenuSet set;
        EXPECT_EQ(BuildMenuSet(set, top), count <= 127) << count;
        EXPECT_EQ(set.menus.empty(), count > 127) << count;
    }
}

TEST(MenuSet, RemovingAGroupFreesItsSubtreeAndItems)
{
    Tree t;
    base::ObjectNode* top = t.Add(t.tree.Root(), "m", true, 1, "m");
    base::ObjectNode* sub = t.Add(top, "sub", true, 1, "Sub");
    t.Add(sub, "a", false, 1, "A");
    t.Add(t.Add(sub, "deeper", true, 2, "D"), "b", false, 1, "B");
    t.Add(top, "kept", false, 2, "Kept");
    // Six items: top, sub, a, deeper, b and kept. Removing sub takes away sub, a, deeper and b,
    // which leaves top and kept.
    EXPECT_EQ(t.menus.items.size(), 6u);
    RemoveMenuNode(t.menus, t.tree, sub);
    EXPECT_EQ(t.menus.items.size(), 2u);
    EXPECT_EQ(top->childCount, 1);
    EXPECT_EQ(top->firstChild->name, "kept");
}

// The drawn menus: a check mark, a separator line and the highlight are the engine's own
// pixels; the labels go through MenuLabels.
TEST(MenuDrawing, PopupShowsHighlightSeparatorAndLabelsThroughTheLabelDrawer)
{
    // Measures each label at 8 pixels per character and records the text without writing pixels,
    // so the pixel checks below see only the engine's own drawing.
    struct CountingLabels final : MenuLabels {
        std::vector<std::string> drawn;
        int Measure(std::string_view text) override { return static_cast<int>(text.size()) * 8; }
        void Draw(std::string_view text, int, int, uint32_t, uint32_t*, int, int, int) override
        {
            drawn.emplace_back(text);
        }
    };
    Tree t;
    base::ObjectNode* top = t.Add(t.tree.Root(), "pop", true, 1, "pop");
    t.Add(top, "a", false, 1, "Alpha", 1);
    t.Add(top, "line", false, 2, "");
    MenuItemOf(t.Add(top, "b", false, 3, "Beta", 2))->checked = 1;
    MenuSet set;
    ASSERT_TRUE(BuildWrappedMenuSet(set, top));
    CountingLabels labels;
    MenuView view;
    // Opens the popup at (10, 10) inside a 200 x 200 area. The mouse at (20, 15) then falls on the
    // first entry, so that entry is lit.
    OpenPopup(view, set, kPopupSet, 0, 10, 10, labels, 200, 200);
    ASSERT_EQ(view.open.size(), 1u);
    MenuMouseMove(view, set, labels, 20, 15);
    EXPECT_EQ(view.open[0].lit, 0);
    std::vector<uint32_t> pixels(200 * 200, 0);
    DrawMenus(view, set, labels, pixels.data(), 200, 200, 200);
    // The separator has no label, so only the two named entries reach the label drawer.
    EXPECT_EQ(labels.drawn, (std::vector<std::string> { "Alpha", "Beta" }));
    EXPECT_EQ(pixels[15 * 200 + 40] >> 24, 0xFFu); // inside the lit entry
    EXPECT_NE(pixels[15 * 200 + 40], pixels[36 * 200 + 60]); // lit differs from the plain face
    EXPECT_EQ(pixels[199 * 200 + 199], 0u); // outside the menu the game shows through
}

} // namespace
} // namespace kesto::windows
