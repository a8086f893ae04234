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
    if (_global && !_global->song) _global->song = &song;
    if (_global && !_global->midi) _global->midi = &midi;
    playbacks.init(this);
}

Pelorn::~Pelorn()
{
    playbacks.release();
    playbacks.destroy();
    // The shared object outlives this engine when others hold it: it must not name our parts.
    if (_global && _global->midi == &midi) _global->midi = nullptr;
    if (_global && _global->song == &song) _global->song = nullptr;
    Global::release(global);
}

} // namespace Qx
