/*
 * Turns pitches into sample increments and into three-character names. reset stores equal-tempered
 * ratios and fills increments and names; rebuild reuses the stored ratios, so they must be set
 * before it runs. Pitch::getString reads only names: the global tuning's for a whole semitone,
 * notes_b otherwise.
 */
#include "engine/Tuning.h"

#include "base/Utility.h"
#include "engine/Global.h"

#include <algorithm>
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
    // 256 entries are 21 octaves of 12 plus 4, so the inner loop also tests n and the last octave
    // fills only 252 to 255.
    for (int o = 0, n = 0; n < kIncrements; ++o) {
        const double octave = base * std::ldexp(1.0, o);
        for (int k = 0; k < 12 && n < kIncrements; ++k, ++n)
            out[n] = static_cast<float>(octave * ratios[k]);
    }
}

void PitchTuning::rebuild(double newRate)
{
    // The negated test refuses NaN as well as zero and negative rates, leaving the old increments
    // in place.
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

const char notes_b[2][13][3] = {
    {"C-", "Db", "D-", "Eb", "E-", "F-", "Gb", "G-", "Ab", "A-", "Bb", "B-", "C-"},
    {"C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-", "C-", "C#"},
};

void Pitch::getString(char* out, int tuning) const
{
    const char* special = nullptr;
    if (value < 0)
        special = "...";
    else if ((value & 127) == 126)
        special = "^^^";
    else if ((value & 127) == 127)
        special = "===";
    else if ((value & 127) == 125)
        special = "\"\"\"";
    else if ((value & 127) >= 120)
        special = "...";
    if (special) {
        std::memcpy(out, special, 3);
        return;
    }
    const int semitone = value & 127;
    // For 0x323D the semitone is 61 and the cents 50: v is 61.5, octave 5, w 1 and f 0.5, giving
    // "D-5".
    const int cents = (value & 0xFF) < 121 ? (value >> 8) & 0xFF : 0;
    const double v = semitone + cents * 0.01;
    int octave = int(v / 12);
    const double s = v - 12 * std::trunc(v / 12);
    const int w = std::clamp(int(s), 0, 11);
    const double f = s - w;
    const char* name;
    if (f == 0.0) {
        const int row = std::clamp(tuning, 0, PitchTuning::kNameRows - 1);
        name = _global ? _global->tuning[0].names[row][w][0] : notes_b[0][w];
    } else {
        // The second row names the semitone above w: 71.5 has w 11 and gives "C-", so octave 5
        // must become 6.
        name = notes_b[f < 0.5 ? 0 : 1][w];
        // Past B the octave turns, except at the top, which keeps B-9.
        if (w == 11 && f >= 0.5 && octave < 9)
            ++octave;
        else if (w == 11 && f >= 0.5)
            name = notes_b[0][11];
    }
    Qx::snprintf(out, 3, "%.2s%.1d", name, octave);
}

} // namespace Qx
