// The SoundFont 2 and SFZ importers. Until they are built, neither kind is handled here and the
// instrument stays as it was.
#include "instruments/PelornInstrument.h"

namespace Qx {

int PelornInstrument::loadSF2(const char*, PelornSample*, int)
{
    return NotHandled;
}

int PelornInstrument::loadSFZ(const char*, PelornSample*)
{
    return NotHandled;
}

} // namespace Qx
