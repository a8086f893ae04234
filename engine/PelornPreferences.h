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

    // Each field also answers to its name in the preferences file.
    union {
        double defaultTempo; // beats per minute of a new song
        double defaulttempo;
    };
    union {
        int32_t defaultResolution; // speed (ticks per row) of a new song
        int32_t defaultresolution;
    };
    union {
        int32_t defaultRowsPerBeat;
        int32_t defaultrowsperbeat;
    };
    int32_t interpolation;
    union {
        int32_t midiDelay; // milliseconds added to MIDI time stamps; -1 = one block
        int32_t mididelay;
    };
    union {
        bool disableMIDI; // when set the engine opens no MIDI outputs
        bool disablemidi;
    };
};

} // namespace Qx
