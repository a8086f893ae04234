// Rows inserted and removed along a song timeline, across pattern boundaries.
#include "engine/PelornPlaylist.h"
#include "model/PelornModule.h"
#include "model/PelornSelection.h"

#include <gtest/gtest.h>

#include <memory>

using Qx::PelornModule;
using Qx::PelornPlaylist;

namespace {

// Three 16-row patterns in order 0, 1, 2, unrolled; channels 0 and 63 of every row carry a pitch
// that names it.
class PlaylistMove : public ::testing::Test
{
protected:
    // Fills 48 slots whose channel 0 pitch equals the slot number, while channel 63 carries 60
    // more. The selection covers rows 8 to 11 of pattern 1, which are slots 24 to 27.
    PlaylistMove()
    {
        song->order.reset();
        for (int o = 0; o < 3; ++o) {
            song->order.entries[o].layer[0] = o;
            song->patterns[o].setLength(16);
            for (int r = 0; r < 16; ++r) {
                song->patterns[o].tracks[0].cells[r].pitch = int16_t(o * 16 + r);
                song->patterns[o].tracks[63].cells[r].pitch = int16_t(o * 16 + r + 60);
                timeline.slots[timeline.length++] = PelornPlaylist::Slot{uint16_t(o), uint16_t(r), 6.0};
            }
        }
        song->order.length = 3;
        selection.active = 1;
        selection.start.channel = 0;
        selection.end.channel = 63;
        selection.start.row = 8;
        selection.end.row = 11;
        selection.pattern = &song->patterns[1];
        selection.song = song.get();
    }

    // The pitch on a channel at a timeline slot; -1 for an empty cell.
    int pitchAt(int slot, int channel) const
    {
        // Resolves the slot as playback order does: source picks the order entry, and its layer 0
        // names the pattern. A missing track or cell counts as empty, just like a cell without
        // content.
        const PelornPlaylist::Slot& s = timeline.slots[slot];
        const int n = song->order.entries[s.source].layer[0];
        const Qx::PelornTrack* track = song->patterns[n].tracks.get(channel);
        const Qx::PelornRow* cell = track ? track->cell(s.row) : nullptr;
        return cell && !cell->isEmpty() ? cell->pitch : -1;
    }

    std::unique_ptr<PelornModule> song = std::make_unique<PelornModule>();
    PelornPlaylist timeline{500, 120.0, 6.0};
    Qx::PelornSelection selection;
};

TEST_F(PlaylistMove, InsertMovesLaterRowsOnAndRemoveGivesThemBack)
{
    EXPECT_EQ(timeline.insert(*song, selection), 0);
    // Pattern 3 is the first free empty one: it becomes order entry 3 and takes the pushed rows.
    ASSERT_EQ(timeline.length, 52);
    EXPECT_EQ(song->order.entries[3].layer[0], 3);
    EXPECT_EQ(song->order.length, 4);
    EXPECT_GE(song->patterns[3].length(), 4);
    // The four rows pushed past slot 47 land in rows 0 to 3 of the new entry.
    for (int j = 48; j < 52; ++j) {
        EXPECT_EQ(timeline.slots[j].source, 3);
        EXPECT_EQ(timeline.slots[j].row, j - 48);
    }
    for (int j = 0; j < 52; ++j) {
        // Slots 24 to 27 are the gap; behind it each pitch sits four slots later, so slot 28 holds
        // 24 and slot 51 holds 47.
        const int before = j < 24 ? j : j < 28 ? -1 : j - 4;
        EXPECT_EQ(pitchAt(j, 0), before) << j;
        EXPECT_EQ(pitchAt(j, 63), before < 0 ? -1 : before + 60) << j;
        // Channel 30 was never filled, so a pitch here would mean that rows leaked between
        // channels.
        EXPECT_EQ(pitchAt(j, 30), -1) << j;
    }

    EXPECT_TRUE(timeline.remove(*song, selection));
    EXPECT_FALSE(selection.active);
    // Runs on to slot 51 to show that the rows borrowed from pattern 3 are empty again once their
    // pitches have moved back.
    for (int j = 0; j < 52; ++j) {
        EXPECT_EQ(pitchAt(j, 0), j < 48 ? j : -1) << j;
        EXPECT_EQ(pitchAt(j, 63), j < 48 ? j + 60 : -1) << j;
    }
}

TEST_F(PlaylistMove, WithoutAFreeEmptyPatternRowsMoveWithinTheTimeline)
{
    // A label alone is enough to keep a pattern from being taken as free, even though its cells
    // are empty.
    for (int n = 3; n < PelornModule::kPatterns; ++n)
        song->patterns[n].label = "used";
    timeline.insert(*song, selection);
    EXPECT_EQ(timeline.length, 48);
    EXPECT_EQ(song->order.length, 3);
    // With no room to grow, the last four rows drop off the end: slot 47 now holds 43, and pitches
    // 44 to 47 are gone.
    for (int j = 0; j < 48; ++j)
        EXPECT_EQ(pitchAt(j, 0), j < 24 ? j : j < 28 ? -1 : j - 4) << j;
}

TEST_F(PlaylistMove, SelectionsThatNameNoWholeBlockChangeNothing)
{
    struct Case
    {
        const char* what;
        // Each lambda captures nothing, so it converts to this plain function pointer.
        void (*spoil)(Qx::PelornSelection&);
    };
    const Case cases[] = {
        {"inactive", [](Qx::PelornSelection& s) { s.active = 0; }},
        {"not all channels", [](Qx::PelornSelection& s) { s.end.channel = 62; }},
        {"end before start", [](Qx::PelornSelection& s) { s.end.row = 5; }},
        {"beyond the pattern", [](Qx::PelornSelection& s) { s.end.row = 16; }},
        {"negative start", [](Qx::PelornSelection& s) { s.start.row = -3; }},
        {"no pattern", [](Qx::PelornSelection& s) { s.pattern = nullptr; }},
        {"a row no slot plays", [](Qx::PelornSelection& s) { s.pattern = &s.song->patterns[7]; }},
    };
    for (const Case& c : cases) {
        // Spoiling a fresh copy keeps the cases independent, with one broken condition in each.
        // The copy still points at the fixture's song and pattern, so a wrongly accepted move
        // would show up in the pitches below.
        Qx::PelornSelection spoilt = selection;
        c.spoil(spoilt);
        // A successful insert returns 0 as well, so this value alone doesn't prove the refusal;
        // the unchanged lengths and pitches do.
        EXPECT_EQ(timeline.insert(*song, spoilt), 0) << c.what;
        EXPECT_FALSE(timeline.remove(*song, spoilt)) << c.what;
        EXPECT_EQ(timeline.length, 48) << c.what;
        EXPECT_EQ(song->order.length, 3) << c.what;
        for (int j = 0; j < 48; ++j)
            ASSERT_EQ(pitchAt(j, 0), j) << c.what << " slot " << j;
    }
}

} // namespace
