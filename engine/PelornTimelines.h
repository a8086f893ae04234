#pragma once
// The engine's timelines and its per-block scheduling: the unrolled song and pattern timelines,
// the block entries the component calls, and the scheduler's own state. The engine
// (engine/Pelorn.h) implements it.
#include "engine/PlayStates.h"

#include <cstdint>

namespace Qx {

class Pelorn;
class PelornModule;
class PelornPlayback;
class PelornPlaylist;

class PelornTimelines
{
public:
    // Result of unrolling one pattern: 65535 in the first two when there is no jump or break.
    struct PatternEnd
    {
        uint16_t jump;
        uint16_t breakRow;
        double speed;
    };

    enum BlockStatus
    {
        Rendered = 0,
        Damaged = 1, // the end marker was overwritten
        Busy = 2,
        Locked = 3 // the song lock was held elsewhere at the block's one try
    };

    // ---- timelines --------------------------------------------------------------------------
    // Appends the rows of one pattern to a timeline with the flow commands applied.
    virtual PatternEnd preparePattern(int pattern, PelornModule& song, PelornPlaylist& timeline, int,
                                      int order) = 0;
    virtual void preparePattern(int pattern, bool locked, PelornPlayback* playback) = 0;
    virtual void preparePatterns(bool locked, PelornPlayback* playback) = 0;
    // On a block-rendering thread (see base/RenderThread.h) the rebuilds use the engine's own
    // scratch timelines: render thread: no allocation, no waiting (callers pass locked = true).
    virtual void prepareSong(bool locked, PelornPlayback* playback, bool fromStart) = 0;
    // what: 1 song, 2 pattern timelines of the given (or the playing) pattern, 4 all patterns.
    virtual void preparePlayback(int what, int pattern, bool locked, PelornPlayback* playback) = 0;
    // The timeline of pattern p (0..199).
    virtual PelornPlaylist& patternTimeline(int p) = 0;

    // ---- the per-block scheduler ---------------------------------------------------------------
    // Renders one host block into the output bus (at most 16384 frames; below 1 only the output
    // stage runs) and sets its ready flag; a BlockStatus. render thread: no allocation, no
    // waiting beyond the song lock's 10 ms.
    virtual int prepare(int frames) = 0;
    // One block interleaved into `out` (frames × channels floats, zeroed first), brought down
    // to full scale where it goes above. 0 rendered (or silence while exporting above mode
    // 1), 5 a block still waits, 6 nothing rendered, 7 the engine is not running.
    // render thread: no allocation, no waiting beyond the song lock's 10 ms.
    virtual int process(float* out, int frames, int channels) = 0;

    // ---- scheduler state, this engine's own ----------------------------------------------------
    // The tick and row stage (PrepareStage bits): a tick begins, a row begins, the per-tick
    // formula pass runs. The voices copy its low 16 bits into their row flags.
    uint32_t stage = 0;
    // Set while an offline render of this engine runs: its voices send no MIDI.
    uint8_t isOffline = 0;
    // Above 1 the scheduler renders nothing (status Busy).
    int32_t busy = 0;
    // Published for formulas: the order, pattern and row being played (-1 none).
    int32_t currentOrder = -1;
    int32_t currentPattern = -1;
    int32_t currentRow = -1;

protected:
    PelornTimelines() = default;
    PelornTimelines(const PelornTimelines&) = delete;
    PelornTimelines& operator=(const PelornTimelines&) = delete;
    ~PelornTimelines() = default;
};

} // namespace Qx
