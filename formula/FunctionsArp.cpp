// Arpeggios: a template figure written in the pattern is copied to the current cell, its notes
// mapped onto a list of pitches. Every check comes before the first write.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "formula/FunctionSupport.h"
#include "formula/Notes.h"
#include "formula/PelornParser.h"
#include "formula/PitchMap.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

namespace Qx::Formula {

using namespace NaN;
using namespace Support;
using namespace Notes;

namespace {

// Capacity of a pitch list. Entries past it are dropped by add without a failure, so a large block
// cannot overrun the array.
constexpr int kMaxPitches = 120;
// These two codes lie above the notes 0 to 119. written() stores them as they are instead of
// passing them through tone().
constexpr int kNoteOff = 127;
constexpr int kNoteRepeat = 125;

// Order is meaningful: entries stay in the order of the arguments, and a missing entry still takes
// up a place. Slots from count onwards are uninitialised, so check count before reading
// pitches[0].
struct PitchList
{
    int pitches[kMaxPitches];
    int count = 0;
    void add(int p)
    {
        if (count < kMaxPitches) pitches[count++] = p;
    }
};

// A number of the list: its whole part modulo 256; codes above the note range but 120 (missing)
// are none.
int listEntry(double v)
{
    if (!std::isfinite(v)) return PitchMap::kUnmapped;
    // The 0.001 lifts values that fall just short of a whole number: 59.9995 gives 60. Adding 256
    // between the two fmod calls keeps negatives in range: -5 truncates to -4 and becomes 252,
    // which the next line turns away. 316 wraps to 60.
    const int e = int(std::fmod(std::fmod(std::trunc(v + 0.001), 256.0) + 256.0, 256.0));
    return e <= 120 ? e : -1;
}

// The low 7 bits of every set pitch of a block, channel by channel and down each channel.
template <class Visit> void blockPitches(const Block& b, Visit visit)
{
    const int lastRow = std::min(b.range.lastRow, rowLimit(b.pattern) - 1);
    for (int channel = b.range.firstChannel; channel <= std::min(b.range.lastChannel, 63); ++channel)
        for (int row = b.range.firstRow; row <= lastRow; ++row) {
            const PelornRow* cell = storedRow(b.pattern, channel, row);
            // A negative pitch is an empty field. The mask drops the hundredths kept in the high
            // byte, so 60.5 is visited as 60.
            if (cell && cell->pitch >= 0) visit(cell->pitch & 0x7F);
        }
}

// The distinct notes of the template, row by row and within a row channel by channel.
int templatePitches(const Block& t, int out[120])
{
    // Each note is taken once, so out needs no more than 120 entries. The first one found stays at
    // out[0], which the callers use as the base note of the figure.
    bool seen[120] = {};
    int count = 0;
    const Range& r = t.range;
    const int lastRow = std::min(r.lastRow, rowLimit(t.pattern) - 1);
    for (int row = r.firstRow; row <= lastRow; ++row)
        for (int channel = r.firstChannel; channel <= std::min(r.lastChannel, 63); ++channel) {
            const PelornRow* cell = storedRow(t.pattern, channel, row);
            if (!cell || !isNote(cell->pitch) || seen[noteOf(cell->pitch)]) continue;
            seen[noteOf(cell->pitch)] = true;
            out[count++] = noteOf(cell->pitch);
        }
    return count;
}

// The nearest pitch class of the list, in the octave of the pitch moved as the first was.
int nearestClass(int t, int t0, const PitchList& list)
{
    // Moves the note by the same distance as the first one: with t0 60 and a first pitch of 48, a
    // template note of 67 aims at 55.
    const int target = std::clamp(t - t0 + list.pitches[0], 0, 119);
    int chosen = -1, best = 0;
    for (int i = 0; i < list.count; ++i) {
        const int p = list.pitches[i];
        if (p < 0) continue;
        const int d = std::abs(p % 12 - target % 12);
        // The strict comparison lets the earlier list entry win a tie. For target 55 (class 7) and
        // the list 48, 52, 56, the class distances are 7, 3 and 1, so 56 is chosen.
        if (chosen < 0 || d < best) {
            chosen = p;
            best = d;
        }
    }
    if (chosen < 0) return PitchMap::kUnmapped;
    // Keeps the octave of the target and takes only the class of the chosen pitch: 55 - 7 + 8 =
    // 56.
    return std::clamp(target - target % 12 + chosen % 12, 0, 119);
}

// The pitch a template note becomes: notes, the note off of a block, the repeat of arpOld.
int16_t written(int mapped)
{
    if (mapped == kNoteOff || mapped == kNoteRepeat) return int16_t(mapped);
    return tone(mapped);
}

// Writes the mapped template with its first cell at the current cell and returns the destination
// as an encoded range. Copying stops at channel 63 and at the pattern's end. Needs prepare() to
// have succeeded, as the current pattern is used without a test.
double copyTemplate(const Block& t, const PitchMap& map)
{
    PelornPattern& pattern = *context().pattern;
    const Position& here = context().cell;
    const Range& r = t.range;
    if (here.row >= 0 && here.row < pattern.length())
        for (int dc = 0; dc <= r.lastChannel - r.firstChannel && here.channel + dc <= 63; ++dc)
            for (int dr = 0; dr <= r.lastRow - r.firstRow && here.row + dr < pattern.length(); ++dr) {
                // Starts out blank, so a template cell that is not stored overwrites its
                // destination with empty fields instead of leaving the old ones there.
                PelornSubrowData copy;
                const PelornRow* source = r.firstRow + dr < rowLimit(t.pattern)
                                              ? storedRow(t.pattern, r.firstChannel + dc, r.firstRow + dr)
                                              : nullptr;
                if (source) copy = *source;
                if (isNote(copy.pitch)) copy.pitch = written(map.map[noteOf(copy.pitch)]);
                PelornRow* cell = PelornParser::GetRow(cellAt(here.channel + dc, here.row + dr), &pattern);
                if (!cell) return Failed{};
                // The cast limits the assignment to the PelornSubrowData part; whatever else the
                // row holds stays as it was.
                static_cast<PelornSubrowData&>(*cell) = copy;
            }
    // Has the full size of the template even where copying stopped early. A template 2 channels
    // wide and 4 rows high, copied to channel 4, row 16, gives channels 4 to 5 and rows 16 to 19.
    const Range destination{here.channel, here.row, (here.channel + r.lastChannel - r.firstChannel) & 0x3F,
                            (here.row + r.lastRow - r.firstRow) & 0xFF};
    return destination.encode();
}

// The checks and lists both forms share; the template block, or false after failing.
bool prepare(const double* args, int n, Block& t)
{
    if (!currentPattern("Internal Error ('arp').")) return false;
    if (n < 2) return fail("Insufficient arguments for arp.");
    if (!lookUp(args[0], t)) return fail("Invalid arp template.");
    return true;
}

// Decodes the range returned by copyTemplate, so the destination block as a whole is recorded as
// the reader of the template.
void finish(const Block& t, double destination)
{
    const Range d = Range::decode(destination);
    recordBlock(t.range, d);
}

} // namespace

// The first template note takes the first pitch, and the other notes, in ascending order, take the
// following ones. With template notes 60, 67, 64 and pitches 48, 52, 55, the map is 60 to 48, 64
// to 52 and 67 to 55.
double PelornParser::fun_arp(const double* args, int n)
{
    NoRecording quiet;
    Block t;
    if (!prepare(args, n, t)) return Failed{};
    PitchList list;
    for (int k = 1; k < n; ++k) {
        Block b;
        const bool block = lookUp(args[k], b);
        // A false result from lookUp may come with a failure, which has to be passed on before the
        // argument is treated as a number.
        QX_PASS_FAILURE();
        if (block) {
            // Notes and note offs.
            blockPitches(b, [&](int p) {
                if (p <= 119 || p == kNoteOff) list.add(p);
            });
        } else {
            if (!Variant{args[k]}.canScalar()) return fail("Invalid pitch(es).");
            const double v = Variant{args[k]};
            if (!std::isfinite(v)) return fail("Invalid pitch(es).");
            list.add(listEntry(v));
        }
    }
    if (list.count == 0) return fail("No pitches provided.");
    int pitches[120];
    const int count = templatePitches(t, pitches);
    if (count == 0) return fail("Arpeggio contains no pitches.");

    PitchMap map;
    const int t0 = pitches[0];
    map.map[t0] = list.pitches[0];
    // The sort starts at the second entry so that the base note keeps its place. The check of
    // count above guarantees that there is a first entry.
    std::sort(pitches + 1, pitches + count);
    int next = 1;
    for (int i = 1; i < count; ++i)
        if (next < list.count) map.map[pitches[i]] = list.pitches[next++];
    // Runs only after the given pitches have been dealt out, so that match has those pairs in the
    // map. Since m refers into the map, each note filled in here is there for the notes after it.
    for (int i = 1; i < count; ++i) {
        int& m = map.map[pitches[i]];
        if (m != PitchMap::kUnmapped) continue;
        m = map.match(pitches[i]);
        if (m == PitchMap::kUnmapped) m = nearestClass(pitches[i], t0, list);
    }
    const double destination = copyTemplate(t, map);
    QX_PASS_FAILURE();
    finish(t, destination);
    return destination;
}

// Unlike fun_arp, deals the pitches out in the order the template notes are found, without
// sorting. A template with no notes is still copied.
double PelornParser::fun_arp_old(const double* args, int n)
{
    NoRecording quiet;
    Block t;
    if (!prepare(args, n, t)) return Failed{};
    PitchList list;
    for (int k = 1; k < n; ++k) {
        if (tag(resolveVariable(args[k])) == kRange) {
            Block b;
            if (!lookUp(args[k], b)) return fail("Invalid input pitch.");
            // Other codes are entered as -1 rather than skipped, so the pitches after them still
            // meet the same template notes.
            blockPitches(b, [&](int p) { list.add(p <= 120 || p == kNoteOff ? p : -1); });
        } else {
            list.add(listEntry(Variant{args[k]}));
        }
    }
    if (list.count == 0) return fail("No pitches provided.");
    int pitches[120];
    const int count = templatePitches(t, pitches);
    PitchMap map;
    for (int i = 0, next = 0; i < count; ++i) {
        int m = next < list.count ? list.pitches[next++] : PitchMap::kUnmapped;
        if (m == PitchMap::kUnmapped) m = map.match(pitches[i]);
        if (m == PitchMap::kUnmapped) m = nearestClass(pitches[i], pitches[0], list);
        // A note that neither match nor nearestClass can place becomes a repeat, so no template
        // note is left unmapped.
        map.map[pitches[i]] = m == PitchMap::kUnmapped ? kNoteRepeat : m;
    }
    const double destination = copyTemplate(t, map);
    QX_PASS_FAILURE();
    finish(t, destination);
    return destination;
}

} // namespace Qx::Formula
