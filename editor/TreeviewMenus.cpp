// The tree view's rows from the editor's menus: plain menus and command menus, whose labels
// come from the key scheme.
#include "editor/CommandMenu.h"
#include "editor/Menu.h"
#include "ui/Treeview.h"

namespace Qx {

namespace {
// The command with that id at or below node, depth first.
const PelornCommand* commandIn(const PelornCommand* node, int32_t id)
{
    if (!node || node->id == id) return node;
    for (const auto& child : node->children)
        if (const PelornCommand* found = commandIn(child.get(), id)) return found;
    return nullptr;
}
} // namespace

void PelornTreeview::addItems(const Menu& menu, Tree* parent)
{
    for (const Menu::Item& item : menu.items) {
        Tree* node = addItem(item.id, item.key.c_str(), item.title.c_str(), parent);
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
        std::string label;
        if (const PelornCommand* command = commandIn(_commands.match2_cmd(text, item.id), item.id)) {
            label = command->title;
            if (!command->keys.empty()) label += "\t" + command->keys.front().getText(false, false);
        }
        addItem(item.id, text, label.c_str(), parent);
    }
}

} // namespace Qx
