#pragma once
// A text menu written as nested initializer lists and poured into a drop list: items with an
// action id (-1 none), a label ("-" a separator, "-T" a title line that cannot be chosen), a key
// handed to the action, and a submenu that the item may own. Labels and keys are static texts,
// never copied. Main thread only.
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Qx {

class Menu
{
public:
    struct Item
    {
        Item(int32_t id = -1, const char* label = "-", const char* key = "") : id(id), label(label), key(key)
        {
        }
        // An entry over a submenu; with `owned` the item destroys the submenu and copies of the
        // item copy it, otherwise they share it.
        Item(int32_t id, const char* label, const char* key, Menu* submenu, bool owned)
            : id(id), label(label), key(key), submenu(submenu), owned(owned)
        {
        }
        // A heading (id -1) over a submenu it owns.
        Item(const char* label, std::initializer_list<Item> entries);
        Item(const Item& other);
        Item& operator=(const Item& other);
        Item(Item&& other) noexcept;
        Item& operator=(Item&& other) noexcept;
        virtual ~Item();

        // A title line or a separator: shown, never chosen.
        bool isTitle() const { return label[0] == '-' && (label[1] == 'T' || label[1] == 0); }

        int32_t id;
        const char* label;
        const char* key;
        Menu* submenu = nullptr;
        bool owned = false;
    };

    Menu() = default;
    Menu(std::initializer_list<Item> list) : items(list) {}

    // Appends an item and returns it.
    Item& add(int32_t id, const char* label, const char* key = "", Menu* submenu = nullptr, bool owned = true)
    {
        items.emplace_back(id, label, key, submenu, owned);
        return items.back();
    }
    // The first item with the id and, when given, the key, searched depth first; null when none.
    const Item* find(int32_t id, const char* key = nullptr) const;
    // Items, submenus' items included, with the id.
    int count(int32_t id) const;

    std::vector<Item> items;
};

} // namespace Qx
