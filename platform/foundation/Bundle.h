#pragma once
// Where the component's resource files (fonts, images, help, presets) are found: a folder set
// by a test, else "resources" beside the binary that holds this code, else "resources" one
// folder above it (the build tree's layout).
#include <string>

namespace Platform::Foundation {

// Empty text when no resource folder exists.
std::string bundleResourceFolder();
// An empty text restores the search.
void setBundleResourceFolder(const std::string& folder);

} // namespace Platform::Foundation
