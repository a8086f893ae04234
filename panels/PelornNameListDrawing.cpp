// The name list in the bitmap look: 8-pixel rows of bitmap-font glyphs over "namelist.png", the
// tree art and play-marker strips, and the activity indicators as frames of the strip images.
#include "panels/PelornNameList.h"

#include "engine/Global.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"
#include "ui/BitmapFonts.h"
#include "ui/Palette.h"
#include "ui/Slider.h"
#include "ui/TextBox.h"
#include "ui/VSTBitmap.h"

#include <algorithm>
#include <cstdio>

namespace Qx {

namespace {

constexpr int kRowHeight = 8;
constexpr int kTop = 2;

// A strip of a row bitmap: width of the bitmap, the given height, from source y.
void strip(IDrawContext* dc, const IBitmapPtr& bitmap, int x, int y, int sourceY, int height)
{
    // A strip that did not load draws nothing, so the row keeps its text without the art.
    if (!bitmap.get()) return;
    bitmap->draw(dc, Rect{x, y, x + bitmap->width(), y + height}, Point{0, sourceY});
}

// The text padded with blanks to n cells; a longer one is cut by drawCellText.
std::string fitted(const std::string& text, size_t n)
{
    std::string out = text;
    // Padding counts cells, not bytes: a name of 10 cells fitted to 30 gains 20 blanks even if its
    // characters take several bytes each.
    const int cells = cellsOf(out.c_str());
    if (cells < int(n)) out.append(n - size_t(cells), ' ');
    return out;
}

// A label from outside (UTF-8) in `cells` cells, each on an opaque ground as the bitmap rows
// draw them, and, when `column` (a byte of the label) is edited, its character again on the
// cursor's ground in the inverted sheet.
void drawLabel(IDrawContext* dc, const std::string& label, int x, int y, BitmapFont& font, ColourRGB ink,
               ColourRGB ground, int cells, int column, BitmapFont& inverted, ColourRGB cursorGround)
{
    drawCellText(dc, label.c_str(), x, y, font, ink, cells, ground);
    // Column -1 means no edit; a column at or past the label's end draws no cursor either.
    if (column < 0 || size_t(column) >= label.size()) return;
    // The column is a byte index and may fall inside a character, so it is taken back to that
    // character's start before decoding. The cells in front of it, not the bytes, then give its x.
    const size_t at = size_t(utf8Start(label, column));
    char32_t c;
    characterAt(label.data(), label.size(), at, c);
    const int cx = x + font.glyphWidth * cellsOf(label.c_str(), at);
    drawCellText(dc, utf8Of(c).c_str(), cx, y, inverted, cursorGround, cellsOf(c), cursorGround);
}

// The channel sum must reach 384: 128, 128, 128 counts as bright, 127, 128, 128 (383) does not.
bool bright(ColourRGB c)
{
    return c.red() + c.green() + c.blue() > 383;
}

// One frame (5 pixels wide) of an activity strip for a level, clamped to the 64 frames.
void activity(IDrawContext* ctx, const IBitmapPtr& bitmap, const Rect& r, int level)
{
    if (!bitmap.get() || level == 0) return;
    // Level 0 has already returned. Level 1 reads the strip from x 0, level 64 from x 315, and a
    // level of 100 stays on that last frame.
    const int frame = std::clamp(level, 1, 64);
    bitmap->draw(ctx, r, Point{5 * frame - 5, 0});
}

} // namespace

// Composes the visible rows on the offscreen surface in list coordinates and copies the result to
// the target in one step at the end.
void PelornNameList::draw(IDrawContext* ctx, bool focus)
{
    if (!ctx) return;
    // Must be set before the rows are drawn: isCursorRow and inRowMode read it to decide whether
    // the cursor shows.
    focusShown = focus;
    setDirty(false);
    const int W = rectangle.width(), H = rectangle.height();
    if (W <= 0 || H <= 0) return;
    // The surface is kept between draws and made again when the list's size changes.
    if (!offscreen.get() || offscreen->width() != W || offscreen->height() != H)
        offscreen = widgetSurface(ctx, W, H, COLOUR_TRANSPARENT);
    IDrawContext* dc = offscreen.get();
    // A flush drops the background with the cached drawing.
    if (!background.get())
        background = [] {
            auto* b = new VSTBitmap;
            b->load("namelist.png");
            return IBitmapPtr(b);
        }();
    if (background.get()) background->draw(dc, Rect{0, 0, W, H}, Point{0, 0});

    BitmapFonts& fonts = widgetFonts();
    const int barX = scrollbar.getSize().left;
    const int markerWidth = playMarker.get() ? playMarker->width() : 0;
    RowKind previous = RowKind::Instrument;
    for (int i = 0; i < kSlots && size_t(firstRow + i) < rows.size(); ++i) {
        const Tree* row = rows[size_t(firstRow + i)];
        const int y = kTop + kRowHeight * i;
        // A node id holds the instrument in its high 16 bits and the sample in its low ones:
        // 0x0003000C is sample 12 under instrument 3.
        const int n = instrumentOf(row), s = sampleOf(row);
        const PelornInstrument& in = instrumentAt(n);
        // The cursor's row stays current without the focus, but cursorRow and rowMode need it, so
        // an unfocused list keeps its highlight and shows no text cursor.
        const bool current = row == cursor, cursorRow = isCursorRow(row), rowMode = inRowMode(row);
        const RowKind kind = kindOf(row);
        const bool editing = cursorRow && column >= 0 && column < kNameLength;
        switch (kind) {
        case RowKind::Instrument: {
            strip(dc, treeArt, 3, y, 0, kRowHeight);
            const ColourRGB colour(in.colour);
            const std::string number = numberText(n, in);
            drawBitmapText(dc, number.c_str(), 3, y, fonts.fontXorBlack(), colour, 2);
            // Columns -2 and -1 are the two label characters: k becomes 0 or 1 and x 3 or 11. The
            // size test skips a position the label does not have.
            if (cursorRow && (column == -2 || column == -1) && size_t(column + 2) < number.size()) {
                const int k = column + 2;
                drawBitmapText(dc, number[size_t(k)], 3 + 8 * k, y, fonts.fontXor(),
                               bright(colour) ? COLOUR_BLACK : colour);
                // Stored while drawing, in parent coordinates, because drawOverlay hangs the
                // palette from this row. It keeps its last value while the cursor is off the
                // label.
                paletteRow = Rect{rectangle.left + 3, rectangle.top + y, rectangle.left + barX,
                                  rectangle.top + y + kRowHeight};
            }
            strip(dc, playMarker, barX - markerWidth, y, rowMode ? 0 : current ? 8 : 16, kRowHeight);
            // The cursor's own row is tested first, since cursorWithin holds for it too; the
            // darker red is left for an instrument whose child row has the cursor.
            const ColourRGB boxes = current           ? COLOUR_LIGHTRED
                                    : cursorWithin(n) ? COLOUR_DARKERRED
                                                      : COLOUR_BLACK;
            // As many cells as the name has bytes, so its boxes reach as far as before.
            const int cells = std::max(cellsOf(row->label.c_str()), int(row->label.size()));
            drawLabel(dc, fitted(row->label, size_t(cells)), 23, y, rowMode ? fonts.fontXor() : fonts.font(),
                      rowMode ? boxes : COLOUR_WHITE, boxes, cells, editing ? column : -1, fonts.fontXor(),
                      COLOUR_DARKRED);
            break;
        }
        case RowKind::Sample: {
            // The first child takes a one-row piece of tree art. Later ones take a two-row piece
            // starting a row higher, which joins the line to the row above. As previous starts out
            // as Instrument, a sample at the top of a scrolled list draws nothing above the list.
            if (previous == RowKind::Instrument)
                strip(dc, treeArt, 3, y, 16, kRowHeight);
            else
                strip(dc, treeArt, 3, y - kRowHeight, 8, 2 * kRowHeight);
            char number[16];
            std::snprintf(number, sizeof number, "%.3d", s);
            drawBitmapText(dc, number, 24, y, fonts.fontSmallXorBlack(), COLOUR_LIGHTERBLUE, 0);
            // Samples of the cursor's instrument have their marker one pixel further left than
            // other samples.
            const int markerX = barX - markerWidth + 1 - (cursorWithin(n) ? 1 : 0);
            strip(dc, playMarker, markerX, y, rowMode ? 24 : current ? 32 : 40, kRowHeight);
            const PelornSample* sample = sampleAt(n, s);
            const std::string name = fitted(!sample || sample->isEmpty() ? "(no sample)" : row->label, 30);
            const ColourRGB ground = current ? COLOUR_DARKBLUE : COLOUR_BLACK;
            // The cursor is tested against the label's own length, not the padded text, so it does
            // not show in the blanks that fill the 30 cells.
            drawLabel(dc, name, 43, y, rowMode ? fonts.fontSmallXor() : fonts.fontSmallGrey(),
                      rowMode ? ground : COLOUR_GREY, ground, 30,
                      editing && size_t(column) < row->label.size() ? column : -1, fonts.fontSmallXor(),
                      COLOUR_DARKBLUE);
            break;
        }
        case RowKind::MIDI: {
            strip(dc, treeArt, 3, y, 32, kRowHeight);
            drawBitmapText(dc, "MIDI", 24, y, fonts.fontSmallXorBlack(), COLOUR_LIGHTERRED, 0);
            strip(dc, playMarker, barX - markerWidth, y, rowMode ? 0 : current ? 48 : 56, kRowHeight);
            const std::string caption = fitted(row->label, 29);
            const ColourRGB ground = current ? COLOUR_DARKRED : COLOUR_BLACK;
            drawLabel(dc, caption, 49, y, rowMode ? fonts.fontSmallXor() : fonts.fontSmallGrey(),
                      rowMode ? ground : COLOUR_GREY, ground, 29, editing ? column : -1, fonts.fontSmallXor(),
                      COLOUR_DARKRED);
            break;
        }
        }
        previous = kind;
    }
    // Set at each draw, before the bar is drawn, because expanding or collapsing instruments
    // changes the number of listed rows.
    scrollbar.total = int32_t(rows.size());
    scrollbar.draw(dc, Value::integer(firstRow), false);
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

// Draws straight on the target, not on the offscreen surface, so the indicators can change without
// the rows being composed again.
void PelornNameList::drawOverlay(IDrawContext* ctx)
{
    if (!ctx) return;
    const Global::Display* display = _global ? &_global->display : nullptr;
    // Without the global state the loop is skipped, but an open palette is still drawn below.
    for (int i = 0; display && i < kIndicatorSlots && size_t(firstRow + i) < rows.size(); ++i) {
        const Tree* row = rows[size_t(firstRow + i)];
        const int top = rectangle.top + kTop + kRowHeight * i;
        const Rect r{rectangle.left + 18, top, rectangle.left + 23, top + 9};
        const int n = instrumentOf(row);
        if (kindOf(row) == RowKind::Instrument) {
            activity(ctx, instrumentActivity, r, display->instrumentLevel(n));
        } else if (kindOf(row) == RowKind::Sample) {
            // Sample levels are kept by sample number alone, and one sample can be listed under
            // several instruments. Asking for the instrument's level first keeps it dark under
            // those that are silent.
            if (display->instrumentLevel(n) != 0)
                activity(ctx, sampleActivity, r, display->sampleLevel(sampleOf(row)));
        }
    }
    // Drawn last so that it covers the indicators; it starts two pixels above the bottom of the
    // label's row.
    if (palette->getState() != PelornPalette::Closed)
        palette->drawPalette(ctx, Point{paletteRow.left, paletteRow.bottom - 2});
}

} // namespace Qx
