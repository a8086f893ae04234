#pragma once
// A playback timeline: one slot per row that will sound, in time order, with the speed in
// force there, and a tempo map of where the tempo changes. Allocated once; refilled in place.
#include "base/Lockable.h"

#include <atomic>
#include <cstdint>
#include <map>

namespace Qx {

struct Tempo
{
    double tempo = 120.0; // beats per minute
    double start = -1.0;  // seconds; -1 until computed
    int32_t extra = 0;
};

class PelornPlaylist : public PelornLockable
{
public:
    struct Slot
    {
        static constexpr uint16_t kEmpty = 65535;
        uint16_t source = kEmpty; // order position or pattern value; 65535 = empty
        uint16_t row = 0;
        double speed = 0.0; // ticks per row
    };

    PelornPlaylist(int n, double tempo, double speed);
    // Waits for any other holder of the lock before it frees the slots.
    ~PelornPlaylist();
    PelornPlaylist(const PelornPlaylist&) = delete;
    PelornPlaylist& operator=(const PelornPlaylist&) = delete;

    // Empty with the given tempo and speed: every slot empty, start and length 0, one tempo
    // entry at row 0.
    void clear(double tempo, double speed);
    // The entry of the last key not after the row, the first entry when all lie after it;
    // {120, -1, 0} for an empty map.
    Tempo getTempoAt(unsigned row) const;
    // Seconds from the start to the row by the tempo entry in force (120 BPM without any).
    double getTimeAt(unsigned row, int rowsPerBeat) const;
    // A slot that plays the order entry's row (order -1: an empty slot), or -1. The slot after
    // the previous answer is tried first, so stepping through a song stays cheap.
    int find(int order, short row) const;
    // The previous answer of find, shared by every timeline of the process; -1 for none.
    static std::atomic<int> lastEntry;

    Slot* slots = nullptr;
    std::map<uint32_t, Tempo> tempos;
    int32_t start = 0;
    int32_t length = 0;
    int32_t capacity = 0;
};

} // namespace Qx
