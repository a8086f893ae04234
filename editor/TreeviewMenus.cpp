// The tree view's rows from the editor's menus: plain menus and command menus, whose labels
// come from the live key scheme when they are shown, so they follow the user's bindings.
#include "base/KeyConvention.h"
#include "editor/CommandMenu.h"
#include "editor/Menu.h"
#include "ui/Treeview.h"

namespace Qx {

void PelornTreeview::addItems(const Menu& menu, Tree* parent)
{
    for (const Menu::Item& item : menu.items) {
        Tree* node = addItem(item.id, item.key ? item.key : "", item.label ? item.label : "", parent);
        if (item.submenu) addItems(*item.submenu, node);
    }
}

void PelornTreeview::addCommands(const CommandMenu& menu, Tree* parent)
{
    for (const CommandMenu::Item& item : menu.items) {
        const char* text = item.text ? item.text : "";
        if (item.id == 0 || item.id == -1) {
            Tree* node = addItem(0, "", text, parent);
            if (item.submenu) addCommands(*item.submenu, node);
            continue;
        }
        const PelornCommand* command = PelornCommandScheme::match2_cmd(text, PELORN_COMMAND(item.id));
        // A command the scheme does not hold is left out of the menu.
        if (command->info.id == 0) continue;
        // Built in appends: one concatenation of temporaries trips a false overlap warning.
        std::string label = command->info.title ? command->info.title : "";
        if (!command->keys.empty()) {
            label += '	';
            label += pressedText(command->path, command->keys.front().key, false, false);
        }
        addItem(item.id, text, label.c_str(), parent);
    }
}

} // namespace Qx
