/*
 * Builds a multi-line editor on the single-line text box, a styled box on that editor, and a box
 * that turns keys into note numbers. Without editInfo the editor hands its work to the single-line
 * box; with it, lines and columns are worked out from the text's newlines on each request, while
 * the cursor stays a byte offset. Its keyboard handles line moves itself, passes other keys to the
 * base class, and then updates scroll and selection. draw takes the text from the value passed in
 * and decides whether the scrollbar shows, which the mouse and wheel methods read afterwards. The
 * styled box prepares a background and draws numbers itself, leaving text to the editor.
 */
#include "ui/TextEdit.h"

#include "base/PelornCommandScheme.h"
#include "base/Theme.h"
#include "ui/BitmapFont.h"
#include "ui/IEditor.h"
#include "ui/WidgetServices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Qx {

namespace {
constexpr uint8_t kReturn = 4, kEnd = 9, kHome = 10, kUp = 12, kDown = 14, kEnter = 19, kShiftKey = 54,
                  kCtrlKey = 55;
// Bits of key.modifier, while kShiftKey and kCtrlKey above are numbers of the keys themselves.
constexpr uint8_t kShift = 1, kCtrl = 8;

// A text value that carries no text: the key was handled without an edit.
constexpr Value kNoText{Value::Text, 0};

// Bytes of the character at `at`, never past `end` (at least 1 while at < end).
int stepAt(const std::string& text, int at, int end)
{
    char32_t c;
    return std::max(1, int(characterAt(text.data(), size_t(end), size_t(at), c)));
}

// One character in its cell of the grid; a glyph wider than the cell (an East Asian one) is
// drawn smaller so that it stays inside it and the columns keep their places.
void drawCharacter(IDrawContext* dc, char32_t c, int x, int y, int advance, int size)
{
    const std::string bytes = utf8Of(c);
    // Characters of fewer than two cells are drawn as they are, which saves measuring them.
    if (cellsOf(c) < 2) {
        dc->drawString(bytes.c_str(), x, y, int(bytes.size()));
        return;
    }
    Rect extent{0, 0, 0, 0};
    dc->measureString(bytes.c_str(), extent, 0);
    const int wide = extent.width();
    if (wide <= advance) {
        dc->drawString(bytes.c_str(), x, y, int(bytes.size()));
        return;
    }
    // Scales by cell over glyph width: size 12 in an 8-pixel cell with a glyph 12 wide gives 8,
    // drawn 2 pixels lower to centre it.
    const int smaller = std::max(4, size * advance / wide);
    dc->setFontSize(smaller);
    dc->drawString(bytes.c_str(), x, y + (size - smaller) / 2, int(bytes.size()));
    // The caller reads the font size from dc again for the next character, so without this the
    // characters after a wide one would shrink too.
    dc->setFontSize(size);
}
} // namespace

PelornTextEdit::PelornTextEdit()
{
    history.clear();
    scrollbar.setColour(COLOUR_GREY);
}

// Looking at single bytes is enough because a newline byte does not occur inside a longer UTF-8
// sequence. In "ab\ncd" offset 4 gives 3, and offset 2, the newline itself, belongs to the first
// line and gives 0.
int PelornTextEdit::lineStart(int i) const
{
    i = std::clamp(i, 0, int(text.size()));
    while (i > 0 && text[size_t(i - 1)] != '\n')
        --i;
    return i;
}

// Gives the offset of the newline, not the one behind it, or the text's length on the last line.
// The next line therefore starts at the result plus one.
int PelornTextEdit::lineEnd(int i) const
{
    const size_t end = text.find('\n', size_t(std::clamp(i, 0, int(text.size()))));
    return end == std::string::npos ? int(text.size()) : int(end);
}

// Counts characters rather than bytes from the start of the line, so offset 3 in "éa" is column 2.
int PelornTextEdit::column(int i) const
{
    i = std::clamp(i, 0, int(text.size()));
    int n = 0;
    for (int at = lineStart(i); at < i; at += stepAt(text, at, int(text.size())))
        ++n;
    return n;
}

// The inverse of column, with start on the first byte of a line. A line that is too short gives
// its end: in "ab\ncdef", column 5 from 0 gives 2, while column 2 from 3 gives 5.
int PelornTextEdit::atColumn(int start, int columns) const
{
    const int end = lineEnd(start);
    int at = std::clamp(start, 0, end);
    for (; columns > 0 && at < end; --columns)
        at += stepAt(text, at, end);
    return std::min(at, end);
}

// The default also covers a width of zero or less, so mouse and checkCursor can divide by the
// result.
int PelornTextEdit::charWidth() const
{
    return editInfo && editInfo->charWidth > 0 ? editInfo->charWidth : 8;
}

// As with charWidth, the result is above zero, which the divisions in mouse and draw need.
int PelornTextEdit::rowHeight() const
{
    return editInfo && editInfo->rowHeight > 0 ? editInfo->rowHeight : 11;
}

// Gives column and line counted from zero: offset 4 in "ab\ncd" is (1, 1). The cursor itself is
// not changed, even when it has to be clamped.
void PelornTextEdit::getCursor(Point& p) const
{
    const int c = std::clamp(cursor, 0, int(text.size()));
    p.x = column(c);
    p.y = int(std::count(text.begin(), text.begin() + c, '\n'));
}

void PelornTextEdit::setCursor(const Point& p)
{
    // mouse passes -1 for a pointer left of or above the text, and the cursor then stays where it
    // was.
    if (p.x < 0 || p.y < 0) return;
    int start = 0;
    for (int line = 0; line < p.y; ++line) {
        const int end = lineEnd(start);
        // An end equal to the text's length means there are no more lines, so a line number that
        // is too high puts the cursor at the end of the text.
        if (end >= int(text.size())) {
            cursor = int(text.size());
            preferredColumn = column(cursor);
            return;
        }
        start = end + 1;
    }
    cursor = atColumn(start, p.x);
    // The column actually reached is remembered, not the one asked for, so Up and Down start from
    // where the cursor is seen.
    preferredColumn = column(cursor);
}

// The second number is one more than the count of lines, and wheel and draw depend on that. For
// "ab\ncd" the result is {3, 3}: two lines plus one, and a width of 3 because the newline counts
// with "cd".
Point PelornTextEdit::getTextExtents() const
{
    const int length = int(text.size());
    if (!isMultiLine()) {
        int characters = 0;
        for (int at = 0; at < length; at += stepAt(text, at, length))
            ++characters;
        return {characters, 2};
    }
    int widest = 0, lines = 1, width = 0;
    for (int at = 0; at < length; at += stepAt(text, at, length)) {
        if (text[size_t(at)] == '\n') {
            widest = std::max(widest, width);
            ++lines;
            width = 1; // the newline belongs to the line after it
        } else {
            ++width;
        }
    }
    return {std::max(widest, width), lines + 1};
}

// A drag of the scrollbar counts only while the bar is shown.
bool PelornTextEdit::isModal() const
{
    // The styled box's capture sets the control's own flag.
    return modal || (scrollbarShown && scrollbar.isModal());
}

// A key handled here returns kNoText, keys passed to the base class return its result, and a
// Return that ends the entry returns the text. Key releases do nothing.
Value PelornTextEdit::keyboard(PelornKeyCode& key)
{
    if (key.release) return Value::None;
    if (!editInfo) return PelornTextBox::keyboard(key);
    if (!enabled) return Value::text(text.c_str());
    const int length = int(text.size());
    cursor = std::clamp(cursor, 0, length);
    // Kept so that the selection code at the end can tell where the move began and in which
    // direction it went.
    const int before = cursor;
    Value result = kNoText;
    switch (key.virt) {
    case kReturn:
    case kEnter:
        // Return ends the entry in a single-line box, and Ctrl+Return does so in a multi-line one;
        // both leave before the text is touched.
        if (!isMultiLine() || (key.modifier & kCtrl)) return Value::text(text.c_str());
        eraseSelection();
        text.insert(size_t(cursor), 1, '\n');
        if (cursor != maximum - 1) ++cursor;
        preferredColumn = 0;
        // The newline bypasses the base class, which records undo for other edits, so the entry
        // and its limit are handled here.
        history.push_back({text, cursor});
        while (history.size() > size_t(kHistory))
            history.pop_front();
        break;
    case kEnd: {
        const int end = lineEnd(cursor);
        // The first press goes to the end of the line and a press already there goes on to the end
        // of the text; Home does the same towards the start.
        cursor = cursor == end ? length : end;
        break;
    }
    case kHome: {
        const int start = lineStart(cursor);
        cursor = cursor == start ? 0 : start;
        preferredColumn = 0;
        break;
    }
    case kUp: {
        const int start = lineStart(cursor);
        if (start > 0) {
            // start - 1 is the newline that closes the line above, so its lineStart is where that
            // line begins. preferredColumn is left alone, so passing through a short line does not
            // lose the column.
            cursor = atColumn(lineStart(start - 1), preferredColumn);
        }
        break;
    }
    case kDown: {
        const int end = lineEnd(cursor);
        // The line below starts behind the newline; on the last line there is none, and the cursor
        // goes to the end of the text.
        if (end < length)
            cursor = atColumn(end + 1, preferredColumn);
        else
            cursor = length;
        break;
    }
    default:
        if (_commands.resolve("PatternEditor.Pattern", key, false) == SelectChannel) {
            select(0, length - 1);
            // Returns at once, because the code below would clear the new selection for a key
            // pressed without Shift.
            return kNoText;
        }
        result = PelornTextBox::keyboard(key);
        // Typing and sideways moves set a new column for later Up and Down moves.
        preferredColumn = column(cursor);
        break;
    }
    // End and Home walk bytes to a newline: land on the start of a character.
    cursor = utf8Start(text, std::clamp(cursor, 0, int(text.size())));
    checkCursor();

    const bool none = key.character == 0 && (key.typed == 255 || key.typed == 0);
    // The window system sends the press of Shift or Ctrl alone as a key with no virtual key: it
    // leaves the selection as it is, so Shift+Right again extends it and Ctrl+C copies it.
    const bool modifierAlone = none && key.virt == 0;
    if ((key.modifier & kShift) && none && key.virt != 0 && key.virt != kShiftKey) {
        if (selection <= 0) {
            // Both ends of the selection are inclusive, so a move to the left starts with the
            // character before the old cursor. In "abcd" with the cursor at 2, Shift+Left selects
            // "b" and Shift+Right selects "c".
            selectionAnchor = cursor < before ? utf8Previous(text, before) : before;
            selection = 1;
        }
        // To the right of the anchor the cursor stands one character past the selection, so its
        // last character is the one before the cursor.
        const int end = cursor > selectionAnchor ? utf8Previous(text, cursor) : cursor;
        selectionStart = std::min(selectionAnchor, end);
        selectionEnd = std::max(selectionAnchor, end);
    } else if (!(key.modifier & kShift) && !modifierAlone) {
        // Copy keeps the selection so that it can be used again; other keys without Shift drop it,
        // apart from a modifier pressed alone.
        const bool bareCtrl = key.virt == kCtrlKey && key.character == 0;
        if (!bareCtrl && _commands.resolve("Copy", key, false) != Copy) selection = 0;
    }
    setDirty(true);
    return result;
}

Value PelornTextEdit::mouse(Point p, int buttons)
{
    if (!editInfo) return PelornTextBox::mouse(p, buttons);
    // A drag under way keeps going to the scrollbar even when the pointer has left it, so it does
    // not move the text cursor.
    if (scrollbarShown && (scrollbar.mouseTest(p, buttons) || scrollbar.isModal())) {
        // A drag starts from the lines shown now, whatever scrolled them since the last draw.
        if (!scrollbar.dragging) scrollbar.position = verticalScroll;
        const Value v = scrollbar.mouse(p, buttons);
        // None means the bar has no new position, so the scroll stays as it is.
        if (v != Value::None) {
            verticalScroll = v.toInt();
            setDirty(true);
        }
    } else if (buttons & 1) {
        // With 8-pixel characters and a horizontal scroll of 3, a pointer at 20 is in column 2 + 3
        // = 5.
        const int columnAt = (p.x < 0 ? -1 : p.x / charWidth() + horizontalScroll);
        const int lineAt = (p.y < 0 ? -1 : p.y / rowHeight() + verticalScroll);
        setCursor(Point{columnAt, lineAt});
        checkCursor();
        setDirty(true);
    }
    return Value::integer(0);
}

// The sign of delta gives the direction and its size is ignored, so each call moves by at most one
// line. Without a scrollbar nothing scrolls.
Value PelornTextEdit::wheel(Point, float delta)
{
    if (!scrollbarShown) return Value::integer(0);
    const int E = getTextExtents().y;
    if (delta <= 0) {
        // E is the line count plus one, so E - 2 is the index of the last line: ten lines give 11,
        // and scrolling stops at 9.
        if (verticalScroll < E - 2) ++verticalScroll;
    } else if (verticalScroll > 0) {
        --verticalScroll;
    }
    setDirty(true);
    return Value::integer(0);
}

// With editInfo only the horizontal scroll follows the cursor here, and it counts in characters,
// not bytes.
void PelornTextEdit::checkCursor()
{
    if (!editInfo) {
        PelornTextBox::checkCursor();
        return;
    }
    cursor = std::clamp(cursor, 0, int(text.size()));
    const int visible = std::max(1, (rectangle.width() - 2 * textMargin) / charWidth());
    const int c = column(cursor);
    if (c < horizontalScroll) {
        horizontalScroll = c;
        setDirty(true);
    } else if (c > horizontalScroll + visible - 1) {
        // Makes the cursor's column the last visible one: column 12 with 10 visible columns gives
        // a scroll of 3, showing columns 3 to 12.
        horizontalScroll = c - visible + 1;
        setDirty(true);
    }
}

void PelornTextEdit::draw(IDrawContext* ctx, Value v, bool focused)
{
    if (!editInfo) {
        PelornTextBox::draw(ctx, v, focused);
        return;
    }
    if (!ctx) return;
    if (v.kind == Value::Text) {
        if (v.toText() != text) text = v.toText();
    } else if (v.kind == Value::Integer) {
        text = std::to_string(v.toInt());
    } else {
        return;
    }
    // The text just taken over may be shorter than the one the cursor was set in.
    cursor = std::clamp(cursor, 0, int(text.size()));
    const int width = rectangle.width(), height = rectangle.height();
    if (width <= 0 || height <= 0) return;
    const int W = charWidth(), H = rowHeight(), G = std::max(0, editInfo->columnGap), advance = G + W;

    // Unlike the single-line box, this one paints a new surface on each call and keeps none
    // between calls.
    IDrawContextPtr dc(widgetSurface(ctx, width, height, colour));
    dc->setFont("Quorvalen-Regular", 12, 0);
    if (background.get()) background->draw(dc.get(), Point{0, 0});
    const int ox = textMargin - horizontalScroll * advance, oy = textMargin - verticalScroll * H;
    const FontInfo& font = editInfo->font;
    dc->setFont(font.name[0] ? font.name : "DejaVu Sans Mono", font.size > 0 ? font.size : 12, font.style);

    const bool selected = focused && selection > 0;
    const ColourRGB selectionColour = Theme::palette[3];
    // Only the lines and columns in view are drawn, one cell per character on the grid.
    const int firstColumn = std::max(0, horizontalScroll), columns = width / std::max(1, advance) + 2;
    int line = 0, start = 0;
    const int length = int(text.size());
    // The test is <= so that an empty text and the empty line behind a final newline are visited
    // too. On the last line end equals length, so start becomes length + 1 and the loop ends.
    while (start <= length) {
        const int end = lineEnd(start);
        const int y = oy + line * H;
        if (y >= height) break;
        // Lines above the view are not drawn but still have to be passed, because their ends give
        // the start of the next line.
        if (y + H > 0) {
            // A whole character a cell; a byte that is no UTF-8 shows the replacement mark.
            for (int i = start, at = 0; i < end && at < firstColumn + columns; ++at) {
                char32_t c;
                const int n = std::max(1, int(characterAt(text.data(), size_t(end), size_t(i), c)));
                if (at >= firstColumn) {
                    const int x = ox + at * advance;
                    // i is the first byte of a character and both ends of the selection are
                    // inclusive, so the comparison takes in the last selected character.
                    if (selected && i >= selectionStart && i <= selectionEnd) {
                        dc->setFillColour(selectionColour);
                        dc->fillRect(Rect{x, y, x + advance, y + H});
                    }
                    // Blanks and control characters have no glyph to draw, but their cell still
                    // gets the selection colour above.
                    if (c > 32) {
                        dc->setFontColour(textColour);
                        drawCharacter(dc.get(), c, x, y, advance, dc->getFontSize());
                    }
                }
                i += n;
            }
        }
        ++line;
        start = end + 1;
    }
    if (focused) {
        Point at;
        getCursor(at);
        const int x = ox + at.x * advance, y = oy + at.y * H;
        dc->setFillColour(COLOUR_WHITE);
        // Painted after the text, so the cell covers the character there, which is then drawn once
        // more in a colour that shows on white.
        dc->fillRect(Rect{x, y, x + advance, y + H});
        const bool inSelection = selected && cursor >= selectionStart && cursor <= selectionEnd;
        char32_t c = ' ';
        if (cursor < length) characterAt(text.data(), text.size(), size_t(cursor), c);
        dc->setFontColour(inSelection ? selectionColour : COLOUR_BLACK);
        // A newline or another control character under the cursor is shown as a blank cell.
        drawCharacter(dc.get(), c > 32 ? c : U' ', x, y, advance, dc->getFontSize());
    }

    // Decided anew on each draw, so mouse and wheel go by the state last drawn.
    scrollbarShown = false;
    if (isMultiLine()) {
        const int E = getTextExtents().y, V = height / H;
        // E has one line more than the text, so the bar already appears when the lines exactly
        // fill the view: 11 lines in 11 rows give 11 < 12.
        if (V < E && E > 2) {
            scrollbarShown = true;
            scrollbar.page = V;
            scrollbar.total = E;
            // The bar takes the last cell's width and is drawn over the text there; the text is
            // not laid out again.
            scrollbar.setSize(Rect{width - advance, 0, width, height});
            scrollbar.draw(dc.get(), Value::integer(verticalScroll), false);
        }
    }
    dc->copyFrom(ctx, rectangle, Point{0, 0});
    setDirty(false);
}

TextBox::TextBox(const Rect& r, int maximum, const char* text, bool numeric)
{
    // The base classes construct an empty box, so the setup is done here. For a PitchBox this runs
    // before its own members exist.
    init(r, maximum, text, numeric);
}

Value TextBox::mouse(Point p, int buttons)
{
    doMouseCapture(p, buttons);
    if (buttons & 1) {
        // A compact cell is five eighths of the font size, so size 12 gives 7 pixels. The minimum
        // of 1 protects the division below.
        const int cell = std::max(1, compact ? metrics->size * 5 / 8 : metrics->width);
        const int left = rectangle.left + (border ? 2 : 0);
        // The character of that cell: the editor gives each character one, the text box's cells
        // give a wide one two.
        const int at = std::max(0, (p.x - left) / cell);
        cursor = editInfo ? atColumn(0, at) : std::min(int(text.size()), utf8AtCell(text, at));
    }
    return result();
}

void TextBox::draw(IDrawContext* ctx, Value v, bool focused)
{
    if (!ctx) return;
    const int width = rectangle.width(), height = rectangle.height();
    if (*margin > width || width <= 0 || height <= 0) return;
    char buffer[32];
    // Numbers become text first, so both ways of drawing below handle only text.
    if (v.kind == Value::Integer) {
        if (maximum > 0)
            std::snprintf(buffer, sizeof buffer, "%.*d", std::clamp(maximum, 0, 20), v.toInt());
        else
            std::snprintf(buffer, sizeof buffer, "%d", v.toInt());
        v = Value::text(buffer);
    } else if (v.kind != Value::Text) {
        return;
    }
    // Must come before the background is made, which reads radius, corners and colour from
    // rounding.
    updateRounding(ctx, 0);
    if (!background.get()) {
        IDrawContextPtr face(widgetSurface(ctx, width, height, rounding.colour));
        face->setFillColour(backgroundColour);
        face->fillRect(Rect{0, 0, width, height},
                       Rounded{std::abs(rounding.radius), rounding.corners, rounding.colour});
        face->save(background);
        // The surface kept from earlier draws has the former background in it, so it goes when a
        // new one is made.
        offscreen.reset(nullptr);
        setDirty(true);
    }
    if (!numeric) {
        if (textMargin != *margin) {
            textMargin = *margin;
            // The surface does not record which margin it was drawn with, so a changed margin has
            // to discard it here.
            offscreen.reset(nullptr);
        }
        // Without editInfo this goes on to the single-line box, which draws the background made
        // above.
        PelornTextEdit::draw(ctx, v, focused);
        return;
    }
    const std::string shown = v.toText();
    // The number's picture is reused until text, cursor or focus changes or the box is marked
    // dirty, so a focused box is not redrawn on each call as the single-line one is.
    if (shown != drawnText || cursor != drawnCursor || focused != drawnFocused || isDirty() ||
        !offscreen.get()) {
        text = shown;
        drawnText = text;
        drawnCursor = cursor;
        drawnFocused = focused;
        Control::setDirty(false);
        offscreen = widgetSurface(ctx, width, height, COLOUR_TRANSPARENT);
        IDrawContext* dc = offscreen.get();
        background->draw(dc, Point{0, 0});
        const int size = pattern_font_size.height;
        dc->setFont("Quorvalen-Regular", size, compact ? 1 : 0);
        const int cell = std::max(1, metrics->width);
        const int p = border ? *margin : 0;
        const int from = std::clamp(scroll, 0, int(text.size()));
        // One byte is one cell here, which holds because a number's text is plain ASCII.
        for (int i = from; i < int(text.size()); ++i) {
            const int x = p + (i - from) * cell;
            // When focused, an enabled box inverts the cursor's digit and a disabled one inverts
            // them all.
            const bool inverted = focused && (!enabled || i == cursor);
            if (inverted) {
                dc->setFillColour(Theme::palette[18]);
                dc->fillRect(Rect{x, p, x + cell, height - p});
            }
            dc->setFontColour(inverted ? COLOUR_BLACK : Theme::palette[18]);
            dc->drawString(&text[size_t(i)], x, p, 1);
        }
        // Past the last digit the loop above has no character to invert, so the cursor's block is
        // drawn on its own.
        if (focused && enabled && cursor >= int(text.size())) {
            const int x = p + (cursor - from) * cell;
            dc->setFillColour(Theme::palette[18]);
            dc->fillRect(Rect{x, p, x + cell, height - p});
        }
    }
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

// The box holds text, not a number, so TextBox::draw takes the text path for it. editor may be
// null, and keyboard then uses octave 0.
PitchBox::PitchBox(const Rect& r, IEditor* editor) : TextBox(r, 3, "", false), editor(editor) {}

// Maps a key to a note and does no text editing, so the cursor and undo history are untouched. A
// key that is no note returns None and leaves value unchanged.
Value PitchBox::keyboard(PelornKeyCode& key)
{
    // Keypad digits enter numbers elsewhere, never notes.
    if (key.virt >= 24 && key.virt <= 33) return Value::None;
    // A copy, so the caller's key keeps its modifiers. With the Shift bit removed, a note key
    // gives the same note with or without Shift.
    PelornKeyCode plain = key;
    plain.modifier &= uint8_t(~kShift);
    plain.typed = 255;
    const int32_t command = _commands.resolve("PatternEditor.Pattern.NoteEntry", plain, true);
    // The subtraction below relies on the note commands from C_0 to E_2 being numbered in
    // sequence, one per semitone.
    if (command < C_0 || command > E_2) return Value::None;
    const int octave = editor ? std::min<int>(editor->octave, 9) : 0;
    // The fifth note command in octave 5 gives 4 + 60 = 64. The octave is capped at 9 before this.
    value = (command - C_0) + 12 * octave;
    return Value::integer(value);
}

// A press with any button returns the note already held, and a move without one returns None.
Value PitchBox::mouse(Point, int buttons)
{
    return buttons ? Value::integer(value) : Value::None;
}

void PitchBox::draw(IDrawContext* ctx, Value v, bool focused)
{
    // A negative number stands for no note here, and nothing is drawn for it, not even the
    // background.
    if (v.kind != Value::Integer || v.toInt() < 0) return;
    char buffer[32];
    // The octave is the note divided by 12 with the remainder dropped, so 61 shows a 5 behind the
    // note's name.
    std::snprintf(buffer, sizeof buffer, "%s%.1d", widgetNoteName(v.toInt()), v.toInt() / 12);
    TextBox::draw(ctx, Value::text(buffer), focused);
}

} // namespace Qx
