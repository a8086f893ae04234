#pragma once
// A synthesiser voice: three oscillators, two filters, a distortion and a DC blocker, driven by
// two envelopes and two LFOs that tick once per control frame.
// render thread: no allocation, no waiting.
#include "dsp/V2Patch.h"
#include "dsp/V2Units.h"

#include <cstdint>

namespace V2 {

class Envelope
{
public:
    enum State
    {
        Off,
        Release,
        Attack,
        Decay,
        Sustain
    };

    // Six patch values: attack, decay, sustain, sustainrate, release, gain.
    void set(const float* values);
    // One control frame.
    void tick(bool gate);

    float output = 0.0f;
    int32_t state = Off;
    float value = 0.0f; // 0 to 128
    float attackStep = 128.0f;
    float decayFactor = 0.0f;
    float sustainLevel = 0.0f;
    float sustainFactor = 1.0f;
    float releaseFactor = 0.0f;
    float gain = 0.0f;
};

class LFO
{
public:
    enum Mode
    {
        Saw,
        Triangle,
        Pulse,
        Sine,
        SampleHold
    };

    // Seven patch values: mode, sync, oneshot, rate, phase, polarity, gain.
    void set(const float* values);
    // One control frame.
    void tick();

    float output = 0.0f;
    int32_t mode = Saw;
    bool sync = false;
    bool oneShot = false;
    uint32_t rate = 0; // phase increment per control frame
    uint32_t counter = 0;
    uint32_t startPhase = 0;
    float amplitude = 0.0f;
    float offset = 0.0f;
    uint32_t random = 0; // sample-and-hold state
    uint32_t lastCounter = 0;
};

class Voice
{
public:
    // Every state back to its start; the voice then renders on `instance`. The LFOs'
    // sample-and-hold states start from `seed`.
    void reset(Instance* instance, uint32_t seed);
    // Coefficients from the voice's parameters.
    void set(const VoiceParams& params);
    // Adds n samples of the voice to out, the output gain ramping by the gain step per sample.
    void render(float* out, int n);
    // One control frame: envelopes, LFOs and the gain step; clears the gate once envelope 1 is
    // off, and starts the countdown to the next frame.
    void tick();
    // The control loop over n samples into out: a control frame whenever the countdown runs
    // out, the voice rendered in between. True when envelope 1 was off at one of the frames.
    // beforeFrame, when given, runs with context at the start of each control frame: the
    // synthesiser sets the voice's modulated values there, so that they change on the frame
    // grid and not where a host's block happens to begin.
    bool run(float* out, int n, void (*beforeFrame)(void*) = nullptr, void* context = nullptr);
    // Envelope values, output gain and every oscillator, filter and DC-blocker state back to
    // their start, the noise seeds to their constants.
    void resetStates();

    float note = 0.0f; // semitones
    float velocity = 0.0f;
    bool gate = false;
    float outGain = 0.0f;
    float peak = 0.0f; // the largest magnitude the last run gave
    float gainStep = 0.0f;
    float transpose = 0.0f;
    int32_t routing = 0; // 0 single, 1 serial, 2 parallel
    float panGains[2] = {};
    float filterGains[2] = {1.0f, 0.0f};
    int32_t sync = 0; // 0 none, 1 oscillators, 2 full
    Oscillator osc[3];
    Filter filter[2];
    Envelope env[2];
    LFO lfo[2];
    Distortion dist;
    float dcX1 = 0.0f;
    float dcY1 = 0.0f;
    const Instance* dcInstance = nullptr;
    int32_t countdown = 0; // samples until the next control tick
    Instance* instance = nullptr;
};

} // namespace V2
