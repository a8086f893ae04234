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
    if (it == tempos.begin()) return Tempo{};
    return std::prev(it)->second;
}

} // namespace Qx
