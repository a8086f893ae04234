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
// 4 Hz after 200 ms, and a held layer under a quiet one that decays to silence.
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
    // playback, from its first frame on.
    std::vector<float> played(int preset, int key, size_t frames)
    {
        Qx::PelornInstruments& set = song().instruments;
        EXPECT_EQ(set[0].loadSF2((path + "::" + std::to_string(preset)).c_str(), set.samples(), -1), 2u);
        song().patterns[0].clear(64);
        Qx::PelornRow& cell = song().patterns[0].tracks[0].cells[0];
        cell.pitch = int16_t(key);
        cell.instrument.number = 1;
        engine->setSampleRate(kRate);
        return playedPattern(frames, kBlock);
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << c.preset << " key " << c.key);
        const double ours = hz(play(c.preset, c.key).left), theirs = hz(fluidsynth(c.preset, c.key).left);
        ASSERT_GT(ours, 0.0);
        ASSERT_GT(theirs, 0.0);
        EXPECT_NEAR(1200.0 * std::log2(ours / theirs), 0.0, 3.0) << ours << " Hz against " << theirs;
    }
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
TEST_F(SoundFontPlay, VolumeEnvelopesMoveAsFluidsynthMovesThem)
{
    if (!QxTest::haveTool("fluidsynth")) GTEST_SKIP() << "needs fluidsynth";
    for (const int preset : {4, 5, 6, 7, 8}) {
        SCOPED_TRACE(testing::Message() << "preset " << preset);
        const std::vector<double> ours = levels(played(preset, 60, kRate));
        const std::vector<double> theirs = levels(fluidsynth(preset, 60, 0, kRate).left);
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
}

} // namespace
