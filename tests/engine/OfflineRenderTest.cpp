// Offline renders into sample data: a note of a sample or an instrument, a selection at the
// song's tempo map and a whole pattern, normalised.
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSampleFile.h"
#include "model/PelornSelection.h"
#include "tests/engine/TransportFixture.h"
#include "tests/support/FlushSampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

class OfflineRender : public QxTest::TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        song().tempo = 120.0;
        song().speed = 6.0;
        song().rowsPerQuarter = 4;
        note(0, 0);
    }

    // A C-5 of instrument 1 on a channel's row of pattern 0; the timelines rebuilt.
    void note(int channel, int row)
    {
        Qx::PelornRow& c = song().patterns[0].tracks[channel].cells[row];
        c.pitch = 60;
        c.instrument.number = 1;
        engine->preparePatterns(false, nullptr);
    }

    Qx::PelornSelection selection(int channel, int firstRow, int lastRow)
    {
        Qx::PelornSelection s;
        s.active = 1;
        s.pattern = &song().patterns[0];
        s.start.channel = int16_t(channel);
        s.end.channel = int16_t(channel);
        s.start.row = int16_t(firstRow);
        s.end.row = int16_t(lastRow);
        return s;
    }

    static float peak(const Qx::PelornSampleFile& out)
    {
        float p = 0.0f;
        for (float* c : out.data.data)
            if (c) p = std::max(p, QxTest::peakOf(c, out.length));
        return p;
    }

    // The first and one past the last frame of the first channel that are not 0.
    static std::pair<uint32_t, uint32_t> sounding(const Qx::PelornSampleFile& out, uint32_t from = 0)
    {
        const float* x = out.data.data[0];
        uint32_t first = from;
        while (first < out.length && x[first] == 0.0f)
            ++first;
        uint32_t end = first;
        while (end < out.length && x[end] != 0.0f)
            ++end;
        return {first, end};
    }
};

TEST_F(OfflineRender, ASampleNoteFillsTheFirstChannelPieceByPiece)
{
    Qx::PelornSampleFile out;
    ASSERT_TRUE(out.create(2, 32, kRate, 20000));
    out.data.data[0][19999] = 5.0f;
    engine->renderSample(sample(1), out);
    EXPECT_GT(std::fabs(out.data.data[0][100]), 0.05f);
    EXPECT_GT(std::fabs(out.data.data[0][16384 + 100]), 0.05f) << "the second piece";
    EXPECT_LT(std::fabs(out.data.data[0][19999]), 1.0f) << "written over";
    EXPECT_EQ(QxTest::peakOf(out.data.data[1], out.length), 0.0f) << "only the first channel";

    // A sample without frames renders silence.
    Qx::PelornSample empty;
    engine->renderSample(empty, out);
    EXPECT_EQ(peak(out), 0.0f);
}

TEST_F(OfflineRender, LongNotesContinueAcrossPiecesAndTicks)
{
    // A one-shot sine of 40000 frames: a render of any length follows it frame by frame.
    constexpr uint32_t kFrames = 40000;
    ASSERT_TRUE(sample(1).data.create(1, 16, kRate, kFrames));
    float* tone = sample(1).data.data.data[0];
    for (uint32_t i = 0; i < kFrames; ++i)
        tone[i] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * i / kRate));
    Qx::PelornSampleFile out;
    ASSERT_TRUE(out.create(2, 32, kRate, int(kFrames)));
    const auto followsTheTone = [&](const char* what, auto&& render) {
        SCOPED_TRACE(what);
        render();
        const float* x = out.data.data[0];
        // The gain from a frame at the crest of the first period.
        const float gain = x[25] / tone[25];
        ASSERT_GT(std::fabs(gain), 0.05f);
        uint32_t wrong = 0;
        for (uint32_t i = 100; i < kFrames - 100; ++i)
            if (std::fabs(x[i] - gain * tone[i]) > 0.02f) ++wrong;
        EXPECT_EQ(wrong, 0u);
    };
    followsTheTone("sample", [&] { engine->renderSample(sample(1), out); });
    followsTheTone("instrument", [&] { engine->renderInstrument(song().instruments[0], out); });
    // Eight rows of 5512 frames hold the whole tone, tick after tick.
    followsTheTone("selection", [&] { engine->renderSelection(selection(0, 0, 7), out); });
}

TEST_F(OfflineRender, AnInstrumentNoteSounds)
{
    Qx::PelornSampleFile out;
    ASSERT_TRUE(out.create(1, 32, kRate, 4000));
    engine->renderInstrument(song().instruments[0], out);
    EXPECT_GT(QxTest::peakOf(out.data.data[0] + 100, 3000), 0.05f);
}

TEST_F(OfflineRender, ASelectionRendersItsRowsTickByTickAtTheEnginesRate)
{
    Qx::PelornSampleFile out;
    engine->renderSelection(selection(0, 0, 3), out);
    EXPECT_EQ(out.length, 4u * 5512);
    EXPECT_EQ(out.channels, 2u);
    EXPECT_EQ(out.rate, 44100u);
    EXPECT_EQ(out.bits, 32u);
    // The ticks start where live play starts them, so the note sounds to the end of the rows.
    const auto [first, end] = sounding(out);
    EXPECT_LT(first, 8u);
    EXPECT_EQ(end, 4u * 5512);
    EXPECT_NE(out.data.data[1][1000], 0.0f);

    // Labelled at the engine's rate, wherever that is.
    engine->setSampleRate(48000.0f);
    engine->renderSelection(selection(0, 0, 3), out);
    EXPECT_EQ(out.rate, 48000u);
    EXPECT_EQ(out.length, 4u * 6000);
    EXPECT_EQ(sounding(out).second, 4u * 6000);
}

TEST_F(OfflineRender, MutedInactiveAndReversedSelections)
{
    Qx::PelornSampleFile out;
    song().channels[0].state = 0;
    out.create(2, 32, kRate, 4 * 5512);
    out.data.data[0][7] = 1.0f;
    engine->renderSelection(selection(0, 0, 3), out);
    EXPECT_EQ(out.length, 4u * 5512);
    EXPECT_EQ(peak(out), 0.0f) << "silence of the full length";
    song().channels[0].state = 1;

    Qx::PelornSampleFile untouched;
    Qx::PelornSelection s = selection(0, 0, 3);
    s.active = 0;
    engine->renderSelection(s, untouched);
    EXPECT_EQ(untouched.length, 0u);
    engine->renderSelection(selection(0, 3, 1), untouched);
    EXPECT_EQ(untouched.length, 0u);
    s = selection(0, 250, 300); // past the pattern's 64 rows
    engine->renderSelection(s, untouched);
    EXPECT_EQ(untouched.length, 0u);
    s = selection(-3, 62, 90);
    s.end.channel = 70;
    engine->renderSelection(s, untouched);
    EXPECT_EQ(untouched.length, 2u * 5512) << "rows and channels cut to the pattern";
}

TEST_F(OfflineRender, ZeroAndNegativeTemposGiveNoOrPositiveLengths)
{
    struct Case
    {
        double tempo;
        uint32_t length;
    };
    for (const Case& k : {Case{0.0, 0}, Case{-120.0, 4 * 5512}, Case{60.0, 4 * 11025}}) {
        SCOPED_TRACE(k.tempo);
        engine->patternTimeline(0).tempos[0].tempo = k.tempo;
        Qx::PelornSampleFile out;
        engine->renderSelection(selection(0, 0, 3), out);
        EXPECT_EQ(out.length, k.length);
    }
}

TEST_F(OfflineRender, APatternRendersAt120BeatsPerMinuteNormalised)
{
    engine->setSampleRate(48000.0f);
    note(5, 10);
    Qx::PelornSampleFile out;
    engine->renderPattern(song().patterns[0], out);
    EXPECT_EQ(out.length, 384000u);
    EXPECT_EQ(out.rate, 48000u);
    EXPECT_EQ(out.bits, 32u);
    EXPECT_EQ(out.channels, 2u);
    EXPECT_NEAR(peak(out), 0.5f, 1e-6);

    // Data of that length keep their depth and are normalised to its full scale.
    Qx::PelornSampleFile deep;
    ASSERT_TRUE(deep.create(2, 24, 48000, 384000));
    engine->renderPattern(song().patterns[0], deep);
    EXPECT_EQ(deep.bits, 24u);
    EXPECT_NEAR(peak(deep), 8388607.0f, 1.0f);
    Qx::PelornSampleFile shallow;
    ASSERT_TRUE(shallow.create(2, 16, 48000, 384000));
    engine->renderPattern(song().patterns[0], shallow);
    EXPECT_GT(peak(shallow), 0.05f);
    EXPECT_LT(peak(shallow), 0.45f) << "16-bit data are not normalised";
}

TEST_F(OfflineRender, TicksWithoutTheSongLockStaySilentAndTheRenderCompletes)
{
    // The timed lock runs on the real clock here.
    Platform::Clock::setSource(nullptr);
    std::atomic<bool> held{false};
    std::thread holder([&] {
        ASSERT_TRUE(engine->song.lock(kLockForever));
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        engine->song.unlock();
    });
    while (!held)
        std::this_thread::yield();
    Qx::PelornSampleFile out;
    engine->renderSelection(selection(0, 0, 0), out);
    holder.join();
    EXPECT_EQ(out.length, 5512u);
    EXPECT_EQ(QxTest::peakOf(out.data.data[0], 918), 0.0f);
}

TEST_F(OfflineRender, EveryRenderEntryRunsWholeWithFlushToZero)
{
    if (!QxTest::FlushSampler::kAvailable) GTEST_SKIP() << "no MXCSR to read on this machine";
    // Notes on many channels, so that each render works long enough to be sampled often.
    for (int c = 0; c < Qx::PelornModule::kChannels; c += 8)
        for (int r = 0; r < 64; r += 4)
            note(c, r);
    song().order.entries[0].layer[0] = 0;
    song().order.length = 1;
    Qx::PelornSampleFile note, out;
    ASSERT_TRUE(note.create(2, 32, kRate, 8 * kRate));
    float interleaved[2 * 4096];
    Qx::Pelorn* const e = engine.get();
    struct Entry
    {
        const char* name;
        std::function<void()> render;
    } entries[] = {
        {"renderSample", [&] { engine->renderSample(sample(1), note); }},
        {"renderInstrument", [&] { engine->renderInstrument(song().instruments[0], note); }},
        {"renderSelection", [&] { engine->renderSelection(selection(0, 0, 63), out); }},
        {"renderPattern", [&] { engine->renderPattern(song().patterns[0], out); }},
        // One call a sampling: between two calls the test's own loop runs, outside any entry.
        // The largest block, the engine taken beforehand and nothing after it in the call: a
        // sample can also land in the few instructions of the call around the entry, which run
        // in the caller's mode, and the longer the entry runs the rarer that is.
        {"block",
         [&] {
             e->outputBus.ready = false;
             e->prepare(Qx::Pelorn::kMaxBlock);
         }},
        {"process", [&] { e->process(interleaved, 4096, 2); }},
    };
    for (Entry& entry : entries) {
        // From the song's start each time, so that the blocks have notes to play, and with no
        // block left unread.
        ASSERT_TRUE(engine->playSong(0, 0));
        engine->outputBus.ready = false;
        // Each on a thread of its own, as the pattern view's images are rendered: a fresh thread
        // starts without flush-to-zero, so only the entry can have set it.
        QxTest::FlushSampler::Counts counts;
        std::thread([&] {
            for (int call = 0; call < 600 && counts.samples < QxTest::FlushSampler::kEnough; ++call)
                QxTest::FlushSampler::sample(counts, entry.render, 250);
        }).join();
        EXPECT_TRUE(QxTest::FlushSampler::ranFlushed(counts))
            << entry.name << ": " << counts.samples - counts.flushed << " of " << counts.samples
            << " samples without flush-to-zero";
        std::printf("%s: %d of %d samples with flush-to-zero\n", entry.name, counts.flushed, counts.samples);
    }
}

} // namespace

namespace {

TEST_F(OfflineRender, ASelectionSoundsTheSynthesiserAndTheGuitarsAtTheirPitch)
{
    // Notes of the internal synthesiser (MIDI channel 1) and of the first guitar (channel 2),
    // one render after the other: the synthesiser's voices reach its channel chain, the guitars'
    // strings are mixed in as in a live block, and the render list's kept voice starts the
    // guitar's note afresh.
    Qx::PelornInstrument& instrument = song().instruments[0];
    instrument.midiOut = 1;
    instrument.midiPortIndex = Qx::MIDI::IO::kInternal;
    instrument.midiProgram = 0;
    engine->preparePatterns(false, nullptr);
    for (int channel : {1, 2}) {
        SCOPED_TRACE(channel);
        instrument.midiChannel = channel;
        Qx::PelornSampleFile out;
        engine->renderSelection(selection(0, 0, 15), out);
        ASSERT_GT(peak(out), 0.01f);
        if (channel == 1) continue; // the bank's first program is not a plain tone
        const double hz =
            QxTest::autocorrelationFrequency(out.data.data[0] + kRate / 10, kRate / 4, kRate, 200.0, 340.0);
        EXPECT_NEAR(1200.0 * std::log2(hz / 261.6256), 0.0, 5.0) << hz;
    }
}

} // namespace
