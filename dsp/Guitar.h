#pragma once
// A guitar model of the internal synthesiser, as the MIDI hub and the voices reach it: six
// strings that may be sounding, the actions queued for them, and stop.
// render thread: no allocation, no waiting.
#include "engine/PelornSynth.h"

#include <cstdint>

namespace Qx {

class Guitar : public PelornSynth
{
public:
    static constexpr int kStrings = 6;

    int getChannels() const override { return 1; }
    // The strings sound through the model's own output, not through the voice's buffers.
    short processNote(Note&, Buffers&, int frames) override { return static_cast<short>(frames); }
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

} // namespace Qx
