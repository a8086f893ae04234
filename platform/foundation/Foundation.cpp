#include "platform/foundation/Foundation.h"

#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace Platform::Foundation {
namespace {
std::mutex gMutex;
std::string gUserDataRoot;
std::string gTemporaryRoot;

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

std::string userDataRoot()
{
    {
        std::lock_guard<std::mutex> g(gMutex);
        if (!gUserDataRoot.empty())
            return gUserDataRoot;
    }
    std::string xdg = env("XDG_DATA_HOME");
    if (!xdg.empty())
        return xdg;
    std::string home = env("HOME");
    return (home.empty() ? std::string("/tmp") : home) + "/.local/share";
}

void setUserDataRoot(const std::string& root)
{
    std::lock_guard<std::mutex> g(gMutex);
    gUserDataRoot = root;
}

std::string temporaryRoot()
{
    {
        std::lock_guard<std::mutex> g(gMutex);
        if (!gTemporaryRoot.empty())
            return gTemporaryRoot;
    }
    std::string t = env("TMPDIR");
    return t.empty() ? std::string("/tmp") : t;
}

void setTemporaryRoot(const std::string& root)
{
    std::lock_guard<std::mutex> g(gMutex);
    gTemporaryRoot = root;
}

bool createDirectories(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    if (isDirectory(path))
        return true;
    std::string::size_type pos = 0;
    while ((pos = path.find('/', pos + 1)) != std::string::npos) {
        std::string part = path.substr(0, pos);
        if (!isDirectory(part))
            mkdir(part.c_str(), mode);
    }
    mkdir(path.c_str(), mode);
    return isDirectory(path);
}

std::string applicationGroupContainer(const std::string& group)
{
    bool testRoot;
    {
        std::lock_guard<std::mutex> g(gMutex);
        testRoot = !gUserDataRoot.empty();
    }
    std::string runtime = testRoot ? std::string() : env("XDG_RUNTIME_DIR");
    std::string base = runtime.empty() ? userDataRoot() : runtime;
    std::string folder = base + "/" + group;
    if (!createDirectories(folder, 0700))
        return std::string();
    chmod(folder.c_str(), 0700);
    return folder;
}

} // namespace Platform::Foundation
