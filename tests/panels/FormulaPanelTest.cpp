// The formula editor over the pattern editor page: its rows by channel group, where the focus
// opens, storing and evaluating a cell group's or a selection's formulas, its keys and its
// drawing with failing rows in red.
#include "formula/PelornErrors.h"
#include "formula/FormulaValue.h"
#include "model/PelornPattern.h"
#include "model/PelornSelection.h"
#include "tests/panels/CodePanelFixture.h"
#include "ui/Keys.h"

#include <thread>
#include <vector>

namespace {

namespace Keys = Qx::Keys;

// Drives one formula panel through the fixture: a test prepares channels and cells of the song,
// places the grid cursor, opens the panel and fills its rows with setText or key events. Calling
// set writes the row texts into the cells' formulas, while apply evaluates them into the cells'
// values, and the checks read the song back through cellAt. The panel finds its cell from the
// shared cursor, so the cursor and the channel group must be in place before it opens. Drawing
// tests paint into an offscreen context and check pixels, geometry or footer runs.
class FormulaPanelTest : public QxTest::CodePanelFixture
{
protected:
    // A group of voices on channel master (no instrument unless given).
    void group(int master, int voices, int instrument = 0)
    {
        // The master keeps the full count even where the loop below stops early, so a test can
        // claim more voices than are linked or than fit.
        channel(master).polyphony = voices;
        channel(master).instrument = instrument;
        // Voices are the channels right after the master. The bound of 64 keeps a group near the
        // last channel from indexing past the pattern: a master at 62 with 4 voices links channel
        // 63 alone.
        for (int k = 1; k < voices && master + k < 64; ++k)
            channel(master + k).master = master;
    }
    void openAt(int channel, int row, int column = 0)
    {
        // The cursor has to be set before open, since it decides which cell, group and focused row
        // the panel shows. The false asks for the cell and not for the selection.
        info().cursor = QxTest::cell(channel, row, 0, column);
        formula->open(grid(), false);
    }
    std::vector<std::string> labels()
    {
        std::vector<std::string> out;
        // Goes by rowCountInUse because the number of rows changes with the group and its
        // instrument. Row 0 has the empty label, so the first .pitch is at index 1.
        for (int k = 0; k < formula->rowCountInUse(); ++k)
            out.push_back(Qx::PelornFormulaUI::kLabels[formula->rowKind(k)]);
        return out;
    }
    // The first cursor stop of a column kind on a channel (and digit when given).
    int stopOf(int channel, int type, int digit = -1)
    {
        // Stops differ with the channel's column layout, so they are searched for instead of being
        // written as fixed numbers. A negative digit matches any digit of the column, and -1 comes
        // back when no stop fits, which callers must check before using it as a column.
        const Qx::CColumnSet& set = info().columns[channel];
        for (int s = 0; s < set.stopCount; ++s)
            if (set.stopType(s) == type && (digit < 0 || set.stopDigit[s] == digit)) return s;
        return -1;
    }
};

TEST_F(FormulaPanelTest, RowsFollowTheGroupsVoicesAndInstrument)
{
    ASSERT_NE(formula, nullptr);
    using L = std::vector<std::string>;
    openAt(0, 4);
    EXPECT_EQ(labels(),
              (L{"", ".pitch", ".instr", ".volume", ".pan", ".depth", ".effect", ".type", ".param"}));
    formula->close();

    // A channel that has its own instrument needs no .instr row, so the list shrinks from nine
    // rows to eight.
    channel(0).instrument = 3;
    openAt(0, 4);
    EXPECT_EQ(labels(), (L{"", ".pitch", ".volume", ".pan", ".depth", ".effect", ".type", ".param"}));
    formula->close();

    group(8, 3);
    // Opens from the second voice, channel 9, to show that the rows and the cell still come from
    // the whole group: three pitch rows, one for each of channels 8 to 10, and one set of the
    // other columns.
    openAt(9, 4);
    EXPECT_EQ(labels(), (L{"", ".pitch", ".pitch", ".pitch", ".instr", ".volume", ".pan", ".depth", ".effect",
                           ".type", ".param"}));
    EXPECT_EQ(formula->cell().channel, 8) << "the group's master";
    formula->close();

    // A record claiming more voices than the editor holds, or than channels remain.
    group(16, 12);
    openAt(16, 4);
    // Reads the labels afresh on each call, so it counts the pitch rows of whichever group is open
    // at that moment.
    const auto pitches = [&] {
        const L l = labels();
        return std::count(l.begin(), l.end(), std::string(".pitch"));
    };
    EXPECT_EQ(pitches(), 8);
    formula->close();
    // Only channels 61, 62 and 63 are left from here, so a claim of 8 voices must give 3 pitch
    // rows.
    channel(61).polyphony = 8;
    openAt(61, 4);
    EXPECT_EQ(pitches(), 3);
    formula->close();
}

TEST_F(FormulaPanelTest, TheFocusOpensOnTheRowOfTheCursorColumn)
{
    group(0, 2);
    struct Case
    {
        int channel;
        int type;
        int digit;
        const char* label;
        // Set only for pitch cases, where a group repeats the label and the label alone can't tell
        // the voices apart; 0 skips the check. In the group of two, channel 0 is row 1 and channel
        // 1 is row 2.
        int pitchRow;
    };
    const Case cases[] = {
        {1, Qx::COLUMN_NOTE, -1, ".pitch", 2},    {0, Qx::COLUMN_NOTE, -1, ".pitch", 1},
        {0, Qx::COLUMN_VOLUME, -1, ".volume", 0}, {0, Qx::COLUMN_EFFECT, 0, ".effect", 0},
        {0, Qx::COLUMN_EFFECT, 1, ".type", 0},    {0, Qx::COLUMN_EFFECT, 2, ".type", 0},
    };
    for (const Case& c : cases) {
        // An effect column has one stop per digit. Digit 0 leads to .effect, while digits 1 and 2
        // both lead to .type.
        const int stop = stopOf(c.channel, c.type, c.digit);
        ASSERT_GE(stop, 0) << c.label;
        openAt(c.channel, 2, stop);
        EXPECT_STREQ(Qx::PelornFormulaUI::kLabels[formula->rowKind(formula->getFocus())], c.label)
            << "stop " << stop << " on channel " << c.channel;
        if (c.pitchRow) {
            EXPECT_EQ(formula->getFocus(), c.pitchRow);
        }
        formula->close();
    }
}

TEST_F(FormulaPanelTest, StoringWritesEachVoicesPitchAndTheRestIntoTheMaster)
{
    // Three voices shift the rows below the pitches: 1 to 3 are .pitch, 4 is .instr, 5 is .volume
    // and 8 is .effect. The row numbers in this test hold for this group size only.
    group(4, 3);
    cellAt(4, 6).formula.insert(Qx::Formula::COLUMN_VOLUME, "40");
    cellAt(4, 6).formula.update();
    openAt(4, 6);
    ASSERT_EQ(formula->row(5).getText(), "40") << "the song's texts load into the rows";
    formula->row(1).setText("60");
    formula->row(2).setText("62");
    formula->row(3).setText("64");
    formula->row(5).setText("");
    formula->row(8).setText("'B'");
    // The cell is the group's master, so the polyrow starts at channel 4 and covers the voices
    // after it.
    Qx::PelornPolyrow& polyrow = grid().getPolyrow(formula->cell());
    formula->set(polyrow);
    for (int k = 0; k < 3; ++k) {
        const std::string* t = cellAt(4 + k, 6).formula.text(Qx::Formula::COLUMN_PITCH);
        ASSERT_NE(t, nullptr) << k;
        // Voice k must hold the text of row k + 1: 60, 62 and 64 on channels 4, 5 and 6.
        EXPECT_EQ(*t, std::to_string(60 + 2 * k));
    }
    EXPECT_FALSE(cellAt(4, 6).formula.has(Qx::Formula::COLUMN_VOLUME)) << "a cleared row erases its column";
    // The mask is checked as well as the text, since a bit left set would still announce a volume
    // formula that is gone.
    EXPECT_EQ(cellAt(4, 6).formula.mask & Qx::Formula::columnMask(Qx::Formula::COLUMN_VOLUME), 0u);
    EXPECT_TRUE(cellAt(4, 6).formula.has(Qx::Formula::COLUMN_EFFECT));
    EXPECT_FALSE(cellAt(5, 6).formula.has(Qx::Formula::COLUMN_EFFECT)) << "only pitch goes to the voices";
}

TEST_F(FormulaPanelTest, ApplyEvaluatesTheMasterWholeAndOnlyThePitchOfTheOtherVoices)
{
    group(4, 2);
    // A volume different from the 33 applied below, so that a write to the second voice would
    // show.
    cellAt(5, 6).volume = 12;
    openAt(4, 6);
    formula->row(1).setText("60");
    // An expression instead of a plain number shows that the voice's row is evaluated: 48 + 7
    // gives 55. With two voices .volume is row 4.
    formula->row(2).setText("48 + 7");
    formula->row(4).setText("33"); // .volume
    Qx::PelornPolyrow& polyrow = grid().getPolyrow(formula->cell());
    formula->apply(polyrow);
    EXPECT_EQ(cellAt(4, 6).pitch, 60);
    EXPECT_EQ(cellAt(4, 6).volume, 33);
    EXPECT_EQ(cellAt(5, 6).pitch, 55);
    EXPECT_EQ(cellAt(5, 6).volume, 12) << "the voice keeps everything but its pitch";
}

TEST_F(FormulaPanelTest, ApplyingToASelectionEvaluatesEveryCellAndKeepsTheTexts)
{
    Qx::PelornSelection& s = info().selection;
    // Both ends are inclusive: channels 2 to 3 and rows 1 to 3 make six cells. Channel 4 lies just
    // outside and must keep its unset pitch of -1.
    s.active = 1;
    s.start = QxTest::cell(2, 1);
    s.end = QxTest::cell(3, 3);
    s.pattern = grid().pattern;
    s.song = &engine->song;
    formula->open(grid(), true);
    EXPECT_TRUE(formula->forSelection());
    // A selection gets a single pitch row however many channels it spans, so there are nine rows
    // and .volume is row 3.
    EXPECT_EQ(formula->rowCountInUse(), 9);
    formula->row(1).setText("50");
    formula->row(3).setText("20");
    formula->apply(s);
    for (int c = 2; c <= 3; ++c)
        for (int r = 1; r <= 3; ++r) {
            EXPECT_EQ(cellAt(c, r).pitch, 50) << c << ":" << r;
            EXPECT_EQ(cellAt(c, r).volume, 20) << c << ":" << r;
            EXPECT_FALSE(cellAt(c, r).formula.has(1)) << "the texts stay with the panel";
        }
    EXPECT_EQ(cellAt(4, 1).pitch, -1);
    formula->close();
    // Closing and opening again shows that the texts are kept by the panel, as the cells
    // themselves hold none to reload.
    formula->open(grid(), true);
    EXPECT_EQ(formula->row(1).getText(), "50") << "the selection formulas survive to the next opening";

    // An inactive selection changes nothing.
    s.active = 0;
    formula->row(1).setText("70");
    formula->apply(s);
    EXPECT_EQ(cellAt(2, 1).pitch, 50);
}

TEST_F(FormulaPanelTest, KeysMoveTheFocusSwitchViewsAndClose)
{
    openAt(0, 2, stopOf(0, Qx::COLUMN_NOTE));
    const int rows = formula->rowCountInUse();
    // Starts on the first row so that Up has to wrap to the last one and Down has to wrap back.
    formula->setFocus(0);
    press(Keys::Up);
    EXPECT_EQ(formula->getFocus(), rows - 1);
    press(Keys::Down);
    EXPECT_EQ(formula->getFocus(), 0);

    press(Keys::Tab);
    EXPECT_EQ(formula->getMode(), 1);
    type("a = 1");
    // The payload is 0 when the panel stays open and 1 when the key closes it. In the code view a
    // plain Return only adds a line break, so OK needs Ctrl.
    EXPECT_EQ(press(Keys::Return).payload, 0);
    type("b");
    EXPECT_EQ(formula->codeBox().getText(), "a = 1\nb");
    // The pop-up takes the keys while it is open: Ctrl+Enter is the box's then.
    ASSERT_TRUE(formula->codeBox().isModal());
    EXPECT_EQ(press(Keys::Enter, Qx::PelornKeyCode::Ctrl).payload, 0);
    EXPECT_TRUE(formula->isVisible());
    EXPECT_EQ(formula->codeBox().getText(), "a = 1\nb");
    // With the pop-up gone, the same key now reaches the panel and closes it.
    EXPECT_EQ(press(Keys::Enter, Qx::PelornKeyCode::Ctrl).payload, 1);
    EXPECT_FALSE(formula->isVisible());

    openAt(0, 2);
    EXPECT_EQ(formula->getMode(), 1) << "the view stays across openings";
    // Leaves the code view again, so Escape is also tried from the formula view.
    press(Keys::Tab);
    EXPECT_EQ(press(Keys::Escape).payload, 1);
    EXPECT_FALSE(formula->isVisible());
}

TEST_F(FormulaPanelTest, EnterThroughThePageStoresAndEscapeLeavesTheSongAlone)
{
    info().cursor = QxTest::cell(1, 3);
    ASSERT_TRUE(page->dispatcher(Qx::OpenFormula));
    ASSERT_TRUE(formula->isVisible());
    // Row 1 is the pitch row of a channel without further voices. The typed text lives in the
    // panel alone until Enter, so Escape has nothing to undo in the song.
    formula->setFocus(1);
    type("72");
    Qx::PelornKeyCode escape = QxTest::virtualKey(Keys::Escape);
    page->keyboard(escape);
    EXPECT_FALSE(formula->isVisible());
    EXPECT_FALSE(cellAt(1, 3).formula.has(1));

    ASSERT_TRUE(page->dispatcher(Qx::OpenFormula));
    EXPECT_EQ(formula->row(1).getText(), "") << "reloaded from the song";
    formula->setFocus(1);
    type("72");
    Qx::PelornKeyCode enter = QxTest::virtualKey(Keys::Enter);
    page->keyboard(enter);
    EXPECT_FALSE(formula->isVisible());
    ASSERT_TRUE(cellAt(1, 3).formula.has(1));
    // Enter does both steps: the text is stored in the cell's formula and its result, 72, becomes
    // the pitch.
    EXPECT_EQ(cellAt(1, 3).pitch, 72);
}

TEST_F(FormulaPanelTest, FootersSpellTheKeys)
{
    openAt(0, 2);
    Qx::IDrawContextPtr ctx(Qx::widgetSurface(nullptr, 1280, 800, Qx::COLOUR_BLACK));
    formula->draw(ctx.get());
    // Joins the runs so that the wording can be compared whole, however the footer splits it.
    auto text = [](const Qx::Rich::Strings& runs) {
        std::string out;
        for (int k = 0; k < runs.size(); ++k)
            out += runs[k].text;
        return out;
    };
    EXPECT_EQ(text(formula->footer(0)),
              "Enter OK   Esc Cancel   Tab Edit Code   Ctrl-H Help / Code Reference");
    EXPECT_EQ(text(formula->footer(1)),
              "Ctrl-Enter OK   Esc Cancel   Tab Edit Formulas   Ctrl-H Help / Code Reference");
    // The runs alternate between a key's name and its meaning, beginning with a key. Even runs are
    // therefore white in style 1 and odd ones grey in style 0; a run added or merged would shift
    // the pattern.
    for (int k = 0; k < formula->footer(0).size(); ++k) {
        EXPECT_EQ(formula->footer(0)[k].font.style, k % 2 == 0 ? 1 : 0);
        EXPECT_EQ(formula->footer(0)[k].colour, k % 2 == 0 ? Qx::COLOUR_WHITE : Qx::COLOUR_GREY);
    }
}

TEST_F(FormulaPanelTest, FailingRowsShowInRedAndTheFocusedErrorIsLoggedOnce)
{
    info().cursor = QxTest::cell(2, 5);
    page->dispatcher(Qx::OpenFormula);
    formula->setFocus(1);
    // The expression lacks its right operand, so evaluating it fails. The pitch is column 1, whose
    // bit in errorColumns is 1 << 1 = 2.
    type("1 +");
    Qx::PelornPolyrow& polyrow = grid().getPolyrow(formula->cell());
    formula->apply(polyrow);
    ASSERT_NE(formula->errorColumns() & 2u, 0u);
    // Draws twice because the message is sent while drawing: a panel that forgot it had already
    // reported the error would log it again on the second pass.
    auto ctx = QxTest::drawToPng(1280, 800, 0x000000FF, [&](Qx::VSTDrawContext& dc) {
        formula->draw(&dc);
        formula->draw(&dc);
    });
    EXPECT_EQ(newest().rfind("ERROR: ", 0), 0u) << newest();
    int sent = 0;
    // Looks through the five newest messages for copies of the last one. The newest always matches
    // itself, so exactly 1 means there was no repeat.
    for (int k = 0; k < 5; ++k)
        sent += Qx::_global->log.getNewest(k) == newest();
    EXPECT_EQ(sent, 1) << "sent once";
    const Qx::Rect box = formula->row(1).getSize();
    const Qx::Rect& panel = formula->getSize();
    int red = 0;
    // A row's rectangle is relative to the panel, so the panel's corner is added to reach picture
    // coordinates.
    for (int y = panel.top + box.top; y < panel.top + box.bottom; ++y)
        for (int x = panel.left + box.left; x < panel.left + box.right; ++x)
            red += QxTest::rgb(*ctx, x, y) == 0xFF0000u;
    EXPECT_GT(red, 0) << "the failing row's text is red";
    int redElsewhere = 0;
    // Row 0 has no error and serves as the control: red there would mean the colour was applied to
    // more than the failing row.
    const Qx::Rect other = formula->row(0).getSize();
    for (int y = panel.top + other.top; y < panel.top + other.bottom; ++y)
        for (int x = panel.left + other.left; x < panel.left + other.right; ++x)
            redElsewhere += QxTest::rgb(*ctx, x, y) == 0xFF0000u;
    EXPECT_EQ(redElsewhere, 0);
}

TEST_F(FormulaPanelTest, PicturesOfBothViews)
{
    group(0, 2);
    // Column 1 holds the pitch formula and column 9 the multi-line code, so each of the two views
    // has something to show.
    cellAt(0, 4).formula.insert(1, "C4 + 7");
    cellAt(0, 4).formula.insert(9, "x = sin(row)\ny = x * 2");
    cellAt(0, 4).formula.update();
    openAt(0, 4);
    QxTest::drawToPng(
        1280, 800, 0x101A20FF,
        [&](Qx::VSTDrawContext& dc) {
            // The page goes first, as the panel lies over it.
            page->draw(&dc);
            formula->draw(&dc);
        },
        "cells");
    press(Keys::Tab);
    QxTest::drawToPng(
        1280, 800, 0x101A20FF,
        [&](Qx::VSTDrawContext& dc) {
            page->draw(&dc);
            formula->draw(&dc);
        },
        "code");
}

// The panel opens beside its cell inside the grid: to the right of it, to its left where only
// that side has room, and moved left as far as needed where neither side has, as beside the
// docked help; the header repeats the cell's row over the cell and the heading stays clear of it.
TEST_F(FormulaPanelTest, ThePanelLiesInsideTheGridBesideItsCell)
{
    host.setHelpWidth(400);
    struct Case
    {
        int width;
        bool help;
        int channel;
    };
    const Case cases[] = {{1280, false, 0}, {1280, false, 6}, {1024, true, 0}, {1024, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.help ? " with the help" : "") + " on channel " +
                     std::to_string(c.channel));
        main.setSize(Qx::Rect{0, 0, c.width, 768});
        host.setHelpShown(c.help);
        // The new width and the help must be laid out before the panel opens, because the panel is
        // placed against the grid's current area. At 1024 with the help's 400 only 624 pixels
        // remain.
        page->updateSize(true);
        // Without this a scroll left by an earlier case would move the channel and change which
        // side has room.
        info().scroll.x = 0;
        // A formula wider than the grid beside the help.
        cellAt(c.channel, 0).formula.insert(1, std::string(80, '1').c_str());
        openAt(c.channel, 0);
        Qx::VSTDrawContext dc(nullptr, c.width, 768, Qx::COLOUR_BLACK);
        page->draw(&dc);
        formula->draw(&dc);
        const Qx::Rect area = grid().getSize();
        const Qx::Rect r = formula->getSize();
        EXPECT_GE(r.left, area.left);
        EXPECT_LE(r.right, area.right);
        // Where it lies, the cell: inside the panel, and the heading on the other half.
        const int cell = formula->cellOffset(info());
        EXPECT_LT(cell, r.width());
        // The offset is negative when the cell lies left of the panel. For a cell 100 wide that
        // ends exactly at the panel's left edge it is -100, and the sum of 0 is the lowest one
        // allowed.
        EXPECT_GE(cell + info().channelWidth(c.channel), 0);
    }
    host.setHelpShown(false);
    main.setSize(Qx::Rect{0, 0, 1280, 800});
}

TEST_F(FormulaPanelTest, AddressesInTheCodeEvaluateToCellsOfThePattern)
{
    openAt(3, 10);
    formula->setFocus(0);
    Qx::PelornCodeEdit& box = formula->row(0);
    struct Case
    {
        const char* text;
        int cursor;
        bool found;
        int channel, row;
    };
    // Channels are written from 1 and stored from 0, while rows are the same in both, so x[2:16]
    // is channel 1, row 16. With a single number the channel is the open cell's, here 3.
    const Case cases[] = {
        {"x[2:16].pitch", 4, true, 1, 16},
        {"x[20].pitch", 3, true, 3, 20},
        {"x + 1", 2, false, 0, 0},
    };
    for (const Case& c : cases) {
        box.setText(c.text);
        box.setCursorIndex(c.cursor);
        // Channel 9 appears in none of the addresses, so a position that was left untouched can be
        // told from one that was written.
        Qx::Position p{9, 0, 0, 9, 0};
        Qx::Position* result = formula->getAddress(p);
        EXPECT_EQ(result != nullptr, c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(p.channel, c.channel) << c.text;
            EXPECT_EQ(p.row, c.row) << c.text;
        } else {
            EXPECT_EQ(p.channel, 9) << "the position stays: " << c.text;
        }
    }

    // A value that decodes past the pattern's 64 channels is refused; a failed evaluation is
    // the language's null, channel 0 and row 0.
    struct Decoded
    {
        int channel, row;
        bool accepted;
    };
    // 63 and 64 lie on either side of the channel limit. Row 255 is accepted, and a refused value
    // must leave the position at channel 9.
    for (const Decoded& d :
         {Decoded{5, 16, true}, Decoded{63, 255, true}, Decoded{64, 16, false}, Decoded{200, 3, false}}) {
        Qx::Position p{9, 0, 0, 9, 0};
        const double value = Qx::Formula::Address{0, d.channel, 0, d.row, 0}.encode();
        EXPECT_EQ(Qx::PelornUI_Code::decodeAddress(value, p), d.accepted) << d.channel;
        EXPECT_EQ(p.channel, d.accepted ? d.channel : 9);
    }
    // Channel 70 doesn't exist, so the evaluation fails, yet the result is not null: callers get
    // the first cell and can't tell the failure from the pointer.
    box.setText("x[70:16]");
    box.setCursorIndex(4);
    Qx::Position failed{9, 0, 0, 9, 0};
    ASSERT_NE(formula->getAddress(failed), nullptr);
    EXPECT_EQ(failed.channel, 0);
    EXPECT_EQ(failed.row, 0);

    // While the song plays the address is not evaluated, and the lock is left alone.
    box.setText("x[2:16].pitch");
    box.setCursorIndex(4);
    engine->playMode = 4;
    ASSERT_TRUE(engine->song.lock(0));
    // The call runs on a second thread because this one already owns the lock, and a lock that
    // lets its owner in again would hide an attempt to take it. Joining before the unlock keeps it
    // held for the whole call.
    std::thread other([&] {
        Qx::Position p;
        EXPECT_EQ(formula->getAddress(p), nullptr);
    });
    other.join();
    engine->song.unlock();
    engine->playMode = 1;
}

TEST_F(FormulaPanelTest, CursoringPicksAnAddressInTheGrid)
{
    openAt(3, 10);
    formula->setFocus(0);
    type("x + ");
    // Shift+Alt with an arrow starts the picking and already counts as the first move, from
    // channel 3 to 4. From then on the plain arrows move the grid cursor and not the focus.
    press(Keys::Right, Qx::PelornKeyCode::Shift | Qx::PelornKeyCode::Alt);
    ASSERT_TRUE(formula->isCursoring());
    press(Keys::Down);
    press(Keys::Down);
    std::string text;
    // Taken while the picking is still active, to be compared with what Return leaves in the row.
    // Channel 4 is written as 5, and row 10 plus two steps down gives 12.
    formula->getCursorText(info().cursor, text);
    press(Keys::Return);
    EXPECT_FALSE(formula->isCursoring());
    EXPECT_EQ(formula->row(0).getText(), text);
    // The arrow that started cursoring moved the grid cursor a channel right, then two rows down.
    EXPECT_EQ(text, "x + [5:12]");
}

} // namespace
