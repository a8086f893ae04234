#pragma once
// The synthesiser's patches: the stored 855-byte form and the bank image that maps them, the
// working patch that voices read, and the plain parameter records of a voice and a channel.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace Qx {
struct XMLTag;
}

namespace V2 {

constexpr int kVoiceParams = 59;   // patch parameters 0 to 58
constexpr int kChannelParams = 29; // patch parameters 59 to 87
constexpr int kPatchParams = kVoiceParams + kChannelParams;
constexpr int kStoredParams = kPatchParams + 1; // and polyphony
constexpr int kStoredModulations = 255;
constexpr int kModulations = 16;
constexpr int kPrograms = 128;
constexpr int kModSources = 13;
constexpr int kGlobals = 23; // global bytes of the shared effects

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

// Mode names of the patch elements, by mode value.
extern const char* const szOscillatorMode[8];
extern const char* const szFilterMode[8];
extern const char* const szLFOMode[5];
extern const char* const szDistortionMode[12];
// The name of a mode value in one of those tables; null outside it.
template <int N> const char* modeName(const char* const (&names)[N], float mode)
{
    return mode >= 0.0f && mode < float(N) ? names[int(mode)] : nullptr;
}

// Views of a voice's parameter groups. The element writers and the distortion reader live with
// the other element code (model/V2Elements.cpp); `text` appends the code panel's listing.
struct OscillatorParams
{
    // An "osc" element; none for mode 0.
    void save(FILE* file, int index) const;
    void text(std::string& out, const char* prefix) const;

    float mode = 0, ring = 0, transpose = 64, detune = 64, width = 0, gain = 128;
};

struct FilterParams
{
    void save(FILE* file, int index) const;
    void text(std::string& out, const char* prefix) const;

    float mode = 0, cutoff = 64, resonance = 0;
};

struct DistortionParams
{
    // A "distortion" element; none for mode 0.
    void save(FILE* file) const;
    // From a "distortion" element: mode 0, gain 32 and params 0 unless the tag says otherwise.
    void load(const Qx::XMLTag& tag);

    float mode = 0, gain = 32, param1 = 0, param2 = 0;
};

struct EnvelopeParams
{
    void save(FILE* file, int index) const;
    void text(std::string& out, const char* prefix) const;

    float attack = 0, decay = 0, sustain = 128, sustainrate = 64, release = 0, gain = 128;
};

struct LFOParams
{
    void save(FILE* file, int index) const;
    void text(std::string& out, const char* prefix) const;

    float mode = 3, sync = 0, oneshot = 0, rate = 64, phase = 0, polarity = 0, gain = 128;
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

    // The groups over the values.
    OscillatorParams& osc(int k) { return view<OscillatorParams>(Osc1 + 6 * k); }
    const OscillatorParams& osc(int k) const { return view<OscillatorParams>(Osc1 + 6 * k); }
    FilterParams& filter(int k) { return view<FilterParams>(Filter1 + 3 * k); }
    const FilterParams& filter(int k) const { return view<FilterParams>(Filter1 + 3 * k); }
    DistortionParams& distortion() { return view<DistortionParams>(Distortion); }
    const DistortionParams& distortion() const { return view<DistortionParams>(Distortion); }
    EnvelopeParams& env(int k) { return view<EnvelopeParams>(Env1 + 6 * k); }
    const EnvelopeParams& env(int k) const { return view<EnvelopeParams>(Env1 + 6 * k); }
    LFOParams& lfo(int k) { return view<LFOParams>(Lfo1 + 7 * k); }
    const LFOParams& lfo(int k) const { return view<LFOParams>(Lfo1 + 7 * k); }

    // The code panel's listing: flags 2 the voice, oscillators and filters, 4 the envelopes and
    // LFOs.
    void text(std::string& out, int flags) const;

    float values[kVoiceParams] = {};

private:
    template <class Group> Group& view(int at) { return *reinterpret_cast<Group*>(values + at); }
    template <class Group> const Group& view(int at) const
    {
        return *reinterpret_cast<const Group*>(values + at);
    }
};

static_assert(sizeof(OscillatorParams) == 6 * sizeof(float));
static_assert(sizeof(FilterParams) == 3 * sizeof(float));
static_assert(sizeof(DistortionParams) == 4 * sizeof(float));
static_assert(sizeof(EnvelopeParams) == 6 * sizeof(float));
static_assert(sizeof(LFOParams) == 7 * sizeof(float));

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

// A group as a copy of consecutive patch floats (`of` reads them, `store` puts them back);
// a group made fresh holds the reset values.
template <class Group> Group of(const float* values)
{
    Group g;
    std::memcpy(static_cast<void*>(&g), values, sizeof g);
    return g;
}
template <class Group> void store(const Group& g, float* values)
{
    std::memcpy(values, static_cast<const void*>(&g), sizeof g);
}

} // namespace V2
