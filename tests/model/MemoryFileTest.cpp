/*
 * Checks CMemoryFile, which either owns its bytes or only looks at someone else's, and the
 * functions that tell what kind of file a path or a block of bytes is. Tests that need real files
 * build them in a TempDir, and archives come from makeArchive. The type tests run over tables
 * whose rows pair an input with the number or flag wanted, where 0 or false means no match.
 * Depending on the function and the path, the answer comes from the name, the leading bytes or the
 * entry names in an archive.
 */
#include "base/MemoryFile.h"
#include "model/FileKind.h"
#include "model/Zip.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <sys/stat.h>

using Qx::CMemoryFile;
using QxTest::TempDir;

namespace {

std::string held(const CMemoryFile& f)
{
    // The size is passed explicitly, so zero bytes in the middle or at the end are part of the
    // comparison.
    return std::string(reinterpret_cast<const char*>(f.data), f.size);
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement containing the searched text
    // is not replaced again. The searched text must not be empty, since it would then be found
    // without end.
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

// An archive holding the named entries, each with a little text.
void makeArchive(const std::string& path, std::initializer_list<const char*> entries)
{
    for (const char* e : entries) {
        // Every call names the same archive path, so the entries gather in one archive.
        CMemoryFile data("<x/>", 4);
        // A failed assertion leaves only this helper. The calling test would carry on.
        ASSERT_TRUE(Qx::ZIP::zip(&data, path.c_str(), e));
    }
}

} // namespace

TEST(MemoryFile, OpenReadsTheWholeFileOrItsFirstBytes)
{
    TempDir dir;
    std::string path = dir.file("f.bin");
    std::string bytes = "0123456789abcdefghij";
    QxTest::writeFile(path, bytes);

    CMemoryFile f;
    ASSERT_TRUE(f.open(path.c_str()));
    EXPECT_EQ(held(f), bytes);
    EXPECT_TRUE(f.owns());

    // The same object is opened again, so the earlier 20 bytes are replaced and the read position
    // returns to the start.
    ASSERT_TRUE(f.open(path.c_str(), 12));
    EXPECT_EQ(f.size, 12u);
    EXPECT_EQ(f.cursor(), f.data);
    EXPECT_EQ(f.end, f.data + 12);
    EXPECT_EQ(held(f), bytes.substr(0, 12));

    // More than the file holds: the rest is zero.
    ASSERT_TRUE(f.open(path.c_str(), 25));
    EXPECT_EQ(held(f), bytes + std::string(5, '\0'));

    // A failed open also drops what was held before, leaving null data and size 0 instead of the
    // earlier 25 bytes.
    EXPECT_FALSE(f.open(dir.file("missing").c_str()));
    EXPECT_EQ(f.data, nullptr);
    EXPECT_EQ(f.size, 0u);
    // A directory and a path with a name of 1100 characters both have to fail in the same way as a
    // missing file.
    EXPECT_FALSE(f.open(dir.path().c_str()));
    EXPECT_FALSE(f.open((dir.path() + "/" + std::string(1100, 'x')).c_str()));
    EXPECT_EQ(f.size, 0u);
}

TEST(MemoryFile, BackslashesActAsSeparators)
{
    TempDir dir;
    mkdir(dir.file("sub").c_str(), 0700);
    std::string path = dir.file("sub/f.txt");
    QxTest::writeFile(path, "same file");
    // The separators are one, two and three backslashes, so a run of them has to act as a single
    // one.
    for (const char* sep : {"\\", "\\\\", "\\\\\\"}) {
        std::string written = replaceAll(path, "/", sep);
        CMemoryFile f;
        ASSERT_TRUE(f.open(written.c_str())) << written;
        EXPECT_EQ(held(f), "same file");
    }
}

TEST(MemoryFile, SaveWritesTheHeldBytes)
{
    TempDir dir;
    // The length of 4 is needed because the text has a zero byte inside, which would otherwise end
    // it after "a".
    std::string bytes("a\0b\xff", 4);
    CMemoryFile f(bytes.data(), 4);
    ASSERT_TRUE(f.save(dir.file("out").c_str()));
    EXPECT_EQ(QxTest::readFile(dir.file("out")), bytes);
    // Saving does not create missing directories but reports failure.
    EXPECT_FALSE(f.save(dir.file("no/such/out").c_str()));
}

TEST(MemoryFile, ViewsAndBoundsCheckedReading)
{
    std::string bytes = "RIFFdata";
    {
        // A view never frees the bytes it looks at (the sanitiser would catch it).
        CMemoryFile view(bytes.data(), uint32_t(bytes.size()));
        EXPECT_FALSE(view.owns());
        view.skip(2);
        CMemoryFile second;
        // Sharing takes over the read position too, so the second view starts at offset 2.
        second.share(view);
        EXPECT_EQ(second.data, view.data);
        EXPECT_EQ(second.offset(), 2u);

        char out[8] = {};
        // Six bytes are left after the skip. Asking for seven reads nothing and leaves the
        // position alone, so a caller can still ask for less.
        EXPECT_FALSE(view.read(out, 7));
        EXPECT_EQ(view.offset(), 2u);
        EXPECT_TRUE(view.read(out, 6));
        // The buffer started as eight zeros and six were overwritten, so the text is terminated.
        EXPECT_STREQ(out, "FFdata");
        EXPECT_TRUE(view.atEnd());
        EXPECT_EQ(view.peek(), -1);
        // Moving beyond the end stops at the end, whether by skip or by seek.
        view.skip(100);
        EXPECT_EQ(view.cursor(), view.end);
        view.seek(100);
        EXPECT_EQ(view.cursor(), view.end);
        view.seek(4);
        EXPECT_TRUE(view.startsWith("data"));
        EXPECT_FALSE(view.startsWith("datax"));
    }
    EXPECT_EQ(bytes, "RIFFdata");

    CMemoryFile moved;
    {
        CMemoryFile owner;
        ASSERT_TRUE(owner.allocate(3));
        EXPECT_EQ(held(owner), std::string(3, '\0'));
        moved = std::move(owner);
        // The moved-from object must let go of its pointer, or its destructor at the end of this
        // block would free the bytes that moved now owns.
        EXPECT_EQ(owner.data, nullptr);
    }
    EXPECT_EQ(moved.size, 3u);
}

TEST(FileTypes, SampleSignaturesInMemory)
{
    struct Case
    {
        std::string bytes;
        int kind;
        uint32_t offset; // read position afterwards
    } cases[] = {
        {std::string("RIFF\0\0\0\0WAVEfmt ", 16), 0, 8}, // zero length field
        {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), 1, 12},
        {std::string("RIFF\x24\0\0\0WAVX", 12), 0, 8},
        {std::string("RIFF\x24\0\0\0", 8), 0, 8}, // "WAVE" would lie past the end
        {std::string("RIFF\x24\0", 6), 0, 6},     // cut inside the length: position at the end
        {"PK\3\4", 2, 2},
        {"fLaC\0\0\0\x22", 3, 4},
        {"OggS", 4, 4},
        {"Ogg", 0, 0},
        {"", 0, 0},
        {"ID3\x03", 0, 0},
    };
    for (const Case& c : cases) {
        // A copy of exactly the case's bytes, so that the sanitiser sees any read past them.
        std::unique_ptr<char[]> copy(new char[c.bytes.size() + 1]);
        std::copy(c.bytes.begin(), c.bytes.end(), copy.get());
        CMemoryFile f(copy.get(), uint32_t(c.bytes.size()));
        EXPECT_EQ(Qx::isSample(f), c.kind) << c.bytes;
        // The position matters as well as the kind, because isSample reads from the file it is
        // given.
        EXPECT_EQ(f.offset(), c.offset) << c.bytes;
    }
}

TEST(FileTypes, ByName)
{
    struct Case
    {
        const char* path;
        int module, song, sample, instrument;
        // These default to false, so a row lists them only as far as the last one it needs.
        bool soundFont = false, analysis = false, playlist = false;
    } cases[] = {
        {"X.IT", 2, 2, 0, 0},
        {"/d/tune.xm", 4, 4, 0, 0},
        {"tune.S3M", 3, 3, 0, 0},
        {"tune.mod", 5, 5, 0, 0},
        {"song.mid", 0, 6, 0, 0},
        {"song.SMF", 0, 6, 0, 0},
        {"noextension", 0, 0, 0, 0},
        {"/d/._x.wav", 0, 0, 0, 0},
        {"._x.wav", 0, 0, 1, 0},
        {"/d/~zelkwav.tmp", 0, 0, 1, 0},
        {"~zelkwav.tmp", 0, 0, 0, 0},
        {"a.flac", 0, 0, 3, 0},
        {"a.Ogg", 0, 0, 4, 0},
        {"A.WAV", 0, 0, 1, 0},
        {"bank.sf2::Piano", 0, 0, 0, 3},
        {"bank.sf2", 0, 0, 0, 0, true},
        {"x.sfz", 0, 0, 0, 2},
        {"a.kw", 0, 0, 0, 0, false, true},
        {"list.KVY", 0, 0, 0, 0, false, false, true},
        {"folder.kw/file", 0, 0, 0, 0, false, false, false}, // the last "." is in a folder name
    };
    // None of these files is created, so the path alone decides. Case is ignored in extensions.
    // The "._" and "~zelkwav.tmp" names get their special treatment only after a slash:
    // "/d/._x.wav" is no sample while "._x.wav" is. MIDI files count as songs but not as modules.
    for (const Case& c : cases) {
        EXPECT_EQ(Qx::isModule(c.path), c.module) << c.path;
        EXPECT_EQ(Qx::isSong(c.path), c.song) << c.path;
        EXPECT_EQ(Qx::isSample(c.path), c.sample) << c.path;
        EXPECT_EQ(Qx::isInstrument(c.path), c.instrument) << c.path;
        EXPECT_EQ(Qx::isSoundFont(c.path), c.soundFont) << c.path;
        EXPECT_EQ(Qx::isAnalysis(c.path), c.analysis) << c.path;
        EXPECT_EQ(Qx::isPlaylist(c.path), c.playlist) << c.path;
    }
}

TEST(FileTypes, ArchivesByTheirEntries)
{
    TempDir dir;
    std::string project = dir.file("p.zip"), kv = dir.file("p.kv"), bundle = dir.file("b.kvu"),
                nobundle = dir.file("n.kvu"), sample = dir.file("s.KVS"), instrument = dir.file("i.kvi"),
                extracted = dir.file("~zelkzip.tmp");
    // Entry names are matched without regard to case, as the mixed spellings here require. The
    // readme and "module.txt" archives show that a fitting extension is not enough without the
    // right entry.
    makeArchive(project, {"MODULE.xml"});
    makeArchive(kv, {"readme.htm"});
    makeArchive(bundle, {"Sample 001.wav", "Module.xml"});
    makeArchive(nobundle, {"module.txt"});
    makeArchive(sample, {"Sample.XML"});
    makeArchive(instrument, {"instrument.xml"});
    makeArchive(extracted, {"Instrument.xml"});

    struct Case
    {
        std::string path;
        int module, sample, instrument;
    } cases[] = {
        {project, 1, 0, 0}, {kv, 0, 0, 0},         {bundle, 7, 0, 0},    {nobundle, 0, 0, 0},
        {sample, 0, 2, 0},  {instrument, 0, 0, 1}, {extracted, 0, 0, 1}, {dir.file("gone.kv"), 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Qx::isModule(c.path.c_str()), c.module) << c.path;
        EXPECT_EQ(Qx::isSample(c.path.c_str()), c.sample) << c.path;
        EXPECT_EQ(Qx::isInstrument(c.path.c_str()), c.instrument) << c.path;
    }
    // A bundle gives the same number 7 as a song and as a module.
    EXPECT_EQ(Qx::isSong(bundle.c_str()), 7);
    EXPECT_TRUE(Qx::isArchive(kv.c_str()));
    EXPECT_TRUE(Qx::isArchive(sample.c_str()));
    EXPECT_TRUE(Qx::isZip(extracted.c_str()));
    EXPECT_FALSE(Qx::isArchive(extracted.c_str())); // no archive extension

    // Only the archive in front of "::" has to exist. This one holds just readme.htm, so the entry
    // name after it is not looked up.
    EXPECT_TRUE(Qx::isCompressed((kv + "::Module.xml").c_str()));
    EXPECT_FALSE(Qx::isCompressed(kv.c_str()));
    EXPECT_FALSE(Qx::isCompressed((dir.file("gone.kv") + "::Module.xml").c_str()));
    EXPECT_TRUE(Qx::isCompressed("music/tune.it::Sample 1")); // a module, by extension alone
    EXPECT_FALSE(Qx::isCompressed((std::string(1100, 'a') + ".kv::x").c_str()));

    EXPECT_TRUE(Qx::isDirectory(dir.path().c_str()));
    EXPECT_FALSE(Qx::isDirectory(kv.c_str()));
    EXPECT_FALSE(Qx::isDirectory(dir.file("gone").c_str()));
}

TEST(FileTypes, ArchiveNeedsSeventeenBytesStartingWithPK)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        std::string bytes;
        bool archive, zip;
    } cases[] = {
        {"a.zip", "PK" + std::string(14, 'x'), false, true},
        {"b.zip", "PK" + std::string(15, 'x'), true, true},
        {"c.kvy", "PK" + std::string(15, 'x'), false, true},
        {"d.kvi", "PK" + std::string(15, 'x'), true, true},
        {"e.zip", "ZK" + std::string(15, 'x'), false, false},
        {"f.zip", "P", false, false},
        {"g.txt", "PK" + std::string(15, 'x'), false, true},
    };
    for (const Case& c : cases) {
        std::string path = dir.file(c.name);
        QxTest::writeFile(path, c.bytes);
        EXPECT_EQ(Qx::isArchive(path.c_str()), c.archive) << c.name;
        EXPECT_EQ(Qx::isZip(path.c_str()), c.zip) << c.name;
    }
    EXPECT_FALSE(Qx::isArchive(""));
    EXPECT_FALSE(Qx::isZip(dir.file("none.zip").c_str()));
}
