// The Foundation stand-in's user defaults: values that survive the file, the standard
// defaults under the test root, and files that are not ours.
#include "platform/foundation/Foundation.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace Foundation = Platform::Foundation;

TEST(UserDefaults, ValuesSurviveTheFile)
{
    QxTest::TempDir dir;
    const std::string path = dir.file("prefs/UserDefaults.plist");
    // Nested two levels deep below, with a key holding markup characters and a newline, so that
    // escaping is tried on keys as well as on values.
    Foundation::DefaultsDictionary inner{
        {"last path", Foundation::DefaultsValue::fromString("x/a b.htm")},
        {"updated at", Foundation::DefaultsValue::fromDate(Foundation::Date{1'700'000'000'123'456})},
        {"odd <&> text\n", Foundation::DefaultsValue::fromString("tab\tand \x01 control")},
        {"count", Foundation::DefaultsValue::fromInteger(-42)},
    };
    {
        // The enclosing scope ends this object before the file is opened again, so what the second
        // one reads can come only from the file.
        Foundation::UserDefaults defaults(path);
        // floatForKey answers 0.0 for a missing key, the same as for a stored zero; objectForKey
        // is the way to tell them apart.
        EXPECT_TRUE(defaults.objectForKey("zoom factor").isNone());
        EXPECT_EQ(defaults.floatForKey("zoom factor"), 0.0);
        EXPECT_TRUE(defaults.setFloat(1.25, "zoom factor"));
        // 0.1 has no exact binary form, and the value is later compared for equality, so the file
        // must hold enough digits to give back the same number.
        EXPECT_TRUE(defaults.setFloat(0.1, "tiny"));
        EXPECT_TRUE(defaults.setString("Кворвален & co", "search"));
        EXPECT_TRUE(
            defaults.setObject(Foundation::DefaultsValue::fromDictionary(
                                   {{"/help/a.chm", Foundation::DefaultsValue::fromDictionary(inner)}}),
                               "files info"));
        // Set and then removed, to check after reopening that the removal reached the file too.
        EXPECT_TRUE(defaults.setString("gone", "removed"));
        EXPECT_TRUE(defaults.removeObjectForKey("removed"));
    }
    Foundation::UserDefaults reopened(path);
    EXPECT_EQ(reopened.floatForKey("zoom factor"), 1.25);
    EXPECT_EQ(reopened.floatForKey("tiny"), 0.1);
    EXPECT_EQ(reopened.stringForKey("search"), "Кворвален & co");
    EXPECT_TRUE(reopened.objectForKey("removed").isNone());
    const auto files = reopened.dictionaryForKey("files info");
    ASSERT_TRUE(files);
    const auto& own = *files->at("/help/a.chm").dictionary();
    EXPECT_EQ(own.at("last path").string(), "x/a b.htm");
    // Compared to the microsecond: the fraction .123456 of the second must survive, not just the
    // whole seconds.
    EXPECT_EQ(own.at("updated at").date()->microseconds, 1'700'000'000'123'456);
    EXPECT_EQ(own.at("count").number(), -42);
    // XML holds no control characters: they come back replaced, the rest as written.
    EXPECT_EQ(own.at("odd <&> text\n").string(), "tab\tand \xEF\xBF\xBD control");
}

TEST(UserDefaults, StandardDefaultsFollowTheUserRoot)
{
    // Kept as a copy because the directory object is gone by the time the two paths are compared.
    std::string firstRoot;
    {
        QxTest::TempDir dir;
        firstRoot = dir.path();
        Foundation::UserDefaults::standardUserDefaults().setFloat(300, "Sidebar Width");
        EXPECT_EQ(Foundation::UserDefaults::standardPath(),
                  dir.path() + "/data/Quorvalen/UserDefaults.plist");
        // The file already has content right after the set, without any separate call to save.
        EXPECT_FALSE(QxTest::readFile(Foundation::UserDefaults::standardPath()).empty());
    }
    QxTest::TempDir other;
    // With the same path twice, the next check would say nothing about following a change of root.
    ASSERT_NE(other.path(), firstRoot);
    // An answer of 300 would mean that values read under the first root were still held in memory.
    EXPECT_EQ(Foundation::UserDefaults::standardUserDefaults().floatForKey("Sidebar Width"), 0.0);
}

TEST(UserDefaults, FilesThatAreNotOursReadAsEmpty)
{
    QxTest::TempDir dir;
    // Written by the library itself and used twice: cut in half as a bad file, and whole at the
    // end as a good one, which shows that the cut is what makes it unreadable.
    const std::string whole =
        Foundation::writePropertyList({{"search", Foundation::DefaultsValue::fromString("x")},
                                       {"zoom factor", Foundation::DefaultsValue::fromReal(2)}});
    // Several rows are broken inside an otherwise proper dictionary: a key without a value, an
    // integer with a letter after it, a date that is no date. The array row is well-formed, but
    // its top level is not a dictionary.
    const char* others[] = {
        "",
        "not xml at all",
        "<plist><array/></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><key>a</key><integer>12x</integer></dict></plist>",
        "<plist><dict><key>a</key><date>yesterday</date></dict></plist>",
        "\"file:///etc/passwd\">]><plist><dict><key>a</key><string>&e;</string></dict></plist>",
    };
    std::vector<std::string> files(std::begin(others), std::end(others));
    files.push_back(whole.substr(0, whole.size() / 2));
    std::string deep = "<plist>";
    for (int i = 0; i < 100; i++)
        deep += "<dict><key>k</key>";
    files.push_back(deep + "<string>v</string>" + std::string() + "</plist>");
    for (const std::string& text : files) {
        ASSERT_TRUE(QxTest::writeFile(dir.file("bad.plist"), text));
        Foundation::UserDefaults defaults(dir.file("bad.plist"));
        // "a" is the key of the handwritten texts and "search" that of the halved file. A damaged
        // file counts as empty as a whole; entries before the damage are not kept.
        EXPECT_TRUE(defaults.objectForKey("a").isNone()) << text;
        EXPECT_TRUE(defaults.objectForKey("search").isNone()) << text;
    }
    // An outside entity is never fetched into a value.
    ASSERT_TRUE(QxTest::writeFile(dir.file("entity.plist"),
                                  "<!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                                  "<plist><dict><key>a</key><string>&e;</string></dict></plist>"));
    // Asks only that the outside file's text is absent, so both an empty value and a missing one
    // pass.
    EXPECT_EQ(Foundation::UserDefaults(dir.file("entity.plist")).stringForKey("a").find("root:"),
              std::string::npos);

    ASSERT_TRUE(QxTest::writeFile(dir.file("good.plist"), whole));
    EXPECT_EQ(Foundation::UserDefaults(dir.file("good.plist")).stringForKey("search"), "x");
}
