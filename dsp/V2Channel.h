#pragma once
// The synthesiser's channel chain (DC blockers, compressor, bass boost, distortion, chorus and
// the sends to the shared buses) and the effects it shares with the global stage: the
// modulated delay, the compressor and the reverb.
// render thread: no allocation, no waiting.
#include "dsp/V2Patch.h"
#include "dsp/V2Units.h"

#include <cstdint>

namespace V2 {

// A stereo delay whose taps sweep with a triangle: the chorus of a channel and the global delay.
class ModulatedDelay
{
public:
    // Two lines of `length` samples each, both zero; length is a power of two.
    void attach(float* leftLine, float* rightLine, uint32_t length);
    // Lines and positions back to 0.
    void clear();
    // Seven patch values: amount, feedback, time0, time1, modrate, moddepth, modphase.
    void set(const float* values, float rateRatio);
    // Chorus in place: dry plus delayed signal. Nothing while wet is 0.
    void render(StereoBuffer& buffer);
    // The left side alone, in place over a mono buffer.
    void renderMono(float* buffer, int n);
    // Both lines fed by one mono input; only the delayed signal is added to `out`.
    void renderSend(const float* input, StereoBuffer& out, int n);

    float* left = nullptr;
    float* right = nullptr;
    uint32_t mask = 0;
    uint32_t position = 0;
    uint32_t leftTime = 0;
    uint32_t rightTime = 0;
    uint32_t phase = 0;
    uint32_t rate = 0;
    uint32_t phaseOffset = 0;
    uint32_t depth = 0;
    float feedback = 0.0f;
    float dry = 1.0f;
    float wet = 0.0f;
    bool dirty = false; // the lines hold something

private:
    float tap(const float* line, uint32_t phi, uint32_t time) const;
};

class Compressor
{
public:
    enum Flags : uint32_t
    {
        RMS = 1,
        Stereo = 2,
        Bypass = 4
    };
    static constexpr uint32_t kLookahead = 5700; // frames of a channel compressor's line
    static constexpr uint32_t kRing = 8192;      // frames of the RMS window

    // The lookahead line of `lineFrames` stereo frames and the RMS ring of kRing stereo frames,
    // both zero, and the shared level buffer; then reset.
    void attach(float* line, uint32_t lineFrames, float* ring, Instance* instance);
    // Gains 1, mode flags 2 (peak stereo), detector and line cleared.
    void reset();
    // Detector and line cleared, mode kept.
    void clear();
    // Nine patch values: mode, stereo, autogain, lookahead, threshold, ratio, attack, release,
    // gain. A change of mode or stereo clears the detector and the line.
    void set(const float* values);
    // In place over the buffer's frames.
    void render(StereoBuffer& buffer);
    // Off only to compare the shortcuts of the peak stereo mode with its full computation.
    static inline bool shortcuts = true;

    uint32_t flags = Stereo;
    float inverseThreshold = 1.0f;
    float ratio = 0.0f;
    float outGain = 1.0f;
    float attack = 1.0f;
    float release = 1.0f;
    uint32_t lookahead = 0;
    uint32_t delayPosition = 0;
    float gain[2] = {1.0f, 1.0f};
    float peak[2] = {};
    float rmsSum[2] = {};
    uint32_t rmsPosition = 0;
    float* line = nullptr;
    uint32_t lineFrames = 0;
    float* ring = nullptr;
    StereoBuffer* levels = nullptr;
    float samplesPerMs = 44.1f;
    bool dirty = false; // the line or ring holds something
};

// The global reverb: four combs and two all-passes per side on the mono reverb bus.
class Reverb
{
public:
    static constexpr int kCombLength[2][4] = {{1309, 1635, 1811, 1926}, {1327, 1631, 1833, 1901}};
    static constexpr int kAllPassLength[2][2] = {{220, 74}, {205, 77}};

    // Lines and states cleared, coefficients kept.
    void init(const Instance* instance);
    // Global values reverb.time, reverb.highcut, reverb.lowcut, reverb.amount.
    void set(const float* values);
    // Adds the reverb of n samples of the bus to `out`.
    void render(const float* bus, StereoBuffer& out, int n);

    float combGain[4] = {};
    float allPassGain[2] = {};
    float inputGain = 0.0f;
    float damping = 0.0f;
    float lowCut = 0.0f;
    const Instance* instance = nullptr;
    bool dirty = false; // the lines hold something

private:
    struct Side
    {
        float comb[4][1926];
        float allPass[2][220];
        int combPosition[4];
        int allPassPosition[2];
        float lowPass[4];
        float lowCutState;
    };
    Side sides[2];
};

// What a channel chain needs of a speech voice: the speech voice implements it and the owner
// of the records attaches one per record.
class Speech
{
public:
    virtual ~Speech() = default;
    // The phrase text is not empty.
    virtual bool speaking() const = 0;
    virtual void init() = 0;
    // The shared constants of every speech voice.
    virtual void setSR(int rate) = 0;
    // One sequencer step.
    virtual void tick(int framesPerTick) = 0;
    // Left channel in, the spoken result on both.
    virtual void processStereo(StereoBuffer& frames, int n) = 0;
};

class Channel
{
public:
    // A record's lines, kept apart so that records never used cost no memory.
    struct Lines
    {
        float lookahead[Compressor::kLookahead * 2];
        float ring[Compressor::kRing * 2];
        float chorusLeft[2048];
        float chorusRight[2048];
    };

    // Points the record at its instance and lines (which must be zero) and resets its states.
    void attach(Instance* instance, Lines* lines);
    // Every state back to its start, the lines cleared.
    void reset();
    void set(const ChannelParams& values);
    // The chain over the instance's channel buffer; the largest absolute sample of the result.
    float processStereo(int n);
    // The two halves of processStereo: the speech voice into the channel buffer, then the
    // chain over it, sending into the instance's buses from frame busOffset on. A caller that
    // stores new values between pieces of a block runs the chain piece by piece.
    void renderSpeech(int n);
    float processChain(int n, int busOffset);

    float mainGain = 0.0f;
    float reverbSend = 0.0f;
    float delaySend = 0.0f;
    float auxASend = 0.0f;
    float auxBSend = 0.0f;
    float auxAReceive = 0.0f;
    float auxBReceive = 0.0f;
    int32_t routing = 0; // 0 distortion then chorus, 1 chorus then distortion
    float dc1X[2] = {};
    float dc1Y[2] = {};
    bool boostOn = false;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float boostX1[2] = {};
    float boostX2[2] = {};
    float boostY1[2] = {};
    float boostY2[2] = {};
    Distortion dist;
    float dc2X[2] = {};
    float dc2Y[2] = {};
    ModulatedDelay chorus;
    Compressor comp;
    Speech* speech = nullptr;
    Instance* instance = nullptr;

private:
    void clearStates();
    void dcBlock(StereoBuffer& buffer, int n, float* x1, float* y1) const;
};

} // namespace V2
