#pragma once
// The 64 playback contexts of an engine. Context 0 plays the song, patterns and auditions;
// contexts 1..63 are layers that formulas start and stop. All of them render into one set of
// per-channel mixing buffers, which is mixed into the output bus once per block.
//
// processAudio and everything the scheduler calls per block run on the render thread:
// no allocation, no waiting (voices and groups come from the shared pools).
#include "dsp/Sends.h"
#include "engine/PelornNotes.h"
#include "engine/PelornPlaylist.h"
#include "engine/PlayStates.h"
#include "engine/PlaybackBuffers.h"

#include <bit>
#include <cstdint>
#include <memory>

namespace Qx {

class Pelorn;
class PelornModule;
class PelornPattern;
class PelornRow;
class PelornSubrow;
class PelornInstrument;
class PelornSample;
class ChannelX;
struct PelornOutput;
namespace MIDI {
class IO;
}

// What a context plays: channels (from 0), rows and pattern, plus the command bytes of the
// playback command that started it. A first channel above the last covers no channel.
struct Range
{
    uint8_t firstChannel = 0;
    uint8_t firstRow = 0;
    uint8_t lastChannel = 0;
    uint8_t lastRow = 0;
    uint8_t pattern = 0;
    uint8_t command = 0;
    uint8_t extra = 0;
    uint8_t spare = 0;

    // Equal in channels, rows, pattern and command.
    bool sameLayer(const Range& other) const
    {
        return firstChannel == other.firstChannel && firstRow == other.firstRow &&
               lastChannel == other.lastChannel && lastRow == other.lastRow && pattern == other.pattern &&
               command == other.command;
    }
};

// Everything that describes a context's position and timing; copied whole when a layer
// starts from a running context.
struct PelornPlaybackInfo
{
    static constexpr int kChannels = 65;
    static constexpr double kMaxTempo = 512.0;

    enum State : int32_t
    {
        Idle = 0,
        Playing = 1,
        Stopping = 2
    };

    // Pattern loop of one channel; its state is a LoopState.
    struct Loop
    {
        int32_t state = kLoopStartKnown;
        int32_t startRow = 0;
        int32_t endRow = 0;
        uint32_t count = 0;
    };

    PelornPlaybackInfo(const Pelorn* engine, int index);

    // Rows per sample, milliseconds per tick and samples per tick from tempo and speed. Tempo
    // may be negative (rows per sample then is too). Inputs that would divide by zero leave the
    // context standing (rows per sample 0) and keep the last usable tick length. With
    // `wholeFrameTicks` a tick at tracker speed lasts whole frames, the fraction dropped.
    void computeTiming(int rowsPerBeat, float rate, bool trackerSpeed, bool wholeFrameTicks = false);

    const Pelorn* engine;
    PelornPattern* pattern = nullptr;
    PelornModule* module = nullptr;     // own song; null = the engine's
    PelornPlaylist* timeline = nullptr; // own timeline; null = the engine's song timeline
    int32_t state = Idle;
    int32_t index;
    int32_t row = 0;
    double position = 0.0;
    double tickPosition = 0.0;
    int32_t slot = -1;
    int32_t tick = -1;
    int32_t jumpRow = -1;
    int32_t jumpPattern = -1;
    double rowsPerSample = 0.0;
    double msPerTick = 1.0;
    double samplesPerTick = 0.0;
    Range range;
    Tempo tempo{120.0, -1.0, 0}; // extra: slot of the next tempo change
    double speed = 6.0;
    // The ticks of one pass of a pattern-delay row, the row's own speed; 0 for a row played once.
    int passTicks = 0;
    // The song's global volume as the context plays it (0 to the song's `globalRange`), and
    // what each tick after a row's first adds to it.
    int32_t globalVolume = 128;
    int32_t globalStep = 0;
    Loop loops[kChannels];
};

class PelornPlayback : public PelornPlaybackInfo
{
public:
    using Buffers = PlaybackBuffers;

    PelornPlayback(const Pelorn* engine, int index, Buffers* buffers);
    // Destroys the private instrument, then gives back the groups of channel 64 down to 0;
    // the channel runtimes are left to PelornPlaybacks::release.
    ~PelornPlayback();
    PelornPlayback(const PelornPlayback&) = delete;
    PelornPlayback& operator=(const PelornPlayback&) = delete;

    PelornModule* getModule() const;
    // Timing from tempo, speed, the song's rows per beat and the engine's rate.
    void update();
    // Takes a tempo entry; an entry not yet placed in time gives way to the song's tempo.
    void setTempo(const Tempo& entry);
    // Playing, with at least one channel of the range not silenced.
    bool isActive() const;
    // Size of a status text that every context may append to.
    static constexpr int kStatusText = 577;
    // Appends " pattern:row" ("%03d:%03d", or the pattern's label for its number) to a status
    // text of kStatusText bytes; nothing without a pattern. Render thread: no allocation.
    void updateStatus(char* text) const;

    // Cuts every voice, sends its pending MIDI and marks its frames cut.
    void stopAll();
    // Start offset 0 for every voice of this context.
    void resetAudio();
    // Ends the voices a pattern started, each by its own new-note action.
    void stopPattern(int pattern);
    // Voices routed to outside MIDI devices are marked finished; the hub sends the note-offs.
    void stopNotes(MIDI::IO*);
    void resetNotes();
    void resetFrames();
    // Ends auditioned voices of an instrument and pitch on a channel.
    void stopNotes(int channel, int instrument, int pitch);
    // Note-off for every voice of a channel.
    void off(int channel);
    // Auditions a sample on channel 64. Main thread: a context without an instrument of its own
    // is given one.
    void playSample(int pitch, PelornSample* sample);
    // Frames of the sample per output frame at a pitch, by the shared tunings.
    static float sampleIncrement(int pitch, const PelornSample* sample);

    // One tick of a channel's voices at a frame offset of the block (Notes::prepareAudio); the
    // last argument is not used.
    void prepareAudio(int channel, PelornModule& song, int offset, short = 0);
    // Renders this context's channels into the shared buffers; returns the voices rendered.
    int processAudio(Buffers& buffers, int channels, int frames);
    // Hand a cell of a channel to its note list with this context (Notes::processRow); the row
    // form passes the row cell as its first subrow.
    void processSubrow(int channel, const PelornModule& song, int offset, int group, const PelornSubrow* cell,
                       int pattern);
    void processRow(int channel, const PelornModule& song, int offset, int group, const PelornRow* row,
                    int pattern);
    // Device of the first voice of a channel's first group; 0 when none.
    int getMIDIDevice(int channel);
    // The channel whose note list this is; -1 for a list of none of this context's channels.
    int channelOf(const Notes& list) const
    {
        const auto at = reinterpret_cast<std::uintptr_t>(&list);
        const auto first = reinterpret_cast<std::uintptr_t>(&notes[0].list);
        const std::uintptr_t offset = at - first;
        if (at < first || offset % sizeof(PelornNotesX) != 0) return -1;
        const std::uintptr_t channel = offset / sizeof(PelornNotesX);
        return channel < std::uintptr_t(kChannels) ? int(channel) : -1;
    }

    PelornNotesX notes[kChannels];
    // For auditions: made with the main context and an offline render's, else by the first one.
    std::unique_ptr<PelornInstrument> instrument;
    Buffers* buffers;

private:
    template <class F> void forEachVoice(F&& f);
};

// Made on zero pages, alone or inside the engine: its mixing buffers are left as they give them.
class PelornPlaybacks : public ZeroPages::Placed
{
public:
    static constexpr int kContexts = 64;
    static constexpr int kChannels = PelornPlaybackInfo::kChannels;
    static constexpr uint8_t kNoOwner = 255;

    PelornPlaybacks();
    ~PelornPlaybacks();
    PelornPlaybacks(const PelornPlaybacks&) = delete;
    PelornPlaybacks& operator=(const PelornPlaybacks&) = delete;

    // Builds the 64 contexts for the engine (empty lists, own instrument, shared buffers) and
    // reserves the room of their channel runtimes on zero pages.
    void build(const Pelorn* engine);
    // Deletes the contexts (after release, while the shared object still exists).
    void destroy();
    // Sets the contexts up once the engine is built: timing from the preferences, context 0
    // equipped and playing everything.
    void init(Pelorn* engine);
    // Gives a context its channel runtimes, built in their reserved room, and one silent voice
    // per channel, the first time it starts: a context that never plays costs no memory. Safe
    // on the render thread (the room is reserved, the voices come from the pools); a channel
    // whose voice the pools could not give now is given it at the next call.
    void equip(int index);
    bool isEquipped(int index) const { return index >= 0 && index < kContexts && (equipped >> index & 1); }
    // The reserved room of a context's kChannels runtimes; null before build.
    const ChannelX* runtimeRoom(int index) const;
    // A context for a new layer, playing with the range's channels; null when none is free.
    PelornPlayback* assign(const Range& range);
    void stop(PelornPlayback* context);
    void stopAll();
    // Back to idle (not context 0), releasing its channels.
    void reset(PelornPlayback* context);
    // Every group back to the pool and every channel runtime deleted.
    void release();
    void resetAudio(int frames, int channels);
    void stopPattern(int pattern);
    void stopNotes(MIDI::IO* midi);
    void resetNotes();
    void resetFrames();
    // Applies the song's reverb to every channel runtime; true when the send is on.
    bool setReverb(const ReverbS::Settings& settings);
    // Renders and mixes one block into the output; returns the voices rendered.
    int processAudio(PelornOutput* output, int frames, int = 0);
    // 1 or 2 when the channel's instrument plays on that guitar model, else 0.
    int isGuitar(int channel) const;

    // The context's position in the set, -1 when it is not one of ours.
    int indexOf(const PelornPlayback* context) const;

    // The contexts that may be playing, one bit per index: rebuilt from their states at each
    // block's start and set wherever a context starts, so the per-frame walks pass idle ones by.
    // Both equip the contexts they mark.
    void refreshActive();
    void markActive(int index)
    {
        if (index < 0 || index >= kContexts) return;
        if (!isEquipped(index)) equip(index);
        active |= uint64_t(1) << index;
    }
    // The first marked context after `index` (-1 starts at 0); -1 when there is none.
    int nextActive(int index) const
    {
        const uint64_t later = index < 0                ? active
                               : index >= kContexts - 1 ? 0
                                                        : active & (~uint64_t(0) << (index + 1));
        return later ? std::countr_zero(later) : -1;
    }
    uint64_t active = 0;

    PelornPlayback* contexts[kContexts] = {};
    uint8_t owner[kContexts] = {};
    PelornPlayback::Buffers buffers;

private:
    void idleReset(PelornPlayback& context);
    void freeChannels(const PelornPlayback& context);
    // Ends a runtime built in the reserved room (a runtime of the heap is deleted).
    void dropRuntime(PelornNotesX& container);
    const Pelorn* engine = nullptr;
    uint64_t equipped = 0; // contexts whose every channel has its runtime and voice
    // kContexts * kChannels runtimes' room on zero pages, context by context.
    void* room = nullptr;
    // The send that setReverb gave every runtime, for those built later.
    bool reverbOn = false;
    float reverbLevel = 0.0f;
};

} // namespace Qx
