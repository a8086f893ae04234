#pragma once
// The files the user opened or saved, newest first, mirrored into the desktop's recent
// documents. Main thread only.
#include <list>
#include <string>

namespace Mac {
// Appends the desktop's recent documents in its order; true.
bool LoadRecentFiles(std::list<std::string>& paths);
// Notes one path among the desktop's recent documents; true.
bool SaveRecentFile(const std::string& path);
// Does nothing; false.
bool SaveRecentFiles(const std::list<std::string>& paths);
} // namespace Mac

namespace Qx {

class RecentFiles : public std::list<std::string>
{
public:
    // The recovery archive is never listed. Otherwise the path goes to the front, and to the
    // desktop's list when access to the file is granted. Duplicates are the caller's to avoid.
    void add(const std::string& path, bool = false);
    // Fills the list from the desktop's recent documents.
    void load();
};

} // namespace Qx
