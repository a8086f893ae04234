// The project document: the `module` element and what lies inside it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "base/IPlugin.h"
#include "base/MemoryFile.h"
#include "model/ElementIO.h"
#include "model/ISubrowCount.h"
#include "model/PelornModule.h"
#include "model/SongAccess.h"
#include "model/ProjectArchive.h"
#include "model/XMLTag.h"

namespace Qx {

namespace {

const char* const kReverbNames[] = {"Off",        "Cathedral", "Interstellar", "Large Room",
                                    "Small Room", "Ambience",  "FDN Default"};
constexpr int kReverbNameCount = 7;
constexpr size_t kMaxAnnotations = 64 * 256;

int reverbTypeFromText(const char* text)
{
    for (int i = 0; i < kReverbNameCount; i++)
        if (std::strcmp(text, kReverbNames[i]) == 0) return i;
    return 0;
}

void putClose(FILE* file, const char* name)
{
    putXMLTag(file, XMLTag(name, XMLTag::Close), true, true);
}

} // namespace

// ---- writing ------------------------------------------------------------------------------------

static void savePattern(FILE* file, const PelornPattern& p, const PelornModule::PatternDefaults& d)
{
    XMLTag tag("pattern", XMLTag::Open);
    tag.add("index", p.index);
    if (!p.label.empty()) tag.add("label", p.label);
    if (p.majorStep != d.majorStep) tag.add("majorStep", p.majorStep);
    if (p.minorStep != d.minorStep) tag.add("minorStep", p.minorStep);
    if (p.anacrusis != 0) tag.add("anacrusis", p.anacrusis);
    if (!(p.key == Music::Key::None)) tag.add("key", p.key.text());
    if (p.length() != d.rows) tag.add("length", p.length());
    putXMLTag(file, tag, true, true);
    for (const Annotation& a : p.annotations)
        a.save(file);
    if (p.formula.has(0)) p.formula.save(file);
    for (int ch = 0; ch < PelornModule::kChannels; ch++) {
        const PelornTrack* t = p.tracks.get(ch);
        if (t && t->rows() > 0 && t->hasContent()) t->save(file);
    }
    putClose(file, "pattern");
}

void PelornModule::save(FILE* file, const char* archive, SAVE_MODE mode)
{
    songVersion = IPlugin::getVersion();
    XMLTag tag("module", XMLTag::Open);
    tag.add("version", songVersion, "%f");
    tag.add("edition", 0);
    tag.add("tempo", tempo, "%f");
    tag.add(trackerSpeed ? "speed" : "resolution", int(speed + 0.1));
    if (reverbType > 0 && reverbType < kReverbNameCount) {
        tag.add("reverbType", kReverbNames[reverbType]);
        tag.add("reverbAmount", reverbAmount);
    } else if (reverbType != 0) {
        // Only the old packed attribute gives types without a name; they go back in that form
        // (amount in steps of 17), since a "reverbType" that is no name reads as no reverb.
        const int type = reverbType < 0 ? 0 : reverbType > 15 ? 15 : reverbType;
        const int steps = reverbAmount <= 0 ? 0 : reverbAmount >= 255 ? 15 : (reverbAmount + 8) / 17;
        tag.add("reverb", type << 4 | steps);
    }
    tag.add("midiIn", midiIn);
    tag.add("rowsPerQuarter", rowsPerQuarter);
    if (level != 96) tag.add("level", level);
    if (gain != 1.0f) tag.add("gain", double(gain), "%f");
    if (!compressor) tag.add("compressor", 0);
    if (panLaw != 0) tag.add("panLaw", int(panLaw));
    if (offsetInFrames) tag.add("offsetInFrames", 1);
    if (offsetPastEnd != 0) tag.add("offsetPastEnd", int(offsetPastEnd));
    if (ticksInFrames) tag.add("ticksInFrames", 1);
    if (delayFineSlidesOnce) tag.add("delayFineSlidesOnce", 1);
    if (globalVolume != 128) tag.add("globalVolume", int(globalVolume));
    if (globalRange != 128) tag.add("globalRange", int(globalRange));
    putXMLTag(file, tag, true, true);

    // Sound data go into the archive when one is given; the engine's save adds them itself
    // after the song lock is released.
    if (mode == SAVE_EMBEDDED) {
        const PelornSample* samples = instruments.samples();
        for (int s = 0; s < kSamples && s < instruments.sampleCount(); s++)
            if (!samples[s].isEmpty()) samples[s].save(s, file, archive, archive != nullptr);
    } else if (mode == SAVE_NORMAL && archive) {
        ProjectArchive::addSoundData(*this, archive, mode);
    }

    if (mode == SAVE_BUNDLE) {
        auto usage = std::make_unique<Usage>();
        std::memset(usage.get(), 0, sizeof(Usage));
        getUsage(*usage, false);
        for (int slot = 0; slot < kInstrumentSlots; slot++)
            if (usage->instruments[slot]) {
                instruments.at(slot).save(slot, file, mode);
                // A bundle stands on its own: it carries the sounds of what it plays.
                instruments.saveSamples(slot, file, archive);
            }
    } else {
        for (int slot = 0; slot < kInstrumentSlots; slot++) {
            const PelornInstrument& in = instruments.at(slot);
            if (!in.isEmpty()) in.save(slot, file, mode);
        }
    }

    for (const Channel& c : channels)
        c.save(file);

    bool orderUsed = !order.isEmpty();
    if (orderUsed) {
        putXMLTag(file, XMLTag("order", XMLTag::Open), true, true);
        for (const PelornOrderEntry& e : order.entries)
            if (e.used()) e.save(file);
        putClose(file, "order");
    }

    char defaultName[64];
    std::snprintf(defaultName, sizeof defaultName, "Output Bus %lld", bus.index + 1LL);
    if (std::strcmp(bus.name, defaultName) != 0 || bus.type != 2) {
        bus.name[13] = 0;
        putXMLTag(file, XMLTag("outputs", XMLTag::Open), true, true);
        XMLTag b("bus", XMLTag::Empty);
        b.add("index", bus.index);
        b.add("name", bus.name);
        b.add("type", bus.type);
        putXMLTag(file, b, true, true);
        putClose(file, "outputs");
    }

    formula.save(file);

    // The writer leaves out what equals the defaults of the song's own rows per quarter, which the
    // reader restores from the document; the process-wide defaults may belong to another song.
    const PatternDefaults defaults = patternDefaults(rowsPerQuarter);
    for (const PelornPattern& p : patterns)
        if (!isBlank(p, defaults)) savePattern(file, p, defaults);

    putClose(file, "module");
}

// ---- reading ------------------------------------------------------------------------------------

void applyVersionFixes(PelornInstrument& in, double version)
{
    if (version < 0.935) {
        for (auto& e : in.envelopes)
            e.carry = 0;
    } else if (version < 1.705) {
        // The filter envelope's scale was doubled in between.
        auto& filter = in.envelopes[3];
        for (auto& node : filter.nodes) {
            node.value = uint16_t(node.value * 0.5 + 0.5);
            node.value2 = uint16_t(node.value2 * 0.5 + 0.5);
        }
        filter.computeSlopes();
    }
}

// True when the instrument was stored in the song (a single-sample instrument of a song slot).
// In a document that carries its samples embedded, every instrument of a song slot is the song's
// own (an imported module's keeps its number, whatever library code its label matches).
static bool readInstrument(PelornModule& song, CMemoryFile& file, XMLTag& tag, PelornInstrument& scratch,
                           std::map<int16_t, int16_t>& instrumentMap, bool embedded)
{
    scratch.index = 0;
    scratch.clear();
    scratch.load(file, &tag);
    const int stored = scratch.index;
    const bool ownSlot =
        stored >= 0 && stored < PelornModule::kInstruments && stored < song.instruments.count();
    if (embedded && ownSlot && !scratch.isSingleSample()) {
        song.instruments[stored] = scratch;
        // Assignment leaves out a label that is only the slot's number.
        std::memcpy(song.instruments[stored].label, scratch.label, sizeof scratch.label);
        return true;
    }
    int found = song.instruments.find(scratch.label);
    if (found < 0 && (std::strcmp(scratch.label, "Dr") == 0 || std::strcmp(scratch.label, "D1") == 0 ||
                      std::strcmp(scratch.label, "DR") == 0))
        found = song.instruments.find("DR");
    if (found != stored && stored >= INT16_MIN && stored <= INT16_MAX)
        instrumentMap.emplace(int16_t(stored), int16_t(found));
    if (!scratch.isSingleSample()) return false;
    scratch.category = "User Samples";
    applyVersionFixes(scratch, song.songVersion);
    if (stored < 0 || stored >= PelornModule::kInstruments || stored >= song.instruments.count())
        return false;
    song.instruments[stored] = scratch;
    return true;
}

// A sample element of an embedded project or a bundle, with its data from the archive's numbered
// entry. Without an archive the element is skipped as before: there is nothing to load it from.
static bool readSample(PelornModule& song, CMemoryFile& file, CMemoryFile& archive, XMLTag& tag,
                       bool intoSong)
{
    if (!archive.data || archive.size == 0 || !intoSong) return true;
    int index = -1;
    tag.getValue("index", &index);
    auto sample = std::make_unique<PelornSample>();
    if (!sample->load(file, archive, &tag, false)) return false;
    if (index >= 0 && index < song.instruments.sampleCount())
        song.instruments.store(index, std::move(*sample));
    return true;
}

static void readChannel(PelornModule& song, CMemoryFile& file, XMLTag& tag,
                        const std::map<int16_t, int16_t>& instrumentMap)
{
    Channel scratch;
    scratch.load(file, &tag);
    for (const auto& [stored, current] : instrumentMap) {
        if (stored + 1 == scratch.instrument && current != -1) {
            scratch.instrument = current + 1;
            break;
        }
    }
    if (scratch.index >= 0 && scratch.index < PelornModule::kChannels) song.channels[scratch.index] = scratch;
}

bool PelornModule::readOrder(CMemoryFile& file, XMLTag& tag)
{
    order.reset();
    if (tag.kind == XMLTag::Empty) return true;
    XMLTag t;
    while (Element::next(file, t)) {
        if (Element::closes(t, "order")) {
            order.updateLength();
            return true;
        }
        if (!Element::opens(t, "entry")) continue;
        int index = 0, pattern = -1;
        t.getValue("index", &index);
        t.getValue("pattern", &pattern);
        // An entry past the list, or a layer naming no pattern, is dropped.
        if (index < 0 || index >= PelornOrder::kEntries) continue;
        PelornOrderEntry& e = order.entries[index];
        e.reset();
        e.layer[0] = pattern >= 0 && pattern < kPatterns ? pattern : -1;
    }
    order.updateLength();
    return false;
}

bool PelornModule::readOutputs(CMemoryFile& file, XMLTag& tag)
{
    bus.reset();
    if (tag.kind == XMLTag::Empty) return true;
    XMLTag t;
    while (Element::next(file, t)) {
        if (Element::closes(t, "outputs")) return true;
        if (!Element::opens(t, "bus")) continue;
        Bus scratch;
        scratch.index = 0;
        t.getValue("index", &scratch.index);
        scratch.type = 2;
        std::snprintf(scratch.name, sizeof scratch.name, "Output Bus %lld", scratch.index + 1LL);
        t.getValue("name", scratch.name, sizeof scratch.name);
        t.getValue("type", &scratch.type);
        if (scratch.type >= 3 && scratch.type <= 8) scratch.type = 2;
        if (scratch.index == 0) bus = scratch;
    }
    return false;
}

// Corners outside the 64 channels name no channel record; such an annotation is dropped.
// Groups from the polyphonies read. A master whose group reaches past the last channel keeps
// the polyphony it was stored with (when it is one a song can hold): the live table, one record
// longer, plays more of it.
static void rebuildGroups(PelornModule& song)
{
    int stored[PelornModule::kChannels];
    for (int c = 0; c < PelornModule::kChannels; c++)
        stored[c] = song.channels[c].polyphony;
    song.normaliseGroups();
    for (int c = 0; c < PelornModule::kChannels; c++) {
        Channel& record = song.channels[c];
        const bool pastTheEnd = int64_t(c) + stored[c] > PelornModule::kChannels;
        if (record.master == c && pastTheEnd && stored[c] <= PelornModule::kChannels)
            record.polyphony = stored[c];
    }
}

static bool annotationInRange(const Annotation& a)
{
    return a.start.channel >= 0 && a.start.channel < 64 && a.end.channel >= 0 && a.end.channel < 64;
}

bool PelornModule::readPattern(CMemoryFile& file, XMLTag& tag,
                               const std::map<int16_t, int16_t>& instrumentMap)
{
    auto scratch = std::make_unique<PelornPattern>();
    scratch->clear(DEFAULT_ROWS);
    int index = 0;
    tag.getValue("index", &index);
    scratch->index = index;
    tag.getValue("majorStep", &scratch->majorStep);
    tag.getValue("minorStep", &scratch->minorStep);
    tag.getValue("anacrusis", &scratch->anacrusis);
    char text[64];
    if (tag.getValue("label", text, sizeof text)) scratch->label = text;
    if (tag.getValue("key", text, sizeof text)) scratch->key = Music::Key::fromText(text);
    int length = 0;
    if (tag.getValue("length", &length)) scratch->setLength(clampRows(length));

    bool ended = tag.kind == XMLTag::Empty;
    if (!ended) {
        XMLTag t;
        auto track = std::make_unique<PelornTrack>();
        while (Element::next(file, t)) {
            if (Element::closes(t, "pattern")) {
                ended = true;
                break;
            }
            if (!Element::opens(t)) continue;
            if (std::strcmp(t.name, "annotation") == 0) {
                Annotation a;
                const bool whole = a.load(&t);
                // Adding inside a region edits that region, so a document written by this program
                // holds at most one annotation per cell; more can only come from a damaged one.
                const bool room = scratch->annotations.size() < kMaxAnnotations ||
                                  scratch->annotations.find(a.start) != scratch->annotations.end();
                if (whole && annotationInRange(a) && room) scratch->annotations.add(a);
            } else if (std::strcmp(t.name, "formula") == 0) {
                scratch->formula.load(file, &t);
            } else if (std::strcmp(t.name, "track") == 0) {
                track->channel = -1;
                track->cells.eraseFrom(0);
                track->envelope.clear();
                track->setRows(scratch->length());
                track->load(file, &t);
                // The envelope travels with the cells: the document holds nothing else of it.
                if (track->channel >= 0 && track->channel < kChannels) {
                    PelornTrack& target = scratch->tracks[track->channel];
                    target.copyFrom(*track);
                    // A track always spans its pattern, whatever length its element gave.
                    target.setRows(scratch->length());
                }
            }
        }
    }

    bool changed = false;
    for (Annotation& a : scratch->annotations)
        changed |= a.check(channels);
    if (changed) scratch->annotations.setChanged(1);
    // A stored number whose instrument was not found keeps its number rather than losing it.
    std::map<short, short> usable;
    for (const auto& [stored, current] : instrumentMap)
        if (current != -1) usable.emplace(stored, current);
    scratch->remapInstruments(usable);
    if (index >= 0 && index < kPatterns) patterns[index] = *scratch;
    return ended;
}

int PelornModule::load(CMemoryFile& file, CMemoryFile& second, XMLTag* tag)
{
    if (!tag) return 0;
    // Pattern defaults follow the document's rows per quarter, as the writer's did.
    int rows = 4;
    tag->getValue("rowsPerQuarter", &rows);
    clear(120.0, 6.0, rows);
    tag->getValue("version", &songVersion);
    tag->getValue("edition", &edition);
    tag->getValue("midiIn", &midiIn);
    tag->getValue("rowsPerQuarter", &rowsPerQuarter);
    tag->getValue("tempo", &tempo);
    tag->getValue("level", &level);
    tag->getValue("gain", &gain);
    if (const char* on = tag->find("compressor")) compressor = std::atoi(on) != 0;
    if (const char* frames = tag->find("offsetInFrames")) offsetInFrames = std::atoi(frames) != 0;
    if (const char* end = tag->find("offsetPastEnd"))
        offsetPastEnd = uint8_t(std::clamp(std::atoi(end), 0, 3));
    if (const char* whole = tag->find("ticksInFrames")) ticksInFrames = std::atoi(whole) != 0;
    if (const char* once = tag->find("delayFineSlidesOnce")) delayFineSlidesOnce = std::atoi(once) != 0;
    if (const char* law = tag->find("panLaw")) panLaw = uint8_t(std::clamp(std::atoi(law), 0, 4));
    if (const char* range = tag->find("globalRange"))
        globalRange = uint8_t(std::clamp(std::atoi(range), 1, 255));
    if (const char* volume = tag->find("globalVolume"))
        globalVolume = uint8_t(std::clamp(std::atoi(volume), 0, int(globalRange)));

    if (const char* packed = tag->find("reverb")) {
        const int v = std::atoi(packed);
        reverbType = (v >> 4) & 15;
        reverbAmount = (v & 15) * 17;
    } else {
        if (const char* name = tag->find("reverbType")) reverbType = reverbTypeFromText(name);
        tag->getValue("reverbAmount", &reverbAmount);
    }

    if (const char* resolution = tag->find("resolution")) {
        trackerSpeed = 0;
        if (std::atoi(resolution) != 0) speed = std::atoi(resolution);
    }
    if (const char* tracker = tag->find("speed")) {
        trackerSpeed = 1;
        if (std::atoi(tracker) != 0) speed = std::atoi(tracker);
    }
    songSpeedSubrows().setSpeed(speed);

    if (tag->kind == XMLTag::Empty) return 2;

    XMLTag::DocumentVersion colours(songVersion);
    std::map<int16_t, int16_t> instrumentMap;
    auto scratchInstrument = std::make_unique<PelornInstrument>();
    // The document stores no masters: groups are rebuilt from the polyphonies read, before any
    // annotation is widened to them.
    bool groupsRead = true;
    // Samples written after an instrument that the song does not keep (a library instrument in a
    // bundle) are numbered in that instrument's set, not in the song's.
    bool samplesOfSong = true;
    bool instrumentsMet = false, embedded = false;
    bool ended = false;
    XMLTag t;
    while (!ended && Element::next(file, t)) {
        ended = Element::closes(t, "module");
        if (ended) break;
        if (!Element::opens(t)) continue;
        if (std::strcmp(t.name, "instrument") == 0) {
            instrumentsMet = true;
            samplesOfSong = readInstrument(*this, file, t, *scratchInstrument, instrumentMap, embedded);
        } else if (std::strcmp(t.name, "sample") == 0) {
            // An embedded project writes its samples before every instrument; a bundle after each.
            if (!instrumentsMet) embedded = true;
            if (!readSample(*this, file, second, t, samplesOfSong)) break;
        } else if (std::strcmp(t.name, "channel") == 0) {
            readChannel(*this, file, t, instrumentMap);
            groupsRead = false;
        } else if (std::strcmp(t.name, "pattern") == 0) {
            if (!groupsRead) rebuildGroups(*this);
            groupsRead = true;
            readPattern(file, t, instrumentMap);
        } else if (std::strcmp(t.name, "order") == 0) {
            readOrder(file, t);
        } else if (std::strcmp(t.name, "outputs") == 0) {
            readOutputs(file, t);
        } else if (std::strcmp(t.name, "formula") == 0) {
            formula.load(file, &t);
        }
    }
    if (!groupsRead) rebuildGroups(*this);
    return ended ? 2 : 0;
}

} // namespace Qx
