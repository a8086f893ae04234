/*
 * Fills instruments and synthesiser patches with random settings, carries instruments to element
 * text and back, and compares two objects field by field. A round-trip test fills an instrument,
 * writes it with elementText, reads the text into a second one with readElement and hands both to
 * expectSameInstrument. Patches come from fillPatch and can go into an AttachedSynth, which offers
 * its array through the shared-object hook while it lives. The fillers draw from the generator the
 * caller passes, so an added or moved draw changes what a given seed yields from there on.
 */
#pragma once
// Instruments for the element and archive tests: a stand-in synthesiser whose working patches the
// element reads and writes, filled instruments, and a field-by-field comparison.
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include <tuple>

#include "base/SharedObject.h"
#include "dsp/V2Patch.h"
#include "instruments/PelornInstrument.h"
#include "model/PelornModule.h"
#include "model/XMLTag.h"
#include "tests/support/ElementText.h"

namespace QxTest {

// The working patches of an attached synthesiser while the object lives.
class AttachedSynth
{
public:
    // The lambda captures nothing and finds the array through the static pointer, which is set
    // before the hook goes in. One pointer serves the class, so keep a single object alive at a
    // time: a destructor clears pointer and hook whoever set them.
    AttachedSynth()
    {
        patches = std::make_unique<V2::Patch[]>(V2::kPrograms);
        current = patches.get();
        Qx::SharedObject::install({nullptr, nullptr, nullptr, [] { return current; }});
    }
    ~AttachedSynth()
    {
        // Members are destroyed after this body, so the hook is withdrawn and the pointer cleared
        // before the array is freed.
        Qx::SharedObject::install({});
        current = nullptr;
    }
    AttachedSynth(const AttachedSynth&) = delete;
    AttachedSynth& operator=(const AttachedSynth&) = delete;

    // The caller keeps slot in [0, V2::kPrograms).
    V2::Patch& operator[](int slot) { return patches[slot]; }

private:
    std::unique_ptr<V2::Patch[]> patches;
    static inline V2::Patch* current = nullptr;
};

inline std::string elementText(const Qx::PelornInstrument& in, int slot, Qx::SAVE_MODE mode)
{
    return written([&](FILE* f) { in.save(slot, f, mode); });
}

// Reads the first element of the text into `in`; the reader's answer.
inline bool readElement(const std::string& text, Qx::PelornInstrument& in)
{
    Document doc(text);
    return in.load(doc.file, doc.first());
}

// A whole number in [low, high].
inline int pick(std::mt19937& rng, int low, int high)
{
    // Both ends can come up, and low must not exceed high. The standard leaves the algorithm to
    // the library, so one seed may give other numbers with another standard library.
    return std::uniform_int_distribution<int>(low, high)(rng);
}

// Three nodes, a ping-pong loop over the last two and a forward sustain loop; `shift` varies the
// first value.
inline void loopedEnvelope(Qx::PelornEnvelope& e, int shift)
{
    e.enabled = 1;
    // Ticks rise from node to node. With a shift of 3 the first value is 13; shifts from -10 to 54
    // keep it in the 0 to 64 that fillInstrument uses.
    e.insertNode(0, 10 + shift, 0);
    e.insertNode(40, 64, 5);
    e.insertNode(90, 0, 64);
    e.loop.type = Qx::Loop::PingPong;
    // Loop bounds are node numbers counted from 0, so 1 and 2 mean the nodes at ticks 40 and 90,
    // not the ticks themselves. prepare() follows once type and bounds are set.
    e.loop.begin = 1;
    e.loop.end = 2;
    e.loop.prepare();
    e.sustain.type = Qx::Loop::Forward;
    e.sustain.end = 1;
    e.sustain.prepare();
}

// Random settings in the ranges the element carries; key rows, regions, envelopes with loops.
inline void fillInstrument(Qx::PelornInstrument& in, std::mt19937& rng)
{
    // Includes the five characters that XML has to escape, so that the names exercise the writer's
    // escaping and the reader's decoding.
    static const char kNameChars[] = "abcXYZ019 &<>\"'_-";
    std::string name;
    // At least one character is added, which back() below relies on. sizeof counts the closing
    // NUL: 17 characters give 18, and 18 - 2 = 16 is the last index that may be drawn.
    for (int i = pick(rng, 1, 25); i > 0; i--)
        name += kNameChars[pick(rng, 0, int(sizeof kNameChars) - 2)];
    // Stored names are padded with spaces to 25 characters, so a space at the end could not be
    // told from the padding. One pass is enough, as the new last character is not a space.
    while (name.back() == ' ')
        name.back() = 'n';
    in.setName(name.c_str());
    // Two characters are written; the terminator is the one the instrument already holds.
    in.label[0] = '$';
    in.label[1] = char('A' + pick(rng, 0, 25));
    in.colour = uint32_t(rng()) | 0xFFu;
    for (int k = 0; k < Qx::PelornKeyMap::kKeys; k++) {
        if (pick(rng, 0, 3) == 0) in.keyMap.setKey(k, pick(rng, 0, 119), pick(rng, 1, 2000));
        if (pick(rng, 0, 9) == 0) {
            // A split from 1 to 63 leaves both regions at least one velocity: 1 gives 0-0 and
            // 1-64, 63 gives 0-62 and 63-64. The row's sample is set to 0 first, so that the key
            // sounds through its regions.
            const int split = pick(rng, 1, 63);
            in.keyMap.setKey(k, k, 0);
            in.keyMap.regions[k][0] = {0, uint8_t(split - 1), int16_t(pick(rng, 1, 2000))};
            in.keyMap.regions[k][1] = {uint8_t(split), 64, int16_t(pick(rng, 1, 2000))};
        }
    }
    in.newNoteAction = uint8_t(pick(rng, 0, 3));
    in.duplicateCheck = uint8_t(pick(rng, 0, 3));
    in.duplicateAction = uint8_t(pick(rng, 0, 2));
    for (auto& e : in.envelopes) {
        // About a quarter of the envelopes stay as they came. The others gain nodes on top of what
        // they hold, so pass a freshly cleared instrument.
        if (pick(rng, 0, 3) == 0) continue;
        e.enabled = uint8_t(pick(rng, 0, 2));
        e.carry = uint8_t(pick(rng, 0, 1));
        unsigned tick = 0;
        const int nodes = pick(rng, 1, 8);
        // The tick grows by at least 1 each time, so no two nodes share one; eight nodes end at
        // tick 2100 at the latest.
        for (int i = 0; i < nodes; i++, tick += unsigned(pick(rng, 1, 300)))
            e.insertNode(tick, pick(rng, 0, 64), pick(rng, 0, 64));
        e.loop.type = uint32_t(pick(rng, 0, 3));
        e.loop.begin = uint32_t(pick(rng, 0, nodes - 1));
        // Drawn from begin upwards, so the loop is never reversed; with a single node both bounds
        // are 0.
        e.loop.end = uint32_t(pick(rng, int(e.loop.begin), nodes - 1));
        e.loop.prepare();
        e.sustain.type = uint32_t(pick(rng, 0, 3));
        e.sustain.end = uint32_t(nodes - 1);
        e.sustain.prepare();
    }
    in.globalVolume = pick(rng, 0, 64);
    in.fadeOut = pick(rng, 0, 4000);
    in.volumeSwing = pick(rng, 0, 100);
    in.defaultPanning = pick(rng, -1, 64);
    in.pitchCentre = pick(rng, 0, 119);
    in.pitchSeparation = pick(rng, -32, 32);
    in.panningSwing = pick(rng, 0, 64);
    in.disableTranspose = uint8_t(pick(rng, 0, 1));
    in.midiIn = uint8_t(pick(rng, 0, 1));
    in.midiOut = uint8_t(pick(rng, 0, 1));
    in.midiThru = uint8_t(pick(rng, 0, 1));
    // The last name brings markup characters into a second text field besides the name.
    static const char* const kPorts[] = {"(Plugin Host)", "(Internal Synth)", "Outboard & <Co>"};
    in.midiPortName = kPorts[pick(rng, 0, 2)];
    in.midiChannel = pick(rng, 1, 16);
    in.midiProgram = pick(rng, -1, 127);
    in.midiBankMSB = pick(rng, -1, 127);
    in.midiBankLSB = pick(rng, -1, 127);
    in.setPitchBendRange(pick(rng, 0, 48));
    in.midiPitchBendHiRes = uint8_t(pick(rng, 0, 1));
    in.midiDefaultVelocity = pick(rng, 0, 127);
    for (int& e : in.midiEffects)
        e = pick(rng, 0, 12);
    in.cutoff = pick(rng, -1, 127);
    in.resonance = pick(rng, -1, 127);
    in.range = int8_t(pick(rng, 0, 4));
    in.filterVelocity = pick(rng, 0, 64);
    in.filterDynamics = pick(rng, 0, 64);
}

// A patch of whole numbers in the table ranges; mode-0 oscillators and distortions keep their
// reset values, as the element carries nothing of them.
inline void fillPatch(V2::Patch& patch, std::mt19937& rng)
{
    float* p = patch.params;
    // Whole numbers up to 127 are exact in a float, which lets expectSamePatch compare without a
    // tolerance. The steps below then narrow the fields that hold a mode.
    for (int i = 0; i < V2::kPatchParams; i++)
        p[i] = float(pick(rng, 0, 127));
    for (int i = 0; i < 3; i++) {
        // The three oscillators take six floats each from index 2, so they start at 2, 8 and 14. A
        // block is copied out, changed as a struct and stored back.
        V2::OscillatorParams o = V2::of<V2::OscillatorParams>(p + 2 + 6 * i);
        o.mode = float(pick(rng, 0, 7));
        if (o.mode == 0) o = V2::OscillatorParams();
        V2::store(o, p + 2 + 6 * i);
    }
    for (int i = 0; i < 2; i++) {
        p[20 + 3 * i] = float(pick(rng, 0, 7));
        p[44 + 7 * i] = float(pick(rng, 0, 4));
    }
    for (int at : {28, 68}) {
        V2::DistortionParams d = V2::of<V2::DistortionParams>(p + at);
        d.mode = float(pick(rng, 0, 10));
        if (d.mode == 0) d = V2::DistortionParams();
        V2::store(d, p + at);
    }
    // Entries past the new count are left cleared, so a patch that was filled before keeps none of
    // its old modulations.
    for (auto& m : patch.modulations)
        m = {};
    patch.count = pick(rng, 0, V2::kModulations);
    for (int i = 0; i < patch.count; i++)
        patch.modulations[i] = {uint8_t(pick(rng, 0, 12)), uint8_t(pick(rng, 0, 255)),
                                uint8_t(pick(rng, 0, 88))};
}

inline void expectSamePatch(const V2::Patch& a, const V2::Patch& b)
{
    for (int i = 0; i < V2::kPatchParams; i++)
        EXPECT_EQ(a.params[i], b.params[i]) << "parameter " << i;
    // A failed ASSERT returns from this helper only and the calling test runs on. It keeps the
    // loop from reading entries that one of the patches does not use.
    ASSERT_EQ(a.count, b.count);
    for (int i = 0; i < a.count; i++) {
        EXPECT_EQ(a.modulations[i].source, b.modulations[i].source) << i;
        EXPECT_EQ(a.modulations[i].amount, b.modulations[i].amount) << i;
        EXPECT_EQ(a.modulations[i].destination, b.modulations[i].destination) << i;
    }
}

// Every field that the element carries.
inline void expectSameInstrument(const Qx::PelornInstrument& a, const Qx::PelornInstrument& b)
{
    EXPECT_STREQ(a.name, b.name);
    EXPECT_STREQ(a.label, b.label);
    EXPECT_EQ(a.colour, b.colour);
    EXPECT_TRUE(a.keyMap == b.keyMap);
    EXPECT_EQ(a.newNoteAction, b.newNoteAction);
    EXPECT_EQ(a.duplicateCheck, b.duplicateCheck);
    EXPECT_EQ(a.duplicateAction, b.duplicateAction);
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(a.envelopes[i] == b.envelopes[i]) << "envelope " << i;
    EXPECT_EQ(a.globalVolume, b.globalVolume);
    EXPECT_EQ(a.fadeOut, b.fadeOut);
    EXPECT_EQ(a.volumeSwing, b.volumeSwing);
    EXPECT_EQ(a.defaultPanning, b.defaultPanning);
    EXPECT_EQ(a.pitchCentre, b.pitchCentre);
    EXPECT_EQ(a.pitchSeparation, b.pitchSeparation);
    EXPECT_EQ(a.panningSwing, b.panningSwing);
    EXPECT_EQ(a.disableTranspose, b.disableTranspose);
    EXPECT_EQ(a.midiIn, b.midiIn);
    EXPECT_EQ(a.midiOut, b.midiOut);
    EXPECT_EQ(a.midiThru, b.midiThru);
    EXPECT_EQ(a.midiPortName, b.midiPortName);
    EXPECT_EQ(a.midiChannel, b.midiChannel);
    EXPECT_EQ(a.midiProgram, b.midiProgram);
    EXPECT_EQ(a.midiBankMSB, b.midiBankMSB);
    EXPECT_EQ(a.midiBankLSB, b.midiBankLSB);
    EXPECT_EQ(a.midiPitchBend, b.midiPitchBend);
    EXPECT_DOUBLE_EQ(a.pitchBendFactor, b.pitchBendFactor);
    EXPECT_EQ(a.midiPitchBendHiRes, b.midiPitchBendHiRes);
    EXPECT_EQ(a.midiDefaultVelocity, b.midiDefaultVelocity);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(a.midiEffects[i], b.midiEffects[i]) << "MIDI effect " << i;
    EXPECT_EQ(a.cutoff, b.cutoff);
    EXPECT_EQ(a.resonance, b.resonance);
    EXPECT_EQ(a.range, b.range);
    EXPECT_EQ(a.filterVelocity, b.filterVelocity);
    EXPECT_EQ(a.filterDynamics, b.filterDynamics);
    // The sizes must agree before the loop indexes both vectors with one counter.
    ASSERT_EQ(a.layers.size(), b.layers.size());
    for (size_t i = 0; i < a.layers.size(); i++) {
        EXPECT_EQ(a.layers[i].sample, b.layers[i].sample) << "layer " << i;
        EXPECT_TRUE(a.layers[i].sounds(b.layers[i])) << "layer " << i;
    }
    ASSERT_EQ(a.extraRegions.size(), b.extraRegions.size());
    for (size_t i = 0; i < a.extraRegions.size(); i++) {
        const Qx::PelornInstrument::Region &x = a.extraRegions[i], &y = b.extraRegions[i];
        EXPECT_EQ(std::tie(x.keyLow, x.keyHigh, x.low, x.high, x.sample),
                  std::tie(y.keyLow, y.keyHigh, y.low, y.high, y.sample))
            << "region " << i;
    }
}

} // namespace QxTest
