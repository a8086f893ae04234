#pragma once
// The runtime of one mixer channel: bound to a live channel record, it runs the channel stage
// of each block (reverb send, meters) and keeps the per-channel state the playback contexts
// write (reverb send, pattern-loop counter).
// render thread: no allocation, no waiting.
#include "dsp/Buffer.h"
#include "dsp/Faust.h"
#include "dsp/Larynth.h"
#include "dsp/Sends.h"

#include <cstdint>

namespace Qx {

class Channel;
class Note;

// The audio side of an effect column: its sends, equaliser and compressor.
class PelornEffectX
{
public:
    // From frame offset to the buffers' end, in place: the inserts that are not neutral, the
    // meter when one is given, then the reverb send while it is on.
    void processAudio(Buffers& buffers, int offset, Level* level);

    DistortionS distortion;
    DelayS delay;
    ReverbS reverb;
    EQ<2> eq;
    Compressor<2> compressor;
};

class ChannelX
{
public:
    explicit ChannelX(Channel& record);
    ~ChannelX() = default;
    ChannelX(const ChannelX&) = delete;
    ChannelX& operator=(const ChannelX&) = delete;

    // The channel stage of one block on the view: speech, then the inserts set from `settings`
    // (the bound record when null), the reverb send following the record's `reverb` (-1 leaves
    // it), the meter (`level`, or the runtime's own when null) and the reverb send.
    void processAudio(Buffers& view, const Channel* settings, Level* level);
    // The effect states back to idle.
    void resetEffects();
    // The effect commands of the voice's row and tick: the first state takes the cell's command,
    // the second the key row's default effect.
    void processEffects(Note& voice);

    // Where one effect column stands: its command, the parameters it remembers per command
    // character and what its last tick left on the voice.
    struct EffectState
    {
        struct Memory
        {
            uint8_t value = 0;
            uint8_t flag = 0; // set: the command keeps its high and low nibbles separately
        };

        // No command, memories 0, offsets 0, factors 1.
        void reset() { *this = EffectState(); }
        // Stores a parameter into a command's memory: with the flag, a high nibble of 1-15 and a
        // non-zero low nibble replace their own; otherwise a non-zero value replaces the memory.
        // The memory that results.
        uint8_t remember(char command, uint8_t value);

        char command = '.';
        Memory memory[256];
        uint16_t pitch = 65535; // the remembered pitch; none
        int32_t tremolo = 0;
        int32_t panbrello = 0;
        uint8_t tremorSilent = 0;
        float vibrato = 1.0f;
        float arpeggio = 1.0f;
    };

    Channel* record;
    Level level;
    uint8_t loops = 0; // pattern-loop counter
    const Channel* lastSettings = nullptr;
    EffectState effects[2]; // the cell's effect, the key row's default effect
    bool speech = false;
    Larynth::Voice speechVoices[2];
    PelornEffectX audio[2]; // the cell's effect, the key row's default effect
};

} // namespace Qx
