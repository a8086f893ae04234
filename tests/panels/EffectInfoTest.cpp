/*
 * Checks the table that describes effect codes of three characters, and the menu that writes such
 * codes into a cell. initEffectInfo fills the lookup map from the rows and has to run before a
 * lookup; a code without a row of its own then falls back to rows with wildcards. The remaining
 * tests compare the fields of single rows, check that the codes are unique, and apply menu entries
 * to an existing command and its digits.
 */
#include "panels/EffectInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace Qx {
namespace {

TEST(EffectInfo, LookupFallsBackThroughTheDigitWildcards)
{
    initEffectInfo();
    struct Case
    {
        const char* code;
        const char* row; // null: no row
    };
    // The last digit is widened first: "DFF" fits both "DF*" and "D*F" and gets "DF*". "D40" goes
    // on to "D*0", and "D44" ends at "D**". Case matters and codes that are too short find
    // nothing, so "d04" and "D0" return null.
    const Case cases[] = {
        {"D04", "D0*"}, {"D40", "D*0"},   {"D44", "D**"},   {"DF3", "DF*"},   {"D3F", "D*F"},  {"DFF", "DF*"},
        {".00", ".**"}, {"S72", "S72"},   {"S7F", "S**"},   {"SB5", "SB*"},   {"SB0", "SB0"},  {"D00", "D00"},
        {"***", "***"}, {"d04", nullptr}, {"s72", nullptr}, {"?12", nullptr}, {"D0", nullptr}, {"", nullptr},
        {"=40", "=**"}, {"~04", "~0*"},   {"~F2", "~F*"},   {"~23", "~**"},
    };
    for (const Case& c : cases) {
        const PelornEffectInfo* info = getEffectInfo(c.code);
        if (!c.row) {
            EXPECT_EQ(info, nullptr) << c.code;
            continue;
        }
        ASSERT_NE(info, nullptr) << c.code;
        EXPECT_STREQ(info->code, c.row) << c.code;
    }
    EXPECT_STREQ(getEffectInfo("D04")->name, "Volume Slide Down (D0x)");
    EXPECT_STREQ(getEffectInfo("D40")->name, "Volume Slide Up (Dx0)");
    EXPECT_STREQ(getEffectInfo(".00")->name, "(no effect)");
    EXPECT_STREQ(getEffectInfo("S7F")->name, "Special Extended Effect (Sxx)");
}

TEST(EffectInfo, RowsDescribeTheirValues)
{
    initEffectInfo();
    struct Case
    {
        const char* code;
        int minimum, maximum, display, digits;
        const char* label;
        const char* second;
    };
    const Case cases[] = {
        {"@**", 0, 255, 4, 0, "tempo", nullptr},
        {"E**", 0, 223, 4, 0, "SPEED", nullptr},
        {"M**", 0, 64, 2, 0, "VOLUME", nullptr},
        {"Z**", 0, 127, 3, 0, "CUTOFF", nullptr},
        {"7**", 0, 127, 3, 0, "PARAM", nullptr},
        {"Q**", 0, 15, 1, 3, "VOLUME MACRO", "RATE"},
        {"KF0", 0, 15, 1, 1, "SPEED", nullptr},
        {"W*F", 1, 14, 1, 1, "SPEED", nullptr},
        {"PF*", 1, 14, 1, 2, "SPEED", nullptr},
        {"SA*", 0, 15, 1, 2, "OFFSET (yxx00h)", nullptr},
        {"D00", 0, 0, 1, 0xFF, "(D00 repeats last volume slide)", nullptr},
        {"V00", 0, 15, 0, 0xFF, "(V00 repeats last depth slide)", nullptr},
        {"S7A", 0, 0, 0, 0xFF, "(9 = enable, A = disable)", nullptr},
    };
    for (const Case& c : cases) {
        const PelornEffectInfo* info = getEffectInfo(c.code);
        ASSERT_NE(info, nullptr) << c.code;
        // A code with literal asterisks is itself a key, so each row must be found under its own
        // code and not under a wider one.
        EXPECT_STREQ(info->code, c.code);
        EXPECT_EQ(info->minimum, c.minimum) << c.code;
        EXPECT_EQ(info->maximum, c.maximum) << c.code;
        EXPECT_EQ(info->display, c.display) << c.code;
        EXPECT_EQ(info->digits, c.digits) << c.code;
        EXPECT_STREQ(info->label, c.label) << c.code;
        if (c.second)
            EXPECT_STREQ(info->secondLabel, c.second) << c.code;
        else
            EXPECT_EQ(info->secondLabel, nullptr) << c.code;
    }
    EXPECT_STREQ(getEffectInfo("901")->name, "Code Macro 9 (9xx/9xy)");
}

TEST(EffectInfo, EveryCodeIsUniqueAndRefillingKeepsTheMap)
{
    std::set<std::string> codes;
    for (const PelornEffectInfo& row : _effect_info) {
        EXPECT_EQ(std::strlen(row.code), 3u);
        // insert reports false in second for a code already present, which exposes duplicates.
        EXPECT_TRUE(codes.insert(row.code).second) << row.code;
    }
    initEffectInfo();
    initEffectInfo();
    // Filling again must overwrite the entries; with unique codes the size equals the number of
    // rows.
    EXPECT_EQ(effect_info.size(), size_t(kEffectInfoCount));
}

TEST(EffectInfo, MenuEntriesSetTheCommandAndTheNamedDigits)
{
    EXPECT_STREQ(_effect_menu[0].code, ".00");
    EXPECT_EQ(_effect_menu[1].code[0], '-');
    EXPECT_EQ(_effect_menu[2].code[0], '-');
    EXPECT_STREQ(_effect_menu[kEffectMenuCount - 1].code, "9xx");
    struct Case
    {
        const char* entry;
        const char* before; // command and two digits
        const char* after;
    };
    // Digits named in the entry are set, x and y keep the old digit in that place, and z writes 0:
    // "S7x" on "D4C" gives "S7C", "S7z" gives "S70". An old digit that is itself z cannot be kept
    // and becomes 0, as in "E00".
    const Case cases[] = {
        {"S7z", "D4C", "S70"}, {"S7x", "D4C", "S7C"}, {"Dx0", "S3A", "D30"}, {"DFx", "S3A", "DFA"},
        {"Hxy", "D4C", "H4C"}, {".00", "H4C", ".00"}, {"Exx", "Hzz", "E00"}, {"SAy", "D4C", "SAC"},
    };
    for (const Case& c : cases) {
        char command = c.before[0];
        char parameter[3] = {c.before[1], c.before[2], 0};
        applyEffectMenuEntry(c.entry, command, parameter);
        EXPECT_EQ(std::string(1, command) + parameter, c.after) << c.entry << " on " << c.before;
    }
}

} // namespace
} // namespace Qx
