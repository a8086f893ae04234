// A channel whose inserts have settled skips silent blocks, and wakes exactly: sound that starts
// in the middle of a block, or a bad sample, comes out as from a channel that never skipped,
// with the same meters and the same reverb send, and nothing is allocated.
#include "dsp/Silence.h"
#include "engine/ChannelX.h"
#include "model/Channel.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Qx;

constexpr int kFrames = 512;

// A channel with equaliser, compressor and reverb send on, rendering into a bus of its own.
struct Stage
{
    Stage()
    {
        record.clear(2);
        record.eqlow = 90;
        record.eqhigh = 30;
        record.ratio = 40;
        record.threshold = 50;
        record.reverb = 200;
    }
    // One block of `input` (both sides), the output left in storage[0].
    void block(const std::vector<float>& input, bool skipping)
    {
        Silence::skipping = skipping;
        for (int c = 0; c < 2; ++c) {
            std::copy(input.begin(), input.end(), storage[c].data);
            storage[2 + c].clear(kFrames);
        }
        runtime.processAudio(view, nullptr, nullptr);
        Silence::skipping = true;
    }

    std::unique_ptr<Buffer[]> storage{new Buffer[4]()};
    Buffers view{kFrames, 2, &storage[0]};
    Channel record;
    ChannelX runtime{record};
};

struct SilentChannel : ::testing::Test
{
    SilentChannel() : saved(ReverbS::_bus) {}
    ~SilentChannel() override { ReverbS::_bus = saved; }
    Buffers saved;
};

TEST_F(SilentChannel, WakesExactlyWhereSoundOrABadSampleArrives)
{
    struct Case
    {
        const char* name;
        int onset; // first frame of sound in the waking block
        float bad; // placed at the onset instead of a tone when not 0
    };
    const Case cases[] = {
        {"tone from frame 300", 300, 0.0f},
        {"tone from the last frame", kFrames - 1, 0.0f},
        {"NaN at frame 17", 17, NAN},
        {"infinity at frame 200", 200, INFINITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fast = std::make_unique<Stage>(), full = std::make_unique<Stage>();
        const std::vector<float> silence(kFrames, 0.0f);
        std::vector<float> tone(kFrames, 0.0f);
        for (int i = 0; i < kFrames; ++i)
            tone[size_t(i)] = 0.8f * std::sin(0.07f * float(i));
        std::vector<float> waking(kFrames, 0.0f);
        for (int i = c.onset; i < kFrames; ++i)
            waking[size_t(i)] = c.bad != 0.0f && i == c.onset ? c.bad : tone[size_t(i)];

        // Sound, then silence long enough for the tails to settle, then the waking block and more.
        std::vector<const std::vector<float>*> blocks(4, &tone);
        blocks.insert(blocks.end(), 400, &silence);
        blocks.push_back(&waking);
        blocks.insert(blocks.end(), 4, &tone);
        float worst = 0.0f;
        int differentMeters = 0;
        for (size_t b = 0; b < blocks.size(); ++b) {
            ReverbS::_bus = Buffers{kFrames, 2, &full->storage[2]};
            full->block(*blocks[b], false);
            ReverbS::_bus = Buffers{kFrames, 2, &fast->storage[2]};
            {
                QxTest::NoAllocScope noAllocation;
                fast->block(*blocks[b], true);
            }
            const float* a = full->storage[0].data;
            const float* x = fast->storage[0].data;
            for (int i = 0; i < kFrames; ++i) {
                const float d = std::fabs(a[size_t(i)] - x[size_t(i)]);
                const bool bothBad = !std::isfinite(a[size_t(i)]) && !std::isfinite(x[size_t(i)]);
                if (!bothBad && !(d <= worst)) worst = d;
                const float send = std::fabs(full->storage[2].data[i] - fast->storage[2].data[i]);
                if (!bothBad && !(send <= worst)) worst = send;
            }
            differentMeters += full->runtime.level.left != fast->runtime.level.left;
            if (b + 1 < blocks.size() && blocks[b + 1] == &waking) {
                // The tails have settled: the skipping channel's inserts hold exact zeros.
                const PelornEffectX& e = fast->runtime.effects[0];
                EXPECT_EQ(e.eq.effects[0].processor.lp1, 0.0f);
                EXPECT_EQ(e.eq.effects[1].processor.w1, 0.0f);
                EXPECT_EQ(e.compressor.effects[0].processor.smoothed, 0.0f);
            }
            if (blocks[b] == &waking && c.bad == 0.0f) {
                EXPECT_EQ(x[size_t(c.onset) - 1], 0.0f);
                EXPECT_NE(x[size_t(c.onset)], 0.0f) << "the first sample was cut";
            }
        }
        EXPECT_LE(worst, Silence::kThreshold);
        EXPECT_EQ(differentMeters, 0);
        EXPECT_EQ(full->runtime.effects[0].reverb.level, fast->runtime.effects[0].reverb.level);
        EXPECT_EQ(full->runtime.effects[0].reverb.calls, fast->runtime.effects[0].reverb.calls);
    }
}

} // namespace
