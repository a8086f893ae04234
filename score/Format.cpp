/*
 * Supplies the text pieces from which the score formats build GUIDO notation: durations, note
 * names, clefs, meters, margins, pickups and events cut at beats and bars. Shared state links the
 * steps: meter() sets the ticks per row that durations are computed from, and prepareScratch()
 * stores the steps and pickup that event() and anacrusis() work from. Both therefore have to run
 * before the texts that depend on them.
 */
#include "score/Format.h"

#include "model/PelornPattern.h"
#include "model/PelornSelection.h"
#include "score/View.h"
#include "ui/View.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace Qx::Score {

char Stream::last()
{
    // Through the buffer, so that an empty text leaves the stream's state alone.
    std::stringbuf* buffer = rdbuf();
    // The seek moves only the read position, so later writes still append; on an empty text it
    // fails and 0 is returned.
    if (buffer->pubseekoff(-1, std::ios_base::end, std::ios_base::in) == std::streampos(-1)) return 0;
    const int c = buffer->sgetc();
    lastWritten = c == std::char_traits<char>::eof() ? 0 : char(c);
    return lastWritten;
}

void setBackground(unsigned char shade)
{
    // a render on another thread reads the shades
    std::lock_guard<std::mutex> engine(engineLock());
    Guido::Background = shade;
    Guido::Foreground = shade < 255 ? 255 : 0;
}

const char* clefName(int clef)
{
    static const char* const names[] = {"treble", "treble", "bass", "treble+8", "bass-8", "treble+15"};
    return clef >= 1 && clef <= 5 ? names[clef] : names[0];
}

void Format::Margins::operator()(std::ostream& out, int defaultLeft, int defaultRight, int shift) const
{
    if (left == 0 && top == 0 && right == 0 && bottom == 0)
        out << "lm=" << defaultLeft - shift << "mm,tm=" << 10 << "mm,rm=" << defaultRight << "mm,bm=" << 10
            << "mm";
    else
        out << "lm=" << left - shift << "mm,tm=" << top << "mm,rm=" << right << "mm,bm=" << bottom << "mm";
}

Format::Format() : scratch(std::make_unique<PelornPattern>())
{
    scratch->setLength(kRows);
    std::fill(std::begin(instruments), std::end(instruments), std::uint8_t(1));
    std::fill(std::begin(transpose), std::end(transpose), 0.0);
    GuidoGetDefaultLayoutSettings(&layout);
}

// Defined here because unique_ptr can destroy the scratch pattern only where PelornPattern is a
// complete type.
Format::~Format() = default;

bool Format::setCursor(int row, bool isPlaying)
{
    if (row == cursor && isPlaying == playing) return false;
    cursor = row;
    playing = isPlaying;
    return true;
}

// With a beat of 4, 16 rows give 6 ticks a row and "4/4"; with a beat of 6, 12 rows give "6/8". A
// beat without a case writes no tag and leaves the ticks per row as they were.
std::string Format::meter(int major, int minor)
{
    const char* unit;
    int number;
    switch (minor) {
    case 2:
        ticksPerRow = 3;
        unit = "8";
        number = major / 4;
        break;
    case 4:
        ticksPerRow = 6;
        unit = "4";
        number = major / 4;
        break;
    case 6:
        ticksPerRow = 6;
        unit = "8";
        number = (major / 6) * 3;
        break;
    case 8:
        ticksPerRow = 12;
        unit = "2";
        number = major / 8;
        break;
    default:
        return "";
    }
    return "\\meter<\"" + std::to_string(number) + "/" + unit + "\"> ";
}

std::string Format::midiTime2gmnTime(int rows) const
{
    // By default 4 rows of 6 ticks are 24/96, reduced to "1/4", and 0 rows are raised to minTicks,
    // giving "1/96".
    long long numerator = std::max<long long>(static_cast<long long>(ticksPerRow) * rows, minTicks);
    long long denominator = 4LL * ticksPerQuarter;
    assert(denominator != 0 && "Fraction");
    if (numerator == denominator) return "1/1";
    if (numerator == -denominator) return "-1/1";
    const long long divisor = std::gcd(numerator, denominator);
    if (divisor != 0) {
        numerator /= divisor;
        denominator /= divisor;
    }
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

std::string Format::midiPitch2gmnPitch(int pitch)
{
    if (pitch < 0) return "_";
    static const char* const names[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};
    const int octave = pitch / 12;
    return names[pitch - 12 * octave] + std::to_string(octave - 3);
}

// The mean of no notes is NaN, which fails every comparison and would end as bass, so callers test
// the count first.
int Format::clef(double mean)
{
    if (mean > 84) return 5;
    if (mean > 72) return 3;
    if (mean < 24) return 4;
    if (mean >= 48) return 1;
    return 2;
}

const char* Format::end(const PelornSelection& selection)
{
    if (!selection.pattern) return "";
    return selection.end.row == selection.pattern->length() - 1 ? "\\endBar " : "";
}

// With a bar of 16 and a beat of 4, a pickup of 6 rows leaves r = 10, written as 4, 4 and 2. A
// pickup of 0 writes one whole bar and one of 16 writes nothing.
void Format::anacrusis(std::ostream& out, int a) const
{
    const int major = scratch->majorStep;
    // At least 1, or the beat loop below would never end.
    const int minor = std::max(scratch->minorStep, 1);
    if (major <= 0) return; // no bar to fill
    a = std::max(a, 0);
    // The rows before the pickup in its bar: the smallest k x major - a >= 0 with k >= 1.
    int r = a == 0 ? major : (major - a % major) % major;
    const auto invisible = [&](int rows) { out << "empty*" << midiTime2gmnTime(rows) << " \\space "; };
    for (; r >= major; r -= major)
        invisible(major);
    for (; r >= minor; r -= minor)
        invisible(minor);
    if (r > 0) invisible(r);
}

// With a bar of 16 and a beat of 4, 4 rows from row 2 become 2 rows up to the beat at row 4 and 2
// after it. A piece that starts on a beat runs on to the bar line, or takes all remaining rows
// when it starts on the bar line itself.
std::string Format::event(const std::string& name, int rows, int row, bool tie) const
{
    // A step of 0 or less: no bar lines, or a beat on every row.
    const int major = scratch->majorStep;
    const int minor = std::max(scratch->minorStep, 1);
    const int pickup = scratch->anacrusis;
    const int a = major > 0 && pickup < major ? pickup : 0;
    if (rows <= 0) return "";
    std::string text;
    // Each piece ends at the next beat or bar line; the first decides whether a tie is needed.
    for (bool first = true; rows > 0; first = false) {
        // With a pickup of 4 in a bar of 16, row 0 counts as position 12 and row 4 as 16, a bar
        // line.
        const int p = row + (a > 0 ? major - a : 0);
        const int q2 = p % 2;
        const int e = q2 != 0 ? 2 - q2 : 0;
        const int b = p % minor;
        const int tb = minor - b;
        // e is 1 at an odd position and 0 at an even one, so only a single remaining row, odd and
        // off the beat, gets in here.
        if (b != 0 && tb >= rows && e >= rows) {
            text += name + "*" + midiTime2gmnTime(rows);
            if (first) return text;
            break;
        }
        const int c = major > 0 ? p % major : 0;
        const int tc = c != 0 ? major - c : rows;
        int piece = std::min(b != 0 ? tb : tc, rows);
        // In beats of 6 rows an odd start is first brought to an even row: 5 rows from position 1
        // become 1 and 4.
        if (minor == 6 && q2 != 0 && e < rows) piece = std::min(piece, e);
        text += name + "*" + midiTime2gmnTime(piece) + " ";
        rows -= piece;
        row += piece;
        if (first && rows == 0) return text; // one piece: nothing to tie
    }
    return tie ? "\\tie(" + text + ")" : text;
}

const PelornPattern& Format::patternOf(const PelornSelection& selection)
{
    static const PelornPattern none;
    return selection.pattern ? *selection.pattern : none;
}

PelornSelection Format::bounded(const PelornSelection& selection)
{
    PelornSelection s = selection;
    const int last = patternOf(selection).length() - 1;
    s.start.channel = std::int16_t(std::clamp<int>(s.start.channel, 0, kChannels - 1));
    s.end.channel = std::int16_t(std::clamp<int>(s.end.channel, 0, kChannels - 1));
    s.start.row = std::int16_t(std::clamp<int>(s.start.row, 0, last));
    s.end.row = std::int16_t(std::clamp<int>(s.end.row, 0, last));
    return s;
}

void Format::prepareScratch(const PelornSelection& selection)
{
    const PelornPattern& pattern = patternOf(selection);
    const int length = std::max(selection.end.row - selection.start.row + 1, 1);
    scratch->majorStep = pattern.majorStep > 0 ? pattern.majorStep : length;
    scratch->minorStep = pattern.minorStep > 0 ? pattern.minorStep : 1;
    // A pickup of 4 is kept when the selection starts on rows 0 to 3 and dropped from row 4 on.
    scratch->anacrusis = pattern.anacrusis > selection.start.row ? pattern.anacrusis : 0;
}

int Format::transposition(int instrument) const
{
    if (instrument < 1 || instrument > kInstruments) return 0;
    const double t = transpose[instrument - 1];
    // The finite test comes first since clamp lets NaN through, and the clamp keeps the cast in
    // range; fractions are cut toward zero, -1.9 to -1.
    return std::isfinite(t) ? int(std::clamp(t, -256.0, 256.0)) : 0;
}

} // namespace Qx::Score
