// The name list in the bitmap look: 8-pixel rows of bitmap-font glyphs over "namelist.png", the
// tree art and play-marker strips, and the activity indicators as frames of the strip images.
#include "panels/PelornNameList.h"

#include "engine/Global.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"
#include "ui/BitmapFonts.h"
#include "ui/Palette.h"
#include "ui/Slider.h"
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
    if (!bitmap.get()) return;
    bitmap->draw(dc, Rect{x, y, x + bitmap->width(), y + height}, Point{0, sourceY});
}

// The text padded with blanks or cut to n characters.
std::string fitted(const std::string& text, size_t n)
{
    std::string out = text.substr(0, std::min(text.size(), n));
    out.resize(n, ' ');
    return out;
}

bool bright(ColourRGB c)
{
    return c.red() + c.green() + c.blue() > 383;
}

// One frame (5 pixels wide) of an activity strip for a level, clamped to the 64 frames.
void activity(IDrawContext* ctx, const IBitmapPtr& bitmap, const Rect& r, int level)
{
    if (!bitmap.get() || level == 0) return;
    const int frame = std::clamp(level, 1, 64);
    bitmap->draw(ctx, r, Point{5 * frame - 5, 0});
}

} // namespace

void PelornNameList::draw(IDrawContext* ctx, bool focus)
{
    if (!ctx) return;
    focusShown = focus;
    setDirty(false);
    const int W = rectangle.width(), H = rectangle.height();
    if (W <= 0 || H <= 0) return;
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
        const int n = instrumentOf(row), s = sampleOf(row);
        const PelornInstrument& in = instrumentAt(n);
        const bool current = row == cursor, cursorRow = isCursorRow(row), rowMode = inRowMode(row);
        const RowKind kind = kindOf(row);
        const bool editing = cursorRow && column >= 0 && column < kNameLength;
        switch (kind) {
        case RowKind::Instrument: {
            strip(dc, treeArt, 3, y, 0, kRowHeight);
            const ColourRGB colour(in.colour);
            const std::string number = numberText(n, in);
            drawBitmapText(dc, number.c_str(), 3, y, fonts.fontXorBlack(), colour, 2);
            if (cursorRow && (column == -2 || column == -1) && size_t(column + 2) < number.size()) {
                const int k = column + 2;
                drawBitmapText(dc, number[size_t(k)], 3 + 8 * k, y, fonts.fontXor(),
                               bright(colour) ? COLOUR_BLACK : colour);
                paletteRow = Rect{rectangle.left + 3, rectangle.top + y, rectangle.left + barX,
                                  rectangle.top + y + kRowHeight};
            }
            strip(dc, playMarker, barX - markerWidth, y, rowMode ? 0 : current ? 8 : 16, kRowHeight);
            const ColourRGB boxes = current           ? COLOUR_LIGHTRED
                                    : cursorWithin(n) ? COLOUR_DARKERRED
                                                      : COLOUR_BLACK;
            drawBitmapText(dc, row->label.c_str(), 23, y, rowMode ? fonts.fontXor() : fonts.font(), boxes, 0);
            if (editing && size_t(column) < row->label.size())
                drawBitmapText(dc, row->label[size_t(column)], 23 + 8 * column, y, fonts.fontXor(),
                               COLOUR_DARKRED);
            break;
        }
        case RowKind::Sample: {
            if (previous == RowKind::Instrument)
                strip(dc, treeArt, 3, y, 16, kRowHeight);
            else
                strip(dc, treeArt, 3, y - kRowHeight, 8, 2 * kRowHeight);
            char number[16];
            std::snprintf(number, sizeof number, "%.3d", s);
            drawBitmapText(dc, number, 24, y, fonts.fontSmallXorBlack(), COLOUR_LIGHTERBLUE, 0);
            const int markerX = barX - markerWidth + 1 - (cursorWithin(n) ? 1 : 0);
            strip(dc, playMarker, markerX, y, rowMode ? 24 : current ? 32 : 40, kRowHeight);
            const PelornSample* sample = sampleAt(n, s);
            const std::string name = fitted(!sample || sample->isEmpty() ? "(no sample)" : row->label, 30);
            drawBitmapText(dc, name.c_str(), 43, y, rowMode ? fonts.fontSmallXor() : fonts.fontSmallGrey(),
                           current ? COLOUR_DARKBLUE : COLOUR_BLACK, 0);
            if (editing && size_t(column) < row->label.size())
                drawBitmapText(dc, row->label[size_t(column)], 43 + 6 * column, y, fonts.fontSmallXor(),
                               COLOUR_DARKBLUE);
            break;
        }
        case RowKind::MIDI: {
            strip(dc, treeArt, 3, y, 32, kRowHeight);
            drawBitmapText(dc, "MIDI", 24, y, fonts.fontSmallXorBlack(), COLOUR_LIGHTERRED, 0);
            strip(dc, playMarker, barX - markerWidth, y, rowMode ? 0 : current ? 48 : 56, kRowHeight);
            const std::string caption = fitted(row->label, 29);
            drawBitmapText(dc, caption.c_str(), 49, y, rowMode ? fonts.fontSmallXor() : fonts.fontSmallGrey(),
                           current ? COLOUR_DARKRED : COLOUR_BLACK, 0);
            if (editing)
                drawBitmapText(dc, caption[size_t(column)], 49 + 6 * column, y, fonts.fontSmallXor(),
                               COLOUR_DARKRED);
            break;
        }
        }
        previous = kind;
    }
    scrollbar.total = int32_t(rows.size());
    scrollbar.draw(dc, Value::integer(firstRow), false);
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

void PelornNameList::drawOverlay(IDrawContext* ctx)
{
    if (!ctx) return;
    const Global::Display* display = _global ? &_global->display : nullptr;
    for (int i = 0; display && i < kIndicatorSlots && size_t(firstRow + i) < rows.size(); ++i) {
        const Tree* row = rows[size_t(firstRow + i)];
        const int top = rectangle.top + kTop + kRowHeight * i;
        const Rect r{rectangle.left + 18, top, rectangle.left + 23, top + 9};
        const int n = instrumentOf(row);
        if (kindOf(row) == RowKind::Instrument) {
            activity(ctx, instrumentActivity, r, display->instrumentLevel(n));
        } else if (kindOf(row) == RowKind::Sample) {
            if (display->instrumentLevel(n) != 0)
                activity(ctx, sampleActivity, r, display->sampleLevel(sampleOf(row)));
        }
    }
    if (palette->getState() != PelornPalette::Closed)
        palette->drawPalette(ctx, Point{paletteRow.left, paletteRow.bottom - 2});
}

} // namespace Qx
