// The help file's own description read from hand-built "/#WINDOWS", "/#STRINGS" and "/#SYSTEM"
// blocks, whole and damaged.
#include "help/CHMMetadata.h"

#include <gtest/gtest.h>

namespace {

// Numbers in these blocks are stored low byte first, so 400, or 0x0190, is written as 90 01.
void put16(std::string& b, uint16_t v)
{
    b += char(v & 0xFF);
    b += char(v >> 8);
}

void put32(std::string& b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b += char((v >> (8 * i)) & 0xFF);
}

// A system record is a two-byte code, a two-byte length and the data. The length is taken from the
// data, so a record with a false one has to be put together by hand.
void record(std::string& system, uint16_t code, const std::string& data)
{
    put16(system, code);
    put16(system, uint16_t(data.size()));
    system += data;
}

// The terminator is added as a counted string, since appending the literal "\0" would add nothing.
std::string text(const std::string& s)
{
    return s + std::string(1, '\0');
}

std::string u32(uint32_t v)
{
    std::string b;
    put32(b, v);
    return b;
}

// One window entry of entrySize bytes with the four string offsets at their places.
std::string windowEntry(uint32_t entrySize, uint32_t title, uint32_t toc, uint32_t index, uint32_t home)
{
    std::string e(entrySize, '\0');
    auto at = [&](size_t field, uint32_t v) {
        // A field that does not fit in the entry is dropped instead of making it longer. With 0x18
        // bytes the title at 0x14 just fits, and the other three are left out.
        if (field + 4 <= e.size()) e.replace(field, 4, u32(v));
    };
    at(0x14, title);
    at(0x60, toc);
    at(0x64, index);
    at(0x68, home);
    return e;
}

} // namespace

// The whole locale number decides, not just its language part: 20490 and 1034 are both Spanish,
// yet only the first has an encoding. A locale without one gives a null pointer, which
// EXPECT_STREQ can compare.
TEST(CHMMetadata, LocaleEncodings)
{
    struct
    {
        uint32_t lcid;
        const char* name;
    } cases[] = {{1049, "CP1251"},  {1033, "CP1252"},  {2052, "CP936"},  {1041, "CP932"}, {1037, "CP1255"},
                 {16385, "CP1256"}, {20490, "CP1252"}, {1066, "CP1258"}, {1034, nullptr}, {0, nullptr}};
    for (const auto& c : cases) {
        const char* name = CHMEncodingForLocale(c.lcid);
        EXPECT_STREQ(name, c.name) << c.lcid;
    }
}

TEST(CHMMetadata, TextDecoding)
{
    // An empty encoding name means strict UTF-8, and bytes that do not fit a known encoding give
    // no text at all. Only an unknown name falls back to ISO 8859-1.
    EXPECT_EQ(CHMDecodeText("\xCF\xF0\xE8\xE2\xE5\xF2", "CP1251"), "Привет");
    EXPECT_EQ(CHMDecodeText("Caf\xC3\xA9", ""), "Café");
    EXPECT_EQ(CHMDecodeText("Caf\xE9", ""), std::nullopt);       // not UTF-8
    EXPECT_EQ(CHMDecodeText("\x81\xFF", "CP932"), std::nullopt); // not Shift-JIS
    // A name iconv does not know: UTF-8 when it is, else ISO 8859-1.
    EXPECT_EQ(CHMDecodeText("Caf\xC3\xA9", "X-UNKNOWN"), "Café");
    EXPECT_EQ(CHMDecodeText("Caf\xE9", "X-UNKNOWN"), "Café");
    EXPECT_EQ(CHMTrimmed(" \t\"Quoted\" title\r\n "), "\"Quoted\" title");
    // C2 A0 is the no-break space in UTF-8, which is trimmed as white space as well.
    EXPECT_EQ(CHMTrimmed("\xC2\xA0no-break\xC2\xA0"), "no-break");
}

TEST(CHMMetadata, WindowsStringsAndSystemRecords)
{
    // The offsets in the window entry follow from these lengths: the empty string takes byte 0,
    // the title starts at 1 and takes 17 with its terminator, and the next ones start at 18, 26
    // and 34.
    const std::string strings =
        text("") + text("  Window Title \n") + text("toc.hhc") + text("idx.hhk") + text("home.htm");
    std::string windows;
    put32(windows, 1);
    put32(windows, 0xC4);
    windows += windowEntry(0xC4, 1, 18, 26, 34);

    std::string system;
    put32(system, 3);
    record(system, 3, text("System Title"));
    // The locale is the first four bytes of record 4, and what follows it is ignored.
    record(system, 4, u32(1049) + std::string(16, '\0'));
    record(system, 2, text("other.htm"));
    record(system, 9, text("compiler"));

    CHMMetadata m;
    // The windows are read first, and the system records then fill only what is still empty. So
    // the window's title and home page stay, while the encoding comes from the locale record.
    m.readWindows(windows, strings);
    EXPECT_TRUE(m.readSystem(system, nullptr));
    EXPECT_EQ(m.title, "Window Title");
    EXPECT_EQ(m.tocPath, "toc.hhc");
    EXPECT_EQ(m.indexPath, "idx.hhk");
    EXPECT_EQ(m.homePath, "home.htm");
    EXPECT_EQ(m.encodingName, "CP1251");

    // Only the system records, with the contents and index named after the compiled file.
    std::string named;
    put32(named, 3);
    record(named, 6, text("guide"));
    record(named, 3, text("\xD1\xEF\xF0\xE0\xE2\xEA\xE0")); // before the locale: not UTF-8, so no title
    record(named, 4, u32(1049));
    record(named, 3, text("\xD1\xEF\xF0\xE0\xE2\xEA\xE0")); // "Справка" in CP1251
    CHMMetadata n;
    // The callback tells which entries exist. Only the contents file does, so the index path stays
    // empty and no guess is stored for it.
    EXPECT_TRUE(n.readSystem(named, [](const std::string& path) { return path == "/guide.hhc"; }));
    EXPECT_EQ(n.tocPath, "/guide.hhc");
    EXPECT_EQ(n.indexPath, "");
    EXPECT_EQ(n.title, "Справка");

    CHMMetadata missing;
    missing.readWindows(std::nullopt, strings);
    // An absent block returns false, whereas a block that is present but cut short returns true,
    // as the next test shows.
    EXPECT_FALSE(missing.readSystem(std::nullopt, nullptr));
    EXPECT_EQ(missing.title, "");
}

TEST(CHMMetadata, DamagedBlocksReadOnlyWhatIsThere)
{
    // "Title" starts at 1 and "unterminated" at 7, where the text runs to the end of the block for
    // lack of a terminator. Offset 99 lies beyond the 19 bytes and gives nothing.
    const std::string strings = text("") + text("Title") + "unterminated";
    struct Case
    {
        const char* what;
        std::string windows;
        std::string title, toc;
    };
    std::string manyEntries; // 1000 entries promised, one and a half there
    put32(manyEntries, 1000);
    put32(manyEntries, 0xC4);
    // The first entry yields no text, so the reader has to go on to the second. That one is cut at
    // 0x64, right after its contents offset, which can still be read.
    manyEntries += windowEntry(0xC4, 99, 99, 99, 99) + windowEntry(0xC4, 1, 7, 0, 0).substr(0, 0x64);
    std::string hugeCount; // count and size whose product overflows 32 bits
    put32(hugeCount, 0xFFFFFFFF);
    put32(hugeCount, 0x40000000);
    hugeCount += windowEntry(0x70, 1, 7, 0, 0);
    std::string smallEntries; // entries too small for the fields
    put32(smallEntries, 4);
    put32(smallEntries, 0x18);
    // The filler makes up the other three entries, 3 times 0x18 bytes. Their title offset,
    // 0x01010101, is far outside the strings, so the first title stands.
    smallEntries += windowEntry(0x18, 1, 0, 0, 0) + std::string(0x48, '\x01');
    std::string header;
    put32(header, 1);
    Case cases[] = {
        {"entries past the block", manyEntries, "Title", "unterminated"},
        {"huge count and size", hugeCount, "Title", "unterminated"},
        {"fields past small entries", smallEntries, "Title", ""},
        {"header only", header, "", ""},
        {"nothing", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHMMetadata m;
        m.readWindows(c.windows, strings);
        EXPECT_EQ(m.title, c.title);
        EXPECT_EQ(m.tocPath, c.toc);
    }

    // System records: a length past the end stops the reading; a short locale is ignored.
    std::string system;
    put32(system, 3);
    record(system, 0, text("toc.hhc"));
    // Two bytes are too few for a locale of four, so the encoding stays empty, but the reading
    // goes on to the next record.
    record(system, 4, "\x19\x04");
    put16(system, 3);
    // The record claims 400 bytes where 27 follow, so not even the part that is there may become
    // the title.
    put16(system, 400);
    system += "Title that is not all there";
    CHMMetadata m;
    EXPECT_TRUE(m.readSystem(system, nullptr));
    EXPECT_EQ(m.tocPath, "toc.hhc");
    EXPECT_EQ(m.encodingName, "");
    EXPECT_EQ(m.title, "");

    // The lengths are given because a plain literal would end at its first zero byte. The last
    // block stops in the middle of a record code.
    for (const std::string& tiny :
         {std::string(), std::string("\x03\x00\x00\x00", 4), std::string("\x03\x00\x00\x00\x03", 5)}) {
        CHMMetadata t;
        EXPECT_TRUE(t.readSystem(tiny, nullptr));
        EXPECT_EQ(t.title, "");
    }
}
