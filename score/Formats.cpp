/*
 * Writes a pattern selection as a GUIDO score in three layouts: a staff per instrument, a staff
 * per channel, or an upper and a lower staff between which the channels are divided. Each
 * conversion bounds the selection, adds up the pitches to choose clefs, and writes the page format
 * ahead of the staves. The meter goes out before a staff's notes because it also sets the ticks
 * per row for their durations. A selection without notes still yields a complete score with a rest
 * staff.
 */
#include "score/Formats.h"
#include "score/Rules.h"

#include "model/PelornPattern.h"
#include "model/PelornSelection.h"
#include "ui/View.h"

#include <algorithm>
#include <cstdio>

namespace Qx::Score {

namespace {

// A part that takes every instrument and no channel yet.
Part emptyPart()
{
    // Part's arrays have no initial values, so each is filled before use.
    Part part;
    std::fill(std::begin(part.instruments), std::end(part.instruments), std::uint8_t(1));
    std::fill(std::begin(part.transpose), std::end(part.transpose), 0.0);
    std::fill(std::begin(part.channels), std::end(part.channels), std::uint8_t(0));
    return part;
}

// The sum and count of the pitches that make a mean.
struct Pitches
{
    double sum = 0;
    long count = 0;

    void add(int pitch)
    {
        sum += pitch;
        ++count;
    }
    // Merging sums and counts weighs by note, not by channel: one note at 72 and three at 48 give
    // a mean of 54, not 60.
    void add(const Pitches& other)
    {
        sum += other.sum;
        count += other.count;
    }
    int clef() const { return Format::clef(sum / double(count)); }
};

// Rows start..end as the rest staff of a selection.
int rowsOf(const PelornSelection& selection)
{
    return selection.end.row - selection.start.row + 1;
}

} // namespace

void Full::pageFormat(Stream& out, const Size& size, int staff, int)
{
    out << "[\\staff<" << staff << "> \\instr \\pageFormat<w=" << size.width << "mm,h=" << size.height
        << "mm,";
    // The 10 mm taken off the left margin match the 1 cm system indent, so a default of 15 is
    // written as lm=5mm; without an indent nothing is taken off.
    if (concertMode()) {
        margins(out, 10, 10, 0);
        out << "> \\systemFormat<dx=0cm>]";
    } else {
        margins(out, 15, 15, 10);
        out << "> \\systemFormat<dx=1cm>]";
    }
}

void Full::convert(const PelornSelection& selection, const Size& size, Stream& out)
{
    const PelornSelection sel = bounded(selection);
    const PelornPattern& pattern = patternOf(sel);
    out << "{";

    // The pitches of every instrument in one pass over the channels.
    Pitches pitches[kInstruments];
    const MuteRule mute(sel);
    for (int c = sel.start.channel; c <= sel.end.channel; ++c) {
        if ((part && !part->channels[c]) || mute.drops(c) || !pattern.tracks.get(c)) continue;
        // Staves stand for instruments here, so a note with instrument 0 has no staff and is not
        // counted.
        forEachNote(pattern, c, sel.start.row, sel.end.row, [&](int p, int instrument) {
            if (instrument >= 1 && instrument <= kInstruments && instruments[instrument - 1])
                pitches[instrument - 1].add(p + transposition(instrument));
        });
    }

    int staves = 0;
    for (int m = 1; m <= kInstruments; ++m) {
        if ((part && !part->instruments[m - 1]) || pitches[m - 1].count == 0) continue;
        if (staves == 0) pageFormat(out, size, 1, 0);
        // A closed sequence needs a comma before the next one, while the first after the opening
        // brace needs none.
        if (out.last() == ']') out << ",\n";
        out << "[\\staff<" << staves + 1 << "> \\clef<\"" << clefName(pitches[m - 1].clef()) << "\"> "
            << meter(pattern.majorStep, pattern.minorStep);
        Part single = emptyPart();
        std::fill(std::begin(single.instruments), std::end(single.instruments), std::uint8_t(0));
        single.instruments[m - 1] = 1;
        // A null part leaves every channel on.
        for (int c = 0; c < kChannels; ++c)
            single.channels[c] = part ? part->channels[c] : 1;
        convertPartMinimal(single, sel, out, 0);
        out << "]";
        ++staves;
    }
    // The operands are evaluated left to right, so meter() has set the ticks per row before
    // duration() reads them.
    if (staves == 0)
        out << "[\\staff<1> \\instr \\clef<\"treble\"> " << meter(pattern.majorStep, pattern.minorStep)
            << " _ * " << duration(rowsOf(sel)) << end(sel) << "]";
    out << "}";
}

void Interactive::pageFormat(Stream& out, const Size& size, int staff, int lead)
{
    if (out.last() == ']') out << ",\n";
    out << "[\\staff<" << staff << "> \\instr \\pageFormat<w=" << size.width << "mm, h=" << size.height
        << "mm,";
    margins(out, 15, 15, 10);
    out << "> \\systemFormat<dx=1cm> ";
    if (lead != 0) out << "{ _*" << duration(lead) << " } \\newSystem ";
    out << "]";
}

void Interactive::convert(const PelornSelection& selection, const Size& size, Stream& out)
{
    PelornSelection copy = bounded(selection);
    const PelornPattern& pattern = patternOf(copy);
    out << "{";
    // Works on the uncut selection, so a pattern without a bar step gets a bar of the full
    // selected length even when the end row moves up below.
    prepareScratch(copy);

    // The score ends at the first pattern break at or after the cursor.
    bool content[kChannels];
    for (int c = 0; c < kChannels; ++c)
        content[c] = hasContent(pattern, c);
    bool cut = false;
    // Rows are the outer loop, so the earliest break in any switched-on channel wins. With breaks
    // at rows 15 and 31, a cursor at 5 ends the score at row 15 and one at 20 ends it at 31; a
    // cursor of -1 takes the first break.
    for (int r = copy.start.row; r <= copy.end.row && !cut; ++r) {
        for (int c = copy.start.channel; c <= copy.end.channel; ++c) {
            if (!content[c] || !switchedOn(copy, c)) continue;
            const PelornRow* row = cellAt(pattern, c, r);
            if (row && !row->isEmpty() && effectOf(*row) == 'C' && r >= cursor) {
                copy.end.row = std::int16_t(r);
                cut = true;
                break;
            }
        }
    }

    int staves = 0;
    for (int c = copy.start.channel; c <= copy.end.channel && staves < kStaves; ++c) {
        if (!switchedOn(copy, c) || !pattern.tracks.get(c)) continue;
        Pitches pitches;
        // Runs after the cut, so the clef follows only the rows that are shown. Notes with
        // instrument 0 count untransposed, since they have no entry in the filter or the
        // transpositions.
        forEachNote(pattern, c, copy.start.row, copy.end.row, [&](int p, int instrument) {
            if (instrument == 0)
                pitches.add(p);
            else if (instrument >= 1 && instrument <= kInstruments && instruments[instrument - 1])
                pitches.add(p + transposition(instrument));
        });
        // A channel without notes is skipped before the counter moves, so staff numbers stay
        // consecutive and it uses up none of the kStaves places.
        if (pitches.count == 0) continue;
        if (staves == 0) pageFormat(out, size, 1, 0);
        // Labels write to the same stream, so the separator for the staff is decided only after
        // them.
        convertLabels(copy, out, staves + 1, c);
        if (out.last() == ']') out << ",\n";
        char number[16];
        std::snprintf(number, sizeof number, "%02d", c + 1);
        out << "[\\staff<" << staves + 1 << "> \\instr<\"" << number << "\",dx=-1cm,dy=-0.5cm> \\clef<\""
            << clefName(pitches.clef()) << "\"> " << meter(pattern.majorStep, pattern.minorStep);
        convertTrack(c, copy, out, 0);
        out << end(copy) << "]";
        ++staves;
    }
    if (staves == 0) {
        pageFormat(out, size, 1, 0);
        if (out.last() == ']') out << ",\n";
        out << "[\\staff<1> \\instr \\clef<\"treble\"> \\meter<\"C\"> _*" << duration(rowsOf(copy)) << " "
            << end(copy) << "]";
    }
    out << "}";
}

// The margins are fixed in this layout; the margins member has no effect on it.
void Piano::pageFormat(Stream& out, const Size& size, int staff, int)
{
    out << "[ \\staff<" << staff << "> \\pageFormat<w=" << size.width << "mm,h=" << size.height
        << "mm,lm=0mm,tm=5mm,rm=10mm,bm=5mm> \\systemFormat<dx=0.5cm>]";
}

void Piano::convert(const PelornSelection& selection, const Size& size, Stream& out)
{
    const PelornSelection sel = bounded(selection);
    const PelornPattern& pattern = patternOf(sel);
    out << "{ ";
    pageFormat(out, size, 1, 0);

    // A channel goes down when more of its notes lie below c1 than at or above it.
    Part upper = emptyPart();
    Part lower = emptyPart();
    Pitches upperPitches, lowerPitches;
    const MuteRule mute(sel);
    for (int c = sel.start.channel; c <= sel.end.channel; ++c) {
        // A null part takes no channel here, unlike in Full, where it takes all of them.
        if (mute.drops(c) || !part || !part->channels[c]) continue;
        int balance = 0;
        Pitches pitches;
        if (hasContent(pattern, c))
            forEachNote(pattern, c, sel.start.row, sel.end.row, [&](int p, int instrument) {
                if (instrument != 0) {
                    if (instrument < 1 || instrument > kInstruments || !instruments[instrument - 1]) return;
                    p += transposition(instrument);
                }
                balance += p >= 48 ? 1 : -1;
                pitches.add(p);
            });
        // Three notes at 40 and two at 60 give -1 and go down. A balance of 0 goes up, and so does
        // a channel without counted notes, so the upper part can hold channels although
        // upperPitches is empty.
        if (balance < 0) {
            lower.channels[c] = 1;
            lowerPitches.add(pitches);
        } else {
            upper.channels[c] = 1;
            upperPitches.add(pitches);
        }
    }

    // An empty group has no mean, so its clef is set to treble directly.
    const int clefs[2] = {upperPitches.count ? upperPitches.clef() : 1,
                          lowerPitches.count ? lowerPitches.clef() : 1};
    const int staves = lowerPitches.count ? 2 : 1;
    // An upper channel with cells but no note in the rows already opens the part with a rest
    // of the whole selection: the upper staff's own rest is written only without one.
    bool upperOpensWithRest = false;
    for (int c = sel.start.channel; c <= sel.end.channel; ++c)
        upperOpensWithRest = upperOpensWithRest || (upper.channels[c] && hasContent(pattern, c));
    for (int i = 1; i <= staves; ++i) {
        if (out.last() == ']') out << ",\n";
        out << "[\\staff<" << i << "> ";
        if (i == 1 && staves == 2) out << "\\accol<id=1, range=\"1-2\", type=\"curlyBrace\"> ";
        out << "\\clef<\"" << clefName(clefs[i - 1]) << "\"> " << meter(pattern.majorStep, pattern.minorStep);
        if (i == 1 && upperPitches.count == 0) {
            // the lower staff's pickup fills its first bar: the rest staff keeps in step with it
            Stream part, fill;
            // Converted into a stream of its own, because the pickup and the rest have to go out
            // ahead of this text and depend on how it begins.
            convertPartMinimal(upper, sel, part, 0);
            if (scratch->anacrusis != 0) anacrusis(fill, scratch->anacrusis);
            const std::string text = part.str(), pickup = fill.str();
            // True when the converted text already begins with the pickup, which must not be
            // written twice.
            const bool filled = !pickup.empty() && text.compare(0, pickup.size(), pickup) == 0;
            if (staves == 2 && !filled) out << pickup;
            if (!upperOpensWithRest) out << "_*" << duration(rowsOf(sel)) << " ";
            out << text;
        } else {
            convertPartMinimal(i == 1 ? upper : lower, sel, out, 0);
        }
        out << end(sel) << "]";
    }
    out << "}";
}

} // namespace Qx::Score
