#pragma once
// What both grid layouts read for a channel and a row, also where a grid has no song or a track
// is shorter than the row asked for.
#include "model/Channel.h"
#include "model/PelornRow.h"
#include "model/PelornTrack.h"

namespace Qx::GridRecords {

// The channel's record; without a song, an unmuted channel that is its own master.
inline const Channel& channel(const Channel* channels, int c)
{
    static const Channel none = [] {
        Channel ch;
        ch.state |= 1;
        ch.master = -1;
        return ch;
    }();
    return channels ? channels[c] : none;
}

// The track's row r, or the empty row.
inline const PelornRow& row(const PelornTrack* track, int r)
{
    const PelornRow* found = track ? track->cell(r) : nullptr;
    return found ? *found : kEmptyRow;
}

} // namespace Qx::GridRecords
