#pragma once
// Lists a folder entry by entry, with each entry's status and modification time (local time).
// Names that begin with "." are skipped, except those that begin with "..", so ".." itself is
// listed (the file browser's way up). Any thread; one listing per object.
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace Qx::System {

class FileSearch
{
public:
    FileSearch() = default;
    ~FileSearch();
    FileSearch(const FileSearch&) = delete;
    FileSearch& operator=(const FileSearch&) = delete;

    // Closes a previous listing and opens folder; false when it is no folder that can be
    // read. A "/" is added to a folder that does not end with one.
    bool open(const char* folder);
    void close();

    // The next entry; false at the end of the listing. An entry whose status cannot be read
    // (a dangling link, a name too long for a path) is passed over.
    bool find();

    const char* name() const;
    bool name(const char* text) const;
    // The text after the last "." equals ext, ignoring case; false without a ".".
    bool isExtension(const char* ext) const;
    bool isDirectory() const;
    // The folder is the root "/".
    bool isRoot() const;
    const struct stat& status() const { return st; }
    int64_t size() const { return entry ? int64_t(st.st_size) : 0; }

    // The modification time: year modulo 100, month 1 to 12, day of the month, hour, minute.
    int year() const { return local.tm_year % 100; }
    int month() const { return local.tm_mon + 1; }
    int day() const { return local.tm_mday; }
    int hour() const { return local.tm_hour; }
    int minute() const { return local.tm_min; }

private:
    DIR* dir = nullptr;
    dirent* entry = nullptr;
    struct stat st = {};
    std::tm local = {};
    std::string folder;
};

} // namespace Qx::System
