#pragma once
// A rectangular block of a pattern, as the editor selects it and the score view shows it: every
// cell from start to end, both inclusive, in channels, rows and subrows. A plain value that owns
// nothing. The block operations run on the main thread; callers that change the live song hold
// its lock.
#include <cstdint>
#include <vector>

#include "model/Position.h"

namespace Qx {

class PelornModule;
class PelornPattern;
class PelornRow;
class PelornSubrow;

// Field codes of the block operations; erase adds kFormulaFields to clear the formulas that
// drive a field instead of its value.
enum SelectionField : std::uint8_t
{
    FIELD_CELL = 1,
    FIELD_PITCH = 2,
    FIELD_INSTRUMENT = 4,
    FIELD_VOLUME = 8,
    FIELD_PANNING = 16,
    FIELD_DEPTH = 32,
    FIELD_EFFECT = 64,
    FIELD_FORMULAS = 128,
};

// Mix modes of the block copies: 0 overwrite, odd fill only empty fields, 2 write only into
// completely empty cells; other even modes write nothing.
enum SelectionMix : int
{
    MIX_OVERWRITE = 0,
    MIX_FILL = 1,
    MIX_EMPTY_CELLS = 2,
};

struct PelornSelection
{
    uint32_t flags = 0; // 0 idle, 1 mouse selection in progress, 2 keyboard extension
    uint8_t active = 0;
    uint8_t dragging = 0;
    Position start;
    Position end;
    PelornPattern* pattern = nullptr;
    PelornModule* song = nullptr;
    Position anchor;

    // Inactive and idle; the extents stay for the next selection to start from.
    void deactivate()
    {
        flags = 0;
        active = 0;
        start.channel = 0;
    }

    // Normalises the block: whole cells, start before end, channels widened to whole polyphony
    // groups (the song's channel records), rows clamped to the pattern and the end subrow the
    // last of its row. A block outside the pattern, or without one, becomes inactive.
    void check();

    // ---- queries ----
    int getLengthInRows() const;
    // Subrows of one channel of the block in time order.
    int getLengthInSubrows() const;
    // Subrow slots of a row: the installed subrow-count source (model/ISubrowCount.h).
    int getResolution(int row) const;
    // Rows over the pattern's rows per bar; 0 without a bar length.
    double getBars() const;
    // Whole channels: the block's rows are the pattern's length.
    bool isChannelSelect() const;
    // No channel of the block is audible.
    bool isMuted() const;
    // A row cell of the block carries a timing effect ('@', 'A', 'B', 'C', or 'S' with high digit B).
    bool affectsSync() const;
    // The n-th subrow of the block's subrow order, the start being the first.
    PositionY getSubrowOffset(int n) const;

    // ---- gathering: creates missing tracks, cells and subrows; release removes what stayed empty ----
    void getRows(int channel, std::vector<PelornRow*>& rows) const;
    int releaseRows(int channel, std::vector<PelornRow*>& rows) const;
    void getSubrows(int channel, std::vector<PelornSubrow*>& subrows) const;
    PositionY releaseSubrows(int channel, std::vector<PelornSubrow*>& subrows) const;

    // ---- field operations (SelectionField codes) ----
    // Clears a field (or, with FIELD_FORMULAS added, its formulas) in every subrow; orphansOnly
    // limits it to subrows with neither note nor instrument. Code 1 and 129 also remove the
    // annotations lying inside the block.
    void erase(uint8_t code, bool orphansOnly) const;
    void eraseAnnotations() const;
    void set(uint8_t field, int value, bool orphansOnly, bool subrows);
    // Transpose and similar steps, capped in the direction of the change.
    void increment(uint8_t field, int delta);
    void scale(uint8_t field, float factor);
    void interpolateRows(uint8_t field);
    void interpolateSubrows(uint8_t field);
    // Spreads the block to twice its length, an empty subrow after each; halving takes every
    // second subrow. Both move the end.
    void doubleLength();
    void halveLength();
    // Evaluates the formulas of the block's row cells against the song.
    void applyFormula(PelornModule* song) const;

    // ---- copies, swap ----
    // Copies the block into target at pos (inserting room first with insert) in a mix mode;
    // returns the far corner written (column 9). Parts beyond the target are dropped with a
    // warning in the log.
    Position copyRows(PelornPattern* target, Position pos, bool insert, int mode);
    Position copySubrows(PelornPattern* target, Position pos, bool insert, int mode);
    // Carries the block's annotations along to pos, cut at limit.
    void copyAnnotations(PelornPattern* target, Position pos, Position limit);
    // Exchanges the block with one of the same size at pos and moves the selection there;
    // false (with an error in the log) when the two overlap or the target leaves the pattern.
    bool swap(PelornPattern* target, const Position& pos);
    // Where a block of this size placed at p (grown by the extras) ends.
    Position addTo(Position p, int extraChannels, int extraSubrows) const;

    // The cell's instrument keeps its pitches (the song's DisableTranspose flag).
    bool transposeLocked(const PelornSubrow& cell) const;
    // The song's default volume of the cell's instrument for its note; -1 when unknown.
    int defaultVolume(const PelornSubrow& cell) const;

private:
    // False when fewer than three cells make the operation stop.
    template <class Cell> bool interpolate(uint8_t field, std::vector<Cell*>& cells) const;
};

} // namespace Qx
