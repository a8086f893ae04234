/*
 * Hands out one object that is never deleted and points `Qx::_global` at it on every call; the
 * keeper copies channels and sends when built and writes them back when destroyed.
 */
#include "tests/engine/SharedGlobal.h"

#include <algorithm>
#include <iterator>

namespace QxTest {

Qx::Global& sharedGlobal()
{
    static Qx::Global* global = new Qx::Global; // lives to the end of the program
    Qx::_global = global;
    return *global;
}

KeptLiveState::KeptLiveState(Qx::Global& g)
    : global(g), distortion(g.distortion), delay(g.delay), reverb(g.reverb)
{
    std::copy(std::begin(g.channels), std::end(g.channels), std::begin(channels));
}

KeptLiveState::~KeptLiveState()
{
    std::copy(std::begin(channels), std::end(channels), std::begin(global.channels));
    global.distortion = distortion;
    global.delay = delay;
    global.reverb = reverb;
}

} // namespace QxTest
