/*
 * Passes recent paths between the editor's own list and the desktop's document controller. Loading
 * appends in the desktop's order; saving works one path at a time, and the whole-list call just
 * returns false.
 */
#include "editor/RecentFiles.h"

#include "platform/cocoa/DocumentController.h"

namespace Mac {

bool LoadRecentFiles(std::list<std::string>& paths)
{
    for (const std::string& p : Platform::Cocoa::DocumentController::shared().recentDocumentPaths())
        paths.push_back(p);
    return true;
}

bool SaveRecentFile(const std::string& path)
{
    Platform::Cocoa::DocumentController::shared().noteNewRecentDocument(path);
    return true;
}

bool SaveRecentFiles(const std::list<std::string>&)
{
    return false;
}

} // namespace Mac

namespace Qx {

void RecentFiles::add(const std::string& path, bool)
{
    // Matches the text anywhere in the path, folder names included.
    if (path.find("~recovery.kv") != std::string::npos) return;
    if (Platform::Cocoa::startAccessingSecurityScopedResource(path))
        Platform::Cocoa::DocumentController::shared().noteNewRecentDocument(path);
    push_front(path);
}

void RecentFiles::load()
{
    Mac::LoadRecentFiles(*this);
}

} // namespace Qx
