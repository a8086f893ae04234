#pragma once
// The two-pole resonant low-pass filter that every voice carries. Cutoff and resonance are 7-bit
// values; cutoff 127 passes the signal unchanged. Three cutoff ranges differ in how many steps make
// an octave (24, 20 or 17). Process-wide tables, rebuilt for each sample rate, turn the settings
// into coefficients; the filter then runs y = a*x + b*y1 + c*y2 per channel, four channels to a
// vector (SSE2 on x86-64, a scalar form with the same results elsewhere).
#include <cstdint>

namespace Qx {

class PelornFilter
{
public:
    static constexpr int kSteps = 128;
    static constexpr int kRanges = 3;
    static constexpr int kOff = 127;

    PelornFilter() = default;

    struct Coefficients
    {
        float a, b, c;
    };
    Coefficients coefficients() const { return {a, b, c}; }
    // Coefficients computed for other settings, run with this filter's history.
    void setCoefficients(const Coefficients& k)
    {
        a = k.a;
        b = k.b;
        c = k.c;
    }

    // Clears the history of all eight channels.
    void reset();
    // New settings (cutoff and resonance limited to 0..127, range to 0..2; a range of -1 keeps the
    // current one). Coefficients are recomputed only when something changed.
    void set(int cutoff, int resonance, int range);

    // Filter `frames` frames of the channels in place. Render thread: no allocation, no waiting.
    // The count picks the form: 1 or 2 the two-channel form, 4, 6 and 8 theirs; others do nothing.
    void processSSE_X(float** channels, int frames, int count);
    void processSSE_2(float** channels, int frames);
    void processSSE_4(float** channels, int frames);
    void processSSE_6(float** channels, int frames);
    void processSSE_8(float** channels, int frames);
    // One to four channels, one frame of all of them per step.
    void processSSE_v1(float** channels, int frames, int count);

    // Rebuilds the tables for an output rate; rates of 0 or less are ignored. Not while voices
    // filter on another thread.
    static void setSampleRate(float rate);
    static int QToResonance(float q);
    static int dBToResonance(float db);
    static int FrequencyToCutoff(int range, float hz);
    static float CutoffToFrequency(int range, int cutoff);

    // Process-wide tables.
    static float _ParamFreq[kRanges][kSteps];    // cutoff frequency in Hz
    static float _InvPoleAngle[kRanges][kSteps]; // rate / (2 pi f)
    static float _DampingFactor[kSteps];         // 10^(-3r/320)
    using Process = void (PelornFilter::*)(float**, int, int);
    static const Process _process;

    // History: channels 1-4 then 5-8, each the outputs two frames back, then one frame back.
    float history[2][2][4] = {};
    int32_t cutoff = kOff;
    int32_t resonance = 0;
    int32_t range = 2;
    float a = 1.0f, b = 0.0f, c = 0.0f;

private:
    // Up to four channels through one vector with its own history group.
    void filter(float** channels, int count, int frames, int group);
};

} // namespace Qx
