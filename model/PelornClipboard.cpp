/*
 * Carries blocks of pattern cells between patterns, XML text and LilyPond text, and pastes note
 * lists copied from sequencers. The object owns one pattern, and its selection marks the block
 * inside it: copy and load fill the two, xml and lilypond write them out. Load also lays the block
 * into the target once the text has proved complete. pasteExternal uses neither and writes
 * straight into the target pattern.
 */
#include "model/PelornClipboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/Clipboard.h"
#include "base/LilyPond.h"
#include "base/MemoryFile.h"
#include "model/ElementIO.h"
#include "model/LogicClipboard.h"
#include "model/PelornPattern.h"
#include "model/SelectionSupport.h"
#include "model/XMLTag.h"

namespace Qx {

namespace {

constexpr int kChannels = 64;
constexpr int kRows = 256;

// Rows of a length in bars, beats, divisions and ticks; a tick is 1/240 of a row.
long long rowsOf(long long bars, long long beats, long long divisions, long long ticks, int beatsPerBar,
                 int divisionsPerBeat)
{
    // Half a row rounds up: with 4 beats per bar and 4 divisions per beat, 1 beat, 2 divisions and
    // 120 ticks give 4 + 2 + 1 = 7 rows.
    return (beatsPerBar * bars + beats) * divisionsPerBeat + divisions +
           static_cast<long long>(std::floor(double(ticks) / 240.0 + 0.5));
}

// a - b borrowing from the next larger unit while negative: returns the borrowed count.
long long borrow(long long& value, long long unit)
{
    if (value >= 0) return 0;
    // Rounds up to the fewest units that lift the value to 0 or more: -250 with unit 240 gives n =
    // 2 and leaves 230. The unit must be positive.
    const long long n = (-value + unit - 1) / unit;
    value += n * unit;
    return n;
}

} // namespace

PelornClipboard::PelornClipboard() : pattern(new PelornPattern())
{
    // With all 256 rows present, a copied block can keep the row numbers it had in its source.
    pattern->setLength(kRows);
}

PelornClipboard::~PelornClipboard()
{
    delete pattern;
}

void PelornClipboard::copy(PelornSelection* source, bool subrows)
{
    if (!source || !source->pattern) return;
    selection = *source;
    // The assignment above also took over the source's pattern pointer; without this line later
    // writes would read the song instead of the copy. The corners stay valid because the cells are
    // laid down at the source's own start.
    selection.pattern = pattern;
    pattern->annotations.clear();
    pattern->annotations.setChanged(1);
    if (subrows)
        source->copySubrows(pattern, source->start, false, MIX_OVERWRITE);
    else
        source->copyRows(pattern, source->start, false, MIX_OVERWRITE);
    pattern->majorStep = source->pattern->majorStep;
    pattern->minorStep = source->pattern->minorStep;
}

void PelornClipboard::xml(std::string& out)
{
    // The text grows as it is written: a block of any size comes out whole.
    char* data = nullptr;
    std::size_t size = 0;
    FILE* file = open_memstream(&data, &size);
    if (!file) return;
    // Rows are written at the top level whatever a document being written around them has open.
    const int indent = xmlIndentLevel();
    xmlIndentLevel() = 0;
    const PelornSelection& s = selection;
    std::fprintf(file, "<selection start=\"%d\" length=\"%d\">\n", s.start.row, s.end.row - s.start.row + 1);
    for (int c = std::max<int>(s.start.channel, 0); c <= std::min<int>(s.end.channel, kChannels - 1); ++c) {
        const PelornTrack* track = pattern->tracks.get(c);
        if (!track || !track->hasCells()) continue;
        // Track numbers are relative to the first selected channel, so channels 5 to 7 become 0 to
        // 2 and the block can be pasted at another channel.
        std::fprintf(file, " <track index=\"%d\">\n", c - s.start.channel);
        for (int row = std::max<int>(s.start.row, 0); row <= std::min<int>(s.end.row, kRows - 1); ++row) {
            const PelornRow* cell = track->cells.get(row);
            if (!cell || cell->isEmpty()) continue;
            std::fputs("  ", file);
            cell->save(file);
        }
        std::fputs(" </track>\n", file);
    }
    std::fputs("</selection>", file);
    xmlIndentLevel() = indent;
    // The stream settles `data` and `size` when it is closed, so the text may be appended only
    // after this; the buffer then belongs to this method and has to be freed.
    std::fclose(file);
    out.append(data, size);
    std::free(data);
}

bool PelornClipboard::load(CMemoryFile& file, PelornSelection& target)
{
    XMLTag tag;
    // Anything before the block is passed over. An empty-element selection does not count, as no
    // close tag would follow it.
    do {
        if (!Element::next(file, tag)) {
            logMessage("ERROR: The clipboard text holds no selection.", 1.0f);
            return false;
        }
    } while (!(tag.kind == XMLTag::Open && std::strcmp(tag.name, "selection") == 0));

    // The target's corners are the starting values: a text without a start row keeps the target's
    // row, and the channel range is widened below as tracks arrive.
    selection.start = target.start;
    selection.end = target.end;
    int start = 0, length = 0;
    if (tag.getValue("start", &start)) {
        if (start < 0 || start >= kRows) {
            logMessage("ERROR: The clipboard selection starts outside a pattern.", 1.0f);
            return false;
        }
        selection.start.row = static_cast<std::int16_t>(start);
    }
    if (!tag.getValue("length", &length) || length < 1) {
        logMessage("ERROR: The clipboard selection has no length.", 1.0f);
        return false;
    }
    if (length > kRows) {
        logMessage("WARNING: The clipboard selection is longer than a pattern; its end is cut.", 0.0f);
        length = kRows;
    }
    // The end row is inclusive and stays in the pattern: start 250 with length 10 would give 259
    // and becomes 255.
    selection.end.row = static_cast<std::int16_t>(std::min(selection.start.row + length - 1, kRows - 1));
    pattern->clear(kRows);

    PelornTrack scratch(-1, kRows);
    while (Element::next(file, tag)) {
        if (Element::closes(tag, "selection")) {
            // Only the close tag leads to the copy into the target, so a text that breaks off
            // leaves the target pattern untouched.
            selection.pattern = pattern;
            selection.active = 1;
            selection.check();
            // Without a target pattern the block is still loaded into the clipboard, though the
            // answer is false.
            if (!target.pattern) return false;
            selection.copySubrows(target.pattern, target.start, false, MIX_OVERWRITE);
            const int count = selection.active ? selection.end.channel - selection.start.channel + 1 : 0;
            // The target is resized to what was pasted: a block on channels 3 to 5 counts 3, so
            // the end lies 2 channels after the target's start.
            target.end.channel = static_cast<std::int16_t>(target.start.channel + count - 1);
            target.end.row = static_cast<std::int16_t>(std::min(target.start.row + length - 1, kRows - 1));
            target.check();
            return true;
        }
        if (!Element::opens(tag, "track")) continue;
        // Every track starts from a pattern's length; a longer one is cut to it by the track.
        scratch.setRows(kRows);
        // The scratch track serves every element in turn; the reset keeps the channel of the
        // previous one from carrying over.
        scratch.channel = 0;
        if (!scratch.load(file, &tag)) break;
        // The track's number is an offset from the target's first channel, added in 64 bits so
        // that an extreme number from the text cannot overflow before the range check.
        const long long t = static_cast<long long>(target.start.channel) + scratch.channel;
        if (t < 0 || t >= kChannels) {
            logMessage("WARNING: A clipboard track lies outside the channels and is skipped.", 0.0f);
            continue;
        }
        selection.start.channel = static_cast<std::int16_t>(std::min<long long>(selection.start.channel, t));
        selection.end.channel = static_cast<std::int16_t>(std::max<long long>(selection.end.channel, t));
        PelornTrack& track = pattern->tracks[int(t)];
        track.envelope.clear();
        track.cells = scratch.cells;
    }
    logMessage("ERROR: The clipboard text ends inside its selection; nothing pasted.", 1.0f);
    return false;
}

void PelornClipboard::pasteExternal(PelornPattern* target, const Position& pos)
{
    std::string text;
    if (!target || !System::Clipboard::getText(text)) return;
    LogicClipboard parser(std::move(text));
    const std::vector<LogicClipboard::Note> notes = parser.notes();
    if (notes.empty()) return;

    const int minor = target->minorStep;
    // A minor step divisible by 3 is split in three: steps of 12 and 48 give 4 divisions and 12
    // beats, while 4 and 16 give 4 and 4.
    const int divisions = minor > 0 && minor % 3 == 0 ? minor / 3 : minor;
    const int beats = divisions > 0 ? target->majorStep / divisions : 0;
    // Both values serve as units of borrow, which divides by them, so zero must not get past here.
    if (divisions <= 0 || beats <= 0) {
        logMessage("WARNING: The pattern's beat and bar steps give no divisions; the notes were not pasted.",
                   0.0f);
        return;
    }
    LogicClipboard::Position::ranges = {beats, divisions};

    // The first note in the text lands on the paste row, and the others keep their distance from
    // it.
    const LogicClipboard::Position origin = notes.front().position;
    const int length = target->length();
    long long busy[kChannels] = {};
    for (const LogicClipboard::Note& note : notes) {
        // Subtracts the origin from the smallest unit upwards, each borrow being settled before
        // the next unit is used. From 1 1 1 121 to 1 1 2 1 the tick is -120, which borrows a
        // division and becomes 120; the division ends at 0, and the half division rounds to one
        // row.
        long long tick = static_cast<long long>(note.position.tick) - origin.tick;
        long long division = note.position.division - borrow(tick, 240);
        division -= origin.division;
        long long beat = note.position.beat - borrow(division, divisions);
        beat -= origin.beat;
        long long bar = note.position.bar - borrow(beat, beats);
        bar -= origin.bar;
        // After the borrowing only the bar can be negative, which means a note before the origin;
        // it is moved onto the origin's row.
        if (bar < 0) bar = beat = division = tick = 0;

        const long long row = pos.row + rowsOf(bar, beat, division, tick, beats, divisions);
        if (row < 0 || row >= length) continue;
        int channel = std::max<int>(pos.channel, 0);
        // Takes the first channel whose last note has ended by this row, so chords spread to the
        // right. Two notes of 4 rows on row 0 use two channels; a note on row 4 returns to the
        // first and replaces the note off there. With no channel left the note is dropped.
        while (channel < kChannels && busy[channel] > row)
            ++channel;
        if (channel >= kChannels) continue;

        PelornTrack& track = target->tracks[channel];
        PelornRow& cell = track.cells[int(row)];
        cell.clear();
        cell.pitch = static_cast<std::int16_t>(note.pitch);
        // Halves the velocity, rounding up: 100 becomes 50 and 127 becomes 64, the cap for
        // anything higher.
        cell.volume = static_cast<std::uint16_t>(std::min((note.velocity + 1) / 2, 64));

        const LogicClipboard::Position& l = note.length;
        const long long endRow = row + rowsOf(l.bar, l.beat, l.division, l.tick, beats, divisions);
        busy[channel] = endRow;
        // A note of no length ends on its own row: a note off there would replace it.
        if (endRow > row && endRow < length) {
            PelornRow& off = track.cells[int(endRow)];
            off.clear();
            off.pitch = 127;
        }
    }
}

void PelornClipboard::lilypond(std::string& out)
{
    // Unlike xml, this replaces what `out` held. The completion engravers split and tie notes at
    // bar lines, so a note can be written with its full length in rows.
    out = "\\version \"2.18.0\"\r\n"
          "\\include \"english.ly\"\r\n"
          "useAutoTies = \\with {\r\n"
          "  \\remove \"Note_heads_engraver\"\r\n"
          "  \\remove \"Rest_engraver\"\r\n"
          "  \\consists \"Completion_heads_engraver\"\r\n"
          "  \\consists \"Completion_rest_engraver\"\r\n"
          "}\r\n"
          "\\score {\r\n"
          "  <<\r\n";
    const PelornSelection& s = selection;
    const int first = std::max<int>(s.start.row, 0);
    const int last = std::min<int>(s.end.row, kRows - 1);
    for (int c = std::max<int>(s.start.channel, 0);
         s.active && c <= std::min<int>(s.end.channel, kChannels - 1); ++c) {
        const PelornTrack* track = pattern->tracks.get(c);
        if (!track || !track->hasCells()) continue;
        out += "    \\new Staff \\with { instrumentName = \"" + std::to_string(track->channel) +
               "\" } \\new Voice \\with \\useAutoTies { \\clef treble ";
        // Each note lasts until the next row with a pitch; rows before the first are a rest, so
        // that the staves stay in step.
        int pitch = -1, from = first;
        // The extra pass after the last row writes out the final note. With rows 0 to 7 and
        // pitches on rows 2 and 5 the staff gets a rest of 2 rows and two notes of 3. A note off
        // also counts as a pitch here, so it ends the note before it.
        for (int row = first; row <= last + 1; ++row) {
            const PelornRow* cell = row <= last ? track->cells.get(row) : nullptr;
            if (row <= last && !(cell && cell->pitch >= 0)) continue;
            if (row > from) {
                insertLLNote(out, pitch, row - from);
                out += ' ';
            }
            if (cell) pitch = cell->pitch;
            from = row;
        }
        out += "}\r\n";
    }
    out += "  >>\r\n"
           "}\r\n";
}

} // namespace Qx
