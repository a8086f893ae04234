// The undo history: labels, the 101-entry window, branch cutting and restoring patterns.
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "model/PelornModule.h"
#include "model/Undo.h"

using namespace Qx;

namespace {

struct UndoTest : ::testing::Test
{
    // The song is declared first because the history takes a pointer to it when constructed.
    // Members are destroyed in reverse order, so the song also outlives the history.
    std::unique_ptr<PelornModule> song = std::make_unique<PelornModule>();
    std::unique_ptr<Undo> history = std::make_unique<Undo>(song.get());

    // Changes the pattern first and takes the snapshot afterwards, so the new entry holds the
    // edited state. The state before the edit comes from the pattern that the history was already
    // holding.
    void edit(int pattern, int pitch)
    {
        song->patterns[pattern].tracks[0].cells[0].pitch = int16_t(pitch);
        history->add(&song->patterns[pattern], "Edit");
    }
    // Uses get() rather than indexing so that reading does not create a track. A missing track or
    // cell gives -1, the same as no pitch.
    int pitchOf(int pattern) const
    {
        const PelornTrack* t = song->patterns[pattern].tracks.get(0);
        const PelornSubrow* cell = t ? t->cell(0) : nullptr;
        return cell ? cell->pitch : -1;
    }
    std::string label(int n) const { return history->entry(n) ? history->entry(n)->label : "(none)"; }
};

TEST_F(UndoTest, FirstSnapshotRecordsTheHeldPatternFirst)
{
    // Nothing was recorded before, so this one call adds two entries: the held pattern 0 and then
    // pattern 3. Entry 0 is the newest.
    history->add(&song->patterns[3], "L");
    EXPECT_EQ(history->count(), 2);
    EXPECT_EQ(label(0), "003: L");
    EXPECT_EQ(label(1), "000: Pattern 000");
    EXPECT_EQ(history->entry(1)->pattern.index, 0);
    EXPECT_EQ(history->entry(0)->pattern.index, 3);
    EXPECT_STREQ(history->entries[1]->label, "000: Pattern 000");
    // Another snapshot of the same pattern records nothing extra.
    history->add(&song->patterns[3], "M");
    EXPECT_EQ(history->count(), 3);
}

TEST_F(UndoTest, PendingLabelIsUsedOnceVerbatim)
{
    // A null pattern records nothing and only stores the label. The next snapshot uses it in place
    // of its own text and without the number prefix, and then clears it.
    history->add(nullptr, "Original version.");
    EXPECT_EQ(history->count(), 0);
    history->add(&song->patterns[0], "anything");
    EXPECT_EQ(label(0), "Original version.");
    EXPECT_EQ(label(1), "000: Pattern 000");
    EXPECT_TRUE(history->pending.empty());
    history->add(&song->patterns[0], "next");
    EXPECT_EQ(label(0), "000: next");
}

TEST_F(UndoTest, UserCheckpointCarriesTheTime)
{
    history->add(&song->patterns[12], "User Checkpoint");
    const Undo::Entry* e = history->entry(0);
    ASSERT_NE(e, nullptr);
    char want[64];
    // The expected text is built from the entry's own time, not from the clock, so a minute
    // passing in between cannot break the comparison.
    std::snprintf(want, sizeof want, "012: User Checkpoint (%.2d:%.2d)", e->time.tm_hour, e->time.tm_min);
    EXPECT_STREQ(e->label, want);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(e->time.tm_year, local.tm_year);
}

TEST_F(UndoTest, LongLabelsAreCut)
{
    history->add(&song->patterns[0], std::string(200, 'x').c_str());
    // The limit applies to the whole label, including the number prefix.
    EXPECT_EQ(label(0).size(), 63u);
}

TEST_F(UndoTest, TheOldestEntryDropsAfter101)
{
    // Together with the held pattern these calls produce 102 snapshots, so the held one has
    // already been dropped and the label "0" is the oldest. One more snapshot pushes that out too.
    for (int i = 0; i < 101; i++)
        history->add(&song->patterns[0], std::to_string(i).c_str());
    EXPECT_EQ(history->count(), 101);
    EXPECT_EQ(label(100), "000: 0");
    history->add(&song->patterns[0], "101");
    EXPECT_EQ(history->count(), 101);
    EXPECT_EQ(label(100), "000: 1");
    EXPECT_EQ(label(0), "000: 101");
}

TEST_F(UndoTest, AddAfterUndoCutsTheNewerEntries)
{
    for (int i = 0; i < 5; i++)
        history->add(&song->patterns[0], std::to_string(i).c_str());
    // Position 2 is the snapshot labelled "2". The next add removes "4" and "3", which are newer,
    // before putting the new entry at the front.
    history->undo(2);
    EXPECT_EQ(history->position, 2);
    history->add(&song->patterns[0], "new");
    EXPECT_EQ(history->position, 0);
    EXPECT_EQ(history->count(), 5); // 2, 1, 0, the held pattern 0 and the new one
    EXPECT_EQ(label(0), "000: new");
    EXPECT_EQ(label(1), "000: 2");
    EXPECT_EQ(label(2), "000: 1");
}

TEST_F(UndoTest, UndoOutsideTheWindowDoesNothing)
{
    for (int i = 0; i < 101; i++)
        edit(0, i % 100);
    history->undo(99);
    EXPECT_EQ(history->position, 99);
    const int before = pitchOf(0);
    // -1 means one step older than the current position. From 99 that would be 100, which is
    // refused although 101 entries are stored, so 99 is the furthest reachable position.
    history->undo(-1);
    EXPECT_EQ(history->position, 99);
    history->undo(100);
    history->undo(5000);
    history->undo(-7);
    EXPECT_EQ(history->position, 99);
    EXPECT_EQ(pitchOf(0), before);
}

TEST_F(UndoTest, StepsAcrossSnapshotsOfSeveralPatterns)
{
    // Holding the pattern before the edit is what lets the next add record its earlier state.
    // Without it the history would still be holding another pattern.
    history->hold(song->patterns[1]);
    edit(1, 10);
    history->hold(song->patterns[2]);
    edit(2, 20);
    // Entries: 0 = p2 with 20, 1 = p2 before, 2 = p1 with 10, 3 = p1 before.
    ASSERT_EQ(history->count(), 4);
    // Going straight to entry 3 must also restore the entries passed on the way. Entry 1 resets
    // pattern 2 and entry 3 resets pattern 1; applying only the target would leave pattern 2 at
    // pitch 20. The way back to 0 works likewise.
    history->undo(3);
    EXPECT_EQ(pitchOf(1), -1);
    EXPECT_EQ(pitchOf(2), -1);
    history->undo(0);
    EXPECT_EQ(pitchOf(1), 10);
    EXPECT_EQ(pitchOf(2), 20);
    history->undo(-1);
    EXPECT_EQ(history->position, 1);
    EXPECT_EQ(pitchOf(2), -1);
    EXPECT_EQ(song->patterns[2].index, 2);
}

} // namespace
