/*
 * Implements a pattern as up to 64 tracks held by owning pointers, where a null pointer stands for
 * an empty channel. A track's place in the array and its own channel number must agree, as must a
 * row's slot and its index, so the operations that move pointers renumber what they move. Writing
 * through the index operator creates missing tracks, and compacting frees those without content.
 * The two functions at the end work as a pair around the song lock: one copies a pattern in short
 * holds, the other swaps an edited copy into place in a single hold.
 */
#include "model/PelornPattern.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Qx {

// Four rows per quarter give steps of 4 and 16 and a length of 64. The limit applies to the
// length, not to the steps.
void setPatternDefaults(int rowsPerQuarter)
{
    DEFAULT_MINORSTEP = rowsPerQuarter;
    DEFAULT_MAJORSTEP = 4 * rowsPerQuarter;
    DEFAULT_ROWS = clampRows(16 * rowsPerQuarter);
}

// ---- PelornTracks ----

PelornTracks::~PelornTracks()
{
    deleteAll();
}

// The pointers are nulled as well, so the object stays usable and a second call does no harm.
void PelornTracks::deleteAll()
{
    for (PelornTrack*& track : tracks) {
        delete track;
        track = nullptr;
    }
}

// Creates the track if it is missing, so readers that must not allocate use get() instead. The
// channel wraps to 0-63: 64 means 0 and -1 means 63.
PelornTrack& PelornTracks::operator[](int channel)
{
    PelornTrack*& track = tracks[channel & 63];
    if (!track) track = new PelornTrack(channel & 63, rows);
    return *track;
}

PelornTrack* PelornTracks::get(int channel) const
{
    return channel >= 0 && channel < 64 ? tracks[channel] : nullptr;
}

PelornTracks& PelornTracks::operator=(const PelornTracks& other)
{
    if (this == &other) return *this;
    // Set before the tracks are copied, because copyTrack makes missing ones with this length.
    rows = other.rows;
    for (int ch = 0; ch < 64; ++ch)
        copyTrack(other, ch);
    return *this;
}

void PelornTracks::copyTrack(const PelornTracks& other, int ch)
{
    if (!other.tracks[ch]) {
        delete tracks[ch];
        tracks[ch] = nullptr;
        return;
    }
    // A track that already exists is reused, so pointers to it stay valid; one whose source is
    // missing is freed above.
    if (!tracks[ch]) tracks[ch] = new PelornTrack(ch, rows);
    tracks[ch]->copyFrom(*other.tracks[ch]);
}

// May free the track, so a pointer or reference taken before the call must not be used afterwards.
void PelornTracks::compact(int channel)
{
    PelornTrack* track = get(channel);
    if (!track) return;
    if (!track->hasContent()) {
        delete track;
        tracks[channel] = nullptr;
    } else {
        track->compactCells();
    }
}

void PelornTracks::compact()
{
    for (int ch = 0; ch < 64; ++ch)
        compact(ch);
}

// order.channel[slot] is the new channel of the track now in that slot: 2, 0, 1 at the start sends
// track 0 to channel 2 and track 1 to channel 0. The order must name each channel exactly once;
// this is checked first, so a refusal changes nothing.
bool PelornTracks::sort(const PelornTrackOrder& order)
{
    bool seen[64] = {};
    for (int slot = 0; slot < 64; ++slot) {
        const int ch = order.channel[slot];
        if (ch < 0 || ch >= 64 || seen[ch]) return false;
        seen[ch] = true;
    }
    // The index operator fills every empty slot, because the comparison reads through the pointers
    // and a null would crash it. compact() then frees the tracks without content again.
    for (int slot = 0; slot < 64; ++slot)
        (*this)[slot].channel = order.channel[slot];
    std::qsort(tracks, 64, sizeof tracks[0], PelornPattern::compareTracksByIndex);
    compact();
    return true;
}

// Clearing empties the whole row in place and ignores the subrow. Otherwise a subrow above 0
// removes just that subrow, and subrow 0 removes the row and closes the gap.
void PelornTracks::deleteRow(PositionY pos, bool clearOnly)
{
    if (pos.row < 0 || pos.row >= 256) return;
    for (PelornTrack* track : tracks) {
        if (!track) continue;
        PelornCells& cells = track->cells;
        if (clearOnly) {
            cells.erase(pos.row);
        } else if (pos.subrow > 0) {
            if (PelornRow* row = cells.get(pos.row)) row->deleteSubrow(pos.subrow);
        } else if (pos.row < cells.rows) {
            // The row's own cell has to go first, since the shift overwrites its pointer. With 64
            // rows and row 10 deleted, rows 11 to 63 become 10 to 62, each with its index
            // corrected.
            cells.erase(pos.row);
            for (int r = pos.row; r + 1 < cells.rows; ++r) {
                cells.cells[r] = cells.cells[r + 1];
                if (cells.cells[r])
                    static_cast<PelornRow*>(*cells.cells[r])->index = static_cast<std::int16_t>(r);
            }
            // The last cell now belongs to the slot before it; leaving the pointer here would give
            // it two owners.
            cells.cells[cells.rows - 1] = nullptr;
        }
    }
}

// ---- PelornPattern ----

PelornPattern::PelornPattern()
{
    clear(DEFAULT_ROWS);
}

PelornPattern::PelornPattern(const PelornPattern& other) : PelornPattern()
{
    *this = other;
}

PelornPattern& PelornPattern::operator=(const PelornPattern& other)
{
    if (this == &other) return *this;
    // Must come before the tracks: it clears this pattern, which would delete tracks copied
    // earlier. The index is not copied.
    copyAllButTracks(other);
    tracks = other.tracks;
    return *this;
}

void PelornPattern::copyAllButTracks(const PelornPattern& other)
{
    clear(other.length());
    label = other.label;
    majorStep = other.majorStep;
    minorStep = other.minorStep;
    anacrusis = other.anacrusis;
    key = other.key;
    // The cast assigns just the list of annotations, so the changed mark is copied separately
    // below.
    static_cast<std::vector<Annotation>&>(annotations) = other.annotations;
    annotations.setChanged(other.annotations.hasChanged());
    formula = other.formula;
}

// The steps come from the shared defaults in force at the moment. The pattern's index is kept.
void PelornPattern::clear(int rows)
{
    majorStep = DEFAULT_MAJORSTEP;
    minorStep = DEFAULT_MINORSTEP;
    anacrusis = 0;
    key = Music::Key::None;
    label.clear();
    formula.clear();
    annotations.clear();
    annotations.setChanged(1);
    tracks.deleteAll();
    tracks.rows = static_cast<std::int16_t>(clampRows(rows));
}

void PelornPattern::setLength(int rows)
{
    tracks.rows = static_cast<std::int16_t>(clampRows(rows));
    // Existing tracks hold a length of their own and must follow; missing ones take the new length
    // when they are made.
    for (PelornTrack* track : tracks.tracks)
        if (track) track->setRows(tracks.rows);
}

// With cellsOnly just the tracks count. Otherwise the settings are compared with the shared
// defaults, so the answer for an unchanged pattern can differ after those defaults move.
bool PelornPattern::isEmpty(bool cellsOnly) const
{
    for (const PelornTrack* track : tracks.tracks)
        if (track && track->hasContent()) return false;
    if (cellsOnly) return true;
    return majorStep == DEFAULT_MAJORSTEP && minorStep == DEFAULT_MINORSTEP && anacrusis == 0 &&
           length() == DEFAULT_ROWS && label.empty() && key == Music::Key::None && annotations.empty() &&
           !formula.has(Formula::COLUMN_EVENT);
}

// Falls back to the number when there is no label: index 7 gives "007".
std::string PelornPattern::getLabel(bool number) const
{
    if (!label.empty() && !number) return label;
    char text[16];
    std::snprintf(text, sizeof text, "%03d", index);
    return text;
}

// Never creates anything: a missing track, a negative row and an empty cell all give null.
const PelornSubrow* PelornPattern::getRow(int track, int row, int subrow) const
{
    const PelornTrack* t = tracks.get(track);
    if (!t || row < 0 || !t->hasCells()) return nullptr;
    const PelornRow* cell = t->cell(row);
    if (!cell || cell->isEmpty()) return nullptr;
    return cell->findSubrow(subrow);
}

void PelornPattern::insertRow(PositionY pos)
{
    for (PelornTrack* track : tracks.tracks)
        if (track) track->insertRow(pos, 1);
}

void PelornPattern::insertSubrow(PositionY pos)
{
    for (PelornTrack* track : tracks.tracks)
        if (track) track->insertSubrow(pos, 1);
}

void PelornPattern::deleteRow(PositionY pos, bool clearOnly)
{
    tracks.deleteRow(pos, clearOnly);
}

void PelornPattern::deleteSubrow(PositionY pos, bool clearOnly)
{
    for (PelornTrack* track : tracks.tracks)
        if (track) track->deleteSubrow(pos, clearOnly);
}

void PelornPattern::deleteTrack(int channel)
{
    if (channel < 0 || channel >= 64) return;
    delete tracks.tracks[channel];
    // Deleting channel 5 moves tracks 6 to 63 down to 5 to 62. The pointer left in slot 63 is then
    // nulled, as its track belongs to slot 62.
    for (int ch = channel; ch < 63; ++ch) {
        tracks.tracks[ch] = tracks.tracks[ch + 1];
        if (tracks.tracks[ch]) tracks.tracks[ch]->channel = ch;
    }
    tracks.tracks[63] = nullptr;
    annotations.deleteTrack(channel);
}

namespace {

// A negative subrow stands for the end of the row before.
void wrapSubrow(Position& p)
{
    if (p.subrow < 0) {
        p.subrow = 64;
        --p.row;
    }
}

// A negative column-and-digit stands for the last column of the channel before.
void wrapColumn(Position& p)
{
    if (p.columnDigit() < 0) {
        p.column = 9;
        p.digit = 0;
        --p.channel;
    }
}

} // namespace

// A row step takes precedence over a channel step; with both 0 the position itself is tested. The
// result points to a record of this thread, overwritten by its next successful search, so copy it
// to keep it.
const Position* PelornPattern::findNextEvent(Position pos, int channelStep, int rowStep, bool subrows) const
{
    thread_local Position found;
    // Missing tracks, rows and subrows are replaced by the shared empty ones, so they count as
    // empty without being created.
    auto slotEmpty = [&](int channel, int row, int subrow) {
        const PelornTrack* track = tracks.get(channel);
        const PelornRow* cell = track ? track->cell(row) : nullptr;
        const PelornSubrow* s = (cell ? *cell : kEmptyRow).findSubrow(subrow);
        return (s ? *s : kEmptySubrow).isEmpty(true);
    };

    if (rowStep != 0) {
        if (subrows)
            pos.subrow = static_cast<std::int16_t>(pos.subrow + rowStep);
        else
            pos.row = static_cast<std::int16_t>(pos.row + rowStep);
        // Going back one subrow from row 5, subrow 0 gives subrow -1, which becomes row 4, subrow
        // 64.
        wrapSubrow(pos);
        wrapColumn(pos);
        if (pos.channel < 0 || pos.channel >= 64) return nullptr;
        const PelornTrack* track = tracks.get(pos.channel);
        const PositionY* at = (track ? *track : kEmptyTrack).findEvent(pos.y(), rowStep, subrows);
        if (!at) return nullptr;
        found = pos;
        found.row = at->row;
        found.subrow = at->subrow;
        return &found;
    }

    if (channelStep != 0) {
        pos.channel = static_cast<std::int16_t>(pos.channel + channelStep);
        wrapSubrow(pos);
        wrapColumn(pos);
        // The full step sets just the starting point; from there channels are tried one by one.
        // From channel 2 with a step of 4, the search runs 6, 7, 8 and on to 63.
        const int step = channelStep > 0 ? 1 : -1;
        for (int ch = pos.channel; ch >= 0 && ch < 64; ch += step) {
            if (!slotEmpty(ch, pos.row, pos.subrow)) {
                found = pos;
                found.channel = static_cast<std::int16_t>(ch);
                return &found;
            }
        }
        return nullptr;
    }

    if (pos.channel < 0 || pos.channel >= 64 || slotEmpty(pos.channel, pos.row, pos.subrow)) return nullptr;
    found = pos;
    return &found;
}

// An annotation counts just when its starting channel also has a filled cell in row 0.
bool PelornPattern::hasRow0Annotation() const
{
    for (const Annotation& a : annotations) {
        if (a.start.row != 0) continue;
        const PelornTrack* track = tracks.get(a.start.channel);
        const PelornRow* cell = track ? track->cell(0) : nullptr;
        if (cell && !cell->isEmpty()) return true;
    }
    return false;
}

bool PelornPattern::hasKeySignature() const
{
    for (const Annotation& a : annotations)
        if (!a.text.empty() && a.text[0] == '#') return true;
    return false;
}

// Compares tracks alone; differing labels, steps or annotations don't make patterns unequal.
bool PelornPattern::operator!=(const PelornPattern& other) const
{
    for (int ch = 0; ch < 64; ++ch) {
        const PelornTrack* a = tracks.get(ch);
        const PelornTrack* b = other.tracks.get(ch);
        // A missing track is an empty one of the same length.
        if (!a && !b) continue;
        if (!a || !b) {
            if ((a ? a : b)->hasCells()) return true;
            continue;
        }
        if (*a != *b) return true;
    }
    return false;
}

void PelornPattern::remapInstrument(short from, short to)
{
    for (PelornTrack* track : tracks.tracks)
        if (track && track->hasCells()) track->remapInstrument(from, to);
}

void PelornPattern::remapInstruments(const int* table, int count)
{
    for (PelornTrack* track : tracks.tracks)
        if (track && track->hasCells()) track->remapInstruments(table, count);
}

void PelornPattern::remapInstruments(const std::map<short, short>& map)
{
    for (PelornTrack* track : tracks.tracks)
        if (track && track->hasCells()) track->remapInstruments(map);
}

// qsort passes the addresses of array elements, and these are pointers themselves, hence the
// double indirection. The array must hold no null.
int PelornPattern::comparePatternsByIndex(const void* a, const void* b)
{
    return (*static_cast<PelornPattern* const*>(a))->index - (*static_cast<PelornPattern* const*>(b))->index;
}

int PelornPattern::compareTracksByIndex(const void* a, const void* b)
{
    return (*static_cast<PelornTrack* const*>(a))->channel - (*static_cast<PelornTrack* const*>(b))->channel;
}

namespace {

// One hold of a copy in steps, taken again by a caller that holds the lock already.
struct Step
{
    // A null lock makes the step do nothing, for patterns that no other thread can reach.
    explicit Step(PelornLockable* lock) : lock(lock)
    {
        if (lock) lock->lock(kLockForever);
    }
    ~Step()
    {
        if (!lock) return;
        lock->unlock();
        lock->breathe();
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
    PelornLockable* lock;
};

} // namespace

// The lock is let go between steps, so the source can change from one channel to the next. A
// caller that needs the state of one moment holds the lock around the whole call.
void copyPatternInSteps(PelornPattern& to, const PelornPattern& from, PelornLockable* lock)
{
    // `to` is the caller's own: only reading `from` needs the lock, and cells and tracks are made
    // and freed outside it. A hold copies channels until its share of the budget is spent or the
    // cells and tracks made for it run out; what the next channel needs is then made.
    using Clock = std::chrono::steady_clock;
    constexpr auto kShare = std::chrono::microseconds(kSongLockBudgetMicroseconds / 5);
    constexpr std::size_t kChannelsMade = 4;
    // Done before the first hold, because copyAllButTracks clears the target and would otherwise
    // free its old tracks under the lock.
    to.tracks.deleteAll();
    {
        Step step(lock);
        to.copyAllButTracks(from);
        to.index = from.index;
    }
    CellStock stock;
    std::vector<PelornTrack*> made;
    std::size_t cellsWanted = 0;
    int ch = 0;
    while (ch < 64) {
        stock.fill(cellsWanted);
        if (cellsWanted)
            while (made.size() < kChannelsMade)
                made.push_back(new PelornTrack(-1, to.length()));
        {
            Step step(lock);
            // Started once the lock is held, so waiting for it doesn't use up the share. Time is
            // checked between channels, so a hold can overrun by one channel's copy.
            const Clock::time_point start = Clock::now();
            while (ch < 64 && Clock::now() - start < kShare) {
                const PelornTrack* source = from.tracks.tracks[ch];
                if (source) {
                    std::size_t cells = 0;
                    for (const ICell* cell : source->cells.cells)
                        cells += cell != nullptr;
                    // The first round has nothing in stock and stops here at the first track it
                    // meets, asking for 1024 cells or more if that track needs them. Since ch has
                    // not moved on, the next round retries the same channel with enough to finish
                    // it.
                    if (made.empty() || stock.spare.size() < cells) {
                        cellsWanted = std::max(cells, kChannelsMade * 256);
                        break;
                    }
                    PelornTrack* track = made.back();
                    made.pop_back();
                    // Spare tracks are made with channel -1, before it is known where they will
                    // go.
                    track->channel = ch;
                    track->cells.assign(source->cells, stock);
                    track->envelope = source->envelope;
                    to.tracks.tracks[ch] = track;
                }
                ++ch;
            }
        }
        stock.release();
    }
    for (PelornTrack* track : made)
        delete track;
}

// Afterwards `fresh` owns the old tracks, annotations and label, so the caller can free them once
// the lock is released. Its steps, key and formula are still the new ones, which leaves it a
// mixture fit just for discarding. The live pattern keeps its index.
void publishPattern(PelornPattern& live, PelornPattern& fresh, PelornLockable* lock)
{
    Step step(lock);
    for (int ch = 0; ch < 64; ++ch) {
        std::swap(live.tracks.tracks[ch], fresh.tracks.tracks[ch]);
        if (live.tracks.tracks[ch]) live.tracks.tracks[ch]->channel = ch;
    }
    std::swap(live.tracks.rows, fresh.tracks.rows);
    static_cast<std::vector<Annotation>&>(live.annotations).swap(fresh.annotations);
    // The swap exchanges just the lists, so the live one has to be marked as changed here.
    live.annotations.setChanged(1);
    live.label.swap(fresh.label);
    live.majorStep = fresh.majorStep;
    live.minorStep = fresh.minorStep;
    live.anacrusis = fresh.anacrusis;
    live.key = fresh.key;
    live.formula = fresh.formula;
}

} // namespace Qx
