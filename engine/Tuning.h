#pragma once
// Equal-tempered pitch tuning: sample increments per pitch index and the pitch-class names.
#include <cstdint>

namespace Qx {

// Plain data; also reached as Pitch::Tuning.
struct PitchTuning
{
    static constexpr int kIncrements = 256;
    static constexpr int kNameRows = 263;
    static constexpr int kClasses = 13;

    // Entry n: (44100 / 1024) / rate * 2^(n / 12).
    float increment[kIncrements];
    // Each row: C to the next C, a pair (sharp, flat) of two-character names.
    char names[kNameRows][kClasses][2][3];
    double rate;
    double ratio[12];

    // Refills the tuning for a sample rate; every byte of names is rewritten.
    void reset(double rate);
};

// The cell pitch's scope; its tuning is the table above.
struct Pitch
{
    using Tuning = PitchTuning;
};

} // namespace Qx
