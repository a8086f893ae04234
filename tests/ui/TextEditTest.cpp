#include "base/Clipboard.h"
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

// Characters of more than one UTF-8 byte ("\xC3\xA9" é, "\xCE\xA9" Ω, "\xE6\x97\xA5\xE6\x9C\xAC" 日本)
// and a byte that is no UTF-8 are each one character: for moves, columns kept by Up and Down,
// erasing, typing, selection and the pasteboard.
TEST_F(TextEditTest, MultiByteCharactersAreOneCharacter)
{
    const PelornKeyCode left = virtualKey(kLeft), right = virtualKey(kRight), up = virtualKey(kUp),
                        down = virtualKey(kDown), back = virtualKey(1), del = virtualKey(22),
                        shiftRight = virtualKey(kRight, kShift), shiftLeft = virtualKey(kLeft, kShift),
                        copy = named("Cmd-c"), cut = named("Cmd-x"), paste = named("Cmd-v");
    PelornKeyCode omega;
    omega.character = 0x3A9;
    omega.typed = 0;
    struct Case
    {
        const char* name;
        std::string text;
        int from;
        std::vector<PelornKeyCode> keys;
        std::string expected;
        int cursor;
        std::string copied = "-";
    };
    const std::vector<Case> cases = {
        {"Right steps over a character", "a\xC3\xA9\nb", 1, {right}, "a\xC3\xA9\nb", 3},
        {"Left steps back over it", "a\xC3\xA9\nb", 3, {left}, "a\xC3\xA9\nb", 1},
        {"Back erases a whole character", "\xE6\x97\xA5\xE6\x9C\xAC", 3, {back}, "\xE6\x9C\xAC", 0},
        {"Delete erases a whole character",
         "a\xCE\xA9"
         "b",
         1,
         {del},
         "ab",
         1},
        {"typing goes between characters",
         "\xE6\x97\xA5\xE6\x9C\xAC",
         3,
         {character('x')},
         "\xE6\x97\xA5x\xE6\x9C\xAC",
         4},
        {"a typed character goes in whole",
         "ab\ncd",
         4,
         {omega},
         "ab\nc\xCE\xA9"
         "d",
         6},
        // Line 0 holds 日本語x (10 bytes), line 1 abcd.
        {"Up keeps the column in characters",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9Ex\nabcd",
         14,
         {up},
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9Ex\nabcd",
         9},
        {"Down keeps the column in characters",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9Ex\nabcd",
         6,
         {down},
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9Ex\nabcd",
         13},
        {"a shorter line stops on its newline, the next one takes the column again",
         "abcdef\n\xC3\xA9\xCE\xA9\nxyzuvw",
         5,
         {down, down},
         "abcdef\n\xC3\xA9\xCE\xA9\nxyzuvw",
         17},
        {"Shift+Right selects whole characters",
         "a\xC3\xA9\xE6\x97\xA5"
         "b",
         1,
         {shiftRight, shiftRight, copy},
         "a\xC3\xA9\xE6\x97\xA5"
         "b",
         6,
         "\xC3\xA9\xE6\x97\xA5"},
        {"Shift+Left selects the character before",
         "\xE6\x97\xA5\xE6\x9C\xAC",
         6,
         {shiftLeft, copy},
         "\xE6\x97\xA5\xE6\x9C\xAC",
         3,
         "\xE6\x9C\xAC"},
        {"cut and paste move whole characters",
         "a\xC3\xA9\xE6\x97\xA5"
         "b",
         1,
         {shiftRight, shiftRight, cut, right, paste},
         "ab\xC3\xA9\xE6\x97\xA5",
         7,
         "\xC3\xA9\xE6\x97\xA5"},
        {"a byte that is no UTF-8 is a character of its own",
         "a\x80"
         "b\nxyz",
         0,
         {right, right, down},
         "a\x80"
         "b\nxyz",
         6},
        // A window system's press of Shift or Ctrl alone comes as a key without a virtual key.
        {"a modifier pressed alone keeps the selection",
         "a\xC3\xA9\xE6\x97\xA5"
         "b",
         1,
         {shiftRight, virtualKey(0), shiftRight, virtualKey(0), copy},
         "a\xC3\xA9\xE6\x97\xA5"
         "b",
         6,
         "\xC3\xA9\xE6\x97\xA5"},
        {"Back erases only the broken byte", "a\xE9\xCE\xA9", 2, {back}, "a\xCE\xA9", 1},
    };
    for (const Case& c : cases) {
        Qx::System::Clipboard::setText("-");
        PelornTextEdit& e = make(c.text.c_str());
        e.setCursorIndex(c.from);
        Point at;
        e.getCursor(at);
        e.preferredColumn = at.x;
        for (const PelornKeyCode& k : c.keys)
            press(e, k);
        EXPECT_EQ(e.getText(), c.expected) << c.name;
        EXPECT_EQ(e.getCursor(), c.cursor) << c.name;
        std::string copied;
        Qx::System::Clipboard::getText(copied);
        EXPECT_EQ(copied, c.copied) << c.name;
    }

    // Columns, the pointer and the extents count characters too.
    PelornTextEdit& e = make("\xE6\x97\xA5\xE6\x9C\xAC"
                             "x\n\xCE\xA9");
    Point at;
    e.setCursorIndex(6);
    e.getCursor(at);
    EXPECT_EQ(at, (Point{2, 0}));
    e.setCursor({1, 1});
    EXPECT_EQ(e.getCursor(), 10);
    e.mouse(Point{2 * 8 + 3, 3}, 1);
    EXPECT_EQ(e.getCursor(), 6);
    EXPECT_EQ(e.getTextExtents(), (Point{3, 3}));
}

// Each character is drawn whole in one cell (G + W = 9 wide), a wide one kept inside it, a byte
// that is no UTF-8 as the replacement mark, and the cursor on its character's cell.
TEST_F(TextEditTest, DrawsEachCharacterInItsCell)
{
    QxTest::useProjectFonts();
    auto drawn = [&](const char* text, int cursor) {
        PelornTextEdit& e = make(text);
        e.setColour(Qx::COLOUR_BLACK);
        e.setCursorIndex(cursor);
        auto ctx = std::make_unique<VSTDrawContext>(nullptr, 200, 140, Qx::COLOUR_BLACK);
        e.draw(ctx.get(), Value::text(text), true);
        return ctx;
    };
    auto inked = [](VSTDrawContext& ctx, int cell, int line) {
        for (int y = line * 14; y < line * 14 + 14; ++y)
            for (int x = cell * 9; x < cell * 9 + 9; ++x)
                if (rgb(ctx, x, y) != 0u) return true;
        return false;
    };
    // 日本 on line 0, é on line 1; the cursor on 本, the text's second cell.
    auto ctx = drawn("\xE6\x97\xA5\xE6\x9C\xAC\n\xC3\xA9", 3);
    EXPECT_TRUE(inked(*ctx, 0, 0));
    EXPECT_EQ(rgb(*ctx, 9, 0), 0xFFFFFFu) << "cursor on the second cell";
    EXPECT_NE(rgb(*ctx, 27, 0), 0xFFFFFFu) << "no cursor where the bytes would put it";
    for (int cell = 2; cell < 6; ++cell)
        EXPECT_FALSE(inked(*ctx, cell, 0)) << "cell " << cell;
    EXPECT_TRUE(inked(*ctx, 0, 1));
    EXPECT_FALSE(inked(*ctx, 1, 1));
    QxTest::writePng(*ctx, "TextEditTest.DrawsEachCharacterInItsCell");

    // A broken byte draws as U+FFFD does, and the character after it in its own cell.
    auto broken = drawn("a\xE9z", 0);
    auto mark = drawn("a\xEF\xBF\xBDz", 0);
    EXPECT_TRUE(QxTest::sameArea(*broken, *mark, Rect{0, 0, 27, 14}));
    EXPECT_TRUE(inked(*broken, 2, 0));
    EXPECT_FALSE(inked(*broken, 3, 0));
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
    box.mouse(Point{500, 5}, 0);
    // A wide character takes two cells: the third cell holds the second character.
    Qx::TextBox wide(Rect{10, 0, 130, 20}, 16,
                     "\xE6\x97\xA5\xE6\x9C\xAC"
                     "x",
                     false);
    wide.mouse(Point{10 + 2 + 12 * 2 + 5, 5}, 1);
    EXPECT_EQ(wide.getCursor(), 3);
    wide.mouse(Point{500, 5}, 0);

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
