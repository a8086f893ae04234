#pragma once
// The rules every conversion of a selection shares: which channels count (content, mute and
// switched-on state, live or from the song), which instrument a row plays and whether a note
// passes the instrument filters.
#include "model/PelornRow.h"
#include "score/Format.h"

namespace Qx {

class Channel;

namespace Score {

// Pitches of notes are 0..120; 121..127 are special codes, 127 the note off.
constexpr int kHighestNote = 120;
constexpr int kNoteOff = 127;

// A pitch as the conversions read it: the low 7 bits; -1 when the row holds no pitch.
inline int notePitch(const PelornSubrow& row)
{
    return row.pitch < 0 ? -1 : row.pitch & 127;
}

// The effect command character of a row (the row's own field, which its cell kind hides).
inline char effectOf(const PelornSubrowData& row)
{
    return row.type;
}
inline char& effectOf(PelornSubrowData& row)
{
    return row.type;
}

// The cell of a channel at a row; null when the pattern has no track or the row no cell.
const PelornRow* cellAt(const PelornPattern& pattern, int channel, int row);

// The track of the channel exists and holds a cell that is not empty.
bool hasContent(const PelornPattern& pattern, int channel);

// The live record of a channel, or the song's when there is no shared state; null with neither.
const Channel* liveChannel(const PelornSelection& selection, int channel);

// The channel is audible in the live settings (the song's without shared state).
bool switchedOn(const PelornSelection& selection, int channel);

// Concert presentation is set in the shared state.
bool concertMode();

// Muted channels drop out of an active selection, unless every channel of its range is muted
// in the song, which then shows them all.
class MuteRule
{
public:
    explicit MuteRule(const PelornSelection& selection);
    bool drops(int channel) const;
    // The same, judged by the live record the channel's group master names.
    bool dropsByLink(int channel) const;

private:
    const PelornSelection& selection;
    bool applies = false;
};

// The instrument current after a row of the channel: the live channel's own when it names one,
// else the row's when it names one, else the previous one. Without shared state only the row's.
int currentInstrument(int previous, int channel, const PelornRow& row);

// Calls take(pitch, instrument) for every note 0..120 of the channel's rows first..last, with the
// instrument current at its row.
template <class Take>
void forEachNote(const PelornPattern& pattern, int channel, int first, int last, Take take)
{
    int current = 0;
    for (int r = first; r <= last; ++r) {
        const PelornRow* row = cellAt(pattern, channel, r);
        if (!row) continue;
        current = currentInstrument(current, channel, *row);
        const int p = notePitch(*row);
        if (p >= 0 && p <= kHighestNote) take(p, current);
    }
}

// A note of the instrument passes the part's and the format's instrument filters (instrument 0
// always passes, instruments outside 1..262 never do).
bool gateTakes(const Format& format, const Part* part, int instrument);

} // namespace Score
} // namespace Qx
