#pragma once
// The process-wide state that every engine and the editor share: constant tables and
// tunings, the voice pools, the live channel records, the log, the send buses and reverbs,
// the formula context and the pointers the per-block scheduler refreshes.
#include "base/Log.h"
#include "base/NoteNames.h"
#include "base/Profiler.h"
#include "base/ZeroPages.h"
#include "dsp/Buffer.h"
#include "dsp/Reverb.h"
#include "dsp/Sends.h"
#include "engine/Graph.h"
#include "engine/PelornNotes.h"
#include "engine/Pool.h"
#include "engine/Tables.h"
#include "engine/Time.h"
#include "formula/FormulaContext.h"
#include "formula/Graphics.h"
#include "model/Channel.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Qx {

// The editor's bitmap fonts: built, held here and deleted by the editor.
class BitmapFonts;

class IPlugin;
class Pelorn;
class PelornModule;
class Undo;
namespace MIDI {
class IO;
}

// Made on zero pages: the pools' free stacks and the buses stay off the resident set until used.
class Global : public Listener, public Constants, public ZeroPages::Placed
{
public:
    static constexpr int kFrames = 16384;
    static constexpr int kVoices = 262144;
    static constexpr int kGroups = 262144;
    static constexpr int kBusBuffers = 8;
    static constexpr int kNoteTexts = 128;
    // The note names by pitch class, as the note fields and the pitch boxes show them.
    static constexpr const char (&noteNames)[12][6] = kNoteNames;
    static constexpr int kActivities = 1024;
    static constexpr int kChannels = 65;
    static constexpr int kGraphs = 3;

    Global();
    ~Global() override;
    Global(const Global&) = delete;
    Global& operator=(const Global&) = delete;

    // Binds a holder (an engine or the editor) to the shared object. reference is the
    // holder's global reference: the variable that names the object of the deliverable that
    // made it. Its object is taken into this deliverable's _global; when asked to create,
    // a live object gains a reference and otherwise a new one is built (reference's variable
    // is not written). The bus descriptors are pointed at the object in either case. Binding
    // and releasing are safe from any number of threads at once (never the render thread).
    static Global* bind(Global* const* reference, bool create);
    // Drops one reference; at 0 the object is deleted and both _global and the variable
    // that reference names become null.
    static void release(Global** reference);

    // Forwards to the log.
    void notify(std::string text, Type type, float value) override;
    void notify(const char* text, Type type, float value) override;

    // Records which engine rendered last; returns the song.
    PelornModule* attach(IPlugin* plugin, PelornModule* song, MIDI::IO* midi);
    // The same for an engine: its plug-in, its song and its MIDI hub.
    PelornModule* attach(Pelorn* engine);
    // Points the formula context at an engine's synthesiser, guitars, meters and host time
    // (null: none).
    void attachSound(Pelorn* engine);

    // Points the send buses and the shared reverb at this object.
    void bindBuses();

    // True when every pool got its memory; a Global without it refuses all allocations.
    bool hasPools() const { return framePool.isValid() && notePool.isValid() && groupPool.isValid(); }

    Profile profile;

    Pool<Note::Frame, kFrames> framePool;
    Pool<Note, kVoices> notePool;
    Pool<NoteGroup, kGroups> groupPool;

    // Drawing objects moved over from the formula context, drawn behind the pattern grid.
    Graphics::Objects graphics;

    // Live mixer settings: records 0..63 numbered after their channel, 64 keeps number 0.
    Channel channels[kChannels];
    // The channel whose EQ and compressor a channel's stage applies (its `slave`), or null for
    // its own.
    const Channel* slaveSettings(const Channel& channel) const
    {
        return channel.slave > 0 && channel.slave <= kChannels ? &channels[channel.slave - 1] : nullptr;
    }

    // Playback display state, cleared when playback starts (from the activity levels on).
    struct Display
    {
        static constexpr int kLevelInstruments = 262;
        static constexpr int kLevelSamples = 2000;

        // Zero as the shared object's zero pages give it: nothing is read or written, so the
        // tables stay off the resident set until a song fills them.
        Display() noexcept { ZeroPages::expectZero(this, sizeof *this); }

        uint64_t playing;
        // Per channel and row, the fields of the cell that formulas compute.
        uint32_t formulaMasks[64][256];
        uint8_t extra[20];
        // Activity levels 0..64 per instrument number 1..262 and sample number 1..2000: a
        // starting voice raises them (render thread), the name lists read them (main thread),
        // both through relaxed atomics.
        int32_t instrumentLevels[kLevelInstruments];
        int32_t sampleLevels[kLevelSamples];
        uint32_t voices[262][120]; // sounding voices per instrument and pitch
        char noteTexts[kNoteTexts][9];
        bool flag;

        // What the engine clears when playback starts: the levels through the flag. Pages that
        // are zero already stay unwritten.
        void clearForStart()
        {
            ZeroPages::clear(instrumentLevels,
                             offsetof(Display, flag) + 1 - offsetof(Display, instrumentLevels));
        }
        // Raises instrument n's and sample s's levels (1-based; 0 or out of range: none) to at
        // least level, clamped to 0..64. render thread: no allocation, no waiting.
        void raiseLevels(int instrument, int sample, int level);
        // A level as the render thread last stored it; 0 out of range.
        int32_t instrumentLevel(int instrument) const;
        int32_t sampleLevel(int sample) const;
    } display;

    // Per channel and row, the fields that formula references point at: the grid's dependency
    // display ORs bits in, the cell text shows them, the engine's start clears them.
    uint32_t referencedMask[64][256]; // zero from the zero pages
    // Set by the per-block music preparation when a row is reached; the grid's formula context
    // display clears it.
    uint8_t rowReached = 0;

    // Formulas that ran since the row started; a full list records nothing more.
    struct Activity
    {
        uint32_t cell = 0;
        uint8_t state = 0;
    };
    Formula::PelornErrors errors;

    Activity activities[kActivities] = {};
    int32_t activityCount = 0;
    // Formulas run since the object was made: code formulas and column formulas.
    uint32_t codeFormulasRun = 0;
    uint32_t columnFormulasRun = 0;
    // Of the column formulas, the song's effect macros that digit effects ran.
    uint32_t macroFormulasRun = 0;

    Time::Map timeMap;

    // What the voices were given to play: the song, the fields set, the fields of those that
    // formulas computed, and whether it changed since the editor last looked.
    struct SongStatistics
    {
        const PelornModule* song = nullptr;
        uint64_t fields = 0;
        uint64_t formulaFields = 0;
        bool changed = false;
    } statistics;

    // What is reset when the host starts its transport; nothing registers an item yet.
    struct TransportResets
    {
        int32_t position = 0;
        void reset() { position = 0; }
    } transportResets;

    Log log;

    // Buses 1-2 distortion, 3-4 delay, 5-6 reverb.
    Buffer busBuffers[kBusBuffers];
    DistortionS distortion;
    DelayS delay;
    ReverbS reverb;
    ReverbUnit reverbs[2];

    std::vector<Graph<Floats<3>>::Series> graphs;

    Formula::Context formula;
    Profile::Parser* parserProfile = nullptr;

    BitmapFonts* fonts = nullptr;
    IPlugin* plugin = nullptr;
    PelornModule* song = nullptr;
    MIDI::IO* midi = nullptr;
    // The pattern editor's undo history, for snapshots taken outside the editor page.
    class Undo* undo = nullptr;
    int32_t references = 1;
    bool concert = false;
    // Set: a covering panel docks at the side and narrows the pattern grid; clear: it docks at
    // the bottom and shortens it.
    uint8_t sideDocking = 0;
};

static_assert(offsetof(Global::Display, flag) + 1 - offsetof(Global::Display, instrumentLevels) == 135961,
              "the playback display state cleared at start is 135961 bytes");

// This deliverable's pointer to the shared object.
extern Global* _global;

} // namespace Qx
