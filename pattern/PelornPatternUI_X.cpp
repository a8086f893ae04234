// The horizontal grid's character grid: every row of the visible channels written slot by slot
// where cells changed, the cursor row's subrows in slots of their own, and the line list of
// the slots' x positions.
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "pattern/Cell.h"
#include "pattern/GridGeometry_Y.h"
#include "pattern/GridRecords.h"
#include "pattern/PelornPatternUI.h"

#include <algorithm>
#include <cstdio>

namespace Qx {

using namespace GridY;

namespace {

// Characters a row's slot takes across the text. In pixels a slot is this times the char width,
// and each entry pushed to the line list is that far from the one before.
constexpr int kSlot = 4;

// The error list's cells, read once per pass: cell code (row and channel) and field bits.
struct ErrorCells
{
    // Fills at most kRecords cells and skips records that cannot be copied. Without the global
    // object the list stays empty, so at() returns 0 for each cell.
    ErrorCells()
    {
        if (!_global) return;
        Formula::PelornErrors::Record record;
        for (std::uint32_t i = 0; i < _global->errors.size() && count < Formula::PelornErrors::kRecords;
             ++i) {
            if (!_global->errors.copy(i, record)) continue;
            // The key's low byte is the column. It is masked out of the stored key so that errors
            // in different fields of one cell share a key; a column outside the table adds no
            // bits.
            const int column = int(record.key & 0xFF);
            cells[count++] = {record.key & 0xFF00FF00u,
                              column < Formula::COLUMN_COUNT ? Formula::EXPRESSION2MASK[column] : 0u};
        }
    }
    std::uint32_t at(int row, int channel) const
    {
        // Row in the top byte, channel in the second lowest: row 5, channel 2 gives 0x05000200.
        // One cell can have several errors, so the loop joins the bits of each match and does not
        // stop at the first.
        const std::uint32_t key = std::uint32_t(row) << 24 | std::uint32_t(channel) << 8;
        std::uint32_t bits = 0;
        for (int e = 0; e < count; ++e)
            if (cells[e].key == key) bits |= cells[e].bits;
        return bits;
    }

    struct Entry
    {
        std::uint32_t key, bits;
    };
    Entry cells[Formula::PelornErrors::kRecords];
    // Only the first count entries of cells hold values; the rest are not initialised.
    int count = 0;
};

// The subrow k of a cell in a polyphony group: the channel's own pitch, the master's fields.
PelornSubrow groupSubrow(const PelornRow& own, const PelornRow& lead, int k)
{
    PelornSubrow sub(k);
    // The cast copies just the PelornSubrowData part, leaving the rest of sub as built from k. The
    // pitch is then replaced by the channel's own, or by -1 when it has no subrow k, so the
    // master's pitch never shows in a slave.
    if (const PelornSubrow* leadSub = lead.findSubrow(k)) static_cast<PelornSubrowData&>(sub) = *leadSub;
    const PelornSubrow* ownSub = own.findSubrow(k);
    sub.pitch = ownSub ? ownSub->pitch : std::int16_t(-1);
    return sub;
}

} // namespace

int PelornPatternUI_X::bandLine(int channel) const
{
    int line = 0;
    for (int c = 0; c < std::min(channel, int(kChannels)); ++c)
        line += editInfo->columns[c].cellLines;
    return line;
}

void PelornPatternUI_X::buildText()
{
    if (!pattern) return;
    makeText(Text::kColumns_X, Text::kRows_X);
    PelornEditInfo& info = *editInfo;
    Cell_X writer(&info, module, pattern);
    info.lineList.clear();
    const int W = std::max(info.charWidth, 1);
    // Row 0 lies left of the view once scrolled: at char width 8 and scroll 3 it starts at -96,
    // which puts row 3 at x 0.
    int x = -(kSlot * W * info.scroll.x);

    const int first = channelCount == 1 ? 0 : std::max(info.scroll.y, 0);
    if (info.visibleY < 0 || first >= channelCount) return;
    const int length = std::clamp(pattern->length(), 0, kRows);

    // The cursor row's subrow slots move the rows after it: a new place or count rebuilds all.
    const int subrowSlots =
        info.subrowMode
            ? std::clamp(info.getCursorResolution(pattern->index), 1, PelornEditInfo::kSubrows) - 1
            : 0;
    const int subrowRow = subrowSlots > 0 ? info.cursor.row : -1;
    if (subrowRow != builtSubrowRow || subrowSlots != builtSubrowSlots) {
        builtSubrowRow = subrowRow;
        builtSubrowSlots = subrowSlots;
        markAll(kAllBits);
    }
    const ErrorCells errors;

    // Text lines count from channel 0, not from the scroll origin, so scrolling channels does not
    // move a cell within the text. drawText subtracts the origin's first line.
    int line = bandLine(first);
    const int last = std::min(channelCount, int(kChannels));
    for (int c = first, d = 0; c < last; ++c, ++d) {
        const CColumnSet& set = info.columns[c];
        // A band is written whole or not at all.
        if (line + set.cellLines > text->rows) break;
        const int master = masterOf(channels, c);
        const PelornTrack* own = pattern->tracks.get(c);
        const PelornTrack* lead = pattern->tracks.get(master);
        const Channel& record = GridRecords::channel(channels, c);
        const Channel& masterRecord = GridRecords::channel(channels, master);

        const bool muted = mutedGroup(channels, c);
        // Muting dims the colours without changing cell data, so the switch has to mark the
        // channel's cells itself.
        if (std::uint8_t(muted) != cachedMuted[c]) {
            cachedMuted[c] = std::uint8_t(muted);
            setDirty(true, c, -1, kAllBits);
        }
        if (!cached[c]) cached[c] = std::make_unique<PelornPatternUI_Y::CachedCell[]>(kRows);
        PelornPatternUI_Y::CachedCell* cache = cached[c].get();

        int column = 0;
        for (int r = 0; r < length && column + kSlot <= text->columns; ++r) {
            std::uint32_t& word = dirty[c][r];
            const std::uint32_t E = errors.at(r, c);
            const PelornRow& row = GridRecords::row(own, r);
            const PelornRow& leadRow = master == c ? row : GridRecords::row(lead, r);
            Text::RowIterator it(*text, column, line);
            Characters at = it;
            PelornPatternUI_Y::CachedCell& was = cache[r];
            // Every row owns a slot, whatever its cell: the mouse indexes the list by slot.
            if (d == 0) {
                info.lineList.push_back({std::int16_t(r), 0, x});
                x += kSlot * W;
            }

            if (row.type() == ICell::RowData) {
                if (word) {
                    const bool fixed = masterRecord.instrument != 0;
                    char number[32];
                    std::snprintf(number, sizeof number, fixed ? "%10.10g" : "%13.13g",
                                  static_cast<const PelornRowData&>(row).value);
                    // The number starts one character into the slot and runs over the slots after
                    // it; the limit keeps it within the text's columns.
                    const int n = std::min(fixed ? 10 : 13, text->columns - column - 1);
                    const ColourRGB fg = muted ? Cell_Y::dim(Theme::palette[11]) : Theme::palette[11];
                    for (int k = 0; k < n; ++k) {
                        at.chars[1 + k] = std::uint8_t(number[k] ? number[k] : ' ');
                        at.colours[1 + k] = fg;
                        at.attributes[1 + k] = Text::kNoData;
                    }
                }
            } else if (row.type() == ICell::Row) {
                // Keeps the bits as they stood before take replaces them, for the slot after this
                // one. Rows go upward, so marks set on r + 1 are picked up by the next turn of the
                // loop.
                const std::uint32_t before = word;
                word = was.take(set, row, leadRow, word);
                // An empty next slot shows this note held on (with its number).
                if ((word & 1) && (r + 1 >= length || GridRecords::row(own, r + 1).pitch < 0))
                    dirty[c][r + 1] |= before | 1;
                const std::uint32_t F = formulaFields(row) | (master == c ? 0 : formulaFields(leadRow));
                const std::uint32_t V = _global ? _global->referencedMask[c][r] : 0;
                if ((F | V) != was.mask) {
                    // The exclusive or marks only fields whose formula or reference state changed:
                    // 0110 before and 0011 now gives 0101.
                    word |= (F | V) ^ was.mask;
                    was.mask = F | V;
                }
                const bool extras = row.carriesExtras();
                // Gaining or losing extras rewrites the whole cell and the one after it. So does
                // kAppearance, which buildHeader sets when it redraws a group's header.
                if (extras != (was.subrows != 0) || (word & kAppearance)) {
                    was.subrows = extras ? 1 : 0;
                    word |= kAllBits;
                    dirty[c][r + 1] |= kAllBits;
                }
                writer.setMasks(F, V);
                writer.groupFields = master == c ? nullptr : &leadRow;
                writer.setBackground(it, background.colours[c][r], masterRecord, set);
                writer.build(at, it, row, record, set, int(word), nullptr);
                writer.errors(E, it, set);
                if (r == subrowRow) {
                    const ColourRGB subBack = scale(background.colours[c][r], 0.75);
                    // column still points at the slot before, hence room for two. Subrow slots are
                    // written in full on every pass, whatever the dirty bits say.
                    for (int k = 1; k <= subrowSlots && column + 2 * kSlot <= text->columns; ++k) {
                        column += kSlot;
                        const PelornSubrow sub = groupSubrow(row, leadRow, k);
                        Text::RowIterator sit(*text, column, line);
                        Characters sat = sit;
                        writer.groupFields = nullptr;
                        writer.setBackground(sit, subBack, masterRecord, set);
                        // The channel's own record: a slave's subrow draws no group line.
                        writer.build(sat, sit, row, record, set, kAllBits, &sub);
                        // Rows share their x in every channel, so the first one drawn fills the
                        // list for all.
                        if (d == 0) {
                            info.lineList.push_back({std::int16_t(r), std::int16_t(k), x});
                            x += kSlot * W;
                        }
                    }
                }
            }
            // Fields with formula errors stay dirty and are written again on every pass.
            word = E;
            column += kSlot;
        }
        line += set.cellLines;
        // visibleY counts from zero, so visibleY + 1 channels are written.
        if (d >= info.visibleY) return;
    }
}

} // namespace Qx
