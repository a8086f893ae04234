#pragma once
// The song: timing settings, the order list, 200 patterns, the instrument set with its samples,
// 64 channel records, the output bus and the song's formulas. The "Module" lock guards it:
// the render thread takes it for a few milliseconds per block, the editor around whole-song
// changes (clearing, loading, restructuring, undo).
#include <cstdint>
#include <cstdio>
#include <map>

#include "base/Lockable.h"
#include "formula/PelornFormula.h"
#include "instruments/PelornInstruments.h"
#include "model/Channel.h"
#include "model/PelornPattern.h"

namespace Qx {

class Pelorn;
class CMemoryFile;
struct XMLTag;

// How much a save writes: 0 normal project, 1 project with embedded sample elements, 2 export
// bundle (only the instruments the song uses, each with its samples).
enum SAVE_MODE : int32_t
{
    SAVE_NORMAL = 0,
    SAVE_EMBEDDED = 1,
    SAVE_BUNDLE = 2,
};

// The message of the last refused insertion.
extern char lastErrorMsg[256];

// Brings a single-sample instrument read from a document of the given version up to date:
// before 0.935 no envelope carried over, and until 1.705 the filter envelope used twice the scale.
void applyVersionFixes(PelornInstrument& instrument, double version);

// One step of the order list: up to 64 patterns that play together; -1 = empty layer.
class PelornOrderEntry
{
public:
    static constexpr int kLayers = 64;

    explicit PelornOrderEntry(int index = 0);
    virtual ~PelornOrderEntry() = default;
    PelornOrderEntry(const PelornOrderEntry& other);
    // Copies the layers; the target keeps its index.
    PelornOrderEntry& operator=(const PelornOrderEntry& other);

    // Number of leading used layers (the position of the first -1, 64 when none is).
    virtual int layers() const;
    // The `entry` element: "index" and the first layer as "pattern".
    virtual void save(FILE* file) const;

    void reset();      // every layer -1
    bool used() const; // any layer other than -1
    // Removes layer n: the later layers move down, the last becomes -1.
    void removeLayer(int n);

    int index;
    int layer[kLayers];
};

// One entry of the pitch list (one per key); only its first layer counts.
class PelornOrderPitch : public PelornOrderEntry
{
public:
    explicit PelornOrderPitch(int index = 0) : PelornOrderEntry(index) {}
    int layers() const override { return 1; }
    void save(FILE* file) const override;
};

class PelornOrder
{
public:
    static constexpr int kEntries = 256;
    static constexpr int kPitches = 120;

    PelornOrder();

    // Empties everything and arranges patterns 0..31 one after the other.
    void init();
    // Every entry and pitch entry empty (indexes kept), pitch mode off, length 0.
    void reset();
    // Pitch mode off and no layer set anywhere.
    bool isEmpty() const;
    // 1 + the position of the last entry with a used layer, 0 when none has.
    int usedLength() const;
    void updateLength() { length = usedLength(); }
    // Removes entry n from the list (the later entries move up, the last is emptied); in pitch
    // mode the pitch list closes up from that position instead.
    void removeEntry(int n);

    PelornOrderEntry entries[kEntries];
    PelornOrderPitch pitches[kPitches];
    uint8_t pitchMode;
    int length;
};

// The new number of each pattern; the song keeps the last order it applied.
struct PelornPatternOrder
{
    int order[200];
    int& operator[](int i) { return order[i]; }
    int operator[](int i) const { return order[i]; }
    static PelornPatternOrder last_sort;
};

class PelornModule : public PelornLockable
{
public:
    static constexpr int kPatterns = 200;
    // A presentation playlist of the editor; defined with the editor shell.
    class Playlist;
    static constexpr int kChannels = 64;
    static constexpr int kInstruments = 99;      // the song's own instruments
    static constexpr int kInstrumentSlots = 262; // own instruments followed by the engine's set
    static constexpr int kSamples = 2000;

    struct Bus
    {
        int index;
        char name[64];
        int type;
        void reset(); // index 0, "Output Bus 1", type 2
    };

    // One flag per instrument number 1..262, then one per sample number 1..2000.
    struct Usage
    {
        uint8_t instruments[kInstrumentSlots];
        uint8_t samples[kSamples];
    };

    struct Address
    {
        uint8_t column, channel, subrow, row, pattern;
    };

    struct Label
    {
        uint8_t startChannel, startRow, endChannel, endRow, pattern, zero;
    };

    explicit PelornModule(const Pelorn* engine = nullptr);
    ~PelornModule();
    PelornModule(const PelornModule&) = delete;
    PelornModule& operator=(const PelornModule&) = delete;

    void clear(double tempo, double speed, int rowsPerQuarter);

    // The pattern defaults that clearing with r rows per quarter sets: length 16 r (at most 256),
    // steps 4 r and r (r below 1 taken as 4, above 256 as 256).
    struct PatternDefaults
    {
        int rows, majorStep, minorStep;
    };
    static PatternDefaults patternDefaults(int rowsPerQuarter);
    // The version of the song registered in the shared object; 0.0 when there is none.
    static double version();
    bool isEmpty() const;

    const PelornSample* findSample(const char* name) const;
    void getUsage(Usage& usage, bool all) const;

    // "[ch:row]", "[pattern#ch:row]" (channel from 1) or an annotation label. The answer is this
    // thread's record, overwritten by its next call; null when nothing matches. Formulas call
    // these while a block renders: no allocation, no waiting.
    Address* findAddress(const char* text) const;
    Label* findLabel(const char* text) const;

    // The instrument of a 0-based number in the song's 262-slot numbering.
    const PelornInstrument& instrument(int n) const { return instruments.at(n); }

    // Restructuring; callers that change the engine's song hold its lock.
    bool insertTrack(int ch);
    bool insertChannel(int ch);
    void deleteTrack(int ch);
    void deleteChannel(int ch);
    // The same for a caller that holds no lock: the moved annotations are made with the lock
    // free, every pattern's track pointers and the channel records move in one short hold, and
    // the removed tracks are freed after it.
    bool insertChannelInSteps(int ch);
    void deleteChannelInSteps(int ch);
    void copyChannel(int from, int to);
    void sortTracks(const PelornTrackOrder& order);
    void deletePattern(int p);
    bool insertPattern(int p);
    void sortPatterns(const PelornPatternOrder& order);
    void reorder();
    void optimise(bool keepInstruments);
    // The same in short holds of the song's own lock, for a caller that holds none: what the
    // song uses is gathered a track or an instrument a hold, and what goes leaves a slot a hold.
    void optimiseInSteps(bool keepInstruments);
    void stripMIDIEffects();
    void stripObsoleteEffects();
    double getDataSize() const;
    // One pass over the channel records that makes every group consistent.
    void normaliseGroups();

    // Takes everything the project document holds from another song (a save's snapshot); the
    // engine pointer stays. The settings form takes all but the instruments, samples and
    // patterns, which a caller can then copy one at a time.
    void copyDocument(const PelornModule& from);
    void copyDocumentSettings(const PelornModule& from);

    // The project document.
    void save(FILE* file, const char* archive, SAVE_MODE mode);
    void save(FILE* file, const char* archive, int mode)
    {
        save(file, archive, static_cast<SAVE_MODE>(mode));
    }
    // `second` is the archive the document came from, or an empty file: embedded projects and
    // bundles keep their samples' data in numbered entries of it.
    int load(CMemoryFile& file, CMemoryFile& second, XMLTag* tag);

    char title[64];
    double songVersion; // the version that created or last wrote the song
    int edition;
    uint8_t trackerSpeed;
    double tempo;
    double speed;
    int reverbType;
    int reverbAmount;
    int level;
    float gain;
    // The master compressor levels the output ("compressor" 0 in the document when off): on for
    // songs made here, off for imported modules, whose dynamics are their own.
    bool compressor;
    // How a voice's panning splits it between the sides ("panLaw" in the document when not 0):
    // 0 constant power, 1 straight lines (half on each side at the centre), 2 straight lines at
    // twice that (full on each side at the centre), 3 straight lines over the middle half of the
    // field (a hard side gives three quarters to its side and a quarter to the other), 4 by the
    // square root of each side's share (FastTracker 2's: a centred voice at 0.71 on each side).
    // Imported modules take their player's.
    uint8_t panLaw;
    // The sample offset command O counts 256 frames a step, as the trackers' does, instead of
    // 1/256 of the sample ("offsetInFrames" 1 in the document): imported modules.
    bool offsetInFrames;
    // Where such an offset at or past its sample's end starts the note ("offsetPastEnd" in the
    // document when not 0), as the module's tracker has it: 0 nowhere, the note plays nothing
    // (FastTracker 2); 1 at the loop's start, or nowhere for a sample without a loop
    // (ProTracker, Impulse Tracker's old effects); 2 at the sample's start (Impulse Tracker);
    // 3 as 1, where only the sample's end counts, not its loop's (Scream Tracker 3).
    uint8_t offsetPastEnd;
    // A tick at tracker speed lasts a whole number of frames at the output rate, the fraction
    // dropped, as the trackers' mixers count it ("ticksInFrames" 1 in the document): imported
    // modules.
    bool ticksInFrames;
    // A pattern delay plays the row's fine slides on every pass, as Impulse Tracker, Scream
    // Tracker and ProTracker do; FastTracker 2 plays them once ("delayFineSlidesOnce" 1 in the
    // document).
    bool delayFineSlidesOnce;
    // The global volume a song starts at and what counts as full ("globalVolume" and
    // "globalRange" in the document when not 128): the global volume commands move it within
    // 0 to the range, and it scales every voice the song plays. Imported modules take their
    // tracker's: 0-128 for Impulse Tracker, 0-64 for Scream Tracker and FastTracker.
    uint8_t globalVolume;
    uint8_t globalRange;
    int rowsPerQuarter;
    Bus bus;
    int midiIn;
    PelornOrder order;
    PelornPattern patterns[kPatterns];
    PelornInstruments instruments;
    Channel channels[kChannels];
    Formula::PelornFormula formula;
    const Pelorn* engine;

private:
    // Moves the 200 pattern objects so that pattern i becomes number map[i], and renumbers the
    // used layers of the order entries below the length.
    void applyPatternMap(const int* map);
    // The channel records after the tracks moved for an insertion (the map in
    // PelornTrackOrder::last_sort) or a deletion at ch.
    void insertChannelRecords(int ch);
    void deleteChannelRecords(int ch);
    bool readPattern(CMemoryFile& file, XMLTag& tag, const std::map<int16_t, int16_t>& instrumentMap);
    bool readOrder(CMemoryFile& file, XMLTag& tag);
    bool readOutputs(CMemoryFile& file, XMLTag& tag);
};

} // namespace Qx
