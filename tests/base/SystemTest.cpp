#include "base/System.h"

#include "base/MemoryFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Foundation.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {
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
    ASSERT_FALSE(isFolder(folder));

    std::string path = "untouched";
    ASSERT_TRUE(Qx::System::GetPreferencesPath(path, "Quorvalen.ini"));
    EXPECT_TRUE(isFolder(folder));
    EXPECT_EQ(path, canonical(folder) + "/Quorvalen.ini");

    char buffer[Qx::System::kPathSize];
    ASSERT_TRUE(Qx::System::GetPreferencesPath(buffer, "Quorvalen.ini"));
    EXPECT_EQ(std::string(buffer), path);
    ASSERT_TRUE(Qx::System::GetTemporaryPath(buffer, "~zelkwav.tmp"));
    EXPECT_EQ(std::string(buffer), canonical(folder) + "/~zelkwav.tmp");

    std::string support;
    ASSERT_TRUE(GetPreferencesPath(support));
    EXPECT_EQ(support, dir.path() + "/data");
}

TEST(Paths, FindPreferencesNeedsAReadableFile)
{
    QxTest::TempDir dir;
    std::string path;
    EXPECT_FALSE(Qx::System::FindPreferences(path, "Quorvalen.ini"));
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
    EXPECT_FALSE(Qx::System::File::PathCombine(out, root.c_str(), tooLong.c_str()));
}

TEST(Paths, ResourcesAreFoundByPlainFileName)
{
    QxTest::TempDir dir;
    ASSERT_TRUE(Platform::Foundation::createDirectories(dir.path() + "/res"));
    ASSERT_TRUE(QxTest::writeFile(dir.path() + "/res/font.png", "png"));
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
    EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), file.size), "png");
    EXPECT_FALSE(Qx::System::ExtractResource(file, "missing.png", "png"));

    Platform::Foundation::setBundleResourceFolder("");
}
