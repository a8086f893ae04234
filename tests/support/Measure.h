#pragma once
// Measurements on rendered audio for the DSP tests: peak, RMS, zero crossings, the magnitude
// at one frequency, an octave-band decay time, the first non-zero sample, a subnormal scan,
// pitch by autocorrelation and note onsets.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace QxTest {

inline float peakOf(const float* x, std::size_t n, std::size_t stride = 1)
{
    float m = 0.0f;
    for (std::size_t i = 0; i < n; ++i)
        m = std::fmax(m, std::fabs(x[i * stride]));
    return m;
}

inline double rmsOf(const float* x, std::size_t n, std::size_t stride = 1)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += double(x[i * stride]) * x[i * stride];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// Frequency from the rising zero crossings, interpolated between samples: (crossings - 1)
// periods between the first and the last.
inline double zeroCrossingFrequency(const float* x, std::size_t n, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// The amplitude of the component at `frequency` (Goertzel over the whole block, Hann window):
// a sine of amplitude a gives a.
inline double magnitudeAt(const float* x, std::size_t n, double frequency, double rate,
                          std::size_t stride = 1)
{
    const double w = 2.0 * M_PI * frequency / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0, windowSum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double h = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
        windowSum += h;
        const double s = double(x[i * stride]) * h + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
    return 2.0 * std::sqrt(re * re + im * im) / windowSum;
}

inline double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// Reverberation time (s to fall 60 dB) in the octave band around `centre`: band-pass, energy
// integrated backwards from the end, the slope between -5 and -35 dB doubled.
inline double decayTime(const float* x, std::size_t n, double centre, double rate, std::size_t stride = 1)
{
    // Two cascaded band-pass biquads, bandwidth one octave.
    const double w0 = 2.0 * M_PI * centre / rate;
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * 1.0 * w0 / std::sin(w0));
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<double> band(n);
    for (std::size_t i = 0; i < n; ++i)
        band[i] = x[i * stride];
    for (int pass = 0; pass < 2; ++pass) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : band) {
            const double y = b0 * v + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    std::vector<double> energy(n + 1, 0.0);
    for (std::size_t i = n; i-- > 0;)
        energy[i] = energy[i + 1] + band[i] * band[i];
    if (energy[0] <= 0.0) return 0.0;
    auto timeAt = [&](double db) {
        const double target = energy[0] * std::pow(10.0, db / 10.0);
        for (std::size_t i = 0; i < n; ++i)
            if (energy[i] <= target) return double(i) / rate;
        return double(n) / rate;
    };
    return 2.0 * (timeAt(-35.0) - timeAt(-5.0));
}

// Index of the first sample whose magnitude exceeds `threshold`; n when there is none.
inline std::size_t firstNonZero(const float* x, std::size_t n, float threshold = 0.0f, std::size_t stride = 1)
{
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(x[i * stride]) > threshold) return i;
    return n;
}

// How many samples are subnormal.
inline std::size_t subnormalCount(const float* x, std::size_t n)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        count += std::fpclassify(x[i]) == FP_SUBNORMAL ? 1 : 0;
    return count;
}

// Frequency of the strongest period between minHz and maxHz: normalised autocorrelation, the
// shortest lag within 5 % of the best local maximum, refined by a parabola through its
// neighbours.
inline double autocorrelationFrequency(const float* x, std::size_t n, double rate, double minHz, double maxHz)
{
    const std::size_t lo = std::size_t(std::max(2.0, std::floor(rate / maxHz)));
    const std::size_t hi = std::min(n / 2, std::size_t(std::ceil(rate / minHz)) + 1);
    if (hi <= lo + 2) return 0.0;
    std::vector<double> r(hi + 2, 0.0);
    for (std::size_t lag = lo - 1; lag <= hi + 1; ++lag) {
        double sum = 0.0, e0 = 0.0, e1 = 0.0;
        for (std::size_t i = 0; i + lag < n; ++i) {
            sum += double(x[i]) * x[i + lag];
            e0 += double(x[i]) * x[i];
            e1 += double(x[i + lag]) * x[i + lag];
        }
        r[lag] = e0 > 0.0 && e1 > 0.0 ? sum / std::sqrt(e0 * e1) : 0.0;
    }
    double best = 0.0;
    for (std::size_t lag = lo; lag <= hi; ++lag)
        if (r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) best = std::max(best, r[lag]);
    for (std::size_t lag = lo; lag <= hi; ++lag)
        if (r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1] && r[lag] >= 0.95 * best && best > 0.0) {
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            const double d = a - 2.0 * b + c;
            const double shift = d != 0.0 ? 0.5 * (a - c) / d : 0.0;
            return rate / (double(lag) + shift);
        }
    return 0.0;
}

// Note onsets: the first sample above `threshold` after at least `gap` samples at or below it
// (the start counts as silence).
inline std::vector<std::size_t> onsets(const float* x, std::size_t n, float threshold, std::size_t gap,
                                       std::size_t stride = 1)
{
    std::vector<std::size_t> found;
    std::size_t quiet = gap;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::fabs(x[i * stride]) > threshold) {
            if (quiet >= gap) found.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

} // namespace QxTest
