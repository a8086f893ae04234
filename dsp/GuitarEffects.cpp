/*
 * Runs a wah and a DC blocker in place over a mono block, keeping their state between blocks. Both
 * read the sample rate through a pointer and leave the block untouched while it is null. The wah
 * glides its settings sample by sample and sweeps a resonant filter by pedal or input level.
 */
#include "dsp/GuitarEffects.h"

#include <algorithm>
#include <cmath>

namespace Qx::GuitarDsp {

namespace {

// A value as the wah takes it: NaN gives 0, the rest is held to 0..127.
float value(float v)
{
    if (!(v > 0.0f)) return 0.0f;
    return std::min(v, 127.0f);
}

// One smoothing step; where float rounding would hold s short of the target for ever, s lands
// on it.
void settle(float& s, float target)
{
    const float next = 0.999f * s + 0.001f * target;
    s = next == s ? target : next;
    if (std::fabs(s) < 1e-30f) s = 0.0f;
}

void flush(float& s)
{
    // The negated test also turns NaN into 0, so a NaN sample cannot stay in the recursive state.
    if (!(std::fabs(s) >= 1e-30f)) s = 0.0f;
}

} // namespace

void Wah::constants()
{
    fs = std::clamp(*rate, 1.0f, 192000.0f);
    releaseStep = 127.0f / fs;
    resonance = 450.0f * float(M_PI) / fs;
    angle = 900.0f * float(M_PI) / fs;
}

void Wah::init(const float* sampleRate)
{
    rate = sampleRate;
    if (rate) constants();
}

void Wah::process(float* x, int n, float* v)
{
    if (!rate) return;
    constants();
    const float amount = value(v[0]), pedal = value(v[1]), autoAmount = value(v[3]);
    const float G = std::pow(10.0f, 0.0125f * value(v[2]) - 0.8f);
    const float p = std::exp(-releaseStep / std::max(value(v[4]), 1e-3f));
    float M = 0.0f;
    for (int i = 0; i < n; ++i) {
        settle(m, amount / 127.0f);
        settle(B, G);
        settle(A, autoAmount / 8.0f);
        settle(P, pedal / 128.0f);
        settle(c, A == 0.0f ? 1.0f : 0.0f);
        settle(d, A != 0.0f ? 1.0f : 0.0f);
        const float xb = B * x[i];
        const float level = std::fabs(xb);
        e = std::max(level, (e - level) * p + level);
        flush(e);
        // autoAmount / 8 tops out at 15.875, so the wrap leaves A as it is. With P = 0.5, a = 2
        // and e = 0.6 the auto position is 0.5 + 2 * 0.1 = 0.7; silence gives -0.5, clamped to 0.
        const float a = std::fmod(A + 16.0f, 32.0f) - 16.0f;
        const float w = c * P + d * std::clamp(P + a * (P - 1.0f + e), 0.0f, 1.0f);
        M = 128.0f * w + 0.0128f;
        settle(g, 0.1f * std::exp2(2.0f * w));
        const float rise = std::exp2(2.3f * w);
        const float t = rise * resonance;
        const float R = 1.0f - t * std::exp2(2.0f * w - 3.0f);
        const float theta = rise * angle;
        // Poles of radius R at angle theta, smoothed per sample; their frequency moves from 450 Hz
        // at w = 0 to about 2200 Hz at w = 1.
        a1 = 0.999f * a1 - 0.001f * 2.0f * R * std::cos(theta);
        a2 = 0.999f * a2 + 0.001f * R * R;
        const float r = g * xb - a1 * r1 - a2 * r2;
        settle(o, std::nearbyint(m) == 0.0f ? 1.0f : 0.0f);
        const float wet = B != 0.0f ? m * (r - r1) / B : 0.0f;
        x[i] = (1.0f - m + o) * x[i] + wet;
        r2 = r1;
        r1 = r;
        flush(r1);
        flush(r2);
    }
    if (n > 0) v[5] = std::min(M, 127.0f);
}

void DCBlocker::process(float* x, int n)
{
    if (!rate || !(*rate > 0.0f)) return;
    // At 44100 Hz k is about 0.997, a high-pass with its corner near 20 Hz.
    const float k = 1.0f - 126.0f / *rate;
    float px = x1[0], py = y1[0];
    for (int i = 0; i < n; ++i) {
        const float in = x[i];
        py = in - px + k * py;
        flush(py);
        px = in;
        x[i] = py;
    }
    x1[0] = px;
    y1[0] = py;
}

} // namespace Qx::GuitarDsp
