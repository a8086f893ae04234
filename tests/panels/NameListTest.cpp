// The instrument and sample name list on the panel bench: its tree and captions, the cursor and
// its columns, editing names, labels, colours and MIDI numbers, note auditions, the bitmap look
// and the compact look.
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstruments.h"
#include "panels/PelornNameList.h"
#include "tests/support/PanelBench.h"
#include "tests/support/RecordingContext.h"
#include "ui/BitmapFonts.h"
#include "ui/Keys.h"
#include "ui/Palette.h"
#include "ui/Slider.h"
#include "ui/VSTBitmap.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Qx::PelornNameList;
using QxTest::PanelBench;
namespace Keys = Qx::Keys;

constexpr int kInsert = 21;

class NameList : public ::testing::Test
{
protected:
    NameList()
    {
        // Instrument 1 uses samples 7 and 3; instrument 2 plays through MIDI.
        Qx::PelornInstrument& piano = bench.makeInstrument(1, "Piano", 7);
        piano.keyMap.setKey(10, 10, 3);
        bench.makeSample(3, 1, 16, 44100, 1000, PanelBench::sine(8000.0f), "Soft");
        bench.makeSample(7, 1, 16, 44100, 1000, PanelBench::sine(8000.0f), "Loud");
        Qx::PelornInstrument& midi = bench.makeInstrument(2, "Synth", 2);
        midi.midiOut = 1;
        midi.midiChannel = 0;
        midi.midiProgram = 5;
        midi.midiBankLSB = midi.midiBankMSB = -1;
        list = std::make_unique<PelornNameList>(Qx::Rect{0, 0, 260, 410}, &bench.editor());
    }

    Qx::PelornInstrument& instrument(int n) { return bench.song().instruments[n - 1]; }
    Qx::Tree* node(int n, int s = 0) const { return list->find(TreeNode::ID{0, n << 16 | s}); }
    void select(int n, int s, int column)
    {
        list->update();
        Qx::Tree* target = node(n, s);
        ASSERT_NE(target, nullptr) << n << "/" << s;
        list->setCursor(target);
        list->column = column;
        list->checkCursor();
    }
    int cursorValue() const { return list->getCursor()->id.value; }
    std::vector<int> listed() const
    {
        std::vector<int> out;
        for (const Qx::Tree* row : list->getRows())
            out.push_back(row->id.value);
        return out;
    }
    Qx::Value press(Qx::PelornKeyCode k, int n = 1)
    {
        Qx::PelornInstrument& in = instrument(n);
        return list->keyboard(k, in);
    }
    Qx::Value virt(int v, uint8_t modifier = 0, int n = 1)
    {
        return press(PanelBench::virtualKey(v, modifier), n);
    }
    Qx::Value type(char c, int n = 1) { return press(PanelBench::typed(c), n); }
    Qx::PelornPatternEditorUI& page()
    {
        return *dynamic_cast<Qx::PelornPatternEditorUI*>(bench.editor().patternEditor);
    }
    // A key the live scheme enters a note with (command 95 + offset).
    static Qx::PelornKeyCode noteKey(int offset)
    {
        for (char c = 'a'; c <= 'z'; ++c) {
            Qx::PelornKeyCode k = PanelBench::typed(c);
            if (k.getPitch() == 95 + offset) return k;
        }
        ADD_FAILURE() << "no key enters note " << offset;
        return {};
    }

    PanelBench bench;
    std::unique_ptr<PelornNameList> list;
};

// ---- the tree

TEST_F(NameList, TheTreeListsTheSongsInstrumentsWithTheirSamplesInOrderOrOneMIDIRow)
{
    EXPECT_EQ(int(list->getRoot()->GetChildren().size()), 2262);
    ASSERT_EQ(list->getRows().size(), 99u) << "collapsed instruments list no children";
    EXPECT_EQ(list->getRows()[98]->id.value, 99 << 16);
    EXPECT_EQ(list->getRows()[0]->label, "Piano                    ");
    EXPECT_TRUE(list->getRoot()->GetChildren()[99]->label.empty())
        << "nodes past the song's are not labelled";

    list->showSamples(true);
    const std::vector<int> rows = listed();
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[0], 1 << 16);
    EXPECT_EQ(rows[1], 1 << 16 | 3) << "samples in ascending order";
    EXPECT_EQ(rows[2], 1 << 16 | 7);
    EXPECT_EQ(rows[3], 2 << 16);
    EXPECT_EQ(rows[4], 2 << 16 | 0xFFFF) << "a MIDI instrument has one MIDI row";
    EXPECT_EQ(node(2)->GetChildren().size(), 1u);
    EXPECT_EQ(node(2, 0xFFFF)->label, "Ch Mp #005 Bk---/---");
    EXPECT_EQ(list->getNextSample(), 1 << 16 | 3);
    EXPECT_EQ(list->findSample(7), node(1, 7));
    EXPECT_EQ(list->findSample(0), node(1));
    EXPECT_EQ(list->findSample(1999), nullptr);

    // The cursor stays on its id across rebuilds, or falls back to the instrument.
    select(1, 7, 25);
    EXPECT_EQ(list->getNextSample(), 3 << 16 | 3) << "the MIDI row is passed over";
    list->update();
    EXPECT_EQ(cursorValue(), 1 << 16 | 7);
    instrument(1).keyMap.reset(3);
    list->update();
    EXPECT_EQ(cursorValue(), 1 << 16);
    select(1, 3, 25);
    list->showSamples(false);
    EXPECT_EQ(cursorValue(), 1 << 16);
    EXPECT_EQ(list->getRows().size(), 99u);
}

TEST_F(NameList, MIDICaptionsShowSetAndUnsetFieldsInFixedColumns)
{
    struct Case
    {
        int channel, program, lsb, msb;
        const char* caption;
    } cases[] = {
        {0, 5, -1, -1, "Ch Mp #005 Bk---/---"},
        {5, 12, 1, 3, "Ch 05 #012 Bk001/003"},
        {16, -1, 127, -1, "Ch 16 #--- Bk127/---"},
        // Out of range, as a damaged file may hold them: the columns stay.
        {99, 300, 5000, -7, "Ch 99 #300 Bk999/---"},
    };
    for (const Case& c : cases) {
        Qx::PelornInstrument in;
        in.midiChannel = c.channel;
        in.midiProgram = c.program;
        in.midiBankLSB = c.lsb;
        in.midiBankMSB = c.msb;
        std::string caption;
        PelornNameList::getMIDICaption(caption, in);
        EXPECT_EQ(caption, c.caption);
    }
}

TEST_F(NameList, MIDIDigitsFollowTheirColumnFormulasAndClamp)
{
    struct Case
    {
        int column;
        char c;
        int Qx::PelornInstrument::*field;
        int before, after, nextColumn;
    } cases[] = {
        {3, '9', &Qx::PelornInstrument::midiChannel, 5, 16, 4},
        {4, '3', &Qx::PelornInstrument::midiChannel, 12, 13, 5},
        {3, 'p', &Qx::PelornInstrument::midiChannel, 12, 0, 4},
        {7, '1', &Qx::PelornInstrument::midiProgram, -1, 100, 8},
        {7, '9', &Qx::PelornInstrument::midiProgram, -1, 127, 8},
        {8, '2', &Qx::PelornInstrument::midiProgram, 105, 125, 9},
        {9, '7', &Qx::PelornInstrument::midiProgram, 12, 17, 10},
        {14, '-', &Qx::PelornInstrument::midiBankLSB, 44, -1, 15},
        {18, '5', &Qx::PelornInstrument::midiBankMSB, 3, 53, 19},
        {19, 'x', &Qx::PelornInstrument::midiBankMSB, 3, 3, 25},
        {7, '5', &Qx::PelornInstrument::midiProgram, 300, 127, 8},
    };
    for (const Case& c : cases) {
        select(2, 0xFFFF, c.column);
        instrument(2).*c.field = c.before;
        type(c.c, 2);
        EXPECT_EQ(instrument(2).*c.field, c.after) << c.column << " '" << c.c << "'";
        EXPECT_EQ(list->column, c.nextColumn) << c.column << " '" << c.c << "'";
    }
    const struct
    {
        int column;
        int Qx::PelornInstrument::*field;
        int after;
    } deletes[] = {{4, &Qx::PelornInstrument::midiChannel, 0},
                   {9, &Qx::PelornInstrument::midiProgram, -1},
                   {13, &Qx::PelornInstrument::midiBankLSB, -1},
                   {18, &Qx::PelornInstrument::midiBankMSB, -1}};
    for (const auto& d : deletes) {
        instrument(2).midiChannel = 5;
        instrument(2).midiProgram = instrument(2).midiBankLSB = instrument(2).midiBankMSB = 9;
        select(2, 0xFFFF, d.column);
        virt(Keys::Delete, 0, 2);
        EXPECT_EQ(instrument(2).*d.field, d.after) << d.column;
        EXPECT_EQ(list->column, d.column);
    }
    EXPECT_EQ(instrument(2).midiChannel, 5) << "Delete leaves the other fields";
}

// ---- the cursor

TEST_F(NameList, ColumnsMoveBetweenLabelNameAndRowModeByRowKind)
{
    struct Step
    {
        int virtualKey;
        int column;
    };
    struct Case
    {
        const char* name;
        int n, s, start;
        std::vector<Step> steps;
    } cases[] = {
        {"Right at 24 enters row mode", 1, 0, 24, {{Keys::Right, 25}}},
        {"Left from row mode down to the label, where it stops",
         1,
         0,
         25,
         {{Keys::Left, 24}, {Keys::Home, 0}, {Keys::Left, -1}, {Keys::Left, -2}, {Keys::Left, -2}}},
        {"a MIDI row's caption", 2, 0xFFFF, 25, {{Keys::Left, 19}, {Keys::Right, 25}}},
        {"a sample row's name has no label", 1, 3, 0, {{Keys::Home, 0}, {Keys::Back, 0}}},
        {"End, End", 1, 0, 0, {{Keys::End, 5}, {Keys::End, 25}}},
    };
    for (const Case& c : cases) {
        select(c.n, c.s, c.start);
        for (const Step& step : c.steps) {
            virt(step.virtualKey, 0, c.n);
            EXPECT_EQ(list->column, step.column) << c.name;
        }
    }
}

TEST_F(NameList, RowKeysMoveWithinTheListedRows)
{
    select(5, 0, 0);
    virt(Keys::Home);
    EXPECT_EQ(cursorValue(), 1 << 16) << "Home at column 0 goes to instrument 1";
    list->column = 25;
    virt(Keys::End);
    EXPECT_EQ(cursorValue(), 99 << 16) << "End stays on the rows shown";
    virt(Keys::Down);
    EXPECT_EQ(cursorValue(), 99 << 16);
    virt(Keys::PageUp);
    EXPECT_EQ(cursorValue(), 89 << 16);

    // Right expands and enters, Left on a sample returns to its instrument.
    select(1, 0, 25);
    virt(Keys::Right);
    EXPECT_EQ(cursorValue(), 1 << 16);
    EXPECT_EQ(list->getRows().size(), 101u);
    virt(Keys::Right);
    EXPECT_EQ(cursorValue(), 1 << 16 | 3);
    virt(Keys::Left);
    EXPECT_EQ(cursorValue(), 1 << 16);
    virt(Keys::Left);
    EXPECT_EQ(list->getRows().size(), 99u) << "Left in row mode folds an expanded instrument";
    EXPECT_EQ(list->column, 25);
}

// ---- editing

TEST_F(NameList, NamesEditAsFixedFieldsOf25Characters)
{
    select(1, 0, 25);
    virt(Keys::Back);
    EXPECT_EQ(std::string(instrument(1).name), "Piano                    ");
    EXPECT_EQ(list->column, 24);
    list->column = 0;
    type('X');
    virt(Keys::Delete);
    virt(kInsert);
    type('Y');
    EXPECT_EQ(std::string(instrument(1).name), "XY iano                  ");
    EXPECT_EQ(list->column, 2);

    // A name shorter than its field, as a loaded file may leave it, is edited as 25 characters.
    std::memset(bench.song().instruments.samples()[6].name, 0,
                sizeof bench.song().instruments.samples()[6].name);
    std::memcpy(bench.song().instruments.samples()[6].name, "Kick", 4);
    select(1, 7, 4);
    type('s');
    EXPECT_EQ(std::string(bench.song().instruments.samples()[6].name), "Kicks                    ");
    EXPECT_EQ(list->column, 5);
    virt(Keys::Home);
    virt(Keys::End);
    EXPECT_EQ(list->column, 5);

    select(1, 0, 3);
    const Qx::Value enter = virt(Keys::Enter);
    EXPECT_EQ(enter.kind, Qx::Value::Node);
    EXPECT_EQ(enter.payload, 1u);
}

TEST_F(NameList, ALabelCharacterSwitchesTheGridsToLabelsAndMarksTheirInstrumentFields)
{
    page().grids.editInfo.instrumentNames = false;
    page().setDirty(false, -1);
    select(1, 0, -2);
    type('K');
    type('\x01');
    type('Q');
    EXPECT_EQ(std::string(instrument(1).label, 2), "KQ") << "a control character types nothing";
    EXPECT_EQ(list->column, 0);
    EXPECT_TRUE(page().grids.editInfo.instrumentNames);
    EXPECT_TRUE(page().grids.active().dirtyBits(0, 0) & 2);
    EXPECT_TRUE(page().isDirty());
}

TEST_F(NameList, ThePalettePicksTheInstrumentColourAndEscapeKeepsIt)
{
    const uint32_t start = instrument(1).colour;
    struct Case
    {
        const char* name;
        int column;
        std::function<void()> open;
    } cases[] = {
        {"Alt+3 on a name", 4, [this] { press(Qx::PelornKeyCode::fromString("Alt-3")); }},
        {"Enter on the label", -1, [this] { virt(Keys::Enter); }},
    };
    for (const Case& c : cases) {
        select(1, 0, c.column);
        c.open();
        ASSERT_TRUE(list->isModal()) << c.name;
        virt(Keys::Escape);
        EXPECT_FALSE(list->isModal()) << c.name;
        EXPECT_EQ(instrument(1).colour, start) << c.name;
    }
    select(1, 0, 4);
    press(Qx::PelornKeyCode::fromString("Alt-3"));
    virt(Keys::Right);
    const uint32_t expected = list->getPalette().getColourAt(list->getPalette().getIndex()).value;
    virt(Keys::Return);
    EXPECT_FALSE(list->isModal());
    EXPECT_EQ(instrument(1).colour, expected);
    EXPECT_NE(instrument(1).colour, start);
}

// ---- auditions

TEST_F(NameList, NoteKeysInRowModeAuditionTheSampleOrInstrumentUnderTheCursor)
{
    Qx::Pelorn& engine = bench.pelorn();
    bench.editor().octave = 4;
    const Qx::PelornKeyCode key = noteKey(0);
    const int pitch = 48;

    select(1, 3, 25);
    press(key);
    EXPECT_EQ(engine.auditions[0][pitch], 65u);
    engine.auditions[0][pitch] = 7;
    press(key);
    EXPECT_EQ(engine.auditions[0][pitch], 7u) << "a set entry is not auditioned again";
    engine.auditions[0][pitch] = 65;
    press(PanelBench::released(key));
    EXPECT_EQ(engine.auditions[0][pitch], 0u) << "the key-up stops the sample";

    select(1, 0, 25);
    press(key);
    EXPECT_EQ(engine.auditions[1][pitch], 65u);
    press(PanelBench::released(key));
    EXPECT_EQ(engine.auditions[1][pitch], 0u);

    select(1, 0, 3);
    press(key);
    EXPECT_EQ(engine.auditions[1][pitch], 0u) << "while editing a name the key types";
}

} // namespace
