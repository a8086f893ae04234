#pragma once
// Native pop-up menus without a modal loop: popUp hands the menu to the responder a test (or
// a real backend) installed and records it. The responder answers the path of the chosen item
// (one position per menu level) or an empty path for a menu closed without a choice. A path
// that does not lead to a selectable item counts as closed. Without a responder every menu
// closes without a choice.
#include <functional>
#include <string>
#include <vector>

namespace Platform::Cocoa {

struct MenuItem
{
    std::string title;
    int tag = 0;
    bool enabled = true;
    bool checked = false;
    bool separator = false;
    bool hidden = false;
    int indentation = 0;
    // The kit's entry flags as they were handed over, for tests.
    int kitFlags = 0;
    std::vector<MenuItem> submenu;
    bool hasSubmenu = false;
};

struct Menu
{
    std::vector<MenuItem> items;
    // Opened by key: the menu's top left corner in its window's coordinates. A menu without an
    // anchor opens at the pointer.
    bool anchored = false;
    double x = 0, y = 0;
    // The height of the item the anchor lies below: a menu without room below the anchor opens
    // upward from the item's top.
    double itemHeight = 0;
};

using MenuPath = std::vector<int>;
using MenuResponder = std::function<MenuPath(const Menu&)>;

// The chosen item's path, or empty for no choice.
MenuPath popUpMenu(const Menu& menu);

void setMenuResponder(MenuResponder responder);
// Every menu shown so far, oldest first.
const std::vector<Menu>& shownMenus();
void clearShownMenus();

} // namespace Platform::Cocoa
