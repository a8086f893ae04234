/*
 * Decides which channels of a selection are audible and which instrument a note belongs to.
 * Channel records come from _global when it exists and from the song otherwise. A MuteRule reads
 * the song's mute flags once, when built, and then judges single channels by their live records.
 * Instruments are carried from row to row through currentInstrument, whose result goes to
 * gateTakes.
 */
#include "score/Rules.h"

#include "engine/Global.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/PelornSelection.h"

#include <algorithm>

namespace Qx::Score {

const PelornRow* cellAt(const PelornPattern& pattern, int channel, int row)
{
    const PelornTrack* track = pattern.tracks.get(channel);
    return track ? track->cells.get(row) : nullptr;
}

bool hasContent(const PelornPattern& pattern, int channel)
{
    const PelornTrack* track = pattern.tracks.get(channel);
    return track && track->hasCells();
}

const Channel* liveChannel(const PelornSelection& selection, int channel)
{
    if (channel < 0 || channel >= Format::kChannels) return nullptr;
    if (_global) return &_global->channels[channel];
    return selection.song ? &selection.song->channels[channel] : nullptr;
}

bool switchedOn(const PelornSelection& selection, int channel)
{
    const Channel* record = liveChannel(selection, channel);
    return !record || !record->muted();
}

bool concertMode()
{
    return _global && _global->concert;
}

MuteRule::MuteRule(const PelornSelection& selection) : selection(selection)
{
    if (!selection.active || !selection.song) return;
    const int first = std::max<int>(selection.start.channel, 0);
    const int last = std::min<int>(selection.end.channel, Format::kChannels - 1);
    // One unmuted channel is enough. If channels 2 to 3 are selected and both are muted, applies
    // stays false and drops refuses neither.
    for (int c = first; c <= last && !applies; ++c)
        applies = !selection.song->channels[c].muted();
}

bool MuteRule::drops(int channel) const
{
    return applies && !switchedOn(selection, channel);
}

bool MuteRule::dropsByLink(int channel) const
{
    const Channel* record = liveChannel(selection, channel);
    // Follows a single link only; a master outside the channel range leaves the channel to be
    // judged by itself.
    if (record && record->master >= 0 && record->master < Format::kChannels) channel = record->master;
    return drops(channel);
}

int currentInstrument(int previous, int channel, const PelornRow& row)
{
    // The live instrument outranks the number in the row.
    if (_global && channel >= 0 && channel < Format::kChannels && _global->channels[channel].instrument != 0)
        return _global->channels[channel].instrument;
    if (row.instrument.number != 0) return row.instrument.number;
    return previous;
}

bool gateTakes(const Format& format, const Part* part, int instrument)
{
    // Tested before the range, as 0 would index entry -1 below.
    if (instrument == 0) return true;
    if (instrument < 1 || instrument > Format::kInstruments) return false;
    return format.instruments[instrument - 1] && (!part || part->instruments[instrument - 1]);
}

} // namespace Qx::Score
