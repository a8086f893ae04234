/*
 * Keeps accepted URLs in one list, duplicates included, until cleared; a mutex guards each access,
 * and readers get a copy that later calls leave alone.
 */
#include "platform/cocoa/Workspace.h"

#include <mutex>

namespace Platform::Cocoa {
namespace {
std::mutex gMutex;
std::vector<std::string> gOpened;
} // namespace

bool openURL(const std::string& url)
{
    if (url.empty()) return false;
    std::lock_guard<std::mutex> g(gMutex);
    gOpened.push_back(url);
    return true;
}

std::vector<std::string> openedURLs()
{
    std::lock_guard<std::mutex> g(gMutex);
    return gOpened;
}

void clearOpenedURLs()
{
    std::lock_guard<std::mutex> g(gMutex);
    gOpened.clear();
}

} // namespace Platform::Cocoa
