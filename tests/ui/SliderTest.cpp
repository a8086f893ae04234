/*
 * Feeds keys, pointer positions and wheel turns to sliders and a scroll bar as plain calls, and
 * checks the returned value together with the state left behind. Drawing goes into small
 * off-screen contexts, which are compared with text drawn from the bitmap fonts or probed at
 * single pixels. Typed digits are held apart from the value until something commits them, so the
 * order of keyboard, draw and focus calls decides many results. The focus and the modifier keys
 * are shared state, which the fixture resets after each test.
 */
#include "base/Theme.h"
#include "platform/cocoa/Input.h"
#include "tests/support/Drawing.h"
#include "tests/support/WidgetKeys.h"
#include "ui/BitmapFonts.h"
#include "ui/Slider.h"
#include "ui/VSTDrawContext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using Qx::ColourRGB;
using Qx::PelornKeyCode;
using Qx::PelornSlider;
using Qx::Point;
using Qx::Rect;
using Qx::Value;
using Qx::VSTDrawContext;

namespace {

using QxTest::character;
using QxTest::rgb;
using QxTest::sameArea;
using QxTest::virtualKey;

// The slider with its cached images in view.
class TestSlider : public PelornSlider
{
public:
    using PelornSlider::PelornSlider;
    // Hands out the slider's own image without giving it away. Its address tells a kept face from
    // a rebuilt one.
    Qx::IBitmap* face() const { return background.get(); }
    Qx::IBitmap* strip() const { return secondImage.get(); }
};

// What drawBitmapText draws for text at (x, 2) over a cell colour.
std::unique_ptr<VSTDrawContext> expectedText(int w, const char* text, int x, Qx::BitmapFont& font,
                                             ColourRGB cell)
{
    // The context is 11 rows high like the sliders it is compared with, so one rectangle fits
    // both.
    auto ctx = std::make_unique<VSTDrawContext>(nullptr, w, 11, Qx::COLOUR_BLACK);
    Qx::drawBitmapText(ctx.get(), text, x, 2, font, cell, 0);
    return ctx;
}

class SliderTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Sliders live inside a single test, so the static focus must not go on pointing at one.
        Qx::Control::focus = nullptr;
        Platform::Cocoa::resetInputState();
    }
};

// Two digits over 0..64, large step 4, value 4, 100 wide: the read-out starts at 100 - 18.
TEST_F(SliderTest, KeysTypeStepAndCommit)
{
    struct Case
    {
        const char* name;
        int minimum;
        int value;
        std::vector<PelornKeyCode> keys;
        int expected;
        // Digits still waiting to be committed. As long as there are some, the slider is modal.
        int typedDigits;
    };
    const PelornKeyCode shiftRight = virtualKey(13, 1), right = virtualKey(13);
    // With two digits a lone '7' leaves the value at 4; '5' completes 75, which is clamped to 64.
    // A Shift step that would pass an end is dropped, not shortened: 61 stays 61 and 3 stays 3.
    // Back gives the default 2, but -1 where the minimum is -1.
    const std::vector<Case> cases = {
        {"one digit only types", 0, 4, {character('7')}, 4, 1},
        {"the last digit commits, clamped", 0, 4, {character('7'), character('5')}, 64, 0},
        {"Return commits", 0, 4, {character('7'), virtualKey(4)}, 7, 0},
        {"Up commits without stepping", 0, 4, {character('3'), virtualKey(12)}, 3, 0},
        {"Back with minimum -1", -1, 4, {virtualKey(1)}, -1, 0},
        {"Back gives the default", 0, 4, {virtualKey(1)}, 2, 0},
        {"Delete gives the default", 0, 9, {virtualKey(22)}, 2, 0},
        {"Shift+Right past the maximum", 0, 61, {shiftRight}, 61, 0},
        {"plain Right steps 1", 0, 61, {shiftRight, right}, 62, 0},
        {"Shift+Right inside", 0, 10, {shiftRight}, 15, 0},
        {"Shift+Left below the minimum", 0, 3, {virtualKey(11, 1)}, 3, 0},
        {"Left stops at the minimum", 0, 0, {virtualKey(11)}, 0, 0},
        {"Right stops at the maximum", 0, 64, {right}, 64, 0},
        {"Home", 0, 30, {virtualKey(10)}, 0, 0},
        {"End", 0, 30, {virtualKey(9)}, 64, 0},
    };
    for (const Case& c : cases) {
        // After the rectangle come minimum, maximum, default, value, digits and the step taken
        // with Shift. With 5 for that step, 10 goes to 15, while 61 + 5 = 66 is over 64 and is
        // refused.
        PelornSlider slider(Rect{0, 0, 100, 11}, c.minimum, 64, 2, c.value, 2, 5, ColourRGB(0x80C0FFFF));
        Value v;
        // One slider takes the whole sequence and the last result is kept, so a case describes
        // where its keys end up.
        for (PelornKeyCode k : c.keys)
            v = slider.keyboard(k);
        EXPECT_EQ(v, Value::integer(c.expected)) << c.name;
        EXPECT_EQ(slider.getTypedDigits(), c.typedDigits) << c.name;
        EXPECT_EQ(slider.isModal(), c.typedDigits > 0) << c.name;
    }

    // A disabled slider takes no keys.
    PelornSlider off(Rect{0, 0, 100, 11}, 0, 64, 0, 4, 2, 5, ColourRGB(0x80C0FFFF));
    off.disable();
    PelornKeyCode end = virtualKey(9);
    // On an enabled slider this key would give 64, as in the table above.
    EXPECT_EQ(off.keyboard(end), Value::integer(4));
}

TEST_F(SliderTest, TypingShowsInTheXorFontAndEndsOnDrawOrModal)
{
    PelornSlider slider(Rect{0, 0, 100, 11}, 0, 64, 0, 4, 2, 4, ColourRGB(0x80C0FFFF));
    Qx::BitmapFonts& fonts = Qx::widgetFonts();
    PelornKeyCode seven = character('7');
    slider.keyboard(seven);
    VSTDrawContext focused(nullptr, 100, 11, Qx::COLOUR_BLACK);
    // A focused draw leaves the typing open: the picture shows 07 while the value is still 4.
    slider.draw(&focused, Value::integer(slider.getValue()), true);
    EXPECT_EQ(slider.getValue(), 4);
    // The read-out starts at 100 - 18 = 82 and holds two cells of 8 pixels, hence columns 82 to
    // 97.
    EXPECT_TRUE(sameArea(focused, *expectedText(100, "07", 82, fonts.fontXor(), slider.getShade()),
                         Rect{82, 2, 98, 10}));

    // A draw without focus commits the typing.
    VSTDrawContext plain(nullptr, 100, 11, Qx::COLOUR_BLACK);
    // The argument is worked out before the call and is therefore still the old 4. That 07 is
    // drawn all the same shows that the commit comes before the read-out is painted.
    slider.draw(&plain, Value::integer(slider.getValue()), false);
    EXPECT_EQ(slider.getValue(), 7);
    EXPECT_EQ(slider.getTypedDigits(), 0);
    EXPECT_TRUE(
        sameArea(plain, *expectedText(100, "07", 82, fonts.font(), slider.getShade()), Rect{82, 2, 98, 10}));

    // setModal(false) abandons a typing; losing the focus commits one.
    slider.keyboard(seven);
    slider.setModal(false);
    EXPECT_EQ(slider.getTypedDigits(), 0);
    EXPECT_EQ(slider.getValue(), 7);
    PelornKeyCode three = character('3');
    // One digit of two is enough for the commit on losing the focus: the value becomes 3.
    slider.keyboard(three);
    slider.OnLoseFocus();
    EXPECT_EQ(slider.getValue(), 3);

    // With minimum -1 Back shows the label "--".
    PelornSlider none(Rect{0, 0, 100, 11}, -1, 64, 0, 4, 2, 4, ColourRGB(0x80C0FFFF));
    PelornKeyCode back = virtualKey(1);
    none.keyboard(back);
    VSTDrawContext label(nullptr, 100, 11, Qx::COLOUR_BLACK);
    none.draw(&label, Value::integer(none.getValue()), false);
    EXPECT_TRUE(
        sameArea(label, *expectedText(100, "--", 82, fonts.font(), none.getShade()), Rect{82, 2, 98, 10}));

    // A text function replaces the number; values of another kind draw nothing.
    PelornSlider named(Rect{0, 0, 100, 11}, 0, 64, 0, 4, 2, 4, ColourRGB(0x80C0FFFF));
    // The function writes into a buffer supplied by the slider and limits itself to 32 bytes,
    // terminator included.
    named.setValueText([](int32_t v, char* out) { std::snprintf(out, 32, "P%d", v); });
    VSTDrawContext text(nullptr, 100, 11, Qx::COLOUR_BLACK);
    named.draw(&text, Value::text("9"), false);
    // The pixel is still the black of the fresh context, so the refused value did not even paint
    // the bar.
    EXPECT_EQ(rgb(text, 50, 5), 0u);
    named.draw(&text, Value::integer(4), false);
    EXPECT_TRUE(
        sameArea(text, *expectedText(100, "P4", 82, fonts.font(), named.getShade()), Rect{82, 2, 98, 10}));
}

TEST_F(SliderTest, FaceAndTickStrip)
{
    TestSlider slider(Rect{0, 0, 100, 11}, 0, 64, 0, 64, 2, 4, ColourRGB(0x80C0FFFF));
    EXPECT_EQ(slider.getShade(), ColourRGB(0x37526DFF));
    ASSERT_TRUE(slider.face());
    // Two digits of 8 pixels and 5 more are taken off the width: 100 - 16 - 5 = 79.
    EXPECT_EQ(slider.strip()->width(), 100 - 16 - 5);

    // The bar from the default 0 to 64: darkest at the default, the full colour at the far end.
    VSTDrawContext ctx(nullptr, 100, 11, Qx::COLOUR_BLACK);
    slider.draw(&ctx, Value::integer(64), false);
    EXPECT_EQ(rgb(ctx, 2, 5), 0x37526Du);
    // Column 78 is close to the far end of the gradient, not exactly on it, hence the tolerance of
    // 2 per channel.
    const uint32_t end = rgb(ctx, 2 + 76, 5);
    EXPECT_NEAR(int(end >> 16), 0x80, 2);
    EXPECT_NEAR(int(end >> 8 & 0xFF), 0xC0, 2);
    EXPECT_NEAR(int(end & 0xFF), 0xFF, 2);
    // The read-out box stands in the shade.
    EXPECT_EQ(rgb(ctx, 81, 1), 0x37526Du);

    // The unset rectangle builds nothing; a move keeps the face, a resize rebuilds it.
    TestSlider unset(Rect{0, 0, 1, 1}, 0, 64, 0, 4, 2, 4, ColourRGB(0x80C0FFFF));
    EXPECT_FALSE(unset.face());
    // Kept for its address alone. Once the resize has rebuilt the face, the slider is asked for
    // the new one instead of using this pointer.
    Qx::IBitmap* face = slider.face();
    // The result tells whether the face was rebuilt: false for the same rectangle and for a pure
    // move, true when the width goes from 100 to 140.
    EXPECT_FALSE(slider.setSize(Rect{0, 0, 100, 11}));
    EXPECT_FALSE(slider.setSize(Rect{10, 5, 110, 16}));
    EXPECT_EQ(slider.face(), face);
    EXPECT_EQ(slider.getSize(), (Rect{10, 5, 110, 16}));
    EXPECT_TRUE(slider.setSize(Rect{10, 5, 150, 16}));
    EXPECT_EQ(slider.face()->width(), 140);

    // Labels are cut to 7 characters.
    slider.setText("a label far too long");
    EXPECT_STREQ(slider.getLabel(), "a label");
}

TEST_F(SliderTest, DegenerateSlidersDrawWithoutFaults)
{
    // Maximum = minimum, narrower than the read-out, a long label: all draw and take events.
    std::vector<TestSlider*> sliders = {
        new TestSlider(Rect{0, 0, 100, 11}, 5, 5, 5, 5, 2, 4, ColourRGB(0x80C0FFFF)),
        new TestSlider(Rect{0, 0, 12, 11}, 0, 64, 0, 4, 2, 4, ColourRGB(0x80C0FFFF)),
        new TestSlider(Rect{0, 0, 30, 11}, 0, 999, 0, 4, 3, 4, ColourRGB(0x80C0FFFF)),
    };
    for (TestSlider* s : sliders) {
        s->setText("eightchars!");
        VSTDrawContext ctx(nullptr, 120, 20, Qx::COLOUR_BLACK);
        s->draw(&ctx, Value::integer(s->getMinimum()), true);
        // Read after the draw, so that anything the draw does to the value is not taken for an
        // effect of the pointer.
        const int before = s->getValue();
        // Both points are far outside the bar. This kind of slider ignores them and returns the
        // value it has, without clamping to an end.
        EXPECT_EQ(s->mouse(Point{1000, 5}, 1), Value::integer(before));
        EXPECT_EQ(s->mouse(Point{-1000, 5}, 1), Value::integer(before));
        delete s;
    }
    // A slider narrower than its read-out ignores the pointer everywhere.
    PelornSlider narrow(Rect{0, 0, 20, 11}, 0, 64, 0, 4, 2, 4, ColourRGB(0x80C0FFFF));
    // The usable width would be 20 - 16 - 7 = -3, so there is no column that could stand for a
    // value.
    for (int x = -5; x < 25; ++x)
        EXPECT_EQ(narrow.mouse(Point{x, 5}, 1), Value::integer(4)) << x;
    // A range of one value gives the minimum at the bar.
    PelornSlider flat(Rect{0, 0, 100, 11}, 5, 5, 5, 5, 2, 4, ColourRGB(0x80C0FFFF));
    // Column 40 is 38 into the bar, but the range is 0 wide: 5 + 0 × 38 / 77 = 5.
    EXPECT_EQ(flat.mouse(Point{40, 5}, 1), Value::integer(5));
}

TEST_F(SliderTest, PointerAndWheel)
{
    // Plain slider: bar from x 2, usable width 100 - 16 - 7 = 77.
    PelornSlider plain(Rect{0, 0, 100, 11}, 0, 64, 0, 30, 2, 4, ColourRGB(0x80C0FFFF));
    EXPECT_EQ(plain.mouse(Point{50, 5}, 0), Value::integer(30));
    EXPECT_EQ(plain.mouse(Point{2, 5}, 1), Value::integer(0));
    // One column past the usable 77 the press is ignored, so the 0 set by the line before comes
    // back. Clamping would have given 64.
    EXPECT_EQ(plain.mouse(Point{2 + 78, 5}, 1), Value::integer(0));
    EXPECT_EQ(plain.mouse(Point{2 + 77, 5}, 1), Value::integer(64));
    EXPECT_EQ(plain.mouse(Point{2 + 38, 5}, 1), Value::integer(31)); // 64 × 38 / 77 = 31.58

    // Styled slider, bordered, margin 3, height 20: R = 2 + 12 × 2, start 3, usable 100 - 6 - 26.
    Qx::Slider styled(Rect{0, 0, 100, 20}, 0, 64, 0, 30, 2, 4, ColourRGB(0x80C0FFFF));
    EXPECT_EQ(styled.mouse(Point{50, 5}, 0), Value::integer(30));
    EXPECT_EQ(styled.mouse(Point{3, 5}, 1), Value::integer(0));
    // Offset 69 is one past the usable 68 and still gives 64. Offset 34 is the middle, 64 × 34 /
    // 68 = 32, and even -50 moves this slider, to 0.
    EXPECT_EQ(styled.mouse(Point{3 + 69, 5}, 1), Value::integer(64));
    EXPECT_EQ(styled.mouse(Point{3 + 34, 5}, 1), Value::integer(32));
    EXPECT_EQ(styled.mouse(Point{-50, 5}, 1), Value::integer(0));
    EXPECT_TRUE(styled.isModal());
    EXPECT_EQ(Qx::Control::focus, &styled);
    // The same call with no buttons ends the drag and keeps the value, which is 0 from here on.
    styled.mouse(Point{50, 5}, 0);
    EXPECT_FALSE(styled.isModal());

    // The wheel: Shift moves 10 and stops at the ends, also on a disabled slider.
    styled.disable();
    // The wheel reads Shift from the platform's input state and not from an argument, so it must
    // be cleared again before the single steps below.
    Platform::Cocoa::setModifiers(Platform::Cocoa::kModifierShift);
    EXPECT_EQ(styled.wheel(Point{}, 1.f), Value::integer(10));
    // From 10, ten more turns would reach 110; the value stops at 64.
    for (int i = 0; i < 10; ++i)
        styled.wheel(Point{}, 1.f);
    EXPECT_EQ(styled.getValue(), 64);
    Platform::Cocoa::setModifiers(0);
    EXPECT_EQ(styled.wheel(Point{}, -1.f), Value::integer(63));
    // A turn of 0 counts as downwards: 63 goes to 62.
    EXPECT_EQ(styled.wheel(Point{}, 0.f), Value::integer(62));
}

TEST_F(SliderTest, ScrollbarDragsWithinThePages)
{
    Qx::PelornScrollbar bar;
    bar.setSize(Rect{0, 0, 10, 200});
    // Over 200 rows, 100 items take 2 rows each; a page of 10 makes a thumb of 20 rows and leaves
    // 90 as the last position.
    bar.total = 100;
    bar.page = 10;
    PelornKeyCode key = virtualKey(12);
    // The scroll bar does not act on keys and returns its position.
    EXPECT_EQ(bar.keyboard(key), Value::integer(0));
    EXPECT_EQ(bar.mouse(Point{50, 50}, 1), Value::None); // not over the bar
    // The first press takes hold of the bar without moving it; later points count from there.
    EXPECT_EQ(bar.mouse(Point{5, 50}, 1), Value::integer(0));
    EXPECT_TRUE(bar.dragging);
    // Twenty rows further down: 20 × 90 / 200 = 9.
    EXPECT_EQ(bar.mouse(Point{5, 70}, 1), Value::integer(9));
    // Far beyond the ends the position stays within 0 and 100 - 10 = 90.
    EXPECT_EQ(bar.mouse(Point{5, 5000}, 1), Value::integer(90));
    EXPECT_EQ(bar.mouse(Point{5, -5000}, 1), Value::integer(0));
    EXPECT_EQ(bar.mouse(Point{5, 70}, 0), Value::None);
    EXPECT_FALSE(bar.dragging);

    // Drawn at 45 the thumb covers rows 90..109; the fill colour comes back.
    bar.setColour(ColourRGB(0xFF0000FF));
    VSTDrawContext ctx(nullptr, 10, 200, Qx::COLOUR_WHITE);
    // A colour set beforehand, to show that draw() puts back what it found.
    ctx.setFillColour(ColourRGB(0x00FF00FF));
    bar.draw(&ctx, Value::integer(45), false);
    EXPECT_EQ(rgb(ctx, 5, 89), rgb(bar.getShade()));
    EXPECT_EQ(rgb(ctx, 5, 90), 0xFF0000u);
    EXPECT_EQ(rgb(ctx, 5, 109), 0xFF0000u);
    EXPECT_EQ(rgb(ctx, 5, 110), rgb(bar.getShade()));
    EXPECT_EQ(ctx.getFillColour(), ColourRGB(0x00FF00FF));
    // A value that is no integer leaves the position at 45.
    bar.draw(&ctx, Value::text("x"), false);
    EXPECT_EQ(bar.position, 45);

    // No items or no height: the track only, and dragging moves nothing.
    for (Rect r : {Rect{0, 0, 10, 200}, Rect{0, 0, 10, 0}}) {
        Qx::PelornScrollbar empty;
        // The plain view step: the control's setter would give a flat bar a height.
        empty.View::setSize(r);
        // One thing is lacking at a time: the bar with a height has no items, the one without a
        // height has 100.
        empty.total = r.height() ? 0 : 100;
        empty.page = 10;
        VSTDrawContext c(nullptr, 10, 200, Qx::COLOUR_WHITE);
        empty.draw(&c, Value::integer(0), false);
        empty.mouse(Point{5, 0}, 1);
        EXPECT_EQ(empty.mouse(Point{5, 100}, 1), Value::integer(0));
    }
}

TEST_F(SliderTest, SlidersForReview)
{
    QxTest::useProjectFonts();
    PelornSlider plain(Rect{4, 4, 124, 15}, 0, 64, 16, 40, 2, 4, ColourRGB(0x80C0FFFF));
    Qx::Slider styled(Rect{4, 24, 164, 44}, 0, 127, 64, 100, 3, 10, ColourRGB(0xE0A040FF));
    styled.setRounding(Qx::Rounded{-6, 15, Qx::COLOUR_TRANSPARENT});
    // The same two sliders are drawn in both states, and the pictures carry different names.
    for (bool focused : {false, true}) {
        auto ctx = QxTest::drawToPng(
            180, 50, 0x202020FF,
            [&](VSTDrawContext& d) {
                plain.draw(&d, Value::integer(40), focused);
                styled.draw(&d, Value::integer(100), focused);
            },
            focused ? "focused" : "plain");
        // The styled slider's bar runs from the default to the value.
        EXPECT_NE(rgb(*ctx, 4 + 100, 34), 0x202020u);
    }
}

} // namespace
