#pragma once
// Opening URLs with the desktop's workspace. Nothing is launched here: the URL is recorded,
// so that the program never starts a browser and tests can see what would have opened.
#include <string>
#include <vector>

namespace Platform::Cocoa {

// Records the URL; false for an empty one.
bool openURL(const std::string& url);
// The URLs opened so far, oldest first.
std::vector<std::string> openedURLs();
void clearOpenedURLs();

} // namespace Platform::Cocoa
