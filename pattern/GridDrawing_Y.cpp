// The vertical grid's drawing: the character grid built from the pattern where cells changed,
// drawn incrementally onto a cached cell surface, then copied to the screen with the channel
// strips, annotations and the selection over it.
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "pattern/Cell.h"
#include "pattern/GridGeometry_Y.h"
#include "pattern/GridRecords.h"
#include "pattern/PelornPatternUI.h"
#include "ui/VSTDrawContext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Qx {

using namespace GridY;

namespace {

// The low byte of an error's key is its column index, which EXPRESSION2MASK turns into the bits of
// the fields to mark. A column outside the table gives 0, so such an error marks nothing and the
// table is not read past its end.
std::uint32_t errorFields(std::uint32_t key)
{
    const int column = int(key & 0xFF);
    return column < Formula::COLUMN_COUNT ? Formula::EXPRESSION2MASK[column] : 0;
}

// Codes 1 to 31 carry drawing flags instead of a character; drawText() tests their bits 1, 2 and 4
// to paint a strip. Code 0 is excluded and counts as a blank. The answer decides the layout too: a
// flag glyph is W + G pixels wide, any other character W.
bool isFlagGlyph(std::uint8_t c)
{
    return c < 32 && (c & 0x1F) != 0;
}

} // namespace

// ---- building the character grid -------------------------------------------------------------

void PelornPatternUI_Y::buildText()
{
    // A pass walks the visible channels row by row, consumes the pending bits in `dirty` and
    // leaves its result in `text`, `lineList` and `builtLines`. drawText() later compares `text`
    // with what it drew last, so a change shows only once this pass has run.
    if (!pattern) return;
    makeText(Text::kColumns_Y, Text::kRows_Y);
    PelornEditInfo& info = *editInfo;
    Cell_Y writer(&info, module, pattern);
    info.lineList.clear();

    // A single channel ignores the horizontal scroll, so it is built even when scroll.x is not 0.
    const int first = channelCount == 1 ? 0 : std::max(info.scroll.x, 0);
    if (info.visibleX < 0 || first >= channelCount) return;
    const int H = info.rowPixels();
    const int length = std::clamp(pattern->length(), 0, kRows);
    const bool light = lightTheme();

    // The cursor row's subrow lines move the rows below: a new place or count rebuilds them all.
    const int subrowLines = info.subrowMode && pattern ? info.getCursorResolution(pattern->index) - 1 : 0;
    // The row itself is the first line of its resolution, so a resolution of 4 adds 3 lines.
    // Without extra lines the row is -1, which no r in the loop below can equal.
    const int subrowRow = subrowLines > 0 ? info.cursor.row : -1;
    if (subrowRow != builtSubrowRow || subrowLines != builtSubrowLines) {
        builtSubrowRow = subrowRow;
        builtSubrowLines = subrowLines;
        markAll(kAllBits);
    }

    // The error list's cells, read once per pass.
    struct ErrorCell
    {
        // The key keeps row and channel but not the column, which has become field bits. Several
        // errors of one cell therefore share a key, and their bits are joined when the cell is
        // built.
        std::uint32_t key;
        std::uint32_t bits;
    };
    ErrorCell errorCells[Formula::PelornErrors::kRecords];
    int errorCount = 0;
    if (_global) {
        // An entry that copy() cannot deliver is skipped. errorCount then stays behind i, so the
        // array has no gaps.
        Formula::PelornErrors::Record record;
        for (std::uint32_t i = 0; i < _global->errors.size() && errorCount < Formula::PelornErrors::kRecords;
             ++i)
            if (_global->errors.copy(i, record))
                errorCells[errorCount++] = {record.key & 0xFF00FF00u, errorFields(record.key)};
    }

    // Text columns count from channel 0, not from the first visible channel, so the widths of the
    // channels scrolled off are added first. drawText() sums the same widths to find its starting
    // column.
    int x = 0;
    for (int c = 0; c < first; ++c)
        x += info.columns[c].cellWidth;
    // Line positions are relative to the top of the visible area, and rows above it get negative
    // ones. With scroll.y 3 and H 12, row 0 lies at -36 and row 3 at 0.
    int y = -(info.scroll.y * H);
    int lines = 0;
    // One channel more than visibleX is built, for the one that may show in part at the right
    // edge.
    const int last = std::min({first + info.visibleX + 1, channelCount, kChannels});
    for (int c = first; c < last; ++c) {
        const CColumnSet& set = info.columns[c];
        const int width = set.cellWidth;
        if (x + width > text->columns) break;
        // In a channel group the pitch comes from the channel's own track, while instrument,
        // volume and effect come from the master's. A channel outside a group is its own master,
        // and both pointers then name the same track.
        const int master = masterOf(channels, c);
        const PelornTrack* own = pattern->tracks.get(c);
        const PelornTrack* lead = pattern->tracks.get(master);

        const bool muted = mutedGroup(channels, c);
        // Muting dims colours without changing a cell, so the field comparison in take() would not
        // notice it. The last built state is kept per channel, and a change marks the whole
        // channel.
        if (std::uint8_t(muted) != cachedMuted[c]) {
            cachedMuted[c] = std::uint8_t(muted);
            setDirty(true, c, -1, kAllBits);
            // The light theme draws a group master's strip over the next channel's first cell.
            if (light && c + 1 < kChannels) setDirty(true, c + 1, -1, kAllBits);
        }
        // The cache is made when a channel is first built. It has kRows entries, and `length` is
        // clamped to kRows, so r stays inside it.
        if (!cached[c]) cached[c] = std::make_unique<CachedCell[]>(kRows);
        CachedCell* cache = cached[c].get();
        const Channel& record = GridRecords::channel(channels, c);

        int line = 0;
        for (int r = 0; r < length && line < text->rows; ++r, ++line) {
            std::uint32_t& word = dirty[c][r];
            std::uint32_t errors = 0;
            // The same layout as an error's key with the column left out: the row in the top byte,
            // the channel in bits 8 to 15.
            const std::uint32_t key = std::uint32_t(r) << 24 | std::uint32_t(c) << 8;
            for (int e = 0; e < errorCount; ++e)
                if (errorCells[e].key == key) errors |= errorCells[e].bits;

            const PelornRow& row = GridRecords::row(own, r);
            const PelornRow& lead_row = master == c ? row : GridRecords::row(lead, r);
            Text::ColumnIterator it(*text, x, line);
            ColourRGB back = background.colours[c][r];
            if (muted) back = Cell_Y::dim(back);
            // Backgrounds are written on each pass, whether the cell is dirty or not. That costs
            // no drawing, because drawText() skips characters whose background is the same as
            // before.
            std::fill(it.backgrounds, it.backgrounds + width, back);

            if (row.type() == ICell::RowData) {
                if (word) {
                    // A data row shows one number in place of the fields. It gets 10 characters
                    // when the master channel has an instrument, otherwise 13, and starts at
                    // character 1 so that the first one keeps its content. The width in the format
                    // pads on the left: 0.5 becomes ten blanks and "0.5". A longer number is cut
                    // at n.
                    const bool instrument = channels && channels[master].instrument != 0;
                    char number[32];
                    std::snprintf(number, sizeof number, instrument ? "%10.10g" : "%13.13g",
                                  static_cast<const PelornRowData&>(row).value);
                    const int n = std::min<int>(instrument ? 10 : 13, width - 1);
                    const ColourRGB fg = muted ? Cell_Y::dim(Theme::palette[11]) : Theme::palette[11];
                    for (int k = 0; k < n; ++k) {
                        it.chars[1 + k] = std::uint8_t(number[k] ? number[k] : ' ');
                        it.colours[1 + k] = fg;
                        it.attributes[1 + k] = Text::kNoData;
                    }
                }
            } else {
                CachedCell& was = cache[r];
                const std::uint32_t before = word;
                // take() adds a bit for each shown field that differs from the cache. `before`
                // keeps the bits that were pending earlier, for passing on to the row below.
                word = was.take(set, row, lead_row, word);
                // The bar under a note follows the row above: rows below rebuild.
                if ((word & 1) && r + 1 <= kRows) dirty[c][r + 1] |= before | 1;
                // A member of a group shows its master's fields, so formulas in the master's cell
                // count as well.
                const std::uint32_t formula =
                    formulaFields(row) | (master == c ? 0 : formulaFields(lead_row));
                const std::uint32_t referenced = _global ? _global->referencedMask[c][r] : 0;
                if ((formula | referenced) != was.mask) {
                    // The exclusive or picks the fields whose mark appeared or vanished, since
                    // both need new characters. From mask 5 to mask 6 it yields 3, and the field
                    // common to both is left alone.
                    word |= (formula | referenced) ^ was.mask;
                    was.mask = formula | referenced;
                }
                // The whole cell is rebuilt when the sign for extra subrows has to appear or go.
                // The value 2, left by an expanded row below, also counts as shown, so a row
                // without extras is rebuilt in full on the next pass.
                const bool extras = row.carriesExtras();
                if (extras != (was.subrows != 0) || (word & kAppearance)) {
                    was.subrows = extras ? 1 : 0;
                    word |= kAllBits;
                    if (r + 1 <= kRows) dirty[c][r + 1] |= kAllBits;
                }
                writer.setMasks(formula, referenced);
                writer.groupFields = master == c ? nullptr : &lead_row;
                Characters at = it;
                writer.build(at, it, row, record, set, int(word), nullptr);
                writer.errors(errors, it, set);
            }
            // Rows lie at the same height in all channels, so the first visible channel alone
            // fills the line list. Letting others add to it would repeat the rows and break the
            // ascending order that lineY() and lineBottom() rely on.
            if (c == first) {
                info.lineList.push_back({std::int16_t(r), 0, y});
                y += H;
            }

            if (r == subrowRow) {
                const ColourRGB subBack = scale(back, 0.75);
                for (int k = 1; k <= subrowLines && line + 1 < text->rows; ++k) {
                    ++line;
                    // Each expanded line is put together in a temporary subrow: the data part from
                    // the group's master, then the pitch from the channel itself, or -1 for no
                    // note. The assignment through the base leaves the index k in place. Steps
                    // without a stored subrow are drawn from the temporary's initial fields.
                    PelornSubrow sub(k);
                    const PelornSubrow* ownSub = row.findSubrow(k);
                    const PelornSubrow* leadSub = lead_row.findSubrow(k);
                    if (leadSub) static_cast<PelornSubrowData&>(sub) = *leadSub;
                    sub.pitch = ownSub ? ownSub->pitch : std::int16_t(-1);
                    Text::ColumnIterator sit(*text, x, line);
                    std::fill(sit.backgrounds, sit.backgrounds + width, subBack);
                    // The temporary already holds the master's fields, so no group row is passed
                    // on. The mask left from the row itself is cleared as well, or the row's marks
                    // would carry over to its subrow lines.
                    writer.unionMask = 0;
                    writer.groupFields = nullptr;
                    Characters at = sit;
                    writer.build(at, sit, row, record, set, kAllBits, &sub);
                    cache[r].subrows = 2;
                    if (c == first) {
                        info.lineList.push_back({std::int16_t(r), std::int16_t(k), y});
                        y += H;
                    }
                }
            }
            // The cell's bits are used up. Bits set on the row below stay, and this loop reaches
            // that row next.
            word = 0;
        }
        lines = std::max(lines, line);
        x += width;
    }
    // The longest channel counts. drawText() stops at this number, and draw() sizes the surface
    // and places the lower edge by it.
    builtLines = lines;
}

// Brings the cache up to date and returns `word` with a bit for each changed field: 1 note, 2
// instrument, 4 volume, panning and depth, 8 effect letter, 16 effect parameter. A bit that is
// already set forces its field to be copied anew. Fields whose column is not in the set are not
// compared, so a change in a hidden field causes no rebuild.
std::uint32_t PelornPatternUI_Y::CachedCell::take(const CColumnSet& set, const PelornRow& row,
                                                  const PelornRow& lead, std::uint32_t word)
{
    // A row also has a method named type(), so the effect letter has to be read through the data
    // base.
    const PelornSubrowData& fields = lead;
    for (int k = 0; k < CColumnSet::kColumns && set.columns[k]; ++k) {
        switch (set.columns[k]) {
        case COLUMN_NOTE:
            if (row.pitch != pitch || (word & 1)) {
                pitch = row.pitch;
                word |= 1;
            }
            break;
        case COLUMN_INSTRUMENT:
        case COLUMN_INSTRUMENT_CODE:
            if (lead.instrument.number != instrument || (word & 2)) {
                instrument = lead.instrument.number;
                word |= 2;
            }
            break;
        case COLUMN_VOLUME:
            // The three values share the volume column's bit, so a change in any of them rebuilds
            // that column.
            if (lead.volume != volume || lead.panning != panning || lead.depth != depth || (word & 4)) {
                volume = lead.volume;
                panning = lead.panning;
                depth = lead.depth;
                word |= 4;
            }
            break;
        case COLUMN_EFFECT:
            if (fields.type != type || (word & 8)) {
                type = fields.type;
                word |= 8;
            }
            if (lead.parameter[0] != parameter[0] || lead.parameter[1] != parameter[1] || (word & 16)) {
                parameter[0] = lead.parameter[0];
                parameter[1] = lead.parameter[1];
                word |= 16;
            }
            break;
        default:
            break;
        }
    }
    return word;
}

// ---- drawing the characters -------------------------------------------------------------------

IDrawContext* PelornPatternUI::glyphCell(IDrawContext& like, std::uint8_t c, ColourRGB fg, ColourRGB bg)
{
    const PelornEditInfo& info = *editInfo;
    const int W = std::max(info.charWidth, 1), H = info.rowPixels();
    // A cached picture holds for one cell size and one font, so a change of either drops them all.
    // The size test runs before adding, so the map holds at most kGlyphCells + 1 pictures and is
    // then started afresh.
    if (W != glyphWidth || H != glyphHeight || glyphs.size() > kGlyphCells ||
        std::strncmp(info.fontInfo.name, glyphFont, sizeof glyphFont) != 0 ||
        info.fontInfo.size != glyphSize) {
        glyphs.clear();
        glyphWidth = W;
        glyphHeight = H;
        glyphSize = info.fontInfo.size;
        std::memcpy(glyphFont, info.fontInfo.name, sizeof glyphFont);
    }
    // Both colours are painted into the picture, so they belong to the key beside the character.
    const GlyphKey key{fg.value, bg.value, c};
    auto found = glyphs.find(key);
    if (found != glyphs.end()) return found->second.get();
    auto cell = std::make_unique<VSTDrawContext>(&like, W, H, bg);
    cell->setFont(info.fontInfo.name, info.fontInfo.size, info.fontInfo.style);
    cell->setFontColour(fg);
    const char glyph[2] = {char(c), 0};
    cell->drawString(glyph, Rect{0, 0, W, H}, false, 1);
    // The map owns the picture. The next call may clear the map, so the pointer must be used
    // before then, as drawText() does by copying at once.
    return glyphs.emplace(key, std::move(cell)).first->second.get();
}

void PelornPatternUI::noteDrawn(const Rect& r)
{
    // After the limit below is reached nothing more is collected, and `drewMuch` stands in for the
    // list.
    if (drewMuch) return;
    // A line drawn over the same span as the one above it extends its area.
    if (!drawnAreas.empty()) {
        // Only the newest area is tried. With lines of height 12, {0, 0, 80, 12} followed by {0,
        // 12, 80, 24} becomes {0, 0, 80, 24}, so a block of equally wide lines takes a single
        // entry.
        Rect& last = drawnAreas.back();
        if (last.left == r.left && last.right == r.right && last.bottom == r.top) {
            last.bottom = r.bottom;
            return;
        }
    }
    constexpr size_t kMostAreas = 128;
    if (drawnAreas.size() >= kMostAreas) {
        drewMuch = true;
        drawnAreas.clear();
        return;
    }
    drawnAreas.push_back(r);
}

void PelornPatternUI_Y::drawText()
{
    IDrawContext* surface = surfaces[0];
    if (!surface || !text || !drawnText) return;
    const PelornEditInfo& info = *editInfo;
    const Metrics m(info);
    const int W = m.W, H = m.H, M = m.M, G = m.G;
    const bool light = lightTheme();

    int firstColumn = 0;
    for (int c = 0; c < std::max(info.scroll.x, 0) && c < kChannels; ++c)
        firstColumn += info.columns[c].cellWidth;
    // The surface's x 0 shows the first visible channel: another one makes every character new.
    if (firstColumn != drawnFirstColumn) {
        drawnFirstColumn = firstColumn;
        drawnText->clear();
    }
    // The surface reaches one channel width beyond the view, so a channel cut by the right edge is
    // drawn too.
    const int limit = info.channelWidth(0) + rect.right;
    const int firstLine = std::max(info.scroll.y, 0);
    const int lastLine = std::min(info.scroll.y + info.visibleY + 1, builtLines - 1);

    // Thousands of small cells: written as pixels, not as a cairo call each.
    PixelWriter pixels(surface);
    for (int L = firstLine; L <= lastLine && L < text->rows; ++L) {
        // Each line has a fixed place on the surface regardless of the vertical scroll, which
        // draw() applies when it copies.
        const int y = L * H;
        const Text::Line& now = text->lines[L];
        const Text::Line& was = drawnText->lines[L];
        int x = 0;
        // The span of the line drawn anew.
        int from = limit, to = 0;
        for (int i = firstColumn; i < text->columns && x < limit;) {
            const bool same = now.chars[i] == was.chars[i] && now.colours[i] == was.colours[i] &&
                              now.attributes[i] == was.attributes[i] &&
                              now.backgrounds[i] == was.backgrounds[i];
            const std::uint8_t ch = now.chars[i];
            if (same) {
                // Skipped characters still move x by their own width, otherwise everything to
                // their right would be drawn in the wrong place.
                x += isFlagGlyph(ch) ? W + G : W;
                ++i;
                continue;
            }
            auto take = [&](int k) {
                was.chars[k] = now.chars[k];
                was.colours[k] = now.colours[k];
                was.attributes[k] = now.attributes[k];
                was.backgrounds[k] = now.backgrounds[k];
            };
            from = std::min(from, x);
            if (isFlagGlyph(ch)) {
                take(i);
                const ColourRGB bg = now.backgrounds[i], fg = now.colours[i];
                // In the light theme the first M pixels of a strip cell belong to the character
                // before it, whose background is drawn into them further down. Filling them here
                // would paint over that.
                if (light && (ch & 4))
                    pixels.fill(Rect{x + M, y, x + W, y + H}, bg);
                else
                    pixels.fill(Rect{x, y, x + W, y + H}, (ch & 2) ? Theme::palette[0] : bg);
                // Bit 4 paints the strip and bit 1 a narrower, brighter bar inside it, so the
                // order matters. With W 8, G 4 and M 2 the strip covers x + 2 to x + 10 and the
                // bar x + 3 to x + 9.
                if (ch & 4) pixels.fill(Rect{x + M, y, x - M + W + G, y + H}, fg);
                if (ch & 1) {
                    const int m15 = M + M / 2;
                    pixels.fill(Rect{x + m15, y, x - m15 + W + G, y + H}, scale(fg, 1.5));
                }
                x += W + G;
                to = std::max(to, x);
                ++i;
                continue;
            }
            const ColourRGB fg = now.colours[i], bg = now.backgrounds[i];
            int n = 1;
            // The run takes in following characters of the same two colours, changed or not, so
            // that one fill serves them all. It stops before a flag glyph, which has another
            // width, and at the limit.
            while (i + n < text->columns && !isFlagGlyph(now.chars[i + n]) && now.colours[i + n] == fg &&
                   now.backgrounds[i + n] == bg && x + n * W < limit)
                ++n;
            for (int k = 0; k < n; ++k)
                take(i + k);
            // The grid font is proportional: each character is centred in its own cell, copied
            // from a cell drawn once per character and colours.
            pixels.fill(Rect{x, y, x + n * W, y + H}, bg);
            for (int k = 0; k < n; ++k) {
                const std::uint8_t c = now.chars[i + k];
                if (c == ' ' || c == 0) continue;
                if (IDrawContext* cell = glyphCell(*surface, c, fg, bg))
                    pixels.copy(cell, Point{x + k * W, y});
            }
            if (light && i + n < text->columns && isFlagGlyph(now.chars[i + n]) && (now.chars[i + n] & 4))
                pixels.fill(Rect{x + n * W, y, x + n * W + M, y + H}, bg);
            x += n * W;
            // The extra M covers the pixels that the light theme may have filled in the following
            // strip cell.
            to = std::max(to, x + M);
            i += n;
        }
        if (to > from) noteDrawn(Rect{from, y, to, y + H});
    }
}

// ---- drawing the grid --------------------------------------------------------------------------

Rect PelornPatternUI_Y::fillAroundRows(IDrawContext& ctx, const Rect& r, int length, int rowHeight) const
{
    const PelornEditInfo& info = *editInfo;
    Position edge;
    // The position one past the last channel gives the right edge of the whole grid.
    edge.channel = kChannels;
    const int right = info.getCellX(edge, -1) + r.left;
    // A negative scroll pushes the rows down: with scroll.y -2 and a row height of 12, `top` lies
    // 24 pixels below r.top and the space between is filled. The returned rectangle is not clipped
    // to r, so the caller has to do that.
    const int top = -info.scroll.y * rowHeight + r.top;
    const int bottom = (std::max(builtLines, length) - info.scroll.y) * rowHeight + r.top;
    ctx.setFillColour(Theme::palette[0]);
    if (top > r.top) ctx.fillRect(Rect{r.left, r.top, r.right, std::min(top, r.bottom)});
    if (bottom < r.bottom) ctx.fillRect(Rect{r.left, std::max(bottom, r.top), r.right, r.bottom});
    if (right < r.right) ctx.fillRect(Rect{std::max(right, r.left), r.top, r.right, r.bottom});
    return Rect{r.left, top, right, bottom};
}

void PelornPatternUI_Y::draw(IDrawContext& ctx, Rect r)
{
    if (!pattern) return;
    PelornEditInfo& info = *editInfo;
    const Metrics m(info);
    const int W = m.W, H = m.H, M = m.M;
    const bool light = lightTheme();
    const int length = std::clamp(pattern->length(), 0, kRows);

    // The cell surface spans every line of the pattern, so that scrolling only copies; it
    // grows in steps of 64 lines, a new one being cleared whole.
    int width = r.width() + info.channelWidth(0);
    IDrawContext*& surface = surfaces[0];
    // A surface that is wide enough is kept at its own width, so narrowing the view does not cause
    // a new one.
    if (surface && surface->width() >= r.width()) width = surface->width();
    const int lines = std::max({length, builtLines, 1});
    // Rounded up to whole steps of 64 lines: 64 lines stay 64, and 65 become 128.
    int height = (lines + 63) / 64 * 64 * H;
    if (surface && (surfaceLineHeight == H || surfaceLineHeight == 0) && surface->height() >= lines * H)
        height = surface->height();
    if (!surface || surface->width() != width || surface->height() != height) {
        delete surface;
        surfaceLineHeight = H;
        surface = new VSTDrawContext(&ctx, std::max(width, 1), height, Theme::palette[0]);
        // A new surface is blank, so the record of what was drawn on the old one must go, or
        // unchanged characters would be skipped and stay missing.
        if (drawnText) drawnText->clear();
    }
    if (!headers[0].surface)
        for (int c = 0; c < channelCount && c < kChannels; ++c)
            if (isMaster(channels, c)) buildHeader(&ctx, c);

    drawText();

    const Rect rows = fillAroundRows(ctx, r, length, H);
    const int top = rows.top, right = rows.right, bottom = rows.bottom;

    // The group masters' strips continue above and below the rows.
    const int cursorChannel = std::clamp(int(info.cursor.channel), 0, kChannels - 1);
    if (info.columns[cursorChannel].columns[0] == COLUMN_MARKER) {
        int x = r.left;
        // The strips run over the full height of r. The cells are copied afterwards and cover the
        // part beside the rows, which leaves the strips visible above and below.
        for (int c = std::max(info.scroll.x, 0); c < kChannels && x < r.right; ++c) {
            if (isMaster(channels, c)) {
                const ColourRGB colour = channelColour(channels, c);
                ctx.setFillColour(mutedGroup(channels, c) ? Cell_Y::dim(colour) : colour);
                ctx.fillRect(Rect{x + M, r.top, x - M + W, r.bottom});
            }
            x += info.channelWidth(c);
        }
    }

    const int destTop = std::max(top, r.top);
    const Rect cells{r.left, destTop, std::min(right, r.right), std::min(bottom, r.bottom)};
    // The source starts at the scrolled line: with scroll.y 5 and H 12 the copy begins at 60. With
    // scroll.y -2, destTop lies 24 lower, and 24 - 24 gives 0.
    if (cells.right > cells.left && cells.bottom > cells.top)
        surface->copyFrom(&ctx, cells, Point{0, destTop - r.top + info.scroll.y * H});

    drawAnnotations(ctx, r);

    if (info.selection.active) {
        // check() works on a copy, so drawing leaves the stored selection as it is.
        PelornSelection s = info.selection;
        s.check();
        const int c0 = std::max<int>(s.start.channel, info.scroll.x);
        const int c1 = std::min<int>(s.end.channel, info.scroll.x + info.visibleX);
        const int r0 = std::max<int>(s.start.row, info.scroll.y);
        const int r1 = std::min<int>(s.end.row, info.scroll.y + info.visibleY);
        if (s.active && c0 <= c1 && r0 <= r1) {
            Position a;
            a.channel = std::int16_t(c0);
            Position b;
            // The right edge is the left edge of the channel after the last selected one.
            b.channel = std::int16_t(c1 + 1);
            const int x0 = info.getCellX(a, -1) + r.left + (channelCount == 1 ? 0 : M);
            const int x1 = info.getCellX(b, -1) + r.left + (light ? M : 0);
            // Subrow ends count only on the expanded cursor row, and only if that row is the
            // selection's real start or end. An end clipped by the view takes its whole row, with
            // kRows standing for beyond the last subrow.
            const bool cursorRow0 = info.subrowMode && r0 == info.cursor.row;
            const bool cursorRow1 = info.subrowMode && r1 == info.cursor.row;
            const int y0 = lineY(info.lineList, r0, cursorRow0 && r0 == s.start.row ? s.start.subrow : 0);
            int y1 = 0;
            if (y0 >= 0 &&
                lineBottom(info.lineList, r1, cursorRow1 && r1 == s.end.row ? s.end.subrow : kRows, y1)) {
                ctx.setFillColour(withAlpha(Theme::palette[4], 0x80));
                ctx.fillRect(Rect{x0, y0 + r.top, x1, y1 + r.top});
            }
        }
    }
}

void PelornPatternUI_Y::copyWithGaps(IDrawContext& src, IDrawContext& dst, Rect& r, const Point& offset,
                                     GapCallback callback)
{
    // Copies a strip that has one step per row beside the grid, and leaves room where the cursor
    // row is expanded. Without subrow mode there is no gap and a plain copy does.
    const PelornEditInfo& info = *editInfo;
    if (!info.subrowMode || !pattern) {
        copyWithBuffer(src, dst, r, offset);
        return;
    }
    const int H = info.rowPixels();
    const int n = info.getCursorResolution(pattern->index);
    const int length = std::clamp(pattern->length(), 0, kRows);
    int from = offset.y, to = r.top, done = r.top;
    int sourceStart = offset.y;
    for (int row = std::max(info.scroll.y, 0); row < length && to < r.bottom; ++row) {
        from += H;
        to += H;
        if (row != info.cursor.row) continue;
        // With H 10, resolution 4, cursor row 2, no scroll, r.top 100 and offset.y 0, this piece
        // fills 100 to 130 from source 0. The gap is 130 to 160, and the rest continues at 160
        // from source 30.
        src.copyFrom(&dst, Rect{r.left, done, r.right, std::min(to, r.bottom)}, Point{offset.x, sourceStart});
        const Rect gap{r.left, to, r.right, to + (n - 1) * H};
        to += (n - 1) * H;
        if (callback && n >= 2) callback(*this, dst, gap, row);
        done = to;
        sourceStart = from;
    }
    if (to > done)
        src.copyFrom(&dst, Rect{r.left, done, r.right, std::min(to, r.bottom)}, Point{offset.x, sourceStart});
    // The caller gets back how far down the strip was really covered.
    r.bottom = std::min(to, r.bottom);
}

// ---- plain text of a cell ---------------------------------------------------------------------

} // namespace Qx
