#pragma once
// Melodies by rule: a depth-first search with backtracking over randomly ordered melodic steps.
// Every partial melody is tested against fixed melodic rules (Cantus) and, for a counterpoint,
// against harmonic rules towards a given cantus firmus (Species1). The first complete melody
// that passes every rule ends the search.
// Render thread: no allocation, no waiting.
#include <cstdint>

namespace Qx {

// The melodic steps in semitones: indexes 0..8 descend, 9..17 ascend (no unison, tritone or
// seventh).
inline constexpr int INTERVALS[18] = {-12, -9, -8, -7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 12};
// The motion letter of each step: s step (1 or 2), l leap (3 to 5), b big leap (6 or more);
// upper case ascending.
inline constexpr char INTERVALS_STEP[19] = "bbbblllssSSLLLBBBB";
// [mode][0 ascending, 1 descending][pitch class from C]: non-zero where the class is allowed.
inline constexpr uint8_t SCALE_MASK[2][2][12] = {
    {{1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1}, {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1}},
    {{1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1}, {1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0}},
};

class Cantus
{
public:
    static constexpr int kMaxLength = 16;
    static constexpr int kSteps = 18;
    // Calls of process one search may make. Seeded sixteen-note melodies from 60 need about
    // 9,000 on average and rarely more than a million; the limit only ends searches that cannot
    // succeed, which would otherwise run on under the song lock.
    static constexpr int kBudget = 16000000;

    // What process returns: 0 accepts; every other code names the rule that refused.
    enum Rule
    {
        kAccepted = 0,
        kExhausted = 1, // the budget ran out: the search ends at once
        kNoStep = 4,
        kTooManyLeaps = 6,
        kTooManyBigLeaps = 7,
        kLeapNotTurned = 8,
        kThreeLeaps = 9,
        kSameDirection = 10,
        kLeapToPenultimate = 12,
        kRangeTooWide = 13,
        kClimaxDissonant = 14,
        kClimaxRepeated = 15,
        kTooFewLeaps = 16,
        kFinalNotApproached = 17,
        kBadIntervalToFixed = 18,
        kDissonance = 20,
        kOvertaking = 21,
        kRepetition = 22,
        kBadUnisonOrSixth = 23,
        kParallelPerfect = 24,
        kHiddenPerfect = 25,
        kTooManyParallels = 26,
        kBothLeap = 28,
    };

    virtual ~Cantus() = default;

    // Frees every note, zeroes the counts and the steps, and orders every candidate row afresh.
    void reset();
    // Shuffles every candidate-order row with the formula library's random source.
    void randomise(bool);
    // Tests the melody whose last chosen note is notes[index] and, when it passes, chooses the
    // next note and goes on; returns a rule code.
    virtual int process(signed char* notes, int index);
    // Sets the allowed pitch range around the first note, never outside 0..119.
    void setRange();

    signed char notes[kMaxLength] = {};
    char steps[kMaxLength] = {};
    int length = 1;
    int first = 0;
    int mode = 0;
    int done = kAccepted;
    int lowest = 0;
    int highest = 0;
    int leaps = 0;
    int bigLeaps = 0;
    int solutions = 0;
    int nodes = 0;
    int budget = kBudget;
    int order[kMaxLength][kSteps] = {};

protected:
    int completed(const signed char* notes, int index);
    int stepToFixed(signed char* notes, int index);
    int stepToFree(signed char* notes, int index);
    void count(int interval, int sign);
};

// A first-species counterpoint: notes holds the counterpoint voice against the cantus firmus.
class Species1 : public Cantus
{
public:
    int process(signed char* notes, int index) override;

    signed char cantusFirmus[kMaxLength] = {};
};

} // namespace Qx
