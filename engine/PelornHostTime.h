#pragma once
// The engine's following of the host's time: the host's transport record of the block and the
// state the scheduler keeps while it follows the host's start, stop, position and cycle.
#include "engine/Time.h"

#include <atomic>
#include <cstdint>

namespace Qx {

class PelornHostTime
{
public:
    // Host positions are not followed for this vendor's hosts; only their tempo is.
    static constexpr const char* kPositionlessVendor = "Ableton";

    // The host's transport record of the block, refilled per tick.
    Time time;
    bool followHostTime = true;
    // The host's record as it came for the block; `time` is refilled from it at every tick.
    Time hostBlock;
    // Set while the main context may wrap at the host's cycle end; the cycle in rows.
    uint8_t cycleLatch = 0;
    double cycleRows[2] = {};
    // Set by the editor when it plays a pattern and asks the host to start its transport: the
    // host's start then keeps the pattern playing (following the host's time inside it) instead
    // of starting the song. The render thread takes it at the host's next start.
    std::atomic<bool> hostStartKeepsPattern{false};

protected:
    PelornHostTime() = default;
    PelornHostTime(const PelornHostTime&) = delete;
    PelornHostTime& operator=(const PelornHostTime&) = delete;
    ~PelornHostTime() = default;
};

} // namespace Qx
