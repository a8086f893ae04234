// SoundFont presets imported from small hand-built banks and played through the engine's voices,
// measured against fluidsynth's render of the same bank: the tuning of each key, the pan and
// the volume envelope.
#include "base/MemoryFile.h"
#include "engine/Pelorn.h"
#include "engine/PelornContext.h"
#include "engine/PelornNotes.h"
#include "instruments/PelornInstruments.h"
#include "tests/engine/EngineFixture.h"
#include "tests/instruments/SampleHelpers.h"
#include "tests/support/Measure.h"
#include "tests/support/SoundFontWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <fstream>
#include <string>
#include <vector>

namespace {

using W = QxTest::SoundFontWriter;

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr int kPeriod = 100; // frames of the looped sine: 441 Hz at the sample's own key

struct Stereo
{
    std::vector<float> left, right;
};

// Presets over one looped sine with its root at key 60: scale tuning 50, scale tuning 0,
// pan -500, two zones that differ only by a fine tune of +50 cents on the upper keys, then
// volume envelopes: a 0.5 s attack, 1 s decays to sustains of 6 and 20 dB, a tremolo of 6 dB at
// 4 Hz after 200 ms, and a held layer under a quiet one that decays to silence; then two
// layers that share one modulation envelope's shape but not its use: a filter sweep that
// sustains at half and a fall of an octave into the note that sustains at none; a delayed
// vibrato, two layers panned apart, a fall of an octave shorter than a tick, six layers, two
// layers attenuated apart and two through a resonance apart, two filter sweeps held with the
// key, two more layers attenuated apart, and five pairs of a plain layer and one that sweeps
// into the note or holds its sweep.
W bank()
{
    W w;
    w.oddInfo = false;
    W::Sample s;
    s.name = "Sine";
    for (int i = 0; i < 20 * kPeriod; ++i)
        s.frames.push_back(int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * i / kPeriod))));
    s.loopStart = 0;
    s.loopEnd = uint32_t(s.frames.size());
    s.key = 60;
    w.samples.push_back(s);
    const W::Gen looped = W::amount(54, 1), sample = W::amount(53, 0);
    const std::vector<std::vector<W::Zone>> instruments = {
        {{W::amount(56, 50), looped, sample}},
        {{W::amount(56, 0), looped, sample}},
        {{W::amount(17, -500), looped, sample}},
        {{W::range(43, 0, 63), looped, sample}, {W::range(43, 64, 127), W::amount(52, 50), looped, sample}},
        {{W::amount(34, -1200), looped, sample}},
        {{W::amount(36, 0), W::amount(37, 60), looped, sample}},
        {{W::amount(36, 0), W::amount(37, 200), looped, sample}},
        {{W::amount(13, 60), W::amount(22, -1238), W::amount(21, -2786), looped, sample}},
        {{looped, sample}, {W::amount(48, 600), W::amount(36, 0), W::amount(37, 960), looped, sample}},
    };
    for (size_t i = 0; i < instruments.size(); ++i) {
        w.instruments.push_back({"Sine " + std::to_string(i), instruments[i]});
        w.presets.push_back({"Case " + std::to_string(i), 0, uint16_t(i), {{W::amount(41, int(i))}}});
    }
    const W::Gen decay = W::amount(28, -4000), release = W::amount(30, -4000);
    w.instruments.push_back(
        {"Sine 9", {{W::amount(11, 2400), decay, W::amount(29, 500), release, looped, sample}}});
    w.instruments.push_back(
        {"Sine 10", {{W::amount(7, -1200), decay, W::amount(29, 1000), release, looped, sample}}});
    w.presets.push_back({"Case 9", 0, 9, {{W::amount(41, 9)}, {W::amount(41, 10)}}});
    // A vibrato of 9 cents at 5 Hz after a delay of 800 ms.
    w.instruments.push_back(
        {"Sine 11", {{W::amount(6, 9), W::amount(24, -851), W::amount(23, -386), looped, sample}}});
    w.presets.push_back({"Case 10", 0, 10, {{W::amount(41, 11)}}});
    // Two layers on every key, hard left and hard right: one falls by 40 dB over 400 ms, the
    // other swells over half a second.
    w.instruments.push_back({"Sine 12",
                             {{W::amount(17, -500), W::amount(36, -1200), W::amount(37, 400), looped, sample},
                              {W::amount(17, 500), W::amount(34, -1200), looped, sample}}});
    w.presets.push_back({"Case 11", 0, 11, {{W::amount(41, 12)}}});
    // A fall of an octave into the note within 12 ms, well inside one tick.
    w.instruments.push_back(
        {"Sine 13", {{W::amount(7, 1200), W::amount(28, -7657), W::amount(29, 1000), looped, sample}}});
    w.presets.push_back({"Case 12", 0, 12, {{W::amount(41, 13)}}});
    // Six layers of the same sound on every key, stored apart by their loops' starts.
    std::vector<W::Zone> six;
    for (int k = 0; k < 6; ++k)
        six.push_back({W::amount(2, 100 * k), looped, sample});
    w.instruments.push_back({"Sine 14", six});
    w.presets.push_back({"Case 13", 0, 13, {{W::amount(41, 14)}}});
    // Two layers hard left and hard right, the right one 12 dB attenuated and otherwise the same;
    // then the right one through a resonance of 10 dB far above the note.
    const W::Gen left = W::amount(17, -500), right = W::amount(17, 500);
    w.instruments.push_back(
        {"Sine 15", {{left, looped, sample}, {right, W::amount(48, 120), looped, sample}}});
    w.presets.push_back({"Case 14", 0, 14, {{W::amount(41, 15)}}});
    w.instruments.push_back(
        {"Sine 16",
         {{left, looped, sample}, {right, W::amount(8, 11917), W::amount(9, 100), looped, sample}}});
    w.presets.push_back({"Case 15", 0, 15, {{W::amount(41, 16)}}});
    // A filter opened three octaves above 200 Hz and falling over 1 s, without a sustain (it
    // holds open) and with one of 25 percent; neither gives a release time.
    const W::Gen low = W::amount(8, 5827), sweep = W::amount(11, 3600), fall = W::amount(28, 0);
    w.instruments.push_back({"Sine 17", {{low, sweep, fall, looped, sample}}});
    w.presets.push_back({"Case 16", 0, 16, {{W::amount(41, 17)}}});
    w.instruments.push_back({"Sine 18", {{low, sweep, fall, W::amount(29, 250), looped, sample}}});
    w.presets.push_back({"Case 17", 0, 17, {{W::amount(41, 18)}}});
    // Two layers on every key, hard left and hard right, the right one attenuated by 20 dB.
    w.instruments.push_back(
        {"Sine 19", {{left, looped, sample}, {right, W::amount(48, 200), looped, sample}}});
    w.presets.push_back({"Case 18", 0, 18, {{W::amount(41, 19)}}});
    // A plain layer hard left and a layer hard right that sweeps into the note: the sweeps of
    // the General MIDI bank's layered leads, ensembles and pads.
    const std::vector<std::vector<W::Gen>> sweeps = {
        {W::amount(7, -130), W::amount(28, -5573), W::amount(29, 1000)}, // up 130 cents in 40 ms
        {W::amount(7, 19), W::amount(28, -3573), W::amount(29, 1000)},   // down 19 cents in 127 ms
        {W::amount(7, -712), W::amount(28, -6253), W::amount(29, 1000)}, // up 712 cents in 27 ms
        {W::amount(7, -1190), W::amount(26, -8857), W::amount(28, -4604),
         W::amount(29, 1000)}, // up an octave
        {W::amount(7, 66)},    // held 66 cents above the note from its first milliseconds
    };
    for (size_t i = 0; i < sweeps.size(); ++i) {
        std::vector<W::Gen> swept = sweeps[i];
        swept.insert(swept.end(), {right, looped, sample});
        w.instruments.push_back({"Sine " + std::to_string(20 + i), {{left, looped, sample}, swept}});
        w.presets.push_back(
            {"Case " + std::to_string(19 + i), 0, uint16_t(19 + i), {{W::amount(41, int(20 + i))}}});
    }
    return w;
}

class SoundFontPlay : public QxTest::EngineFixture
{
protected:
    static constexpr int kChannel = 3;

    void SetUp() override
    {
        EngineFixture::SetUp();
        resetLivePlay();
        path = dir.file("bank.sf2");
        std::ofstream(path, std::ios::binary) << bank().build();
    }

    void TearDown() override
    {
        for (auto& container : context(0).notes) {
            container.list.reset();
            if (container.list.head)
                for (Qx::Note* v : container.list.head->notes)
                    if (v) v->clearFrames();
        }
        EngineFixture::TearDown();
    }

    Qx::PelornModule& song() { return engine->song; }

    // Imports preset `preset` as instrument 1 and plays `key` on it for half a second.
    Stereo play(int preset, int key)
    {
        Qx::PelornInstruments& set = song().instruments;
        for (int i = 0; i < set.sampleCount(); ++i)
            set.samples()[i].reset();
        EXPECT_EQ(set[0].loadSF2((path + "::" + std::to_string(preset)).c_str(), set.samples(), -1), 2u);
        Qx::PelornSubrow cell;
        cell.pitch = int16_t(key);
        cell.instrument.number = 1;
        context(0).processSubrow(kChannel, song(), 0, 0, &cell, -1);
        std::vector<Qx::Buffer> block(2);
        Stereo out;
        for (int at = 0; at + kBlock <= kRate / 2; at += kBlock) {
            context(0).prepareAudio(kChannel, song(), 0);
            for (Qx::Buffer& b : block)
                b.clear();
            Qx::Buffers view{uint32_t(kBlock), 2, block.data()};
            context(0).notes[kChannel].processAudio(view);
            out.left.insert(out.left.end(), block[0].data, block[0].data + kBlock);
            out.right.insert(out.right.end(), block[1].data, block[1].data + kBlock);
        }
        context(0).notes[kChannel].list.reset();
        return out;
    }

    // Imports preset `preset` as instrument 1 and plays `key` on it through the engine's song
    // playback, from its first frame on; the right channel into `right` when given.
    std::vector<float> played(int preset, int key, size_t frames, std::vector<float>* right = nullptr)
    {
        Qx::PelornInstruments& set = song().instruments;
        for (int i = 0; i < set.sampleCount(); ++i)
            set.samples()[i].reset();
        EXPECT_EQ(set[0].loadSF2((path + "::" + std::to_string(preset)).c_str(), set.samples(), -1), 2u);
        song().patterns[0].clear(64);
        Qx::PelornRow& cell = song().patterns[0].tracks[0].cells[0];
        cell.pitch = int16_t(key);
        cell.instrument.number = 1;
        engine->setSampleRate(kRate);
        if (!right) return playedPattern(frames, kBlock);
        const uint32_t latency = engine->compressor.latency();
        right->clear();
        std::vector<float> left = playedPattern(frames, kBlock, [&](size_t) {
            right->insert(right->end(), engine->outputBus.bus[1], engine->outputBus.bus[1] + kBlock);
        });
        right->erase(right->begin(), right->begin() + latency);
        right->resize(frames);
        return left;
    }

    // fluidsynth's render of the same key on the same program, `frames` from `from` on.
    Stereo fluidsynth(int program, int key, int from = kRate / 10, size_t frames = kRate / 2)
    {
        const std::string mid = dir.file("note.mid"), wav = dir.file("out.wav");
        std::ofstream(mid, std::ios::binary) << QxTest::heldNoteMIDI(program, key);
        Stereo out;
        EXPECT_TRUE(QxTest::sh("fluidsynth -ni -R 0 -C 0 -F " + wav + " -r 44100 " + path + " " + mid));
        Qx::CMemoryFile rendered;
        if (!rendered.open(wav.c_str())) return out;
        for (uint32_t i = 44 + 4 * uint32_t(from); i + 4 <= rendered.size && out.left.size() < frames;
             i += 4) {
            out.left.push_back(float(int16_t(rendered.data[i] | rendered.data[i + 1] << 8)) / 32768.0f);
            out.right.push_back(float(int16_t(rendered.data[i + 2] | rendered.data[i + 3] << 8)) / 32768.0f);
        }
        return out;
    }

    static double hz(const std::vector<float>& x)
    {
        const size_t from = x.size() / 5;
        return QxTest::autocorrelationFrequency(x.data() + from, x.size() - from, kRate, 60.0, 3000.0);
    }

    std::string path;
};

TEST_F(SoundFontPlay, KeysFollowScaleAndFineTuningAsFluidsynthPlaysThem)
{
    if (!QxTest::haveTool("fluidsynth")) GTEST_SKIP() << "needs fluidsynth";
    struct Case
    {
        int preset, key;
    } cases[] = {
        {0, 60}, {0, 72}, {0, 49}, // 50 cents a key
        {1, 60}, {1, 84}, {1, 37}, // every key at the root's pitch
        {3, 60}, {3, 80},          // the upper zone is 50 cents higher on the same sample
        {9, 60}, {9, 72},          // the filter's sustain does not hold the pitch off its note
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << c.preset << " key " << c.key);
        const double ours = hz(played(c.preset, c.key, kRate / 2)),
                     theirs = hz(fluidsynth(c.preset, c.key).left);
        ASSERT_GT(ours, 0.0);
        ASSERT_GT(theirs, 0.0);
        EXPECT_NEAR(1200.0 * std::log2(ours / theirs), 0.0, 3.0) << ours << " Hz against " << theirs;
    }
}

// The pitch swing in cents over 46 ms windows from `from` to `to` seconds.
double swing(const std::vector<float>& x, double from, double to)
{
    constexpr size_t kWindow = 2048;
    double lo = 1e9, hi = -1e9;
    for (size_t at = size_t(from * kRate); at + kWindow <= size_t(to * kRate); at += kWindow / 2) {
        const double f = QxTest::autocorrelationFrequency(x.data() + at, kWindow, kRate, 300.0, 600.0);
        const double cents = 1200.0 * std::log2(f / 441.0);
        lo = std::min(lo, cents), hi = std::max(hi, cents);
    }
    return hi - lo;
}

// Rising zero crossings over the first 60 ms from the first sound on: the cycles played.
int cyclesAtStart(const std::vector<float>& x)
{
    size_t at = 0;
    while (at < x.size() && x[at] == 0.0f)
        ++at;
    int n = 0;
    for (size_t i = at + 1; i < std::min(x.size(), at + kRate * 60 / 1000); ++i)
        n += x[i - 1] < 0.0f && x[i] >= 0.0f;
    return n;
}

// A pitch sweep shorter than a tick is heard through the tick, not where the tick's one value
// falls: the cycles it adds to the note's start are fluidsynth's.
TEST_F(SoundFontPlay, APitchSweepWithinATickPlaysItsCycles)
{
    if (!QxTest::haveTool("fluidsynth")) GTEST_SKIP() << "needs fluidsynth";
    const int ours = cyclesAtStart(played(12, 60, kRate / 2)),
              theirs = cyclesAtStart(fluidsynth(12, 60, 0).left);
    EXPECT_GT(theirs, 26 + 2) << "the sweep adds cycles to the 26 of 60 ms at 441 Hz";
    EXPECT_NEAR(ours, theirs, 1);
}

// A sample's vibrato grows over the zone's delay, as the bank holds it off until then: a shallow
// vibrato does not take its whole depth within a few ticks.
TEST_F(SoundFontPlay, DelayedVibratoGrowsOverItsDelay)
{
    const std::vector<float> x = played(10, 60, 3 * kRate / 2);
    const double early = swing(x, 0.1, 0.4), late = swing(x, 0.9, 1.4);
    EXPECT_GT(late, 10.0) << "the whole depth after the delay";
    EXPECT_LT(early, 0.6 * late) << "early in the delay";
}

TEST_F(SoundFontPlay, PanHardLeftIsHeardOnTheLeftOnly)
{
    if (!QxTest::haveTool("fluidsynth")) GTEST_SKIP() << "needs fluidsynth";
    const Stereo theirs = fluidsynth(2, 60);
    ASSERT_GT(QxTest::rmsOf(theirs.left.data(), theirs.left.size()), 0.0);
    EXPECT_LT(QxTest::rmsOf(theirs.right.data(), theirs.right.size()),
              0.01 * QxTest::rmsOf(theirs.left.data(), theirs.left.size()));
    const Stereo ours = play(2, 60);
    const double left = QxTest::rmsOf(ours.left.data(), ours.left.size());
    ASSERT_GT(left, 0.0);
    EXPECT_LT(QxTest::rmsOf(ours.right.data(), ours.right.size()), 0.01 * left);
    // A zone without a pan leaves the voice centred.
    const Stereo centred = play(0, 60);
    EXPECT_NEAR(QxTest::rmsOf(centred.right.data(), centred.right.size()),
                QxTest::rmsOf(centred.left.data(), centred.left.size()), 1e-6);
}

// A key sounds every layer the bank puts on it, also past the four regions a key map holds:
// six layers in phase are six times as loud as one, in fluidsynth's render as in ours.
TEST_F(SoundFontPlay, EveryLayerOnAKeySounds)
{
    if (!QxTest::haveTool("fluidsynth")) GTEST_SKIP() << "needs fluidsynth";
    auto dB = [](const std::vector<float>& six, const std::vector<float>& one) {
        const size_t from = six.size() / 2, n = six.size() - from;
        return 20.0 * std::log10(QxTest::rmsOf(six.data() + from, n) / QxTest::rmsOf(one.data() + from, n));
    };
    const double theirs = dB(fluidsynth(13, 60).left, fluidsynth(1, 60).left);
    EXPECT_NEAR(theirs, 20.0 * std::log10(6.0), 0.5);
    EXPECT_NEAR(dB(play(13, 60).left, play(1, 60).left), theirs, 0.5);
}

// Levels in dB of windows of 20 ms, against the last window's: the level the note holds.
std::vector<double> levels(const std::vector<float>& x)
{
    constexpr size_t kWindow = kRate / 50;
    std::vector<double> dB;
    for (size_t at = 0; at + kWindow <= x.size(); at += kWindow)
        dB.push_back(20.0 * std::log10(QxTest::rmsOf(x.data() + at, kWindow) + 1e-12));
    const double held = dB.back();
    for (double& d : dB)
        d -= held;
    return dB;
}

// The attack rises in a straight line and the decay falls by an even number of decibels a
// millisecond, 100 dB over its time; the tremolo starts after the LFO's delay, rising first, and
// keeps its period; a layer too quiet to hear does not lend the held one its decay. Through the
// first second, wherever fluidsynth's level lies within 30 dB of its peak, ours lies within 1 dB
// of fluidsynth's over the window and the ones either side (the envelope steps once a tick,
// about a window).
void expectLevelsAsTheirs(const std::vector<float>& oursFrames, const std::vector<float>& theirsFrames)
{
    const std::vector<double> ours = levels(oursFrames), theirs = levels(theirsFrames);
    ASSERT_EQ(ours.size(), theirs.size());
    const double top = *std::max_element(theirs.begin(), theirs.end());
    double worst = 0.0;
    size_t at = 0;
    for (size_t i = 1; i + 1 < ours.size(); ++i) {
        if (theirs[i] < top - 30.0) continue;
        const auto [lo, hi] = std::minmax({theirs[i - 1], theirs[i], theirs[i + 1]});
        const double off = std::max(lo - ours[i], ours[i] - hi);
        if (off > worst) {
            worst = off;
            at = i;
        }
    }
    EXPECT_LT(worst, 1.0) << "at " << at * 20 << " ms: " << ours[at] << " dB against " << theirs[at];
}

TEST_F(SoundFontPlay, VolumeEnvelopesMoveAsFluidsynthMovesThem)
{
    if (!QxTest::haveTool("fluidsynth")) GTEST_SKIP() << "needs fluidsynth";
    for (const int preset : {4, 5, 6, 7, 8}) {
        SCOPED_TRACE(testing::Message() << "preset " << preset);
        expectLevelsAsTheirs(played(preset, 60, kRate), fluidsynth(preset, 60, 0, kRate).left);
    }
}

// Layers sounding together each keep their own envelope: the falling one is heard on the left
// only, the swelling one on the right only, each as fluidsynth plays it.
TEST_F(SoundFontPlay, LayersKeepTheirOwnVolumeEnvelopes)
{
    if (!QxTest::haveTool("fluidsynth")) GTEST_SKIP() << "needs fluidsynth";
    std::vector<float> right;
    const std::vector<float> left = played(11, 60, kRate, &right);
    const Stereo theirs = fluidsynth(11, 60, 0, kRate);
    {
        SCOPED_TRACE("left: the falling layer");
        expectLevelsAsTheirs(left, theirs.left);
    }
    {
        SCOPED_TRACE("right: the swelling layer");
        expectLevelsAsTheirs(right, theirs.right);
    }
}

// The level in dB of frames `from` to `to` seconds.
double levelOf(const std::vector<float>& x, double from, double to)
{
    const size_t a = size_t(from * kRate), n = size_t((to - from) * kRate);
    return 20.0 * std::log10(QxTest::rmsOf(x.data() + a, n) + 1e-12);
}

// Layers sounding together lie as far apart as the players put them: a tenth of a layer's
// attenuation in dB is heard as four hundredths, and a resonant filter lowers what it passes
// by half its resonance.
TEST_F(SoundFontPlay, LayersLieApartAsTheirAttenuationAndResonanceGiveThem)
{
    if (!QxTest::haveTool("fluidsynth")) GTEST_SKIP() << "needs fluidsynth";
    for (const int preset : {14, 15}) {
        SCOPED_TRACE(testing::Message() << "preset " << preset);
        std::vector<float> right;
        const std::vector<float> left = played(preset, 60, kRate / 2, &right);
        const Stereo theirs = fluidsynth(preset, 60, 0, kRate / 2);
        const double ours = levelOf(right, 0.1, 0.5) - levelOf(left, 0.1, 0.5),
                     apart = levelOf(theirs.right, 0.1, 0.5) - levelOf(theirs.left, 0.1, 0.5);
        EXPECT_LT(apart, -3.0) << "the right layer is the quieter";
        EXPECT_NEAR(ours, apart, 1.0);
    }
}

// A layer's filter sweep holds where the zone leaves it while the key is held: open when the
// zone gives no sustain, at the sustain when it gives no release time, as fluidsynth holds them.
TEST_F(SoundFontPlay, AFilterSweepHoldsWhileTheKeyIsHeld)
{
    if (!QxTest::haveTool("fluidsynth")) GTEST_SKIP() << "needs fluidsynth";
    for (const int preset : {16, 17}) {
        SCOPED_TRACE(testing::Message() << "preset " << preset);
        const std::vector<float> ours = played(preset, 60, kRate);
        const std::vector<float> theirs = fluidsynth(preset, 60, 0, kRate).left;
        const double held = levelOf(ours, 0.8, 1.0) - levelOf(ours, 0.05, 0.15),
                     heard = levelOf(theirs, 0.8, 1.0) - levelOf(theirs, 0.05, 0.15);
        EXPECT_GT(heard, -3.0) << "the note stays above the closed filter's cutoff";
        EXPECT_NEAR(held, heard, 1.5);
    }
}

// Layers at levels apart keep the balance the players give them: a layer attenuated by 20 dB
// against one that is not is heard 8 dB under it, the players hearing 0.4 of the attenuation.
TEST_F(SoundFontPlay, LayersAttenuatedApartKeepThePlayersBalance)
{
    if (!QxTest::haveTool("fluidsynth")) GTEST_SKIP() << "needs fluidsynth";
    auto dB = [](const std::vector<float>& right, const std::vector<float>& left) {
        const size_t from = left.size() / 2, n = left.size() - from;
        return 20.0 *
               std::log10(QxTest::rmsOf(right.data() + from, n) / QxTest::rmsOf(left.data() + from, n));
    };
    const Stereo theirs = fluidsynth(18, 60);
    EXPECT_NEAR(dB(theirs.right, theirs.left), -8.0, 0.5);
    std::vector<float> right;
    const std::vector<float> left = played(18, 60, kRate / 2, &right);
    EXPECT_NEAR(dB(right, left), dB(theirs.right, theirs.left), 0.5);
}

// The phase of the right channel against the left at 441 Hz, in frames within a period, over
// 100 ms from `from`: how far the swept layer fell behind the plain one.
double framesBehind(const std::vector<float>& left, const std::vector<float>& right, size_t from)
{
    auto phase = [&](const std::vector<float>& x) {
        double c = 0.0, s = 0.0;
        for (size_t i = from; i < from + kRate / 10; ++i) {
            c += x[i] * std::cos(2.0 * M_PI * double(i) / kPeriod);
            s += x[i] * std::sin(2.0 * M_PI * double(i) / kPeriod);
        }
        return std::atan2(c, s);
    };
    return std::remainder(phase(left) - phase(right), 2.0 * M_PI) / (2.0 * M_PI) * kPeriod;
}

// A layer that sweeps into its note, or holds its sweep, leaves the phase against the other
// layers that the players leave, within a frame and a half: the sweep's blocks, its convex
// attack, the pitch heard in whole cents and a held depth between the pitch envelope's 50-cent
// steps all move it, and the beat of detuned layers follows it over the whole note.
TEST_F(SoundFontPlay, ASweepIntoTheNoteLeavesThePlayersPhaseBetweenLayers)
{
    if (!QxTest::haveTool("fluidsynth")) GTEST_SKIP() << "needs fluidsynth";
    for (const int preset : {19, 20, 21, 22, 23}) {
        SCOPED_TRACE(testing::Message() << "preset " << preset);
        const Stereo theirs = fluidsynth(preset, 60, 0, kRate / 2);
        std::vector<float> right;
        const std::vector<float> left = played(preset, 60, kRate / 2, &right);
        const double ours = framesBehind(left, right, kRate / 5),
                     want = framesBehind(theirs.left, theirs.right, kRate / 5);
        EXPECT_NEAR(std::remainder(ours - want, double(kPeriod)), 0.0, 1.5)
            << ours << " frames against " << want;
    }
}

// ---- a General MIDI bank against fluidsynth ------------------------------------------------------

constexpr const char* kGeneralMidiBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The bank's preset index of each program of bank 0.
std::map<int, int> melodicPresets(const std::string& bank)
{
    std::map<int, int> out;
    std::ifstream in(bank, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find("phdr");
    if (at == std::string::npos || at + 8 > bytes.size()) return out;
    auto u16 = [&](size_t i) { return int(uint8_t(bytes[i])) | int(uint8_t(bytes[i + 1])) << 8; };
    const size_t size = size_t(u16(at + 4)) | size_t(u16(at + 6)) << 16;
    for (size_t k = 0; (k + 1) * 38 <= size && at + 8 + (k + 1) * 38 <= bytes.size(); ++k) {
        const size_t r = at + 8 + k * 38;
        if (u16(r + 22) == 0 && u16(r + 20) < 128) out.emplace(u16(r + 20), int(k));
    }
    return out;
}

// The bank at `from` written to `to` with each sample's pitch correction moved into its rate, a
// rate in whole hertz as the importer stores it. The two mean the same pitch, but fluidsynth
// plays a correction a cent flat at many keys (it rounds its sum of cents down, and some
// sums fall a hair short of the whole cent), and a cent moves the beat of detuned layers
// within two seconds.
bool correctionsInRates(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find("shdr");
    if (at == std::string::npos || at + 8 > bytes.size()) return false;
    auto u32 = [&](size_t i) {
        return uint32_t(uint8_t(bytes[i])) | uint32_t(uint8_t(bytes[i + 1])) << 8 |
               uint32_t(uint8_t(bytes[i + 2])) << 16 | uint32_t(uint8_t(bytes[i + 3])) << 24;
    };
    constexpr size_t kHeader = 46, kRateAt = 36, kCorrectionAt = 41;
    const size_t size = u32(at + 4);
    for (size_t r = at + 8; r + kHeader <= std::min(bytes.size(), at + 8 + size); r += kHeader) {
        const int cents = int8_t(bytes[r + kCorrectionAt]);
        if (cents == 0) continue;
        const uint32_t rate = uint32_t(std::lround(u32(r + kRateAt) * std::exp2(cents / 1200.0)));
        for (int b = 0; b < 4; ++b)
            bytes[r + kRateAt + size_t(b)] = char(uint8_t(rate >> (8 * b)));
        bytes[r + kCorrectionAt] = 0;
    }
    return bool(std::ofstream(to, std::ios::binary) << bytes);
}

// A Standard MIDI File that plays each (program, key) in turn on channel 0: held for 2 s from
// every third second, then silenced half a second later (all sound off).
std::string noteSequenceMIDI(const std::vector<std::pair<int, int>>& notes)
{
    auto be = [](uint32_t v, int n) {
        std::string s;
        for (int i = n - 1; i >= 0; i--)
            s += char(uint8_t(v >> (8 * i)));
        return s;
    };
    auto delta = [](uint32_t ticks) {
        std::string d(1, char(ticks & 0x7F));
        for (uint32_t v = ticks >> 7; v; v >>= 7)
            d.insert(d.begin(), char(0x80 | (v & 0x7F)));
        return d;
    };
    // 480 ticks a beat at 120 BPM: 960 ticks a second.
    std::string track;
    for (size_t i = 0; i < notes.size(); ++i) {
        const auto [program, key] = notes[i];
        track += delta(i == 0 ? 0 : 480) + "\xC0" + char(program);
        track += delta(0) + "\x90" + char(key) + "\x64";
        track += delta(1920) + "\x80" + char(key) + "\x40";
        track += delta(480) + std::string("\xB0\x78\x00", 3);
    }
    track += delta(0) + std::string("\xFF\x2F\x00", 3);
    return "MThd" + be(6, 4) + be(0, 2) + be(1, 2) + be(480, 2) + "MTrk" + be(uint32_t(track.size()), 4) +
           track;
}

// Magnitudes of a Hann-windowed stretch of 2^15 frames.
std::vector<double> spectrum(const float* x)
{
    constexpr size_t n = 1 << 15;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / n));
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> u = 1.0;
            for (size_t k = 0; k < len / 2; ++k, u *= w) {
                const std::complex<double> t = a[i + k + len / 2] * u;
                a[i + k + len / 2] = a[i + k] - t;
                a[i + k] += t;
            }
        }
    }
    std::vector<double> m(n / 2);
    for (size_t i = 0; i < n / 2; ++i)
        m[i] = std::abs(a[i]);
    return m;
}

// The pitch of ours against theirs in cents: the shift of one spectrum along a scale of cents
// (40 Hz to 10 kHz) that lines it up best with the other, found to a tenth of a cent. Tones,
// noises and drums alike: the same sample played faster moves its whole spectrum.
double centsApart(const float* ours, const float* theirs)
{
    constexpr double kBin = kRate / double(1 << 15), kLow = 40.0;
    constexpr int kSteps = 9560; // cents from 40 Hz to 10 kHz
    auto onCents = [&](const std::vector<double>& m) {
        std::vector<double> v(kSteps);
        for (int c = 0; c < kSteps; ++c) {
            const double bin = kLow * std::exp2(c / 1200.0) / kBin;
            const size_t b = size_t(bin);
            const double f = bin - double(b);
            v[size_t(c)] = std::log1p(1e3 * ((1.0 - f) * m[b] + f * m[b + 1]));
        }
        return v;
    };
    const std::vector<double> a = onCents(spectrum(ours)), b = onCents(spectrum(theirs));
    auto score = [&](double shift) {
        double sum = 0.0;
        for (int c = 100; c + 100 < kSteps; ++c) {
            const double at = c + shift;
            const int i = int(std::floor(at));
            const double f = at - i;
            sum += b[size_t(c)] * ((1.0 - f) * a[size_t(i)] + f * a[size_t(i + 1)]);
        }
        return sum;
    };
    double best = 0.0, top = -1.0;
    for (double shift = -60.0; shift <= 60.0; shift += 1.0)
        if (const double v = score(shift); v > top) top = v, best = shift;
    for (double step : {0.5, 0.25, 0.1})
        for (const double shift : {best - step, best + step})
            if (const double v = score(shift); v > top) top = v, best = shift;
    return best;
}

// Levels of 20 ms windows in dB under the loudest one, no lower than -60 dB: the level as it
// is heard, where a fade to silence does not dwarf the swell before it.
std::vector<double> envelope(const float* x, size_t frames)
{
    constexpr size_t kWindow = kRate / 50;
    std::vector<double> out;
    for (size_t at = 0; at + kWindow <= frames; at += kWindow)
        out.push_back(20.0 * std::log10(QxTest::rmsOf(x + at, kWindow) + 1e-9));
    const double top = out.empty() ? 0.0 : *std::max_element(out.begin(), out.end());
    for (double& d : out)
        d = std::max(d - top, -60.0);
    return out;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i)
        ma += a[i], mb += b[i];
    ma /= double(n), mb /= double(n);
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// How far apart two levels lie, in dB over the windows after the first (a root of the mean
// square): for a level that holds still, where a correlation would compare only its ripple.
double levelsApart(const std::vector<double>& a, const std::vector<double>& b)
{
    const size_t n = std::min(a.size(), b.size());
    double sum = 0.0;
    for (size_t i = 1; i < n; ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return n > 1 ? std::sqrt(sum / double(n - 1)) : 0.0;
}

// Programs of the bank's families at five keys: the pitch within 5 cents of fluidsynth's, and
// the level over the first two seconds moving as fluidsynth's does (a correlation of at least
// 0.9 of the levels in dB, or where fluidsynth's holds within 6 dB after its first window,
// within 3 dB of it throughout). One or two programs stand for each family, the layered ones
// all: every synth lead layers two instruments a few cents apart, the ensembles layer strings
// or voices with their own swells, pads layer sweeps and filter LFOs; and the synth drum. Each
// layer plays with its own envelopes and filter, the filter opening along the players' convex
// rise of the modulation envelope, its pitch envelope heard through the tick, its sweeps held
// while the key is held, a sweep into the note leaving the players' phase, a sweep held from
// the note's first milliseconds keeping the cents between the pitch envelope's steps as its
// layer's detune, and its level beside the others' as its attenuation and resonance give it,
// and a key sounds every layer the bank gives it, so the levels of layers that beat follow
// fluidsynth's; fluidsynth hears the bank with its samples' pitch corrections in their rates.
TEST_F(SoundFontPlay, EveryFamilyOfAGeneralMidiBankPlaysInTuneAndSwellsAsFluidsynthPlaysIt)
{
    if (!QxTest::haveTool("fluidsynth")) GTEST_SKIP() << "needs fluidsynth";
    if (!std::ifstream(kGeneralMidiBank)) GTEST_SKIP() << "needs timgm6mb-soundfont";
    path = kGeneralMidiBank;
    const std::map<int, int> presets = melodicPresets(path);
    ASSERT_EQ(presets.size(), 128u);
    const std::string heard = dir.file("heard.sf2");
    ASSERT_TRUE(correctionsInRates(path, heard));
    const int keys[] = {36, 48, 60, 72, 84};
    const size_t kNote = 2 * kRate, kSlot = 3 * kRate;
    std::vector<float> theirs(kNote);
    const int programs[] = {
        0,   // piano
        1,   // piano
        8,   // chromatic percussion
        16,  // organ
        24,  // guitar
        32,  // bass
        40,  // strings
        41,  // strings
        48,  // ensemble: the string and choir ensembles layer their instruments
        49,  // ensemble
        50,  // ensemble
        51,  // ensemble
        52,  // ensemble
        53,  // ensemble
        54,  // ensemble
        56,  // brass
        65,  // reed
        68,  // reed
        72,  // pipe
        80,  // synth lead: two detuned layers, as every lead
        81,  // synth lead
        82,  // synth lead
        83,  // synth lead
        84,  // synth lead
        85,  // synth lead
        86,  // synth lead
        87,  // synth lead
        88,  // synth pad: slow swells
        89,  // synth pad
        90,  // synth pad
        91,  // synth pad
        92,  // synth pad
        93,  // synth pad
        94,  // synth pad
        95,  // synth pad
        96,  // synth effects
        104, // ethnic
        112, // percussive
        118, // synth drum: a fall of an octave into the note
        122, // sound effects
    };
    for (const int program : programs) {
        const int preset = presets.at(program);
        // One render a program: fluidsynth's player drifts from the file's times over minutes.
        std::vector<std::pair<int, int>> notes;
        for (int key : keys)
            notes.emplace_back(program, key);
        const std::string mid = dir.file("notes.mid"), wav = dir.file("notes.wav");
        std::ofstream(mid, std::ios::binary) << noteSequenceMIDI(notes);
        ASSERT_TRUE(QxTest::sh("fluidsynth -ni -R 0 -C 0 -F " + wav + " -r 44100 " + heard + " " + mid));
        Qx::CMemoryFile rendered;
        ASSERT_TRUE(rendered.open(wav.c_str()));
        for (size_t n = 0; n < notes.size(); ++n) {
            const int key = notes[n].second;
            SCOPED_TRACE(testing::Message() << "program " << program << " key " << key);
            const size_t first = 44 + 4 * n * kSlot;
            ASSERT_LE(first + 4 * kNote, rendered.size);
            for (size_t i = 0; i < kNote; ++i) {
                const unsigned char* q = rendered.data + first + 4 * i;
                theirs[i] = float(int16_t(q[0] | q[1] << 8)) / 32768.0f;
            }
            const std::vector<float> ours = played(preset, key, kNote);
            ASSERT_EQ(ours.size(), kNote);
            const double cents = centsApart(ours.data() + kRate / 4, theirs.data() + kRate / 4);
            const std::vector<double> a = envelope(ours.data(), kNote), b = envelope(theirs.data(), kNote);
            const auto [low, high] = std::minmax_element(b.begin() + 1, b.end());
            const bool holds = *high - *low < 6.0;
            const double shape = holds ? levelsApart(a, b) : correlation(a, b);
            EXPECT_LE(std::fabs(cents), 5.0) << cents << " cents";
            std::printf("program %3d key %2d: %+5.1f cents, %s %.3f\n", program, key, cents,
                        holds ? "level apart (dB)" : "correlation", shape);
            if (holds)
                EXPECT_LE(shape, 3.0) << "level apart by " << shape << " dB";
            else
                EXPECT_GE(shape, 0.9) << "level correlation";
        }
    }
}

} // namespace
