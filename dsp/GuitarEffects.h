#pragma once
// The guitar model's own mix effects: an auto or pedal wah with its meter, and a DC blocker.
// render thread: no allocation, no waiting.
#include <cstdint>

namespace Qx::GuitarDsp {

// A resonant band-pass whose frequency follows a pedal and, in auto mode, the input envelope.
class Wah
{
public:
    void init(const float* sampleRate);
    // In place over n samples. `values` in preset order: amount, pedal, boost, auto, release,
    // and the meter, into which the last sample's value is written.
    void process(float* x, int n, float* values);

    float m = 0, B = 0, A = 0, P = 0, c = 0, d = 0, g = 0, a1 = 0, a2 = 0, o = 0;
    float e = 0, r1 = 0, r2 = 0;
    const float* rate = nullptr;
    float fs = 0, releaseStep = 0, resonance = 0, angle = 0; // fs, 127/fs, 450 pi/fs, 900 pi/fs

private:
    void constants();
};

// y = x - x1 + (1 - 126 / rate) y1.
struct DCBlocker
{
    void process(float* x, int n);

    float x1[2] = {}, y1[2] = {};
    const float* rate = nullptr;
};

} // namespace Qx::GuitarDsp
