// The compact name list: rows and columns of the pattern grid's font cells, text in the product
// font, tree lines and row markers as its glyphs, activity as bars.
#include "panels/PelornNameList.h"

#include "base/Theme.h"
#include "engine/Global.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"
#include "ui/BitmapFont.h"
#include "ui/Palette.h"
#include "ui/TextBox.h"
#include "ui/Slider.h"

#include <algorithm>
#include <cstdio>

namespace Qx {

namespace {

// Both are bits of the mouse flags: mouse acts only with the left button bit set, and
// scrollbarMouse ends a drag on the released bit.
constexpr int kLeftButton = 1, kReleased = 0x200;
// Glyphs of the product font: the tree lines and the two halves of the row marker.
constexpr unsigned char kTreeEnd = 0x89, kTreeAcross = 0x8A, kTreeDown = 0x8B, kMarkLeft = 0xB4,
                        kMarkRight = 0xB5;
// Font style for the tag in front of a name, "MIDI" or the sample number; the name itself is drawn
// with style 0.
constexpr int kBold = 8;

// The whole character at byte `column` of a UTF-8 label, in its cells from x.
void drawCursorCharacter(IDrawContext* dc, const std::string& label, int column, int x, int top, int W, int H)
{
    // column may point into the middle of a character: both ends are moved to whole characters, so
    // no partial UTF-8 sequence reaches drawString.
    const int at = utf8Start(label, column), next = utf8Next(label, at);
    const int left = x + W * cellsOf(label.c_str(), size_t(at));
    // At least one cell, so a character that counts as no cells still gets a visible cursor.
    const int width = std::max(1, cellsOf(label.c_str() + at, size_t(next - at)));
    dc->drawString(label.substr(size_t(at), size_t(next - at)).c_str(),
                   Rect{left, top, left + width * W, top + H}, true, 4);
}

// The UTF-8 text cut on a whole character to at most n bytes, padded with blanks to n cells.
std::string fitted(const std::string& text, size_t n)
{
    // The cut counts bytes and the padding counts cells: "ab" with n = 30 gets 28 blanks. The
    // blanks also give the cursor something to stand on past the end of a short name.
    std::string out = text.substr(0, utf8Prefix(text, n));
    const int cells = cellsOf(out.c_str());
    if (cells < int(n)) out.append(n - size_t(cells), ' ');
    return out;
}

std::string glyphs(unsigned char a, unsigned char b)
{
    return productGlyph(a) + productGlyph(b);
}

} // namespace

// Never below 1, because getCapacity and mouse divide by the cell size; cellHeight keeps the same
// rule.
int NameList::cellWidth() const
{
    return std::max(pattern_font_size.width, 1);
}

int NameList::cellHeight() const
{
    return std::max(pattern_font_size.height, 1);
}

// Whole rows only: 100 pixels at 11 per row give 9. It can be 0 for a very low list, which is why
// checkCursor takes at least 1.
int NameList::getCapacity() const
{
    return rectangle.height() / cellHeight();
}

// True only when the size changed. A mere move takes the new rectangle and keeps the scrollbar as
// it is. A height under 2 is replaced by one row and two margins.
bool NameList::setSize(Rect r)
{
    if (r.height() < 2) r.bottom = r.top + cellHeight() + 2 * *margin;
    if (r == rectangle) return false;
    if (r.width() == rectangle.width() && r.height() == rectangle.height()) {
        rectangle = r;
        return false;
    }
    rectangle = r;
    flush();
    const int w = r.width(), h = r.height();
    scrollbar.page = h / cellHeight();
    scrollbar.total = 1;
    // The bar lies at the right edge in the list's own coordinates, starting at 0, because it is
    // painted into the off-screen surface and tested against local mouse points.
    scrollbar.View::setSize(Rect{w - metrics->width, 0, w, h});
    scrollbar.position = 0;
    scrollbar.dragStart = 0;
    return true;
}

// One row per event however large delta is. The lower bound is applied last so that a short list
// stays at the top: 5 rows with room for 9 give -4, then 0.
Value NameList::wheel(Point, float delta)
{
    firstRow += delta > 0 ? -1 : 1;
    firstRow = std::min(firstRow, int(rows.size()) - getCapacity());
    firstRow = std::max(firstRow, 0);
    setDirty(true);
    return Value::None;
}

// Scrolls just far enough to show the cursor row and returns true when nothing had to move. With a
// page of 10 and firstRow 0, a cursor on row 14 gives firstRow 5. A cursor that is not among the
// rows counts as row 0.
bool NameList::checkCursor()
{
    PelornNameList::checkCursor();
    const int count = int(rows.size());
    int i = 0;
    for (int k = 0; k < count; ++k)
        if (rows[size_t(k)] == cursor) i = k;
    // The last branch below closes the gap left when the list got shorter: 12 rows, a page of 10
    // and firstRow 5 give firstRow 2.
    const int page = std::max(getCapacity(), 1);
    const int before = firstRow;
    if (i < firstRow)
        firstRow = i;
    else if (i >= firstRow + page)
        firstRow = i - page + 1;
    else if (firstRow + page > count)
        firstRow = std::max(count - page, 0);
    return firstRow == before;
}

// True while a drag owns the event, so mouse must not treat it as a click on a row. A drag goes on
// when the pointer leaves the bar and ends on release or when no flags are set.
bool NameList::scrollbarMouse(Point local, int flags)
{
    const Rect& bar = scrollbar.getSize();
    const bool over =
        local.x >= bar.left && local.x <= bar.right && local.y >= bar.top && local.y <= bar.bottom;
    if (!flags || (flags & kReleased)) {
        scrollbar.dragging = false;
        return false;
    }
    // The press point and first row are kept and each later move is measured from them, so
    // rounding does not add up over a drag. The focus is taken only when no control has it.
    if (over && !scrollbar.dragging) {
        scrollbar.dragging = true;
        scrollbar.dragOrigin = local;
        scrollbar.dragStart = firstRow;
        if (!Control::focus) Control::focus = &scrollbar;
    }
    if (!scrollbar.dragging) return false;
    const int total = std::max(int(rows.size()), 1), height = std::max(bar.height(), 1);
    // Rows per pixel from the full bar height: with 41 rows and a bar of 200 pixels, a move of 50
    // gives 50 * 40 / 200 = 10 rows. The clamp then keeps the last page full.
    int position = scrollbar.dragStart + (local.y - scrollbar.dragOrigin.y) * (total - 1) / height;
    position = std::clamp(position, 0, std::max(total - getCapacity(), 0));
    scrollbar.position = position;
    firstRow = position;
    setDirty(true);
    return true;
}

// An open modal palette gets the event first, then the scrollbar, and only then can a left press
// pick a row and column.
Value NameList::mouse(Point p, int flags, PelornInstrument& instrument)
{
    if (palette->isModal()) return paletteMouse(p, flags, instrument);
    const Point local{p.x - rectangle.left, p.y - rectangle.top};
    if (scrollbarMouse(local, flags)) return Value::node(cursor);
    if (!(flags & kLeftButton) || !cursor) return Value::node(cursor);
    const int W = cellWidth();
    // Starts from the present column, which stays when the click falls left of the area measured
    // below.
    int c = column;
    switch (kindOf(cursor)) {
    case RowKind::Instrument: {
        const int x = local.x - *margin;
        // Columns -2 and -1 are the two characters of the number, 0 and up the name. With W = 8, x
        // = 3 gives -2, x = 12 gives -1 and x = 36 gives (36 - 20) / 8 = 2.
        if (x >= 0) c = x < 2 * W + 4 ? x / W - 2 : (x - 2 * W - 4) / W;
        break;
    }
    case RowKind::Sample: {
        const int x = local.x - 5 * W - 9;
        if (x >= 0) c = x / W;
        break;
    }
    case RowKind::MIDI: {
        const int x = local.x - 6 * W - 9;
        if (x >= 0) c = x / W;
        break;
    }
    }
    const size_t row = size_t(std::max(firstRow + local.y / cellHeight(), 0));
    // Names are UTF-8: the column is the byte where the clicked character starts.
    const Tree* clicked = row < rows.size() ? rows[row] : cursor;
    if (c >= 0 && kindOf(clicked) != RowKind::MIDI) c = utf8AtCell(clicked->label, c);
    // A click below the last row passes null as the row.
    return pick(c, row < rows.size() ? rows[row] : nullptr, flags);
}

void NameList::draw(IDrawContext* ctx)
{
    draw(ctx, Control::focus == this);
}

// Paints rows and scrollbar into the off-screen surface in coordinates from 0, then copies it to
// the list's rectangle in one step. Activity bars and the palette are left to drawOverlay.
void NameList::draw(IDrawContext* ctx, bool focus)
{
    if (!ctx) return;
    focusShown = focus;
    setDirty(false);
    const int Wl = rectangle.width(), Hl = rectangle.height();
    if (Wl <= 0 || Hl <= 0) return;
    if (!offscreen.get()) {
        offscreen = widgetSurface(ctx, Wl, Hl, COLOUR_TRANSPARENT);
        offscreen->setFont("Quorvalen-Regular", 12, 0);
    }
    IDrawContext* dc = offscreen.get();
    dc->clear(COLOUR_BLACK);
    const ColourRGB rowBackground = Theme::palette[12];
    dc->setFillColour(rowBackground);
    const int W = cellWidth(), H = cellHeight();
    const int right = scrollbar.getSize().left - *margin;
    const int page = getCapacity();
    // Sets both colours on each call, so no text depends on what the row before left behind.
    auto text = [&](const std::string& s, int x, int top, ColourRGB colour, ColourRGB back) {
        dc->setTextColour(colour, back);
        dc->drawString(s.c_str(), Rect{x, top, right, top + H}, true, 4);
    };
    auto marker = [&](int top) {
        dc->drawString(glyphs(kMarkLeft, kMarkRight).c_str(),
                       Rect{right - 2 * W - 1, top, right - 1, top + H}, false, 0);
    };
    // A child row that follows another child first draws the down line from one row higher, which
    // joins it to its sibling. The end glyph comes second because both drawings cover this row.
    auto treeLines = [&](int top, bool afterInstrument, ColourRGB colour) {
        dc->setTextColour(colour, rowBackground);
        if (!afterInstrument)
            dc->drawString(glyphs(kTreeDown, kTreeAcross).c_str(), Rect{0, top - H, 2 * W, top + H}, false,
                           0);
        dc->drawString(glyphs(kTreeEnd, kTreeAcross).c_str(), Rect{0, top, 2 * W, top + H}, false, 0);
    };
    // Taken as an instrument at the start, so the top visible row draws no line towards a row that
    // is scrolled out.
    RowKind previous = RowKind::Instrument;
    // Runs to i == page, one more than the capacity, to paint the row that is cut off at the
    // bottom.
    for (int i = 0; i <= page && size_t(firstRow + i) < rows.size(); ++i) {
        const Tree* row = rows[size_t(firstRow + i)];
        const int top = i * H;
        const int n = instrumentOf(row), s = sampleOf(row);
        const PelornInstrument& in = instrumentAt(n);
        const bool current = row == cursor, cursorRow = isCursorRow(row), rowMode = inRowMode(row);
        const bool editing = cursorRow && column >= 0 && column < kNameLength;
        const RowKind kind = kindOf(row);
        dc->setFont("Quorvalen-Regular", H, 0);
        switch (kind) {
        case RowKind::Instrument: {
            const ColourRGB colour(in.colour);
            const std::string number = numberText(n, in);
            text(number, 0, top, colour, rowBackground);
            if (cursorRow && (column == -2 || column == -1) && size_t(column + 2) < number.size()) {
                const int k = column + 2;
                // The digit stands on white, so a light colour gives way to black: 200 + 150 + 100
                // = 450 is above 383, while 0 + 0 + 128 keeps its own colour.
                const ColourRGB ink =
                    colour.red() + colour.green() + colour.blue() > 383 ? COLOUR_BLACK : colour;
                dc->setTextColour(ink, COLOUR_WHITE);
                dc->drawString(number.substr(size_t(k), 1).c_str(), Rect{k * W, top, (k + 1) * W, top + H},
                               true, 4);
                // Kept in the coordinates of the list's parent, not of the surface, because
                // drawOverlay hangs the palette below this row.
                paletteRow = Rect{rectangle.left, rectangle.top + top, rectangle.left + right,
                                  rectangle.top + top + H};
            }
            const int x = 3 * W;
            ColourRGB ink = COLOUR_WHITE, back = rowBackground;
            // The order is the priority: row mode hides the cursor colour, and the cursor colour
            // hides the one for cursorWithin.
            if (rowMode) {
                ink = COLOUR_DARKRED;
                back = COLOUR_WHITE;
            } else if (current) {
                back = COLOUR_LIGHTRED;
            } else if (cursorWithin(n)) {
                back = COLOUR_DARKERRED;
            }
            // A byte that is no UTF-8 shows as the replacement mark, as in every cell text.
            text(utf8Valid(row->label), x, top, ink, back);
            marker(top);
            // An instrument label is not padded, so a column at or past its end has no character
            // to draw; the fitted sample and MIDI labels need no such test.
            if (editing && size_t(column) < row->label.size()) {
                dc->setTextColour(COLOUR_DARKRED, COLOUR_WHITE);
                drawCursorCharacter(dc, row->label, column, x, top, W, H);
            }
            break;
        }
        case RowKind::MIDI:
        case RowKind::Sample: {
            const bool midi = kind == RowKind::MIDI;
            const ColourRGB tag = midi ? COLOUR_LIGHTERRED : COLOUR_LIGHTERBLUE;
            const ColourRGB lit = midi ? COLOUR_DARKRED : COLOUR_DARKBLUE;
            treeLines(top, previous == RowKind::Instrument, tag);
            dc->setFont("Quorvalen-Regular", H, kBold);
            int x = 0;
            if (midi) {
                x = 2 * W + 4;
                text("MIDI", x, top, tag, rowBackground);
                x += 4 * W + 2;
            } else {
                char number[16];
                // At least three upper-case hexadecimal digits: 26 shows as "01A".
                std::snprintf(number, sizeof number, "%.3X", s);
                x = 3 * W + *margin;
                text(number, x, top, tag, rowBackground);
                x += 3 * W + 2;
            }
            dc->setFont("Quorvalen-Regular", H, 0);
            const PelornSample* sample = midi ? nullptr : sampleAt(n, s);
            const std::string label =
                midi ? fitted(row->label, 29)
                     : fitted(!sample || sample->isEmpty() ? "(no sample)" : row->label, 30);
            if (rowMode)
                text(utf8Valid(label), x, top, lit, COLOUR_WHITE);
            else
                text(utf8Valid(label), x, top, COLOUR_GREY, current ? lit : rowBackground);
            marker(top);
            if (editing) {
                dc->setTextColour(lit, COLOUR_WHITE);
                drawCursorCharacter(dc, label, column, x, top, W, H);
            }
            break;
        }
        }
        previous = kind;
    }
    scrollbar.total = int32_t(rows.size());
    scrollbar.draw(dc, Value::integer(firstRow), false);
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

// Draws straight onto ctx, so levels can move without repainting the rows. Without _global there
// are no bars, but an open palette still appears.
void NameList::drawOverlay(IDrawContext* ctx)
{
    if (!ctx) return;
    const Global::Display* display = _global ? &_global->display : nullptr;
    const int W = cellWidth(), H = cellHeight();
    for (int i = 0; display && i <= getCapacity() && size_t(firstRow + i) < rows.size(); ++i) {
        const Tree* row = rows[size_t(firstRow + i)];
        const int top = rectangle.top + i * H;
        // The bar stands in the third cell, between the number or tree lines and the name.
        const Rect r{rectangle.left + 2 * W, top, rectangle.left + 3 * W - *margin, top + H};
        const int n = instrumentOf(row);
        int level = 0;
        if (kindOf(row) == RowKind::Instrument) {
            ctx->setFillColour(COLOUR_DARKRED);
            ctx->fillRect(r);
            level = display->instrumentLevel(n);
            ctx->setFillColour(COLOUR_LIGHTERRED);
        } else if (kindOf(row) == RowKind::Sample) {
            ctx->setFillColour(COLOUR_DARKBLUE);
            ctx->fillRect(r);
            // A sample shows its level only while its instrument has one; MIDI rows keep level 0
            // and get no bar.
            level = display->instrumentLevel(n) != 0 ? display->sampleLevel(sampleOf(row)) : 0;
            ctx->setFillColour(COLOUR_LIGHTERBLUE);
        }
        // level · H / 64, not level · (H / 64), which is 0 for cells under 64 pixels.
        const int height = std::clamp(level, 0, 64) * H / 64;
        if (height > 0) ctx->fillRect(Rect{r.left, r.bottom - height, r.right, r.bottom});
    }
    // Comes last so that the palette lies over the bars.
    if (palette->getState() != PelornPalette::Closed)
        palette->drawPalette(ctx, Point{paletteRow.left, paletteRow.bottom - 2});
}

} // namespace Qx
