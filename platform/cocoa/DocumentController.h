#pragma once
// The shared document controller's recent documents. The desktop keeps them as a file of its
// own ("RecentDocuments", one path a line, newest first) in the product's folder under the
// user's data folder, so they survive the process. Main thread only.
#include <string>
#include <vector>

namespace Platform::Cocoa {

class DocumentController
{
public:
    // The most documents the list keeps.
    static constexpr size_t kMaximumRecentDocuments = 10;

    static DocumentController& shared();

    // Newest first; a line that is no absolute path is skipped.
    std::vector<std::string> recentDocumentPaths() const;
    // Puts an existing file at the front (an older entry of the same path goes); false, and no
    // change, for a path that is not absolute, names no file or holds a line break.
    bool noteNewRecentDocument(const std::string& path);
    void clearRecentDocuments();

    // The file that holds the list; empty without a user data folder.
    static std::string listPath();
};

// Security-scoped access to a file URL: granted for a file that exists.
bool startAccessingSecurityScopedResource(const std::string& path);

} // namespace Platform::Cocoa
