/*
 * Implements a single-line text box, a smaller entry line and the UTF-8 helpers under both. Text
 * is held as UTF-8 bytes; cursor, scroll and selection are byte offsets into it, and the helpers
 * keep those offsets on character starts. A key edits the text in the box's keyboard, which then
 * scrolls to the cursor, cuts the text to maximum and records an undo state. draw adopts the value
 * its caller hands in, renders to an offscreen surface when something changed, and copies that
 * surface to the target. The entry line has no undo, selection or surface and draws straight to
 * its target.
 */
#include "ui/TextBox.h"

#include "base/Clipboard.h"
#include "base/PelornCommandScheme.h"
#include "platform/foundation/UTF8.h"
#include "ui/BitmapFonts.h"
#include "ui/Slider.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Qx {

namespace {
constexpr uint8_t kBack = 1, kReturn = 4, kEscape = 6, kEnd = 9, kHome = 10, kLeft = 11, kRight = 13,
                  kEnter = 19, kInsert = 21, kDelete = 22, kPadAdd = 35, kPadSubtract = 37;
// A bit of key.modifier, tested with &, unlike the key numbers above, which are compared with
// key.virt.
constexpr uint8_t kAlt = 2;

// Bytes beyond ASCII belong to letters of names ("café"), so a word jump passes them whole.
bool word(char c)
{
    // The cast matters where char is signed: std::isalnum is undefined for a negative value other
    // than EOF, and the bytes of "é" would be negative.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || (static_cast<unsigned char>(c) & 0x80) != 0;
}

// Ten to the power n; zero or a negative n gives 1.
int64_t power10(int n)
{
    int64_t p = 1;
    // 10^18 is the largest power of ten an int64_t can hold, so a larger n is treated as 18.
    for (int i = 0; i < std::min(n, 18); ++i)
        p *= 10;
    return p;
}

// The loops below advance by this length, so at must lie before the end of s and the result must
// be above zero for them to finish.
int characterLength(const std::string& s, int at)
{
    char32_t c;
    return int(characterAt(s.data(), s.size(), size_t(at), c));
}

} // namespace

// The typed byte is tried first and taken as a code point directly, as Latin-1 equals the first
// 256 code points: 0xE9 becomes U+00E9. The key's character is looked at only when the byte is
// refused, and only from U+0100 up.
char32_t typedCodePoint(const PelornKeyCode& key)
{
    const uint8_t t = key.typed;
    // 127 and 0x80 to 0x9F are control codes, which is why the accepted range has a gap there.
    if ((t >= 32 && t < 127) || (t >= 0xA0 && t != PelornKeyCode::kNoTyped)) return t;
    const uint32_t c = key.character;
    // 0xD800 to 0xDFFF are surrogates, halves of a UTF-16 pair that are no characters and have no
    // valid UTF-8 form.
    if (c >= 0x100 && c <= 0x10FFFF && (c < 0xD800 || c >= 0xE000)) return char32_t(c);
    return 0;
}

// Adds up cell widths until the next character would reach beyond cell. If a three-byte character
// two cells wide is followed by "a", cells 0 and 1 give offset 0 and cell 2 gives offset 3.
int utf8AtCell(const std::string& s, int cell)
{
    int at = 0, cells = 0;
    while (at < int(s.size())) {
        char32_t c;
        const int n = int(characterAt(s.data(), s.size(), size_t(at), c));
        if (cells + cellsOf(c) > cell) return at;
        cells += cellsOf(c);
        at += n;
    }
    // The result can exceed the text's length: one byte, one cell and cell 3 give 1 + 2 = 3. The
    // mouse methods therefore take the minimum with the length before using it as a cursor.
    return at + std::max(0, cell - cells);
}

void eraseInField(char* field, int length, int at)
{
    // Copied by length, so the field needs no terminating zero.
    const std::string text(field, size_t(length));
    if (at < 0 || at >= length) return;
    const int n = utf8Next(text, at) - at;
    // Source and destination overlap, hence memmove. With "abcd" and at 1, "cd" moves left by one
    // and the blank written next makes it "acd ".
    std::memmove(field + at, field + at + n, size_t(length - at - n));
    std::memset(field + length - n, ' ', size_t(n));
}

int insertInField(char* field, int length, int at, char32_t c)
{
    const std::string bytes = utf8Of(c);
    const int n = int(bytes.size());
    // Refused before anything is written, so a result of 0 means the field is unchanged.
    if (at < 0 || at + n > length) return 0;
    std::string text(field, size_t(length));
    text.insert(size_t(at), bytes);
    const size_t kept = utf8Prefix(text, size_t(length));
    // The first resize drops the character that the field's end would split, the second fills the
    // bytes it leaves. Inserting "x" at 0 into the four bytes of "abé" keeps "xab" and adds one
    // blank.
    text.resize(kept);
    text.resize(size_t(length), ' ');
    std::memcpy(field, text.data(), size_t(length));
    return n;
}

// Characters are walked from the start, the way drawing walks them, so a byte that is no UTF-8
// is one character everywhere.
int utf8Previous(const std::string& s, int at)
{
    at = std::clamp(at, 0, int(s.size()));
    // Holds the last character start found before at. An offset inside a character therefore gives
    // that character's own start: in "éa", offsets 1 and 2 both give 0, and 3 gives 2.
    int before = 0;
    for (int i = 0; i < at; i += characterLength(s, i))
        before = i;
    return before;
}

int utf8Next(const std::string& s, int at)
{
    at = std::clamp(at, 0, int(s.size()));
    int i = 0;
    // The test is i <= at, so the walk also steps over the character that holds at. In "éa",
    // offsets 0 and 1 give 2, and the end gives itself.
    while (i <= at && i < int(s.size()))
        i += characterLength(s, i);
    return std::min(i, int(s.size()));
}

int utf8Start(const std::string& s, int at)
{
    // The end is a valid cursor place and stays as it is; the step forward and back below would
    // turn it into the start of the last character.
    if (at >= int(s.size())) return int(s.size());
    // Going to the next character first is needed because utf8Previous, given an offset already on
    // a start, would return the character before it.
    return utf8Previous(s, utf8Next(s, at));
}

std::string utf8Valid(const std::string& s)
{
    return Platform::Foundation::repairedUTF8(s);
}

size_t utf8Prefix(const std::string& s, size_t limit)
{
    // Past this test the byte at limit exists, and the prefix ends where its character starts:
    // "éa" gives 2 for a limit of 2, but 0 for a limit of 1.
    if (limit >= s.size()) return s.size();
    return size_t(utf8Start(s, int(limit)));
}

PelornTextBox::PelornTextBox(const Rect& r, int maximum, const char* text, bool numeric)
    : Control(PELORN_CLASS_TEXTBOX)
{
    // While this constructor runs, virtual calls do not reach a derived class, so the
    // buildBackground call inside init runs the empty version of this class.
    PelornTextBox::init(r, maximum, text, numeric);
}

PelornTextBox::PelornTextBox() : Control(PELORN_CLASS_TEXTBOX) {}

void PelornTextBox::init(const Rect& r, int max, const char* t, bool isNumeric)
{
    rectangle = r;
    maximum = std::max(0, max);
    numeric = isNumeric;
    cursor = 0;
    scroll = 0;
    text = t ? t : "";
    if (numeric) value = int32_t(numberOfText());
    Control::setColour(COLOUR_BLACK);
    border = true;
    enabled = true;
    selection = 0;
    history.clear();
    // Undo goes back to the entry below the newest one, so the list starts with an entry at the
    // bottom.
    history.push_back({});
    buildBackground();
}

// The 4 pixels are the 2-pixel inset on both sides, where draw starts the text. A box 84 pixels
// wide shows 10 cells of 8 pixels, and a very narrow one still counts as one cell.
int PelornTextBox::visibleWidth() const
{
    return std::max(1, (rectangle.width() - 4) / cellWidth());
}

// Base 10 is given, so leading zeros do not mean octal: "010" is 10. Text that does not start with
// a number gives 0.
int64_t PelornTextBox::numberOfText() const
{
    // Read at most 18 digits so a long text cannot overflow.
    const int64_t v = std::strtoll(text.substr(0, 18).c_str(), nullptr, 10);
    // The upper bound lets init and result narrow the number to int32_t without loss.
    return std::clamp<int64_t>(v, 0, INT32_MAX);
}

// A null pointer counts as an empty text. Setting the text already held returns early, which keeps
// selection and scroll intact when a caller repeats the same text.
void PelornTextBox::setText(const char* s)
{
    const std::string t = s ? s : "";
    if (t == text) return;
    selection = 0;
    text = t;
    if (cursor > int(text.size())) cursor = int(text.size());
    scroll = std::min(scroll, cursor);
    setDirty(true);
    checkCursor();
}

// Scrolls by the least amount that shows the cursor's character whole. With 5 visible cells,
// scroll 0 and the cursor on the sixth narrow character, 5 + 1 cells are too many, so scroll moves
// to 1, where 4 + 1 fit.
void PelornTextBox::checkCursor()
{
    // Widths are counted in cells: the cursor's character, whole, stays within the box.
    const int V = visibleWidth(), length = int(text.size());
    cursor = std::clamp(cursor, 0, length);
    // The text may have changed since scroll was set, so the old offset can now lie inside a
    // character or past the end.
    const int start = std::clamp(utf8Start(text, scroll), 0, length);
    if (start != scroll) setDirty(true);
    scroll = start;
    if (cursor < scroll) {
        scroll = cursor;
        setDirty(true);
        return;
    }
    char32_t at;
    // At the end of the text there is no character, but the cursor still needs one blank cell.
    const int under =
        cursor < length && characterAt(text.data(), text.size(), size_t(cursor), at) ? cellsOf(at) : 1;
    // The scroll < cursor test also ends the loop when the cursor's character alone is wider than
    // the box.
    while (scroll < cursor && cellsOf(text.data() + scroll, size_t(cursor - scroll)) + under > V) {
        scroll = utf8Next(text, scroll);
        setDirty(true);
    }
}

void PelornTextBox::select(int start, int end)
{
    const int length = int(text.size());
    if (length == 0) {
        selection = 0;
        return;
    }
    // The anchor is the cursor, not the start of the range; a later Shift move in a derived editor
    // extends from it.
    selectionAnchor = cursor;
    // Whole characters: the start on a character's first byte, the end inside the last one.
    selectionStart = utf8Previous(text, utf8Next(text, std::clamp(std::min(start, end), 0, length - 1)));
    // The end is inclusive, so select(0, 2) on "abcd" covers "abc". Code that cuts the range out
    // turns the end into an exclusive one with utf8Next.
    selectionEnd = std::clamp(std::max(start, end), 0, length - 1);
    selection = 1;
}

void PelornTextBox::eraseSelection()
{
    if (selection <= 0) return;
    const int length = int(text.size());
    // The offsets are clamped and rounded again because the text may have changed since they were
    // set. For "aéb" with start and end both 1, the range becomes 1 to 3 and the two bytes of "é"
    // go together.
    const int start = utf8Previous(text, utf8Next(text, std::clamp(selectionStart, 0, length))),
              end = std::max(start, utf8Next(text, std::clamp(selectionEnd, 0, length)));
    text.erase(size_t(start), size_t(end - start));
    cursor = start;
    selection = 0;
}

// In numeric mode value is refreshed from the text here; a disabled box skips this and hands back
// the value it already has.
Value PelornTextBox::result()
{
    if (!numeric) return Value::text(text.c_str());
    value = int32_t(numberOfText());
    return Value::integer(value);
}

// The switch edits the text and cursor, and every case, even one that does nothing, leads to the
// common tail that scrolls, cuts, records undo and returns the result. Only a disabled box returns
// before that.
Value PelornTextBox::keyboard(PelornKeyCode& key)
{
    if (!enabled) return numeric ? Value::integer(value) : Value::text(text.c_str());
    // Measured before any edit, so it must not be used as the text's length once a case has
    // changed the text.
    const int length = int(text.size());
    cursor = std::clamp(cursor, 0, length);
    // setCursorIndex accepts any byte offset, so the cursor is brought to a character start before
    // bytes are inserted or erased there.
    if (!numeric) cursor = utf8Start(text, cursor);
    switch (key.virt) {
    case kBack:
        if (numeric) {
            // A number keeps its digit count: Back on "123" with the cursor at 1 gives "103", and
            // the cursor stays.
            if (cursor < length) text[size_t(cursor)] = '0';
        } else if (selection > 0) {
            eraseSelection();
        } else if (cursor > 0) {
            const int from = utf8Previous(text, cursor);
            text.erase(size_t(from), size_t(cursor - from));
            cursor = from;
        }
        break;
    case kEnd:
        cursor = length;
        break;
    case kHome:
        cursor = 0;
        break;
    case kLeft:
        cursor = utf8Previous(text, cursor);
        // After the single step, Alt goes on to the start of the word: from the end of "foo bar",
        // 7 becomes 6 and then 4, stopping behind the blank.
        if (key.modifier & kAlt)
            while (cursor > 0 && word(text[size_t(cursor - 1)]))
                --cursor;
        break;
    case kRight:
        // The limit of maximum - 1 keeps the cursor on a place that can still hold a character
        // when the box is full.
        if (cursor < length && cursor < maximum - 1) {
            cursor = utf8Next(text, cursor);
            if (key.modifier & kAlt)
                while (cursor < length && cursor < maximum - 1 && word(text[size_t(cursor)]))
                    ++cursor;
        }
        break;
    case kEnter:
        break;
    // Puts a blank before the cursor's character without moving the cursor; what this pushes past
    // maximum is cut in the tail.
    case kInsert:
        if (!numeric) {
            eraseSelection();
            text.insert(size_t(cursor), 1, ' ');
        }
        break;
    case kDelete:
        // Zeroes the cursor's digit and those after it: "1234" with the cursor at 2 becomes
        // "1200".
        if (numeric) {
            for (int i = cursor; i < length; ++i)
                text[size_t(i)] = '0';
        } else if (selection > 0) {
            eraseSelection();
        } else if (cursor < length) {
            text.erase(size_t(cursor), size_t(utf8Next(text, cursor) - cursor));
        }
        break;
    default: {
        // Bound commands are looked up before typing, so a key bound to Undo, or in a text box to
        // Copy, Cut or Paste, does not also enter a character.
        const int32_t command = _commands.resolve("PatternEditor", key, false);
        if (command == Undo) {
            // The newest entry is the present text, so it is dropped and the one below restored.
            // The tail then finds the text equal to the newest entry and adds nothing, which is
            // what lets repeated undo go further back.
            if (history.size() >= 2) {
                history.pop_back();
                text = history.back().text;
                cursor = std::clamp(history.back().cursor, 0, int(text.size()));
                selection = 0;
            }
        } else if (!numeric && command == Paste) {
            std::string pasted;
            if (System::Clipboard::getText(pasted) && !pasted.empty()) {
                // Repaired before it is measured, because replacing a bad byte by U+FFFD can
                // lengthen the text.
                pasted = utf8Valid(pasted);
                // Erasing moves the cursor, so it has to happen before the room from cursor to
                // maximum is computed.
                eraseSelection();
                // Cut on a whole character, so the text stays valid UTF-8.
                pasted.resize(utf8Prefix(pasted, size_t(std::max(0, maximum - cursor))));
                // Text after the cursor moves right and the tail cuts it. With maximum 8, "abcdef"
                // and the cursor at 2, pasting nine digits inserts six of them, and "cdef" falls
                // away.
                text.insert(size_t(cursor), pasted);
                cursor = std::max(0, std::min(cursor + int(pasted.size()), maximum - 1));
            }
        } else if (!numeric && (command == Copy || command == Cut)) {
            // Without a selection Cut does nothing, while Copy takes the whole text.
            if (command == Cut && selection <= 0) break;
            const int start = selection > 0 ? std::clamp(selectionStart, 0, length) : 0;
            const int end = selection > 0 ? std::max(start, utf8Next(text, selectionEnd)) : length;
            const std::string part = text.substr(size_t(start), size_t(end - start));
            if (!part.empty()) System::Clipboard::setText(part);
            if (command == Cut) eraseSelection();
        } else if (!numeric) {
            const char32_t typed = typedCodePoint(key);
            if ((key.character || typed) && key.typed != 255 && cursor < maximum) {
                eraseSelection();
                // A character goes in whole, as UTF-8, or not at all.
                const std::string bytes = typed ? utf8Of(typed) : std::string();
                if (!bytes.empty() && cursor + int(bytes.size()) <= maximum) {
                    text.insert(size_t(cursor), bytes);
                    cursor += int(bytes.size());
                    // A full box keeps the cursor on its last character.
                    if (cursor >= maximum) cursor = utf8Previous(text, cursor);
                }
            }
        } else {
            int64_t number = numberOfText();
            // A wide character's low byte is no digit or sign.
            const char c = key.character < 128 ? char(key.character) : 0;
            // The place value of the digit under the cursor: with maximum 3, cursor 0 gives 100
            // and cursor 2 gives 1.
            const int64_t step = power10(std::max(0, maximum - cursor - 1));
            if (c >= '0' && c <= '9' && key.character < 128) {
                if (cursor < int(text.size()))
                    text[size_t(cursor)] = c;
                else
                    text.push_back(c);
                // Digits overwrite and then advance. With maximum 3, "007" and the cursor at 1,
                // the key 5 gives "057" and moves the cursor to 2.
                if (cursor < maximum - 1) ++cursor;
                number = std::strtoll(text.substr(0, 18).c_str(), nullptr, 10);
            } else if (c == '-' || key.virt == kPadSubtract) {
                // Counts down at the cursor's digit and stops at zero: "120" with the cursor at 1
                // becomes "110".
                number = std::max<int64_t>(0, number - step);
            } else if (c == '=' || key.virt == kPadAdd) {
                number += step;
            } else {
                break;
            }
            // Clamped before it becomes the text, so a cut can never change the number.
            number = std::clamp<int64_t>(number, 0, std::min<int64_t>(power10(maximum) - 1, INT32_MAX));
            // As the box draws it, zero-padded: the next key works on the digits shown.
            text = std::to_string(number);
            if (int(text.size()) < maximum) text.insert(0, size_t(maximum) - text.size(), '0');
        }
        break;
    }
    }
    checkCursor();
    // Cutting can leave the cursor past the new end, so it is clamped again afterwards.
    if (int(text.size()) > maximum) text.resize(utf8Prefix(text, size_t(maximum)));
    cursor = std::clamp(cursor, 0, int(text.size()));
    // Only a changed text is recorded, so plain cursor moves use up none of the kHistory steps;
    // the oldest entry is dropped first.
    if (history.empty() || history.back().text != text) {
        history.push_back({text, cursor});
        while (history.size() > size_t(kHistory))
            history.pop_front();
    }
    setDirty(true);
    return result();
}

Value PelornTextBox::mouse(Point p, int)
{
    // The character whose cells hold the pointer, counted from the first one shown.
    const int x = p.x - rectangle.left - 2, length = int(text.size());
    const int from = std::clamp(utf8Start(text, scroll), 0, length);
    // A pointer 30 pixels from the left edge is 28 into the text, the fourth 8-pixel cell from the
    // scroll. Left of the text the cursor goes to 0, not to the first character shown.
    cursor = x < 0 ? 0 : std::min(length, from + utf8AtCell(text.substr(size_t(from)), x / cellWidth()));
    return result();
}

// The value passed in replaces the box's own text, so a caller has to pass on what keyboard
// returned for an edit to stay.
void PelornTextBox::draw(IDrawContext* ctx, Value v, bool focused)
{
    if (!ctx) return;
    if (v.kind == Value::Text) {
        const std::string t = v.toText();
        if (t != text) text = t;
    } else if (v.kind == Value::Integer) {
        // The precision pads with zeros: 7 with maximum 3 is "007". Its limit of 20 keeps the
        // result within the buffer.
        char buffer[32];
        if (numeric)
            std::snprintf(buffer, sizeof buffer, "%.*d", std::clamp(maximum, 0, 20), v.toInt());
        else
            std::snprintf(buffer, sizeof buffer, "%d", v.toInt());
        text = buffer;
    } else {
        return;
    }
    const int W = rectangle.width();
    if (W <= 0) return;
    // An unfocused box that has not changed reuses its surface; a focused one is redrawn on each
    // call, and so is one that has just lost focus, to remove the cursor.
    if (text != drawnText || cursor != drawnCursor || focused || drawnFocused || isDirty() ||
        !offscreen.get() || offscreen->width() != W) {
        drawnText = text;
        drawnCursor = cursor;
        drawnFocused = focused;
        Control::setDirty(false);
        // A fresh surface: filling with a transparent colour would leave the old picture.
        offscreen = widgetSurface(ctx, W, 11, COLOUR_TRANSPARENT);
        IDrawContext* dc = offscreen.get();
        dc->setFont("Quorvalen-Regular", 12, 0);
        if (background.get()) background->draw(dc, Point{0, 0});
        BitmapFonts& fonts = widgetFonts();
        const int cell = cellWidth();
        BitmapFont& plain = compact ? (enabled ? fonts.fontSmall() : fonts.fontSmallGrey())
                                    : (enabled ? fonts.font() : fonts.fontGrey());
        BitmapFont& inverted = compact ? fonts.fontSmallXor() : fonts.fontXor();
        const int from = std::clamp(scroll, 0, int(text.size()));
        // Each character of the UTF-8 text in its cells; a text that goes on past the box ends
        // with "…" in its last cell.
        const int visible = visibleWidth();
        const ColourRGB ink = enabled ? COLOUR_WHITE : COLOUR_GREY;
        if (focused && !enabled) {
            drawCellText(dc, text.c_str(), 2, 2, inverted, colour.alpha() == 255 ? colour : COLOUR_BLACK,
                         visible, colour);
        } else {
            drawCellText(dc, text.c_str() + from, 2, 2, plain, ink, visible);
        }
        if (focused && enabled) {
            // Counts cells, not bytes, between scroll and cursor: three cells of 8 pixels plus the
            // inset put it at 26.
            const int x = cellsOf(text.c_str() + from, size_t(std::max(0, cursor - from))) * cell + 2;
            char32_t c = ' ';
            if (cursor < int(text.size())) characterAt(text.data(), text.size(), size_t(cursor), c);
            // The cell as every bitmap text fills it, so the next character stays whole.
            drawCellText(dc, utf8Of(c).c_str(), x, 2, inverted, colour.alpha() == 255 ? colour : COLOUR_BLACK,
                         cellsOf(c), colour);
        }
    }
    // Without a border the outer pixels are left out on both the source and the target side, so
    // the picture keeps its place. The height is capped at 11, that of the surface.
    const int d = border ? 0 : 2, b = border ? 0 : 1;
    const Rect& r = rectangle;
    offscreen->copyFrom(ctx, Rect{r.left + d, r.top + d, r.right - d, std::min(r.bottom, r.top + 11) - b},
                        Point{d, d});
}

bool PelornTextEntry::keyboard(const PelornKeyCode& key)
{
    // close() empties the text but leaves the cursor, so the first key afterwards starts from 0.
    if (text.empty()) cursor = 0;
    cursor = uint32_t(utf8Start(text, int(std::min<uint32_t>(cursor, uint32_t(text.size())))));
    const int at = int(cursor);
    switch (key.virt) {
    case kBack:
        // At the start of the text the previous offset is also 0, so nothing is erased.
        cursor = uint32_t(utf8Previous(text, at));
        text.erase(cursor, size_t(at) - cursor);
        return false;
    case kDelete:
        text.erase(cursor, size_t(utf8Next(text, at) - at));
        return false;
    case kLeft:
        cursor = uint32_t(utf8Previous(text, at));
        return false;
    case kRight:
        cursor = uint32_t(utf8Next(text, at));
        return false;
    case kEscape:
        close();
        return false;
    case kReturn:
    case kEnter:
        return true;
    default:
        break;
    }
    // A character goes in whole, as UTF-8; filter sees its first byte (never a digit beyond ASCII).
    if (const char32_t c = typedCodePoint(key)) {
        const std::string bytes = utf8Of(c);
        if (filter(bytes[0])) {
            text.insert(cursor, bytes);
            cursor += uint32_t(bytes.size());
        }
    }
    return false;
}

void PelornTextEntry::draw(IDrawContext* ctx, int x, int y)
{
    if (!ctx) return;
    BitmapFonts& fonts = widgetFonts();
    BitmapFont& font = fonts.fontSmall();
    const int w = font.glyphWidth;
    drawCellText(ctx, text.c_str(), x, y, font, COLOUR_WHITE, cellsOf(text.c_str()), COLOUR_BLACK);
    // The cursor is a public field and may be past the end of a text that was replaced or cleared.
    const size_t at = std::min<size_t>(cursor, text.size());
    char32_t c = 0;
    if (at < text.size()) characterAt(text.data(), text.size(), at, c);
    // The terminating zero's glyph marks the end.
    const std::string under = c ? utf8Of(c) : std::string(1, '\0');
    // The byte offset becomes a cell count first: at x 10 with 6-pixel glyphs, a cursor behind
    // "ab" is drawn at 22.
    const int cx = x + w * cellsOf(text.c_str(), at);
    if (c)
        drawCellText(ctx, under.c_str(), cx, y, fonts.fontSmallXor(), COLOUR_BLACK, cellsOf(c), COLOUR_BLACK);
    else
        drawBitmapText(ctx, '\0', cx, y, fonts.fontSmallXor(), COLOUR_BLACK);
}

} // namespace Qx
