#pragma once
// A pop-up menu described in terms of commands; labels are looked up when it is shown.
#include "editor/PelornCommand.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace Qx {

class CommandMenu
{
public:
    struct Item
    {
        int32_t id = 0;        // command (> 0), 0 submenu entry, -1 separator
        const char* text = ""; // context path of a command, label of a submenu, "-"
        CommandMenu* submenu = nullptr;
        bool owned = false; // the item owns (and deep-copies) its submenu

        Item() = default;
        Item(int32_t id, const char* text, CommandMenu* submenu = nullptr, bool owned = false)
            : id(id), text(text), submenu(submenu), owned(owned)
        {
        }
        Item(const Item& other) : id(other.id), text(other.text), owned(other.owned)
        {
            submenu = other.owned && other.submenu ? new CommandMenu(*other.submenu) : other.submenu;
        }
        Item& operator=(const Item& other)
        {
            if (this != &other) {
                Item copy(other);
                std::swap(id, copy.id);
                std::swap(text, copy.text);
                std::swap(submenu, copy.submenu);
                std::swap(owned, copy.owned);
            }
            return *this;
        }
        virtual ~Item()
        {
            if (owned) delete submenu;
        }

        PELORN_COMMAND command() const { return PELORN_COMMAND(id); }
    };

    CommandMenu() = default;
    // Copies the items in order; owned submenus are copied deeply.
    CommandMenu(std::initializer_list<Item> list) : items(list) {}
    ~CommandMenu()
    {
        // Items go in reverse order.
        while (!items.empty())
            items.pop_back();
    }
    CommandMenu(const CommandMenu&) = default;
    CommandMenu& operator=(const CommandMenu&) = default;

    std::vector<Item> items;
};

// The pattern editor's pop-up menus. The main menu nests the next eight as shared submenus;
// the note menu owns its five. GotoMenuItems is part of no other menu.
extern CommandMenu MenuItems;
extern CommandMenu PasteMenuItems;
extern CommandMenu NoteMenuItems;
extern CommandMenu InstrumentMenuItems;
extern CommandMenu PatternMenuItems;
extern CommandMenu ChannelMenuItems;
extern CommandMenu FileMenuItems;
extern CommandMenu UndoMenuItems;
extern CommandMenu OptionsMenuItems;
extern CommandMenu PlaybackMenuItems;
extern CommandMenu GotoMenuItems;

// The editor unit's menu-item list; getMenuIndex compares a command with its first item.
extern std::vector<CommandMenu::Item> menuItems;

// 0 when the first item of menuItems has the command, else -1 (also for an empty list).
int getMenuIndex(PELORN_COMMAND command);

} // namespace Qx
