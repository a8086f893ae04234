/*
 * Pins down the exact results of small text, number and time helpers, largely through tables of
 * inputs and expected output. Helpers that write into a caller's field get a buffer prefilled with
 * '#', so a byte written too far shows up as a changed sentinel. The time test replaces the wall
 * clock source and resets it with null before it ends. The last test brings two threads into step
 * to show that each keeps its own formatted text.
 */
#include "base/Utility.h"
#include "platform/foundation/Foundation.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <barrier>
#include <thread>

namespace {
// A field of n bytes inside a larger record filled with a sentinel.
struct Field
{
    char bytes[2048];
    Field() { std::memset(bytes, '#', sizeof bytes); }
    // Copies n bytes whatever they hold, so a zero byte is compared like any other.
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
        // Kept apart from the text because an expected field may include its terminator: "abc" in
        // 5 bytes counts 4.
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
        // The result is the length of the whole text even when it is cut: 8 for "abcdefgh" in a
        // field of 5.
        EXPECT_EQ(Qx::snprintf(f.bytes, c.n, "%s", c.text), int(std::strlen(c.text))) << c.text;
        EXPECT_EQ(f.first(c.expectedLength), std::string(c.expected, c.expectedLength)) << c.text;
        EXPECT_EQ(f.bytes[c.n], '#') << c.text << " changed the byte after the field";
        // Bytes behind the terminator keep their old value, so the field is not padded with zeros:
        // "abc" in 5 bytes leaves byte 4 as '#'.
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
    // The text has 1503 characters and the field 1501, so only the 'e' of "end" fits, yet 1503 is
    // returned.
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
    // A negative value is written as a sign and its magnitude in whatever radix, hence "-ff".
    // INT_MIN is here because its magnitude does not fit an int. Radix 0, 1 and 37 lie outside 2
    // to 36 and give an empty string.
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
    // Lower-case digits count as unknown and give 0, as 'G' does, so a result of 0 does not tell
    // the digit '0' from a bad character.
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
    // The overload for a char field writes exactly two bytes and no terminator, so 123 becomes
    // "12" and the third byte is still '#'.
    for (Case c : {Case{5, "05"}, Case{64, "64"}, Case{123, "12"}, Case{-1, "\xB7\xB7"}}) {
        Field f;
        Qx::getPanningString(f.bytes, c.pan, false);
        EXPECT_EQ(f.first(3), std::string(c.field) + "#") << c.pan;

        std::string text = "P";
        Qx::getPanningString(text, c.pan, true);
        // The std::string overload is not bound to two characters, so 123 has its own check below,
        // where it comes out whole.
        if (c.pan != 123) {
            EXPECT_EQ(text, std::string("P") + c.field);
        }
    }
    std::string big = "P";
    Qx::getPanningString(big, 123, false);
    EXPECT_EQ(big, "P123");

    // Two dots read as -1, although the functions above write -1 as two B7 bytes.
    char dots[] = "..";
    char value[] = "32";
    EXPECT_EQ(Qx::getPanningValue(dots, 0), -1);
    EXPECT_EQ(Qx::getPanningValue(value, 0), 32);
    EXPECT_EQ(Qx::getPanningValue(".."), -1); // constant text, flag left out
    // Reading stops at the first character that is not a digit.
    EXPECT_EQ(Qx::getPanningValue("7x"), 7);
}

TEST(TextRoutines, ProgramNumbersStayInTheirFourBytes)
{
    struct Case
    {
        int program;
        const char* text;
    };
    // The text is the program plus one with at least three digits, cut to three characters: 999
    // gives "1000" and then "100", and -5 gives "-004" and then "-00". INT_MAX is here because
    // adding one overflows an int; the text must still begin 214.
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
        // Volume runs over 0 to 64 and percent over 0 to 100. As 65 and 101 share no factor, the
        // 2000 pairs all differ.
        int volume = i % 65, percent = (i * 7) % 101;
        int r = Qx::swing(volume, percent);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 64);
        // The bound is a whole number: volume 10 at 25 percent may move by 2 at most.
        ASSERT_LE(std::abs(r - volume), volume * percent / 100);
    }
}

TEST(TextRoutines, MatchCountsEqualPositions)
{
    // Three of four positions agree, hence 0.75. A longer second text does not lower the result,
    // and an empty or null first text gives 0 instead of a division by zero.
    EXPECT_FLOAT_EQ(Qx::match("abcd", "abxd"), 0.75f);
    EXPECT_FLOAT_EQ(Qx::match("abc", "abcdef"), 1.0f);
    EXPECT_FLOAT_EQ(Qx::match("", "abc"), 0.0f);
    EXPECT_FLOAT_EQ(Qx::match(nullptr, "abc"), 0.0f);
}

TEST(TextRoutines, TrailingBlanks)
{
    struct Case
    {
        const char* text;
        int width;
    };
    // Only spaces at the end are left out of the width: the inner blank of "ab c " counts, and so
    // does a final tab, which strtrm below does remove.
    const Case cases[] = {{"a  ", 1}, {"   ", 0}, {"ab c ", 4}, {"", 0}, {"a\t", 2}};
    for (const Case& c : cases)
        EXPECT_EQ(strlenw(c.text), c.width) << '"' << c.text << '"';
    EXPECT_EQ(strlenw(nullptr), 0);

    char word[] = "word \t\n";
    EXPECT_EQ(strtrm(word), word);
    EXPECT_STREQ(word, "word");
    char blank[] = " \r\n";
    EXPECT_STREQ(strtrm(blank), "");
    EXPECT_EQ(strtrm(nullptr), nullptr);
}

TEST(TextRoutines, PrintBits)
{
    struct Case
    {
        uint64_t value;
        int bits;
        const char* printed;
    };
    // The low bits are printed, highest first, so 2 in three bits is "010". Widths of 0, 65 and -1
    // print nothing.
    const Case cases[] = {
        {5, 3, "101"},
        {2, 3, "010"},
        {0xFF, 4, "1111"},
        {uint64_t(1) << 63, 64, "1000000000000000000000000000000000000000000000000000000000000000"},
        {5, 0, ""},
        {5, 65, ""},
        {5, -1, ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        printb(c.value, c.bits);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.value << " " << c.bits;
    }
}

TEST(TimeRoutines, GetTimeCountsFromTheEndOf2009)
{
    Platform::Foundation::setWallClockSource([]() -> int64_t { return 0x47b45e31b0000 + 1234567; });
    EXPECT_EQ(getTime(), 1234567);
    // A clock that stands before the starting point gives 0, not a negative time.
    Platform::Foundation::setWallClockSource([]() -> int64_t { return -1; });
    EXPECT_EQ(getTime(), 0);
    Platform::Foundation::setWallClockSource(nullptr);
    EXPECT_NEAR(double(getTime()), double(Platform::Foundation::wallClockMicroseconds() - 0x47b45e31b0000),
                1e6);
}

TEST(TextRoutines, StrKeepsEachThreadsText)
{
    // Both threads format, both wait until the other has formatted too, then read.
    std::barrier formatted(2);
    std::string seen[2];
    auto run = [&](int index) {
        const char* text = str(index == 0 ? 42 : 7, index == 0 ? "%03d" : "<%d>");
        formatted.arrive_and_wait();
        seen[index] = text;
    };
    std::thread other(run, 1);
    // The barrier needs two arrivals, so this call must come before the join, which would
    // otherwise never return.
    run(0);
    other.join();
    EXPECT_EQ(seen[0], "042");
    EXPECT_EQ(seen[1], "<7>");
    EXPECT_EQ(std::string(str(5, "%040d")), std::string(31, '0')); // cut to 31 characters
}
