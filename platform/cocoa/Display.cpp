/*
 * Keeps callback and user-data pairs in one process-wide list and calls them in order when a
 * change is fired. There is no lock, so callers must stay on one thread.
 */
#include "platform/cocoa/Display.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Platform::Cocoa {

namespace {

using Entry = std::pair<DisplayReconfigurationCallback, void*>;

std::vector<Entry>& registry()
{
    static std::vector<Entry> entries;
    return entries;
}

} // namespace

void registerDisplayReconfiguration(DisplayReconfigurationCallback callback, void* user)
{
    // A pair registered twice is called twice, and each removal takes out only one of them.
    if (callback) registry().emplace_back(callback, user);
}

void removeDisplayReconfiguration(DisplayReconfigurationCallback callback, void* user)
{
    auto& entries = registry();
    const auto it = std::find(entries.begin(), entries.end(), Entry{callback, user});
    if (it != entries.end()) entries.erase(it);
}

void fireDisplayReconfiguration(uint32_t display, uint32_t flags)
{
    // A copy: a callback may register or remove.
    const std::vector<Entry> entries = registry();
    // The round runs over the snapshot: a callback removed during it is still called, so its user
    // data must outlive the round, and one added waits for the next change.
    for (const auto& [callback, user] : entries)
        callback(display, flags, user);
}

} // namespace Platform::Cocoa
