/*
 * Runs the directory search against real files in a temporary folder. A search is opened on a
 * folder, then find() steps to the next entry until it returns false, and the accessors describe
 * the entry it stopped at. The tests pin down which names are passed over, how dates and
 * extensions are reported, and what the accessors return when no entry is current. Since readdir
 * promises no order, results are gathered in sorted containers or matched by name.
 */
#include "base/FileSearch.h"

#include "base/System.h"
#include "platform/foundation/Foundation.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

namespace {
// Every entry of a listing with whether it is a folder.
std::map<std::string, bool> listing(const std::string& folder)
{
    std::map<std::string, bool> entries;
    Qx::System::FileSearch search;
    // A folder that can't be opened gives an empty map, which differs from an empty folder: that
    // one still lists "..".
    if (!search.open(folder.c_str())) return entries;
    while (search.find())
        entries[search.name()] = search.isDirectory();
    return entries;
}

time_t localTime(int year, int month, int day)
{
    std::tm t = {};
    // The tm fields count years from 1900 and months from 0, so 2026, 12 becomes 126 and 11. Noon
    // keeps the date clear of midnight shifts, and -1 lets mktime work out whether daylight saving
    // applies.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return mktime(&t);
}
} // namespace

TEST(FileSearch, SkipsDotNamesButKeepsDoubleDots)
{
    QxTest::TempDir dir;
    for (const char* name : {".hidden", "..more", "file"})
        ASSERT_TRUE(QxTest::writeFile(dir.file(name), "x"));
    ASSERT_TRUE(Platform::Foundation::createDirectories(dir.file("sub")));
    const std::map<std::string, bool> expected = {
        {"..", true}, {"..more", false}, {"file", false}, {"sub", true}};
    EXPECT_EQ(listing(dir.path() + "/"), expected);
    EXPECT_EQ(listing(dir.path()), expected); // the "/" is added
}

TEST(FileSearch, ADanglingLinkDoesNotHideLaterEntries)
{
    QxTest::TempDir dir;
    for (int i = 0; i < 20; ++i) {
        std::string name(1, 'f');
        name += std::to_string(i);
        // True for 3, 10 and 17, so three of the twenty names are links to a target that doesn't
        // exist and 17 real files remain. Links sit between files so that stopping at one would
        // lose entries.
        if (i % 7 == 3)
            ASSERT_EQ(symlink(dir.file("gone").c_str(), dir.file(name).c_str()), 0);
        else
            ASSERT_TRUE(QxTest::writeFile(dir.file(name), "x"));
    }
    std::map<std::string, bool> entries = listing(dir.path());
    EXPECT_EQ(entries.size(), 1u + 17u); // ".." and every file, whatever order readdir gives
    EXPECT_EQ(entries.count("f3"), 0u);
    EXPECT_EQ(entries.count("f19"), 1u);
}

TEST(FileSearch, DatesNamesAndExtensions)
{
    QxTest::TempDir dir;
    ASSERT_TRUE(QxTest::writeFile(dir.file("a.WaV"), "x"));
    ASSERT_EQ(Qx::System::SetFileDate(dir.file("a.WaV").c_str(), localTime(2026, 12, 9)), 0);
    ASSERT_TRUE(QxTest::writeFile(dir.file("wav"), "x"));
    ASSERT_EQ(Qx::System::SetFileDate(dir.file("wav").c_str(), localTime(1999, 1, 31)), 0);

    Qx::System::FileSearch search;
    ASSERT_TRUE(search.open(dir.path().c_str()));
    EXPECT_FALSE(search.isRoot());
    std::set<std::string> seen;
    while (search.find()) {
        seen.insert(search.name());
        // With an argument name() compares instead of returning the text.
        EXPECT_TRUE(search.name(search.name()));
        if (search.name("a.WaV")) {
            // The extension is compared without regard to case but must match in full, so "wa"
            // fails.
            EXPECT_TRUE(search.isExtension("wav"));
            EXPECT_FALSE(search.isExtension("wa"));
            // Years come back as two digits, 2026 as 26 and 1999 as 99, while months count from 1.
            EXPECT_EQ(search.year(), 26);
            EXPECT_EQ(search.month(), 12);
            EXPECT_EQ(search.day(), 9);
            EXPECT_EQ(search.hour(), 12);
            EXPECT_EQ(search.size(), 1);
        } else if (search.name("wav")) {
            EXPECT_FALSE(search.isExtension("WAV")); // no "." at all
            EXPECT_EQ(search.year(), 99);
            EXPECT_EQ(search.month(), 1);
        }
    }
    EXPECT_EQ(seen, (std::set<std::string>{"..", "a.WaV", "wav"}));
    // Once find() has returned false, the last entry's name and folder flag are gone.
    EXPECT_STREQ(search.name(), "");
    EXPECT_FALSE(search.isDirectory());

    // The same object can be opened again on another folder.
    ASSERT_TRUE(search.open("/"));
    EXPECT_TRUE(search.isRoot());
}

TEST(FileSearch, ADotNameIsNoFolder)
{
    QxTest::TempDir dir;
    ASSERT_TRUE(Platform::Foundation::createDirectories(dir.file(".config")));
    Qx::System::FileSearch search;
    ASSERT_TRUE(search.open(dir.path().c_str()));
    ASSERT_TRUE(search.find());
    EXPECT_STREQ(search.name(), "..");
    EXPECT_FALSE(search.find()); // ".config" and "." are passed over
    // Neither the ".." reported before nor the skipped ".config", both folders, may leave the flag
    // set.
    EXPECT_FALSE(search.isDirectory());
}

TEST(FileSearch, WhatCannotBeListed)
{
    QxTest::TempDir dir;
    ASSERT_TRUE(QxTest::writeFile(dir.file("plain"), "x"));
    const std::string tooLong = dir.path() + "/" + std::string(1100, 'd');
    // Named strings keep the character pointers in the list below valid for the whole loop.
    const std::string missing = dir.file("missing"), plain = dir.file("plain");
    for (const char* folder : {missing.c_str(), plain.c_str(), tooLong.c_str(), "", (const char*)nullptr}) {
        Qx::System::FileSearch search;
        EXPECT_FALSE(search.open(folder));
        EXPECT_FALSE(search.find());
        EXPECT_FALSE(search.isDirectory());
    }
}
