// Annotations: replace-or-append, search order, channel renumbering, group widening; envelopes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/Palette.h"
#include "formula/FormulaValue.h"
#include "model/Annotation.h"
#include "model/Channel.h"

using namespace Qx;

namespace {

// Both corners belong to the region, so (2, 8, 2, 8) is one cell. Colour and value keep the
// defaults of a new Annotation.
Annotation region(int ch1, int row1, int ch2, int row2, const char* text = "")
{
    Annotation a;
    a.start.channel = static_cast<std::int16_t>(ch1);
    a.start.row = static_cast<std::int16_t>(row1);
    a.end.channel = static_cast<std::int16_t>(ch2);
    a.end.row = static_cast<std::int16_t>(row2);
    a.text = text;
    return a;
}

Position at(int channel, int row)
{
    Position p;
    p.channel = static_cast<std::int16_t>(channel);
    p.row = static_cast<std::int16_t>(row);
    return p;
}

} // namespace

TEST(Annotations, NewAnnotationDefaults)
{
    Annotation a;
    EXPECT_EQ(a.colour, COLOUR_LIGHTERRED);
    // A NaN never equals itself, so comparing the doubles would fail even for the right default.
    // Comparing the bytes works.
    EXPECT_EQ(std::memcmp(&a.value, &Formula::NaN::none, sizeof(double)), 0);
    EXPECT_TRUE(a.text.empty());
}

TEST(Annotations, AddReplacesOrAppends)
{
    Annotations list;
    list.add(region(2, 8, 2, 8, "start"));
    list.add(region(0, 8, 3, 15, "block"));
    // Clears the mark left by the adds above, so the 1 read below comes from the replacing add.
    list.setChanged(0);

    // The cell (2, 8) also lies in "block", but an annotation with the same start is replaced
    // before one that merely covers the cell.
    list.add(region(2, 8, 2, 9, "same start"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.hasChanged(), 1);
    EXPECT_NE(list.get("same start"), nullptr);
    EXPECT_EQ(list.get("start"), nullptr);

    // Nothing starts at (2, 9), and both annotations cover it. "block" comes first in the order,
    // at row 8 and channel 0 against channel 2, so it is the one replaced, and its start moves to
    // row 9.
    list.add(region(2, 9, 2, 9, "inside"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.get("block"), nullptr);
    ASSERT_NE(list.get("inside"), nullptr);
    EXPECT_EQ(list.get("inside")->start.row, 9);

    list.add(region(5, 0, 5, 0, "new"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].text, "new"); // sorted by start row first
}

TEST(Annotations, AddKeepsTheListSorted)
{
    Annotations list;
    list.add(region(0, 0, 0, 0, "a"));
    list.add(region(0, 4, 1, 12, "b"));
    list.add(region(2, 8, 2, 8, "c"));
    // The replacement moves the start from row 4 to row 10, past the 8 of "c", so replacing has to
    // sort as well as appending.
    list.add(region(0, 10, 0, 10, "b moved")); // inside b: b now starts after c
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].text, "c");
    EXPECT_EQ(list[2].text, "b moved");

    // A list put out of order from outside is sorted whole again.
    Annotations raw;
    // push_back goes around the sorting in add and leaves row 9 before row 1. Merely inserting row
    // 5 at its place would not repair that.
    raw.push_back(region(0, 9, 0, 9, "late"));
    raw.push_back(region(0, 1, 0, 1, "early"));
    raw.add(region(3, 5, 3, 5, "middle"));
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_EQ(raw[0].text, "early");
    EXPECT_EQ(raw[1].text, "middle");
    EXPECT_EQ(raw[2].text, "late");
}

TEST(Annotations, SearchesAndTextLookup)
{
    Annotations list;
    list.add(region(5, 4, 6, 6, "intro"));
    list.add(region(0, 0, 3, 7, "Intro"));
    EXPECT_EQ(list[0].start.row, 0);
    // at matches a start cell only, while get with a position also accepts a cell inside: (1, 5)
    // is inside "Intro" but is not its start.
    EXPECT_EQ(list.at(at(1, 5)), nullptr);
    ASSERT_NE(list.get(at(1, 5)), nullptr);
    EXPECT_EQ(list.get(at(1, 5))->text, "Intro");
    EXPECT_EQ(list.find(at(9, 9)), list.end());
    EXPECT_EQ(list.get("intro")->start.channel, 5); // exact spelling beats the earlier "Intro"
    // No text is spelled this way, so case is ignored. Both annotations then match, and the first
    // in order wins.
    EXPECT_EQ(list.get("INTRO")->text, "Intro");
    EXPECT_EQ(list.get("outro"), nullptr);
    ASSERT_NE(list.between(at(0, 0), at(63, 0)), nullptr);
    EXPECT_EQ(list.between(at(0, 0), at(63, 0))->text, "Intro");
    // Overlap is enough: "intro" starts at row 4, outside the searched row 5, but covers channels
    // 5 to 6 there. "Intro" ends at channel 3, left of the range.
    EXPECT_EQ(list.between(at(4, 5), at(63, 5))->text, "intro");
    EXPECT_EQ(list.between(at(7, 3), at(63, 3)), nullptr);
}

TEST(Annotations, InsertAndDeleteChannels)
{
    Annotations list;
    list.add(region(63, 0, 63, 0, "last"));
    list.add(region(62, 1, 63, 1, "edge"));
    list.add(region(3, 2, 5, 2, "mid"));
    list.setChanged(0);
    // Everything moves right by one. "last" would land on 64 and is dropped, while "edge" would
    // become 63 to 64 and is cut to 63.
    list.insertTrack(0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.hasChanged(), 1);
    const Annotation* edge = list.get("edge");
    EXPECT_EQ(edge->start.channel, 63);
    EXPECT_EQ(edge->end.channel, 63);
    EXPECT_EQ(list.get("mid")->start.channel, 4);
    EXPECT_EQ(list.get("mid")->end.channel, 6);

    Annotations d;
    d.add(region(4, 0, 4, 0, "only"));
    d.add(region(4, 1, 6, 1, "from"));
    d.add(region(2, 2, 5, 2, "across"));
    d.add(region(7, 3, 9, 3, "right"));
    d.add(region(0, 4, 3, 4, "left"));
    // An end at or past channel 4 moves left by one, a start only when it lies past 4. "from" goes
    // from 4-6 to 4-5, and "only" has no channel left.
    d.deleteTrack(4);
    EXPECT_EQ(d.get("only"), nullptr);
    EXPECT_EQ(d.get("from")->start.channel, 4);
    EXPECT_EQ(d.get("from")->end.channel, 5);
    EXPECT_EQ(d.get("across")->end.channel, 4);
    EXPECT_EQ(d.get("right")->start.channel, 6);
    EXPECT_EQ(d.get("right")->end.channel, 8);
    EXPECT_EQ(d.get("left")->end.channel, 3);
}

TEST(Annotations, CheckWidensToChannelGroups)
{
    Channel channels[64];
    for (int i = 0; i < 64; ++i)
        channels[i].clear(i);
    channels[2].polyphony = 2;
    channels[3].master = 2;

    // The region names only the member channel 3. Its master 2 pulls the start back, and the end
    // is 2 + 2 - 1 = 3. The second check returns false because nothing is left to widen.
    Annotation a = region(3, 0, 3, 0);
    EXPECT_TRUE(a.check(channels));
    EXPECT_EQ(a.start.channel, 2);
    EXPECT_EQ(a.end.channel, 3);
    EXPECT_FALSE(a.check(channels));

    channels[2].polyphony = 3;
    channels[4].master = 2;
    Annotation b = region(3, 0, 3, 0);
    EXPECT_TRUE(b.check(channels));
    EXPECT_EQ(b.end.channel, 4);

    // Channels outside the records, and groups running past channel 63, stay in range.
    Annotation outside = region(70, 0, 70, 0);
    EXPECT_FALSE(outside.check(channels));
    channels[60].polyphony = 10;
    Annotation last = region(60, 0, 60, 0);
    // The group would end at 60 + 10 - 1 = 69, so the end is cut to 63.
    EXPECT_TRUE(last.check(channels));
    EXPECT_EQ(last.end.channel, 63);
}

TEST(Envelopes, AddKeepsTimeOrderAndOnePointPerTime)
{
    Envelope e;
    e.add({5, 1, 0});
    e.add({20, 2, 0});
    e.add({10, 3, 7});
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].time, 5);
    EXPECT_EQ(e[1].time, 10);
    EXPECT_EQ(e[2].time, 20);
    // A point at a taken time changes the value from 3 to 9 but keeps the old curve 7, although
    // the new point carries 0.
    e.add({10, 9, 0});
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].value, 9);
    EXPECT_EQ(e[1].curve, 7);
}
