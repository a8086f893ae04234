// The horizontal grid's drawing: the characters that changed drawn one by one onto the cell
// surface (group lines and separator marks as shapes), the surface copied to the screen with
// the channel strips, annotations and the selection over it, and the headers, cursor and mask
// around it.
#include "engine/Global.h"
#include "instruments/PelornInstruments.h"
#include "model/PelornModule.h"
#include "pattern/Cell.h"
#include "pattern/GridGeometry_Y.h"
#include "pattern/PelornPatternUI.h"
#include "ui/VSTDrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Qx {

using namespace GridY;

namespace {

// Has to equal the slot width buildText writes with, or characters would be read from the wrong
// rows.
constexpr int kSlot = 4;
constexpr std::uint8_t kHeld = 151;

// Codes 1 to 31 are sets of shape bits that drawText paints as rectangles and dashes. Code 0 is
// not one of them and is drawn as plain background.
bool isFlagGlyph(std::uint8_t c)
{
    return c < 32 && (c & 0x1F) != 0;
}

// No pattern counts as length 0, so loops over rows do nothing.
int patternLength(const PelornPattern* p)
{
    return p ? std::clamp(p->length(), 0, PelornEditInfo::kRows) : 0;
}

// The same rule buildText uses for its first channel. A single channel ignores the vertical
// scroll.
int channelOrigin(const PelornEditInfo& info, int channelCount)
{
    return channelCount == 1 ? 0 : std::max(info.scroll.y, 0);
}

// The band top of a channel from the channel origin, in pixels.
int bandTop(const PelornEditInfo& info, int channel)
{
    Position p;
    p.channel = std::int16_t(channel);
    return info.getCellY(p, -1);
}

// The slot x of a row (and subrow) from the row origin: the line list when it holds it.
int slotX(const PelornEditInfo& info, int row, int subrow)
{
    for (const PelornScreenPositionY& l : info.lineList)
        if (l.row == row && l.subrow == subrow) return l.position;
    // A row that is not on the list falls back to the plain geometry, which leaves the subrow out.
    Position p;
    p.row = std::int16_t(row);
    return info.getCellX(p, -1);
}

bool sameCell(const Position& a, const Position& b)
{
    return a.channel == b.channel && a.column == b.column && a.row == b.row && a.subrow == b.subrow;
}

} // namespace

// ---- characters onto the cell surface ----------------------------------------------------------

void PelornPatternUI_X::drawText()
{
    // drawnText records what the surface shows, and only characters that differ from it are
    // painted. The two must stay in step: whoever replaces the surface has to clear drawnText as
    // well, as draw does.
    IDrawContext* surface = surfaces[0];
    if (!surface || !text || !drawnText || !pattern) return;
    const PelornEditInfo& info = *editInfo;
    const Metrics m(info);
    const int W = m.W, H = m.H, M = m.M, G = m.G;

    // fill and font follow the colours set on the surface, so that setFill can skip calls that
    // change nothing. Any new code that sets a colour here must go through them.
    ColourRGB fill = Theme::palette[12], font = Theme::palette[11];
    surface->setFillColour(fill);
    surface->setFontColour(font);
    surface->setFont(info.fontInfo.name, info.fontInfo.size, info.fontInfo.style);

    // The surface's top shows the channel origin's first line: another origin makes every
    // character new.
    const int firstLine = bandLine(channelOrigin(info, channelCount));
    if (firstLine != drawnFirstLine) {
        drawnFirstLine = firstLine;
        drawnText->clear();
    }
    // The division rounds up so that a line cut off by the lower edge is drawn too: with bottom
    // 100 and H 16, seven lines are covered, firstLine to firstLine + 6.
    const int bottom = std::min(rect.bottom - rect.top + info.channelHeight(0), surface->height());
    const int lastLine = std::min(text->rows - 1, firstLine + (bottom + H - 1) / H - 1);
    const int slots = std::min(patternLength(pattern) + builtSubrowSlots, text->columns / kSlot);
    // Characters outside this window are not compared. They stay different from drawnText and are
    // painted once scrolling brings them in.
    const int firstSlot = std::max(info.scroll.x, 0);
    const int lastSlot = std::min(info.scroll.x + info.visibleX + 1 + builtSubrowSlots, slots - 1);

    auto setFill = [&](ColourRGB c) {
        if (!(c == fill)) fill = c, surface->setFillColour(c);
    };

    for (int s = firstSlot; s <= lastSlot; ++s) {
        for (int k = 0; k < kSlot; ++k) {
            const int i = s * kSlot + k;
            const int x = i * (W + G);
            for (int L = firstLine; L <= lastLine; ++L) {
                const Text::Line& now = text->lines[L];
                const Text::Line& was = drawnText->lines[L];
                const std::uint8_t c = now.chars[i];
                const ColourRGB fg = now.colours[i], bg = now.backgrounds[i];
                if (c == was.chars[i] && fg == was.colours[i] && now.attributes[i] == was.attributes[i] &&
                    bg == was.backgrounds[i])
                    continue;
                was.chars[i] = c;
                was.colours[i] = fg;
                was.attributes[i] = now.attributes[i];
                was.backgrounds[i] = bg;
                const int y = (L - firstLine) * H;
                const Rect cell{x, y, x + W + G, y + H};
                // Bit 8 is a bar: the cell goes black and the colour is filled in M below its top
                // and above its bottom. With bit 1 a thinner core follows. For H 16 and M 2 the
                // bar covers y + 2 to y + 14 and the core y + 4 to y + 12.
                if (isFlagGlyph(c) && (c & 8)) {
                    setFill(COLOUR_BLACK);
                    surface->fillRect(cell);
                    setFill(fg);
                    surface->fillRect(Rect{x, y + M, x + W, y + H - M});
                    if (c & 1) {
                        setFill(Theme::palette[11]);
                        surface->fillRect(Rect{x, y + 2 * M, x + W, y + H - 2 * M});
                    }
                } else if (isFlagGlyph(c)) {
                    // Without bit 8 the shapes add up on the background: bit 4 fills a block that
                    // stops M short of the right edge, and bit 16 draws the dash over it.
                    setFill(bg);
                    surface->fillRect(cell);
                    if (c & 4) {
                        setFill(fg);
                        surface->fillRect(Rect{x, y, x + W + G - M, y + H});
                    }
                    if (c & 16) {
                        if (!(font == Theme::palette[11]))
                            font = Theme::palette[11], surface->setFontColour(font);
                        const char dash[2] = {char(kHeld), 0};
                        surface->drawString(dash, cell, false, 1);
                    }
                } else {
                    // The background is filled for blanks too, since it is what wipes out the
                    // character drawn there before. The glyph copy covers only W, so the gap G
                    // keeps the background.
                    setFill(bg);
                    surface->fillRect(cell);
                    // The grid font is proportional: a character is centred in its own cell,
                    // drawn once per character and colours and copied from then on.
                    if (c != ' ' && c != 0)
                        if (IDrawContext* glyph = glyphCell(*surface, c, fg, bg))
                            glyph->copyFrom(surface, Rect{x, y, x + W, y + H}, Point{0, 0});
                }
            }
        }
    }
}

// ---- the grid ----------------------------------------------------------------------------------

void PelornPatternUI_X::draw(IDrawContext& ctx, Rect r)
{
    if (!pattern) return;
    PelornEditInfo& info = *editInfo;
    const Metrics m(info);
    const int W = m.W, H = m.H, M = m.M, G = m.G;
    const int length = patternLength(pattern);

    // The surface holds every slot, so that scrolling in time only moves the copied source.
    IDrawContext*& surface = surfaces[0];
    const int width = (W + G) * Text::kColumns_X;
    // A new surface gets one channel's height to spare, and an old one is kept while it still
    // covers the view. A 400 high view with 48 high channels makes 448: growth to 440 keeps it,
    // growth to 460 makes a new one of 508.
    int height = r.height() + info.channelHeight(0);
    if (surface && surface->height() >= r.height()) height = surface->height();
    if (!surface || surface->width() != width || surface->height() != height) {
        delete surface;
        surface = new VSTDrawContext(&ctx, width, std::max(height, 1), Theme::palette[0]);
        // The new surface holds none of the old characters, so the record of them is dropped and
        // drawText paints them again.
        if (drawnText) drawnText->clear();
    }

    Position end;
    end.channel = kChannels;
    const int yEnd = info.getCellY(end, -1) + r.top;
    // Has to come before the copy further down, which would otherwise show the characters of the
    // pass before.
    drawText();

    // Screen x of the first slot's left edge and of the last slot's right edge. With W 8, scroll
    // 10, 64 rows, 3 subrow slots and r.left 0 they are -320 and 1824.
    const int x0 = -kSlot * W * info.scroll.x + r.left;
    const int xEnd = kSlot * W * (length + builtSubrowSlots - info.scroll.x) + r.left;
    ctx.setFillColour(Theme::palette[0]);
    // Paints what the cells will not cover: left of row 0 when the scroll is negative, right of
    // the last row, and below the last band.
    if (x0 > r.left) ctx.fillRect(Rect{r.left, r.top, std::min(x0, r.right), r.bottom});
    if (xEnd < r.right) ctx.fillRect(Rect{std::max(xEnd, r.left), r.top, r.right, r.bottom});
    if (xEnd >= x0 && yEnd < r.bottom) ctx.fillRect(Rect{x0, std::max(yEnd, r.top), xEnd, r.bottom});

    // The group lines run on across the whole width, past the pattern's ends.
    int y = r.top;
    // Drawn before the cells are copied, so that within the pattern the copy covers these lines
    // and they remain visible only beyond its ends.
    for (int c = channelOrigin(info, channelCount);
         c < std::min(channelCount, int(kChannels)) && y + H - M < r.bottom; ++c) {
        if (isMaster(channels, c)) {
            const ColourRGB colour = channelColour(channels, c);
            ctx.setFillColour(mutedGroup(channels, c) ? Cell_Y::dim(colour) : colour);
            ctx.fillRect(Rect{r.left, y + M, r.right, y + H - M});
        }
        y += info.channelHeight(c);
    }

    // The first header's image stands for all of them: while it is missing, the header of each
    // master is built.
    if (!headers[0].surface)
        for (int c = 0; c < channelCount && c < kChannels; ++c)
            if (isMaster(channels, c)) buildHeader(&ctx, c);

    Rect cells{std::max({x0, r.left, 0}), std::max(r.top, 0), std::min(xEnd, r.right),
               std::min(yEnd, r.bottom)};
    // The source point undoes the scroll: with x0 at -320 and the copy starting at 0, pixels are
    // taken from 320 on. Vertically no scroll is added, because the surface already starts at the
    // origin channel.
    if (cells.right > cells.left && cells.bottom > cells.top)
        surface->copyFrom(&ctx, cells, Point{cells.left - x0, cells.top - r.top});

    drawAnnotations(ctx, r);

    if (info.selection.active) {
        // Works on a copy, so that check changes only what is drawn and not the user's selection.
        // The copy's active flag is tested again afterwards because check may change it.
        PelornSelection s = info.selection;
        s.check();
        const int c0 = std::max<int>(s.start.channel, info.scroll.y);
        const int c1 = std::min<int>(s.end.channel, info.scroll.y + info.visibleY);
        const int r0 = std::max<int>(s.start.row, info.scroll.x);
        const int r1 = std::min<int>(s.end.row, info.scroll.x + info.visibleX);
        if (s.active && c0 <= c1 && r0 <= r1) {
            Position a;
            a.row = std::int16_t(r0);
            Position b;
            // The rectangle ends where the next row and the next channel begin, which takes in the
            // whole of the last selected ones.
            b.row = std::int16_t(r1 + 1);
            ctx.setFillColour(withAlpha(Theme::palette[4], 0x80));
            ctx.fillRect(Rect{info.getCellX(a, -1) + r.left, bandTop(info, c0) + r.top + M,
                              info.getCellX(b, -1) + r.left, bandTop(info, c1 + 1) + r.top});
        }
    }
    drawMouseRect(ctx, r);
}

// Copies the grid in up to two runs with a gap after the cursor row for its subrows. With 32 pixel
// slots, cursor row 2, 4 subrows and no scroll, source 0 to 96 is copied in place, 96 to 192 is
// the gap given to the callback, and source 96 onward lands at 192. Outside subrow mode it is one
// plain copy.
void PelornPatternUI_X::copyWithGaps(IDrawContext& src, IDrawContext& dst, Rect& r, const Point& offset,
                                     GapCallback callback)
{
    PelornEditInfo& info = *editInfo;
    if (!info.subrowMode || !pattern) {
        copyWithBuffer(src, dst, r, offset);
        return;
    }
    const int slot = kSlot * std::max(info.charWidth, 1);
    const int n = std::clamp(info.getCursorResolution(pattern->index), 1, PelornEditInfo::kSubrows);
    const int length = patternLength(pattern);
    int from = offset.x, to = r.left, done = r.left, sourceStart = offset.x;
    int row = std::max(info.scroll.x, 0);
    for (; row < length && to < r.right; ++row) {
        // from walks the source and to the target. They advance together until the gap, which
        // moves only to.
        from += slot;
        to += slot;
        if (row != info.cursor.row) continue;
        src.copyFrom(&dst, Rect{done, r.top, std::min(to, r.right), r.bottom}, Point{sourceStart, offset.y});
        const Rect gap{to, r.top, to + (n - 1) * slot, r.bottom};
        to += (n - 1) * slot;
        if (callback && n >= 2) callback(*this, dst, gap, row);
        // The second run starts behind the gap on the target but right after the cursor row on the
        // source.
        done = to;
        sourceStart = from;
    }
    // Copies what is left. If the cursor row was not met, done and sourceStart still hold their
    // first values and this is the only copy.
    if (to > done)
        src.copyFrom(&dst, Rect{done, r.top, std::min(to, r.right), r.bottom}, Point{sourceStart, offset.y});
    // r belongs to the caller, who gets back the right edge actually reached.
    r.right = std::min(to, r.right);
    // The row after the last copied one starts a subrow-0 slot like every other row.
    info.lineList.push_back({std::int16_t(row), 0, to - r.left});
}

// ---- annotations -------------------------------------------------------------------------------

void PelornPatternUI_X::drawAnnotations(IDrawContext& ctx, Rect r)
{
    if (!pattern || pattern->annotations.empty()) {
        // Both ways out reset the font, so the caller finds the same state whether or not there
        // were annotations.
        ctx.resetFont();
        return;
    }
    const PelornEditInfo& info = *editInfo;
    const Metrics m(info);
    const int W = m.W, H = m.H, M = m.M, G = m.G;
    const int length = patternLength(pattern);
    for (const Annotation& a : pattern->annotations) {
        // Corners come from song files: inverted or outside the pattern, nothing is drawn.
        if (a.start.channel > a.end.channel || a.start.row > a.end.row || a.start.channel < 0 ||
            a.end.channel >= kChannels || a.start.row < 0 || a.end.row >= length)
            continue;
        // The typing mark appears only on the annotation whose start matches the cursor in
        // channel, column, row and subrow.
        const bool editing = annotationEdit && sameCell(a.start, info.cursor);
        std::string label = a.text;
        if (editing) label += '_';
        // Set before measuring, because the measured width decides both the label's box and where
        // the value goes.
        ctx.setFont("Arial", H - 2 * M, 1);
        Rect measured{0, 0, 0, 0};
        ctx.measureString(label.c_str(), measured, 0);

        Position start;
        start.row = a.start.row;
        Position after;
        after.row = std::int16_t(a.end.row + 1);
        const int x1 = info.getCellX(start, -1) + r.left;
        // When the start channel is scrolled off the top, the label moves down to the first
        // visible channel instead of vanishing.
        const int c1 = std::max<int>(info.scroll.y, a.start.channel);
        const int y1 = bandTop(info, c1) + r.top;
        const int x2 = info.getCellX(after, -1) + r.left;
        // An annotation that reaches the last channel has no band below it to end at, so it runs
        // to the bottom of the view.
        const int y2 = a.end.channel + 1 >= kChannels ? r.bottom : bandTop(info, a.end.channel + 1) + r.top;
        if (!(x1 < r.right && x2 - r.left > 0 && y1 < r.bottom && r.top < y2)) continue;

        ColourRGB colour = a.colour;
        if (_global) {
            // Same key layout as the error records with the column left out, so an error in any
            // field of the start cell turns the annotation red.
            const std::uint32_t key = std::uint32_t(a.start.row) << 24 | std::uint32_t(a.start.channel) << 8;
            Formula::PelornErrors::Record record;
            for (std::uint32_t i = 0; i < _global->errors.size(); ++i)
                if (_global->errors.copy(i, record) && (record.key & 0xFF00FF00u) == key) {
                    colour = COLOUR_RED;
                    break;
                }
        }
        ctx.setLineColour(colour);
        ctx.setFillColour(COLOUR_BLACK);
        // The black rectangle is larger by M on each side than the coloured one drawn over it,
        // which leaves an outline.
        ctx.fillRect(Rect{x1, y1, x1 + W + G, y2 + M});
        ctx.setFillColour(colour);
        ctx.fillRect(Rect{x1 + M, y1 + M, x1 + W + G - M, y2});

        // The box spans the label or the annotated rows, whichever reaches further, plus one
        // character while editing. With x1 100, M 2, a 50 wide label and x2 132 it ends at 154, or
        // at 162 when editing with W 8.
        const int right = std::max(x1 + 2 * M + measured.width(), x2) + (annotationEdit ? W : 0);
        ctx.setFillColour(COLOUR_BLACK);
        ctx.fillRect(Rect{x1 + W + G, y1, right + M, y1 + H});
        ctx.setFillColour(colour);
        ctx.fillRect(Rect{x1 + M, y1 + M, right, y1 + H - M}, Rounded{M / 2, 15, COLOUR_BLACK});
        ctx.setFontColour(COLOUR_BLACK);
        const Rect textBox{x1 + M + M / 2, y1 + M - M / 4, right + M / 2, y1 + H - M - M / 4};
        ctx.drawString(label.c_str(), textBox, false, 8);
        // NaN and infinite values are not shown; the label then stands alone.
        if (std::isfinite(a.value)) {
            char value[32];
            std::snprintf(value, sizeof value, " : %-3g", a.value);
            ctx.setFont("Arial", H - 1, 0);
            const int x = textBox.left + measured.width();
            ctx.drawString(value, Rect{x, textBox.top, x + 8 * W, textBox.bottom}, false, 8);
            ctx.setFont("Arial", H - 2 * M, 1);
        }
    }
    ctx.resetFont();
}

// ---- headers ----------------------------------------------------------------------------------

void PelornPatternUI_X::buildHeader(IDrawContext* ctx, int c)
{
    // Only masters have images. The other channels of a group show slices of their master's, cut
    // out by drawHeaders.
    if (c < 0 || c >= kChannels || !isMaster(channels, c)) return;
    const PelornEditInfo& info = *editInfo;
    const Metrics m(info);
    const int H = m.H, M = m.M;
    Point offset;
    getPatternOffset(offset, 0, true);
    const int width = std::max(offset.x, 1);
    // Keeps the group inside the channel range: a polyphony of 5 on the last channel but one
    // counts as 2.
    const int polyphony = channels ? std::clamp(int(channels[c].polyphony), 1, kChannels - c) : 1;
    int height = 0;
    for (int k = c; k < c + polyphony; ++k)
        height += info.channelHeight(k);
    height = std::max(height, 1);

    Header& h = headers[c];
    h.dirty = false;
    // The normal and the muted face are both kept ready, so muting only changes which one is
    // copied. They are reallocated only when missing or of another size.
    for (IDrawContext** image : {&h.surface, &h.muted})
        if (!*image || (*image)->width() != width || (*image)->height() != height) {
            delete *image;
            *image = new VSTDrawContext(ctx, width, height, Theme::palette[9]);
        }
    // The group's cells are written again in full with the new header.
    setDirty(true, c, -1, kAppearance);

    const ColourRGB k = channelColour(channels, c);
    const ColourRGB k1 = Cell_Y::dim(k), k2 = Cell_Y::dim(k1);
    const Rect face{M, M, width, height};
    const Rounded corners{M / 2, 13, Theme::palette[9]};
    h.surface->clear(Theme::palette[9]);
    h.muted->clear(Theme::palette[9]);
    h.surface->fillRect(face, Gradient{k, k1, COLOUR_TRANSPARENT, 0}, corners);
    h.muted->setFillColour(k1);
    h.muted->fillRect(face, corners);

    const int instrument = channels ? channels[c].instrument : 0;
    for (const bool muted : {false, true}) {
        IDrawContext* image = muted ? h.muted : h.surface;
        image->setFont("Arial", H, 1);
        image->setFontColour(muted ? COLOUR_BLACK : COLOUR_WHITE);
        char number[16];
        for (int i = 1; i <= polyphony; ++i) {
            // Channels are numbered from 1: for c = 4 and polyphony 3 the lines read 05, 06 and
            // 07. They start on the second line of the image, leaving the first one free.
            std::snprintf(number, sizeof number, "%.2d", c + i);
            image->drawString(number, Rect{0, i * H, width, (i + 1) * H}, false, 1);
        }
        // Instrument 0 means none, so the list index is one lower than the number.
        if (instrument != 0 && module) {
            const PelornInstrument& named = module->instruments.at(instrument - 1);
            // The label may fill its array without a closing zero, so the length is limited to the
            // array's size.
            const std::string label(named.label, strnlen(named.label, sizeof named.label));
            image->setFontColour(withAlpha(k2, k.alpha()));
            image->drawString(label.c_str(), Rect{0, (polyphony + 1) * H, width, (polyphony + 2) * H}, false,
                              1);
        }
    }
}

void PelornPatternUI_X::drawHeaders(IDrawContext* ctx, Point p, int channel)
{
    if (!ctx) return;
    const PelornEditInfo& info = *editInfo;
    const Metrics m(info);
    ctx->setFillColour(COLOUR_BLACK);
    int y = p.y;
    const int first = channelOrigin(info, channelCount);
    const int last = std::min({first + info.visibleY + 1, int(channelCount), int(kChannels)});
    for (int c = first; c < last; ++c) {
        const int master = masterOf(channels, c);
        const int band = info.channelHeight(c);
        Header& h = headers[master];
        // Headers are built on demand, also for a master that is itself scrolled off the top while
        // its slaves are visible.
        if (h.dirty || !h.surface || !h.muted) buildHeader(ctx, master);
        if ((channel == -1 || channel == c) && h.surface && h.muted) {
            // Finds this channel's slice in the group's image: with master 4 and 48 pixel bands,
            // channel 6 starts at 96.
            int from = 0;
            for (int k = master; k < c; ++k)
                from += info.channelHeight(k);
            IDrawContext* image = mutedGroup(channels, c) ? h.muted : h.surface;
            image->copyFrom(ctx, Rect{0, y, p.x, y + band}, Point{0, from});
            ctx->setFillColour(COLOUR_BLACK);
            // The strip beside the header is blacked out, except for the first line of a master's
            // band, which is left as it was.
            ctx->fillRect(Rect{p.x, y + (master == c ? m.H : 0), p.x + Control::font.margin, y + band});
        }
        // Advances for channels that were not drawn as well, or a call for a single channel would
        // put it in the wrong place.
        y += band;
    }
    if (channel == -1 && y < ctx->height()) {
        ctx->setFillColour(COLOUR_BLACK);
        ctx->fillRect(Rect{0, y, p.x, ctx->height()});
    }
}

// ---- cursor and mask ---------------------------------------------------------------------------

Point PelornPatternUI_X::drawCursor(IDrawContext* ctx, const Position& pos, ColourRGB colour)
{
    const PelornEditInfo& info = *editInfo;
    const Metrics m(info);
    Point offset;
    getPatternOffset(offset, 3, false);
    const CColumnSet& set = info.columns[std::clamp(int(pos.channel), 0, kChannels - 1)];
    // Read as signed: a stored 255 becomes -1, the place on the band's first line that is not a
    // field.
    const int column = std::int8_t(pos.column);
    const CColumnSet::StopPosition stop = set.position(std::max(column, 0), info.panningMode != 0);
    const int d = stop.x;
    const int x = slotX(info, pos.row, info.subrowMode ? pos.subrow : 0) + offset.x +
                  (d == 0 ? 0 : (d - 1) * m.W + m.W + m.G);
    const int y = bandTop(info, pos.channel) + offset.y + stop.line * m.H;
    const Position& cursor = info.cursor;
    // The position is returned even when nothing is drawn, so a null context serves to ask for it.
    // Visibility is tested on the edit cursor, not on pos.
    if (!ctx || cursor.channel < info.scroll.y || cursor.channel > info.scroll.y + info.visibleY ||
        cursor.row < info.scroll.x || cursor.row > info.scroll.x + info.visibleX)
        return Point{x, y};
    ctx->setFillColour(colour);
    // Inverts the text colour and forces its lowest byte to 255: 0x20E040FF becomes 0xDF1FBFFF.
    ctx->setFontColour(ColourRGB(~Theme::palette[11].value | 0xFF));
    if (column < 0) {
        ctx->fillRect(Rect{x + m.M, y, x - m.M + m.W + m.G, y + m.H});
        return Point{x, y};
    }
    if (info.selection.dragging || annotationEdit) return Point{x, y};
    ctx->fillRect(Rect{x, y, x + m.W, y + m.H});
    // The fill has just covered the character, so it is drawn again from the text that buildText
    // wrote. Codes below 32 are shape bits there and become a space.
    const Point at = info.getTextPosition(&pos, true);
    if (text && text->contains(at.x, at.y)) {
        const std::uint8_t held = text->at(at.x, at.y).chars[0];
        const char c[2] = {held >= 32 ? char(held) : ' ', 0};
        ctx->setFont(info.fontInfo.name, info.fontInfo.size, info.fontInfo.style);
        ctx->drawString(c, Rect{x, y, x + m.W, y + m.H}, false, 1);
    }
    return Point{x, y};
}

void PelornPatternUI_X::drawMask(IDrawContext* ctx, Point p)
{
    const PelornEditInfo& info = *editInfo;
    if (!ctx || !info.showMask) return;
    const Metrics m(info);
    const int channel = std::clamp(int(info.cursor.channel), 0, kChannels - 1);
    const CColumnSet& set = info.columns[channel];
    // A cursor in front of the first field uses stop 0, which keeps the index into sameType valid.
    const int stop = std::clamp(int(std::int8_t(info.cursor.column)), 0, CColumnSet::kStops - 1);
    const int stopKind = set.stopType(stop);
    const int top = p.y + bandTop(info, channel);
    ctx->setLineWidth(1);
    for (int i = 0; i < CColumnSet::kColumns; ++i) {
        const int kind = set.columns[i];
        // Kinds from COLUMN_TYPES up are skipped because kind indexes entryMask below.
        if (kind == COLUMN_END || kind >= COLUMN_TYPES) continue;
        const bool flagged = info.entryMask[kind] != 0;
        // Each field's mark sits beside its own line of the band.
        const int y = top - 1 + i * m.H;
        // One pixel shorter than a line, so that neighbouring marks stay apart: with top 100 and H
        // 16, the mark for i = 2 spans 131 to 146 and the next starts at 147.
        const Rect mark{p.x - 4, y, p.x - 2, y + m.H - 1};
        if (flagged) {
            ctx->setFillColour(COLOUR_GREY);
            ctx->fillRect(mark);
        }
        // White is painted over the grey. Among the fields sameType links to the cursor's stop,
        // the cursor's own kind turns white even when unflagged, the others only when flagged.
        if (set.sameType[stop][i][1] && (kind == stopKind || flagged)) {
            ctx->setFillColour(COLOUR_WHITE);
            ctx->fillRect(mark);
        }
    }
}

} // namespace Qx
