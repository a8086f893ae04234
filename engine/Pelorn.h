#pragma once
// The engine: one per plug-in instance. This holds what the playback contexts and the MIDI
// hub read of it: the contexts with their mixing buffers, the preferences, the MIDI hub, the
// song, the sample rate and the block size.
#include "editor/PelornPreferences.h"
#include "engine/Global.h"
#include "engine/PelornContext.h"
#include "engine/PelornMIDI.h"
#include "model/PelornModule.h"

#include <cstdint>

namespace Qx {

class Pelorn
{
public:
    // Binds the shared object (building it when there is none), builds the contexts, the
    // preferences, the MIDI hub (opened unless the preferences disable MIDI) and the song
    // cleared to the preferences' defaults, then sets the contexts up.
    Pelorn();
    ~Pelorn();
    Pelorn(const Pelorn&) = delete;
    Pelorn& operator=(const Pelorn&) = delete;

    Global** global = nullptr; // the variable that names the shared object
    PelornPlaybacks playbacks;
    PelornPreferences preferences;
    MIDI::IO midi;
    PelornModule song;
    float sampleRate = 0.0f; // 0 until the host sets it
    int16_t blockFrames = 0; // frames of the block being rendered
};

} // namespace Qx
