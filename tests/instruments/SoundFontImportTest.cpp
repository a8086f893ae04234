/*
 * Builds small SoundFont banks in memory, imports them with loadSF2 and checks the returned
 * status, the filled sample slots, the key map and the envelopes. Most tests describe a bank with
 * SoundFontWriter, often through `zones`, and pass it to Import::run, which writes it to a
 * temporary file and loads it into that object's own instrument and slots. The expected statuses
 * are 0 for a file that cannot be opened, 1 for a bad bank or preset choice, 2 for success, 3 for
 * a ROM sample and 4 when no slot is free. The last tests use installed banks, one of them
 * comparing pitch with fluidsynth's output, and are skipped where these are absent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/MemoryFile.h"
#include "base/SoundFont.h"
#include "instruments/PelornFilter.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"
#include "tests/instruments/SampleHelpers.h"
#include "tests/support/SoundFontWriter.h"
#include "tests/support/TempDir.h"

using namespace Qx;
using QxTest::SoundFontWriter;
using W = SoundFontWriter;

namespace {

// The sample list handed to loadSF2, which receives it as a bare pointer. Slot i holds the sample
// that key maps call number i + 1, as 0 there means no sample.
struct Slots
{
    std::vector<PelornSample> s = std::vector<PelornSample>(2000);
    Slots()
    {
        for (int i = 0; i < 2000; i++)
            s[size_t(i)].index = uint32_t(i);
    }
    PelornSample* data() { return s.data(); }
    PelornSample& operator[](int i) { return s[size_t(i)]; }
    int used() const
    {
        int n = 0;
        for (const PelornSample& x : s)
            n += !x.isEmpty();
        return n;
    }
};

// One import with its own directory, slots and instrument, so that cases cannot affect each other
// through slots already taken.
struct Import
{
    QxTest::TempDir dir;
    Slots slots;
    PelornInstrument ins;
    std::string path;

    unsigned run(const SoundFontWriter& w, const std::string& suffix = "")
    {
        path = dir.path() + "/bank.sf2";
        const std::string bytes = w.build();
        // The temporary stream is closed at the end of this statement, so the whole bank is on
        // disk before loadSF2 opens it.
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        // The suffix, such as "::3", selects a preset and is not part of the file's name, so it is
        // added for the load alone.
        return ins.loadSF2((path + suffix).c_str(), slots.data(), -1);
    }
};

// Used to show that a failed import changed nothing, so it covers the name, key map, envelopes and
// playback settings that an import may set. The names are compared by content, not by address.
bool sameInstrument(const PelornInstrument& a, const PelornInstrument& b)
{
    for (int i = 0; i < 4; i++)
        if (!(a.envelopes[i] == b.envelopes[i])) return false;
    return std::string(a.name) == b.name && a.keyMap == b.keyMap && a.globalVolume == b.globalVolume &&
           a.fadeOut == b.fadeOut && a.newNoteAction == b.newNoteAction && a.cutoff == b.cutoff &&
           a.resonance == b.resonance;
}

SoundFontWriter::Sample sample(const char* name, int frames = 100, int16_t value = 1000)
{
    SoundFontWriter::Sample s;
    s.name = name;
    s.frames.assign(size_t(frames), value);
    return s;
}

// A preset of one instrument whose zones each name a sample with the given generators.
SoundFontWriter zones(const std::vector<W::Zone>& instrumentZones, int samples)
{
    // Generator 41 ends the preset zone and names the instrument, and generator 53 does the same
    // for a sample in an instrument zone. Sample i is called "S" followed by i, so an amount of 53
    // matches the name.
    SoundFontWriter w;
    w.presets.push_back({"Zones", 0, 0, {{W::amount(41, 0)}}});
    w.instruments.push_back({"Zones", instrumentZones});
    for (int i = 0; i < samples; i++)
        w.samples.push_back(sample(("S" + std::to_string(i)).c_str()));
    return w;
}

} // namespace

TEST(SoundFontImport, PathsAndStatuses)
{
    // The bank ends up with four presets, Simple at 0 and Three at 3, so "::4" is one past the
    // end. The added ones share the same numbers, which leaves their position to tell them apart.
    // A suffix that is no number falls back to the first preset.
    SoundFontWriter w = W::simple();
    for (const char* n : {"One", "Two", "Three"})
        w.presets.push_back({n, 0, 0, {{W::amount(41, 0)}}});
    struct Case
    {
        const char* suffix;
        unsigned status;
        const char* name;
    } cases[] = {{"", 2, "Simple                   "},
                 {"::3", 2, "Three                    "},
                 {"::abc", 2, "Simple                   "},
                 {"::4", 1, nullptr},
                 {"::-1", 1, nullptr},
                 {"::99999", 1, nullptr}};
    for (const Case& c : cases) {
        Import im;
        im.ins.setName("Before");
        // The copy is taken after the name is set, so even an import that fails after clearing the
        // instrument would be noticed.
        const PelornInstrument before(im.ins);
        EXPECT_EQ(im.run(w, c.suffix), c.status) << c.suffix;
        if (c.name) {
            EXPECT_STREQ(im.ins.name, c.name);
        } else
            EXPECT_TRUE(sameInstrument(im.ins, before)) << c.suffix;
    }
    Import im;
    EXPECT_EQ(im.ins.loadSF2((im.dir.path() + "/missing.sf2").c_str(), im.slots.data(), -1), 0u);
    EXPECT_EQ(im.ins.loadSF2(std::string(5000, 'a').c_str(), im.slots.data(), -1), 0u);
    W long20 = W::simple();
    // A preset name has 20 bytes in the file, so the 26 letters are cut after T; the instrument's
    // name is then padded with spaces to 25 characters.
    long20.presets[0].name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    EXPECT_EQ(im.run(long20), 2u);
    EXPECT_STREQ(im.ins.name, "ABCDEFGHIJKLMNOPQRST     ");
}

TEST(SoundFontImport, FailuresLeaveTheInstrumentAndEarlierSlots)
{
    struct Case
    {
        const char* what;
        unsigned status;
        // Puts a single fault into an otherwise valid bank. Type 0x8001 carries the ROM bit
        // 0x8000. Generator 105 is 41 + 64, so a test of its low six bits alone would take it for
        // the instrument generator. The replaced "pbag" holds the generator indexes 1 and then 0,
        // which would give the first zone a negative number of generators.
        std::function<void(SoundFontWriter&)> change;
    } cases[] = {
        {"ROM sample", 3, [](W& w) { w.samples[0].type = 0x8001; }},
        {"compressed sample", 1, [](W& w) { w.samples[0].type = 0x11; }},
        {"start above end", 1, [](W& w) { w.samples[0].start = 50, w.samples[0].end = 10; }},
        {"end past the data", 1, [](W& w) { w.samples[0].end = 100000; }},
        {"sample index past the list", 1, [](W& w) { w.instruments[0].zones[0].back() = W::amount(53, 9); }},
        {"instrument index past the list", 1, [](W& w) { w.presets[0].zones[0].back() = W::amount(41, 5); }},
        {"generator 105 as instrument bit", 1,
         [](W& w) { w.presets[0].zones[0].back() = W::amount(105, 0); }},
        {"generator indexes reaching back", 1,
         [](W& w) { w.replace["pbag"] = W::le(1, 2) + W::le(0, 2) + W::le(0, 2) + W::le(0, 2); }},
    };
    for (const Case& c : cases) {
        W w = W::simple();
        c.change(w);
        Import im;
        im.ins.setName("Before");
        const PelornInstrument before(im.ins);
        EXPECT_EQ(im.run(w), c.status) << c.what;
        EXPECT_TRUE(sameInstrument(im.ins, before)) << c.what;
    }
    // The first zone's sample is stored before the second zone fails.
    W w = zones({{W::amount(53, 0)}, {W::amount(53, 1)}}, 2);
    w.samples[1].type = 0x8001;
    Import im;
    EXPECT_EQ(im.run(w), 3u);
    // A failed import does not give back the slots it has filled, so a caller that needs them
    // empty has to clear them itself.
    EXPECT_EQ(im.slots.used(), 1);

    Import full;
    // A name without any sound data is enough to make a slot count as taken.
    for (int i = 0; i < 2000; i++)
        full.slots[i].setName("taken");
    EXPECT_EQ(full.run(W::simple()), 4u);
}

TEST(SoundFontImport, KeyMapFromRanges)
{
    Import one;
    ASSERT_EQ(one.run(W::simple()), 2u);
    // Without a key range the zone covers all 120 keys of the map, and each key plays at its own
    // pitch.
    for (int k = 0; k < 120; k++) {
        EXPECT_EQ(one.ins.keyMap.keySample(k), 1) << k;
        EXPECT_EQ(one.ins.keyMap.row(k).pitch, k);
    }
    EXPECT_FALSE(one.ins.keyMap.hasRegions());
    // Key 120 is one past the last, and the lookup answers 0 for it instead of a sample.
    EXPECT_EQ(one.ins.keyMap.sample(120, 64, 0), 0);

    using R = PelornKeyMap::Region;
    // Velocities 0 to 127 become 0 to 64 in the map, so 64 to 127 turns into 32 to 64. In the
    // second case both zones claim velocity 64, yet the regions come out the same: the first gives
    // up the shared step and they never overlap.
    struct Case
    {
        int lo1, hi1, lo2, hi2;
        R first, second;
    } cases[] = {{0, 63, 64, 127, {0, 31, 1}, {32, 64, 2}}, {0, 64, 64, 127, {0, 31, 1}, {32, 64, 2}}};
    for (const Case& c : cases) {
        Import im;
        ASSERT_EQ(im.run(zones({{W::range(44, c.lo1, c.hi1), W::amount(53, 0)},
                                {W::range(44, c.lo2, c.hi2), W::amount(53, 1)}},
                               2)),
                  2u);
        for (int k : {0, 60, 119}) {
            EXPECT_EQ(im.ins.keyMap.regions[k][0], c.first) << c.hi1;
            EXPECT_EQ(im.ins.keyMap.regions[k][1], c.second) << c.hi1;
            // Once a key has regions, its single sample is 0 and the regions alone decide what
            // plays.
            EXPECT_EQ(im.ins.keyMap.keySample(k), 0);
        }
    }

    // The zones share keys 10 to 20 but have separate velocity bands, 0 to 9, 20 to 29 and so on
    // up to 80 to 89. A key holds four regions, so the last band finds no room.
    std::vector<W::Zone> five;
    for (int i = 0; i < 5; i++)
        five.push_back({W::range(43, 10, 20), W::range(44, i * 20, i * 20 + 9), W::amount(53, uint16_t(i))});
    five.push_back({W::range(43, 30, 20), W::amount(53, 0)}); // low key above high key
    Import im;
    ASSERT_EQ(im.run(zones(five, 5)), 2u);
    EXPECT_EQ(im.ins.keyMap.regions[15].count(), 4);
    for (const R& r : im.ins.keyMap.regions[15])
        EXPECT_NE(r.sample, 5) << "the fifth zone adds nothing";
    // Key 25 lies between the swapped bounds 30 and 20, so it would be mapped if the importer put
    // them in order.
    EXPECT_FALSE(im.ins.keyMap.regions[25].count()) << "a reversed key range maps nothing";
    EXPECT_EQ(im.ins.keyMap.keySample(25), 0);
}

TEST(SoundFontImport, SampleSettings)
{
    // A linked stereo pair is stored once with the left header in channel 0.
    W pair = zones({{W::range(43, 0, 59), W::amount(53, 0)}, {W::range(43, 60, 127), W::amount(53, 1)}}, 2);
    pair.samples[0] = sample("Left", 100, 100);
    // Type 4 marks a left and type 2 a right channel, and each header links to the other's index.
    // Both zones must then lead to the one stereo sample, number 1.
    pair.samples[0].type = 4, pair.samples[0].link = 1;
    pair.samples[1] = sample("Right", 100, -200);
    pair.samples[1].type = 2, pair.samples[1].link = 0;
    Import st;
    ASSERT_EQ(st.run(pair), 2u);
    EXPECT_EQ(st.slots.used(), 1);
    EXPECT_EQ(st.slots[0].data.channels, 2u);
    EXPECT_FLOAT_EQ(st.slots[0].data.data.data[0][10], 100.0f / 65536.0f);
    EXPECT_FLOAT_EQ(st.slots[0].data.data.data[1][10], -200.0f / 65536.0f);
    EXPECT_EQ(st.ins.keyMap.keySample(10), 1);
    EXPECT_EQ(st.ins.keyMap.keySample(100), 1);
    pair.samples[0].link = 7; // names no header: mono
    Import mono;
    ASSERT_EQ(mono.run(pair), 2u);
    EXPECT_EQ(mono.slots[0].data.channels, 1u);

    // One header at two transposed root keys is stored twice.
    Import twice;
    // A slot has one pitch, so the second zone cannot share the first one's copy: 12 semitones of
    // coarse tune turn root key 60 into 48.
    ASSERT_EQ(twice.run(zones({{W::range(43, 0, 59), W::amount(53, 0)},
                               {W::range(43, 60, 127), W::amount(51, 12), W::amount(53, 0)}},
                              1)),
              2u);
    EXPECT_EQ(twice.slots.used(), 2);
    EXPECT_EQ(twice.slots[0].data.pitch, 60);
    EXPECT_EQ(twice.slots[1].data.pitch, 48) << "coarse tune +12 stores the pitch 12 below";

    // Covers fine tune, attenuation, vibrato and loop offsets at once. The constant 16384 gives
    // 16384 / 65536 = 0.25 when loaded.
    W w = W::simple({W::amount(52, 100), W::amount(48, 60), W::amount(6, 50), W::amount(24, -851),
                     W::amount(23, 0), W::amount(2, 3), W::amount(45, 0), W::amount(3, -2), W::amount(54, 1)},
                    {}, std::vector<int16_t>(100, 16384));
    w.samples[0].loopStart = 20, w.samples[0].loopEnd = 80;
    Import im;
    ASSERT_EQ(im.run(w), 2u);
    const PelornSample& s = im.slots[0];
    // Fine tune goes into the rate and not the pitch: 100 cents make 44100 * 2^(1/12), about
    // 46722.
    EXPECT_EQ(s.data.speed, 46722u);
    // 60 centibels are 6 dB, which is a factor of about 0.501, and 64 * 0.501 rounds to 32.
    EXPECT_EQ(s.globalVolume, 32);
    // -851 cents from 8.176 Hz is about 5 Hz, which is stored as 20, four units for one hertz.
    EXPECT_EQ(s.vibrato.speed, 20);
    EXPECT_EQ(s.vibrato.depth, 32);
    EXPECT_EQ(s.vibrato.rate, 171) << "the sweep reaches the depth of 32 over the delay of 1 s";
    EXPECT_EQ(s.data.length, 100u);
    EXPECT_EQ(s.data.bits, 16u);
    EXPECT_FLOAT_EQ(s.data.data.data[0][0], 0.25f);
    EXPECT_FLOAT_EQ(s.data.data.scale, 1.0f / 65536.0f);
    // The generators shift the header's loop: 20 + 3 = 23 for the start and 80 - 2 = 78 for the
    // end.
    EXPECT_EQ(s.loop.begin, 23u);
    EXPECT_EQ(s.loop.end, 78u);
    EXPECT_EQ(s.loop.type, 1u);
    EXPECT_EQ(s.sustain.type, 1u);
    EXPECT_EQ(s.sustain.begin, 23u);
    EXPECT_STREQ(s.name, "Wave                     ");
    const std::string wav = im.dir.path() + "/out.wav";
    ASSERT_TRUE(s.data.saveWAV(wav.c_str()));
    CMemoryFile back;
    ASSERT_TRUE(back.open(wav.c_str()));
    // A plain WAV header takes 44 bytes, so these two are the first frame, low byte first. It
    // shows that 0.25 is scaled back to the original 16384.
    EXPECT_EQ(back.data[44] | back.data[45] << 8, 16384);

    // Mode 1 loops throughout and fills both loops, mode 3 loops until the key is released and so
    // sets the sustain loop alone, and modes 0 and 2 play without a loop.
    struct Mode
    {
        int mode;
        uint32_t loop, sustain;
    } modes[] = {{0, 0, 0}, {1, 1, 1}, {2, 0, 0}, {3, 0, 1}};
    for (const Mode& m : modes) {
        W lw = W::simple({W::amount(54, m.mode)});
        lw.samples[0].loopStart = 10, lw.samples[0].loopEnd = 90;
        Import li;
        ASSERT_EQ(li.run(lw), 2u);
        EXPECT_EQ(li.slots[0].loop.type, m.loop) << m.mode;
        EXPECT_EQ(li.slots[0].sustain.type, m.sustain) << m.mode;
    }
    // Generator 50 counts in steps of 32768 frames, so the loop end would be 90 + 100 * 32768, far
    // beyond the 100 frames.
    W wild = W::simple({W::amount(54, 1), W::amount(50, 100)});
    wild.samples[0].loopStart = 10, wild.samples[0].loopEnd = 90;
    Import wi;
    ASSERT_EQ(wi.run(wild), 2u);
    EXPECT_EQ(wi.slots[0].loop.end, 100u) << "limited to the frames";
}

TEST(SoundFontImport, Envelopes)
{
    Import plain;
    ASSERT_EQ(plain.run(W::simple()), 2u);
    const PelornEnvelope& v = plain.ins.envelopes[0];
    ASSERT_EQ(v.count, 2u);
    // With no envelope generators the volume is flat at the full 64, and the loop and sustain
    // point rest on node 1, the last one.
    const int ticks[] = {0, 10};
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(v.nodes[i].tick, ticks[i]);
        EXPECT_EQ(v.nodes[i].value, 64);
    }
    EXPECT_EQ(v.enabled, 2);
    EXPECT_EQ(v.loop.type, 1u);
    EXPECT_EQ(v.loop.begin, 1u);
    EXPECT_EQ(v.sustain.end, 1u);
    EXPECT_EQ(plain.ins.newNoteAction, 2);
    EXPECT_EQ(plain.ins.globalVolume, 128);
    EXPECT_EQ(plain.ins.envelopes[2].count, 1u);
    // In the pitch envelope 32 is the neutral middle, so this single node leaves the pitch as it
    // is.
    EXPECT_EQ(plain.ins.envelopes[2].nodes[0].value, 32);
    EXPECT_EQ(plain.ins.envelopes[3].nodes[0].value2, 32);

    // attack 100 ms, decay 1000 ms, sustain 60 cB, release 500 ms
    Import adsr;
    // Times are in cents of a second, 2^(amount / 1200): -3986 gives 0.1 s, 0 gives 1 s and -1200
    // gives 0.5 s.
    ASSERT_EQ(adsr.run(W::simple(
                  {W::amount(34, -3986), W::amount(36, 0), W::amount(37, 60), W::amount(38, -1200)})),
              2u);
    const PelornEnvelope& e = adsr.ins.envelopes[0];
    // Returns -1 when no node sits at the tick, which cannot be mistaken for a node of value 0.
    auto node = [&e](int tick) {
        for (uint32_t i = 0; i < e.count; i++)
            if (e.nodes[i].tick == tick) return int(e.nodes[i].value);
        return -1;
    };
    // The attack is a straight line; the decay loses 100 dB over its time at an even rate in
    // decibels, so the 6 dB sustain is reached after 6 % of it, 3 dB down half way there.
    EXPECT_EQ(node(0), 0);
    EXPECT_EQ(e.nodes[1].tick, 100);
    EXPECT_EQ(node(100), 64);
    // 3 dB down is 64 * 0.708, about 45, and 6 dB down is about 32. A straight line from 64 to 32
    // would pass 48 here, so the node between keeps the curve.
    EXPECT_EQ(node(130), 45);
    EXPECT_EQ(node(160), 32);
    EXPECT_EQ(e.count, 4u);
    EXPECT_EQ(adsr.ins.fadeOut, 171);
    // A release of half a second changes the action from the plain bank's 2 to 3 and comes with a
    // fade-out.
    EXPECT_EQ(adsr.ins.newNoteAction, 3);

    // Cutoff: a 5000 Hz zone below middle C beside an unfiltered zone above it, which counts at
    // 20 kHz: their mean in cents, about 10 kHz.
    Import fc;
    // 11108 cents above 8.176 Hz is 5000 Hz. A mean in cents is a geometric mean, so the result is
    // sqrt(5000 * 20000) = 10000 Hz.
    ASSERT_EQ(fc.run(zones({{W::range(43, 0, 59), W::amount(8, 11108), W::amount(53, 0)},
                            {W::range(43, 60, 127), W::amount(53, 0)}},
                           1)),
              2u);
    EXPECT_NEAR(fc.ins.cutoff, PelornFilter::FrequencyToCutoff(2, 10000.0f), 1);
    // A layer 40 dB under a 500 Hz one, with its own 8 kHz cutoff, leaves the loud one's.
    Import layered;
    // 400 centibels leave the second layer a hundredth of the amplitude. A mean that ignored
    // loudness would lie near 2000 Hz instead of 500.
    ASSERT_EQ(layered.run(zones({{W::amount(8, 7122), W::amount(53, 0)},
                                 {W::amount(8, 11921), W::amount(48, 400), W::amount(53, 0)}},
                                1)),
              2u);
    EXPECT_NEAR(layered.ins.cutoff, PelornFilter::FrequencyToCutoff(2, 500.0f), 1);

    // Pitch depth: 50 cents is one unit; a modulation LFO of 0 Hz adds no nodes.
    Import pitch;
    ASSERT_EQ(pitch.run(W::simple({W::amount(7, 1600), W::amount(26, 0), W::amount(30, 0), W::amount(13, 60),
                                   W::amount(5, 100), W::amount(9, 60)})),
              2u);
    const PelornEnvelope& p = pitch.ins.envelopes[2];
    int top = 0;
    for (uint32_t i = 0; i < p.count; i++)
        top = std::max<int>(top, p.nodes[i].value);
    EXPECT_EQ(top, 64) << "1600 cents at full shape: 32 units above 32";
    EXPECT_EQ(pitch.ins.envelopes[0].count, 2u) << "no tremolo without an LFO frequency";
    // The 60 centibels of generator 9 reach the filter helper as -6 dB, and the shift brings its
    // result into the range 0 to 15.
    EXPECT_EQ(pitch.ins.resonance, PelornFilter::dBToResonance(-6.0f) >> 3);
    EXPECT_LE(pitch.ins.resonance, 15);

    Import lfo;
    // Generator 22 with amount 0 means 8.176 Hz, whereas the bank before leaves it out and gets no
    // tremolo nodes.
    ASSERT_EQ(lfo.run(W::simple({W::amount(13, 60), W::amount(22, 0), W::amount(11, 1200), W::amount(26, 0),
                                 W::amount(28, 0), W::amount(10, 600), W::amount(5, -200)})),
              2u);
    EXPECT_GT(lfo.ins.envelopes[0].count, 2u) << "tremolo nodes at 8.2 Hz";
    // Several modulations add up in these envelopes, and their sum still has to be limited to 64.
    for (const PelornEnvelope& env : lfo.ins.envelopes)
        for (uint32_t i = 0; i < env.count; i++) {
            EXPECT_LE(env.nodes[i].value, 64);
            EXPECT_LE(env.nodes[i].value2, 64);
        }
}

TEST(SoundFontImport, LayerCheck)
{
    auto layered = [](uint16_t bank) {
        W w;
        w.presets.push_back(
            {"Layers", bank, 0, {{W::amount(41, 0)}, {W::amount(41, 1)}, {W::amount(41, 2)}}});
        // The three layers have no ranges, so they would all sound on every key. In bank 0 the
        // left and right piano are kept as a pair and the strings are dropped, while bank 128, the
        // drum bank, keeps all three.
        for (int i = 0; i < 3; i++) {
            const char* names[] = {"Piano L", "Piano R", "Strings"};
            w.instruments.push_back({names[i], {{W::amount(53, uint16_t(i))}}});
            w.samples.push_back(sample(names[i]));
        }
        return w;
    };
    Import melodic;
    ASSERT_EQ(melodic.run(layered(0)), 2u);
    EXPECT_EQ(melodic.slots.used(), 2);
    EXPECT_EQ(melodic.slots[1].trimmedName(), "Piano R");
    Import drums;
    ASSERT_EQ(drums.run(layered(128)), 2u);
    EXPECT_EQ(drums.slots.used(), 3);
}

// ---- real banks ---------------------------------------------------------------------------------

// Every preset of a Debian bank imports, with stored values within +-0.5 and every key-map
// sample stored.
class SoundFontRealBank : public testing::TestWithParam<const char*>
{
};

TEST_P(SoundFontRealBank, EveryPresetImports)
{
    const char* path = GetParam();
    PelornList<SF2::sfPresetHeader> presets;
    if (!SF2::listPresets(path, &presets)) GTEST_SKIP() << path << " is not installed";
    for (int p = 0; p < presets.count; p++) {
        // Fresh slots for each preset keep a large bank from running out of them and returning 4.
        Slots slots;
        PelornInstrument ins;
        const unsigned status =
            ins.loadSF2((std::string(path) + "::" + std::to_string(p)).c_str(), slots.data());
        // Status 3 is accepted because a preset may refer to ROM samples, which a file does not
        // contain.
        EXPECT_TRUE(status == 2 || status == 3) << path << " " << p << " " << status;
        if (status != 2) continue;
        // The lowest 16-bit value, -32768, divided by 65536 is -0.5, so anything beyond this bound
        // was scaled wrongly.
        for (const PelornSample& s : slots.s)
            for (uint32_t c = 0; c < s.data.channels; c++)
                for (uint32_t i = 0; i < s.data.length; i++)
                    ASSERT_LE(std::fabs(s.data.data.data[c][i]), 0.5f);
        for (int k = 0; k < 120; k++) {
            const int own = ins.keyMap.keySample(k);
            if (own) {
                EXPECT_FALSE(slots[own - 1].isEmpty());
            }
            for (const PelornKeyMap::Region& r : ins.keyMap.regions[k])
                if (!r.isZero()) {
                    EXPECT_FALSE(slots[r.sample - 1].isEmpty());
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Banks, SoundFontRealBank,
                         testing::Values("/usr/share/sounds/sf2/TimGM6mb.sf2",
                                         "/usr/share/sounds/sf2/sf_GMbank.sf2"));

// ---- pitch against fluidsynth -------------------------------------------------------------------

namespace {

// The period in frames of the strongest repetition (the shortest lag within 10% of the best),
// refined between lags by a parabola; 0 when nothing repeats.
double period(const std::vector<float>& v, int minLag, int maxLag)
{
    // The same number of products is used for every lag, which keeps the scores comparable, and
    // input that is too short for the longest lag gives 0.
    const int n = std::min(int(v.size()) - maxLag - 1, 4096);
    if (n <= 0) return 0;
    const float* x = v.data();
    // One score past maxLag is kept because the peak search compares each lag with both
    // neighbours.
    std::vector<double> score(size_t(maxLag + 2), 0.0);
    double xx = 0, yy = 0;
    for (int i = 0; i < n; i++)
        xx += double(x[i]) * x[i];
    for (int i = minLag; i < minLag + n; i++)
        yy += double(x[i]) * x[i];
    double best = 0;
    for (int lag = minLag; lag <= maxLag + 1; lag++) {
        double xy = 0;
        for (int i = 0; i < n; i++)
            xy += double(x[i]) * x[i + lag];
        // Dividing by the energy of both stretches makes a perfect repetition score 1 at any
        // loudness, so a decaying note is judged fairly. Silence scores 0 instead of dividing by
        // zero.
        score[size_t(lag)] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
        best = std::max(best, score[size_t(lag)]);
        yy += double(x[lag + n]) * x[lag + n] - double(x[lag]) * x[lag];
    }
    for (int lag = minLag + 1; lag <= maxLag; lag++) {
        const double a = score[size_t(lag - 1)], b = score[size_t(lag)], c = score[size_t(lag + 1)];
        // Multiples of the true period score almost as high, so the first peak near the best is
        // taken; the highest one could be an octave or more too low.
        if (b >= 0.9 * best && b >= a && b >= c) {
            // The top of the parabola through the three scores. For 0.8, 1.0 and 0.9, d is -0.3
            // and the shift is 0.5 * -0.1 / -0.3, about 0.17 towards the higher neighbour.
            const double d = a - 2 * b + c;
            return lag + (d != 0 ? 0.5 * (a - c) / d : 0);
        }
    }
    return 0;
}

} // namespace

TEST(SoundFontImport, PitchMatchesFluidsynth)
{
    const std::string bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!QxTest::haveTool("fluidsynth") || !std::ifstream(bank))
        GTEST_SKIP() << "needs fluidsynth and timgm6mb-soundfont";
    // `header` is the preset's position in the bank, used for the import, while `program` is the
    // MIDI program that fluidsynth plays; both must name the same sound.
    struct Case
    {
        int header, program, key;
    } cases[] = {{110, 16, 48}, {110, 16, 60}, {110, 16, 72}, {62, 74, 60}, {62, 74, 72}};
    QxTest::TempDir dir;
    for (const Case& c : cases) {
        Slots slots;
        PelornInstrument ins;
        ASSERT_EQ(ins.loadSF2((bank + "::" + std::to_string(c.header)).c_str(), slots.data()), 2u);
        const int number = ins.keyMap.sample(c.key, 50, 0);
        ASSERT_GT(number, 0);
        const PelornSample& s = slots[number - 1];
        // The stored data played through its loop.
        std::vector<float> ours;
        // A looped sample is played up to the later of its two loop ends, and one without a loop
        // to its last frame.
        const uint32_t end =
            s.loop.type || s.sustain.type ? std::max(s.loop.end, s.sustain.end) : s.data.length;
        const uint32_t begin = s.loop.type ? s.loop.begin : s.sustain.begin;
        for (uint32_t i = 0; ours.size() < 12000 && i < end;) {
            ours.push_back(s.data.data.data[0][i]);
            // Jumps back on reaching the end, so a short loop still fills the 12000 frames. An
            // unlooped sample simply stops at its end.
            if (++i == end && end > begin && (s.loop.type || s.sustain.type)) i = begin;
        }
        const double ourPeriod = period(ours, 8, 1500);
        ASSERT_GT(ourPeriod, 0) << c.header;
        // Speed divided by period is the frequency at the sample's own pitch, and the power of two
        // moves it to the played key: 12 keys higher doubles it.
        const double ourHz = s.data.speed / ourPeriod * std::exp2((c.key - s.data.pitch) / 12.0);

        const std::string mid = dir.file("note.mid"), wav = dir.file("out.wav");
        std::ofstream(mid, std::ios::binary) << QxTest::heldNoteMIDI(c.program, c.key);
        // Reverb and chorus are switched off, since they would mix delayed copies into the signal
        // and blur its period.
        ASSERT_TRUE(QxTest::sh("fluidsynth -ni -R 0 -C 0 -F " + wav + " -r 44100 " + bank + " " + mid));
        CMemoryFile rendered;
        ASSERT_TRUE(rendered.open(wav.c_str()));
        std::vector<float> theirs;
        // Skips the 44-byte header and 8820 stereo frames of 4 bytes, 0.2 s, to get past the
        // attack. Steps of 4 bytes then pick the left channel.
        for (uint32_t i = 44 + 4 * 8820; i + 4 <= rendered.size && theirs.size() < 12000; i += 4)
            theirs.push_back(float(int16_t(rendered.data[i] | rendered.data[i + 1] << 8)));
        const double theirPeriod = period(theirs, 8, 1500);
        ASSERT_GT(theirPeriod, 0) << c.header;
        const double theirHz = 44100.0 / theirPeriod;
        // The difference is in cents, so the tolerance of 5, about 0.3 % in frequency, is equally
        // strict for low and high keys.
        EXPECT_NEAR(1200 * std::log2(ourHz / theirHz), 0.0, 5.0) << c.header << " key " << c.key;
    }
}
