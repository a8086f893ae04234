// The effect macro and MIDI event panels over the pattern editor page: what they read from and
// write back into the song's formulas, how their keys and clicks move among the boxes, their
// footer, a handler written here running on MIDI input, and the macro panel's picture.
#include "base/VstEvents.h"
#include "model/PelornModule.h"
#include "tests/panels/CodePanelFixture.h"
#include "ui/Keys.h"

#include <string>
#include <vector>

namespace {

namespace Keys = Qx::Keys;

// Shared ground for the tests of both panels. The page owns the panels and the fixture only
// borrows pointers to them; a panel works on its boxes while open, and closing it moves their text
// into the song's formula store, which the tests then read. A cast that fails leaves a null
// pointer.
class SongCodePanels : public QxTest::CodePanelFixture
{
protected:
    SongCodePanels()
    {
        macros = dynamic_cast<Qx::PelornMacroUI*>(page->macroPanel.get());
        events = dynamic_cast<Qx::PelornEventUI*>(page->eventPanel.get());
    }
    Qx::Formula::PelornFormula& store() { return engine->song.formula; }
    // Walks the linked list from its head, so comparing the result with a vector checks the order
    // of the stored columns as well as which ones exist.
    std::vector<int> storedColumns()
    {
        std::vector<int> out;
        for (auto* item = store().list.head; item; item = item->next)
            out.push_back(item->column);
        return out;
    }
    // Sends one key event per character to the panel, not to a box, so the text lands in the box
    // that has the focus at that moment.
    void typeInto(Qx::PelornSongCodeUI& panel, const std::string& text)
    {
        for (char c : text) {
            Qx::PelornKeyCode k = QxTest::character(c);
            panel.keyboard(k);
        }
    }
    // Hands back the panel's answer, which lets a test check how the key was received as well as
    // what it changed.
    Qx::Value pressOn(Qx::PelornSongCodeUI& panel, uint8_t virt, uint8_t modifier = 0)
    {
        Qx::PelornKeyCode k = QxTest::virtualKey(virt, modifier);
        return panel.keyboard(k);
    }
    int lineHeight() { return info().rowPixels(); }

    Qx::PelornMacroUI* macros = nullptr;
    Qx::PelornEventUI* events = nullptr;
};

TEST_F(SongCodePanels, MacrosOpenFromTheSongAndAreWrittenBackOnEveryClosing)
{
    ASSERT_NE(macros, nullptr);
    macros->open(grid(), false);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(macros->box(k).getText(), "") << k;
    macros->close();
    EXPECT_TRUE(store().empty()) << "closing untouched boxes adds no macros";

    macros->open(grid(), false);
    // Three Tabs from macro 0 put the focus on box 3, which is why the typed text must turn up in
    // column 3 below.
    for (int k = 0; k < 3; ++k)
        pressOn(*macros, Keys::Tab);
    typeInto(*macros, "x+1");
    pressOn(*macros, Keys::Escape);
    EXPECT_FALSE(macros->isVisible());
    // A column without a formula has no text, so the pointer is asserted before it is
    // dereferenced.
    ASSERT_NE(store().text(3), nullptr);
    EXPECT_EQ(*store().text(3), "x+1");
    EXPECT_EQ(storedColumns(), std::vector<int>{3});

    // Reopened: the text is back and the selection starts again at macro 0.
    macros->open(grid(), false);
    EXPECT_EQ(macros->box(3).getText(), "x+1");
    EXPECT_EQ(macros->getFocus(), 0);
    // Sets the text on the box directly, without a key event; closing must still notice that it is
    // now empty.
    macros->box(3).setText("");
    macros->close();
    EXPECT_TRUE(store().empty()) << "an emptied box removes its macro";
}

TEST_F(SongCodePanels, TabAndShiftTabCycleTheBoxesOfBothPanels)
{
    // Each row is a starting box, a modifier and the box expected after Tab. Both directions wrap:
    // the macro panel runs over boxes 0 to 9, so Shift-Tab on 0 gives 9, and the event panel over
    // 0 to 2.
    struct Case
    {
        bool eventPanel;
        int from;
        uint8_t modifier;
        int to;
    } cases[] = {
        {false, 0, Qx::PelornKeyCode::Shift, 9}, {false, 9, 0, 0}, {false, 4, 0, 5},
        {true, 0, Qx::PelornKeyCode::Shift, 2},  {true, 2, 0, 0},  {true, 1, Qx::PelornKeyCode::Shift, 0},
    };
    for (const Case& c : cases) {
        Qx::PelornSongCodeUI& panel = c.eventPanel ? static_cast<Qx::PelornSongCodeUI&>(*events) : *macros;
        panel.open(grid(), false);
        panel.setFocus(char(c.from));
        EXPECT_EQ(pressOn(panel, Keys::Tab, c.modifier).payload, 0u);
        EXPECT_EQ(panel.getFocus(), c.to) << c.eventPanel << " from " << c.from;
        panel.close();
    }
}

TEST_F(SongCodePanels, TheLabelColumnSelectsAMacroByLine)
{
    macros->open(grid(), false);
    const Qx::Rect r = macros->getSize();
    const int lh = lineHeight(), top = macros->labelTop();
    // Box rectangles are relative to the panel, so half of box 0's left edge is the middle of the
    // label column, and the panel's own left edge is added for the click.
    const int x = r.left + macros->box(0).getSize().left / 2;
    // The bottom edge of the tenth line still belongs to macro 9.
    EXPECT_EQ(macros->mouse(Qx::Point{x, r.top + top + 10 * lh}, 1).payload, 0u);
    EXPECT_EQ(macros->getFocus(), 9);
    // One pixel past three full lines is inside the fourth line, which is macro 3.
    macros->mouse(Qx::Point{x, r.top + top + 3 * lh + 1}, 1);
    EXPECT_EQ(macros->getFocus(), 3);
    // Below the ten lines nothing is selected and the click is not handled.
    EXPECT_EQ(macros->mouse(Qx::Point{x, r.top + top + 10 * lh + 2}, 1).kind, Qx::Value::Nothing);
    EXPECT_EQ(macros->getFocus(), 3);
    macros->close();
}

TEST_F(SongCodePanels, WithThePopupOpenTabCompletesInsteadOfSwitching)
{
    macros->open(grid(), false);
    typeInto(*macros, "x = sin");
    // The box is modal while its completion popup is open. Without the popup Tab would move to the
    // next box, so the test stops here if it is missing.
    ASSERT_TRUE(macros->box(0).isModal());
    pressOn(*macros, Keys::Tab);
    EXPECT_EQ(macros->getFocus(), 0);
    // Checks only that the text grew beyond the seven characters typed, so the test does not
    // depend on which completion is offered first.
    EXPECT_GT(macros->box(0).getText().size(), std::string("x = sin").size());
    macros->close();
}

TEST_F(SongCodePanels, BothPanelsShowTheSameKeyHints)
{
    // Keys and their descriptions alternate: even entries are keys, drawn white in style 1, and
    // odd ones are descriptions, grey in style 0. The trailing spaces are part of the compared
    // text.
    const std::vector<std::string> texts = {"Esc ",       "Close   ",    "Tab ",    "Next   ",
                                            "Shift-Tab ", "Previous   ", "Ctrl-H ", "Help / Code Reference"};
    for (const Qx::PelornSongCodeUI* panel :
         {static_cast<Qx::PelornSongCodeUI*>(macros), static_cast<Qx::PelornSongCodeUI*>(events)}) {
        const Qx::Rich::Strings& footer = panel->footer();
        // Has to hold before the loop, which indexes eight entries.
        ASSERT_EQ(footer.size(), 8);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(footer[k].text, texts[size_t(k)]);
            EXPECT_STREQ(footer[k].font.name, "ArialMT");
            EXPECT_EQ(footer[k].colour.value, (k % 2 == 0 ? Qx::COLOUR_WHITE : Qx::COLOUR_GREY).value);
            EXPECT_EQ(footer[k].font.style, k % 2 == 0 ? 1 : 0);
        }
    }
}

TEST_F(SongCodePanels, EmptyEventBoxesRemoveTheHandlersAndLeaveTheMacros)
{
    ASSERT_NE(events, nullptr);
    // Fills the ten macro columns 0 to 9 and the three event columns 10 to 12. Event box k shows
    // column 10 + k, so box 2 must read "c12".
    for (int column = 0; column <= 12; ++column)
        store().insert(column, ("c" + std::to_string(column)).c_str());
    store().update();
    events->open(grid(), false);
    EXPECT_EQ(events->box(0).getText(), "c10");
    EXPECT_EQ(events->box(2).getText(), "c12");
    for (int k = 0; k < 3; ++k)
        events->box(k).setText("");
    pressOn(*events, Keys::Escape);
    // The three event columns are gone and the macros keep both their texts and their order.
    EXPECT_EQ(storedColumns(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(*store().text(9), "c9");
}

TEST_F(SongCodePanels, AClickOnAnotherEventBoxSelectsItAndIsNotHandled)
{
    events->open(grid(), false);
    const Qx::Rect r = events->getSize();
    const Qx::Rect b = events->box(1).getSize();
    // The click is built from the panel's corner plus the box's offset inside it, then moved a few
    // pixels inwards to miss the border.
    const Qx::Value v = events->mouse(Qx::Point{r.left + b.left + 4, r.top + b.top + 2}, 1);
    // The focus changes although the answer is Nothing, so a caller cannot take Nothing to mean
    // that the click had no effect.
    EXPECT_EQ(v.kind, Qx::Value::Nothing);
    EXPECT_EQ(events->getFocus(), 1);
    // A right click selects nothing.
    const Qx::Rect c = events->box(2).getSize();
    events->mouse(Qx::Point{r.left + c.left + 4, r.top + c.top + 2}, 2);
    EXPECT_EQ(events->getFocus(), 1);
    events->close();
}

TEST_F(SongCodePanels, ANoteOnHandlerWrittenHereRunsOnMIDIInput)
{
    events->open(grid(), false);
    // Goes into event box 0, which has the focus after opening, and is stored by the close as the
    // note-on column.
    typeInto(*events, "send(\"on\", p, v)");
    events->close();
    ASSERT_NE(store().text(Qx::Formula::COLUMN_NOTE_ON), nullptr);
    engine->playMode = 1;
    Qx::VstMidiEvent note;
    // Status 0x90 is a note-on on the first MIDI channel, followed by note 64 and velocity 90. The
    // handler sends them as p and v, hence the line "on 64 90".
    note.midiData[0] = 0x90;
    note.midiData[1] = 64;
    note.midiData[2] = 90;
    engine->applyFormula(&note);
    std::vector<std::string> posted;
    // Empties the queue, copying each text before the next pop, so an unexpected second line would
    // also fail the comparison.
    while (auto* line = engine->live.lines.pop())
        posted.emplace_back(line->text);
    EXPECT_EQ(posted, std::vector<std::string>{"on 64 90"});
}

// Both panels open inside the grid, which lies beside the docked help, with their boxes inside
// the panel right of the labels and only whole key hints in the footer.
TEST_F(SongCodePanels, ThePanelsLieInsideTheGridBesideTheHelp)
{
    host.setHelpWidth(400);
    struct Size
    {
        int width, height;
        bool help;
    };
    const Size sizes[] = {{1280, 800, false}, {1024, 700, true}, {800, 600, true}, {640, 480, true}};
    for (const Size& s : sizes) {
        // The order matters: window size and help are set first, updateSize then lays out the
        // page, and only afterwards is the panel opened against the grid's new area.
        main.setSize(Qx::Rect{0, 0, s.width, s.height});
        host.setHelpShown(s.help);
        page->updateSize(true);
        for (Qx::PelornSongCodeUI* panel :
             {static_cast<Qx::PelornSongCodeUI*>(macros), static_cast<Qx::PelornSongCodeUI*>(events)}) {
            SCOPED_TRACE(std::to_string(s.width) + (s.help ? " with the help, " : ", ") +
                         (panel == macros ? "macros" : "events"));
            panel->open(grid(), false);
            const Qx::Rect area = grid().getSize();
            const Qx::Rect r = panel->getSize();
            EXPECT_GE(r.left, area.left);
            EXPECT_LE(r.right, area.right);
            EXPECT_LE(r.bottom, area.bottom);
            // Checks box 0 of the macro panel and all three boxes of the event panel. Their edges
            // are relative to the panel, so they are held against its width and not its right
            // edge.
            for (int k = 0; k < (panel == macros ? 1 : 3); ++k) {
                const Qx::Rect b = panel->box(k).getSize();
                EXPECT_GT(b.left, 0);
                EXPECT_LT(b.left, b.right);
                EXPECT_LE(b.right, r.width());
            }
            // The footer's key hints end before the panel's right margin: none is cut at the edge.
            Qx::VSTDrawContext dc(nullptr, s.width, s.height, Qx::COLOUR_BLACK);
            panel->draw(&dc);
            const int cw = info().charWidth + info().channelGap, lh = lineHeight(),
                      m = Qx::gridMargin(info());
            // Colours carry alpha in their lowest byte; the shift drops it to match the three-byte
            // value read from the picture.
            const uint32_t ground = Qx::Theme::palette[9].value >> 8;
            // Counts pixels that differ from the ground colour in a strip of the footer line at
            // the panel's right edge. With lh 12 and m 4, for example, the rows run from r.bottom
            // - 20 to r.bottom - 11. A hint cut off at the edge would leave ink there.
            int ink = 0;
            for (int y = r.bottom - lh - 2 * m; y < r.bottom - m - lh / 2; ++y)
                for (int x = r.right - 2 * cw + 1; x < r.right - m; ++x)
                    ink += QxTest::rgb(dc, x, y) != ground;
            EXPECT_EQ(ink, 0) << "the footer in the right margin";
            panel->close();
        }
    }
    host.setHelpShown(false);
    main.setSize(Qx::Rect{0, 0, 1280, 800});
}

TEST_F(SongCodePanels, TheMacroPanelPicture)
{
    // Two lines of formula, so the picture also covers a macro that is longer than the line its
    // label takes.
    store().insert(2, "fx.delay = x * 2\nfx.feedback = y");
    store().update();
    macros->open(grid(), false);
    macros->setFocus(2);
    // The page is drawn first because the panel lies over it.
    auto ctx = QxTest::drawToPng(1280, 800, 0x000000FF, [&](Qx::VSTDrawContext& dc) {
        page->draw(&dc);
        macros->draw(&dc);
    });
    const Qx::Rect r = macros->getSize();
    const int lh = lineHeight();
    // The selected label line is grey; its box shows the macro's first line in white.
    const int y = r.top + macros->labelTop() + 2 * lh + lh / 2;
    EXPECT_EQ(QxTest::rgb(*ctx, r.left + macros->box(0).getSize().left - 8, y), Qx::COLOUR_GREY.value >> 8);
    EXPECT_NE(QxTest::rgb(*ctx, r.left + macros->box(0).getSize().left - 8, y + 2 * lh),
              Qx::COLOUR_GREY.value >> 8);
    macros->close();
}

} // namespace
