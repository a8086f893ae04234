#pragma once
// A playback timeline: one slot per row that will sound, in time order, with the speed in
// force there, and a tempo map of where the tempo changes. Allocated once; refilled in place.
#include "base/Lockable.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace Qx {

class PelornModule;
struct PelornSelection;

struct Tempo
{
    double tempo = 120.0; // beats per minute
    double start = -1.0;  // seconds; -1 until computed
    int32_t extra = 0;
    // Beats per minute added on each tick after the first of the entry's own row (a tracker's
    // tempo slide); the next slot then holds an entry of the tempo the slide reached.
    float slide = 0.0f;
};

// One tick of a tempo slide: the players keep the tempo within 32 to 255 BPM.
double slidTempo(double tempo, float slide);

// Tempo entries by slot index, ascending, in storage fixed at construction: clearing, copying
// and adding entries never allocate, so the render thread can rebuild a timeline. A full map
// takes no further entries (one per slot of its timeline always fits).
class TempoMap
{
public:
    using value_type = std::pair<uint32_t, Tempo>;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    // A deferred map has no room until make() gives it its capacity.
    explicit TempoMap(int capacity, bool deferred = false);
    ~TempoMap();
    // The room of a deferred map, empty. Allocates: not on the render thread. True when it has it.
    bool make(int capacity);
    TempoMap(const TempoMap&) = delete;
    // Copies the entries that fit.
    TempoMap& operator=(const TempoMap& other);

    void clear() { count = 0; }
    // Drops the entries from the key on.
    void eraseFrom(uint32_t key) { count = key == 0 ? 0 : int(upper_bound(key - 1) - begin()); }
    bool empty() const { return count == 0; }
    size_t size() const { return size_t(count); }
    int limit() const { return capacity; }
    iterator begin() { return entries; }
    iterator end() { return entries + count; }
    const_iterator begin() const { return entries; }
    const_iterator end() const { return entries + count; }
    const_iterator find(uint32_t key) const;
    // The first entry whose key lies after the given one.
    const_iterator upper_bound(uint32_t key) const;
    iterator upper_bound(uint32_t key);
    // The entry of the key, added with the given value when missing; {end(), false} when the map
    // is full.
    std::pair<iterator, bool> try_emplace(uint32_t key, const Tempo& value);
    // The entry of the key, added as {120, -1, 0} when missing; a full map answers a spare entry
    // outside the map.
    Tempo& operator[](uint32_t key);
    // The entry of the key; the spare entry {120, -1, 0} when missing.
    const Tempo& at(uint32_t key) const;

private:
    value_type* entries = nullptr;
    int count = 0;
    int capacity = 0;
    Tempo spare;
};

class PelornPlaylist : public PelornLockable
{
public:
    struct Slot
    {
        static constexpr uint16_t kEmpty = 65535;
        Slot() = default;
        Slot(uint16_t source, uint16_t row, double speed, uint8_t global = 128)
            : source(source), row(row), global(global), speed(speed)
        {
        }
        uint16_t source = kEmpty; // order position or pattern value; 65535 = empty
        uint16_t row = 0;
        // The song's global volume once the row's first tick has run, and what each later tick
        // adds to it.
        uint8_t global = 128;
        uint8_t passes = 1; // a pattern delay plays the row's ticks this many times
        int16_t globalStep = 0;
        double speed = 0.0; // ticks per row
    };

    // A deferred timeline holds no slots (capacity 0) until make() gives it room for n: one that
    // a song never plays then costs no memory.
    PelornPlaylist(int n, double tempo, double speed, bool deferred = false);
    // Waits for any other holder of the lock before it frees the slots.
    ~PelornPlaylist();
    PelornPlaylist(const PelornPlaylist&) = delete;
    PelornPlaylist& operator=(const PelornPlaylist&) = delete;

    // Empty with the given tempo and speed: start and length 0, one tempo entry at row 0, and
    // every slot a timeline has held up to now empty. Slots from `length` on are never read,
    // so those it never reached stay unwritten.
    void clear(double tempo, double speed);
    // Gives a deferred timeline its room, then clears it. Allocates: main and loader threads,
    // holding the lock its readers take. True when it has room.
    bool make(double tempo, double speed);
    // The entry of the last key not after the row, the first entry when all lie after it;
    // {120, -1, 0} for an empty map.
    Tempo getTempoAt(unsigned row) const;
    // Seconds from the start to the row by the tempo entry in force (120 BPM without any).
    double getTimeAt(unsigned row, int rowsPerBeat) const;
    // Seconds the slot's row lasts, tick by tick through a tempo slide; at tracker speed a row
    // lasts its speed in ticks, six of them at the nominal row length. With a `tickRate` such a
    // tick lasts whole frames of that rate, the fraction dropped (PelornModule::ticksInFrames).
    double getRowLength(unsigned slot, int rowsPerBeat, bool trackerSpeed, double tickRate = 0.0) const;
    // Seconds of the whole timeline, the sum of its rows.
    double getLength(int rowsPerBeat, bool trackerSpeed, double tickRate = 0.0) const;
    // A slot that plays the order entry's row (order -1: an empty slot), or -1. The slot after
    // the previous answer is tried first, so stepping through a song stays cheap.
    int find(int order, short row) const;
    // Opens span empty rows at the selection's first row, moving that row and every later slot's
    // cells span slots on, across pattern boundaries; a free empty pattern becomes a new order
    // entry after the last one to take the cells pushed past the end. Nothing happens unless the
    // selection is active and spans all 64 channels. Always 0.
    int insert(PelornModule& song, PelornSelection& selection);
    // The inverse of insert: the cells after the selection move back over its rows and the
    // selection becomes inactive. True when rows were removed.
    bool remove(PelornModule& song, PelornSelection& selection);
    // The previous answer of find, shared by every timeline of the process; -1 for none.
    static std::atomic<int> lastEntry;

    Slot* slots = nullptr;
    TempoMap tempos; // room for one entry per slot
    int32_t start = 0;
    int32_t length = 0;
    int32_t capacity = 0;
    int32_t reached = 0; // the slots below this one may have been written since construction
    int32_t room = 0;    // the capacity a deferred timeline takes when made
    // Changes whenever the timeline is cleared, copied into or added to as a whole; a rebuild
    // that goes on over several blocks knows by it that another one replaced its work.
    uint32_t generation = 0;
};

} // namespace Qx
