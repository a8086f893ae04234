#pragma once
// The internal synthesiser behind the synthesis interface. This holds what the MIDI hub and
// the voices reach of it: its voice slots and stop.
// render thread: no allocation, no waiting.
#include "dsp/PelornSynth.h"

#include <cstdint>

namespace V2 {
class Synth;
}

namespace Qx {

class PelornV2 : public PelornSynth
{
public:
    static constexpr int kVoices = 1024;

    // Stereo voices in output mode 1, else mono.
    int getChannels() const override { return mode == 1 ? 2 : 1; }
    short processNote(Note&, Buffers::Iterator, int) override { return 0; }
    // Lowers the use count of a voice slot, never below 0; -1 does nothing.
    void stopNote(int slot) override
    {
        if (slot >= 0 && slot < kVoices && voices[slot] > 0) --voices[slot];
    }
    // Releases every voice slot at once.
    void stop() override;

    // Notes holding each voice slot.
    uint16_t voices[kVoices] = {};
    // The engine's synthesiser, whose working patches instruments read and write; not owned.
    V2::Synth* core = nullptr;
    // Output mode: 1 renders voices in stereo.
    int32_t mode = 0;
};

} // namespace Qx
