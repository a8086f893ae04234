// Image, styled and menu buttons and button groups: states, faces and keys.
#include "editor/PelornEditor.h"
#include "platform/cocoa/Menu.h"
#include "tests/support/Drawing.h"
#include "tests/ui/MenuFrame.h"
#include "tests/support/WidgetKeys.h"
#include "ui/Button.h"
#include "ui/EditorView.h"
#include "ui/Keys.h"
#include "ui/VSTMainFrame.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Platform::Cocoa;
using Qx::Button;
using Qx::ColourRGB;
using Qx::PelornButton;
using Qx::Rect;
using Qx::Value;
using QxTest::press;

namespace {

// The pointer tests pass 1 alone for a button held and 0 once it is up; with 256 added the call
// counts as a new press, which is what toggles or selects.
constexpr int kDown = 1 | 256;
constexpr ColourRGB kRed{0xFF0000FF}, kBlue{0x0000FFFF};

// The smallest of red, green and blue over the area.
int darkest(Qx::IDrawContext& ctx, const Rect& r)
{
    // White gives 255 and black 0, but a pure red or blue gives 0 too, so this finds ink only on a
    // white or grey face. An empty area gives 255.
    int least = 255;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const uint32_t p = QxTest::rgb(ctx, x, y);
            least = std::min({least, int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)});
        }
    return least;
}

TEST(Button, EqualColoursMakeAPushButtonDifferentOnesToggle)
{
    struct Case
    {
        ColourRGB c2;
        int afterEnter;
        int afterSecondEnter;
    } cases[] = {{Qx::COLOUR_GREY, 0, 0}, {Qx::COLOUR_WHITE, 1, 0}};
    // The first colour is grey, so a grey c2 makes the push button, whose value is back at 0 after
    // each press, and a white one the toggle. Return and Enter report 1 even when the toggle has
    // just gone off; Space does not press.
    for (const Case& c : cases) {
        Button b(Rect{0, 0, 60, 20}, "OK", Qx::COLOUR_GREY, c.c2, false);
        EXPECT_EQ(press(b, Qx::Keys::Return), Value::integer(1));
        EXPECT_EQ(b.getValue(), c.afterEnter);
        EXPECT_EQ(press(b, Qx::Keys::Enter), Value::integer(1));
        EXPECT_EQ(b.getValue(), c.afterSecondEnter);
        EXPECT_EQ(press(b, Qx::Keys::Space), Value::integer(0));
    }

    Button toggle(Rect{0, 0, 60, 20}, "On", kRed, kBlue, false);
    EXPECT_EQ(toggle.mouse(Qx::Point{5, 5}, kDown), Value::integer(1));
    EXPECT_EQ(toggle.getValue(), 1);
    EXPECT_EQ(toggle.mouse(Qx::Point{5, 5}, 1), Value::integer(1)) << "held: reports the state";
    // The toggle changed on the press alone: neither holding nor letting go switches it back.
    EXPECT_EQ(toggle.mouse(Qx::Point{5, 5}, 0), Value::integer(1));
    // The focus pointer is static and would outlive the local buttons, so it is cleared before
    // they are destroyed.
    Qx::Control::focus = nullptr;
}

TEST(Button, AnImageTwiceTheHeightShowsItsLowerHalfWhilePressed)
{
    // The image is 10 × 20, red above and blue below, for a button 10 × 10: the upper half is the
    // released face.
    Qx::VSTDrawContext sheet(nullptr, 10, 20, kRed);
    sheet.setFillColour(kBlue);
    sheet.fillRect(Rect{0, 10, 10, 20});
    Qx::IBitmapPtr image;
    sheet.save(image);
    PelornButton b(Rect{5, 5, 15, 15}, nullptr, kRed, kRed, false);
    b.setFace(image);
    EXPECT_TRUE(b.isTwoState());
    // Goes down, up and down again, so a face that stuck after the first draw would fail. The
    // value handed to draw also becomes the button's own.
    for (int pressed : {1, 0, 1}) {
        auto ctx = QxTest::drawToPng(
            20, 20, 0x000000FF, [&](Qx::VSTDrawContext& c) { b.draw(&c, Value::integer(pressed), false); });
        EXPECT_EQ(QxTest::rgb(*ctx, 10, 10), QxTest::rgb(pressed ? kBlue : kRed)) << pressed;
        EXPECT_EQ(b.getValue(), pressed);
    }
    // This class takes the name of an image where Button takes a caption. The file does not exist,
    // so the black ground must stay as it was.
    PelornButton missing(Rect{0, 0, 10, 10}, "no-such-image.png", kRed, kBlue, false);
    auto ctx = QxTest::drawToPng(10, 10, 0x000000FF,
                                 [&](Qx::VSTDrawContext& c) { missing.draw(&c, Value::integer(1), false); });
    EXPECT_EQ(QxTest::rgb(*ctx, 5, 5), 0u) << "without a face image nothing is drawn";
}

TEST(Button, StyledFacesFocusDisabledTextAndColourChanges)
{
    QxTest::useProjectFonts();
    const Rect r{0, 0, 80, 30};
    auto draw = [&](Button& b, bool focused) {
        return QxTest::drawToPng(80, 30, 0x000000FF,
                                 [&](Qx::VSTDrawContext& c) { b.draw(&c, Value::integer(0), focused); });
    };
    Button b(r, "MMMM", Qx::COLOUR_WHITE, Qx::COLOUR_WHITE, false);
    auto plain = draw(b, false);
    // The area keeps to the middle of the face, away from the black ground at its rim, which would
    // pass for text.
    EXPECT_LT(darkest(*plain, Rect{20, 5, 60, 25}), 40) << "black text";
    EXPECT_EQ(QxTest::rgb(*plain, 1, 15), 0u) << "the black background round the face";
    auto focused = draw(b, true);
    EXPECT_EQ(QxTest::rgb(*focused, 1, 15), 0xFFFFFFu) << "a focused button lies on a white face";
    b.disable();
    auto disabled = draw(b, false);
    // Disabled text lies about halfway between black and the white face, near 127; the wide bounds
    // leave room for the font's smoothing.
    const int half = darkest(*disabled, Rect{20, 5, 60, 25});
    EXPECT_GT(half, 100);
    EXPECT_LT(half, 160);

    // The button has to be clean here, or the checks after it could not tell what setColour
    // marked.
    EXPECT_FALSE(b.isDirty());
    // Colour 2 was white, yet a transparent second argument does not count as a change to it.
    b.setColour(Qx::COLOUR_WHITE, Qx::COLOUR_TRANSPARENT);
    EXPECT_FALSE(b.isDirty()) << "colour 1 again: nothing flushed";
    b.setColour(kRed, Qx::COLOUR_TRANSPARENT);
    EXPECT_TRUE(b.isDirty());
    EXPECT_EQ(b.getColour(), kRed);
    EXPECT_EQ(b.getShade(), Qx::Control::darker(kRed));
    b.setColour(kRed, kBlue);
    EXPECT_EQ(b.getColour1(), kRed);
    EXPECT_EQ(b.getColour2(), kBlue);

    Button symbol(Qx::Symbol::Play, kRed, kRed);
    EXPECT_EQ(symbol.getText(), Qx::productGlyph(188));
    EXPECT_EQ(symbol.getFont().size, Qx::Control::font.size / 4);
    // Narrower than the margins of its face, so no width is left for a caption; the draw only has
    // to return.
    Button narrow(Rect{0, 0, 1, 30}, "x", kRed, kRed, false);
    draw(narrow, false); // one pixel wide: nothing drawn
}

TEST(Button, ACaptionWiderThanItsFaceIsSetSmallerToFitIt)
{
    QxTest::useProjectFonts();
    // A face of 24 pixels (a margin of 3 each side) for a caption of about 28 at its size.
    Button b(Rect{0, 0, 30, 20}, "Load", Qx::COLOUR_WHITE, Qx::COLOUR_WHITE, false);
    auto ctx = QxTest::drawToPng(30, 20, 0x000000FF,
                                 [&](Qx::VSTDrawContext& c) { b.draw(&c, Value::integer(0), false); });
    // Makes sure the caption is there at all, since an empty face would pass the edge check below.
    EXPECT_LT(darkest(*ctx, Rect{8, 5, 22, 15}), 40) << "the caption";
    // The face runs from 3 up to 27, so 3 and 26 are its first and last columns. A value above 200
    // means white face there, neither ink nor the black ground.
    for (int x : {3, 26})
        EXPECT_GT(darkest(*ctx, Rect{x, 5, x + 1, 15}), 200) << "no ink in the face's edge column " << x;
}

TEST(ButtonGroup, KeysWrapThePointerSelectsAndArrangeLaysOut)
{
    Qx::ButtonGroup group;
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(group.addButton(Rect{i * 20, 0, i * 20 + 20, 20}, nullptr, kRed, kRed), nullptr);
    EXPECT_EQ(group.getSize(), (Rect{0, 0, 80, 20}));

    // End puts the cursor on the last button, 3, from where Right wraps to 0 and Left wraps back
    // to 3.
    press(group, Qx::Keys::End);
    press(group, Qx::Keys::Right);
    EXPECT_EQ(group.getCursor(), 0) << "Right from 3";
    press(group, Qx::Keys::Left);
    EXPECT_EQ(group.getCursor(), 3) << "Left from 0";
    press(group, Qx::Keys::Left);
    // Return selects the button under the cursor, by now 2, and reports its index.
    EXPECT_EQ(press(group, Qx::Keys::Return), Value::integer(2));
    EXPECT_EQ(group.getValue(), 2);
    // x = 25 lies in button 1, which spans 20 to 40. The two calls after it, one held over button
    // 3 and one beside the group, must leave that choice alone.
    EXPECT_EQ(group.mouse(Qx::Point{25, 5}, kDown), Value::integer(1));
    EXPECT_EQ(group.mouse(Qx::Point{65, 5}, 1), Value::integer(1)) << "only a press selects";
    EXPECT_EQ(group.mouse(Qx::Point{200, 5}, kDown), Value::integer(1)) << "nothing hit";

    // The last argument is the gap: tops are 10 + i × (20 + 4), so 10, 34, 58 and 82, and the
    // group ends at 82 + 20 = 102.
    group.arrange(Qx::Point{10, 10}, Qx::Size{40, 20}, Qx::ButtonGroup::Column, 4);
    EXPECT_EQ(group.getButton(0)->getSize().top, 10);
    EXPECT_EQ(group.getButton(1)->getSize().top, 34);
    EXPECT_EQ(group.getButton(2)->getSize().top, 58);
    EXPECT_EQ(group.getSize(), (Rect{10, 10, 50, 102}));

    // The pointer is fetched first because the slot no longer gives it afterwards, and the test
    // must delete the button itself.
    PelornButton* taken = group.getButton(3);
    group.removeButton(3); // a ButtonGroup only empties the slot
    EXPECT_EQ(group.getButton(3), nullptr);
    delete taken;
    group.arrange(Qx::Point{10, 10}, Qx::Size{40, 20}, Qx::ButtonGroup::Column, 4);
    // The emptied slot takes no room: the third button ends at 58 + 20 = 78.
    EXPECT_EQ(group.getSize(), (Rect{10, 10, 50, 78}));
    // Slots run from 0 to 15, so -1 and 16 lie just outside and must be ignored.
    group.removeButton(-1);
    group.removeButton(16);

    Qx::PelornButtonGroup full;
    for (int i = 0; i < 16; ++i)
        full.addButton(Rect{0, 0, 10, 10}, nullptr, kRed, kRed);
    EXPECT_EQ(full.addButton(Rect{0, 0, 10, 10}, nullptr, kRed, kRed), nullptr) << "a 17th button";
    EXPECT_EQ(full.getCount(), 16);
    full.removeButton(3);
    EXPECT_EQ(full.getButton(3), nullptr);
    // Drawing has to step over the empty slot 3; the test asks only that it returns.
    auto ctx = QxTest::drawToPng(20, 20, 0x000000FF,
                                 [&](Qx::VSTDrawContext& c) { full.draw(&c, Value::integer(2), true); });
}

using ButtonMenuTest = QxTest::MenuFrameTest;

TEST_F(ButtonMenuTest, EnterOpensTheMenuAndReturnsTheChosenIdUnlessDisabled)
{
    Qx::ButtonMenu button(main.root(), Rect{0, 0, 80, 40}, "Menu", Qx::COLOUR_WHITE, Qx::COLOUR_WHITE,
                          nullptr);
    for (const char* s : {"one", "two", "three"})
        button.getDropList().addEntry(s);
    EXPECT_EQ(button.getValue(), -1);
    uint32_t faceWhileOpen = 0;
    // Runs inside the key press, while the menu is open, which is the one moment the pressed face
    // can be seen. The answer 2 picks the third entry, counting from 0.
    setMenuResponder([&](const Menu&) {
        auto ctx = QxTest::drawToPng(
            80, 40, 0x000000FF, [&](Qx::VSTDrawContext& c) { button.draw(&c, Value::integer(-1), false); });
        faceWhileOpen = QxTest::rgb(*ctx, 40, 5);
        return MenuPath{2};
    });
    EXPECT_EQ(press(button, Qx::Keys::Return), Value::integer(2));
    EXPECT_EQ(button.getValue(), 2);
    EXPECT_FALSE(button.isOpen());
    EXPECT_EQ(faceWhileOpen, QxTest::rgb(Qx::Control::darker(Qx::COLOUR_WHITE)))
        << "drawn pressed while open";
    auto closed = QxTest::drawToPng(
        80, 40, 0x000000FF, [&](Qx::VSTDrawContext& c) { button.draw(&c, Value::integer(2), false); });
    EXPECT_EQ(QxTest::rgb(*closed, 40, 5), 0xFFFFFFu);

    // Forgets the menu opened above, so that the list shows only what the disabled button opens.
    clearShownMenus();
    button.disable();
    // The -1 says that nothing was chosen now; the earlier choice is kept, as Space then reports
    // 2.
    EXPECT_EQ(press(button, Qx::Keys::Return), Value::integer(-1));
    EXPECT_TRUE(shownMenus().empty());
    EXPECT_EQ(press(button, Qx::Keys::Space), Value::integer(2));
}

} // namespace
