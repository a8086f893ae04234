/*
 * Keeps a mutex-guarded list of name and class pointer pairs in registration order. Lookup and
 * removal both search from the back, so a later registration hides an earlier one of the same
 * name, and removing it brings the earlier one back into view.
 */
#include "platform/cocoa/ClassRegistry.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {
std::mutex gMutex;
// Built on first use, so a library can register while it is being loaded, whatever the order of
// static initialisation.
std::vector<std::pair<std::string, const void*>>& classes()
{
    static std::vector<std::pair<std::string, const void*>> all;
    return all;
}
} // namespace

extern "C" {

bool QxClassRegister(const char* name, const void* cls)
{
    if (!name || !*name || !cls) return false;
    std::lock_guard<std::mutex> g(gMutex);
    classes().emplace_back(name, cls);
    return true;
}

void QxClassUnregister(const char* name, const void* cls)
{
    if (!name) return;
    std::lock_guard<std::mutex> g(gMutex);
    auto& all = classes();
    auto it = std::find_if(all.rbegin(), all.rend(),
                           [&](const auto& e) { return e.first == name && e.second == cls; });
    // A reverse iterator's base() lies one element further on: for a match at index 1, it.base()
    // is index 2 and next(it).base() is index 1, the one to erase.
    if (it != all.rend()) all.erase(std::next(it).base());
}

const void* QxClassNamed(const char* name)
{
    if (!name) return nullptr;
    std::lock_guard<std::mutex> g(gMutex);
    auto& all = classes();
    auto it = std::find_if(all.rbegin(), all.rend(), [&](const auto& e) { return e.first == name; });
    return it != all.rend() ? it->second : nullptr;
}
}
