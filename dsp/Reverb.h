#pragma once
// The reverberators of the shared send bus and their preset rows.
#include "base/ZeroPages.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Delay lines on zero pages: a reverb that never plays keeps its lines off the resident set.
using ReverbLines = std::vector<float, Qx::ZeroPages::Allocator<float>>;

namespace Reverb {

// One 48-byte preset row: the kind (0 off, 1 feedback delay network, 2 comb and all-pass)
// and eleven parameters. Kind 2 rows hold room size, damping, wet, dry, width, freeze.
struct Preset
{
    int32_t type;
    float parameters[11];
};
static_assert(sizeof(Preset) == 48);

// The rates the units take; others are held to these bounds.
constexpr int kLowestRate = 8000;
constexpr int kHighestRate = 384000;

constexpr int kPresets = 16;
extern const Preset Presets[kPresets];
// Names stored in the song for the rows that have one (null for the rest).
extern const char* const Names[kPresets];

} // namespace Reverb

// The eleven controls of the feedback delay network, in order.
struct ReverbParams
{
    float level = 0.0f;   // dB
    float balance = 0.0f; // -1 wet .. +1 dry
    float eq2Frequency = 1500.0f;
    float eq2Level = 0.0f;
    float eq1Frequency = 315.0f;
    float eq1Level = 0.0f;
    float damping = 6000.0f; // high-frequency damping, Hz
    float midDecay = 2.0f;   // s
    float lowDecay = 3.0f;   // s
    float crossover = 200.0f;
    float delay = 60.0f; // input delay, ms
};
static_assert(sizeof(ReverbParams) == 11 * sizeof(float));

// Feedback delay network of eight lines. Render thread (compute): no allocation, no waiting;
// the lines are made with the network.
class ReverbFDN : public ReverbParams
{
public:
    static constexpr int kLines = 8;
    static constexpr int kMainSize = 16384;   // covers the longest main delay
    static constexpr int kAllPassSize = 2048; // covers the longest all-pass delay
    static constexpr int kInputSize = 16384;  // the input delay reads at most 8192 back

    ReverbFDN();
    virtual ~ReverbFDN() = default;
    virtual int getNumInputs() { return 2; }
    virtual int getNumOutputs() { return 2; }
    virtual int getInputRate(int channel) { return channel == 0 || channel == 1 ? 1 : -1; }
    virtual int getOutputRate(int channel) { return channel == 0 || channel == 1 ? 1 : -1; }
    virtual void instanceConstants(int rate);
    virtual void instanceClear();
    virtual void init(int rate) { instanceInit(rate); }
    virtual void instanceInit(int rate);
    // A new network, not yet initialised (stored rate 0).
    virtual ReverbFDN* clone() { return new ReverbFDN; }
    virtual int getSampleRate() { return rate; }
    // In place allowed; a missing second input uses the first, a missing second output is
    // not written.
    virtual void compute(int count, float** inputs, float** outputs);

    // Takes the eleven controls from a row's parameters.
    void setControls(const float* parameters);
    // Another network's rate, controls and glides, with every line and memory silent: this one
    // then goes on as that one would from silence. Nothing is allocated.
    void follow(const ReverbFDN& other);

    // A tail whose every value stayed below this for longer than the longest line is cleared.
    static constexpr float kQuiet = 1e-9f;
    // After a block of silent input: a tail that has stayed below kQuiet for longer than every
    // line is cleared, and true when the network now holds only zeros.
    bool settle();
    // A silent block into a network that holds only zeros: nothing is computed (the smoothers
    // still step and the lines turn), since computing it would leave every value at 0 and write
    // 0 out. False when the network holds sound.
    bool passSilence(int count);

    int rate = 0; // 0 until first initialised
    // Every delay line, for the checks that see the tail decay.
    const ReverbLines& lineState() const { return storage; }

private:
    struct Line
    {
        int mainDelay = 0;
        int allPassDelay = 0;
        float decay = 0; // total delay x ln(0.001) / fs
        float lowPass = 0;
        float damped = 0;
    };
    float fs = 1;
    float twoPiOverFs = 0, piOverFs = 0, fsOver1000 = 0;
    Line lines[kLines];
    // Every delay line in one block: the two input delays, then per line its main and its
    // all-pass buffer.
    ReverbLines storage;
    float mixed[kLines] = {};    // the last sample's mixed outputs
    float mixedOld[kLines] = {}; // the one before
    float eq[2][2][2] = {};      // per output channel and equaliser: w-1, w-2
    float levelGain = 0, balanceMix = 0;
    uint32_t write = 0;
    int quiet = 0;        // samples since a value at or above kQuiet entered the network
    bool settled = false; // every line and memory holds 0

    float* input(int channel) { return storage.data() + channel * kInputSize; }
    float* main(int line) { return storage.data() + 2 * kInputSize + line * (kMainSize + kAllPassSize); }
    float* allPass(int line) { return main(line) + kMainSize; }
};

// Comb and all-pass reverberator. Render thread (process forms): no allocation, no waiting.
class ReverbMS
{
public:
    struct Smoothed
    {
        float current = 0.0f;
        float target = 0.0f;
        // A glide to 0 would end in subnormal numbers: below 1e-15 it is 0.
        void step()
        {
            current += (target - current) * 0.01f;
            if (current < 1e-15f && current > -1e-15f) current = 0.0f;
        }
    };
    struct Line
    {
        int32_t length = 1;
        int32_t position = 0;
        float memory = 0.0f; // a comb's damping memory
    };
    static constexpr int kLineSize = 16385;
    static constexpr int kCombs = 16;    // 8 left, then 8 right
    static constexpr int kAllPasses = 8; // 4 left, then 4 right

    ReverbMS();
    virtual ~ReverbMS() = default;

    // Room size, damping, wet, dry, width, freeze (on at 0.5 or more).
    void setParameters(const float* six);
    // Retunes and clears the lines for a new rate (nothing for the rate in force).
    void setSampleRate(double rate);
    // Another reverberator's rate, parameters and glides, with every line silent. Nothing is
    // allocated.
    void follow(const ReverbMS& other);
    void processStereo(float* left, float* right, int count);
    void processMono(float* samples, int count);

    float parameters[6];
    float gain = 0.015f;
    float rate = 0.0f;
    Smoothed damping, feedback, dry, wet1, wet2;
    Line combs[kCombs];
    Line allPasses[kAllPasses];
    // Every line, for the checks that see the tail decay.
    const ReverbLines& lineState() const { return storage; }

private:
    float* line(int k) { return storage.data() + std::size_t(k) * kLineSize; }
    float comb(int k, float x);
    float allPass(int k, float s);
    // Zero unless written since they were made or cleared: known zero lines are not read.
    void clearLines();
    ReverbLines storage; // combs, then all-passes
    bool linesZero = true;
};

namespace Qx {

// One unit of the shared reverb: the row in force and both reverberators.
struct ReverbUnit
{
    // A kind 1 row goes to the network; any other row sets the comb and all-pass reverb.
    void load(const Reverb::Preset& row);
    // Another unit's row, rate and glides, from silence.
    void follow(const ReverbUnit& other);

    Reverb::Preset parameters = {};
    ReverbFDN fdn;
    ReverbMS ms;
};

} // namespace Qx
