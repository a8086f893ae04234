#pragma once
// Measuring sound in tests: the magnitude of one frequency in a block of samples.
#include <cmath>
#include <cstddef>

namespace QxTest {

// Magnitude of `frequency` in n samples at `rate`, Hann-windowed and normalised so that a sine of
// amplitude a gives about a / 2 (Goertzel's recurrence, so any frequency can be asked for).
inline double magnitudeAt(const float* samples, std::size_t n, double frequency, double rate)
{
    const double pi = 3.14159265358979323846;
    const double w = 2.0 * pi * frequency / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0, windowSum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(n));
        windowSum += hann;
        const double s = samples[i] * hann + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return windowSum > 0.0 ? std::sqrt(power > 0.0 ? power : 0.0) / windowSum : 0.0;
}

} // namespace QxTest
