#pragma once
// Small read and walk helpers shared by the song's own sources (not a public interface).
#include "model/PelornModule.h"
#include "model/PelornPattern.h"

namespace Qx {

// The cell of a row inside the track's rows, or null.
inline PelornRow* cellOf(const PelornTrack& track, int row)
{
    return row >= 0 && row < track.rows() ? track.cells.get(row) : nullptr;
}

// Calls f on every non-empty row cell of rows 0..length-1 of every track of the pattern.
template <class F> void forEachFilledRow(const PelornPattern& pattern, F&& f)
{
    const int length = pattern.length();
    for (int ch = 0; ch < 64; ch++) {
        const PelornTrack* track = pattern.tracks.get(ch);
        if (!track) continue;
        for (int r = 0; r < length; r++) {
            PelornRow* row = cellOf(*track, r);
            if (row && !row->isEmpty()) f(*row);
        }
    }
}

// An empty pattern whose settings are the defaults that clearing with the song's own rows per
// quarter gives (the process-wide defaults may come from another song cleared since).
inline bool isBlank(const PelornPattern& p, const PelornModule::PatternDefaults& d)
{
    return p.isEmpty(true) && p.majorStep == d.majorStep && p.minorStep == d.minorStep && p.anacrusis == 0 &&
           p.length() == d.rows && p.label.empty() && p.key == Music::Key::None && p.annotations.empty() &&
           !p.formula.has(0);
}

// Calls f on every listed extra subrow of a row.
template <class F> void forEachExtra(const PelornRow& row, F&& f)
{
    if (row.extraSubrows)
        for (const PelornSubrow& s : *row.extraSubrows)
            f(s);
}

inline bool isPermutation(const int* order, int n)
{
    bool seen[256] = {};
    if (n > 256) return false;
    for (int i = 0; i < n; i++) {
        if (order[i] < 0 || order[i] >= n || seen[order[i]]) return false;
        seen[order[i]] = true;
    }
    return true;
}

} // namespace Qx
