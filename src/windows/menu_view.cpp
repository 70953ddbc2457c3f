/*
 * Draws and drives software menus: a bar along a window's top and a stack of drop-down or popup
 * menus. In a MenuSet, menu 0's entries are the bar slots, and an entry's subMenu names the menu
 * it opens. MenuView keeps the open menus in view.open, innermost last, each with its position and
 * lit entry, plus the lit bar slot. The mouse and key handlers change that stack, report in a
 * MenuOutcome whether input was consumed or a command chosen, and set view.changed so the caller
 * redraws with DrawMenus. Layout and drawing both measure labels through MenuLabels.
 */
#include "windows/menu_view.hpp"

#include <algorithm>

namespace kesto::windows {
namespace {

// Colours are 32-bit values with alpha in the top byte, all fully opaque.
constexpr uint32_t kFace = 0xFFF0F0F0u;
constexpr uint32_t kEdge = 0xFF808080u;
constexpr uint32_t kLit = 0xFF3060C0u;
constexpr uint32_t kText = 0xFF000000u;
constexpr uint32_t kLitText = 0xFFFFFFFFu;
constexpr uint32_t kGreyText = 0xFFA0A0A0u;
// The menu width keeps a 20-pixel column left of the label for the check mark and 20 pixels after
// it for the sub-menu arrow.
constexpr int kCheckColumn = 20;
constexpr int kArrowColumn = 20;
constexpr int kBarPadding = 8;
// Key codes are Windows virtual-key values.
constexpr int kVirtualEnter = 13;
constexpr int kVirtualEscape = 27;
constexpr int kVirtualLeft = 37;
constexpr int kVirtualUp = 38;
constexpr int kVirtualRight = 39;
constexpr int kVirtualDown = 40;

struct Canvas {
    uint32_t* pixels;
    int width;
    int height;
    int stride;

    // Clipped to the canvas, so a zero or negative size draws nothing. The stride counts pixels,
    // not bytes.
    void Fill(int x, int y, int w, int h, uint32_t colour) const
    {
        const int x0 = std::max(0, x);
        const int y0 = std::max(0, y);
        const int x1 = std::min(width, x + w);
        const int y1 = std::min(height, y + h);
        for (int row = y0; row < y1; ++row) {
            std::fill(pixels + static_cast<size_t>(row) * stride + x0,
                pixels + static_cast<size_t>(row) * stride + x1, colour);
        }
    }
    // A one-pixel border made from four fills; the corners are filled twice.
    void Frame(int x, int y, int w, int h, uint32_t colour) const
    {
        Fill(x, y, w, 1, colour);
        Fill(x, y + h - 1, w, 1, colour);
        Fill(x, y, 1, h, colour);
        Fill(x + w - 1, y, 1, h, colour);
    }
};

int EntryHeight(const MenuEntry& entry)
{
    return entry.separator ? kMenuSeparatorHeight : kMenuItemHeight;
}

bool Selectable(const MenuEntry& entry)
{
    // Separators and disabled entries cannot be chosen.
    return !entry.separator && entry.enabled;
}

const BuiltMenu* MenuAt(const MenuSet& set, int menu)
{
    // An out-of-range menu number gives null.
    return menu >= 0 && menu < static_cast<int>(set.menus.size()) ? &set.menus[static_cast<size_t>(menu)]
                                                                  : nullptr;
}

// The bar entry x positions and widths.
struct BarSlot {
    int x;
    int width;
};
// One slot per entry of menu 0, left to right from x = 4. A separator is 8 pixels wide, and a
// label takes its measured width plus 8 on each side, so a 28-pixel label takes 44. Slot i
// therefore stands for top entry i.
std::vector<BarSlot> BarSlots(const MenuSet& set, MenuLabels& labels)
{
    std::vector<BarSlot> slots;
    const BuiltMenu* top = MenuAt(set, 0);
    int x = 4;
    if (top != nullptr) {
        for (const auto& entry : top->entries) {
            const int width = entry.separator ? kBarPadding : labels.Measure(entry.text) + 2 * kBarPadding;
            slots.push_back({ x, width });
            x += width;
        }
    }
    return slots;
}

OpenMenu LayoutMenu(
    const MenuSet& set, MenuLabels& labels, int menu, int x, int y, int areaWidth, int areaHeight)
{
    OpenMenu open;
    open.menu = menu;
    const BuiltMenu* built = MenuAt(set, menu);
    // The size starts at 40×4. Each entry adds its height, and the widest label plus the two
    // columns and 4 pixels sets the width: a 100-pixel label gives 144.
    int width = 40;
    int height = 4;
    if (built != nullptr) {
        for (const auto& entry : built->entries) {
            width = std::max(width, labels.Measure(entry.text) + kCheckColumn + kArrowColumn + 4);
            height += EntryHeight(entry);
        }
    }
    open.width = width;
    open.height = height;
    // Kept inside the window where it fits.
    open.x = std::max(0, std::min(x, areaWidth - width));
    open.y = std::max(0, std::min(y, areaHeight - height));
    return open;
}

// The entry of the open menu at (x, y), or -1.
int EntryAt(const OpenMenu& open, const MenuSet& set, int x, int y)
{
    const BuiltMenu* built = MenuAt(set, open.menu);
    // Only the menu's x range is tested before the walk; entries start 2 pixels below its top
    // edge.
    if (built == nullptr || x < open.x || x >= open.x + open.width) {
        return -1;
    }
    int top = open.y + 2;
    for (size_t i = 0; i < built->entries.size(); ++i) {
        const int h = EntryHeight(built->entries[i]);
        if (y >= top && y < top + h) {
            return static_cast<int>(i);
        }
        top += h;
    }
    return -1;
}

int EntryTop(const OpenMenu& open, const MenuSet& set, int entry)
{
    const BuiltMenu* built = MenuAt(set, open.menu);
    int top = open.y + 2;
    // The walk stops at the entry count, so a too-large index gives the bottom of the last entry.
    for (int i = 0; built != nullptr && i < entry && i < static_cast<int>(built->entries.size()); ++i) {
        top += EntryHeight(built->entries[static_cast<size_t>(i)]);
    }
    return top;
}

// Opens the sub-menu of the lit entry of the innermost menu, to its right.
void OpenSubMenuOfLit(MenuView& view, const MenuSet& set, MenuLabels& labels, int areaWidth, int areaHeight)
{
    const OpenMenu& open = view.open.back();
    const BuiltMenu* built = MenuAt(set, open.menu);
    // Does nothing unless the lit entry has an enabled sub-menu.
    if (built == nullptr || open.lit < 0 || open.lit >= static_cast<int>(built->entries.size())) {
        return;
    }
    const MenuEntry& entry = built->entries[static_cast<size_t>(open.lit)];
    if (entry.subMenu < 0 || !entry.enabled) {
        return;
    }
    // The sub-menu overlaps the parent's right edge by 2 pixels and starts 2 pixels higher, so its
    // first entry (2 below its top) lines up with the lit entry.
    auto sub = LayoutMenu(set, labels, entry.subMenu, open.x + open.width - 2,
        EntryTop(open, set, open.lit) - 2, areaWidth, areaHeight);
    view.open.push_back(sub);
}

void DropDownFromBar(
    MenuView& view, const MenuSet& set, MenuLabels& labels, int slot, int areaWidth, int areaHeight)
{
    // The slot is lit even when it opens nothing, so the keys can still move along the bar.
    view.open.clear();
    view.barLit = slot;
    view.changed = true;
    const BuiltMenu* top = MenuAt(set, 0);
    if (top == nullptr || slot < 0 || slot >= static_cast<int>(top->entries.size())) {
        return;
    }
    const MenuEntry& entry = top->entries[static_cast<size_t>(slot)];
    if (entry.subMenu >= 0 && entry.enabled) {
        // The menu drops from the slot's left edge, just below the bar.
        const auto slots = BarSlots(set, labels);
        view.open.push_back(LayoutMenu(set, labels, entry.subMenu, slots[static_cast<size_t>(slot)].x,
            kMenuBarHeight, areaWidth, areaHeight));
    }
}

MenuOutcome Choose(MenuView& view, const MenuEntry& entry)
{
    MenuOutcome outcome;
    outcome.chosen = true;
    outcome.commandId = entry.commandId;
    outcome.closed = true;
    outcome.consumed = true;
    view.open.clear();
    view.barLit = -1;
    view.changed = true;
    // Ending a popup returns to the bar set when the bar is shown, and to no set otherwise; a bar
    // choice keeps the bar.
    if (view.set != kMenuBarSet) {
        view.set = view.barShown ? kMenuBarSet : -1;
    }
    return outcome;
}

MenuOutcome CloseAll(MenuView& view)
{
    // Unlike Choose, this leaves consumed false; callers that swallow the input set it themselves.
    MenuOutcome outcome;
    outcome.closed = true;
    view.open.clear();
    view.barLit = -1;
    view.changed = true;
    if (view.set != kMenuBarSet) {
        view.set = view.barShown ? kMenuBarSet : -1;
    }
    return outcome;
}

// The next selectable entry from `from` in direction `step`, wrapping; -1 when none.
int NextSelectable(const BuiltMenu& menu, int from, int step)
{
    const int count = static_cast<int>(menu.entries.size());
    for (int i = 1; i <= count; ++i) {
        // The double modulo wraps negative indices: with 5 entries, starting from -1 and stepping
        // forward gives 0 first, and starting from 0 and stepping back gives 4 first. A disabled
        // entry that has a sub-menu can still be lit.
        const int index = ((from + step * i) % count + count) % count;
        if (Selectable(menu.entries[static_cast<size_t>(index)])
            || menu.entries[static_cast<size_t>(index)].subMenu >= 0) {
            return index;
        }
    }
    return -1;
}

} // namespace

int PlaceholderLabels::Measure(std::string_view text)
{
    // Seven pixels per byte of the label.
    return static_cast<int>(text.size()) * 7;
}

void PlaceholderLabels::Draw(
    std::string_view text, int x, int y, uint32_t colour, uint32_t* pixels, int width, int height, int stride)
{
    const Canvas canvas { pixels, width, height, stride };
    canvas.Fill(x, y + 12, Measure(text), 1, colour);
}

void ShowMenuBar(MenuView& view, int window)
{
    view.barShown = true;
    view.window = window;
    // A popup set already in view is kept, and the bar shows once the popup ends.
    if (view.set < 0) {
        view.set = kMenuBarSet;
    }
    view.changed = true;
}

void HideMenus(MenuView& view)
{
    // Everything goes back to defaults, the bar included; only changed is set, so the caller
    // redraws.
    view = MenuView {};
    view.changed = true;
}

void CloseMenus(MenuView& view)
{
    CloseAll(view);
}

void OpenPopup(MenuView& view, const MenuSet& set, int setNumber, int window, int x, int y,
    MenuLabels& labels, int areaWidth, int areaHeight)
{
    view.set = setNumber;
    view.window = window;
    view.open.clear();
    view.barLit = -1;
    view.changed = true;
    const BuiltMenu* top = MenuAt(set, 0);
    // A popup shows the sub-menu of menu 0's first entry at (x, y); without one, only the set and
    // window are recorded.
    if (top != nullptr && !top->entries.empty() && top->entries[0].subMenu >= 0) {
        view.open.push_back(LayoutMenu(set, labels, top->entries[0].subMenu, x, y, areaWidth, areaHeight));
    }
}

MenuOutcome MenuMouseMove(MenuView& view, const MenuSet& set, MenuLabels& labels, int x, int y)
{
    MenuOutcome outcome;
    // Innermost menus are hit-tested first, since they are drawn on top.
    for (int level = static_cast<int>(view.open.size()) - 1; level >= 0; --level) {
        OpenMenu& open = view.open[static_cast<size_t>(level)];
        const int entry = EntryAt(open, set, x, y);
        if (entry >= 0) {
            outcome.consumed = true;
            // Hovering lights the entry and closes any deeper menu, but opens no sub-menu.
            if (open.lit != entry) {
                open.lit = entry;
                view.open.resize(static_cast<size_t>(level) + 1);
                view.changed = true;
            }
            return outcome;
        }
    }
    // Moving along the bar switches menus only while a bar menu is down.
    if (view.barShown && !view.open.empty() && view.set == kMenuBarSet && y >= 0 && y < kMenuBarHeight) {
        const auto slots = BarSlots(set, labels);
        for (size_t i = 0; i < slots.size(); ++i) {
            if (x >= slots[i].x && x < slots[i].x + slots[i].width && static_cast<int>(i) != view.barLit) {
                // Sliding along the bar with a menu down drops the next one down.
                const int areaW = 1 << 20;
                DropDownFromBar(view, set, labels, static_cast<int>(i), areaW, areaW);
                outcome.consumed = true;
                break;
            }
        }
    }
    return outcome;
}

MenuOutcome MenuMouseDown(
    MenuView& view, const MenuSet& set, MenuLabels& labels, int x, int y, int areaWidth, int areaHeight)
{
    // A click on an entry lights it and closes deeper menus. A sub-menu entry then opens its menu,
    // a separator or disabled entry only swallows the click, and any other entry is chosen.
    for (int level = static_cast<int>(view.open.size()) - 1; level >= 0; --level) {
        OpenMenu& open = view.open[static_cast<size_t>(level)];
        const int entry = EntryAt(open, set, x, y);
        if (entry < 0) {
            continue;
        }
        const BuiltMenu* built = MenuAt(set, open.menu);
        // EntryAt found an entry, so the menu exists.
        const MenuEntry& chosen = built->entries[static_cast<size_t>(entry)];
        MenuOutcome outcome;
        outcome.consumed = true;
        open.lit = entry;
        view.open.resize(static_cast<size_t>(level) + 1);
        view.changed = true;
        if (chosen.subMenu >= 0) {
            OpenSubMenuOfLit(view, set, labels, areaWidth, areaHeight);
            return outcome;
        }
        if (!Selectable(chosen)) {
            return outcome;
        }
        return Choose(view, chosen);
    }
    if (view.barShown && view.set == kMenuBarSet && y >= 0 && y < kMenuBarHeight) {
        const auto slots = BarSlots(set, labels);
        for (size_t i = 0; i < slots.size(); ++i) {
            if (x >= slots[i].x && x < slots[i].x + slots[i].width) {
                const BuiltMenu* top = MenuAt(set, 0);
                // Slots match menu 0's entries one to one, so index i is valid here.
                const MenuEntry& entry = top->entries[i];
                if (entry.subMenu < 0) {
                    if (Selectable(entry)) {
                        return Choose(view, entry);
                    }
                    MenuOutcome outcome;
                    outcome.consumed = true;
                    return outcome;
                }
                // A second click on the lit slot while its menu is open closes the menus.
                if (view.barLit == static_cast<int>(i) && !view.open.empty()) {
                    auto outcome = CloseAll(view);
                    outcome.consumed = true;
                    return outcome;
                }
                DropDownFromBar(view, set, labels, static_cast<int>(i), areaWidth, areaHeight);
                MenuOutcome outcome;
                outcome.consumed = true;
                return outcome;
            }
        }
        // A click on an empty part of the bar is swallowed.
        MenuOutcome outcome;
        outcome.consumed = true;
        return outcome;
    }
    if (!view.open.empty()) {
        // A click away closes the menus and is not passed on.
        auto outcome = CloseAll(view);
        outcome.consumed = true;
        return outcome;
    }
    // With nothing open, a click elsewhere is not consumed and passes on to the window.
    return {};
}

MenuOutcome MenuKey(
    MenuView& view, const MenuSet& set, MenuLabels& labels, int virtualKey, int areaWidth, int areaHeight)
{
    MenuOutcome outcome;
    const BuiltMenu* top = MenuAt(set, 0);
    // Keys reach the menus only while a menu is open or a bar slot is lit.
    if (view.open.empty() && view.barLit < 0) {
        return outcome;
    }
    outcome.consumed = true;
    if (virtualKey == kVirtualEscape) {
        // Escape closes the innermost menu, or everything when only one menu is open.
        if (view.open.size() > 1) {
            view.open.pop_back();
            view.changed = true;
            return outcome;
        }
        return CloseAll(view);
    }
    if (view.open.empty()) {
        // Only the bar is lit: Left/Right move along it, Enter or Down drops the menu down.
        const int count = top ? static_cast<int>(top->entries.size()) : 0;
        if (count == 0) {
            return CloseAll(view);
        }
        // The set may have been built again with fewer entries.
        view.barLit = std::clamp(view.barLit, 0, count - 1);
        if (virtualKey == kVirtualLeft || virtualKey == kVirtualRight) {
            // Left and Right wrap around the bar: from slot 0, Left goes to the last slot.
            view.barLit = ((view.barLit + (virtualKey == kVirtualRight ? 1 : -1)) % count + count) % count;
            view.changed = true;
        } else if (virtualKey == kVirtualDown || virtualKey == kVirtualEnter) {
            const MenuEntry& entry = top->entries[static_cast<size_t>(view.barLit)];
            if (entry.subMenu < 0) {
                return Selectable(entry) ? Choose(view, entry) : outcome;
            }
            DropDownFromBar(view, set, labels, view.barLit, areaWidth, areaHeight);
            if (!view.open.empty()) {
                const BuiltMenu* menu = MenuAt(set, view.open.back().menu);
                // Opening by key lights the first selectable entry.
                view.open.back().lit = menu ? NextSelectable(*menu, -1, 1) : -1;
            }
        }
        return outcome;
    }
    OpenMenu& open = view.open.back();
    const BuiltMenu* menu = MenuAt(set, open.menu);
    if (menu == nullptr || menu->entries.empty()) {
        return CloseAll(view);
    }
    // An index beyond the entries, left over from a larger set, is dropped.
    if (open.lit >= static_cast<int>(menu->entries.size())) {
        open.lit = -1;
    }
    switch (virtualKey) {
    case kVirtualUp:
    case kVirtualDown:
        // With nothing lit, Down starts before the first entry and Up starts from entry 0. So Down
        // lights the first selectable entry and Up the last.
        open.lit = NextSelectable(*menu, open.lit < 0 ? (virtualKey == kVirtualDown ? -1 : 0) : open.lit,
            virtualKey == kVirtualDown ? 1 : -1);
        view.changed = true;
        break;
    case kVirtualRight:
        // Right opens the lit entry's sub-menu and lights its first selectable entry. On an entry
        // without a sub-menu in a bar menu, it drops the next bar menu instead, wrapping.
        if (open.lit >= 0 && menu->entries[static_cast<size_t>(open.lit)].subMenu >= 0) {
            OpenSubMenuOfLit(view, set, labels, areaWidth, areaHeight);
            const BuiltMenu* sub = MenuAt(set, view.open.back().menu);
            view.open.back().lit = sub ? NextSelectable(*sub, -1, 1) : -1;
        } else if (view.set == kMenuBarSet && view.barLit >= 0 && top) {
            const int count = static_cast<int>(top->entries.size());
            DropDownFromBar(view, set, labels, (view.barLit + 1) % count, areaWidth, areaHeight);
        }
        view.changed = true;
        break;
    case kVirtualLeft:
        // Left closes a sub-menu, or from a top-level bar menu drops the previous bar menu,
        // wrapping.
        if (view.open.size() > 1) {
            view.open.pop_back();
        } else if (view.set == kMenuBarSet && view.barLit >= 0 && top) {
            const int count = static_cast<int>(top->entries.size());
            DropDownFromBar(
                view, set, labels, ((view.barLit - 1) % count + count) % count, areaWidth, areaHeight);
        }
        view.changed = true;
        break;
    case kVirtualEnter:
        if (open.lit >= 0) {
            const MenuEntry& entry = menu->entries[static_cast<size_t>(open.lit)];
            if (entry.subMenu >= 0) {
                // Enter opens a sub-menu without lighting an entry in it, and chooses any other
                // selectable entry.
                OpenSubMenuOfLit(view, set, labels, areaWidth, areaHeight);
            } else if (Selectable(entry)) {
                return Choose(view, entry);
            }
        }
        break;
    default:
        break;
    }
    return outcome;
}

void DrawMenus(const MenuView& view, const MenuSet& set, MenuLabels& labels, uint32_t* pixels, int width,
    int height, int stride)
{
    const Canvas canvas { pixels, width, height, stride };
    // The bar is drawn first, then each open menu in stack order, so deeper menus lie over their
    // parents.
    if (view.barShown && view.set == kMenuBarSet) {
        canvas.Fill(0, 0, width, kMenuBarHeight, kFace);
        canvas.Fill(0, kMenuBarHeight - 1, width, 1, kEdge);
        const BuiltMenu* top = MenuAt(set, 0);
        const auto slots = BarSlots(set, labels);
        for (size_t i = 0; top != nullptr && i < slots.size(); ++i) {
            const MenuEntry& entry = top->entries[i];
            const bool lit = static_cast<int>(i) == view.barLit;
            if (lit) {
                // The lit slot is filled between the bar's top row and its bottom edge line.
                canvas.Fill(slots[i].x, 1, slots[i].width, kMenuBarHeight - 2, kLit);
            }
            if (!entry.separator) {
                labels.Draw(entry.text, slots[i].x + kBarPadding, 3,
                    lit                 ? kLitText
                        : entry.enabled ? kText
                                        : kGreyText,
                    pixels, width, height, stride);
            }
        }
    }
    for (const OpenMenu& open : view.open) {
        const BuiltMenu* menu = MenuAt(set, open.menu);
        if (menu == nullptr) {
            continue;
        }
        canvas.Fill(open.x, open.y, open.width, open.height, kFace);
        canvas.Frame(open.x, open.y, open.width, open.height, kEdge);
        int top = open.y + 2;
        for (size_t i = 0; i < menu->entries.size(); ++i) {
            const MenuEntry& entry = menu->entries[i];
            const int h = EntryHeight(entry);
            if (entry.separator) {
                // A separator is a line across its middle, 4 pixels in from each side.
                canvas.Fill(open.x + 4, top + h / 2, open.width - 8, 1, kEdge);
                top += h;
                continue;
            }
            // A disabled entry is never drawn lit, even when it holds the lit index.
            const bool lit = static_cast<int>(i) == open.lit && entry.enabled;
            if (lit) {
                canvas.Fill(open.x + 2, top, open.width - 4, h, kLit);
            }
            const uint32_t colour = lit ? kLitText : entry.enabled ? kText : kGreyText;
            if (entry.checked) {
                // A check mark: a short stroke down and a long one up.
                const int cx = open.x + 6;
                const int cy = top + 10;
                for (int k = 0; k < 3; ++k) {
                    canvas.Fill(cx + k, cy + k, 1, 2, colour);
                }
                for (int k = 0; k < 6; ++k) {
                    canvas.Fill(cx + 3 + k, cy + 1 - k, 1, 2, colour);
                }
            }
            labels.Draw(entry.text, open.x + kCheckColumn, top + 3, colour, pixels, width, height, stride);
            if (entry.subMenu >= 0) {
                // A small triangle pointing right.
                const int ax = open.x + open.width - 14;
                for (int k = 0; k < 4; ++k) {
                    canvas.Fill(ax + k, top + 6 + k, 1, 8 - 2 * k, colour);
                }
            }
            top += h;
        }
    }
}

} // namespace kesto::windows
