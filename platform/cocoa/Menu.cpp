/*
 * Pops up menus by asking the installed responder, and accepts its answer only after walking it
 * through the menu. The menu is recorded before the responder runs.
 */
#include "platform/cocoa/Menu.h"

namespace Platform::Cocoa {
namespace {
MenuResponder gResponder;
std::vector<Menu> gShown;

// Each step but the last must be an enabled, visible item with a submenu, and the last one must
// have none: {2, 0} needs a submenu at position 2 and a plain item first inside it. An empty path
// fails.
bool selectable(const Menu& menu, const MenuPath& path)
{
    const std::vector<MenuItem>* items = &menu.items;
    for (size_t level = 0; level < path.size(); ++level) {
        const int i = path[level];
        if (i < 0 || i >= int(items->size())) return false;
        const MenuItem& item = (*items)[size_t(i)];
        if (item.separator || item.hidden || !item.enabled) return false;
        if (level + 1 == path.size()) return !item.hasSubmenu;
        if (!item.hasSubmenu) return false;
        items = &item.submenu;
    }
    return false;
}
} // namespace

MenuPath popUpMenu(const Menu& menu)
{
    gShown.push_back(menu);
    if (!gResponder) return {};
    MenuPath path = gResponder(menu);
    return selectable(menu, path) ? path : MenuPath();
}

void setMenuResponder(MenuResponder responder)
{
    gResponder = std::move(responder);
}

const std::vector<Menu>& shownMenus()
{
    return gShown;
}

void clearShownMenus()
{
    gShown.clear();
}

} // namespace Platform::Cocoa
