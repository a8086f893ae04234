/*
 * Checks the writing, listing, extraction and probing of archives, both on disk and held in
 * memory. Many tests start from the same two-entry archive, built in a temporary directory by two
 * calls in a fixed order, so the first entry's local header lies at offset 0 and its fields can be
 * read or changed at known places. Expected contents come from a seeded generator or short
 * literals, while zlib, unzip and python3 serve as independent readers. The failure tests look at
 * what a refused call leaves behind as well as at its answer.
 */
#include "base/MemoryFile.h"
#include "model/FileKind.h"
#include "model/Zip.h"
#include "tests/model/OutsideTools.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <thread>
#include <utime.h>
#include <vector>

using Qx::CMemoryFile;
using Qx::ZIP;
using QxTest::shellQuote;
using QxTest::TempDir;

namespace {

// Half noise, half text, so that Deflate has work of both kinds and blocks span the 16 KiB transfer.
std::string content(size_t n, unsigned seed)
{
    // Runs of 1000 bytes alternate: bytes 0 to 999 repeat a 16-character text, 1000 to 1999 are
    // noise, and so on. The seed advances on text bytes too, and the same size and seed give the
    // same bytes again.
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = (i / 1000) % 2 ? char(seed >> 16) : "tracker pattern "[i % 16];
    }
    return s;
}

uint32_t le32(const std::string& s, size_t at)
{
    // Going through uint8_t matters where char is signed: a byte of 0xF0 would otherwise widen to
    // 0xFFFFFFF0 and spoil the higher bytes.
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

uint16_t le16(const std::string& s, size_t at)
{
    return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

void put32(std::string& s, size_t at, uint32_t v)
{
    // Overwrites four bytes in place, lowest first. The length does not change, so offsets found
    // earlier stay valid after a patch.
    for (int i = 0; i < 4; ++i)
        s[at + i] = char(v >> (8 * i));
}

std::string memoryText(const CMemoryFile& f)
{
    return std::string(reinterpret_cast<const char*>(f.data), f.size);
}

void setLocalTime(const std::string& path, int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    // struct tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2. The -1
    // in tm_isdst leaves it to mktime to decide whether daylight saving time applied on that date.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    std::time_t when = std::mktime(&t);
    utimbuf times{when, when};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

std::time_t modified(const std::string& path)
{
    struct stat st
    {
    };
    stat(path.c_str(), &st);
    return st.st_mtime;
}

// An archive of two files, "a.bin" (100 KB) and "Module.xml", made by zip().
struct TwoEntries
{
    // dir has to stay the first member: archive is initialised from it, and the constructor writes
    // into it.
    TempDir dir;
    std::string archive = dir.file("song.kv");
    std::string a = content(100000, 1);
    std::string xml = "<module version=\"1.8\">\n</module>\n";

    TwoEntries()
    {
        QxTest::writeFile(dir.file("a.bin"), a);
        QxTest::writeFile(dir.file("Module.xml"), xml);
        // The first call creates the archive and the second appends to it. One passes C strings
        // and the other std::string, so both overloads are used.
        EXPECT_TRUE(ZIP::zip(dir.file("a.bin").c_str(), archive.c_str(), "a.bin"));
        EXPECT_TRUE(ZIP::zip(dir.file("Module.xml"), archive, "Module.xml"));
    }
};

} // namespace

TEST(Zip, DosTime)
{
    // The date is the high half and the time the low half. For the first row, (2024 - 1980) << 9 |
    // 3 << 5 | 3 = 0x5863 and 14 << 11 | 5 << 5 | 9 / 2 = 0x70A4. Dates before 1980 are raised to
    // 1980-01-01 00:00:00, which is 0x210000, and 2107 is the last year that the seven bits can
    // hold.
    struct Case
    {
        int y, mo, d, h, mi, s;
        uint32_t stamp;
    } cases[] = {
        {2024, 3, 3, 14, 5, 9, 0x586370A4u}, // seconds stored halved, truncating
        {1979, 12, 31, 23, 59, 59, 0x210000u},   {1900, 1, 1, 0, 0, 0, 0x210000u},
        {1980, 1, 1, 0, 0, 0, 0x210000u},        {1980, 1, 1, 0, 0, 1, 0x210000u},
        {2107, 12, 31, 23, 59, 58, 0xFF9FBF7Du},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Qx::dostime(c.y, c.mo, c.d, c.h, c.mi, c.s), c.stamp) << c.y << "-" << c.mo << "-" << c.d;
}

TEST(Zip, AddingCreatesTheArchiveAndKeepsEarlierEntries)
{
    TwoEntries z;
    ZIP::List list;
    ASSERT_NE(ZIP::listFiles(z.archive.c_str(), list), nullptr);
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list[0].name, "a.bin");
    EXPECT_STREQ(list[1].name, "Module.xml");
    ASSERT_NE(list[0].info, nullptr);
    EXPECT_EQ(list[0].info->uncompressedSize, z.a.size());

    // A memory file without a buffer receives the entry at its full size; one that already has a
    // buffer is treated differently, as a later test shows.
    CMemoryFile out;
    ASSERT_TRUE(ZIP::unzip(z.archive.c_str(), &out, "a.bin"));
    EXPECT_EQ(memoryText(out), z.a);
}

TEST(Zip, EntriesAreRawDeflateAtLevelNine)
{
    TwoEntries z;
    std::string bytes = QxTest::readFile(z.archive);
    ASSERT_EQ(bytes.compare(0, 4, "PK\3\4"), 0);
    EXPECT_EQ(le16(bytes, 8), 8);     // Deflate
    EXPECT_EQ(le16(bytes, 6) & 6, 2); // "maximum compression" flag bits
    // These are fields of the local header at offset 0: the packed size at 18, the name length at
    // 26 and the extra field length at 28. The data follows the fixed 30 bytes, the name and the
    // extra field.
    uint32_t packed = le32(bytes, 18);
    size_t data = 30 + le16(bytes, 26) + le16(bytes, 28);
    ASSERT_LE(data + packed, bytes.size());

    // The stored stream has no zlib header: only a raw inflate (window bits -15) reads it.
    z_stream s{};
    ASSERT_EQ(inflateInit2(&s, -15), Z_OK);
    std::string out(z.a.size(), 0);
    s.next_in = reinterpret_cast<Bytef*>(&bytes[data]);
    s.avail_in = packed;
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    // The output buffer has exactly the expected size, so Z_STREAM_END shows that the stream ends
    // there and does not hold more.
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
    inflateEnd(&s);
    EXPECT_EQ(out, z.a);

    // Level 9 packs the text half at least as tightly as zlib's own level 9 would.
    uLongf best = compressBound(uLong(z.a.size()));
    std::string ref(best, 0);
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(ref.data()), &best,
                        reinterpret_cast<const Bytef*>(z.a.data()), uLong(z.a.size()), 9),
              Z_OK);
    // compress2 adds a two-byte header and a four-byte checksum that the raw stream in the archive
    // lacks, so equal compression leaves packed six bytes below best.
    EXPECT_LE(packed, best);
}

TEST(Zip, OutsideToolsReadEveryEntryBack)
{
    TwoEntries z;
    CMemoryFile buffer;
    std::string c = content(40000, 7);
    buffer.view(c.data(), uint32_t(c.size()));
    // The third entry comes from memory under a name with a space. Its contents are also written
    // to c.bin so that the script has a file to compare it with.
    ASSERT_TRUE(ZIP::zip(&buffer, z.archive.c_str(), "Sample 001.wav"));
    QxTest::writeFile(z.dir.file("c.bin"), c);

    // The two tools are independent of each other, and a missing one only leaves out its own part
    // instead of skipping the test.
    if (QxTest::haveTool("unzip")) {
        std::string log;
        EXPECT_EQ(QxTest::runTool("unzip -t " + shellQuote(z.archive), &log), 0) << log;
    }
    if (QxTest::haveTool("python3")) {
        // The script pairs entries with the file arguments by position, so the paths passed below
        // must follow the order in the archive. testzip() answers None when the stored checksums
        // match, and type 8 is Deflate.
        std::string script = "import zipfile,sys\n"
                             "z=zipfile.ZipFile(sys.argv[1])\n"
                             "assert z.testzip() is None\n"
                             "assert z.namelist()==['a.bin','Module.xml','Sample 001.wav'], z.namelist()\n"
                             "for name,path in zip(z.namelist(),sys.argv[2:]):\n"
                             "  assert z.read(name)==open(path,'rb').read(), name\n"
                             "  assert z.getinfo(name).compress_type==8\n";
        QxTest::writeFile(z.dir.file("check.py"), script);
        std::string log;
        EXPECT_EQ(QxTest::runTool("python3 " + shellQuote(z.dir.file("check.py")) + " " +
                                      shellQuote(z.archive) + " " + shellQuote(z.dir.file("a.bin")) + " " +
                                      shellQuote(z.dir.file("Module.xml")) + " " +
                                      shellQuote(z.dir.file("c.bin")),
                                  &log),
                  0)
            << log;
    }
}

TEST(Zip, UTF8NamesCarryTheLanguageEncodingFlag)
{
    if (!QxTest::haveTool("python3")) GTEST_SKIP() << "python3 missing";
    QxTest::TempDir dir;
    const std::string archive = dir.file("names.zip");
    CMemoryFile buffer;
    std::string text = "x";
    buffer.view(text.data(), 1);
    // The second name takes 8 bytes in UTF-8 but has 7 characters. An ASCII name must leave bit
    // 0x800 clear, which is why the first line of the output starts with 0.
    for (const char* name : {"plain.txt", "n\xc3\xbcn.txt"})
        ASSERT_TRUE(ZIP::zip(&buffer, archive.c_str(), name));
    // 127 two-byte characters and one letter make 255 bytes, the longest name that zip() accepts.
    // The limit counts bytes, not characters.
    std::string utf8Long;
    for (int i = 0; i < 127; ++i)
        utf8Long += "\xc3\xbc";
    utf8Long += "a";
    ASSERT_TRUE(ZIP::zip(&buffer, archive.c_str(), utf8Long.c_str()));
    std::string out;
    ASSERT_EQ(
        QxTest::runTool("python3 -c " +
                            shellQuote("import zipfile,sys\nfor i in zipfile.ZipFile(sys.argv[1]).infolist():"
                                       " print(i.flag_bits & 0x800, len(i.filename))") +
                            " " + shellQuote(archive),
                        &out),
        0);
    // python decodes flagged names as UTF-8: the 255 bytes come back as 128 characters.
    EXPECT_EQ(out, "0 9\n2048 7\n2048 128\n");
}

TEST(Zip, StampsComeFromTheSourceFile)
{
    TempDir dir;
    std::string old = dir.file("old.txt"), recent = dir.file("recent.txt"), archive = dir.file("t.zip");
    QxTest::writeFile(old, "old");
    QxTest::writeFile(recent, "recent");
    setLocalTime(old, 1979, 6, 1, 12, 0, 0);
    setLocalTime(recent, 2024, 3, 3, 14, 5, 9);
    ASSERT_TRUE(ZIP::zip(old.c_str(), archive.c_str(), "old.txt"));
    ASSERT_TRUE(ZIP::zip(recent.c_str(), archive.c_str(), "recent.txt"));

    ZIP::List list;
    ASSERT_NE(ZIP::listFiles(archive.c_str(), list), nullptr);
    ASSERT_EQ(list.count, 2);
    // 1979 cannot be expressed in a DOS stamp, so the entry gets the earliest date instead of
    // being refused.
    EXPECT_EQ(list[0].info->dosDate, 0x210000u);
    EXPECT_EQ(list[1].info->dosDate, 0x586370A4u);

    // Extraction dates the file with the entry's time, taken as local time (seconds were halved).
    std::string back = dir.file("back.txt");
    ASSERT_TRUE(ZIP::unzip(archive.c_str(), back.c_str(), "recent.txt"));
    EXPECT_EQ(QxTest::readFile(back), "recent");
    // The stamp stores 9 / 2 = 4, which reads back as 8 seconds. The source is moved to second 8
    // so that both times can be compared exactly.
    setLocalTime(recent, 2024, 3, 3, 14, 5, 8);
    EXPECT_EQ(modified(back), modified(recent));
}

TEST(Zip, SourceDateEpochHoldsStampsBackInUTC)
{
    TempDir dir;
    const std::string file = dir.file("f.txt");
    QxTest::writeFile(file, "f");
    setLocalTime(file, 2024, 3, 3, 14, 5, 9);
    const unsigned long local = 0x586370A4u;
    // The limit is turned into a stamp in UTC, so this expected value holds in any time zone,
    // while the file's own stamp is in local time.
    const unsigned long epoch2020 = Qx::dostime(2020, 1, 1, 0, 0, 0);
    struct Case
    {
        const char* value; // null: unset
        unsigned long file;
        bool clampsNow;
    } cases[] = {
        {nullptr, local, false},
        {"1577836800", epoch2020, true}, // 2020-01-01 00:00:00 UTC, before the file
        {"4102444800", local, false},    // 2100: later than both, nothing moves
        {"1577836800x", local, false},   // not a number of seconds
        {"", local, false},
        {"-5", local, false},
    };
    for (const Case& c : cases) {
        // The variable belongs to the whole process, so each round sets or removes it afresh, and
        // it is removed once more after the loop for the tests that follow.
        if (c.value)
            setenv("SOURCE_DATE_EPOCH", c.value, 1);
        else
            unsetenv("SOURCE_DATE_EPOCH");
        unsigned long stamp = 0, now = 0;
        ASSERT_TRUE(ZIP::_filetime(file.c_str(), &stamp));
        EXPECT_EQ(stamp, c.file) << (c.value ? c.value : "unset");
        ASSERT_TRUE(ZIP::_currenttime(&now));
        // The present is later than 2020, so the clock is held back in that one case. The variable
        // is only an upper bound: a moment in 2100 changes nothing, and text that is not a plain
        // number of seconds is ignored.
        EXPECT_EQ(now == epoch2020, c.clampsNow) << (c.value ? c.value : "unset");
    }
    unsetenv("SOURCE_DATE_EPOCH");
}

TEST(Zip, NamesAreMatchedExactly)
{
    TwoEntries z;
    EXPECT_TRUE(ZIP::contains(z.archive.c_str(), "Module.xml"));
    EXPECT_FALSE(ZIP::contains(z.archive.c_str(), "module.xml"));
    EXPECT_FALSE(ZIP::contains(z.archive.c_str(), "MODULE.XML"));
    CMemoryFile out;
    EXPECT_FALSE(ZIP::unzip(z.archive.c_str(), &out, "module.xml"));
    // A name that is not found leaves the memory file empty, so its size alone already tells that
    // nothing was extracted.
    EXPECT_EQ(out.size, 0u);
    EXPECT_FALSE(ZIP::unzip(z.archive.c_str(), z.dir.file("x").c_str(), "module.xml"));
    EXPECT_FALSE(ZIP::contains(z.dir.file("missing.zip").c_str(), "Module.xml"));
}

TEST(Zip, ExtractionIntoAHeldBufferKeepsTheFirstBytes)
{
    TwoEntries z;
    CMemoryFile out;
    // An existing buffer is filled but not enlarged. Ten bytes take the start of the 100000-byte
    // entry, and the answer is false because the entry did not fit, although the ten bytes are
    // valid.
    ASSERT_TRUE(out.allocate(10));
    EXPECT_FALSE(ZIP::unzip(z.archive.c_str(), &out, "a.bin"));
    ASSERT_EQ(out.size, 10u);
    EXPECT_EQ(memoryText(out), z.a.substr(0, 10));

    // A buffer large enough for the whole entry answers true.
    CMemoryFile big;
    ASSERT_TRUE(big.allocate(uint32_t(z.xml.size())));
    EXPECT_TRUE(ZIP::unzip(z.archive.c_str(), &big, "Module.xml"));
    EXPECT_EQ(memoryText(big), z.xml);
}

TEST(Zip, ArchivesHeldInMemoryAreReadThroughTheMemoryFunctions)
{
    TwoEntries z;
    CMemoryFile archive;
    ASSERT_TRUE(archive.open(z.archive.c_str()));
    // Nothing on disk is consulted from here on.
    std::remove(z.archive.c_str());

    zlib_filefunc64_def functions;
    // The table reads from the memory file given here, so archive has to outlive the handle. The
    // name passed to unzOpen2_64 is a placeholder, since there is no path to open.
    ZIP::fillMemoryFunctions(&functions, &archive);
    EXPECT_STREQ(ZIP::kMemoryArchiveName, "__notused__");
    unzFile handle = unzOpen2_64(ZIP::kMemoryArchiveName, &functions);
    ASSERT_NE(handle, nullptr);
    // The last argument, 1, asks minizip for a comparison that respects case.
    EXPECT_EQ(unzLocateFile(handle, "Module.xml", 1), UNZ_OK);
    unzClose(handle);

    CMemoryFile out;
    ASSERT_TRUE(ZIP::unzip(&archive, &out, "a.bin"));
    EXPECT_EQ(memoryText(out), z.a);
    EXPECT_TRUE(ZIP::contains(&archive, "Module.xml"));
    EXPECT_FALSE(ZIP::contains(&archive, "Module.XML"));
    ZIP::List list;
    ASSERT_NE(ZIP::listFiles(archive, list), nullptr);
    EXPECT_EQ(list.count, 2);

    std::string file = z.dir.file("out.xml");
    ASSERT_TRUE(ZIP::unzip(&archive, file.c_str(), "Module.xml"));
    EXPECT_EQ(QxTest::readFile(file), z.xml);
    // The archive's own read position is not the library's business.
    EXPECT_EQ(archive.cursor(), archive.data);
}

TEST(Zip, TwoThreadsExtractFromOneArchiveInMemory)
{
    TwoEntries z;
    CMemoryFile archive;
    ASSERT_TRUE(archive.open(z.archive.c_str()));
    // The threads share only the archive, which they just read. The output buffer is local to each
    // round and each thread has its own flag, read after join(), so no lock is needed.
    auto work = [&](const char* entry, const std::string* expected, bool* ok) {
        for (int i = 0; i < 20 && *ok; ++i) {
            CMemoryFile out;
            *ok = ZIP::unzip(&archive, &out, entry) && memoryText(out) == *expected;
        }
    };
    bool ok1 = true, ok2 = true;
    std::thread t1(work, "a.bin", &z.a, &ok1), t2(work, "Module.xml", &z.xml, &ok2);
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

TEST(Zip, ListingAnEmptyArchiveGivesNoEntries)
{
    TempDir dir;
    std::string archive = dir.file("empty.zip");
    // The smallest valid archive is the end record alone: its four-byte signature and 18 zero
    // bytes, which say no entries, no directory and no comment.
    QxTest::writeFile(archive, std::string("PK\5\6", 4) + std::string(18, '\0'));
    ZIP::List list;
    // The answer is the caller's own list, even when it has no entries. Null is kept for an
    // archive that cannot be read, so callers have to test the pointer and not the count.
    ASSERT_EQ(ZIP::listFiles(archive.c_str(), list), &list);
    EXPECT_EQ(list.count, 0);
    EXPECT_FALSE(ZIP::contains(archive.c_str(), "x"));
    EXPECT_EQ(ZIP::listFiles(dir.file("none.zip").c_str(), list), nullptr);

    // Adding to it gives an archive with that one entry.
    CMemoryFile data("abc", 3);
    ASSERT_TRUE(ZIP::zip(&data, archive.c_str(), "x"));
    ASSERT_NE(ZIP::listFiles(archive.c_str(), list), nullptr);
    EXPECT_EQ(list.count, 1);
}

TEST(Zip, ListSamplesFindsOpenSampleElementsInDocumentOrder)
{
    TempDir dir;
    std::string archive = dir.file("song.kv");
    std::string xml = "<module version=\"1.8\">\n"
                      " <samples>\n"
                      "  <sample index=\"1\" name=\"Kick &amp; snare\">\n  </sample>\n"
                      "  <sample index=\"3\"/>\n"
                      "  <SAMPLE index=\"4\">\n  </SAMPLE>\n"
                      "  <sample name=\"x\" INDEX=\"12\">\n  </sample>\n"
                      "  <sample index=\"20\" Index=\"21\">\n  </sample>\n" // the first index counts
                      " </samples>\n"
                      "</module>\n";
    CMemoryFile doc(xml.data(), uint32_t(xml.size()));
    ASSERT_TRUE(ZIP::zip(&doc, archive.c_str(), "Module.xml"));

    ZIP::List list;
    ASSERT_NE(ZIP::listSamples(archive.c_str(), list), nullptr);
    // Of the five elements, index 3 is skipped because it is an empty tag and SAMPLE because
    // element names respect case. INDEX="12" counts, since attribute names do not. Numbers are
    // padded to three digits, so 1 gives "Sample 001.wav".
    ASSERT_EQ(list.count, 3);
    EXPECT_STREQ(list[0].name, "Sample 001.wav");
    EXPECT_STREQ(list[1].name, "Sample 012.wav");
    EXPECT_STREQ(list[2].name, "Sample 020.wav");
    // The names are made from the document and not taken from entries; this archive holds no such
    // samples, so there is no entry information to point to.
    EXPECT_EQ(list[0].info, nullptr);

    // The document is scanned in memory: nothing is left beside the archive.
    std::string ls;
    // The -A option lists hidden files as well, so a temporary file with a leading dot would be
    // noticed.
    QxTest::runTool("ls -A " + shellQuote(dir.path()), &ls);
    EXPECT_EQ(ls, "song.kv\n");

    std::string other = dir.file("other.zip");
    ASSERT_TRUE(ZIP::zip(&doc, other.c_str(), "module.xml"));
    // The document is looked up by its exact name, so an archive holding only "module.xml" gives
    // null rather than an empty list.
    EXPECT_EQ(ZIP::listSamples(other.c_str(), list), nullptr);
}

TEST(Zip, FailuresAnswerFalse)
{
    TempDir dir;
    std::string archive = dir.file("a.zip"), src = dir.file("src.txt");
    QxTest::writeFile(src, "data");
    // A source that cannot be read leaves no archive behind.
    EXPECT_FALSE(ZIP::zip(dir.file("missing.txt").c_str(), archive.c_str(), "x"));
    EXPECT_FALSE(Qx::isZip(archive.c_str()));
    // An archive that cannot be opened.
    EXPECT_FALSE(ZIP::zip(src.c_str(), dir.file("no/such/folder/a.zip").c_str(), "x"));
    std::string notZip = dir.file("text.zip");
    QxTest::writeFile(notZip, "this is not an archive at all, just text");
    EXPECT_FALSE(ZIP::zip(src.c_str(), notZip.c_str(), "x"));
    // A file that is not an archive must be refused before anything is written: its contents stay
    // the same byte for byte.
    EXPECT_EQ(QxTest::readFile(notZip), "this is not an archive at all, just text");

    // An output file that cannot be created.
    ASSERT_TRUE(ZIP::zip(src.c_str(), archive.c_str(), "src.txt"));
    EXPECT_FALSE(ZIP::unzip(archive.c_str(), dir.file("no/such/folder/out").c_str(), "src.txt"));

    // Names over 255 characters and paths over 1023.
    std::string longName(256, 'n'), longPath = dir.path() + "/" + std::string(1100, 'p');
    // 256 characters is one more than the longest name accepted. Writing and looking up share this
    // limit.
    EXPECT_FALSE(ZIP::zip(src.c_str(), archive.c_str(), longName.c_str()));
    EXPECT_FALSE(ZIP::contains(archive.c_str(), longName.c_str()));
    EXPECT_FALSE(ZIP::zip(src.c_str(), longPath.c_str(), "x"));
    EXPECT_FALSE(ZIP::contains(longPath.c_str(), "src.txt"));
    EXPECT_FALSE(ZIP::unzip(archive.c_str(), longPath.c_str(), "src.txt"));
    ZIP::List list;
    EXPECT_EQ(ZIP::listFiles(longPath.c_str(), list), nullptr);
    ASSERT_NE(ZIP::listFiles(archive.c_str(), list), nullptr);
    // The archive still holds just src.txt, so the refused additions above left no partial entry
    // in it.
    EXPECT_EQ(list.count, 1);
}

TEST(Zip, LongStoredNamesAreListedButNotLookedUp)
{
    if (!QxTest::haveTool("python3")) GTEST_SKIP() << "python3 missing";
    TempDir dir;
    std::string archive = dir.file("long.zip");
    std::string name(300, 'x');
    // python3 has to write this archive because zip() refuses names over 255 characters.
    ASSERT_EQ(QxTest::runTool("python3 -c \"import zipfile,sys; zipfile.ZipFile(sys.argv[1],'w').writestr('" +
                              name + "','abc')\" " + shellQuote(archive)),
              0);
    ZIP::List list;
    ASSERT_NE(ZIP::listFiles(archive.c_str(), list), nullptr);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(std::string(list[0].name), name);
    // The entry exists and was listed in full just above. The lookup answers false because the
    // name asked for is too long, not because it is absent.
    EXPECT_FALSE(ZIP::contains(archive.c_str(), name.c_str()));
}

TEST(Zip, DamagedArchivesGiveClearAnswers)
{
    TwoEntries z;
    std::string full = QxTest::readFile(z.archive);
    std::string cut = z.dir.file("cut.zip");
    // Cuts fall at each byte within the first and last 200, where the first header and the end
    // record lie, and at every 97th byte between them to keep the run short. The full length is
    // left out, since that archive would read correctly.
    for (size_t n = 0; n < full.size(); n += (n < 200 || n + 200 > full.size()) ? 1 : 97) {
        std::string part = full.substr(0, n);
        CMemoryFile m(part.data(), uint32_t(part.size()));
        CMemoryFile out;
        EXPECT_FALSE(ZIP::unzip(&m, &out, "Module.xml")) << n;
        ZIP::List list;
        // The answer is not compared here; the call only has to return, whatever the cut left
        // behind.
        ZIP::listFiles(m, list);
        QxTest::writeFile(cut, part);
        EXPECT_FALSE(ZIP::unzip(cut.c_str(), z.dir.file("o").c_str(), "a.bin")) << n;
        EXPECT_FALSE(ZIP::contains(cut.c_str(), "Module.xml")) << n;
        EXPECT_EQ(Qx::isModule(cut.c_str()), 0) << n;
    }

    // "PK" and garbage.
    std::string garbage = "PK\3\4" + content(5000, 3);
    CMemoryFile g(garbage.data(), uint32_t(garbage.size()));
    CMemoryFile out;
    EXPECT_FALSE(ZIP::unzip(&g, &out, "a.bin"));
    ZIP::List list;
    EXPECT_EQ(ZIP::listFiles(g, list), nullptr);
    EXPECT_FALSE(ZIP::contains(&g, "a.bin"));
}

TEST(Zip, EndRecordsThatDoNotFitTheirBytesAreRefused)
{
    TwoEntries z;
    const std::string full = QxTest::readFile(z.archive);
    // The search runs from the back because the same four bytes could also occur in packed data.
    // The record is 22 bytes long without a comment, which the check below confirms, so the
    // offsets used from here on are exact.
    const size_t end = full.rfind(std::string("PK\5\6", 4));
    ASSERT_EQ(end + 22, full.size()) << "an archive without a comment";
    // Within this test the lambda hides the put32 function above, and decltype(put32) in the table
    // refers to the lambda's type.
    auto put32 = [](std::string& s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + i] = char(v >> (8 * i));
    };
    struct Case
    {
        const char* what;
        // Receives a copy of the archive and the offset of its end record. In that record the
        // directory's offset is at 16 and the comment length at 20.
        void (*damage)(std::string& s, size_t end, decltype(put32)& put);
        bool reads;
    };
    const Case cases[] = {
        {"as written", [](std::string&, size_t, decltype(put32)&) {}, true},
        {"a comment length with no comment",
         [](std::string& s, size_t e, decltype(put32)&) { s[e + 20] = 1; }, false},
        {"a comment the record does not count", [](std::string& s, size_t, decltype(put32)&) { s += "x"; },
         false},
        {"a directory that runs into the record",
         [](std::string& s, size_t e, decltype(put32)& put) { put(s, e + 16, uint32_t(e) - 10); }, false},
        {"a directory offset past the file",
         [](std::string& s, size_t e, decltype(put32)& put) { put(s, e + 16, 0x7FFFFFFFu); }, false},
        {"a comment holding a record of its own",
         [](std::string& s, size_t e, decltype(put32)&) {
             // The comment is itself a complete end record of 22 bytes that claims no entries. A
             // search from the back meets it first, so the archive could be read in two ways and
             // is refused.
             s[e + 20] = 22;
             s += std::string("PK\5\6", 4) + std::string(18, '\0');
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so one case's damage does not carry over into the
        // next.
        std::string bytes = full;
        c.damage(bytes, end, put32);
        CMemoryFile m(bytes.data(), uint32_t(bytes.size()));
        CMemoryFile out;
        EXPECT_EQ(ZIP::unzip(&m, &out, "Module.xml"), c.reads);
        if (c.reads) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data), out.size), z.xml);
        }
    }
}

TEST(Zip, LyingSizesAndChecksumsAreRefused)
{
    TwoEntries z;
    std::string full = QxTest::readFile(z.archive);
    // The first directory record belongs to a.bin, as the entries are listed in the order in which
    // they were added.
    size_t central = full.find(std::string("PK\1\2", 4));
    ASSERT_NE(central, std::string::npos);

    // The first entry claims 4 GiB: no such allocation is made, and neither form pretends success.
    std::string huge = full;
    // The unpacked size stands at 22 in the local header and at 24 in the directory record. Both
    // are changed, so the two agree and a mere comparison of the headers would not notice the lie.
    put32(huge, 22, 0xFFFFFFFFu);
    put32(huge, central + 24, 0xFFFFFFFFu);
    CMemoryFile h(huge.data(), uint32_t(huge.size()));
    CMemoryFile out;
    EXPECT_FALSE(ZIP::unzip(&h, &out, "a.bin"));
    EXPECT_EQ(out.size, 0u);
    EXPECT_FALSE(ZIP::unzip(&h, z.dir.file("o").c_str(), "a.bin"));
    ZIP::List list;
    // Listing does not unpack anything, so it succeeds and repeats the claimed size. Callers
    // cannot take that number as the real length.
    ASSERT_NE(ZIP::listFiles(h, list), nullptr);
    EXPECT_EQ(list[0].info->uncompressedSize, 0xFFFFFFFFu);

    // A wrong CRC in both headers: the data inflates, but the check fails.
    std::string crc = full;
    // The checksum is at 14 in the local header and at 16 in the directory record. Flipping the
    // same bit in both keeps them equal, so the mismatch shows only once the data has been
    // inflated.
    put32(crc, 14, le32(full, 14) ^ 1);
    put32(crc, central + 16, le32(full, central + 16) ^ 1);
    CMemoryFile c(crc.data(), uint32_t(crc.size()));
    CMemoryFile out2;
    EXPECT_FALSE(ZIP::unzip(&c, &out2, "a.bin"));
    EXPECT_FALSE(ZIP::unzip(&c, z.dir.file("o2").c_str(), "a.bin"));
    // The other entry is untouched.
    CMemoryFile out3;
    EXPECT_TRUE(ZIP::unzip(&c, &out3, "Module.xml"));
}

TEST(Zip, ProbeAnswersFromTheMagicAndTheEndRecord)
{
    TwoEntries z;
    const std::string full = QxTest::readFile(z.archive);
    const size_t end = full.rfind(std::string("PK\5\6", 4));
    using Qx::Probe;
    std::string offsetPastFile = full;
    put32(offsetPastFile, end + 16, 0x7FFFFFFFu);
    std::string otherMagic = full;
    // Changing the third byte leaves "PK" in place, so two letters are not enough for a yes.
    otherMagic[2] = 'X';
    struct Case
    {
        const char* what;
        std::string bytes;
        // NeedMoreBytes means that the bytes seen so far could still be the start of an archive,
        // while No means that no further data could make them one. That is why "PK" alone asks for
        // more and the text beginning with "<module" is turned down at once.
        Probe answer;
    };
    const Case cases[] = {
        {"the archive", full, Probe::Yes},
        {"an empty archive", std::string("PK\5\6", 4) + std::string(18, '\0'), Probe::Yes},
        {"no bytes", "", Probe::NeedMoreBytes},
        {"half the magic", "PK", Probe::NeedMoreBytes},
        {"the magic alone", full.substr(0, 4), Probe::NeedMoreBytes},
        {"cut in the first entry", full.substr(0, 100), Probe::NeedMoreBytes},
        {"cut in the directory", full.substr(0, end - 10), Probe::NeedMoreBytes},
        {"cut in the end record", full.substr(0, end + 12), Probe::NeedMoreBytes},
        {"a comment length with no comment", full.substr(0, end + 20) + "\x05\x00", Probe::NeedMoreBytes},
        {"another magic", otherMagic, Probe::No},
        {"text", "<module version=\"1.8\">", Probe::No},
        {"a directory offset past the file", offsetPastFile, Probe::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ZIP::probe(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
                  c.answer);
        // A read goes on only where the probe says yes.
        CMemoryFile m(c.bytes.data(), uint32_t(c.bytes.size()));
        ZIP::List list;
        // Both No and NeedMoreBytes must go with a null list. The empty archive is a Yes, so its
        // list is returned although it has no entries.
        EXPECT_EQ(ZIP::listFiles(m, list) != nullptr, c.answer == Probe::Yes);
    }
}
