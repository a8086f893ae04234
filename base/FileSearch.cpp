/*
 * Walks a folder with readdir, keeping the current entry, its status and its local time for the
 * accessors to read. Call open, then find until it returns false; a successful find replaces what
 * the previous one left.
 */
#include "base/FileSearch.h"

#include "base/System.h"

#include <cstring>
#include <strings.h>

namespace Qx::System {

FileSearch::~FileSearch()
{
    close();
}

bool FileSearch::open(const char* path)
{
    close();
    if (!path || !*path) return false;
    folder = path;
    if (folder.back() != '/') folder += '/';
    if (folder.size() >= size_t(kPathSize)) return false;
    dir = opendir(folder.c_str());
    return dir != nullptr;
}

void FileSearch::close()
{
    if (dir) closedir(dir);
    dir = nullptr;
    // The entry lives in the directory stream's storage, so it must not outlast closedir.
    entry = nullptr;
}

bool FileSearch::find()
{
    entry = nullptr;
    if (!dir) return false;
    while (dirent* next = readdir(dir)) {
        const char* n = next->d_name;
        // "." itself is skipped too, since its second character is the terminator.
        if (n[0] == '.' && n[1] != '.') continue;
        std::string path = folder + n;
        // One entry that cannot be examined must not hide the rest of the folder.
        if (path.size() >= size_t(kPathSize) || stat(path.c_str(), &st) != 0) continue;
        time_t modified = st.st_mtime;
        if (!localtime_r(&modified, &local)) local = std::tm{};
        entry = next;
        return true;
    }
    return false;
}

const char* FileSearch::name() const
{
    return entry ? entry->d_name : "";
}

bool FileSearch::name(const char* text) const
{
    return entry && text && std::string(entry->d_name) == text;
}

bool FileSearch::isExtension(const char* ext) const
{
    if (!entry || !ext) return false;
    // Only the last dot counts: "a.tar.gz" matches "gz", not "tar.gz".
    const char* dot = std::strrchr(entry->d_name, '.');
    return dot && strcasecmp(dot + 1, ext) == 0;
}

bool FileSearch::isDirectory() const
{
    return entry && S_ISDIR(st.st_mode);
}

bool FileSearch::isRoot() const
{
    // open ends the folder with "/", so a single character can only be the root.
    return folder.size() == 1;
}

} // namespace Qx::System
