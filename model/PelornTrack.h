#pragma once
// One channel's data in one pattern: 256 row-cell slots and an automation envelope. Subrow-mode
// edits treat the track as one sequence of subrow slots, row after row, with as many slots per row
// as the subrow-count source gives (model/ISubrowCount.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "model/Annotation.h"
#include "model/PelornRow.h"
#include "model/Position.h"

namespace Qx {

// A track or pattern holds 1..256 rows.
int clampRows(int rows);

class PelornTrack
{
public:
    explicit PelornTrack(int channel = -1, int rows = 64);
    PelornTrack(const PelornTrack&) = delete;
    PelornTrack& operator=(const PelornTrack&) = delete;
    ~PelornTrack() = default;

    int rows() const { return cells.rows; }
    // Sets the row count (clamped to 1..256) and deletes the cells past it.
    void setRows(int rows);
    // The cell of a row, or null when missing or outside the track.
    const PelornRow* cell(int row) const;

    void insertRow(PositionY pos, int n);
    void insertSubrow(PositionY pos, unsigned n);
    void deleteSubrow(PositionY pos, bool clearOnly);

    void getRows(std::vector<PelornRow*>& out, int row, int n);
    int releaseRows(std::vector<PelornRow*>& out, int row);
    // Appends the subrow slots from (row, subrow) on, creating what is missing; returns the row
    // after the last row visited.
    int getSubrows(std::vector<PelornSubrow*>& out, int row, int subrow, int n);
    // Deletes marked and empty extra subrows over the span `out` covered; returns the last slot of
    // the span, row in the low 16 bits and subrow in the high 16 bits.
    std::uint32_t releaseSubrows(std::vector<PelornSubrow*>& out, int row, int subrow);

    // The next event from pos in a direction, or null. The answer lives in per-thread storage that
    // the next call overwrites.
    const PositionY* findEvent(PositionY pos, int direction, bool subrows) const;
    int nextNote(int row, int limit) const;
    int previousNote(int row, int limit) const;

    void remapInstrument(short from, short to);
    void remapInstruments(const int* table, int count);
    void remapInstruments(const std::map<short, short>& map);

    bool operator!=(const PelornTrack& other) const;
    // Holds a non-empty cell.
    bool hasCells() const;
    // Holds a non-empty cell or an envelope point.
    bool hasContent() const { return hasCells() || !envelope.empty(); }
    // Deletes the empty cells.
    void compactCells();
    // Copies the cells and the envelope of another track.
    void copyFrom(const PelornTrack& other);

    // Song delta stream: the track record of the non-empty rows; false when there is none.
    bool encode(Stream& stream) const;
    // The track record that turns this track into `newer`; false when no row differs.
    bool diff(const PelornTrack& newer, Stream& stream) const;
    // Applies one track record of at most `size` bytes; returns the bytes used: 0 when the data
    // holds no complete track record (nothing is changed then), 2 for a record without rows.
    // Row records past the row count are read over.
    int decode(const char* data, std::size_t size);

    // Writes the `track` element: the non-empty cells and the envelope.
    void save(FILE* file) const;
    bool load(CMemoryFile& file, XMLTag* tag);

    Envelope envelope;
    std::int32_t channel;
    PelornCells cells;
};

extern const PelornTrack kEmptyTrack;

} // namespace Qx
