/*
 * Turns plain names into full paths under the user's data, documents, log and resource folders,
 * and does file work on paths. The roots come from Platform::Foundation; for preferences,
 * temporary files and documents, productPath adds the product folder, creating it on demand, and
 * PathCombine canonicalises the result and keeps it within kPathSize. Resources are sought in the
 * registered bundle first, then in the resource folder. Two result conventions meet here: the path
 * functions return true on success, File::Move and File::Copy return true on failure.
 */
#include "base/System.h"

#include "base/MemoryFile.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/CoreFoundation.h"
#include "platform/foundation/Foundation.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace Qx::System {

#ifndef QX_BUNDLE_IDENTIFIER
#define QX_BUNDLE_IDENTIFIER "org.vosk.Quorvalen"
#endif
// The header's extern declaration gives this const array external linkage; without it the name
// would be local to this source.
const char kBundleIdentifier[] = QX_BUNDLE_IDENTIFIER;

namespace {
const char kProduct[] = "Quorvalen";
// The application-group identifier of this build.
const char kApplicationGroup[] = "group.Quorvalen";

// A path a caller may pass on: not null and shorter than a path buffer.
bool fits(const char* path)
{
    return path && strnlen(path, size_t(kPathSize)) < size_t(kPathSize);
}

// folder/Quorvalen/name, the product folder created when missing.
bool productPath(std::string& out, const std::string& root, const char* name);

bool copyOut(char* out, const std::string& path)
{
    // The size leaves out the terminator, so 1023 bytes is the longest path that fits with the
    // zero copied below.
    if (!out || path.size() >= size_t(kPathSize)) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

bool combine(std::string& out, const std::string& folder, const char* name)
{
    char buffer[kPathSize];
    // The local buffer leaves out unchanged when the path is refused.
    if (!File::PathCombine(buffer, folder.c_str(), name)) return false;
    out = buffer;
    return true;
}

bool readable(const std::string& path)
{
    // Opening proves the read permission, and fstat on the same descriptor rules out a folder,
    // which O_RDONLY opens without complaint.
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
    // An absolute name ignores the folder and is copied as it stands, its links and ".."
    // unresolved.
    if (name[0] == '/') return copyOut(out, name);
    std::string joined = folder ? folder : "";
    // An empty folder gets no separator, otherwise a relative name would turn into one under "/".
    if (!joined.empty() && joined.back() != '/' && joined.back() != '\\') joined += '/';
    joined += name;

    char resolved[PATH_MAX];
    if (realpath(joined.c_str(), resolved)) return copyOut(out, resolved);
    // The last component need not exist: resolve its folder and keep the name.
    std::string::size_type slash = joined.rfind('/');
    // With "/a/link/new.txt" and link pointing to "/b", the parent "/a/link" resolves to "/b" and
    // the result is "/b/new.txt". For "/new.txt" the slash is at 0 and the parent is "/".
    if (slash != std::string::npos) {
        std::string parent = slash == 0 ? "/" : joined.substr(0, slash);
        std::string last = joined.substr(slash + 1);
        if (last != "." && last != ".." && realpath(parent.c_str(), resolved)) {
            std::string result = resolved;
            if (result.back() != '/') result += '/';
            return copyOut(out, result + last);
        }
    }
    // When the folder cannot be resolved either, the joined text is returned uncanonicalised, so
    // success does not prove that the folder exists.
    return copyOut(out, joined);
}

namespace {
bool productPath(std::string& out, const std::string& root, const char* name)
{
    std::string folder;
    if (!combine(folder, root, kProduct)) return false;
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // The user's folder itself may not exist yet on a new account.
        Platform::Foundation::createDirectories(root, 0777);
        mkdir(folder.c_str(), 0777); // an existing plain file of that name stays
    }
    // An empty name leaves a trailing slash, which realpath drops, giving the existing folder
    // itself.
    return combine(out, folder, name);
}
} // namespace

bool GetPreferencesPath(std::string& out, const char* name)
{
    std::string support;
    // The leading :: is needed: inside this namespace the two-argument overloads hide the global
    // function that gives the data root.
    return ::GetPreferencesPath(support) && productPath(out, support, name);
}

bool GetDocumentsPath(std::string& out, const char* name)
{
    std::string documents = Platform::Foundation::documentsFolder();
    return !documents.empty() && productPath(out, documents, name);
}

bool GetLogPath(std::string& out)
{
    std::string logs = Platform::Foundation::logFolder();
    // The log lies directly in the log folder, without a product folder, and nothing is created
    // here.
    return !logs.empty() && combine(out, logs, "Quorvalen.log");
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

int CreateUniqueFile(std::string& out, const std::string& prefix, const char* suffix)
{
    // mkstemps must know how many characters follow the six X's: for ".tmp" it is 4.
    const size_t suffixLength = suffix ? std::strlen(suffix) : 0;
    std::string name = prefix + "XXXXXX" + (suffix ? suffix : "");
    if (name.size() > size_t(kPathSize - 1)) return -1;
    // mkstemps creates with O_EXCL, so a planted file or link at the name is never opened.
    const int fd = ::mkstemps(name.data(), int(suffixLength));
    // The path is handed over only on success, and the caller must then close the descriptor.
    if (fd >= 0) out = std::move(name);
    return fd;
}

bool ReserveUniqueFile(std::string& out, const std::string& prefix, const char* suffix)
{
    // The empty file stays on disk after the close, which is what keeps the name taken.
    const int fd = CreateUniqueFile(out, prefix, suffix);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool FindPreferences(std::string& out, const char* name)
{
    // The path is stored before the file is tested, so out may have changed although the result is
    // false.
    return GetPreferencesPath(out, name) && readable(out);
}

bool GetResourcePath(char* out, const char* name, const char* /*type*/)
{
    // Resources are plain file names; anything that could leave the folder is refused.
    if (!out || !name || !*name || std::strchr(name, '/') || std::strchr(name, '\\') ||
        std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    // A Get function passes no ownership, so the bundle is not released. It is null when no such
    // bundle is registered, and the resource folder below is used.
    if (CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFStringMakeConstant(kBundleIdentifier))) {
        CFStringRef resource = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8);
        CFURLRef url = CFBundleCopyResourceURL(bundle, resource, nullptr, nullptr);
        CFRelease(resource);
        char path[kPathSize];
        const bool found =
            url && CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<uint8_t*>(path), kPathSize);
        CFRelease(url);
        if (found && readable(path)) return copyOut(out, path);
    }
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

bool GetAppGroup(std::string& out)
{
    std::string folder = Platform::Foundation::applicationGroupContainer(Qx::System::kApplicationGroup);
    if (folder.empty()) return false;
    out = folder;
    return true;
}

std::string AppGroupName()
{
    return Platform::Foundation::applicationGroupPath(Qx::System::kApplicationGroup);
}

namespace Qx::System {

bool ExtractResource(Qx::CMemoryFile& file, const char* name, const char* type)
{
    char path[kPathSize];
    if (!GetResourcePath(path, name, type)) return false;
    return file.open(path);
}

bool ExtractResource(const char* target, const char* name, const char* type)
{
    char path[kPathSize];
    // File::Copy answers true on failure, hence the negation.
    return GetResourcePath(path, name, type) && !File::Copy(path, target);
}

bool File::Move(const char* from, const char* to)
{
    // An existing target is replaced; a move to another file system fails, as rename does not
    // copy.
    return !fits(from) || !fits(to) || std::rename(from, to) != 0;
}

bool File::Copy(const char* from, const char* to)
{
    if (!fits(from) || !fits(to)) return true;
    struct stat st;
    // The times are taken before the copy, since reading the source may change its access time.
    if (stat(from, &st) != 0) return true;
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return true;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // Times are set last because writing the contents changes them. The mask 07777 drops the file
    // type and keeps the permission and special bits.
    return chmod(to, st.st_mode & 07777) != 0 || utimensat(AT_FDCWD, to, times, 0) != 0;
}

int File::Delete(const char* path)
{
    return fits(path) ? std::remove(path) : -1;
}

bool File::Exists(const char* path)
{
    if (!fits(path)) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

int64_t File::Size(const char* path)
{
    struct stat st;
    if (!fits(path) || !*path || stat(path, &st) != 0) return 0;
    return int64_t(st.st_size);
}

bool File::IsRoot(const char* path)
{
    return path && std::strcmp(path, "/") == 0;
}

bool File::FolderExists(const char* path)
{
    struct stat st;
    return fits(path) && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string File::GetShortPath(const char* path)
{
    if (!path) return std::string();
    std::string home = Platform::Foundation::homeFolder();
    while (!home.empty() && home.back() == '/')
        home.pop_back(); // a home of "/" would turn every separator into "~"
    const std::string text = path;
    if (home.empty()) return text;
    std::string result;
    std::string::size_type from = 0;
    // With home "/home/u", the text "/home/u/a:/home/u/b" becomes "~/a:~/b". The search resumes
    // after each match, and the rest is appended below.
    for (std::string::size_type at; (at = text.find(home, from)) != std::string::npos;
         from = at + home.size()) {
        result.append(text, from, at - from);
        result += '~';
    }
    result.append(text, from, std::string::npos);
    return result;
}

int File::SetFileDate(const char* path, int64_t seconds)
{
    if (!fits(path)) return -1;
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
    return utimensat(AT_FDCWD, path, times, 0);
}

const char* File::GetBasename(const char* path, char separator)
{
    if (!path) return "";
    // The result points into path and lives only as long; a path ending in the separator gives "".
    const char* last = std::strrchr(path, separator);
    return last ? last + 1 : path;
}

} // namespace Qx::System
