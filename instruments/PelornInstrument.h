#pragma once
// One instrument of a song or of the engine's library: name, two-character label, key map,
// four envelopes and the MIDI output settings, with the `instrument` element, the instrument
// archive ".kvi" and loading by path.
#include <cstdint>
#include <cstdio>
#include <string>

#include <map>
#include <vector>

#include "instruments/PelornEnvelope.h"
#include "instruments/PelornKeyMap.h"

namespace Qx {

class CMemoryFile;
class PelornSample;
struct sfz_region;
class PelornModule;
class PelornSubrow;
struct XMLTag;
enum SAVE_MODE : int32_t;

class PelornInstrument
{
public:
    // What the voices of one sample of an imported preset play with where its zone differs
    // from the instrument: the volume, pitch and filter envelopes (the panning envelope stays
    // the instrument's), volume, fade-out, new-note action, cutoff and resonance.
    struct Layer
    {
        int sample = 0;              // the sample number of the key map whose voices play with it
        PelornEnvelope envelopes[4]; // the panning envelope (1) is not used
        int globalVolume = 64;
        int fadeOut = 0;
        uint8_t newNoteAction = 0;
        int cutoff = -1;
        int resonance = -1;
        // A detune of the layer's voices against the note, within an octave: the part of an
        // imported sweep held with the key that the pitch envelope's 50-cent steps leave out.
        int cents = 0;
        // The same sound, whatever sample it is for.
        bool sounds(const Layer& other) const;
        // The instrument's own settings as a layer for `sample`, and a layer's put back into
        // an instrument: the one list of what a layer holds.
        static Layer of(const PelornInstrument& in, int sample = 0);
        void into(PelornInstrument& in) const;
    };

    // Keys and velocities of a sample that plays beside the four regions the key map holds for
    // those keys: imported presets that layer more samples on a key.
    struct Region
    {
        uint8_t keyLow = 0, keyHigh = 0; // keys, 0..119
        uint8_t low = 0, high = 0;       // velocities, 0..64
        int16_t sample = 0;
        bool holds(int key, int velocity) const
        {
            return key >= keyLow && key <= keyHigh && velocity >= low && velocity <= high;
        }
    };
    static constexpr size_t kMaxRegions = 1024;

    PelornInstrument();
    PelornInstrument(const PelornInstrument& other);
    // Copies everything but the index.
    PelornInstrument& operator=(const PelornInstrument& other);
    // A single-sample key map: every key plays its own note on that sample.
    PelornInstrument& operator=(const PelornSample& sample);
    // Exchanges everything but the index with the other instrument, copying and allocating
    // nothing, so that a prepared record can go into the song in a short hold of its lock.
    // Between slots, a label that was its old slot's own number becomes the new slot's.
    void exchange(PelornInstrument& other);

    void clear();
    bool isEmpty() const;
    // The sample of this instrument whose name matches (or the lowest-numbered one when the
    // instrument itself bears the name); null when none.
    const PelornSample* findSample(const char* name, const PelornSample* samples, int count = 2000) const;
    // Results of the loaders that read files.
    enum Result : int
    {
        NotHandled = 1, // not an instrument kind handled here (nothing changed)
        Loaded = 2,
        Failed = 3, // unreadable, or no readable instrument (the instrument is unchanged)
        NoRoom = 4, // some sample found no empty slot (unchanged; the samples copied stay)
    };

    // Reads one `instrument` element whose start tag is in `tag`, up to its end tag; false when
    // the data ended first (what was read stays). A `synth` child writes the attached
    // synthesiser's working patch of its index.
    bool load(CMemoryFile& file, XMLTag* tag);
    // Loads an instrument file by its kind: SFZ, a SoundFont preset ("bank.sf2::n"), or an
    // instrument or library archive; NotHandled for anything else. Samples go into the first
    // empty slots of `samples` (2000 of them).
    int load(const char* path, PelornSample* samples, int index);
    // The index-th instrument element of an instrument archive ("Instrument.xml") or a library
    // archive ("Module.xml"), with the samples it plays, renumbered to the slots they went into.
    int loadRV(const char* path, PelornSample* samples, int index);
    int loadRV(CMemoryFile& archive, PelornSample* samples, int index);
    int loadQx(const char* path, PelornSample* samples, int index) { return loadRV(path, samples, index); }
    // Copies an instrument and the samples it uses into a song, renumbering its samples to the
    // song's free slots: 0 when the song lock is not had within 1000 ms, 1 when the song ran out of
    // free sample slots (what was done stays), 2 when done.
    int load(const PelornInstrument& source, const PelornSample* sourceSamples, PelornModule* song);
    // Sample numbers in use, each mapped to the order of its first use.
    void getSampleMap(std::map<int, int>& map) const;
    // The n-th sample (from 0) that a key plays at a velocity: the key map's, then the further
    // regions'; 0 past the last. Render thread: no allocation, no waiting.
    int sample(int key, int velocity, int n) const;
    // Imports a preset of a SoundFont 2 bank ("bank.sf2::n", preset 0 without "::") into this
    // instrument and free slots of the 2000 `samples`: 0 unreadable, 1 not a usable bank or
    // preset, 2 done, 3 a ROM sample, 4 no free slot. Only a finished import changes this
    // instrument; samples stored before a failure stay in their slots. `instrument` seeds the
    // layer check (-1: the first zone's instrument).
    unsigned loadSF2(const char* path, PelornSample* samples, int instrument = -1);
    // Imports an SFZ text and its sample files: 1 malformed (no section header, as the text's
    // probe says, among others), 2 done, 3 unreadable, 4 no free slot.
    unsigned loadSFZ(const char* path, PelornSample* samples);
    // A region's offset, volume and key centre applied to its freshly loaded sample; 2.
    static unsigned loadSFZRegion(PelornSample& sample, const sfz_region& region);
    // A region's keys and velocities added to the key map with the sample's number; 2.
    static unsigned loadSFZRegion(PelornInstrument& instrument, const PelornSample& sample,
                                  const sfz_region& region);
    // Prints the strongest period of each sample used; always false.
    bool isHarmonic(const PelornSample* samples) const;
    // Sets the pitch-bend range; a non-zero range also sets the bend factor.
    void setPitchBendRange(int semitones);

    // The layer whose settings a sample number's voices play with; -1 for the instrument's own.
    int layerOf(int sample) const;
    // A voice's settings under its layer (-1 or out of range: the instrument's own).
    // Render thread: no allocation, no waiting.
    const Layer* layer(int n) const
    {
        return n >= 0 && size_t(n) < layers.size() ? &layers[size_t(n)] : nullptr;
    }
    const PelornEnvelope& envelopeOf(int n, int e) const
    {
        const Layer* l = e != 1 ? layer(n) : nullptr;
        return l ? l->envelopes[e] : envelopes[e];
    }
    int globalVolumeOf(int n) const { return layer(n) ? layer(n)->globalVolume : globalVolume; }
    int fadeOutOf(int n) const { return layer(n) ? layer(n)->fadeOut : fadeOut; }
    uint8_t newNoteActionOf(int n) const { return layer(n) ? layer(n)->newNoteAction : newNoteAction; }
    int cutoffOf(int n) const { return layer(n) ? layer(n)->cutoff : cutoff; }
    int resonanceOf(int n) const { return layer(n) ? layer(n)->resonance : resonance; }
    // What an edit changed of the instrument's own settings, against `before`, into every layer
    // too: a person editing an imported preset hears the edit on all its samples.
    void carryEditsIntoLayers(const PelornInstrument& before);
    // Every layer's and further region's sample number through `renumbered` (0: the number
    // stays).
    template <class Renumbered> void renumberLayers(Renumbered renumbered)
    {
        for (Layer& l : layers)
            if (const int n = renumbered(l.sample)) l.sample = n;
        for (Region& r : extraRegions)
            if (const int n = renumbered(r.sample)) r.sample = int16_t(n);
    }

    // The instrument number a cell plays on a channel: the channel's live override, else the cell's.
    static int at(int channel, const PelornSubrow& cell);
    // Upper-cases the first character, removes trailing blanks, turns "/" into "_".
    static void CorrectSampleName(char* name);
    // The `instrument` element: in full for an export bundle and for the song's own "$"
    // instruments (slot 98 or below), else a reference by index, name and label.
    void save(int slot, FILE* file, SAVE_MODE mode) const;
    // An instrument archive: the instrument and the samples it plays (`samples[n - 1]` for
    // number n), renumbered from 1 in order of first use. ".kvi" is appended unless the path
    // ends in ".kvi" or ".zip"; an existing archive is replaced only by a complete new one.
    bool saveQx(const char* path, const PelornSample* samples, int index) const;
    bool save(const char* path, const PelornSample* samples, int index) const
    {
        return saveQx(path, samples, index);
    }
    bool saveRV(const char* path, const PelornSample* samples, int index) const
    {
        return saveQx(path, samples, index);
    }
    // Plays the internal synthesiser: MIDI out on the port resolved to index 1.
    bool isSynth() const { return midiOut && midiPortIndex == 1; }

    bool isSingleSample() const { return label[0] == '$'; }
    // The sample that a cleared instrument's keys play: its own number counted from 1.
    long long defaultSample() const { return static_cast<long long>(index) + 1; }
    // "%.2d" of the instrument number modulo 100.
    std::string defaultLabel() const;
    std::string trimmedName() const;
    void setName(const char* text); // cut or blank-padded to 25 characters

    int index;
    char name[26];
    std::string category;
    char label[3];
    uint32_t colour;
    PelornKeyMap keyMap;
    uint8_t newNoteAction;
    uint8_t duplicateCheck;      // 0 none, 1 same note, 2 same sample, 3 same instrument
    uint8_t duplicateAction;     // 0 cut, 1 note off, 2 fade
    PelornEnvelope envelopes[4]; // volume, panning, pitch, filter
    int globalVolume;
    int fadeOut;
    int volumeSwing;
    int defaultPanning;
    int defaultDepth;
    int defaultRotation;
    int pitchCentre;
    int pitchSeparation;
    int panningSwing;
    uint8_t disableTranspose;
    uint8_t midiIn;
    uint8_t midiOut;
    uint8_t midiThru;
    std::string midiPortName; // up to 256 characters
    int midiPortIndex;
    int midiChannel;
    int midiProgram;
    int midiBankMSB;
    int midiBankLSB;
    int midiPitchBend;
    double pitchBendFactor; // signed bend offset per natural log of a pitch ratio
    uint8_t midiPitchBendHiRes;
    int midiDefaultVelocity;
    int midiEffects[10];
    int cutoff;
    int resonance;
    int8_t range;
    int filterVelocity;
    int filterDynamics;
    // Empty but for SoundFont presets whose zones differ in their envelopes or filter.
    std::vector<Layer> layers;
    // Empty but for SoundFont presets with more than four samples on a key.
    std::vector<Region> extraRegions;
    // As many as a key map can name samples.
    static constexpr size_t kMaxLayers = PelornKeyMap::kKeys * PelornKeyMap::kRegions;

private:
    bool readLayer(CMemoryFile& file, XMLTag& tag);
    void readRegion(const XMLTag& tag);
};

} // namespace Qx
