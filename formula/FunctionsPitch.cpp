// Pitch constraint and transposition: rewrite the notes of a block towards a palette, a chord
// or a target pitch. Every check comes before the first write.
#include <cmath>
#include <cstdlib>

#include "formula/Chord.h"
#include "formula/FunctionSupport.h"
#include "formula/Notes.h"
#include "formula/PelornParser.h"
#include "formula/Random.h"

namespace Qx::Formula {

using namespace NaN;
using namespace Support;
using namespace Notes;

namespace {

// Rewrites the pitches of a block in place and returns the block's corners as a range value. Each
// function first resolves its target through targetOf, which reports a bad range with fail and
// still returns a Block, so QX_PASS_FAILURE must run before that block is used. The second
// argument then becomes a set of pitch classes, a chord or a number, and one forEachNote pass
// writes the new pitches. Constrain, fix and alter look for a near note; transpose moves the notes
// by one common shift.
Block targetOf(double value)
{
    Block block;
    if (!lookUp(value, block)) (void)fail("Invalid range.");
    return block;
}

// The block as a range value of its corners only.
double rangeOf(const Block& block)
{
    const Range& r = block.range;
    return Range{r.firstChannel, r.firstRow, r.lastChannel, r.lastRow, 0, 0}.encode();
}

// The reference chord of "fix" and "alter": a chord value, or the notes of a block above its
// first note (folded into one octave when asked); else an empty chord.
Chord referenceChord(double value, bool fold)
{
    if (Chord::isValue(value)) return Chord::fromValue(value);
    Chord chord;
    chord.root = 0;
    Block block;
    if (!lookUp(value, block)) return chord;
    bool first = true;
    forEachNote(block, [&](PelornSubrow& cell) {
        const int q = noteOf(cell.pitch);
        if (first) {
            chord.root = int8_t(q);
            chord.mask.add(0);
            first = false;
        } else if (q >= chord.root && (fold || q - chord.root < 32)) {
            // With root 60, a note 76 becomes interval 4 when folded and 16 when not. Notes below
            // the root are skipped, as are unfolded intervals of 32 or more, because the mask is
            // read as 32 steps.
            chord.mask.add(fold ? (q - chord.root) % 12 : q - chord.root);
        }
    });
    return chord;
}

} // namespace

double PelornParser::fun_constrain(const double* args, int n)
{
    if (n < 2 || n > 3) return fail("Constrain requires 2 or 3 arguments.");
    const Block target = targetOf(args[0]);
    QX_PASS_FAILURE();
    // Pitch classes, bit c for class c; a chord without root counts from C.
    uint32_t classes = 0;
    Block palette;
    if (Chord::isValue(args[1])) {
        const Chord c = Chord::fromValue(args[1]);
        const int root = c.hasRoot() ? c.root : 0;
        // The double remainder keeps the bit number in 0..11 even for a negative root. Root 62
        // with interval 4 gives 66, so bit 6.
        for (int i = 0; i < 32; ++i)
            if (c.mask.has(i)) classes |= 1u << (((root + i) % 12 + 12) % 12);
    } else if (lookUp(args[1], palette)) {
        NoRecording quiet;
        forEachNote(palette, [&](PelornSubrow& cell) { classes |= 1u << (noteOf(cell.pitch) % 12); });
    }
    QX_PASS_FAILURE();
    NoRecording quiet;
    forEachNote(target, [&](PelornSubrow& cell) {
        const int p = noteOf(cell.pitch);
        int to = -1;
        if (classes & (1u << (p % 12))) to = p;
        // Searches outwards, trying the upper neighbour first, so ties go up: with classes 0 and 2
        // allowed, 61 becomes 62, not 60. Six steps either way reach all twelve classes. With no
        // class set, to stays -1 and tone(-1) is written.
        for (int d = 1; d <= 6 && to < 0; ++d)
            for (int candidate : {p + d, p - d})
                if (to < 0 && candidate >= 0 && candidate <= 119 && (classes & (1u << (candidate % 12))))
                    to = candidate;
        cell.pitch = tone(to);
    });
    return rangeOf(target);
}

double PelornParser::fun_fix(double a, double b)
{
    const Block target = targetOf(a);
    QX_PASS_FAILURE();
    NoRecording quiet;
    const Chord chord = referenceChord(b, true);
    QX_PASS_FAILURE();
    forEachNote(target, [&](PelornSubrow& cell) {
        const int t = chord.nearest(noteOf(cell.pitch), true);
        if (t >= 0) cell.pitch = int16_t(t);
    });
    return rangeOf(target);
}

double PelornParser::fun_alter(double a, double b)
{
    const Block target = targetOf(a);
    QX_PASS_FAILURE();
    NoRecording quiet;
    Chord chord = referenceChord(b, false);
    QX_PASS_FAILURE();
    // Taken before the loop adds anything, so only the chord's own intervals are repeated one and
    // two octaves up. Intervals 0, 4, 7 gain 12, 16, 19 and 24, 28, 31.
    const int highest = chord.mask.highest();
    for (int i = 0; i <= highest; ++i)
        if (chord.mask.has(i))
            for (int octave : {12, 24})
                if (i + octave > highest) chord.mask.add(i + octave);
    if (!chord.hasRoot()) return rangeOf(target);
    forEachNote(target, [&](PelornSubrow& cell) {
        const int p = noteOf(cell.pitch);
        int best = 0, bestDistance = -1;
        for (int i = 0; i < 32; ++i) {
            const int candidate = chord.root + i;
            if (!chord.mask.has(i) || candidate > 119) continue;
            const int distance = std::abs(candidate - p);
            // Candidates rise from the root, so the lower of two equally near notes is found first
            // and a random bit decides whether the upper one replaces it: 62 between 60 and 64
            // goes either way. The bit is drawn only on a tie.
            if (bestDistance < 0 || distance < bestDistance ||
                (distance == bestDistance && (Random::draw() & 1))) {
                best = candidate;
                bestDistance = distance;
            }
        }
        if (bestDistance >= 0) cell.pitch = tone(best);
    });
    return rangeOf(target);
}

double PelornParser::fun_transpose(const double* args, int n)
{
    if (!currentPattern("Internal Error ('transpose').")) return Failed{};
    if (n < 2) return fail("Insufficient arguments for transpose.");
    if (n > 3) return fail("Too many arguments for transpose.");
    const Block target = targetOf(args[0]);
    QX_PASS_FAILURE();
    const double to = args[1];
    {
        // This scope ends quiet before the recordBlock call below.
        NoRecording quiet;
        bool first = true;
        int shift = 0;
        if (std::isfinite(to))
            forEachNote(target, [&](PelornSubrow& cell) {
                const int p = noteOf(cell.pitch);
                if (first) {
                    // The first note fixes the shift for the whole block: with a target of 64,
                    // notes 60 and 67 become 64 and 71. The clamp keeps the conversion to int in
                    // range.
                    shift = int(std::clamp(std::trunc(to), -1000.0, 1000.0)) - p;
                    first = false;
                }
                if (p + shift < 120) cell.pitch = tone(p + shift);
            });
    }
    const Range& r = target.range;
    const Position& cell = context().cell;
    recordBlock(r, Range{cell.channel, cell.row, (cell.channel + r.lastChannel - r.firstChannel) & 0xFF,
                         (cell.row + r.lastRow - r.firstRow) & 0xFF});
    return rangeOf(target);
}

} // namespace Qx::Formula
