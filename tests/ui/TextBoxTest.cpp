/*
 * Types, pastes, clicks and draws on text boxes and on the entry line, and checks the text, cursor
 * and clipboard that result. Commands such as copy, paste and undo are looked up in a global key
 * scheme, so the fixture installs a test scheme before each test and removes it afterwards. Text
 * is UTF-8: the maximum and the cursor count bytes, while drawing and the pointer count cells, and
 * many expected numbers follow from that difference. Pixel checks compare a box with text drawn
 * straight from the font sheets.
 */
#include "base/Clipboard.h"
#include "base/PelornCommandScheme.h"
#include "platform/cocoa/Pasteboard.h"
#include "tests/support/Drawing.h"
#include "tests/support/WidgetKeys.h"
#include "ui/BitmapFonts.h"
#include "ui/Slider.h"
#include "ui/TextBox.h"
#include "ui/VSTDrawContext.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using Qx::ColourRGB;
using Qx::PelornKeyCode;
using Qx::PelornTextBox;
using Qx::Point;
using Qx::Rect;
using Qx::Value;
using Qx::VSTDrawContext;

namespace {

using QxTest::character;
using QxTest::named;
using QxTest::rgb;
using QxTest::sameArea;
using QxTest::virtualKey;

std::string clipboard()
{
    std::string s;
    Qx::System::Clipboard::getText(s);
    return s;
}

// The test key scheme and an empty pasteboard.
class TextBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QxTest::installTestScheme();
        // Text left on the general pasteboard would be pasted by a later test, hence the clearing
        // before and after.
        Platform::Cocoa::Pasteboard::general().clearContents();
    }
    void TearDown() override
    {
        QxTest::clearScheme();
        Platform::Cocoa::Pasteboard::general().clearContents();
        Qx::Control::focus = nullptr;
    }

    // Hands the keys to the box and returns the last result.
    static Value press(PelornTextBox& box, std::vector<PelornKeyCode> keys)
    {
        // The keys come by value, so the loop works on its own copies and a case table stays as it
        // was. Nothing is drawn between the keys, unlike in the numeric table below; with no keys
        // the result is an empty Value.
        Value v;
        for (PelornKeyCode& k : keys)
            v = box.keyboard(k);
        return v;
    }
};

TEST_F(TextBoxTest, SchemeResolvesByPathAndFallsBackToTheRoot)
{
    EXPECT_EQ(Qx::_commands.resolve("PatternEditor", named("Cmd-z"), false), Qx::Undo);
    EXPECT_EQ(Qx::_commands.resolve("PatternEditor", named("Cmd-v"), false), Qx::Paste);
    // There is no such path, so the lookup ends at the root, where Copy is kept. Cmd-q is bound
    // nowhere on the way and gives 0.
    EXPECT_EQ(Qx::_commands.resolve("Missing.Path", named("Cmd-c"), false), Qx::Copy);
    EXPECT_EQ(Qx::_commands.resolve("PatternEditor", named("Cmd-q"), false), 0);
    PelornKeyCode up = named("Cmd-z");
    // A released key counts only when the last argument asks for releases; otherwise it resolves
    // to 0.
    up.release = 1;
    EXPECT_EQ(Qx::_commands.resolve("PatternEditor", up, false), 0);
    EXPECT_EQ(Qx::_commands.resolve("PatternEditor", up, true), Qx::Undo);
    // A path is followed name by name at the dots. One unknown name makes the result null, even if
    // the names before it exist.
    ASSERT_TRUE(Qx::_commands.getChild("PatternEditor.Pattern.NoteEntry"));
    EXPECT_EQ(Qx::_commands.getChild("PatternEditor.Nothing"), nullptr);
    // The search starts at the given path and goes outwards. Undo turns up one level higher, in
    // PatternEditor, while Copy is found at the root and has no prefix.
    EXPECT_EQ(Qx::_commands.match2_cmd("PatternEditor.Pattern", Qx::Copy)->path, "Copy");
    EXPECT_EQ(Qx::_commands.match2_cmd("PatternEditor.Pattern", Qx::Undo)->path, "PatternEditor.Undo");
}

TEST_F(TextBoxTest, NumericBoxEditsDigitByDigit)
{
    struct Case
    {
        const char* name;
        int digits;
        const char* text;
        int cursor;
        std::vector<PelornKeyCode> keys;
        int value;
        const char* shown;
    };
    // The cursor picks the place: at index 1 of three digits '=' adds 10, so 64 becomes 74, and
    // two '-' then give 54. At index 0 a '-' would take 100 from 64, and the result stops at 0.
    // Typed digits overwrite: '9' makes 094, then '1' makes 091. A sum beyond the digits, 999 +
    // 100, leaves 999, and ten digits are held at INT32_MAX.
    const std::vector<Case> cases = {
        {"= adds a ten", 3, "064", 1, {character('=')}, 74, "074"},
        {"- twice", 3, "064", 1, {character('='), character('-'), character('-')}, 54, "054"},
        {"- stops at 0", 3, "064", 0, {character('-')}, 0, "000"},
        {"keypad add and subtract", 3, "064", 2, {virtualKey(35), virtualKey(35), virtualKey(37)}, 65, "065"},
        {"Back zeroes the digit", 3, "064", 1, {virtualKey(1)}, 4, "004"},
        {"Delete zeroes to the end", 3, "064", 1, {virtualKey(22)}, 0, "000"},
        {"a digit overwrites and advances", 3, "064", 1, {character('9'), character('1')}, 91, "091"},
        {"= near the top stays in range", 3, "999", 0, {character('=')}, 999, "999"},
        {"ten digits do not overflow", 10, "9999999999", 0, {character('=')}, INT32_MAX, "2147483647"},
        {"ten digits typed", 10, "0000000000", 0, {character('9'), character('9')}, INT32_MAX, "2147483647"},
    };
    for (const Case& c : cases) {
        PelornTextBox box(Rect{0, 0, 100, 11}, c.digits, c.text, true);
        // Set before the keys, as it decides which digit they work on.
        box.setCursorIndex(c.cursor);
        // The owner draws each result, which pads the number to its digits again.
        VSTDrawContext ctx(nullptr, 100, 11, Qx::COLOUR_BLACK);
        Value v;
        for (PelornKeyCode k : c.keys) {
            v = box.keyboard(k);
            box.draw(&ctx, v, true);
        }
        EXPECT_EQ(box.getText(), c.shown) << c.name;
        EXPECT_EQ(v, Value::integer(c.value)) << c.name;
    }

    // Keys between redraws each work on the value the one before left.
    PelornTextBox box(Rect{0, 0, 100, 11}, 3, "064", true);
    box.setCursorIndex(1);
    // 64 - 10 = 54 must stand as "054" without a draw in between: Back at index 1 then zeroes the
    // 5 and leaves 4. In an unpadded "54" the same index would hit the 4 and give 50.
    EXPECT_EQ(press(box, {character('-'), virtualKey(1)}), Value::integer(4));
    EXPECT_EQ(box.getText(), "004");
}

TEST_F(TextBoxTest, TextEditingPastingAndUndo)
{
    struct Case
    {
        const char* name;
        int maximum;
        const char* text;
        std::vector<PelornKeyCode> keys;
        const char* expected;
        int cursor;
    };
    const PelornKeyCode end = virtualKey(9), home = virtualKey(10), undo = named("Cmd-z"),
                        paste = named("Cmd-v");
    // Typing and Right stop the cursor at maximum - 1, so "abcx" in a box of 4 leaves it at 3. End
    // goes to the end of the text, which is 3 for "abc" even when the maximum is 3. Insert puts in
    // a space and leaves the cursor in front of it.
    const std::vector<Case> cases = {
        {"typing at maximum - 1 keeps the cursor", 4, "abc", {end, character('x')}, "abcx", 3},
        {"typing at maximum inserts nothing", 3, "abc", {end, character('x')}, "abc", 3},
        {"Back erases before the cursor", 8, "abc", {end, virtualKey(1)}, "ab", 2},
        {"Back at the start does nothing", 8, "abc", {home, virtualKey(1)}, "abc", 0},
        {"Delete erases at the cursor", 8, "abc", {home, virtualKey(22)}, "bc", 0},
        {"Insert puts a space", 8, "abc", {home, virtualKey(21)}, " abc", 0},
        {"Undo of the first state does nothing", 8, "", {undo}, "", 0},
        {"Undo takes back one character", 8, "", {character('a'), character('b'), undo}, "a", 1},
        {"Alt+Left jumps over a word", 8, "abc def", {end, virtualKey(11, 2)}, "abc def", 4},
        {"Alt+Right stops at the space", 8, "abc def", {home, virtualKey(13, 2)}, "abc def", 3},
        {"Right stops at maximum - 1",
         3,
         "abc",
         {home, virtualKey(13), virtualKey(13), virtualKey(13)},
         "abc",
         2},
        {"a control character is not inserted", 8, "ab", {end, character('\t')}, "ab", 2},
        {"a Latin-1 character goes in as UTF-8", 8, "ab", {end, character('\xA3')}, "ab\xC2\xA3", 4},
        {"an empty pasteboard pastes nothing", 8, "abc", {end, paste}, "abc", 3},
    };
    for (const Case& c : cases) {
        PelornTextBox box(Rect{0, 0, 100, 11}, c.maximum, c.text, false);
        const Value v = press(box, c.keys);
        EXPECT_STREQ(v.toText(), c.expected) << c.name;
        EXPECT_EQ(box.getCursor(), c.cursor) << c.name;
    }

    // Pasting 20 characters into maximum 8 at cursor 3 inserts 5.
    Qx::System::Clipboard::setText("01234567890123456789");
    PelornTextBox box(Rect{0, 0, 100, 11}, 8, "abc", false);
    EXPECT_STREQ(press(box, {end, paste}).toText(), "abc01234");
    // The text is now 8 long, but the cursor is held at maximum - 1 here too.
    EXPECT_EQ(box.getCursor(), 7);

    // The cut never splits a character: "é" is two bytes, "€" three.
    struct Paste
    {
        std::string pasted;
        int maximum;
        std::string expected;
    };
    // The limit counts bytes. "a€b" is 1 + 3 + 1: a maximum of 4 takes "a€", while 3 would cut the
    // euro sign and takes "a" alone. Each replacement character costs three bytes as well, so "ok"
    // and two of them leave room for "mo" in 10.
    const std::vector<Paste> pastes = {
        {"a\xC3\xA9", 2, "a"},
        {"a\xE2\x82\xAC"
         "b",
         4, "a\xE2\x82\xAC"},
        {"a\xE2\x82\xAC"
         "b",
         3, "a"},
        // Bytes that start no character come in as U+FFFD.
        {"ok\xFF\xFEmore", 10, "ok\xEF\xBF\xBD\xEF\xBF\xBDmo"},
        {std::string(100000, 'x'), 16, std::string(16, 'x')},
    };
    for (const Paste& p : pastes) {
        Qx::System::Clipboard::setText(p.pasted);
        PelornTextBox pasteBox(Rect{0, 0, 100, 11}, p.maximum, "", false);
        EXPECT_EQ(std::string(press(pasteBox, {paste}).toText()), p.expected) << p.maximum;
    }

    // Twelve edits keep the ten newest states.
    PelornTextBox many(Rect{0, 0, 200, 11}, 32, "", false);
    for (char c = 'a'; c < 'a' + 12; ++c)
        press(many, {character(c)});
    // Twelve typed letters give texts of 1 to 12 characters, and the ten newest are those of 3 to
    // 12. The size is asserted because front() and back() need a list that is not empty.
    ASSERT_EQ(many.getHistory().size(), 10u);
    EXPECT_EQ(many.getHistory().front().text, "abc");
    EXPECT_EQ(many.getHistory().back().text, "abcdefghijkl");

    // A disabled box returns its text unchanged.
    PelornTextBox off(Rect{0, 0, 100, 11}, 8, "abc", false);
    off.disable();
    // The clipboard still holds the long text from the loop above, so the paste would have
    // something to insert if the box took it.
    EXPECT_STREQ(press(off, {character('x'), virtualKey(1), paste}).toText(), "abc");
}

// An entry line that takes digits and "+".
class DigitsEntry : public Qx::PelornTextEntry
{
public:
    // The cast matters: isdigit() is undefined for a negative char, and bytes of 0x80 and above
    // are negative where char is signed.
    bool filter(char c) const override { return std::isdigit(static_cast<unsigned char>(c)) || c == '+'; }
};

TEST_F(TextBoxTest, EditingMovesByWholeCharacters)
{
    // "Grüße €": "ü" and "ß" are two bytes, "€" three.
    const std::string text = "Gr\xC3\xBC\xC3\x9F"
                             "e \xE2\x82\xAC";
    // The bytes are G 0, r 1, ü 2 to 3, ß 4 to 5, e 6, space 7 and € 8 to 10. The cursor may
    // therefore stand at 0, 1, 2, 4, 6, 7, 8 or 11, and the expected positions below come from
    // this list.
    const PelornKeyCode back = virtualKey(1), del = virtualKey(22), left = virtualKey(11),
                        right = virtualKey(13), end = virtualKey(9), home = virtualKey(10),
                        paste = named("Cmd-v");
    struct Case
    {
        const char* name;
        std::vector<PelornKeyCode> keys;
        std::string expected;
        int cursor;
    };
    // Left from 11 goes to 8, past three bytes at once, and Back from 4 erases two bytes and ends
    // at 2. The last case presses Back three times: 11, 8, 7, 6.
    const std::vector<Case> cases = {
        {"Back erases the euro sign",
         {paste, back},
         "Gr\xC3\xBC\xC3\x9F"
         "e ",
         8},
        {"Left steps over it", {paste, left}, text, 8},
        {"Left then Delete erases it",
         {paste, left, del},
         "Gr\xC3\xBC\xC3\x9F"
         "e ",
         8},
        {"Right steps over u-umlaut", {paste, home, right, right, right}, text, 4},
        {"Delete erases u-umlaut",
         {paste, home, right, right, del},
         "Gr\xC3\x9F"
         "e \xE2\x82\xAC",
         2},
        {"Back after it erases it",
         {paste, home, right, right, right, back},
         "Gr\xC3\x9F"
         "e \xE2\x82\xAC",
         2},
        {"Back twice from the end", {paste, end, back, back, back}, "Gr\xC3\xBC\xC3\x9F", 6},
    };
    for (const Case& c : cases) {
        Qx::System::Clipboard::setText(text);
        // The maximum of 32 is well above the 11 bytes of the text, so the limit plays no part
        // here.
        PelornTextBox box(Rect{0, 0, 200, 11}, 32, "", false);
        const Value v = press(box, c.keys);
        EXPECT_EQ(std::string(v.toText()), c.expected) << c.name;
        EXPECT_EQ(box.getCursor(), c.cursor) << c.name;
    }

    // A selection ending inside a character takes the whole character.
    PelornTextBox box(Rect{0, 0, 200, 11}, 32, text.c_str(), false);
    // Both ends are inclusive, so this selects byte 2 alone, the first half of "ü". Erasing just
    // that would leave a broken byte behind.
    box.select(2, 2);
    press(box, {del});
    EXPECT_EQ(box.getText(), "Gr\xC3\x9F"
                             "e \xE2\x82\xAC");

    // The entry line does the same.
    DigitsEntry entry;
    entry.text = text;
    // The cursor is set directly and counts bytes: 11 is the end of the text.
    entry.cursor = uint32_t(text.size());
    entry.keyboard(back);
    EXPECT_EQ(entry.text, "Gr\xC3\xBC\xC3\x9F"
                          "e ");
    entry.cursor = 2;
    entry.keyboard(del);
    EXPECT_EQ(entry.text, "Gr\xC3\x9F"
                          "e ");
    // After the deletion "ß" takes bytes 2 and 3, so Right goes from 2 to 4 and Left back to 2.
    entry.keyboard(right);
    EXPECT_EQ(entry.cursor, 4u);
    entry.keyboard(left);
    EXPECT_EQ(entry.cursor, 2u);
}

// Characters beyond ASCII as a person types them: a Latin-1 one comes as the typed byte, a wider
// one as the key's character alone; each goes in whole as UTF-8 or not at all. A byte that is no
// UTF-8 is one character: kept as it is until it is itself erased.
TEST_F(TextBoxTest, TypedCharactersGoInWholeAndABrokenByteIsKept)
{
    // With typed at 0 the box has to go by the code point: 0x3B1 becomes the bytes CE B1, and
    // 0x65E5 becomes E6 97 A5.
    auto wide = [](uint32_t c) {
        PelornKeyCode k;
        k.character = c;
        k.typed = 0;
        return k;
    };
    const PelornKeyCode back = virtualKey(1), del = virtualKey(22), right = virtualKey(13),
                        end = virtualKey(9), home = virtualKey(10);
    struct Case
    {
        const char* name;
        int maximum;
        const char* text;
        std::vector<PelornKeyCode> keys;
        std::string expected;
        int cursor;
    };
    // "é" needs two bytes, so after "ab" a maximum of 3 lets neither in. 0x85 would fit but is a
    // control character and is refused for that. The byte E9 opens a three-byte sequence in UTF-8;
    // with 'b' or the end of the text behind it, it counts as one character of one byte, for the
    // cursor as well as for erasing.
    const std::vector<Case> cases = {
        {"e-acute", 8, "caf", {end, character('\xE9')}, "caf\xC3\xA9", 5},
        {"Back after it erases both bytes", 8, "caf", {end, character('\xE9'), back}, "caf", 3},
        {"Greek alpha", 8, "", {wide(0x3B1)}, "\xCE\xB1", 2},
        {"Japanese", 8, "a", {end, wide(0x65E5)}, "a\xE6\x97\xA5", 4},
        {"one that does not fit stays out", 3, "ab", {end, character('\xE9')}, "ab", 2},
        {"a control character stays out", 8, "ab", {end, wide(0x85)}, "ab", 2},
        {"a broken byte is kept by typing after it",
         8,
         "a\xE9",
         {end, character('b')},
         "a\xE9"
         "b",
         3},
        {"Right steps over it as one",
         8,
         "a\xE9"
         "b",
         {home, right, right},
         "a\xE9"
         "b",
         2},
        {"Delete erases it alone",
         8,
         "a\xE9"
         "b",
         {home, right, del},
         "ab",
         1},
        {"Back erases it alone",
         8,
         "a\xE9"
         "b",
         {home, right, right, back},
         "ab",
         1},
    };
    for (const Case& c : cases) {
        PelornTextBox box(Rect{0, 0, 200, 11}, c.maximum, c.text, false);
        EXPECT_EQ(std::string(press(box, c.keys).toText()), c.expected) << c.name;
        EXPECT_EQ(box.getCursor(), c.cursor) << c.name;
    }

    // The entry line takes them too, through its filter.
    DigitsEntry digits;
    digits.keyboard(character('1'));
    // This filter takes digits and '+', so the character is refused as a whole and leaves no stray
    // bytes.
    digits.keyboard(wide(0x65E5));
    EXPECT_EQ(digits.text, "1") << "no digit";
    struct AnyEntry : Qx::PelornTextEntry
    {
        // Lets through any byte but zero, so both characters below get in and the encoding alone
        // is tested.
        bool filter(char c) const override { return c != 0; }
    } any;
    any.keyboard(wide(0x65E5));
    // The typed byte E9 is stored as the two bytes C3 A9, which Back then removes together.
    any.keyboard(character('\xE9'));
    EXPECT_EQ(any.text, "\xE6\x97\xA5\xC3\xA9");
    any.keyboard(back);
    EXPECT_EQ(any.text, "\xE6\x97\xA5");
}

// A wide character takes two cells: the cursor, the pointer and the scroll count cells, not
// bytes.
TEST_F(TextBoxTest, CellsNotBytesPlaceTheCursor)
{
    const std::string text = "\xE6\x97\xA5\xE6\x9C\xAC"
                             "x"; // two wide characters of three bytes, then "x"
    PelornTextBox box(Rect{0, 0, 100, 11}, 32, text.c_str(), false);
    // Byte 6 follows two characters of three bytes. They take 2 × 2 = 4 cells, so the cursor
    // belongs at column 2 + 4 × 8 = 34; counting bytes would put it at 50.
    box.setCursorIndex(6);
    VSTDrawContext ctx(nullptr, 100, 11, Qx::COLOUR_BLACK);
    box.draw(&ctx, Value::text(text.c_str()), true);
    VSTDrawContext expected(nullptr, 100, 11, Qx::COLOUR_BLACK);
    Qx::drawBitmapText(&expected, 'x', 2 + 4 * 8, 2, Qx::widgetFonts().fontXor(), Qx::COLOUR_BLACK);
    EXPECT_TRUE(sameArea(ctx, expected, Rect{3 + 4 * 8, 2, 2 + 5 * 8, 10}))
        << "the cursor is on the fifth cell";

    struct Click
    {
        int cell;
        int cursor;
    };
    // Cells 0 and 1 belong to the first wide character, so both give byte 0; cells 2 and 3 give
    // byte 3. The "x" in cell 4 is byte 6, and a click beyond the text gives its length, 7.
    for (const Click c : {Click{0, 0}, Click{1, 0}, Click{2, 3}, Click{3, 3}, Click{4, 6}, Click{9, 7}}) {
        // Two pixels of margin, then cells of 8; the 4 aims at the middle of a cell.
        box.mouse(Point{2 + 8 * c.cell + 4, 5}, 1);
        EXPECT_EQ(box.getCursor(), c.cursor) << "cell " << c.cell;
    }

    // Twenty wide characters (40 cells) in twelve: End shows the last five and the cursor after them.
    std::string many;
    for (int i = 0; i < 20; ++i)
        many += "\xE6\x97\xA5";
    PelornTextBox longBox(Rect{0, 0, 100, 11}, 64, many.c_str(), false);
    press(longBox, {virtualKey(9)});
    EXPECT_EQ(longBox.getCursor(), 60);
    // Of the twelve cells one goes to the cursor. The other eleven hold five wide characters of
    // two cells, so the view starts 5 × 3 = 15 bytes before the end: 60 - 15 = 45.
    EXPECT_EQ(longBox.getScroll(), 45);
    press(longBox, {virtualKey(10)});
    EXPECT_EQ(longBox.getScroll(), 0);
}

TEST_F(TextBoxTest, CopyAndCutUseThePasteboard)
{
    const PelornKeyCode copy = named("Cmd-c"), cut = named("Cmd-x");
    PelornTextBox empty(Rect{0, 0, 100, 11}, 8, "", false);
    // Copying from an empty box must leave this text alone and not replace it with nothing.
    Qx::System::Clipboard::setText("kept");
    press(empty, {copy});
    EXPECT_EQ(clipboard(), "kept");

    PelornTextBox box(Rect{0, 0, 100, 11}, 16, "hello world", false);
    // Without a selection Copy takes the whole text, while Cut removes nothing.
    press(box, {copy});
    EXPECT_EQ(clipboard(), "hello world");
    EXPECT_STREQ(press(box, {cut}).toText(), "hello world");

    // The last index is included: bytes 6 to 10 are the five letters of "world". After the cut the
    // cursor stands where the selection began, and the selection is gone.
    box.select(6, 10);
    press(box, {copy});
    EXPECT_EQ(clipboard(), "world");
    EXPECT_STREQ(press(box, {cut}).toText(), "hello ");
    EXPECT_EQ(box.getCursor(), 6);
    EXPECT_FALSE(box.hasSelection());
}

TEST_F(TextBoxTest, PointerPlacesTheCursorInItsCell)
{
    PelornTextBox box(Rect{10, 0, 110, 11}, 16, "abcdef", false);
    // The point counts from the same origin as the box's rectangle, so the 10 of its left edge is
    // part of it: 10 + 2 + 24 + 4 = 40 falls in cell 3. The cursor follows although no button is
    // given.
    EXPECT_STREQ(box.mouse(Point{10 + 2 + 8 * 3 + 4, 5}, 0).toText(), "abcdef");
    EXPECT_EQ(box.getCursor(), 3);
    // Points far outside are brought to the nearest end: 0 on the left, and 6, the length of the
    // text, on the right.
    box.mouse(Point{-1000, 5}, 1);
    EXPECT_EQ(box.getCursor(), 0);
    box.mouse(Point{100000, 5}, 1);
    EXPECT_EQ(box.getCursor(), 6);
}

TEST_F(TextBoxTest, DrawsGlyphCellsFromTheSheets)
{
    Qx::BitmapFonts& fonts = Qx::widgetFonts();
    struct Case
    {
        const char* name;
        bool compact;
        bool enabled;
        bool focused;
    };
    for (const Case c : {Case{"focused", false, true, true}, Case{"disabled", false, false, false},
                         Case{"compact focused", true, true, true}}) {
        struct Box : PelornTextBox
        {
            // The compact mode is switched on from inside a derived class, where the box's own
            // members can be reached.
            Box(bool small) : PelornTextBox(Rect{0, 0, 100, 11}, 16, "abc", false) { compact = small; }
        } box(c.compact);
        box.setEnabled(c.enabled);
        // The cursor goes on 'b', so 'a' and 'c' on either side stay ordinary cells and show the
        // plain font.
        box.setCursorIndex(1);
        VSTDrawContext ctx(nullptr, 100, 11, Qx::COLOUR_BLACK);
        box.draw(&ctx, Value::text("abc"), c.focused);

        const int cell = c.compact ? 6 : 8;
        // Compact is asked first, so a compact box is compared with the small font whether it is
        // enabled or not; grey is for a disabled box of normal size.
        Qx::BitmapFont& plain = c.compact ? fonts.fontSmall() : c.enabled ? fonts.font() : fonts.fontGrey();
        Qx::BitmapFont& inverted = c.compact ? fonts.fontSmallXor() : fonts.fontXor();
        VSTDrawContext expected(nullptr, 100, 11, Qx::COLOUR_BLACK);
        Qx::drawBitmapText(&expected, "abc", 2, 2, plain, Qx::COLOUR_TRANSPARENT, 0);
        // The outer two letters are compared apart from the middle one, whose look depends on the
        // focus.
        EXPECT_TRUE(sameArea(ctx, expected, Rect{2, 2, 2 + cell, 10})) << c.name;
        EXPECT_TRUE(sameArea(ctx, expected, Rect{2 + 2 * cell, 2, 2 + 3 * cell, 10})) << c.name;
        if (c.focused) {
            VSTDrawContext cursor(nullptr, 100, 11, Qx::COLOUR_BLACK);
            Qx::drawBitmapText(&cursor, 'b', 2 + cell, 2, inverted, Qx::COLOUR_BLACK);
            // The comparison starts one pixel inside the cell, so its first column is left out.
            EXPECT_TRUE(sameArea(ctx, cursor, Rect{3 + cell, 2, 2 + 2 * cell, 10})) << c.name;
            // The cell must also differ from the plain glyph; otherwise a box that drew no cursor
            // could pass if both fonts looked alike there.
            EXPECT_FALSE(sameArea(ctx, expected, Rect{3 + cell, 2, 2 + 2 * cell, 10})) << c.name;
        } else {
            EXPECT_TRUE(sameArea(ctx, expected, Rect{2 + cell, 2, 2 + 2 * cell, 10})) << c.name;
        }
    }

    // An unchanged, unfocused box copies its stored image instead of composing again.
    PelornTextBox box(Rect{0, 0, 100, 11}, 16, "abc", false);
    VSTDrawContext first(nullptr, 100, 11, Qx::COLOUR_BLACK);
    box.draw(&first, Value::text("abc"), false);
    // A red pixel planted in the stored image can reach the second context only by copying that
    // image. Column 90 is clear of the letters, which end at 2 + 3 × 8 = 26.
    box.getOffscreen()->setPixel(90, 5, ColourRGB(0xFF0000FF));
    VSTDrawContext second(nullptr, 100, 11, Qx::COLOUR_BLACK);
    box.draw(&second, Value::text("abc"), false);
    EXPECT_EQ(rgb(second, 90, 5), 0xFF0000u);
    // A changed text makes the box compose its image again, which wipes out the planted pixel.
    box.draw(&second, Value::text("abd"), false);
    EXPECT_EQ(rgb(second, 90, 5), 0u);
    // Other kinds are refused.
    box.draw(&second, Value::None, false);
    EXPECT_EQ(box.getText(), "abd");
    // An integer in numeric mode shows with its digits.
    PelornTextBox number(Rect{0, 0, 100, 11}, 3, "0", true);
    number.draw(&second, Value::integer(7), false);
    EXPECT_EQ(number.getText(), "007");
}

TEST_F(TextBoxTest, FocusedBoxForReview)
{
    PelornTextBox box(Rect{4, 4, 124, 15}, 32, "formula = 42", false);
    box.setColour(ColourRGB(0x336699FF));
    // Index 4 puts the inverted cell on the 'u' of "formula".
    box.setCursorIndex(4);
    QxTest::drawToPng(130, 20, 0x202020FF,
                      [&](VSTDrawContext& d) { box.draw(&d, Value::text("formula = 42"), true); });
}

TEST_F(TextBoxTest, EntryLineEditsFiltersAndCloses)
{
    DigitsEntry entry;
    EXPECT_FALSE(entry.isVisible());
    // The filter stops 'a', and the refused key answers false just as the accepted ones do, so the
    // result does not tell whether a character went in.
    for (char c : std::string("1a+2"))
        EXPECT_FALSE(entry.keyboard(character(c)));
    EXPECT_EQ(entry.text, "1+2");
    EXPECT_EQ(entry.cursor, 3u);
    EXPECT_FALSE(entry.keyboard(virtualKey(22))); // Delete at the end
    EXPECT_EQ(entry.text, "1+2");
    entry.cursor = 0;
    entry.keyboard(virtualKey(1)); // Back at 0
    EXPECT_EQ(entry.text, "1+2");
    // Right goes from 0 to 1, so the Delete that follows hits the '+'.
    entry.keyboard(virtualKey(13));
    entry.keyboard(virtualKey(22));
    EXPECT_EQ(entry.text, "12");
    // The cursor is at 1 and unsigned: the four surplus steps must stop at 0 and not wrap round to
    // a huge number.
    for (int i = 0; i < 5; ++i)
        entry.keyboard(virtualKey(11));
    EXPECT_EQ(entry.cursor, 0u);
    // Keys 4 and 19 answer true and 12 answers false. The line stays visible after them, so
    // closing it is left to the caller.
    EXPECT_TRUE(entry.keyboard(virtualKey(4)));
    EXPECT_TRUE(entry.keyboard(virtualKey(19)));
    EXPECT_FALSE(entry.keyboard(virtualKey(12)));
    EXPECT_TRUE(entry.isVisible());

    // Drawn: the cursor cell stands in the inverted small font.
    Qx::BitmapFonts& fonts = Qx::widgetFonts();
    VSTDrawContext ctx(nullptr, 40, 12, Qx::COLOUR_WHITE);
    // With the cursor at 1 the inverted '2' stands at column 2 + 6 = 8, as a cell of the small
    // font is 6 wide.
    entry.cursor = 1;
    entry.draw(&ctx, 2, 2);
    VSTDrawContext expected(nullptr, 40, 12, Qx::COLOUR_WHITE);
    // The whole text is drawn first and the cursor cell over it; in the other order the plain '2'
    // would be painted onto the inverted one.
    Qx::drawBitmapText(&expected, "12", 2, 2, fonts.fontSmall(), Qx::COLOUR_BLACK, 0);
    Qx::drawBitmapText(&expected, '2', 8, 2, fonts.fontSmallXor(), Qx::COLOUR_BLACK);
    EXPECT_TRUE(sameArea(ctx, expected, Rect{0, 0, 40, 12}));

    // Key 6 gives the entry up: it hides the line and also empties the text, so the next use does
    // not start with old input.
    entry.keyboard(virtualKey(6));
    EXPECT_FALSE(entry.isVisible());
    EXPECT_EQ(entry.text, "");
}

} // namespace
