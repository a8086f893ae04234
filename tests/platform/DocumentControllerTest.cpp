// The desktop's recent documents: kept in a file of their own under the user's data folder,
// newest first, existing files only, without duplicates and at most ten.
#include "platform/cocoa/DocumentController.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Platform::Cocoa::DocumentController;

TEST(DocumentController, RecentDocumentsAreExistingFilesNewestFirstWithoutDuplicates)
{
    QxTest::TempDir dir;
    DocumentController& d = DocumentController::shared();
    // The controller is shared by the whole process, but its list lives below the user's data
    // folder. The new TempDir therefore starts it empty.
    EXPECT_TRUE(d.recentDocumentPaths().empty());
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        files.push_back(dir.file("song" + std::to_string(i) + ".kv"));
        ASSERT_TRUE(QxTest::writeFile(files.back(), "x"));
    }
    EXPECT_TRUE(d.noteNewRecentDocument(files[0]));
    EXPECT_TRUE(d.noteNewRecentDocument(files[1]));
    EXPECT_TRUE(d.noteNewRecentDocument(files[0]));
    // Noting the first file again moves it to the front instead of adding a second entry.
    EXPECT_EQ(d.recentDocumentPaths(), (std::vector<std::string>{files[0], files[1]}));

    for (const char* bad : {"", "relative.kv", "/no/such/file.kv"})
        EXPECT_FALSE(d.noteNewRecentDocument(bad)) << bad;
    // The list keeps one path per line, so a line break inside a path would turn into an extra
    // entry.
    EXPECT_FALSE(d.noteNewRecentDocument(files[2] + "\n/etc/passwd"));
    EXPECT_FALSE(Platform::Cocoa::startAccessingSecurityScopedResource("/no/such/file.kv"));
    EXPECT_TRUE(Platform::Cocoa::startAccessingSecurityScopedResource(files[2]));

    // Twelve files for ten places: file 11 ends up in front, file 2 is the last one kept, and 0
    // and 1 drop out.
    for (const std::string& f : files)
        d.noteNewRecentDocument(f);
    const std::vector<std::string> kept = d.recentDocumentPaths();
    ASSERT_EQ(kept.size(), DocumentController::kMaximumRecentDocuments);
    EXPECT_EQ(kept.front(), files[11]);
    EXPECT_EQ(kept.back(), files[2]);

    // A damaged list keeps its absolute lines.
    ASSERT_TRUE(QxTest::writeFile(DocumentController::listPath(), "garbage\n" + files[3] + "\n\n"));
    // The line that is not an absolute path and the blank one are skipped, and the good entry
    // between them survives.
    EXPECT_EQ(d.recentDocumentPaths(), (std::vector<std::string>{files[3]}));
    d.clearRecentDocuments();
    EXPECT_TRUE(d.recentDocumentPaths().empty());
}

} // namespace
