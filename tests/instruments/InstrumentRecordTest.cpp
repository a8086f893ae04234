// The instrument record: emptiness, copies, the single-sample map, copying into a song, look-ups.
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "base/SharedObject.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"
#include "model/PelornModule.h"
#include "tests/support/AllocCounter.h"

using namespace Qx;

namespace {

// Instrument 5 with its default label and otherwise cleared.
PelornInstrument labelled()
{
    PelornInstrument in;
    in.index = 5;
    in.clear();
    // The default label is the index plus one in two digits, so index 5 gives "06". With no label
    // at all the record would count as empty whatever else it holds.
    std::strcpy(in.label, "06");
    return in;
}

TEST(InstrumentRecord, ClearLeavesAnEmptyRecordWithEveryKeyOnItsOwnSample)
{
    PelornInstrument in;
    in.index = 7;
    in.setName("Piano");
    std::strcpy(in.label, "XY");
    in.globalVolume = 3;
    in.keyMap.regions[3][0] = {0, 64, 9};
    in.clear();
    EXPECT_EQ(in.label[0], 0);
    EXPECT_TRUE(in.isEmpty());
    // clear() keeps the index and builds the key map from it, so with index 7 each key plays
    // sample 8 at its own pitch.
    EXPECT_EQ(in.index, 7);
    for (int k = 0; k < PelornKeyMap::kKeys; k++) {
        EXPECT_EQ(in.keyMap.row(k).pitch, k);
        EXPECT_EQ(in.keyMap.keySample(k), 8);
    }
    EXPECT_FALSE(in.keyMap.hasRegions());
    EXPECT_EQ(in.midiPortName, "(Plugin Host)");
    EXPECT_EQ(in.category, "User Instruments");
    // The default bend range is 6, and 8192 * 6 / (12 * ln 2) is about 5909.28.
    EXPECT_NEAR(in.pitchBendFactor, 5909.2789, 1e-4);

    // Whatever else it holds, no label means empty.
    in.cutoff = 5;
    EXPECT_TRUE(in.isEmpty());
}

TEST(InstrumentRecord, EverySettingButFilterVelocityAndPortNameCounts)
{
    PelornInstrument in = labelled();
    EXPECT_TRUE(in.isEmpty());
    // These two settings are the exceptions: changing them leaves the record empty. Any single
    // change in the list below must make it count as used.
    in.filterVelocity = 30;
    in.midiPortName = "Elsewhere";
    EXPECT_TRUE(in.isEmpty());

    const std::function<void(PelornInstrument&)> changes[] = {
        [](PelornInstrument& i) { std::strcpy(i.label, "07"); },
        [](PelornInstrument& i) { i.setName("A"); },
        [](PelornInstrument& i) {
            i.keyMap.regions[10][0] = {0, 30, 6};
        },
        [](PelornInstrument& i) { i.keyMap.rows.cells[30].volume = 10; },
        [](PelornInstrument& i) { i.globalVolume = 63; },
        [](PelornInstrument& i) { i.pitchCentre = 61; },
        [](PelornInstrument& i) { i.midiEffects[3] = 4; },
        [](PelornInstrument& i) { i.cutoff = 100; },
        [](PelornInstrument& i) { i.envelopes[2].insertNode(10, 5, 0); },
        [](PelornInstrument& i) { i.envelopes[1].sustain.type = 1; },
        [](PelornInstrument& i) { i.colour = 0xFF0000FFu; },
        [](PelornInstrument& i) { i.duplicateAction = 1; },
        [](PelornInstrument& i) { i.midiBankLSB = 0; },
        [](PelornInstrument& i) { i.range = 1; },
    };
    int n = 0;
    for (const auto& change : changes) {
        // A new record for each change, so that one change alone has to be enough.
        PelornInstrument in = labelled();
        change(in);
        EXPECT_FALSE(in.isEmpty()) << "change " << n;
        n++;
    }
}

TEST(InstrumentRecord, CopyTakesAllButIndexAndOwnNumberLabel)
{
    PelornInstrument source = labelled();
    source.setName("Strings");
    // Not the default range, so that the copy has to take over the derived factor as well as the
    // range.
    source.setPitchBendRange(12);
    source.keyMap.setKey(40, 52, 3);
    source.envelopes[0].insertNode(0, 10, 0);
    source.envelopes[0].insertNode(20, 30, 0);
    source.midiEffects[9] = 1;

    PelornInstrument copy;
    copy.index = 2;
    copy.clear();
    copy = source;
    // The target keeps its own place. A label that only repeats the source's slot number would be
    // wrong there, so it is dropped, while a label such as "DR" is copied.
    EXPECT_EQ(copy.index, 2);
    EXPECT_EQ(copy.label[0], 0) << "the source's label was its own number";
    EXPECT_EQ(copy.trimmedName(), "Strings");
    EXPECT_DOUBLE_EQ(copy.pitchBendFactor, 8192.0 * 12 / (12 * std::log(2.0)));
    EXPECT_EQ(copy.keyMap.row(40).pitch, 52);
    EXPECT_EQ(copy.keyMap.keySample(40), 3);
    EXPECT_TRUE(copy.envelopes[0] == source.envelopes[0]);
    // The slope comes from the two nodes set above: from 10 to 30 over 20 steps is 1.
    EXPECT_FLOAT_EQ(copy.envelopes[0].nodes[1].slope, 1.0f);
    EXPECT_EQ(copy.midiEffects[9], 1);

    std::strcpy(source.label, "DR");
    copy = source;
    EXPECT_STREQ(copy.label, "DR");
}

TEST(InstrumentRecord, ExchangeMovesEverythingButTheIndexWithoutAllocating)
{
    PelornInstrument a = labelled(), b;
    b.index = 8;
    b.clear();
    std::strcpy(b.label, "09");
    a.setName("Strings");
    // Long enough that a copy would need heap memory, while exchanging two strings does not. A
    // hidden copy would therefore be noticed by the allocation check.
    a.category = "a category long enough to live on the heap, not in the string";
    a.midiPortName = "a port name long enough to live on the heap as well";
    for (int key = 0; key < PelornKeyMap::kKeys; ++key)
        a.keyMap.setKey(key, key, 1 + key % 3);
    a.keyMap.regions[10][0] = {0, 30, 2};
    for (auto& e : a.envelopes)
        e.insertNode(500, 20, 5);
    a.midiEffects[9] = 1;
    // Taken before the allocation check begins, since this copy itself allocates.
    PelornInstrument before(a);

    {
        // The inner braces end the check right after the exchange, so the comparisons below are
        // free to allocate.
        QxTest::NoAllocScope scope("exchange");
        a.exchange(b);
    }
    EXPECT_EQ(a.index, 5);
    EXPECT_EQ(b.index, 8);
    EXPECT_EQ(b.trimmedName(), "Strings");
    EXPECT_TRUE(b.keyMap == before.keyMap);
    EXPECT_EQ(b.category, before.category);
    EXPECT_EQ(b.midiPortName, before.midiPortName);
    for (int e = 0; e < 4; ++e)
        EXPECT_TRUE(b.envelopes[e] == before.envelopes[e]) << e;
    EXPECT_EQ(b.midiEffects[9], 1);
    EXPECT_EQ(a.trimmedName(), "");
    // Labels that were their slot's number follow the slot; others move.
    EXPECT_STREQ(b.label, "09");
    EXPECT_STREQ(a.label, "06");
    // "DR" is not the number of a's slot, so this label moves to b with the rest.
    std::strcpy(a.label, "DR");
    a.exchange(b);
    EXPECT_STREQ(b.label, "DR");
}

TEST(InstrumentRecord, PitchBendRangeSetsTheFactor)
{
    PelornInstrument in;
    EXPECT_NEAR(in.pitchBendFactor, 5909.2789, 1e-4);
    in.setPitchBendRange(12);
    EXPECT_DOUBLE_EQ(in.pitchBendFactor, 8192.0 * 12 / (12 * std::log(2.0)));
    in.setPitchBendRange(0);
    // A range of 0 is stored, but the factor stays as it was for 12. A factor of 0 would come from
    // the formula otherwise.
    EXPECT_EQ(in.midiPitchBend, 0);
    EXPECT_DOUBLE_EQ(in.pitchBendFactor, 8192.0 * 12 / (12 * std::log(2.0)));
}

TEST(InstrumentRecord, SingleSampleMapPlaysThatSampleEverywhere)
{
    auto samples = std::make_unique<PelornSample[]>(20);
    // Sample numbers in the key map start at 1, so the sample with index 11 is played as number
    // 12. The region set below has to disappear as well.
    samples[11].index = 11;
    PelornInstrument in;
    in.keyMap.regions[0][0] = {0, 20, 4};
    in = samples[11];
    for (int k = 0; k < PelornKeyMap::kKeys; k++) {
        EXPECT_EQ(in.keyMap.row(k).pitch, k);
        EXPECT_EQ(in.keyMap.keySample(k), 12);
    }
    EXPECT_FALSE(in.keyMap.hasRegions());
}

TEST(InstrumentRecord, SampleMapListsEachSampleByFirstUse)
{
    PelornInstrument in;
    // With sample 0 on every key nothing is in use, so only the entries set below can appear in
    // the map.
    in.keyMap.reset(0);
    in.keyMap.setKey(5, 5, 9);
    in.keyMap.regions[2][0] = {0, 10, 4};
    in.keyMap.regions[2][1] = {11, 64, 9};
    in.keyMap.regions[3][0] = {0, 64, 2};
    in.keyMap.regions[3][2] = {0, 64, 50}; // after an empty slot: not in use
    std::map<int, int> map;
    in.getSampleMap(map);
    // Maps each sample number to its place by first use. Key 2 comes first with samples 4 and 9,
    // then key 3 with sample 2. Key 5 plays 9 again and adds nothing.
    const std::map<int, int> expected = {{2, 2}, {4, 0}, {9, 1}};
    EXPECT_EQ(map, expected);
}

TEST(InstrumentRecord, ChannelOverrideDecidesTheInstrument)
{
    PelornSubrow cell;
    cell.instrument.number = 7;
    EXPECT_EQ(PelornInstrument::at(5, cell), 7) << "no shared object";
    // The function answers 12 for channel 5 and 0 for the others. 0 means no override, so the
    // number in the cell is used.
    SharedObject::install({nullptr, nullptr, [](int channel) { return channel == 5 ? 12 : 0; }});
    EXPECT_EQ(PelornInstrument::at(5, cell), 12);
    EXPECT_EQ(PelornInstrument::at(6, cell), 7);
    // 64 and -1 show that a channel outside the valid ones also falls back to the cell.
    EXPECT_EQ(PelornInstrument::at(64, cell), 7);
    EXPECT_EQ(PelornInstrument::at(-1, cell), 7);
    // The shared object outlives this test, so it is emptied again to keep the override out of the
    // tests that follow.
    SharedObject::install({});
}

TEST(InstrumentRecord, CorrectSampleName)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {{"lower/word  ", "Lower_word"}, {"", ""}, {"a/b/c", "A_b_c"}, {"   ", ""}};
    for (const auto& c : cases) {
        // The name is changed in place, so it needs a writable buffer; a string literal must not
        // be modified.
        char text[32];
        std::strcpy(text, c.in);
        PelornInstrument::CorrectSampleName(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
    PelornInstrument::CorrectSampleName(nullptr);
}

// ---- copying into a song ------------------------------------------------------------------------

struct CopyIntoSong : ::testing::Test
{
    std::unique_ptr<PelornModule> song = std::make_unique<PelornModule>();
    std::unique_ptr<PelornSample[]> sources = std::make_unique<PelornSample[]>(4);
    PelornInstrument source;

    void SetUp() override
    {
        sources[0].setName("one");
        sources[1].setName("two");
        source.index = 3;
        source.clear();
        source.keyMap.reset(1);
        source.keyMap.setKey(60, 60, 2);
        // Key 61 has no sample of its own and reaches samples 2 and 1 through regions only, so the
        // renumbering has to cover the regions too.
        source.keyMap.setKey(61, 61, 0);
        source.keyMap.regions[61][0] = {0, 30, 2};
        source.keyMap.regions[61][1] = {31, 64, 1};
        // With the first slot taken, new samples get numbers from 2 up. Old and new numbers
        // overlap: 1 becomes 2 and 2 becomes 3.
        song->instruments.samples()[0].setName("taken");
    }
};

TEST_F(CopyIntoSong, RenumbersEverySampleOnce)
{
    PelornInstrument& target = song->instruments[3];
    // The result is the number of samples copied. Had the renumbering been applied twice to a key,
    // source sample 1 would end as 3 instead of 2.
    EXPECT_EQ(target.load(source, sources.get(), song.get()), 2);
    for (int k = 0; k < PelornKeyMap::kKeys; k++) {
        if (k == 61) continue;
        EXPECT_EQ(target.keyMap.keySample(k), k == 60 ? 3 : 2) << k;
    }
    EXPECT_EQ(target.keyMap.regions[61][0].sample, 3);
    EXPECT_EQ(target.keyMap.regions[61][1].sample, 2);
    EXPECT_EQ(song->instruments.samples()[1].trimmedName(), "one");
    EXPECT_EQ(song->instruments.samples()[2].trimmedName(), "two");
}

TEST_F(CopyIntoSong, EmptySourceSampleIsMarkedUsed)
{
    sources[1].reset();
    PelornInstrument& target = song->instruments[3];
    EXPECT_EQ(target.load(source, sources.get(), song.get()), 2);
    // The mark gives the slot a name, so it no longer counts as empty and cannot be handed out for
    // another sample. Index 3 is shown as Instrument 4.
    EXPECT_EQ(song->instruments.samples()[2].trimmedName(), "(used by Instrument 4)");
    EXPECT_FALSE(song->instruments.samples()[2].isEmpty());
}

TEST_F(CopyIntoSong, FullSongKeepsTheRenumberingSoFar)
{
    PelornSample* slots = song->instruments.samples();
    // Leaves a single free slot, index 1. Source sample 1 takes it and becomes number 2, and there
    // is no room for the second sample.
    for (int i = 0; i < song->instruments.sampleCount(); i++)
        if (i != 1) slots[i].setName("taken");
    PelornInstrument& target = song->instruments[3];
    EXPECT_EQ(target.load(source, sources.get(), song.get()), 1);
    EXPECT_EQ(target.keyMap.keySample(0), 2);
    EXPECT_EQ(target.keyMap.keySample(60), 2) << "sample 2 found no slot and kept its number";
    EXPECT_TRUE(song->lock(0));
    song->unlock();
}

TEST_F(CopyIntoSong, WaitsForTheSongLockThenGivesUp)
{
    // held tells the test that the other thread has the lock, and release tells that thread to let
    // go. Without the first, load() could get the lock before the holder does.
    std::promise<void> held, release;
    std::thread holder([&] {
        song->lock(kLockForever);
        held.set_value();
        release.get_future().wait();
        song->unlock();
    });
    held.get_future().wait();
    const auto start = std::chrono::steady_clock::now();
    // 0 means that nothing was copied. The holder still has the lock, so load() has to wait its
    // full time, at least a second, before it gives up.
    EXPECT_EQ(song->instruments[3].load(source, sources.get(), song.get()), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    release.set_value();
    // Once the holder has ended the lock is free for certain, so the same call must now succeed
    // without a race.
    holder.join();
    EXPECT_EQ(song->instruments[3].load(source, sources.get(), song.get()), 2);
    // Released after success: another thread can take it at once.
    std::thread other([&] {
        EXPECT_TRUE(song->lock(0));
        song->unlock();
    });
    other.join();
}

} // namespace
