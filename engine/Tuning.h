#pragma once
// Pitch tuning: the twelve ratios of the octave, the sample increments per pitch index derived
// from them, and the pitch-class names.
#include <cstdint>

namespace Qx {

// Plain data; also reached as Pitch::Tuning.
struct PitchTuning
{
    static constexpr int kIncrements = 256;
    static constexpr int kNameRows = 263;
    static constexpr int kClasses = 13;

    // Entry n: ratio[n mod 12] * 2^(n div 12) * (44100 / 1024) / rate.
    float increment[kIncrements];
    // Each row: C to the next C, a pair (sharp, flat) of two-character names.
    char names[kNameRows][kClasses][2][3];
    double rate;
    double ratio[12];

    // Back to equal temperament for a sample rate; every byte of names is rewritten.
    void reset(double rate);
    // The increments for a new sample rate from the stored ratios; ratios and names stay.
    // Render thread: no allocation, no waiting.
    void rebuild(double rate);
    // The increments that ratios give at a sample rate.
    static void increments(const double ratios[12], double rate, float out[kIncrements]);
};

// The 16-bit pitch of a cell: negative none; low 7 bits the semitone (0-119 notes, 125 repeat,
// 126 cut, 127 off), high byte the cents of a note.
struct Pitch
{
    using Tuning = PitchTuning;

    int16_t value = -1;

    // Exactly three characters into out, no terminator: "...", "^^^", "===", three double quotes
    // for a repeat, else the name in the global tuning's name record `tuning` (a flat or sharp
    // name between pitch classes) and the octave digit.
    void getString(char* out, int tuning) const;
};

// Two-character pitch names with terminators: flats, then sharps, C to the next C.
extern const char notes_b[2][13][3];

} // namespace Qx
