// The `instrument` element of songs, instrument archives and library archives: its reader and
// writer, with the synthesiser patch that an instrument on the internal synthesiser carries.
#include "instruments/PelornInstrument.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/MemoryFile.h"
#include "base/SharedObject.h"
#include "dsp/V2Params.h"
#include "model/ElementIO.h"
#include "model/PelornModule.h"
#include "model/XMLTag.h"

namespace Qx {

namespace {

// Colours of songs before 1.003 may be indexes into this palette.
constexpr uint32_t kOldPalette[5] = {0xFFFFFFFFu, 0xFF8080FFu, 0x80FF80FFu, 0xFFFF80FFu, 0x91A5FFFFu};
constexpr double kPaletteVersion = 1.003;
constexpr int kOwnInstruments = 99; // slots 0..98 are the song's own

// A decimal integer attribute, limited to the int range; text that is no number reads as 0.
bool integer(const XMLTag& tag, const char* name, int& out)
{
    // A missing attribute leaves `out` untouched, so the default the caller put there survives and
    // the answer can be ignored.
    const char* v = tag.find(name);
    if (!v) return false;
    const long long n = std::strtoll(v, nullptr, 10);
    // strtoll stops at the long long limits by itself, so this test still catches numbers too long
    // for it: "3000000000" becomes 2147483647, and so does a positive number of thirty digits.
    out = n < INT_MIN ? INT_MIN : n > INT_MAX ? INT_MAX : int(n);
    return true;
}

// Any number but 0 stores 1, so "2" and "-1" both read as set. Without the attribute the field
// keeps its value.
void flag(const XMLTag& tag, const char* name, uint8_t& out)
{
    int v;
    if (integer(tag, name, v)) out = v != 0;
}

// Keeps the low eight bits rather than limiting the value: 256 stores 0 and -1 stores 255. Without
// the attribute the field keeps its value.
void byte(const XMLTag& tag, const char* name, uint8_t& out)
{
    int v;
    if (integer(tag, name, v)) out = uint8_t(v);
}

// The index of a patch group element: -1 without attributes, without "index" or outside 0..count-1.
int groupIndex(const XMLTag& tag, int count)
{
    int i;
    if (tag.count == 0 || !integer(tag, "index", i)) return -1;
    return i >= 0 && i < count ? i : -1;
}

// Reads the children of an open element up to its own close tag, handing each start tag to
// `child`, which answers false when the data ended inside it. False when the data end first.
template <class Child> bool readChildren(CMemoryFile& file, const XMLTag& parent, Child child)
{
    // An empty element has no close tag. Without this test the loop would run on through the
    // elements after the parent, looking for a close tag that belongs to none of them.
    if (parent.kind != XMLTag::Open) return true;
    XMLTag t;
    while (Element::next(file, t)) {
        // Only the parent's name is matched and no depth is kept. What `child` leaves unread comes
        // through this loop as well: nested start tags are handed over as if they were the
        // parent's own, and their close tags are passed over.
        if (Element::closes(t, parent.name)) return true;
        if (Element::opens(t) && !child(t)) return false;
    }
    return false;
}

// ---- the synthesiser patch ----------------------------------------------------------------------

using V2::DistortionParams;
using V2::EnvelopeParams;
using V2::FilterParams;
using V2::LFOParams;
using V2::OscillatorParams;

// Offsets into the flat parameter array of a patch, each group starting where the one before ends.
// Three oscillators of 6 values fill 2..19, two filters of 3 fill 20..25, two envelopes of 6 fill
// 32..43 and two LFOs of 7 fill 44..57. The channel part runs from 59 to the last compressor value
// at 87. Reader and writer both rely on these places.
constexpr int kOsc = 2, kFilter = 20, kRouting = 26, kBalance = 27, kDistortion = 28, kEnv = 32, kLfo = 44,
              kSync = 58, kChannel = 59, kChannelDistortion = 68, kDelay = 72, kCompressor = 79;
// Used in both directions: the reader starts from these values and the writer leaves out
// attributes that equal them. Changing one changes what existing files without that attribute
// mean.
constexpr float kDelayReset[7] = {64, 64, 0, 0, 0, 0, 64};
constexpr float kCompressorReset[9] = {0, 0, 0, 0, 64, 1, 0, 0, 64};
// The position of a name is the position of its parameter within the group, so the order here must
// follow the patch layout and the reset table.
constexpr const char* kDelayNames[7] = {"amount",  "feedback", "time0",   "time1",
                                        "modrate", "modepth",  "modphase"};
constexpr const char* kCompressorNames[9] = {"type",  "stereo", "autogain", "lookahead", "threshold",
                                             "ratio", "attack", "release",  "gain"};
constexpr const char* kChannelNames[9] = {"volume", "auxarcv", "auxbrcv", "auxasnd",  "auxbsnd",
                                          "aux1",   "aux2",    "routing", "bassboost"};

// Attributes read into consecutive parameters from `first`.
void readValues(const XMLTag& tag, const char* const* names, int count, float* first)
{
    // The values must hold their defaults before this call, since an attribute that is left out
    // changes nothing.
    for (int i = 0; i < count; i++)
        tag.getValue(names[i], &first[i]);
}

// Looks up the "type" attribute in a table of names and gives its position as a float, the form in
// which patch parameters are kept. A name outside the table gives `fallback`.
float modeOf(const XMLTag& tag, const char* const* names, int count, int fallback)
{
    const int m = V2::findName(names, count, tag.find("type"));
    return float(m < 0 ? fallback : m);
}

// Resets parameters 0..58 first, then lays the attributes and child elements over them. Without
// the reset, whatever the file leaves out would keep the sound of the patch loaded before.
bool readVoice(CMemoryFile& file, const XMLTag& tag, float* p)
{
    p[0] = p[1] = 64;
    for (int i = 0; i < 3; i++)
        V2::store(OscillatorParams(), p + kOsc + 6 * i);
    for (int i = 0; i < 2; i++)
        V2::store(FilterParams(), p + kFilter + 3 * i);
    p[kRouting] = 0;
    p[kBalance] = 64;
    V2::store(DistortionParams(), p + kDistortion);
    for (int i = 0; i < 2; i++) {
        V2::store(EnvelopeParams(), p + kEnv + 6 * i);
        V2::store(LFOParams(), p + kLfo + 7 * i);
    }
    p[kSync] = 0;
    tag.getValue("panning", &p[0]);
    tag.getValue("transpose", &p[1]);
    tag.getValue("filtering", &p[kRouting]);
    tag.getValue("filterbalance", &p[kBalance]);
    tag.getValue("sync", &p[kSync]);
    return readChildren(file, tag, [&](const XMLTag& c) {
        if (std::strcmp(c.name, "osc") == 0) {
            const int i = groupIndex(c, 3);
            // An index out of range skips the one element and reading goes on; answering false
            // here would be taken for the end of the data and fail the whole instrument.
            if (i < 0) return true;
            // Each group starts from its default values rather than from the patch, so a second
            // element with the same index replaces the first one whole instead of merging with it.
            OscillatorParams g;
            g.mode = modeOf(c, V2::szOscillatorMode, V2::kOscillatorModes, 0);
            c.getValue("ring", &g.ring);
            c.getValue("pitch", &g.transpose);
            c.getValue("detune", &g.detune);
            c.getValue("width", &g.width);
            c.getValue("gain", &g.gain);
            // With i = 2 this writes from 2 + 12 = 14, so the third oscillator ends at 19, just
            // before the first filter.
            V2::store(g, p + kOsc + 6 * i);
        } else if (std::strcmp(c.name, "filter") == 0) {
            const int i = groupIndex(c, 2);
            if (i < 0) return true;
            FilterParams g;
            g.mode = modeOf(c, V2::szFilterMode, V2::kFilterModes, 0);
            c.getValue("cutoff", &g.cutoff);
            c.getValue("resonance", &g.resonance);
            V2::store(g, p + kFilter + 3 * i);
        } else if (std::strcmp(c.name, "distortion") == 0) {
            DistortionParams g;
            g.load(c);
            V2::store(g, p + kDistortion);
        } else if (std::strcmp(c.name, "envelope") == 0) {
            const int i = groupIndex(c, 2);
            if (i < 0) return true;
            EnvelopeParams g;
            c.getValue("attack", &g.attack);
            c.getValue("decay", &g.decay);
            c.getValue("sustain", &g.sustain);
            c.getValue("sustainrate", &g.sustainrate);
            c.getValue("release", &g.release);
            c.getValue("gain", &g.gain);
            V2::store(g, p + kEnv + 6 * i);
        } else if (std::strcmp(c.name, "lfo") == 0) {
            const int i = groupIndex(c, 2);
            if (i < 0) return true;
            LFOParams g;
            g.mode = modeOf(c, V2::szLFOMode, V2::kLFOModes, 3);
            c.getValue("sync", &g.sync);
            c.getValue("oneshot", &g.oneshot);
            c.getValue("rate", &g.rate);
            c.getValue("phase", &g.phase);
            c.getValue("polarity", &g.polarity);
            c.getValue("gain", &g.gain);
            V2::store(g, p + kLfo + 7 * i);
        }
        return true;
    });
}

// Does for parameters 59..87 what readVoice() does for the voice: reset the part, then apply the
// attributes and the child elements.
bool readChannel(CMemoryFile& file, const XMLTag& tag, float* p)
{
    p[kChannel] = 32;
    for (int i = kChannel + 1; i < kChannelDistortion; i++)
        p[i] = 0;
    V2::store(DistortionParams(), p + kChannelDistortion);
    std::memcpy(p + kDelay, kDelayReset, sizeof kDelayReset);
    std::memcpy(p + kCompressor, kCompressorReset, sizeof kCompressorReset);
    readValues(tag, kChannelNames, 9, p + kChannel);
    return readChildren(file, tag, [&](const XMLTag& c) {
        if (std::strcmp(c.name, "distortion") == 0) {
            DistortionParams g;
            g.load(c);
            V2::store(g, p + kChannelDistortion);
        } else if (std::strcmp(c.name, "delay") == 0) {
            // Reset again although the channel has just been reset, so that a repeated delay
            // element does not inherit from the one before it. The compressor below does the same.
            std::memcpy(p + kDelay, kDelayReset, sizeof kDelayReset);
            readValues(c, kDelayNames, 7, p + kDelay);
        } else if (std::strcmp(c.name, "compressor") == 0) {
            std::memcpy(p + kCompressor, kCompressorReset, sizeof kCompressorReset);
            readValues(c, kCompressorNames, 9, p + kCompressor);
        }
        return true;
    });
}

bool readMods(CMemoryFile& file, const XMLTag& tag, V2::Patch& patch)
{
    // The whole table is cleared, not just the count, so no entry of an earlier patch remains
    // beyond the new ones.
    for (auto& m : patch.modulations)
        m = {};
    patch.count = 0;
    return readChildren(file, tag, [&](const XMLTag& c) {
        if (std::strcmp(c.name, "mod") != 0) return true;
        const int source = V2::findName(V2::szModSource, V2::kModSources, c.find("source"));
        int amount;
        // An entry with an unknown source, or without a destination or amount, is dropped without
        // using up a place, so the stored entries stay consecutive.
        if (source < 0 || !c.find("destination") || !integer(c, "amount", amount)) return true;
        // Entries beyond the table's size are passed over, but reading goes on to the close tag so
        // that the file stands behind the element afterwards.
        if (patch.count >= V2::kModulations) return true;
        const int destination = V2::findParam(c.find("destination"));
        // A destination name that is not found becomes parameter 0, unlike an unknown source,
        // which drops the entry. The amount keeps its low eight bits.
        patch.modulations[patch.count++] = {uint8_t(source), uint8_t(amount),
                                            uint8_t(destination < 0 ? 0 : destination)};
        return true;
    });
}

// A `synth` element: the working patch of its index, when a synthesiser is attached. It ends at
// its own close tag or at a close `preset` tag.
bool readSynth(CMemoryFile& file, const XMLTag& tag)
{
    V2::Patch* patches = SharedObject::synthPatches();
    const int slot = groupIndex(tag, V2::kPrograms);
    // Without a synthesiser or a valid index this is null. The loop below then still reads up to
    // the close tag but stores nothing, so that the elements after this one are found.
    V2::Patch* patch = patches && slot >= 0 ? &patches[slot] : nullptr;
    if (tag.kind != XMLTag::Open) return true;
    XMLTag t;
    while (Element::next(file, t)) {
        if (Element::closes(t, "synth") || Element::closes(t, "preset")) return true;
        if (!patch || !Element::opens(t)) continue;
        bool whole = true;
        // Each of the three readers resets only its own part of the patch, so a part that the
        // element lacks keeps what the patch held.
        if (std::strcmp(t.name, "voice") == 0)
            whole = readVoice(file, t, patch->params);
        else if (std::strcmp(t.name, "channel") == 0)
            whole = readChannel(file, t, patch->params);
        else if (std::strcmp(t.name, "mods") == 0)
            whole = readMods(file, t, *patch);
        if (!whole) return false;
    }
    return false;
}

// Adds a whole-number patch value unless it equals `unless` (and it is not always written).
void putParam(XMLTag& tag, const char* name, float value, int unless, bool always = false)
{
    // The comparison is made on the whole number that would be written, not on the float, so a
    // value that comes out as its default is left out as well.
    const int v = V2::whole(value);
    if (always || v != unless) tag.add(name, v);
}

void put(FILE* file, const XMLTag& tag)
{
    putXMLTag(file, tag, true, true);
}

void putClose(FILE* file, const char* name)
{
    putXMLTag(file, XMLTag(name, XMLTag::Close), true, true);
}

// Writes the nesting that readSynth() expects: oscillators, filters, envelopes and LFOs inside the
// voice, delay and compressor inside the channel, and the modulations after both.
void writeSynth(FILE* file, int program, const V2::Patch& patch)
{
    const float* p = patch.params;
    std::fputc('\n', file);
    XMLTag synth("synth");
    synth.add("index", program);
    put(file, synth);

    XMLTag voice("voice");
    // The values left out here, 64, 64, 0, 64 and 0, are the ones readVoice() sets before it reads
    // the attributes. The two lists must change together.
    putParam(voice, "panning", p[0], 64);
    putParam(voice, "transpose", p[1], 64);
    putParam(voice, "filtering", p[kRouting], 0);
    putParam(voice, "filterbalance", p[kBalance], 64);
    putParam(voice, "sync", p[kSync], 0);
    put(file, voice);
    for (int i = 0; i < 3; i++)
        V2::of<OscillatorParams>(p + kOsc + 6 * i).save(file, i);
    for (int i = 0; i < 2; i++)
        V2::of<FilterParams>(p + kFilter + 3 * i).save(file, i);
    V2::of<DistortionParams>(p + kDistortion).save(file);
    for (int i = 0; i < 2; i++)
        V2::of<EnvelopeParams>(p + kEnv + 6 * i).save(file, i);
    for (int i = 0; i < 2; i++)
        V2::of<LFOParams>(p + kLfo + 7 * i).save(file, i);
    putClose(file, "voice");

    XMLTag channel("channel");
    putParam(channel, kChannelNames[0], p[kChannel], 128);
    for (int i = 1; i < 9; i++)
        putParam(channel, kChannelNames[i], p[kChannel + i], 0);
    put(file, channel);
    V2::of<DistortionParams>(p + kChannelDistortion).save(file);
    // Delay and compressor attributes left out read back as their reset values.
    XMLTag delay("delay", XMLTag::Empty);
    // The amount is written even at its reset value; the other six appear only when they differ.
    for (int i = 0; i < 7; i++)
        putParam(delay, kDelayNames[i], p[kDelay + i], int(kDelayReset[i]), i == 0);
    put(file, delay);
    XMLTag compressor("compressor", XMLTag::Empty);
    for (int i = 0; i < 9; i++) {
        // Type, threshold and ratio are written even at their reset values.
        const bool always = i == 0 || i == 4 || i == 5;
        putParam(compressor, kCompressorNames[i], p[kCompressor + i], int(kCompressorReset[i]), always);
    }
    put(file, compressor);
    putClose(file, "channel");

    // Entries naming a source or destination outside the tables (formulas can store any byte)
    // are left out rather than named past the tables' ends.
    const int count = patch.count < 0 ? 0 : patch.count > V2::kModulations ? V2::kModulations : patch.count;
    if (count > 0) {
        put(file, XMLTag("mods"));
        for (int i = 0; i < count; i++) {
            const V2::Modulation& m = patch.modulations[i];
            if (m.source >= V2::kModSources || m.destination >= V2::kStoredParams) continue;
            XMLTag mod("mod", XMLTag::Empty);
            mod.add("source", V2::szModSource[m.source]);
            mod.add("destination", V2::params[m.destination].name);
            mod.add("amount", int(m.amount));
            put(file, mod);
        }
        putClose(file, "mods");
    }
    putClose(file, "synth");
}

// Adds an integer attribute unless it holds its default.
void putUnless(XMLTag& tag, const char* name, int value, int unless)
{
    if (value != unless) tag.add(name, value);
}

// An element with its attributes and, when not empty, its envelope, then its close tag.
void writeSection(FILE* file, const XMLTag& tag, const PelornEnvelope& envelope)
{
    put(file, tag);
    if (!envelope.isEmpty()) envelope.save(file);
    putClose(file, tag.name);
}

} // namespace

// ---- reading ------------------------------------------------------------------------------------

bool PelornInstrument::readLayer(CMemoryFile& file, XMLTag& tag)
{
    Layer l;
    integer(tag, "sample", l.sample);
    integer(tag, "global", l.globalVolume);
    integer(tag, "fadeOut", l.fadeOut);
    byte(tag, "newNoteAction", l.newNoteAction);
    integer(tag, "cutoff", l.cutoff);
    integer(tag, "resonance", l.resonance);
    integer(tag, "cents", l.cents);
    // Limited to one octave either way, at 100 cents a semitone.
    l.cents = std::clamp(l.cents, -1200, 1200);
    if (tag.kind == XMLTag::Empty) return true;
    static constexpr int kOrder[] = {0, 2, 3};
    // Envelopes in a layer are told apart by position alone: the first goes to slot 0 (volume),
    // the second to 2 (pitch) and the third to 3 (filter). The writer therefore has to write all
    // three, even unused ones.
    size_t next = 0;
    const bool whole = readChildren(file, tag, [&](XMLTag& c) {
        if (std::strcmp(c.name, "envelope") != 0) return true;
        PelornEnvelope scratch;
        // A fourth or later envelope is read into the scratch object, which takes its contents out
        // of the file without touching the layer.
        return (next < std::size(kOrder) ? l.envelopes[kOrder[next++]] : scratch).load(file, &c);
    });
    // A layer is only kept for a sample number a set can hold, and one layer a sample.
    if (l.sample >= 1 && l.sample <= 2000 && layerOf(l.sample) < 0 && layers.size() < kMaxLayers)
        layers.push_back(l);
    // False when the data ended inside the element. That makes load() fail, even though the layer
    // may have been added already.
    return whole;
}

// Works from the attributes alone. A region that breaks a limit is dropped without an error, and
// the rest of the instrument loads on.
void PelornInstrument::readRegion(const XMLTag& tag)
{
    // The upper ends start at -1, below the lower ends, and the sample at 0. A region lacking
    // "keyHigh", "high" or "sample" so fails the test below and is dropped.
    int keys[2] = {0, -1}, velocities[2] = {0, -1}, number = 0;
    integer(tag, "keyLow", keys[0]);
    integer(tag, "keyHigh", keys[1]);
    integer(tag, "low", velocities[0]);
    integer(tag, "high", velocities[1]);
    integer(tag, "sample", number);
    // Kept only as a key map could hold it.
    if (keys[0] < 0 || keys[0] > keys[1] || keys[1] >= PelornKeyMap::kKeys || velocities[0] < 0 ||
        velocities[0] > velocities[1] || velocities[1] > 64 || number < 1 || number > 2000 ||
        extraRegions.size() >= kMaxRegions)
        return;
    // The narrow types rely on the test above, which holds velocities to 0..64 and the sample
    // number to 1..2000.
    extraRegions.push_back({uint8_t(keys[0]), uint8_t(keys[1]), uint8_t(velocities[0]),
                            uint8_t(velocities[1]), int16_t(number)});
}

// Clears the instrument, then reads its element up to the close tag. False means the data ended
// first; the fields read until then stay set, so a caller that must keep its old instrument loads
// into a scratch one, as loadRV() does.
bool PelornInstrument::load(CMemoryFile& file, XMLTag* tag)
{
    // The index comes first: the cleared key rows play sample index + 1.
    int stored = 0;
    integer(*tag, "index", stored);
    index = stored;
    clear();
    std::string text;
    if (tag->getValue("name", &text)) setName(text.c_str());
    if (tag->getValue("label", &text)) {
        // The label takes two characters and a terminator: "Pn2" becomes "Pn", and "A" becomes "A"
        // followed by two zeros.
        label[0] = text.size() > 0 ? text[0] : 0;
        label[1] = text.size() > 1 ? text[1] : 0;
        label[2] = 0;
    }
    tag->getValue("category", &category);
    if (const char* v = tag->find("colour")) {
        const long long raw = std::strtoll(v, nullptr, 10);
        ColourRGB c;
        // The version is that of the document being read, which the caller has to set beforehand.
        // In an old song "1" means the second palette entry, 0xFF8080FF; in a newer one the same
        // text is read as a colour value.
        if (XMLTag::documentVersion() < kPaletteVersion && raw >= 0 && raw <= 4)
            c = ColourRGB(kOldPalette[raw]);
        else
            tag->getValue("colour", &c);
        // The low byte is forced to 255, the value it has in all five palette entries, whatever
        // the file says.
        colour = c.value | 0xFFu;
    }
    // The short form that save() writes for a reference: everything beyond the attributes read so
    // far stays as clear() left it.
    if (tag->kind == XMLTag::Empty) return true;

    // Only an element named exactly "envelope" is the section's envelope.
    auto envelope = [&file](PelornEnvelope& e) {
        // Makes the callback that readChildren() needs for one section. It holds a pointer to the
        // envelope because it is used after this call has returned. Other child elements answer
        // true and are ignored.
        return [&file, target = &e](XMLTag& c) {
            return std::strcmp(c.name, "envelope") != 0 || target->load(file, &c);
        };
    };
    XMLTag t;
    while (Element::next(file, t)) {
        if (Element::closes(t, "instrument")) return true;
        if (!Element::opens(t)) continue;
        bool whole = true;
        if (std::strcmp(t.name, "general") == 0) {
            byte(t, "newNoteAction", newNoteAction);
            byte(t, "duplicateCheckType", duplicateCheck);
            byte(t, "duplicateAction", duplicateAction);
            whole = readChildren(file, t, [&](XMLTag& c) {
                return std::strcmp(c.name, "keymap") != 0 || keyMap.load(file, &c, index);
            });
        } else if (std::strcmp(t.name, "volume") == 0) {
            // These numbers are stored without a range check, and a missing one keeps its value
            // from clear(). As save() leaves out defaults, clear() and the writer must agree on
            // them.
            integer(t, "global", globalVolume);
            integer(t, "fadeOut", fadeOut);
            integer(t, "swing", volumeSwing);
            whole = readChildren(file, t, envelope(envelopes[0]));
        } else if (std::strcmp(t.name, "panning") == 0) {
            integer(t, "default", defaultPanning);
            integer(t, "pitchCentre", pitchCentre);
            // Files have carried the separation under both spellings.
            integer(t, "pitchSeperation", pitchSeparation);
            // Read second, so this spelling wins when a file carries both.
            integer(t, "pitchSeparation", pitchSeparation);
            integer(t, "swing", panningSwing);
            whole = readChildren(file, t, envelope(envelopes[1]));
        } else if (std::strcmp(t.name, "pitch") == 0) {
            flag(t, "DisableTranspose", disableTranspose);
            flag(t, "MIDIIn", midiIn);
            flag(t, "MIDIOut", midiOut);
            flag(t, "MIDIThru", midiThru);
            t.getValue("MIDIOutPort", &midiPortName);
            integer(t, "MIDIChannel", midiChannel);
            integer(t, "MIDIProgram", midiProgram);
            integer(t, "MIDIBankMSB", midiBankMSB);
            integer(t, "MIDIBankLSB", midiBankLSB);
            int bend;
            // The range goes through its setter instead of straight into the field, and only when
            // the file has one.
            if (integer(t, "MIDIPitchBend", bend)) setPitchBendRange(bend);
            flag(t, "MIDIPitchBendHiRes", midiPitchBendHiRes);
            integer(t, "MIDIDefaultVelocity", midiDefaultVelocity);
            for (int i = 0; i < 10; i++) {
                char name[24];
                std::snprintf(name, sizeof name, "MIDIEffect%d", i);
                integer(t, name, midiEffects[i]);
            }
            whole = readChildren(file, t, envelope(envelopes[2]));
        } else if (std::strcmp(t.name, "filter") == 0) {
            integer(t, "cutoff", cutoff);
            integer(t, "resonance", resonance);
            int v;
            // The writer stores this as an unsigned byte and the cast undoes that: -1 is written
            // as 255, and int8_t(255) is -1 again.
            if (integer(t, "range", v)) range = int8_t(v);
            integer(t, "velocity", filterVelocity);
            integer(t, "dynamics", filterDynamics);
            whole = readChildren(file, t, envelope(envelopes[3]));
        } else if (std::strcmp(t.name, "layer") == 0) {
            whole = readLayer(file, t);
        } else if (std::strcmp(t.name, "extraRegion") == 0) {
            readRegion(t);
            // readRegion() takes no children, so those of an open element are read past here;
            // otherwise they would be looked at as elements of the instrument.
            whole = t.kind == XMLTag::Empty || readChildren(file, t, [](XMLTag&) { return true; });
        } else if (std::strcmp(t.name, "synth") == 0) {
            whole = readSynth(file, t);
        }
        if (!whole) return false;
    }
    // Reached only when the data end before the instrument's close tag.
    return false;
}

// ---- writing ------------------------------------------------------------------------------------

void PelornInstrument::save(int slot, FILE* file, SAVE_MODE mode) const
{
    if (!file) return;
    // Starts as an empty element, the form of a mere reference, and is opened below only when the
    // contents follow.
    XMLTag head("instrument", XMLTag::Empty);
    head.add("index", slot);
    head.add("name", trimmedName());
    head.add("label", label);
    // An embedded project keeps every instrument of its own slots whole, as a bundle does.
    const bool full =
        mode == SAVE_BUNDLE || (slot < kOwnInstruments && (isSingleSample() || mode == SAVE_EMBEDDED));
    // A reference carries just index, name and label. Saving slot 104 with SAVE_EMBEDDED ends
    // here, since only slots below 99 count as the song's own; SAVE_BUNDLE writes it in full.
    if (!full) {
        put(file, head);
        return;
    }
    head.kind = XMLTag::Open;
    // Written as a signed number, so white, 0xFFFFFFFF, appears as -1.
    head.add("colour", int(int32_t(colour)));
    put(file, head);

    XMLTag general("general");
    putUnless(general, "newNoteAction", newNoteAction, 0);
    putUnless(general, "duplicateCheckType", duplicateCheck, 0);
    putUnless(general, "duplicateAction", duplicateAction, 0);
    put(file, general);
    // The key map has to stand inside `general`, the only element in which load() looks for it.
    keyMap.save(file, slot);
    putClose(file, "general");

    XMLTag volume("volume");
    putUnless(volume, "global", globalVolume, 64);
    putUnless(volume, "fadeOut", fadeOut, 0);
    putUnless(volume, "swing", volumeSwing, 0);
    // The envelope numbers are fixed by section, here and in load(): volume 0, panning 1, pitch 2,
    // filter 3. Elements may change order, but this pairing may not.
    writeSection(file, volume, envelopes[0]);

    XMLTag panning("panning");
    putUnless(panning, "default", defaultPanning, -1);
    putUnless(panning, "pitchCentre", pitchCentre, 60);
    putUnless(panning, "pitchSeparation", pitchSeparation, 0);
    putUnless(panning, "swing", panningSwing, 0);
    writeSection(file, panning, envelopes[1]);

    XMLTag filter("filter");
    putUnless(filter, "cutoff", cutoff, -1);
    putUnless(filter, "resonance", resonance, -1);
    putUnless(filter, "range", uint8_t(range), 2);
    putUnless(filter, "velocity", filterVelocity, 0);
    putUnless(filter, "dynamics", filterDynamics, 0);
    writeSection(file, filter, envelopes[3]);

    XMLTag pitch("pitch");
    putUnless(pitch, "MIDIIn", midiIn, 0);
    putUnless(pitch, "MIDIOut", midiOut, 0);
    putUnless(pitch, "MIDIThru", midiThru, 0);
    // By name: the run-time port index may not be resolved yet, and the name is what reconnects.
    if (midiPortName != "(Plugin Host)") pitch.add("MIDIOutPort", midiPortName);
    putUnless(pitch, "MIDIChannel", midiChannel, 1);
    putUnless(pitch, "MIDIProgram", midiProgram, -1);
    putUnless(pitch, "MIDIBankMSB", midiBankMSB, -1);
    putUnless(pitch, "MIDIBankLSB", midiBankLSB, -1);
    putUnless(pitch, "MIDIPitchBend", midiPitchBend, 24);
    putUnless(pitch, "MIDIPitchBendHiRes", midiPitchBendHiRes, 0);
    putUnless(pitch, "MIDIDefaultVelocity", midiDefaultVelocity, 64);
    for (int i = 0; i < 10; i++) {
        char name[24];
        std::snprintf(name, sizeof name, "MIDIEffect%d", i);
        // The default of each effect is its own number, so MIDIEffect3 is left out while it holds
        // 3.
        putUnless(pitch, name, midiEffects[i], i);
    }
    putUnless(pitch, "DisableTranspose", disableTranspose, 0);
    writeSection(file, pitch, envelopes[2]);

    // Files before layers have none: their samples play with the instrument's settings.
    for (const Layer& l : layers) {
        XMLTag layer("layer");
        layer.add("sample", l.sample);
        layer.add("global", l.globalVolume);
        putUnless(layer, "fadeOut", l.fadeOut, 0);
        putUnless(layer, "newNoteAction", l.newNoteAction, 0);
        putUnless(layer, "cutoff", l.cutoff, -1);
        putUnless(layer, "resonance", l.resonance, -1);
        putUnless(layer, "cents", l.cents, 0);
        put(file, layer);
        // Always the volume, pitch and filter envelopes, in that order.
        for (int e : {0, 2, 3})
            l.envelopes[e].save(file);
        putClose(file, "layer");
    }
    // All five attributes are written every time, since the reader drops a region that lacks an
    // upper end or its sample.
    for (const Region& r : extraRegions) {
        XMLTag region("extraRegion", XMLTag::Empty);
        region.add("keyLow", r.keyLow);
        region.add("keyHigh", r.keyHigh);
        region.add("low", r.low);
        region.add("high", r.high);
        region.add("sample", r.sample);
        put(file, region);
    }

    // The working patch of the program: what the reader fills and formulas edit.
    const bool synth =
        midiOut && (midiPortIndex == 1 || strcasecmp(midiPortName.c_str(), "(Internal Synth)") == 0);
    const V2::Patch* patches = SharedObject::synthPatches();
    // Patches belong to programs, not to instruments: two instruments on the same program write
    // the same patch, and reading either one back overwrites that program's patch for both.
    if (synth && patches && midiProgram >= 0 && midiProgram < V2::kPrograms)
        writeSynth(file, midiProgram, patches[midiProgram]);

    putClose(file, "instrument");
}

} // namespace Qx
