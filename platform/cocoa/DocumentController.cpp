/*
 * Stores the recent documents in a plain text file and keeps no copy in memory, so each call reads
 * or rewrites the file. noteNewRecentDocument reads the list, moves the new path to the front,
 * trims, writes a temporary file and renames it over the old one.
 */
#include "platform/cocoa/DocumentController.h"

#include "platform/foundation/Foundation.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace Platform::Cocoa {

namespace {

// stat follows symbolic links, so a link to a regular file counts as a file; a folder does not.
bool isFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file holds one path a line, so a path with a line break would be read back as two entries.
bool acceptable(const std::string& path)
{
    return !path.empty() && path[0] == '/' && path.find_first_of("\r\n") == std::string::npos;
}

} // namespace

DocumentController& DocumentController::shared()
{
    static DocumentController controller;
    return controller;
}

std::string DocumentController::listPath()
{
    const std::string root = Platform::Foundation::userDataRoot();
    if (root.empty()) return {};
    return root + "/Quorvalen/RecentDocuments";
}

std::vector<std::string> DocumentController::recentDocumentPaths() const
{
    std::vector<std::string> paths;
    // With no list file or no data folder the stream fails to open, the loop never runs, and the
    // list is empty.
    std::ifstream in(listPath());
    std::string line;
    // The limit counts accepted lines only, so skipped ones do not use up places.
    while (paths.size() < kMaximumRecentDocuments && std::getline(in, line))
        if (acceptable(line)) paths.push_back(line);
    return paths;
}

bool DocumentController::noteNewRecentDocument(const std::string& path)
{
    const std::string file = listPath();
    if (file.empty() || !acceptable(path) || !isFile(path)) return false;
    std::vector<std::string> paths = recentDocumentPaths();
    // Removing the path before inserting it keeps the list free of duplicates: noting B in A, B, C
    // gives B, A, C.
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
    paths.insert(paths.begin(), path);
    if (paths.size() > kMaximumRecentDocuments) paths.resize(kMaximumRecentDocuments);

    Platform::Foundation::createDirectories(file.substr(0, file.rfind('/')), 0777);
    // The list is replaced whole, so a reader never sees half of it.
    const std::string temp = file + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const std::string& p : paths)
            out << p << '\n';
        // Flushing here brings out write errors, such as a full disk, while the old list is still
        // intact; a failed open is caught too.
        if (!out.flush()) {
            std::remove(temp.c_str());
            return false;
        }
    }
    // The block above has closed the stream by now, so the complete file takes the old one's
    // place.
    return std::rename(temp.c_str(), file.c_str()) == 0;
}

void DocumentController::clearRecentDocuments()
{
    const std::string file = listPath();
    if (!file.empty()) std::remove(file.c_str());
}

bool startAccessingSecurityScopedResource(const std::string& path)
{
    return acceptable(path) && isFile(path);
}

} // namespace Platform::Cocoa
