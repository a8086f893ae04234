// Instrument archives: writing with renumbered samples, reading into the first empty slots,
// library archives, failures, and loading instrument files by kind.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/MemoryFile.h"
#include "model/Zip.h"
#include "tests/instruments/InstrumentSupport.h"
#include "tests/instruments/SampleHelpers.h"
#include "tests/support/TempDir.h"

using namespace Qx;
using namespace QxTest;

namespace {

// Key maps count samples from 1, so 1 to 2000 name slots 0 to 1999 and 0 names none. The tests use
// 3000 and 5001 as numbers beyond the set.
constexpr int kSet = 2000;

std::unique_ptr<PelornSample[]> sampleSet()
{
    auto set = std::make_unique<PelornSample[]>(kSet);
    for (int i = 0; i < kSet; i++)
        set[i].index = uint32_t(i);
    return set;
}

// Sample data told apart by their length.
void putTone(PelornSample* set, int number, uint32_t frames, const char* name)
{
    // `number` counts from 1 as in a key map. The name has to come after the assignment, which
    // replaces the slot's contents.
    set[number - 1] = *toneSample(frames);
    set[number - 1].setName(name);
}

// An archive written with our own writers: the sample elements (with data) under the given
// indexes, then the text, as the entry `entry`.
void writeArchive(const std::string& path, const char* entry,
                  const std::vector<std::pair<int, const PelornSample*>>& samples, const std::string& text)
{
    // The text is built in a plain file beside the archive and zipped from there, so the directory
    // must be writable.
    const std::string xml = path + ".xml";
    FILE* f = std::fopen(xml.c_str(), "w");
    // ASSERT leaves just this helper, which must therefore return void; the calling test runs on
    // and fails at its own checks.
    ASSERT_NE(f, nullptr);
    // The samples are saved before the archive gets its text entry, so their elements stand ahead
    // of the instrument in the given order. The loading tests depend on that order for the slots
    // they expect.
    for (const auto& [index, sample] : samples)
        sample->save(index, f, path.c_str(), true);
    std::fputs(text.c_str(), f);
    // Must be closed before zipping: text still in the stream's buffer would be missing from the
    // entry.
    std::fclose(f);
    ASSERT_TRUE(ZIP::zip(xml.c_str(), path.c_str(), entry));
    std::remove(xml.c_str());
}

std::string entryText(const std::string& archive, const char* entry)
{
    CMemoryFile out;
    // An entry that cannot be read gives an empty string, so the searches in it fail with a clear
    // message.
    if (!ZIP::unzip(archive.c_str(), &out, entry)) return "";
    // The size is passed because the unzipped bytes need not end in a zero.
    return std::string(reinterpret_cast<const char*>(out.data), out.size);
}

// Slot 5 of a song: lower keys play sample 7, upper keys sample 3, key 70 both by velocity;
// sample 3 plays with settings of its own.
PelornInstrument twoSamples()
{
    PelornInstrument in;
    in.index = 5;
    in.clear();
    std::strcpy(in.label, "$T");
    in.setName("Two");
    // Keys 0 to 59 play sample 7 and the rest sample 3. The higher number comes first on the
    // keyboard on purpose, so that order of use and order of slots differ.
    for (int k = 0; k < PelornKeyMap::kKeys; k++)
        in.keyMap.setKey(k, k, k < 60 ? 7 : 3);
    // The row of key 70 names no sample; its two regions choose by velocity, 0 to 30 and 31 to 64,
    // without a gap or overlap.
    in.keyMap.setKey(70, 70, 0);
    in.keyMap.regions[70][0] = {0, 30, 7};
    in.keyMap.regions[70][1] = {31, 64, 3};
    in.globalVolume = 12;
    loopedEnvelope(in.envelopes[0], 0);
    in.cutoff = 40;
    in.midiOut = 1;
    in.midiChannel = 3;
    // Sample 3 gets a cutoff of 70 against the instrument's 40, so a layer lost or tied to the
    // wrong sample number is noticed.
    PelornInstrument::Layer own;
    own.sample = 3;
    loopedEnvelope(own.envelopes[2], 2);
    own.fadeOut = 90;
    own.cutoff = 70;
    in.layers.push_back(own);
    return in;
}

// The instrument with its sample numbers moved as `to` says.
PelornInstrument renumbered(const PelornInstrument& in, std::map<int, int> to)
{
    // The key map is read from `in` and written to `out`, so a number already moved is not moved
    // again, even if the map swaps two samples.
    PelornInstrument out(in);
    for (int k = 0; k < PelornKeyMap::kKeys; k++) {
        // The count check has to come first: operator[] would insert a missing number with the
        // value 0 and so silence the key. That operator is also why `to` is taken by value.
        if (to.count(in.keyMap.keySample(k)))
            out.keyMap.setKey(k, in.keyMap.row(k).pitch, to[in.keyMap.keySample(k)]);
        for (int i = 0; i < PelornKeyMap::kRegions; i++)
            if (to.count(in.keyMap.regions[k][i].sample))
                out.keyMap.regions[k][i].sample = int16_t(to[in.keyMap.regions[k][i].sample]);
    }
    for (PelornInstrument::Layer& l : out.layers)
        if (to.count(l.sample)) l.sample = to[l.sample];
    for (PelornInstrument::Region& r : out.extraRegions)
        if (to.count(r.sample)) r.sample = int16_t(to[r.sample]);
    return out;
}

TEST(InstrumentArchive, SaveRenumbersSamplesInOrderOfFirstUseAndLoadsBack)
{
    QX_REQUIRE_TOOL("unzip");
    TempDir dir;
    auto set = sampleSet();
    // The tones differ in length and name, so a mix-up of the two samples can be seen.
    putTone(set.get(), 7, 300, "Low");
    putTone(set.get(), 3, 500, "High");
    const PelornInstrument in = twoSamples();
    ASSERT_TRUE(in.saveQx(dir.file("x").c_str(), set.get(), 5));
    const std::string archive = dir.file("x.kvi");
    EXPECT_EQ(in.keyMap.keySample(0), 7) << "the song's instrument keeps its numbers";
    EXPECT_EQ(in.keyMap.regions[70][1].sample, 3);
    EXPECT_TRUE(sh("unzip -t '" + archive + "'"));
    EXPECT_FALSE(leftTemporaries(dir.path()));

    const std::string xml = entryText(archive, "Instrument.xml");
    // New indexes follow first use from key 0 up: sample 7 becomes index 0 and sample 3 index 1.
    // The elements themselves stay in slot order, so High stands before Low although its index is
    // higher.
    const size_t old3 = xml.find("<sample index=\"1\" name=\"High");
    const size_t old7 = xml.find("<sample index=\"0\" name=\"Low");
    // Also the place where the searches below start, so that they find text of the instrument and
    // not of the sample elements before it.
    const size_t element = xml.find("<instrument index=\"5\"");
    ASSERT_NE(old3, std::string::npos) << xml;
    ASSERT_NE(old7, std::string::npos) << xml;
    EXPECT_LT(old3, old7);
    EXPECT_LT(old7, element);
    // npos is the largest size_t, so the comparison above would hold for a missing element too;
    // this check rules that out.
    EXPECT_NE(element, std::string::npos);
    // The copy's rows and regions play the new numbers.
    for (const char* text : {"<row index=\"0\" pitch=\"0\" instrument=\"1\">",
                             "<row index=\"60\" pitch=\"60\" instrument=\"2\">",
                             "<region key=\"70\" from=\"0\" to=\"30\" value=\"1\"/>",
                             "<region key=\"70\" from=\"31\" to=\"64\" value=\"2\"/>"})
        EXPECT_NE(xml.find(text, element), std::string::npos) << text;
    // testzip returns None when the checksums agree. "is not None" is then False, which sys.exit
    // turns into status 0.
    if (haveTool("python3")) {
        EXPECT_TRUE(sh("python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is "
                       "not None)' '" +
                       archive + "'"));
    }
    // The entries are named by the new indexes, not by slots 3 and 7.
    for (const char* entry : {"Sample 000.flac", "Sample 001.flac"})
        EXPECT_TRUE(ZIP::contains(archive.c_str(), entry)) << entry;

    auto target = sampleSet();
    PelornInstrument back;
    back.index = 20;
    ASSERT_EQ(back.loadRV(archive.c_str(), target.get(), 0), PelornInstrument::Loaded);
    // The archive's second sample element comes first in the file and takes the first slot.
    EXPECT_EQ(target[0].trimmedName(), "High");
    EXPECT_EQ(target[1].trimmedName(), "Low");
    // Frame 299 is the last of Low's 300, so a shortened sample is caught. High is compared on the
    // first channel and Low on the second, each with its original slot: 2 and 6.
    for (int i : {0, 123, 299}) {
        EXPECT_EQ(target[0].data.data.data[0][i], set[2].data.data.data[0][i]) << i;
        EXPECT_EQ(target[1].data.data.data[1][i], set[6].data.data.data[1][i]) << i;
    }
    EXPECT_TRUE(target[2].isEmpty());
    // The instrument keeps the index it had before loading, not the 5 written in the archive.
    EXPECT_EQ(back.index, 20);
    // High went to slot 0 and Low to slot 1, so by numbers counted from 1 sample 3 is now 1 and
    // sample 7 is now 2.
    expectSameInstrument(renumbered(in, {{7, 2}, {3, 1}}), back);
}

// A sample that only a region beside the key map's plays goes into the archive and comes back
// with the region renumbered to it.
TEST(InstrumentArchive, ASamplePlayedBesideTheKeyMapTravelsWithIt)
{
    TempDir dir;
    auto set = sampleSet();
    putTone(set.get(), 7, 300, "Low");
    putTone(set.get(), 3, 500, "High");
    putTone(set.get(), 9, 700, "Beside");
    PelornInstrument in = twoSamples();
    // Covers key 70 at velocities 0 to 64 with sample 9, which neither the key map nor a layer
    // mentions. Saving must look at these regions too, or the sample would stay behind.
    in.extraRegions.push_back({70, 70, 0, 64, 9});
    ASSERT_TRUE(in.saveQx(dir.file("x").c_str(), set.get(), 5));
    auto target = sampleSet();
    PelornInstrument back;
    ASSERT_EQ(back.loadRV(dir.file("x.kvi").c_str(), target.get(), 0), PelornInstrument::Loaded);
    ASSERT_EQ(back.extraRegions.size(), 1u);
    const int number = back.extraRegions[0].sample;
    // Must stop the test on failure, because number - 1 is used as an array index next.
    ASSERT_GE(number, 1);
    EXPECT_EQ(target[number - 1].trimmedName(), "Beside");
    // At velocity 40 the key map's own region already gives one sample, High, so the added region
    // supplies the second.
    EXPECT_EQ(back.sample(70, 40, 1), number) << "the second sample of key 70 at velocity 40";
}

TEST(InstrumentArchive, TargetPathAndReplacement)
{
    TempDir dir;
    auto set = sampleSet();
    putTone(set.get(), 6, 100, "Only");
    PelornInstrument in = twoSamples();
    // Sample 6 is now the first one used, so it is written as index 0 and comes back as number 1.
    in.keyMap.reset(6);
    in.keyMap.setKey(100, 100, 3000); // names no sample of a set: kept, carries nothing
    struct Case
    {
        const char* given;
        const char* written;
    };
    // A .zip or .kvi ending is accepted in either case and the path kept as given. Another ending,
    // such as .kv, gets .kvi added after it.
    for (const Case& c :
         {Case{"x", "x.kvi"}, Case{"X.ZIP", "X.ZIP"}, Case{"y.KVI", "y.KVI"}, Case{"z.kv", "z.kv.kvi"}}) {
        ASSERT_TRUE(in.saveQx(dir.file(c.given).c_str(), set.get(), 5)) << c.given;
        EXPECT_TRUE(ZIP::contains(dir.file(c.written).c_str(), "Instrument.xml")) << c.given;
    }

    // An existing archive is replaced whole; a failing save leaves what stood there.
    auto loaded = sampleSet();
    PelornInstrument back;
    ASSERT_EQ(back.loadRV(dir.file("x.kvi").c_str(), loaded.get(), 0), PelornInstrument::Loaded);
    EXPECT_EQ(back.keyMap.keySample(100), 3000);
    EXPECT_EQ(back.keyMap.keySample(0), 1);
    EXPECT_EQ(loaded[0].trimmedName(), "Only");

    // What stands there is not a zip at all, so adding entries to it could not work; it has to be
    // replaced.
    ASSERT_TRUE(writeFile(dir.file("old.kvi"), "old"));
    ASSERT_TRUE(in.saveQx(dir.file("old.kvi").c_str(), set.get(), 5));
    EXPECT_TRUE(ZIP::contains(dir.file("old.kvi").c_str(), "Sample 000.flac"));
    // A directory with a file inside cannot be replaced by the finished archive, so the save has
    // to fail and leave its contents as they were.
    ASSERT_EQ(mkdir(dir.file("d.kvi").c_str(), 0700), 0);
    ASSERT_TRUE(writeFile(dir.file("d.kvi/keep"), "keep"));
    EXPECT_FALSE(in.saveQx(dir.file("d.kvi").c_str(), set.get(), 5));
    EXPECT_EQ(readFile(dir.file("d.kvi/keep")), "keep");
    EXPECT_FALSE(in.saveQx(dir.file("missing/x.kvi").c_str(), set.get(), 5));
    // A single name of 1100 characters is longer than common file systems accept.
    EXPECT_FALSE(in.saveQx(std::string(1100, 'a').c_str(), set.get(), 5));
    // Checked last so that it covers the failed saves as well as the successful ones.
    EXPECT_FALSE(leftTemporaries(dir.path()));
}

TEST(InstrumentArchive, LoadPutsSamplesIntoTheFirstEmptySlots)
{
    TempDir dir;
    auto source = sampleSet();
    putTone(source.get(), 1, 110, "One");
    putTone(source.get(), 7, 170, "Seven");
    putTone(source.get(), 4, 140, "Unused");
    const std::string archive = dir.file("a.kvi");
    // Five elements are asked for, but the instrument needs those with index 0 and 6. Keys without
    // a row play sample 1, which is index 0, and region value 7 is index 6. Indexes -1 and 5000
    // lie outside a set and must not disturb the loading.
    writeArchive(archive, "Instrument.xml",
                 {{0, &source[0]}, {3, &source[3]}, {6, &source[6]}, {-1, &source[3]}, {5000, &source[3]}},
                 "<instrument index=\"0\" name=\"Pad\" label=\"$P\"><general><keymap>"
                 "<row index=\"11\" pitch=\"11\" instrument=\"0\"></row>"
                 "<row index=\"12\" pitch=\"12\" instrument=\"5001\"></row><map>"
                 "<region key=\"11\" from=\"0\" to=\"30\" value=\"7\"/>"
                 "<region key=\"11\" from=\"31\" to=\"64\" value=\"1\"/></map></keymap></general>"
                 "<volume global=\"33\"/></instrument>\n");

    auto set = sampleSet();
    // Leaves slot 4 and the slots from 9 on empty, so the two samples cannot land side by side.
    for (int i = 0; i < 9; i++)
        if (i != 4) putTone(set.get(), i + 1, 50, "Taken");
    PelornInstrument in;
    in.index = 40;
    ASSERT_EQ(in.loadRV(archive.c_str(), set.get(), 0), PelornInstrument::Loaded);
    EXPECT_EQ(in.index, 40);
    EXPECT_EQ(in.globalVolume, 33);
    EXPECT_STREQ(in.label, "$P");
    for (int k = 0; k < PelornKeyMap::kKeys; k++)
        if (k != 11 && k != 12) {
            // One went into slot 4, so number 1 became 5, also for the keys the archive gives no
            // row.
            EXPECT_EQ(in.keyMap.keySample(k), 5) << k;
        }
    // Seven took the next empty slot, 9, so value 7 became 10, while value 1 became 5 here as in
    // the rows.
    EXPECT_EQ(in.keyMap.regions[11][0].sample, 10);
    EXPECT_EQ(in.keyMap.regions[11][1].sample, 5);
    EXPECT_EQ(in.keyMap.keySample(12), 5001) << "a sample the archive does not hold keeps its number";
    EXPECT_EQ(set[4].trimmedName(), "One");
    EXPECT_EQ(set[9].trimmedName(), "Seven");
    // Frame 150 exists in Seven's 170 frames but not in the 110 of One or the 140 of Unused.
    EXPECT_EQ(set[9].data.data.data[0][150], source[6].data.data.data[0][150]);
    EXPECT_TRUE(set[10].isEmpty()) << "samples it does not use are not read";
}

TEST(InstrumentArchive, LibraryArchiveGivesItsIndexthInstrument)
{
    TempDir dir;
    const std::string archive = dir.file("lib.zip");
    // The instruments mix self-closing elements with start and end tags, so finding one by index
    // has to step over both forms.
    writeArchive(archive, "Module.xml", {},
                 "<module version=\"1.8\">\n<instrument index=\"0\" name=\"A\" label=\"AA\"/>\n"
                 "<instrument index=\"1\" name=\"B\" label=\"BB\"></instrument>\n"
                 "<instrument index=\"2\" name=\"C\" label=\"CC\" colour=\"287454020\"><volume global=\"3\"/>"
                 "</instrument>\n<instrument index=\"3\" name=\"D\" label=\"DD\"/>\n</module>\n");
    auto set = sampleSet();
    PelornInstrument in;
    ASSERT_EQ(in.loadRV(archive.c_str(), set.get(), 2), PelornInstrument::Loaded);
    EXPECT_EQ(in.trimmedName(), "C");
    EXPECT_EQ(in.globalVolume, 3);
    // 287454020 is 0x11223344; loading keeps the upper three bytes and sets the lowest to FF.
    EXPECT_EQ(in.colour, 0x112233FFu);
    // Loads into the instrument that already holds C, which D must replace.
    ASSERT_EQ(in.loadQx(archive.c_str(), set.get(), 3), PelornInstrument::Loaded);
    EXPECT_EQ(in.trimmedName(), "D");
}

TEST(InstrumentArchive, FailuresLeaveTheInstrumentUnchanged)
{
    TempDir dir;
    auto source = sampleSet();
    putTone(source.get(), 1, 100, "One");
    putTone(source.get(), 2, 100, "Two");
    const std::string good = dir.file("good.kvi");
    // Key 5 plays sample 2 and the keys without a row play sample 1, so this archive needs two
    // empty slots. The test for a full set relies on that.
    writeArchive(good, "Instrument.xml", {{0, &source[0]}, {1, &source[1]}},
                 "<instrument index=\"0\" label=\"$G\"><general><keymap>"
                 "<row index=\"5\" pitch=\"5\" instrument=\"2\"></row></keymap></general></instrument>\n");
    const std::string other = dir.file("other.kvi");
    writeArchive(other, "readme.txt", {}, "hello");
    const std::string cut = dir.file("cut.kvi");
    // The text stops inside open elements, so the failure shows only once reading has begun.
    writeArchive(cut, "Instrument.xml", {}, "<instrument index=\"0\" label=\"$C\"><general>");
    ASSERT_TRUE(writeFile(dir.file("junk.kvi"), "PK not a zip"));

    struct Case
    {
        std::string path;
        int index;
        int result;
    };
    // The good archive holds one instrument, so 0 is its sole valid index; 1 and -1 must fail.
    const Case cases[] = {
        {dir.file("missing.kvi"), 0, 3},
        {dir.file("junk.kvi"), 0, 3},
        {other, 0, 3},
        {good, 1, 3},
        {good, -1, 3},
        {cut, 0, 3},
        {std::string(1100, 'k'), 0, 3},
    };
    for (const Case& c : cases) {
        auto set = sampleSet();
        // Starts from a filled instrument, so that clearing it before a failure would be noticed.
        PelornInstrument in = twoSamples();
        const PelornInstrument before(in);
        EXPECT_EQ(in.loadRV(c.path.c_str(), set.get(), c.index), c.result) << c.path << " " << c.index;
        expectSameInstrument(before, in);
        // A failed load must not leave a sample in the first empty slot either.
        EXPECT_TRUE(set[0].isEmpty());
    }

    // No room for the second sample: unchanged, and the first stays where it was copied.
    auto full = sampleSet();
    // A name without data is enough to make a slot count as taken. Slot 0 alone stays empty, so
    // One fits and Two does not.
    for (int i = 1; i < kSet; i++)
        full[i].setName("taken");
    PelornInstrument in = twoSamples();
    EXPECT_EQ(in.loadRV(good.c_str(), full.get(), 0), PelornInstrument::NoRoom);
    expectSameInstrument(twoSamples(), in);
    EXPECT_EQ(full[0].trimmedName(), "One");
    // Without a set there is nowhere to put samples, which is a failure and not a lack of room.
    EXPECT_EQ(in.loadRV(good.c_str(), nullptr, 0), PelornInstrument::Failed);
}

TEST(InstrumentFiles, LoadDispatchesByKind)
{
    TempDir dir;
    auto source = sampleSet();
    putTone(source.get(), 1, 100, "One");
    PelornInstrument in = twoSamples();
    in.keyMap.reset(1);
    ASSERT_TRUE(in.saveQx(dir.file("a.kvi").c_str(), source.get(), 5));
    // The same bytes go under several names, so differing results below come from the name and not
    // from the contents.
    const std::string bytes = readFile(dir.file("a.kvi"));
    ASSERT_TRUE(writeFile(dir.file("b.zip"), bytes));
    ASSERT_TRUE(writeFile(dir.file("~zelkzip.tmp"), bytes));
    // The entry name is in capitals, so it must be found regardless of case.
    writeArchive(dir.file("c.zip"), "INSTRUMENT.XML", {},
                 "<instrument index=\"0\" name=\"Caps\" label=\"$C\"/>");
    for (const char* name : {"a.kvi", "b.zip", "~zelkzip.tmp", "c.zip"}) {
        auto set = sampleSet();
        PelornInstrument out;
        EXPECT_EQ(out.load(dir.file(name).c_str(), set.get(), 0), PelornInstrument::Loaded) << name;
        EXPECT_STREQ(out.label, std::strcmp(name, "c.zip") == 0 ? "$C" : "$T") << name;
    }

    ASSERT_TRUE(writeFile(dir.file("bank.sf2"), "RIFF"));
    // A valid instrument archive under a .wav name: the ending alone makes load decline it.
    ASSERT_TRUE(writeFile(dir.file("x.wav"), bytes));
    // loadRV reads a Module.xml archive as a library, but load declines it and leaves it to the
    // caller.
    writeArchive(dir.file("song.zip"), "Module.xml", {},
                 "<module><instrument index=\"0\" label=\"$M\"/></module>");
    for (const char* name : {"bank.sf2", "x.wav", "song.zip", "none.kvi"}) {
        auto set = sampleSet();
        // Starts filled, so that a declined file can be seen to leave the instrument as it was.
        PelornInstrument out = twoSamples();
        EXPECT_EQ(out.load(dir.file(name).c_str(), set.get(), 0), PelornInstrument::NotHandled) << name;
        expectSameInstrument(twoSamples(), out);
    }
    // The ending is right but the path is far too long, which is declined like a missing file.
    EXPECT_EQ(in.load(std::string(1100, 'x').append(".kvi").c_str(), source.get(), 0),
              PelornInstrument::NotHandled);
}

} // namespace
