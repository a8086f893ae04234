/*
 * Keeps builders by name and runs one on request. Names forced to fail are held in a separate set,
 * so a forced failure survives registering the name again.
 */
#include "platform/cocoa/Nib.h"

#include <map>
#include <set>

namespace Platform::Cocoa {
namespace {
// Created on first use, so a static initialiser elsewhere can register a nib before main.
std::map<std::string, NibBuilder>& builders()
{
    static std::map<std::string, NibBuilder> all;
    return all;
}
std::set<std::string>& failing()
{
    static std::set<std::string> names;
    return names;
}
} // namespace

void registerNib(const std::string& name, NibBuilder builder)
{
    builders()[name] = std::move(builder);
}

void unregisterNib(const std::string& name)
{
    builders().erase(name);
}

bool loadNib(const std::string& name, void* owner)
{
    if (failing().count(name)) return false;
    auto it = builders().find(name);
    return it != builders().end() && it->second && it->second(owner);
}

void setNibFails(const std::string& name, bool fails)
{
    if (fails)
        failing().insert(name);
    else
        failing().erase(name);
}

} // namespace Platform::Cocoa
