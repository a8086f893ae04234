/*
 * Checks where the program puts its preferences, documents, log, socket and resources, and how its
 * file helpers answer for good and bad paths. A TempDir made at the start of a test also serves as
 * the user's root folder while it lives, so it has to exist before a path function is called.
 * Results are compared with what stat() and realpath() report, independently of the code under
 * test. Return values differ by function: path functions return true on success, Copy and Move
 * return true on failure, and Delete and SetFileDate return 0 on success.
 */
#include "base/System.h"

#include "base/MemoryFile.h"
#include "base/Pipe.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Foundation.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace {
// Resolves symbolic links, since the temporary folder may itself be reached through one and the
// functions under test return resolved paths. A path that does not exist comes back unchanged, so
// call it only once the folder is there.
std::string canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool isFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

TEST(Paths, PreferencesFolderIsCreatedUnderTheUserDataRoot)
{
    QxTest::TempDir dir; // also the user-data root (dir/data), not created yet
    const std::string folder = dir.path() + "/data/Quorvalen";
    // The folder must be absent at first, or the check after the call would not show that
    // GetPreferencesPath() created it.
    ASSERT_FALSE(isFolder(folder));

    std::string path = "untouched";
    ASSERT_TRUE(Qx::System::GetPreferencesPath(path, "Quorvalen.ini"));
    EXPECT_TRUE(isFolder(folder));
    EXPECT_EQ(path, canonical(folder) + "/Quorvalen.ini");

    // The overload for a character buffer must agree with the one for a string, and temporary
    // files land in the same folder as the preferences.
    char buffer[Qx::System::kPathSize];
    ASSERT_TRUE(Qx::System::GetPreferencesPath(buffer, "Quorvalen.ini"));
    EXPECT_EQ(std::string(buffer), path);
    ASSERT_TRUE(Qx::System::GetTemporaryPath(buffer, "~zelkwav.tmp"));
    EXPECT_EQ(std::string(buffer), canonical(folder) + "/~zelkwav.tmp");

    std::string support;
    // The function outside Qx::System is a different one: it gives the data root itself, without
    // the program's own subfolder.
    ASSERT_TRUE(GetPreferencesPath(support));
    EXPECT_EQ(support, dir.path() + "/data");
}

TEST(Paths, FindPreferencesNeedsAReadableFile)
{
    QxTest::TempDir dir;
    std::string path;
    EXPECT_FALSE(Qx::System::FindPreferences(path, "Quorvalen.ini"));
    // The failed search has still filled in path with the place where the file would be, and the
    // test writes the file there.
    ASSERT_TRUE(QxTest::writeFile(path, "[x]\n"));
    std::string again;
    EXPECT_TRUE(Qx::System::FindPreferences(again, "Quorvalen.ini"));
    EXPECT_EQ(again, path);
}

TEST(Paths, APlainFileInTheWayIsLeftAlone)
{
    QxTest::TempDir dir;
    ASSERT_TRUE(Platform::Foundation::createDirectories(dir.path() + "/data"));
    ASSERT_TRUE(QxTest::writeFile(dir.path() + "/data/Quorvalen", "not a folder"));
    std::string path;
    // The call still answers true with a plain file where the folder belongs, so true does not
    // prove that the folder exists. What matters is that the file keeps its content.
    EXPECT_TRUE(Qx::System::GetPreferencesPath(path, "Quorvalen.ini"));
    EXPECT_EQ(QxTest::readFile(dir.path() + "/data/Quorvalen"), "not a folder");
    EXPECT_FALSE(Qx::System::FindPreferences(path, "Quorvalen.ini"));
}

TEST(Paths, PathCombine)
{
    QxTest::TempDir dir;
    const std::string root = canonical(dir.path());
    ASSERT_TRUE(Platform::Foundation::createDirectories(root + "/a/b"));
    struct Case
    {
        std::string folder;
        const char* name;
        std::string expected;
    };
    // An absolute name replaces the folder altogether. Otherwise exactly one slash joins the
    // parts, and "." and ".." are resolved, so a/b with ".." gives a.
    const Case cases[] = {
        {root + "/a/b/", "/c", "/c"},           {root + "/a/b", "x", root + "/a/b/x"},
        {root + "/a/b/", "x", root + "/a/b/x"}, {root + "/a/./b/../b", "x", root + "/a/b/x"},
        {root + "/a/b", "..", root + "/a"},
    };
    for (const Case& c : cases) {
        char out[Qx::System::kPathSize];
        ASSERT_TRUE(Qx::System::File::PathCombine(out, c.folder.c_str(), c.name))
            << c.folder << " " << c.name;
        EXPECT_EQ(std::string(out), c.expected) << c.folder << " + " << c.name;
    }
    char out[Qx::System::kPathSize];
    std::string tooLong(2000, 'n');
    // A result that is too long makes the call fail; it is not cut to fit.
    EXPECT_FALSE(Qx::System::File::PathCombine(out, root.c_str(), tooLong.c_str()));
}

TEST(Paths, ResourcesAreFoundByPlainFileName)
{
    QxTest::TempDir dir;
    ASSERT_TRUE(Platform::Foundation::createDirectories(dir.path() + "/res"));
    ASSERT_TRUE(QxTest::writeFile(dir.path() + "/res/font.png", "png"));
    // This file really exists one level above the resource folder, so "../secret" below can only
    // fail because of the form of the name, not because nothing is there.
    ASSERT_TRUE(QxTest::writeFile(dir.path() + "/secret", "x"));
    Platform::Foundation::setBundleResourceFolder(dir.path() + "/res");

    char out[Qx::System::kPathSize];
    ASSERT_TRUE(Qx::System::GetResourcePath(out, "font.png", "png"));
    EXPECT_EQ(std::string(out), dir.path() + "/res/font.png");
    for (const char* bad : {"font", "missing.png", "../secret", "", "..", "sub/font.png"})
        EXPECT_FALSE(Qx::System::GetResourcePath(out, bad, nullptr)) << bad;
    EXPECT_FALSE(Qx::System::GetResourcePath(out, nullptr, nullptr));

    Qx::CMemoryFile file;
    ASSERT_TRUE(Qx::System::ExtractResource(file, "font.png", "png"));
    // The string is built from data and size, as the loaded bytes need not end in a zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), file.size), "png");
    EXPECT_FALSE(Qx::System::ExtractResource(file, "missing.png", "png"));

    Platform::Foundation::setBundleResourceFolder("");
}

namespace {
// The struct starts zeroed, so a path that cannot be examined gives mode 0 and time 0, not
// leftover values. The word struct is needed because a function named stat exists too.
struct stat statOf(const std::string& path)
{
    struct stat st = {};
    stat(path.c_str(), &st);
    return st;
}
} // namespace

TEST(Paths, DocumentsAndLogFollowTheUserRoot)
{
    QxTest::TempDir dir;
    const std::string root = canonical(dir.path());
    std::string path;
    ASSERT_TRUE(Qx::System::GetDocumentsPath(path, "x"));
    EXPECT_EQ(path, root + "/Documents/Quorvalen/x");
    // Asking for a path inside the documents folder also creates that folder.
    EXPECT_TRUE(isFolder(root + "/Documents/Quorvalen"));
    ASSERT_TRUE(Qx::System::GetDocumentsPath(path, ""));
    EXPECT_EQ(path, root + "/Documents/Quorvalen");

    ASSERT_TRUE(Qx::System::GetLogPath(path));
    EXPECT_EQ(path, root + "/state/Logs/Quorvalen.log");
}

TEST(Paths, NoDocumentsOrLogFolderLeavesTheOutputAlone)
{
    QxTest::TempDir dir;
    // Plain files stand where the parent folders would have to be created. Unlike the preferences
    // path, both calls then return false and keep the caller's string.
    ASSERT_TRUE(QxTest::writeFile(dir.file("Documents"), "a file where the folder should be"));
    ASSERT_TRUE(QxTest::writeFile(dir.file("state"), "likewise"));
    std::string path = "untouched";
    EXPECT_FALSE(Qx::System::GetDocumentsPath(path, "x"));
    EXPECT_FALSE(Qx::System::GetLogPath(path));
    EXPECT_EQ(path, "untouched");
}

TEST(Paths, AppGroupIsWhereTheSocketServerListens)
{
    QxTest::TempDir dir;
    std::string group;
    ASSERT_TRUE(GetAppGroup(group));
    // The folder holds the socket, so its mode gives access to the owner alone. The mask removes
    // the file type bits.
    EXPECT_EQ(statOf(group).st_mode & 0777, 0700u);
    EXPECT_TRUE(S_ISDIR(statOf(group).st_mode));
    std::string socket;
    ASSERT_TRUE(Pipe::socketPath("QuorvalenLive", socket));
    // Both sides must derive the same folder: a difference between GetAppGroup() and socketPath()
    // would leave a client looking where no server listens.
    EXPECT_EQ(socket, group + "/QuorvalenLive");
}

TEST(Paths, AppGroupThatCannotBeMadeIsFalse)
{
    QxTest::TempDir dir;
    // The data folder has to be made first, as the blocking file needs a parent.
    ASSERT_TRUE(Platform::Foundation::createDirectories(dir.path() + "/data"));
    ASSERT_TRUE(QxTest::writeFile(dir.path() + "/data/group.Quorvalen", "in the way"));
    std::string group = "untouched";
    EXPECT_FALSE(GetAppGroup(group));
    EXPECT_EQ(group, "untouched");
}

TEST(Paths, ExtractResourceToAFileKeepsModeAndTime)
{
    QxTest::TempDir dir;
    ASSERT_TRUE(Platform::Foundation::createDirectories(dir.path() + "/res"));
    const std::string source = dir.path() + "/res/presets.v2b";
    ASSERT_TRUE(QxTest::writeFile(source, "bank"));
    // The mode is set explicitly because that of a new file depends on the umask. The date is set
    // after the content, since writing would renew it.
    ASSERT_EQ(chmod(source.c_str(), 0640), 0);
    ASSERT_EQ(Qx::System::SetFileDate(source.c_str(), 1700000000), 0);
    Platform::Foundation::setBundleResourceFolder(dir.path() + "/res");

    const std::string target = dir.file("copy.v2b");
    ASSERT_TRUE(Qx::System::ExtractResource(target.c_str(), "presets.v2b", "v2b"));
    EXPECT_EQ(QxTest::readFile(target), "bank");
    EXPECT_EQ(statOf(target).st_mode & 07777, 0640u);
    EXPECT_EQ(statOf(target).st_mtime, 1700000000);

    const std::string missing = dir.file("missing.v2b");
    EXPECT_FALSE(Qx::System::ExtractResource(missing.c_str(), "missing.v2b", "v2b"));
    // A failed extraction must not leave an empty target behind.
    EXPECT_FALSE(Qx::System::File::Exists(missing.c_str()));
    Platform::Foundation::setBundleResourceFolder("");
}

TEST(Files, MoveAndCopyAnswerTrueOnFailure)
{
    QxTest::TempDir dir;
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), c = dir.file("c.wav");
    const std::string none = dir.file("none"), noFolder = dir.file("no/such/x");
    ASSERT_TRUE(QxTest::writeFile(a, "abc"));
    ASSERT_EQ(chmod(a.c_str(), 0604), 0);
    ASSERT_EQ(Qx::System::SetFileDate(a.c_str(), 1600000000), 0);
    // A single name of 1100 characters, for the case where the target path is too long.
    std::string tooLong = dir.path() + "/" + std::string(1100, 'n');

    struct Case
    {
        const char* what;
        bool (*op)(const char*, const char*);
        const char* from;
        const char* to;
        bool failed;
    };
    // The cases run in order and build on each other: the copies create b, the first move turns it
    // into c, and the second move fails because b is gone. The failing copies aimed at c come
    // before c exists, and the move to null must leave c in place for the checks below.
    const Case cases[] = {
        {"copy", Qx::System::File::Copy, a.c_str(), b.c_str(), false},
        {"copy over an existing file", Qx::System::File::Copy, a.c_str(), b.c_str(), false},
        {"copy of a missing file", Qx::System::File::Copy, none.c_str(), c.c_str(), true},
        {"copy into a missing folder", Qx::System::File::Copy, a.c_str(), noFolder.c_str(), true},
        {"copy to a path too long", Qx::System::File::Copy, a.c_str(), tooLong.c_str(), true},
        {"copy from null", Qx::System::File::Copy, nullptr, c.c_str(), true},
        {"move", Qx::System::File::Move, b.c_str(), c.c_str(), false},
        {"move of a moved file", Qx::System::File::Move, b.c_str(), c.c_str(), true},
        {"move to null", Qx::System::File::Move, c.c_str(), nullptr, true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.op(k.from, k.to), k.failed) << k.what;

    EXPECT_EQ(QxTest::readFile(c), "abc");
    // The unusual mode 0604 and the old date were set on a only, so finding them on c shows that
    // they survived a copy and a move.
    EXPECT_EQ(statOf(c).st_mode & 07777, 0604u);
    EXPECT_EQ(statOf(c).st_mtime, 1600000000);
    EXPECT_EQ(Qx::System::File::Delete(c.c_str()), 0);
    EXPECT_NE(Qx::System::File::Delete(c.c_str()), 0);
    EXPECT_NE(Qx::System::File::Delete(nullptr), 0);
}

TEST(Files, QueriesAndBadPaths)
{
    QxTest::TempDir dir;
    const std::string file = dir.file("f.wav");
    ASSERT_TRUE(QxTest::writeFile(file, "12345"));
    const std::string missing = dir.file("missing");
    const std::string tooLong(1024, 'x');

    EXPECT_EQ(Qx::System::File::Size(file.c_str()), 5);
    for (const char* p : {(const char*)nullptr, "", missing.c_str(), tooLong.c_str()}) {
        // Size() answers 0 for a bad path, just as it would for an empty file; Exists() tells the
        // two apart.
        EXPECT_EQ(Qx::System::File::Size(p), 0) << (p ? p : "null");
        EXPECT_FALSE(Qx::System::File::Exists(p)) << (p ? p : "null");
        EXPECT_FALSE(Qx::System::File::FolderExists(p)) << (p ? p : "null");
    }
    EXPECT_TRUE(Qx::System::File::Exists(file.c_str()));
    EXPECT_FALSE(Qx::System::File::FolderExists(file.c_str()));
    EXPECT_TRUE(Qx::System::File::FolderExists(dir.path().c_str()));

    for (const char* p : {"/", "//", "/a", "", (const char*)nullptr})
        EXPECT_EQ(Qx::System::File::IsRoot(p), p && std::string(p) == "/") << (p ? p : "null");

    struct Base
    {
        const char* path;
        // Only the given separator splits the path, so a backslash counts only when it is asked
        // for.
        char separator;
        const char* name;
    };
    const Base bases[] = {
        {"a/b/c.wav", '/', "c.wav"}, {"c.wav", '/', "c.wav"}, {"a\\b.wav", '\\', "b.wav"},
        {"a/b/", '/', ""},           {nullptr, '/', ""},
    };
    for (const Base& b : bases)
        EXPECT_STREQ(Qx::System::GetBasename(b.path, b.separator), b.name) << (b.path ? b.path : "null");

    // 86400 seconds are one day after the start of 1970 in UTC, so 2 January is expected.
    // gmtime_r() keeps the local time zone out of it; tm_year counts from 1900 and tm_mon from 0.
    ASSERT_EQ(Qx::System::File::SetFileDate(file.c_str(), 86400), 0);
    time_t modified = statOf(file).st_mtime;
    tm utc;
    gmtime_r(&modified, &utc);
    EXPECT_EQ(utc.tm_year, 70);
    EXPECT_EQ(utc.tm_mon, 0);
    EXPECT_EQ(utc.tm_mday, 2);
    EXPECT_NE(Qx::System::File::SetFileDate(missing.c_str(), 86400), 0);
}

TEST(Files, ShortPathReplacesEveryHomeFolder)
{
    QxTest::TempDir dir; // the home folder while it lives
    const std::string home = dir.path();
    // Both occurrences are replaced, not just one at the start, so a list of paths joined by
    // colons is shortened throughout.
    EXPECT_EQ(Qx::System::File::GetShortPath((home + "/a:" + home + "/b").c_str()), "~/a:~/b");
    EXPECT_EQ(Qx::System::File::GetShortPath("/elsewhere"), "/elsewhere");
    EXPECT_EQ(Qx::System::File::GetShortPath(nullptr), "");
}
