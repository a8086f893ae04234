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

struct PelornEffect;

// One effect column at work: the tracker commands of its rows with their parameter memory and
// the running slides, oscillators and factors that the voices read, then the column's sends,
// equaliser and compressor.
class PelornEffectX
{
public:
    struct Memory
    {
        uint8_t value = 0;
        uint8_t nibbles = 0; // set: the high and low nibbles are kept apart
    };

    // One call at a row start (the voice's row flag kRowEvent) or at a later tick of the row.
    void process(Note& note, Channel& channel, const PelornEffect& effect);
    // No command, no further tick calls, tremor off, pitch factor 1.
    void reset();
    // Oscillator positions 0, vibrato and arpeggio factors 1.
    void resetEnvelopes();
    // Stores a row's parameter into a command's memory: digits and 'O' take it whole (also 0);
    // with the nibble flag a high nibble of 1-15 and a non-zero low nibble replace their own;
    // otherwise a non-zero value replaces the memory. The memory that results.
    uint8_t remember(char command, int value);

    // At the start of each further pass of a pattern-delay row: the row's fine slide acts again.
    void repeatFineSlide();
    // The commands, each at the row start or a tick as the voice's row flags say.
    void Portamento(Note& note, int speed);
    void Retrigger(Note& note, int interval, int volume);
    void VolumeSlide(Note& note, int parameter);
    void VolumeSlide(Channel& channel, int parameter, int flags);
    void PanningSlide(Note& note, int parameter);
    // direction 1 down (E), 0 up (F).
    void PitchSlide(Note& note, int direction, int parameter);
    void Vibrato(Note& note, int depth, int speed);
    void Tremolo(Note& note, int depth, int speed);
    void Panbrello(Note& note, int depth, int speed);
    void Tremor(Note& note, int parameter);
    void Arpeggio(Note& note, int x, int y);
    void DepthSlide(Note& note, int parameter);
    void ThetaSlide(Note& note, int parameter);

    // From frame offset to the buffers' end, in place: the inserts that are not neutral, the
    // meter when one is given, then the reverb send while it is on.
    void processAudio(Buffers& buffers, int offset, Level* level);
    // The equaliser or the compressor still holds what its input left in it: silence through
    // it would not be silence, or would leave it otherwise than it is.
    bool ringing() const;

    uint8_t command = '.';
    int32_t count = 0;      // tick calls that still act; the runtime stops calling at 0
    int32_t skip = 0;       // tick calls to pass over, the tremor phase or the cut delay
    bool fineSlide = false; // the row's command is a slide that acts once
    Memory memory[256];
    int16_t portamentoTarget = -1; // a cell pitch; negative none
    uint8_t portamentoSpeed = 0;
    float pitchFactor = 1.0f;
    int8_t volumeStep = 0;
    int8_t panningStep = 0;
    int8_t depthStep = 0;
    int8_t thetaStep = 0;
    int32_t vibratoSpeed = 0;
    int32_t vibratoWaveform = 0;
    int32_t vibratoDepth = 0;
    uint8_t vibratoPosition = 0;
    float vibratoFactor = 1.0f;
    int32_t tremoloSpeed = 0;
    int32_t tremoloWaveform = 0;
    int32_t tremoloDepth = 0;
    uint8_t tremoloPosition = 0;
    int8_t tremoloOffset = 0;
    int32_t panbrelloSpeed = 0;
    int32_t panbrelloWaveform = 0;
    int32_t panbrelloDepth = 0;
    uint8_t panbrelloPosition = 0;
    int8_t panbrelloOffset = 0;
    uint8_t tremorOff = 0;
    float arpeggioFactor = 1.0f;

    DistortionS distortion;
    DelayS delay;
    ReverbS reverb;
    EQ<2> eq;
    Compressor<2> compressor;

private:
    // The row-start timing and step of a slide parameter: 0x and x0 slide on every tick after
    // the first (0F at once; F0 at once when `fastF0`), Fx and xF act once; `sign` turns the
    // step's direction (x0 steps by sign * x).
    void setSlide(int parameter, int8_t& step, int sign, bool fastF0);
    // A slide's call: the set-up at a row start (row flags in `flags`), else true when this
    // tick call acts (and counts it).
    bool stepSlide(int flags, int parameter, int8_t& step, int sign, bool fastF0);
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
    // The loop counter 0 and both effect states back to idle with their oscillators restarted.
    void resetEffects();
    // As a new runtime starts: effect states idle, the inserts' filter and detector memories
    // cleared, sends off, meter 0; the bound record stays.
    void restart();
    // The effect commands of the voice's row start or tick: the first state runs the cell's
    // effect (at row starts and while it counts), the second the default effect of the key's
    // row in the instrument's key map (at row starts that trigger, and while it counts); then
    // the speech voices step and a note-off or note-cut row releases them.
    void processEffects(Note& voice);

    Channel* record;
    Level level;
    uint8_t loops = 0; // pattern-loop counter
    const Channel* lastSettings = nullptr;
    bool speech = false;
    Larynth::Voice speechVoices[2];
    PelornEffectX effects[2]; // the cell's effect, the key row's default effect
};

} // namespace Qx
