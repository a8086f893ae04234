/*
 * Collects the items of a drop, files before text, and hands them out through a cursor that
 * first() rewinds and next() advances.
 */
#include "platform/vstgui/CDragContainer.h"

#include "platform/cocoa/Pasteboard.h"

namespace VSTGUI {

CDragContainer::CDragContainer()
{
    using Platform::Cocoa::Pasteboard;
    const Pasteboard& board = Pasteboard::drag();
    std::string data;
    if (board.data(Pasteboard::kTypeFileURL, data)) {
        size_t start = 0;
        while (start <= data.size()) {
            size_t end = data.find('\n', start);
            if (end == std::string::npos) end = data.size();
            const std::string line = data.substr(start, end - start);
            if (!line.empty()) items.emplace_back(Platform::Cocoa::pathFromFileURL(line), kFile);
            // At the end of the data start becomes size + 1, which ends the loop even without a
            // final newline.
            start = end + 1;
        }
    }
    if (board.data(Pasteboard::kTypeString, data)) items.emplace_back(data, kText);
}

CDragContainer::CDragContainer(std::vector<std::pair<std::string, int32_t>> items) : items(std::move(items))
{
}

const void* CDragContainer::first(int32_t& size, int32_t& type)
{
    cursor = 0;
    return next(size, type);
}

const void* CDragContainer::next(int32_t& size, int32_t& type)
{
    if (cursor >= items.size()) {
        size = 0;
        type = kUnknown;
        return nullptr;
    }
    const auto& [data, kind] = items[cursor++];
    size = int32_t(data.size());
    type = kind;
    // The pointer refers to the container's own string, so it must not be used after the container
    // is destroyed.
    return data.c_str();
}

} // namespace VSTGUI
