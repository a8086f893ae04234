// The grid's cell cache: per channel and row a line of the cell's text with its planes and a
// copy of the row, checked against the pattern, written by the vertical writer and drawn onto a
// surface per channel. No live drawing path goes through it; it is kept buildable and drawable.
#include "engine/Global.h"
#include "model/PelornModule.h"
#include "pattern/Cell.h"
#include "pattern/GridGeometry_Y.h"
#include "pattern/PelornPatternUI.h"
#include "ui/VSTDrawContext.h"

#include <algorithm>
#include <cstring>

namespace Qx {

using namespace GridY;

namespace {

// Length of a cell's cached line. Text, data, colours and the scratch grid are all walked with it,
// so they have to agree on it.
constexpr int kWidth = 16;

bool isFlagGlyph(std::uint8_t c)
{
    return c < 32 && (c & 0x1F) != 0;
}

const PelornRow& rowOf(const PelornTrack& track, int r)
{
    // A missing row is read as the shared empty row, so callers need no null test.
    const PelornRow* row = track.cell(r);
    return row ? *row : kEmptyRow;
}

// The field bits of the error list's entries on a row of a channel.
std::uint32_t errorBits(int row, int channel)
{
    if (!_global) return 0;
    // Row in the top byte and channel in the second-lowest: row 3 of channel 5 gives 0x03000500.
    // The mask below drops the other two bytes, of which the lowest holds the column.
    const std::uint32_t key = std::uint32_t(row) << 24 | std::uint32_t(channel) << 8;
    std::uint32_t bits = 0;
    Formula::PelornErrors::Record record;
    for (std::uint32_t i = 0; i < _global->errors.size(); ++i) {
        // An entry that can't be copied out of the list is skipped, like one that belongs to
        // another cell.
        if (!_global->errors.copy(i, record) || (record.key & 0xFF00FF00u) != key) continue;
        const int column = int(record.key & 0xFF);
        // The limit keeps a column outside the table from being used as an index; several errors
        // on one cell add up their bits.
        if (column < Formula::COLUMN_COUNT) bits |= Formula::EXPRESSION2MASK[column];
    }
    return bits;
}

} // namespace

// ---- one cell ------------------------------------------------------------------------------

void PelornPatternUI::Cells::Cell::check(const Context& ctx, const PelornRow& source,
                                         const PelornSubrow& other)
{
    // The cell of the next row, whose held-note bar depends on this one. Rows have to be checked
    // in ascending order for the bits passed on to be seen.
    Cell* next = this + 1;
    const CColumnSet& set = *ctx.columns;
    for (int k = 0; k < CColumnSet::kColumns && set.columns[k]; ++k) {
        switch (set.columns[k]) {
        case COLUMN_NOTE:
            // A changed note, or one already marked, also marks the next cell. That cell then
            // finds bit 1 set and passes it on in turn, so one edit at row 10 rebuilds the notes
            // of the rows below it and bars can appear or vanish.
            if (source.pitch != row.pitch || (dirty & 1)) {
                row.pitch = source.pitch;
                dirty |= 1;
                next->dirty |= dirty;
            }
            break;
        case COLUMN_INSTRUMENT:
        case COLUMN_INSTRUMENT_CODE:
            // These fields are compared with other, the master's row in a group. The cached copy
            // thus ends up with its own pitch and the master's remaining fields.
            if (other.instrument.number != row.instrument.number || (dirty & 2)) {
                row.instrument = other.instrument;
                dirty |= 2;
            }
            break;
        case COLUMN_VOLUME:
            // Volume, panning and depth share one bit because the same field shows either the
            // volume or the panning, depending on the mode.
            if (other.volume != row.volume || other.panning != row.panning || other.depth != row.depth ||
                (dirty & 4)) {
                row.volume = other.volume;
                row.panning = other.panning;
                row.depth = other.depth;
                dirty |= 4;
            }
            break;
        // Type and parameter have separate bits, so changing only the parameter leaves the type's
        // character untouched.
        case COLUMN_EFFECT: {
            const PelornSubrowData& fields = other;
            if (fields.type != static_cast<const PelornSubrowData&>(row).type || (dirty & 8)) {
                static_cast<PelornSubrowData&>(row).type = fields.type;
                dirty |= 8;
            }
            if (fields.parameter[0] != row.parameter[0] || fields.parameter[1] != row.parameter[1] ||
                (dirty & 16)) {
                row.parameter[0] = fields.parameter[0];
                row.parameter[1] = fields.parameter[1];
                dirty |= 16;
            }
            break;
        }
        case COLUMN_MARKER: {
            // Formulas of the channel's own row and of the master's both count; the address test
            // avoids reading the same row twice when they are one.
            const std::uint32_t formula =
                formulaFields(source) | (&other != &source ? formulaFields(other) : 0);
            const std::uint32_t referenced =
                _global && channel >= 0 && channel < kChannels && rowIndex >= 0 && rowIndex < kRows
                    ? _global->referencedMask[channel][rowIndex]
                    : 0;
            const std::uint32_t before = formulaMask | referencedMask;
            // Only the differing bits become dirty: a mask going from 2 to 6 marks just 4, and the
            // unaffected fields are not rewritten.
            if ((formula | referenced) != before) dirty |= (formula | referenced) ^ before;
            formulaMask = formula;
            referencedMask = referenced;
            // The copy keeps the presence of extras as 1 or 0 in its value field, which serves
            // here only for this comparison. A change redraws the whole cell and the next one.
            const double extras = source.carriesExtras() ? 1.0 : 0.0;
            if (extras != row.value || (dirty & kAppearance)) {
                row.value = extras;
                dirty |= kAllBits;
                next->dirty |= kAllBits;
            }
            break;
        }
        default:
            break;
        }
    }
}

void PelornPatternUI::Cells::Cell::build(const Context& ctx, const PelornSubrow* subrow)
{
    // The vertical writer over a two-line grid: the previous cell's line, then this one.
    const Cell& above = *(this - 1);
    Text scratch(kWidth, 2);
    for (int i = 0; i < kWidth; ++i) {
        scratch.lines[0].chars[i] = std::uint8_t(above.text[i]);
        scratch.lines[0].colours[i] = above.foreground[i];
        scratch.lines[0].attributes[i] = above.data[i];
        scratch.lines[0].backgrounds[i] = above.background[i];
        // The present contents are loaded first, because the writer leaves clean fields as they
        // are and the whole line is copied back afterwards.
        scratch.lines[1].chars[i] = std::uint8_t(text[i]);
        scratch.lines[1].colours[i] = foreground[i];
        scratch.lines[1].attributes[i] = data[i];
        scratch.lines[1].backgrounds[i] = background[i];
    }
    // groupFields stays null: check has already merged the master's fields into row, and a subrow
    // arrives merged as well.
    Cell_Y writer(ctx.editInfo, ctx.song, ctx.grid ? ctx.grid->pattern : nullptr);
    writer.setMasks(formulaMask, referencedMask);
    // Takes away the signs that depend on either mask, such as dots beside a bar. Colours chosen
    // from the formula and reference masks separately still apply.
    if (subrow) writer.unionMask = 0;
    Text::ColumnIterator it(scratch, 0, 1);
    Characters at = it;
    const int bits = subrow ? kAllBits : int(dirty);
    writer.build(at, it, row, *ctx.channel, *ctx.columns, bits, subrow);
    // Backgrounds are not copied back, since the writer leaves them alone and Track::build fills
    // them before the call.
    for (int i = 0; i < kWidth; ++i) {
        text[i] = char(scratch.lines[1].chars[i]);
        foreground[i] = scratch.lines[1].colours[i];
        data[i] = scratch.lines[1].attributes[i];
    }
    // Cleared only after the bits were used above; from here on the cell counts as current until
    // check finds a difference.
    dirty = 0;
}

void PelornPatternUI::Cells::Cell::errors(const Context& ctx, std::uint32_t bits)
{
    if (bits == 0) return;
    int x = 0;
    const CColumnSet& set = *ctx.columns;
    for (int k = 0; k < CColumnSet::kColumns && set.columns[k] && x < kWidth; ++k) {
        const int kind = set.columns[k];
        if (kind > COLUMN_MARKER) continue;
        // Cuts the last field off at the end of the cached line, so the fill stays inside the
        // array.
        const int width = std::min(ColumnInfo[kind].chars, kWidth - x);
        if (COLUMN2MASK[kind] & bits) {
            std::fill(foreground + x, foreground + x + width, COLOUR_RED);
            if (kind == COLUMN_MARKER) {
                const std::uint8_t c = std::uint8_t(text[x]);
                // Bit 4 joins the other marks, and ordinary text is replaced by a bare 4.
                text[x] = char(c < 32 ? c | 4 : 4);
            }
        }
        x += width;
    }
}

void PelornPatternUI::Cells::Cell::draw(const PelornEditInfo& info, IDrawContext& ctx, Rect r)
{
    if (text[0] == 0) return;
    const Metrics m(info);
    ctx.setFont(info.fontInfo.name, info.fontInfo.size, info.fontInfo.style);
    ctx.setFontColour(Theme::palette[11]);
    ctx.setFillColour(Theme::palette[12]);
    int x = r.left;
    for (int i = 0; i < kWidth && x < r.right;) {
        const std::uint8_t c = std::uint8_t(text[i]);
        // A mark is m.G wider than a character, so x has to be summed up step by step and can't be
        // computed from i.
        const int w = isFlagGlyph(c) ? m.W + m.G : m.W;
        // A character is skipped only if text, data and both colours equal what was drawn last.
        // The position still moves by its width.
        if (c == std::uint8_t(drawnText[i]) && data[i] == drawnData[i] &&
            foreground[i] == drawnForeground[i] && background[i] == drawnBackground[i]) {
            x += w;
            ++i;
            continue;
        }
        // Records what is about to be painted, so the next pass can skip it.
        auto take = [&](int k) {
            drawnText[k] = text[k];
            drawnData[k] = data[k];
            drawnForeground[k] = foreground[k];
            drawnBackground[k] = background[k];
        };
        if (isFlagGlyph(c)) {
            take(i);
            // Layers go from wide to narrow: the background first, then bit 4 inset by m.M on both
            // sides, then bit 1 in a scaled colour inset by one and a half times that. With m.M at
            // 2 the insets are 2 and 3, so each layer leaves the one below visible at its edges.
            ctx.setFillColour((c & 2) ? Theme::palette[0] : background[i]);
            ctx.fillRect(Rect{x, r.top, x + w, r.top + m.H});
            if (c & 4) {
                ctx.setFillColour(foreground[i]);
                ctx.fillRect(Rect{x + m.M, r.top, x - m.M + w, r.top + m.H});
            }
            if (c & 1) {
                const int m15 = m.M + m.M / 2;
                ctx.setFillColour(scale(foreground[i], 1.5));
                ctx.fillRect(Rect{x + m15, r.top, x - m15 + w, r.top + m.H});
            }
            x += w;
            ++i;
            continue;
        }
        // A run of ordinary characters in one pair of colours.
        int n = 1;
        // The run may take in characters that have not changed. They are painted again, which
        // saves splitting the background fill.
        while (i + n < kWidth && !isFlagGlyph(std::uint8_t(text[i + n])) &&
               foreground[i + n] == foreground[i] && background[i + n] == background[i])
            ++n;
        for (int k = 0; k < n; ++k)
            take(i + k);
        ctx.setFillColour(background[i]);
        ctx.setFontColour(foreground[i]);
        ctx.fillRect(Rect{x, r.top, x + n * m.W, r.top + m.H});
        for (int k = 0; k < n; ++k) {
            // drawString gets a string with its end mark, one character at a time, so that each
            // stays in its own column whatever the font's widths. Spaces and zeros show only the
            // background.
            const char glyph[2] = {text[i + k], 0};
            if (glyph[0] != ' ' && glyph[0] != 0)
                ctx.drawString(glyph, Rect{x + k * m.W, r.top, x + (k + 1) * m.W, r.top + m.H}, false, 1);
        }
        x += n * m.W;
        i += n;
    }
}

// ---- a channel's track ------------------------------------------------------------------------

void PelornPatternUI::Cells::Track::build(Context& ctx, const PelornTrack& track)
{
    PelornPatternUI& grid = *ctx.grid;
    PelornEditInfo& info = *ctx.editInfo;
    const int c = ctx.channel->index;
    const int m = ctx.master->index;
    const PelornPattern* pattern = grid.pattern;
    // Set only for a channel that follows another master; otherwise the channel's own rows supply
    // all the fields.
    const PelornTrack* lead = pattern && m != c ? pattern->tracks.get(m) : nullptr;
    rows = std::clamp(track.rows(), 0, kRows);
    const bool muted = ctx.master->muted();
    const int width = std::min<int>(ctx.columns->cellWidth, kWidth);
    // Only the first visible channel fills the line list, because the lines are the same for each
    // channel and would otherwise be entered repeatedly. The channel axis scrolls with y in the
    // horizontal layout and with x in the vertical one.
    const bool first = c == std::max(grid.channelCount == 1 ? 0
                                     : info.isHorizontal()  ? info.scroll.y
                                                            : info.scroll.x,
                                     0);
    const int H = info.rowPixels();
    int y = 0;
    auto fill = [&](Cell& cell, ColourRGB colour) {
        std::fill(cell.background, cell.background + width, muted ? Cell_Y::dim(colour) : colour);
    };

    for (int r = 0; r < rows; ++r) {
        const PelornRow& own = rowOf(track, r);
        if (own.type() != ICell::Row) continue;
        const PelornRow& other = lead ? rowOf(*lead, r) : own;
        // Row r is kept at r + 1, which leaves a cell in front of row 0 for build to look up to.
        Cell& cell = cells[r + 1];
        cell.check(ctx, own, other);
        if (cell.dirty) {
            // Follows check, which sets the dirty bits, and comes before build, which loads the
            // background into its scratch grid.
            fill(cell, grid.background.colours[c & 63][r]);
            cell.build(ctx, nullptr);
        }
        // Has to come after build, which would put the normal colours back over the red.
        cell.errors(ctx, errorBits(r, c));
        if (first) {
            info.lineList.push_back({std::int16_t(r), 0, y});
            y += H;
        }
        // Only the cursor's row is opened into subrows, and only while subrow mode is on.
        if (!info.subrowMode || r != info.cursor.row) continue;
        const int n =
            std::clamp(pattern ? info.getCursorResolution(pattern->index) : 1, 1, PelornEditInfo::kSubrows);
        // Starts at 1 because the row itself is subrow 0. The second condition stops at the end of
        // the cell array when the resolution asks for more lines than it holds.
        for (int k = 1; k < n && kFirstSubrow + k - 1 < kCells; ++k) {
            Cell& line = cells[kFirstSubrow + k - 1];
            PelornSubrow sub(k);
            if (const PelornSubrow* leadSub = other.findSubrow(k))
                static_cast<PelornSubrowData&>(sub) = *leadSub;
            const PelornSubrow* ownSub = own.findSubrow(k);
            // The assignment above also brought the master's pitch, so it is replaced by the
            // channel's own, or by -1 for no note.
            sub.pitch = ownSub ? ownSub->pitch : std::int16_t(-1);
            line.formulaMask = cell.formulaMask;
            line.referencedMask = cell.referencedMask;
            // These cells are reused for whichever row holds the cursor, so nothing in them may be
            // taken as current.
            line.dirty = kAllBits;
            fill(line, scale(grid.background.colours[c & 63][r], 0.75));
            line.build(ctx, &sub);
            if (first) {
                // Subrow lines take up height too: with 16 pixels per line, two subrows after row
                // 0 stand at 16 and 32, and row 1 moves to 48.
                info.lineList.push_back({std::int16_t(r), std::int16_t(k), y});
                y += H;
            }
        }
    }
}

void PelornPatternUI::Cells::Track::draw(const Context& ctx)
{
    if (!surface) return;
    const PelornEditInfo& info = *ctx.editInfo;
    const int H = info.isHorizontal() ? info.channelHeight(ctx.channel->index) : info.rowPixels();
    // The row axis, which is the opposite choice to the channel axis: x in the horizontal layout,
    // y in the vertical one.
    const int origin = info.isHorizontal() ? info.scroll.x : info.scroll.y;
    const int visible = info.isHorizontal() ? info.visibleX : info.visibleY;
    const int width = surface->width();
    // Only visible rows are painted, but at their unscrolled place r * H, since the surface has
    // room for all rows. The scroll offset is applied when it is copied to the screen.
    for (int r = std::max(origin, 0); r < std::min(origin + visible, int(rows)); ++r)
        cells[r + 1].draw(info, *surface, Rect{0, r * H, width, (r + 1) * H});
}

// ---- all channels ------------------------------------------------------------------------------

PelornPatternUI::Cells::Context PelornPatternUI::Cells::context(int c) const
{
    // Stands in for channel and master while the grid has no channels, so the context's pointers
    // are valid either way. It is static because the returned context keeps its address.
    static const Channel none = [] {
        Channel ch;
        ch.state |= 1;
        return ch;
    }();
    Context ctx;
    ctx.grid = grid;
    // Has to come before the lookups below, which use c as an index.
    c = std::clamp(c, 0, kChannels - 1);
    ctx.editInfo = grid->editInfo;
    ctx.song = grid->module;
    // Points into the edit info instead of copying, so a context must not outlive the grid's data.
    ctx.columns = &grid->editInfo->columns[c];
    ctx.channel = grid->channels ? &grid->channels[c] : &none;
    ctx.master = grid->channels ? &grid->channels[masterOf(grid->channels, c)] : &none;
    return ctx;
}

void PelornPatternUI::Cells::prepare(IDrawContext& ctx)
{
    const PelornEditInfo& info = *grid->editInfo;
    const bool horizontal = info.isHorizontal();
    const int first = std::max(horizontal ? info.scroll.y : info.scroll.x, 0);
    const int visible = horizontal ? info.visibleY : info.visibleX;
    // One channel more than the visible count, for one that is cut off at the edge; the table's
    // end limits it.
    for (int c = first; c < std::min(first + visible + 1, int(kChannels)); ++c) {
        Track& track = tracks[c];
        const int width = horizontal ? 4 * std::max(info.charWidth, 1) : info.channelWidth(c);
        // Room for all rows of a pattern, so scrolling along the rows needs no new surface.
        const int height = kRows * (horizontal ? info.channelHeight(c) : info.rowPixels());
        // The surface is kept while its size still fits; a changed zoom or column set leads to a
        // new one.
        if (track.surface && track.surface->width() == width && track.surface->height() == height) continue;
        delete track.surface;
        track.surface = new VSTDrawContext(&ctx, std::max(width, 1), std::max(height, 1), Theme::palette[0]);
        for (int r = 0; r < kRows; ++r)
            track.cells[r + 1].dirty = kAllBits;
    }
}

void PelornPatternUI::Cells::draw(IDrawContext& ctx, const Rect& rect, const Point& point)
{
    const PelornEditInfo& info = *grid->editInfo;
    const bool horizontal = info.isHorizontal();
    // x is the place on the target and s the summed width of the channels so far, measured from
    // channel 0 and not from the scroll position.
    int x = rect.left, s = 0;
    for (int c = 0; c < kChannels && x < rect.right; ++c) {
        const int width = horizontal ? 4 * std::max(info.charWidth, 1) : info.channelWidth(c);
        const int start = s;
        s += width;
        // With channels 100 wide and point.x at 250, channels 0 and 1 end at 100 and 200 and are
        // skipped; channel 2 starts at 200.
        if (s <= point.x) continue; // before the channel that holds point.x
        IDrawContext* surface = tracks[c].surface;
        // Cuts off the scrolled-out part of the first channel shown, 50 in that example, so 50 of
        // its 100 remain. For later channels the difference is negative and becomes 0.
        const int from = std::max(point.x - start, 0);
        // A channel without a surface leaves its area unpainted, but x still moves on, so the
        // channels after it stay in place.
        if (surface)
            surface->copyFrom(&ctx, Rect{x, rect.top, std::min(x + width - from, rect.right), rect.bottom},
                              Point{from, point.y});
        x += width - from;
    }
}

} // namespace Qx
