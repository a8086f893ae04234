#pragma once
// An owning list of named entries: a block of entries and a count. Each entry has a text, stored
// in a block of its own length, and an optional item that it owns. Listing operations overwrite
// the block and count of the list they are given.
#include <cstring>

namespace Qx {

template <class T> struct PelornList
{
    struct Entry
    {
        union {
            const char* text;
            const char* name; // archive listings call the text the entry's name
        };
        union {
            T* item = nullptr;
            T* info; // archive listings call the item the entry's information
        };
        Entry() : text("") {}
        ~Entry()
        {
            release();
            delete item;
        }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        // Replaces the text with a copy of the first n characters of value.
        void setText(const char* value, size_t n)
        {
            release();
            if (n == 0) return;
            char* copy = new char[n + 1];
            std::memcpy(copy, value, n);
            copy[n] = 0;
            text = copy;
        }
        void setText(const char* value) { setText(value, std::strlen(value)); }

    private:
        void release()
        {
            if (text[0]) delete[] text;
            text = "";
        }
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
