/*
 * Checks panels and dialogs by wiring an editor, built on a null argument, to recording doubles
 * that note what reaches them. The first fixture sends octave, instrument, sample and redraw calls
 * through a panel and looks for the result in the editor's fields and in the attached page. The
 * second fills a dialog with three recording children and follows keys, pointer, wheel, layout and
 * drawing down to them. The current page number and the control focus are static and outlive a
 * test, so the fixtures set them back. Expected pixels and rectangles are literal numbers and
 * depend on the theme and font in force.
 */
#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "tests/support/DrawMarks.h"
#include "tests/support/Drawing.h"
#include "tests/support/Panels.h"
#include "ui/PelornToolbarUI.h"
#include "ui/VSTFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using Qx::Point;
using Qx::Rect;
using Qx::Value;
using QxTest::RecordingControl;
using QxTest::RecordingPanel;

namespace {

// Calls the two-argument PelornUI constructor directly, so that the state it leaves can be
// compared with that of a RecordingPanel.
class ShortPanel : public Qx::PelornUI
{
public:
    explicit ShortPanel(Qx::IEditor* e) : PelornUI(e, nullptr) {}
    bool isModal() const override { return false; }
};

class PanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The page needs the editor's address to be built, so the editor can get its pointer to
        // the page only here. Instrument 5 is the starting number that refused changes must leave
        // in place.
        editor.page = &page;
        editor.instrument = 5;
        Qx::IEditor::currentPage = 1;
    }
    // The page number is static: a test that switches to page 2 must not hand that on to the next
    // one.
    void TearDown() override { Qx::IEditor::currentPage = 1; }

    // The editor is declared first because the page and the panel take its address. Members go in
    // reverse order, so it also outlives both of them.
    Qx::PelornEditor editor{nullptr};
    QxTest::RecordingPage page{&editor};
    RecordingPanel panel{&editor};
};

TEST_F(PanelTest, BothConstructorsMakeHiddenPanelsTheLongOneClean)
{
    ShortPanel shortOne(nullptr);
    EXPECT_FALSE(shortOne.isVisible());
    EXPECT_TRUE(shortOne.isDirty());
    EXPECT_EQ(shortOne.getClassType(), Qx::PELORN_CLASS_PANEL);
    EXPECT_EQ(shortOne.getSize(), (Rect{0, 0, 1, 1}));
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel.isDirty());
    EXPECT_EQ(page.getClassType(), Qx::PELORN_CLASS_PATTERNEDITOR);
    EXPECT_EQ(shortOne.getPreferences(), nullptr) << "no engine";
}

TEST_F(PanelTest, OctaveIsClampedAndHandedToThePage)
{
    // 12 and -3 lie outside the range and come out as 9 and 0. The page receives the clamped
    // number, not the one passed in.
    panel.setCurrentOctave(12);
    EXPECT_EQ(editor.octave, 9);
    EXPECT_EQ(page.octave, 9);
    EXPECT_EQ(page.dirtyChannel, -1);
    panel.setCurrentOctave(-3);
    EXPECT_EQ(panel.getCurrentOctave(), 0);
    EXPECT_EQ(page.octave, 0);
}

TEST_F(PanelTest, InstrumentRangeDependsOnThePage)
{
    struct Case
    {
        int currentPage;
        int n;
        int expected;
    };
    // On page 1 the numbers 0 to 262 are taken; on page 2 zero is refused as well. So {1, 0} gives
    // 0, while {2, 0} and {1, 263} leave the 5 standing.
    const Case cases[] = {
        {1, 263, 5}, {1, 262, 262}, {1, 1, 1}, {1, 0, 0}, {2, 0, 5}, {2, -1, 5}, {1, -7, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.currentPage) + " " + std::to_string(c.n));
        editor.instrument = 5;
        // -1 is outside the accepted range, so finding it afterwards shows that the page was not
        // told.
        page.instrument = -1;
        Qx::IEditor::currentPage = c.currentPage;
        // The setter answers true for refused numbers too, so its result does not say whether the
        // instrument changed.
        EXPECT_TRUE(panel.setCurrentInstrument(c.n));
        EXPECT_EQ(editor.instrument, c.expected);
        // No accepted case in the table uses 5, which lets 5 serve as the mark of a refused
        // number.
        EXPECT_EQ(page.instrument, c.expected == 5 ? -1 : c.expected);
    }
}

TEST_F(PanelTest, InstrumentChangeMarksTheFocusPanel)
{
    RecordingPanel other(&editor);
    editor.focus = &other;
    // Cleared first, so that the flag seen below comes from the instrument call. Going from 5 to 7
    // is a change; the second 7 is not.
    other.setDirty(false);
    panel.setCurrentInstrument(7);
    EXPECT_TRUE(other.isDirty());
    other.setDirty(false);
    panel.setCurrentInstrument(7);
    EXPECT_FALSE(other.isDirty()) << "no change, no marking";
    // The panel is a local and the editor outlives it, so the pointer has to be taken back before
    // the test returns.
    editor.focus = nullptr;
}

TEST_F(PanelTest, StepsStopAtTheEndsOfTheRange)
{
    // The steps report whether they moved. From 262 upwards and from 0 downwards there is no room
    // and they answer false; 261 and 1 have exactly one step left.
    editor.instrument = 262;
    EXPECT_FALSE(panel.incrementInstrument());
    editor.instrument = 261;
    EXPECT_TRUE(panel.incrementInstrument());
    EXPECT_EQ(editor.instrument, 262);
    editor.instrument = 0;
    EXPECT_FALSE(panel.decrementInstrument());
    editor.instrument = 1;
    EXPECT_TRUE(panel.decrementInstrument());
    EXPECT_EQ(editor.instrument, 0);
}

TEST_F(PanelTest, SampleRangeAndPositionsFromThePage)
{
    // None of these three is stored as given: the sample reads 1 after the loop, whereas 2000, the
    // upper end, goes in unchanged.
    for (int n : {2001, 0, -4})
        panel.setCurrentSample(n);
    EXPECT_EQ(editor.sample, 1);
    panel.setCurrentSample(2000);
    EXPECT_EQ(panel.getCurrentSample(), 2000);

    // The getters follow what is written to the page, with no call on the panel in between.
    page.pattern = 3;
    page.order = 4;
    page.row = 63;
    EXPECT_EQ(panel.getCurrentPattern(), 3);
    EXPECT_EQ(panel.getCurrentOrder(), 4);
    EXPECT_EQ(panel.getCurrentRow(), 63);
    // Built without an editor: the positions read 0, and setting the octave has nothing to reach
    // but must still return.
    RecordingPanel alone;
    EXPECT_EQ(alone.getCurrentPattern(), 0);
    EXPECT_EQ(alone.getCurrentOrder(), 0);
    EXPECT_EQ(alone.getCurrentRow(), 0);
    alone.setCurrentOctave(4);
    EXPECT_FALSE(alone.isFocus());
}

TEST_F(PanelTest, PromptWithoutAWindowDeclines)
{
    RecordingPanel alone;
    // The answer given without a window depends on the third argument: 1 gives 2, 4 gives 7 and 0
    // gives 1. A caller has to compare with the number that belongs to its own kind of prompt.
    EXPECT_EQ(alone.prompt("Overwrite?", "Save", 1), 2);
    EXPECT_EQ(alone.prompt("Overwrite?", "Save", 4), 7);
    EXPECT_EQ(alone.prompt("Done.", "Save", 0), 1);
    alone.help("page.htm", 0); // nothing to show it in
}

TEST_F(PanelTest, ToolbarRedrawsItsOwnFrame)
{
    Qx::PelornToolbarUI toolbar(&editor);
    Platform::Cocoa::View window{{0, 0, 300, 40}};
    Qx::VSTFrame toolbarFrame("toolbar", Rect{0, 0, 300, 40}, &window);
    editor.toolbar = &toolbar;
    editor.toolbarFrame = &toolbarFrame;
    // Taking the marks also clears them. This call drops whatever building the frame may have
    // left, so the next one reports on redraw() alone.
    QxTest::takeDrawMarks(&window);
    toolbar.redraw();
    EXPECT_TRUE(QxTest::takeDrawMarks(&window));
    EXPECT_EQ(toolbar.getClassType(), Qx::PELORN_CLASS_TOOLBAR);
    panel.redraw(); // no main frame: nothing
    EXPECT_FALSE(QxTest::takeDrawMarks(&window));
    // Toolbar and frame are locals of this test; the editor must let go of them before they are
    // destroyed.
    editor.toolbar = nullptr;
    editor.toolbarFrame = nullptr;
}

TEST_F(PanelTest, FadeVeilsBlackWithAlpha175)
{
    // A white veil of alpha 175 over opaque black leaves 255 × 175 / 255 = 175 in each colour
    // channel, so the alpha can be read straight off the pixel. The tolerance of 1 covers
    // rounding.
    auto ctx = QxTest::drawToPng(20, 20, 0x000000FF,
                                 [&](Qx::VSTDrawContext& c) { panel.fade(&c, Qx::COLOUR_WHITE); });
    const uint32_t px = ctx->getPixel(10, 10).value;
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int((px >> shift) & 0xFF), 175, 1);
}

TEST_F(PanelTest, BackgroundHasBodyAndDarkeningTitleBar)
{
    Qx::Theme::setPaper(false);
    EXPECT_EQ(Qx::PelornUI::titleHeight(), 25);
    // The magenta canvas matches none of the expected colours, so a spot the panel left unpainted
    // would fail its check.
    auto ctx = QxTest::drawToPng(200, 100, 0xFF00FFFF, [&](Qx::VSTDrawContext& c) {
        panel.drawBackground(&c, Rect{0, 0, 200, 100}, nullptr);
    });
    auto rgb = [&](int x, int y) { return ctx->getPixel(x, y).value & 0xFFFFFF; };
    EXPECT_EQ(rgb(1, 50), 0x101010u);
    EXPECT_EQ(rgb(100, 23), 0x101010u);
    EXPECT_EQ(rgb(100, 60), 0x404145u);
    EXPECT_EQ(rgb(100, 3), 0x606168u);
    uint32_t previous = rgb(100, 3);
    // Row 3 has 0x68 in the low byte and row 21 about 0x2C: 60 levels over 18 steps, or a little
    // over 3 a row. Equal neighbours are allowed.
    for (int y = 4; y <= 21; ++y) {
        const uint32_t now = rgb(100, y);
        EXPECT_LE(now & 0xFF, previous & 0xFF) << "row " << y;
        previous = now;
    }
    // After the loop this holds row 21, the last one compared.
    EXPECT_NEAR(int(previous & 0xFF), 0x2C, 4);
    EXPECT_NEAR(int(previous >> 16), 0x29, 4);
}

// Dialogs ---------------------------------------------------------------------------------------

class DialogTest : public ::testing::Test
{
protected:
    DialogTest()
    {
        // An earlier test may have left the static focus on a control that no longer exists.
        Qx::Control::focus = nullptr;
        for (int i = 0; i < 3; ++i) {
            // The sizes 100 × 20, 110 × 25 and 120 × 30 differ, so a mix-up of rows shows in the
            // layout.
            children[i] = new RecordingControl(Rect{0, 0, 100 + 10 * i, 20 + 5 * i});
            dialog.getControls().add(i, children[i]);
        }
    }
    // The character keeps its default, so a test that types a letter sets it itself.
    static Qx::PelornKeyCode key(uint8_t virt, uint8_t modifier = 0)
    {
        Qx::PelornKeyCode k;
        k.virt = virt;
        k.modifier = modifier;
        return k;
    }

    Qx::Dialog dialog{nullptr, Rect{0, 0, 400, 200}, "Pattern Options"};
    RecordingControl* children[3];
};

TEST_F(DialogTest, TabAndArrowsMoveTheFocusUnlessTheChildWantsCursors)
{
    // Key 2 steps forward and wraps from child 2 to 0; with modifier 1 it goes back from 0 to 2.
    // Key 12 then moves from 2 to 1.
    auto k = key(2);
    dialog.setFocus(2);
    EXPECT_EQ(dialog.keyboard(k), Value::None);
    EXPECT_EQ(dialog.getFocus(), 0);
    auto back = key(2, 1);
    dialog.keyboard(back);
    EXPECT_EQ(dialog.getFocus(), 2);
    auto up = key(12);
    dialog.keyboard(up);
    EXPECT_EQ(dialog.getFocus(), 1);

    // A child that wants cursors gets the arrow itself: the focus stays on 1 and the child's own
    // answer, 42, comes back through the dialog.
    children[1]->cursors = true;
    children[1]->answer = Value::integer(42);
    auto down = key(14);
    EXPECT_EQ(dialog.keyboard(down), Value::integer(42));
    EXPECT_EQ(dialog.getFocus(), 1);
    ASSERT_EQ(children[1]->keys.size(), 1u);
    EXPECT_EQ(children[1]->keys[0].virt, 14);

    auto letter = key(0);
    letter.character = 'x';
    children[1]->setDirty(false);
    dialog.keyboard(letter);
    EXPECT_FALSE(dialog.isDirty()) << "the dialog takes over the child's flag";
}

TEST_F(DialogTest, ClickFocusesAMoveDoesNotAndTheWheelMarksDirty)
{
    // The children get their places in the layout, so it has to run before a point inside one can
    // be picked.
    dialog.updateSize();
    const Rect& third = children[2]->getSize();
    const Point inside{third.left + 5, third.top + 5};
    // With no buttons this is a move: the child sees it, but the focus stays on 0.
    dialog.mouse(inside, 0);
    EXPECT_EQ(dialog.getFocus(), 0);
    EXPECT_EQ(children[2]->mice.size(), 1u);
    dialog.mouse(inside, 1 | 0x100);
    EXPECT_EQ(dialog.getFocus(), 2);
    EXPECT_EQ(Qx::Control::focus, children[2]) << "the press captured the mouse";
    // The capture is undone by hand, so that the wheel and the outside click below start without
    // it.
    Qx::Control::focus = nullptr;
    children[2]->setModal(false);

    dialog.setFocus(0);
    dialog.setDirty(false);
    dialog.wheel(inside, 1.0f);
    EXPECT_TRUE(dialog.isDirty());
    EXPECT_EQ(dialog.getFocus(), 0);
    // The recording control notes a wheel turn as a mouse entry with buttons -1. It reached the
    // child under the pointer, not the focused one.
    EXPECT_EQ(children[2]->mice.back().buttons, -1);
    EXPECT_EQ(dialog.mouse(Point{-100, -100}, 1), Value::None);
}

TEST_F(DialogTest, LayoutPlacesAColumnAndScalesWithTheFont)
{
    Qx::Control::Metrics metrics = Qx::Control::font;
    dialog.setMetrics(&metrics);
    dialog.updateSize();
    // Rows follow each other with a gap of 6: 39 + 20 + 6 = 65 and 65 + 25 + 6 = 96.
    EXPECT_EQ(children[0]->getSize(), (Rect{216, 39, 316, 59}));
    EXPECT_EQ(children[1]->getSize(), (Rect{216, 65, 326, 90}));
    EXPECT_EQ(children[2]->getSize(), (Rect{216, 96, 336, 126}));
    // This comes to 147, less than the 200 the dialog was built with: the layout fits the height
    // to its rows.
    EXPECT_EQ(dialog.getSize().bottom, 96 + 60 + 6 - 15);

    // The dialog reads the metrics through the pointer it was given, so the new size counts at the
    // next layout. 100 × 20 becomes 200 × 40 and 120 × 30 becomes 240 × 60.
    metrics.size = 30;
    dialog.updateSize();
    EXPECT_EQ(children[0]->getSize().width(), 200);
    EXPECT_EQ(children[0]->getSize().height(), 40);
    EXPECT_EQ(children[2]->getSize().width(), 240);
    EXPECT_EQ(children[2]->getSize().height(), 60);

    // Another dialog's first layout is not scaled by this dialog's font size.
    Qx::Dialog second(nullptr, Rect{0, 0, 400, 200}, "Second");
    auto* only = new RecordingControl(Rect{0, 0, 100, 20});
    second.getControls().add(only);
    second.updateSize();
    EXPECT_EQ(only->getSize(), (Rect{216, 39, 316, 59}));
}

TEST(Dialog, WithoutChildrenNothingIsHandled)
{
    // The point (20, 20) lies inside the rectangle, so None comes from the lack of children and
    // not from a miss. The layout still sets the bottom, to 34.
    Qx::Dialog empty(nullptr, Rect{10, 10, 300, 100}, nullptr);
    Qx::PelornKeyCode k;
    k.virt = 2;
    EXPECT_EQ(empty.keyboard(k), Value::None);
    EXPECT_EQ(empty.mouse(Point{20, 20}, 1), Value::None);
    EXPECT_EQ(empty.wheel(Point{20, 20}, 1.f), Value::None);
    EXPECT_FALSE(empty.isModal());
    empty.updateSize();
    EXPECT_EQ(empty.getSize().bottom, 10 + 24 + 15 - 15);
}

TEST_F(DialogTest, CaptionedDialogForReview)
{
    const char* captions[] = {"Rows", "Name", "Speed"};
    const Qx::ColourRGB faces[] = {0x336699FF, 0x4084C0FF, 0x8BBCDCFF};
    for (int i = 0; i < 3; ++i) {
        children[i]->setCaption(captions[i], Qx::Caption::Left, Qx::COLOUR_WHITE, 0);
        children[i]->setColour(faces[i]);
    }
    dialog.updateSize();
    dialog.setFocus(1);
    auto ctx = QxTest::drawToPng(400, 200, 0x000000FF, [&](Qx::VSTDrawContext& c) { dialog.draw(&c); });
    EXPECT_EQ(ctx->getPixel(100, 3).value & 0xFFFFFF, 0x606168u) << "title bar";
    EXPECT_EQ(ctx->getPixel(250, 45).value & 0xFFFFFF, 0x336699u) << "first child";
    EXPECT_EQ(ctx->getPixel(390, 120).value & 0xFFFFFF, 0x404145u) << "body";
    ASSERT_EQ(children[1]->drawn.size(), 1u);
    EXPECT_TRUE(children[1]->drawn[0].second) << "the focused child draws focused";
    EXPECT_FALSE(children[0]->drawn[0].second);

    // Clean: the second draw copies the cache.
    dialog.draw(ctx.get());
    EXPECT_EQ(children[1]->drawn.size(), 1u);
}

TEST(PelornDialog, TextEntryIsCutAndClosesOnEscapeOrEnter)
{
    RecordingControl entry;
    const std::string longText(300, 'x');
    // The control answers with 300 characters, of which the result keeps 255.
    entry.answer = Value::text(longText.c_str());
    Qx::PelornDialog box;
    box.textMode = true;
    box.control = &entry;
    box.open = true;
    box.box = {10, 10, 110, 40};

    Qx::PelornKeyCode typing;
    typing.character = 'x';
    EXPECT_FALSE(box.keyboard(typing));
    EXPECT_TRUE(box.open);
    EXPECT_EQ(std::strlen(box.textResult), 255u);

    Qx::PelornKeyCode escape;
    // Keys 6 and 19 both close the box and tell the control that it loses the focus, but 6 answers
    // false and 19 true.
    escape.virt = 6;
    EXPECT_FALSE(box.keyboard(escape));
    EXPECT_FALSE(box.open);
    EXPECT_EQ(entry.lostFocus, 1);

    box.open = true;
    Qx::PelornKeyCode enter;
    enter.virt = 19;
    EXPECT_TRUE(box.keyboard(enter));
    EXPECT_FALSE(box.open);
    EXPECT_EQ(entry.lostFocus, 2);

    // An integer from a text-mode control is ignored; integer mode takes it.
    entry.answer = Value::integer(12);
    box.keyboard(typing);
    EXPECT_EQ(std::strlen(box.textResult), 255u);
    box.textMode = false;
    // The control gets the point relative to the corner of the box: (15, 15) less (10, 10) is (5,
    // 5).
    box.mouse(Point{15, 15}, 1);
    EXPECT_EQ(box.result, 12);
    EXPECT_EQ(entry.mice.back().p, (Point{5, 5}));

    // With no control set, even key 19, which gave true above, answers false, and a click does
    // nothing.
    Qx::PelornDialog nothing;
    EXPECT_FALSE(nothing.keyboard(enter));
    nothing.mouse(Point{}, 1);
}

} // namespace
