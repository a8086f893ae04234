/*
 * Filters and compresses one audio channel per processor, and turns a channel's settings, held to
 * 0..255, into the controls of a left and a right processor. A set() call does nothing for
 * settings already in force; otherwise it writes the controls by label and recomputes the rate
 * constants, so filter and detector memories carry over. compute() reads the controls once at the
 * start of a block. For the equaliser instanceConstants() has to come first, since its
 * coefficients start at 0.
 */
#include "dsp/Faust.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Faust {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

float clampedRate(int rate)
{
    return float(std::clamp(rate, 1, 192000));
}

// Recursive memories fall to 0 once far below hearing instead of turning subnormal.
inline void flush(float& v)
{
    if (std::fabs(v) < 1e-30f) v = 0.0f;
}

bool finite(std::initializer_list<float> values)
{
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

} // namespace

// set() looks controls up by these exact strings; a label missing here would send its value to the
// dummy without any error.
const Control<EQ> EQ::kControls[3] = {{"Low", &EQ::low}, {"Mid", &EQ::mid}, {"High", &EQ::high}};

void EQ::instanceConstants(int r)
{
    // The raw rate is kept, not the clamped one: set() compares it with SAMPLE_RATE, and a rate
    // outside 1..192000 would otherwise count as changed on every call.
    rate = r;
    fs = clampedRate(r);
    t100 = std::tan(kPi * 100.0f / fs);
    t10k = std::tan(kPi * 10000.0f / fs);
    k = 1.0f / t100;
    a = 1.0f / (1.0f + k);
    oneMinusK = 1.0f - k;
    kHigh = 1.0f / t10k;
    b = 1.0f / (1.0f + kHigh);
    oneMinusKHigh = 1.0f - kHigh;
    // At or above half the rate the peak has no place: the band stays at unit gain rather
    // than divide by a tangent through its pole.
    const double angle = r > 0 ? std::numbers::pi * 2500.0 / r : std::numbers::pi;
    midBand = angle < std::numbers::pi / 2;
    if (midBand) {
        tbw = float(std::tan(angle));
        c = (1.0f - tbw) / (1.0f + tbw);
        d = -(1.0f + c) * std::cos(2.0f * kPi * 2500.0f / fs);
    } else {
        tbw = c = d = 0.0f;
    }
}

void EQ::instanceResetUserInterface()
{
    low = mid = high = 0.0f;
}

void EQ::instanceClear()
{
    x1 = hp1 = lp1 = w1 = w2 = m1 = lp21 = hp21 = 0.0f;
}

void EQ::buildUserInterface(UI* ui)
{
    for (const Control<EQ>& control : kControls)
        ui->addControl(control.label, &(this->*control.field));
}

void EQ::compute(int count, float** inputs, float** outputs)
{
    const float gL = std::pow(10.0f, low / 20.0f);
    const float gM = std::pow(10.0f, mid / 20.0f);
    const float gH = std::pow(10.0f, high / 20.0f);
    const float* in = inputs[0];
    float* out = outputs[0];
    for (int i = 0; i < count; ++i) {
        const float x = in[i];
        const float hp = a * (k * x - k * x1 - oneMinusK * hp1);
        const float lp = a * (x + x1 - oneMinusK * lp1);
        // hp and lp are one first-order split whose parts add up to x again, so at 0 dB (gL = 1)
        // the shelf passes its input unchanged.
        const float y1 = hp + gL * lp;
        x1 = x;
        hp1 = hp;
        lp1 = lp;
        flush(hp1);
        flush(lp1);
        float m = y1;
        if (midBand) {
            // Second-order all-pass: A approaches y1 far from 2500 Hz and is its inverse at 2500
            // Hz. So y1 + A loses the peak frequency, A - y1 keeps it, and gM scales the peak
            // alone. At gM = 1 this leaves m = A: same level, shifted phase.
            const float w = y1 - c * w2 - d * w1;
            const float A = c * w + d * w1 + w2;
            m = 0.5f * ((y1 + A) + gM * (A - y1));
            w2 = w1;
            w1 = w;
            flush(w1);
        }
        const float lp2 = b * (m + m1 - oneMinusKHigh * lp21);
        const float hp2 = b * (kHigh * (m - m1) - oneMinusKHigh * hp21);
        m1 = m;
        lp21 = lp2;
        hp21 = hp2;
        flush(m1);
        flush(lp21);
        flush(hp21);
        out[i] = lp2 + gH * hp2;
    }
    // A bad sample would otherwise stay in the memories for good.
    if (!finite({x1, hp1, lp1, w1, w2, m1, lp21, hp21})) instanceClear();
}

const Control<Compressor> Compressor::kControls[7] = {
    {"Makeup Gain", &Compressor::makeup},    {"Knee Attack", &Compressor::knee},
    {"Ratio", &Compressor::ratio},           {"Attack", &Compressor::attack},
    {"Release", &Compressor::release},       {"Threshold", &Compressor::threshold},
    {"Compressor Level", &Compressor::level}};

void Compressor::instanceConstants(int r)
{
    rate = r;
    fs = clampedRate(r);
    msPerSample = 1000.0f / fs;
    perSample256 = 256.0f / fs;
}

void Compressor::instanceResetUserInterface()
{
    makeup = 92.0f;
    knee = 10.0f;
    ratio = 16.0f;
    attack = 5.0f;
    release = 5.0f;
    threshold = 60.0f;
}

void Compressor::instanceClear()
{
    peak = smoothed = change = 0.0f;
}

void Compressor::buildUserInterface(UI* ui)
{
    for (const Control<Compressor>& control : kControls)
        ui->addControl(control.label, &(this->*control.field));
}

void Compressor::compute(int count, float** inputs, float** outputs)
{
    // Each makeup step is 1.5 dB with 64 as unity: the default 92 gives 10^2.1, or 42 dB.
    const float gain = std::pow(10.0f, 0.075f * makeup - 4.8f);
    // A time of 0 gives a coefficient of 0, an immediate response, instead of a division by zero.
    // knee counts milliseconds, attack and release 1/256 seconds, so attack 5 is about 20 ms.
    const float cK = 0.001f * knee > 0.0f ? std::exp(-msPerSample / knee) : 0.0f;
    const float cA = attack / 256.0f > 0.0f ? std::exp(-perSample256 / attack) : 0.0f;
    const float cR = release / 256.0f > 0.0f ? std::exp(-perSample256 / release) : 0.0f;
    // The factor 1 - cK cancels the gain of the smoothing in change. Ratio 16 gives 1/2 - 1 =
    // -0.5, so a level 10 dB over the threshold settles at -5 dB; ratio 0 gives no compression.
    const float slope = (1.0f - cK) * (1.0f / (1.0f + ratio / 16.0f) - 1.0f);
    const float offset = 60.0f - threshold / 2.0f;
    const float* in = inputs[0];
    float* out = outputs[0];
    for (int i = 0; i < count; ++i) {
        const float x = in[i];
        const float magnitude = std::fabs(x);
        // Rises at once to a louder sample and falls back by cR; smoothed then follows it at the
        // attack speed.
        peak = std::max(magnitude, (peak - magnitude) * cR + magnitude);
        smoothed = (smoothed - peak) * cA + peak;
        flush(peak);
        flush(smoothed);
        // Silence gives minus infinity here and so no gain change. Base-2 forms of the dB
        // conversions: cheaper than log10 and pow.
        const float over = smoothed > 0.0f ? 6.0205999f * std::log2(smoothed) + offset : 0.0f;
        change = std::max(0.0f, over) * slope + cK * change;
        flush(change);
        out[i] = x * gain * std::exp2(change * 0.16609640f);
    }
    if (!finite({peak, smoothed, change})) instanceClear();
    level = change;
}

} // namespace Faust

namespace Qx {

namespace {

// Song files and formulas may write anything into these fields.
float sane(float v, float fallback)
{
    return std::isfinite(v) ? std::clamp(v, 0.0f, 255.0f) : fallback;
}

} // namespace

void EQ<2>::set(const Preset& p)
{
    const int rate = Faust::Context::SAMPLE_RATE;
    if (applied && p.low == last.low && p.mid == last.mid && p.high == last.high &&
        effects[0].processor.rate == rate)
        return;
    applied = true;
    last = p;
    for (Faust::Effect<Faust::EQ>& e : effects) {
        // 0 gives -15 dB, 64 gives 0 and 128 gives +15; a value that is not finite falls back to
        // 64, hence no boost or cut.
        e.param("Low") = sane(p.low, 64.0f) * 0.234375f - 15.0f;
        e.param("Mid") = sane(p.mid, 64.0f) * 0.234375f - 15.0f;
        e.param("High") = sane(p.high, 64.0f) * 0.234375f - 15.0f;
        e.processor.instanceConstants(rate);
    }
}

void Compressor<2>::set(const Preset& p)
{
    const int rate = Faust::Context::SAMPLE_RATE;
    // Bits are compared because NaN never equals itself: a preset holding one would otherwise be
    // applied again on each call.
    if (applied && std::memcmp(&p, &last, sizeof p) == 0 && effects[0].processor.rate == rate) return;
    applied = true;
    last = p;
    for (Faust::Effect<Faust::Compressor>& e : effects) {
        e.param("Attack") = sane(p.attack, 0.0f);
        e.param("Release") = sane(p.release, 0.0f);
        e.param("Knee Attack") = sane(p.knee, 0.0f);
        e.param("Threshold") = sane(p.threshold, 60.0f);
        e.param("Ratio") = sane(p.ratio, 0.0f);
        e.param("Makeup Gain") = sane(p.makeup, 64.0f);
        e.processor.instanceConstants(rate);
    }
    level = 0.0f;
}

} // namespace Qx
