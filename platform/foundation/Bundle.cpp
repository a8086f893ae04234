/*
 * Finds the resource folder, preferring one that was set over a search around the running binary.
 * The mutex guards just the set folder; the search runs outside it and is repeated on each call,
 * so a folder that appears later is still found.
 */
#include "platform/foundation/Bundle.h"

#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>

namespace Platform::Foundation {
namespace {
std::mutex gMutex;
std::string gFolder;

bool isFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of the executable or shared library this function was linked into.
std::string binaryFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&binaryFolder), &info) || !info.dli_fname) return std::string();
    std::string path = info.dli_fname;
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
} // namespace

std::string bundleResourceFolder()
{
    {
        std::lock_guard<std::mutex> g(gMutex);
        if (!gFolder.empty()) return gFolder;
    }
    std::string base = binaryFolder();
    // Without this check an unknown binary path would make the search try /resources at the root
    // of the file system.
    if (base.empty()) return std::string();
    for (const char* candidate : {"/resources", "/../resources"})
        if (isFolder(base + candidate)) return base + candidate;
    return std::string();
}

void setBundleResourceFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> g(gMutex);
    gFolder = folder;
}

} // namespace Platform::Foundation
