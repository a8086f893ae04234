#include "engine/Pelorn.h"

#include "engine/ChannelX.h"

namespace Qx {

Pelorn::Pelorn() : midi(this), song(this)
{
    Global::bind(&_global, true);
    global = &_global;
    playbacks.build(this);
    preferences.clear();
    midi.getMIDIOuts();
    if (!preferences.disableMIDI) midi.openMIDIOuts();
    song.clear(preferences.defaultTempo, preferences.defaultResolution, preferences.defaultRowsPerBeat);
    playbacks.init(this);
}

Pelorn::~Pelorn()
{
    playbacks.release();
    playbacks.destroy();
    Global::release(global);
}

} // namespace Qx
