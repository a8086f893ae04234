// Whole-song restructuring: channels, patterns and the clean-up after imports.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/PelornModule.h"

using namespace Qx;

namespace {

// Holds a fresh song for each test and the shorthands to fill and inspect it. The writing helpers
// create tracks and cells as they go, while the reading ones are const and create nothing, so a
// check cannot turn an empty channel into a used one.
struct RestructureTest : ::testing::Test
{
    std::unique_ptr<PelornModule> song = std::make_unique<PelornModule>();

    // Marks a cell with its own channel number as pitch, so moves can be traced.
    void mark(int pattern, int channel, int row = 0)
    {
        PelornSubrow& cell = song->patterns[pattern].tracks[channel].cells[row];
        cell.pitch = int16_t(channel);
    }
    int pitchAt(int pattern, int channel, int row = 0) const
    {
        const PelornTrack* t = song->patterns[pattern].tracks.get(channel);
        const PelornSubrow* cell = t ? t->cell(row) : nullptr;
        // The result is -1 when the track or the cell is missing, so a moved-away mark and a track
        // that never existed look the same.
        return cell ? cell->pitch : -1;
    }
    void setLayers(int entry, std::vector<int> layers)
    {
        // Only the first layers are overwritten, so an entry that was longer keeps its tail. These
        // tests set each entry once on a fresh song.
        for (size_t i = 0; i < layers.size(); i++)
            song->order.entries[entry].layer[i] = layers[i];
        // The order's length has to be recomputed after writing entries directly.
        song->order.updateLength();
    }
    std::vector<int> layersOf(int entry) const
    {
        const PelornOrderEntry& e = song->order.entries[entry];
        // Copies only the layers in use, as counted by the entry itself.
        return std::vector<int>(e.layer, e.layer + e.layers());
    }
    // Gives pattern p a recognisable label (making it non-empty).
    void tag(int p) { song->patterns[p].label = "P" + std::to_string(p); }
};

TEST_F(RestructureTest, InsertChannelMovesTracksAndRecordsUp)
{
    // Channels 0 to 59 are filled, which leaves 60 to 63 free to give way.
    for (int ch = 0; ch < 60; ch++)
        mark(1, ch);
    std::strcpy(song->channels[9].name, "Channel 10");
    std::strcpy(song->channels[20].name, "Lead");
    song->channels[3].volume = 20;
    Annotation a;
    a.start.channel = 4;
    a.end.channel = 5;
    a.text = "moved";
    song->patterns[1].annotations.add(a);

    ASSERT_TRUE(song->insertChannel(3));
    EXPECT_EQ(pitchAt(1, 2), 2);
    EXPECT_EQ(pitchAt(1, 3), -1);
    // Each mark now sits one channel above its pitch, up to pitch 59 on channel 60.
    for (int ch = 4; ch <= 60; ch++)
        EXPECT_EQ(pitchAt(1, ch), ch - 1) << ch;
    // A track also stores its own channel number, which has to change along with its place.
    EXPECT_EQ(song->patterns[1].tracks.get(4)->channel, 4);
    EXPECT_EQ(song->patterns[1].annotations[0].start.channel, 5);
    // Default names follow the new position, so the record moved from 9 to 10 becomes "Channel
    // 11". A name given by the user, such as "Lead", moves unchanged.
    EXPECT_STREQ(song->channels[3].name, "Channel 4");
    EXPECT_EQ(song->channels[3].volume, 64);
    EXPECT_EQ(song->channels[4].volume, 20);
    EXPECT_STREQ(song->channels[10].name, "Channel 11");
    EXPECT_EQ(song->channels[10].index, 10);
    EXPECT_STREQ(song->channels[21].name, "Lead");
    // The map is indexed by the old channel and gives the new one: 3 went to 4, and the free
    // channel 63 was reused as the new channel 3.
    EXPECT_EQ(PelornTrackOrder::last_sort.channel[3], 4);
    EXPECT_EQ(PelornTrackOrder::last_sort.channel[63], 3);
}

TEST_F(RestructureTest, InsertChannelIntoAFullSongChangesNothing)
{
    for (int ch = 0; ch < 64; ch++)
        mark(ch % 3, ch);
    song->channels[5].volume = 7;
    // The message buffer is shared by the whole program, so it is emptied first to show that the
    // text comes from this call.
    lastErrorMsg[0] = 0;
    EXPECT_FALSE(song->insertChannel(0));
    EXPECT_STREQ(lastErrorMsg, "Error: No space for new track. Clear an existing track and retry.");
    for (int ch = 0; ch < 64; ch++)
        EXPECT_EQ(pitchAt(ch % 3, ch), ch);
    EXPECT_EQ(song->channels[5].volume, 7);
}

TEST_F(RestructureTest, InsertChannelBelowAFreeChannelKeepsRecordsWithTheirTracks)
{
    // Channel 63 and 10 hold content, 62 is the highest free channel: channels above it stay.
    mark(0, 63);
    mark(0, 10);
    song->channels[63].volume = 63;
    song->channels[10].volume = 10;
    song->channels[62].volume = 62;
    song->channels[0].slave = 11; // channel 10 counted from 1
    song->channels[1].slave = 63; // channel 62, the free one
    ASSERT_TRUE(song->insertChannel(5));
    EXPECT_EQ(pitchAt(0, 63), 63);
    // The record must stay with its track: channel 63 lies above the free channel and does not
    // move at all.
    EXPECT_EQ(song->channels[63].volume, 63);
    EXPECT_EQ(pitchAt(0, 11), 10);
    EXPECT_EQ(song->channels[11].volume, 10);
    // The new channel gets default values. The 62 stored in the free channel's record is discarded
    // and does not come along.
    EXPECT_EQ(song->channels[5].volume, 64);
    // Slaves are stored counted from 1, with 0 for none. The target moved from channel 10 to 11,
    // so 11 becomes 12.
    EXPECT_EQ(song->channels[0].slave, 12);
    // The target was the free channel that was used up, so the link is cleared rather than pointed
    // at the new channel.
    EXPECT_EQ(song->channels[1].slave, 0);
}

TEST_F(RestructureTest, InsertChannelAboveTheOnlyFreeChannelKeepsRecordsWithTheirTracks)
{
    // Only channel 2 is free: channels 3..10 close its gap and the new empty channel opens at 10.
    for (int ch = 0; ch < 64; ch++) {
        if (ch == 2) continue;
        mark(0, ch);
        // Volume and pitch both hold the old channel number, so comparing them later shows whether
        // record and track travelled together.
        song->channels[ch].volume = ch;
    }
    song->channels[0].slave = 6; // channel 5 counted from 1
    ASSERT_TRUE(song->insertChannel(10));
    EXPECT_EQ(pitchAt(0, 10), -1);
    EXPECT_EQ(song->channels[10].volume, 64);
    for (int ch = 0; ch < 64; ch++) {
        // Channel 10 is the new one. It has no mark, and its default volume was checked above.
        if (ch != 10) {
            EXPECT_EQ(song->channels[ch].volume, pitchAt(0, ch)) << ch;
        }
    }
    // Here the target moved down from channel 5 to 4, so the stored number falls from 6 to 5.
    EXPECT_EQ(song->channels[0].slave, 5);
    EXPECT_EQ(PelornTrackOrder::last_sort.channel[4], 3);
    EXPECT_EQ(PelornTrackOrder::last_sort.channel[2], 10);
}

TEST_F(RestructureTest, DeleteChannelRenumbersSlavesAndClearsTheLastRecord)
{
    mark(0, 5);
    mark(0, 6);
    song->channels[0].slave = 6; // channel 5 from 1
    song->channels[1].slave = 7;
    song->channels[2].slave = 3;
    song->channels[63].volume = 1;
    std::strcpy(song->channels[6].name, "Channel 7");
    song->deleteChannel(5);
    EXPECT_EQ(pitchAt(0, 5), 6);
    // The three slaves cover the cases: a link to the deleted channel is cleared, one above it
    // drops by one, and one below it stays.
    EXPECT_EQ(song->channels[0].slave, 0);
    EXPECT_EQ(song->channels[1].slave, 6);
    EXPECT_EQ(song->channels[2].slave, 3);
    EXPECT_STREQ(song->channels[5].name, "Channel 6");
    // The last record moves down to 62 with its volume of 1, and channel 63 is filled with a
    // default record.
    EXPECT_EQ(song->channels[62].volume, 1);
    EXPECT_EQ(song->channels[63].volume, 64);
    EXPECT_STREQ(song->channels[63].name, "Channel 64");
}

// The page's moves in one short hold leave the song as the moves under the caller's lock do:
// cells, track numbers, annotations, channel records and the map callers follow.
TEST(ChannelMovesInSteps, LeaveWhatTheWholeMovesLeave)
{
    struct Case
    {
        const char* name;
        bool insert;
        int channel;
        std::vector<int> empty; // channels that hold no cells
    };
    const Case cases[] = {
        {"insert, the last channel free", true, 3, {63}},
        {"insert above the only free channel", true, 10, {2}},
        {"insert below the free channel", true, 5, {62}},
        {"insert at the last channel", true, 63, {40}},
        {"insert into a full song", true, 0, {}},
        {"delete", false, 5, {63}},
        {"delete the first channel", false, 0, {}},
        {"delete the last channel", false, 63, {}},
    };
    // Builds the same song for every call with the same case, so two copies can be changed
    // separately and then compared.
    auto make = [](const Case& c) {
        // Pitches combine channel, pattern and row, so channel 5 in pattern 1 at row 7 holds 5 +
        // 64 + 7 = 76. The largest, 198, fits easily in 16 bits.
        auto song = std::make_unique<PelornModule>();
        for (int p = 0; p < 3; ++p)
            for (int ch = 0; ch < 64; ++ch)
                if (std::find(c.empty.begin(), c.empty.end(), ch) == c.empty.end())
                    for (int r : {0, 7})
                        song->patterns[p].tracks[ch].cells[r].pitch = int16_t(ch + 64 * p + r);
        for (int ch = 0; ch < 64; ch += 5)
            song->channels[ch].volume = ch;
        std::strcpy(song->channels[21].name, "Lead");
        song->channels[0].slave = 6;
        song->channels[1].slave = 63;
        song->channels[20].polyphony = 2;
        // Settles the group masters after the polyphony was set by hand, so both ways of moving
        // start from a consistent song.
        song->normaliseGroups();
        for (int p : {0, 2}) {
            Annotation a;
            a.start = Position{int16_t(4 + p), 0, 0, 2, 0};
            a.end = Position{int16_t(12 + p), 0, 0, 9, 0};
            a.text = "span";
            song->patterns[p].annotations.add(a);
            // The second annotation lies wholly on the channel being inserted or deleted, while
            // the first spans several channels.
            a.start.channel = a.end.channel = int16_t(c.channel);
            a.start.row = 20;
            a.text = "on the channel";
            song->patterns[p].annotations.add(a);
        }
        return song;
    };
    // Turns the song into lines of text, so one comparison covers cells, track numbers,
    // annotations, their changed flags and the channel records, and a failure prints the
    // difference.
    auto describe = [](const PelornModule& song) {
        std::vector<std::string> out;
        for (int p = 0; p < 3; ++p) {
            for (int ch = 0; ch < 64; ++ch) {
                const PelornTrack* t = song.patterns[p].tracks.get(ch);
                std::string line = std::to_string(p) + "/" + std::to_string(ch) + ":";
                // A wrong track number is printed only when it differs from the track's place,
                // which makes any mismatch stand out.
                if (t && t->channel != ch) line += " numbered " + std::to_string(t->channel);
                for (int r : {0, 7})
                    if (const PelornSubrow* cell = t ? t->cell(r) : nullptr)
                        line += " " + std::to_string(cell->pitch);
                out.push_back(line);
            }
            for (const Annotation& a : song.patterns[p].annotations)
                out.push_back(std::to_string(a.start.channel) + "-" + std::to_string(a.end.channel) + " " +
                              a.text);
            out.push_back("changed " + std::to_string(song.patterns[p].annotations.hasChanged()));
        }
        for (const Channel& c : song.channels)
            out.push_back(std::to_string(c.index) + " " + c.name + " " + std::to_string(c.volume) + " " +
                          std::to_string(c.slave) + " " + std::to_string(c.master) + " " +
                          std::to_string(c.polyphony));
        return out;
    };
    for (const Case& c : cases) {
        const auto whole = make(c);
        const auto steps = make(c);
        bool wholeDone = true, stepsDone = true;
        std::vector<int> wholeMap, stepsMap;
        if (c.insert) {
            wholeDone = whole->insertChannel(c.channel);
            // The map is static and the next move overwrites it, so it is copied before the second
            // song is touched. For deletions both copies stay empty and compare equal.
            wholeMap.assign(PelornTrackOrder::last_sort.channel, PelornTrackOrder::last_sort.channel + 64);
            stepsDone = steps->insertChannelInSteps(c.channel);
            stepsMap.assign(PelornTrackOrder::last_sort.channel, PelornTrackOrder::last_sort.channel + 64);
        } else {
            whole->deleteChannel(c.channel);
            steps->deleteChannelInSteps(c.channel);
        }
        EXPECT_EQ(stepsDone, wholeDone) << c.name;
        EXPECT_EQ(stepsMap, wholeMap) << c.name;
        EXPECT_EQ(describe(*steps), describe(*whole)) << c.name;
        if (c.insert && !stepsDone) {
            // A refused insert must leave the song as it was built, so it is compared with a fresh
            // one.
            EXPECT_EQ(describe(*steps), describe(*make(c))) << c.name;
        }
    }
}

TEST_F(RestructureTest, GroupsAreCutAtTheLastChannel)
{
    struct Case
    {
        const char* what;
        int before; // the record that lands on channel 62
        void (*op)(PelornModule&);
    };
    // Inserting at 0 pushes record 61 up to 62, and deleting 0 pulls record 63 down to 62, so both
    // cases end with the group starting at the same channel.
    const Case cases[] = {
        {"insert", 61, [](PelornModule& s) { s.insertChannel(0); }},
        {"delete", 63, [](PelornModule& s) { s.deleteChannel(0); }},
    };
    for (const Case& c : cases) {
        auto s = std::make_unique<PelornModule>();
        s->channels[c.before].polyphony = 4;
        c.op(*s);
        // A group of 4 starting at channel 62 would need channels up to 65. Only 62 and 63 exist,
        // so it is cut to 2, with 62 as master of both.
        EXPECT_EQ(s->channels[62].polyphony, 2) << c.what;
        EXPECT_EQ(s->channels[62].master, 62) << c.what;
        EXPECT_EQ(s->channels[63].master, 62) << c.what;
        EXPECT_EQ(s->channels[63].polyphony, 1) << c.what;
    }
}

TEST_F(RestructureTest, CopyChannelCopiesRecordAndCells)
{
    mark(2, 1, 4);
    song->patterns[2].tracks[7].cells[9].pitch = 99;
    song->patterns[2].tracks[7].envelope.add({3, 4, 0});
    std::strcpy(song->channels[1].name, "Bass");
    song->copyChannel(1, 7);
    EXPECT_STREQ(song->channels[7].name, "Bass");
    // The copied record keeps the index of its destination.
    EXPECT_EQ(song->channels[7].index, 7);
    EXPECT_EQ(pitchAt(2, 7, 4), 1);
    // The copy replaces the target track and does not merge with it: the old cell at row 9 and the
    // envelope are both gone.
    EXPECT_EQ(pitchAt(2, 7, 9), -1);
    EXPECT_TRUE(song->patterns[2].tracks[7].envelope.empty());
    // Where channel 1 has no track, channel 7's track is emptied but still spans its pattern.
    song->patterns[4].tracks[7].cells[2].pitch = 5;
    song->copyChannel(1, 7);
    EXPECT_EQ(pitchAt(4, 7, 2), -1);
    EXPECT_EQ(song->patterns[4].tracks[7].rows(), song->patterns[4].length());
}

TEST_F(RestructureTest, DeletePatternRemovesItFromTheOrder)
{
    for (int p : {2, 4, 7})
        tag(p);
    setLayers(0, {4});
    setLayers(1, {2, 4, 7});
    setLayers(2, {4, 4});
    song->deletePattern(4);
    EXPECT_EQ(song->order.length, 2);
    // The first entry held only the deleted pattern and drops out, so the next one moves to its
    // place. In it layer 4 is gone and 7 has become 6.
    EXPECT_EQ(layersOf(0), (std::vector<int>{2, 6}));
    EXPECT_EQ(layersOf(1), (std::vector<int>{199}));
    EXPECT_EQ(layersOf(2), std::vector<int>{});
    EXPECT_EQ(song->patterns[6].label, "P7");
    // The slot that opens at the end is an empty pattern carrying its own number 199.
    EXPECT_TRUE(song->patterns[199].isEmpty(false));
    EXPECT_EQ(song->patterns[199].index, 199);
    // This map too goes from old to new number: the deleted pattern went to the end, and 7 closed
    // up to 6.
    EXPECT_EQ(PelornPatternOrder::last_sort[4], 199);
    EXPECT_EQ(PelornPatternOrder::last_sort[7], 6);
}

TEST_F(RestructureTest, InsertPatternOpensAGap)
{
    for (int p : {9, 10, 50, 198})
        tag(p);
    setLayers(0, {9, 10});
    setLayers(1, {198});
    // Pattern 199 is empty and can be given up, so 198 has room to move into it.
    ASSERT_TRUE(song->insertPattern(10));
    EXPECT_EQ(song->patterns[9].label, "P9");
    EXPECT_TRUE(song->patterns[10].isEmpty(false));
    EXPECT_EQ(song->patterns[11].label, "P10");
    EXPECT_EQ(song->patterns[51].label, "P50");
    EXPECT_EQ(song->patterns[199].label, "P198");
    // Layers follow their patterns: 9 lies below the gap and stays, 10 becomes 11.
    EXPECT_EQ(layersOf(0), (std::vector<int>{9, 11}));
    EXPECT_EQ(layersOf(1), (std::vector<int>{199}));
    for (int i = 0; i < PelornModule::kPatterns; i++)
        EXPECT_EQ(song->patterns[i].index, i);
}

TEST_F(RestructureTest, PatternsOpenedAndClosedFollowTheSongsOwnRowsPerQuarter)
{
    song->clear(120.0, 6.0, 8);
    tag(10);
    auto other = std::make_unique<PelornModule>(); // sets the process-wide defaults for 4
    ASSERT_TRUE(song->insertPattern(5));
    EXPECT_EQ(song->patterns[11].label, "P10");
    song->deletePattern(11);
    // Pattern 5 was opened by the insert and 199 by the delete, so both ways of making a new
    // pattern are covered. With 8 rows per quarter the minor step is 8, the major step 4 * 8 = 32
    // and the length 4 * 32 = 128.
    for (int p : {5, 199}) {
        EXPECT_EQ(song->patterns[p].length(), 128) << p;
        EXPECT_EQ(song->patterns[p].majorStep, 32) << p;
        EXPECT_EQ(song->patterns[p].minorStep, 8) << p;
    }
    // The labelled pattern had moved from 10 to 11 and was then deleted, and the new empty
    // patterns do not count as content.
    EXPECT_TRUE(song->isEmpty());
}

TEST_F(RestructureTest, InsertPatternIntoAFullSongIsRefused)
{
    // A label alone makes a pattern count as used, so no slot is left to give up.
    for (int p = 0; p < PelornModule::kPatterns; p++)
        tag(p);
    EXPECT_FALSE(song->insertPattern(0));
    EXPECT_STREQ(lastErrorMsg, "Error: No space for new pattern. Delete an existing pattern and retry.");
    EXPECT_EQ(song->patterns[0].label, "P0");
    EXPECT_EQ(song->patterns[199].label, "P199");
}

TEST_F(RestructureTest, ReorderNumbersPatternsByFirstUse)
{
    for (int p : {0, 1, 2, 5})
        tag(p);
    setLayers(0, {5});
    setLayers(1, {2});
    setLayers(2, {5});
    setLayers(3, {0});
    // Patterns are numbered in the order the song first plays them: 5, 2, 0. The second use of 5
    // takes no new number, and the unused pattern 1 follows behind them.
    song->reorder();
    EXPECT_EQ(song->patterns[0].label, "P5");
    EXPECT_EQ(song->patterns[1].label, "P2");
    EXPECT_EQ(song->patterns[2].label, "P0");
    EXPECT_EQ(song->patterns[3].label, "P1");
    EXPECT_EQ(layersOf(0), std::vector<int>{0});
    EXPECT_EQ(layersOf(1), std::vector<int>{1});
    EXPECT_EQ(layersOf(2), std::vector<int>{0});
    EXPECT_EQ(layersOf(3), std::vector<int>{2});
}

TEST_F(RestructureTest, SortPatternsRefusesAnythingButAPermutation)
{
    tag(0);
    PelornPatternOrder order;
    for (int i = 0; i < 200; i++)
        order[i] = i;
    order[0] = 1; // two patterns would take number 1
    song->sortPatterns(order);
    EXPECT_EQ(song->patterns[0].label, "P0");
    // With this change the order swaps 0 and 1 and leaves the rest in place, so it is a
    // permutation and gets accepted.
    order[1] = 0;
    setLayers(0, {1, 0});
    song->sortPatterns(order);
    EXPECT_EQ(song->patterns[1].label, "P0");
    EXPECT_EQ(layersOf(0), (std::vector<int>{0, 1}));
}

TEST_F(RestructureTest, StripObsoleteEffectsTurnsBareInstrumentsIntoDittoAndOff)
{
    PelornTrack& t = song->patterns[0].tracks[0];
    auto set = [&](int row, int pitch, int instrument, char type = '.', const char* parameter = "00") {
        PelornSubrow& cell = t.cells[row];
        cell.pitch = int16_t(pitch);
        cell.instrument.number = uint16_t(instrument);
        cell.type = type;
        // Three bytes are the two parameter characters and the terminator, which the string
        // comparisons below rely on.
        std::memcpy(cell.parameter, parameter, 3);
    };
    set(0, 48, 1);
    set(1, -1, 1);
    set(2, -1, 1);
    set(3, -1, 2);
    struct Effect
    {
        char type;
        const char* parameter;
        char wantType;
        const char* wantParameter;
    };
    // The rows share one track and are handled in sequence, so their order matters. T becomes '@':
    // values from hex 20 up stay, 05 turns into "-5" and 1F into "+F". A 00 repeats the last slide
    // of its own kind, if there was one. Of the S effects, only 3A, B2 and E4 stay.
    const Effect effects[] = {
        {'T', "7D", '@', "7D"},
        {'T', "20", '@', "20"},
        {'T', "05", '@', "-5"},
        {'T', "1F", '@', "+F"},
        {'T', "00", '@', "+F"} /* the track's last slide */,
        {'V', "40", '=', "40"},
        {'W', "00", '~', "00"} /* no slide before it */,
        {'W', "0F", '~', "0F"},
        {'W', "00", '~', "0F"} /* the track's last slide */,
        {'S', "0A", '.', "00"},
        {'S', "13", '.', "00"},
        {'S', "2F", '.', "00"},
        {'S', "61", '.', "00"},
        {'S', "91", '.', "00"},
        {'S', "E4", 'S', "E4"},
        {'S', "F0", '.', "00"},
        {'S', "..", '.', "00"},
        {'S', "3A", 'S', "3A"},
        {'S', "B2", 'S', "B2"},
        {'D', "0F", 'D', "0F"},
    };
    // The effects start at row 10, apart from the bare instruments on rows 0 to 3. They carry a
    // pitch and no instrument, so that rule does not touch them.
    const int first = 10;
    for (int i = 0; i < int(std::size(effects)); i++)
        set(first + i, 60, 0, effects[i].type, effects[i].parameter);

    song->stripObsoleteEffects();
    struct Want
    {
        int pitch, instrument;
    };
    // A note with an instrument is kept. The first bare instrument after it becomes pitch 125, and
    // the next ones 127, whether or not the instrument changes. The instrument number is removed
    // in each of these cases.
    const Want want[] = {{48, 1}, {125, 0}, {127, 0}, {127, 0}};
    for (int r = 0; r < 4; r++) {
        const PelornSubrow* cell = song->patterns[0].tracks[0].cell(r);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->pitch, want[r].pitch) << r;
        EXPECT_EQ(cell->instrument.number, want[r].instrument) << r;
    }
    for (int i = 0; i < int(std::size(effects)); i++) {
        const PelornSubrow* cell = song->patterns[0].tracks[0].cell(first + i);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->type, effects[i].wantType) << effects[i].type << effects[i].parameter;
        EXPECT_STREQ(cell->parameter, effects[i].wantParameter) << effects[i].type << effects[i].parameter;
    }
}

TEST_F(RestructureTest, StripMIDIEffectsClearsDigitEffectsAndAddsDitto)
{
    PelornTrack& t = song->patterns[3].tracks[2];
    PelornSubrow& a = t.cells[0];
    a.pitch = 60;
    a.type = '3';
    std::memcpy(a.parameter, "40", 3);
    PelornSubrow& b = t.cells[1];
    b.pitch = 60;
    b.type = 'D';
    std::memcpy(b.parameter, "40", 3);
    t.cells[2].instrument.number = 4;
    song->stripMIDIEffects();
    // The track is looked up again after the call instead of relying on the references taken
    // before it.
    const PelornTrack* after = song->patterns[3].tracks.get(2);
    ASSERT_NE(after, nullptr);
    const PelornSubrow& first = *after->cell(0);
    const PelornSubrow& second = *after->cell(1);
    // Only the effect with a digit as its type is cleared. The letter effect on the next row
    // stays.
    EXPECT_EQ(first.type, '.');
    EXPECT_STREQ(first.parameter, "00");
    EXPECT_EQ(second.type, 'D');
    // The bare instrument on row 2 is given pitch 125, as in the test above.
    EXPECT_EQ(after->cell(2)->pitch, 125);
}

TEST_F(RestructureTest, OptimiseClearsWhatNothingUses)
{
    // At once under the caller's hold, and in the song's own short holds.
    for (void (PelornModule::*optimise)(bool) : {&PelornModule::optimise, &PelornModule::optimiseInSteps}) {
        // Each way of optimising needs its own song, because the first run has already cleared
        // things.
        song = std::make_unique<PelornModule>();
        auto& set = song->instruments;
        std::strcpy(set[0].label, "01");
        set[0].setName("used");
        std::strcpy(set[1].label, "02");
        set[1].setName("unused");
        // The key map counts samples from 1, so 30 stands for samples()[29]. No key refers to
        // samples()[1500], which makes it the unused one.
        set[0].keyMap.setKey(5, 5, 30);
        set.samples()[29].data.create(1, 16, 44100, 4);
        set.samples()[1500].data.create(1, 16, 44100, 4);
        // Instrument numbers in cells count from 1 as well, so this uses set[0] and leaves set[1]
        // unused.
        song->patterns[0].tracks[0].cells[0].instrument.number = 1;

        ((*song).*optimise)(true);
        // With true, only the unused sample goes and the unused instrument stays. The call with
        // false below clears the instrument too.
        EXPECT_FALSE(set[1].isEmpty());
        EXPECT_FALSE(set.samples()[29].isEmpty());
        EXPECT_TRUE(set.samples()[1500].isEmpty());
        EXPECT_TRUE(set.samples()[1500].data.data.empty()) << "its sound data freed";

        ((*song).*optimise)(false);
        EXPECT_FALSE(set[0].isEmpty());
        EXPECT_TRUE(set[1].isEmpty());
        EXPECT_FALSE(set.samples()[29].isEmpty());
    }
}

TEST_F(RestructureTest, DataSizeCountsFieldsOfRowsAndTheirExtras)
{
    PelornRow& row = song->patterns[0].tracks[0].cells[0];
    row.pitch = 60;
    row.volume = 40;
    row.getSubrow(1).panning = 3;
    song->patterns[4].tracks[9].cells[7].instrument.number = 2;
    // The four are pitch and volume of the row, panning of its subrow, and the instrument in
    // pattern 4. Each filled field counts once, and subrows are included.
    EXPECT_EQ(song->getDataSize(), 4.0);
}

} // namespace
