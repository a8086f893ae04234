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

// Virtual key code for virt(), used by the name editing test between a Delete and the next typed
// character.
constexpr int kInsert = 21;

// Base fixture: a bench song with one sampled and one MIDI instrument, and a 260 by 410 bitmap
// list over it. It is a different class from Qx::NameList, which is why the compact fixture below
// spells that name in full.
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
        // -1 is the unset value of a program or bank field and shows as dashes in the caption. A
        // channel uses 0 for this instead.
        midi.midiBankLSB = midi.midiBankMSB = -1;
        // The list is built after the instruments, because the first tree test reads its rows and
        // labels without calling update() first.
        list = std::make_unique<PelornNameList>(Qx::Rect{0, 0, 260, 410}, &bench.editor());
    }

    // Instruments are numbered from 1 here and in the tree ids, but stored from 0, so
    // instrument(2) is instruments[1].
    Qx::PelornInstrument& instrument(int n) { return bench.song().instruments[n - 1]; }
    // A node id packs the instrument number into the upper 16 bits and the sample number into the
    // lower 16: instrument 1, sample 7 is 1 << 16 | 7 = 65543. s = 0 is the instrument's own row
    // and s = 0xFFFF its MIDI row.
    Qx::Tree* node(int n, int s = 0) const { return list->find(TreeNode::ID{0, n << 16 | s}); }
    // Puts the cursor on a row and column. The update comes first so that the node looked up
    // belongs to the current tree and reflects any change to the song; checkCursor() runs last,
    // when cursor and column are both set. A failed ASSERT leaves only this helper, so the calling
    // test carries on.
    void select(int n, int s, int column)
    {
        list->update();
        Qx::Tree* target = node(n, s);
        ASSERT_NE(target, nullptr) << n << "/" << s;
        list->setCursor(target);
        list->column = column;
        list->checkCursor();
    }
    // Needs a cursor to be set, as the pointer is followed without a check.
    int cursorValue() const { return list->getCursor()->id.value; }
    // Packed ids of the visible rows from top to bottom, so that order, nesting and folding can be
    // checked as plain integers.
    std::vector<int> listed() const
    {
        std::vector<int> out;
        for (const Qx::Tree* row : list->getRows())
            out.push_back(row->id.value);
        return out;
    }
    // The list is handed an instrument along with the key. n is not taken from the cursor and
    // defaults to 1, so tests that edit the MIDI instrument pass 2.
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
    // The bench's pattern editor has to be a PelornPatternEditorUI, since the cast result is
    // dereferenced at once.
    Qx::PelornPatternEditorUI& page()
    {
        return *dynamic_cast<Qx::PelornPatternEditorUI*>(bench.editor().patternEditor);
    }
    // A key the live scheme enters a note with (command 95 + offset).
    static Qx::PelornKeyCode noteKey(int offset)
    {
        // The letter for a note depends on the key scheme in force, so the letters are tried in
        // turn instead of one being fixed. Offset 0 looks for pitch 95.
        for (char c = 'a'; c <= 'z'; ++c) {
            Qx::PelornKeyCode k = PanelBench::typed(c);
            if (k.getPitch() == 95 + offset) return k;
        }
        // This failure does not stop the test: the caller goes on with an empty key code and the
        // test still ends as failed.
        ADD_FAILURE() << "no key enters note " << offset;
        return {};
    }

    PanelBench bench;
    std::unique_ptr<PelornNameList> list;
};

// ---- the tree

TEST_F(NameList, TheTreeListsTheSongsInstrumentsWithTheirSamplesInOrderOrOneMIDIRow)
{
    // The root holds far more nodes than the list shows: 2262 children, of which 99 appear as
    // rows.
    EXPECT_EQ(int(list->getRoot()->GetChildren().size()), 2262);
    ASSERT_EQ(list->getRows().size(), 99u) << "collapsed instruments list no children";
    // Rows count from 0 and instruments from 1, so row 98 is instrument 99.
    EXPECT_EQ(list->getRows()[98]->id.value, 99 << 16);
    // The label is the whole 25-character field: five letters and twenty blanks.
    EXPECT_EQ(list->getRows()[0]->label, "Piano                    ");
    // Child 99 is the node of instrument 100, the first one beyond the listed rows.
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
    // findSample() takes a bare sample number. 7 leads to its row under instrument 1, 0 to the row
    // of instrument 1 itself, and a number no row carries gives null.
    EXPECT_EQ(list->findSample(7), node(1, 7));
    EXPECT_EQ(list->findSample(0), node(1));
    EXPECT_EQ(list->findSample(1999), nullptr);

    // The cursor stays on its id across rebuilds, or falls back to the instrument.
    select(1, 7, 25);
    // From the last sample of instrument 1 the search skips instrument 2, whose only child is the
    // MIDI row, and lands on sample 3 of instrument 3.
    EXPECT_EQ(list->getNextSample(), 3 << 16 | 3) << "the MIDI row is passed over";
    list->update();
    EXPECT_EQ(cursorValue(), 1 << 16 | 7);
    // After reset(3) the instrument no longer lists sample 7, where the cursor stands, so the
    // cursor drops to the instrument row. Sample 3 stays listed, which the select() below depends
    // on.
    instrument(1).keyMap.reset(3);
    list->update();
    EXPECT_EQ(cursorValue(), 1 << 16);
    select(1, 3, 25);
    // Folding hides the sample row under the cursor, so the cursor has to move up to a row that is
    // still shown.
    list->showSamples(false);
    EXPECT_EQ(cursorValue(), 1 << 16);
    EXPECT_EQ(list->getRows().size(), 99u);
}

TEST_F(NameList, MIDICaptionsShowSetAndUnsetFieldsInFixedColumns)
{
    // The channel takes two places and the other fields three, with the LSB before the MSB. In the
    // last row 300 fits its three places and shows as it is, 5000 is cut to 999, and the negative
    // -7 shows as unset.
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
        // The caption is computed from the instrument alone, so no list, tree or cursor is
        // involved here.
        PelornNameList::getMIDICaption(caption, in);
        EXPECT_EQ(caption, c.caption);
    }
}

TEST_F(NameList, MIDIDigitsFollowTheirColumnFormulasAndClamp)
{
    // Columns are character positions in the caption "Ch 05 #012 Bk001/003": 3 and 4 hold the
    // channel, 7 to 9 the program, 13 to 15 the LSB and 17 to 19 the MSB. A digit replaces the one
    // at its place, so '2' at column 8 turns 105 into 125.
    struct Case
    {
        int column;
        char c;
        // A pointer to member lets one table drive all four MIDI fields.
        int Qx::PelornInstrument::*field;
        // Results are limited to 16 for the channel and 127 for the others: '9' at column 3 turns
        // 5 into 95, stored as 16. An unset field counts as zeros, so '1' at column 7 gives 100.
        // 'p' clears the channel and '-' a bank, while 'x' changes nothing yet still moves on.
        // After column 19 comes row mode, 25.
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
        // Written straight into the field after the cursor is placed, so the key starts from
        // exactly this value, even one out of range such as 300.
        instrument(2).*c.field = c.before;
        type(c.c, 2);
        EXPECT_EQ(instrument(2).*c.field, c.after) << c.column << " '" << c.c << "'";
        EXPECT_EQ(list->column, c.nextColumn) << c.column << " '" << c.c << "'";
    }
    const struct
    {
        int column;
        int Qx::PelornInstrument::*field;
        // The value Delete leaves behind: 0 for the channel, -1 for the other three fields.
        int after;
    } deletes[] = {{4, &Qx::PelornInstrument::midiChannel, 0},
                   {9, &Qx::PelornInstrument::midiProgram, -1},
                   {13, &Qx::PelornInstrument::midiBankLSB, -1},
                   {18, &Qx::PelornInstrument::midiBankMSB, -1}};
    for (const auto& d : deletes) {
        // The fields are refilled for each case, so an earlier Delete cannot make a later one
        // appear to work.
        instrument(2).midiChannel = 5;
        instrument(2).midiProgram = instrument(2).midiBankLSB = instrument(2).midiBankMSB = 9;
        select(2, 0xFFFF, d.column);
        // Delete clears the whole field from whichever of its digits the cursor is on, and unlike
        // typing it does not move the column.
        virt(Keys::Delete, 0, 2);
        EXPECT_EQ(instrument(2).*d.field, d.after) << d.column;
        EXPECT_EQ(list->column, d.column);
    }
    // The last case deleted the MSB after the channel had been set to 5 again, so this checks that
    // the neighbouring field survived.
    EXPECT_EQ(instrument(2).midiChannel, 5) << "Delete leaves the other fields";
}

// ---- the cursor

TEST_F(NameList, ColumnsMoveBetweenLabelNameAndRowModeByRowKind)
{
    // Columns -2 and -1 are the two label characters, 0 to 24 the name, and 25 is row mode, where
    // keys act on rows instead of text.
    struct Step
    {
        int virtualKey;
        int column;
    };
    struct Case
    {
        const char* name;
        int n, s, start;
        // Steps run one after another without a new select(), so each starts where the previous
        // one ended. In the last case End first goes behind the five letters of "Piano" and only
        // the second End reaches row mode.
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
    // Setting the column by hand makes the End below a row key; in a name it would move along the
    // text instead.
    list->column = 25;
    virt(Keys::End);
    // The tree has nodes beyond instrument 99, so End has to go by the listed rows and not by the
    // root's children.
    EXPECT_EQ(cursorValue(), 99 << 16) << "End stays on the rows shown";
    virt(Keys::Down);
    EXPECT_EQ(cursorValue(), 99 << 16);
    virt(Keys::PageUp);
    // PageUp moves ten rows, from 99 to 89.
    EXPECT_EQ(cursorValue(), 89 << 16);

    // Right expands and enters, Left on a sample returns to its instrument.
    select(1, 0, 25);
    virt(Keys::Right);
    EXPECT_EQ(cursorValue(), 1 << 16);
    // The first Right only unfolds and leaves the cursor alone: 99 rows plus the two samples of
    // instrument 1 make 101. The second Right steps onto the first sample.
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
    // Back from row mode steps into the last name column. That character is a blank, so the text
    // stays the same.
    virt(Keys::Back);
    EXPECT_EQ(std::string(instrument(1).name), "Piano                    ");
    EXPECT_EQ(list->column, 24);
    list->column = 0;
    // X is inserted before the P, and Delete then takes out the P now at column 1. After Insert
    // and Y a blank stands between the Y and "iano", and the field is still 25 characters long.
    type('X');
    virt(Keys::Delete);
    virt(kInsert);
    type('Y');
    EXPECT_EQ(std::string(instrument(1).name), "XY iano                  ");
    EXPECT_EQ(list->column, 2);

    // A name shorter than its field, as a loaded file may leave it, is edited as 25 characters.
    std::memset(bench.song().instruments.samples()[6].name, 0,
                sizeof bench.song().instruments.samples()[6].name);
    // Only the four letters are copied; the zeros written just before end the string. Index 6 is
    // sample 7.
    std::memcpy(bench.song().instruments.samples()[6].name, "Kick", 4);
    select(1, 7, 4);
    type('s');
    EXPECT_EQ(std::string(bench.song().instruments.samples()[6].name), "Kicks                    ");
    EXPECT_EQ(list->column, 5);
    virt(Keys::Home);
    virt(Keys::End);
    // End stops behind the last character that is not a blank, not at the end of the padded field.
    EXPECT_EQ(list->column, 5);

    select(1, 0, 3);
    // Enter inside a name hands a Node value with payload 1 back to the caller, while Enter on the
    // label opens the palette.
    const Qx::Value enter = virt(Keys::Enter);
    EXPECT_EQ(enter.kind, Qx::Value::Node);
    EXPECT_EQ(enter.payload, 1u);
}

TEST_F(NameList, ALabelCharacterSwitchesTheGridsToLabelsAndMarksTheirInstrumentFields)
{
    // Names display and dirty state are cleared first, so that the flags checked below can only
    // come from the typing.
    page().grids.editInfo.instrumentNames = false;
    page().setDirty(false, -1);
    select(1, 0, -2);
    type('K');
    // Sent between two letters to show that the column does not move either: otherwise Q would
    // miss the second label place.
    type('\x01');
    type('Q');
    // The label is read as exactly two characters, without relying on a terminating zero.
    EXPECT_EQ(std::string(instrument(1).label, 2), "KQ") << "a control character types nothing";
    EXPECT_EQ(list->column, 0);
    EXPECT_TRUE(page().grids.editInfo.instrumentNames);
    // Only the bit with value 2 is tested, so other dirty bits of the cell may be set as well.
    EXPECT_TRUE(page().grids.active().dirtyBits(0, 0) & 2);
    EXPECT_TRUE(page().isDirty());
}

TEST_F(NameList, ThePalettePicksTheInstrumentColourAndEscapeKeepsIt)
{
    const uint32_t start = instrument(1).colour;
    // Two ways to open the palette. Both must make the list modal, and Escape must close it with
    // the colour unchanged.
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
    // Moves off the entry the palette opened on, so that the pick differs from the start colour.
    virt(Keys::Right);
    // Read while the palette is still open, before Return closes it.
    const uint32_t expected = list->getPalette().getColourAt(list->getPalette().getIndex()).value;
    virt(Keys::Return);
    EXPECT_FALSE(list->isModal());
    EXPECT_EQ(instrument(1).colour, expected);
    // Without this check the test would also pass if the colour had never changed and the expected
    // one happened to equal it.
    EXPECT_NE(instrument(1).colour, start);
}

// ---- auditions

TEST_F(NameList, NoteKeysInRowModeAuditionTheSampleOrInstrumentUnderTheCursor)
{
    Qx::Pelorn& engine = bench.pelorn();
    bench.editor().octave = 4;
    const Qx::PelornKeyCode key = noteKey(0);
    // Octave 4 times 12 notes plus offset 0 gives 48.
    const int pitch = 48;

    select(1, 3, 25);
    press(key);
    // Row 0 of the audition table serves the sample under the cursor, and row 1 serves instrument
    // 1 further down.
    EXPECT_EQ(engine.auditions[0][pitch], 65u);
    // Any value other than 0 and 65 would do: it counts as set, and a second audition would show
    // by overwriting it with 65.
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

    // Nodes past the chained sets stand for no instrument: nothing sounds, nothing breaks.
    list->setCursor(list->find(TreeNode::ID{0, 2000 << 16}));
    list->column = 25;
    press(key);
    press(PanelBench::released(key));
    type('z');
    EXPECT_EQ(list->getCursor()->id.value, 2000 << 16);
}

// ---- the bitmap look

class NameListDrawing : public NameList
{
protected:
    static constexpr uint32_t kField = 0x141820FF; // "namelist.png" inside its frame
    static constexpr uint32_t kPiano = 0x30A050FF;

    NameListDrawing()
    {
        // The fill colour of the number boxes, chosen to differ from the list's background so that
        // the boxes can be told apart by pixel.
        instrument(1).colour = kPiano;
        instrument(3).colour = 0; // transparent: no boxes
        bench.makeInstrument(3, "Drums", 9);
        // The levels live in the global display and outlast a single test, so they are zeroed
        // before anything is drawn.
        std::memset(Qx::_global->display.instrumentLevels, 0, sizeof Qx::_global->display.instrumentLevels);
        std::memset(Qx::_global->display.sampleLevels, 0, sizeof Qx::_global->display.sampleLevels);
        list->showSamples(true);
        select(1, 0, 25);
    }

    // The list drawn into a fresh picture, then `extra` over it.
    std::unique_ptr<Qx::VSTDrawContext> picture(bool focus,
                                                const std::function<void(Qx::IDrawContext&)>& extra = {})
    {
        // Each picture starts from its own white canvas of the list's size, so nothing carries
        // over from an earlier drawing.
        auto ctx = std::make_unique<Qx::VSTDrawContext>();
        ctx->create(260, 410, Qx::ColourRGB(0xFFFFFFFF));
        list->update();
        list->draw(ctx.get(), focus);
        if (extra) extra(*ctx);
        return ctx;
    }
    // True when drawing `extra` over the list changes nothing in the region: the list drew it.
    ::testing::AssertionResult drew(bool focus, const Qx::Rect& region,
                                    const std::function<void(Qx::IDrawContext&)>& extra)
    {
        // Both pictures come from the same state and differ only by the extra drawing. The region
        // excludes its right and bottom edges, and pixels outside it are not compared.
        auto plain = picture(focus), over = picture(focus, extra);
        for (int y = region.top; y < region.bottom; ++y)
            for (int x = region.left; x < region.right; ++x)
                if (PanelBench::pixel(*plain, x, y) != PanelBench::pixel(*over, x, y))
                    return ::testing::AssertionFailure() << "differs at " << x << "," << y;
        return ::testing::AssertionSuccess();
    }
    static Qx::BitmapFonts& fonts() { return Qx::widgetFonts(); }
    static Qx::IBitmapPtr bitmap(const char* name)
    {
        auto* b = new Qx::VSTBitmap;
        b->load(name);
        return Qx::IBitmapPtr(b);
    }
    // Left edge of the scroll bar, which is one control font cell wide.
    static int barX() { return 260 - Qx::Control::font.width; }
    // Text top of a slot: rows are 8 pixels high and start at 2, so slot 2 is at 18 and the 50th
    // slot ends at 402.
    static int y(int slot) { return 2 + 8 * slot; }
};

TEST_F(NameListDrawing, RowsShowBoxesGlyphsAndStripsByKindAndCursor)
{
    // Slots: 0 Piano, 1 sample 3, 2 sample 7, 3 Synth, 4 its MIDI row, 5 Drums, 6 sample 9.
    auto focused = picture(true);
    EXPECT_EQ(PanelBench::pixel(*focused, 2, y(0) - 1), kPiano) << "number boxes in the instrument's colour";
    EXPECT_EQ(PanelBench::pixel(*focused, 2, y(5) - 1), kField) << "a transparent colour draws no boxes";
    EXPECT_EQ(PanelBench::pixel(*focused, 22, y(0) - 1), Qx::COLOUR_LIGHTRED.value);
    EXPECT_EQ(PanelBench::pixel(*focused, 23, y(1) - 1), Qx::COLOUR_LIGHTERBLUE.value);
    EXPECT_EQ(PanelBench::pixel(*focused, 23, y(4) - 1), Qx::COLOUR_LIGHTERRED.value);
    // y(2) - 3 is 15, inside slot 1, which covers 10 to 17.
    EXPECT_EQ(PanelBench::pixel(*focused, 7, y(2) - 3), 0x7F8F9EFFu) << "strip 8 reaches into the row above";
    // A 51st slot would cover 402 to 409, so plain background at 405 shows that none was drawn.
    EXPECT_EQ(PanelBench::pixel(*focused, 2, 405), kField) << "no slot past the 50th";
    // The play marker: strip 0 on the cursor row in row mode, strip 8 off focus.
    const int markerX = barX() - 7 + 2;
    EXPECT_EQ(PanelBench::pixel(*focused, markerX, y(0) + 4), 0xFFFFFFFFu);
    EXPECT_EQ(PanelBench::pixel(*picture(false), markerX, y(0) + 4), 0x9E6262FFu);

    const std::string piano(node(1)->label);
    EXPECT_TRUE(drew(true, {22, y(0) - 1, 224, y(0) + 7}, [&](Qx::IDrawContext& c) {
        Qx::drawBitmapText(&c, piano.c_str(), 23, y(0), fonts().fontXor(), Qx::COLOUR_LIGHTRED, 0);
    })) << "the cursor row in row mode from fontxor.png";
    EXPECT_TRUE(drew(false, {22, y(0) - 1, 224, y(0) + 7}, [&](Qx::IDrawContext& c) {
        Qx::drawBitmapText(&c, piano.c_str(), 23, y(0), fonts().font(), Qx::COLOUR_LIGHTRED, 0);
    })) << "off focus from font.png";
    const auto tree = bitmap("namelist_tree.png");
    EXPECT_TRUE(drew(true, {3, y(1), 19, y(1) + 8}, [&](Qx::IDrawContext& c) {
        tree->draw(&c, Qx::Rect{3, y(1), 19, y(1) + 8}, Qx::Point{0, 16});
    })) << "strip 16 under an instrument";
    std::string none = "(no sample)";
    // Padded to 30 characters so that the comparison also covers the blank cells after the text.
    none.resize(30, ' ');
    EXPECT_TRUE(drew(true, {42, y(6) - 1, 222, y(6) + 7}, [&](Qx::IDrawContext& c) {
        Qx::drawBitmapText(&c, none.c_str(), 43, y(6), fonts().fontSmallGrey(), Qx::COLOUR_BLACK, 0);
    }));
}

TEST_F(NameListDrawing, TheOverlayShowsActivityFramesAndAnExpandedListIsWrittenForReview)
{
    // The level arrays count from 0: instrumentLevels[0] is instrument 1, and sampleLevels 2, 6
    // and 8 are samples 3, 7 and 9.
    Qx::Global::Display& d = Qx::_global->display;
    d.instrumentLevels[0] = 64;
    d.sampleLevels[2] = 32;
    d.sampleLevels[6] = 500; // outside 0..64: the last frame
    d.sampleLevels[8] = 40;  // instrument 3 is idle: no indicator
    std::unique_ptr<Qx::VSTDrawContext> plain = picture(true);
    auto lit = picture(true, [&](Qx::IDrawContext& c) { list->drawOverlay(&c); });
    ASSERT_TRUE(QxTest::writePng(*lit, "NameList.BitmapActivity"));
    EXPECT_EQ(PanelBench::pixel(*lit, 19, y(0)), 0xFF7F7FFFu) << "level 64 lights the whole frame";
    // 32 is half of 64, so the bottom of the frame is lit while its top, checked next, keeps the
    // unlit colour.
    EXPECT_EQ(PanelBench::pixel(*lit, 19, y(1) + 8), 0x7F8F9EFFu) << "level 32 lights its bottom";
    EXPECT_EQ(PanelBench::pixel(*lit, 19, y(1)), 0x3F4851FFu);
    EXPECT_EQ(PanelBench::pixel(*lit, 19, y(2)), 0x7F8F9EFFu);
    // Sample 9 has a level of 40, but its instrument's level is 0, so the overlay must leave the
    // pixel as the plain picture has it.
    EXPECT_EQ(PanelBench::pixel(*lit, 19, y(6) + 8), PanelBench::pixel(*plain, 19, y(6) + 8));
    EXPECT_EQ(PanelBench::pixel(*lit, 19, y(3) + 8), PanelBench::pixel(*plain, 19, y(3) + 8))
        << "an idle instrument shows no frame";
}

// ---- the compact look

class CompactNameList : public NameList
{
protected:
    // A compact list whose drawing is recorded instead of painted.
    struct Recorded : Qx::NameList
    {
        using Qx::NameList::NameList;
        // Installs a new recorder as the list's offscreen context and returns it so that its calls
        // can be read after a draw. It takes the list's current size, so the list must be sized
        // first. A second call replaces the first recorder.
        QxTest::RecordingContext* record()
        {
            auto* r = new QxTest::RecordingContext;
            r->create(rectangle.width(), rectangle.height(), Qx::COLOUR_BLACK);
            offscreen = r;
            return r;
        }
    };

    CompactNameList()
    {
        compact = std::make_unique<Recorded>(Qx::Rect{0, 0, 1, 1}, &bench.editor());
        // The mouse, bar and capacity tests work out their coordinates from this 300 by 160 size.
        compact->setSize(Qx::Rect{0, 0, 300, 160});
    }
    // Same id packing as node(), but looked up in the compact list, whose nodes are separate
    // objects.
    Qx::Tree* at(int n, int s = 0) const { return compact->find(TreeNode::ID{0, n << 16 | s}); }
    static int W() { return Qx::Control::pattern_font_size.width; }
    static int H() { return Qx::Control::pattern_font_size.height; }
    // The whole recorded string must match, including rectangle and flags, so a glyph drawn one
    // pixel off is not found.
    static bool has(const std::vector<std::string>& calls, const std::string& call)
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    static std::string glyphs(unsigned char a, unsigned char b)
    {
        return Qx::productGlyph(a) + Qx::productGlyph(b);
    }
    // Uses the recorder's own rectangle format, so expected and recorded calls are spelled alike.
    static std::string cell(int l, int t, int r, int b)
    {
        return QxTest::RecordingContext::text(Qx::Rect{l, t, r, b});
    }

    std::unique_ptr<Recorded> compact;
};

TEST_F(CompactNameList, SizeWheelAndCapacityFollowThePatternFontCells)
{
    Recorded fresh(Qx::Rect{0, 0, 1, 1}, &bench.editor());
    // One pixel is too small for a row, so the height grows to one pattern font cell plus both
    // margins. The first call reports a change; repeating it reports none.
    EXPECT_TRUE(fresh.setSize(Qx::Rect{0, 0, 1, 1}));
    EXPECT_EQ(fresh.getSize().height(), H() + 2 * Qx::Control::font.margin);
    EXPECT_EQ(fresh.getSize().height(), 22);
    EXPECT_FALSE(fresh.setSize(Qx::Rect{0, 0, 1, 1}));
    EXPECT_EQ(compact->getCapacity(), 160 / H());

    struct Case
    {
        int top;
        float delta;
        bool expanded;
        int after;
    } cases[] = {{0, 0.0f, false, 1}, {0, 1.0f, false, 0}, {5, 2.0f, false, 4}, {89, -1.0f, false, 89}};
    for (const Case& c : cases) {
        compact->update();
        compact->wheel(Qx::Point{}, 0.0f);
        // The start row is reached by wheel steps only, up or down as needed, before the step
        // under test.
        while (compact->getFirstRow() > c.top)
            compact->wheel(Qx::Point{}, 1.0f);
        while (compact->getFirstRow() < c.top)
            compact->wheel(Qx::Point{}, -1.0f);
        compact->wheel(Qx::Point{}, c.delta);
        EXPECT_EQ(compact->getFirstRow(), c.after) << c.top << " " << c.delta;
    }
    Recorded tall(Qx::Rect{0, 0, 300, 3000}, &bench.editor());
    tall.wheel(Qx::Point{}, -1.0f);
    EXPECT_EQ(tall.getFirstRow(), 0) << "fewer rows than the page keep the top";
}

TEST_F(CompactNameList, TreeLinesHexNumbersAndMarkersAreGlyphsOfTheProductFont)
{
    // A third sample gives the instrument a first, a middle and a last child, whose tree lines
    // differ.
    instrument(1).keyMap.setKey(20, 20, 8);
    bench.makeInstrument(3, "Wide", 255);
    compact->showSamples(true);
    compact->setCursor(at(1));
    compact->column = 25;
    QxTest::RecordingContext* r = compact->record();
    compact->draw(r, true);
    const auto& calls = r->calls;
    const int w = W(), h = H();
    // Slots: 0 Piano, 1..3 samples 3, 7 and 8.
    EXPECT_TRUE(has(calls, "text " + glyphs(0x89, 0x8A) + " in " + cell(0, h, 2 * w, 2 * h) + " flags 0"));
    // Rows after the first child also draw a pair over a cell two rows high, reaching into the row
    // above: slot 2 draws from h to 3h and slot 3 from 2h to 4h.
    EXPECT_TRUE(has(calls, "text " + glyphs(0x8B, 0x8A) + " in " + cell(0, h, 2 * w, 3 * h) + " flags 0"));
    EXPECT_TRUE(
        has(calls, "text " + glyphs(0x8B, 0x8A) + " in " + cell(0, 2 * h, 2 * w, 4 * h) + " flags 0"));
    EXPECT_TRUE(
        has(calls, "text " + glyphs(0x89, 0x8A) + " in " + cell(0, 3 * h, 2 * w, 4 * h) + " flags 0"));
    EXPECT_FALSE(has(calls, "text " + glyphs(0x8B, 0x8A) + " in " + cell(0, 0, 2 * w, 2 * h) + " flags 0"))
        << "the first sample row draws no line over its instrument";
    // The marker ends one pixel left of this edge, which leaves room for the scroll bar and a
    // margin.
    const int right = 300 - Qx::Control::font.width - Qx::Control::font.margin;
    EXPECT_TRUE(has(calls, "text " + glyphs(0xB4, 0xB5) + " in " + cell(right - 2 * w - 1, 0, right - 1, h) +
                               " flags 0"));
    bool wide = false;
    // Only the start of the call is compared, because the slot of instrument 3 depends on how many
    // rows stand above it.
    for (const std::string& c : calls)
        wide = wide || c.rfind("text 0FF in ", 0) == 0;
    EXPECT_TRUE(wide) << "sample 255 shows as 0FF";
}

TEST_F(CompactNameList, ActivityBarsFillLevelTimesTheirHeightOver64)
{
    Qx::Global::Display& d = Qx::_global->display;
    std::memset(d.instrumentLevels, 0, sizeof d.instrumentLevels);
    d.instrumentLevels[0] = 64;
    d.instrumentLevels[1] = 32;
    compact->update();
    QxTest::RecordingContext target;
    compact->drawOverlay(&target);
    const int w = W(), h = H(), m = Qx::Control::font.margin;
    // Bars grow upwards from the bottom of their row, with a height of level * h / 64: level 32 in
    // a row of 16 pixels gives 8.
    const auto bar = [&](int slot, int height) {
        return "fill " + cell(2 * w, slot * h + h - height, 3 * w - m, slot * h + h);
    };
    EXPECT_TRUE(has(target.calls, bar(0, h))) << "64 fills the bar";
    EXPECT_TRUE(has(target.calls, bar(1, h / 2))) << "32 fills half";
    // A level of 0 must not even record a fill of zero height.
    EXPECT_FALSE(has(target.calls, bar(2, 0)));
    int fills = 0;
    // Counts filled rectangles but not the calls that only set the fill colour.
    for (const std::string& c : target.calls)
        fills += c.rfind("fill ", 0) == 0 && c.rfind("fill colour", 0) != 0;
    // One dark bar for each full row plus one for the row after them, and two lit bars for the
    // active instruments.
    EXPECT_EQ(fills, compact->getCapacity() + 1 + 2) << "idle instruments show only the dark bar";

    compact->showSamples(true);
    // The cursor moves to a sample row so that the instrument's own row is drawn without it; at
    // level 64 the bar reaches up to the sampled pixel at y = 1.
    compact->setCursor(at(1, 7));
    compact->column = 25;
    Qx::VSTDrawContext picture;
    picture.create(300, 160, Qx::ColourRGB(0xFFFFFFFF));
    compact->draw(&picture, true);
    compact->drawOverlay(&picture);
    ASSERT_TRUE(QxTest::writePng(picture, "NameList.CompactActivity"));
    EXPECT_EQ(PanelBench::pixel(picture, 2 * w + 1, 1), Qx::COLOUR_LIGHTERRED.value);
}

TEST_F(CompactNameList, DrawnOnItsOwnItPaintsItsRows)
{
    // A view of a window is drawn with the context alone; the list must not come out empty.
    compact->update();
    QxTest::RecordingContext* r = compact->record();
    // The two-argument draw() of the list hides the base class version, so the call goes through a
    // View reference.
    static_cast<Qx::View&>(*compact).draw(r);
    // Copied, because the next record() puts another recorder in place of this one.
    const std::vector<std::string> alone = r->calls;
    r = compact->record();
    compact->draw(r, false);
    // Guards the comparison below, which two empty recordings would also pass.
    EXPECT_FALSE(r->calls.empty());
    EXPECT_EQ(alone, r->calls);
}

TEST_F(CompactNameList, TheThumbDragsTheRowsAndClicksMapToColumns)
{
    using namespace QxTest::MouseFlags;
    compact->showSamples(true);
    const int rows = int(compact->getRows().size());
    const int barLeft = 300 - Qx::Control::font.width;
    Qx::PelornInstrument& in = instrument(1);
    compact->mouse(Qx::Point{barLeft + 1, 0}, kPress, in);
    compact->mouse(Qx::Point{barLeft + 1, 80}, kHeld, in);
    // The pointer's share of the bar height picks the first row: halfway down 160 pixels, a list
    // of 201 rows would start at 80 * 200 / 160 = 100.
    EXPECT_EQ(compact->getFirstRow(), 80 * (rows - 1) / 160);
    compact->mouse(Qx::Point{barLeft + 1, 80}, kUp, in);
    // Flags of 0 mean movement with no button held, which must no longer scroll.
    compact->mouse(Qx::Point{barLeft + 1, 120}, 0, in);
    EXPECT_EQ(compact->getFirstRow(), 80 * (rows - 1) / 160) << "the drag ended";

    const int m = Qx::Control::font.margin, w = W();
    struct Case
    {
        // The two label cells come first, then a gap of 4 pixels, then the name. A click three
        // cells into the name gives column 3.
        int x, column;
    } cases[] = {{m + 2 * w + 4, 0}, {m + 5, -2}, {m + w + 1, -1}, {m + 2 * w + 4 + 3 * w, 3}};
    for (const Case& c : cases) {
        compact->setCursor(at(1));
        // Starting each case in row mode means that the expected column can only come from the
        // click.
        compact->column = 25;
        compact->checkCursor();
        // The drag left the list scrolled, so the row on screen is the cursor's index minus the
        // first visible row.
        const int row = int(std::find(compact->getRows().begin(), compact->getRows().end(), at(1)) -
                            compact->getRows().begin()) -
                        compact->getFirstRow();
        compact->mouse(Qx::Point{c.x, row * H() + 2}, kPress, in);
        EXPECT_EQ(compact->column, c.column) << c.x;
        EXPECT_EQ(compact->getCursor(), at(1));
    }
}

} // namespace
