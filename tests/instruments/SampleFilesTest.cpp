// The sample-range list: packing samples into one combined file and cutting them out again.
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/Log.h"
#include "base/MemoryFile.h"
#include "base/SharedObject.h"
#include "base/System.h"
#include "instruments/PelornInstruments.h"
#include "instruments/PelornSampleFiles.h"
#include "model/XMLTag.h"
#include "tests/instruments/SampleHelpers.h"
#include "tests/instruments/SetSupport.h"
#include "tests/support/ElementText.h"
#include "tests/support/TempDir.h"

using namespace Qx;
using namespace QxTest;

namespace {

using Ranges = std::map<uint32_t, PelornSampleFiles::Range>;

// Gives every test its own folder, log and song. Members are built in this order and destroyed in
// reverse, so the folder is there before the song and outlasts it.
struct SampleFilesTest : ::testing::Test
{
    // One save has two results: the XML goes to the open file and is returned here, and the
    // combined audio goes to the preferences folder under the given name. The 3 is the instrument
    // index written into the tag.
    std::string saved(const PelornSampleFiles& list, const char* name)
    {
        return written([&](FILE* f) { list.save(3, f, name, song->samples(), song->sampleCount()); });
    }
    static bool exists(const std::string& path)
    {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }
    std::string preferences(const char* name)
    {
        std::string path;
        EXPECT_TRUE(System::GetPreferencesPath(path, name));
        return path;
    }

    TempDir dir;
    SharedLog log;
    std::unique_ptr<PelornInstruments> song = std::make_unique<PelornInstruments>(99, 2000);
};

TEST_F(SampleFilesTest, AddingPlacesEachSampleAfterTheLast)
{
    PelornSample* s = song->samples();
    fillSample(s[4], "first", 100);
    fillSample(s[9], "second", 50);
    s[11].setName("nothing"); // no frames
    fillSample(s[12], "after", 10);
    PelornSampleFiles list;
    list.add(s[4]);
    list.add(s[9]);
    // Each entry is keyed by its first frame and holds the end, which is exclusive, and the
    // zero-based sample number. The second sample therefore starts at 100, where the first one
    // ends.
    EXPECT_EQ(list.ranges, (Ranges{{0, {100, 4}}, {100, {150, 9}}}));
    EXPECT_EQ(list.total, 150u);
    list.add(s[11]);
    list.add(s[12]); // its start is the empty sample's
    EXPECT_EQ(list.ranges, (Ranges{{0, {100, 4}}, {100, {150, 9}}, {150, {150, 11}}}));
    // The total grows by ten frames although the map still has its three entries.
    EXPECT_EQ(list.total, 160u);
}

TEST_F(SampleFilesTest, AnEmptyListWritesOnlyItsTagsAndNoFile)
{
    PelornSampleFiles list;
    EXPECT_EQ(saved(list, "empty.flac"), "<samples index=\"3\">\n</samples>\n");
    EXPECT_FALSE(exists(preferences("empty.flac")));
}

TEST_F(SampleFilesTest, SavedRangesCutBackIntoEqualSamples)
{
    PelornSample* s = song->samples();
    fillSample(s[0], "a", 120, 2);
    fillSample(s[1], "b", 40, 2);
    fillSample(s[2], "c", 7, 2);
    PelornSampleFiles list;
    for (int i = 0; i < 3; i++)
        list.add(s[i]);
    const std::string xml = saved(list, "combined.flac");
    EXPECT_EQ(log->getCount(), 1) << "no complaint for one format";
    ASSERT_TRUE(exists(preferences("combined.flac")));
    // flac decodes the whole file as a test, so the writer is not judged by this program's own
    // reader alone.
    ASSERT_TRUE(sh("flac -t -s '" + preferences("combined.flac") + "'"));

    Document doc(xml);
    PelornSampleFiles back;
    // A leftover total must be replaced by load, not added to: 120 + 40 + 7 = 167.
    back.total = 5;
    ASSERT_TRUE(back.load(doc.file, *doc.first()));
    EXPECT_EQ(back.index, 3u);
    EXPECT_EQ(back.ranges, list.ranges);
    EXPECT_EQ(back.total, 167u);

    PelornSampleFile combined;
    ASSERT_TRUE(combined.loadFLAC(preferences("combined.flac").c_str()));
    PelornInstruments library(163, 2000);
    // Indexes past the song's 99 instruments continue in the chained library, so 99 + 7 is the
    // library's instrument 7. The samples must land in the library even though loadSamples is
    // given the song.
    song->chain = &library;
    back.index = 99 + 7; // a library instrument: its set receives them
    back.loadSamples(combined, *song);
    for (int i = 0; i < 3; i++) {
        const PelornSampleFile& a = s[i].data;
        const PelornSampleFile& b = library.samples()[i].data;
        EXPECT_EQ(b.rate, a.rate);
        EXPECT_EQ(b.speed, a.rate);
        EXPECT_EQ(b.bits, a.bits);
        EXPECT_EQ(b.channels, a.channels);
        ASSERT_EQ(b.length, a.length);
        for (uint32_t c = 0; c < 2; c++)
            for (uint32_t f = 0; f < a.length; f++)
                ASSERT_EQ(storedValue(b, c, f), storedValue(a, c, f)) << i << " " << c << ":" << f;
    }
    EXPECT_TRUE(s[3].isEmpty());
}

TEST_F(SampleFilesTest, MixedFormatsAreReportedInOrderAndWrittenAnyway)
{
    PelornSample* s = song->samples();
    fillSample(s[0], "a", 10, 1, 16, 44100);
    fillSample(s[1], "b", 10, 2, 24, 48000);
    PelornSampleFiles list;
    list.add(s[0]);
    list.add(s[1]);
    const std::string xml = saved(list, "mixed.flac");
    EXPECT_NE(xml.find("<range index=\"1\" start=\"10\" end=\"20\"/>"), std::string::npos) << xml;
    // getNewest(0) is the latest entry, so the three messages were logged in the order channels,
    // bit depth, sample rate.
    EXPECT_EQ(log->getNewest(2), "ERROR: mixed.flac: Mismatched channels.");
    EXPECT_EQ(log->getNewest(1), "ERROR: mixed.flac: Mismatched bit depth.");
    EXPECT_EQ(log->getNewest(0), "ERROR: mixed.flac: Mismatched sample rate.");
    PelornSampleFile combined;
    ASSERT_TRUE(combined.loadFLAC(preferences("mixed.flac").c_str()));
    // The first sample sets the format of the combined file, and the 24-bit stereo one at 48000 is
    // written into it as 16-bit-style mono input with its ten frames kept.
    EXPECT_EQ(combined.channels, 1u);
    EXPECT_EQ(combined.rate, 44100u);
    EXPECT_EQ(combined.savedFrames(), 20u);
}

TEST_F(SampleFilesTest, RangesWithoutSoundBoundsAreSkipped)
{
    const std::string xml = "<samples index=\"0\">"
                            "<range index=\"1\" start=\"0\" end=\"10\"/>"
                            "<range index=\"2\" end=\"30\"/>"
                            "<range index=\"3\" start=\"40\"/>"
                            "<range index=\"4\" start=\"50\" end=\"50\"/>"
                            "<range index=\"5\" start=\"60\" end=\"55\"/>"
                            "<range index=\"6\" start=\"-4\" end=\"8\"/>"
                            "<range index=\"7\" start=\"10\" end=\"18\"/>"
                            "<range index=\"2000\" start=\"18\" end=\"19\"/>"
                            "<range index=\"8\" start=\"19\" end=\"4294967296\"/>"
                            "<range index=\"9\" start=\"20\" end=\"900\"/>"
                            "</samples>";
    Document doc(xml);
    PelornSampleFiles list;
    ASSERT_TRUE(list.load(doc.file, *doc.first()));
    // Four ranges remain. Those with a missing bound, no frames, an end before the start, a
    // negative start or an end of 2^32, which does not fit in 32 bits, are gone. Number 2000
    // passes here although the song's samples end at 1999.
    EXPECT_EQ(list.ranges, (Ranges{{0, {10, 1}}, {10, {18, 7}}, {18, {19, 2000}}, {20, {900, 9}}}));
    // The total is the furthest end, with the gaps between ranges included, not the sum of their
    // lengths.
    EXPECT_EQ(list.total, 900u);

    PelornSampleFile combined; // shorter than the last range
    ASSERT_TRUE(combined.create(1, 16, 22050, 100));
    song->samples()[9].setName("kept");
    list.loadSamples(combined, *song);
    EXPECT_EQ(song->samples()[1].data.length, 10u);
    // The end is exclusive: 18 - 10 = 8 frames.
    EXPECT_EQ(song->samples()[7].data.length, 8u);
    EXPECT_EQ(song->samples()[7].data.rate, 22050u);
    EXPECT_TRUE(song->samples()[9].data.data.empty()) << "past the combined file";
    for (int n : {2, 3, 4, 5, 6, 8})
        EXPECT_TRUE(song->samples()[n].isEmpty()) << n;

    Document cut("<samples index=\"1\"><range start=\"0\" end=\"3\"/>");
    // The closing tag is missing, so load reports failure, but the range read before that point
    // stays and the earlier ones are gone. Its absent index counts as 0.
    EXPECT_FALSE(list.load(cut.file, *cut.first()));
    EXPECT_EQ(list.ranges, (Ranges{{0, {3, 0}}}));
    // The song has 99 instruments and no library chained to it here, so no set owns index 500 and
    // nothing may be cut.
    list.index = 500; // past the chain
    list.loadSamples(combined, *song);
    EXPECT_TRUE(song->samples()[0].isEmpty());
}

} // namespace
