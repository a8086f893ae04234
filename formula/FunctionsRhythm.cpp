// Rhythm generators: notes spread evenly over the ticks of a span of rows, and self-similar
// canons of a melody. Every check comes before the first write.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/PelornContext.h"
#include "formula/Chord.h"
#include "formula/FunctionSupport.h"
#include "formula/Notes.h"
#include "formula/PelornParser.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

namespace Qx::Formula {

using namespace NaN;
using namespace Support;
using namespace Notes;

namespace {

constexpr int kMaxTuplet = 8;

// The pitch field of a tuplet note: note and hundredths, the fade, cut and off codes, else none.
int16_t tupletPitch(double v)
{
    // Written as a negated test so that NaN, for which the comparison is false, gives none just as
    // the negatives do.
    if (!(v >= 0)) return -1;
    if (v < 120) {
        // The note goes in the low byte and the hundredths in the high one: 60.25 gives w = 6025,
        // stored as 25 * 256 + 60 = 6460. The small addend keeps a product just under a whole
        // number from losing a hundredth.
        const int w = int(std::trunc(v * 100 + 0.00001));
        return int16_t((w % 100) * 256 + w / 100);
    }
    if (v >= 125 && v <= 127) return int16_t(std::trunc(v + 0.00001));
    return -1;
}

} // namespace

double PelornParser::fun_tuplet(const double* args, int n)
{
    if (n < 2) return fail("Insufficient arguments for tuplet(): requires range and notes.");
    if (n >= 10) return fail("Too many notes for tuplet(): maximum eight supported.");
    Context& c = context();
    Position start, end;
    PelornPattern* pattern = c.pattern;
    if (!c.pattern || !GetRange(args[0], start, end, pattern) || !pattern || uint16_t(start.channel) > 63)
        return fail("Invalid range.");

    double notes[kMaxTuplet];
    int count = 0;
    Block block;
    if (Chord::isValue(args[1])) {
        const Chord chord = Chord::fromValue(args[1]);
        for (int i = 0; i < 32 && count < kMaxTuplet; ++i)
            if (chord.mask.has(i)) notes[count++] = chord.root + i;
    } else if (lookUp(args[1], block)) {
        const Range& r = block.range;
        const int lastRow = std::min(r.lastRow, rowLimit(block.pattern) - 1);
        for (int channel = r.firstChannel; channel <= std::min(r.lastChannel, 63); ++channel)
            for (int row = r.firstRow; row <= lastRow && count < kMaxTuplet; ++row) {
                const PelornRow* cell = storedRow(block.pattern, channel, row);
                // The mask drops the hundredths of a stored pitch; cells with a negative pitch are
                // passed over and take no place in the tuplet.
                if (cell && cell->pitch >= 0) notes[count++] = cell->pitch & 0x7F;
            }
    } else {
        for (int k = 1; k < n; ++k)
            notes[count++] = Variant{args[k]};
    }
    QX_PASS_FAILURE();

    if (!c.playback) return fail("No playback context.");
    // Ticks per row; a speed below one carries as one.
    const double speed = std::trunc(c.playback->speed + 0.1);
    const int ticks = speed >= 1 ? int(std::min(speed, 256.0)) : 1;
    if (count == 0) return args[0];
    // Copied before the loop, since the first pass overwrites this very cell.
    const PelornSubrowData model = GetSubrowReadOnly(start, pattern, false);

    // Length in ticks, where an end subrow of 0 means the whole end row. At 6 ticks, rows 0 to 3
    // with both subrows 0 give 3 * 6 + 6 - 0 = 24.
    int64_t span = int64_t(end.row - start.row) * ticks + (end.subrow ? end.subrow : ticks) - start.subrow;
    if (end.row < start.row || span < 0) return args[0];
    NoRecording quiet;
    Position at = start;
    at.column = 0;
    for (int i = 0; i < count; ++i) {
        if (at.row >= pattern->length()) break;
        PelornSubrow* cellFound = GetSubrow(at, pattern);
        if (!cellFound) return Failed{};
        PelornSubrow& cell = *cellFound;
        static_cast<PelornSubrowData&>(cell) = model;
        cell.pitch = tupletPitch(notes[i]);
        // Dividing what is left by the notes left spreads the remainder and loses no tick: 24
        // ticks over 5 notes give steps 4, 5, 5, 5, 5, so the notes start at ticks 0, 4, 9, 14 and
        // 19.
        const int64_t step = span / (count - i);
        const int64_t tick = at.subrow + step;
        at.row = int16_t(std::min<int64_t>(at.row + tick / ticks, INT16_MAX));
        at.subrow = int16_t(tick % ticks);
        span -= step;
    }
    return args[0];
}

double PelornParser::fun_fractal(const double* args, int n)
{
    PelornPattern* patternFound = currentPattern("Internal Error ('fractal').");
    if (!patternFound) return Failed{};
    PelornPattern& pattern = *patternFound;
    Block source;
    if (n < 1 || !lookUp(args[0], source)) return fail("Invalid source.");
    const Range& r = source.range;
    const int length = r.lastRow - r.firstRow + 1;
    if (length > 64) return fail("Fractal source too long.");
    const double depthValue = n >= 2 ? std::trunc(double(Variant{args[1]})) : 4.0;
    if (!(depthValue >= 0)) return fail("Invalid fractal depth.");
    const double stepValue = n >= 3 ? std::trunc(double(Variant{args[2]})) : -12.0;
    // Clamping first keeps the cast and the later k * step within int; an infinite or NaN step
    // becomes no transposition.
    const int step = std::isfinite(stepValue) ? int(std::clamp(stepValue, -1000.0, 1000.0)) : 0;
    if (length < 1) return args[0];
    // Depths past 64 give no more voices; rows past 2^56 x L lie beyond any pattern.
    const int depth = int(std::min(depthValue, 64.0));

    // The source is copied before the first write because the canon may cover its own rows. Only
    // its first channel is read, and rows past the source pattern keep a default cell.
    PelornSubrowData melody[64];
    for (int j = 0; j < length; ++j)
        if (const PelornRow* cell = r.firstRow + j < rowLimit(source.pattern)
                                        ? storedRow(source.pattern, r.firstChannel, r.firstRow + j)
                                        : nullptr)
            melody[j] = *cell;

    NoRecording quiet;
    const uint64_t rows = uint64_t(length) << std::min(depth, 56);
    for (int k = 0; k < depth && r.firstChannel + k <= 63; ++k)
        for (uint64_t j = 0; j < rows && r.firstRow + j < uint64_t(pattern.length()); ++j) {
            PelornRow* cellFound = GetRow(cellAt(r.firstChannel + k, int(r.firstRow + j)), &pattern);
            if (!cellFound) return Failed{};
            PelornRow& cell = *cellFound;
            // Voice k moves 2^k times slower, so only offsets that are multiples of 2^k hold a
            // melody cell; for k = 2 these are 0, 4, 8, and the rows between are emptied.
            if (j & ((uint64_t(1) << k) - 1)) {
                cell.clearFields(MASK_ALL);
                continue;
            }
            PelornSubrowData copy = melody[(j >> k) % length];
            if (isNote(copy.pitch)) {
                // With a step of -12, note 60 becomes 36 in voice 2, while note 12 would become
                // -12 and is stored as 127.
                const int p = noteOf(copy.pitch) + k * step;
                copy.pitch = int16_t(p >= 0 && p <= 119 ? p : 127);
            }
            static_cast<PelornSubrowData&>(cell) = copy;
        }
    return args[0];
}

} // namespace Qx::Formula
