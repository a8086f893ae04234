#pragma once
// The items of a drop, read from the drag pasteboard: every file URL (one per line) becomes a
// file item holding its path, a text becomes a text item.
#include <cstdint>
#include <string>
#include <vector>

namespace VSTGUI {

class CDragContainer
{
public:
    enum Type : int32_t
    {
        kFile = 0,
        kText = 1,
        kUnknown = -1,
    };

    // Reads the drag pasteboard.
    CDragContainer();
    // A container of the given items (data, type).
    explicit CDragContainer(std::vector<std::pair<std::string, int32_t>> items);

    int32_t getCount() const { return int32_t(items.size()); }
    // The first item's data, size and type; null when there is none.
    const void* first(int32_t& size, int32_t& type);
    // The item after the last one read; null after the last.
    const void* next(int32_t& size, int32_t& type);

private:
    std::vector<std::pair<std::string, int32_t>> items;
    size_t cursor = 0;
};

} // namespace VSTGUI
