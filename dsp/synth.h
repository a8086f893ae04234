#pragma once
// The preset synthesiser: 1024 voices and channel records, 65 MIDI-like channels, 128 working
// patches, the modulation matrix and the global effects that add the synth to an output.
//
// The voices, channel records and effect lines live in pages that the system hands out zeroed
// and that are taken once, at construction; a voice or record is set up when it is first
// reached after construction or init, and init clears only what was reached since the last
// clear. A synth that never plays costs neither the memory nor the time.
// render thread: no allocation, no waiting (everything but construction).
#include "dsp/V2Buffers.h"
#include "dsp/V2Channel.h"
#include "dsp/V2Patch.h"
#include "dsp/V2Units.h"
#include "dsp/V2Voice.h"

#include <cstdint>

namespace V2 {

constexpr int POLY = 1024;
constexpr int CHANS = 65;

// Where a voice plays: its channel (-1 free), its note-ons less its engine stop-notes, and the
// last output peak of its channel record.
struct VoiceMapEntry
{
    int32_t channel = -1;
    uint32_t count = 0;
    float level = 0.0f;
};

// Program (0-127; anything else is none) and controllers 1 to 7 (7 is the volume).
struct ChannelState
{
    uint8_t program = 255;
    uint8_t ctl[7] = {0, 0, 0, 0, 0, 0, 127};

    bool hasProgram() const { return program < kPrograms; }
};
static_assert(sizeof(ChannelState) == 8);

class Synth
{
public:
    Synth();
    ~Synth();
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // Sets the synth up for a sample rate; with a map the 128 working patches are converted
    // from it, without one they stay. A rate of 0 or less, or one whose control frame would
    // not fit a buffer, keeps the previous rate (44100 before the first).
    void init(const PatchBinary::Map* map, int sampleRate);
    // Takes the 23 global bytes; nothing before the first init.
    void setGlobals(const uint8_t* bytes);
    // Global effect coefficients from the global values; nothing before the first init.
    void updateGlobals();
    // Voice v's parameters from its channel's program, with the voice-level modulation.
    void storeVoiceValues(int v);
    // Runs voice v over n samples into out, its modulated values stored at every control
    // frame. True when its envelope 1 went off.
    bool runVoice(int v, float* out, int n);
    // Channel `chan`'s values from its program with the channel-level modulation (sources from
    // voice `source`), converted into channel record `record`. Nothing for a channel without a
    // program.
    void storeChanValues(int chan, int record, int source);
    // Per-voice path: voice v into out[0] and through its own channel record for n frames.
    // True while the voice still sounds; false once it was freed.
    bool processNote(int v, float* const* out, int n);
    // Adds the global effects and the main mix to the first two output channels for `frames`
    // frames (or `limit`, when positive and smaller), then clears the buses. The peak of what
    // was added.
    float postProcess(float* const* out, int frames, int limit = 0);

    // A voice, its parameter copy and a channel record, set up on first use.
    Voice& voice(int v);
    VoiceParams& voiceParams(int v);
    Channel& channel(int record);
    // The speech voice that channel record `record` runs while its phrase is not empty (null:
    // none); the owner keeps it alive.
    void attachSpeech(int record, Speech* speech);
    Instance& instance();
    Reverb& reverb();
    ModulatedDelay& delay();
    Compressor& compressor();
    bool initialised() const { return ready; }
    // Voice v was reached since the last clear.
    bool reached(int v) const { return v >= 0 && v < POLY && voiceUsed[v]; }
    // How many voices and channel records were reached since the last clear.
    int voicesInUse() const { return voiceCount; }
    int recordsInUse() const { return recordCount; }

    const PatchBinary::Map* patchmap = nullptr;
    Patch patches[kPrograms];
    uint32_t noteOnCount = 0;
    int32_t rate = 0;
    uint32_t allocStamp[POLY] = {};
    VoiceMapEntry voicemap[POLY];
    int32_t lastVoice[CHANS] = {};
    // Samples until each channel's chain takes its modulated values again.
    int32_t chainCountdown[CHANS] = {};
    ChannelState chanState[CHANS];
    ChannelParams chanValues[CHANS];
    float globals[kGlobals] = {};
    float lowCut = 0.0f; // coefficients
    float highCut = 0.0f;
    float lowCutState[2] = {};
    float highCutState[2] = {};
    float dcX[2] = {};
    float dcY[2] = {};

    static constexpr uint32_t kDelayLength = 32768;
    // Frames of the master compressor's lookahead line: 127 ms at 192 kHz.
    static constexpr uint32_t kMasterLookahead = 24576;

private:
    struct Store;

    float modSource(int source, int voiceIndex, int chan);
    void applyModulations(const Patch& patch, int first, int last, float* values, int source, int chan);
    void clearGlobalEffects();

    Store* store = nullptr;
    bool ready = false;
    uint8_t voiceUsed[POLY] = {};
    uint8_t recordUsed[POLY] = {};
    Speech* speechVoices[POLY] = {};
    uint16_t voiceList[POLY] = {};
    uint16_t recordList[POLY] = {};
    int voiceCount = 0;
    int recordCount = 0;
};

// The storage behind a synth, in zeroed pages.
struct Synth::Store
{
    Instance instance;
    Reverb reverb;
    ModulatedDelay delay;
    Compressor master;
    float delayLines[2][kDelayLength];
    float masterLine[kMasterLookahead * 2];
    float masterRing[Compressor::kRing * 2];
    // Voices and channel records are built in place on first use.
    alignas(Voice) unsigned char voices[POLY][sizeof(Voice)];
    alignas(VoiceParams) unsigned char params[POLY][sizeof(VoiceParams)];
    alignas(Channel) unsigned char channels[POLY][sizeof(Channel)];
    Channel::Lines lines[POLY];
};

} // namespace V2
