#pragma once
// A pattern: the 64 track slots of one page of the song with its length, highlight steps,
// anacrusis, key, label, annotations and pattern formulas.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "base/Lockable.h"
#include "formula/PelornFormula.h"
#include "model/Annotation.h"
#include "model/MusicKey.h"
#include "model/PelornTrack.h"
#include "model/Position.h"

namespace Qx {

// Process-wide pattern defaults: 16, 4 and 1 times the rows per quarter of the last cleared song.
inline int DEFAULT_ROWS = 64;
inline int DEFAULT_MAJORSTEP = 16;
inline int DEFAULT_MINORSTEP = 4;

// Called by the song's clear with its rows per quarter.
void setPatternDefaults(int rowsPerQuarter);

// The new channel of the track in each slot; a permutation of 0..63.
struct PelornTrackOrder
{
    std::int32_t channel[64];
    std::int32_t& operator[](int i) { return channel[i]; }
    std::int32_t operator[](int i) const { return channel[i]; }
    // The last order the song applied to its tracks (insertion, sort).
    static PelornTrackOrder last_sort;
};

class PelornTracks
{
public:
    PelornTracks() = default;
    PelornTracks(const PelornTracks&) = delete;
    ~PelornTracks();

    // The track of a channel (0..63), created when missing.
    PelornTrack& operator[](int channel);
    // The track of a channel, or null.
    PelornTrack* get(int channel) const;
    PelornTracks& operator=(const PelornTracks& other);
    // Makes one channel's track a copy of the other's (none where the other has none).
    void copyTrack(const PelornTracks& other, int channel);
    // Deletes a track without content; otherwise drops its empty cells.
    void compact(int channel);
    void compact();
    // Renumbers the tracks by the order and sorts the slots; false (nothing changed) when the order
    // is not a permutation of 0..63.
    bool sort(const PelornTrackOrder& order);
    void deleteRow(PositionY pos, bool clearOnly);
    void deleteAll();

    PelornTrack* tracks[64] = {};
    std::int16_t rows = 64;
};

class PelornPattern
{
public:
    PelornPattern();
    PelornPattern(const PelornPattern& other);
    PelornPattern& operator=(const PelornPattern& other);
    ~PelornPattern() = default;
    // The copy in steps, for a copy taken while other threads may write between the steps: all
    // but the tracks (leaving none), then tracks.copyTrack for each channel.
    void copyAllButTracks(const PelornPattern& other);

    void clear(int rows);
    int length() const { return tracks.rows; }
    // Sets the length (clamped to 1..256); cells past it are deleted.
    void setLength(int rows);

    bool isEmpty(bool cellsOnly) const;
    std::string getLabel(bool number) const;
    const PelornSubrow* getRow(int track, int row, int subrow) const;

    void insertRow(PositionY pos);
    void insertSubrow(PositionY pos);
    void deleteRow(PositionY pos, bool clearOnly);
    void deleteSubrow(PositionY pos, bool clearOnly);
    void deleteTrack(int channel);

    // The next event from pos, or null; the answer lives in per-thread storage that the next call
    // overwrites.
    const Position* findNextEvent(Position pos, int channelStep, int rowStep, bool subrows) const;

    bool hasRow0Annotation() const;
    bool hasKeySignature() const;
    bool operator!=(const PelornPattern& other) const;

    void remapInstrument(short from, short to);
    void remapInstruments(const int* table, int count);
    void remapInstruments(const std::map<short, short>& map);

    // Song delta stream: options, annotation and track records of the whole pattern; true when a
    // track record was written.
    bool encode(Stream& stream) const;
    // The records that turn this pattern into `newer`; sets the stream's id to this pattern's
    // index in every case; true when any record was written.
    bool diff(const PelornPattern& newer, Stream& stream) const;
    // Applies an options record, annotation records and track records, in that order; returns the
    // bytes used before the first byte that starts no such complete record, 0 when a track record
    // names a channel past the 64th (the records before it stay applied).
    int decode(const char* data, std::size_t size);

    static int comparePatternsByIndex(const void* a, const void* b);
    static int compareTracksByIndex(const void* a, const void* b);

    std::int32_t index = 0;
    PelornTracks tracks;
    std::int32_t majorStep;
    std::int32_t minorStep;
    std::int32_t anacrusis;
    Music::Key key;
    Annotations annotations;
    std::string label;
    Formula::PelornFormula formula;
};

// A pattern copied in holds of `lock` (null: none) that each stay short: the options first, then
// a channel's track a hold, with a breath between holds when the caller already holds the lock
// for long. The copy is whole channel by channel while others write between the steps.
void copyPatternInSteps(PelornPattern& to, const PelornPattern& from, PelornLockable* lock);

// `fresh` takes the place of `live` in one short hold of `lock`: the tracks and annotations are
// exchanged, not copied, so `fresh` leaves with what `live` had, to be freed outside the lock.
void publishPattern(PelornPattern& live, PelornPattern& fresh, PelornLockable* lock);

} // namespace Qx
