// The instrument set: chained numbering, look-ups by code and by sample name, clearing.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "base/MemoryFile.h"
#include "instruments/PelornInstruments.h"
#include "model/XMLTag.h"

using namespace Qx;

namespace {

// Two sets joined by a chain: numbers 0 to 98 are the song's own and 99 to 261 fall to the
// library's 163 slots. Each test gets a fresh pair.
struct InstrumentsTest : ::testing::Test
{
    std::unique_ptr<PelornInstruments> song = std::make_unique<PelornInstruments>(99, 2000);
    std::unique_ptr<PelornInstruments> library = std::make_unique<PelornInstruments>(163, 2000);

    void SetUp() override { song->chain = library.get(); }
    // Copies without a length check, so the text with its NUL must fit the label; the tests pass
    // two characters.
    static void code(PelornInstrument& in, const char* label) { std::strcpy(in.label, label); }
};

// Addresses are compared, not contents, since an empty slot and the shared empty instrument could
// look alike. Number 261 is 99 + 162, the library's last slot, and 262 is the first past both
// sets.
TEST_F(InstrumentsTest, NumbersRunOnThroughTheChain)
{
    EXPECT_EQ(song->count(), 99);
    code((*library)[0], "PN");
    code((*library)[162], "ZZ");
    EXPECT_EQ(&song->at(98), &(*song)[98]);
    EXPECT_EQ(&song->at(99), &(*library)[0]);
    EXPECT_EQ(&song->at(261), &(*library)[162]);
    EXPECT_EQ(&song->at(262), &NO_INSTRUMENT);
    EXPECT_EQ(&NO_INSTRUMENT, &PelornInstruments::empty());
    EXPECT_EQ(&song->at(-1), &PelornInstruments::empty());
    // Without the chain the song ends at 98 again.
    song->chain = nullptr;
    EXPECT_EQ(&song->at(99), &PelornInstruments::empty());
}

TEST_F(InstrumentsTest, FindByCodeSearchesOwnInstrumentsThenTheChain)
{
    code((*library)[4], "DR");
    code((*library)[7], "PN");
    code((*song)[12], "PN");
    // Both sets hold this code; the song's slot 12 wins over the library's 7.
    EXPECT_EQ(song->find("PN"), 12);
    // The first two characters decide, so a longer text finds DR. The answer is a song number: the
    // 99 own slots plus library slot 4.
    EXPECT_EQ(song->find("DRUMS"), 99 + 4);
    EXPECT_EQ(song->find("XX"), -1);
    EXPECT_EQ(song->find(""), -1) << "an empty code names no cleared instrument";
    // Asked directly, the library numbers from its own 0, not from 99.
    EXPECT_EQ(library->find("PN"), 7);
}

TEST_F(InstrumentsTest, FindSampleMatchesSingleSampleInstrumentsByTrimmedName)
{
    PelornInstrument& in = (*song)[20];
    in.setName("kick");
    code(in, "$K");
    // Slot 3 has the same name and comes before slot 20, but its label lacks the leading $, so the
    // search passes it by.
    PelornInstrument& named = (*song)[3];
    named.setName("kick");
    code(named, "KK");
    EXPECT_EQ(song->findSample("kick"), 20);
    // Padding is trimmed from the stored name but not from the text asked for, so the extra space
    // prevents a match.
    EXPECT_EQ(song->findSample("kick "), -1);
    EXPECT_EQ(song->findSample("snare"), -1);
}

TEST_F(InstrumentsTest, ClearGivesEveryInstrumentAndSampleItsIndexAndDefaults)
{
    // The reference stays valid across clear(), which resets the slots where they are.
    PelornInstrument& in = (*song)[5];
    code(in, "AB");
    in.setName("Strings");
    in.keyMap.regions[3][0] = {0, 64, 9};
    song->samples()[7].data.create(1, 16, 44100, 16);
    song->samples()[7].defaultPanning = 12;
    song->clear();
    EXPECT_EQ(in.index, 5);
    EXPECT_TRUE(in.isEmpty());
    EXPECT_EQ(in.trimmedName(), "");
    EXPECT_EQ(in.category, "User Instruments");
    EXPECT_FALSE(in.keyMap.hasRegions());
    // Slots count from 0 and sample numbers from 1, as 0 stands for no sample; slot 5 therefore
    // starts out on sample 6.
    EXPECT_EQ(in.keyMap.keySample(60), 6);
    // ASSERT stops at the first sample that fails instead of reporting up to 2000 of them.
    for (int s = 0; s < song->sampleCount(); s++)
        ASSERT_TRUE(song->samples()[s].isEmpty()) << s;
    EXPECT_EQ(song->samples()[7].index, 7u);
    EXPECT_TRUE(song->samples()[7].isEmpty());
    EXPECT_EQ(song->samples()[7].defaultPanning, -1);
    EXPECT_EQ(std::string(song->samples()[7].name), std::string(25, ' '));
    EXPECT_EQ(song->firstEmpty(), 0);
}

TEST_F(InstrumentsTest, EmptinessNeedsALabelAndDefaultContent)
{
    PelornInstrument& in = (*song)[8];
    EXPECT_TRUE(in.isEmpty());
    code(in, "09"); // the default label of the ninth instrument
    EXPECT_TRUE(in.isEmpty());
    // Sample 9 is already the default of slot 8, so the pitch of 31 on key 30 is the one
    // difference that ends the emptiness.
    in.keyMap.setKey(30, 31, 9);
    EXPECT_FALSE(in.isEmpty());
    in.clear();
    // After the clear the content is back to its defaults, so here the label alone makes the slot
    // count as used.
    code(in, "SP");
    EXPECT_FALSE(in.isEmpty());
}

TEST_F(InstrumentsTest, FindSampleOfAnInstrumentByItsNameOrTheFileName)
{
    PelornInstrument& in = (*song)[0];
    in.setName("Choir");
    // Takes the sample from every key, which leaves the two mapped below as the candidates: number
    // 40 is slot 39 and number 35 is slot 34.
    in.keyMap.reset(0);
    in.keyMap.setKey(10, 10, 40);
    in.keyMap.regions[11][0] = {0, 30, 35};
    song->samples()[39].data.filename = "choir-b.wav";
    // The instrument's own name gives the lower of its sample numbers, 35 from the region on key
    // 11, although key 10 with 40 comes first.
    EXPECT_EQ(in.findSample("Choir", song->samples()), &song->samples()[34]);
    EXPECT_EQ(in.findSample("choir-b.wav", song->samples()), &song->samples()[39]);
    EXPECT_EQ(in.findSample("none", song->samples()), nullptr);
}

TEST_F(InstrumentsTest, LoadReadsTheHeaderAndSkipsToTheEndTag)
{
    const char text[] = "<instrument index=\"4\" name=\"Grand Piano With A Very Long Name\" label=\"$P\">"
                        "<general><keymap/></general><volume global=\"10\"/></instrument><next/>";
    // The closing NUL is not part of the document, hence the length of one less than sizeof.
    CMemoryFile file(text, sizeof text - 1);
    XMLTag tag;
    ASSERT_NE(getXMLTag(file, &tag), nullptr);
    PelornInstrument in;
    EXPECT_TRUE(in.load(file, &tag));
    EXPECT_EQ(in.index, 4);
    EXPECT_STREQ(in.label, "$P");
    // Names hold 25 characters; the rest of the attribute is cut off.
    EXPECT_EQ(std::string(in.name), "Grand Piano With A Very L");
    // The next tag read is the one behind the instrument's end tag, so load has consumed the
    // volume element as well.
    ASSERT_NE(getXMLTag(file, &tag), nullptr);
    EXPECT_STREQ(tag.name, "next");

    const char cut[] = "<instrument index=\"2\" label=\"AB\"><general>";
    CMemoryFile truncated(cut, sizeof cut - 1);
    ASSERT_NE(getXMLTag(truncated, &tag), nullptr);
    // The text ends inside the element, which gives false, yet the attributes read before that
    // stay in the instrument.
    EXPECT_FALSE(in.load(truncated, &tag));
    EXPECT_STREQ(in.label, "AB");
}

TEST_F(InstrumentsTest, SampleArraysFollowTheChain)
{
    EXPECT_EQ(song->getSamplesPtr(0), song->samples());
    EXPECT_EQ(song->getSamplesPtr(98), song->samples());
    EXPECT_EQ(song->getSamplesPtr(100), library->samples());
    EXPECT_EQ(song->getSamplesPtr(261), library->samples());
    // 99 + 163 = 262 is the first number that belongs to neither set.
    EXPECT_EQ(song->getSamplesPtr(262), nullptr);
    EXPECT_EQ(song->getSamplesPtr(300), nullptr);
    EXPECT_EQ(song->getSamplesPtr(-1), nullptr);
    // A const reference selects the const overload, which has to follow the chain as well.
    const PelornInstruments& fixed = *song;
    EXPECT_EQ(fixed.getSamplesPtr(120), library->samples());
}

TEST_F(InstrumentsTest, DefaultVolumeTakesTheFirstAnswerOfTheRowMIDIOutAndTheSamples)
{
    // Library instrument 1 (song number 100): key 60 plays sample 11 at row volume 40.
    PelornInstrument& lib = (*library)[0];
    lib.keyMap.setKey(60, 60, 11);
    library->samples()[10].defaultVolume = 30;
    library->samples()[0].defaultVolume = 50; // the instrument's own sample
    // Slot 2 is instrument 3 below. Its sample has volume 20, but the cases expect 64, because
    // MIDI out answers before the sample is asked.
    PelornInstrument& midi = (*song)[2];
    midi.midiOut = 1;
    song->samples()[2].defaultVolume = 20;
    (*song)[3].keyMap.setKey(61, 61, 2000); // the last sample
    song->samples()[1999].defaultVolume = 12;

    // The row has no volume of its own yet, so the answer comes from sample 11. Once the next line
    // sets 40, the row comes first.
    EXPECT_EQ(song->getDefaultVolume(60, 100), 30) << "the key's sample";
    lib.keyMap.rows.cells[60].volume = 40;
    // Instruments count from 1 here. Key 61 on 100 still plays sample 1 and gives 50, key 61 on 4
    // plays sample 2000 and gives 12, and 263 is one past the library's last, so it gives -1.
    struct Case
    {
        int key, instrument, volume;
    } cases[] = {
        {60, 100, 40}, {126, 100, 50}, {127, 100, 50},    {-1, 100, 50},
        {61, 100, 50}, {200, 100, 50}, // outside the key map: the empty row
        {60, 3, 64},   {126, 3, 64},   {61, 4, 12},       {62, 4, 64},
        {0, 0, -1},    {60, 263, -1},  {60, 1000000, -1}, {60, -5, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(song->getDefaultVolume(c.key, c.instrument), c.volume) << c.key << " on " << c.instrument;
}

TEST_F(InstrumentsTest, AudibleWhenAMappedSampleHasFrames)
{
    // Instrument 5 plays sample 5 after clear.
    song->samples()[4].data.create(1, 16, 44100, 8);
    PelornInstrument& silent = (*song)[5];
    silent.keyMap.reset(0);
    silent.keyMap.setKey(40, 40, 30);
    silent.keyMap.regions[41][0] = {0, 127, 31};
    (*library)[20].keyMap.reset(1);
    (*library)[120].keyMap.reset(1);
    // Library slots 20 and 120 both map sample 1, which now has frames. The false answer for 120
    // below thus comes from its number, not from its content.
    library->samples()[0].data.create(1, 16, 44100, 8);
    EXPECT_TRUE(song->isAudible(4));
    EXPECT_TRUE(library->isAudible(20));
    EXPECT_FALSE(song->isAudible(5));
    EXPECT_FALSE(song->isAudible(6));
    // Index 30 is sample 31, which slot 5 reaches only through the region on key 41. A single
    // frame is enough.
    song->samples()[30].data.create(1, 16, 44100, 1);
    EXPECT_TRUE(song->isAudible(5));
    for (int i : {120, -1})
        EXPECT_FALSE(library->isAudible(i)) << i << " is past the fixed bound";
}

// A library that no song reaches holds no slots: numbers past the song's own answer the empty
// instrument and no sample, as a cleared library would play them; the first store gives the set
// its cleared slots, after which it numbers and plays like any other.
TEST_F(InstrumentsTest, ADeferredSetHoldsNoSlotsUntilItIsWritten)
{
    // Taken while the full library is still chained, as the value the deferred set has to match
    // below.
    const int clearedPanning = song->getDefaultPanning(60, 100);
    PelornInstruments deferred(163, 2000, true);
    song->chain = &deferred;
    EXPECT_EQ(deferred.count(), 0);
    EXPECT_EQ(deferred.sampleCount(), 0);
    EXPECT_TRUE(deferred.isEmpty());
    EXPECT_EQ(&song->at(99), &PelornInstruments::empty());
    EXPECT_EQ(song->getSamplesPtr(100), nullptr);
    EXPECT_EQ(song->find("PN"), -1);
    EXPECT_EQ(song->getDefaultPanning(60, 100), clearedPanning);

    PelornInstrument piano;
    code(piano, "PN");
    // Storing one instrument creates the full set of slots and samples, not just slot 4.
    deferred.store(4, piano);
    ASSERT_EQ(deferred.count(), 163);
    ASSERT_EQ(deferred.sampleCount(), 2000);
    EXPECT_EQ(song->find("PN"), 99 + 4);
    EXPECT_EQ(&song->at(99 + 4), &deferred[4]);
    EXPECT_EQ(song->getSamplesPtr(100), deferred.samples());
    // The neighbours of the stored slot must look like those of a set built with its slots, down
    // to the default sample of each.
    for (int i : {0, 5, 162}) {
        EXPECT_EQ(deferred[i].index, i);
        EXPECT_TRUE(deferred[i].isEmpty()) << i;
        EXPECT_EQ(deferred[i].keyMap.keySample(60), (*library)[i].keyMap.keySample(60)) << i;
    }
    EXPECT_EQ(deferred.samples()[1999].index, 1999u);

    // Once made, the slots stay: a second call keeps what was stored.
    deferred.materialise();
    EXPECT_EQ(song->find("PN"), 99 + 4);
}

} // namespace
