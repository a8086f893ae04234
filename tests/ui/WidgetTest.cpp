/*
 * Checks the behaviour that controls share, such as geometry, dirty marks, flushing, mouse
 * capture, captions and rounding, and the Controls set that holds them by id. Probe stands in for
 * a real control, opening protected members and counting flushes, and Box does the same job for a
 * plain view. Results are read from the object, from the pixels of a drawn image or from the calls
 * a RecordingContext lists. Control::focus outlives a test, so the fixture clears it, and the
 * paper test puts the theme's palette back itself.
 */
#include "base/Palette.h"
#include "tests/support/Drawing.h"
#include "tests/support/RecordingContext.h"
#include "ui/Control.h"
#include "base/Theme.h"
#include "ui/VSTDrawContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Qx::ColourRGB;
using Qx::Control;
using Qx::Controls;
using Qx::Point;
using Qx::Rect;
using Qx::Value;

namespace {

// A control that fills its rectangle with its colour and counts flushes.
class Probe : public Control
{
public:
    // Writes the fields directly, not through setSize, so no flush is counted and a height of 1 is
    // not filled in.
    explicit Probe(Rect r = {0, 0, 1, 1}, ColourRGB c = Qx::COLOUR_WHITE)
    {
        rectangle = r;
        colour = c;
    }
    using Control::draw;
    using Control::setSize;
    Value keyboard(Qx::PelornKeyCode&) override { return Value::None; }
    Value mouse(Point p, int buttons) override
    {
        doMouseCapture(p, buttons);
        return Value::integer(0);
    }
    void draw(Qx::IDrawContext* ctx, Value, bool) override
    {
        ctx->setFillColour(colour);
        ctx->fillRect(rectangle);
    }
    // The base flush must still run, as it drops cached images and marks the control dirty. A
    // flush made by setSize lands here too, which is what the counter is for.
    void flush() override
    {
        ++flushes;
        Control::flush();
    }
    void makePanel() { panel = true; }
    void fillCaches()
    {
        Qx::VSTDrawContext image;
        image.create(2, 2, Qx::COLOUR_WHITE);
        image.save(firstImage);
        image.save(secondImage);
        image.save(background);
        offscreen = new Qx::VSTDrawContext(nullptr, 2, 2, Qx::COLOUR_BLACK);
    }
    bool hasFirst() const { return bool(firstImage.get()); }
    bool hasSecond() const { return bool(secondImage.get()); }
    bool hasBackground() const { return bool(background.get()); }

    int flushes = 0;
};

// A view whose own origin is set by the test.
class Box : public Qx::View
{
public:
    explicit Box(Rect r) { rectangle = r; }
    void draw(Qx::IDrawContext*) override {}
};

class WidgetTest : public ::testing::Test
{
protected:
    // Focus is a static pointer, and the probes live on the stack of a test's body. Left set, it
    // could point at a destroyed control in the next test.
    void TearDown() override { Control::focus = nullptr; }
};

// setSize answers true only when the width or height changes. The second call moves a 100 by 50
// box by 20 both ways, so it answers false, yet the new place is stored.
TEST_F(WidgetTest, ViewSizeMovesWithoutReportingAndPositionsAddEveryParent)
{
    Box view({10, 20, 110, 70});
    EXPECT_FALSE(view.setSize({10, 20, 110, 70}));
    EXPECT_FALSE(view.setSize({30, 40, 130, 90}));
    EXPECT_EQ(view.getSize(), (Rect{30, 40, 130, 90}));
    EXPECT_TRUE(view.setSize({30, 40, 131, 90}));
    EXPECT_TRUE(view.setSize({30, 40, 131, 91}));

    Box outer({5, 6, 500, 500});
    Box middle({100, 200, 400, 400});
    Box inner({7, 8, 17, 28});
    middle.setParent(&outer);
    inner.setParent(&middle);
    Point p{1, 2};
    inner.toPosition(p);
    EXPECT_EQ(p, (Point{1 + 7 + 100 + 5, 2 + 8 + 200 + 6}));
    Rect r;
    inner.getPosition(r);
    EXPECT_EQ(r, (Rect{112, 214, 122, 234}));
}

TEST_F(WidgetTest, ControlSizeFillsInTheHeightAndFlushesOnResizeOnly)
{
    Probe c;
    ASSERT_EQ(Control::pattern_font_size.height, 16);
    // A height of 1 asks for the default: the font height 16 plus twice 3 is 22, so the bottom
    // becomes 10 + 22 = 32. Asking for 32 outright is then no change.
    EXPECT_TRUE(c.setSize(Rect{10, 10, 60, 11}));
    EXPECT_EQ(c.getSize(), (Rect{10, 10, 60, 10 + 16 + 2 * 3}));
    EXPECT_EQ(c.flushes, 1);
    EXPECT_FALSE(c.setSize(Rect{10, 10, 60, 32}));
    EXPECT_FALSE(c.setSize(Rect{20, 30, 70, 52}));
    EXPECT_EQ(c.getSize().left, 20);
    EXPECT_EQ(c.flushes, 1);
    // A frame sizing the control through a view reference reaches the same setter.
    static_cast<Qx::View&>(c).setSize(Rect{0, 0, 5, 1});
    EXPECT_EQ(c.getSize(), (Rect{0, 0, 5, 16 + 2 * 3}));
    EXPECT_EQ(c.flushes, 2);
    // The plain view step, called by name, neither fills in the height nor flushes.
    c.View::setSize(Rect{0, 0, 7, 1});
    EXPECT_EQ(c.getSize(), (Rect{0, 0, 7, 1}));
    EXPECT_EQ(c.flushes, 2);
}

TEST_F(WidgetTest, TextCaptionValueAndEnabledMarkDirtyOnlyOnChange)
{
    Probe c;
    // Trailing blanks are cut before the text is compared, so setting "abc" afterwards is no
    // change. A null text counts as empty.
    c.setText("abc  ");
    EXPECT_EQ(c.getText(), "abc");
    c.setDirty(false);
    c.setText("abc");
    EXPECT_FALSE(c.isDirty());
    c.setText(nullptr);
    EXPECT_EQ(c.getText(), "");
    EXPECT_TRUE(c.isDirty());

    c.setDirty(false);
    c.setValue(0);
    c.setEnabled(true);
    c.setCaption(nullptr, Qx::Caption::None, Qx::COLOUR_WHITE, 0);
    EXPECT_FALSE(c.isDirty());
    c.setCaption(Qx::Caption::Above, 0);
    EXPECT_TRUE(c.isDirty());
    c.setDirty(false);
    c.setValue(4);
    EXPECT_TRUE(c.isDirty());
    c.setDirty(false);
    c.disable();
    EXPECT_TRUE(c.isDirty());
    EXPECT_FALSE(c.isEnabled());
}

TEST_F(WidgetTest, MouseTestColoursAndFlush)
{
    Probe c({10, 10, 20, 20});
    // The right and bottom edges belong to the control: x = 20 hits a rectangle whose right side
    // is 20, and 21 misses.
    for (Point p : {Point{20, 20}, Point{10, 10}, Point{20, 15}})
        EXPECT_TRUE(c.mouseTest(p, 0)) << p.x << "," << p.y;
    for (Point p : {Point{21, 15}, Point{15, 21}, Point{9, 15}})
        EXPECT_FALSE(c.mouseTest(p, 0)) << p.x << "," << p.y;

    c.setDirty(false);
    // The shade keeps about 0.43 of each colour channel and leaves the alpha alone: 0x80, 0xC0 and
    // 0xFF (128, 192, 255) become 0x37, 0x52 and 0x6D (55, 82, 109).
    c.setColour(0x80C0FFFF);
    EXPECT_EQ(c.getShade(), ColourRGB(0x37526DFF));
    EXPECT_EQ(Control::darker(0xFFFFFF40), ColourRGB(0x6D6D6D40));
    c.setBackground(0x123456FF);
    EXPECT_FALSE(c.isDirty());

    c.fillCaches();
    c.flush();
    EXPECT_EQ(c.getOffscreen(), nullptr);
    EXPECT_FALSE(c.hasFirst());
    EXPECT_FALSE(c.hasBackground());
    EXPECT_TRUE(c.hasSecond());
    EXPECT_TRUE(c.isDirty());
}

TEST_F(WidgetTest, ValueReadersAnswerZeroOrEmptyForTheWrongKind)
{
    const char* text = "abc";
    EXPECT_EQ(Value::integer(-5).toInt(), -5);
    EXPECT_EQ(Value::packed(0xFF000100u).toInt(), int32_t(0xFF000100u));
    // Only the low 32 bits are read; the upper half, 0x12345678, is dropped.
    EXPECT_EQ((Value{0, 0x1234567800000042ull}).toInt(), 0x42);
    EXPECT_EQ(Value::text(text).toInt(), 0);
    EXPECT_EQ(Value::None.toInt(), 0);
    EXPECT_STREQ(Value::text(text).toText(), "abc");
    EXPECT_STREQ(Value::text(nullptr).toText(), "");
    EXPECT_STREQ(Value::integer(7).toText(), "");
    EXPECT_STREQ(Value::node(&text).toText(), "");
    EXPECT_EQ(Value::None, (Value{9, 0}));
}

// Where both cover a point, find gives the lower id, and drawing agrees: the set paints the higher
// id first, so the red of id 1 lies on top at (40, 40).
TEST_F(WidgetTest, ControlsFindDrawLowerIdsOnTop)
{
    Probe low({10, 10, 50, 50}, 0xFF0000FF), high({30, 30, 70, 70}, 0x0000FFFF);
    Controls set;
    set.add(1, low);
    set.add(2, high);
    EXPECT_EQ(set.find({40, 40}, false), 1);
    EXPECT_EQ(set.find({60, 60}, false), 2);
    EXPECT_EQ(set.find({90, 90}, false), -1);

    auto ctx = QxTest::drawToPng(80, 80, 0x000000FF, [&](Qx::VSTDrawContext& c) { set.draw(&c); });
    EXPECT_EQ(ctx->getPixel(40, 40).value & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(ctx->getPixel(60, 60).value & 0xFFFFFF, 0x0000FFu);

    // With true as the second argument find gives the modal control even for (0, 0), outside its
    // rectangle; with false the usual order holds.
    high.setModal(true);
    EXPECT_TRUE(set.isModal());
    EXPECT_EQ(set.find({40, 40}, true), 2);
    EXPECT_EQ(set.find({0, 0}, true), 2);
    EXPECT_EQ(set.find({40, 40}, false), 1);
    // An invisible control is not drawn.
    high.setVisible(false);
    QxTest::RecordingContext rec;
    set.draw(&rec);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"fill colour ff0000ff", "fill 10,10,50,50"}));
}

TEST_F(WidgetTest, ControlsGroupAddAndFree)
{
    Probe p[5];
    Controls set;
    for (Probe& c : p)
        set.add(c);
    ASSERT_EQ(set.get(0), &p[0]);
    for (Probe& c : p)
        c.setRounding({3, 5, Qx::COLOUR_BLACK});
    // The ids run from 0 to 4 here, so 9 does not exist and the call has no effect, not even on id
    // 2.
    set.group(2, 9);
    for (Probe& c : p)
        EXPECT_EQ(c.getRounding().corners, 5);
    // The first of the group gets corners 3, the last 12 and the one between 0. The old mask is
    // replaced, not combined: 5 & 12 would be 4.
    set.group(1, 3);
    const int masks[] = {5, 3, 0, 12, 5};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(p[i].getRounding().corners, masks[i]) << i;

    Probe other;
    // Id 2 is taken, so the add is ignored and the first control stays. The free after it leaves
    // the set as it is, since controls added by reference are borrowed.
    set.add(2, other);
    EXPECT_EQ(set.get(2), &p[2]);
    set.free();
    EXPECT_EQ(set.size(), 5u);

    set.setRounding(Qx::COLOUR_RED);
    EXPECT_EQ(p[3].getRounding().colour, Qx::COLOUR_RED);
    EXPECT_EQ(p[3].getRounding().radius, 3);
    EXPECT_EQ(p[3].getRounding().corners, 12);
    for (Probe& c : p)
        c.setDirty(false);
    set.flush();
    for (Probe& c : p)
        EXPECT_TRUE(c.isDirty());
    Qx::PelornKeyCode key;
    EXPECT_EQ(set.keyboard(key), Value::integer(0));
    EXPECT_EQ(set.mouse({1, 1}, 1), Value::integer(0));
    EXPECT_EQ(set.wheel({1, 1}, 1.0f), Value::integer(0));

    Controls owning;
    owning.add(new Probe);
    owning.add(7, new Probe);
    EXPECT_TRUE(owning.isOwned());
    owning.free();
    EXPECT_EQ(owning.size(), 0u);
}

TEST_F(WidgetTest, ControlsGroupMasksOnFiveIds)
{
    // Six probes for ids 1 to 5, so that p[id] and masks[id] share an index; element 0 is not
    // used.
    Probe p[6];
    Controls set;
    for (int id = 1; id <= 5; ++id)
        set.add(id, p[id]);
    for (int id = 1; id <= 5; ++id)
        p[id].setRounding({3, 15, Qx::COLOUR_BLACK});
    set.group(2, 4);
    const int masks[] = {0, 15, 3, 0, 12, 15};
    for (int id = 1; id <= 5; ++id)
        EXPECT_EQ(p[id].getRounding().corners, masks[id]) << id;
}

TEST_F(WidgetTest, MixingOwnedAndBorrowedControlsStops)
{
    // EXPECT_DEATH runs the block in a child process, so the failed check ends that process and
    // not the test run, and the text must turn up in its error output. The two blocks mix the
    // kinds in opposite orders.
    EXPECT_DEATH(
        {
            Probe a;
            Controls set;
            set.add(a);
            set.add(new Probe);
        },
        "failed: owned");
    EXPECT_DEATH(
        {
            Probe a;
            Controls set;
            set.add(new Probe);
            set.add(1, a);
        },
        "failed: !owned");
}

TEST_F(WidgetTest, ThemePaperSwapsTheWholePalette)
{
    // Column 0 is paper and column 1 the normal palette, which is expected at the start. Going
    // back to it matters beyond this test: the caption test compares with 0x404145, entry 8 of
    // column 1.
    const uint32_t table[Qx::PALETTE_SIZE][2] = {
        {0x24201CFF, 0x101010FF}, {0xBCB4ACFF, 0x58403CFF}, {0xD0C8C0FF, 0x34302CFF},
        {0x224488FF, 0x224488FF}, {0x4084C0FF, 0x4084C0FF}, {0x336699FF, 0x336699FF},
        {0x577589FF, 0x8BBCDCFF}, {0x8C8278FF, 0x606168FF}, {0x554D46FF, 0x404145FF},
        {0x24201CFF, 0x101010FF}, {0x808080FF, 0x7F7F7FFF}, {0x000000FF, 0xFFFFFFFF},
        {0xE4DCD4FF, 0x202020FF}, {0x577589FF, 0x739BB6FF}, {0xA8A098FF, 0x101010FF},
        {0x739BB6FF, 0x738795FF}, {0xE0DCD8FF, 0xFFFFFFFF}, {0x8C8278FF, 0xC0C0C0FF},
        {0xFFFFFFFF, 0xFFFFFFFF}, {0x808080FF, 0x808080FF}, {0x739BB6FF, 0xADD3EBFF},
        {0x31424EFF, 0x495865FF},
    };
    for (int i = 0; i < Qx::PALETTE_SIZE; ++i)
        EXPECT_EQ(Qx::Theme::palette[i].value, table[i][1]) << i;
    Qx::Theme::setPaper(true);
    for (int i = 0; i < Qx::PALETTE_SIZE; ++i)
        EXPECT_EQ(Qx::Theme::palette[i].value, table[i][0]) << i;
    Qx::Theme::setPaper(false);
    for (int i = 0; i < Qx::PALETTE_SIZE; ++i)
        EXPECT_EQ(Qx::Theme::palette[i].value, table[i][1]) << i;
}

TEST_F(WidgetTest, LeftPressCapturesOnlyWhenFreeAndNotAPanel)
{
    // The panel becomes modal without taking the focus, a takes it with a press on its corner (10,
    // 10), and b becomes modal while the focus stays with a.
    Probe a({0, 0, 10, 10}), b({20, 0, 30, 10}), panel({0, 0, 100, 100});
    panel.makePanel();
    panel.mouse({5, 5}, 1 | 256);
    EXPECT_TRUE(panel.isModal());
    EXPECT_EQ(Control::focus, nullptr);

    a.mouse({5, 5}, 8);
    EXPECT_FALSE(a.isModal());
    EXPECT_EQ(Control::focus, nullptr);
    a.mouse({10, 10}, 1 | 256);
    EXPECT_EQ(Control::focus, &a);
    b.mouse({25, 5}, 1 | 256);
    EXPECT_TRUE(b.isModal());
    EXPECT_EQ(Control::focus, &a);

    // Outside with a button still held keeps the capture flag; a release or no buttons drops it.
    a.mouse({50, 50}, 1);
    EXPECT_TRUE(a.isModal());
    a.mouse({50, 50}, 512);
    EXPECT_FALSE(a.isModal());
    b.mouse({50, 50}, 0);
    EXPECT_FALSE(b.isModal());
}

TEST_F(WidgetTest, CaptionBoxesPerStyle)
{
    // Size 0 asks for the style's default: 200, 13 or 3. Left's box runs on to the control's right
    // edge at 400, LeftAligned's ends at 298, just before the face at 300, and Above's ends on the
    // face's top edge at 100.
    struct Case
    {
        Qx::Caption::Style style;
        const char* box;
        int flags;
        int size;
    } cases[] = {
        {Qx::Caption::Left, "113,100,400,122", 0, 200},
        {Qx::Caption::Above, "300,88,400,100", 0, 13},
        {Qx::Caption::LeftAligned, "113,101,298,122", 2, 3},
    };
    for (const Case& k : cases) {
        Probe c({300, 100, 400, 120});
        c.setCaption("Gain", k.style, Qx::COLOUR_LIGHTTAN, 0);
        QxTest::RecordingContext rec;
        c.drawCaption(&rec);
        EXPECT_EQ(rec.calls, (std::vector<std::string>{"font Arial 12 1", "font colour a08060ff",
                                                       std::string("text Gain in ") + k.box + " flags " +
                                                           std::to_string(k.flags)}))
            << k.style;
        EXPECT_EQ(c.getCaption().size, k.size);
    }
    Probe none({300, 100, 400, 120});
    QxTest::RecordingContext rec;
    none.drawCaption(&rec);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(WidgetTest, CaptionedControlsForReview)
{
    QxTest::useProjectFonts();
    Probe left({220, 20, 380, 42}, 0x336699FF), above({220, 80, 380, 102}, 0x4084C0FF),
        aligned({220, 130, 380, 152}, 0x8BBCDCFF);
    left.setCaption("Caption left", Qx::Caption::Left, Qx::COLOUR_WHITE, 0);
    above.setCaption("Caption above", Qx::Caption::Above, Qx::COLOUR_LIGHTTAN, 0);
    aligned.setCaption("Right-aligned", Qx::Caption::LeftAligned, Qx::COLOUR_LIGHTGREY, 0);
    Controls set;
    set.add(left);
    set.add(above);
    set.add(aligned);
    auto ctx = QxTest::drawToPng(400, 170, Qx::Theme::palette[8].value, [&](Qx::VSTDrawContext& c) {
        set.draw(&c);
        for (Probe* p : {&left, &above, &aligned})
            p->drawCaption(&c);
    });
    // Faces are where their rectangles say, and each caption leaves ink left of or above its face.
    EXPECT_EQ(ctx->getPixel(300, 30).value & 0xFFFFFF, 0x336699u);
    // 0x404145 is the surface colour, palette entry 8 without its alpha; another colour in the
    // area counts as ink.
    auto inked = [&](Rect r) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if ((ctx->getPixel(x, y).value & 0xFFFFFF) != 0x404145u) return true;
        return false;
    };
    EXPECT_TRUE(inked({33, 20, 219, 44}));
    EXPECT_TRUE(inked({220, 68, 380, 80}));
    EXPECT_TRUE(inked({33, 131, 218, 154}));
    EXPECT_FALSE(inked({0, 0, 30, 170}));
}

TEST_F(WidgetTest, UpdateRoundingTakesTheRadiusOnceAndTheSurfaceColour)
{
    Qx::VSTDrawContext surface;
    surface.create(40, 40, 0x336699FF);
    Probe c({4, 5, 30, 30});
    // Radius 0 asks for the default, 3, and the colour is read from the surface. The second call
    // finds nothing to change and so does not flush again.
    c.updateRounding(&surface, 0);
    EXPECT_EQ(c.getRounding().radius, 3);
    EXPECT_EQ(c.getRounding().colour, ColourRGB(0x336699FF));
    EXPECT_EQ(c.flushes, 1);
    c.updateRounding(&surface, 0);
    EXPECT_EQ(c.flushes, 1);
    c.updateRounding(&surface, 6);
    EXPECT_EQ(c.getRounding().radius, 6);
    EXPECT_EQ(c.flushes, 2);

    Probe fixed({4, 5, 30, 30});
    // A negative radius marks the rounding as fixed, so a call with 0 replaces neither the radius
    // nor the black colour.
    fixed.setRounding({-5, 15, Qx::COLOUR_BLACK});
    fixed.updateRounding(&surface, 0);
    EXPECT_EQ(fixed.getRounding().radius, -5);
    EXPECT_EQ(fixed.getRounding().colour, Qx::COLOUR_BLACK);
    // A fixed radius that already has the asked magnitude stays as it is.
    fixed.updateRounding(&surface, 5);
    EXPECT_EQ(fixed.getRounding().radius, -5);
}

} // namespace
