#include "base/Theme.h"
#include "tests/support/Drawing.h"
#include "tests/support/WidgetKeys.h"
#include "ui/IEditor.h"
#include "ui/TextEdit.h"
#include "ui/VSTDrawContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using Qx::PelornKeyCode;
using Qx::PelornTextEdit;
using Qx::Point;
using Qx::Rect;
using Qx::Value;
using Qx::VSTDrawContext;
using QxTest::character;
using QxTest::named;
using QxTest::rgb;
using QxTest::virtualKey;

namespace {

constexpr uint8_t kShift = 1, kCtrl = 8;
constexpr uint8_t kReturn = 4, kEnd = 9, kHome = 10, kLeft = 11, kUp = 12, kRight = 13, kDown = 14;

// The grid metrics the editors read: DejaVu Sans Mono 12, W 8, G 1, H 14.
class GridInfo : public Qx::Graphics::EditInfo
{
public:
    GridInfo()
    {
        std::strcpy(font.name, "DejaVu Sans Mono");
        font.size = 12;
        charWidth = 8;
        columnGap = 1;
        rowHeight = 14;
    }
    int getCellX(const Qx::Position&, int) const override { return 0; }
    int getCellY(const Qx::Position&, int) const override { return 0; }
};

class TextEditTest : public ::testing::Test
{
protected:
    void SetUp() override { QxTest::installTestScheme(); }
    void TearDown() override
    {
        QxTest::clearScheme();
        Qx::Control::focus = nullptr;
    }

    // An editor of the given size, maximum and text with the grid metrics.
    PelornTextEdit& make(const char* text, int maximum = PelornTextEdit::kMultiLine,
                         Rect r = {0, 0, 200, 140})
    {
        auto* e = new PelornTextEdit;
        e->init(r, maximum, text, false);
        e->showBorder(false);
        e->editInfo = &info;
        editors.emplace_back(e);
        return *e;
    }
    static Value press(PelornTextEdit& e, PelornKeyCode k) { return e.keyboard(k); }

    GridInfo info;
    std::vector<std::unique_ptr<PelornTextEdit>> editors;
};

TEST_F(TextEditTest, LinesHomeEndAndPreferredColumn)
{
    struct Case
    {
        const char* name;
        int from;
        std::vector<uint8_t> keys;
        std::vector<int> cursors;
    };
    // "ab\ncdef\ng": lines of 2, 4 and 1 characters.
    const std::vector<Case> cases = {
        {"up and down keep the column", 6, {kUp, kDown, kDown}, {2, 6, 9}},
        {"up on the first line stays", 1, {kUp}, {1}},
        {"home twice", 6, {kHome, kHome}, {3, 0}},
        {"end twice", 4, {kEnd, kEnd}, {7, 9}},
        {"down on the last line ends the text", 8, {kDown}, {9}},
    };
    for (const Case& c : cases) {
        PelornTextEdit& e = make("ab\ncdef\ng");
        e.setCursorIndex(c.from);
        e.preferredColumn = e.getCursor() - (c.from >= 8 ? 8 : c.from >= 3 ? 3 : 0);
        for (size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(press(e, virtualKey(c.keys[i])), (Value{Value::Text, 0})) << c.name;
            EXPECT_EQ(e.getCursor(), c.cursors[i]) << c.name << " key " << i;
        }
    }

    // setCursor: on the grid, stopping on a short line's newline or at the text's end.
    PelornTextEdit& e = make("ab\ncdef\ng");
    const std::vector<std::pair<Point, int>> places = {{{3, 1}, 6}, {{9, 0}, 2},  {{0, 2}, 8},
                                                       {{5, 7}, 9}, {{-1, 1}, 9}, {{1, -4}, 9}};
    for (const auto& [p, index] : places) {
        e.setCursor(p);
        EXPECT_EQ(e.getCursor(), index) << p.x << "," << p.y;
    }
    Point at;
    e.setCursor({3, 1});
    e.getCursor(at);
    EXPECT_EQ(at, (Point{3, 1}));
    // A key-up does nothing; a disabled editor returns its text.
    PelornKeyCode up = character('x');
    up.release = 1;
    EXPECT_EQ(e.keyboard(up), Value::None);
    e.disable();
    EXPECT_STREQ(press(e, character('x')).toText(), "ab\ncdef\ng");
}

TEST_F(TextEditTest, ReturnSelectionAndExtents)
{
    PelornTextEdit& e = make("ab\ncdef\ng");
    e.setCursorIndex(2);
    EXPECT_STREQ(press(e, virtualKey(kReturn, kCtrl)).toText(), "ab\ncdef\ng");
    PelornTextEdit& line = make("abc", 1024);
    EXPECT_STREQ(press(line, virtualKey(kReturn)).toText(), "abc");
    press(e, virtualKey(kReturn));
    EXPECT_EQ(e.getText(), "ab\n\ncdef\ng");
    EXPECT_EQ(e.getCursor(), 3);

    // Shift+Right three times from 2 selects 2..4; Copy keeps it, a plain Right clears it.
    PelornTextEdit& s = make("abcdefg");
    s.setCursorIndex(2);
    for (int i = 0; i < 3; ++i)
        press(s, virtualKey(kRight, kShift));
    ASSERT_TRUE(s.hasSelection());
    EXPECT_EQ(s.getSelectionStart(), 2);
    EXPECT_EQ(s.getSelectionEnd(), 4);
    press(s, named("Cmd-c"));
    EXPECT_TRUE(s.hasSelection());
    press(s, virtualKey(kRight));
    EXPECT_FALSE(s.hasSelection());
    // Shift+Left from 5 selects the two characters before it.
    s.setCursorIndex(5);
    press(s, virtualKey(kLeft, kShift));
    press(s, virtualKey(kLeft, kShift));
    EXPECT_EQ(s.getSelectionStart(), 3);
    EXPECT_EQ(s.getSelectionEnd(), 4);
    // Cmd-a selects the whole text and returns no text.
    EXPECT_EQ(press(s, named("Cmd-a")), (Value{Value::Text, 0}));
    EXPECT_EQ(s.getSelectionStart(), 0);
    EXPECT_EQ(s.getSelectionEnd(), 6);
    // Typing replaces the selection.
    EXPECT_STREQ(press(s, character('x')).toText(), "x");

    struct Extent
    {
        const char* text;
        int maximum;
        Point extents;
    };
    for (const Extent& x :
         {Extent{"", PelornTextEdit::kMultiLine, {0, 2}}, Extent{"ab\n", PelornTextEdit::kMultiLine, {2, 3}},
          Extent{"ab\ncdef\ng", PelornTextEdit::kMultiLine, {5, 4}}, Extent{"ab\ncd", 1024, {5, 2}}})
        EXPECT_EQ(make(x.text, x.maximum).getTextExtents(), x.extents) << x.text;
}

std::string lines(int count, int width)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "line %02d", i);
        text += std::string(line) + std::string(size_t(std::max(0, width - 7)), '.');
        if (i + 1 < count) text += '\n';
    }
    return text;
}

TEST_F(TextEditTest, ScrollbarWheelPointerAndHorizontalScroll)
{
    PelornTextEdit& e = make(lines(30, 7).c_str());
    VSTDrawContext ctx(nullptr, 200, 140, Qx::COLOUR_BLACK);
    e.draw(&ctx, Value::text(e.getText().c_str()), false);
    ASSERT_TRUE(e.isScrollbarShown());
    EXPECT_EQ(e.scrollbar.page, 10);
    EXPECT_EQ(e.scrollbar.total, 31);
    EXPECT_EQ(e.scrollbar.getSize(), (Rect{191, 0, 200, 140}));
    for (int i = 0; i < 40; ++i)
        e.wheel(Point{}, -1.f);
    EXPECT_EQ(e.verticalScroll, 29);
    for (int i = 0; i < 40; ++i)
        e.wheel(Point{}, 1.f);
    EXPECT_EQ(e.verticalScroll, 0);

    // A click goes to column x / W and line y / H plus the scrolls.
    e.verticalScroll = 5;
    EXPECT_EQ(e.mouse(Point{17, 30}, 1), Value::integer(0));
    EXPECT_EQ(e.getCursor(), 7 * 8 + 2);
    e.mouse(Point{-5, 30}, 1);
    EXPECT_EQ(e.getCursor(), 7 * 8 + 2);
    // Dragging the scrollbar scrolls the lines.
    e.mouse(Point{195, 0}, 1);
    e.mouse(Point{195, 28}, 1);
    EXPECT_EQ(e.verticalScroll, 5 + 30 * 28 / 140);
    EXPECT_TRUE(e.isModal());
    e.mouse(Point{195, 28}, 0);
    EXPECT_FALSE(e.isModal());

    // A short text shows no scrollbar and ignores the wheel.
    PelornTextEdit& shortText = make("ab\ncd");
    shortText.draw(&ctx, Value::text("ab\ncd"), false);
    EXPECT_FALSE(shortText.isScrollbarShown());
    shortText.wheel(Point{}, -1.f);
    EXPECT_EQ(shortText.verticalScroll, 0);

    // A cursor past the visible columns (200 / 8 = 25) scrolls horizontally.
    PelornTextEdit& wide = make(lines(2, 40).c_str());
    press(wide, virtualKey(kEnd));
    EXPECT_EQ(wide.horizontalScroll, 40 - 25 + 1);
    press(wide, virtualKey(kHome));
    EXPECT_EQ(wide.horizontalScroll, 0);
}

TEST_F(TextEditTest, DrawsCursorSelectionAndFallsBackToTheTextBox)
{
    PelornTextEdit& e = make("abcd\nefgh");
    e.setColour(Qx::COLOUR_BLACK);
    press(e, named("Cmd-a"));
    e.setCursorIndex(7);
    VSTDrawContext ctx(nullptr, 200, 140, Qx::COLOUR_BLACK);
    e.draw(&ctx, Value::text("abcd\nefgh"), true);
    // The cursor cell (column 2, line 1: 18..27 × 14..28) is white with a dark glyph in it.
    EXPECT_EQ(rgb(ctx, 18, 14), 0xFFFFFFu);
    bool ink = false;
    for (int y = 14; y < 28; ++y)
        for (int x = 18; x < 27; ++x)
            ink |= rgb(ctx, x, y) != 0xFFFFFFu;
    EXPECT_TRUE(ink);
    // Selected characters stand on palette entry 3.
    EXPECT_EQ(rgb(ctx, 0, 0), rgb(Qx::Theme::palette[3]));
    EXPECT_EQ(rgb(ctx, 9 * 3, 0), rgb(Qx::Theme::palette[3]));
    EXPECT_EQ(rgb(ctx, 9 * 5, 20), 0u);
    e.draw(&ctx, Value::None, true);

    // Without an edit info it draws exactly as a text box.
    PelornTextEdit plain;
    plain.init(Rect{0, 0, 100, 11}, 16, "abc", false);
    Qx::PelornTextBox box(Rect{0, 0, 100, 11}, 16, "abc", false);
    plain.setCursorIndex(1);
    box.setCursorIndex(1);
    VSTDrawContext a(nullptr, 100, 11, Qx::COLOUR_BLACK), b(nullptr, 100, 11, Qx::COLOUR_BLACK);
    plain.draw(&a, Value::text("abc"), true);
    box.draw(&b, Value::text("abc"), true);
    EXPECT_TRUE(QxTest::sameArea(a, b, Rect{0, 0, 100, 11}));
}

TEST_F(TextEditTest, EditorForReview)
{
    QxTest::useProjectFonts();
    PelornTextEdit& e = make(lines(20, 30).c_str(), PelornTextEdit::kMultiLine, Rect{0, 0, 240, 112});
    e.setColour(Qx::ColourRGB(0x182028FF));
    e.setCursorIndex(40);
    for (int i = 0; i < 6; ++i)
        press(e, virtualKey(kRight, kShift));
    QxTest::drawToPng(240, 112, 0x000000FF,
                      [&](VSTDrawContext& d) { e.draw(&d, Value::text(e.getText().c_str()), true); });
    EXPECT_TRUE(e.isScrollbarShown());
}

TEST_F(TextEditTest, StyledBoxPointerAndNumericFace)
{
    // Cells of the metrics' character width (12) from two pixels in with a border.
    Qx::TextBox box(Rect{10, 0, 130, 20}, 16, "abcdefgh", false);
    box.mouse(Point{10 + 2 + 12 * 3 + 5, 5}, 1);
    EXPECT_EQ(box.getCursor(), 3);
    EXPECT_TRUE(box.isModal());
    box.mouse(Point{500, 5}, 0);
    EXPECT_FALSE(box.isModal());
    box.mouse(Point{10000, 5}, 1);
    EXPECT_EQ(box.getCursor(), 8);

    // Numeric: the number in palette entry 18 on the rounded face, the cursor cell filled in it.
    QxTest::useProjectFonts();
    Qx::TextBox number(Rect{0, 0, 60, 20}, 3, "7", true);
    number.setBackground(Qx::ColourRGB(0x303030FF));
    number.setCursorIndex(0);
    auto ctx = QxTest::drawToPng(60, 20, 0x000000FF,
                                 [&](VSTDrawContext& d) { number.draw(&d, Value::integer(7), true); });
    EXPECT_EQ(number.getText(), "007");
    EXPECT_EQ(rgb(*ctx, 14, 4), rgb(Qx::Theme::palette[18]));
    EXPECT_EQ(rgb(*ctx, 30, 10), 0x303030u);
}

class OctaveEditor : public Qx::IEditor
{
public:
    bool onKeyDown(PelornKeyCode) override { return false; }
    bool onKeyUp(PelornKeyCode) override { return false; }
};

TEST_F(TextEditTest, PitchBoxPlaysNotesInTheEditorsOctave)
{
    OctaveEditor editor;
    editor.octave = 4;
    Qx::PitchBox box(Rect{0, 0, 60, 20}, &editor);
    PelornKeyCode s = named("s");
    EXPECT_EQ(box.keyboard(s), Value::integer(49));
    s.release = 1;
    EXPECT_EQ(box.keyboard(s), Value::integer(49));
    PelornKeyCode shifted = named("Shift-z");
    EXPECT_EQ(box.keyboard(shifted), Value::integer(48));
    PelornKeyCode other = named("q");
    EXPECT_EQ(box.keyboard(other), Value::None);
    PelornKeyCode keypad = virtualKey(25);
    EXPECT_EQ(box.keyboard(keypad), Value::None);
    EXPECT_EQ(box.mouse(Point{1, 1}, 0), Value::None);
    EXPECT_EQ(box.mouse(Point{1, 1}, 1), Value::integer(48));

    VSTDrawContext ctx(nullptr, 60, 20, Qx::COLOUR_BLACK);
    box.draw(&ctx, Value::integer(49), false);
    EXPECT_EQ(box.getText(), "C#4");
    box.draw(&ctx, Value::text("D-1"), false);
    EXPECT_EQ(box.getText(), "C#4");
}

} // namespace
