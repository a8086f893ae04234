#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "engine/PelornOutput.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace Qx;

// The engine's output stage on an output block of the test.
class OutputStage : public QxTest::EngineFixture
{
protected:
    static constexpr int kFrames = 4096;

    void SetUp() override
    {
        EngineFixture::SetUp();
        shared = *engine->global;
        for (Buffer& b : shared->busBuffers)
            b.clear();
        shared->delay.reset();
        shared->distortion.reset();
        // The engine's own rate, leaving the shared tunings alone; the echo rings as a rate
        // change sizes them.
        engine->sampleRate = 48000.0f;
        DelayS::prepare(InsertEffect::getSampleRate());
        out.channels = 2;
        out.frames = kFrames;
    }

    void TearDown() override
    {
        shared->delay.reset();
        shared->distortion.reset();
        shared->reverb.set(ReverbS::Settings{0, 0});
        EngineFixture::TearDown();
    }

    float& bus(Buffers& b, int c, int i) { return b.buffers[c].data[i]; }
    bool empty(const Buffers& b) const
    {
        for (uint32_t c = 0; c < b.channels; ++c)
            for (int i = 0; i < kFrames; ++i)
                if (b.buffers[c].data[i] != 0.0f) return false;
        return true;
    }

    Global* shared = nullptr;
    PelornOutput out{};
    float* const left = out.bus[0];
    float* const right = out.bus[1];
};

TEST_F(OutputStage, ReverbBusIsRenderedIntoTheOutputThenCleared)
{
    // Type 0 ("Off") adds the bus unchanged.
    shared->reverb.set(ReverbS::Settings{0, 255});
    bus(ReverbS::_bus, 0, 10) = 0.5f;
    bus(ReverbS::_bus, 1, 20) = -0.25f;
    shared->reverb.calls = 3;
    left[10] = 0.125f;
    engine->outputSends(out);
    EXPECT_EQ(left[10], 0.625f);
    EXPECT_EQ(right[20], -0.25f);
    EXPECT_TRUE(empty(ReverbS::_bus));
    EXPECT_EQ(shared->reverb.calls, 0);

    // The network follows the engine's rate before it renders: the impulse comes out later.
    shared->reverb.set(ReverbS::Settings{6, 255});
    std::fill_n(left, kFrames, 0.0f);
    bus(ReverbS::_bus, 0, 0) = 1.0f;
    engine->outputSends(out);
    EXPECT_EQ(shared->reverbs[0].fdn.rate, 48000);
    EXPECT_TRUE(empty(ReverbS::_bus));
    double wet = 0.0;
    for (int i = 1; i < 48000 * 60 / 1000; ++i)
        wet += std::fabs(left[size_t(i)]);
    EXPECT_EQ(wet, 0.0); // nothing wet within 60 ms
    engine->outputSends(out);
    for (int i = 0; i < kFrames; ++i)
        wet += std::fabs(left[size_t(i)]);
    EXPECT_GT(wet, 0.0);
}

TEST_F(OutputStage, ABusIsClearedAsFarAsItsSendsWroteWhateverTheBlock)
{
    // A send written past the block's frames (a channel's view of a longer block, or sends at an
    // offset) must not linger into the next block; what the block covers is heard once.
    shared->reverb.set(ReverbS::Settings{0, 255});
    std::unique_ptr<Buffer[]> pair(new Buffer[2]());
    for (int c = 0; c < 2; ++c)
        std::fill_n(pair[c].data, 12000, 0.5f);
    Buffers input{12000, 2, pair.get()};
    SendEffect& send = shared->reverb;
    send.on = true;
    send.level = send.target = 1.0f;
    const struct
    {
        int offset;
        int frames; // of the output block
    } cases[] = {{0, 64}, {3000, 512}, {0, 1}, {11000, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", block " << c.frames);
        send.process(input, c.offset);
        out.frames = uint32_t(c.frames);
        std::fill_n(left, c.frames, 0.0f);
        engine->outputSends(out);
        EXPECT_EQ(left[c.frames - 1], c.offset < c.frames ? 0.5f : 0.0f);
        for (int b = 0; b < 2; ++b)
            for (int i = 0; i < Buffer::kSamples; ++i)
                ASSERT_EQ(ReverbS::_bus.buffers[b].data[i], 0.0f) << "channel " << b << ", frame " << i;
    }
}

TEST_F(OutputStage, DelayAndDistortionRenderOnlyWhileOn)
{
    bus(DelayS::_bus, 0, 5) = 0.5f;
    bus(DistortionS::_bus, 1, 7) = 2.0f;
    engine->outputSends(out);
    EXPECT_EQ(left[5], 0.0f);
    EXPECT_EQ(right[7], 0.0f);

    shared->delay.set(PelornEffectParameter(0x11)); // a delay of 1/15 s
    shared->distortion.set(PelornEffectParameter(0x01));
    engine->outputSends(out);
    EXPECT_EQ(left[5], 0.5f); // dry, then once more a fifteenth of a second later
    EXPECT_EQ(left[size_t(5 + InsertEffect::getSampleRate() / 15)], 0.5f);
    EXPECT_EQ(right[7], 0.25f); // clipped
    EXPECT_TRUE(empty(DelayS::_bus));
    EXPECT_TRUE(empty(DistortionS::_bus));
}

TEST_F(OutputStage, MasterCompressorScalesTheOutputAndAllocatesNothing)
{
    shared->reverb.set(ReverbS::Settings{1, 128});
    for (int block = 0; block < 4; ++block) {
        for (int i = 0; i < kFrames; ++i)
            left[size_t(i)] = right[size_t(i)] = 0.5f;
        bus(ReverbS::_bus, 0, 100) = 0.1f;
        QxTest::NoAllocScope scope("output stage");
        engine->outputSends(out);
        engine->outputMaster(out);
    }
    // Below the knee the master scales by 0.36921 once its lookahead has passed.
    for (int block = 0; block < 4; ++block) {
        for (int i = 0; i < kFrames; ++i)
            left[size_t(i)] = right[size_t(i)] = 0.5f;
        engine->outputMaster(out);
    }
    EXPECT_NEAR(left[kFrames - 1], 0.5f * 0.36921f, 0.5f * 0.36921f * 0.01f);
    EXPECT_NEAR(right[0], 0.5f * 0.36921f, 0.5f * 0.36921f * 0.01f);
}

} // namespace
