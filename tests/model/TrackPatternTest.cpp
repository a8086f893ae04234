// Tracks and patterns: row and subrow editing over the flattened subrow sequence, searches,
// instrument renumbering, comparison, emptiness and the track slots.
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "model/ISubrowCount.h"
#include "model/PelornPattern.h"

using namespace Qx;

namespace {

// Every test starts from the defaults for 4 rows per quarter and speed 6.
class Tracks : public ::testing::Test
{
protected:
    // These settings are reached through free functions rather than through a fixture object, so a
    // value set in one test would still be there in the next. Each test gets them set afresh here.
    void SetUp() override
    {
        setPatternDefaults(4);
        songSpeedSubrows().setSpeed(6);
        // With no source installed the subrow count follows the song speed, which gives the six
        // subrows per row that the slot arithmetic below relies on.
        setSubrowCounts(nullptr);
    }
    // Resetting again afterwards matters because one test installs the address of a local object
    // as the subrow source and another changes the pattern defaults. Neither may remain in force
    // once the test body has returned.
    void TearDown() override { SetUp(); }
};

// Turns collected pointers back into (row, subrow) pairs by searching the track for each one. Call
// it before releaseSubrows, which empties the vector and frees empty extra subrows. A pointer that
// belongs to no cell adds no pair, so the comparison with the expected list then fails on length.
std::vector<std::pair<int, int>> slots(const std::vector<PelornSubrow*>& out, PelornTrack& track)
{
    std::vector<std::pair<int, int>> result;
    for (PelornSubrow* s : out)
        for (int r = 0; r < track.rows(); ++r)
            if (PelornRow* row = track.cells.get(r)) {
                // Subrow 0 is the row object itself, seen through its PelornSubrow base. Higher
                // subrows are separate objects found by their own index.
                if (s == static_cast<PelornSubrow*>(row))
                    result.emplace_back(r, 0);
                else if (s == row->findSubrow(s->index))
                    result.emplace_back(r, s->index);
            }
    return result;
}

// Fills slot n of the flattened sequence (speed 6) with pitch n.
void fillSlots(PelornTrack& track, int count)
{
    // Slot n lies in row n / 6 at subrow n % 6, so 13 goes to row 2, subrow 1. The count may not
    // exceed six times the number of rows.
    for (int n = 0; n < count; ++n)
        track.cells[n / 6].getSubrow(n % 6).pitch = static_cast<std::int16_t>(n);
}

// Reads without creating cells. The result -1 covers a missing row, a missing subrow and a cell
// that exists but has no pitch, so a test that must tell these apart has to look at the cell
// itself.
int pitchAt(const PelornTrack& track, int row, int subrow)
{
    const PelornRow* cell = track.cell(row);
    const PelornSubrow* s = cell ? cell->findSubrow(subrow) : nullptr;
    return s ? s->pitch : -1;
}

} // namespace

TEST_F(Tracks, NewPatternDefaults)
{
    PelornPattern p;
    // The sizes scale with the rows per quarter: 4 gives 64 rows with steps of 16 and 4, while 8
    // further down gives 128 with steps of 32 and 8.
    EXPECT_EQ(p.length(), 64);
    EXPECT_EQ(p.majorStep, 16);
    EXPECT_EQ(p.minorStep, 4);
    EXPECT_EQ(p.anacrusis, 0);
    EXPECT_EQ(p.key, Music::Key::None);
    EXPECT_TRUE(p.label.empty());
    EXPECT_TRUE(p.annotations.empty());
    for (const PelornTrack* t : p.tracks.tracks)
        EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(p.isEmpty(false));

    setPatternDefaults(8);
    PelornPattern wide;
    EXPECT_EQ(wide.length(), 128);
    EXPECT_EQ(wide.majorStep, 32);
    EXPECT_EQ(wide.minorStep, 8);
    EXPECT_TRUE(wide.isEmpty(false));
    EXPECT_FALSE(p.isEmpty(false)); // 64 rows no longer is the default
    // Passing true leaves the length out of the decision, so the same 64-row pattern counts as
    // empty again.
    EXPECT_TRUE(p.isEmpty(true));
}

TEST_F(Tracks, PatternEmptinessIgnoresFormulasOutsideColumn0)
{
    PelornPattern p;
    p.formula.insert(Formula::COLUMN_CODE, "x");
    p.formula.update();
    EXPECT_TRUE(p.isEmpty(false));
    // No update() follows this second insert, yet the formula must already count as content.
    p.formula.insert(Formula::COLUMN_EVENT, "x");
    EXPECT_FALSE(p.isEmpty(false));
    // With true, formulas are disregarded as well as the length.
    EXPECT_TRUE(p.isEmpty(true));

    PelornPattern q;
    // Indexing creates track 3. A single envelope point makes the pattern non-empty even though
    // the track has no cells, and even with the lenient setting.
    q.tracks[3].envelope.add({1, 2, 0});
    EXPECT_FALSE(q.isEmpty(true));
}

TEST_F(Tracks, Labels)
{
    PelornPattern p;
    p.index = 7;
    EXPECT_EQ(p.getLabel(false), "007");
    p.label = "Intro";
    EXPECT_EQ(p.getLabel(false), "Intro");
    // Passing true forces the three-digit number although a label is set. Passing false falls back
    // to the number only while the label is empty.
    EXPECT_EQ(p.getLabel(true), "007");
}

TEST_F(Tracks, InsertRowDropsLastAndRenumbers)
{
    PelornTrack track(0, 64);
    // Each row's pitch equals its original row number, so any later position shows where its
    // content came from.
    for (int r = 0; r < 64; ++r)
        track.cells[r].pitch = static_cast<std::int16_t>(r);
    // The new row 10 has no cell at all, and rows 11 to 63 receive the old rows 10 to 62. Each
    // moved cell must also have its index rewritten, or it would disagree with its place.
    track.insertRow({10, 0}, 1);
    EXPECT_EQ(track.cell(10), nullptr);
    for (int r = 0; r < 64; ++r) {
        if (r == 10) continue;
        SCOPED_TRACE(r);
        const PelornRow* c = track.cell(r);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->index, r);
        EXPECT_EQ(c->pitch, r < 10 ? r : r - 1); // row 63's old content is gone
    }

    // With a subrow, only the extra subrows of that row open a gap.
    track.cells[5].getSubrow(1);
    track.cells[5].getSubrow(3);
    // Subrow 1 lies before the gap and stays, while subrow 3 moves by two to 5. No other row takes
    // part.
    track.insertRow({5, 2}, 2);
    std::vector<int> indices;
    for (const PelornSubrow& s : *track.cells[5].extraSubrows)
        indices.push_back(s.index);
    EXPECT_EQ(indices, (std::vector<int>{1, 5}));

    // Inserting more rows than follow empties the rest at once.
    track.insertRow({60, 0}, 1 << 30);
    EXPECT_NE(track.cell(59), nullptr);
    for (int r = 60; r < 64; ++r)
        EXPECT_EQ(track.cell(r), nullptr) << r;
}

TEST_F(Tracks, DeleteRowMovesUpUnlessClearOnly)
{
    PelornPattern p;
    for (int r = 0; r < 64; ++r)
        p.tracks[2].cells[r].pitch = static_cast<std::int16_t>(r);
    // Clear only: row 0 loses its cell and row 1 stays where it is. The next call, with false,
    // pulls the old row 1 into row 0, gives it index 0, and leaves row 63 empty.
    p.deleteRow({0, 0}, true);
    EXPECT_EQ(p.tracks[2].cell(0), nullptr);
    EXPECT_EQ(p.tracks[2].cell(1)->pitch, 1);
    p.deleteRow({0, 0}, false);
    EXPECT_EQ(p.tracks[2].cell(0)->pitch, 1);
    EXPECT_EQ(p.tracks[2].cell(0)->index, 0);
    EXPECT_EQ(p.tracks[2].cell(62)->pitch, 63);
    EXPECT_EQ(p.tracks[2].cell(63), nullptr);
}

TEST_F(Tracks, GetSubrowsFollowsSpeed)
{
    PelornTrack track(0, 64);
    std::vector<PelornSubrow*> out;
    // In the cases tested here the return value is one past the last row reached: the span ends in
    // row 3 and gives 4. It is 0 when nothing was collected.
    EXPECT_EQ(track.getSubrows(out, 2, 4, 5), 4);
    EXPECT_EQ(slots(out, track), (std::vector<std::pair<int, int>>{{2, 4}, {2, 5}, {3, 0}, {3, 1}, {3, 2}}));
    // The result packs the last position, with the subrow in the upper 16 bits and the row in the
    // lower 16. Here that is subrow 2 of row 3. With an empty vector it packs the start position
    // passed in, as with row 7, subrow 3 below.
    EXPECT_EQ(track.releaseSubrows(out, 2, 4), 0x00020003u);
    EXPECT_TRUE(out.empty());
    // The empty extra subrows that the collection created are gone again.
    EXPECT_EQ(track.cell(2)->extraSubrows, nullptr);
    EXPECT_EQ(track.cell(3)->extraSubrows, nullptr);

    EXPECT_EQ(track.getSubrows(out, 64, 0, 5), 0);
    EXPECT_EQ(track.getSubrows(out, 0, 0, 0), 0);
    EXPECT_EQ(track.releaseSubrows(out, 7, 3), 0x00030007u);
    // A span that runs off the end stops at the last slot.
    EXPECT_EQ(track.getSubrows(out, 63, 4, 100), 64);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(track.releaseSubrows(out, 63, 4), 0x0005003Fu);
}

TEST_F(Tracks, SubrowCountsComeFromTheInstalledSource)
{
    struct ThreeThenOne : ISubrowCount
    {
        int subrowsAt(int row) const override { return row == 0 ? 3 : 1; }
    } source;
    // The track code asks this object for the count of each row. It is a local, so it must stay
    // alive until TearDown uninstalls it.
    setSubrowCounts(&source);
    PelornTrack track(0, 4);
    std::vector<PelornSubrow*> out;
    // Starting at subrow 1, row 0 has two slots left and rows 1 to 3 have one each, so only five
    // of the ten requested are found.
    EXPECT_EQ(track.getSubrows(out, 0, 1, 10), 4);
    EXPECT_EQ(slots(out, track), (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 0}, {2, 0}, {3, 0}}));
    track.releaseSubrows(out, 0, 1);

    EXPECT_EQ(ISubrowCount::fromSpeed(6), 6);
    // A fractional speed of 2.95 gives 3 subrows, and the results stay between 1 and 64 for
    // extreme speeds.
    EXPECT_EQ(ISubrowCount::fromSpeed(2.95), 3);
    EXPECT_EQ(ISubrowCount::fromSpeed(0), 1);
    EXPECT_EQ(ISubrowCount::fromSpeed(1000), 64);
}

TEST_F(Tracks, InsertSubrowShiftsTheWholeSequence)
{
    PelornTrack track(0, 4); // 24 slots at speed 6
    fillSlots(track, 24);
    track.insertSubrow({0, 0}, 1);
    EXPECT_EQ(pitchAt(track, 0, 0), -1);
    // The shift crosses row borders: slot 6, which is row 1 subrow 0, now holds pitch 5 from the
    // last subrow of row 0.
    for (int n = 1; n < 24; ++n)
        EXPECT_EQ(pitchAt(track, n / 6, n % 6), n - 1) << n;
    // Slot 23's content fell off the end.
    EXPECT_EQ(track.cell(0)->findSubrow(1)->pitch, 0);
}

TEST_F(Tracks, DeleteSubrowPullsLaterSlotsBack)
{
    PelornTrack track(0, 4);
    fillSlots(track, 24);
    // Row 1, subrow 2 is slot 8, since 1 * 6 + 2 = 8. Slots 0 to 7 stay, slots 8 to 22 take their
    // successor's content, and slot 23 is left empty.
    track.deleteSubrow({1, 2}, false);
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(pitchAt(track, n / 6, n % 6), n) << n;
    for (int n = 8; n < 23; ++n)
        EXPECT_EQ(pitchAt(track, n / 6, n % 6), n + 1) << n;
    EXPECT_EQ(pitchAt(track, 3, 5), -1);
    EXPECT_EQ(track.cell(3)->findSubrow(5), nullptr); // released

    // Clear only: slot 0 is emptied and slot 1 keeps its own pitch instead of moving back.
    track.deleteSubrow({0, 0}, true);
    EXPECT_EQ(pitchAt(track, 0, 0), -1);
    EXPECT_EQ(pitchAt(track, 0, 1), 1);
}

TEST_F(Tracks, RemapInstruments)
{
    PelornTrack track(0, 8);
    track.cells[0].instrument.number = 2;
    track.cells[1].instrument.number = 1;
    track.cells[2].instrument.number = 3;
    track.cells[2].getSubrow(1).instrument.number = 2;
    // The table is indexed by instrument number minus one and holds zero-based targets. Number 2
    // reads entry 1, which is 0, and becomes number 1. Number 1 reads -1 and is left alone, and
    // number 3 lies beyond the two entries and is also kept.
    const int table[] = {-1, 0};
    track.remapInstruments(table, 2);
    EXPECT_EQ(track.cell(0)->instrument.number, 1);
    EXPECT_EQ(track.cell(1)->instrument.number, 1);
    EXPECT_EQ(track.cell(2)->instrument.number, 3);
    EXPECT_EQ(track.cell(2)->findSubrow(1)->instrument.number, 2); // extras keep theirs

    track.cells[3].instrument.code[0] = 'D';
    track.cells[3].instrument.code[1] = 'r';
    track.cells[3].pitch = 1;
    // The map uses the same zero-based scheme, so number 1 looks up key 0, finds 4 and becomes 5.
    // The key -1 is what number 0 would look up, and the cell identified by its code must not be
    // caught by it.
    track.remapInstruments(std::map<short, short>{{0, 4}, {-1, 9}});
    EXPECT_EQ(track.cell(0)->instrument.number, 5);
    EXPECT_EQ(track.cell(3)->instrument.number, 0); // number 0 is never mapped
    // Unlike the tables, this call takes the instrument numbers as they are stored in the cells.
    track.remapInstrument(5, 6);
    EXPECT_EQ(track.cell(0)->instrument.number, 6);
    EXPECT_EQ(track.cell(0)->instrument.code[0], 0);
}

TEST_F(Tracks, DeleteTrackShiftsTracksAndAnnotations)
{
    PelornPattern p;
    p.tracks[0].cells[0].pitch = 1;
    p.tracks[1].cells[0].pitch = 2;
    p.tracks[5].cells[0].pitch = 3;
    Annotation only0;
    only0.text = "zero";
    Annotation span;
    span.start.channel = 0;
    span.end.channel = 2;
    span.start.row = 4;
    span.end.row = 4;
    p.annotations.add(only0);
    p.annotations.add(span);

    // The track from slot 5 ends up in slot 4 with its channel rewritten, and the last slot
    // becomes free. The annotation lying wholly in the deleted track goes, while the one spanning
    // channels 0 to 2 shrinks to 0 to 1.
    p.deleteTrack(0);
    ASSERT_NE(p.tracks.get(0), nullptr);
    EXPECT_EQ(p.tracks.get(0)->cell(0)->pitch, 2);
    EXPECT_EQ(p.tracks.get(0)->channel, 0);
    EXPECT_EQ(p.tracks.get(4)->channel, 4);
    EXPECT_EQ(p.tracks.get(4)->cell(0)->pitch, 3);
    EXPECT_EQ(p.tracks.get(63), nullptr);
    ASSERT_EQ(p.annotations.size(), 1u);
    EXPECT_EQ(p.annotations[0].end.channel, 1);
}

TEST_F(Tracks, FindEventInTrack)
{
    PelornTrack track(0, 16);
    track.cells[3].pitch = 1;
    track.cells[3].getSubrow(2).volume = 4;
    track.cells[8].getSubrow(1).pitch = 2;

    // The start position itself is included in the search, so row 3 is found from row 3.
    const PositionY* at = track.findEvent({3, 0}, 1, false);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->row, 3);
    // Row 8 has content only in subrow 1, but it still counts as an event when searching by whole
    // rows.
    at = track.findEvent({4, 0}, 1, false);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->row, 8);
    at = track.findEvent({3, 1}, 1, true);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->row, 3);
    EXPECT_EQ(at->subrow, 2);
    // Going backwards by subrows, the later subrow of row 3 is met first, so the answer is subrow
    // 2 rather than the pitch on the row itself.
    at = track.findEvent({7, 0}, -1, true);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->row, 3);
    EXPECT_EQ(at->subrow, 2);
    EXPECT_EQ(track.findEvent({9, 0}, 1, false), nullptr);
    // Direction 0 tests only the start position, and row 2 is empty.
    EXPECT_EQ(track.findEvent({2, 0}, 0, false), nullptr);

    track.cells[0].pitch = 5;
    EXPECT_EQ(track.findEvent({0, 0}, -1, true), nullptr); // row 0 subrow 0 is not searched
    // Starting from row 1, the backward search does reach row 0.
    at = track.findEvent({1, 0}, -1, true);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->row, 0);
    // Far outside the track: nothing read past the cells.
    EXPECT_EQ(track.findEvent({300, 0}, 1, true), nullptr);
    // Going backwards from beyond the end, the search comes back into the track and finds events
    // there.
    EXPECT_NE(track.findEvent({300, 0}, -1, true), nullptr);
}

TEST_F(Tracks, FindNextEventBackwardsInSubrowMode)
{
    PelornPattern p;
    PelornTrack& track = p.tracks[2];
    track.cells[4].pitch = 1;
    track.cells[4].getSubrow(3).pitch = 2;
    track.cells[5].pitch = 3;

    Position pos;
    pos.channel = 2;
    pos.row = 5;
    pos.subrow = 0;
    // The two numbers are the channel step and the row step. The step is taken before looking, so
    // the event at the start in row 5 is passed over and the search lands on the last filled
    // subrow of row 4.
    const Position* at = p.findNextEvent(pos, 0, -1, true);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->channel, 2);
    EXPECT_EQ(at->row, 4);
    EXPECT_EQ(at->subrow, 3);

    // With both steps zero the start position itself is tested.
    at = p.findNextEvent(pos, 0, 0, true);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->row, 5);

    pos.channel = 0;
    at = p.findNextEvent(pos, 1, 0, false);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->channel, 2);
    EXPECT_EQ(p.findNextEvent(pos, -1, 0, false), nullptr);

    // A negative column wraps to the last column of the channel before.
    pos.channel = 3;
    // Setting the digit to 0xFF is what makes the column negative here. The row step still
    // applies, so the search goes from channel 3, row 5 to channel 2, row 4.
    pos.digit = 0xFF;
    at = p.findNextEvent(pos, 0, -1, false);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->channel, 2);
    EXPECT_EQ(at->column, 9);
    EXPECT_EQ(at->row, 4);
}

TEST_F(Tracks, CompactAndCompare)
{
    PelornPattern p;
    p.tracks[5].cells[3].pitch = 1;
    EXPECT_EQ(p.tracks.get(5)->rows(), 64);
    PelornPattern q = p;
    EXPECT_FALSE(p != q);
    q.tracks[5].cells[3].getSubrow(1); // empty extra: still equal
    EXPECT_FALSE(p != q);
    // Indexing alone creates the track and its cell. Comparison has to ignore such leftovers,
    // since mere access would otherwise make equal patterns differ.
    q.tracks[6].cells[0]; // empty track: still equal
    EXPECT_FALSE(p != q);
    q.tracks[6].cells[0].pitch = 4;
    EXPECT_TRUE(p != q);

    // A pitch of -1 means none, so the cell is empty again and compact() can drop the whole track.
    p.tracks[5].cells[3].pitch = -1;
    p.tracks.compact();
    EXPECT_EQ(p.tracks.get(5), nullptr);
    // The envelope point keeps track 7 alive while its empty cell is removed, so compaction works
    // on cells and tracks separately.
    p.tracks[7].envelope.add({0, 1, 0});
    p.tracks[7].cells[0];
    p.tracks.compact();
    ASSERT_NE(p.tracks.get(7), nullptr);
    EXPECT_EQ(p.tracks.get(7)->cells.get(0), nullptr);
}

TEST_F(Tracks, AssignmentKeepsIndexAndSurvivesSelf)
{
    PelornPattern a;
    a.index = 3;
    a.label = "A";
    a.tracks[1].cells[2].pitch = 7;
    a.formula.insert(0, "x");
    a.formula.update();
    PelornPattern b;
    b.index = 9;
    b = a;
    // Assignment copies the content but not the index, so the target keeps its own number.
    EXPECT_EQ(b.index, 9);
    EXPECT_EQ(b.label, "A");
    EXPECT_EQ(b.tracks.get(1)->cell(2)->pitch, 7);
    EXPECT_EQ(b.formula.mask, 63u);
    // Self-assignment must not release the tracks before they have been copied, or the pitch
    // checked next would be lost.
    b = b;
    EXPECT_EQ(b.tracks.get(1)->cell(2)->pitch, 7);
}

TEST_F(Tracks, SortRenumbersTracks)
{
    PelornPattern p;
    p.tracks[0].cells[0].pitch = 10;
    p.tracks[1].cells[0].pitch = 11;
    PelornTrackOrder order;
    for (int i = 0; i < 64; ++i)
        order.channel[i] = i;
    order.channel[0] = 1;
    order.channel[1] = 0;
    EXPECT_TRUE(p.tracks.sort(order));
    EXPECT_EQ(p.tracks.get(0)->cell(0)->pitch, 11);
    EXPECT_EQ(p.tracks.get(1)->cell(0)->pitch, 10);
    EXPECT_EQ(p.tracks.get(2), nullptr);
    // Channel 0 now appears twice and channel 5 not at all. Such an order would lose a track, so
    // sort() reports false.
    order.channel[5] = 0; // not a permutation
    EXPECT_FALSE(p.tracks.sort(order));
}

TEST_F(Tracks, LengthsAreClamped)
{
    PelornPattern p;
    // Lengths are held between 1 and 256, so 0 becomes 1 and 10000 becomes 256.
    p.clear(0);
    EXPECT_EQ(p.length(), 1);
    p.clear(10000);
    EXPECT_EQ(p.length(), 256);
    p.tracks[0].cells[200].pitch = 1;
    // Shortening discards the cells beyond the new end, here the one in row 200, and existing
    // tracks take on the new row count.
    p.setLength(100);
    EXPECT_EQ(p.tracks.get(0)->cells.get(200), nullptr);
    EXPECT_EQ(p.tracks.get(0)->rows(), 100);
}

TEST_F(Tracks, Row0AnnotationAndKeySignature)
{
    PelornPattern p;
    Annotation a;
    a.start.channel = a.end.channel = 4;
    a.text = "#F";
    p.annotations.add(a);
    EXPECT_TRUE(p.hasKeySignature());
    // The annotation sits at row 0 of channel 4, but it only counts here once that channel has
    // content in row 0.
    EXPECT_FALSE(p.hasRow0Annotation());
    p.tracks[4].cells[0].pitch = 1;
    EXPECT_TRUE(p.hasRow0Annotation());
    EXPECT_NE(p.getRow(4, 0, 0), nullptr);
    // The lookup creates nothing: a missing subrow, a negative row and a channel without a track
    // each give null.
    EXPECT_EQ(p.getRow(4, 0, 1), nullptr);
    EXPECT_EQ(p.getRow(4, -1, 0), nullptr);
    EXPECT_EQ(p.getRow(3, 0, 0), nullptr);
}

TEST_F(Tracks, SearchResultsArePerThread)
{
    PelornTrack track(0, 16);
    track.cells[3].pitch = 1;
    track.cells[9].pitch = 2;
    // The returned pointer refers to storage kept per thread, so a search running on another
    // thread must not change what it shows. Joining first makes sure the other search has finished
    // before the value is read again.
    const PositionY* mine = track.findEvent({0, 0}, 1, false);
    ASSERT_NE(mine, nullptr);
    std::thread other([&] { EXPECT_EQ(track.findEvent({4, 0}, 1, false)->row, 9); });
    other.join();
    EXPECT_EQ(mine->row, 3);
}

TEST_F(Tracks, NotesAndRowSpans)
{
    PelornTrack track(0, 32);
    track.cells[4].pitch = 1;
    track.cells[9].volume = 3; // no pitch of its own
    track.cells[9].getSubrow(1).pitch = 2;
    track.cells[20].pitch = 5;
    // The start row is excluded and only a row's own pitch counts. Row 9 is therefore skipped
    // although hasNotes() is true for it through its subrow 1. With no further note the forward
    // search gives the row count, 32.
    EXPECT_EQ(track.nextNote(4, 0), 20);
    EXPECT_EQ(track.nextNote(0, 10), 4);
    EXPECT_EQ(track.nextNote(20, 0), 32);
    EXPECT_EQ(track.previousNote(20, 0), 4);
    EXPECT_EQ(track.previousNote(4, 0), 0);
    EXPECT_EQ(track.previousNote(3, 3), 3);
    EXPECT_TRUE(track.cell(9)->hasNotes());

    std::vector<PelornRow*> rows;
    // Five rows are requested from row 30 but only 30 and 31 exist, so the span is clipped.
    // Releasing returns the last row of the span, or the start row when the vector is already
    // empty.
    track.getRows(rows, 30, 5);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]->index, 31);
    EXPECT_EQ(track.releaseRows(rows, 30), 31);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(track.releaseRows(rows, 30), 30);
}
