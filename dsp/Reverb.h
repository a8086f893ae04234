#pragma once
// The reverberators of the shared send bus and their preset rows.
#include <cstdint>

namespace Reverb {

// One 48-byte preset row: the kind (0 off, 1 feedback delay network, 2 comb and all-pass)
// and eleven parameters. Kind 2 rows hold room size, damping, wet, dry, width, freeze.
struct Preset
{
    int32_t type;
    float parameters[11];
};
static_assert(sizeof(Preset) == 48);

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

// Feedback delay network of eight lines.
class ReverbFDN : public ReverbParams
{
public:
    virtual ~ReverbFDN() = default;
    virtual int getNumInputs() { return 2; }
    virtual int getNumOutputs() { return 2; }
    virtual int getSampleRate() { return rate; }

    // Takes the eleven controls from a row's parameters.
    void setControls(const float* parameters);

    int rate = 0; // 0 until first initialised
};

// Comb and all-pass reverberator.
class ReverbMS
{
public:
    struct Smoothed
    {
        float current = 0.0f;
        float target = 0.0f;
    };

    ReverbMS();
    virtual ~ReverbMS() = default;

    // Room size, damping, wet, dry, width, freeze (on at 0.5 or more).
    void setParameters(const float* six);
    void setSampleRate(double rate);

    float parameters[6];
    float gain = 0.015f;
    float rate = 0.0f;
    Smoothed damping, feedback, dry, wet1, wet2;
};

namespace Qx {

// One unit of the shared reverb: the row in force and both reverberators.
struct ReverbUnit
{
    // A kind 1 row goes to the network; any other row sets the comb and all-pass reverb.
    void load(const Reverb::Preset& row);

    Reverb::Preset parameters = {};
    ReverbFDN fdn;
    ReverbMS ms;
};

} // namespace Qx
