#include "model/ISubrowCount.h"

namespace Qx {

namespace {
SongSpeedSubrows songSpeed;
const ISubrowCount* current = nullptr;
} // namespace

int ISubrowCount::fromSpeed(double speed)
{
    // A subrow index must fit below 64, and every row has at least its own slot.
    const double n = speed + 0.1;
    if (!(n >= 1.0)) return 1;
    return n >= 64.0 ? 64 : static_cast<int>(n);
}

int SongSpeedSubrows::subrowsAt(int) const
{
    return fromSpeed(speed);
}

const ISubrowCount& subrowCounts()
{
    return current ? *current : songSpeed;
}

SongSpeedSubrows& songSpeedSubrows()
{
    return songSpeed;
}

void setSubrowCounts(const ISubrowCount* source)
{
    current = source;
}

} // namespace Qx
