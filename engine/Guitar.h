#pragma once
// A guitar model of the internal synthesiser, as the MIDI hub and the voices reach it: six
// strings that may be sounding, the actions queued for them, stop, and the preset table (only
// the names are filled here; the string and mix settings belong to the model's sound).
// render thread: no allocation, no waiting.
#include "dsp/PelornSynth.h"

#include <cstdint>

namespace Qx {

class Guitar : public PelornSynth
{
public:
    static constexpr int kStrings = 6;

    struct Preset
    {
        const char* name;            // null for the unnamed row
        unsigned char settings[296]; // string and mix settings
    };
    static constexpr int kPresetCount = 19;
    static const Preset presets[kPresetCount];

    int getChannels() const override { return 1; }
    // The strings sound through the model's own output, not through the voice's buffers.
    short processNote(Note&, Buffers::Iterator, int frames) override { return static_cast<short>(frames); }
    // Silences the strings and drops the queued actions.
    void stop() override
    {
        for (bool& s : sounding)
            s = false;
        queued = 0;
    }

    bool sounding[kStrings] = {};
    int32_t queued = 0;
};

static_assert(sizeof(Guitar::Preset) == 304, "a preset row is 304 bytes");

} // namespace Qx
