/*
 * Imports small SFZ texts from a temporary directory and checks the returned status, the sample
 * slots and the instrument's key map. A test first writes its WAV files through the fixture, then
 * runs a text, then reads the slots and key rows, so the samples must exist before the run. The
 * expected status is 2 for an import, 1 for a malformed text, 3 for a missing file and 4 when no
 * slot is free. Sample numbers in the key map are one higher than the slot position, and 0 means
 * that a key plays nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/SFZ.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"
#include "tests/instruments/SampleHelpers.h"
#include "tests/support/TempDir.h"

using namespace Qx;

namespace {

// A mono 16-bit WAV whose frame i holds (i + 1) * step.
std::string wav(int frames, int step = 10)
{
    // Frame values must fit in 16 signed bits, so frames * step has to stay at or below 32767; the
    // largest use here is 2000 * 7 = 14000.
    std::string data;
    for (int i = 0; i < frames; i++)
        data += QxTest::le(uint16_t(int16_t((i + 1) * step)), 2);
    return QxTest::wavImage(1, 1, 44100, 16, data);
}

struct Sfz
{
    QxTest::TempDir dir;
    std::vector<PelornSample> slots = std::vector<PelornSample>(2000);
    PelornInstrument ins;

    Sfz()
    {
        // Gives each slot its own position as index, before any import sees the array.
        for (int i = 0; i < 2000; i++)
            slots[size_t(i)].index = uint32_t(i);
    }
    void file(const std::string& name, const std::string& bytes)
    {
        // The name may contain folders, which are created first. The stream is a temporary, closed
        // at the end of its statement, so the bytes are on disk before an import reads them;
        // binary mode keeps line ends as given.
        const std::string path = dir.path() + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    unsigned run(const std::string& text, const char* name = "piano.sfz")
    {
        // The text lands beside the samples, so relative sample names resolve within the temporary
        // directory.
        file(name, text);
        return ins.loadSFZ((dir.path() + "/" + name).c_str(), slots.data());
    }
    int used() const
    {
        int n = 0;
        for (const PelornSample& s : slots)
            n += !s.isEmpty();
        return n;
    }
    // Keys whose row plays `sample`.
    std::vector<int> keysOf(int sample) const
    {
        // Keys come out in ascending order, which lets the result be compared directly with
        // span().
        std::vector<int> keys;
        for (int k = 0; k < 120; k++)
            if (ins.keyMap.keySample(k) == sample) keys.push_back(k);
        return keys;
    }
};

std::vector<int> span(int from, int to)
{
    // Both ends are included, and from > to gives an empty list.
    std::vector<int> v;
    for (int k = from; k <= to; k++)
        v.push_back(k);
    return v;
}

} // namespace

TEST(SfzImport, OneRegion)
{
    Sfz s;
    // A name alone makes a slot count as occupied, so the import goes to slots[1], which the key
    // map calls sample 2.
    s.slots[0].setName("taken");
    s.file("a.wav", wav(50));
    ASSERT_EQ(s.run("<region> sample=a.wav lokey=60 hikey=72\n"), 2u);
    // Names are padded with spaces to a fixed width, so the expected text needs its trailing
    // blanks.
    EXPECT_STREQ(s.slots[1].name, "a.wav                    ");
    EXPECT_EQ(s.slots[1].data.pitch, 60);
    EXPECT_EQ(s.keysOf(2), span(60, 72));
    EXPECT_EQ(s.keysOf(0).size(), 120u - 13u) << "all other keys play nothing";
    EXPECT_FALSE(s.ins.keyMap.hasRegions());
    EXPECT_STREQ(s.ins.name, "piano.sfz                ");
}

TEST(SfzImport, Keys)
{
    // Without key or pitch_keycenter the centre is 60, whatever the range. Key rows end at 119:
    // hikey=127 is cut to 119, and key=121 maps nothing while its centre is limited to 120. A
    // reversed range maps no key either, yet the sample is still stored and the status is 2.
    struct Case
    {
        const char* opcodes;
        std::vector<int> keys;
        int centre;
    } cases[] = {{"key=c4", {60}, 60},
                 {"key=c-1", {0}, 0},
                 {"key=121", {}, 120},
                 {"sw_lokey=30 hikey=32", span(30, 32), 60},
                 {"lokey=10 hikey=5", {}, 60},
                 {"lokey=118 hikey=127 pitch_keycenter=a4", span(118, 119), 69},
                 {"lokey=junk hikey=2", span(0, 2), 60}};
    for (const Case& c : cases) {
        // A fresh fixture for each case keeps the sample in slots[0], and so as number 1.
        Sfz s;
        s.file("a.wav", wav(20));
        ASSERT_EQ(s.run(std::string("<region> sample=a.wav ") + c.opcodes + "\n"), 2u) << c.opcodes;
        EXPECT_EQ(s.keysOf(1), c.keys) << c.opcodes;
        EXPECT_EQ(s.slots[0].data.pitch, c.centre) << c.opcodes;
    }
}

TEST(SfzImport, VelocitiesAndSharedFiles)
{
    Sfz one;
    one.file("a.wav", wav(20));
    // Both regions inherit the key range from the group and name the same file, which must take up
    // one slot only.
    ASSERT_EQ(one.run("<group> lokey=10 hikey=12\n<region> sample=a.wav lovel=0 hivel=63\n"
                      "<region> sample=a.wav lovel=64 hivel=127\n"),
              2u);
    EXPECT_EQ(one.used(), 1);
    EXPECT_EQ(one.keysOf(1), span(10, 12)) << "the two halves merge into 0-64";

    Sfz two;
    two.file("a.wav", wav(20));
    two.file("b.wav", wav(20));
    ASSERT_EQ(two.run("<region> sample=a.wav lovel=0 hivel=63 key=50\n"
                      "<region> sample=b.wav lovel=64 hivel=127 key=50\n"),
              2u);
    using R = PelornKeyMap::Region;
    // Velocities 0-127 are brought to a 0-64 scale: 63 becomes 31, 64 becomes 32 and 127 becomes
    // 64, so the two halves meet without gap or overlap. The last value is the sample number.
    EXPECT_EQ(two.ins.keyMap.regions[50][0], (R{0, 31, 1}));
    EXPECT_EQ(two.ins.keyMap.regions[50][1], (R{32, 64, 2}));

    // The first region shapes the stored sample; the second only maps it.
    Sfz shaped;
    shaped.file("a.wav", wav(1000));
    ASSERT_EQ(shaped.run("<region> sample=a.wav offset=100 volume=6 key=40\n"
                         "<region> sample=a.wav offset=300 volume=-20 key=41\n"),
              2u);
    EXPECT_EQ(shaped.used(), 1);
    const PelornSampleFile& d = shaped.slots[0].data;
    // A plain load of the same file supplies the untrimmed length to compare with.
    PelornSample whole;
    ASSERT_EQ(whole.loadWAV((shaped.dir.path() + "/a.wav").c_str()), PelornSample::Loaded);
    EXPECT_EQ(d.length, whole.data.length - 100);
    // With offset=100 the first frame kept is i = 100, holding 101 * 10 = 1010. Divided by 65536
    // and raised by 6 dB (about 1.995) it gives roughly 0.03075.
    EXPECT_NEAR(d.data.data[0][0], 101 * 10 / 65536.0 * std::pow(10.0, 6 / 20.0), 1e-6);
    EXPECT_EQ(shaped.keysOf(1), (std::vector<int>{40, 41}));

    Sfz seq;
    seq.file("a.wav", wav(20));
    // The second position of a sequence gets its slot but no keys.
    ASSERT_EQ(seq.run("<region> sample=a.wav seq_position=2 seq_length=2\n"), 2u);
    EXPECT_EQ(seq.used(), 1);
    EXPECT_TRUE(seq.keysOf(1).empty());
}

TEST(SfzImport, SectionsAndPaths)
{
    Sfz group;
    group.file("a.wav", wav(20));
    group.file("b.wav", wav(20));
    // A group with a sample of its own is mapped like a region and comes first, as sample 1. Key 5
    // then holds a second entry, for b.wav.
    ASSERT_EQ(group.run("<group> sample=a.wav\n<region> sample=b.wav key=5\n"), 2u);
    EXPECT_EQ(group.keysOf(1).size(), 119u) << "the group's own sample over keys 0-119, but key 5";
    EXPECT_EQ(group.ins.keyMap.regions[5][1].sample, 2);

    Sfz paths;
    paths.file("samples/piano/c.wav", wav(20));
    paths.file("sub/d.wav", wav(20));
    ASSERT_EQ(paths.run("default_path=samples\\piano\\\n<region> sample=c.wav key=1\n"
                        "<control> default_path=\n<region> sample=../../sub\\d.wav key=2 // d\n"),
              2u);
    EXPECT_EQ(paths.keysOf(1), std::vector<int>{1});
    EXPECT_EQ(paths.keysOf(2), std::vector<int>{2}) << "backslashes of a sample name used as written";

    // A section whose sample cannot be loaded is dropped; later ones still map.
    Sfz dropped;
    dropped.file("a.wav", wav(20));
    // The missing file uses up no sample number, so a.wav becomes 1. The carriage returns must not
    // end up in the values.
    ASSERT_EQ(dropped.run("<region> sample=gone.wav key=1\r\n<region> sample=a.wav key=2\r\n"), 2u);
    EXPECT_EQ(dropped.keysOf(1), std::vector<int>{2});

    // Needs an external encoder; where it is not installed this part is skipped.
    if (QxTest::haveTool("oggenc")) {
        Sfz ogg;
        ogg.file("a.wav", wav(2000, 7));
        ASSERT_TRUE(QxTest::sh("oggenc -Q -o " + ogg.dir.path() + "/V.ogg " + ogg.dir.path() + "/a.wav"));
        ASSERT_EQ(ogg.run("<region> sample=V.OGG key=3\n"), 2u) << "any case of the extension";
        EXPECT_EQ(ogg.keysOf(1), std::vector<int>{3});
        EXPECT_GT(ogg.slots[0].data.length, 1000u);
    }
}

TEST(SfzImport, FailuresLeaveTheInstrument)
{
    struct Case
    {
        std::string text;
        unsigned status;
        // Slots filled by the end, even on failure: a sample loaded before the error stays in its
        // slot. In the last case the line break inside the name does not stop a.wav from being
        // found.
        int stored;
    } cases[] = {{"<region> sample=a.wav key=1\n<master> key=2\n", 1, 1},
                 {"<region> sample=a.wav key=1 <region> sample=no extension", 1, 1},
                 {"<region> sample=a\n.wav", 2, 1}};
    for (const Case& c : cases) {
        Sfz s;
        s.file("a.wav", wav(20));
        s.ins.setName("Before");
        EXPECT_EQ(s.run(c.text), c.status) << c.text;
        // A successful import renames the instrument after the SFZ file, so the old name is
        // expected only on failure.
        if (c.status != 2) {
            EXPECT_STREQ(s.ins.name, "Before                   ") << c.text;
        }
        EXPECT_EQ(s.used(), c.stored) << c.text;
    }
    Sfz missing;
    // Calls loadSFZ directly, because run() would create the file.
    EXPECT_EQ(missing.ins.loadSFZ((missing.dir.path() + "/none.sfz").c_str(), missing.slots.data()), 3u);
    Sfz full;
    full.file("a.wav", wav(20));
    for (PelornSample& slot : full.slots)
        slot.setName("taken");
    EXPECT_EQ(full.run("<region> sample=a.wav\n"), 4u);
}

// SFZ has no magic: a text is an instrument once the import meets a section header it knows. The
// import goes on only then; otherwise it is malformed and the instrument stays.
TEST(SfzImport, ProbeLooksForTheFirstSectionHeader)
{
    // The answer stays open while the bytes could still lead to a known header: "<regi" may become
    // <region>, but "<regiXn>" cannot. The binary case passes its length, 8 + 21 = 29, because its
    // zero bytes would otherwise end the string early.
    const struct
    {
        const char* what;
        std::string text;
        Probe answer;
    } cases[] = {
        {"a region", "<region> sample=a.wav key=1\n", Probe::Yes},
        {"a header in capitals", "<GROUP> sample=a.wav\n", Probe::Yes},
        {"a control header first", "<control> default_path=./\n<region> sample=a.wav\n", Probe::Yes},
        {"a global header first", "<global>\n<region> sample=a.wav\n", Probe::Yes},
        {"comments and a default path before it",
         "// a <master> in a comment\r\ndefault_path=<not a header>\n\t<region> sample=a.wav\n", Probe::Yes},
        {"a byte-order mark", "\xEF\xBB\xBF<region> sample=a.wav\n", Probe::Yes},
        {"an empty text", "", Probe::NeedMoreBytes},
        {"opcodes without a header", "sample=a.wav key=1\n", Probe::NeedMoreBytes},
        {"a header only in a comment", "// <region>\n", Probe::NeedMoreBytes},
        {"a header cut short", "<regi", Probe::NeedMoreBytes},
        {"an unknown first header", "<master> <region> sample=a.wav\n", Probe::No},
        {"a header that only begins like one", "<regiXn> sample=a.wav\n", Probe::No},
        {"a binary file", std::string("RIFF\x10\0\0\0<region> sample=a.wav", 29), Probe::No},
        {"a control byte in a comment", "// \x01\n<region> sample=a.wav\n", Probe::No},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.text.data());
        EXPECT_EQ(SFZ::probe(bytes, c.text.size()), c.answer);
        Sfz s;
        s.file("a.wav", wav(20));
        s.ins.setName("Before");
        // NeedMoreBytes also ends as status 1 here, since the import has the whole text and no
        // further bytes can follow.
        EXPECT_EQ(s.run(c.text), c.answer == Probe::Yes ? 2u : 1u);
        EXPECT_EQ(std::string(s.ins.name) == "Before                   ", c.answer != Probe::Yes);
        // Cut anywhere before its header a text could still be one.
        for (size_t n = 0; n < c.text.size() && c.answer == Probe::Yes; n++)
            ASSERT_NE(SFZ::probe(bytes, n), Probe::No) << n;
    }
}

TEST(SfzImport, HostileText)
{
    Sfz s;
    s.file("a.wav", wav(20));
    std::string garbage;
    // 7919 is odd, so the low byte runs through all 256 values before repeating, and the text is
    // the same on every run.
    for (int i = 0; i < 4000; i++)
        garbage += char((i * 7919) & 0xFF);
    const std::string texts[] = {
        "<region> sample=a.wav volume=1e30 offset=-5 lovel=999999999999 key=50\n",
        "<region> sample=" + std::string(2000, 'x') + ".wav key=1\n",
        "<region> sample=" + std::string(2000, 'x') + "/a.wav\n",
        garbage,
        std::string("<region>\0sample=a.wav", 21),
    };
    // One fixture serves all texts in turn, and either status is accepted; the point is that the
    // import returns.
    for (const std::string& t : texts) {
        const unsigned status = s.run(t);
        EXPECT_TRUE(status == 1 || status == 2) << status;
    }
    // The first text: the volume is limited to +6 dB and the offset ignored.
    Sfz v;
    v.file("a.wav", wav(20));
    ASSERT_EQ(v.run(texts[0]), 2u);
    PelornSample whole;
    ASSERT_EQ(whole.loadWAV((v.dir.path() + "/a.wav").c_str()), PelornSample::Loaded);
    // Equal lengths show that offset=-5 trimmed nothing.
    EXPECT_EQ(v.slots[0].data.length, whole.data.length);
    EXPECT_NEAR(v.slots[0].data.data.data[0][0], 10 / 65536.0 * std::pow(10.0, 6 / 20.0), 1e-6);
}
