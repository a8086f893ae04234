#pragma once
// The sound-shaping units of a synthesiser voice and channel: oscillator, filter, distortion.
// Their coefficients come from patch values; modes outside the tables are masked or act as off.
// render thread: no allocation, no waiting.
#include "dsp/V2Buffers.h"

#include <cstdint>

namespace V2 {

class Oscillator
{
public:
    enum Mode
    {
        Off,
        TriSaw,
        Pulse,
        Sin,
        Noise,
        FM,
        AuxA,
        AuxB
    };
    static constexpr uint32_t kSeeds[3] = {0xDEADBEEFu, 0xBAADF00Du, 0xD3ADC0DEu};

    // Counter, noise and FM states back to their start; the seed is the oscillator's constant.
    void reset(uint32_t noiseSeed);
    // Six patch values from `values`: mode, ring, transpose, detune, width, gain; `note` is the
    // oscillator's note (voice note plus voice transpose).
    void set(const float* values, float note);
    // Phase increment and noise coefficient from the note and the pitch offset.
    void updatePitch();
    // Adds to (or, with the ring flag, multiplies) n samples of the buffer.
    void render(float* buffer, int n);
    void renderTriSaw(float* buffer, int n);
    void renderPulse(float* buffer, int n);
    void renderSin(float* buffer, int n);
    void renderNoise(float* buffer, int n);

    int32_t mode = 0;
    int32_t ring = 0;
    uint32_t counter = 0;
    uint32_t increment = 512;
    uint32_t width = 0;
    float fmIndex = 0.0f; // width / 128, the phase modulation depth in FM mode
    float noiseCoefficient = 0.0f;
    float widthTerm = 1.0f; // 1 - sqrt(width / 128)
    uint32_t seed = kSeeds[0];
    float gain = 0.0f;
    float noiseLow = 0.0f;
    float noiseBand = 0.0f;
    float note = 0.0f;
    float pitch = 0.0f; // offset in semitones: transpose - 64.5 + detune / 128
    float fmFeedback = 0.0f;
    const Instance* instance = nullptr;

private:
    // Which of the eight transition cases the current sample falls in, for the band-limited
    // shapes: current part, previous part, wrap.
    uint32_t nextCase(uint32_t& previous) const;
    void put(float* buffer, int i, float sample) const
    {
        if (ring)
            buffer[i] *= sample;
        else
            buffer[i] += sample;
    }
};

class Filter
{
public:
    enum Mode
    {
        Bypass,
        Low,
        Band,
        High,
        Notch,
        All,
        MoogLow,
        MoogHigh,
        MoogBand,
        MoogNotch
    };

    void reset();
    // Mode, cutoff and resonance as patch values.
    void set(float mode, float cutoff, float resonance);
    // n samples from source to destination (which may be the same), `stride` 1 for mono and
    // 2 for one side of interleaved frames.
    void render(float* destination, const float* source, int n, int stride = 1);

    int32_t mode = 0;
    float f = 0.0f; // state-variable frequency
    float q = 1.0f; // state-variable damping
    float k = 0.0f; // ladder coefficients
    float p = 0.0f;
    float r = 0.0f;
    float low = 0.0f;
    float band = 0.0f;
    float b[5] = {};
    const Instance* instance = nullptr;

private:
    void renderStateVariable(float* destination, const float* source, int n, int stride, int kind);
    void renderLadder(float* destination, const float* source, int n, int stride, int kind);
};

class Distortion
{
public:
    enum Mode
    {
        Off,
        Overdrive,
        Clip,
        Crush,
        Decimate,
        FirstFilter = 5,
        LastFilter = 11,
        Cubic
    };

    void reset();
    // Mode, gain, param1, param2 as patch values.
    void set(const float* values);
    // Mono shaping of n samples (modes 5 to 11 leave the work to the filters).
    void renderDist(float* destination, const float* source, int n);
    // Stereo: shaping over the interleaved samples, then the filters, left by filter 1 and
    // right by filter 2; the frame count comes from the source.
    void render(StereoBuffer& destination, const StereoBuffer& source);
    bool filtering() const { return filterFlag != 0.0f; }

    int32_t mode = 0;
    float x = 1.0f; // input gain
    float outGain = 0.0f;
    float offset = 0.0f;
    float crushScale = 0.0f;
    int32_t crushFactor = 1;
    uint32_t crushMask = 0;
    uint32_t decCounter = 0;
    uint32_t decStep = 0;
    float heldLeft = 0.0f;
    float heldRight = 0.0f;
    Filter filter1;
    Filter filter2;
    float filterFlag = 0.0f; // mode - 4 for the filter modes, else 0
    float cutoff = 0.0f;
    float resonance = 0.0f;

    void setInstance(const Instance* i) { filter1.instance = filter2.instance = i; }
};

// The polynomial sine of the oscillators and LFOs on [-pi/2, pi/2].
inline float sinePoly(float x)
{
    const float x2 = x * x;
    return x * (((-0.00018542f * x2 + 0.0083143f) * x2 - 0.16666f) * x2 + 1.0f);
}

// An angle in [0, 2 pi) folded into [-pi/2, pi/2] with the same sine.
inline float foldAngle(float a)
{
    constexpr float kPi = 3.14159265f;
    if (a > 1.5f * kPi) return a - 2.0f * kPi;
    if (a > 0.5f * kPi) return kPi - a;
    return a;
}

} // namespace V2
