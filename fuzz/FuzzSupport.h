#pragma once
// Shared set-up of the fuzz targets: a private temporary folder that is also the user-data root, so
// that nothing a reader writes lands in the user's folders. Made once per process, removed at exit.
#include <string>

namespace QxFuzz {

// The folder (created on first use); every later call answers the same one.
const std::string& scratch();
// scratch() + "/" + name
std::string scratchFile(const std::string& name);
// Writes bytes to a file, replacing it; false on failure.
bool writeBytes(const std::string& path, const void* data, size_t size);

} // namespace QxFuzz
