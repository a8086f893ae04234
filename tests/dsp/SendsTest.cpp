/*
 * Drives the send effects and the master compressor with hand-made buffers and compares single
 * samples of the result. An input is mixed into a bus at a gliding level, the bus is rendered into
 * a one-block output target, and the compressor works in place on such a target. The buses, the
 * reverb table, the delay length and the engine rate callback are static members, so the fixtures
 * lend them memory or values and reset them after each test. The reverb and the delay add to the
 * output, which is why tests zero it between blocks.
 */
#include "dsp/Compressor.h"
#include "dsp/Sends.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using namespace Qx;

// A send whose bus the test owns.
struct TestSend : SendEffect
{
    // The 0.01 is the share of the remaining distance that the level covers in each frame: from 0
    // towards 1 it stands at 1 - 0.99^n after n frames.
    explicit TestSend(Buffers* bus) : SendEffect(bus, 0.01f) {}
    void output(PelornOutput*) override {}
    void render(const SendTarget&) override {}
};

// gtest builds a new fixture for each test, so these buffers start afresh, while the static
// members of the effects would carry over without TearDown.
struct SendBus : ::testing::Test
{
    // Elements 0 and 1 back the stereo bus and element 2 the mono input. Many tests expect 0 in
    // samples they never wrote, hence the parentheses that value-initialise the array.
    std::unique_ptr<Buffer[]> storage{new Buffer[4]()};
    // The views only point into the storage, which therefore has to be declared, and so built,
    // before them.
    Buffers bus{Buffer::kSamples, 2, &storage[0]};
    Buffers input{512, 1, &storage[2]};
    // A two-channel output of one block.
    std::vector<float> outLeft = std::vector<float>(512), outRight = std::vector<float>(512);

    // Both channel pointers are set even for a mono target, so a render that ignored the count
    // would leave its mark in outRight.
    SendTarget target(int channels = 2, int frames = 512)
    {
        SendTarget t;
        t.channels[0] = outLeft.data();
        t.channels[1] = outRight.data();
        t.count = channels;
        t.frames = frames;
        return t;
    }
    // The static buses and the reverb table may point into memory that dies with the fixture; left
    // set, they would dangle in the next test.
    void TearDown() override
    {
        InsertEffect::engineRate = nullptr;
        ReverbS::reverbs = nullptr;
        DistortionS::_bus = DelayS::_bus = ReverbS::_bus = Buffers{};
        DelayS::delay = 0;
    }
};

// Level and target are equal, so nothing glides and each frame adds half its input: frame 200
// gives 100 and frame 511 gives 255.5. The ramp ends there, so frame 512 adds 0.
TEST_F(SendBus, SettledLevelAddsScaledInputFromTheOffset)
{
    TestSend send(&bus);
    send.level = send.target = 0.5f;
    for (int i = 0; i < 512; ++i)
        input.buffers[0][i] = float(i);
    // A sample already on the bus shows that process adds to it and does not overwrite it.
    bus.buffers[1][300] = 1.0f;
    send.process(input, 200);
    EXPECT_EQ(send.calls, 1);
    EXPECT_EQ(bus.buffers[0][199], 0.0f);
    EXPECT_EQ(bus.buffers[0][200], 100.0f); // the mono input feeds both bus channels
    EXPECT_EQ(bus.buffers[1][300], 1.0f + 150.0f);
    EXPECT_EQ(bus.buffers[1][511], 255.5f);
    EXPECT_EQ(bus.buffers[1][512], 0.0f);
}

// After 100 frames the level is 1 - 0.99^100, about 0.634. Stepping it once per channel instead of
// once per frame would give 1 - 0.99^200, about 0.866.
TEST_F(SendBus, MovingLevelRampsOnceAFrameForBothChannelsThenSnaps)
{
    TestSend send(&bus);
    send.target = 1.0f;
    input.frames = 100;
    for (int i = 0; i < 100; ++i)
        input.buffers[0][i] = 1.0f;
    send.process(input, 0);
    // The last frame already carries the full 100 steps, so the level moves before the frame is
    // scaled, not after.
    EXPECT_NEAR(bus.buffers[0][99], 1 - std::pow(0.99, 100), 1e-5);
    EXPECT_EQ(bus.buffers[1][0], bus.buffers[0][0]); // both channels take the frame's level
    EXPECT_EQ(bus.buffers[1][99], bus.buffers[0][99]);
    EXPECT_NEAR(send.level, 1 - std::pow(0.99, 100), 1e-5);
    input.frames = 512;
    for (int i = 0; i < 512; ++i)
        input.buffers[0][i] = 1.0f;
    // With 1536 more frames the exact glide would still be about 7e-8 short of 1, so the equality
    // below holds only through the snap to the target.
    for (int k = 0; k < 3; ++k)
        send.process(input, 0);
    EXPECT_EQ(send.level, 1.0f);
}

TEST_F(SendBus, AGlideIsTheSameInBlocksOfAnySize)
{
    // 2000 frames of a moving level, in one call and cut into blocks of other sizes: the bus
    // and the level come out bit for bit alike, the snap to the target included.
    constexpr int kFrames = 2000;
    // Each run needs a new send and a cleared bus, since process adds to what is there. The input
    // is written whole and each block reads it from its own offset.
    auto glide = [this](int block) {
        TestSend send(&bus);
        send.target = 0.8f;
        bus.buffers[0].clear();
        bus.buffers[1].clear();
        for (int i = 0; i < kFrames; ++i)
            input.buffers[0][i] = float(std::sin(0.01 * i));
        std::vector<float> out;
        for (int at = 0; at < kFrames; at += block) {
            // The last block is cut to what remains: 919 splits the 2000 frames into 919, 919 and
            // 162.
            input.frames = uint32_t(std::min(block, kFrames - at));
            send.process(input, at);
        }
        for (int c = 0; c < 2; ++c)
            out.insert(out.end(), bus.buffers[c].data, bus.buffers[c].data + kFrames);
        // The final level goes in as the last element, so comparing the vectors compares it too,
        // and whole.back() reads it.
        out.push_back(send.level);
        return out;
    };
    const std::vector<float> whole = glide(kFrames);
    // Proves that the snap falls within the 2000 frames; otherwise the block sizes would be
    // compared on the glide alone.
    EXPECT_EQ(whole.back(), 0.8f);
    for (const int block : {1, 64, 100, 512, 919})
        EXPECT_EQ(glide(block), whole) << "blocks of " << block;
}

TEST_F(SendBus, NoChannelsOrNoRoomWritesNothingOutside)
{
    TestSend send(&bus);
    send.level = send.target = 1.0f;
    // With a channel count of 0 the view has nothing to mix, though its pointer is valid.
    Buffers empty{512, 0, &storage[2]};
    send.process(empty, 0);
    for (int i = 0; i < Buffer::kSamples; ++i)
        input.buffers[0][i] = 2.0f;
    // The input claims 512 frames but only 4 fit from here, so the mix has to stop at the last bus
    // sample and leave the guard after it at 0.
    send.process(input, Buffer::kSamples - 4); // the input is read from the same offset
    EXPECT_EQ(bus.buffers[0][Buffer::kSamples - 1], 2.0f);
    EXPECT_EQ(bus.buffers[0].data[Buffer::kSamples], 0.0f); // the guard
    EXPECT_EQ(bus.buffers[1][0], 0.0f);
    // An offset past the end and a negative one must both be refused, not clamped into the bus:
    // frame 0 stays 0.
    send.process(input, Buffer::kSamples + 10);
    send.process(input, -3);
    EXPECT_EQ(bus.buffers[0][0], 0.0f);
}

// The common mapping is v / 255, so 51 gives 0.2, and 0 switches the send off. The distortion
// reads the byte in its own way.
TEST_F(SendBus, SetMapsTheParameterByte)
{
    struct Case
    {
        uint8_t v;
        bool on;
        float target;
    };
    for (const Case& c : {Case{0, false, 0.0f}, Case{255, true, 1.0f}, Case{51, true, 0.2f}}) {
        TestSend send(&bus);
        send.set(c.v);
        EXPECT_EQ(send.on, c.on) << int(c.v);
        EXPECT_EQ(send.target, c.target) << int(c.v);
    }
    // Here 0 is not off: it leaves the send on and the target as it was. 255 sets the target to 0,
    // and 0x13 gives 1.3.
    DistortionS distortion;
    distortion.target = 0.5f;
    distortion.set(0);
    EXPECT_TRUE(distortion.on);
    EXPECT_EQ(distortion.target, 0.5f);
    distortion.set(255);
    EXPECT_EQ(distortion.target, 0.0f);
    distortion.set(0x13);
    EXPECT_FLOAT_EQ(distortion.target, 1.3f);
}

// The high four bits set the target in fifteenths and the low four the delay in fifteenths of a
// second: 0x05 at 48000 is 48000 * 5 / 15 = 16000 frames. Low bits of 0 mean no delay and switch
// the send off, even with a target above 0, as 0x30 shows. An engine rate of 0 falls back to
// 44100.
TEST_F(SendBus, DelaySetFollowsTheEngineRate)
{
    struct Case
    {
        float engine;
        uint8_t v;
        int delay;
        float target;
        bool on;
    };
    // The callback captures nothing, so the rate it returns has to be static for the loop to
    // change it.
    static float rate = 0;
    InsertEffect::engineRate = [] { return rate; };
    const Case cases[] = {{0, 0x2F, 44100, 2 * 0.06666667f, true},
                          {48000, 0x05, 16000, 0.0f, true},
                          {48000, 0x30, 0, 3 * 0.06666667f, false},
                          {44099.9995f, 0xFF, 44100, 15 * 0.06666667f, true}};
    for (const Case& c : cases) {
        rate = c.engine;
        DelayS delay;
        delay.set(c.v);
        EXPECT_EQ(DelayS::delay, c.delay) << c.engine << " " << int(c.v);
        EXPECT_FLOAT_EQ(delay.target, c.target);
        EXPECT_EQ(delay.on, c.on);
    }
    InsertEffect::engineRate = nullptr;
    EXPECT_EQ(InsertEffect::getSampleRate(), 44100);
}

// Adds a two-unit reverb table to the bus fixture. The inherited TearDown clears the static
// pointer to it before the units are destroyed.
struct ReverbSends : SendBus
{
    std::unique_ptr<ReverbUnit[]> units{new ReverbUnit[2]};
    void SetUp() override
    {
        ReverbS::_bus = bus;
        ReverbS::reverbs = units.get();
    }
    // The right side runs at twice the left's frequency, so swapped or merged channels would show.
    // It overwrites the first 512 frames, including bad samples a test put there.
    void fillBus()
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                bus.buffers[c][i] = float(std::sin(0.01 * i * (c + 1)));
    }
};

TEST_F(ReverbSends, SetLoadsBothUnitsAndGuardsTheTable)
{
    ReverbS send;
    send.set(ReverbS::Settings{6, 51});
    EXPECT_TRUE(send.on);
    EXPECT_FLOAT_EQ(send.target, 0.2f);
    EXPECT_EQ(units[0].parameters.type, 1);
    EXPECT_EQ(units[1].parameters.type, 1);
    // Types outside the table must change nothing: an accepted 255 would have moved the target
    // from 0.2 to 1.
    for (int type : {-1, 16, 1 << 30}) {
        send.set(ReverbS::Settings{type, 255});
        EXPECT_FLOAT_EQ(send.target, 0.2f) << type;
    }
    // Without a table there is nothing to load, so set leaves the send off.
    ReverbS::reverbs = nullptr;
    ReverbS idle;
    idle.set(ReverbS::Settings{2, 255});
    EXPECT_FALSE(idle.on);
}

TEST_F(ReverbSends, SetSampleRateInitialisesThenRetunes)
{
    ReverbS::setSampleRate(48000.0f);
    EXPECT_EQ(units[0].fdn.rate, 48000);
    EXPECT_EQ(units[1].ms.rate, 48000.0f);
    units[0].fdn.level = -6.0f; // a retune keeps the controls; a first init would not
    ReverbS::setSampleRate(96000.0f);
    EXPECT_EQ(units[0].fdn.rate, 96000);
    EXPECT_EQ(units[0].fdn.level, -6.0f);
    // Zero, negative and NaN rates are ignored and the last good rate stays.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        ReverbS::setSampleRate(bad);
        EXPECT_EQ(units[0].fdn.rate, 96000);
    }
}

TEST_F(ReverbSends, OutputRunsTheUnitsKind)
{
    ReverbS send;
    // Off: the bus is added unchanged.
    fillBus();
    // This send was never set, so it passes the bus through; the render itself switches it on.
    send.render(target());
    EXPECT_EQ(outLeft[100], bus.buffers[0][100]);
    EXPECT_EQ(outRight[100], bus.buffers[1][100]);
    EXPECT_TRUE(send.on);

    // Comb and all-pass, stereo and mono, against the reverberator run alone.
    for (int channels : {2, 1}) {
        send.set(ReverbS::Settings{3, 255});
        ReverbS::setSampleRate(44100.0f);
        ReverbMS alone;
        alone.setParameters(Reverb::Presets[3].parameters);
        alone.setSampleRate(44100.0);
        fillBus();
        std::vector<float> l(bus.buffers[0].data, bus.buffers[0].data + 512);
        std::vector<float> r(bus.buffers[1].data, bus.buffers[1].data + 512);
        if (channels == 2)
            alone.processStereo(l.data(), r.data(), 512);
        else
            alone.processMono(l.data(), 512);
        std::fill(outLeft.begin(), outLeft.end(), 0.0f);
        std::fill(outRight.begin(), outRight.end(), 0.0f);
        // Starts the unit from empty lines, as the reference does. Without this the mono pass
        // would still carry the tail of the stereo pass and the exact comparison would fail.
        units[0].ms = ReverbMS();
        units[0].ms.setParameters(Reverb::Presets[3].parameters);
        units[0].ms.setSampleRate(44100.0);
        send.render(target(channels));
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(outLeft[i], l[i]) << channels << " channels, frame " << i;
        if (channels == 1) {
            EXPECT_EQ(outRight[300], 0.0f);
        }
    }
}

// The network's tail through the send: silent blocks settle it and then pass without computing
// or allocating, and every block sounds as a network computed all along.
TEST_F(ReverbSends, ANetworkTailSettlesThenSilencePassesWithoutAllocating)
{
    ReverbS send;
    send.set(ReverbS::Settings{6, 255});
    send.level = 1.0f;
    ReverbS::setSampleRate(44100.0f);
    // Copied after the rate is set, so both networks start from the same state. The copy computes
    // every block, silent or not.
    ReverbFDN alone = units[0].fdn;
    std::vector<float> l(512), r(512);
    bool passed = false;
    // 16 s make 1378 blocks. The second impulse, at block 1300 or about 15.1 s, checks that a
    // settled network wakes up again.
    for (int b = 0; b < 16 * 44100 / 512; ++b) {
        for (int c = 0; c < 2; ++c)
            bus.buffers[c].clear(512);
        if (b == 0 || b == 1300) bus.buffers[0][5] = bus.buffers[1][9] = 0.8f;
        std::copy_n(bus.buffers[0].data, 512, l.begin());
        std::copy_n(bus.buffers[1].data, 512, r.begin());
        float* io[2] = {l.data(), r.data()};
        alone.compute(512, io, io);
        std::fill(outLeft.begin(), outLeft.end(), 0.0f);
        std::fill(outRight.begin(), outRight.end(), 0.0f);
        {
            QxTest::NoAllocScope scope("network send");
            // Zero frames ask only whether the network has settled. The call comes first in the
            // expression so that it runs in each block, even once passed is true.
            passed = units[0].fdn.passSilence(0) || passed; // settled: an empty block passes
            send.render(target());
        }
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR(outLeft[size_t(i)], l[size_t(i)], 1e-7f) << "block " << b << ", frame " << i;
    }
    EXPECT_TRUE(passed) << "the tail never settled";
}

TEST_F(ReverbSends, BadSamplesDoNotRingInEitherReverb)
{
    ReverbS send;
    ReverbS::setSampleRate(44100.0f);
    for (int type : {1, 2}) {
        send.set(ReverbS::Settings{type, 255});
        fillBus();
        bus.buffers[0][10] = std::numeric_limits<float>::quiet_NaN();
        bus.buffers[1][20] = std::numeric_limits<float>::infinity();
        // The block with the bad samples is not checked itself. The four after it have clean input
        // and zeroed outputs, so a non-finite sample there could only come from the reverb's
        // memory.
        send.render(target());
        for (int b = 0; b < 4; ++b) {
            fillBus();
            std::fill(outLeft.begin(), outLeft.end(), 0.0f);
            std::fill(outRight.begin(), outRight.end(), 0.0f);
            send.render(target());
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE(std::isfinite(outLeft[i]) && std::isfinite(outRight[i]))
                    << type << " block " << b;
        }
    }
}

// Without a call to set the limit is 0.25 on either side: 1 and -3 are cut to it, 0.1 passes
// unchanged, and NaN must come out as some finite value.
TEST_F(SendBus, DistortionClipsTheBus)
{
    DistortionS::_bus = bus;
    DistortionS send;
    bus.buffers[0][0] = 1.0f;
    bus.buffers[0][1] = -3.0f;
    bus.buffers[1][2] = 0.1f;
    bus.buffers[1][3] = std::numeric_limits<float>::quiet_NaN();
    send.render(target());
    EXPECT_EQ(outLeft[0], 0.25f);
    EXPECT_EQ(outLeft[1], -0.25f);
    EXPECT_EQ(outRight[2], 0.1f);
    EXPECT_TRUE(std::isfinite(outRight[3]));
}

TEST_F(SendBus, DelayAddsEachSoundDryAndOnceDelayed)
{
    DelayS::_bus = bus;
    // The rings are made ready here, ahead of the render loop, which runs under a scope that
    // forbids allocation.
    DelayS::prepare(44100);
    DelayS send;
    DelayS::delay = 1000;
    // Four blocks cover frames 0 to 2047. The echo is due at 5 + 1000 = 1005, frame 493 of block
    // 1, and a repeat would show at 2005, so its absence proves there is no feedback.
    for (int block = 0; block < 4; ++block) {
        for (int c = 0; c < 2; ++c)
            bus.buffers[c].clear(512);
        if (block == 0) {
            bus.buffers[0][5] = 1.0f;
            bus.buffers[1][6] = std::numeric_limits<float>::infinity(); // heard once, never echoed
        }
        std::fill(outLeft.begin(), outLeft.end(), 0.0f);
        std::fill(outRight.begin(), outRight.end(), 0.0f);
        {
            QxTest::NoAllocScope scope("delay output");
            send.render(target());
        }
        for (int i = 0; i < 512; ++i) {
            const int t = block * 512 + i;
            EXPECT_EQ(outLeft[i], t == 5 || t == 1005 ? 1.0f : 0.0f) << t;
            // Block 0 holds the infinity itself and is skipped on this side; an echo of it would
            // land at frame 1006.
            if (block > 0) {
                EXPECT_EQ(outRight[i], 0.0f) << t;
            }
        }
    }
}

TEST_F(SendBus, ADelayWithRingsOfItsOwnEchoesThereAlone)
{
    DelayS::_bus = bus;
    DelayS::prepare(44100);
    DelayS::delay = 1000;
    // The shared rings hold nothing: a ring's length of silence through them.
    DelayS shared;
    // The shared rings are static and may hold sound from an earlier test, so silence is run
    // through them first.
    for (int done = 0; done < 44100 + Buffer::kSamples; done += 512)
        shared.render(target());
    DelayS::Ring rings[2];
    DelayS::prepare(rings, 44100);
    DelayS own;
    // The send keeps a pointer to the local rings, so they have to outlive its last render.
    own.ownRings = rings;
    for (int block = 0; block < 3; ++block) {
        for (int c = 0; c < 2; ++c)
            bus.buffers[c].clear(512);
        if (block == 0) bus.buffers[0][5] = 1.0f;
        std::fill(outLeft.begin(), outLeft.end(), 0.0f);
        own.render(target());
        // Dry at frame 5, the echo at 1005, then nothing.
        for (int i = 0; i < 512; ++i) {
            const int t = block * 512 + i;
            EXPECT_EQ(outLeft[i], t == 5 || t == 1005 ? 1.0f : 0.0f) << t;
        }
        // The same frames through the shared rings echo nothing of it.
        for (int c = 0; c < 2; ++c)
            bus.buffers[c].clear(512);
        std::fill(outLeft.begin(), outLeft.end(), 0.0f);
        shared.render(target());
        // The impulse is positive, so an echo leaking into the shared rings would lift the maximum
        // above 0.
        EXPECT_EQ(*std::max_element(outLeft.begin(), outLeft.end()), 0.0f) << block;
    }
}

// The master compressor.

std::vector<float> sine(float peak, int frames, double frequency = 1000, int rate = 44100)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[size_t(i)] = peak * float(std::sin(2 * std::numbers::pi * frequency * i / rate));
    return x;
}

// Runs a mono signal through the compressor as both sides in blocks of 512.
void compress(CompressorS& comp, std::vector<float>& left, std::vector<float>& right)
{
    // Rendering replaces the samples in place. The last block may be short: 88200 frames leave 136
    // after 172 full blocks.
    for (size_t i = 0; i < left.size(); i += 512) {
        SendTarget t;
        t.channels[0] = left.data() + i;
        t.channels[1] = right.data() + i;
        t.count = 2;
        t.frames = int(std::min<size_t>(512, left.size() - i));
        comp.render(t);
    }
}

// An impulse leaves 2822 frames late, about 64 ms, scaled by 0.36921. That scale is fixed and not
// part of gain(), which stays at 1 while nothing is being reduced.
TEST(MasterCompressor, LagsAndScalesQuietSignals)
{
    auto comp = std::make_unique<CompressorS>();
    std::vector<float> left(8192), right(8192);
    left[0] = 0.5f;
    right[1] = -0.25f;
    compress(*comp, left, right);
    for (int i = 0; i < 8192; ++i) {
        EXPECT_NEAR(left[size_t(i)], i == 2822 ? 0.5f * 0.36921f : 0.0f, 0.5f * 0.36921f * 0.001f) << i;
        EXPECT_NEAR(right[size_t(i)], i == 2823 ? -0.25f * 0.36921f : 0.0f, 0.001f) << i;
    }
    EXPECT_EQ(comp->gain(0), 1.0f);
    EXPECT_EQ(comp->gain(1), 1.0f);
}

// A peak of 8 would leave at 8 * 0.36921, about 2.95, so the gain has to fall to roughly 0.34.
// Only the last 4410 frames, 100 periods of the sine, are measured, once the gain has settled.
TEST(MasterCompressor, LimitsLoudSinesToFullScale)
{
    auto comp = std::make_unique<CompressorS>();
    std::vector<float> left = sine(8.0f, 2 * 44100), right = left;
    compress(*comp, left, right);
    float peak = 0;
    for (size_t i = left.size() - 4410; i < left.size(); ++i)
        peak = std::max(peak, std::fabs(left[i]));
    EXPECT_NEAR(peak, 1.0f, 0.005f);
    EXPECT_LT(comp->gain(0), 1.0f);
}

// With the lag of 2822 frames the bad samples would emerge near 2922 and 3022, well inside the
// 8192 frames checked.
TEST(MasterCompressor, BadSamplesLeaveLaterBlocksFiniteWithoutAllocating)
{
    auto comp = std::make_unique<CompressorS>();
    std::vector<float> left = sine(0.5f, 8192), right = left;
    left[100] = std::numeric_limits<float>::quiet_NaN();
    right[200] = -std::numeric_limits<float>::infinity();
    {
        QxTest::NoAllocScope scope("master compressor");
        compress(*comp, left, right);
    }
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
}

} // namespace
