/*
 * Resets, copies, swaps and queries the settings of one instrument slot, and installs an
 * instrument together with its samples into a song. clear() sets the defaults from which
 * construction and assignment start, and isEmpty() tests against them, so a new setting has to be
 * considered in clear(), operator=, exchange() and isEmpty() alike. The slot's own index stays put
 * through assignment and exchange. Sample numbers count from 1, with 0 for none, and sit in the
 * key map, the layers and the extra regions; load() renumbers all three as it places samples in
 * free slots of the song.
 */
#include "instruments/PelornInstrument.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/MemoryFile.h"
#include "base/SharedObject.h"
#include "instruments/PelornSample.h"
#include "model/ElementIO.h"
#include "model/PelornModule.h"
#include "model/XMLTag.h"

namespace Qx {

// ---- instrument ---------------------------------------------------------------------------------

namespace {

// Equals what setPitchBendRange(24) computes: 8192 * 12 / (24 * ln 2) is 8192 / (2 * ln 2), about
// 5909.3.
constexpr double kDefaultBendFactor = 8192.0 / 1.3862943611198906; // 8192 / ln 4

} // namespace

PelornInstrument::PelornInstrument() : index(0)
{
    clear();
}

// The index is taken over here because the assignment leaves it alone.
PelornInstrument::PelornInstrument(const PelornInstrument& other) : index(other.index)
{
    *this = other;
}

PelornInstrument& PelornInstrument::operator=(const PelornInstrument& other)
{
    // Without this check clear() would wipe the source before it is read.
    if (this == &other) return *this;
    // Leaves the label empty, which is how it remains when the source's label is not copied below.
    clear();
    std::memcpy(name, other.name, sizeof name);
    // A label that is only the source's own number would name the wrong slot here.
    if (std::strcmp(other.label, other.defaultLabel().c_str()) != 0)
        std::memcpy(label, other.label, sizeof label);
    category = other.category;
    colour = other.colour;
    keyMap = other.keyMap;
    newNoteAction = other.newNoteAction;
    duplicateCheck = other.duplicateCheck;
    duplicateAction = other.duplicateAction;
    for (int i = 0; i < 4; i++)
        envelopes[i] = other.envelopes[i];
    globalVolume = other.globalVolume;
    fadeOut = other.fadeOut;
    volumeSwing = other.volumeSwing;
    defaultPanning = other.defaultPanning;
    defaultDepth = other.defaultDepth;
    defaultRotation = other.defaultRotation;
    pitchCentre = other.pitchCentre;
    pitchSeparation = other.pitchSeparation;
    panningSwing = other.panningSwing;
    disableTranspose = other.disableTranspose;
    midiIn = other.midiIn;
    midiOut = other.midiOut;
    midiThru = other.midiThru;
    // At most 256 characters of the port name are kept.
    midiPortName = other.midiPortName.substr(0, 256);
    midiPortIndex = other.midiPortIndex;
    midiChannel = other.midiChannel;
    midiProgram = other.midiProgram;
    midiBankMSB = other.midiBankMSB;
    midiBankLSB = other.midiBankLSB;
    midiPitchBend = other.midiPitchBend;
    pitchBendFactor = other.pitchBendFactor;
    midiPitchBendHiRes = other.midiPitchBendHiRes;
    midiDefaultVelocity = other.midiDefaultVelocity;
    std::memcpy(midiEffects, other.midiEffects, sizeof midiEffects);
    cutoff = other.cutoff;
    resonance = other.resonance;
    range = other.range;
    filterVelocity = other.filterVelocity;
    filterDynamics = other.filterDynamics;
    layers = other.layers;
    extraRegions = other.extraRegions;
    return *this;
}

// Gives default settings with the key map reset to this one sample. Indexes count from 0 and
// numbers from 1, so sample index 7 becomes number 8; the mask keeps the number within 16 bits.
PelornInstrument& PelornInstrument::operator=(const PelornSample& sample)
{
    clear();
    keyMap.reset(int((sample.index + 1) & 0xFFFF));
    return *this;
}

// Swaps every setting but the index, so the two instruments trade places while each slot keeps its
// identity.
void PelornInstrument::exchange(PelornInstrument& other)
{
    if (this == &other) return;
    std::swap(name, other.name);
    std::swap(label, other.label);
    category.swap(other.category);
    std::swap(colour, other.colour);
    keyMap.exchange(other.keyMap);
    std::swap(newNoteAction, other.newNoteAction);
    std::swap(duplicateCheck, other.duplicateCheck);
    std::swap(duplicateAction, other.duplicateAction);
    std::swap(envelopes, other.envelopes);
    std::swap(globalVolume, other.globalVolume);
    std::swap(fadeOut, other.fadeOut);
    std::swap(volumeSwing, other.volumeSwing);
    std::swap(defaultPanning, other.defaultPanning);
    std::swap(defaultDepth, other.defaultDepth);
    std::swap(defaultRotation, other.defaultRotation);
    std::swap(pitchCentre, other.pitchCentre);
    std::swap(pitchSeparation, other.pitchSeparation);
    std::swap(panningSwing, other.panningSwing);
    std::swap(disableTranspose, other.disableTranspose);
    std::swap(midiIn, other.midiIn);
    std::swap(midiOut, other.midiOut);
    std::swap(midiThru, other.midiThru);
    midiPortName.swap(other.midiPortName);
    std::swap(midiPortIndex, other.midiPortIndex);
    std::swap(midiChannel, other.midiChannel);
    std::swap(midiProgram, other.midiProgram);
    std::swap(midiBankMSB, other.midiBankMSB);
    std::swap(midiBankLSB, other.midiBankLSB);
    std::swap(midiPitchBend, other.midiPitchBend);
    std::swap(pitchBendFactor, other.pitchBendFactor);
    std::swap(midiPitchBendHiRes, other.midiPitchBendHiRes);
    std::swap(midiDefaultVelocity, other.midiDefaultVelocity);
    std::swap(midiEffects, other.midiEffects);
    std::swap(cutoff, other.cutoff);
    std::swap(resonance, other.resonance);
    std::swap(range, other.range);
    std::swap(filterVelocity, other.filterVelocity);
    std::swap(filterDynamics, other.filterDynamics);
    layers.swap(other.layers);
    extraRegions.swap(other.extraRegions);
    if (index == other.index) return;
    // A label that is only the old slot's number becomes the new slot's number.
    const std::string mine = defaultLabel(), theirs = other.defaultLabel();
    // With default labels "03" here and "07" there, the swap brings "07" here and this line turns
    // it back into "03". Labels of any other text travel with their instrument.
    if (theirs == label) std::memcpy(label, mine.c_str(), sizeof label);
    if (mine == other.label) std::memcpy(other.label, theirs.c_str(), sizeof other.label);
}

void PelornInstrument::clear()
{
    // The name is 25 characters padded with spaces plus a terminator; setName() keeps this form
    // and isEmpty() counts on it.
    std::memset(name, ' ', 25);
    name[25] = 0;
    category = "User Instruments";
    label[0] = label[1] = label[2] = 0;
    colour = 0xFFFFFFFFu;
    // A document can give any index; the key rows hold 16-bit sample numbers.
    keyMap.reset(int(defaultSample() & 0xFFFF));
    newNoteAction = duplicateCheck = duplicateAction = 0;
    for (auto& e : envelopes)
        e.clear();
    globalVolume = 64;
    fadeOut = volumeSwing = 0;
    defaultPanning = defaultDepth = defaultRotation = -1;
    pitchCentre = 60;
    pitchSeparation = panningSwing = 0;
    disableTranspose = midiIn = midiOut = midiThru = 0;
    midiPortName = "(Plugin Host)";
    midiPortIndex = 0;
    midiChannel = 1;
    midiProgram = midiBankMSB = midiBankLSB = -1;
    // The range and the factor on the next line belong together; setPitchBendRange() keeps them in
    // step for nonzero ranges.
    midiPitchBend = 24;
    pitchBendFactor = kDefaultBendFactor;
    midiPitchBendHiRes = 0;
    midiDefaultVelocity = 64;
    // Each of the ten entries starts out holding its own position, the pattern isEmpty() checks
    // for.
    for (int i = 0; i < 10; i++)
        midiEffects[i] = i;
    cutoff = resonance = -1;
    range = 2;
    filterVelocity = filterDynamics = 0;
    layers.clear();
    extraRegions.clear();
}

// True when the compared settings of both layers are equal. The sample number and envelope 1 are
// left out, so layers differing only in those count as the same.
bool PelornInstrument::Layer::sounds(const Layer& other) const
{
    for (int e : {0, 2, 3})
        if (!(envelopes[e] == other.envelopes[e])) return false;
    return globalVolume == other.globalVolume && fadeOut == other.fadeOut &&
           newNoteAction == other.newNoteAction && cutoff == other.cutoff && resonance == other.resonance &&
           cents == other.cents;
}

// Takes a snapshot of the settings an instrument shares with its layers. `cents` has no
// counterpart read here and keeps the default of Layer.
PelornInstrument::Layer PelornInstrument::Layer::of(const PelornInstrument& in, int sample)
{
    Layer l;
    l.sample = sample;
    for (int e = 0; e < 4; e++)
        l.envelopes[e] = in.envelopes[e];
    l.globalVolume = in.globalVolume;
    l.fadeOut = in.fadeOut;
    l.newNoteAction = in.newNoteAction;
    l.cutoff = in.cutoff;
    l.resonance = in.resonance;
    return l;
}

// The reverse of of(), except that the sample number and `cents` stay behind in the layer.
void PelornInstrument::Layer::into(PelornInstrument& in) const
{
    for (int e = 0; e < 4; e++)
        in.envelopes[e] = envelopes[e];
    in.globalVolume = globalVolume;
    in.fadeOut = fadeOut;
    in.newNoteAction = newNoteAction;
    in.cutoff = cutoff;
    in.resonance = resonance;
}

// Compares the instrument with its state before an edit and passes on only what changed, so that
// layers keep their own values elsewhere. If the global volume went from 64 to 48, a layer at 30
// also becomes 48, while its different fade-out survives if that was not edited. Envelope 1 is not
// carried over.
void PelornInstrument::carryEditsIntoLayers(const PelornInstrument& before)
{
    const Layer now = Layer::of(*this), was = Layer::of(before);
    for (Layer& l : layers) {
        for (int e : {0, 2, 3})
            if (!(now.envelopes[e] == was.envelopes[e])) l.envelopes[e] = now.envelopes[e];
        if (now.globalVolume != was.globalVolume) l.globalVolume = now.globalVolume;
        if (now.fadeOut != was.fadeOut) l.fadeOut = now.fadeOut;
        if (now.newNoteAction != was.newNoteAction) l.newNoteAction = now.newNoteAction;
        if (now.cutoff != was.cutoff) l.cutoff = now.cutoff;
        if (now.resonance != was.resonance) l.resonance = now.resonance;
    }
}

void PelornInstrument::getSampleMap(std::map<int, int>& map) const
{
    keyMap.getSampleMap(map);
    // A sample already present keeps its entry, since emplace() does not overwrite. A new one gets
    // the map's size as its order: with three entries present it receives 3.
    for (const Region& r : extraRegions)
        if (r.sample >= 1) map.emplace(r.sample, int(map.size()));
}

// Finds the n-th sample, counted from 0, that sounds for a key and velocity. Matches in the key
// map come first and those in the extra regions follow; 0 means there is no n-th one.
int PelornInstrument::sample(int key, int velocity, int n) const
{
    const int s = keyMap.sample(key, velocity, n);
    if (s != 0 || extraRegions.empty() || n < 0) return s;
    int mapped = 0;
    // Counts the key map's matches so that n can be made relative to the extra regions. With two
    // matches and n = 3, n becomes 1 and picks the second extra region that fits.
    while (mapped < n && keyMap.sample(key, velocity, mapped) != 0)
        mapped++;
    n -= mapped;
    // The order of the two conditions matters: n counts down only for regions that hold the key
    // and velocity.
    for (const Region& r : extraRegions)
        if (r.holds(key, velocity) && n-- == 0) return r.sample;
    return 0;
}

// If several layers name the sample, the first one wins; -1 means none does.
int PelornInstrument::layerOf(int sample) const
{
    for (size_t i = 0; i < layers.size(); i++)
        if (layers[i].sample == sample) return int(i);
    return -1;
}

void PelornInstrument::setPitchBendRange(int semitones)
{
    midiPitchBend = semitones;
    // A range of 0 would divide by zero, so the former factor stays. A range of 2 gives about
    // 70911, twelve times the factor for 24.
    if (semitones != 0) pitchBendFactor = 8192.0 * 12.0 / (semitones * std::log(2.0));
}

// At least two digits, from the last two of the number: 7 gives "07" and 105 gives "05".
std::string PelornInstrument::defaultLabel() const
{
    char text[8];
    std::snprintf(text, sizeof text, "%.2lld", defaultSample() % 100);
    return text;
}

bool PelornInstrument::isEmpty() const
{
    // Without a label the slot counts as empty before any other setting is looked at.
    if (!label[0]) return true;
    if (std::strspn(name, " ") != 25 || defaultLabel() != label || colour != 0xFFFFFFFFu) return false;
    if (!keyMap.isDefault(int(index)) || newNoteAction || duplicateCheck || duplicateAction ||
        !layers.empty())
        return false;
    for (const auto& e : envelopes)
        if (!e.isEmpty()) return false;
    for (int i = 0; i < 10; i++)
        if (midiEffects[i] != i) return false;
    // The filter velocity and the port name are not compared.
    return globalVolume == 64 && fadeOut == 0 && volumeSwing == 0 && defaultPanning == -1 &&
           defaultDepth == -1 && defaultRotation == -1 && pitchCentre == 60 && pitchSeparation == 0 &&
           panningSwing == 0 && !disableTranspose && !midiIn && !midiOut && !midiThru && midiPortIndex == 0 &&
           midiChannel == 1 && midiProgram == -1 && midiBankMSB == -1 && midiBankLSB == -1 &&
           midiPitchBend == 24 && !midiPitchBendHiRes && midiDefaultVelocity == 64 && cutoff == -1 &&
           resonance == -1 && range == 2 && filterDynamics == 0;
}

std::string PelornInstrument::trimmedName() const
{
    // The length is bounded by the array, so a name lacking its terminator is not read past the
    // end. Only trailing spaces are dropped below.
    std::string s(name, strnlen(name, sizeof name));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

void PelornInstrument::setName(const char* text)
{
    std::memset(name, ' ', 25);
    name[25] = 0;
    // Copies no terminator, so the padding behind a short name remains: "Bass" is followed by 21
    // spaces. Longer text is cut after 25 bytes, and null leaves a blank name.
    if (text) std::memcpy(name, text, strnlen(text, 25));
}

// A match with the instrument's own name yields its lowest-numbered sample; otherwise the file
// names of the used samples are searched. Both comparisons are exact and case-sensitive.
const PelornSample* PelornInstrument::findSample(const char* wanted, const PelornSample* samples,
                                                 int count) const
{
    if (!wanted || !samples) return nullptr;
    std::map<int, int> used;
    getSampleMap(used);
    if (used.empty()) return nullptr;
    // std::map is sorted by sample number, so the first entry is the lowest number rather than the
    // first one used.
    const int lowest = used.begin()->first;
    auto valid = [&](int s) { return s >= 1 && s <= count; };
    // Once the instrument name matches, the file names are no longer tried, even if the lowest
    // number is out of range.
    if (trimmedName() == wanted) return valid(lowest) ? &samples[lowest - 1] : nullptr;
    for (const auto& [s, order] : used)
        if (valid(s) && samples[s - 1].data.filename == wanted) return &samples[s - 1];
    return nullptr;
}

// Returns 0 when there is no song or its lock is not obtained, 1 when the free slots run out, and
// 2 on success. After a 1 the settings and the samples placed so far remain. `source` must be
// another object, because its numbers are read while this instrument's are rewritten, and
// `sourceSamples` must reach up to the highest number used, within 2000.
int PelornInstrument::load(const PelornInstrument& source, const PelornSample* sourceSamples,
                           PelornModule* song)
{
    if (!song || !song->lock(1000)) return 0;
    // Releases the lock on every return below, including the early ones.
    struct Unlock
    {
        PelornModule* song;
        ~Unlock() { song->unlock(); }
    } unlock{song};
    *this = source;
    std::map<int, int> used;
    getSampleMap(used);
    // The settings are already copied at this point, so an instrument without samples still counts
    // as loaded.
    if (used.empty() || !sourceSamples) return 2;
    PelornSample* slots = song->instruments.samples();
    const int slotCount = song->instruments.sampleCount();
    // Not reset between samples: the search carries on from the last slot and passes over those
    // that are no longer empty.
    int free = 0;
    for (const auto& [s, order] : used) {
        // Sets hold 2000 samples; other numbers name none.
        if (s < 1 || s > 2000) continue;
        while (free < slotCount && !slots[free].isEmpty())
            free++;
        if (free >= slotCount) return 1;
        PelornSample& slot = slots[free];
        slot = sourceSamples[s - 1];
        // An empty source sample takes a slot as well and is named after its user: instrument
        // index 4 gives "(used by Instrument 5)".
        if (slot.isEmpty()) {
            char text[48];
            std::snprintf(text, sizeof text, "(used by Instrument %d)", int(index) + 1);
            slot.setName(text);
        }
        // Decided from the source's numbers, so that a new number equal to a later source
        // number is not renumbered twice.
        const int number = free + 1;
        // Suppose the source uses samples 3 and 5, and 3 lands in number 5. Testing this
        // instrument's own numbers on the pass for 5 would move those keys again; the source still
        // says 3 for them.
        for (int k = 0; k < PelornKeyMap::kKeys; k++) {
            if (source.keyMap.keySample(k) == s) keyMap.setKey(k, keyMap.row(k).pitch, number);
            for (int i = 0; i < PelornKeyMap::kRegions; i++)
                if (!source.keyMap.regions[k][i].isZero() && source.keyMap.regions[k][i].sample == s)
                    keyMap.regions[k][i].sample = int16_t(number);
        }
        // Both lists have the same length and order since the assignment above, so one index
        // serves the two.
        for (size_t i = 0; i < layers.size(); i++)
            if (source.layers[i].sample == s) layers[i].sample = number;
        for (size_t i = 0; i < extraRegions.size(); i++)
            if (source.extraRegions[i].sample == s) extraRegions[i].sample = int16_t(number);
    }
    return 2;
}

// A nonzero live instrument of the channel takes precedence over the number in the cell. Channels
// outside 0..63 have no live one and use the cell.
int PelornInstrument::at(int channel, const PelornSubrow& cell)
{
    const int live = channel >= 0 && channel < 64 ? SharedObject::channelInstrument(channel) : 0;
    return live != 0 ? live : cell.instrument.number;
}

// Works in place and never lengthens the text: "kick/snare  " becomes "Kick_snare".
void PelornInstrument::CorrectSampleName(char* text)
{
    if (!text || !*text) return;
    // The cast matters because toupper() is undefined for negative values, which a plain char
    // above 127 can be.
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    size_t n = std::strlen(text);
    // Text made only of spaces ends up empty.
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = 0;
    for (char* c = text; *c; c++)
        if (*c == '/') *c = '_';
}

bool PelornInstrument::isHarmonic(const PelornSample* samples) const
{
    if (!samples) return false;
    std::map<int, int> used;
    getSampleMap(used);
    for (const auto& [s, order] : used) {
        if (s < 1 || s > 2000) continue;
        samples[s - 1].data.detectPitch();
    }
    return false;
}

} // namespace Qx
