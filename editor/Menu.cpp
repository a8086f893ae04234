/*
 * Gives menu items their rules for copying, moving and destroying, and searches nested menus. An
 * owning item copies its submenu in depth and deletes it, a sharing item only passes the pointer
 * on. The searches recurse into submenus, so a menu must not contain itself.
 */
#include "editor/Menu.h"

#include <cstring>
#include <utility>

namespace Qx {

Menu::Item::Item(const char* label, std::initializer_list<Item> entries)
    : id(-1), label(label), key(""), submenu(new Menu(entries)), owned(true)
{
}

Menu::Item::Item(const Item& other)
    : id(other.id), label(other.label), key(other.key),
      submenu(other.owned && other.submenu ? new Menu(*other.submenu) : other.submenu), owned(other.owned)
{
}

Menu::Item& Menu::Item::operator=(const Item& other)
{
    if (this != &other) {
        // The copy is finished before anything here is deleted, so this item stays whole if an
        // allocation throws.
        Item copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Menu::Item::Item(Item&& other) noexcept
    : id(other.id), label(other.label), key(other.key), submenu(other.submenu), owned(other.owned)
{
    // Otherwise both items would delete the same submenu.
    other.submenu = nullptr;
    other.owned = false;
}

Menu::Item& Menu::Item::operator=(Item&& other) noexcept
{
    if (this == &other) return *this;
    if (owned) delete submenu;
    id = other.id;
    label = other.label;
    key = other.key;
    submenu = other.submenu;
    owned = other.owned;
    other.submenu = nullptr;
    other.owned = false;
    return *this;
}

Menu::Item::~Item()
{
    if (owned) delete submenu;
}

const Menu::Item* Menu::find(int32_t id, const char* key) const
{
    for (const Item& item : items) {
        // An item is tested before its submenu, so find(-1) can return a heading or separator.
        if (item.id == id && (!key || std::strcmp(item.key, key) == 0)) return &item;
        if (item.submenu)
            if (const Item* found = item.submenu->find(id, key)) return found;
    }
    return nullptr;
}

int Menu::count(int32_t id) const
{
    int n = 0;
    for (const Item& item : items) {
        n += item.id == id;
        if (item.submenu) n += item.submenu->count(id);
    }
    return n;
}

} // namespace Qx
