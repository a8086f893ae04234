// The render path: one engine block per host call into the host's buffers, each instance's
// limit above full scale, the block size with the MIDI output delay, and a busy song.
#include "tests/component/HostedPlugin.h"
#include "tests/engine/SongLockHolder.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/FlushSampler.h"

#include <limits>
#include <thread>

using Qx::PelornPlugin;

namespace {

class RenderPath : public QxTest::HostedPlugin
{
protected:
    // Instrument 1 on channel 0 from row 0 of pattern 0, playing.
    void play(PelornPlugin& p, float level)
    {
        Qx::Pelorn& e = engine(p);
        toneSample(e, level);
        noteAt(e, 0, 0);
        e.playPattern(0, 0);
    }

    // Blocks of 512 frames; the largest peak the engine's table held after any of them.
    float blocks(PelornPlugin& p, QxTest::HostBuffers& host, int count)
    {
        float loudest = 0.0f;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(render(p, host, 512), noErr);
            loudest = std::max({loudest, engine(p).outputBus.peak[0], engine(p).outputBus.peak[1]});
        }
        return loudest;
    }

    // The master gain after the master compressor, set at once rather than moved to.
    static void masterGain(Qx::Pelorn& e, float gain)
    {
        e.song.gain = gain;
        e.outputBus.gain.current = gain;
    }

    // The master compressor's look-ahead delays the bus by a few blocks.
    static constexpr int kLatency = 8;
};

TEST_F(RenderPath, AHostGetsTheFirstTwoChannelsOfAtMost16384FramesAndZerosElsewhere)
{
    UInt32 slice = 20000;
    ASSERT_EQ(plugin->DispatchSetProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                          &slice, sizeof slice),
              noErr);
    play(*plugin, 0.25f);
    struct Case
    {
        UInt32 buffers, frames, copied;
    } cases[] = {{2, 20000, 16384}, {1, 512, 512}, {3, 512, 512}, {4, 1000, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.buffers << " buffers, " << c.frames << " frames");
        QxTest::HostBuffers host(c.buffers, 20000);
        ASSERT_EQ(render(*plugin, host, c.frames), noErr);
        for (UInt32 b = 0; b < c.buffers; ++b) {
            if (b < 2) {
                EXPECT_GT(host.peak(b, 0, c.copied), 0.0f) << "buffer " << b;
            }
            EXPECT_EQ(host.peak(b, b < 2 ? c.copied : 0), 0.0f) << "buffer " << b;
        }
    }
}

TEST_F(RenderPath, WithoutBuffersOrFramesNothingIsCopiedYetTheEngineRendersTheBlock)
{
    play(*plugin, 0.25f);
    Qx::Pelorn& e = engine(*plugin);
    // Buffers whose data pointers are null are counted but never written.
    QxTest::HostBuffers host(2, 512);
    host.list.buffers[1].data = nullptr;
    blocks(*plugin, host, kLatency);
    EXPECT_GT(host.peak(0), 0.0f);
    EXPECT_EQ(host.peak(1), 7.0f) << "untouched";

    QxTest::HostBuffers none(0, 0);
    const double position = e.playbacks.contexts[0]->position;
    ASSERT_EQ(render(*plugin, none, 300), noErr);
    EXPECT_EQ(e.lastFrames, 300);
    EXPECT_GT(e.playbacks.contexts[0]->position, position);

    QxTest::HostBuffers empty(2, 512);
    ASSERT_EQ(render(*plugin, empty, 0), noErr);
    EXPECT_EQ(e.lastFrames, 0);
    EXPECT_EQ(empty.peak(0), 0.0f);
    EXPECT_EQ(empty.peak(1), 0.0f);
}

TEST_F(RenderPath, ANewNumberOfHostBuffersIsStoredWithTheActiveChannels)
{
    Qx::Pelorn& e = engine(*plugin);
    const struct
    {
        UInt32 buffers;
        int stored, active;
    } cases[] = {{1, 1, 1}, {3, 2, 2}, {0, 0, 0}, {2, 2, 2}};
    for (const auto& c : cases) {
        QxTest::HostBuffers host(c.buffers, 512);
        ASSERT_EQ(render(*plugin, host, 512), noErr);
        EXPECT_EQ(e.output.hostChannels, c.stored) << c.buffers;
        EXPECT_EQ(e.output.channels, c.active) << c.buffers;
        EXPECT_FALSE(e.outputBus.ready);
    }
}

TEST_F(RenderPath, OnlyBlocksAboveFullScaleAreBroughtDownAndEachInstanceKeepsItsOwnLevel)
{
    // A tone loud enough that the master compressor holds the bus at full scale, then a master
    // gain of 2 after it: every block peaks at exactly 2.0.
    play(*plugin, 8.0f);
    Qx::Pelorn& e = engine(*plugin);
    masterGain(e, 2.0f);
    QxTest::HostBuffers host(2, 512);
    EXPECT_EQ(blocks(*plugin, host, kLatency), 2.0f);
    EXPECT_EQ(e.outputBus.peak[0], 2.0f);
    EXPECT_EQ(e.outputBus.peak[1], 2.0f);
    EXPECT_EQ(host.peak(0), Qx::PeakLimiter::kCeiling);
    EXPECT_EQ(host.peak(1), Qx::PeakLimiter::kCeiling);

    // Another instance, quiet, keeps its level: nothing of the loud one carries over.
    auto other = newPlugin();
    play(*other, 0.25f);
    QxTest::HostBuffers second(2, 512);
    const float quiet = blocks(*other, second, kLatency);
    ASSERT_GT(quiet, 0.0f);
    ASSERT_LT(quiet, 1.0f);
    EXPECT_EQ(second.peak(0), engine(*other).outputBus.peak[0]);

    // The loud one, quiet again, comes back to its own level within two seconds.
    masterGain(e, 4.0f);
    blocks(*plugin, host, 1);
    EXPECT_LE(host.peak(0), Qx::PeakLimiter::kCeiling);
    masterGain(e, 0.25f);
    blocks(*plugin, host, 1);
    EXPECT_LT(host.peak(0), 0.5f * e.outputBus.peak[0]) << "still held down just after";
    blocks(*plugin, host, 2 * QxTest::kRate / 512);
    EXPECT_EQ(host.peak(0), e.outputBus.peak[0]);

    // Non-finite samples are silenced before they are measured: the limiter and the other
    // instance are untouched.
    float* data = e.song.instruments.samples()[0].data.data.data[0];
    std::fill(data, data + QxTest::kRate, std::numeric_limits<float>::infinity());
    for (int i = 0; i < 2 * kLatency; ++i) {
        ASSERT_EQ(render(*plugin, host, 512), noErr);
        for (UInt32 b = 0; b < 2; ++b)
            for (float x : host.data[b])
                ASSERT_TRUE(std::isfinite(x)) << "block " << i;
    }
    EXPECT_EQ(plugin->limiter.gain, 1.0f);
    blocks(*other, second, 1);
    EXPECT_GT(second.peak(0), 0.0f);
    EXPECT_EQ(second.peak(0), engine(*other).outputBus.peak[0]);
}

TEST_F(RenderPath, ABusySongGivesTheHostSilenceAndTheNextBlockRenders)
{
    play(*plugin, 0.25f);
    QxTest::HostBuffers host(2, 512);
    blocks(*plugin, host, kLatency);
    ASSERT_GT(host.peak(0), 0.0f);
    {
        QxTest::SongLockHolder holder(engine(*plugin).song);
        ASSERT_EQ(render(*plugin, host, 512), noErr);
        EXPECT_EQ(host.peak(0), 0.0f);
        EXPECT_EQ(host.peak(1), 0.0f);
        EXPECT_FALSE(engine(*plugin).outputBus.ready);
    }
    ASSERT_EQ(render(*plugin, host, 512), noErr);
    EXPECT_GT(host.peak(0), 0.0f);
}

TEST_F(RenderPath, TheMIDIDelayIsOneBlockOrTheSetting)
{
    Qx::Pelorn& e = engine(*plugin);
    const struct
    {
        int setting, milliseconds, samples;
    } cases[] = {{-1, 11, 485}, {25, 25, 1102}, {0, 0, 0}};
    for (const auto& c : cases) {
        e.preferences.midiDelay = c.setting;
        QxTest::HostBuffers host(2, 512);
        ASSERT_EQ(render(*plugin, host, 512), noErr);
        plugin->setBlockSize(512);
        EXPECT_EQ(plugin->getBlockSize(), 512);
        EXPECT_EQ(e.midi.delay, c.milliseconds) << c.setting;
        EXPECT_EQ(e.midi.delaySamples, c.samples) << c.setting;
    }
    plugin->setBlockSize(40000);
    EXPECT_EQ(plugin->getBlockSize(), 40000);
    EXPECT_EQ(e.blockFrames, 16384);
}

TEST_F(RenderPath, RenderCallsOfAPlayingSongAllocateNothing)
{
    Qx::Pelorn& e = engine(*plugin);
    toneSample(e, 0.25f);
    e.song.patterns[0].clear(16);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 16; ++r)
            noteAt(e, c, r);
    e.playPattern(0, 0);
    QxTest::HostBuffers host(2, 512);
    blocks(*plugin, host, kLatency);
    float loudest = 0.0f;
    {
        QxTest::NoAllocScope scope("render calls");
        for (int i = 0; i < 1000; ++i) {
            render(*plugin, host, 512, 512.0 * i);
            loudest = std::max(loudest, host.data[0][0]);
        }
    }
    EXPECT_GT(loudest, 0.0f);
}

TEST_F(RenderPath, TheRenderCallRunsWholeWithFlushToZero)
{
    if (!QxTest::FlushSampler::kAvailable) GTEST_SKIP() << "no MXCSR to read on this machine";
    Qx::Pelorn& e = engine(*plugin);
    toneSample(e, 4.0f); // loud enough for the level limit to scale every block
    e.song.patterns[0].clear(16);
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 16; ++r)
            noteAt(e, c, r);
    e.playPattern(0, 0);
    QxTest::HostBuffers host(2, 4096);
    UInt32 slice = 4096;
    ASSERT_EQ(plugin->DispatchSetProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                          &slice, sizeof slice),
              noErr);
    QxTest::FlushSampler::Counts counts;
    // On a fresh thread, which starts without flush-to-zero.
    // One call a sampling, its arguments made beforehand: a sample can also land in the few
    // instructions of the sampled code around the call, which run in the caller's mode.
    Qx::PelornPlugin* const component = plugin.get();
    AudioBufferList& out = *host.get();
    std::thread([&] {
        AudioUnitRenderActionFlags flags = 0;
        AudioBufferList none{};
        for (int call = 0; call < 2400 && counts.samples < QxTest::FlushSampler::kEnough; ++call)
            QxTest::FlushSampler::sample(counts,
                                         [&] { component->ProcessBufferLists(flags, none, out, 4096); });
    }).join();
    EXPECT_TRUE(QxTest::FlushSampler::ranFlushed(counts))
        << counts.samples - counts.flushed << " of " << counts.samples << " samples without flush-to-zero";
}

} // namespace
