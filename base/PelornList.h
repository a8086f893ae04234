#pragma once
// An owning list of named entries: a block of entries and a count. Each entry has a text of up to
// 1023 characters and an optional item that it owns. Listing operations overwrite the block and
// count of the list they are given.
#include <cstring>

namespace Qx {

template <class T> struct PelornList
{
    struct Entry
    {
        union {
            char text[1024];
            char name[1024]; // archive listings call the text the entry's name
        };
        union {
            T* item = nullptr;
            T* info; // archive listings call the item the entry's information
        };
        Entry() { text[0] = 0; }
        ~Entry() { delete item; }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
    };

    Entry* items = nullptr;
    int count = 0;

    PelornList() = default;
    ~PelornList() { clear(); }
    PelornList(const PelornList&) = delete;
    PelornList& operator=(const PelornList&) = delete;
    PelornList(PelornList&& other) noexcept : items(other.items), count(other.count)
    {
        other.items = nullptr;
        other.count = 0;
    }

    void clear()
    {
        delete[] items;
        items = nullptr;
        count = 0;
    }
    // Replaces the block with n entries of empty text and no item.
    void reset(int n)
    {
        clear();
        if (n > 0) {
            items = new Entry[n];
            count = n;
        }
    }
    Entry& operator[](int i) { return items[i]; }
    const Entry& operator[](int i) const { return items[i]; }
    Entry* begin() { return items; }
    Entry* end() { return items + count; }
    const Entry* begin() const { return items; }
    const Entry* end() const { return items + count; }
};

} // namespace Qx
