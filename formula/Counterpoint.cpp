#include "formula/Counterpoint.h"

#include <algorithm>
#include <cstdlib>

#include "formula/Random.h"

namespace Qx {

namespace {

bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}
bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}
// Vertical intervals a counterpoint may stand at anywhere (3rds, 5ths, octaves, 10ths).
bool isPlainConsonance(int v)
{
    return v == 3 || v == 4 || v == 7 || v == 12 || v == 15 || v == 16;
}
// Imperfect consonances: what a run of parallel moves is counted by.
bool isImperfect(int v)
{
    return v == 3 || v == 4 || v == 8 || v == 9 || v == 15 || v == 16;
}

} // namespace

void Cantus::reset()
{
    std::fill(notes, notes + kMaxLength, static_cast<signed char>(-1));
    std::fill(steps, steps + kMaxLength, char(0));
    leaps = bigLeaps = solutions = nodes = 0;
    for (auto& row : order)
        for (int k = 0; k < kSteps; ++k)
            row[k] = k;
    randomise(true);
}

void Cantus::randomise(bool)
{
    for (auto& row : order)
        for (int j = kSteps - 1; j >= 1; --j)
            std::swap(row[j], row[Formula::Random::draw() % uint32_t(j + 1)]);
}

void Cantus::setRange()
{
    lowest = std::max(first - 16, 0);
    highest = std::min(first + 16, 119);
}

void Cantus::count(int interval, int sign)
{
    const int size = std::abs(interval);
    if (size >= 3) leaps += sign;
    if (size >= 6) bigLeaps += sign;
}

int Cantus::process(signed char* notes, int i)
{
    if (++nodes > budget) return kExhausted;
    if (leaps > 4) return kTooManyLeaps;
    if (bigLeaps > 2) return kTooManyBigLeaps;
    const int d = i >= 1 ? notes[i] - notes[i - 1] : 0;
    const int e = i >= 2 ? notes[i - 1] - notes[i - 2] : 0;
    const int f = i >= 3 ? notes[i - 2] - notes[i - 3] : 0;
    if (i >= 2 && ((e >= 5 && d > 0) || (e <= -5 && d < 0))) return kLeapNotTurned;
    if (i >= 3 && std::abs(f) >= 5 && std::abs(e) >= 5 && std::abs(d) >= 5) return kThreeLeaps;
    if (i >= 4) {
        for (int n = 2; n <= i / 2; ++n)
            if (std::equal(notes + i - n + 1, notes + i + 1, notes + i - 2 * n + 1)) return kRepetition;
        if (std::all_of(steps + i - 4, steps + i, isLower) || std::all_of(steps + i - 4, steps + i, isUpper))
            return kSameDirection;
        if (i == length - 2 && std::abs(d) >= 5) return kLeapToPenultimate;
    }
    // The completion rules hold at the last position whatever its index.
    if (i >= length - 1) return completed(notes, i);
    return notes[i + 1] >= 0 ? stepToFixed(notes, i) : stepToFree(notes, i);
}

int Cantus::completed(const signed char* notes, int i)
{
    const auto [low, high] = std::minmax_element(notes, notes + i + 1);
    if (*high - *low > 16) return kRangeTooWide;
    const int climb = (*high - first + 120) % 12;
    if (climb == 1 || climb == 2 || climb == 10 || climb == 11) return kClimaxDissonant;
    if (*high != first && std::count(notes, notes + i + 1, *high) > 1) return kClimaxRepeated;
    ++solutions;
    return done;
}

int Cantus::stepToFixed(signed char* notes, int i)
{
    const int g = notes[i + 1] - notes[i];
    if (i + 1 < length - 1) {
        const int size = std::abs(g);
        if (size > 12 || size == 0 || size == 6 || size == 10 || size == 11) return kBadIntervalToFixed;
        steps[i] = size < 3 ? 'S' : size < 6 ? 'L' : 'B';
        if (g < 0) steps[i] = char(steps[i] - 'A' + 'a');
        count(g, 1);
        const int result = process(notes, i + 1);
        if (result == kAccepted) return kAccepted;
        count(g, -1);
        steps[i] = 0;
        return result == kExhausted ? kExhausted : kBadIntervalToFixed;
    }
    if (leaps < 2) return kTooFewLeaps;
    if (g != -2 && g != -1 && g != 1) return kFinalNotApproached;
    steps[i] = g < 1 ? 's' : 'S';
    const int result = process(notes, i + 1);
    if (result == kAccepted) return kAccepted;
    steps[i] = 0;
    return result == kExhausted ? kExhausted : kFinalNotApproached;
}

int Cantus::stepToFree(signed char* notes, int i)
{
    for (int k : order[i]) {
        const int candidate = notes[i] + INTERVALS[k];
        if (candidate < lowest || candidate > highest) continue;
        if (!SCALE_MASK[mode][k < 9 ? 1 : 0][(candidate + 120) % 12]) continue;
        notes[i + 1] = static_cast<signed char>(candidate);
        steps[i] = INTERVALS_STEP[k];
        count(INTERVALS[k], 1);
        const int result = process(notes, i + 1);
        if (result == kAccepted) return kAccepted;
        count(INTERVALS[k], -1);
        if (result == kExhausted) break;
    }
    const bool exhausted = nodes > budget;
    notes[i + 1] = -1;
    steps[i] = 0;
    return exhausted ? kExhausted : kNoStep;
}

int Species1::process(signed char* notes, int i)
{
    const int x = notes[i], c = cantusFirmus[i];
    const int v = std::abs(x - c);
    const bool outer = i == 0 || i == length - 1;
    if (v > 16) return kDissonance;
    if (v == 0) {
        if (i == 0) return Cantus::process(notes, i);
        if (!outer) return kBadUnisonOrSixth;
    } else if (v == 8 || v == 9) {
        if (outer) return kBadUnisonOrSixth;
    } else if (!isPlainConsonance(v)) {
        return kDissonance;
    }
    // The motion rules hold from the first pair of notes on.
    if (i < 1) return Cantus::process(notes, i);

    const int mc = c - cantusFirmus[i - 1], mx = x - notes[i - 1];
    if (std::abs(mc) >= 5 && std::abs(mx) >= 5) return kBothLeap;
    if (mc == mx) {
        if (mc == 0 || v == 7 || v == 12) return kParallelPerfect;
        int parallels = 0;
        for (int k = i; k >= 1; --k) {
            if (cantusFirmus[k] - cantusFirmus[k - 1] != notes[k] - notes[k - 1]) break;
            if (!isImperfect(std::abs(notes[k] - cantusFirmus[k]))) break;
            ++parallels;
        }
        if (parallels >= 4) return kTooManyParallels;
    } else if ((mc > 0 && mx > 0) || (mc < 0 && mx < 0)) {
        if (v == 7 || v == 12) return kHiddenPerfect;
    }
    const int before = cantusFirmus[i - 1], mine = notes[i - 1];
    if (std::max(before, mine) < std::min(c, x) || std::min(before, mine) > std::max(c, x))
        return kOvertaking;
    return Cantus::process(notes, i);
}

} // namespace Qx
