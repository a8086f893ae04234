// The demo song that the build makes: its archive as outside tools and our loader read it, the
// same bytes on every run, and each pattern played through the engine (level, no clipping, two
// different channels, and formula-made notes at their formulas' pitches). QX_DEMO_BARS sets how
// many bars of each pattern play (1 by default, to keep the run short).
#include "base/IPlugin.h"
#include "engine/Pelorn.h"
#include "model/Zip.h"
#include "tests/engine/EngineFixture.h"
#include "tests/model/OutsideTools.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using QxTest::readFile;
using QxTest::runTool;
using QxTest::shellQuote;

constexpr int kRate = 44100;
constexpr double kTone = 261.63;

// Runs the demo maker into `folder` with the build's component bundle; its exit status.
int makeDemo(const std::string& folder, const std::string& bundle = QX_DEMO_BUNDLE)
{
    return runTool("ASAN_OPTIONS=detect_leaks=0 " + shellQuote(QX_MKDEMO) + " " + shellQuote(folder) + " " +
                   shellQuote(bundle) + " >/dev/null");
}

int barsToPlay()
{
    const char* text = std::getenv("QX_DEMO_BARS");
    const int bars = text ? std::atoi(text) : 1;
    return std::clamp(bars, 1, 4);
}

bool near(double measured, double expected, double tolerance)
{
    return std::fabs(measured / expected - 1.0) <= tolerance;
}

class DemoSong : public QxTest::EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        resetLivePlay();
        engine->setSampleRate(kRate);
    }
    void TearDown() override
    {
        engine->stopNow();
        EngineFixture::TearDown();
    }

    Qx::PelornModule& song() { return engine->song; }

    void load() { ASSERT_EQ(engine->load(QX_DEMO_SONG), 2); }

    // The patterns of the order list, in order.
    std::vector<int> order()
    {
        std::vector<int> patterns;
        for (int i = 0; i < song().order.length; ++i)
            patterns.push_back(song().order.entries[i].layer[0]);
        return patterns;
    }

    // What one pass over a pattern gave: the engine's bus, and the voices of channel 1 (left)
    // and channel 2 (right).
    struct Take
    {
        std::vector<float> left, right, first, second;
    };

    // Plays a pattern from its first row for `frames` frames in blocks of 512.
    Take play(int pattern, int frames)
    {
        engine->playPattern(pattern, 0);
        Take take;
        auto keep = [](std::vector<float>& to, const float* x) { to.insert(to.end(), x, x + 512); };
        for (int done = 0; done < frames; done += 512) {
            EXPECT_EQ(engine->prepare(512), Qx::Pelorn::Rendered);
            keep(take.left, engine->outputBus.bus[0]);
            keep(take.right, engine->outputBus.bus[1]);
            keep(take.first, engine->playbacks.buffers.pair(0)[0].data);
            keep(take.second, engine->playbacks.buffers.pair(1)[1].data);
            engine->outputBus.ready = false;
        }
        engine->stopNow();
        return take;
    }
};

TEST(DemoSongArchive, IsWholeAndTheSameOnEveryRun)
{
    QxTest::TempDir dir;
    const std::string folder = dir.file("again"), archive = QX_DEMO_SONG;
    ASSERT_EQ(makeDemo(folder), 0);
    const std::string bytes = readFile(archive);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == readFile(folder + "/Demo.kv")) << "two runs gave different archives";
    EXPECT_EQ(readFile(folder + "/Demo.args"), "--tempo 120 --bars 16\n");

    Qx::ZIP::List entries;
    ASSERT_TRUE(Qx::ZIP::listFiles(archive.c_str(), entries));
    std::set<std::string> names;
    for (const auto& e : entries)
        names.insert(e.name);
    EXPECT_EQ(names, (std::set<std::string>{"Tone.wav", "Module.xml"}));

    if (QxTest::haveTool("unzip")) {
        std::string report;
        EXPECT_EQ(runTool("unzip -t " + shellQuote(archive), &report), 0) << report;
        if (QxTest::haveTool("xmllint")) {
            report.clear();
            EXPECT_EQ(runTool("unzip -p " + shellQuote(archive) + " Module.xml | xmllint --noout -", &report),
                      0)
                << report;
        }
    }

    // A bundle without its description makes nothing.
    const std::string none = dir.file("none");
    EXPECT_EQ(makeDemo(none, dir.file("missing.component")), 1);
    EXPECT_TRUE(readFile(none + "/Demo.kv").empty());
}

TEST_F(DemoSong, LoadsBackAsTheSongItDescribes)
{
    load();
    EXPECT_EQ(song().tempo, 120.0);
    EXPECT_EQ(song().speed, 6.0);
    EXPECT_EQ(song().rowsPerQuarter, 4);
    EXPECT_NEAR(song().songVersion, Qx::IPlugin::versionOf(QX_DEMO_VERSION), 1e-9);

    const std::vector<int> patterns = order();
    ASSERT_GE(patterns.size(), 4u);
    EXPECT_GE(std::set<int>(patterns.begin(), patterns.end()).size(), 3u);
    double seconds = 0.0;
    for (int p : patterns)
        seconds += song().patterns[p].length() * 60.0 / (song().tempo * song().rowsPerQuarter);
    EXPECT_GE(seconds, 20.0);
    EXPECT_LE(seconds, 40.0);

    // Instrument 1 plays sample 1, the tone, on every key.
    const Qx::PelornInstrument& in = song().instruments[0];
    EXPECT_STREQ(in.label, "$1");
    for (int k = 0; k < Qx::PelornKeyMap::kKeys; ++k)
        ASSERT_EQ(in.keyMap.keySample(k), 1) << "key " << k;
    const Qx::PelornSampleFile& tone = song().instruments.samples()[0].data;
    EXPECT_EQ(tone.filename, "Tone.wav");
    EXPECT_EQ(tone.bits, 16u);
    EXPECT_EQ(tone.channels, 1u);
    EXPECT_EQ(tone.rate, uint32_t(kRate));
    ASSERT_GT(tone.length, uint32_t(kRate / 2));
    const double hz = QxTest::autocorrelationFrequency(tone.data.data[0], kRate / 2, kRate, 80.0, 1000.0);
    EXPECT_TRUE(near(hz, kTone, 0.005)) << hz;

    EXPECT_LT(song().channels[0].panning, 32);
    EXPECT_GT(song().channels[1].panning, 32);

    // Every formula cell runs without an error and gives a note to play.
    Qx::PelornPlayback& ctx = context(0);
    Qx::Formula::PelornErrors& errors = Qx::_global->errors;
    errors.clear();
    int formulaCells = 0;
    for (int p : std::set<int>(patterns.begin(), patterns.end()))
        for (int ch = 0; ch < 2; ++ch)
            for (int row = 0; row < song().patterns[p].length(); ++row) {
                Qx::PelornRow& cell = song().patterns[p].tracks[ch].cells[row];
                if (cell.formula.empty()) continue;
                ++formulaCells;
                cell.pitch = -1;
                ctx.pattern = &song().patterns[p];
                ctx.row = row;
                EXPECT_TRUE(engine->applyFormula(&ctx, ch, 0));
                EXPECT_GE(cell.pitch, 24) << "pattern " << p << ", channel " << ch << ", row " << row;
                EXPECT_LE(cell.pitch, 96) << "pattern " << p << ", channel " << ch << ", row " << row;
            }
    EXPECT_GE(formulaCells, 2);
    Qx::Formula::PelornErrors::Record first{};
    EXPECT_FALSE(errors.copy(0, first)) << first.text;
}

TEST_F(DemoSong, EveryPatternSoundsWithoutReachingFullScale)
{
    load();
    const int frames = barsToPlay() * 2 * kRate; // a bar of 4/4 at 120 BPM lasts 2 s
    const std::vector<int> patterns = order();
    for (int p : std::set<int>(patterns.begin(), patterns.end())) {
        const Take take = play(p, frames);
        for (const std::vector<float>* side : {&take.left, &take.right}) {
            EXPECT_GT(QxTest::decibels(QxTest::rmsOf(side->data(), side->size())), -40.0) << "pattern " << p;
            EXPECT_LT(QxTest::peakOf(side->data(), side->size()), 1.0f) << "pattern " << p;
        }
        std::vector<float> difference(take.left.size());
        for (size_t i = 0; i < difference.size(); ++i)
            difference[i] = take.left[i] - take.right[i];
        EXPECT_GT(QxTest::rmsOf(difference.data(), difference.size()), 1e-3) << "pattern " << p;
    }
}

TEST_F(DemoSong, TheFirstNotesSoundAtTheirPitchesAndTheFormulaAnOctaveAbove)
{
    load();
    const int pattern = order()[0];
    const int source = song().patterns[pattern].tracks[0].cells[0].pitch;
    ASSERT_GE(source, 0);
    // The first beat of each channel, past the attack.
    const Take take = play(pattern, kRate / 2);
    const size_t from = 1024, n = size_t(kRate / 2) - 2048;
    const double expected = kTone * std::exp2((source - 60) / 12.0);
    const double firstHz = QxTest::autocorrelationFrequency(take.first.data() + from, n, kRate, 60.0, 1200.0);
    const double secondHz =
        QxTest::autocorrelationFrequency(take.second.data() + from, n, kRate, 60.0, 1200.0);
    EXPECT_TRUE(near(firstHz, expected, 0.005)) << firstHz << " Hz for " << expected;
    EXPECT_TRUE(near(secondHz, 2.0 * expected, 0.005)) << secondHz << " Hz for " << 2.0 * expected;
}

// The pipeline of `make demo` with fewer bars, once the host program is part of the build.
TEST(DemoSongHost, RendersItWithFewerBars)
{
#ifndef QX_QXHOST
    GTEST_SKIP() << "the host program is not built";
#else
    QxTest::TempDir dir;
    const std::string wav = dir.file("demo.wav");
    std::string report;
    ASSERT_EQ(runTool("ASAN_OPTIONS=detect_leaks=0 " + shellQuote(QX_QXHOST) + " render " +
                          shellQuote(QX_DEMO_SONG) + " " + shellQuote(wav) + " --tempo 120 --bars 2 --tail 1",
                      &report),
              0)
        << report;
    Qx::PelornSampleFile out;
    ASSERT_TRUE(out.loadWAV(wav.c_str(), nullptr)) << report;
    EXPECT_EQ(out.channels, 2u);
    EXPECT_EQ(out.rate, uint32_t(kRate));
    EXPECT_EQ(out.bits, 16u);
    EXPECT_NEAR(double(out.savedFrames()), 5.0 * kRate, 512.0); // 2 bars of 2 s and 1 s of tail
    const size_t n = std::min<size_t>(out.savedFrames(), 4 * kRate);
    const float* left = out.data.data[0];
    const float* right = out.data.data[1];
    std::vector<float> difference(n);
    for (size_t i = 0; i < n; ++i)
        difference[i] = left[i] - right[i];
    EXPECT_GT(QxTest::rmsOf(difference.data(), n), 0.0);
    EXPECT_GT(QxTest::peakOf(left, n), 0.0f);
#endif
}

} // namespace
