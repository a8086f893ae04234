#pragma once
// The engine's transport and auditions: what the editor, the component's host handling and the
// text-command channel start and stop, and the play state the widgets read. The engine
// (engine/Pelorn.h) implements it; code that only starts, stops or shows playback includes this.
#include "engine/PlayStates.h"

#include <atomic>
#include <cstdint>

namespace Qx {

class Pelorn;
class PelornModule;
class PelornPlayback;
class PelornRow;
class PelornSubrow;

class PelornTransport
{
public:
    static constexpr int kAuditionInstruments = 263;
    static constexpr int kAuditionPitches = 120;
    static constexpr int kAuditionChannel = 64;

    // Where the main context plays: the order entry song playback reached, the pattern number and
    // the row; -1 for none.
    struct PlayPosition
    {
        int32_t order = -1;
        int32_t pattern = -1;
        int32_t row = -1;
    };

    // These run on the editor's threads and, for playSong, playPattern, stop and stopPattern,
    // on the render thread inside the scheduler, which holds the song lock: render thread: no
    // allocation, no waiting (the song lock is only taken recursively there).
    // Auditions a cell on channel 0..64 (the channel record's instrument first).
    virtual void playNote(const PelornSubrow& cell, int channel) = 0;
    // Auditions a row cell on the audition channel with the instruments of `module` (null: the
    // engine's song), keyed by pitch.
    virtual void playNote(const PelornRow& cell, PelornModule* module) = 0;
    // Ends the audition of an instrument and pitch; `locked`: the caller holds the song lock.
    virtual void stopNote(int instrument, int pitch, bool locked = false) = 0;
    // Auditions sample `sample` of the song (0-based) at a pitch.
    virtual void playSample(int pitch, int sample) = 0;
    virtual bool isNotePlaying(const PelornSubrow& cell, int channel) const = 0;
    // Pattern mode, or song mode while context 0 is inside the song timeline.
    virtual bool isSongPlaying() const = 0;
    // Ticks per row in force at a row of a pattern.
    virtual int getResolution(int pattern, int row) const = 0;
    virtual void playRow(int pattern, int row, int = 0) = 0;
    virtual void playPattern(int pattern, uint16_t row, PelornPlayback* playback = nullptr) = 0;
    // False (with a log message) for an empty order list or a position outside the song.
    virtual bool playSong(int order, int row) = 0;
    // Checks a host-driven start (order -1: only rebuilds the song timeline); always 0.
    virtual int playHost(int order, int row) = 0;
    // Stops with release (play mode stopped).
    virtual void stop() = 0;
    // The same for a caller that holds the song lock (the scheduler when the host stops or a
    // pattern ends). render thread: no allocation, no waiting.
    virtual void stopLocked() = 0;
    // Stops playback at once (play mode halted).
    virtual void stopNow() = 0;
    // Stops the contexts that play a pattern and the notes that came from it.
    virtual void stopPattern(int pattern) = 0;
    // Playback starts in the given play mode (callers hold the song lock).
    virtual void start(int mode) = 0;
    // Where the main context plays, read without a lock while the render thread moves it.
    virtual PlayPosition playPosition() const = 0;

    // Takes the all-notes-off request that a stop left when it could not get the song lock; the
    // scheduler carries it out at the next block. Render thread: no allocation, no waiting.
    bool takeMIDIStop() { return midiStopPending.exchange(false, std::memory_order_acq_rel); }
    // True while an audition of the instrument (0 = the audition channel's own) sounds at the pitch.
    bool isAuditioning(int instrument, int pitch) const
    {
        return instrument >= 0 && instrument < kAuditionInstruments && pitch >= 0 &&
               pitch < kAuditionPitches && auditions[instrument][pitch] != 0;
    }

    // A PlayMode, written by the transport on any thread and read by the render thread.
    std::atomic<int32_t> playMode{kPlayHalted};
    int32_t auditionSpare = 0;
    // Channel + 1 of the audition sounding for an instrument and a pitch; 0 none.
    uint32_t auditions[kAuditionInstruments][kAuditionPitches] = {};
    // A stop that could not get the song lock leaves all notes off to the next block.
    std::atomic<bool> midiStopPending{false};
    // The order position that song playback reached (-1 none); the render side stores it and the
    // editor loads it through relaxed atomics.
    int32_t orderPosition = -1;

protected:
    PelornTransport() = default;
    PelornTransport(const PelornTransport&) = delete;
    PelornTransport& operator=(const PelornTransport&) = delete;
    ~PelornTransport() = default;
};

// The engine's transport for code that holds an engine without including its class; null for
// a null engine.
PelornTransport* transportOf(Pelorn* engine);

} // namespace Qx
