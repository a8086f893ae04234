#pragma once
// A plain pop-up menu: items with an id, a title, a key and an optional sub-menu. The tree views
// take it in as rows.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace Qx {

class Menu
{
public:
    struct Item
    {
        int32_t id = 0;
        std::string title;
        std::string key;
        std::shared_ptr<Menu> submenu;
    };

    Menu() = default;
    Menu(std::initializer_list<Item> list) : items(list) {}

    // Appends an item and returns it.
    Item& add(int32_t id, std::string title, std::string key = {}, std::shared_ptr<Menu> submenu = {})
    {
        items.push_back(Item{id, std::move(title), std::move(key), std::move(submenu)});
        return items.back();
    }

    std::vector<Item> items;
};

} // namespace Qx
