// The notes of a selection as GMN voices: chords stacked in the scratch pattern, one channel as
// one tied voice, volta brackets from annotations, and the per-channel voices with sustains.
#include "score/Format.h"
#include "score/Rules.h"

#include "model/PelornPattern.h"
#include "model/PelornSelection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Qx::Score {

namespace {

constexpr const char* kRed = "\\noteFormat<color=\"0xff0000\"> \\restFormat<color=\"0xff0000\"> ";
constexpr const char* kGrey = "\\noteFormat<color=\"0x808080\"> \\restFormat<color=\"0x808080\"> ";
constexpr const char* kCursor = "\\noteFormat<color=\"red\"> \\restFormat<color=\"red\"> ";
constexpr const char* kPlayed = "\\noteFormat<color=\"0xc0c0c0\"> \\restFormat<color=\"0xc0c0c0\"> ";
constexpr const char* kInk = "\\noteFormat<color=\"0x000000\"> \\restFormat<color=\"0x000000\"> ";
constexpr const char* kSpan = "\\noteFormat<color=\"0x739bb6\"> \\restFormat<color=\"0x739bb6\"> ";

// A GMN string's content: quotes and backslashes escaped, NULs left out (the engine reads the
// score as a C string).
std::string quoted(const std::string& text)
{
    // Only a quote or a backslash gets a backslash in front, since a bare quote would end the GMN
    // string early.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\0') continue;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The channels of the selection a part conversion takes.
void takenChannels(const PelornPattern& pattern, const Part& part, const PelornSelection& sel, bool* taken)
{
    // The rule keeps a reference to sel and reads it again for each channel, so sel must outlive
    // it.
    const MuteRule mute(sel);
    // Fills all kChannels entries, with false outside the selection, because callers hand in an
    // uninitialised array.
    for (int c = 0; c < Format::kChannels; ++c)
        taken[c] = c >= sel.start.channel && c <= sel.end.channel && part.channels[c] &&
                   hasContent(pattern, c) && !mute.drops(c);
}

// The first row after r, before limit, whose cell in the track starts a pitch; limit when none.
int nextPitchRow(const PelornTrack* track, int r, int limit)
{
    // Special codes count as pitches here, so a note off ends a note just as another note does.
    // With pitches at rows 0 and 4 and a limit of 16, row 0 gives 4 and row 4 gives 16.
    for (int n = r + 1; n < limit; ++n) {
        const PelornRow* cell = track ? track->cells.get(n) : nullptr;
        if (cell && !cell->isEmpty() && cell->pitch >= 0) return n;
    }
    return limit;
}

} // namespace

// Works in two passes over the scratch pattern. The first stacks the notes of each row, whatever
// their channel, in tracks 0, 1, 2 and so on; the second writes each row's stack as a single note
// or a chord. The source channel is lost on the way, so lengths can't follow it and are taken from
// voice 0 instead.
void Format::convertPartMinimal(const Part& part, const PelornSelection& selection, Stream& out, int)
{
    const PelornSelection sel = bounded(selection);
    const PelornPattern& pattern = patternOf(sel);
    scratch->clear(DEFAULT_ROWS);
    prepareScratch(sel);

    // voices[r] is both the number of notes stacked on row r and the track the next one goes to.
    int voices[kRows] = {};
    int current[kChannels] = {};
    bool taken[kChannels];
    takenChannels(pattern, part, sel, taken);
    const auto voiceCell = [&](int voice, int row) -> PelornRow& {
        return scratch->tracks[voice].cells[row];
    };

    bool anyVoice = false;
    for (int r = sel.start.row; r <= sel.end.row; ++r) {
        bool seen[kHighestNote + 1] = {};
        for (int c = sel.start.channel; c <= sel.end.channel; ++c) {
            if (!taken[c]) continue;
            const PelornRow* row = cellAt(pattern, c, r);
            // Updated before the pitch is tested, so an instrument named on a row without a note
            // still applies to the notes after it.
            if (row) current[c] = currentInstrument(current[c], c, *row);
            const int p = row ? notePitch(*row) : -1;
            if (p >= 0 && gateTakes(*this, &part, current[c])) {
                // Pitches are compared before transposition, and only notes that passed the gate
                // are marked as seen, so a filtered note can't suppress the same pitch in a later
                // channel.
                if (p <= kHighestNote && seen[p]) continue; // the same pitch sounds once per row
                int stored = p;
                if (p <= kHighestNote) {
                    seen[p] = true;
                    const int gated = p + transposition(current[c]);
                    stored = gated < 0 ? -1 : gated & 127;
                }
                voiceCell(voices[r], r).pitch = std::int16_t(stored);
                ++voices[r];
                anyVoice = true;
            }
            // voices[r] stays 0 here, so a later channel with a note on the first row overwrites
            // this rest in track 0 instead of joining it in a chord.
            if (r == sel.start.row && voices[r] == 0) voiceCell(0, r).pitch = kNoteOff; // opens with a rest
        }
    }
    if (anyVoice && scratch->anacrusis != 0) anacrusis(out, scratch->anacrusis);
    if (sel.start.row > sel.end.row) return;

    const PelornTrack* first = scratch->tracks.get(0);
    const int limit = sel.end.row + 1;
    // Every voice of a row lasts until the next row that starts a pitch in voice 0.
    int next[kRows + 1];
    // Filled from the end backwards so that a row can take over the answer of the row after it.
    // With rows 0 to 7 selected and voice 0 starting pitches on rows 0 and 4, rows 0 to 3 get 4
    // and rows 4 to 7 get 8, which makes both events 4 rows long.
    next[sel.end.row] = limit;
    for (int r = sel.end.row - 1; r >= sel.start.row; --r) {
        const PelornRow* cell = first ? first->cells.get(r + 1) : nullptr;
        next[r] = cell && !cell->isEmpty() && cell->pitch >= 0 ? r + 1 : next[r + 1];
    }
    int state = 0;
    for (int r = sel.start.row; r <= sel.end.row; ++r) {
        // state is 0 before the cursor, 1 on the row written in red and 2 once the remainder is
        // grey. A cursor at or before the first row makes the first row the red one.
        if (state == 0 && r >= cursor) {
            out << kRed;
            state = 1;
        }
        const std::string length = duration(next[r] - r);
        const PelornRow* lead = first ? first->cells.get(r) : nullptr;
        // The opening rest was stored without raising voices[r], so it has to be recognised by its
        // cell; going by the count would write nothing.
        if (lead && lead->pitch == kNoteOff) {
            out << "_*" << length << " ";
        } else {
            const int n = voices[r];
            if (n >= 2) out << "{ ";
            for (int k = 0; k < n; ++k) {
                if (k > 0) out << ", ";
                const PelornTrack* track = scratch->tracks.get(k);
                const PelornRow* cell = track ? track->cells.get(r) : nullptr;
                const int pitch = cell ? cell->pitch : -1;
                // A special code, or a pitch transposed below 0, keeps its place in the chord as a
                // rest of the same length.
                out << (pitch < 0 || pitch > kHighestNote ? "_" : midiPitch2gmnPitch(pitch)) << "*" << length
                    << " ";
            }
            if (n >= 2) out << "} ";
        }
        if (state == 1) {
            out << kGrey;
            state = 2;
        }
    }
}

// Each event is held back until the next one is found, because its length is the distance between
// the two; pos, previousPitch and mark describe the event still waiting. The scratch pattern is
// neither cleared nor prepared here, so the anacrusis is the one it holds on entry.
void Format::convertTrack(int channel, const PelornSelection& selection, Stream& out, int instrument)
{
    const PelornSelection sel = bounded(selection);
    const PelornPattern& pattern = patternOf(sel);
    if (scratch->anacrusis != 0) anacrusis(out, scratch->anacrusis);

    // Without content the loop is skipped, and the final writePrevious turns the whole selection
    // into one rest.
    const bool content = channel >= 0 && channel < kChannels && hasContent(pattern, channel);
    int pos = sel.start.row;
    bool previous = false;
    int previousPitch = -1;
    char mark = 0;
    // The previous event (or the rest before the first) up to where the next one starts.
    const auto writePrevious = [&](int rows) {
        if (previous)
            out << (previousPitch > kHighestNote ? rest(rows, pos) : note(previousPitch, rows, pos, true))
                << ' ';
        else if (rows > 0)
            out << rest(rows, pos) << ' ';
    };

    for (int r = sel.start.row; content && r <= sel.end.row; ++r) {
        const PelornRow* row = cellAt(pattern, channel, r);
        if (!row || row->isEmpty() || row->pitch < 0) continue;
        // The cursor is looked for in the waiting event, not in the one just found: with pos 4, r
        // 8 and the cursor on row 6, the event from row 4 turns red and the colour is set back
        // right after it.
        const bool red = cursor != -1 && pos <= cursor && cursor < r;
        if (mark == '(') out << "\\tieBegin ";
        if (red) out << kCursor;
        writePrevious(r - pos);
        if (mark == ')') out << "\\tieEnd ";
        if (red) out << (playing ? kPlayed : kInk);
        const int played = currentInstrument(0, channel, *row);
        previous = true;
        // A note of another instrument becomes a note off instead of being skipped, so it still
        // ends the note before it and leaves a rest in its place.
        previousPitch = instrument != 0 && instrument != played ? kNoteOff : notePitch(*row);
        pos = r;
        mark = effectOf(*row);
    }
    if (cursor != -1 && pos <= cursor && cursor <= sel.end.row) out << kCursor;
    if (mark == '(') out << "\\tieBegin ";
    // The last event has no successor and runs to the end of the selection, whose last row is
    // included, hence the + 1.
    writePrevious(sel.end.row - pos + 1);
    if (mark == ')') out << "\\tieEnd ";
}

// The staff is opened only when the first matching label turns up, so without one nothing is
// written and the result is false. A channel of -1 takes the labels of all channels.
bool Format::convertLabels(const PelornSelection& selection, Stream& out, int staff, int channel)
{
    const PelornSelection sel = bounded(selection);
    const PelornPattern& pattern = patternOf(sel);
    bool used = false;
    int pos = sel.start.row;
    for (const Annotation& label : pattern.annotations) {
        if ((channel != -1 && label.start.channel != channel) || label.start.row > sel.end.row) continue;
        if (!used) {
            if (out.last() == ']') out << ",\n";
            out << "[\\staff<" << staff << "> \\instr " << meter(pattern.majorStep, pattern.minorStep);
            if (pattern.anacrusis != 0 && pattern.anacrusis > sel.start.row) {
                anacrusis(out, pattern.anacrusis);
                pos = pattern.anacrusis - 1;
            }
            used = true;
        }
        // pos is the first row the staff doesn't cover yet; the rows up to the label have to be
        // filled, or its bracket would start too early.
        if (pos != label.start.row) {
            out << gap(label.start.row - pos, pos) << ' ';
            pos = label.start.row;
        }
        // Cuts a label that reaches past the selection: with the selection ending on row 15, a
        // label on rows 12 to 19 gives the smaller of 4 and 8, so the bracket spans 4 rows.
        const int length = std::min(sel.end.row - pos + 1, label.end.row - pos + 1);
        out << "\\volta<\"" << quoted(label.text) << "\",format=\"|-\">( " << gap(length, label.start.row)
            << " ) ";
        pos = label.end.row + 1;
    }
    if (used) out << "]";
    return used;
}

int Format::clef(const Part& part, const PelornSelection& selection) const
{
    const PelornSelection sel = bounded(selection);
    const PelornPattern& pattern = patternOf(sel);
    const MuteRule mute(sel);
    double sum = 0;
    long count = 0;
    for (int c = sel.start.channel; c <= sel.end.channel; ++c) {
        if (!part.channels[c] || !hasContent(pattern, c) || mute.dropsByLink(c)) continue;
        forEachNote(pattern, c, sel.start.row, sel.end.row, [&](int p, int instrument) {
            // Notes with no known instrument stay out of the average, although gateTakes lets
            // instrument 0 through to the score.
            if (instrument < 1 || instrument > kInstruments) return;
            if (!part.instruments[instrument - 1] || !instruments[instrument - 1]) return;
            sum += p + transposition(instrument);
            ++count;
        });
    }
    // The mean transposed pitch picks the clef, so notes 60 and 72 are judged as 66. With no
    // counted note the result is 0 and the division is avoided.
    return count ? clef(sum / count) : 0;
}

// The first pass gives each taken channel its own scratch track and stores events with their
// lengths. Where some channel starts an event, the silent channels get a cell that carries their
// last event on, so each such row can be written as one chord. The second pass writes these rows;
// tie marks must be complete by then, because a later row still changes the mark of an earlier
// cell.
void Format::convertPart(const Part& part, const PelornSelection& selection, Stream& out, int)
{
    const PelornSelection sel = bounded(selection);
    const PelornPattern& pattern = patternOf(sel);
    scratch->clear(DEFAULT_ROWS);
    prepareScratch(sel);

    bool taken[kChannels];
    takenChannels(pattern, part, sel, taken);
    int current[kChannels] = {};
    int notes[kChannels] = {};
    PelornRow* last[kChannels] = {};
    int voices[kRows] = {};
    const int limit = sel.end.row + 1;
    // A scratch cell keeps its duration in rows as the two hex digits of its parameter.
    const auto setLength = [](PelornRow& cell, int rows) {
        // Two hex digits hold at most 255, hence the mask. Twenty rows are kept as 14 and read
        // back as 1 * 16 + 4.
        std::memcpy(cell.parameter, HexString[rows & 255], 2);
    };
    const auto lengthOf = [](const PelornRow& cell) {
        const int high = HexValues[static_cast<unsigned char>(cell.parameter[0])];
        const int low = HexValues[static_cast<unsigned char>(cell.parameter[1])];
        // A parameter that was not set to hex digits reads as length 0.
        return high < 0 || low < 0 ? 0 : high * 16 + low;
    };
    const auto cellOf = [&](int c, int r) -> PelornRow& { return scratch->tracks[c].cells[r]; };

    for (int r = sel.start.row; r <= sel.end.row; ++r) {
        for (int c = sel.start.channel; c <= sel.end.channel; ++c) {
            if (!taken[c]) continue;
            const PelornTrack* source = pattern.tracks.get(c);
            const PelornRow* row = cellAt(pattern, c, r);
            if (row) current[c] = currentInstrument(current[c], c, *row);
            const int pitch = row ? row->pitch : -1;
            // The search runs on the source track, so a note the gate refuses also ends the one
            // before it.
            const int next = nextPitchRow(source, r, limit);
            if (pitch >= 0 && gateTakes(*this, &part, current[c])) {
                PelornRow& target = cellOf(c, r);
                target.pitch =
                    std::int16_t(pitch <= kHighestNote ? pitch + transposition(current[c]) : pitch);
                setLength(target, next - r);
                ++notes[c];
                ++voices[r];
                last[c] = &target;
            } else if (pitch >= 0 && last[c]) {
                if (last[c]->pitch >= 0 && last[c]->pitch <= kHighestNote) {
                    // A refused note ends the sounding one with a rest up to the next note.
                    PelornRow& target = cellOf(c, r);
                    target.pitch = kNoteOff;
                    setLength(target, next - r);
                    ++voices[r];
                    last[c] = &target;
                } else {
                    setLength(*last[c], next - last[c]->index); // the rest sounding goes on
                }
            }
            // From the first row on, each taken channel has a last event, if only this rest; the
            // holding step below relies on it.
            if (r == sel.start.row && !last[c]) {
                PelornRow& target = cellOf(c, r);
                target.pitch = kNoteOff;
                setLength(target, next - r);
                ++voices[r];
                last[c] = &target;
            }
        }
        // No event starts on this row, so no chord is written and nothing needs to be carried on.
        if (voices[r] == 0) continue;
        // The channels silent on this row hold their last event on, tied when it is a note.
        for (int c = sel.start.channel; c <= sel.end.channel; ++c) {
            if (!taken[c] || !last[c]) continue;
            const PelornRow* here = scratch->tracks[c].cells.get(r);
            if (here && here->pitch >= 0) continue;
            PelornRow& held = cellOf(c, r);
            held.pitch = last[c]->pitch;
            // What is left of the last event: one from row 0 with 8 rows, held on at row 4, gets 0
            // + 8 - 4 = 4.
            setLength(held, std::max(last[c]->index + lengthOf(*last[c]) - r, 0));
            bool voice = true;
            if (held.pitch >= 0 && held.pitch <= kHighestNote) {
                // In the concert presentation a held note of instrument 1 is not tied on but turns
                // into a rest, which doesn't count as a voice.
                if (concertMode() && current[c] == 1) {
                    held.pitch = kNoteOff;
                    voice = false;
                } else {
                    // A cell that closed a tie becomes a middle link when the note is held once
                    // more. A note held on two later rows ends up with the marks '(', ' ' and ')',
                    // so the tie is opened once and closed once.
                    effectOf(*last[c]) = effectOf(*last[c]) == ')' ? ' ' : '(';
                    effectOf(held) = ')';
                    ++notes[c];
                }
            }
            // The next hold or rest extension measures from this cell, so last has to move along
            // with it.
            last[c] = &held;
            if (voice) ++voices[r];
        }
    }

    int channelsWithNotes = 0;
    for (int c = 0; c < kChannels; ++c)
        channelsWithNotes += notes[c] > 0;
    if (channelsWithNotes && scratch->anacrusis != 0) anacrusis(out, scratch->anacrusis);
    const auto writeCell = [&](const PelornRow& cell) {
        if (effectOf(cell) == '(') out << "\\tieBegin ";
        const std::string length = duration(lengthOf(cell));
        if (cell.pitch < 0 || cell.pitch > kHighestNote)
            out << "_*" << length;
        else
            out << midiPitch2gmnPitch(cell.pitch) << "*" << length;
        out << ' ';
        if (effectOf(cell) == ')') out << "\\tieEnd ";
    };
    bool coloured = false;
    int countdown = 0;
    for (int r = sel.start.row; r <= sel.end.row; ++r) {
        if (voices[r] > 0) {
            const PelornRow* cells[kChannels];
            int n = 0;
            bool anyNote = false;
            for (int c = sel.start.channel; c <= sel.end.channel; ++c) {
                const PelornTrack* track = scratch->tracks.get(c);
                const PelornRow* cell = track && taken[c] ? track->cells.get(r) : nullptr;
                if (!cell || cell->pitch < 0) continue;
                cells[n++] = cell;
                anyNote = anyNote || cell->pitch <= kHighestNote;
            }
            for (int i = 0; i < n && !coloured; ++i) {
                // Colours the first event whose span holds the cursor: one from row 4 with 4 rows
                // matches a cursor on rows 4 to 7.
                if (r <= cursor && cursor < r + lengthOf(*cells[i])) {
                    out << kSpan;
                    countdown = lengthOf(*cells[i]);
                    coloured = true;
                }
            }
            // With several sounding channels the rests are written too, so that the chord keeps an
            // entry for each cell.
            if (anyNote && channelsWithNotes > 1) {
                out << "{ ";
                for (int i = 0; i < n; ++i) {
                    if (i > 0) out << ", ";
                    writeCell(*cells[i]);
                }
                out << "} ";
            } else if (anyNote) {
                // Only one channel has notes in the whole selection, so the rests of the others
                // are dropped and a plain voice remains.
                for (int i = 0; i < n; ++i)
                    if (cells[i]->pitch <= kHighestNote) writeCell(*cells[i]);
            } else if (n > 0) {
                // All cells are rests here, and one of them stands for the whole row.
                writeCell(*cells[0]);
            }
        }
        // Counts rows, including those that write nothing, so it must stay outside the test above.
        // An event of 4 rows from row 4 brings the grey after row 7.
        if (countdown > 0 && --countdown == 0) out << kGrey;
    }
}

// Expects an open staff in the stream: it closes that one, writes its own and leaves a new one
// open for the caller to fill and close. Each row takes a sixteenth.
void Format::rowNumbers(const PelornSelection& selection, Stream& out, int staff)
{
    const PelornSelection sel = bounded(selection);
    out << " ],[ \\staff<" << staff << "> \\noteFormat<color = \"0x000000\">( \\beamsOff ";
    for (int r = sel.start.row; r <= sel.end.row; ++r) {
        char number[16];
        std::snprintf(number, sizeof number, "%02d", r);
        out << "\\fingering<\"" << number << "\", dx=-2, dy=+8>( { _*1/16 } ) ";
    }
    out << ") ],[ ";
}

} // namespace Qx::Score
