#pragma once
// The engine: one per plug-in instance. It owns everything needed to play a song: the
// text-command channel, the mixing buffers, the preferences, the song and pattern timelines,
// the synthesiser hub, the song with the engine's instrument set, the master compressor and
// its binding to the process-wide shared object. It also reads and writes project archives.
// Its roles have narrow headers of their own, which code that needs one role includes instead:
// engine/PelornTransport.h (transport and auditions), engine/PelornTimelines.h (timelines and
// scheduling), engine/PelornOutputStage.h (the output stage and its readings),
// engine/PelornArchives.h (archives, importers and preferences), engine/PelornHostTime.h
// (host time) and engine/PlayStates.h (the named states).
#include "base/Profiler.h"
#include "base/Types.h"
#include "base/VstEvents.h"
#include "base/ZeroPages.h"
#include "dsp/Compressor.h"
#include "dsp/PeakLimiter.h"
#include "dsp/V2.h"
#include "engine/ExportWriter.h"
#include "engine/Global.h"
#include "engine/Live.h"
#include "engine/PelornArchives.h"
#include "engine/PelornContext.h"
#include "engine/PelornHostTime.h"
#include "engine/PelornMIDI.h"
#include "engine/PelornPlaylist.h"
#include "engine/PelornPreferences.h"
#include "engine/PelornOutput.h"
#include "engine/PelornOutputStage.h"
#include "engine/PelornTimelines.h"
#include "engine/PelornTransport.h"
#include "engine/PlayStates.h"
#include "engine/OutSender.h"
#include "engine/PlaybackBuffers.h"
#include "formula/PelornParser.h"
#include "model/PelornModule.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <pthread.h>
#include <string>

namespace Qx {

class IPlugin;
class CMemoryFile;
class PelornEditor;
class PelornCommandScheme;
class PelornSampleFile;
struct PelornSelection;
struct WaveformImages;
class Imagery;

// The shared state block: the sampler's scratch positions for the voices of every engine of the
// process, reference counted like the shared object. It holds the four zero entries after a
// full 16384-frame request too. On zero pages, its entries start at zero unwritten: a block of
// fewer frames never reaches most of them.
struct StateBlock : ZeroPages::Placed
{
    int32_t count = 1;
    State state;
};
extern StateBlock* _state;

// The editor window's saved rectangle; an engine that starts clears it.
extern Rect editorPosition;

// Several megabytes: engines are made with new, never on the stack.
// Made on zero pages, as its playback buffers are most of it.
class Pelorn final : public ZeroPages::Placed,
                     public PelornTransport,
                     public PelornTimelines,
                     public PelornOutputStage,
                     public PelornArchives,
                     public PelornHostTime
{
public:
    using RenderState = Qx::RenderState;
    static constexpr int kSongSlots = 100000;
    static constexpr int kPatternSlots = 500;
    static constexpr int kPatterns = PelornModule::kPatterns;
    static constexpr int kLibraryInstruments = 163;
    static constexpr int kLibrarySamples = 2000;
    static constexpr int kMIDIInputs = 65;
    static constexpr int kParsers = 15;
    static constexpr int kPathSize = 1024;
    static constexpr uint32_t kConstructionLockTimeout = 5000;
    static constexpr uint32_t kLoadLockTimeout = 1000;
    // The text at the engine's end; the scheduler refuses to render when it has been overwritten.
    static constexpr char kEndMarker[16] = "Qx!Pelrn";

    // One MIDI input record; the first field counts the notes held on it.
    struct MIDIInputState
    {
        int32_t notes = 0;
        int32_t a = 0;
        int32_t b = -1;
        int32_t c = 0;
        int32_t d = -1;
        int32_t e = -1;
        int32_t f = -1;
    };

    Pelorn();
    ~Pelorn();
    Pelorn(const Pelorn&) = delete;
    Pelorn& operator=(const Pelorn&) = delete;

    // ---- project archives, importers and preferences (engine/PelornArchives.h) --------------
    using PelornArchives::save;
    bool save(const char* path, SAVE_MODE mode) override;
    int load(const char* path, PelornModule* song = nullptr) override;
    int loadQx(const char* path, PelornModule* song = nullptr) override;
    int loadQx(CMemoryFile& archive, PelornModule* song = nullptr) override;
    int loadMID(const char* path, PelornModule* song) override;
    int loadIT(const char* path, PelornModule* song) override;
    int loadS3M(const char* path, PelornModule* song) override;
    int loadXM(const char* path, PelornModule* song) override;
    int loadMOD(const char* path, PelornModule* song) override;
    int saveMID(const char* path, const PelornSelection& selection) override;
    bool loadPreferences(PelornCommandScheme* scheme) override;
    // The loader's last step of a MIDI import: every own instrument of the song that plays
    // through MIDI out becomes a copy, with its samples, of the library instrument of its
    // General MIDI program (the drum kit on MIDI channel 10). The caller holds the song's lock.
    void fillMIDIInstruments(PelornModule& song);
    // A MIDI file's notes play the library's General MIDI instruments: loads the library on the
    // caller's thread when nobody has, or waits (at most 30 s) for a loader that runs. Takes no
    // song lock of its own; the loader stores slots under the song's.
    void ensureLibrary();

    // ---- timelines (engine/PelornTimelines.h) -------------------------------------------------
    PatternEnd preparePattern(int pattern, PelornModule& song, PelornPlaylist& timeline, int,
                              int order) override;
    void preparePattern(int pattern, bool locked, PelornPlayback* playback) override;
    void preparePatterns(bool locked, PelornPlayback* playback) override;
    void prepareSong(bool locked, PelornPlayback* playback, bool fromStart) override;
    void preparePlayback(int what, int pattern, bool locked, PelornPlayback* playback) override;
    PelornPlaylist& patternTimeline(int p) override { return *patternTimelines[p]; }
    // Gives pattern p's timeline its room unless it has it (it then holds no rows until the
    // pattern is prepared); the song lock is taken unless `locked`. Main and loader threads: the
    // render thread makes none. True when the timeline has room.
    bool makePatternTimeline(int p, bool locked);

    // ---- host MIDI --------------------------------------------------------------------------
    static constexpr int kRecordedEvents = 1000;
    // Host MIDI enters here (the host's MIDI delivery thread): each MIDI event goes to the
    // formula input list with device 0 and offset 0, clock ticks (0xF6) to the recorded-event
    // list, and while recording every event as well; a system-exclusive start ends the list.
    // No allocation; waits only for the formula MIDI lock and the recorded list's lock.
    void MIDIInput(VstEvents* events);

    // Copies of whole host event records, at most 1000, in storage fixed at construction.
    struct RecordedEvents
    {
        Mutex lock{"Recorded"};
        VstMidiEvent events[kRecordedEvents];
        int count = 0;
        // Empties the list under its lock (the transport's reset).
        void clear();
    };

    // ---- formulas while playing ------------------------------------------------------------
    // Parser roles: the cell formulas, one per song formula column "0".."9" (digit effects),
    // then the note-on, note-off and controller formulas.
    static constexpr int kCellParser = 0;
    static constexpr int kColumnParsers = 1;
    static constexpr int kEventParsers = 11;
    // The text commands' code (RUN, CODE, SET on a name).
    static constexpr int kCommandParser = 14;
    // Evaluates the formulas of the cell at the context's row on one channel (making the track
    // and cell when missing), then the song formula column its digit effect names; routes the
    // MIDI the formulas queued at `frame` and posts their messages. False without a pattern.
    // Render thread, song lock held: no allocation, no waiting once the cell exists and its
    // texts are compiled.
    bool applyFormula(PelornPlayback* p, int channel, int frame);
    // Runs the song's MIDI event formulas for each message of the list, then empties it.
    // Render thread, song lock held: no allocation, no waiting for compiled texts.
    void applyFormula(std::vector<MIDIMessage>& input);
    // The same for one host event, taking the song lock itself; never from the render thread.
    void applyFormula(const VstMidiEvent* event);
    // Hands the MIDI that formulas queued to the hub: every message to the device of the first
    // voice of the channel's first group when it has one, else to its own device; then empties
    // the list. No context (or channel -1) keeps every message's device.
    void routeFormulaMIDI(PelornPlayback* p, int channel, int frame);
    // The texts formulas sent, in order, to the text-command channel's out-queue.
    void postFormulaMessages();

    // ---- engine state -----------------------------------------------------------------------
    // The plug-in this engine serves; the shared object keeps the first one bound. The engine
    // follows the host's time when the plug-in has it.
    void setPlugin(IPlugin* plugin);
    // A new host rate: timing of the playing contexts, both tunings (keeping their ratios), the
    // synthesiser and its block buffers, the guitars, the inserts and the filter tables follow
    // it. A rate that is not a positive finite number changes nothing that divides by it.
    void setSampleRate(float rate);
    // Re-derives run-time data after the song was loaded or changed; the synthesiser patch
    // reload's result.
    int init();
    // init's output step: the output channel count looked up again for the song's bus type, and
    // the output buffers cleared.
    void initOutput();
    // Order length, compact tracks and the per-song shared state.
    void refresh();
    // refresh's part outside the song: the display, the formula context and the graphics list.
    void refreshShared();
    // The song back to the preference defaults (song lock, 1000 ms).
    void clear();
    void reset(bool full);
    // Timing of context 0 and of every other context that is not idle.
    void updateFrames();
    // Points the shared formula context at the song for evaluations outside the render block;
    // the argument is not used.
    void setParser(Formula::PelornParser* = nullptr);
    // 0 closes the export file, 1 opens "<preferences>/Quorvalen.export" when none is open;
    // other modes are only stored (the render entry then outputs silence).
    void setExporting(int mode);
    // The export file's path: the export path with ".export".
    const char* getExportPath();
    // 0 linear, 1 Hermite; any mode is stored as the preference.
    void setInterpolation(int mode);

    // ---- transport and auditions (engine/PelornTransport.h, engine/Transport.cpp) -------------
    void playNote(const PelornSubrow& cell, int channel) override;
    void playNote(const PelornRow& cell, PelornModule* module) override;
    void stopNote(int instrument, int pitch, bool locked = false) override;
    void playSample(int pitch, int sample) override;
    bool isNotePlaying(const PelornSubrow& cell, int channel) const override;
    bool isSongPlaying() const override;
    int getResolution(int pattern, int row) const override;
    void playRow(int pattern, int row, int = 0) override;
    void playPattern(int pattern, uint16_t row, PelornPlayback* playback = nullptr) override;
    bool playSong(int order, int row) override;
    // As playSong, on the song timeline as last published: for a caller that rebuilt it with
    // the lock free just before and now holds the lock only to start.
    bool playBuiltSong(int order, int row);
    int playHost(int order, int row) override;
    void stop() override;
    void stopLocked() override;
    void stopNow() override;
    void stopPattern(int pattern) override;
    void start(int mode) override;
    PlayPosition playPosition() const override;

    // ---- the per-block scheduler (engine/Scheduler.cpp, engine/RowScheduling.cpp) ------------
    // Longest block rendered in one call.
    static constexpr int kMaxBlock = Buffer::kSamples;
    // The interleaving wrapper's limiter: blocks above full scale are brought down to it.
    PeakLimiter limiter;
    int prepare(int frames) override;
    int process(float* out, int frames, int channels) override;
    // The rest are called from prepare under the song lock; render thread: no allocation.
    // Tick and row test of a context: 8 a tick begins, 10 a row begins.
    uint32_t prepareTime(PelornPlayback* p);
    // Frames from the next on, at most `limit`, in which the frame walk only moves the contexts
    // on: the main context alone is tested (row and song play), its tick and row stay, no range
    // bound or host cycle acts. 0 when that cannot be known.
    int quietFrames(int limit, const Time* host) const;
    // A new row (or, between rows, a tick) of one context; true when it must run again in this
    // frame because its row changed or a context stopped.
    bool prepareMusic(PelornPlayback* p, const Time* time, int frame);
    // Tick processing between rows: the tick part of song formulas and extra subrows.
    void prepareMusicSubrow(PelornPlayback* p, int frame);
    // Timing commands of one channel's cell; true when the rest of the row is cut.
    bool prepareLive(PelornPlayback& p, int channel);
    // Loop-range end of a context; true when it was stopped.
    bool updateLayer(PelornPlayback& p);
    // One tick of a context's voices at a frame of the block; true when a channel it owns still
    // sounds. The last argument is not used.
    bool prepareAudio(PelornPlayback* p, int frameOffset, short = 0);
    void resetFrames();
    // Tells the plug-in the block size; the synthesiser's block buffers take a new length.
    void updateBuffer(int frames);
    // Counts loop passes and restarts finished loops at the context's row; returns the row.
    int updateLoops(PelornPlayback& p);
    // Carries out one queued text-command event (engine/TextCommands.cpp). Render thread, song
    // and "Live" locks held: no allocation, no waiting, except that RUN, CODE, SET on a name and
    // DATA through an expression compile and run a formula, and writes make a missing track or
    // cell. Events for the editor's objects go to it through the editor link's hand-over.
    void processEvent(const Live::Event& event);
    // Drains a ring as the render block does, without the "Live" lock.
    void processEvents(Live::Events_T<Live::kEvents>& ring);
    // A new row of the main context in row mode, or along the song timeline in song mode with the
    // layer contexts of the order entries; between rows the tick part. `time` only decides the
    // "with Host" wording. Always false.
    bool prepareMusic(const Time* time, int frame);
    // After a formula changed a flow command of context `p`'s row: the song timeline again from
    // the current order entry and, unless the host's tempo rules, the tempo at p's slot. The
    // rebuild writes the live timeline a part at a time: at once the rows up to p's slot, then
    // each block up to kRebuildRowsPerBlock rows (continueSongRebuild), and before each row of
    // the song walk the rows up to it (extendSongRebuild), so a block's share stays bounded
    // however long the song. Until it ends the timeline stops after the rows rebuilt so far.
    // Render thread, song lock held: no allocation, no waiting.
    void rebuildSongTimeline(PelornPlayback& p);
    static constexpr long kRebuildRowsPerBlock = 256;
    // True while such a rebuild is under way; one whose timeline another rebuild replaced, or
    // that the main context no longer plays, is dropped.
    bool songRebuildUnderWay();
    // The rebuild under way unrolls what is left of the block's share of rows; `newBlock` first
    // gives the share of a new block.
    void continueSongRebuild(bool newBlock = false);
    // The rebuild under way unrolls until its timeline holds the slot or the song has ended;
    // called before the slot's row.
    void extendSongRebuild(int slot);
    // Up to `rows` rows more, taken off the count, after the main context has looked for the
    // tempo entry of the slot `checked`.
    void advanceSongRebuild(long& rows, int checked);
    // The voices of the layer contexts at a tick of the song walk; a stopping layer whose voices
    // are all silent goes back to the pool.
    void prepareLayers(int frame);
    // Adds a processed cell to the song statistics of the shared object.
    void countCell(const PelornPlayback& p, const PelornSubrow& cell, int channel, int row);
    // The tempo comes from the host, not from the song's tempo entries.
    bool followsHostTempo() const { return plugin && followHostTime; }

    // ---- following the host (engine/PelornHostTime.h, engine/HostFollowing.cpp) ---------------
    // The host's start and stop, its position and its cycle for one block.
    void followHost(const Time& host);
    // The cycle wrap and latch at one frame of the block, while the host cycles.
    void followCycle(const Time& host);
    bool followsCycle(const Time& host) const;
    // The engine's host time record at a tick starting `frame` frames into the block.
    void updateHostTime(int frame);
    // A stopped engine that halted takes the host's position.
    void followHostHalted(const Time& host);

    // ---- status lines (engine/StatusLines.cpp) ---------------------------------------------
    static constexpr int kStatusText = PelornPlayback::kStatusText;
    // "Playing Pattern (Row: …)" with the position of every playing context.
    void postPatternStatus();
    // "Playing Song (Order: … / Pattern: …)" from the status text the song walk collected.
    void postSongStatus(const Time* time);
    // A status line of type 0, value 0, without building a string.
    void postStatus(const char* text);

    // ---- formulas while playing (engine/RowFormulas.cpp, engine/PlaybackCommands.cpp) --------
    // Also called from prepare under the song lock; render thread: no allocation, no waiting once
    // the formula texts are compiled.
    // The shared formula context made ready for a row: bindings, cell, strings and the formula
    // MIDI lists cleared; with `dependencies`, the row's dependency records too.
    void resetRowFormulas(bool dependencies);
    // applyFormula on a row cell; when the formulas of context 0 change a flow command of the
    // song (tempo, speed, jump, break, pattern loop) in song mode, the song timeline is rebuilt
    // before the row sounds.
    bool applyRowFormula(PelornPlayback* p, int channel, int frame);
    // Between rows: the part after "FRAMES:\n" of the song formula column that the channel's
    // digit effect names, once for every sounding voice of the channel's current group.
    void applyTickFormula(PelornPlayback* p, int channel, int frame);
    // The formula goto slot, then the queued playback commands, for `p` (null: the first
    // playing context, else context 0); true when a goto was taken or a context stopped.
    bool updateLayer(PelornPlayback* p);
    // The dependency records of the row go to the engine's list (at most 16383 kept). Render
    // thread: no allocation, no waiting; while the editor is taking the list, the records stay
    // in the formula context for the next row.
    void collectDependencies();
    // Main thread: copies the engine's list into out (at most capacity records), empties it and
    // answers the count; -1 when the render thread is appending at this moment (try again on
    // the next frame). Never makes the render thread wait.
    int takeDependencies(Formula::Context::Dependency* out, int capacity);

private:
    // The song start of playSong and playBuiltSong; `rebuild` off keeps the song timeline.
    bool startSong(int order, int row, bool rebuild);
    // One frame of the walk: the tick and row test of every active context.
    void scheduleFrame(int frame, const Time* host);
    // Every active context `frames` frames on.
    void advanceContexts(int frames);
    // Synthesiser, guitars, sends, master level, meters, compressor and master gain.
    void outputStage(int frames);
    // These run in prepare too (engine/BlockEvents.cpp): render thread: no allocation, no waiting.
    // The queued text-command events and the formulas' MIDI input, each only when its lock is
    // free at once.
    void takeBlockInput();
    // "Note" with the block's ended and started note texts, posted when there are any.
    void postNoteReport();
    // The internal synthesiser's output (or, in its per-voice mode, its voice table tidied)
    // and the guitars' outputs.
    void outputSynth();
    // The block's frames to the export writer while exporting in song or pattern mode.
    void exportBlock(int frames);
    // The waiting out-queue lines, joined, to the sender thread (or the handler).
    void sendOutQueue();
    // The formula goto slot, emptied; true when it named a row of the pattern that `p` plays.
    bool takeGoto(PelornPlayback& p);

public:
    // ---- offline renders (engine/OfflineRender.cpp) -------------------------------------------
    // One C-5 of a sample into the first channel of `out`, whose length the caller set.
    void renderSample(PelornSample& sample, PelornSampleFile& out);
    // One C-5 of an instrument into the first channel of `out`.
    void renderInstrument(const PelornInstrument& instrument, PelornSampleFile& out);
    // The channels and rows of a selection at the song's tempo map, into 2 float channels.
    void renderSelection(const PelornSelection& selection, PelornSampleFile& out);
    // A whole pattern at 120 BPM, 4 rows per beat, speed 6, normalised.
    void renderPattern(PelornPattern& pattern, PelornSampleFile& out);

    // ---- the output stage of a block (engine/PelornOutputStage.h) ------------------------------
    void outputSends(PelornOutput& out) override;
    void outputMaster(PelornOutput& out) override;
    const Level* channelLevels() const override;
    const Channel* meterChannels() const override;

    // True when the end marker still holds the constant the constructor wrote.
    bool hasEndMarker() const;
    // False when construction stopped before the engine was bound (song lock not had).
    bool isBound() const { return bound; }
    // The offline render state, made on the first offline render; null on the render thread
    // until then (it never allocates).
    RenderState* offlineState();
    // Binds this engine to the shared object (a new one, or one more reference when asked to
    // create) and answers the engine's global reference.
    Global** initGlobal(bool create)
    {
        Global::bind(global, create);
        return global;
    }

    // The guitar model's own channel record (index 0 or 1).
    Channel& guitarChannel(int index);
    const Channel& guitarChannel(int index) const;

    // ---- members, in construction order ---------------------------------------------------
    Global** global = nullptr;
    Live live;
    ProfilerType<1, 100> profiler;
    std::atomic<RenderState*> renderState{nullptr};
    bool bound = false;
    int16_t blockFrames = 0;
    // The bus every block is mixed into, with its meters and gain smoothers.
    PelornOutput outputBus;
    struct OutputFormat
    {
        int* busType = nullptr;
        int32_t zero = 0;
        int32_t type = 2;
        int32_t hostChannels = 2;
        int32_t channels = 2;
        uint8_t flag = 0;
        uint16_t spare = 0;
        uint8_t enabled = 1;
    } output;
    PelornPlaybacks playbacks; // the 64 contexts and the mixing buffers they share
    PelornPreferences preferences;
    PelornPlaylist songTimeline;
    // Made without room: a pattern's is given its room once the song can play the pattern.
    std::unique_ptr<PelornPlaylist> patternTimelines[kPatterns];
    // The render thread's own scratch timelines (pattern, song): its rebuilds never wait for an
    // editor rebuild that holds the shared ones.
    std::unique_ptr<PelornPlaylist> renderScratch[2];
    // The render thread's song timeline rebuild that goes on a part a block (engine/Prepare.cpp).
    struct SongRebuild;
    struct SongRebuildDeleter
    {
        void operator()(SongRebuild* rebuild) const;
    };
    std::unique_ptr<SongRebuild, SongRebuildDeleter> songRebuild;
    void makeSongRebuild();
    MIDI::IO midi;
    char projectPath[kPathSize] = {};
    // The module or MIDI file the song was read from while it has no project file: it names the
    // song, and a first save proposes a project beside it, never writing over it.
    char modulePath[kPathSize] = {};
    PelornModule song;
    PelornLibrary library;
    IPlugin* plugin = nullptr;
    PelornEditor* editor = nullptr; // null while no editor is open
    float sampleRate = 0.0f;
    // 0 tempo and beats; otherwise ticks and frames as in trackers. Playback timing follows it
    // only through updateFrames.
    uint8_t timingMode = 0;
    // Editor settings the engine keeps across views: the grid follows playback, the grid font
    // size in points, and whether the cursor-following scroll glides.
    uint8_t patternFollow = 0;
    int32_t gridFontSize = 16;
    uint8_t smoothScroll = 0;
    // MIDI record state, 0 not recording: the editor sets it, the MIDI thread reads it.
    std::atomic<int32_t> midiRecord{0};
    RecordedEvents recorded;
    MIDIInputState midiInputs[kMIDIInputs];
    CompressorS compressor;
    // Whether the master compressor ran on the last block: a song that turns it on again
    // starts it empty rather than with another song's lookahead.
    bool compressing = true;
    // The render thread's formula parsers; the first reports into the shared error list.
    Formula::PelornParser parsers[kParsers];
    // The tick parts of the digit columns' song formulas, one parser a digit beside the row
    // parts' so that neither compiles again as rows and ticks alternate.
    Formula::PelornParser frameParsers[10];
    char preferencesFolder[kPathSize] = {};
    // Raw export: the mode, the open file and the path's name kept across calls; the writer
    // thread fills the file from the frames the blocks queue.
    int32_t exportMode = 0;
    FILE* exportFile = nullptr;
    std::string exportName;
    ExportWriter exportWriter;
    // Runs a pattern's formula when playPattern starts at row 0; built with the engine, so the
    // render thread never builds it.
    std::unique_ptr<Formula::PelornParser> patternParser;
    // The pattern screen's waveform-image renderer while it is registered.
    WaveformImages* patternImages = nullptr;
    // The last program the synthesiser's channels were given, with the six state bytes after it.
    struct SynthProgram
    {
        int32_t program = -1;
        uint8_t state[6] = {};
    } synthPrograms[PelornModule::kChannels];
    pthread_t serverThread = 0; // the socket server's thread; 0 when it could not start

    // ---- scheduler state ---------------------------------------------------------------------
    // Dependency records collected from the rows' formulas.
    static constexpr int kDependencies = 16384;
    ZeroPages::UniqueArray<Formula::Context::Dependency> dependencies =
        ZeroPages::makeArray<Formula::Context::Dependency>(kDependencies);
    int32_t dependencyCount = 0;
    // Who works on the list: 0 nobody, 1 the render thread appending, 2 the editor taking it.
    std::atomic<int32_t> dependencyOwner{0};
    // Records what the contexts play; null unless set.
    Imagery* imagery = nullptr;
    // Frames of the last rendered block.
    int32_t lastFrames = 0;
    // Sends the out-queue's lines to "QuorvalenOut"; its thread ends with the engine.
    OutSender outSender{"QuorvalenOut"};
    // The positions of the playing contexts for the status line.
    char statusText[kStatusText] = {};

private:
    // The two guitar models' own channel records (the `guitars` element of a project).
    bool bindShared();
    // True when the formula context's head names our song, one of its patterns or our contexts.
    bool formulaHeadNamesUs(const Formula::Context& context) const;
    // The part of stopNow that needs no lock: play mode 1, display state cleared.
    void halt();
    // Live record c from the record of c's master in `from` (null: the engine's song), keeping c
    // as its index.
    void snapshotChannel(int c, const PelornModule* from = nullptr);
    // The groups over the 65 live records.
    void rebuildGroups();
    // The song lock and what stop and stopNow do under it, or the request for the next block.
    bool lockForStop();
    // The audition table's entry for an instrument and a pitch; null outside the table.
    uint32_t* audition(int instrument, int pitch);
    // The instrument an audition of a cell on a channel plays; 0 none.
    int auditionInstrument(const PelornSubrow& cell, int channel) const;
    // Context reset and speed update shared by the transport's starts.
    void resetContext(PelornPlayback& context);
    // The song's own global volume, no slide running.
    void resetGlobalVolume(PelornPlayback& context);
    void updateSpeed(PelornPlayback& context, double speed);
    double speedAt(int pattern, int row) const;
    // Offline renders: the head voices of the render list into the first channel of `out`; the
    // render state's playback made fresh for a pattern; the render's own channel stage (and,
    // as live, its instruments and sends) started for a channel from its live record and the
    // runtime of `live`; one piece of the render list into the render's bus; one tick mixed into
    // `out` at a position.
    void renderNote(PelornSampleFile& out);
    PelornPlayback& offlinePlayback(PelornPattern* pattern);
    void restartOffline(const PelornModule& played, int channel, const PelornPlayback* live, bool asLive);
    void renderPiece(int frames, bool asLive);
    void renderTick(PelornPlayback& playback, const PelornSubrow* cell, int row, int frames, bool asLive,
                    PelornSampleFile& out, uint32_t position, uint32_t total, bool event);
    // The first shared tuning back to equal temperament at the sample rate.
    void resetTuning();
    // Every context's notes reset (song lock held).
    void resetNotes();
    // Live records 0..63 from the group masters of `from` (null: the engine's song), then the
    // groups rebuilt over all 65.
    void refreshLiveChannels(const PelornModule* from = nullptr);
    // The `guitars` element: the guitar models whose channel records differ from the defaults.
    static void saveGuitars(FILE* file, const Channel (&guitars)[2]);
    void loadGuitars(CMemoryFile& document, Channel (&guitars)[2]);
    // The file at `path` read into `s` by its kind, a project through `project`; the song's
    // order length and tracks made compact. The caller holds what guards `s`.
    int readSong(const char* path, PelornModule& s, int moduleKind, bool midiPath,
                 const std::function<int()>& project);
    // A project archive's document, guitar records, sound data and read-me into `s` and
    // `guitars`; `document` is set when it held a song.
    int readProject(CMemoryFile& archive, PelornModule& s, Channel (&guitars)[2], bool* document);
    // A song read apart takes the place of the engine's in short holds of its lock, each part
    // whole; `fresh` leaves with the song's old instruments, samples and tracks.
    void publishSong(PelornModule& fresh, const Channel (&guitars)[2]);

public:
    // Sample entries beside the document into the song's single-sample instruments: WAV data and
    // sample archives make or refill them, FLAC data only refill the instrument named like them.
    void loadSoundData(CMemoryFile& archive, PelornModule& song);

    alignas(16) char endMarker[16];
};

} // namespace Qx
