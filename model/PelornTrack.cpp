/*
 * Edits, searches, compares and stores the row cells of one channel. Subrow edits run in a fixed
 * order: getSubrows flattens the track into a list of slots, the edit moves events between those
 * slots, and releaseSubrows walks the same span again to drop what stayed empty. Both walks must
 * see the same subrow counts, or they cover different rows. Searches create nothing and treat a
 * missing cell like an empty one. The instrument remaps share one pass that asks a small mapping
 * function about each non-empty cell.
 */
#include "model/PelornTrack.h"

#include <algorithm>

#include "base/MemoryFile.h"
#include "model/ElementIO.h"
#include "model/ISubrowCount.h"
#include "model/XMLTag.h"

namespace Qx {

// A stand-in for missing tracks in read-only look-ups: no cells, the longest length.
const PelornTrack kEmptyTrack(-1, 256);

namespace {

// Longest span that subrow-mode edits collect at once.
constexpr int kMaxSlots = 16384;

// Casting each half to 16 bits first keeps a negative value from spilling into the other half. Row
// 3, subrow 2 gives 0x00020003.
std::uint32_t packPosition(int row, int subrow)
{
    return static_cast<std::uint16_t>(row) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(subrow))
                                                 << 16;
}

// Every row has its own slot, and subrow numbers stay below 64.
int slotsOf(const ISubrowCount& counts, int row)
{
    return std::clamp(counts.subrowsAt(row), 1, 64);
}

} // namespace

int clampRows(int rows)
{
    return std::clamp(rows, 1, 256);
}

PelornTrack::PelornTrack(int channel, int rows) : channel(channel)
{
    cells.rows = static_cast<std::int16_t>(clampRows(rows));
}

void PelornTrack::setRows(int rows)
{
    cells.rows = static_cast<std::int16_t>(clampRows(rows));
    cells.eraseFrom(cells.rows);
}

const PelornRow* PelornTrack::cell(int row) const
{
    return row < cells.rows ? cells.get(row) : nullptr;
}

// With a subrow above 0 only the extra subrows of that row are renumbered and no row moves.
// Otherwise the rows from pos.row on shift down, and those pushed past the last row are lost.
void PelornTrack::insertRow(PositionY pos, int n)
{
    if (n < 1 || pos.row < 0 || pos.row >= cells.rows) return;
    if (pos.subrow > 0) {
        PelornRow* row = cells.get(pos.row);
        if (row && row->extraSubrows)
            for (PelornSubrow& s : *row->extraSubrows)
                if (s.index >= pos.subrow) s.index = static_cast<std::int16_t>(s.index + n);
        return;
    }
    const int last = cells.rows - 1;
    // Past the rows below pos.row, further shifts only move empty slots.
    n = std::min(n, cells.rows - pos.row);
    for (int i = 0; i < n; ++i) {
        // The last cell is deleted before its slot is overwritten by the one above it.
        cells.erase(last);
        for (int r = last; r > pos.row; --r) {
            cells.cells[r] = cells.cells[r - 1];
            // A cell stores its own row number, which has to follow it to the new slot.
            if (cells.cells[r])
                static_cast<PelornRow*>(*cells.cells[r])->index = static_cast<std::int16_t>(r);
        }
        // The cell that stood here now belongs to the slot below; keeping it here too would leave
        // two slots sharing one cell.
        cells.cells[pos.row] = nullptr;
    }
}

// The start subrow counts for the first row only; later rows begin at 0. With 4 slots per row, 6
// slots from row 2, subrow 3 are 2/3, 3/0 to 3/3 and 4/0, and the result is 5.
int PelornTrack::getSubrows(std::vector<PelornSubrow*>& out, int row, int subrow, int n)
{
    if (row < 0 || row >= cells.rows || n <= 0) return 0;
    const ISubrowCount& counts = subrowCounts();
    int appended = 0;
    int r = row;
    for (int s = std::max(subrow, 0); r < cells.rows && appended < n; ++r, s = 0) {
        PelornRow& cell = cells[r];
        const int slots = slotsOf(counts, r);
        for (; s < slots && appended < n; ++s, ++appended)
            out.push_back(&cell.getSubrow(s));
    }
    return r;
}

// The size of the list tells how many slots to walk, so it must come back as getSubrows filled it.
// The pointers are dropped first because the subrows behind them may be deleted here. An empty
// list returns the start position.
std::uint32_t PelornTrack::releaseSubrows(std::vector<PelornSubrow*>& out, int row, int subrow)
{
    int remaining = static_cast<int>(out.size());
    out.clear();
    if (row < 0 || row >= cells.rows || remaining == 0) return packPosition(row, subrow);
    const ISubrowCount& counts = subrowCounts();
    int lastRow = row, lastSubrow = subrow;
    for (int r = row, s = std::max(subrow, 0); r < cells.rows && remaining > 0; ++r, s = 0) {
        const int slots = slotsOf(counts, r);
        for (; s < slots && remaining > 0; ++s, --remaining) {
            lastRow = r;
            lastSubrow = s;
        }
        cells[r].releaseSubrows();
    }
    return packPosition(lastRow, lastSubrow);
}

// Events move towards the end of the track, across row borders, and the last n drop off. With 5
// slots and n = 2, slot 4 takes 2, 3 takes 1, 2 takes 0, then 0 and 1 are cleared.
void PelornTrack::insertSubrow(PositionY pos, unsigned n)
{
    if (n == 0) return;
    std::vector<PelornSubrow*> slots;
    // 16384 is 256 rows of 64 slots, so the list reaches the end of the track.
    getSubrows(slots, pos.row, pos.subrow, kMaxSlots);
    const std::size_t count = slots.size();
    // Runs from the back so that each source is read before it is overwritten; an n of count or
    // more skips the loop and clears everything.
    for (std::size_t i = count; i-- > n;)
        slots[i]->setEvent(*slots[i - n]);
    for (std::size_t i = 0; i < std::min<std::size_t>(n, count); ++i)
        slots[i]->PelornSubrow::clear();
    releaseSubrows(slots, pos.row, pos.subrow);
}

// Clears the slot at pos, and unless clearOnly is set pulls every later event one slot forward,
// which leaves the last slot to be cleared.
void PelornTrack::deleteSubrow(PositionY pos, bool clearOnly)
{
    std::vector<PelornSubrow*> slots;
    getSubrows(slots, pos.row, pos.subrow, kMaxSlots);
    if (slots.empty()) return;
    slots.front()->PelornSubrow::clear();
    if (!clearOnly) {
        for (std::size_t i = 0; i + 1 < slots.size(); ++i)
            slots[i]->setEvent(*slots[i + 1]);
        slots.back()->PelornSubrow::clear();
    }
    releaseSubrows(slots, pos.row, pos.subrow);
}

void PelornTrack::getRows(std::vector<PelornRow*>& out, int row, int n)
{
    if (row < 0) return;
    for (int r = row; r < cells.rows && r - row < n; ++r)
        out.push_back(&cells[r]);
}

// Forgets the pointers and returns the last row they covered: 4 rows from row 60 give 63. Cells
// that getRows created stay; compactCells removes the empty ones.
int PelornTrack::releaseRows(std::vector<PelornRow*>& out, int row)
{
    const int count = static_cast<int>(out.size());
    out.clear();
    if (row >= cells.rows || count == 0) return row;
    return row + std::min(count, cells.rows - row) - 1;
}

// Direction 0 tests pos itself, a positive one searches forwards and a negative one backwards.
// Without subrows the start row itself counts as a hit, and a search answers with subrow 0.
const PositionY* PelornTrack::findEvent(PositionY pos, int direction, bool subrows) const
{
    thread_local PositionY found;
    const int rows = cells.rows;
    auto rowAt = [&](int r) -> const PelornRow& {
        const PelornRow* c = cell(r);
        return c ? *c : kEmptyRow;
    };
    auto answer = [&](int r, int s) {
        found.row = static_cast<std::int16_t>(r);
        found.subrow = static_cast<std::int16_t>(s);
        return &found;
    };

    if (direction == 0) {
        if (pos.row < 0 || pos.row >= rows) return nullptr;
        const PelornRow& row = rowAt(pos.row);
        if (!subrows) return row.PelornSubrow::isEmpty(true) ? nullptr : answer(pos.row, pos.subrow);
        const PelornSubrow* s = row.findSubrow(pos.subrow);
        return (s ? *s : kEmptySubrow).isEmpty(true) ? nullptr : answer(pos.row, pos.subrow);
    }

    if (direction > 0) {
        if (pos.row >= rows) return nullptr;
        int r = std::max<int>(pos.row, 0);
        if (!subrows) {
            for (; r < rows; ++r)
                if (!rowAt(r).isEmpty()) return answer(r, 0);
            return nullptr;
        }
        for (int s = pos.row < 0 ? 0 : pos.subrow; r < rows; ++r, s = 0) {
            const int n = rowAt(r).findEvent(s, direction);
            if (n != -1) return answer(r, n);
        }
        return nullptr;
    }

    // Backwards; a start past the end begins at the last row's last subrow.
    int r = pos.row;
    int s = pos.subrow;
    if (r >= rows) {
        r = rows - 1;
        s = 64;
    }
    if (r < 0) return nullptr;
    if (!subrows) {
        for (; r >= 0; --r)
            if (!rowAt(r).isEmpty()) return answer(r, 0);
        return nullptr;
    }
    // Taken before the loop changes r: from row 0, subrow 0 there is nothing further back to look
    // at.
    const bool askRow0 = r > 0 || s > 0;
    // Subrow 64 is one past the highest number, so each earlier row is searched from its end.
    for (; r >= 1; --r, s = 64) {
        const int n = rowAt(r).findEvent(s, direction);
        if (n != -1) return answer(r, n);
    }
    if (askRow0) {
        const int n = rowAt(0).findEvent(s, direction);
        if (n != -1) return answer(0, n);
    }
    return nullptr;
}

// Searches after row. A limit of 0 means the track's row count; the end of the range is returned
// when no note is found, so 64 for an empty track of 64 rows.
int PelornTrack::nextNote(int row, int limit) const
{
    const int end = limit != 0 ? std::min(limit, 256) : cells.rows;
    for (int r = std::max(row + 1, 0); r < end; ++r) {
        const PelornRow* c = cells.get(r);
        if (c && !c->isEmpty() && c->pitch >= 0) return r;
    }
    return end;
}

// Searches from the row before down to limit, inclusive. A result equal to limit can mean a note
// there or none at all.
int PelornTrack::previousNote(int row, int limit) const
{
    if (row <= limit) return limit;
    for (int r = std::min(row - 1, 255); r >= limit && r >= 0; --r) {
        const PelornRow* c = cells.get(r);
        if (c && !c->isEmpty() && c->pitch >= 0) return r;
    }
    return limit;
}

namespace {

// Each cell is mapped once, from its old number, so a table may swap two instruments: 1 to 2 and 2
// to 1 do not collide.
template <class Map> void remapCells(PelornCells& cells, Map map)
{
    for (int r = 0; r < 256; ++r) {
        PelornRow* c = cells.get(r);
        if (!c || c->isEmpty()) continue;
        int to = 0;
        if (map(c->instrument.number, to)) {
            c->instrument.number = static_cast<std::uint16_t>(to);
            c->instrument.code[0] = c->instrument.code[1] = 0;
        }
    }
}

} // namespace

// Both numbers are as the cells store them, without the shift by one of the table versions.
void PelornTrack::remapInstrument(short from, short to)
{
    remapCells(cells, [&](int n, int& out) {
        out = to;
        return n == static_cast<std::uint16_t>(from);
    });
}

// The table counts from 0 and the cells from 1; -1 leaves a number alone. With {2, -1}, instrument
// 1 becomes 3 and 2 stays.
void PelornTrack::remapInstruments(const int* table, int count)
{
    remapCells(cells, [&](int n, int& out) {
        if (n < 1 || n > count || table[n - 1] == -1) return false;
        out = table[n - 1] + 1;
        return true;
    });
}

// Keys and values count from 0, so the pair 4 to 0 turns instrument 5 into 1. Number 0 and numbers
// without a key stay.
void PelornTrack::remapInstruments(const std::map<short, short>& map)
{
    remapCells(cells, [&](int n, int& out) {
        if (n == 0) return false;
        auto it = map.find(static_cast<short>(n - 1));
        if (it == map.end()) return false;
        out = it->second + 1;
        return true;
    });
}

// A missing cell equals an empty one. The channel and the envelope take no part in the comparison.
bool PelornTrack::operator!=(const PelornTrack& other) const
{
    if (cells.rows != other.cells.rows) return true;
    for (int r = 0; r < cells.rows; ++r) {
        const PelornRow* a = cells.get(r);
        const PelornRow* b = other.cells.get(r);
        const bool aEmpty = !a || a->isEmpty();
        const bool bEmpty = !b || b->isEmpty();
        if (aEmpty != bEmpty) return true;
        if (a && b && !(*a == *b)) return true;
    }
    return false;
}

bool PelornTrack::hasCells() const
{
    for (int r = 0; r < 256; ++r) {
        const PelornRow* c = cells.get(r);
        if (c && !c->isEmpty()) return true;
    }
    return false;
}

void PelornTrack::compactCells()
{
    for (int r = 0; r < 256; ++r) {
        const PelornRow* c = cells.get(r);
        if (c && c->isEmpty()) cells.erase(r);
    }
}

// The channel number stays this track's own.
void PelornTrack::copyFrom(const PelornTrack& other)
{
    if (this == &other) return;
    cells = other.cells;
    envelope = other.envelope;
}

void PelornTrack::save(FILE* file) const
{
    if (cells.rows <= 0 || !hasContent()) return;
    XMLTag tag("track", XMLTag::Open);
    tag.add("index", channel);
    putXMLTag(file, tag, true, true);
    for (int r = 0; r < cells.rows; ++r) {
        const ICell* cell = cells.cells[r];
        if (cell && !cell->isEmpty()) cell->save(file);
    }
    envelope.save(file);
    putXMLTag(file, XMLTag("track", XMLTag::Close), true, true);
}

// Without a length attribute the current row count stays, and it decides which rows are accepted,
// so it must be set before the call. Returns false when the elements run out before the closing
// tag; what was read until then remains.
bool PelornTrack::load(CMemoryFile& file, XMLTag* tag)
{
    tag->getValue("index", &channel);
    cells.eraseFrom(0);
    envelope.clear();
    int length = 0;
    if (tag->getValue("length", &length)) setRows(length);
    if (tag->kind == XMLTag::Empty) return true;
    XMLTag child;
    while (Element::next(file, child)) {
        if (Element::closes(child, "track")) return true;
        if (Element::opens(child, "row")) {
            PelornRow row;
            row.load(file, &child);
            // Rows outside the track are read but dropped, and a repeated index replaces the
            // earlier cell.
            if (row.index >= 0 && row.index < cells.rows) cells[row.index] = row;
        } else if (Element::opens(child, "envelope")) {
            Envelope points;
            // The envelope is taken over only when it loaded completely.
            if (points.load(file, &child)) envelope = points;
        }
    }
    return false;
}

} // namespace Qx
