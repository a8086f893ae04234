// Reading whole instrument sets from archives, and writing the samples an instrument plays.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/MemoryFile.h"
#include "instruments/PelornInstruments.h"
#include "model/Zip.h"
#include "tests/instruments/SampleHelpers.h"
#include "tests/instruments/SetSupport.h"
#include "tests/support/TempDir.h"

using namespace Qx;
using namespace QxTest;

namespace {

// Each test gets its own directory and a fresh set, whose valid indexes are 0 to 162 for
// instruments and 0 to 1999 for samples.
struct SetArchiveTest : ::testing::Test
{
    TempDir dir;
    std::unique_ptr<PelornInstruments> set = std::make_unique<PelornInstruments>(163, 2000);

    // Writes the samples as `sample` elements with their data, then the extra text.
    std::string archive(const char* name, std::initializer_list<std::pair<int, const PelornSample*>> samples,
                        const std::string& extra, const char* root = "module", bool close = true)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(writeSetArchive(
            path,
            [&](FILE* xml, const char* zip) {
                // save gets the archive's path besides the XML stream, because the sound data go
                // into the same archive as the document.
                for (const auto& [n, s] : samples)
                    s->save(n, xml, zip, true);
                std::fputs(extra.c_str(), xml);
            },
            root, close));
        return path;
    }
};

// `back` was read from what `a` wrote: equal as FLAC carries them.
void expectSameSound(const PelornSample& back, const PelornSample& a)
{
    EXPECT_EQ(back.trimmedName(), a.trimmedName());
    // A mismatch has to stop here, because the loops below read both samples up to the frame count
    // of `a`.
    ASSERT_EQ(back.data.savedFrames(), a.data.savedFrames());
    EXPECT_EQ(back.data.channels, a.data.channels);
    EXPECT_EQ(back.data.speed, a.data.speed);
    EXPECT_EQ(back.data.bits, a.data.bits);
    // The two sides differ in scale: fillSample's -32000 stays as it is in `a`, while the copy
    // read back holds -32000 / 65536, so both are compared as stored integers.
    for (uint32_t c = 0; c < a.data.channels; c++)
        for (uint32_t i = 0; i < a.data.savedFrames(); i++)
            ASSERT_EQ(storedValue(back.data, c, i), storedValue(a.data, c, i)) << c << ":" << i;
}

TEST_F(SetArchiveTest, ReadsNumberedElementsIntoTheirSlotsAndSkipsTheRest)
{
    PelornSample a, b;
    fillSample(a, "alpha", 40);
    fillSample(b, "beta", 30);
    // Except for instrument 5, these elements must be ignored: 163 is one past the last
    // instrument, and 1099511627776 is 2^40, which cut to 32 bits would hit slot 0. A missing
    // index taken as 0 would show up in slot 0 or among the labels.
    const std::string extra = "<instrument index=\"5\" label=\"AB\"/>\n"
                              "<instrument index=\"163\" label=\"XX\"/>\n"
                              "<instrument label=\"NO\"/>\n"
                              "<sample index=\"-3\" name=\"minus\"/>\n"
                              "<sample index=\"1099511627776\" name=\"huge\"/>\n"
                              "<sample name=\"none\"/>\n"
                              "<other index=\"4\"/>\n";
    // Without the closing tag load returns 0, yet the checks below still expect the elements in
    // their slots, so 0 does not mean that the set was left alone.
    struct Case
    {
        const char* root;
        bool close;
        int result;
    } cases[] = {{"module", true, 2}, {"instruments", true, 2}, {"module", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root) + (c.close ? " closed" : " open"));
        const std::string path = archive("set.zip", {{0, &a}, {2000, &b}, {7, &b}}, extra, c.root, c.close);
        // The set is reused by the next case, and this mark proves that load cleared it, so
        // results left by an earlier case cannot pass for new ones.
        set->samples()[9].setName("stale");
        EXPECT_EQ(set->load(path.c_str()), c.result);
        expectSameSound(set->samples()[0], a);
        expectSameSound(set->samples()[7], b);
        EXPECT_EQ(set->samples()[7].index, 7u);
        EXPECT_TRUE(set->samples()[9].isEmpty()) << "the set is cleared first";
        EXPECT_TRUE(set->samples()[1999].isEmpty());
        EXPECT_STREQ((*set)[5].label, "AB");
        EXPECT_EQ((*set)[5].index, 5);
        for (int i = 0; i < set->count(); i++) {
            EXPECT_NE(std::strcmp((*set)[i].label, "XX"), 0) << i;
            EXPECT_NE(std::strcmp((*set)[i].label, "NO"), 0) << i;
        }
    }
}

TEST_F(SetArchiveTest, WithoutItsDocumentTheSetIsUntouched)
{
    // These marks would vanish if load cleared the set before it had found the document.
    set->samples()[3].setName("kept");
    (*set)[2].label[0] = 'Q';
    const std::string other = dir.file("other.zip");
    ASSERT_TRUE(writeFile(dir.file("x.txt"), "x"));
    ASSERT_TRUE(ZIP::zip(dir.file("x.txt").c_str(), other.c_str(), "x.txt"));
    const std::string truncated = dir.file("cut.zip");
    // Twenty bytes cannot hold even zip's end-of-directory record, which takes at least 22.
    ASSERT_TRUE(writeFile(truncated, readFile(other).substr(0, 20)));
    for (const std::string& path : {other, truncated, dir.file("missing.zip")}) {
        EXPECT_EQ(set->load(path.c_str()), 0) << path;
        EXPECT_EQ(set->samples()[3].trimmedName(), "kept");
        EXPECT_EQ((*set)[2].label[0], 'Q');
    }
    EXPECT_EQ(set->load(nullptr), 0);
}

TEST_F(SetArchiveTest, SkippingSamplesReadsOnlyInstruments)
{
    PelornSample a;
    fillSample(a, "alpha", 10);
    const std::string path = archive("skip.zip", {{4, &a}}, "<instrument index=\"1\" label=\"SK\"/>\n");
    CMemoryFile file;
    ASSERT_TRUE(file.open(path.c_str()));
    // The 2 is a status, not a count: one instrument is read here and no sample.
    EXPECT_EQ(set->load(file, true), 2);
    EXPECT_TRUE(set->samples()[4].isEmpty());
    EXPECT_STREQ((*set)[1].label, "SK");
}

TEST_F(SetArchiveTest, AnInstrumentsSamplesAreWrittenOnceAndReadBackEqual)
{
    PelornInstruments song(99, 2000);
    song.chain = set.get();
    PelornInstrument& in = song[0];
    in.keyMap.reset(5); // every key plays sample 5
    fillSample(song.samples()[4], "five", 50);
    PelornInstrument& two = (*set)[3]; // song number 103: samples 1 and 9 of the library
    two.keyMap.reset(1);
    // Sample 9 is named here and again by key 11, so writing once per mention would produce a
    // duplicate element.
    two.keyMap.regions[10][0] = {0, 127, 9};
    two.keyMap.setKey(11, 11, 9);
    two.keyMap.setKey(12, 12, 2); // empty: not written
    fillSample(set->samples()[0], "one", 20);
    fillSample(set->samples()[8], "nine", 25, 2);

    // Returns the archive's path for loading and its XML for counting. The checks are non-fatal
    // because gtest's ASSERT macros need a function returning void.
    auto written = [&](int i) {
        std::string xml;
        const std::string path = dir.file("out" + std::to_string(i) + ".zip");
        EXPECT_TRUE(writeSetArchive(
            path, [&](FILE* f, const char* zip) { EXPECT_TRUE(song.saveSamples(i, f, zip)); }));
        CMemoryFile file, text;
        EXPECT_TRUE(file.open(path.c_str()));
        EXPECT_TRUE(ZIP::unzip(&file, &text, "Module.xml"));
        return std::make_pair(path, std::string(reinterpret_cast<char*>(text.data), text.size));
    };
    auto count = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    };
    const auto [own, ownText] = written(0);
    EXPECT_EQ(count(ownText, "<sample "), 1);
    // Key maps number samples from 1 and the index attribute counts from 0, so sample 5 is written
    // as index 4.
    EXPECT_EQ(count(ownText, "<sample index=\"4\""), 1);
    const auto [lib, libText] = written(99 + 3);
    EXPECT_EQ(count(libText, "<sample "), 2);
    // 262 is 99 + 163, one past the end of the chain. saveSamples must return true even for such
    // indexes, which `written` checks.
    for (int i : {1, 5, 262, 300, -1})
        EXPECT_EQ(count(written(i).second, "<sample"), 0) << i;

    PelornInstruments back(163, 2000);
    ASSERT_EQ(back.load(lib.c_str()), 2);
    expectSameSound(back.samples()[0], set->samples()[0]);
    expectSameSound(back.samples()[8], set->samples()[8]);
    ASSERT_EQ(back.load(own.c_str()), 2);
    expectSameSound(back.samples()[4], song.samples()[4]);
}

} // namespace
