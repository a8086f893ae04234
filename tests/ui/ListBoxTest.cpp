// The list box: keys, type-ahead, the find box, the wheel and the scroll bar, the rows that
// describe samples and instruments, and its drawing (checked at computed row positions).
#include "editor/SharedWidgetServices.h"
#include "engine/Global.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"
#include "tests/support/Drawing.h"
#include "tests/support/WidgetKeys.h"
#include "ui/BitmapFonts.h"
#include "ui/ListBox.h"
#include "ui/Slider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Qx::PelornKeyCode;
using Qx::PelornListBox;
using Qx::PelornListItem;
using Qx::Point;
using Qx::Rect;

namespace {

using QxTest::character;
using QxTest::rgb;
using QxTest::virtualKey;

// Key numbers for virtualKey. Letters go through character instead, which is how the tests reach
// type-ahead and the find box.
constexpr uint8_t kReturn = 4, kEnd = 9, kHome = 10, kUp = 12, kDown = 14, kPageUp = 15, kPageDown = 16,
                  kEscape = 6;

// Gives each test its own Global and the shared widget services, and puts back the earlier state
// afterwards, since both are reached through statics that other tests see too.
class ListBoxTest : public ::testing::Test
{
protected:
    ListBoxTest()
    {
        // The global is in place before the services are installed, because the find reports its
        // status line through it.
        Qx::_global = global.get();
        Qx::SharedWidgetServices::install();
    }
    ~ListBoxTest() override
    {
        // Taken down in reverse: the services go first, then the old global returns. All this
        // happens before the member that owns the test's Global is destroyed, so no static is left
        // pointing at it. The focus is cleared because the lists of a test are gone by now.
        Qx::WidgetServices::install(nullptr);
        Qx::_global = saved;
        Qx::Control::focus = nullptr;
    }

    // A list 300 wide showing `visible` rows of 8 pixels, filled with the names.
    static std::unique_ptr<PelornListBox> make(const std::vector<std::string>& names, int visible = 10)
    {
        // The height is 8 pixels per visible row, so the default of 10 gives a box 80 high. The
        // clamping numbers in the tests rest on this.
        auto list = std::make_unique<PelornListBox>(Rect{0, 0, 300, 8 * visible});
        for (const std::string& n : names)
            list->addEntry(n.c_str(), 0, Qx::COLOUR_WHITE, nullptr);
        return list;
    }
    static std::vector<std::string> numbered(int n)
    {
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i)
            names.push_back("row " + std::to_string(i));
        return names;
    }
    static PelornKeyCode ctrl(char c)
    {
        PelornKeyCode k = character(c);
        k.modifier = PelornKeyCode::Ctrl;
        return k;
    }
    // Gives an empty string when there is no global, so a failed comparison shows up as such and
    // not as a crash.
    static std::string status() { return Qx::_global ? Qx::_global->log.getStatus() : std::string(); }

    // The shared object whose status line the find reports to, as the editor's services reach it.
    std::unique_ptr<Qx::Global> global = std::make_unique<Qx::Global>();
    // Members are initialised before the constructor body runs, so this still catches the global
    // that was current before the fixture replaced it.
    Qx::Global* const saved = Qx::_global;
};

TEST_F(ListBoxTest, KeysMoveClampAndScrollTheSelection)
{
    struct Case
    {
        const char* name;
        int rows;
        int selection;
        int top;
        std::vector<PelornKeyCode> keys;
        int expectedSelection;
        int expectedTop;
    };
    // With 10 rows visible out of 30 the top can reach 30 - 10 = 20. Page Down from 25 would land
    // on 35 and stops at 29; Page Up from 5 would land on -5 and stops at 0. Down from 9 leaves
    // rows 0 to 9, so the top follows by one. On an empty list the selection stays 0 and no key
    // moves it.
    const std::vector<Case> cases = {
        {"End on 30 rows", 30, 0, 0, {virtualKey(kEnd)}, 29, 20},
        {"Page Down clamps at the last row", 30, 25, 20, {virtualKey(kPageDown)}, 29, 20},
        {"Page Up clamps at row 0 and scrolls up", 30, 5, 3, {virtualKey(kPageUp)}, 0, 0},
        {"Home from the end", 30, 29, 20, {virtualKey(kHome)}, 0, 0},
        {"Up from row 0 stays", 30, 0, 0, {virtualKey(kUp)}, 0, 0},
        {"Down past the visible rows scrolls by one", 30, 9, 0, {virtualKey(kDown)}, 10, 1},
        {"every key on an empty list",
         0,
         0,
         0,
         {virtualKey(kEnd), virtualKey(kDown), virtualKey(kPageDown), virtualKey(kUp), character('x')},
         0,
         0},
    };
    for (const Case& c : cases) {
        auto list = make(numbered(c.rows));
        // Selection and top are set directly, so a case can start in a scrolled state without
        // playing the keys that lead there.
        list->selection = c.selection;
        list->top = c.top;
        Qx::Value v;
        for (PelornKeyCode k : c.keys)
            v = list->keyboard(k);
        // The value compared is that of the last key, and it must agree with the selection the
        // list keeps.
        EXPECT_EQ(v, Qx::Value::integer(c.expectedSelection)) << c.name;
        EXPECT_EQ(list->selection, c.expectedSelection) << c.name;
        EXPECT_EQ(list->top, c.expectedTop) << c.name;
    }
    auto empty = make({});
    // For an empty list the bar holds a page and a total of 1, not 0, and a click well below any
    // row still answers with row 0.
    empty->updateScrollbar();
    EXPECT_EQ(empty->scrollbar.page, 1);
    EXPECT_EQ(empty->scrollbar.total, 1);
    EXPECT_EQ(empty->mouse(Point{20, 40}, 0x101), Qx::Value::integer(0));
}

TEST_F(ListBoxTest, TypeAheadMovesToTheNextRowWithTheLetterWithoutWrapping)
{
    // The search begins behind the selection: from Beta at 1 it finds bravo at 2. The next b has
    // no row left to find and stays. Upper and lower case count as the same letter.
    auto list = make({"alpha", "Beta", "bravo"});
    list->selection = 1;
    PelornKeyCode b = character('b');
    EXPECT_EQ(list->keyboard(b), Qx::Value::integer(2));
    EXPECT_EQ(list->keyboard(b), Qx::Value::integer(2)) << "no wrap back to Beta";
    PelornKeyCode a = character('A');
    EXPECT_EQ(list->keyboard(a), Qx::Value::integer(2)) << "alpha lies before the selection";
}

TEST_F(ListBoxTest, FindMarksRowsReportsTheCountAndWrapsAmongHits)
{
    auto list = make({"bass", "guitar", "drums", "Bar", "piano"});
    // The box is opened through its field and the search run by hand; later in the test the same
    // happens through typed keys.
    list->search.visible = true;
    list->search.text = "AR";
    list->doSearch("AR");
    std::vector<bool> marked;
    for (const PelornListItem& item : list->items)
        marked.push_back(item.flags & PelornListItem::kHit);
    // "AR" is looked for anywhere in the name and without regard to case, so it marks guitar at 1
    // and Bar at 3.
    EXPECT_EQ(marked, (std::vector<bool>{false, true, false, true, false}));
    EXPECT_EQ(list->hits, 2);
    EXPECT_EQ(status(), "2 results found.");

    list->selection = 3;
    PelornKeyCode down = virtualKey(kDown), up = virtualKey(kUp);
    // While the find box is open an arrow key returns -1 although it moves the selection. The
    // caller learns the chosen row when Return is pressed.
    EXPECT_EQ(list->keyboard(down), Qx::Value::integer(-1));
    EXPECT_EQ(list->selection, 1) << "Down from the last hit wraps to the first";
    list->selection = 0;
    EXPECT_EQ(list->keyboard(up), Qx::Value::integer(-1));
    EXPECT_EQ(list->selection, 3) << "Up from row 0 searches back from the last row";
    // Going on from piano at 4 passes the end and meets guitar at 1; going back from row 0 passes
    // the start and meets Bar at 3.
    EXPECT_EQ(list->nextSearchResult(4, -1), 1);
    EXPECT_EQ(list->prevSearchResult(0, -1), 3);
    // The second argument can end the search early: here the result is -1 although rows 1 and 3
    // are marked.
    EXPECT_EQ(list->nextSearchResult(3, 2), -1);
    EXPECT_EQ(list->nextSearchResult(4, 4), 1) << "then from row 0";

    PelornKeyCode enter = virtualKey(kReturn);
    // Return closes the box and hands over the row that the last Up had reached, 3.
    EXPECT_EQ(list->keyboard(enter), Qx::Value::integer(3)) << "Return gives the selection after hits";
    EXPECT_FALSE(list->isSearching());
    EXPECT_EQ(list->search.text, "AR") << "the text stays for the next opening";

    // The box is closed by now, so these calls show that marking and counting work without it.
    // Each search replaces the marks of the one before.
    list->doSearch("ar");
    EXPECT_EQ(list->hits, 2) << "case is ignored";
    list->doSearch("guitar");
    EXPECT_EQ(status(), "1 result found.");
    // An empty text matches nothing rather than everything: the count drops to 0 and the old marks
    // are removed from all rows.
    list->doSearch("");
    EXPECT_EQ(list->hits, 0);
    EXPECT_EQ(status(), "0 results found.");
    for (const PelornListItem& item : list->items)
        EXPECT_EQ(item.flags & PelornListItem::kHit, 0u);

    // Typing into the open box finds as it goes; a find without hits returns -1 on Return.
    list->search.visible = true;
    // The text kept from the last search must be emptied first, or the typed letters would be
    // added to it.
    list->search.text.clear();
    for (char c : std::string("zz")) {
        PelornKeyCode k = character(c);
        EXPECT_EQ(list->keyboard(k), Qx::Value::integer(-1));
    }
    EXPECT_EQ(list->search.text, "zz");
    EXPECT_EQ(list->keyboard(enter), Qx::Value::integer(-1));
    // Return has closed the box, so it has to be opened again for Escape to have something to
    // close.
    list->search.visible = true;
    PelornKeyCode escape = virtualKey(kEscape);
    list->keyboard(escape);
    EXPECT_FALSE(list->isSearching());
}

TEST_F(ListBoxTest, WheelAndScrollBarDragKeepTheTopRowInRange)
{
    struct Case
    {
        int rows;
        int top;
        float delta;
        int expectedTop;
    };
    // The top moves against the delta: 20 with a delta of 5 gives 15. A delta of 3 at the top
    // stays at 0, -100 stops at 30 - 10 = 20, and 5 rows in a box for 10 can't scroll at all.
    for (const Case& c :
         std::vector<Case>{{30, 0, 3, 0}, {30, 0, -100, 20}, {5, 0, -100, 0}, {30, 20, 5, 15}}) {
        auto list = make(numbered(c.rows));
        list->top = c.top;
        // The wheel scrolls without choosing a row, so it returns no value.
        EXPECT_EQ(list->wheel(Point{10, 10}, c.delta), Qx::Value::None);
        EXPECT_EQ(list->top, c.expectedTop) << c.rows << " rows, delta " << c.delta;
    }

    // The bar spans the list's height (80) over 30 rows: dragging 40 pixels moves 14 rows.
    auto list = make(numbered(30));
    const Rect bar = list->scrollbar.getSize();
    EXPECT_EQ(bar, (Rect{300 - Qx::Control::font.width, 0, 300, 80}));
    const int x = bar.left + 2;
    // In these calls 0x101 is the press, 1 a move with the button held and 0 the release. The
    // press at 10 sets the point from which the drag is measured.
    list->mouse(Point{x, 10}, 0x101);
    list->mouse(Point{x, 50}, 1);
    EXPECT_EQ(list->top, 14);
    list->mouse(Point{x, 79}, 1);
    EXPECT_EQ(list->top, 20) << "clamped to rows - visible";
    list->mouse(Point{x, 79}, 0);
    EXPECT_FALSE(list->scrollbar.dragging);
    // The list is still scrolled to 20 and y = 17 falls in the third visible row, 17 / 8 = 2, so
    // the click gives row 22.
    EXPECT_EQ(list->mouse(Point{20, 17}, 0x101), Qx::Value::integer(22)) << "a click selects top + y / 8";
}

TEST_F(ListBoxTest, SampleAndInstrumentRowsDescribeWhatTheyShow)
{
    Qx::PelornSample sample;
    // The index counts from 0 and the row shows it from 1 with two digits, so 4 becomes "05".
    sample.index = 4;
    sample.setName("kick");
    sample.data.length = 12345;
    sample.data.bits = 16;
    sample.data.rate = 44100;
    const PelornListItem sampleRow(sample);
    EXPECT_EQ(sampleRow.text, "05: kick");
    EXPECT_EQ(sampleRow.type, 3);
    // The length is padded to ten places, and the rate of 44100 appears as 44.1. The bytes 0x84 to
    // 0x87 are glyphs of the list's font that stand for the units, not text in any encoding.
    EXPECT_EQ(sampleRow.second, std::string("     12345 Sample 16\x84\x85/44.1\x86\x87"));

    Qx::PelornInstrument midi;
    midi.index = 2;
    midi.midiOut = 1;
    midi.midiChannel = 3;
    // Programs count from 0 and are shown from 1, so 9 reads #010, while the channel is shown as
    // it is stored. The bank gives the LSB before the MSB, and -1 appears as dashes.
    midi.midiProgram = 9;
    midi.midiBankLSB = -1;
    midi.midiBankMSB = 7;
    const PelornListItem midiRow(midi);
    EXPECT_EQ(midiRow.text, "03:") << "an unnamed instrument keeps its number and colon";
    EXPECT_EQ(midiRow.type, 6);
    EXPECT_EQ(midiRow.second, "    (MIDI) Ins. C03,#010,B---/007");
    midi.midiChannel = 0;
    midi.midiProgram = -1;
    // A row takes its texts when it is built, so a new one is needed to see the changed fields.
    // Channel 0 and program -1 both count as unset.
    EXPECT_EQ(PelornListItem(midi).second, "    (MIDI) Ins. C--,#---,B---/007");

    Qx::PelornInstrument audio;
    audio.index = 0;
    audio.midiOut = 0;
    const std::string detail = PelornListItem(audio).second;
    EXPECT_EQ(detail.substr(0, 17), "   (Audio) Ins. [");
    // The number of samples is left open here, so the singular and the plural ending are both
    // accepted.
    EXPECT_TRUE(detail.find(" sample]") != std::string::npos || detail.find(" samples]") != std::string::npos)
        << detail;
}

TEST_F(ListBoxTest, PresetRowsSortByBankThenProgramAndOthersByText)
{
    // Builds the detail text in the form that the comparison reads bank and program from. The
    // number after the @ is varied so that it would give the opposite order if it were used.
    auto preset = [](int i, int bank, int program) {
        char detail[64];
        std::snprintf(detail, sizeof detail, "@%-3d MIDI Bank %.3d / Program %-3d", i, bank, program);
        return PelornListItem("p", 6, Qx::COLOUR_WHITE, detail);
    };
    EXPECT_TRUE(preset(5, 0, 3) < preset(1, 1, 0));
    // Program 2 comes before 10 as a number, though as text "10" would come first.
    EXPECT_TRUE(preset(5, 1, 2) < preset(1, 1, 10));
    EXPECT_FALSE(preset(1, 1, 10) < preset(5, 1, 2));
    // The names are equal, so the order has to come from the detail text.
    const PelornListItem plainA("x", 0, Qx::COLOUR_WHITE, "abc"), plainB("x", 0, Qx::COLOUR_WHITE, "abd");
    EXPECT_TRUE(plainA < plainB);
    EXPECT_TRUE(PelornListItem("x", 0, Qx::COLOUR_WHITE, "ab") < plainA) << "a prefix sorts first";
}

// Rows, the selection, hit marks, the 32-character name limit and the unit glyphs, probed at the
// pixel rows where each list row lies.
TEST_F(ListBoxTest, DrawingShowsSelectionHitsAndCutsLongNames)
{
    auto list = make({"bass", "piano", std::string(40, 'W'), "guitar", "Bar"}, 8);
    Qx::PelornSample sample;
    sample.setName("kick");
    sample.data.length = 48000;
    sample.data.bits = 24;
    sample.data.rate = 48000;
    list->addEntry(PelornListItem(sample));
    list->addEntry("Organ", 7, Qx::COLOUR_WHITE, "@12  MIDI Bank 000 / Program 12 ");
    list->setColour(Qx::COLOUR_LIGHTERBLUE);
    list->selection = 2;
    // 64 pixels high, so eight rows of 8 fit and none of the seven rows is scrolled away. The
    // offset of 10, 20 makes sure that the drawing follows the place of the list.
    const Rect place{10, 20, 490, 84};
    list->setSize(place);

    // Row 2 starts at 20 + 16 = 36. The probes add 4 to land in the middle of a row.
    auto rowTop = [&](int row) { return place.top + (row - list->top) * 8; };
    // Counts the pixels that differ from the background in a span of one row, leaving out the
    // row's first pixel line. The background is passed in because it is white for the selected row
    // and black for the others.
    auto inkAcross = [](Qx::VSTDrawContext& c, int y0, int from, int to, uint32_t background) {
        int ink = 0;
        for (int y = y0 + 1; y < y0 + 8; ++y)
            for (int x = from; x < to; ++x)
                if (rgb(c, x, y) != background) ++ink;
        return ink;
    };

    auto focused = QxTest::drawToPng(
        510, 100, 0x000000FF, [&](Qx::VSTDrawContext& c) { list->draw(&c, Qx::Value::None, true); },
        "focused");
    // The selected row is white while focused, its neighbours black.
    const int probeX = place.right - 20;
    EXPECT_EQ(rgb(*focused, probeX, rowTop(2) + 4), 0xFFFFFFu);
    EXPECT_EQ(rgb(*focused, probeX, rowTop(1) + 4), 0u);
    // A 40-character name stops after 32 glyphs: the cells from x = 10 + 32 x 8 on stay empty up
    // to the detail column of that row (which is empty).
    const int nameEnd = place.left + 1 + 10 + 32 * 8;
    EXPECT_GT(inkAcross(*focused, rowTop(2), nameEnd - 8, nameEnd, 0xFFFFFF), 0);
    EXPECT_EQ(inkAcross(*focused, rowTop(2), nameEnd, nameEnd + 8, 0xFFFFFF), 0);
    EXPECT_FALSE(list->isDirty());

    // The sample row carries the unit glyphs: "%10d %.7s %.2u" is 20 cells before them.
    const int unitX = place.left + 1 + Qx::PelornListBox::kDetailX + 20 * 8;
    EXPECT_GT(inkAcross(*focused, rowTop(5), unitX, unitX + 16, 0), 0) << "glyphs 132 and 133";
    // The preset row hides its "@12  " prefix: its detail starts with "M".
    const int detailX = place.left + 1 + Qx::PelornListBox::kDetailX;
    EXPECT_GT(inkAcross(*focused, rowTop(6), detailX, detailX + 8, 0), 0);

    // Find "AR": hit rows take the second colour, the selected hit white, other rows black. The
    // find box covers the first two rows.
    list->search.visible = true;
    list->search.text = "AR";
    list->doSearch("AR");
    // Puts the selection on a hit, so that one picture shows a selected hit, a plain hit and rows
    // without one.
    list->selection = 4;
    auto found = QxTest::drawToPng(
        510, 100, 0x000000FF, [&](Qx::VSTDrawContext& c) { list->draw(&c, Qx::Value::None, true); }, "find");
    // The second colour is the darker form of the colour handed to setColour above, so the
    // expected value is worked out the same way.
    const uint32_t second = rgb(Qx::Control::darker(Qx::COLOUR_LIGHTERBLUE));
    EXPECT_EQ(list->hits, 2);
    EXPECT_EQ(rgb(*found, probeX, rowTop(3) + 4), second) << "guitar is a hit";
    EXPECT_EQ(rgb(*found, probeX, rowTop(4) + 4), 0xFFFFFFu) << "Bar is the selected hit";
    EXPECT_EQ(rgb(*found, probeX, rowTop(2) + 4), 0u) << "no hit";
    EXPECT_EQ(rgb(*found, probeX, rowTop(5) + 4), 0u) << "no hit";

    // Unfocused, the selection shows in the second colour; a message replaces the rows.
    list->search.visible = false;
    list->buildBackground();
    auto unfocused = QxTest::drawToPng(
        510, 100, 0x000000FF, [&](Qx::VSTDrawContext& c) { list->draw(&c, Qx::Value::None, false); },
        "unfocused");
    EXPECT_EQ(rgb(*unfocused, probeX, rowTop(4) + 4), second);
    std::snprintf(list->message, sizeof list->message, "Scanning folder...");
    // Writing the message into the buffer doesn't tell the list that it changed, so the full
    // redraw is asked for here.
    list->setDirty(true);
    auto busy = QxTest::drawToPng(
        510, 100, 0x000000FF, [&](Qx::VSTDrawContext& c) { list->draw(&c, Qx::Value::None, false); },
        "message");
    EXPECT_EQ(rgb(*busy, probeX, rowTop(3) + 4), 0u) << "no rows while the message shows";
}

TEST_F(ListBoxTest, PartialRedrawRepaintsOnlyTheOldAndNewSelection)
{
    auto list = make(numbered(6), 6);
    // A context of the list's own size, kept over all three draws so that each one can be compared
    // with what the one before left.
    Qx::VSTDrawContext ctx(nullptr, 300, 48, Qx::COLOUR_BLACK);
    // The first full draw fills the cache; the marker has to come after it or it would be painted
    // over.
    list->draw(&ctx, Qx::Value::None, true);
    // Paint a marker over row 4 straight into the cache: a partial redraw must leave it.
    Qx::IDrawContext* cache = list->getOffscreen();
    ASSERT_NE(cache, nullptr);
    cache->setFillColour(Qx::COLOUR_RED);
    // Row 4 covers y from 32 to 39, so the marker lies inside it and touches no other row.
    cache->fillRect(Rect{100, 33, 120, 38});
    list->selection = 1;
    // Changing the selection is enough to make the list want a redraw, without a call to setDirty.
    EXPECT_TRUE(list->isDirty());
    list->draw(&ctx, Qx::Value::None, true);
    // The marker was painted into the cache alone, so finding it in the context also shows that
    // the cache is copied there.
    EXPECT_EQ(rgb(ctx, 110, 35), 0xFF0000u) << "row 4 kept";
    EXPECT_EQ(rgb(ctx, 250, 8 + 4), 0xFFFFFFu) << "row 1 selected";
    EXPECT_EQ(rgb(ctx, 250, 4), 0u) << "row 0 drawn unselected";
    // Asking for it outright repaints all rows, including those whose state is unchanged.
    list->setDirty(true);
    list->draw(&ctx, Qx::Value::None, true);
    EXPECT_EQ(rgb(ctx, 110, 35), 0u) << "a full redraw covers it";
}

TEST_F(ListBoxTest, VectorFontListDrawsGreyRowsAndItsScrollBarOnlyWhenNeeded)
{
    Qx::PelornListBox2 list(Rect{0, 0, 300, 60});
    // Rows here are as high as the font size, not the fixed 8 pixels of the other list, so the
    // positions below are computed from getRowHeight.
    EXPECT_EQ(list.getRowHeight(), Qx::Control::font.size);
    list.addEntry("white", 1, Qx::COLOUR_WHITE, "detail");
    list.addEntry("grey", 0, Qx::COLOUR_GREY, nullptr);
    list.selection = 0;
    auto ctx = QxTest::drawToPng(300, 60, 0x000000FF,
                                 [&](Qx::VSTDrawContext& c) { list.draw(&c, Qx::Value::None, true); });
    EXPECT_EQ(rgb(*ctx, 290, 3), 0xFFFFFFu) << "the selected row fills its width: no scroll bar for 2 rows";
    bool grey = false;
    const int h = list.getRowHeight();
    // Looks through the second row for a pixel that is neither black nor white and whose two low
    // bytes are equal. One such pixel is enough, since the exact shape of the letters depends on
    // the font; both loops stop at the first.
    for (int y = h; y < 2 * h && !grey; ++y)
        for (int x = 0; x < 80 && !grey; ++x)
            grey = rgb(*ctx, x, y) != 0 && (rgb(*ctx, x, y) & 0xFF) == ((rgb(*ctx, x, y) >> 8) & 0xFF) &&
                   rgb(*ctx, x, y) != 0xFFFFFF;
    EXPECT_TRUE(grey);
}

} // namespace
