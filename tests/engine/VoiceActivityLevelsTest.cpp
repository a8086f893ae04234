// The activity levels the name lists draw: raised by every voice start in the render path to the
// loudest start seen, cleared when playback starts and on an immediate stop.
#include "base/RenderThread.h"
#include "engine/Global.h"
#include "tests/engine/TransportFixture.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

namespace {

// Each test drives the transport through whole 512-frame blocks, so the levels come from notes the
// engine starts itself.
class ActivityLevels : public QxTest::TransportFixture
{
protected:
    // Instrument and sample numbers differ on purpose: a level filed under the wrong one of the
    // two would show.
    static constexpr int kInstrument = 3;
    static constexpr int kSample = 7;
    // 120 BPM, 4 rows a beat at 44100 Hz: a row lasts 5512.5 frames, so 11 blocks pass one.
    static constexpr int kBlocksPerRow = 11;

    void SetUp() override
    {
        TransportFixture::SetUp();
        // One second of a constant signal, longer than the at most 22 blocks (11264 frames) a test
        // renders in one go.
        ASSERT_TRUE(sample(kSample).data.create(1, 16, kRate, kRate));
        float* data = sample(kSample).data.data.data[0];
        std::fill(data, data + kRate, kLevel);
        sample(kSample).defaultVolume = 64;
        // Instrument numbers count from 1 while the array counts from 0.
        song().instruments[kInstrument - 1].keyMap.reset(kSample);
        song().patterns[0].clear(16);
        noteAt(0, 0, 64);
        // The quieter note starts a row later on another channel, so a level that followed the
        // latest start would drop from 64 to 20.
        noteAt(1, 1, 20);
    }

    void noteAt(int channel, int row, uint16_t volume)
    {
        Qx::PelornRow& c = song().patterns[0].tracks[channel].cells[row];
        c.pitch = 60;
        c.instrument.number = kInstrument;
        c.volume = volume;
    }

    void renderBlocks(int blocks)
    {
        for (int i = 0; i < blocks; ++i) {
            // A failed ASSERT here leaves only this helper; the calling test goes on to its own
            // checks.
            ASSERT_EQ(engine->prepare(512), Qx::Pelorn::Rendered);
            // Nothing here plays the bus, so the block is marked as taken by hand before the next
            // one is prepared.
            engine->outputBus.ready = false;
        }
    }

    static const Qx::Global::Display& display() { return Qx::_global->display; }
    static int instrumentLevel() { return display().instrumentLevel(kInstrument); }
    static int sampleLevel() { return display().sampleLevel(kSample); }
};

TEST_F(ActivityLevels, ANoteStartRaisesItsInstrumentAndSampleAndAQuieterOneKeepsThem)
{
    engine->playPattern(0, 0);
    // Starting playback raises nothing by itself; the row's notes start when the first block is
    // rendered.
    EXPECT_EQ(instrumentLevel(), 0);
    renderBlocks(1);
    EXPECT_EQ(display().instrumentLevels[kInstrument - 1], 64);
    EXPECT_EQ(display().sampleLevels[kSample - 1], 64);
    EXPECT_EQ(display().instrumentLevel(1), 0) << "other instruments stay idle";
    EXPECT_EQ(display().sampleLevel(kInstrument), 0) << "the instrument's own-numbered sample is not played";

    // With the first block this makes 13 blocks, 6656 frames, which is past row 1 at 5512.5.
    renderBlocks(kBlocksPerRow + 1);
    EXPECT_EQ(instrumentLevel(), 64) << "the row-1 note at volume 20 does not lower the level";
    EXPECT_EQ(sampleLevel(), 64);
}

TEST_F(ActivityLevels, StartingAndStoppingClearTheLevels)
{
    struct Case
    {
        const char* name;
        void (*clear)(Qx::Pelorn&);
    } cases[] = {
        {"playSong", [](Qx::Pelorn& e) { EXPECT_TRUE(e.playSong(0, 0)); }},
        {"stopNow", [](Qx::Pelorn& e) { e.stopNow(); }},
    };
    song().order.init();
    engine->prepareSong(false, nullptr, false);
    for (const Case& c : cases) {
        engine->playPattern(0, 0);
        renderBlocks(1);
        ASSERT_EQ(instrumentLevel(), 64) << c.name;
        c.clear(*engine);
        EXPECT_EQ(instrumentLevel(), 0) << c.name;
        EXPECT_EQ(sampleLevel(), 0) << c.name;
        // Leaves the engine stopped for the next case, whichever call did the clearing.
        engine->stopNow();
    }
}

TEST_F(ActivityLevels, OnlyTheQuieterNoteSetsALowerLevelAndOutOfRangeNumbersAreIgnored)
{
    // One block ends at frame 512, well before the row-1 note, so 20 is the loudest start seen.
    song().patterns[0].tracks[0].cells[0].volume = 20;
    engine->playPattern(0, 0);
    renderBlocks(1);
    EXPECT_EQ(instrumentLevel(), 20);
    EXPECT_EQ(sampleLevel(), 20);

    Qx::Global::Display& d = Qx::_global->display;
    // Each of these two calls has both numbers out of range; reading such a number gives 0.
    d.raiseLevels(0, 2001, 64);
    d.raiseLevels(263, -1, 64);
    d.raiseLevels(1, 1, 500);
    EXPECT_EQ(d.instrumentLevel(1), 64) << "a level above 64 is clamped";
    EXPECT_EQ(d.sampleLevel(1), 64);
    EXPECT_EQ(d.instrumentLevel(263), 0);
    EXPECT_EQ(d.sampleLevel(2001), 0);
}

TEST_F(ActivityLevels, BlocksWithNoteStartsAllocateNothing)
{
    // Warm-up: the pattern once through, so every list the blocks use exists.
    engine->playPattern(0, 0);
    renderBlocks(2 * kBlocksPerRow);
    engine->stopNow();
    engine->playPattern(0, 0);
    {
        // Only the blocks run under the allocation check; starting the pattern stays outside it.
        // The 22 blocks cover 11264 frames, just over two rows (11025), so both notes start
        // inside.
        Qx::RenderThread::Scope thread;
        QxTest::NoAllocScope scope("blocks starting notes");
        renderBlocks(2 * kBlocksPerRow);
    }
    EXPECT_EQ(instrumentLevel(), 64);
    EXPECT_EQ(sampleLevel(), 64);
}

} // namespace
