// The selection block: normalisation, queries and the operations that change one field of every
// cell of the block.
#include <memory>

#include <gtest/gtest.h>

#include "model/PelornModule.h"
#include "model/PelornSelection.h"
#include "tests/model/BlockSupport.h"

namespace {

using Qx::PelornModule;
using Qx::PelornPattern;
using Qx::PelornSelection;
using QxTest::block;
using QxTest::FixedSubrows;

// Gives each test a fresh module and works on its first pattern, set to 64 rows. Tests write cells
// through cell(), run one operation on a block and read back; operations that depend on channels,
// instruments or samples also get the song.
class SelectionTest : public ::testing::Test
{
protected:
    SelectionTest() : song(std::make_unique<PelornModule>()), pattern(song->patterns[0])
    {
        pattern.setLength(64);
    }

    // Creates the track and cell if needed, so the returned reference can be written to.
    Qx::PelornRow& cell(int channel, int row) { return pattern.tracks[channel].cells[row]; }
    // The counterpart that creates nothing: null means that the track or cell is absent, which is
    // how the tests see that an operation removed or never made a cell.
    const Qx::PelornRow* find(int channel, int row) const
    {
        const Qx::PelornTrack* t = pattern.tracks.get(channel);
        return t ? t->cells.get(row) : nullptr;
    }
    // Channels 4..6 form one group led by channel 4.
    void groupOfThree()
    {
        // A group is described from both sides: the leader holds the number of channels, and each
        // follower names its leader.
        song->channels[4].polyphony = 3;
        song->channels[5].master = 4;
        song->channels[6].master = 4;
    }

    // Must stay declared ahead of the pattern reference: members are initialised in declaration
    // order, and the reference is taken from this module.
    std::unique_ptr<PelornModule> song;
    PelornPattern& pattern;
};

TEST_F(SelectionTest, CheckNormalisesTheBlock)
{
    struct Case
    {
        const char* name;
        int c0, r0, c1, r1;
        bool active;
        int wc0, wr0, wc1, wr1;
    };
    // The first four numbers are the corners before check(), the last four those expected after
    // it. The group covers channels 4 to 6, so touching 5 widens the block at both sides, and
    // ending on leader 4 extends it to 4 + 3 - 1 = 6.
    const Case cases[] = {
        {"end row past the pattern is clamped", 0, 0, 0, 300, true, 0, 0, 0, 63},
        {"start row at the length leaves nothing", 0, 64, 0, 70, false, 0, 0, 0, 0},
        {"corners swap per axis", 9, 10, 2, 3, true, 2, 3, 9, 10},
        {"second channel of a group widens to its first", 5, 0, 5, 1, true, 4, 0, 6, 1},
        {"end on a group's master widens to master + 2", 1, 0, 4, 1, true, 1, 0, 6, 1},
        {"end channel past 63 is clamped", 60, 0, 80, 1, true, 60, 0, 63, 1},
        {"a master field of 64 or more is the channel itself", 10, 0, 10, 1, true, 10, 0, 10, 1},
    };
    groupOfThree();
    song->channels[10].master = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PelornSelection s;
        s.pattern = &pattern;
        s.song = song.get();
        s.active = 1;
        s.start = QxTest::at(c.c0, c.r0);
        // Columns and digit start out with other values than expected, so the checks below fail if
        // check() leaves them alone. They are reset even when the block turns out inactive.
        s.start.column = 3;
        s.start.digit = 1;
        s.end = QxTest::at(c.c1, c.r1);
        s.end.column = 2;
        s.check();
        EXPECT_EQ(s.active != 0, c.active);
        EXPECT_EQ(s.start.column, 0);
        EXPECT_EQ(s.start.digit, 0);
        EXPECT_EQ(s.end.column, 8);
        // An inactive selection has no meaningful corners; the zeros in that case are placeholders
        // and are not compared.
        if (!c.active) continue;
        EXPECT_EQ(s.start.channel, c.wc0);
        EXPECT_EQ(s.start.row, c.wr0);
        EXPECT_EQ(s.end.channel, c.wc1);
        EXPECT_EQ(s.end.row, c.wr1);
    }
}

TEST_F(SelectionTest, QueriesMeasureTheBlock)
{
    FixedSubrows four(4);
    PelornSelection s = block(pattern, 0, 2, 1, 3, song.get());
    EXPECT_EQ(s.getLengthInRows(), 2);
    // Two rows of four subrows each give 8; the length in subrows depends on the subrow setting,
    // the length in rows does not.
    EXPECT_EQ(s.getLengthInSubrows(), 8);
    EXPECT_EQ(s.getSubrowOffset(0).row, 2);
    EXPECT_EQ(s.getSubrowOffset(5).row, 3);
    EXPECT_EQ(s.getSubrowOffset(5).subrow, 0);
    EXPECT_EQ(s.getSubrowOffset(100).subrow, 3); // past the block: the last subrow visited

    pattern.setLength(32);
    s = block(pattern, 0, 0, 0, 31);
    pattern.majorStep = 16;
    // 32 rows divided by a major step of 16 are two bars. The block also runs over the pattern's
    // full length, which is what makes it a channel selection.
    EXPECT_DOUBLE_EQ(s.getBars(), 2.0);
    EXPECT_TRUE(s.isChannelSelect());
    pattern.majorStep = 0;
    // A step of zero must give no bars and not reach the division.
    EXPECT_DOUBLE_EQ(s.getBars(), 0.0);

    // A default selection has no block: lengths are 0, and it counts as muted since no channel in
    // it can sound.
    PelornSelection off;
    EXPECT_EQ(off.getLengthInRows(), 0);
    EXPECT_EQ(off.getLengthInSubrows(), 0);
    EXPECT_TRUE(off.isMuted());
}

TEST_F(SelectionTest, MutedOnlyWhenEveryChannelIsSilent)
{
    PelornSelection s = block(pattern, 2, 0, 3, 4, song.get());
    song->channels[2].state = 2;
    // Channel 3 still sounds, and one such channel is enough to make the answer false.
    EXPECT_FALSE(s.isMuted());
    song->channels[3].state = 2;
    EXPECT_TRUE(s.isMuted());
}

TEST_F(SelectionTest, TimingEffectsAreFoundInRowCells)
{
    struct Case
    {
        char type;
        const char* parameter;
        bool timing;
    };
    // 'S' counts only together with its parameter: the high digit must be B, and "BX" fails
    // because X is no hex digit.
    const Case cases[] = {{'B', "00", true},  {'@', "01", true},  {'S', "B2", true},
                          {'S', "A2", false}, {'S', "BX", false}, {'D', "10", false}};
    for (const Case& c : cases) {
        // The conversion to std::string matters: adding a char to a plain character pointer would
        // move the pointer and not join the text.
        SCOPED_TRACE(c.type + std::string(c.parameter));
        pattern.clear(64);
        cell(1, 3).PelornSubrowData::type = c.type;
        cell(1, 3).parameter[0] = c.parameter[0];
        cell(1, 3).parameter[1] = c.parameter[1];
        EXPECT_EQ(block(pattern, 0, 0, 2, 10).affectsSync(), c.timing);
        // The same channels from row 4 on leave out the effect at row 3, so only cells inside the
        // block are looked at.
        EXPECT_FALSE(block(pattern, 0, 4, 2, 10).affectsSync());
    }
}

TEST_F(SelectionTest, TransposeStaysInRangeAndLeavesCodesAndLockedInstruments)
{
    struct Case
    {
        const char* name;
        int pitch, instrument, delta, expected;
    };
    // Notes run from 0 to 119: 115 + 12 = 127 is held at 119 and must not turn into the note-off
    // code. Codes such as 125 and 127 do not move at all. The hundredths sit above the low byte
    // and survive, as the delta is added to the note alone.
    const Case cases[] = {
        {"up to the top note", 115, 0, 12, 119},
        {"down to the lowest note", 5, 0, -12, 0},
        {"note off untouched", 127, 0, 1, 127},
        {"ditto untouched", 125, 0, -1, 125},
        {"hundredths kept", 60 | (50 << 8), 0, 2, 62 | (50 << 8)},
        {"transpose-locked instrument", 60, 2, 5, 60},
        {"other instrument moves", 60, 3, 5, 65},
    };
    song->instruments[1].disableTranspose = 1; // instrument 2
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pitch and instrument are both rewritten in each round, so the result of one case does
        // not leak into the next.
        cell(0, 0).pitch = int16_t(c.pitch);
        cell(0, 0).instrument.number = uint16_t(c.instrument);
        block(pattern, 0, 0, 0, 0, song.get()).increment(Qx::FIELD_PITCH, c.delta);
        EXPECT_EQ(cell(0, 0).pitch, int16_t(c.expected));
    }
}

TEST_F(SelectionTest, SetLimitsItsValueOnce)
{
    cell(0, 0).instrument.number = 5;
    cell(0, 0).instrument.code[0] = 'D';
    PelornSelection s = block(pattern, 0, 0, 0, 0, song.get());
    // 300 is cut to 262, the highest number accepted. Setting a number also clears the instrument
    // code, so the old 'D' does not remain beside it.
    s.set(Qx::FIELD_INSTRUMENT, 300, false, false);
    EXPECT_EQ(cell(0, 0).instrument.number, 262);
    EXPECT_EQ(cell(0, 0).instrument.code[0], 0);
    s.set(Qx::FIELD_VOLUME, -5, false, false);
    EXPECT_EQ(cell(0, 0).volume, 0);
    // The value is written as two hex digits: 171 = 10 * 16 + 11 gives "AB". The command is not
    // set here.
    s.set(Qx::FIELD_EFFECT, 171, false, false);
    EXPECT_STREQ(cell(0, 0).parameter, "AB");
    // Pitch is set only where a note is; orphans-only never sets pitch or instrument.
    s = block(pattern, 1, 0, 1, 1, song.get());
    cell(1, 0).pitch = 40;
    cell(1, 1).volume = 10;
    s.set(Qx::FIELD_PITCH, 70, false, false);
    EXPECT_EQ(cell(1, 0).pitch, 70);
    EXPECT_LT(cell(1, 1).pitch, 0);
    // The third argument limits the change to cells with neither note nor instrument: row 0 has a
    // note and stays unset, row 1 holds just a volume and takes 20.
    s.set(Qx::FIELD_PANNING, 20, true, false);
    EXPECT_EQ(cell(1, 0).panning, 65535);
    EXPECT_EQ(cell(1, 1).panning, 20);
}

TEST_F(SelectionTest, VolumeStepStartsFromTheInstrumentsDefault)
{
    struct Case
    {
        int sampleVolume, delta, expected;
    };
    // The step starts from the sample's volume and is then limited to 0 to 64: 62 + 4 gives 64,
    // and 3 - 5 gives 0.
    const Case cases[] = {{40, 4, 44}, {62, 4, 64}, {3, -5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sampleVolume);
        song->instruments.samples()[2].defaultVolume = c.sampleVolume; // instrument 3's own sample
        Qx::PelornRow& target = cell(0, 0);
        // Needed in each round, since the previous increment stored a volume and would become the
        // new starting point.
        target.volume = 65535;
        target.instrument.number = 3;
        target.pitch = 60;
        cell(0, 1).volume = 65535; // neither volume nor instrument: skipped
        block(pattern, 0, 0, 0, 1, song.get()).increment(Qx::FIELD_VOLUME, c.delta);
        EXPECT_EQ(target.volume, c.expected);
        // The cell existed, created by the assignment above, but held nothing. The operation
        // leaves no empty cell behind.
        EXPECT_EQ(find(0, 1), nullptr);
    }
}

TEST_F(SelectionTest, EraseOrphansClearsOnlyValuesWithoutNoteOrInstrument)
{
    cell(0, 0).pitch = 60;
    cell(0, 0).volume = 30;
    cell(0, 1).instrument.number = 2;
    cell(0, 1).volume = 31;
    cell(0, 2).volume = 32;
    // Row 0 has a note and row 1 an instrument, and either one protects the volume. Only row 2
    // loses its value.
    block(pattern, 0, 0, 0, 2).erase(Qx::FIELD_VOLUME, true);
    EXPECT_EQ(cell(0, 0).volume, 30);
    EXPECT_EQ(cell(0, 1).volume, 31);
    EXPECT_EQ(find(0, 2), nullptr); // nothing left in it, so the cell went
}

TEST_F(SelectionTest, ErasingCellsOrFormulasRemovesTheAnnotationsInside)
{
    for (int code : {1, 129}) {
        SCOPED_TRACE(code);
        // One label outlives each round, so the list must be emptied before the next.
        pattern.annotations.clear();
        Qx::Annotation inside, across;
        inside.start = QxTest::at(0, 1);
        inside.end = QxTest::at(0, 2);
        inside.text = "in";
        across.start = QxTest::at(0, 2);
        // Starts inside the block of rows 0 to 3 but ends at row 10. Only labels that lie wholly
        // inside are removed, so this one stays.
        across.end = QxTest::at(0, 10);
        across.text = "across";
        pattern.annotations.push_back(inside);
        pattern.annotations.push_back(across);
        cell(0, 1).pitch = 50;
        cell(0, 1).formula.insert(1, "50");
        cell(0, 1).formula.update();
        block(pattern, 0, 0, 0, 3).erase(uint8_t(code), false);
        ASSERT_EQ(pattern.annotations.size(), 1u);
        EXPECT_EQ(pattern.annotations[0].text, "across");
        EXPECT_TRUE(cell(0, 1).formula.empty());
        // Code 1 takes the pitch together with its formula, while 129 takes the formula and leaves
        // the pitch 50.
        EXPECT_EQ(cell(0, 1).pitch, code == 1 ? -1 : 50);
    }
}

TEST_F(SelectionTest, EffectErasesClearFormulasOfTheirColumnsOnly)
{
    Qx::PelornRow& c = cell(0, 0);
    c.formula.insert(3, "10");
    c.formula.insert(6, "1");
    c.formula.insert(8, "2");
    c.formula.update();
    c.PelornSubrowData::type = 'A';
    // With FIELD_FORMULAS added, the erase touches formulas and not values: columns 6 and 8 belong
    // to the effect and go, column 3 stays, and so does the command 'A'.
    block(pattern, 0, 0, 0, 0).erase(Qx::FIELD_EFFECT | Qx::FIELD_FORMULAS, false);
    EXPECT_TRUE(c.formula.has(3));
    EXPECT_FALSE(c.formula.has(6));
    EXPECT_FALSE(c.formula.has(8));
    EXPECT_EQ(c.PelornSubrowData::type, 'A');
}

TEST_F(SelectionTest, InterpolationFillsTheInnerCells)
{
    FixedSubrows one(1);
    cell(0, 0).volume = 0;
    cell(0, 2).volume = 64;
    // The ends 0 and 64 stay as anchors and the middle row gets half the way, 32.
    block(pattern, 0, 0, 0, 2).interpolateSubrows(Qx::FIELD_VOLUME);
    EXPECT_EQ(cell(0, 1).volume, 32);

    // Two cells are no range.
    cell(1, 0).volume = 0;
    // There is no inner cell to fill, and the call must not create one at row 1.
    block(pattern, 1, 0, 1, 1).interpolateSubrows(Qx::FIELD_VOLUME);
    EXPECT_EQ(find(1, 1), nullptr);

    // Effect parameters only between equal commands; commands stay.
    cell(2, 0).PelornSubrowData::type = 'D';
    cell(2, 4).PelornSubrowData::type = 'D';
    cell(2, 4).parameter[0] = '4';
    block(pattern, 2, 0, 2, 4).interpolateRows(Qx::FIELD_EFFECT);
    // Parameters are interpolated as numbers and written back in hex: halfway from 00 to 40 is 32,
    // which reads "20".
    EXPECT_STREQ(cell(2, 2).parameter, "20");
    EXPECT_EQ(cell(2, 2).PelornSubrowData::type, '.');
}

TEST_F(SelectionTest, DoubleAndHalveTheLength)
{
    FixedSubrows one(1);
    for (int r = 0; r < 3; ++r)
        cell(0, r).pitch = int16_t(10 * (r + 1));
    PelornSelection s = block(pattern, 0, 0, 0, 2);
    // Event n moves to row 2n and the rows between are left empty, so three rows become six and
    // the end goes from 2 to 5.
    s.doubleLength();
    const int doubled[] = {10, -1, 20, -1, 30, -1};
    for (int r = 0; r < 6; ++r) {
        const Qx::PelornRow* c = find(0, r);
        EXPECT_EQ(c ? c->pitch : -1, doubled[r]) << "row " << r;
    }
    EXPECT_EQ(s.end.row, 5);

    // Removes what the doubling left, as rows 0 to 4 are about to be filled anew.
    pattern.clear(64);
    const int spread[] = {1, 9, 2, 9, 3};
    for (int r = 0; r < 5; ++r)
        cell(0, r).pitch = int16_t(spread[r]);
    s = block(pattern, 0, 0, 0, 4);
    // Keeps the rows at even offsets, so 1, 2 and 3 move together and both 9s are lost. An odd
    // length rounds up: five rows become three, and the freed rows 3 and 4 are emptied.
    s.halveLength();
    const int halved[] = {1, 2, 3, -1, -1};
    for (int r = 0; r < 5; ++r) {
        const Qx::PelornRow* c = find(0, r);
        EXPECT_EQ(c ? c->pitch : -1, halved[r]) << "row " << r;
    }
    EXPECT_EQ(s.end.row, 2);
}

TEST_F(SelectionTest, ApplyFormulaEvaluatesOnlyCellsWithFormulas)
{
    cell(0, 0).formula.insert(1, "48 + 12");
    cell(0, 0).formula.update();
    cell(0, 1).pitch = 10;
    cell(0, 1).volume = 20;
    // The result is written into the column the formula belongs to: 48 + 12 sets pitch 60. Row 1
    // has plain values only and keeps them, and the rows without a cell do not gain one.
    block(pattern, 0, 0, 0, 3, song.get()).applyFormula(song.get());
    EXPECT_EQ(cell(0, 0).pitch, 60);
    EXPECT_EQ(cell(0, 1).pitch, 10);
    EXPECT_EQ(cell(0, 1).volume, 20);
    EXPECT_EQ(find(0, 2), nullptr);
}

} // namespace
