#include "editor/CommandMenu.h"

namespace Qx {

std::vector<CommandMenu::Item> menuItems;

int getMenuIndex(PELORN_COMMAND command)
{
    if (menuItems.empty()) return -1;
    return menuItems.front().id == command ? 0 : -1;
}

} // namespace Qx
