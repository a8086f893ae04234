#pragma once
// Voices, their parameter frames, note groups and the per-channel note lists. Voices,
// frames and groups are taken from the fixed pools of the shared object.
// render thread: no allocation, no waiting.
#include "dsp/Buffer.h"
#include "instruments/PelornEnvelope.h"
#include "instruments/PelornFilter.h"
#include "instruments/PelornSample.h"
#include "model/PelornRow.h"

#include <cstdint>

namespace Qx {

// The empty cell a new voice's triggering cell starts from.
extern const PelornSubrow _row;

class Channel;
class ChannelX;
class PelornInstrument;
class PelornModule;
class PelornPlayback;
class PelornSynth;
struct Buffers;
struct PelornOutput;

// The cells one group plays on a row: the channel's own and, on a linked channel, the lead
// channel's cell on the same row (null otherwise).
struct PelornSubrowGroup
{
    const PelornSubrow* cell = nullptr;
    const PelornSubrow* linked = nullptr;
};

// Parameters of a voice from one frame offset of the block on.
struct NoteFrameData
{
    int16_t start = 0;   // frame offset within the block
    uint8_t flags = 0;   // voice flags (4 = released)
    uint8_t bus = 1;     // 1-based output bus, 0 none
    float gains[2] = {}; // left, right
    // The voice filter's coefficients {a, b, c} at this frame's tick: the frames of one block
    // each filter with their own, so that the sound does not depend on the host's block size.
    float filter[3] = {1.0f, 0.0f, 0.0f};
    // Sample position, increment, vibrato and loop state, as the sampler steps it.
    PelornSample::Frame sample;
};

// Voice flag bits.
enum NoteFlags : uint8_t
{
    kNoteOn = 1,
    kNoteDelayed = 2,
    kNoteReleased = 4,
    kNoteAudio = 8,
    kNoteMIDI = 16,
    kNoteFresh = 32,
    kNoteOffline = 128,
};

// What the row that reached a voice set (its row flags).
enum RowFlags : uint16_t
{
    kRowNoteOn = 1,
    kRowEvent = 4,
    kRowVolume = 16,
    kRowPanning = 32,
    kRowPitch = 64, // the row set the voice's pitch: a new note
    kRowInstrument = 128,
    kRowSubrow = 0x100, // the row start belongs to a subrow
};

// Where a voice stands in one instrument envelope: back to the start, keeping the values, with
// the given mode (the filter envelope of a cleared voice has 2).
void rewind(PelornEnvelope::Frame& envelope, uint8_t mode);

// The voice state that the row and audio stages own.
struct NoteData
{
    using Smoothed = Qx::Smoothed<float>;

    // What the voice last sent to its MIDI device.
    struct Midi
    {
        int32_t key = 0;
        int32_t channel = -1;
        int32_t device = 0;
        int32_t bend = -1;
        int32_t panning = -1;
        int32_t volume = -1;
        uint8_t state = 0; // 0 none, 1 note on pending, 2 note on sent (or held back: muted)
    };

    NoteData();

    PelornFilter filter;        // the voice's own resonant low-pass filter; cutoff 127 is off
    float increment = 1.0f;     // with the pitch effects of the current tick
    float baseIncrement = 1.0f; // at note-on
    uint32_t volumeLeft = 0;
    uint32_t volumeRight = 0;
    Smoothed gains[2];
    PelornSynth* synth = nullptr;
    PelornInstrument* instrument = nullptr;
    // The instrument's layer that the voice's sample plays with; -1 the instrument's own settings.
    int16_t layer = -1;
    Channel* channelRecord = nullptr;
    ChannelX* effects = nullptr;
    void* playback = nullptr;           // owner: a playback context or the offline render state
    PelornEnvelope::Frame envelopes[4]; // volume, panning, pitch, filter
    Midi midi;
    Midi midiPrevious;
    uint8_t releaseAction = 0; // 0 cut, 1 continue, 2 note off, 3 fade
    uint8_t key = 255;         // key of the instrument's key map; 255 none
    uint16_t patternIndex = 0;
    uint16_t pitch = 65535; // none
    char pitchText[4] = {};
    uint32_t finalVolume = 0;
    uint16_t volume = 0;
    uint16_t currentVolume = 0;
    // The song's pan law (PelornModule::panLaw), taken before each tick's parameters.
    uint8_t panLaw = 0;
    // The song's unit of the sample offset (PelornModule::offsetInFrames), taken likewise.
    bool offsetInFrames = false;
    // Where such an offset past its sample's end starts (PelornModule::offsetPastEnd), likewise.
    uint8_t offsetPastEnd = 0;
    // The playing context's global volume over 128, taken before each tick's parameters.
    uint8_t globalVolume = 128;
    int16_t fadeOut = -1; // -1 not fading, else 1024 falling to 0
    uint16_t rowFlags = 0;
    uint8_t velocity = 0;
    uint8_t cutoff = 127;
    uint8_t resonance = 0;
    uint16_t panning = 0;
    uint8_t panningResult = 0;
    uint8_t rotation = 0;
    uint16_t depth = 0;
    uint8_t depthResult = 0;
    int8_t pitchPanning = 0;
    int16_t instrumentNumber = 0;
    int16_t synthVoice = -1;
    uint8_t synthState = 0;     // 0 new; a synthesiser sets 2 once it started the note
    float pitchOffset = 0.0f;   // fractional semitones on top of the pitch
    uint16_t rowPitch = 65535;  // pitch of the row that released the note; 65535 none
    uint16_t rowVolume = 65535; // its volume; 65535 none
    int32_t savedPosition = 0;
    float savedFraction = 0.0f;
    // Silence is judged on windows of the voice's own frames counted from the note's start,
    // not on the host's blocks: frames into the current window, and whether any was audible.
    static constexpr int kQuietWindow = 64;
    uint16_t windowFrames = 0;
    bool windowAudible = false;
    PelornSample* sample = nullptr; // the sample a sample audition plays
    // Timing of the context that ticked the voice last: envelope steps, fade-out and the delay
    // of MIDI note offs.
    double msPerTick = 1.0;
    double samplesPerTick = 0.0;
};

class Note : public NoteData
{
public:
    // A node of a voice's doubly linked chain of recorded frames.
    class Frame : public NoteFrameData
    {
    public:
        Frame() = default;
        Frame(const Frame& other) : NoteFrameData(other) {}
        Frame& operator=(const Frame& other)
        {
            NoteFrameData::operator=(other);
            return *this;
        }
        // Unlinks from the neighbours.
        virtual ~Frame();

        // Appends a pooled copy of the frame's data after the last frame of this chain;
        // false when the frame pool is busy or full.
        bool addFrame(const Frame& frame);
        // Gives every successor back to the frame pool, then this frame.
        void clearAll();

        Frame* prev = nullptr;
        Frame* next = nullptr;
    };

    Note();
    Note(const Note& other);
    Note& operator=(const Note& other);
    virtual ~Note();

    // Unbound and silent: no owner, no frames, an empty cell, then clear().
    void init();
    // Back to the silent defaults; releases the frame chain.
    void clear();
    // Every recorded frame back to the frame pool.
    void clearFrames();
    void deinit() { clearFrames(); }
    // Appends a pooled copy of a frame; false (list unchanged) when the pool is busy or full.
    bool addFrame(const Frame& frame);
    // Appends copies of a chain; on failure the voice is left with no frames.
    bool addFrames(const Frame* first);
    int countFrames() const;

    static constexpr uint16_t kNoPitch = 65535;
    static constexpr uint16_t kNoPattern = 255;
    // The pitch is a 16-bit cell pitch: negative none, low 7 bits the semitone, high byte cents.
    bool hasPitch() const { return int16_t(pitch) >= 0; }
    int semitone() const { return pitch & 127; }
    int cents() const { return (pitch >> 8) & 0xFF; }
    // Releases: a silent voice (flags 0) is left alone; otherwise the released bit is set and
    // the release action becomes 0 (cut), 2 (off) or 3 (fade). Unless quiet, the voice count
    // of its instrument and pitch drops by one and the channel's empty note-off slot gets its
    // report.
    void cut(bool quiet);
    void off(bool quiet);
    void fade(bool quiet);
    // Applies the release action: 0 cut, 2 off, 3 fade, 1 nothing.
    void processRelease();
    // The internal synthesiser or guitar model that plays a voice routed to the internal
    // synthesiser port, from the MIDI hub of the engine that rendered last; else null.
    PelornSynth* getSynth() const;
    // Output channels the voice needs: its synth's, and its output bus's among `buses`
    // (`count` buses, numbered from 1).
    int getUsedChannels(const PelornOutput* buses, int count = 1) const;
    // Frames of sample data per output frame for a pitch on the voice's synth.
    float getIncrement(int semitone, int cents) const;
    // Sets a new voice up before it first renders: release action, gains, envelopes, filter,
    // fade-out and sample position.
    void prepare();
    // Applies the row that the group wrote into the voice (its row flags and cell copy) at a
    // frame offset of the block; the MIDI of the row goes out unless an offline render plays it.
    void processRowData(int offset, bool sendsMIDI = true);
    // Queues the voice's pending MIDI (a note-on for a new MIDI voice, a note-off for a released
    // one) in the MIDI hub at a frame offset, keeping the device's note table.
    // The MIDI output of the voice for one tick or row: note on and off with the port's note
    // counters, bank and program, pitch bend, volume, panning and the MIDI effects of the row.
    // Sends without waiting for a busy buffer (the message is dropped and counted).
    void processMIDI(ChannelX& runtime, int offset);
    // Recomputes the voice's parameters for one tick: envelopes, tremolo, tremor and panbrello,
    // the increment, the filter, the final volume with fade-out, auto-vibrato and the pan law.
    void process(Channel& record);
    // The increment with the effect factors and the pitch envelope; 0 when it leaves the usable
    // range, at most the sample's frame count. `factor`, when given, receives the factor
    // applied to the voice's increment.
    float getIncrement(float* factor) const;
    // Renders the current frame into the scratch from the frame's start: up to `frames` frames,
    // filtered, laid out for the output type and scaled by the smoothed gains. The frames
    // rendered (0 when the synth rendered nothing).
    short processFrame(Buffers& scratch, uint32_t type, int frames, PelornSynth* synth);
    // Walks `frames` rendered frames of `channels` channels through the silence windows; the
    // frame where the first window without an audible sample ends, or -1. Unless `asked`, only
    // the window left open at the end is looked at (the answer is then -1).
    int quietEnd(const Buffers::Iterator& out, int channels, int frames, bool asked = true);
    // A sounding sample voice (a synth, flags on and audio).
    bool isAudio() const;
    // Its instrument plays on the internal synthesiser port.
    bool onInternalSynth() const;

    Frame frame;             // the current frame
    Frame* frames = nullptr; // frames recorded for the current block
    State* state;            // scratch block of the sample renderers
    PelornSubrow cell;       // the triggering cell; its formulas are never copied

private:
    void copyCell(const PelornSubrow& from);
};

// The voices one cell of a channel started together.
class NoteGroup
{
public:
    // The key map's four regions of a key, and room for presets that layer more.
    static constexpr int kVoices = 8;

    NoteGroup() = default;
    NoteGroup(const NoteGroup& other);
    NoteGroup& operator=(const NoteGroup& other);
    virtual ~NoteGroup();

    // Default field values, leaving the voices alone.
    void init();
    // Voices back to the voice pool (in slot order, up to the first empty slot) and the
    // group unlinked from its list.
    void deinit();
    // One silent voice left: the others go back to the pool.
    void reset();
    // Appends a pooled copy of the group after the last group of this list.
    bool addNote(const NoteGroup& group);
    // Every group after this one back to the group pool.
    void clearNotes();
    // Marks every voice of the group and each of their frames (the offline flag).
    void addStatus(uint8_t status);
    // Processes a row's cell (null: a delayed row again) on the group's voices. Returns the copy
    // of the old voices (from the group pool) when the cell started a note, else null.
    NoteGroup* processRow(PelornPlayback& playback, ChannelX& runtime, int offset,
                          const PelornSubrowGroup& cells, int pattern);
    // Each voice's release action, in slot order.
    void processRelease();
    int count() const;

    Note* notes[kVoices] = {};
    uint8_t delay = 255;  // ticks before the group's row takes effect, while one is pending
    bool delayed = false; // a row waits for its delay; every count 0..255 is a real one
    uint8_t second = 0;
    uint32_t playbackIndex = 0;
    NoteGroup* prev = nullptr;
    NoteGroup* next = nullptr;
};

// A channel's list of note groups; the head is the channel's current group.
struct Notes
{
    NoteGroup* head = nullptr;
    // The pair each voice frame is rendered into before it is added to the output: the scratch
    // of the playback buffers that the list's owner renders with. A list without one renders
    // nothing.
    Buffer* scratch = nullptr;

    bool empty() const { return head == nullptr; }
    // Appends a pooled copy; a copy into an empty list becomes the head and is reset.
    bool push_back(const NoteGroup& group);
    // Inserts a pooled copy before the given group (the head when it was the head); with
    // no group the copy becomes the reset head of an empty list.
    bool insert(NoteGroup* before, const NoteGroup& group);
    bool insert(const NoteGroup& group) { return insert(head, group); }
    // Unlinks the group, gives it back and returns the one after it.
    NoteGroup* erase(NoteGroup* group);
    // Every group but the head back to the pool; the head's voices and frames silenced.
    void reset();
    int countGroups() const;
    int countFrames() const;
    // Processes one cell (null: a delayed row again) on the group at position `group` (0 the
    // head): past-note actions, new-note actions, envelope carry and duplicate checks.
    void processRow(PelornPlayback& playback, const PelornModule& song, int offset, int group,
                    const PelornSubrow* cell, int pattern);
    // One tick at a frame offset of the block: delayed groups run their row again, every voice
    // recomputes its parameters and records a frame when anything the renderer uses changed,
    // MIDI voices send. True when any voice is on or released. The last argument is not used.
    bool prepareAudio(PelornPlayback& playback, PelornModule& song, int offset, short = 0);
    // Renders every voice frame by frame and adds it to the channel's buffers; voices that
    // ended lose their frames, silent background groups are erased. The voices that were
    // active or had frames.
    int processAudio(Buffers& out);
    // The same into an output bus for `frames` frames, keeping the voices' flags.
    int processAudio(PelornOutput* out, int frames, int = 0);
};

// One channel of a playback context: its groups, its index, the voices that sounded in the
// last block and the channel's effect runtime.
struct PelornNotesX
{
    PelornNotesX() = default;
    // Deletes a runtime that nobody released.
    ~PelornNotesX();
    PelornNotesX(const PelornNotesX&) = delete;
    PelornNotesX& operator=(const PelornNotesX&) = delete;

    Notes list;
    int32_t channel = 0;
    int32_t active = 0;
    ChannelX* runtime = nullptr; // owned

    // Starts the list with a silent copy of the prototype and binds a runtime to the live
    // record of the channel when there is none yet.
    void init(int channel, const NoteGroup& prototype, void* playback = nullptr);
    // Silences the head, clears the formula mute change of the runtime's record and puts the
    // runtime's effects back to idle.
    void reset();
    // Renders the channel's voices into the view, then the channel's internal-synthesiser stage
    // when it received voice output; returns and keeps the voices that were active.
    int processAudio(Buffers& view);
};

} // namespace Qx
