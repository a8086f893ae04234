#pragma once
// Named chords and scales as interval masks, and the chord values that carry a mask and a root
// through formulas.
// Render thread: no allocation, no waiting.
#include <cstdint>

#include "formula/FormulaValue.h"

namespace Qx::Formula {

// A step added to a chord: only the semitones are read.
struct Interval
{
    int32_t degree;
    int32_t semitones;
};

struct Chord
{
    // Bit 31 is the root, bit 31 - i the tone i semitones above it.
    struct Mask
    {
        uint32_t bits = 0;

        static constexpr uint32_t bit(int interval) { return 0x80000000u >> interval; }
        constexpr bool has(int interval) const
        {
            return interval >= 0 && interval < 32 && (bits & bit(interval));
        }
        constexpr void add(int interval)
        {
            if (interval >= 0 && interval < 32) bits |= bit(interval);
        }
        constexpr void remove(int interval)
        {
            if (interval >= 0 && interval < 32) bits &= ~bit(interval);
        }
        constexpr int count() const { return __builtin_popcount(bits); }
        // The largest interval present; -1 for an empty mask.
        constexpr int highest() const { return bits ? 31 - __builtin_ctz(bits) : -1; }
        // The 32 bits, root first, on standard output.
        void print() const;
    };

    const char* name = nullptr;
    const char* alternative = nullptr;
    Mask mask;
    int8_t root = 0; // -1: no root

    static constexpr int kCount = 25;
    static const Chord chords[kCount];

    // The first row named so, or else so called; null when none.
    static const Chord* find(const char* name);

    // Adds the tone (highest + semitones) mod 32.
    Chord operator+=(const Interval& step);
    // The chord tone nearest to a pitch, ties broken at random; -1 without root or tone. With
    // octaves, intervals 0..11 are tried in the pitch's octave and the octaves either side.
    int nearest(int pitch, bool octaves) const;

    bool hasRoot() const { return root != -1; }

    // Chord values: tag 16, mask in bits 8..39, root in bits 40..47.
    double value(bool withRoot) const;
    static Chord fromValue(double v);
    static bool isValue(double v) { return NaN::tag(v) == NaN::kChord; }
};

} // namespace Qx::Formula
