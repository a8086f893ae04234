// The key-map editor's drawing: header, key labels, grid, block cursor and scroll bar on the
// panel's cached surface, and the velocity map in the pixels reserved to the right of the grid.
#include "engine/Global.h"
#include "panels/PelornKeyMapUI.h"
#include "pattern/Text.h"
#include "ui/Treeview.h"
#include "ui/VSTDrawContext.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace Qx {

namespace {

constexpr ColourRGB kMapBackground{0x202020FF};
constexpr ColourRGB kMapGrid{0x383838FF};
constexpr ColourRGB kSelection{0xFFD040FF};

// A region's fill: a hue per sample number, so neighbouring samples differ.
ColourRGB regionColour(int sample)
{
    // The cast to unsigned keeps the index within 0 to 7 even for a negative sample. The table
    // repeats after eight numbers: sample 9 gives 9 % 8 = 1 and so shares its hue with sample 1.
    static constexpr uint32_t kHues[8] = {0x5A8FD0FF, 0x64B464FF, 0xD08C3CFF, 0xB45AB4FF,
                                          0x50B4B4FF, 0xC8C850FF, 0xD05A5AFF, 0x8C8CD0FF};
    return ColourRGB{kHues[unsigned(sample) % 8]};
}

} // namespace

void PelornKeyMapUI::draw(IDrawContext& context, bool focused)
{
    // Done before any drawing, since drawBlockCursor later reads grid.text to find the character
    // under the cursor.
    grid.buildText();
    // The map and the scroll bar beside it lie right of the panel's rectangle while shown.
    const int extra = velocityMapShown ? kMapWidth : 0;
    const int w = rectangle.width() + extra, h = rectangle.height();
    if (w <= 0 || h <= 0) return;
    // The surface is kept between draws while its size stays the same. Showing or hiding the map
    // changes w by kMapWidth, so that also replaces it.
    if (!offscreen.get() || offscreen->width() != w || offscreen->height() != h) {
        auto* surface = new VSTDrawContext();
        surface->createTransparent(w, h);
        offscreen = surface;
    }
    IDrawContext& dc = *offscreen.get();
    dc.setFont("Quorvalen-Regular", 12, 0);
    dc.setFillColour(COLOUR_BLACK);
    // A reused surface still holds the last frame, so the whole area, map pixels included, is
    // blacked out before anything is painted.
    dc.fillRect(Rect{0, 0, w, h});
    grid.draw(dc, grid.getSize());

    // Order matters from here on: the cursor block has to land on top of the grid text it covers,
    // and the map is painted after both.
    drawHeader(dc, focused);
    drawLabels(dc);
    if (focused) drawBlockCursor(dc);
    if (velocityMapShown) drawVelocityMap(dc, focused);

    dc.resetFont();
    scrollbar.position = editInfo->scroll.y;
    scrollbar.draw(&dc, Value::integer(editInfo->scroll.y), false);
    const int gap = editInfo->channelGap, cw = editInfo->charWidth;
    grid.drawMouseRect(dc, Rect{-gap - cw - 1, 0, velocityMapShown ? 355 : rectangle.width(), h});
    // Drawn last on the surface, so that an open amplify box lies over the grid, the map and the
    // scroll bar.
    if (grid.amplify.open) grid.amplify.draw(&dc);

    // The target's right edge comes from w and not from rectangle.right, so the map's extra pixels
    // reach the context as well.
    dc.copyFrom(&context, Rect{rectangle.left, rectangle.top, rectangle.left + w, rectangle.bottom},
                Point{0, 0});
}

void PelornKeyMapUI::drawHeader(IDrawContext& context, bool focused)
{
    const Metrics& m = getMetrics();
    const int w = rectangle.width();
    // The bar is 3 * margin + size high, for example 28 pixels for a margin of 4 and a size of 16.
    // drawLabels and drawVelocityMap compute their top from the same expression, so a change here
    // must be made there too.
    const Rect bar{0, 0, w, 3 * m.margin + m.size};
    context.setFillColour(COLOUR_BLACK);
    context.fillRect(bar);
    const Rect inner{bar.left + m.margin, bar.top + m.margin, bar.right - m.margin, bar.bottom - m.margin};
    context.setFillColour(COLOUR_LIGHTRED);
    context.fillRect(inner);
    context.setFont("Arial", m.size - m.lift, 1);
    context.setFontColour(focused ? COLOUR_WHITE : COLOUR_BLACK);
    const Rect text{inner.left + m.margin, inner.top + m.lift, inner.right - m.margin, inner.bottom - m.lift};
    context.drawString("Keymap", text, false, 0);
}

void PelornKeyMapUI::drawLabels(IDrawContext& ctx)
{
    const Metrics& m = getMetrics();
    const int top = 3 * m.margin + m.size;
    const int H = editInfo->rowPixels();
    ctx.setLineColour(COLOUR_WHITE);
    ctx.setFillColour(COLOUR_BLACK);
    ctx.setFont(editInfo->fontInfo.name, editInfo->fontInfo.size, editInfo->fontInfo.style);
    const int first = std::max<int>(editInfo->scroll.y, 0);
    // Stops at the last key or after visibleY rows, whichever comes first, so a view scrolled to
    // the end draws no labels past kKeys.
    for (int r = first; r < kKeys && r < first + editInfo->visibleY; ++r) {
        char label[16];
        // Twelve notes to an octave: row 61 gives note name 61 % 12 = 1 followed by octave 61 / 12
        // = 5.
        std::snprintf(label, sizeof label, "%s%.1d", Global::noteNames[r % 12], r / 12);
        ctx.setFontColour(r % 12 == 0 ? COLOUR_WHITE : COLOUR_GREY);
        const int y = top + (r - first) * H;
        // Left-aligned from the margin, so the labels stay inside the panel.
        ctx.drawString(label, Rect{m.margin, y, grid.getSize().left, y + H}, false, 0);
    }
}

void PelornKeyMapUI::drawBlockCursor(IDrawContext& ctx)
{
    const Position& cursor = editInfo->cursor;
    // Channel 0 is the grid. In channel 1 the cursor is in the velocity map, and drawVelocityMap
    // paints it there.
    if (cursor.channel != 0) return;
    const int first = editInfo->scroll.y;
    if (cursor.row < first || cursor.row >= first + editInfo->visibleY) return;
    const CColumnSet& set = editInfo->columns[0];
    const int d = set.position(cursor.column, editInfo->panningMode != 0).x;
    const int cw = editInfo->charWidth;
    const Rect& g = grid.getSize();
    // A column offset d above zero adds d character widths and one channel gap to the cell's left
    // edge; at d = 0 neither is added.
    const int x = g.left + editInfo->getCellX(cursor, -1) + (d > 0 ? d * cw + editInfo->channelGap : 0);
    const int y = g.top + editInfo->getCellY(cursor, -1);
    const Rect block{x, y, x + Control::pattern_font_size.width, y + Control::pattern_font_size.height};
    ctx.setFillColour(COLOUR_WHITE);
    ctx.fillRect(block);
    const Point at = editInfo->getTextPosition(&cursor, true);
    // Without text at that position the plain white block stays as the cursor.
    if (!grid.text || !grid.text->contains(at.x, at.y)) return;
    // Held as unsigned, because a signed char would turn Latin-1 codes above 127 negative before
    // productGlyph sees them.
    const unsigned char c = *grid.text->at(at.x, at.y).chars;
    ctx.setFont(editInfo->fontInfo.name, editInfo->fontInfo.size, editInfo->fontInfo.style);
    ctx.setFontColour(COLOUR_BLACK);
    // Grid characters are Latin-1; the drawing layer takes UTF-8.
    ctx.drawString(productGlyph(c).c_str(), block, false, 0);
}

void PelornKeyMapUI::drawVelocityMap(IDrawContext& ctx, bool focused)
{
    const Metrics& m = getMetrics();
    const int left = rectangle.width() - m.margin - m.width;
    const int top = 3 * m.margin + m.size;
    const int bottom = rectangle.height() - m.margin;
    const int H = editInfo->rowPixels();
    const int V = velocityColumnWidth();
    ctx.setFillColour(kMapBackground);
    ctx.fillRect(Rect{left, top, left + kMapWidth, bottom});

    // Rows first up to, but not including, last are on screen. Row y positions count from first:
    // with first = 24 and H = 14, key 26 starts 28 pixels below top.
    const int first = std::max<int>(editInfo->scroll.y, 0);
    const int last = std::min(kKeys, first + editInfo->visibleY);
    auto cellX = [&](int v) { return left + v * V; };
    auto rowY = [&](int k) { return top + (k - first) * H; };
    // Lines every 16 velocities.
    ctx.setFillColour(kMapGrid);
    for (int v = 16; v <= PelornKeyMap::kFullVelocity; v += 16)
        ctx.fillRect(Rect{cellX(v), top, cellX(v) + 1, bottom});

    for (int k = first; k < last; ++k) {
        const int y = rowY(k);
        // A row that would cross the bottom edge is left out whole. Later rows lie lower still, so
        // the loop can end.
        if (y + H > bottom) break;
        const PelornKeyMap::Regions& slots = regions[k];
        for (int i = 0; i < PelornKeyMap::kRegions; ++i) {
            const PelornKeyMap::Region& r = slots[i];
            // Slots are packed from the front, so the first empty one ends the key's list.
            if (r.isZero()) break;
            // A region over one drawn before it on this key is a layer: it shows as a band below.
            int layer = 0;
            // Both ends of a range are inclusive, and each overlap adds 1. Ranges 0-63 and 64-127
            // do not overlap, while 0-64 and 64-127 share velocity 64 and do.
            for (int j = 0; j < i; ++j)
                layer += slots[j].low <= r.high && r.low <= slots[j].high;
            // The high velocity belongs to the region, so its right edge is the left edge of the
            // next column.
            const int x0 = cellX(r.low), x1 = cellX(std::min<int>(r.high, PelornKeyMap::kFullVelocity) + 1);
            if (x1 <= x0) continue;
            // Each layer starts 3 pixels lower, capped so that part of the row remains visible:
            // with H = 14 the cap is 6, so layers 2 and 3 both start at 6.
            const int inset = std::min(layer * 3, H / 2 - 1);
            ctx.setFillColour(regionColour(r.sample));
            ctx.fillRect(Rect{x0, y + inset + 1, x1 - 1, y + H - 1});
            RECT rect;
            // Each region's rectangle carries its label once, on its first shown key.
            if (regions.region(k, r.low, rect, 0) && std::max<int>(rect.top, first) == k) {
                const IBitmapPtr& text = label(r.sample);
                // The label is cut at the region's right edge, so a narrow region does not write
                // over its neighbour.
                const int right = std::min(x1 - 1, x0 + 2 + text->width());
                text->draw(&ctx, Rect{x0 + 2, y + inset + 1, right, y + H - 1}, Point{0, 1});
            }
        }
    }

    const Position& cursor = editInfo->cursor;
    if (cursor.channel == 1) {
        const Range s = selection();
        // The selection is cut to the visible rows. Both key ends are inclusive, hence last - 1
        // here and the + 1 on the frame's far edges below.
        const int k0 = std::max(s.klo, first), k1 = std::min(s.khi, last - 1);
        if (s.hasExtent() && k0 <= k1) {
            ctx.setLineColour(kSelection);
            ctx.setLineWidth(1);
            ctx.drawRect(Rect{cellX(s.vlo), rowY(k0), cellX(s.vhi + 1), rowY(k1 + 1)});
        }
        if (cursor.row >= first && cursor.row < last) {
            const int y = rowY(cursor.row);
            ctx.setFillColour(focused ? COLOUR_WHITE : COLOUR_GREY);
            ctx.fillRect(Rect{cellX(velocity), y, cellX(velocity + 1), y + H});
            if (entry.isVisible()) {
                // Near the right edge the entry box is pulled back to start 60 pixels before the
                // map's end.
                const int x = std::min(cellX(velocity) + V + 2, left + kMapWidth - 60);
                ctx.setFillColour(COLOUR_WHITE);
                // The box allows 6 pixels per character plus 8: "3+12" has four characters and
                // gets 32 pixels.
                ctx.fillRect(Rect{x - 1, y, x + 6 * int(entry.text.size()) + 7, y + H});
                entry.draw(&ctx, x, y + 2);
            }
        }
    }
}

// Returns a number's bitmap, rendering it on first use and keeping it in labels. The reference
// points into that cache, so it must not be held across a font size change, which empties it.
const IBitmapPtr& PelornKeyMapUI::label(int sample)
{
    const FontInfo& font = editInfo->fontInfo;
    if (labelFontSize != font.size) {
        labels.clear();
        labelFontSize = font.size;
    }
    IBitmapPtr& cached = labels[sample];
    if (!cached) {
        char text[8];
        std::snprintf(text, sizeof text, "%d", sample);
        const int H = editInfo->rowPixels();
        // On the region's own colour: the copy replaces what lies under it.
        VSTDrawContext surface;
        surface.create(editInfo->charWidth * 4 + 2, H, regionColour(sample));
        surface.setFont(font.name, font.size, font.style);
        surface.setFontColour(COLOUR_BLACK);
        surface.drawString(text, Rect{0, 0, surface.width(), H}, false, 0);
        surface.save(cached);
    }
    return cached;
}

int PelornKeyMapUI::velocityColumnWidth()
{
    // Whole pixels per velocity, so that cell edges stay evenly spaced; any remainder is left free
    // at the right. If the map were 260 pixels wide with 128 velocities, this would give 256 / 128
    // = 2.
    return (kMapWidth - 4) / (PelornKeyMap::kFullVelocity + 1);
}

} // namespace Qx
