// Whole-song restructuring: channels, patterns, clean-up after imports.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "model/GlobalVolume.h"
#include "model/PelornModule.h"
#include "model/SongAccess.h"

namespace Qx {

char lastErrorMsg[256];
PelornPatternOrder PelornPatternOrder::last_sort;
PelornTrackOrder PelornTrackOrder::last_sort;

static void setLastError(const char* text)
{
    std::snprintf(lastErrorMsg, sizeof lastErrorMsg, "%s", text);
}

// ---- channels -----------------------------------------------------------------------------------

static bool channelHoldsCells(const PelornModule& song, int ch)
{
    for (const PelornPattern& p : song.patterns) {
        const PelornTrack* t = p.tracks.get(ch);
        if (t && t->hasCells()) return true;
    }
    return false;
}

void PelornModule::normaliseGroups()
{
    int c = 0;
    while (c < kChannels) {
        Channel& master = channels[c];
        master.index = c;
        master.master = c;
        if (master.polyphony < 1) master.polyphony = 1;
        if (master.polyphony > kChannels - c) master.polyphony = kChannels - c; // any number a document gave
        for (int s = c + 1; s < c + master.polyphony; s++) {
            channels[s].index = s;
            channels[s].polyphony = 1;
            channels[s].master = c;
        }
        c += master.polyphony;
    }
}

// A name still of the form "Channel %d" follows the record's new number.
static void renumberChannelName(Channel& record, int newIndex)
{
    int n = 0;
    char rest = 0;
    if (std::sscanf(record.name, "Channel %d%c", &n, &rest) != 1) return;
    char text[32];
    std::snprintf(text, sizeof text, "Channel %d", newIndex + 1);
    std::snprintf(record.name, sizeof record.name, "%.11s", text);
}

static bool hasTracks(const PelornPattern& p)
{
    for (int ch = 0; ch < PelornModule::kChannels; ch++)
        if (p.tracks.get(ch)) return true;
    return false;
}

bool PelornModule::insertTrack(int ch)
{
    if (ch < 0 || ch >= kChannels) return false;
    int free = -1;
    for (int c = kChannels - 1; c >= 0; c--) {
        if (!channelHoldsCells(*this, c)) {
            free = c;
            break;
        }
    }
    if (free < 0) {
        setLastError("Error: No space for new track. Clear an existing track and retry.");
        return false;
    }
    // Close the free channel's gap, then rotate ch..63 by one so that the freed last slot lands at ch.
    PelornTrackOrder rotation;
    for (int c = 0; c < kChannels; c++)
        rotation.channel[c] = c < ch ? c : c == kChannels - 1 ? ch : c + 1;
    for (PelornPattern& p : patterns) {
        p.deleteTrack(free);
        if (hasTracks(p)) // sorting gives every slot a track for a moment
            p.tracks.sort(rotation);
        p.annotations.insertTrack(ch);
    }
    // What each original channel became (the closing of the free gap, then the rotation): the map
    // that callers and the channel records follow. The free channel may lie below ch.
    PelornTrackOrder net;
    for (int c = 0; c < kChannels; c++) {
        const int closed = c < free ? c : c == free ? kChannels - 1 : c - 1;
        net.channel[c] = rotation.channel[closed];
    }
    PelornTrackOrder::last_sort = net;
    return true;
}

bool PelornModule::insertChannel(int ch)
{
    if (!insertTrack(ch)) return false;
    insertChannelRecords(ch);
    return true;
}

void PelornModule::insertChannelRecords(int ch)
{
    const int* net = PelornTrackOrder::last_sort.channel;
    int freed = ch; // the channel whose empty track now lies at ch
    for (int c = 0; c < kChannels; c++)
        if (net[c] == ch) freed = c;
    // Records move with their tracks; the freed channel's record is cleared at ch.
    std::unique_ptr<Channel[]> old(new Channel[kChannels]);
    for (int c = 0; c < kChannels; c++)
        old[c] = channels[c];
    for (int c = 0; c < kChannels; c++) {
        if (c == freed) continue;
        const int to = net[c];
        channels[to] = old[c];
        channels[to].index = to;
        if (to != c) renumberChannelName(channels[to], to);
    }
    channels[ch].clear(ch);
    for (Channel& record : channels) {
        const int s = record.slave;
        if (s >= 1 && s <= kChannels) record.slave = s - 1 == freed ? 0 : net[s - 1] + 1;
    }
    normaliseGroups();
}

void PelornModule::deleteTrack(int ch)
{
    if (ch < 0 || ch >= kChannels) return;
    for (PelornPattern& p : patterns)
        p.deleteTrack(ch);
}

void PelornModule::deleteChannel(int ch)
{
    if (ch < 0 || ch >= kChannels) return;
    deleteTrack(ch);
    deleteChannelRecords(ch);
}

void PelornModule::deleteChannelRecords(int ch)
{
    for (int c = ch; c < kChannels - 1; c++) {
        channels[c] = channels[c + 1];
        channels[c].index = c;
        renumberChannelName(channels[c], c);
    }
    channels[kChannels - 1].clear(kChannels - 1);
    const int named = ch + 1; // the deleted channel, counted from 1
    for (Channel& record : channels) {
        if (record.slave == named)
            record.slave = 0;
        else if (record.slave > named)
            record.slave--;
    }
    normaliseGroups();
}

namespace {

// Where each track of a pattern goes when a channel moves: `from[c]` is the old slot whose track
// takes slot c (-1: none), `removed` the slot whose track leaves the pattern.
struct TrackMove
{
    int from[PelornModule::kChannels];
    int removed;
};

// The free channel closes its gap, then channels ch..62 move up by one and ch is left empty.
TrackMove insertMove(int ch, int free)
{
    int closed[PelornModule::kChannels];
    for (int c = 0; c < PelornModule::kChannels; c++)
        closed[c] = c < free ? c : c < PelornModule::kChannels - 1 ? c + 1 : -1;
    TrackMove m;
    m.removed = free;
    for (int c = 0; c < PelornModule::kChannels; c++)
        m.from[c] = c < ch ? closed[c] : c == ch ? -1 : closed[c - 1];
    return m;
}

TrackMove deleteMove(int ch)
{
    TrackMove m;
    m.removed = ch;
    for (int c = 0; c < PelornModule::kChannels; c++)
        m.from[c] = c < ch ? c : c < PelornModule::kChannels - 1 ? c + 1 : -1;
    return m;
}

// Moves a pattern's live track pointers; the track that leaves goes to `gone`. Pointers only,
// so a full song moves in a short hold; a track the render thread made since the caller looked
// moves as well.
void moveTracks(PelornPattern& p, const TrackMove& m, std::vector<PelornTrack*>& gone)
{
    PelornTrack* old[PelornModule::kChannels];
    std::memcpy(old, p.tracks.tracks, sizeof old);
    if (old[m.removed]) gone.push_back(old[m.removed]);
    for (int c = 0; c < PelornModule::kChannels; c++)
        p.tracks.tracks[c] = m.from[c] < 0 ? nullptr : old[m.from[c]];
}

// The tracks learn their new numbers after the hold: touching every track of a full song costs
// more than the budget, and blocks find tracks by their slots, never by these numbers.
void renumberTracks(PelornModule& song)
{
    for (PelornPattern& p : song.patterns)
        for (int c = 0; c < PelornModule::kChannels; c++)
            if (PelornTrack* t = p.tracks.tracks[c]) t->channel = c;
}

// Takes the annotations made with the lock free; the old ones are left in `made`.
void takeAnnotations(Annotations& live, Annotations& made)
{
    const int changed = made.hasChanged();
    static_cast<std::vector<Annotation>&>(live).swap(made);
    live.setChanged(changed);
}

} // namespace

bool PelornModule::insertChannelInSteps(int ch)
{
    if (ch < 0 || ch >= kChannels) return false;
    std::vector<PelornTrack*> gone;
    gone.reserve(kPatterns);
    std::vector<Annotations> annotations(kPatterns);
    for (;;) {
        // Read with the lock free: only this thread moves tracks and annotations.
        int free = -1;
        for (int c = kChannels - 1; c >= 0 && free < 0; c--)
            if (!channelHoldsCells(*this, c)) free = c;
        if (free < 0) {
            setLastError("Error: No space for new track. Clear an existing track and retry.");
            return false;
        }
        for (int p = 0; p < kPatterns; p++) {
            annotations[p] = patterns[p].annotations;
            annotations[p].deleteTrack(free);
            annotations[p].insertTrack(ch);
        }
        const TrackMove move = insertMove(ch, free);
        lock(kLockForever);
        // A formula may have written into the free channel meanwhile: look again.
        if (channelHoldsCells(*this, free)) {
            unlock();
            continue;
        }
        for (int p = 0; p < kPatterns; p++) {
            moveTracks(patterns[p], move, gone);
            takeAnnotations(patterns[p].annotations, annotations[p]);
        }
        PelornTrackOrder net;
        for (int c = 0; c < kChannels; c++)
            if (move.from[c] >= 0) net.channel[move.from[c]] = c;
        net.channel[free] = ch;
        PelornTrackOrder::last_sort = net;
        insertChannelRecords(ch);
        unlock();
        break;
    }
    renumberTracks(*this);
    for (PelornTrack* t : gone)
        delete t;
    return true;
}

void PelornModule::deleteChannelInSteps(int ch)
{
    if (ch < 0 || ch >= kChannels) return;
    std::vector<PelornTrack*> gone;
    gone.reserve(kPatterns);
    std::vector<Annotations> annotations(kPatterns);
    for (int p = 0; p < kPatterns; p++) {
        annotations[p] = patterns[p].annotations;
        annotations[p].deleteTrack(ch);
    }
    const TrackMove move = deleteMove(ch);
    lock(kLockForever);
    for (int p = 0; p < kPatterns; p++) {
        moveTracks(patterns[p], move, gone);
        takeAnnotations(patterns[p].annotations, annotations[p]);
    }
    deleteChannelRecords(ch);
    unlock();
    renumberTracks(*this);
    // Freed with the lock free: no block can reach them now.
    for (PelornTrack* t : gone)
        delete t;
}

void PelornModule::copyChannel(int from, int to)
{
    if (from < 0 || from >= kChannels || to < 0 || to >= kChannels) return;
    if (from != to) {
        channels[to] = channels[from];
        channels[to].index = to;
        for (PelornPattern& p : patterns) {
            const PelornTrack* source = p.tracks.get(from);
            PelornTrack& target = p.tracks[to];
            target.cells = (source ? *source : kEmptyTrack).cells;
            target.envelope.clear();
            target.setRows(p.length()); // the stand-in for a missing track spans 256 rows
        }
    }
    normaliseGroups();
}

void PelornModule::sortTracks(const PelornTrackOrder& order)
{
    if (!isPermutation(order.channel, kChannels)) return;
    for (PelornPattern& p : patterns)
        p.tracks.sort(order);
    PelornTrackOrder::last_sort = order;
}

// ---- patterns -----------------------------------------------------------------------------------

namespace {

// Two patterns trade their contents, the tracks by their pointers: nothing is copied, so a
// restructuring of a full song stays a short hold of its lock.
void exchangeContents(PelornPattern& a, PelornPattern& b)
{
    for (int ch = 0; ch < 64; ++ch)
        std::swap(a.tracks.tracks[ch], b.tracks.tracks[ch]);
    std::swap(a.tracks.rows, b.tracks.rows);
    const bool changedA = a.annotations.hasChanged(), changedB = b.annotations.hasChanged();
    static_cast<std::vector<Annotation>&>(a.annotations).swap(b.annotations);
    a.annotations.setChanged(changedB);
    b.annotations.setChanged(changedA);
    a.label.swap(b.label);
    std::swap(a.majorStep, b.majorStep);
    std::swap(a.minorStep, b.minorStep);
    std::swap(a.anacrusis, b.anacrusis);
    std::swap(a.key, b.key);
    std::swap(a.formula, b.formula);
}

} // namespace

void PelornModule::applyPatternMap(const int* map)
{
    if (!isPermutation(map, kPatterns)) return;
    // Each cycle of the permutation moves through one spare pattern: pattern i's contents go
    // to map[i].
    bool placed[kPatterns] = {};
    PelornPattern spare;
    for (int i = 0; i < kPatterns; i++) {
        if (placed[i] || map[i] == i) continue;
        exchangeContents(spare, patterns[i]);
        for (int k = map[i];; k = map[k]) {
            exchangeContents(spare, patterns[k]);
            placed[k] = true;
            if (k == i) break;
        }
    }
    for (int i = 0; i < kPatterns; i++)
        patterns[i].index = i;
    const int length = std::min(order.length, int(PelornOrder::kEntries));
    for (int e = 0; e < length; e++)
        for (int& l : order.entries[e].layer)
            if (l >= 0 && l < kPatterns) l = map[l];
    for (int i = 0; i < kPatterns; i++)
        PelornPatternOrder::last_sort[i] = map[i];
}

void PelornModule::deletePattern(int p)
{
    if (p < 0 || p >= kPatterns) return;
    for (int e = 0; e < order.length && e < PelornOrder::kEntries;) {
        PelornOrderEntry& entry = order.entries[e];
        const int* hit = std::find(entry.layer, entry.layer + PelornOrderEntry::kLayers, p);
        if (hit == entry.layer + PelornOrderEntry::kLayers) {
            e++;
            continue;
        }
        entry.removeLayer(int(hit - entry.layer));
        if (!entry.used()) {
            order.removeEntry(e);
            order.updateLength();
            // Look at the same position again: it holds the next entry now.
            if (!order.pitchMode) continue;
        }
        order.updateLength();
        e++;
    }
    const PatternDefaults defaults = patternDefaults(rowsPerQuarter);
    patterns[p].clear(defaults.rows);
    patterns[p].majorStep = defaults.majorStep;
    patterns[p].minorStep = defaults.minorStep;
    int map[kPatterns];
    for (int i = 0; i < kPatterns; i++)
        map[i] = i < p ? i : i == p ? kPatterns - 1 : i - 1;
    applyPatternMap(map);
}

bool PelornModule::insertPattern(int p)
{
    if (p < 0 || p >= kPatterns) return false;
    // Empty by this song's own defaults: the process-wide ones follow whichever song was cleared last.
    const PatternDefaults defaults = patternDefaults(rowsPerQuarter);
    int free = -1;
    for (int i = kPatterns - 1; i >= 0; i--) {
        if (isBlank(patterns[i], defaults)) {
            free = i;
            break;
        }
    }
    if (free < 0) {
        setLastError("Error: No space for new pattern. Delete an existing pattern and retry.");
        return false;
    }
    deletePattern(free);
    int map[kPatterns];
    for (int i = 0; i < kPatterns; i++)
        map[i] = i < p ? i : i == kPatterns - 1 ? p : i + 1;
    applyPatternMap(map);
    return true;
}

void PelornModule::sortPatterns(const PelornPatternOrder& newOrder)
{
    // Anything but a permutation would lose patterns.
    if (!isPermutation(newOrder.order, kPatterns)) return;
    applyPatternMap(newOrder.order);
}

void PelornModule::reorder()
{
    int map[kPatterns];
    std::fill(map, map + kPatterns, -1);
    int next = 0;
    const int length = std::min(order.length, int(PelornOrder::kEntries));
    for (int e = 0; e < length; e++)
        for (int l : order.entries[e].layer)
            if (l >= 0 && l < kPatterns && map[l] < 0) map[l] = next++;
    for (int i = 0; i < kPatterns; i++)
        if (map[i] < 0) map[i] = next++;
    applyPatternMap(map);
}

// ---- clean-up -----------------------------------------------------------------------------------

void PelornModule::optimise(bool keepInstruments)
{
    auto usage = std::make_unique<Usage>();
    std::memset(usage.get(), 0, sizeof(Usage));
    getUsage(*usage, keepInstruments);
    if (!keepInstruments)
        for (int i = 0; i < kInstruments && i < instruments.count(); i++)
            if (!usage->instruments[i]) instruments[i].clear();
    PelornSample* samples = instruments.samples();
    for (int s = 0; s < kSamples && s < instruments.sampleCount(); s++)
        if (!usage->samples[s]) samples[s].reset();
}

void PelornModule::optimiseInSteps(bool keepInstruments)
{
    auto usage = std::make_unique<Usage>();
    std::memset(usage.get(), 0, sizeof(Usage));
    // A hold of the song's own lock, a track, an instrument or a slot at a time.
    auto hold = [this](auto&& work) {
        lock(kLockForever);
        work();
        unlock();
    };
    auto mark = [&](int number) {
        if (number >= 1 && number <= kInstrumentSlots) usage->instruments[number - 1] = 1;
    };
    if (!keepInstruments) {
        hold([&] {
            for (const Channel& c : channels)
                mark(c.instrument);
        });
        for (const PelornPattern& p : patterns)
            for (int ch = 0; ch < 64; ++ch)
                hold([&] {
                    const PelornTrack* track = p.tracks.get(ch);
                    for (int r = 0; track && r < p.length(); ++r) {
                        const PelornRow* row = cellOf(*track, r);
                        if (!row || row->isEmpty()) continue;
                        mark(row->instrument.number);
                        if (row->carriesExtras())
                            forEachExtra(*row, [&](const PelornSubrow& e) { mark(e.instrument.number); });
                    }
                });
    }
    for (int n = 1; n <= kInstrumentSlots; ++n) {
        if (!keepInstruments && !usage->instruments[n - 1]) continue;
        hold([&] {
            const PelornKeyMap& map = instruments.at(n - 1).keyMap;
            for (int k = 0; k < PelornKeyMap::kKeys; ++k) {
                const int sample = map.keySample(k);
                if (sample >= 1 && sample <= kSamples) {
                    usage->samples[sample - 1] = 1;
                    continue;
                }
                for (const auto& region : map.regions[k])
                    if (region.sample >= 1 && region.sample <= kSamples)
                        usage->samples[region.sample - 1] = 1;
            }
        });
    }
    // What goes is exchanged for an empty slot made beforehand and freed after the hold.
    if (!keepInstruments)
        for (int i = 0; i < kInstruments && i < instruments.count(); ++i) {
            if (usage->instruments[i]) continue;
            auto blank = std::make_unique<PelornInstrument>();
            blank->index = i;
            blank->clear();
            hold([&] { instruments[i].exchange(*blank); });
        }
    PelornSample gone;
    const int samples = std::min<int>(kSamples, instruments.sampleCount());
    for (int first = 0; first < samples; first += 100) {
        std::vector<int> held;
        hold([&] {
            for (int i = first; i < samples && i < first + 100; ++i) {
                const PelornSample& sample = instruments.samples()[i];
                if (!usage->samples[i] && (!sample.isEmpty() || !sample.data.data.empty())) held.push_back(i);
            }
        });
        for (int i : held) {
            hold([&] { gone = std::move(instruments.samples()[i]); });
            gone.reset();
        }
    }
}

static bool isDigitEffect(char type)
{
    return type >= '0' && type <= '9';
}

static void clearEffect(PelornSubrow& cell)
{
    cell.type = '.';
    std::memcpy(cell.parameter, "00", 3);
}

static void clearInstrument(PelornSubrow& cell)
{
    cell.instrument.number = 0;
    cell.instrument.code[0] = cell.instrument.code[1] = 0;
}

void PelornModule::stripMIDIEffects()
{
    for (PelornPattern& p : patterns) {
        forEachFilledRow(p, [](PelornRow& row) {
            PelornSubrow& cell = row;
            if (cell.instrument.number != 0 && cell.pitch < 0) cell.pitch = 125;
            if (isDigitEffect(cell.type)) clearEffect(cell);
        });
        p.tracks.compact();
    }
}

// S0x, S1x, S2x, S6x, S9x, SEx and SFx have no meaning here; a parameter that is not two hex
// digits counts as 00.
static bool isObsoleteS(const PelornSubrow& cell)
{
    const int hi = HexValues[uint8_t(cell.parameter[0])];
    const int lo = HexValues[uint8_t(cell.parameter[1])];
    const int command = hi < 0 || lo < 0 ? 0 : hi;
    // SEx, the pattern delay, stays: the song's timeline plays it.
    return command == 0x0 || command == 0x1 || command == 0x2 || command == 0x6 || command == 0x9 ||
           command == 0xF;
}

// A tracker's T: 20-FF set the tempo, 0x slides it down and 1x up by x each tick after the
// row's first, T00 slides as the track's last slide did. The song's tempo command takes a
// slide as "-x" or "+x". `last` keeps the track's last slide ("" before any).
static void tempoCommand(PelornSubrow& cell, char (&last)[2])
{
    cell.type = '@';
    const int hi = HexValues[uint8_t(cell.parameter[0])];
    const int lo = HexValues[uint8_t(cell.parameter[1])];
    if (hi == 0 && lo == 0 && last[0]) {
        std::memcpy(cell.parameter, last, 2);
        return;
    }
    if (hi == 0 && lo > 0) cell.parameter[0] = '-';
    if (hi == 1) cell.parameter[0] = '+';
    if (cell.parameter[0] == '-' || cell.parameter[0] == '+') std::memcpy(last, cell.parameter, 2);
}

// A tracker's global volume commands: V sets and W slides, W00 as the track's last slide did.
// `last` keeps the track's last slide ("" before any).
static void globalCommand(PelornSubrow& cell, char (&last)[2])
{
    if (cell.type == 'V') {
        cell.type = kGlobalVolumeEffect;
        return;
    }
    cell.type = kGlobalSlideEffect;
    const int hi = HexValues[uint8_t(cell.parameter[0])];
    const int lo = HexValues[uint8_t(cell.parameter[1])];
    if (hi == 0 && lo == 0) {
        if (last[0]) std::memcpy(cell.parameter, last, 2);
    } else if (hi >= 0 && lo >= 0) {
        std::memcpy(last, cell.parameter, 2);
    }
}

void PelornModule::stripObsoleteEffects()
{
    for (PelornPattern& p : patterns) {
        const int length = p.length();
        for (int ch = 0; ch < kChannels; ch++) {
            PelornTrack* t = p.tracks.get(ch);
            if (!t) continue;
            int remembered = 0;
            char slide[2] = {}, globalSlide[2] = {};
            for (int r = 0; r < length; r++) {
                PelornRow* row = cellOf(*t, r);
                if (!row || row->isEmpty()) continue;
                PelornSubrow& cell = *row;
                const int n = cell.instrument.number;
                if (n != 0 && cell.pitch < 0) {
                    cell.pitch = int16_t(n == remembered ? 125 : 127);
                    clearInstrument(cell);
                    remembered = 0;
                } else if (n != 0) {
                    remembered = n;
                }
                if (cell.type == 'T')
                    tempoCommand(cell, slide);
                else if (cell.type == 'V' || cell.type == 'W')
                    globalCommand(cell, globalSlide);
                else if (cell.type == 'S' && isObsoleteS(cell))
                    clearEffect(cell);
            }
        }
        p.tracks.compact();
    }
}

double PelornModule::getDataSize() const
{
    double size = 0;
    for (const PelornPattern& p : patterns)
        forEachFilledRow(p, [&](const PelornRow& row) {
            size += row.entropy(0);
            if (row.carriesExtras()) forEachExtra(row, [&](const PelornSubrow& s) { size += s.entropy(0); });
        });
    return size;
}

} // namespace Qx
