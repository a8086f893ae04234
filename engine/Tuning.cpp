#include "engine/Tuning.h"

#include <cmath>
#include <cstring>

namespace Qx {

namespace {
const char kDefaultNames[PitchTuning::kClasses][2][3] = {
    {"C-", "C-"}, {"C#", "Db"}, {"D-", "D-"}, {"D#", "Eb"}, {"E-", "E-"}, {"F-", "F-"}, {"F#", "Gb"},
    {"G-", "G-"}, {"G#", "Ab"}, {"A-", "A-"}, {"A#", "Bb"}, {"B-", "B-"}, {"C-", "C-"},
};
} // namespace

void PitchTuning::increments(const double ratios[12], double rate, float out[kIncrements])
{
    // (44100 / 1024) / rate, written as the product the tables were first derived from.
    const double base = 11267.27288102657 / rate * 0.003822256432961842;
    for (int o = 0, n = 0; n < kIncrements; ++o) {
        const double octave = base * std::ldexp(1.0, o);
        for (int k = 0; k < 12 && n < kIncrements; ++k, ++n)
            out[n] = static_cast<float>(octave * ratios[k]);
    }
}

void PitchTuning::rebuild(double newRate)
{
    if (!(newRate > 0.0)) return;
    rate = newRate;
    increments(ratio, rate, increment);
}

void PitchTuning::reset(double newRate)
{
    rate = newRate;
    for (int k = 0; k < 12; ++k)
        ratio[k] = std::pow(2.0, k / 12.0);
    increments(ratio, rate, increment);
    for (auto& row : names)
        std::memcpy(row, kDefaultNames, sizeof(row));
}

} // namespace Qx
