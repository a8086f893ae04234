#pragma once
// One instrument of a song or of the engine's library: name, two-character label, key map,
// four envelopes and the MIDI output settings. This holds the fields that the song model reads
// and writes; the instrument editor's settings come with the instrument element's own reader.
#include <cstdint>
#include <cstdio>
#include <string>

#include <map>

#include "instruments/PelornEnvelope.h"
#include "instruments/PelornKeyMap.h"

namespace Qx {

class CMemoryFile;
class PelornSample;
class PelornModule;
class PelornSubrow;
struct XMLTag;
enum SAVE_MODE : int32_t;

class PelornInstrument
{
public:
    PelornInstrument();
    PelornInstrument(const PelornInstrument& other);
    // Copies everything but the index.
    PelornInstrument& operator=(const PelornInstrument& other);
    // A single-sample key map: every key plays its own note on that sample.
    PelornInstrument& operator=(const PelornSample& sample);

    void clear();
    bool isEmpty() const;
    // The sample of this instrument whose name matches (or the lowest-numbered one when the
    // instrument itself bears the name); null when none.
    const PelornSample* findSample(const char* name, const PelornSample* samples, int count = 2000) const;
    // Reads one `instrument` element whose start tag is in `tag`, up to its end tag; false when
    // the file ended first.
    bool load(CMemoryFile& file, XMLTag* tag);
    // Copies an instrument and the samples it uses into a song, renumbering its samples to the
    // song's free slots: 0 when the song lock is not had within 1000 ms, 1 when the song ran out of
    // free sample slots (what was done stays), 2 when done.
    int load(const PelornInstrument& source, const PelornSample* sourceSamples, PelornModule* song);
    // Sample numbers in use, each mapped to the order of its first use.
    void getSampleMap(std::map<int, int>& map) const { keyMap.getSampleMap(map); }
    // Prints the strongest period of each sample used; always false.
    bool isHarmonic(const PelornSample* samples) const;
    // Sets the pitch-bend range; a non-zero range also sets the bend factor.
    void setPitchBendRange(int semitones);

    // The instrument number a cell plays on a channel: the channel's live override, else the cell's.
    static int at(int channel, const PelornSubrow& cell);
    // Upper-cases the first character, removes trailing blanks, turns "/" into "_".
    static void CorrectSampleName(char* name);
    void save(int slot, FILE* file, SAVE_MODE mode) const;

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
};

} // namespace Qx
