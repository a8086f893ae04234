#include "base/Utility.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// A field of n bytes inside a larger record filled with a sentinel.
struct Field
{
    char bytes[2048];
    Field() { std::memset(bytes, '#', sizeof bytes); }
    std::string first(int n) const { return std::string(bytes, bytes + n); }
};
} // namespace

TEST(Snprintf, WritesAtMostNCharactersAndNeverTheByteAfter)
{
    struct Case
    {
        const char* text;
        int n;
        const char* expected; // the first bytes of the field
        int expectedLength;
    };
    const Case cases[] = {
        {"abcdefgh", 5, "abcde", 5}, // full field, no terminator
        {"abc", 5, "abc\0", 4},      // short text, terminated
        {"abcde", 5, "abcde", 5},    // exactly n: no terminator
        {"ab", 1, "a", 1},
    };
    for (const Case& c : cases) {
        Field f;
        EXPECT_EQ(Qx::snprintf(f.bytes, c.n, "%s", c.text), int(std::strlen(c.text))) << c.text;
        EXPECT_EQ(f.first(c.expectedLength), std::string(c.expected, c.expectedLength)) << c.text;
        EXPECT_EQ(f.bytes[c.n], '#') << c.text << " changed the byte after the field";
        if (c.expectedLength < c.n) {
            EXPECT_EQ(f.bytes[c.expectedLength], '#');
        }
    }
}

TEST(Snprintf, NonPositiveSizeWritesNothing)
{
    for (int n : {0, -1, -100}) {
        Field f;
        EXPECT_EQ(Qx::snprintf(f.bytes, n, "%d", 12345), 5);
        EXPECT_EQ(f.first(8), "########");
    }
}

TEST(Snprintf, LongTextsAndFormats)
{
    std::string big(1500, 'q');
    big += "end";
    Field f;
    EXPECT_EQ(Qx::snprintf(f.bytes, 1501, "%s", big.c_str()), int(big.size()));
    EXPECT_EQ(f.first(1501), big.substr(0, 1501));
    EXPECT_EQ(f.bytes[1501], '#');

    Field g;
    EXPECT_EQ(Qx::snprintf(g.bytes, 9, "%03d:%s", 7, "row"), 7);
    EXPECT_STREQ(g.bytes, "007:row");
}

TEST(TextRoutines, Itoa)
{
    struct Case
    {
        int value;
        int radix;
        const char* text;
    };
    const Case cases[] = {
        {-255, 16, "-ff"},
        {0, 10, "0"},
        {255, 2, "11111111"},
        {35, 36, "z"},
        {INT_MIN, 10, "-2147483648"},
        {INT_MAX, 16, "7fffffff"},
        {42, 1, ""},
        {42, 37, ""},
        {42, 0, ""},
    };
    for (const Case& c : cases) {
        char buf[40];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(Qx::_itoa(c.value, buf, c.radix), buf);
        EXPECT_STREQ(buf, c.text) << c.value << " radix " << c.radix;
    }
}

TEST(TextRoutines, Hex)
{
    const std::pair<unsigned char, int> cases[] = {{'0', 0},  {'1', 1}, {'9', 9}, {'A', 10},
                                                   {'F', 15}, {'a', 0}, {'f', 0}, {'G', 0}};
    for (auto [c, v] : cases)
        EXPECT_EQ(Qx::hex(c), v) << c;
}

TEST(TextRoutines, CaseConversionInPlace)
{
    char text[] = "Keys_PE_2.htm";
    EXPECT_STREQ(Qx::_strlwr(text), "keys_pe_2.htm");
    EXPECT_STREQ(Qx::_strupr(text), "KEYS_PE_2.HTM");
}

TEST(TextRoutines, PanningFields)
{
    struct Case
    {
        int pan;
        const char* field;
    };
    for (Case c : {Case{5, "05"}, Case{64, "64"}, Case{123, "12"}, Case{-1, "\xB7\xB7"}}) {
        Field f;
        Qx::getPanningString(f.bytes, c.pan, false);
        EXPECT_EQ(f.first(3), std::string(c.field) + "#") << c.pan;

        std::string text = "P";
        Qx::getPanningString(text, c.pan, true);
        if (c.pan != 123) {
            EXPECT_EQ(text, std::string("P") + c.field);
        }
    }
    std::string big = "P";
    Qx::getPanningString(big, 123, false);
    EXPECT_EQ(big, "P123");

    char dots[] = "..";
    char value[] = "32";
    EXPECT_EQ(Qx::getPanningValue(dots, 0), -1);
    EXPECT_EQ(Qx::getPanningValue(value, 0), 32);
    EXPECT_EQ(Qx::getPanningValue(".."), -1); // constant text, flag left out
    EXPECT_EQ(Qx::getPanningValue("7x"), 7);
}

TEST(TextRoutines, ProgramNumbersStayInTheirFourBytes)
{
    struct Case
    {
        int program;
        const char* text;
    };
    for (Case c : {Case{-1, "Off"}, Case{0, "001"}, Case{127, "128"}, Case{998, "999"}, Case{999, "100"},
                   Case{-5, "-00"}, Case{INT_MAX, "214"}, Case{INT_MIN, "-21"}}) {
        Field f;
        Qx::MIDIProgramString(f.bytes, c.program);
        EXPECT_STREQ(f.bytes, c.text) << c.program;
        EXPECT_EQ(f.bytes[4], '#') << c.program;
    }
}

TEST(TextRoutines, SwingStaysInRange)
{
    std::srand(1234);
    for (int volume = 0; volume <= 64; ++volume)
        EXPECT_EQ(Qx::swing(volume, 0), volume);
    for (int i = 0; i < 2000; ++i) {
        int volume = i % 65, percent = (i * 7) % 101;
        int r = Qx::swing(volume, percent);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 64);
        ASSERT_LE(std::abs(r - volume), volume * percent / 100);
    }
}

TEST(TextRoutines, MatchCountsEqualPositions)
{
    EXPECT_FLOAT_EQ(Qx::match("abcd", "abxd"), 0.75f);
    EXPECT_FLOAT_EQ(Qx::match("abc", "abcdef"), 1.0f);
    EXPECT_FLOAT_EQ(Qx::match("", "abc"), 0.0f);
    EXPECT_FLOAT_EQ(Qx::match(nullptr, "abc"), 0.0f);
}
