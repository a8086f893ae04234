/*
 * Keeps a song's order list and settings: it puts them at their defaults, copies them from one
 * song to another and answers questions about what a song holds. The constructor, clear and
 * copyDocumentSettings each write the settings field by field, so a new setting belongs in all
 * three. Clearing also moves the shared pattern defaults that new patterns start from. Address
 * look-ups try the bracketed forms first and then the annotation labels, and they answer through
 * records that belong to the calling thread.
 */
#include "model/PelornModule.h"

#include "model/ISubrowCount.h"

#include <cctype>
#include <strings.h>
#include <cstdio>
#include <cstring>

#include "base/IPlugin.h"
#include "base/SharedObject.h"
#include "model/SongAccess.h"
#include "model/XMLTag.h"

namespace Qx {

// ---- order list ---------------------------------------------------------------------------------

PelornOrderEntry::PelornOrderEntry(int index) : index(index)
{
    reset();
}

// Unlike assignment, this takes the index too, since a new object has no place in a list yet.
PelornOrderEntry::PelornOrderEntry(const PelornOrderEntry& other) : index(other.index)
{
    std::memcpy(layer, other.layer, sizeof layer);
}

// removeEntry relies on the index staying put: after entries[5] = entries[6], entry 5 has the
// other's layers and still has index 5.
PelornOrderEntry& PelornOrderEntry::operator=(const PelornOrderEntry& other)
{
    if (this != &other) std::memcpy(layer, other.layer, sizeof layer);
    return *this;
}

// Stops at the first -1, so layers behind a gap don't count: 3, -1, 5 gives 1, and -1, 5 gives 0
// although used() is true.
int PelornOrderEntry::layers() const
{
    for (int i = 0; i < kLayers; i++)
        if (layer[i] == -1) return i;
    return kLayers;
}

void PelornOrderEntry::reset()
{
    for (int& l : layer)
        l = -1;
}

bool PelornOrderEntry::used() const
{
    for (int l : layer)
        if (l != -1) return true;
    return false;
}

void PelornOrderEntry::removeLayer(int n)
{
    if (n < 0 || n >= kLayers) return;
    // With layers 4, 7, 9 and n = 1, the 62 values from layer 2 on move down one place and leave
    // 4, 9, -1. For n = 63 nothing moves and the last layer is just emptied.
    std::memmove(layer + n, layer + n + 1, sizeof(int) * (kLayers - 1 - n));
    layer[kLayers - 1] = -1;
}

// Shared by both kinds of entry, which differ in the element's name. An empty first layer is
// written as pattern -1.
static void saveOrderTag(FILE* file, const char* name, int index, int pattern)
{
    XMLTag tag(name, XMLTag::Empty);
    tag.add("index", index);
    tag.add("pattern", pattern);
    putXMLTag(file, tag, true, true);
}

void PelornOrderEntry::save(FILE* file) const
{
    saveOrderTag(file, "entry", index, layer[0]);
}

void PelornOrderPitch::save(FILE* file) const
{
    saveOrderTag(file, "pitch", index, layer[0]);
}

PelornOrder::PelornOrder()
{
    // The array elements are built with the default index 0, so they get their places here.
    for (int i = 0; i < kEntries; i++)
        entries[i].index = i;
    for (int i = 0; i < kPitches; i++)
        pitches[i].index = i;
    pitchMode = 0;
    length = 0;
}

void PelornOrder::reset()
{
    for (int i = 0; i < kEntries; i++) {
        entries[i].index = i;
        entries[i].reset();
    }
    for (int i = 0; i < kPitches; i++) {
        pitches[i].index = i;
        pitches[i].reset();
    }
    pitchMode = 0;
    length = 0;
}

void PelornOrder::init()
{
    reset();
    for (int i = 0; i < 32; i++)
        entries[i].layer[0] = i;
    length = 32;
}

// The stored length is not consulted: a list with a length but no used layer still counts as
// empty.
bool PelornOrder::isEmpty() const
{
    if (pitchMode) return false;
    for (const auto& e : entries)
        if (e.used()) return false;
    for (const auto& p : pitches)
        if (p.used()) return false;
    return true;
}

// Searches from the end, so gaps before the last used entry count: if just entry 5 is used, the
// result is 6.
int PelornOrder::usedLength() const
{
    for (int i = kEntries - 1; i >= 0; i--)
        if (entries[i].used()) return i + 1;
    return 0;
}

// The stored length stays as it was; updateLength brings it into line with the entries. A position
// outside the list being edited changes nothing.
void PelornOrder::removeEntry(int n)
{
    if (pitchMode) {
        if (n < 0 || n >= kPitches) return;
        for (int i = n; i < kPitches - 1; i++)
            pitches[i] = pitches[i + 1];
        pitches[kPitches - 1].reset();
        // The entry itself has already lost its last layer; nothing else moves.
        return;
    }
    if (n < 0 || n >= kEntries) return;
    for (int i = n; i < kEntries - 1; i++)
        entries[i] = entries[i + 1];
    // After the shift the last two entries hold the same layers, so the last one is emptied.
    entries[kEntries - 1].reset();
}

// ---- song ---------------------------------------------------------------------------------------

void PelornModule::Bus::reset()
{
    index = 0;
    std::snprintf(name, sizeof name, "Output Bus %d", 1);
    type = 2;
}

PelornModule::PelornModule(const Pelorn* engine)
    : PelornLockable("Module", kSongLockBudgetMicroseconds), instruments(kInstruments, kSamples),
      engine(engine)
{
    formula.songColumns = true;
    title[0] = 0;
    songVersion = 0.0;
    edition = 0;
    trackerSpeed = 0;
    tempo = 120.0;
    speed = 6.0;
    reverbType = 0;
    reverbAmount = 0;
    level = 96;
    gain = 1.0f;
    compressor = true;
    panLaw = 0;
    offsetInFrames = false;
    offsetPastEnd = 0;
    ticksInFrames = false;
    delayFineSlidesOnce = false;
    globalVolume = globalRange = 128;
    rowsPerQuarter = 4;
    bus.reset();
    midiIn = 1;
    for (int i = 0; i < kPatterns; i++)
        patterns[i].index = i;
    // A song without an engine is cleared at once, which also sets the shared pattern defaults to
    // 64 rows with steps of 16 and 4. With an engine those defaults and the subrow fallback stay
    // untouched, and the caller decides when to clear.
    if (!engine) clear(120.0, 6.0, 4);
}

PelornModule::~PelornModule() = default;

void PelornModule::copyDocument(const PelornModule& from)
{
    copyDocumentSettings(from);
    instruments.copyFrom(from.instruments);
    // Assigning a pattern copies its tracks deeply but not its index, so the patterns here keep
    // their own numbers.
    for (int i = 0; i < kPatterns; i++)
        patterns[i] = from.patterns[i];
}

// A field left out here would keep this song's old value in the copy. The shared pattern defaults
// and the engine pointer are not touched.
void PelornModule::copyDocumentSettings(const PelornModule& from)
{
    std::memcpy(title, from.title, sizeof title);
    songVersion = from.songVersion;
    edition = from.edition;
    trackerSpeed = from.trackerSpeed;
    tempo = from.tempo;
    speed = from.speed;
    reverbType = from.reverbType;
    reverbAmount = from.reverbAmount;
    level = from.level;
    gain = from.gain;
    compressor = from.compressor;
    panLaw = from.panLaw;
    offsetInFrames = from.offsetInFrames;
    offsetPastEnd = from.offsetPastEnd;
    ticksInFrames = from.ticksInFrames;
    delayFineSlidesOnce = from.delayFineSlidesOnce;
    globalVolume = from.globalVolume;
    globalRange = from.globalRange;
    rowsPerQuarter = from.rowsPerQuarter;
    bus = from.bus;
    midiIn = from.midiIn;
    // Copied entry by entry through the assignment that keeps each index.
    for (int i = 0; i < PelornOrder::kEntries; i++)
        order.entries[i] = from.order.entries[i];
    for (int i = 0; i < PelornOrder::kPitches; i++)
        order.pitches[i] = from.order.pitches[i];
    order.pitchMode = from.order.pitchMode;
    order.length = from.order.length;
    instruments.chain = from.instruments.chain;
    for (int i = 0; i < kChannels; i++)
        channels[i] = from.channels[i];
    formula = from.formula;
}

PelornModule::PatternDefaults PelornModule::patternDefaults(int r)
{
    // No pattern holds more than 256 rows; the steps still follow the quarter. A non-positive
    // value would give steps of 0, and a huge one numbers past an int.
    if (r < 1) r = 4;
    if (r > 256) r = 256;
    // For r = 4 this gives 64 rows and steps of 16 and 4. For r = 24, 16 * 24 would be 384, so the
    // rows stop at 256 while the steps are 96 and 24.
    return {r > 16 ? 256 : 16 * r, 4 * r, r};
}

void PelornModule::clear(double tempo_, double speed_, int r)
{
    title[0] = 0;
    order.reset();
    songVersion = IPlugin::getVersion();
    edition = 0;
    trackerSpeed = 0;
    tempo = tempo_;
    speed = speed_;
    // Like the default pattern length, the subrow fallback follows the last cleared song.
    songSpeedSubrows().setSpeed(speed);
    reverbType = 0;
    reverbAmount = 0;
    level = 96;
    gain = 1.0f;
    compressor = true;
    panLaw = 0;
    offsetInFrames = false;
    offsetPastEnd = 0;
    ticksInFrames = false;
    delayFineSlidesOnce = false;
    globalVolume = globalRange = 128;
    // Stored as given, even when patternDefaults replaces it for the steps. isEmpty passes the
    // same value through the same function and so arrives at the same defaults.
    rowsPerQuarter = r;
    midiIn = 1;
    const PatternDefaults defaults = patternDefaults(r);
    // These have to be set before the patterns are cleared, because PelornPattern::clear reads its
    // bar and beat steps from them and gets just the row count as an argument.
    DEFAULT_ROWS = defaults.rows;
    DEFAULT_MAJORSTEP = defaults.majorStep;
    DEFAULT_MINORSTEP = defaults.minorStep;
    for (int i = 0; i < kPatterns; i++) {
        patterns[i].clear(DEFAULT_ROWS);
        patterns[i].index = i;
    }
    formula.clear();
    instruments.clear();
    for (int i = 0; i < kChannels; i++)
        channels[i].clear(i);
    bus.reset();
}

double PelornModule::version()
{
    return SharedObject::songVersion();
}

// Must list the same values that Channel::clear sets, or a newly cleared song would no longer
// count as empty. Of the state just the lowest bit is tested; the floats are constants that were
// stored unchanged, so comparing them exactly works.
static bool channelIsCleared(const Channel& c)
{
    return c.panning == 32 && c.volume == 64 && c.flags == 0 && (c.state & 1) && c.solo == 0 &&
           c.instrument == 0 && c.polyphony == 1 && c.cutoff == 127 && c.resonance == 0 && c.depth == 0 &&
           c.theta == 0 && c.slave == 0 && c.attack == 5.0f && c.release == 5.0f && c.knee == 10.0f &&
           c.threshold == 60.0f && c.ratio == 0.0f && c.gain == 64.0f && c.reverb == -1 && c.eqlow == 64.0f &&
           c.eqmid == 64.0f && c.eqhigh == 64.0f && c.setting2 == 0 && c.setting1 == 1 &&
           c.colour == 0xFFFFFFFFu;
}

// Looks at the title, the order, pattern 0, the channels, the gain and the level; the other
// patterns, the instruments and the timing have no say. The pattern is measured against this
// song's own defaults, because the shared ones follow whichever song was cleared last.
bool PelornModule::isEmpty() const
{
    if (title[0] || !order.isEmpty()) return false;
    if (!isBlank(patterns[0], patternDefaults(rowsPerQuarter))) return false;
    for (const Channel& c : channels)
        if (!channelIsCleared(c)) return false;
    return gain == 1.0f && level == 96;
}

// Searches the song's own instruments in number order, not the engine's set behind them; the first
// instrument that finds the name decides.
const PelornSample* PelornModule::findSample(const char* name) const
{
    for (int i = 0; i < kInstruments && i < instruments.count(); i++) {
        const PelornSample* s =
            instruments[i].findSample(name, instruments.samples(), instruments.sampleCount());
        if (s) return s;
    }
    return nullptr;
}

// Numbers count from 1, so 262 sets the flag at 261, while 0 and 263 set nothing.
static void markInstrument(PelornModule::Usage& usage, int number)
{
    if (number >= 1 && number <= PelornModule::kInstrumentSlots) usage.instruments[number - 1] = 1;
}

static void markSample(PelornModule::Usage& usage, int number)
{
    if (number >= 1 && number <= PelornModule::kSamples) usage.samples[number - 1] = 1;
}

// Flags are set here and never cleared, so the caller zeroes the record first. Without `all`,
// instruments come from the channels and from every pattern, whether or not the order plays it,
// and then just their samples are marked. With `all`, the samples of all 262 slots are marked and
// the instrument flags stay as they were.
void PelornModule::getUsage(Usage& usage, bool all) const
{
    if (!all) {
        for (const Channel& c : channels)
            markInstrument(usage, c.instrument);
        for (const PelornPattern& p : patterns) {
            if (p.isEmpty(false)) continue;
            forEachFilledRow(p, [&](const PelornRow& row) {
                markInstrument(usage, row.instrument.number);
                if (row.carriesExtras())
                    forEachExtra(row,
                                 [&](const PelornSubrow& s) { markInstrument(usage, s.instrument.number); });
            });
        }
    }
    for (int n = 1; n <= kInstrumentSlots; n++) {
        if (!all && !usage.instruments[n - 1]) continue;
        const PelornKeyMap& map = instruments.at(n - 1).keyMap;
        for (int k = 0; k < PelornKeyMap::kKeys; k++) {
            // A valid sample number for the key settles it, and its regions are not read.
            // Otherwise each region may name a sample of its own.
            const int s = map.keySample(k);
            if (s >= 1 && s <= kSamples) {
                markSample(usage, s);
                continue;
            }
            for (const auto& region : map.regions[k])
                if (region.sample != 0) markSample(usage, region.sample);
        }
    }
}

// ---- addresses and labels -----------------------------------------------------------------------

namespace {
// Callers on several threads (the text-command channel, formulas, the editor) each read their own
// record, so a look-up on one thread never overwrites another thread's answer.
thread_local PelornModule::Address addressRecord;
thread_local PelornModule::Label labelRecord;
// A starting point for the next search on this thread, shared by whatever songs it looks in.
thread_local int lastLabelPattern = 0;
} // namespace

// "[3:16]" is pattern 0, channel 2 counted from 0, row 16; "[12#3:16]" is the same place in
// pattern 12. Text that doesn't fit either form, or has channel 0 or a negative row, is looked up
// as a label instead.
PelornModule::Address* PelornModule::findAddress(const char* text) const
{
    if (!text) return nullptr;
    if (text[0] == '[') {
        int channel = 0, row = 0, pattern = 0;
        char close = 0;
        // Reading the bracket as a character makes a missing one fail, since sscanf then converts
        // fewer than three items.
        bool fits = std::sscanf(text, "[%d:%d%c", &channel, &row, &close) == 3 && close == ']';
        if (!fits) {
            close = 0;
            fits = std::sscanf(text, "[%d#%d:%d%c", &pattern, &channel, &row, &close) == 4 && close == ']' &&
                   pattern >= 0;
            if (!fits) pattern = 0;
        }
        if (fits && channel >= 1 && row >= 0) {
            // A well-formed address outside the song fails here without a label search. The checks
            // also make the narrowing to bytes below exact.
            if (pattern > 199 || channel > kChannels || row >= patterns[pattern].length()) return nullptr;
            addressRecord = {0, uint8_t(channel - 1), 0, uint8_t(row), uint8_t(pattern)};
            return &addressRecord;
        }
    }
    const Label* label = findLabel(text);
    if (!label) return nullptr;
    addressRecord = {0, label->startChannel, 0, label->startRow, label->pattern};
    return &addressRecord;
}

// An exact match wins over one that differs in case, even when it comes later in the list; among
// equals the first wins.
static const Annotation* findInPattern(const PelornPattern& p, const char* text)
{
    const Annotation* exact = nullptr;
    const Annotation* loose = nullptr;
    for (const Annotation& a : p.annotations) {
        const char* t = a.text.c_str();
        if (!exact && std::strcmp(t, text) == 0) exact = &a;
        if (!loose && strcasecmp(t, text) == 0) loose = &a;
    }
    return exact ? exact : loose;
}

// The pattern of this thread's last hit is tried first, then all patterns from 0. When several
// patterns carry the same label, the last one hit therefore stays the answer.
PelornModule::Label* PelornModule::findLabel(const char* text) const
{
    if (!text) return nullptr;
    int hitPattern = -1;
    const Annotation* hit = nullptr;
    if (lastLabelPattern >= 0 && lastLabelPattern < kPatterns) {
        hit = findInPattern(patterns[lastLabelPattern], text);
        if (hit) hitPattern = lastLabelPattern;
    }
    for (int p = 0; !hit && p < kPatterns; p++) {
        hit = findInPattern(patterns[p], text);
        if (hit) hitPattern = p;
    }
    if (!hit) return nullptr;
    auto clampChannel = [](int c) { return uint8_t(c < 0 ? 0 : c > 63 ? 63 : c); };
    labelRecord.startChannel = clampChannel(hit->start.channel);
    labelRecord.startRow = uint8_t(hit->start.row & 0xFF);
    labelRecord.endChannel = clampChannel(hit->end.channel);
    labelRecord.endRow = uint8_t(hit->end.row & 0xFF);
    labelRecord.pattern = uint8_t(hitPattern);
    labelRecord.zero = 0;
    lastLabelPattern = hitPattern;
    return &labelRecord;
}

} // namespace Qx
