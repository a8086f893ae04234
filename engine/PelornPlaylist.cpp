#include "engine/PelornPlaylist.h"

#include <new>

namespace Qx {

PelornPlaylist::PelornPlaylist(int n, double tempo, double speed) : PelornLockable("Playlist")
{
    if (n > 0) {
        slots = new (std::nothrow) Slot[static_cast<size_t>(n)];
        if (slots) capacity = n;
    }
    clear(tempo, speed);
}

PelornPlaylist::~PelornPlaylist()
{
    // Blocks rather than times out: freeing the slots under another holder would leave it
    // reading freed memory.
    lock(kLockForever);
    length = 0;
    if (slots && capacity != 0) delete[] slots;
    slots = nullptr;
    capacity = 0;
    unlock();
}

void PelornPlaylist::clear(double tempo, double speed)
{
    for (int i = 0; i < capacity; ++i)
        slots[i] = Slot{Slot::kEmpty, 0, speed};
    start = 0;
    length = 0;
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

} // namespace Qx
