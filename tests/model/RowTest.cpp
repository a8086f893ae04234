// Note events and row cells: emptiness, effects, counting, mixing, copying and extra subrows.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "formula/Compiled.h"
#include "model/PelornRow.h"

using namespace Qx;

namespace {

// Sets only the two parameter characters and leaves each other field at its default, so the
// parameter alone decides what isEmpty, entropy and mix do with the result. The argument needs at
// least two characters, and the terminator behind them stays the one from the default "00".
PelornSubrow withParameter(const char* parameter)
{
    PelornSubrow s;
    s.parameter[0] = parameter[0];
    s.parameter[1] = parameter[1];
    return s;
}

// Returns the stored index of each extra subrow in container order, so one comparison covers both
// order and numbering. Entries marked as deleted show up as -1, and a row whose extraSubrows is
// null gives an empty list.
std::vector<int> extraIndices(const PelornRow& row)
{
    std::vector<int> out;
    if (row.extraSubrows)
        for (const PelornSubrow& s : *row.extraSubrows)
            out.push_back(s.index);
    return out;
}

} // namespace

TEST(Cells, NewCellIsEmptyAndKnowsItsRow)
{
    PelornCells cells;
    cells.rows = 64;
    // Nothing has stored row 17 yet: the index operator makes the cell on demand and gives it its
    // row number. Use get() to look without creating.
    const PelornRow& row = cells[17];
    const PelornSubrow& event = row; // the row's `type()` hides the effect type field
    EXPECT_EQ(row.index, 17);
    EXPECT_EQ(row.pitch, -1);
    // Unset is 65535 for volume, panning and depth because 0 is a real value there, while pitch
    // uses -1 and the instrument number uses 0.
    EXPECT_EQ(row.volume, 65535);
    EXPECT_EQ(row.panning, 65535);
    EXPECT_EQ(row.depth, 65535);
    EXPECT_EQ(row.instrument.number, 0);
    EXPECT_EQ(event.type, '.');
    EXPECT_STREQ(row.parameter, "00");
    EXPECT_TRUE(row.formula.empty());
    EXPECT_EQ(row.formula.mask, 0u);
    EXPECT_EQ(row.extraSubrows, nullptr);
    EXPECT_TRUE(row.isEmpty());
    EXPECT_EQ(cells.cells[17]->type(), ICell::Row);

    PelornCells data;
    // The array's kind decides which type its cells report, so the same row class answers Row here
    // and RowData for kind 1.
    data.kind = 1;
    EXPECT_EQ(data[3].type(), ICell::RowData);
    EXPECT_TRUE(data[3].type(ICell::RowData));
    EXPECT_FALSE(cells[17].type(ICell::RowData));
}

TEST(Cells, FormulaCountsOnlyWhenAsked)
{
    PelornRow row;
    row.formula.insert(1, "60");
    row.formula.update();
    // The qualified call reaches the base version with the flag: false ignores formulas, true
    // counts them. The row's own isEmpty() takes no flag and counts them too.
    EXPECT_TRUE(row.PelornSubrow::isEmpty(false));
    EXPECT_FALSE(row.PelornSubrow::isEmpty(true));
    EXPECT_FALSE(row.isEmpty());
}

TEST(Cells, ParametersThatAreNotTwoHexDigitsCountAsZero)
{
    // Each string fails on one character: a letter past F, dots, and a lower-case digit, which
    // does not count as hex here.
    for (const char* parameter : {"0G", "..", "0a"}) {
        SCOPED_TRACE(parameter);
        PelornSubrow s = withParameter(parameter);
        EXPECT_TRUE(s.isEmpty(true));
        s.pitch = 60;
        // Only the pitch is counted; the unreadable parameter adds nothing.
        EXPECT_EQ(s.entropy(), 1);
        PelornSubrow source = withParameter("4F");
        // Mix fills empty fields only, so "4F" gets in just because the old parameter counts as
        // zero.
        s.mix(source, MASK_PARAMETER);
        EXPECT_STREQ(s.parameter, "4F");
    }
    // A real parameter is kept by mix and counted.
    PelornSubrow set = withParameter("01");
    EXPECT_FALSE(set.isEmpty(true));
    set.mix(withParameter("4F"), MASK_PARAMETER);
    EXPECT_STREQ(set.parameter, "01");
    EXPECT_EQ(set.entropy(), 1);
}

TEST(Cells, HasEffect)
{
    struct Case
    {
        const char* parameter;
        int high, low;
        bool expected;
    };
    // A digit of -1 matches anything, even "..". Otherwise the whole parameter is read first, and
    // one bad character turns both digits into 0: "1G" matches 0,0 but not a high digit of 1, and
    // "G1" does not match a low digit of 1.
    const Case cases[] = {
        {"03", -1, -1, true}, {"F7", -1, -1, true}, {"..", -1, -1, true}, {"03", 0, 3, true},
        {"13", 0, 3, false},  {"13", 1, -1, true},  {"13", -1, 3, true},  {"1G", 0, 0, true},
        {"1G", 1, -1, false}, {"G1", 0, 0, true},   {"G1", 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        PelornSubrow s = withParameter(c.parameter);
        s.type = 'D';
        EXPECT_EQ(s.hasEffect('D', c.high, c.low), c.expected);
        // The command must match first; two wildcards do not make up for a different letter.
        EXPECT_FALSE(s.hasEffect('E', -1, -1));
    }
}

TEST(Cells, Entropy)
{
    PelornSubrow s;
    s.pitch = 60;
    s.volume = 40;
    EXPECT_EQ(s.entropy(), 2);
    // The mask narrows the count to its groups: pitch and volume are both set, but only the volume
    // is selected.
    EXPECT_EQ(s.entropy(MASK_VOLUME), 1);
    EXPECT_EQ(s.entropy(128), 0);
    s.instrument.number = 3;
    s.panning = 10;
    s.depth = 2;
    s.type = 'A';
    s.parameter[0] = '1';
    // Command and parameter count separately: pitch, volume, instrument, panning, depth, 'A' and
    // "10" make 7.
    EXPECT_EQ(s.entropy(), 7);
    // Bit 128 brings the count to 0 even next to a selected group that is filled, as the pitch is
    // here.
    EXPECT_EQ(s.entropy(128 | MASK_PITCH), 0);
}

TEST(Cells, MixFillsOnlyEmptyFields)
{
    PelornSubrow target;
    target.panning = 10;
    PelornSubrow source;
    source.pitch = 50;
    source.volume = 40;
    source.panning = 60;
    source.depth = 5;
    source.instrument.number = 7;

    // Mixing into a copy keeps the target as the reference: with mode 0 no field may move.
    PelornSubrow unchanged = target;
    unchanged.mix(source, 0);
    EXPECT_TRUE(unchanged.sameEvent(target));

    // MASK_VOLUME stands for a group of volume, panning and depth. Volume and depth are unset and
    // take 40 and 5, panning keeps its 10 against the source's 60, and pitch and instrument are
    // outside the group.
    target.mix(source, MASK_VOLUME);
    EXPECT_EQ(target.volume, 40);
    EXPECT_EQ(target.panning, 10);
    EXPECT_EQ(target.depth, 5);
    EXPECT_EQ(target.pitch, -1);
    EXPECT_EQ(target.instrument.number, 0);
}

TEST(Cells, PitchSortPutsEventsWithoutPitchFirst)
{
    std::vector<PelornSubrowData> events(4);
    events[0].pitch = 24;
    events[1].pitch = 0; // C-0
    events[2].pitch = -1;
    events[3].pitch = 128 + 5; // only the low 7 bits count
    // The comparison works on derived keys and leaves the stored pitch alone: 133 sorts as 133 -
    // 128 = 5, between 0 and 24, and still reads 133 afterwards. The unset -1 must stay below C-0,
    // which is 0.
    std::sort(events.begin(), events.end(), PelornSubrowData::lt_pitch);
    EXPECT_EQ(events[0].pitch, -1);
    EXPECT_EQ(events[1].pitch, 0);
    EXPECT_EQ(events[2].pitch, 133);
    EXPECT_EQ(events[3].pitch, 24);

    PelornSubrowData unset, set;
    // Zero is the lowest real volume, so this is the tightest case: a plain unsigned comparison
    // would put 65535 after it.
    set.volume = 0;
    EXPECT_TRUE(PelornSubrowData::lt_volume(unset, set)); // 65535 sorts as -1
}

TEST(Cells, InitFormulaResetsComputedFields)
{
    PelornSubrow s;
    s.pitch = 60;
    s.volume = 30;
    s.panning = 20;
    s.type = 'A';
    s.parameter[1] = '5';
    s.formula.insert(Formula::COLUMN_VOLUME, "1");
    s.formula.insert(Formula::COLUMN_EFFECT, "2");
    s.formula.update();
    // Fields are reset per formula column, not per mask group: panning has no formula and keeps 20
    // although it shares a group with the volume. The effect column resets both the command and
    // the parameter.
    s.initFormula();
    EXPECT_EQ(s.pitch, 60);
    EXPECT_EQ(s.volume, 65535);
    EXPECT_EQ(s.panning, 20);
    EXPECT_EQ(s.type, '.');
    EXPECT_STREQ(s.parameter, "00");
}

TEST(ExtraSubrows, GetSubrowCreatesOne)
{
    PelornRow row;
    // Subrow 0 is the row's own event, not an entry in extraSubrows. The cast to the base type
    // gives both sides the same pointer type.
    EXPECT_EQ(&row.getSubrow(0), static_cast<PelornSubrow*>(&row));
    PelornSubrow& s = row.getSubrow(3);
    EXPECT_EQ(s.index, 3);
    EXPECT_TRUE(s.isEmpty(true));
    EXPECT_EQ(extraIndices(row), std::vector<int>{3});
    // An extra subrow makes the row count as non-empty even while that subrow is itself empty, so
    // a mere getSubrow call changes the answer.
    EXPECT_FALSE(row.isEmpty());
    EXPECT_EQ(&row[3], &s);
}

TEST(ExtraSubrows, AddSubrowKeepsIndexOrder)
{
    PelornRow row;
    PelornSubrow s;
    s.pitch = 1;
    row.addSubrow(5, s);
    row.addSubrow(2, s);
    row.addSubrow(9, s);
    s.pitch = 7;
    // Index 5 is already there, so its content is replaced and no second entry appears.
    row.addSubrow(5, s);
    EXPECT_EQ(extraIndices(row), (std::vector<int>{2, 5, 9}));
    EXPECT_EQ(row.findSubrow(5)->pitch, 7);
    // Index 0 writes into the row's own event and leaves the list of extras alone.
    row.addSubrow(0, s);
    EXPECT_EQ(row.pitch, 7);
    EXPECT_EQ(row.index, 0);
}

TEST(ExtraSubrows, DeleteSubrowMarksUntilReleased)
{
    PelornRow row;
    for (int i = 1; i <= 3; ++i)
        row.getSubrow(i).pitch = static_cast<std::int16_t>(10 * i);
    // Later subrows are renumbered at once, while the deleted entry stays in place with index -1:
    // 1, 2, 3 becomes 1, -1, 2. Only releaseSubrows drops the marked entry, so code walking the
    // list in between has to expect it.
    row.deleteSubrow(2);
    EXPECT_EQ(extraIndices(row), (std::vector<int>{1, -1, 2}));
    row.releaseSubrows();
    EXPECT_EQ(extraIndices(row), (std::vector<int>{1, 2}));
    EXPECT_EQ(row.findSubrow(2)->pitch, 30);

    // Deleting subrow 0 moves subrow 1 into the row's own event.
    row.deleteSubrow(0);
    // The 10 came from subrow 1. The remaining event, pitch 30, moves from number 2 to 1 in the
    // same step.
    EXPECT_EQ(row.pitch, 10);
    row.releaseSubrows();
    EXPECT_EQ(extraIndices(row), std::vector<int>{1});
    EXPECT_EQ(row.findSubrow(1)->pitch, 30);
}

TEST(ExtraSubrows, CopyAllReplacesTargetExtras)
{
    PelornRow source;
    source.pitch = 40;
    source.getSubrow(2).volume = 20;
    PelornRow target;
    target.getSubrow(1).pitch = 5;
    target.getSubrow(4).pitch = 6;

    // MASK_ALL replaces the extras as a whole: subrows 1 and 4 go, although the source has nothing
    // at those numbers.
    target.copy(source, MASK_ALL);
    EXPECT_EQ(target.pitch, 40);
    EXPECT_EQ(extraIndices(target), std::vector<int>{2});
    EXPECT_EQ(target.findSubrow(2)->volume, 20);

    // Any other mode clears only the selected groups of the target's extras.
    PelornRow other;
    other.getSubrow(1).pitch = 5;
    other.getSubrow(1).volume = 9;
    other.copy(source, MASK_PITCH);
    // The source's subrow 2 holds a volume but no pitch, so copying only the pitch group still
    // creates the entry and leaves it empty.
    EXPECT_EQ(extraIndices(other), (std::vector<int>{1, 2}));
    EXPECT_EQ(other.findSubrow(1)->pitch, -1);
    EXPECT_EQ(other.findSubrow(1)->volume, 9);
    EXPECT_EQ(other.findSubrow(2)->volume, 65535);

    // A row copied onto itself keeps everything.
    for (int mode : {int(MASK_ALL), MASK_PITCH | MASK_VOLUME}) {
        // The loop works on a copy so that the source stays intact for comparison. Clearing the
        // target before reading the source would lose the data here, as both are one object.
        PelornRow self = source;
        self.copy(self, mode);
        EXPECT_TRUE(self == source) << mode;
        // Equality ignores empty extras, so the index list is compared as well.
        EXPECT_EQ(extraIndices(self), std::vector<int>{2}) << mode;
    }
}

TEST(ExtraSubrows, MixAddsMissingSubrowsWithSelectedGroups)
{
    PelornRow source;
    source.getSubrow(2).pitch = 30;
    source.getSubrow(2).volume = 20;
    source.getSubrow(3).pitch = 31;
    PelornRow target;
    target.getSubrow(3).pitch = 1;
    // Unlike copy, mix respects what is there: subrow 3 keeps its pitch 1 against 31. Subrow 2 is
    // created, but with the selected pitch only.
    target.mix(source, MASK_PITCH);
    EXPECT_EQ(target.findSubrow(2)->pitch, 30);
    EXPECT_EQ(target.findSubrow(2)->volume, 65535);
    EXPECT_EQ(target.findSubrow(3)->pitch, 1);
}

TEST(ExtraSubrows, FormulaMixArrivesOnlyWhereRowHasNone)
{
    PelornRow source;
    source.formula.insert(Formula::COLUMN_PITCH, "a");
    source.formula.insert(Formula::COLUMN_PANNING, "b");
    source.formula.update();
    PelornRow target;
    target.formula.insert(Formula::COLUMN_VOLUME, "mine");
    target.formula.update();
    target.mix(source, MASK_ALL | MASK_FORMULA);
    EXPECT_EQ(*target.formula.text(Formula::COLUMN_PITCH), "a");
    EXPECT_FALSE(target.formula.has(Formula::COLUMN_PANNING)); // same group as the volume formula
    EXPECT_EQ(*target.formula.text(Formula::COLUMN_VOLUME), "mine");
    // The mask follows the formulas held: two columns have text, and 5 has two bits set.
    EXPECT_EQ(target.formula.mask, 5u);

    // copyFormula removes selected columns the source lacks.
    target.copyFormula(source, MASK_VOLUME);
    // The mode selects the whole volume group, so the volume formula goes for lack of a
    // counterpart and the panning formula now arrives, which mix had held back.
    EXPECT_FALSE(target.formula.has(Formula::COLUMN_VOLUME));
    EXPECT_EQ(*target.formula.text(Formula::COLUMN_PANNING), "b");

    // Copies share the source's compiled forms: a paste under the song lock compiles nothing.
    PelornRow copy;
    copy.copyFormula(source, MASK_ALL | MASK_FORMULA);
    for (const int column : {Formula::COLUMN_PITCH, Formula::COLUMN_PANNING}) {
        // Without this check two null pointers would compare equal and the sharing test would pass
        // for nothing.
        ASSERT_NE(source.formula.list.find(column)->compiled, nullptr);
        EXPECT_EQ(copy.formula.list.find(column)->compiled, source.formula.list.find(column)->compiled);
    }
}

TEST(ExtraSubrows, Equality)
{
    PelornRow a, b;
    a.pitch = b.pitch = 60;
    // Only one row has a list of extras now, so both directions are compared; the empty entry must
    // not count on either side.
    a.getSubrow(2); // empty extra subrow
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(b == a);
    a.getSubrow(2).volume = 3;
    EXPECT_FALSE(a == b);
    b.getSubrow(2).volume = 3;
    EXPECT_TRUE(a == b);
    // A formula difference alone makes the rows unequal, even before update() is called.
    b.formula.insert(1, "x");
    EXPECT_FALSE(a == b);
}

TEST(ExtraSubrows, EqualityLooksAtSoundingSubrowsByNumber)
{
    // Both rows carry extras: an empty one on one side still does not count, while the same
    // note on another subrow does.
    PelornRow a, b;
    a.getSubrow(2);
    a.getSubrow(3).pitch = 1;
    b.getSubrow(3).pitch = 1;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(b == a);
    PelornRow later;
    later.getSubrow(4).pitch = 1;
    EXPECT_FALSE(b == later);
    // The note of subrow 3 is renumbered to 2 at once, so it no longer meets the one on subrow 3
    // of the other row.
    a.deleteSubrow(2); // marked, not yet released: the note moves to subrow 2
    EXPECT_FALSE(a == b);
}

TEST(ExtraSubrows, AssignmentCopiesDeep)
{
    PelornRow a(5);
    a.pitch = 12;
    a.getSubrow(1).formula.insert(1, "x");
    PelornRow b(9);
    // Assignment takes the content but not the position: the row keeps index 9. The extras are
    // duplicated, so the later change to the source's formula does not reach this row.
    b = a;
    EXPECT_EQ(b.index, 9);
    a.findSubrow(1)->formula.insert(1, "y");
    EXPECT_EQ(*b.findSubrow(1)->formula.text(1), "x");
    PelornRow empty;
    // Assigning a row without extras resets the pointer to null and does not leave an empty list
    // behind.
    b = empty;
    EXPECT_EQ(b.extraSubrows, nullptr);
    b = b;
    EXPECT_EQ(b.pitch, -1);
}

TEST(ExtraSubrows, FindEvent)
{
    PelornRow row;
    row.getSubrow(2).pitch = 1;
    row.getSubrow(4).pitch = 2;
    // The search includes its starting subrow and steps in the direction of the second argument,
    // returning a subrow number or -1. From 3 it finds 4 upwards and 2 downwards.
    EXPECT_EQ(row.findEvent(2, 1), 2);
    EXPECT_EQ(row.findEvent(3, 1), 4);
    EXPECT_EQ(row.findEvent(4, 1), 4);
    EXPECT_EQ(row.findEvent(5, 1), -1);
    // The start may lie beyond the last subrow.
    EXPECT_EQ(row.findEvent(64, -1), 4);
    EXPECT_EQ(row.findEvent(3, -1), 2);
    EXPECT_EQ(row.findEvent(1, -1), -1);
    // Subrow 0 takes part only once the row's own event holds something; before that, the same
    // search gave -1.
    row.pitch = 3;
    EXPECT_EQ(row.findEvent(1, -1), 0);
}

TEST(Cells, ArrayAssignmentKeepsOwnKind)
{
    PelornCells a;
    a.rows = 8;
    a[2].pitch = 5;
    a[7].pitch = 6;
    PelornCells b;
    b.kind = 1;
    b.rows = 4;
    b[1].pitch = 9;
    // The target ends up with the source's length and cells: row 7 is past the new length, and row
    // 2 goes because the source has no cell there.
    a = b;
    EXPECT_EQ(a.rows, 4);
    EXPECT_EQ(a.get(7), nullptr);
    EXPECT_EQ(a.get(2), nullptr);
    ASSERT_NE(a.get(1), nullptr);
    EXPECT_EQ(a.get(1)->pitch, 9);
    EXPECT_EQ(a.get(1)->index, 1);
    // The cells came from an array of kind 1 but are made anew for the target's kind, so they
    // report Row.
    EXPECT_EQ(a.cells[1]->type(), ICell::Row);
    EXPECT_EQ(a.kind, 0u);
}
