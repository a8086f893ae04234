#include "base/System.h"

#include "base/MemoryFile.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Foundation.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Qx::System {
namespace {
const char kProduct[] = "Quorvalen";

bool copyOut(char* out, const std::string& path)
{
    if (!out || path.size() >= size_t(kPathSize)) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

bool combine(std::string& out, const std::string& folder, const char* name)
{
    char buffer[kPathSize];
    if (!File::PathCombine(buffer, folder.c_str(), name)) return false;
    out = buffer;
    return true;
}

bool readable(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return ok;
}
} // namespace

bool File::PathCombine(char* out, const char* folder, const char* name)
{
    if (!out || !name) return false;
    if (name[0] == '/') return copyOut(out, name);
    std::string joined = folder ? folder : "";
    if (!joined.empty() && joined.back() != '/' && joined.back() != '\\') joined += '/';
    joined += name;

    char resolved[PATH_MAX];
    if (realpath(joined.c_str(), resolved)) return copyOut(out, resolved);
    // The last component need not exist: resolve its folder and keep the name.
    std::string::size_type slash = joined.rfind('/');
    if (slash != std::string::npos) {
        std::string parent = slash == 0 ? "/" : joined.substr(0, slash);
        std::string last = joined.substr(slash + 1);
        if (last != "." && last != ".." && realpath(parent.c_str(), resolved)) {
            std::string result = resolved;
            if (result.back() != '/') result += '/';
            return copyOut(out, result + last);
        }
    }
    return copyOut(out, joined);
}

bool GetPreferencesPath(std::string& out, const char* name)
{
    std::string support;
    if (!::GetPreferencesPath(support)) return false;
    std::string folder;
    if (!combine(folder, support, kProduct)) return false;
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // Application Support itself may not exist yet on a new account.
        Platform::Foundation::createDirectories(support, 0777);
        mkdir(folder.c_str(), 0777); // an existing plain file of that name stays
    }
    return combine(out, folder, name);
}

bool GetPreferencesPath(char* out, const char* name)
{
    std::string path;
    if (!out || !GetPreferencesPath(path, name) || path.size() >= size_t(kPathSize)) return false;
    return copyOut(out, path);
}

bool GetTemporaryPath(std::string& out, const char* name)
{
    return GetPreferencesPath(out, name);
}

bool GetTemporaryPath(char* out, const char* name)
{
    return GetPreferencesPath(out, name);
}

bool FindPreferences(std::string& out, const char* name)
{
    return GetPreferencesPath(out, name) && readable(out);
}

bool GetResourcePath(char* out, const char* name, const char* /*type*/)
{
    // Resources are plain file names; anything that could leave the folder is refused.
    if (!out || !name || !*name || std::strchr(name, '/') || std::strchr(name, '\\') ||
        std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    std::string folder = Platform::Foundation::bundleResourceFolder();
    if (folder.empty()) return false;
    std::string path = folder + "/" + name;
    if (!readable(path)) return false;
    return copyOut(out, path);
}

} // namespace Qx::System

bool GetPreferencesPath(std::string& out)
{
    std::string root = Platform::Foundation::userDataRoot();
    if (root.empty()) return false;
    out = root;
    return true;
}

namespace Qx::System {

bool ExtractResource(Qx::CMemoryFile& file, const char* name, const char* type)
{
    char path[kPathSize];
    if (!GetResourcePath(path, name, type)) return false;
    return file.open(path);
}

} // namespace Qx::System
