// Chords: the table of named chords and scales, chord values, their placement into cells, and
// random jazz voicings written down a channel.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "formula/Chord.h"
#include "formula/FunctionSupport.h"
#include "formula/Notes.h"
#include "formula/PelornParser.h"
#include "formula/Random.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

namespace Qx::Formula {

using namespace NaN;
using namespace Support;
using namespace Notes;

namespace {

// Runs at compile time, so the table below can be built from constants. {0, 4, 7} gives a mask
// with bits 0, 4 and 7 set. Offsets count semitones above the root and have to lie in 0 to 31, the
// width of the mask.
constexpr uint32_t intervalsOf(std::initializer_list<int> intervals)
{
    uint32_t m = 0;
    for (int i : intervals)
        m |= Chord::Mask::bit(i);
    return m;
}

} // namespace

// Offsets above 11 reach into the second octave: 14 is a tone two semitones above the octave. Rows
// without a 0, such as "maj7", hold added tones only. The trailing 0 is a placeholder root, which
// chordValue overwrites in its copy.
const Chord Chord::chords[Chord::kCount] = {
    {"M", "maj", {intervalsOf({0, 4, 7})}, 0},
    {"m", "min", {intervalsOf({0, 3, 7})}, 0},
    {"a", "aug", {intervalsOf({0, 4, 8})}, 0},
    {"o", "dim", {intervalsOf({0, 3, 6})}, 0},
    {"maj7", nullptr, {intervalsOf({11})}, 0},
    {"min7", nullptr, {intervalsOf({10})}, 0},
    {"dim7", nullptr, {intervalsOf({9})}, 0},
    {"maj9", nullptr, {intervalsOf({11, 14})}, 0},
    {"min9", nullptr, {intervalsOf({10, 13})}, 0},
    {"maj11", nullptr, {intervalsOf({11, 14, 17})}, 0},
    {"min11", nullptr, {intervalsOf({10, 13, 17})}, 0},
    {"M7", nullptr, {intervalsOf({0, 4, 7, 11})}, 0},
    {"mM7", "m(maj7)", {intervalsOf({0, 3, 7, 11})}, 0},
    {"m7", nullptr, {intervalsOf({0, 3, 7, 10})}, 0},
    {"o7", "dim7", {intervalsOf({0, 3, 6, 9})}, 0},
    {"d7", "dom7", {intervalsOf({0, 4, 7, 10})}, 0},
    {"7sus", "7sus4", {intervalsOf({0, 5, 7, 10})}, 0},
    {"M9", nullptr, {intervalsOf({0, 4, 7, 11, 14})}, 0},
    {"m9", nullptr, {intervalsOf({0, 3, 7, 10, 13})}, 0},
    {"d9", "dom9", {intervalsOf({0, 4, 7, 10, 13})}, 0},
    {"M11", nullptr, {intervalsOf({0, 4, 7, 11, 14, 17})}, 0},
    {"m11", nullptr, {intervalsOf({0, 3, 7, 10, 13, 17})}, 0},
    {"d11", "dom11", {intervalsOf({0, 4, 7, 10, 13, 17})}, 0},
    {"major", nullptr, {intervalsOf({0, 2, 4, 5, 7, 9, 11})}, 0},
    {"minor", nullptr, {intervalsOf({0, 2, 3, 5, 7, 8, 11})}, 0},
};

void Chord::Mask::print() const
{
    // Room for 32 digits, the newline and the terminating zero. Bit 0 comes first, so {0, 4, 7}
    // prints as 10001001 followed by 24 zeros.
    char text[34];
    for (int i = 0; i < 32; ++i)
        text[i] = (bits & bit(i)) ? '1' : '0';
    text[32] = '\n';
    text[33] = 0;
    std::fputs(text, stdout);
}

// Matching is case-sensitive, which keeps "M7" and "m7" apart. Returns null for a null or unknown
// name.
const Chord* Chord::find(const char* name)
{
    if (!name) return nullptr;
    // Names are searched through the whole table before any alternative. "dim7" is both a name and
    // the alternative of "o7", and this order makes the row named "dim7" win.
    for (const Chord& c : chords)
        if (std::strcmp(c.name, name) == 0) return &c;
    for (const Chord& c : chords)
        if (c.alternative && std::strcmp(c.alternative, name) == 0) return &c;
    return nullptr;
}

Chord Chord::operator+=(const Interval& step)
{
    // Sets the bit that lies the given step above the highest tone: {0, 4, 7} with a step of 3
    // gains bit 10. The double remainder keeps the index in 0 to 31 for negative sums too, so -2
    // becomes 30.
    mask.bits |= Mask::bit(((mask.highest() + step.semitones) % 32 + 32) % 32);
    return *this;
}

// Offers candidate pitches one by one to a lambda that keeps the closest so far. Returns -1 when
// the chord has no root or no candidate qualifies.
int Chord::nearest(int pitch, bool octaves) const
{
    if (!hasRoot()) return -1;
    int best = -1, bestDistance = 0;
    auto consider = [&](int candidate) {
        const int distance = std::abs(candidate - pitch);
        // A random bit settles ties. Because of the short circuit, a number is drawn only on a
        // tie, so the random sequence advances by a varying amount per call.
        if (best < 0 || distance < bestDistance || (distance == bestDistance && (Random::draw() & 1))) {
            best = candidate;
            bestDistance = distance;
        }
    };
    // Without octaves, the chord's tones count only at their written height above the root.
    if (!octaves) {
        for (int i = 0; i < 32; ++i)
            if (mask.has(i)) consider(root + i);
        return best;
    }
    // Start of the octave that holds the pitch: 61 gives 60. A root of 62 and interval 4 then give
    // offset 6 and the candidates 54, 66 and 78.
    const int base = 12 * (pitch / 12);
    for (int i = 0; i < 12; ++i) {
        if (!mask.has(i)) continue;
        const int offset = (root % 12 + 12) % 12 + i;
        for (int candidate : {base + offset - 12, base + offset, base + offset + 12})
            if (candidate >= 0 && candidate <= 119) consider(candidate);
    }
    return best;
}

// Packs the chord into the bits of a double: the tag in the low byte, the mask in bits 8 to 39,
// the root in bits 40 to 47. fromValue relies on this layout.
double Chord::value(bool withRoot) const
{
    uint64_t high;
    // All ones from bit 40 upwards make the root byte 0xFF, which fromValue reads back as -1. A
    // negative root gets its upper ones by sign extension, while a non-negative one needs kBoxBase
    // to supply them.
    if (!withRoot)
        high = 0xFFFFFF0000000000ull;
    else if (root < 0)
        high = uint64_t(int64_t(root)) << 40;
    else
        high = kBoxBase | uint64_t(uint8_t(root)) << 40;
    return fromBits(high | uint64_t(mask.bits) << 8 | kChord);
}

Chord Chord::fromValue(double v)
{
    const uint64_t b = bits(v);
    Chord c;
    // The narrowing to 32 bits cuts off the root, and the shift has already dropped the tag. The
    // tag is not examined here, so the value has to be a chord already.
    c.mask.bits = uint32_t(b >> 8);
    c.root = int8_t(uint8_t(b >> 40));
    return c;
}

namespace {

// A whole number from a value that may be huge, wrapped into a signed byte.
int8_t wrappedByte(double x)
{
    // The remainder is taken before the conversion because turning an out-of-range double into an
    // int is undefined. 300 becomes 44, 200 becomes -56 and -1 stays -1. The input must be finite,
    // which both callers check first.
    return int8_t(uint8_t(int(std::fmod(std::trunc(x), 256.0) + 256.0) & 0xFF));
}

double chordValue(const char* name, bool withRoot, int8_t root)
{
    const Chord* row = Chord::find(name);
    if (!row) return fail("Chord not recognised.");
    // Works on a copy, so setting the root leaves the shared table row unchanged.
    Chord c = *row;
    c.root = root;
    return c.value(withRoot);
}

} // namespace

// Yields a chord without a root; fun_set_chord then takes the root from the note in the
// destination's first cell.
double PelornParser::fun_chord0(const char* text)
{
    if (!currentPattern("Internal Error ('chord').")) return Failed{};
    return chordValue(text, false, -1);
}

double PelornParser::fun_chord(double root, const char* text)
{
    if (!currentPattern("Internal Error ('chord').")) return Failed{};
    if (!Variant{root}.canScalar()) return fail("Invalid root for chord.");
    const double x = Variant{root};
    if (!std::isfinite(x)) return fail("Invalid root for chord.");
    return chordValue(text, true, wrappedByte(x));
}

// The destination is tried as a range or label, then as an address, and otherwise the current cell
// is used. Tones go in from lowest to highest, left to right and then row by row.
double PelornParser::fun_set_chord(double destination, double chord)
{
    Context& c = context();
    PelornPattern* pattern = currentPattern("Internal Error ('chord').");
    if (!pattern) return Failed{};
    const double d = resolveVariable(destination);
    Position start = c.cell, end = c.cell;
    bool block = false;
    if (tag(d) == kRange || tag(d) == kLabelRef) {
        Position s, e;
        PelornPattern* named = c.pattern;
        const bool range = GetRange(d, s, e, named);
        QX_PASS_FAILURE();
        if (range) {
            start = s;
            end = e;
            // A range may be given from any corner; the fill below needs start at the top left.
            if (start.channel > end.channel) std::swap(start.channel, end.channel);
            if (start.row > end.row) std::swap(start.row, end.row);
            pattern = named;
            block = true;
        }
    }
    if (!block && isAddress(d)) {
        const Address a = Address::decode(d);
        pattern = AddressPattern(a.pattern);
        if (!pattern) return fail("Address out of range.");
        start = cellAt(a.channel, a.row);
        start.subrow = int16_t(a.subrow);
    }
    // A single cell stands for the rest of its row, from its channel to channel 63. Starting at
    // channel 62, only two tones fit.
    if (!block) {
        start.column = 0;
        end = start;
        end.channel = 63;
    }
    start.column = end.column = 0;
    const int lastChannel = std::min<int>(end.channel, 63);
    const int lastRow = std::min<int>(end.row, pattern->length() - 1);

    const Chord ch = Chord::fromValue(chord);
    NoRecording quiet;
    int root = ch.root;
    // The root is copied out before any writing, since the first tone lands in this same cell. A
    // negative pitch or one above 119 after masking cannot serve as root.
    if (!ch.hasRoot()) {
        const PelornSubrow& first = GetSubrowReadOnly(start, pattern, false);
        if (start.channel < 0 || start.channel > 63 || first.pitch < 0 || (first.pitch & 0x7F) > 119)
            return fail("Invalid root for chord at specified destination.");
        root = first.pitch & 0x7F;
    }
    Position at = start;
    for (int i = 0; i < 32; ++i) {
        if (!ch.mask.has(i)) continue;
        // Tested before each tone, so tones that did fit stay written when space runs out.
        if (at.row > lastRow || at.channel < 0 || at.channel > lastChannel)
            return fail("Insuffcient space for chord at specified destination.");
        PelornSubrow* cell = GetSubrow(at, pattern);
        if (!cell) return Failed{};
        cell->pitch = tone(root + i);
        // In a range two channels wide, root 60 with {0, 4, 7} puts 60 and 64 in the first row and
        // 67 at the start of the next.
        if (++at.channel > lastChannel) {
            at.channel = start.channel;
            ++at.row;
        }
    }
    return null;
}

double PelornParser::fun_jazz(const double* args, int n)
{
    static constexpr int kPalettes[6][5] = {{2, 4, 7, 9, 11}, {2, 5, 7, 9, 10}, {3, 5, 7, 8, 10},
                                            {2, 4, 5, 7, 9},  {2, 3, 5, 7, 10}, {1, 3, 5, 8, 10}};
    PelornPattern* current = currentPattern("Internal Error ('jazz').");
    if (!current) return Failed{};
    PelornPattern& pattern = *current;
    if (n < 1) return fail("Insufficient arguments for jazz.");
    if (n > 2) return fail("Too many arguments for jazz.");
    const double seed = n == 2 ? std::trunc(args[1]) : 0.0;
    // Written as a negation so that NaN is refused as well. Truncation came first, so 5.9 counts
    // as 5.
    if (!(seed >= 0 && seed <= 5)) return fail("Invalid seed.");
    if (!std::isfinite(args[0])) return fail("Invalid root for chord.");

    // Picks the (k+1)-th lowest interval of a set, k drawn at random.
    auto pick = [](const Chord::Mask& set) {
        // The set must not be empty, or the remainder would divide by zero. The palettes have five
        // entries, and seconds is tested before its pick.
        int k = int(Random::draw() % uint32_t(set.count()));
        for (int i = 0; i < 32; ++i)
            if (set.has(i) && k-- == 0) return i;
        return 0;
    };
    Chord::Mask palette;
    for (int i : kPalettes[int(seed)])
        palette.add(i);
    // Makes one palette tone the new root and measures the others from it. With {2, 4, 7, 9, 11}
    // and s = 4, the rest become {3, 5, 7, 10}, and the root rises by 4 to match.
    const int s = pick(palette);
    Chord::Mask rotated;
    for (int i = 0; i < 12; ++i)
        if (palette.has(i) && i != s) rotated.add(((i - s) % 12 + 12) % 12);
    const int8_t root = int8_t(wrappedByte(args[0]) + s);

    Chord::Mask seconds{rotated.bits & (Chord::Mask::bit(3) | Chord::Mask::bit(4) | Chord::Mask::bit(7) |
                                        Chord::Mask::bit(10) | Chord::Mask::bit(11))};
    if (!seconds.bits) return fail("Chord generation failed.");
    const int t = pick(seconds);
    rotated.remove(t);
    // A small interval moves up an octave, so 3 becomes 15, while 7, 10 and 11 stay. It has left
    // the rotated set, so the upper voices do not repeat it.
    const int second = t < 7 ? t + 12 : t;

    Chord::Mask upper;
    for (int i = 0; i < 32; ++i)
        if (rotated.has(i))
            for (int octave : {0, 12, 24})
                if (i + octave > second) upper.add(i + octave);
    // Removing from the top keeps the three lowest voices above the second.
    while (upper.count() > 3)
        upper.remove(upper.highest());

    Chord::Mask chord = upper;
    chord.add(0);
    chord.add(second);
    // Repair the lowest clash of neighbouring semitones by lifting its upper tone an octave.
    Chord::Mask clash;
    for (int x = 0; x < 31; ++x)
        if (chord.has(x) && chord.has(x + 1)) {
            clash.add(x);
            clash.add(x + 1);
        }
    if (clash.bits) {
        // The second-lowest marked bit is the upper tone of the lowest clash. In {0, 10, 15, 16,
        // 19} that is 16, which moves to 28. Above 19 the lifted tone would pass bit 31, so it is
        // dropped instead.
        int found = 0, c = -1;
        for (int i = 0; i < 32 && c < 0; ++i)
            if (clash.has(i) && ++found == 2) c = i;
        chord.remove(c);
        if (c <= 19) chord.add(c + 12);
    }

    const Position& cell = context().cell;
    NoRecording quiet;
    Position at = cell;
    at.column = 0;
    // One tone per row, lowest first, downwards from the current cell.
    for (int i = 0; i < 32; ++i) {
        if (!chord.has(i)) continue;
        if (at.row >= pattern.length()) return fail("Insuffcient space for chord.");
        PelornSubrow* cell = GetSubrow(at, &pattern);
        if (!cell) return Failed{};
        cell->pitch = tone(root + i);
        ++at.row;
    }
    return null;
}

} // namespace Qx::Formula
