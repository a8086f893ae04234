#pragma once
// The synthesiser's patches: the stored 855-byte form and the bank image that maps them, the
// working patch that voices read, and the plain parameter records of a voice and a channel.
#include <cstdint>

namespace V2 {

constexpr int kVoiceParams = 59;   // patch parameters 0 to 58
constexpr int kChannelParams = 29; // patch parameters 59 to 87
constexpr int kPatchParams = kVoiceParams + kChannelParams;
constexpr int kStoredParams = kPatchParams + 1; // and polyphony
constexpr int kStoredModulations = 255;
constexpr int kModulations = 16;
constexpr int kPrograms = 128;
constexpr int kModSources = 13;

// Modulation sources by number; 12 and above are all "Note".
extern const char* const szModSource[kModSources];

struct Modulation
{
    uint8_t source;
    uint8_t amount; // 64: none, 0: -1 x source, 127: +0.984 x source
    uint8_t destination;
};
static_assert(sizeof(Modulation) == 3);

// A stored patch: one byte per parameter (the last is polyphony), the entry count, 255 entries.
struct PatchBinary
{
    // The bank image: 128 offsets from the start of the image, then the patch records.
    struct Map
    {
        uint32_t offsets[kPrograms];

        const PatchBinary& patch(int i) const
        {
            return *reinterpret_cast<const PatchBinary*>(reinterpret_cast<const uint8_t*>(this) + offsets[i]);
        }
    };

    uint8_t params[kStoredParams];
    uint8_t count;
    Modulation modulations[kStoredModulations];
};
static_assert(sizeof(PatchBinary) == 855);
static_assert(sizeof(PatchBinary::Map) == 512);

// A working patch: parameters 0 to 87 as floats in table order and up to 16 modulations.
struct Patch
{
    // Polyphony is not carried; at most the first 16 entries are.
    Patch& operator=(const PatchBinary& stored);

    float params[kPatchParams] = {};
    Modulation modulations[kModulations] = {};
    int32_t count = 0;
};

// Patch parameters 0 to 58, in table order.
struct VoiceParams
{
    enum Index
    {
        Pan,
        Transpose,
        Osc1, // mode, ring, transpose, detune, width, gain
        Osc2 = Osc1 + 6,
        Osc3 = Osc2 + 6,
        Filter1 = Osc3 + 6, // mode, cutoff, resonance
        Filter2 = Filter1 + 3,
        Routing = Filter2 + 3,
        Balance,
        Distortion,            // mode, gain, param1, param2
        Env1 = Distortion + 4, // attack, decay, sustain, sustainrate, release, gain
        Env2 = Env1 + 6,
        Lfo1 = Env2 + 6, // mode, sync, oneshot, rate, phase, polarity, gain
        Lfo2 = Lfo1 + 7,
        Sync = Lfo2 + 7,
    };
    static_assert(Sync == kVoiceParams - 1);

    float& operator[](int i) { return values[i]; }
    float operator[](int i) const { return values[i]; }

    float values[kVoiceParams] = {};
};

// Patch parameters 59 to 87, in table order.
struct ChannelParams
{
    enum Index
    {
        Gain,
        AuxAReceive,
        AuxBReceive,
        AuxASend,
        AuxBSend,
        Reverb,
        Delay,
        Routing,
        BassBoost,
        Distortion,              // mode, gain, param1, param2
        Chorus = Distortion + 4, // amount, feedback, time0, time1, modrate, moddepth, modphase
        Compressor = Chorus + 7, // mode, stereo, autogain, lookahead, threshold, ratio, attack,
                                 // release, gain
    };
    static_assert(Compressor + 9 == kChannelParams);

    float& operator[](int i) { return values[i]; }
    float operator[](int i) const { return values[i]; }

    float values[kChannelParams] = {};
};

} // namespace V2
