// What the vertical grid draws around its cells: channel headers (one image per channel group,
// normal and muted), the cursor and its masks, and annotations with their labels placed in
// free space near their start cells.
#include "engine/Global.h"
#include "model/PelornModule.h"
#include "pattern/Cell.h"
#include "pattern/GridGeometry_Y.h"
#include "pattern/PelornPatternUI.h"
#include "ui/TextBox.h"
#include "ui/VSTDrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Qx {

using namespace GridY;

namespace {

// Counted in bytes and including the number prefix: "01:" leaves 14 bytes for the name, "01-04:"
// leaves 11.
constexpr std::size_t kHeaderText = 17;

// Anything that can't be read counts as empty: no pattern, a channel out of range, a row the track
// doesn't hold, or a subrow that isn't found. The label placement below relies on this to treat
// such cells as free space.
bool emptyRow(PelornPattern* pattern, int channel, int row, int subrow)
{
    if (!pattern || channel < 0 || channel >= PelornEditInfo::kChannels) return true;
    // The fit tests see a missing track as an empty one, as the track list's index makes it.
    const PelornTrack& track = pattern->tracks[channel];
    const PelornRow* cell = track.cell(row);
    if (!cell) return true;
    // Subrow 0 is the row's own cell, so only higher numbers need a lookup, which may find
    // nothing.
    const PelornSubrow* s = subrow == 0 ? cell : cell->findSubrow(subrow);
    return !s || s->isEmpty(false);
}

// The column counts too, so an annotation is taken as being edited only while the cursor stands on
// its exact start column, not just somewhere in its cell.
bool sameCell(const Position& a, const Position& b)
{
    return a.channel == b.channel && a.column == b.column && a.row == b.row && a.subrow == b.subrow;
}

} // namespace

// ---- headers ---------------------------------------------------------------------------------

void PelornPatternUI_Y::getHeaderText(int c, std::string& out)
{
    // Cleared before the range check, so a channel out of range leaves an empty string rather than
    // the caller's old text.
    out.clear();
    if (c < 0 || c >= kChannels) return;
    const Channel* ch = channels ? &channels[c] : nullptr;
    // Names are UTF-8: a byte that is no UTF-8 shows as the replacement mark, as in every list.
    const std::string name =
        ch ? utf8Valid(std::string(ch->name, strnlen(ch->name, sizeof ch->name))) : std::string();
    // Without a channel array every channel reads as a single voice with no name, giving just
    // "01:" and so on.
    const int polyphony = ch ? ch->polyphony : 1;
    char buffer[64];
    // Numbers are 1-based, and a group shows its whole span: c = 2 with a polyphony of 4 gives
    // "03-06:" before the name.
    if (polyphony < 2)
        std::snprintf(buffer, sizeof buffer, "%.2d:%s", c + 1, name.c_str());
    else
        std::snprintf(buffer, sizeof buffer, "%.2d-%.2d:%s", c + 1, c + polyphony, name.c_str());
    out = buffer;
    // utf8Prefix picks the cut, so a multi-byte character at the limit is not split. Spaces are
    // stripped only afterwards, because the cut itself can leave one at the end.
    if (out.size() > kHeaderText) out.resize(utf8Prefix(out, kHeaderText));
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
}

// Renders the header of a whole channel group into two images, normal and muted, which drawHeaders
// then copies from in slices. Only a group's master has images; for another channel the call
// returns without touching anything, so callers must pass the master.
void PelornPatternUI_Y::buildHeader(IDrawContext* ctx, int c)
{
    if (c < 0 || c >= kChannels || !isMaster(channels, c)) return;
    const PelornEditInfo& info = *editInfo;
    const Metrics m(info);
    const int W = m.W, H = m.H, M = m.M, G = m.G;
    // The upper limit keeps the width loop below inside the channel table: a master two channels
    // before the end with a polyphony of 4 counts as 2.
    const int polyphony = channels ? std::clamp(int(channels[c].polyphony), 1, kChannels - c) : 1;
    int width = 0;
    for (int k = c; k < c + polyphony; ++k)
        width += info.channelWidth(k);
    // A group whose channels all have zero width still gets an image one pixel wide.
    width = std::max(width, 1);
    const int height = H + 2 * M;
    Header& h = headers[c];
    h.dirty = false;
    // The header owns both images. They are kept while the size matches and replaced when a change
    // of font or column widths alters it; a null pointer may be deleted, so the first build takes
    // the same path.
    for (IDrawContext** image : {&h.surface, &h.muted})
        if (!*image || (*image)->width() != width || (*image)->height() != height) {
            delete *image;
            *image = new VSTDrawContext(ctx, width, height, COLOUR_TRANSPARENT);
        }
    std::string label;
    getHeaderText(c, label);
    const ColourRGB colour = channelColour(channels, c);
    // Both states are painted in one go, so muting or unmuting a group only changes which image is
    // copied and needs no rebuild.
    for (const bool muted : {false, true}) {
        IDrawContext* image = muted ? h.muted : h.surface;
        image->clear(Theme::palette[0]);
        image->setFont("Arial", H, 1);
        image->setFontColour(muted ? COLOUR_BLACK : COLOUR_WHITE);
        image->setFillColour(muted ? Cell_Y::dim(colour) : colour);
        image->fillRect(Rect{M, 0, width, H + M}, Rounded{M / 2, 7, Theme::palette[0]});
        // A stub below the tab, as wide as the marker column less M on both sides, leads the
        // header's colour down into the first character column. It reuses the fill colour set for
        // the tab.
        image->fillRect(Rect{M, H, W - M + G, H + 2 * M});
        image->drawString(label.c_str(), Rect{M, 0, width, H + M}, false, 9);
    }
}

// Draws the headers in the strip directly above p, the corner where the cells begin. A channel of
// -1 draws all visible ones and clears the rest of the strip; any other value redraws just that
// channel, though the loop still walks the ones before it to find its x.
void PelornPatternUI_Y::drawHeaders(IDrawContext* ctx, Point p, int channel)
{
    if (!ctx) return;
    const PelornEditInfo& info = *editInfo;
    const Metrics m(info);
    const int top = p.y - m.H - 2 * m.M;
    const int height = m.H + 2 * m.M;
    int x = p.x;
    // Within the grid's own area: the docked help lies beside it.
    const int right = rect.right > rect.left ? std::min(rect.right, ctx->width()) : ctx->width();
    const int first = std::max(info.scroll.x, 0);
    // One channel more than visibleX is included, for a column cut off by the right edge. The list
    // also ends at the song's channel count and at the size of the table.
    const int last = std::min({first + info.visibleX + 1, channelCount, kChannels});
    for (int c = first; c < last && x < right; ++c) {
        const int master = masterOf(channels, c);
        Header& h = headers[master];
        // Images are built on first use or once marked dirty, so a group that is never scrolled
        // into view costs nothing.
        if (h.dirty || !h.surface || !h.muted) buildHeader(ctx, master);
        const int width = info.channelWidth(c);
        if ((channel == -1 || channel == c) && h.surface && h.muted) {
            // Each channel shows its own slice of the group image. With a master at channel 2 and
            // channels 100 pixels wide, channel 4 copies from x = 200, so a group scrolled half
            // out of view still shows the right part of its label.
            int from = 0;
            for (int k = master; k < c; ++k)
                from += info.channelWidth(k);
            IDrawContext* image = mutedGroup(channels, c) ? h.muted : h.surface;
            image->copyFrom(ctx, Rect{x, top, std::min(x + width, right), top + height}, Point{from, 0});
        }
        // Advanced even for channels that are skipped, since the next one's position depends on
        // it.
        x += width;
    }
    if (channel == -1 && x < right) {
        ctx->setFillColour(Theme::palette[0]);
        ctx->fillRect(Rect{x, top, right, top + height});
    }
}

// ---- cursor and masks ------------------------------------------------------------------------

namespace {

bool cursorVisible(const PelornEditInfo& info, const Position& p)
{
    return p.channel >= info.scroll.x && p.channel <= info.scroll.x + info.visibleX &&
           p.row >= info.scroll.y && p.row <= info.scroll.y + info.visibleY;
}

// Pixel start of a character of a cell: the first is W + G wide.
int charX(int n, const Metrics& m)
{
    // The extra G shifts everything after the first character: with W = 8 and G = 2, characters 0,
    // 1 and 2 start at 0, 10 and 18.
    return n == 0 ? 0 : n * m.W + m.G;
}

} // namespace

// Paints the cursor block in the given colour, puts the covered character back on top, and returns
// the block's pixel corner. A zero point comes back when there is no context, the position is
// scrolled away or no lines are laid out.
Point PelornPatternUI_Y::drawCursor(IDrawContext* ctx, const Position& pos, ColourRGB colour)
{
    const PelornEditInfo& info = *editInfo;
    if (!ctx || !cursorVisible(info, pos)) return Point{};
    const Metrics m(info);
    Point offset;
    getPatternOffset(offset, 3, false);
    const CColumnSet& set = info.columns[std::clamp(int(pos.channel), 0, kChannels - 1)];
    // The cast makes a stored 255 read as -1. Negative columns stand for the marker column at the
    // cell's left edge, which has no stop in the column set, so n stays 0 for them.
    const int column = std::int8_t(pos.column);
    const int n = column < 0 ? 0 : set.position(column, info.panningMode != 0).x;
    const int x = info.getCellX(pos, -1) + offset.x + charX(n, m);
    // lineY needs at least one laid-out line to give a usable position.
    if (info.lineList.empty()) return Point{};
    const int y = lineY(info.lineList, pos.row, pos.subrow) + offset.y;
    ctx->setFillColour(colour);
    // The inverse of a palette colour, with the low byte, the alpha, forced to 255 because the
    // inversion would otherwise turn an opaque colour transparent.
    ctx->setFontColour(ColourRGB(~Theme::palette[11].value | 0xFF));
    // In the marker column the cursor is a bar inset by M on both sides, with no character to
    // redraw.
    if (column < 0) {
        ctx->fillRect(Rect{x + m.M, y, x - m.M + m.W, y + m.H});
        return Point{x, y};
    }
    // While a selection is dragged or an annotation is typed the block is left out, but the caller
    // still gets its position.
    if (info.selection.dragging || annotationEdit) return Point{x, y};
    ctx->fillRect(Rect{x, y, x + m.W, y + m.H});
    const Point at = info.getTextPosition(&pos, true);
    // The block has just covered the character, so it is read back from the text grid and drawn
    // again in the contrasting colour. Codes below 32 have no glyph and become a space.
    if (text && text->contains(at.x, at.y)) {
        const std::uint8_t held = text->at(at.x, at.y).chars[0];
        const char c[2] = {held >= 32 ? char(held) : ' ', 0};
        ctx->setFont(info.fontInfo.name, info.fontInfo.size, info.fontInfo.style);
        ctx->drawString(c, Rect{x, y, x + m.W, y + m.H}, false, 1);
    }
    return Point{x, y};
}

// Highlights, on the cursor's row, the characters that belong to the same column as the cursor.
// From stop 0 the highlight also takes in each stop whose type is flagged in entryMask, whatever
// its column.
void PelornPatternUI_Y::drawCursorMask(IDrawContext* ctx)
{
    const PelornEditInfo& info = *editInfo;
    const Position& cursor = info.cursor;
    if (!ctx || !cursorVisible(info, cursor)) return;
    const Metrics m(info);
    Point offset;
    getPatternOffset(offset, 3, false);
    const CColumnSet& set = info.columns[std::clamp(int(cursor.channel), 0, kChannels - 1)];
    const bool panning = info.panningMode != 0;
    const int own = std::int8_t(cursor.column);
    // Rules out the marker column and stale column numbers before own is used as an index into
    // stopColumn.
    if (own < 0 || own >= set.stopCount) return;
    const int cellX = info.getCellX(cursor, -1) + offset.x;
    const int y = lineY(info.lineList, cursor.row, cursor.subrow) + offset.y;
    // The cell's characters in the character grid (its subrow lines follow the cursor row).
    Point start = info.getTextPosition(&cursor, false);
    // After this shift start.x + n addresses the same character in the text grid that cellX +
    // charX(n, m) addresses in pixels.
    start.x -= set.position(0, panning).x;
    ctx->setFont(info.fontInfo.name, info.fontInfo.size, info.fontInfo.style);
    for (int s = 0; s < set.stopCount; ++s) {
        const bool flagged = info.entryMask[std::clamp(set.stopType(s), 0, COLUMN_TYPES - 1)] != 0;
        if (!(set.stopColumn[s] == set.stopColumn[own] || (own == 0 && flagged))) continue;
        const int n = set.position(s, panning).x;
        const int x = cellX + charX(n, m);
        // The first character's box includes the gap G after it, so no unpainted strip remains
        // between it and the second.
        const int w = n == 0 ? m.W + m.G : m.W;
        ctx->setFillColour(COLOUR_WHITE);
        ctx->fillRect(Rect{x, y, x + w, y + m.H});
        if (text && text->contains(start.x + n, start.y)) {
            const std::uint8_t held = text->at(start.x + n, start.y).chars[0];
            const char c[2] = {held >= 32 ? char(held) : ' ', 0};
            ctx->setFontColour(Theme::palette[9]);
            ctx->drawString(c, Rect{x, y, x + m.W, y + m.H}, false, 1);
        }
    }
}

// Draws a row of small bars above the cells, one per flagged stop of the cursor's channel, as a
// reminder of what entryMask holds.
void PelornPatternUI_Y::drawMask(IDrawContext* ctx, Point p)
{
    const PelornEditInfo& info = *editInfo;
    const Position& cursor = info.cursor;
    if (!ctx || !info.showMask || !cursorVisible(info, cursor)) return;
    const Metrics m(info);
    const CColumnSet& set = info.columns[std::clamp(int(cursor.channel), 0, kChannels - 1)];
    const bool panning = info.panningMode != 0;
    const int own = std::int8_t(cursor.column);
    // With M = 4 the bars start 6 pixels above p.y and are 2 high, ending 4 pixels above the
    // cells. The height is at least 1, so they remain visible when M is very small.
    const int y = p.y - (m.M + m.M / 2);
    const int cellX = p.x + info.getCellX(cursor, -1);
    for (int s = 0; s < set.stopCount; ++s) {
        const bool flagged = info.entryMask[std::clamp(set.stopType(s), 0, COLUMN_TYPES - 1)] != 0;
        const int n = set.position(s, panning).x;
        const Rect bar{cellX + charX(n, m), y, cellX + charX(n, m) + m.W, y + std::max(m.M / 2, 1)};
        if (flagged) {
            ctx->setFillColour(COLOUR_GREY);
            ctx->fillRect(bar);
        }
        // The range test on own comes first because the marker column gives a negative index.
        const bool inColumn = own >= 0 && own < set.stopCount && set.stopColumn[s] == set.stopColumn[own];
        // White goes over the grey. The cursor's own stop is white even when not flagged; other
        // stops of its column only when they are.
        if (inColumn && (s == own || flagged)) {
            ctx->setFillColour(COLOUR_WHITE);
            ctx->fillRect(bar);
        }
    }
}

// ---- annotations -----------------------------------------------------------------------------

int PelornPatternUI_Y::annotationFits(const Annotation& a, const Position& pos, int width)
{
    const PelornEditInfo& info = *editInfo;
    const Metrics m(info);
    int free = 0;
    const PelornTrack* track = pattern ? pattern->tracks.get(pos.channel) : nullptr;
    const PelornRow* cell = track ? track->cell(pos.row) : nullptr;
    // A row-data cell is measured by its own content; otherwise the free characters are counted
    // across the channels up to the annotation's last one.
    if (cell && cell->type() == ICell::RowData) {
        bool fits = false;
        free = (calcRowSpace(pos.channel, static_cast<const PelornRowData&>(*cell), &fits) - 1) * m.W + m.G +
               m.W;
    } else {
        const int n = calcRowSpace(pos.channel, a.end.channel, pos.row, nullptr);
        // n characters take n * W + G pixels, so 5 characters with W = 8 and G = 2 give 42, less
        // the font margin. Zero is handled apart, or G would be reported as space.
        free = n == 0 ? 0 : (n - 1) * m.W + m.G + m.W - Control::font.margin;
    }
    // The label being typed keeps its place even when the text outgrows the space. This test has
    // to precede the next one, which keeps other labels from covering the cell under the cursor.
    if (annotationEdit && sameCell(pos, info.cursor)) return free;
    if (sameCell(pos, info.cursor)) return 0;
    // One character and a gap must remain beside the text: a label 30 pixels wide needs 40 with W
    // = 8 and G = 2.
    return free < width + m.W + m.G ? 0 : free;
}

// Tests the line directly above pos, which may be a subrow of the previous row, so it is looked up
// in the list of laid-out lines rather than computed as row - 1.
int PelornPatternUI_Y::annotationFitsAbove(const Annotation& a, const Position& pos, int width)
{
    const PelornEditInfo& info = *editInfo;
    // Above the first visible row there is no line to write on.
    if (pos.row == info.scroll.y) return 0;
    // Row 0 gets this far only when the view starts at another row, such as -1. No pattern row
    // lies above it, so nothing can be in the way and the annotation's full width is returned
    // without comparing it to the label.
    if (pos.row == 0) {
        Position from;
        from.channel = a.start.channel;
        Position to;
        to.channel = std::int16_t(a.end.channel + 1);
        return info.getCellX(to, -1) - info.getCellX(from, -1);
    }
    const auto& lines = info.lineList;
    std::size_t i = 0;
    while (i < lines.size() && !(lines[i].row == pos.row && lines[i].subrow == pos.subrow))
        ++i;
    // Covers both the first line, with nothing above it, and a position that isn't laid out.
    if (i == 0 || i >= lines.size()) return 0;
    const PelornScreenPositionY& above = lines[i - 1];
    if (!emptyRow(pattern, pos.channel, above.row, above.subrow)) return 0;
    Position cell;
    cell.channel = pos.channel;
    cell.row = above.row;
    cell.subrow = above.subrow;
    return annotationFits(a, cell, width);
}

int PelornPatternUI_Y::annotationFitsLeft(const Annotation& a, const Position& pos, int width)
{
    // The left neighbour must exist and be visible; with scroll.x equal to the channel it is
    // scrolled out.
    if (pos.channel < 1 || editInfo->scroll.x >= pos.channel) return 0;
    if (!emptyRow(pattern, pos.channel - 1, pos.row, 0)) return 0;
    Position cell;
    cell.channel = std::int16_t(pos.channel - 1);
    cell.row = pos.row;
    return annotationFits(a, cell, width);
}

// Draws for each annotation a bar along its rows and, where room is found, a label box. Several
// rows: above the start first. Then in the start cell, above it, and finally in the channel to the
// left. When all fail, only the bar shows.
void PelornPatternUI_Y::drawAnnotations(IDrawContext& ctx, Rect r)
{
    if (!pattern || pattern->annotations.empty()) {
        ctx.resetFont();
        return;
    }
    const PelornEditInfo& info = *editInfo;
    const Metrics m(info);
    const int W = m.W, H = m.H, M = m.M, G = m.G;
    const bool light = lightTheme();
    const int length = std::clamp(pattern->length(), 0, kRows);

    for (const Annotation& a : pattern->annotations) {
        // Corners come from song files: inverted or outside the pattern, nothing is drawn.
        if (a.start.channel > a.end.channel || a.start.row > a.end.row || a.start.channel < 0 ||
            a.end.channel >= kChannels || a.start.row < 0 || a.end.row >= length)
            continue;
        const bool editing = annotationEdit && sameCell(a.start, info.cursor);
        std::string label = a.text;
        // An underscore serves as the text caret and is measured with the label, so the box has
        // room for it.
        if (editing) label += '_';
        // Set again for each annotation, because drawing a value at the end of the loop switches
        // to another style, and the measurement depends on the font.
        ctx.setFont("Arial", H - 1, 1);
        Rect measured{0, 0, 0, 0};
        ctx.measureString(label.c_str(), measured, 0);
        const int tw = measured.width();

        Position leftCell;
        // An annotation that starts left of the view is drawn from the first visible channel on.
        leftCell.channel = std::int16_t(std::max<int>(info.scroll.x, a.start.channel));
        Position after;
        after.channel = std::int16_t(a.end.channel + 1);
        const int left = info.getCellX(leftCell, -1) + M + r.left;
        const int right = info.getCellX(after, -1) + r.left;
        const int topLine = lineY(info.lineList, a.start.row, a.start.subrow);
        if (topLine == -1 && info.lineList.empty()) continue;
        const int top = topLine + r.top;
        int bottom = 0;
        // When the end row isn't among the laid-out lines, the bar runs to the bottom of the area,
        // provided its start lies at or below y = 0; otherwise the annotation is skipped.
        if (lineBottom(info.lineList, a.end.row, a.end.subrow, bottom))
            bottom += r.top;
        else if (top >= 0)
            bottom = r.bottom;
        else
            continue;
        if (left >= r.right || right <= r.left || top >= r.bottom || bottom <= r.top) continue;

        ColourRGB colour = a.colour;
        if (_global) {
            // Packs the start cell into the form of the error keys, one byte each: row, subrow,
            // channel, column from the top. The mask keeps only row and channel, so row 2 in
            // channel 3 compares as 0x02000300 and an error in any column or subrow there turns
            // the annotation red.
            const std::uint32_t key = std::uint32_t(a.start.column) + std::uint32_t(a.start.channel) * 256 +
                                      std::uint32_t(a.start.subrow) * 65536 +
                                      std::uint32_t(a.start.row) * 16777216;
            Formula::PelornErrors::Record record;
            for (std::uint32_t i = 0; i < _global->errors.size(); ++i)
                if (_global->errors.copy(i, record) && (record.key & 0xFF00FF00u) == (key & 0xFF00FF00u)) {
                    colour = COLOUR_RED;
                    break;
                }
        }

        // The label's anchor is the start cell pulled into the visible range, so a long annotation
        // keeps its label while its start is scrolled away.
        Position at = a.start;
        at.channel = std::int16_t(std::clamp<int>(at.channel, info.scroll.x, info.scroll.x + info.visibleX));
        at.row = std::int16_t(std::clamp<int>(at.row, info.scroll.y, info.scroll.y + info.visibleY));
        const int atY = lineY(info.lineList, at.row, at.subrow) + r.top;
        Position atCell;
        atCell.channel = at.channel;
        const int atX = info.getCellX(atCell, -1) + M + r.left;

        Rect box{0, 0, 0, 0};
        bool placed = false, clearAbove = false, fillLine = false;
        if (a.start.row < a.end.row) {
            if (annotationFitsAbove(a, at, tw) > 0) {
                box = Rect{atX, atY - H, atX + tw + M, atY};
                placed = clearAbove = true;
            }
        }
        if (!placed) {
            int space = annotationFits(a, at, tw);
            if (space > 0) {
                static const char* const kWord =
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_0123456789";
                const bool single = sameCell(a.start, a.end) ||
                                    (a.start.channel == a.end.channel && a.start.row == a.end.row);
                // True when the text consists only of letters, digits and underscores; an empty
                // text passes too.
                const bool word = std::strspn(a.text.c_str(), kWord) == a.text.size();
                bool groupEnd = false;
                const int chars = calcRowSpace(at.channel, a.end.channel, &groupEnd);
                // A finished one-word label on a single cell whose free space equals the full
                // count gives up M + 2 * (W + G) pixels at the right, 24 with M = 4, W = 8 and G =
                // 2.
                if (single && !editing && word && space == (chars - 1) * W + G + W) space -= M + 2 * (W + G);
                // In the cell the box fills the free space instead of hugging the text. The lower
                // limit atX prevents an inverted rectangle when little space is left.
                box = Rect{atX, atY, std::max(atX, left + space - M), atY + H};
                placed = true;
            }
        }
        // Mainly for single-row annotations, which skipped the earlier test above. The light theme
        // then colours the whole line across the annotation, the dark one clears a strip.
        if (!placed && annotationFitsAbove(a, at, tw) > 0) {
            box = Rect{atX, atY - H, atX + tw + M, atY};
            placed = true;
            clearAbove = !light;
            fillLine = light;
        }
        if (!placed && at.channel >= 1 && at.channel > info.scroll.x && annotationFitsLeft(a, at, tw) > 0) {
            Position leftOf;
            leftOf.channel = std::int16_t(at.channel - 1);
            const int lx = info.getCellX(leftOf, -1) + M + r.left;
            box = Rect{lx, atY, lx + tw + M, atY + H};
            placed = true;
        }

        // The bar along the annotation's rows in its first visible channel's marker column.
        const int firstChannel = leftCell.channel;
        // A first visible channel that is a later voice of a group gets no bar.
        if (isMaster(channels, firstChannel)) {
            Position fc;
            fc.channel = std::int16_t(firstChannel);
            const int x = info.getCellX(fc, -1) + r.left;
            const int barTop = std::max(top, r.top);
            if (light) {
                // The light theme puts a darker bar beneath, one pixel wider on both sides, which
                // shows as an outline. It has to be painted first.
                ctx.setFillColour(scale(colour, 0.6));
                ctx.fillRect(Rect{x + M - 1, barTop, x - M + W + G + 1, bottom});
            }
            ctx.setFillColour(colour);
            ctx.fillRect(Rect{x + M, barTop, x - M + W + G, bottom});
        }
        // Tested after the bar, so an annotation without room for its label still marks its rows.
        if (!placed) continue;

        if (clearAbove) {
            ctx.setFillColour(Theme::palette[0]);
            ctx.fillRect(Rect{box.left, box.top, box.right, box.top + std::max(M / 2, 1)});
        }
        if (fillLine) {
            ctx.setFillColour(colour);
            ctx.fillRect(Rect{left - M, box.top, right, box.bottom});
        }
        // The text sits in the whole box, a little right and up; the light theme frames the box.
        const Rect textBox{box.left + M / 2, box.top - M / 2, box.right + M, box.bottom};
        if (light) {
            box.right += M;
            // The frame takes whichever fill colour was set last, palette[0] after clearAbove, so
            // the order of these steps matters. The box is then shrunk by M / 2 on all sides and
            // filled with the annotation's colour.
            ctx.fillRect(box);
            box = Rect{box.left + M / 2, box.top + M / 2, box.right - M / 2, box.bottom - M / 2};
        }
        ctx.setFillColour(colour);
        ctx.fillRect(box);
        ctx.setFontColour(COLOUR_BLACK);
        ctx.drawString(label.c_str(), textBox, false, 0);
        // NaN or infinity means there is no value to show. A value of 2.5 is written as " : 2.5"
        // just right of the box, in the plain style.
        if (std::isfinite(a.value)) {
            char value[32];
            std::snprintf(value, sizeof value, " : %-3g", a.value);
            ctx.setFont("Arial", H - 1, 0);
            ctx.drawString(value, Rect{box.right, box.top - M / 2, box.right + 8 * W, box.bottom - M / 2},
                           false, 0);
        }
    }
    ctx.resetFont();
}

} // namespace Qx
