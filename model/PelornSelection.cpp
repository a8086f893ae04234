/*
 * Works on a block of a pattern between a start and an end position: it normalises the bounds,
 * measures the block, and changes, interpolates, stretches or evaluates its cells. Edits go
 * channel by channel in three steps: gather pointers to the cells, change them, release them.
 * Gathering creates missing cells, so a release has to follow to remove those that stayed empty,
 * and gathered pointers must not be used after it. Both bounds are inclusive; check() puts them in
 * order and inside the pattern and belongs before the other calls once they have changed.
 */
#include "model/PelornSelection.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "formula/PelornParser.h"
#include "model/ISubrowCount.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/SelectionSupport.h"

namespace Qx {

namespace {

constexpr int kChannels = PelornModule::kChannels;

// The first and last channel of the polyphony group a channel belongs to.
std::pair<int, int> groupOf(const PelornModule* song, int channel)
{
    if (!song) return {channel, channel};
    const Channel& record = song->channels[channel];
    // A master outside the channel range makes the channel lead its own group.
    const int master = record.master >= 0 && record.master < kChannels ? record.master : channel;
    const int size = std::clamp(song->channels[master].polyphony, 1, kChannels - master);
    // With master 4 and polyphony 3, channel 5 gives {4, 6}. The max keeps the channel itself in
    // the range when it lies beyond the size its master states.
    return {master, std::max(channel, master + size - 1)};
}

int hexValue(char c)
{
    // The cast is needed because plain char may be signed: a negative character would index in
    // front of the table.
    return HexValues[static_cast<unsigned char>(c)];
}

void writeParameter(PelornSubrow& cell, int value)
{
    // Only the low eight bits are written, so 26 becomes "1A" and 256 would become "00"; callers
    // limit the value first.
    cell.parameter[0] = HexString[value & 255][0];
    cell.parameter[1] = HexString[value & 255][1];
    cell.parameter[2] = '\0';
}

// The limit of a step works in its direction only: up is capped at the maximum, down raised to
// the minimum.
int stepTo(long long value, bool up, int low, int high)
{
    // With the range 0..64, a step up from 60 by 8 gives 64, while a step down from 100 by 10
    // stays at 90, because the maximum is not applied on the way down.
    if (up) return static_cast<int>(std::min<long long>(value, high));
    return static_cast<int>(std::max<long long>(value, low));
}

// A cell whose command is '.' still counts when its parameter holds a number.
bool parameterUsable(const PelornSubrow& cell)
{
    return cell.type != '.' || (hexValue(cell.parameter[0]) >= 0 && hexValue(cell.parameter[1]) >= 0 &&
                                cell.parameterValue() != 0);
}

} // namespace

// ---- normalisation and queries ----

void PelornSelection::check()
{
    // Channels and rows are ordered separately, so a block marked from top right to bottom left
    // swaps its channels only. A subrow always moves together with its row.
    if (start.channel > end.channel) std::swap(start.channel, end.channel);
    if (start.row > end.row || (start.row == end.row && start.subrow > end.subrow)) {
        std::swap(start.row, end.row);
        std::swap(start.subrow, end.subrow);
    }
    start.column = 0;
    start.digit = 0;
    end.column = 8;
    end.digit = 0;
    const int rows = pattern ? pattern->length() : 0;
    // This has to come before the widening: groupOf() indexes the song's channels, and a start
    // channel past the last one is not limited on the way there.
    if (!pattern || start.channel >= kChannels || end.channel < 0 || start.row >= rows || end.row < 0) {
        active = 0;
        return;
    }
    // Both edges widen to whole polyphony groups: if channels 4 to 6 form a group, a block on
    // channel 5 alone becomes 4 to 6.
    start.channel = int16_t(groupOf(song, std::max<int>(start.channel, 0)).first);
    end.channel = int16_t(groupOf(song, std::min<int>(end.channel, kChannels - 1)).second);
    // The old start subrow belonged to a row that is cut off, so the block begins at the top of
    // row 0.
    if (start.row < 0) {
        start.row = 0;
        start.subrow = 0;
    }
    start.subrow = std::max<int16_t>(start.subrow, 0);
    end.row = int16_t(std::min(int(end.row), rows - 1));
    // The last row is taken in full, whatever end subrow was given: with 4 subrows it becomes 3.
    // The max avoids -1 for a row that reports none.
    end.subrow = int16_t(std::max(subrowCounts().subrowsAt(end.row), 1) - 1);
}

int PelornSelection::getLengthInRows() const
{
    return active ? end.row - start.row + 1 : 0;
}

int PelornSelection::getResolution(int row) const
{
    // At least one subrow is guaranteed, so loops up to getResolution() - 1 visit each full row,
    // and subrow numbers stay within 0..63.
    return std::clamp(subrowCounts().subrowsAt(row), 1, 64);
}

int PelornSelection::getLengthInSubrows() const
{
    if (!active || start.row > end.row) return 0;
    // The first row counts from the start subrow, the last one up to the end subrow. From row 2
    // subrow 1 to row 4 subrow 0, with 4 subrows per row, this is 3 + 4 + 1 = 8.
    int n = 0;
    for (int row = start.row; row <= end.row; ++row) {
        const int first = row == start.row ? start.subrow : 0;
        const int last = row == end.row ? end.subrow : getResolution(row) - 1;
        if (first <= last) n += last - first + 1;
    }
    return n;
}

PositionY PelornSelection::getSubrowOffset(int n) const
{
    // n counts from 1, so 1 or less gives the start itself. In a block that starts at row 2 subrow
    // 1 with 4 subrows per row, n = 4 gives row 3 subrow 0. An n beyond the block gives its last
    // subrow.
    PositionY at = start.y();
    if (n <= 0 || !active || start.row > end.row) return at;
    int visited = 0;
    for (int row = start.row; row <= end.row; ++row) {
        const int first = row == start.row ? start.subrow : 0;
        const int last = row == end.row ? end.subrow : getResolution(row) - 1;
        for (int s = first; s <= last; ++s) {
            at = {int16_t(row), int16_t(s)};
            if (++visited == n) return at;
        }
    }
    return at;
}

double PelornSelection::getBars() const
{
    // A major step of 0 would divide by zero and counts as no bars. 24 rows at a major step of 16
    // are 1.5 bars.
    if (!active || !pattern || pattern->majorStep == 0) return 0.0;
    return double(getLengthInRows()) / double(pattern->majorStep);
}

bool PelornSelection::isChannelSelect() const
{
    return active && pattern && getLengthInRows() == pattern->length();
}

bool PelornSelection::isMuted() const
{
    // An inactive block counts as muted and a missing song as not muted; otherwise one unmuted
    // channel decides.
    if (!active || start.channel > end.channel) return true;
    if (!song) return false;
    for (int c = std::max<int>(start.channel, 0); c <= std::min<int>(end.channel, kChannels - 1); ++c)
        if (!song->channels[c].muted()) return false;
    return true;
}

bool PelornSelection::affectsSync() const
{
    if (!pattern) return false;
    for (int c = std::max<int>(start.channel, 0); c <= std::min<int>(end.channel, kChannels - 1); ++c) {
        const PelornTrack* track = pattern->tracks.get(c);
        if (!track) continue;
        for (int row = std::max<int>(start.row, 0); row <= std::min<int>(end.row, 255); ++row) {
            // get() leaves rows without a stored cell alone, where operator[] would create cells
            // during a mere query.
            const PelornRow* cell = track->cells.get(row);
            if (cell && isTimingEffect(*cell)) return true;
        }
    }
    return false;
}

// ---- gathering ----

namespace {

bool inside(const PelornSelection& s, int channel)
{
    // The array range is tested as well, since the bounds may reach outside it before check() has
    // run.
    return s.active && s.pattern && channel >= s.start.channel && channel <= s.end.channel && channel >= 0 &&
           channel < kChannels;
}

} // namespace

void PelornSelection::getRows(int channel, std::vector<PelornRow*>& rows) const
{
    // Pointers are appended, so callers pass an empty vector. operator[] creates missing cells,
    // which gives one pointer for each row without gaps; interpolation relies on that even
    // spacing.
    if (!inside(*this, channel)) return;
    PelornTrack& track = pattern->tracks[channel];
    for (int row = std::max<int>(start.row, 0); row <= std::min<int>(end.row, 255); ++row)
        rows.push_back(&track.cells[row]);
}

int PelornSelection::releaseRows(int channel, std::vector<PelornRow*>& rows) const
{
    // Only the pointer list is emptied; cells made by getRows() stay until the track is compacted.
    // The result is the last row covered: 4 cells from row 8 give 11.
    const int count = int(rows.size());
    rows.clear();
    if (!inside(*this, channel) || count == 0) return start.row;
    return std::min(start.row + count - 1, int(end.row));
}

void PelornSelection::getSubrows(int channel, std::vector<PelornSubrow*>& subrows) const
{
    if (!inside(*this, channel)) return;
    PelornTrack& track = pattern->tracks[channel];
    for (int row = std::max<int>(start.row, 0); row <= std::min<int>(end.row, 255); ++row) {
        // Subrow 0 is the row cell itself and missing extra subrows are created. Pointers
        // collected earlier survive this, because a std::list does not move its elements when it
        // grows.
        PelornRow& cell = track.cells[row];
        const int first = row == start.row ? std::max<int>(start.subrow, 0) : 0;
        const int last = row == end.row ? std::min<int>(end.subrow, 63) : getResolution(row) - 1;
        for (int s = first; s <= last; ++s)
            subrows.push_back(&cell.getSubrow(s));
    }
}

PositionY PelornSelection::releaseSubrows(int channel, std::vector<PelornSubrow*>& subrows) const
{
    // Only the count is still needed. The pointers go first, because releasing below deletes empty
    // extra subrows and would leave them dangling.
    int remaining = int(subrows.size());
    subrows.clear();
    PositionY last = start.y();
    if (!inside(*this, channel)) return last;
    PelornTrack& track = pattern->tracks[channel];
    for (int row = std::max<int>(start.row, 0); row <= std::min<int>(end.row, 255) && remaining > 0; ++row) {
        if (PelornRow* cell = track.cells.get(row)) cell->releaseSubrows();
        const int first = row == start.row ? std::max<int>(start.subrow, 0) : 0;
        const int lastSubrow = row == end.row ? std::min<int>(end.subrow, 63) : getResolution(row) - 1;
        for (int s = first; s <= lastSubrow && remaining > 0; ++s, --remaining)
            last = {int16_t(row), int16_t(s)};
    }
    // A row cell with a list of extra subrows does not count as empty, so compacting comes after
    // the empty subrows have been released.
    track.compactCells();
    return last;
}

// ---- field operations ----

namespace {

// The overloads of gather() and release() let eachChannel() choose between subrows and row cells
// by the element type of the vector.
void gather(const PelornSelection& s, int channel, std::vector<PelornSubrow*>& cells)
{
    s.getSubrows(channel, cells);
}

void gather(const PelornSelection& s, int channel, std::vector<PelornRow*>& cells)
{
    s.getRows(channel, cells);
}

void release(const PelornSelection& s, int channel, std::vector<PelornSubrow*>& cells)
{
    s.releaseSubrows(channel, cells);
}

// Row cells that gathering made and that stayed empty go again.
void release(const PelornSelection& s, int channel, std::vector<PelornRow*>& cells)
{
    s.releaseRows(channel, cells);
    if (PelornTrack* track = s.pattern ? s.pattern->tracks.get(channel) : nullptr) track->compactCells();
}

// Each channel's cells of the block (row cells or subrows), gathered, handed to work and released
// in turn; a channel for which work answers false ends the walk.
template <class Cell, class Work> void eachChannel(const PelornSelection& s, Work work)
{
    std::vector<Cell*> cells;
    for (int c = s.start.channel; c <= s.end.channel; ++c) {
        gather(s, c, cells);
        // The answer is held back until after the release, so this channel's cells are tidied even
        // when the walk ends here. The release also empties the vector for the next channel.
        const bool more = work(cells);
        release(s, c, cells);
        if (!more) return;
    }
}

template <class Cell, class Change> void eachCell(const PelornSelection& s, Change change)
{
    eachChannel<Cell>(s, [&](std::vector<Cell*>& cells) {
        for (Cell* cell : cells)
            change(*cell);
        return true;
    });
}

bool orphan(const PelornSubrow& cell)
{
    // Volume, panning, depth and effect play no part, so a completely empty cell is an orphan too.
    return cell.pitch < 0 && cell.instrument.number == 0;
}

} // namespace

void PelornSelection::erase(uint8_t code, bool orphansOnly) const
{
    if (!active) return;
    // The low seven bits of the code name the field; the flag sends the request to the formulas
    // instead of the note fields.
    const bool formulas = code & FIELD_FORMULAS;
    const int field = code & 127;
    eachCell<PelornSubrow>(*this, [&](PelornSubrow& cell) {
        if (orphansOnly && !orphan(cell)) return;
        if (formulas) {
            eraseFormulas(cell, field);
            return;
        }
        switch (field) {
        case FIELD_CELL:
            // The qualified call matters: subrow 0 is a PelornRow, whose own clear() deletes the
            // extra subrows, and pointers to those are still waiting in the gathered list.
            cell.PelornSubrow::clear();
            break;
        case FIELD_PITCH:
            cell.pitch = -1;
            break;
        case FIELD_INSTRUMENT:
            cell.instrument = Instrument{};
            break;
        case FIELD_VOLUME:
            cell.volume = 65535;
            break;
        case FIELD_PANNING:
            cell.panning = 65535;
            break;
        case FIELD_DEPTH:
            cell.depth = 65535;
            break;
        case FIELD_EFFECT:
            // Type and parameter go together, since a number left behind a '.' would still be
            // changed by increment() and scale().
            cell.type = '.';
            writeParameter(cell, 0);
            break;
        default:
            break;
        }
    });
    if (field == FIELD_CELL) eraseAnnotations();
}

void PelornSelection::eraseAnnotations() const
{
    if (!active || !pattern) return;
    Annotations& list = pattern->annotations;
    const auto before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Annotation& a) { return annotationInside(*this, a); }),
               list.end());
    // The list is marked as changed only when an annotation was really removed.
    if (list.size() != before) list.setChanged(1);
}

bool PelornSelection::transposeLocked(const PelornSubrow& cell) const
{
    // Numbers count from 1 and the list from 0, so number 5 reads entry 4. Number 0, a number
    // above 261 or a missing song means not locked.
    const int number = cell.instrument.number;
    return song && number >= 1 && number <= 261 && song->instruments.at(number - 1).disableTranspose;
}

void PelornSelection::set(uint8_t field, int value, bool orphansOnly, bool subrows)
{
    if (!active || start.channel > end.channel) return;
    // The value is limited once for all cells, for instance 300 to 255 for an effect and to 64 for
    // a volume. An unknown field leaves before any cell is gathered.
    switch (field) {
    case FIELD_PITCH:
        value = std::clamp(value, 0, 119);
        break;
    case FIELD_INSTRUMENT:
        value = std::clamp(value, 1, 262);
        break;
    case FIELD_VOLUME:
    case FIELD_PANNING:
    case FIELD_DEPTH:
        value = std::clamp(value, 0, 64);
        break;
    case FIELD_EFFECT:
        value = std::clamp(value, 0, 255);
        break;
    default:
        return;
    }
    auto change = [&](PelornSubrow& cell) {
        // In orphan mode only volume, panning, depth and parameter can be written; a pitch or
        // instrument would end the cell's being an orphan, and such a request changes nothing.
        if (orphansOnly) {
            if (!orphan(cell) || field == FIELD_PITCH || field == FIELD_INSTRUMENT) return;
        } else if (field == FIELD_PITCH) {
            // Pitch and instrument only replace what is there, so empty cells stay empty. The
            // fields in the switch below are written even where they were unset.
            if (isNote(cell) && !transposeLocked(cell)) cell.pitch = int16_t(value);
            return;
        } else if (field == FIELD_INSTRUMENT) {
            if (cell.instrument.number != 0) cell.instrument = Instrument{uint16_t(value), {0, 0}};
            return;
        }
        switch (field) {
        case FIELD_VOLUME:
            cell.volume = uint16_t(value);
            break;
        case FIELD_PANNING:
            cell.panning = uint16_t(value);
            break;
        case FIELD_DEPTH:
            cell.depth = uint16_t(value);
            break;
        case FIELD_EFFECT:
            // Only the two digits change; the effect type stays, even when it is '.'.
            writeParameter(cell, value);
            break;
        default:
            break;
        }
    };
    // The same change serves both walks, because a PelornRow is also a PelornSubrow. The row walk
    // leaves the extra subrows untouched.
    if (subrows)
        eachCell<PelornSubrow>(*this, change);
    else
        eachCell<PelornRow>(*this, change);
}

void PelornSelection::increment(uint8_t field, int delta)
{
    if (!active || start.channel > end.channel) return;
    // The sign selects the one limit that stepTo() applies. The sums below are made in long long,
    // so a very large delta cannot overflow before it is limited.
    const bool up = delta > 0;
    eachCell<PelornSubrow>(*this, [&](PelornSubrow& cell) {
        switch (field) {
        case FIELD_PITCH:
            if (isNote(cell) && !transposeLocked(cell))
                setNote(cell, stepTo((cell.pitch & 127) + (long long)delta, up, 0, 119));
            break;
        case FIELD_INSTRUMENT:
            if (cell.instrument.number != 0)
                cell.instrument = Instrument{
                    uint16_t(stepTo(cell.instrument.number + (long long)delta, up, 1, 262)), {0, 0}};
            break;
        case FIELD_VOLUME: {
            // A cell without a volume starts from its default: a default of 48 and a delta of 4
            // store 52. Without a default (-1) it stays unset. Panning and depth have no such
            // fallback and change only where set.
            const int from = cell.volume != 65535 ? cell.volume : defaultVolume(cell);
            if (from >= 0) cell.volume = uint16_t(stepTo(from + (long long)delta, up, 0, 64));
            break;
        }
        case FIELD_PANNING:
            if (cell.panning != 65535)
                cell.panning = uint16_t(stepTo(cell.panning + (long long)delta, up, 0, 64));
            break;
        case FIELD_DEPTH:
            if (cell.depth != 65535) cell.depth = uint16_t(stepTo(cell.depth + (long long)delta, up, 0, 64));
            break;
        case FIELD_EFFECT:
            if (parameterUsable(cell))
                writeParameter(cell, stepTo(cell.parameterValue() + (long long)delta, up, 0, 255));
            break;
        default:
            break;
        }
    });
}

void PelornSelection::scale(uint8_t field, float factor)
{
    if (!active || start.channel > end.channel) return;
    const bool up = factor > 0;
    // Fractions are cut toward zero: 33 times 0.5 gives 16. A factor of 1.5 makes 72 of a volume
    // of 48, which the limits below bring down to 64.
    auto scaled = [&](int value) { return static_cast<long long>(std::trunc(double(value) * factor)); };
    eachCell<PelornSubrow>(*this, [&](PelornSubrow& cell) {
        // Instruments have no case here, so a request for them changes nothing.
        switch (field) {
        case FIELD_PITCH:
            if (isNote(cell) && !transposeLocked(cell))
                setNote(cell, std::clamp(stepTo(scaled(cell.pitch & 127), up, 0, 119), 0, 119));
            break;
        case FIELD_VOLUME: {
            const int from = cell.volume != 65535 ? cell.volume : defaultVolume(cell);
            if (from >= 0) cell.volume = uint16_t(std::clamp(stepTo(scaled(from), up, 0, 64), 0, 64));
            break;
        }
        case FIELD_PANNING:
            if (cell.panning != 65535)
                cell.panning = uint16_t(std::clamp(stepTo(scaled(cell.panning), up, 0, 64), 0, 64));
            break;
        case FIELD_DEPTH:
            if (cell.depth != 65535)
                cell.depth = uint16_t(std::clamp(stepTo(scaled(cell.depth), up, 0, 64), 0, 64));
            break;
        case FIELD_EFFECT:
            if (parameterUsable(cell))
                writeParameter(cell, std::clamp(stepTo(scaled(cell.parameterValue()), up, 0, 255), 0, 255));
            break;
        default:
            break;
        }
    });
}

int PelornSelection::defaultVolume(const PelornSubrow& cell) const
{
    // -1 means that there is no default, and increment() and scale() then leave the volume unset.
    // A cell without a pitch asks with key -1.
    if (!song || cell.instrument.number == 0) return -1;
    const int key = cell.pitch < 0 ? -1 : cell.pitch & 127;
    return song->instruments.getDefaultVolume(key, cell.instrument.number);
}

namespace {

// One field of a cell as a number for interpolation; false when the end cells cannot take part.
bool interpolationValue(const PelornSubrow& cell, uint8_t field, int& value)
{
    // An unset volume, panning or depth is 65535 and fails the test against 64, so both ends of a
    // ramp must hold a value. An effect always qualifies; a parameter that is no hex number counts
    // as 0.
    switch (field) {
    case FIELD_PITCH:
        value = cell.pitch & 127;
        return cell.pitch >= 0;
    case FIELD_VOLUME:
        value = cell.volume;
        return value <= 64;
    case FIELD_PANNING:
        value = cell.panning;
        return value <= 64;
    case FIELD_DEPTH:
        value = cell.depth;
        return value <= 64;
    case FIELD_EFFECT:
        value = cell.parameterValue();
        return true;
    default:
        return false;
    }
}

} // namespace

template <class Cell> bool PelornSelection::interpolate(uint8_t field, std::vector<Cell*>& cells) const
{
    const std::size_t n = cells.size();
    // With fewer than three cells nothing lies between the ends. The count depends on the rows and
    // not on the channel, so false ends the walk over the channels. The exits below return true,
    // as another channel may have usable ends.
    if (n < 3) return false;
    PelornSubrow& first = *cells.front();
    PelornSubrow& last = *cells.back();
    int a = 0, b = 0;
    if (!interpolationValue(first, field, a) || !interpolationValue(last, field, b)) return true;
    if (field == FIELD_EFFECT && first.type != last.type) return true;
    // n cells are n - 1 steps apart. From 10 to 20 over 5 cells the step is 2.5, and 12.5, 15 and
    // 17.5 are stored as 12, 15 and 17. Cells in between are overwritten whether they were set or
    // not; the ends stay.
    const float step = float(b - a) / float(n - 1);
    float acc = float(a);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        PelornSubrow& cell = *cells[i];
        if (field == FIELD_PITCH && transposeLocked(cell)) continue;
        acc += step;
        const int value = int(std::trunc(acc));
        switch (field) {
        case FIELD_PITCH:
            cell.pitch = int16_t(value & 127);
            break;
        case FIELD_VOLUME:
            cell.volume = uint16_t(value);
            break;
        case FIELD_PANNING:
            cell.panning = uint16_t(value);
            break;
        case FIELD_DEPTH:
            cell.depth = uint16_t(value);
            break;
        case FIELD_EFFECT:
            // The type of the cells in between is kept, only their parameter follows the ramp.
            writeParameter(cell, value & 255);
            break;
        default:
            break;
        }
    }
    return true;
}

void PelornSelection::interpolateRows(uint8_t field)
{
    if (active)
        eachChannel<PelornRow>(*this,
                               [&](std::vector<PelornRow*>& cells) { return interpolate(field, cells); });
}

void PelornSelection::interpolateSubrows(uint8_t field)
{
    if (active)
        eachChannel<PelornSubrow>(
            *this, [&](std::vector<PelornSubrow*>& cells) { return interpolate(field, cells); });
}

// ---- length ----

void PelornSelection::doubleLength()
{
    if (!active || !pattern) return;
    std::vector<PelornSubrow*> source, target;
    for (int c = std::max<int>(start.channel, 0); c <= std::min<int>(end.channel, kChannels - 1); ++c) {
        getSubrows(c, source);
        // This gathering only serves to count the channel's subrows; the cells to work on come
        // from the track below, for twice the length.
        const std::size_t n = source.size();
        source.clear();
        // With n at 0 the unsigned n - 1 below would wrap around to a huge index.
        if (n == 0) continue;
        PelornTrack& track = pattern->tracks[c];
        track.getSubrows(target, start.row, start.subrow, int(2 * n));
        // Going from back to front keeps each event readable until it has moved. With n = 4, 3
        // goes to 6, 2 to 4 and 1 to 2, while 7, 5, 3 and finally 1 are emptied.
        for (std::size_t k = n - 1; k >= 1; --k) {
            // The size tests cover a track that yields fewer than 2 * n subrows; events whose new
            // place lies beyond them are lost.
            if (2 * k < target.size()) target[2 * k]->setEvent(*target[k]);
            if (2 * k + 1 < target.size()) target[2 * k + 1]->PelornSubrow::clear();
        }
        if (target.size() > 1) target[1]->PelornSubrow::clear();
        const std::uint32_t last = track.releaseSubrows(target, start.row, start.subrow);
        track.compactCells();
        // The end moves only after the last channel, because getSubrows() measures with it: an
        // earlier change would make the following channels count the longer block. The packed
        // result holds the row in its low 16 bits and the subrow above them.
        if (c == end.channel) {
            end.row = int16_t(last & 0xFFFF);
            end.subrow = int16_t(last >> 16);
        }
    }
}

void PelornSelection::halveLength()
{
    if (!active || !pattern) return;
    std::vector<PelornSubrow*> cells;
    const int count = getLengthInSubrows();
    // Rounded up, so 7 subrows shrink to 4. The position is worked out before cells are changed or
    // released.
    const PositionY newEnd = getSubrowOffset((count + 1) / 2);
    for (int c = start.channel; c <= end.channel; ++c) {
        getSubrows(c, cells);
        const std::size_t n = cells.size();
        if (n >= 2) {
            // Front to back is right here, since the source 2 * i always lies ahead of the writes.
            // With n = 7, cells 1, 2 and 3 take the events of 2, 4 and 6; those at odd places are
            // dropped.
            for (std::size_t i = 1; 2 * i < n; ++i)
                cells[i]->setEvent(*cells[2 * i]);
            // The rest still holds old events and is emptied, for n = 7 the cells 4 to 6.
            for (std::size_t i = (n + 1) / 2; i < n; ++i)
                cells[i]->PelornSubrow::clear();
        }
        releaseSubrows(c, cells);
        // As in doubleLength(), the end is changed last, so that every channel is gathered and
        // released over the full old block.
        if (n >= 2 && c == end.channel) {
            end.row = newEnd.row;
            end.subrow = newEnd.subrow;
        }
    }
}

// ---- formulas ----

void PelornSelection::applyFormula(PelornModule* target) const
{
    if (!active || !pattern) return;
    // A full parser is large: it lives on the heap for the one call.
    auto parser = std::make_unique<Formula::PelornParser>();
    Formula::Context* context = Formula::PelornParser::m;
    if (context) {
        // The context is reached through a static pointer and outlives this call, so both fields
        // are reset to keep earlier values out of this run.
        context->playback = nullptr;
        context->contexts = nullptr;
    }
    std::vector<PelornRow*> cells;
    for (int c = start.channel; c <= end.channel; ++c) {
        getRows(c, cells);
        for (PelornRow* cell : cells) {
            if (cell->formula.empty()) continue;
            const Position at{int16_t(c), 0, 0, cell->index, 0};
            if (context) {
                parser->ApplyFormula(*cell, target, pattern, at, true);
                continue;
            }
            // Without a shared context nothing binds the cell; the texts still evaluate, the
            // code first as the bound run does.
            if (const std::string* code = cell->formula.text(Formula::COLUMN_CODE))
                parser->Process(*cell, code->c_str(), Formula::COLUMN_CODE);
            // The code column has already run above and is passed over, so it is evaluated once.
            for (auto* item = cell->formula.list.head; item; item = item->next)
                if (item->column != Formula::COLUMN_CODE)
                    parser->Process(*cell, item->text.c_str(), item->column);
        }
        releaseRows(c, cells);
        // getRows() created cells for empty rows and releaseRows() only drops the pointers, so
        // compacting is what removes them.
        if (PelornTrack* track = pattern->tracks.get(c)) track->compactCells();
    }
}

} // namespace Qx
