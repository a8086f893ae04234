// Copies, swaps and moves of a selection's block between patterns.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <type_traits>
#include <vector>

#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/PelornSelection.h"
#include "model/SelectionSupport.h"

namespace Qx {

namespace {

constexpr int kChannels = PelornModule::kChannels;

const char* const kLimitsWarning = "WARNING: Pasted data exceeds limits of pattern.";
const char* const kTimingWarning =
    "WARNING: Data contains timing effects that cannot be copied in subrow/zoomed mode.";
const char* const kLabelWarning = "WARNING: Can't overwrite existing label.";
const char* const kOverlapError = "ERROR: Swap regions overlap.";
const char* const kOutsideError = "ERROR: Swap region outside of pattern.";

// The low half becomes the first member and the high half the second, so 0x00020005 gives 5 and 2.
// The 16-bit casts restore the sign: a half of 0xFFFF comes out as -1.
PositionY unpack(std::uint32_t packed)
{
    return {static_cast<std::int16_t>(packed & 0xFFFF), static_cast<std::int16_t>(packed >> 16)};
}

// One source cell onto its target in a mix mode.
template <class Cell> void mixInto(Cell& target, const Cell& source, int mode, bool empty)
{
    // Emptiness matters only in MIX_EMPTY_CELLS mode. A mode that fails this test and has bit 0
    // clear leaves the target as it is.
    if (mode == MIX_OVERWRITE || (mode == MIX_EMPTY_CELLS && empty)) {
        if constexpr (std::is_same_v<Cell, PelornRow>)
            target = source;
        else
            target.setEvent(source);
        // The target's formulas will compute these fields; a stored value would only mislead.
        target.initFormula();
    } else if (mode & 1) {
        // The qualified call in the else branch switches off virtual dispatch, so a cell is mixed
        // as a plain subrow whatever its dynamic type.
        if constexpr (std::is_same_v<Cell, PelornRow>)
            target.mix(source, MASK_ALL);
        else
            target.PelornSubrow::mix(source, MASK_ALL);
    }
}

bool emptyCell(const PelornRow& cell)
{
    return cell.isEmpty();
}

// A subrow's extra subrows are not its own: they do not count.
bool emptyCell(const PelornSubrow& cell)
{
    return cell.isEmpty(true);
}

// Source and target cells in pairs; a source cell past the target's end is dropped with a warning.
template <class Cell>
void mixAll(const std::vector<Cell*>& source, const std::vector<Cell*>& targets, int mode)
{
    // Pairs go by index, and a target's emptiness is read just before its own mix. Six source
    // cells onto four targets mix four pairs and log the warning twice.
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (i < targets.size())
            mixInto(*targets[i], *source[i], mode, emptyCell(*targets[i]));
        else
            logMessage(kLimitsWarning, 0.0f);
    }
}

// Within one pattern the target may overwrite or push out source cells before they are read:
// such copies work from a snapshot.
template <class Cell> void snapshot(std::vector<Cell*>& cells, std::deque<Cell>& copies)
{
    // A deque's emplace_back leaves references to earlier elements valid; in a vector, growth
    // would leave the pointers already stored in cells dangling. The copies must outlive the use
    // of cells.
    for (Cell*& cell : cells) {
        copies.emplace_back(*cell);
        cell = &copies.back();
    }
}

} // namespace

// Works one channel at a time: gathers the source rows, makes room if insert is set, fetches the
// target rows and mixes the two lists. Returns the far corner of the pasted area, its row taken
// from the block's first channel and its channel from the last one that fitted. Without an active
// block, a source pattern or a target, pos comes back unchanged.
Position PelornSelection::copyRows(PelornPattern* target, Position pos, bool insert, int mode)
{
    if (!active || !target || !pattern) return pos;
    Position result = pos;
    std::vector<PelornRow*> source, cells;
    std::deque<PelornRow> copies;
    for (int ch = start.channel; ch <= end.channel; ++ch) {
        // With the block starting at channel 2 and pos at channel 5, source channel 4 lands on 7.
        // A channel that falls outside the range is skipped while the others still go through.
        const int t = pos.channel + (ch - start.channel);
        if (t < 0 || t >= kChannels) {
            logMessage(kLimitsWarning, 0.0f);
            continue;
        }
        getRows(ch, source);
        if (target == pattern) snapshot(source, copies);
        PelornTrack& track = target->tracks[t];
        // Room is made before the target pointers are fetched, so that cells describes the track
        // as it stands after the insertion.
        if (insert) track.insertRow(pos.y(), int(source.size()));
        track.getRows(cells, pos.row, int(source.size()));
        mixAll(source, cells, mode);
        if (ch == start.channel) {
            // Four cells from row 16 end at row 19. The max keeps an empty list from giving the
            // row before pos.
            result.row = static_cast<std::int16_t>(pos.row + std::max<int>(int(cells.size()) - 1, 0));
            result.subrow = 0;
        }
        result.channel = static_cast<std::int16_t>(t);
        result.column = 9;
        result.digit = 0;
        // The lists are emptied first, so no cell pointer is held across compactCells and the next
        // channel starts afresh.
        source.clear();
        cells.clear();
        copies.clear();
        if (PelornTrack* from = pattern->tracks.get(ch)) from->compactCells();
        track.compactCells();
    }
    copyAnnotations(target, pos, result);
    return result;
}

// Follows the channel loop of copyRows on single subrows, with releaseSubrows called on both
// tracks. The timing warning does not stop the copy; the sweep after the loop takes such effects
// off the extra subrows.
Position PelornSelection::copySubrows(PelornPattern* target, Position pos, bool insert, int mode)
{
    if (!active || !target || !pattern) return pos;
    if (start.channel <= end.channel && start.row <= end.row && affectsSync())
        logMessage(kTimingWarning, 0.0f);
    Position result = pos;
    std::vector<PelornSubrow*> source, cells;
    std::deque<PelornSubrow> copies;
    for (int ch = start.channel; ch <= end.channel; ++ch) {
        const int t = pos.channel + (ch - start.channel);
        if (t < 0 || t >= kChannels) {
            logMessage(kLimitsWarning, 0.0f);
            continue;
        }
        getSubrows(ch, source);
        const std::size_t count = source.size();
        if (target == pattern) {
            snapshot(source, copies);
            // The snapshot holds the source; releasing it first keeps no pointer into the track.
            std::vector<PelornSubrow*> done(count, nullptr);
            releaseSubrows(ch, done);
        }
        PelornTrack& track = target->tracks[t];
        if (insert) track.insertSubrow(pos.y(), unsigned(count));
        track.getSubrows(cells, pos.row, pos.subrow, int(count));
        mixAll(source, cells, mode);
        // With another pattern as target, source still points into the live track, so it is
        // released only after mixAll has read it.
        if (target != pattern) releaseSubrows(ch, source);
        source.clear();
        copies.clear();
        // The release reports a packed last position; the first channel's value becomes the
        // returned row and subrow.
        const PositionY last = unpack(track.releaseSubrows(cells, pos.row, pos.subrow));
        track.compactCells();
        if (ch == start.channel) {
            result.row = last.row;
            result.subrow = last.subrow;
        }
        result.channel = static_cast<std::int16_t>(t);
        result.column = 9;
        result.digit = 0;
    }
    if (result.channel >= pos.channel) {
        // Timing effects stay only on a row's own subrow 0.
        for (int c = std::max<int>(pos.channel, 0); c <= std::min<int>(result.channel, kChannels - 1); ++c) {
            PelornTrack* track = target->tracks.get(c);
            if (!track) continue;
            // The returned row is included. Extra subrows that were there before the paste are
            // checked too, not just the ones written now.
            for (int row = std::max<int>(pos.row, 0); row <= std::min<int>(result.row, 255); ++row) {
                PelornRow* cell = track->cells.get(row);
                if (!cell || !cell->extraSubrows) continue;
                // Only the type is reset; the parameter stays.
                for (PelornSubrow& s : *cell->extraSubrows)
                    if (s.index >= 1 && isTimingEffect(s)) s.type = '.';
            }
        }
    }
    copyAnnotations(target, pos, result);
    return result;
}

// Shifts each label lying wholly inside the block by the distance from start to pos, with limit as
// the last channel and row allowed. For a block at channel 2, row 8 and pos at channel 4, row 0, a
// label on channel 3, rows 10 to 12, lands on channel 5, rows 2 to 4; a limit of row 3 cuts its
// end to 3.
void PelornSelection::copyAnnotations(PelornPattern* target, Position pos, Position limit)
{
    if (!active || !target || !pattern) return;
    const int dc = pos.channel - start.channel;
    const int dr = pos.row - start.row;
    // New labels are compared with this list alone, so they are not tested against each other.
    const std::vector<Annotation> existing(target->annotations.begin(), target->annotations.end());
    Annotations added;
    for (const Annotation& a :
         std::vector<Annotation>(pattern->annotations.begin(), pattern->annotations.end())) {
        if (!annotationInside(*this, a)) continue;
        Annotation b = a;
        const int channel = a.start.channel + dc;
        const int row = a.start.row + dr;
        // A label whose start misses the pasted area is dropped without a warning; one that merely
        // runs past it is shortened below.
        if (channel > limit.channel || row > limit.row || channel < 0 || row < 0) continue;
        b.start.channel = static_cast<std::int16_t>(channel);
        b.start.row = static_cast<std::int16_t>(row);
        b.end.channel = static_cast<std::int16_t>(std::min<int>(a.end.channel + dc, limit.channel));
        b.end.row = static_cast<std::int16_t>(std::min<int>(a.end.row + dr, limit.row));
        // Both ends are inclusive: a label ending on row 4 clashes with one starting on row 4, but
        // not with one starting on row 5.
        const bool overlaps = std::any_of(existing.begin(), existing.end(), [&](const Annotation& e) {
            return b.start.channel <= e.end.channel && e.start.channel <= b.end.channel &&
                   b.start.row <= e.end.row && e.start.row <= b.end.row;
        });
        if (overlaps) {
            logMessage(kLabelWarning, 0.0f);
            continue;
        }
        added.add(b);
    }
    if (added.empty()) return;
    // Appending before a stable sort puts an older label ahead of a new one that compares equal.
    target->annotations.insert(target->annotations.end(), added.begin(), added.end());
    std::stable_sort(target->annotations.begin(), target->annotations.end(),
                     [](const Annotation& x, const Annotation& y) { return x < y; });
    target->annotations.setChanged(1);
}

// Exchanges events cell by cell and then moves the selection's corners to the target area. Both
// range checks come before the first write, so a false return leaves cells and selection
// untouched.
bool PelornSelection::swap(PelornPattern* target, const Position& pos)
{
    if (!active || !target) return false;
    const int s = start.channel, e = end.channel, r = start.row, q = end.row;
    const int lastChannel = pos.channel + (e - s);
    // Four rows placed at row 61 end at row 64, which a pattern of 64 rows refuses.
    const int lastRow = pos.row + (q - r);
    // Whole rows are compared, subrows ignored. A block on rows 4 to 7 clashes with a target at
    // row 7 in a shared channel, while row 8 passes.
    if (pos.channel <= e && lastChannel >= s && pos.row <= q && lastRow >= r) {
        logMessage(kOverlapError, 1.0f);
        return false;
    }
    // A negative corner lies outside just as a far one does.
    if (lastRow >= target->length() || lastChannel >= kChannels || pos.channel < 0 || pos.row < 0 ||
        pos.subrow < 0) {
        logMessage(kOutsideError, 1.0f);
        return false;
    }
    PositionY last = end.y();
    std::vector<PelornSubrow*> source, cells;
    for (int ch = s; ch <= e; ++ch) {
        const int t = pos.channel + (ch - s);
        getSubrows(ch, source);
        PelornTrack& track = target->tracks[t];
        track.getSubrows(cells, pos.row, pos.subrow, int(source.size()));
        PelornSubrow held;
        // Cells without a partner in the shorter list keep their events.
        for (std::size_t i = 0; i < std::min(source.size(), cells.size()); ++i) {
            held.setEvent(*source[i]);
            source[i]->setEvent(*cells[i]);
            cells[i]->setEvent(held);
        }
        // The target first: releasing the source may delete cells of a shared track.
        last = unpack(track.releaseSubrows(cells, pos.row, pos.subrow));
        releaseSubrows(ch, source);
    }
    start.channel = pos.channel;
    start.row = pos.row;
    start.subrow = pos.subrow;
    if (s > e) {
        end.channel = pos.channel;
    } else {
        end.channel = static_cast<std::int16_t>(lastChannel);
        end.row = last.row;
        end.subrow = last.subrow;
    }
    return true;
}

// Finds the last position of a block laid down at p, walking slot by slot because rows can differ
// in resolution. The slot at p counts as the first: six subrows from row 10, subrow 2, at four per
// row, end at row 11, subrow 3.
Position PelornSelection::addTo(Position p, int extraChannels, int extraSubrows) const
{
    if (!active) return p;
    Position result = p;
    result.channel = static_cast<std::int16_t>(p.channel + extraChannels + (end.channel - start.channel));
    result.column = 9;
    result.digit = 0;
    const int n = getLengthInSubrows() + extraSubrows;
    const int rows = pattern ? pattern->length() : 0;
    // Without a pattern rows is 0, so the result then has its channel moved but keeps the row and
    // subrow of p.
    if (n <= 0 || p.row >= rows || p.row < 0) return result;
    int visited = 0;
    // Only the first row starts at p's subrow; later rows start at 0. If the pattern ends before n
    // slots are visited, the last slot reached is returned.
    for (int row = p.row, s = std::max<int>(p.subrow, 0); row < rows; ++row, s = 0) {
        for (const int slots = getResolution(row); s < slots; ++s) {
            result.row = static_cast<std::int16_t>(row);
            result.subrow = static_cast<std::int16_t>(s);
            if (++visited == n) return result;
        }
    }
    return result;
}

} // namespace Qx
