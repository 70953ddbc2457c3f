// The menus the engine draws itself: the menu bar of a window (over the top of its picture;
// in full screen the strip that appears when the cursor reaches the top edge), the drop-down
// menus below it and the pop-up and tray menus, with mouse and keyboard navigation.
//
// Labels are drawn through MenuLabels, which the text service provides; everything else
// (bar, boxes, highlight, separators, check marks, sub-menu arrows) is drawn here.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "windows/menus.hpp"

namespace kesto::windows {

// Draws and measures the cp932 labels of menu entries.
class MenuLabels {
public:
    virtual ~MenuLabels() = default;
    // The width in pixels of the label as Draw would draw it.
    virtual int Measure(std::string_view text) = 0;
    // Draws the label with its top-left corner at (x, y) in `colour` (0xAARRGGBB) into the
    // picture (width x height pixels, rows `stride` pixels apart), clipped to it.
    virtual void Draw(std::string_view text, int x, int y, uint32_t colour, uint32_t* pixels, int width,
        int height, int stride)
        = 0;
};

// Stands in until a text service is attached: labels take 7 pixels a byte and are drawn as
// thin underlines, so that menus stay usable and testable.
class PlaceholderLabels final : public MenuLabels {
public:
    int Measure(std::string_view text) override;
    void Draw(std::string_view text, int x, int y, uint32_t colour, uint32_t* pixels, int width, int height,
        int stride) override;
};

constexpr int kMenuBarHeight = 20;
constexpr int kMenuItemHeight = 20;
constexpr int kMenuSeparatorHeight = 8;

// One open menu of the stack: which menu of the set, where its box is, which entry is lit.
struct OpenMenu {
    int menu = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int lit = -1;
};

struct MenuView {
    // The set shown (kMenuBarSet, kPopupSet, kTraySet), -1 when no menu is open or shown.
    int set = -1;
    int window = 0; // window index
    // The bar is drawn (set 0 of a window with a menu), even with nothing dropped down.
    bool barShown = false;
    int barLit = -1; // the bar entry whose menu is dropped down or that the keyboard lit
    std::vector<OpenMenu> open; // drop-down or pop-up menus, outermost first
    bool changed = false; // the picture must be drawn again
};

// What a navigation step did.
struct MenuOutcome {
    bool chosen = false; // an entry was chosen: its command id below
    int64_t commandId = 0;
    bool closed = false; // the menus closed (chosen, escaped or clicked away)
    bool consumed = false; // the event belonged to the menu and must not reach the game
};

// Shows the bar of set 0 (nothing open).
void ShowMenuBar(MenuView& view, int window);
void HideMenus(MenuView& view);
// Closes the open menus; a shown bar stays.
void CloseMenus(MenuView& view);
// Opens a pop-up set (its menu 0 holds one "MENUSET" entry; its sub-menu is shown) at (x, y).
void OpenPopup(MenuView& view, const MenuSet& set, int setNumber, int window, int x, int y,
    MenuLabels& labels, int areaWidth, int areaHeight);

// Mouse moves and clicks (client coordinates) and keys (virtual-key numbers).
MenuOutcome MenuMouseMove(MenuView& view, const MenuSet& set, MenuLabels& labels, int x, int y);
MenuOutcome MenuMouseDown(
    MenuView& view, const MenuSet& set, MenuLabels& labels, int x, int y, int areaWidth, int areaHeight);
MenuOutcome MenuKey(
    MenuView& view, const MenuSet& set, MenuLabels& labels, int virtualKey, int areaWidth, int areaHeight);

// Draws the bar and the open menus into a transparent picture of the client area.
void DrawMenus(const MenuView& view, const MenuSet& set, MenuLabels& labels, uint32_t* pixels, int width,
    int height, int stride);

} // namespace kesto::windows
