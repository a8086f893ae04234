#pragma once
// The channel inserts: a three-band equaliser and a compressor, each a mono processor addressed
// by control labels, and the stereo controllers that turn a channel's settings into controls.
// render thread (compute, set, param): no allocation, no waiting.
#include <cstdint>
#include <cstring>

namespace Faust {

// The rate every controller derives its constants from.
struct Context
{
    static inline int SAMPLE_RATE = 44100;
};

// Receives each control of a processor: its label and where its value lives.
class UI
{
public:
    virtual ~UI() = default;
    virtual void addControl(const char* label, float* value) = 0;
};

// A control of processor class D: its label and its field.
template <class D> struct Control
{
    const char* label;
    float D::*field;
};

// The interface of a one-channel processor: counts and rates of its channels, set-up in three
// stages and the block computation.
class Processor
{
public:
    virtual int getNumInputs() { return 1; }
    virtual int getNumOutputs() { return 1; }
    virtual int getInputRate(int channel) { return channel == 0 ? 1 : -1; }
    virtual int getOutputRate(int channel) { return channel == 0 ? 1 : -1; }
    // Stores the rate and derives the rate constants.
    virtual void instanceConstants(int rate) = 0;
    // Every control to its default.
    virtual void instanceResetUserInterface() = 0;
    // Filter and detector state to 0.
    virtual void instanceClear() = 0;
    virtual void init(int rate) { instanceInit(rate); }
    virtual void instanceInit(int rate)
    {
        instanceConstants(rate);
        instanceResetUserInterface();
        instanceClear();
    }
    virtual int getSampleRate() { return rate; }
    virtual void buildUserInterface(UI* ui) = 0;
    // count samples of channel 0 of the inputs into channel 0 of the outputs; in place allowed.
    virtual void compute(int count, float** inputs, float** outputs) = 0;

    int rate = 0;

protected:
    ~Processor() = default;
};

// Three-band equaliser: low shelf at 100 Hz, a peak at 2500 Hz, high shelf at 10 kHz.
class EQ final : public Processor
{
public:
    void instanceConstants(int rate) override;
    void instanceResetUserInterface() override;
    void instanceClear() override;
    void buildUserInterface(UI* ui) override;
    void compute(int count, float** inputs, float** outputs) override;

    static const Control<EQ> kControls[3];

    float low = 0, mid = 0, high = 0; // band gains, dB
    float fs = 0;
    float t100 = 0, t10k = 0, tbw = 0, c = 0, d = 0;
    float k = 0, a = 0, oneMinusK = 0;         // low shelf
    float kHigh = 0, b = 0, oneMinusKHigh = 0; // high shelf
    bool midBand = false; // false where the peak sits at or above half the rate: unit gain

    float x1 = 0, hp1 = 0, lp1 = 0, w1 = 0, w2 = 0, m1 = 0, lp21 = 0, hp21 = 0;
};

// Peak-following compressor with a smoothed knee.
class Compressor final : public Processor
{
public:
    void instanceConstants(int rate) override;
    void instanceResetUserInterface() override;
    void instanceClear() override;
    void buildUserInterface(UI* ui) override;
    void compute(int count, float** inputs, float** outputs) override;

    static const Control<Compressor> kControls[7];

    float makeup = 0, knee = 0, ratio = 0, attack = 0, release = 0, threshold = 0;
    float level = 0; // the gain change in dB, 0 or negative
    float fs = 0, msPerSample = 0, perSample256 = 0;
    float peak = 0, smoothed = 0, change = 0;
};

// A processor with its controls reachable by label.
template <class D> class Effect
{
public:
    virtual ~Effect() = default;

    // The control's value; an unknown label gives a dummy that nothing reads.
    float& param(const char* label)
    {
        for (const Control<D>& c : D::kControls)
            if (std::strcmp(c.label, label) == 0) return processor.*c.field;
        return dummy;
    }

    D processor;
    static inline float dummy = 0.0f;
};

} // namespace Faust

namespace Qx {

template <int Channels> class EQ;
template <int Channels> class Compressor;

// Stereo equaliser: one processor per output channel.
template <> class EQ<2>
{
public:
    // Channel units: 64 is 0 dB, each step 0.234375 dB.
    struct Preset
    {
        float low = 64.0f, mid = 64.0f, high = 64.0f;
    };

    // Nothing for the preset in force at the rate in force; the filter memories stay.
    void set(const Preset& preset);

    Preset last;
    bool applied = false;
    Faust::Effect<Faust::EQ> effects[2];
};

// Stereo compressor: one processor per output channel.
template <> class Compressor<2>
{
public:
    // In the order of the channel record's fields.
    struct Preset
    {
        float attack = 0, release = 0, knee = 0, threshold = 0, ratio = 0, makeup = 0;
    };

    // Nothing for a bit-equal preset at the rate in force; the detectors stay.
    void set(const Preset& preset);

    Preset last;
    bool applied = false;
    Faust::Effect<Faust::Compressor> effects[2];
    float level = 0.0f; // the left processor's gain change, dB
};

} // namespace Qx
