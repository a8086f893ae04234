// Built without floating-point contraction: the vector and scalar forms must agree to the bit.
#include "instruments/PelornFilter.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Qx {

// Rows are cutoff ranges and columns the 7-bit setting. All three tables hold zeros until
// setSampleRate() first fills them.
float PelornFilter::_ParamFreq[kRanges][kSteps];
float PelornFilter::_InvPoleAngle[kRanges][kSteps];
float PelornFilter::_DampingFactor[kSteps];
const PelornFilter::Process PelornFilter::_process = &PelornFilter::processSSE_X;

namespace {

// Exponent steps of the three ranges: 24, 20 and 17 cutoffs to the octave.
constexpr float kOctaveSteps[PelornFilter::kRanges] = {0.041666668f, 0.05f, 0.05882353f};

// Fills the tables for 44100 Hz during static initialisation, so that a filter set up before the
// first explicit setSampleRate() does not divide by a zero pole angle.
struct TablesAtStart
{
    TablesAtStart() { PelornFilter::setSampleRate(44100.0f); }
} tablesAtStart;

// A linear scan that replaces the candidate only for a strictly closer entry, so ties keep the one
// found earlier. With a NaN target no comparison succeeds and the starting `best` comes back.
int search(const float* table, float v, int best)
{
    for (int i = 1; i < PelornFilter::kSteps; i++)
        if (std::fabs(table[i] - v) < std::fabs(table[i] - table[best])) best = i;
    return best;
}

} // namespace

void PelornFilter::setSampleRate(float rate)
{
    // Written as a negation so that NaN is rejected too.
    if (!(rate > 0.0f)) return;
    for (int r = 0; r < kRanges; r++)
        for (int i = 0; i < kSteps; i++) {
            // Setting 0 lies a quarter octave above 110 Hz, at about 130.8 Hz in each range. In
            // range 0, step 24 gives 2^1.25 and so about 261.6 Hz, one octave higher.
            const double octaves = std::exp2(double(i) * double(kOctaveSteps[r]) + 0.25);
            _ParamFreq[r][i] = float(110.0 * octaves);
            _InvPoleAngle[r][i] = float(double(rate) / (double(691.1504f) * octaves));
        }
    // Damping falls from 1 at resonance 0 to about 0.064 at 127 and does not depend on the rate.
    for (int i = 0; i < kSteps; i++)
        _DampingFactor[i] = float(std::exp(-0.0215867355465889 * i));
}

// Damping is 1/Q: a Q of 2 looks for 0.5 and finds resonance 32, while a Q of 1 or a positive one
// below it gives 0.
int PelornFilter::QToResonance(float q)
{
    return search(_DampingFactor, 1.0f / q, 0);
}

// The decibel value becomes a damping target: -12 dB gives 2 * 0.251 = 0.502, nearest to resonance
// 32.
int PelornFilter::dBToResonance(float db)
{
    return search(_DampingFactor, float(2.0 * std::pow(10.0, db / 20.0)), 0);
}

// In range 0, 523.25 Hz gives cutoff 48. A NaN frequency gives 127, which set() treats as filter
// off.
int PelornFilter::FrequencyToCutoff(int r, float hz)
{
    return search(_ParamFreq[std::clamp(r, 0, kRanges - 1)], hz, kSteps - 1);
}

float PelornFilter::CutoffToFrequency(int r, int cutoff)
{
    return _ParamFreq[std::clamp(r, 0, kRanges - 1)][std::clamp(cutoff, 0, kSteps - 1)];
}

// Only the history is cleared; settings and coefficients stay. Without this a reused filter would
// let the previous sound ring into the next.
void PelornFilter::reset()
{
    for (auto& group : history)
        for (auto& line : group)
            for (float& v : line)
                v = 0.0f;
}

void PelornFilter::set(int newCutoff, int newResonance, int newRange)
{
    // Instrument settings come from files and formulas.
    newCutoff = std::clamp(newCutoff, 0, kSteps - 1);
    newResonance = std::clamp(newResonance, 0, kSteps - 1);
    newRange = newRange == -1 ? range : std::clamp(newRange, 0, kRanges - 1);
    // Coefficients put in place by setCoefficients() survive a call that repeats the current
    // settings.
    if (newCutoff == cutoff && newResonance == resonance && newRange == range) return;
    cutoff = newCutoff;
    resonance = newResonance;
    range = newRange;
    // Output equals input here, yet filter() still records history, so a later lower cutoff
    // continues from the latest samples.
    if (cutoff == kOff) {
        a = 1.0f;
        b = c = 0.0f;
        return;
    }
    const float p = _InvPoleAngle[range][cutoff];
    const float d = _DampingFactor[resonance];
    const float e = p * p;
    // The reduction of the damping is capped at 2, which matters when p is small, at high cutoffs.
    const float dd = (d - std::min((1.0f - d) / p, 2.0f)) * p;
    a = 1.0f / (e + 1.0f + dd);
    c = -e * a;
    // Makes a + b + c equal 1, so a constant signal passes at unity gain. At 44100 Hz with range,
    // cutoff and resonance all 0, p is about 53.66, giving a = 0.00034, b = 1.981 and c = -0.981.
    b = 1.0f - (a + c);
}

void PelornFilter::filter(float** ch, int count, int frames, int group)
{
    float* y2h = history[group][0];
    float* y1h = history[group][1];
#if defined(__SSE2__)
    const __m128 va = _mm_set1_ps(a), vb = _mm_set1_ps(b), vc = _mm_set1_ps(c);
    // Unaligned loads, because the history array is only guaranteed the alignment of float.
    __m128 y2 = _mm_loadu_ps(y2h), y1 = _mm_loadu_ps(y1h);
    if (count == 4) {
        float *c0 = ch[0], *c1 = ch[1], *c2 = ch[2], *c3 = ch[3];
        for (int i = 0; i < frames; i++) {
            const __m128 x = _mm_setr_ps(c0[i], c1[i], c2[i], c3[i]);
            // The additions are grouped as in the scalar form; regrouping them would change the
            // rounding.
            const __m128 y =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(va, x), _mm_mul_ps(vb, y1)), _mm_mul_ps(vc, y2));
            alignas(16) float out[4];
            _mm_store_ps(out, y);
            c0[i] = out[0];
            c1[i] = out[1];
            c2[i] = out[2];
            c3[i] = out[3];
            y2 = y1;
            y1 = y;
        }
    } else {
        for (int i = 0; i < frames; i++) {
            // Lanes without a channel are fed zeros, and only the first `count` channel pointers
            // are read.
            alignas(16) float lanes[4] = {};
            for (int k = 0; k < count; k++)
                lanes[k] = ch[k][i];
            const __m128 x = _mm_load_ps(lanes);
            const __m128 y =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(va, x), _mm_mul_ps(vb, y1)), _mm_mul_ps(vc, y2));
            _mm_store_ps(lanes, y);
            for (int k = 0; k < count; k++)
                ch[k][i] = lanes[k];
            y2 = y1;
            y1 = y;
        }
    }
    // The next block continues from these values; dropping them would click at block borders.
    _mm_storeu_ps(y2h, y2);
    _mm_storeu_ps(y1h, y1);
#else
    // All four lanes run even for fewer channels, so the history advances exactly as in the vector
    // form.
    for (int i = 0; i < frames; i++)
        for (int k = 0; k < 4; k++) {
            const float x = k < count ? ch[k][i] : 0.0f;
            const float y = a * x + b * y1h[k] + c * y2h[k];
            y2h[k] = y1h[k];
            y1h[k] = y;
            if (k < count) ch[k][i] = y;
        }
#endif
}

void PelornFilter::processSSE_2(float** channels, int frames)
{
    filter(channels, 2, frames, 0);
}

void PelornFilter::processSSE_4(float** channels, int frames)
{
    filter(channels, 4, frames, 0);
}

// Channels 5 and 6 need history group 1; sharing group 0 would mix their past with that of
// channels 1 and 2.
void PelornFilter::processSSE_6(float** channels, int frames)
{
    filter(channels, 4, frames, 0);
    filter(channels + 4, 2, frames, 1);
}

void PelornFilter::processSSE_8(float** channels, int frames)
{
    filter(channels, 4, frames, 0);
    filter(channels + 4, 4, frames, 1);
}

void PelornFilter::processSSE_v1(float** channels, int frames, int count)
{
    if (count >= 1 && count <= 4) filter(channels, count, frames, 0);
}

// Counts of 3, 5 and 7 leave the audio untouched; three channels are served by processSSE_v1().
void PelornFilter::processSSE_X(float** channels, int frames, int count)
{
    switch (count) {
    case 1:
        // The second lane stays empty: a mono voice has no second channel to read.
        filter(channels, 1, frames, 0);
        break;
    case 2:
        processSSE_2(channels, frames);
        break;
    case 4:
        processSSE_4(channels, frames);
        break;
    case 6:
        processSSE_6(channels, frames);
        break;
    case 8:
        processSSE_8(channels, frames);
        break;
    default:
        break;
    }
}

} // namespace Qx
