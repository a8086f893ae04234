#pragma once
// The user preferences an engine holds, as far as the engine reads them. Their texts in the
// preferences file are "defaulttempo", "defaultresolution", "defaultrowsperbeat",
// "interpolation", "mididelay" and "disablemidi".
#include <cstdint>

namespace Qx {

class PelornPreferences
{
public:
    PelornPreferences() { clear(); }

    // Back to the defaults.
    void clear()
    {
        defaultTempo = 120.0;
        defaultResolution = 6;
        defaultRowsPerBeat = 4;
        interpolation = 1;
        midiDelay = -1;
        disableMIDI = false;
    }

    double defaultTempo;       // beats per minute of a new song
    int32_t defaultResolution; // speed (ticks per row) of a new song
    int32_t defaultRowsPerBeat;
    int32_t interpolation;
    int32_t midiDelay; // milliseconds added to MIDI time stamps; -1 = one block
    bool disableMIDI;  // when set the engine opens no MIDI outputs
};

} // namespace Qx
