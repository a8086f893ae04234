#include "engine/PelornPlaylist.h"

#include "base/ZeroPages.h"
#include "model/PelornModule.h"
#include "model/PelornSelection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <type_traits>

namespace Qx {

TempoMap::TempoMap(int n, bool deferred)
{
    if (!deferred) make(n);
}

bool TempoMap::make(int n)
{
    if (entries) return true;
    // One entry more than the slots, so a cleared map's own entry never takes a slot's room.
    const int want = std::max(n, 0) + 1;
    // On zero pages and not constructed: only the entries below `count` are ever read, so the
    // pages of the room that a timeline never reaches stay untouched (a heap block would touch
    // its neighbour's header page too).
    static_assert(std::is_trivially_copy_constructible_v<value_type> &&
                  std::is_trivially_destructible_v<value_type>);
    try {
        entries = static_cast<value_type*>(ZeroPages::allocate(sizeof(value_type) * size_t(want)));
        capacity = want;
    } catch (const std::bad_alloc&) {
        entries = nullptr;
    }
    count = 0;
    return entries != nullptr;
}

TempoMap::~TempoMap()
{
    if (entries) ZeroPages::release(entries, sizeof(value_type) * size_t(capacity));
}

TempoMap& TempoMap::operator=(const TempoMap& other)
{
    if (this == &other) return *this;
    count = std::min(other.count, capacity);
    std::copy(other.entries, other.entries + count, entries);
    return *this;
}

TempoMap::const_iterator TempoMap::find(uint32_t key) const
{
    const_iterator it =
        std::lower_bound(begin(), end(), key, [](const value_type& e, uint32_t k) { return e.first < k; });
    return it != end() && it->first == key ? it : end();
}

TempoMap::const_iterator TempoMap::upper_bound(uint32_t key) const
{
    return std::upper_bound(begin(), end(), key, [](uint32_t k, const value_type& e) { return k < e.first; });
}

TempoMap::iterator TempoMap::upper_bound(uint32_t key)
{
    return const_cast<iterator>(std::as_const(*this).upper_bound(key));
}

std::pair<TempoMap::iterator, bool> TempoMap::try_emplace(uint32_t key, const Tempo& value)
{
    iterator it =
        std::lower_bound(begin(), end(), key, [](const value_type& e, uint32_t k) { return e.first < k; });
    if (it != end() && it->first == key) return {it, false};
    if (count >= capacity) return {end(), false};
    // Entries arrive in slot order while a timeline unrolls, so this rarely moves any.
    std::move_backward(it, end(), end() + 1);
    *it = value_type{key, value};
    ++count;
    return {it, true};
}

Tempo& TempoMap::operator[](uint32_t key)
{
    auto [it, added] = try_emplace(key, Tempo{});
    if (it != end()) return it->second;
    spare = Tempo{};
    return spare;
}

const Tempo& TempoMap::at(uint32_t key) const
{
    const_iterator it = find(key);
    if (it != end()) return it->second;
    static const Tempo none{};
    return none;
}

PelornPlaylist::PelornPlaylist(int n, double tempo, double speed, bool deferred)
    : PelornLockable("Playlist"), tempos(n > 0 ? n : 0, deferred), room(n > 0 ? n : 0)
{
    if (deferred)
        clear(tempo, speed);
    else
        make(tempo, speed);
}

bool PelornPlaylist::make(double tempo, double speed)
{
    // On zero pages and not constructed: only slots below `length` are ever read, so the room
    // of a long timeline that a song never reaches stays off the resident set.
    static_assert(std::is_trivially_copyable_v<Slot> && std::is_trivially_destructible_v<Slot>);
    if (!slots && tempos.make(room) && room > 0) {
        try {
            slots = static_cast<Slot*>(ZeroPages::allocate(sizeof(Slot) * static_cast<size_t>(room)));
            capacity = room;
        } catch (const std::bad_alloc&) {
            slots = nullptr;
        }
    }
    clear(tempo, speed);
    return capacity > 0;
}

PelornPlaylist::~PelornPlaylist()
{
    // Blocks rather than times out: freeing the slots under another holder would leave it
    // reading freed memory.
    lock(kLockForever);
    length = 0;
    if (slots && capacity != 0) ZeroPages::release(slots, sizeof(Slot) * static_cast<size_t>(capacity));
    slots = nullptr;
    capacity = 0;
    unlock();
}

void PelornPlaylist::clear(double tempo, double speed)
{
    reached = std::min(capacity, std::max(reached, length));
    for (int i = 0; i < reached; ++i)
        slots[i] = Slot{Slot::kEmpty, 0, speed};
    start = 0;
    length = 0;
    ++generation;
    tempos.clear();
    tempos[0] = Tempo{tempo, -1.0, 0};
}

Tempo PelornPlaylist::getTempoAt(unsigned row) const
{
    auto it = tempos.upper_bound(row);
    // Before the first change the first entry's tempo is the one in force.
    if (it == tempos.begin()) return tempos.empty() ? Tempo{} : it->second;
    return std::prev(it)->second;
}

std::atomic<int> PelornPlaylist::lastEntry{-1};

int PelornPlaylist::find(int order, short row) const
{
    auto matches = [&](int i) { return int16_t(slots[i].source) == order && slots[i].row == row; };
    int last = lastEntry.load(std::memory_order_relaxed);
    if (last != -1) {
        ++last;
        if (last >= 0 && last < length && matches(last)) {
            lastEntry.store(last, std::memory_order_relaxed);
            return last;
        }
    }
    int found = -1;
    for (int i = 0; i < length && found < 0; ++i)
        if (matches(i)) found = i;
    lastEntry.store(found, std::memory_order_relaxed);
    return found;
}

double PelornPlaylist::getTimeAt(unsigned row, int rowsPerBeat) const
{
    if (rowsPerBeat <= 0) return 0.0;
    if (tempos.empty()) return double(row) * 0.5 / rowsPerBeat;
    auto seconds = [&](double rows, double tempo) { return rows * 60.0 / (rowsPerBeat * tempo); };
    auto it = tempos.upper_bound(row);
    if (it == tempos.begin())
        return it->second.start >= 0.0 ? it->second.start - seconds(double(it->first) - row, it->second.tempo)
                                       : seconds(row, it->second.tempo);
    // From the last entry whose start is known (row 0 at 0 s when none is), through the
    // changes after it.
    auto timed = std::prev(it);
    while (timed != tempos.begin() && timed->second.start < 0.0)
        --timed;
    double at =
        timed->second.start >= 0.0 ? timed->second.start : seconds(double(timed->first), timed->second.tempo);
    for (auto e = timed; e != it; ++e) {
        const auto next = std::next(e);
        const double to = next == it ? double(row) : double(next->first);
        at += seconds(to - double(e->first), e->second.tempo);
    }
    return at;
}

double slidTempo(double tempo, float slide)
{
    return std::clamp(tempo + double(slide), 32.0, 255.0);
}

double PelornPlaylist::getRowLength(unsigned slot, int rowsPerBeat, bool trackerSpeed, double tickRate) const
{
    if (rowsPerBeat <= 0 || slot >= unsigned(std::max(length, 0))) return 0.0;
    const Tempo entry = getTempoAt(slot);
    const double speed = slots[slot].speed;
    const double scale = trackerSpeed ? (speed > 0.0 ? speed / 6.0 : 1.0) : 1.0;
    auto rowAt = [&](double tempo) {
        tempo = std::fabs(tempo);
        return tempo > 0.0 && std::isfinite(tempo) ? 60.0 / (rowsPerBeat * tempo) * scale : 0.0;
    };
    const auto own = tempos.find(slot);
    const int ticks = int(speed);
    const bool whole = trackerSpeed && tickRate > 0.0 && ticks >= 1;
    // A tick of the row at the tempo, in whole frames of the tick rate where asked.
    auto tickAt = [&](double tempo) {
        const double seconds = rowAt(tempo) / ticks;
        const double frames = std::floor(seconds * tickRate + 1e-6);
        return whole && frames >= 1.0 ? frames / tickRate : seconds;
    };
    if (own == tempos.end() || own->second.slide == 0.0f || ticks < 2)
        return whole ? tickAt(entry.tempo) * ticks : rowAt(entry.tempo);
    double seconds = 0.0;
    double tempo = entry.tempo;
    for (int k = 0; k < ticks; ++k) {
        if (k > 0) tempo = slidTempo(tempo, own->second.slide);
        seconds += tickAt(tempo);
    }
    return seconds;
}

double PelornPlaylist::getLength(int rowsPerBeat, bool trackerSpeed, double tickRate) const
{
    double seconds = 0.0;
    for (int i = 0; i < length; ++i)
        seconds += getRowLength(unsigned(i), rowsPerBeat, trackerSpeed, tickRate);
    return seconds;
}

namespace {

// Holds the timeline's and the song's locks for a whole row move.
class BothLocks
{
public:
    BothLocks(PelornPlaylist& timeline, PelornModule& song) : timeline(timeline), song(song)
    {
        timeline.lock(kLockForever);
        song.lock(kLockForever);
    }
    ~BothLocks()
    {
        song.unlock();
        timeline.unlock();
    }
    BothLocks(const BothLocks&) = delete;
    BothLocks& operator=(const BothLocks&) = delete;

private:
    PelornPlaylist& timeline;
    PelornModule& song;
};

int selectedPattern(const PelornModule& song, const PelornSelection& selection)
{
    const PelornPattern* p = selection.pattern;
    if (p >= song.patterns && p < song.patterns + PelornModule::kPatterns) return int(p - song.patterns);
    return -1;
}

// The selection names a block that can move: active, all 64 channels, rows in order and within
// its pattern.
bool movable(const PelornModule& song, const PelornSelection& selection, int pattern)
{
    if (!selection.active || selection.end.channel - selection.start.channel != PelornModule::kChannels - 1)
        return false;
    if (pattern < 0 || selection.start.row < 0 || selection.end.row < selection.start.row) return false;
    return selection.end.row < song.patterns[pattern].length();
}

// The layer-0 pattern a slot plays, or -1.
int slotPattern(const PelornModule& song, const PelornPlaylist::Slot& slot)
{
    if (slot.source >= PelornOrder::kEntries) return -1;
    const int n = song.order.entries[slot.source].layer[0];
    return n >= 0 && n < PelornModule::kPatterns ? n : -1;
}

// The first slot, channel by channel, that plays the selection's first row of its pattern on
// that channel's layer; -1 when none does.
int firstSlot(const PelornPlaylist& t, const PelornModule& song, const PelornSelection& selection,
              int pattern)
{
    for (int c = 0; c < PelornModule::kChannels; ++c)
        for (int j = 0; j < t.length; ++j) {
            const PelornPlaylist::Slot& s = t.slots[j];
            if (s.row == selection.start.row && s.source < PelornOrder::kEntries &&
                song.order.entries[s.source].layer[c] == pattern)
                return j;
        }
    return -1;
}

// Entries from the start that use some layer.
int leadingEntries(const PelornOrder& order)
{
    int n = 0;
    while (n < PelornOrder::kEntries && order.entries[n].used())
        ++n;
    return n;
}

// A pattern used twice in layer 0 would move twice; renumbering gives the song its own order of
// patterns first. Otherwise the pattern order stays as it is.
void settlePatterns(PelornModule& song)
{
    bool seen[PelornModule::kPatterns] = {};
    bool twice = false;
    for (const PelornOrderEntry& e : song.order.entries) {
        const int n = e.layer[0];
        if (n < 0 || n >= PelornModule::kPatterns) continue;
        twice = twice || seen[n];
        seen[n] = true;
    }
    if (twice) {
        song.reorder();
        song.order.length = leadingEntries(song.order);
    } else {
        for (int i = 0; i < PelornModule::kPatterns; ++i)
            PelornPatternOrder::last_sort[i] = i;
    }
}

// An empty pattern that no order entry uses, or -1.
int freePattern(const PelornModule& song)
{
    bool used[PelornModule::kPatterns] = {};
    const bool pitch = song.order.pitchMode != 0;
    const int entries = pitch ? PelornOrder::kPitches : PelornOrder::kEntries;
    for (int e = 0; e < entries; ++e) {
        const PelornOrderEntry& entry = pitch ? song.order.pitches[e] : song.order.entries[e];
        for (int n : entry.layer)
            if (n >= 0 && n < PelornModule::kPatterns) used[n] = true;
    }
    for (int n = 0; n < PelornModule::kPatterns; ++n)
        if (!used[n] && song.patterns[n].isEmpty(false)) return n;
    return -1;
}

// The cells of slot `to` become those of slot `from` (-1: emptied), on all 64 tracks.
void moveRow(PelornPlaylist& t, PelornModule& song, int to, int from)
{
    const int n = slotPattern(song, t.slots[to]);
    if (n < 0) return;
    const int row = t.slots[to].row;
    PelornPattern& target = song.patterns[n];
    const int m = from >= 0 ? slotPattern(song, t.slots[from]) : -1;
    const int sourceRow = from >= 0 ? t.slots[from].row : 0;
    for (int c = 0; c < PelornModule::kChannels; ++c) {
        const PelornTrack* track = m >= 0 ? song.patterns[m].tracks.get(c) : nullptr;
        const PelornRow* cell = track && track->hasCells() ? track->cell(sourceRow) : nullptr;
        if (cell && !cell->isEmpty()) {
            const PelornRow copy = *cell; // the source may be the target's own track
            target.tracks[c].cells[row] = copy;
        } else if (PelornTrack* own = target.tracks.get(c)) {
            own->cells.erase(row);
        }
    }
}

} // namespace

int PelornPlaylist::insert(PelornModule& song, PelornSelection& selection)
{
    const int pattern = selectedPattern(song, selection);
    if (!movable(song, selection, pattern)) return 0;
    BothLocks hold(*this, song);
    if (length <= 0) return 0;
    const int k = firstSlot(*this, song, selection, pattern);
    if (k < 0) return 0;
    const int span = selection.end.row - selection.start.row + 1;
    settlePatterns(song);

    const int last = slots[length - 1].source;
    const int added = last < PelornOrder::kEntries - 1 ? freePattern(song) : -1;
    if (added >= 0) {
        PelornPattern& p = song.patterns[added];
        if (p.length() < span) p.setLength(span);
        const int entry = last + 1;
        song.order.entries[entry].layer[0] = added;
        const double speed = slots[length - 1].speed;
        const uint8_t global = slots[length - 1].global;
        ++generation;
        for (int r = 0; r < span && length < capacity; ++r)
            slots[length++] = Slot{uint16_t(entry), uint16_t(r), speed, global};
        song.order.length = leadingEntries(song.order);
    }
    if (length <= k) return 0;
    for (int j = length - 1; j >= k; --j)
        moveRow(*this, song, j, j < k + span ? -1 : j - span);
    return 0;
}

bool PelornPlaylist::remove(PelornModule& song, PelornSelection& selection)
{
    const int pattern = selectedPattern(song, selection);
    if (!movable(song, selection, pattern)) return false;
    BothLocks hold(*this, song);
    if (length <= 0) return false;
    const int k = firstSlot(*this, song, selection, pattern);
    if (k < 0) return false;
    const int span = selection.end.row - selection.start.row + 1;
    settlePatterns(song);
    for (int j = k; j < length; ++j)
        moveRow(*this, song, j, j >= length - span ? -1 : j + span);
    selection.deactivate();
    return true;
}

} // namespace Qx
