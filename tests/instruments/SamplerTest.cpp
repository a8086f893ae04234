/*
 * Plays single voices through PelornSample::play and checks the positions they visit and the audio
 * they produce. A Frame carries the voice's position, fraction, increment, direction and loop
 * phase from one call to the next. play() steps it, notes the position of each output frame in a
 * State, and renders from those entries into the buffers of an iterator. Several tests therefore
 * compare the State with a simple model of the steps, then run a renderer over the same entries to
 * check the audio. The renderer in use is shared by the whole program, so the fixture sets it
 * before and after each test.
 */
#include "instruments/PelornSample.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Qx::PelornSample;
using Qx::State;

// A mono (or stereo) float sample with the given values; the rest of the data is zero.
std::unique_ptr<PelornSample> makeSample(int frames, const std::vector<float>& values = {}, int channels = 1)
{
    // Channel 1 gets twice the values of channel 0, so a mixed-up channel shows. There must be no
    // more values than frames.
    auto s = std::make_unique<PelornSample>();
    EXPECT_TRUE(s->data.create(channels, 32, 44100, frames));
    for (int c = 0; c < channels; ++c)
        for (size_t i = 0; i < values.size(); ++i)
            s->data.data.data[c][i] = values[i] * float(c + 1);
    return s;
}

// The direction keeps the Frame's own default, which runs forwards; a test that wants the voice to
// run back sets it to 1 afterwards.
PelornSample::Frame frameAt(int position, float fraction, int whole, float increment)
{
    PelornSample::Frame f;
    f.position = position;
    f.fraction = fraction;
    f.incrementWhole = whole;
    f.incrementFraction = increment;
    f.loopPhase = 0; // no loop unless a test sets one
    return f;
}

class Sampler : public ::testing::Test
{
protected:
    // Mode 1 selects the Hermite renderer, on which the exact comparisons with render_hermite
    // rest.
    void SetUp() override { PelornSample::setInterpolation(1); }
    void TearDown() override { PelornSample::setInterpolation(1); }

    Qx::Buffers::Iterator out(int channels = 1)
    {
        // Both pointers are filled in even for one channel, so the count alone tells play() how
        // many channels to write.
        Qx::Buffers::Iterator it;
        it.count = channels;
        it.channels[0] = left.data();
        it.channels[1] = right.data();
        return it;
    }

    std::unique_ptr<State> state = std::make_unique<State>();
    std::vector<float> left = std::vector<float>(State::kEntries + 8, 0.0f);
    std::vector<float> right = std::vector<float>(State::kEntries + 8, 0.0f);
};

TEST_F(Sampler, StopsAtTheEndOfTheDataAndCountsTheFramesRendered)
{
    constexpr int L = 100;
    auto s = makeSample(L);
    struct Case
    {
        int position;
        int frames;
        int rendered;
        int after;
    } cases[] = {
        {L - 2, 3, 1, L},     // the entry that reaches L is not rendered
        {L - 1, 3, 0, L},     // one step reaches the end
        {L, 3, 0, L},         // already at the end
        {L + 5, 3, 0, L + 5}, // beyond it
        {-1, 3, 0, -1},       // a cleared voice
        {10, 0, 0, 10},       // nothing asked
        {10, -4, 0, 10},
    };
    // An entry is rendered when the step away from it stays inside the data. From 98 the step to
    // 99 counts and the step to 100 does not, so one frame is rendered, yet the position still
    // moves on to 100. Starting outside the data leaves the position as it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << "/" << c.frames);
        auto f = frameAt(c.position, 0.0f, 1, 0.0f);
        EXPECT_EQ(s->play(f, *state, out(), c.frames), c.rendered);
        EXPECT_EQ(f.position, c.after);
    }
}

TEST_F(Sampler, WritesFourZeroEntriesAfterTheLastUsedOne)
{
    auto s = makeSample(State::kEntries * 2);
    // The entries start out non-zero, so the zeros found later must have been written by play().
    for (auto& e : state->entries)
        e = {7, 0.5f};
    auto f = frameAt(0, 0.0f, 1, 0.0f);
    // A full request: the entries past the last fall inside the block.
    ASSERT_EQ(s->play(f, *state, out(), State::kEntries), State::kEntries);
    for (int z = 0; z < State::kPadding; ++z) {
        EXPECT_EQ((*state)[State::kEntries + z].whole, 0);
        EXPECT_EQ((*state)[State::kEntries + z].fraction, 0.0f);
    }
    EXPECT_EQ((*state)[State::kEntries - 1].whole, State::kEntries - 1);
    // A larger request renders no more than the block holds.
    f = frameAt(0, 0.0f, 1, 0.0f);
    // The data is twice as long as the block, so the limit comes from the block and not from the
    // end of the data.
    EXPECT_EQ(s->play(f, *state, out(), State::kEntries + 100), State::kEntries);
}

TEST_F(Sampler, StepsForwardsAndBackwardsCarryingTheFraction)
{
    auto s = makeSample(100);
    // Three steps of 1.5 from 10.75 pass 12.25 and 13.75 and stop at 15.25, carrying the fraction
    // into the whole part twice.
    auto f = frameAt(10, 0.75f, 1, 0.5f);
    ASSERT_EQ(s->play(f, *state, out(), 3), 3);
    EXPECT_EQ((*state)[1].whole, 12);
    EXPECT_FLOAT_EQ((*state)[1].fraction, 0.25f);
    EXPECT_EQ(f.position, 15);
    EXPECT_FLOAT_EQ(f.fraction, 0.25f);

    // Running back, two steps of 1.5 from 10.25 end at 7.25, where the second step has to borrow
    // from the whole part.
    f = frameAt(10, 0.25f, 1, 0.5f);
    f.direction = 1;
    ASSERT_EQ(s->play(f, *state, out(), 2), 2);
    EXPECT_EQ(f.position, 7);
    EXPECT_FLOAT_EQ(f.fraction, 0.25f);
    // Backwards past frame 0 ends the voice.
    f = frameAt(1, 0.0f, 1, 0.0f);
    f.direction = 1;
    EXPECT_EQ(s->play(f, *state, out(), 5), 1);
}

TEST_F(Sampler, BackwardRunsRoundAsTheStepByStepRule)
{
    // Single-precision steps that carry irregularly, and steps so small that a borrow rounds the
    // fraction up to 1, which the next step then carries: every position as the rule gives it,
    // until the voice leaves the data below frame 0.
    struct Case
    {
        // With a step of 1 + 2^-26 and a fraction of 1, the subtraction rounds back to 1 and is
        // carried, which gives 2000 and 0. The next step borrows, its fraction rounds up to 1
        // again, and the voice stands at 1998 and 1. A shortcut that multiplies the step would
        // miss this pattern.
        int position;
        float fraction;
        int whole;
        float step;
    } cases[] = {
        {2000, 0.3f, 1, 0.37f},    {2000, 0.999f, 2, 0.999f}, {2000, 1.0f, 1, 0x1p-26f},
        {2000, 0.5f, 1, 0x1p-24f}, {1500, 0.25f, 1, 0.0f},
    };
    std::vector<float> wave(3000);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = std::sin(0.05f * float(i));
    auto s = makeSample(3000, wave);
    std::vector<float> expected(State::kEntries);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << "/" << c.whole << "/" << c.step);
        auto f = frameAt(c.position, c.fraction, c.whole, c.step);
        f.direction = 1;
        // The request is larger than the run: from 1500.25 in steps of 1 the voice renders 1500
        // frames, and the entry at 0.25 is left out because its step goes below 0.
        const int rendered = s->play(f, *state, out(), 4000);
        int whole = c.position;
        float fraction = c.fraction;
        int k = 0;
        for (; k < 4000; ++k) {
            const int at = whole;
            const float part = fraction;
            whole -= c.whole;
            // The model keeps to single precision and to this order of subtract, carry and borrow;
            // in doubles the rounding cases would come out differently.
            fraction -= c.step;
            if (fraction >= 1.0f) {
                whole += 1;
                fraction -= 1.0f;
            } else if (fraction < 0.0f) {
                whole -= 1;
                fraction += 1.0f;
            }
            // Leaving comes before the comparison because the entry whose step leaves the data is
            // not rendered.
            if (whole < 0) break;
            ASSERT_EQ((*state)[k].whole, at) << k;
            ASSERT_EQ((*state)[k].fraction, part) << k;
        }
        EXPECT_EQ(rendered, k);
        float* into[1] = {expected.data()};
        PelornSample::render_hermite(into, s->data, *state, rendered);
        // The bytes are compared, so the audio from play() must equal the Hermite renderer's
        // exactly, not just closely.
        EXPECT_EQ(std::memcmp(expected.data(), left.data(), sizeof(float) * size_t(rendered)), 0);
    }
}

TEST_F(Sampler, SurvivesEmptyDataAndExtremeIncrements)
{
    PelornSample empty;
    auto f = frameAt(0, 0.0f, 1, 0.0f);
    EXPECT_EQ(empty.play(f, *state, out(), 16), 0);

    // The step away from a lone frame already leaves the data, so nothing is rendered.
    auto one = makeSample(1);
    f = frameAt(0, 0.0f, 1, 0.0f);
    EXPECT_EQ(one->play(f, *state, out(), 16), 0);

    auto s = makeSample(64, {0.25f});
    f = frameAt(0, 0.0f, 0, 0.0f); // standing still renders every frame asked for
    EXPECT_EQ(s->play(f, *state, out(), 16), 16);
    EXPECT_EQ(left[15], 0.25f);
    f = frameAt(0, 0.0f, -10001, 0.0f);
    EXPECT_EQ(s->play(f, *state, out(), 16), 0);
    // 63 + 2147483647 does not fit in a signed 32-bit integer; the voice must still be seen to
    // leave the data at its first step.
    f = frameAt(63, 0.0f, 2147483647, 0.0f);
    EXPECT_EQ(s->play(f, *state, out(), 16), 0);
}

TEST_F(Sampler, LoopsWrapAndTurn)
{
    auto s = makeSample(6000);
    s->loop.type = Qx::Loop::Forward;
    s->loop.begin = 1000;
    s->loop.end = 5000;
    s->loop.prepare();
    // The step goes to 5003.25, and taking off the loop length of 4000 gives 1003.25. Phase 3
    // means that the voice follows the loop, phase 1 the sustain loop.
    auto f = frameAt(5001, 0.25f, 2, 0.0f);
    f.loopPhase = 3;
    ASSERT_EQ(s->play(f, *state, out(), 1), 1);
    EXPECT_EQ(f.position, 1003);
    EXPECT_FLOAT_EQ(f.fraction, 0.25f);

    s->loop.type = Qx::Loop::PingPong;
    // Six steps pass 4999 and 5000, turn, and come down to 4996, so the highest entry stays at the
    // loop end.
    f = frameAt(4998, 0.0f, 1, 0.0f);
    f.loopPhase = 3;
    ASSERT_EQ(s->play(f, *state, out(), 6), 6);
    EXPECT_EQ(f.direction, 1);
    int highest = 0;
    for (int k = 0; k < 6; ++k)
        highest = std::max(highest, (*state)[k].whole);
    EXPECT_LE(highest, 5000);
    EXPECT_LT(f.position, 5000); // running backwards now
    const int before = f.position;
    // The direction is kept in the Frame, so the next call goes on backwards without any help from
    // the caller.
    ASSERT_EQ(s->play(f, *state, out(), 3), 3);
    EXPECT_EQ(f.position, before - 3);

    // A sustain loop that is off hands the voice to the loop at the first frame.
    s->loop.type = Qx::Loop::Forward;
    s->sustain.type = Qx::Loop::Off;
    // The hand-over and the wrap happen in the same step: 4999 + 2 = 5001 becomes 1001.
    f = frameAt(4999, 0.0f, 2, 0.0f);
    f.loopPhase = 1;
    ASSERT_EQ(s->play(f, *state, out(), 1), 1);
    EXPECT_EQ(f.loopPhase, 3);
    EXPECT_EQ(f.position, 1001);
}

TEST_F(Sampler, LongBlocksMeetEveryLoopTurnAndTheDataEnd)
{
    // Steps in quarters stay exact, so a model in doubles gives every position of a block that
    // crosses the loop ends many times (or runs into the end of the data). The block renders as
    // the Hermite renderer does over those positions.
    constexpr int kLength = 3000, kFrames = 4000;
    struct Case
    {
        // The loop spans 1000 to 1200 in 3000 frames, so its ends are met many times within 4000
        // steps. The Off row is the one that runs out of data: from 100 in steps of 0.75 it
        // renders 3866 frames.
        uint32_t type;
        uint8_t phase;
        bool viaSustain; // an off sustain loop hands over at the first step
        double start, step;
    } cases[] = {
        {Qx::Loop::Forward, 3, false, 0.0, 1.25},  {Qx::Loop::Forward, 3, false, 1199.75, 3.75},
        {Qx::Loop::PingPong, 3, false, 0.0, 1.25}, {Qx::Loop::PingPong, 3, false, 990.5, 0.5},
        {Qx::Loop::Forward, 1, true, 0.0, 2.0},    {Qx::Loop::Forward, 1, false, 5.0, 1.75},
        {Qx::Loop::Off, 3, false, 100.0, 0.75},    {Qx::Loop::Reverse, 3, false, 1100.25, 1.25},
    };
    std::vector<float> wave(kLength);
    for (int i = 0; i < kLength; ++i)
        wave[size_t(i)] = std::sin(0.05f * float(i));
    auto s = makeSample(kLength, wave, 2);
    std::vector<float> expected[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.start << "/" << c.step);
        Qx::Loop loop;
        loop.type = c.type;
        loop.begin = 1000;
        loop.end = 1200;
        s->loop = loop;
        // Unless the row asks for the hand-over, both loops are the same, so the expected
        // positions do not depend on the phase the voice starts in.
        loop.type = c.viaSustain ? Qx::Loop::Off : c.type;
        s->sustain = loop;
        const int whole = int(c.step);
        // Start and step are split into whole and fraction, so 1199.75 becomes 1199 and 0.75.
        auto f = frameAt(int(c.start), float(c.start - int(c.start)), whole, float(c.step - whole));
        f.loopPhase = c.phase;
        const int rendered = s->play(f, *state, out(2), kFrames);
        float* into[2] = {expected[0].data(), expected[1].data()};
        PelornSample::render_hermite(into, s->data, *state, rendered);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ(
                std::memcmp(into[ch], ch ? right.data() : left.data(), sizeof(float) * size_t(rendered)), 0)
                << ch;

        // Entry k holds x; the entry whose step leaves the data is not rendered.
        double x = c.start;
        bool back = false;
        int k = 0;
        for (; k < kFrames; ++k) {
            double next = x + (back ? -c.step : c.step);
            // One subtraction is enough because the steps are far shorter than the 200 frames of
            // the loop: 1199.75 + 3.75 = 1203.5 becomes 1003.5.
            if (c.type == Qx::Loop::Forward && next >= 1200.0) next -= 200.0;
            // A reverse loop turns the voice at its first step and wraps it at the start.
            if (c.type == Qx::Loop::Reverse) {
                back = true;
                if (next <= 1000.0) next += 200.0;
            }
            if (c.type == Qx::Loop::PingPong && !back && next >= 1200.0) {
                back = true;
                // The overshoot is mirrored at the end, so 1200.5 would become 1199.5; the branch
                // below does the same at 1000.
                next = 2400.0 - next;
            } else if (c.type == Qx::Loop::PingPong && back && next <= 1000.0) {
                back = false;
                next = 2000.0 - next;
            }
            if (next >= kLength) break;
            ASSERT_EQ((*state)[k].whole, int(x)) << k;
            ASSERT_EQ((*state)[k].fraction, float(x - int(x))) << k;
            x = next;
        }
        EXPECT_EQ(rendered, k);
        // After a full block the Frame must hold the position of the next frame, ready for another
        // call. A voice that ran out of data has no such position in the model.
        if (rendered == kFrames) {
            EXPECT_EQ(f.position + double(f.fraction), x);
        }
    }
}

TEST_F(Sampler, InterpolatesExactlyAtWholePositionsAndHalfwayOnAStep)
{
    auto s = makeSample(8, {0.0f, 0.0f, 1.0f, 1.0f, 0.3f, -0.7f});
    (*state)[0] = {1, 0.5f};
    for (int i = 0; i < 6; ++i)
        (*state)[1 + i] = {i, 0.0f};
    // The sample is mono, so the second output may be null.
    float* outs[2] = {left.data(), nullptr};
    PelornSample::render_hermite(outs, s->data, *state, 7);
    EXPECT_FLOAT_EQ(left[0], 0.5f);
    const float values[] = {0.0f, 0.0f, 1.0f, 1.0f, 0.3f, -0.7f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(left[1 + i], values[i]) << i;
    PelornSample::render_linear(outs, s->data, *state, 7);
    EXPECT_FLOAT_EQ(left[0], 0.5f);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(left[1 + i], values[i]) << i;
}

TEST_F(Sampler, SixteenBitDataSitsInTheMantissa)
{
    PelornSample s;
    s.data.length = 4;
    // The 16-bit data is put in place by hand, with ten entries for a length of four, which leaves
    // room behind the frames for the neighbours an interpolation reads.
    s.data.data.data16[0] = Qx::PelornWave::allocShorts(10);
    s.data.data.channels = 1;
    s.data.data.frames = 10;
    const uint16_t values[] = {32768, 0, 65535, 32768};
    for (int i = 0; i < 4; ++i)
        s.data.data.data16[0][i] = values[i];
    for (int i = 0; i < 4; ++i)
        (*state)[i] = {i, 0.0f};
    float* outs[2] = {left.data(), nullptr};
    // The stored values are unsigned around 32768: (0 - 32768) / 32768 = -1 and (65535 - 32768) /
    // 32768 = 0.999969.
    const float expected[] = {0.0f, -1.0f, 0.999969f};
    for (PelornSample::Renderer r : {&PelornSample::render_hermite, &PelornSample::render_hermite_sse,
                                     &PelornSample::render_hermite_rom, &PelornSample::render_linear}) {
        // Overwriting the output keeps one renderer's result from passing as the next one's.
        std::fill(left.begin(), left.end(), 9.0f);
        r(outs, s.data, *state, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(left[i], expected[i], 1e-6) << i;
    }
}

TEST_F(Sampler, FourAtATimeFormsMatchTheOneAtATimeForms)
{
    // A fixed seed makes the values and positions the same from run to run.
    std::srand(7);
    // 1023 is 255 groups of four and three left over, so the handling of the remainder is compared
    // too.
    constexpr int L = 4000, N = 1023; // not a multiple of four
    for (int channels : {1, 2}) {
        std::vector<float> values(L);
        for (float& v : values)
            v = float(std::rand()) / float(RAND_MAX) - 0.5f;
        auto s = makeSample(L, values, channels);
        for (int k = 0; k < N; ++k)
            (*state)[k] = {std::rand() % (L - 1), float(std::rand() % 1000) / 1000.0f};
        std::vector<float> a(2 * N), b(2 * N);
        // The second half of each array belongs to channel 1. With a mono sample it stays zero in
        // both, so the comparison can run over the full length.
        float* one[2] = {a.data(), a.data() + N};
        float* four[2] = {b.data(), b.data() + N};
        struct Pair
        {
            PelornSample::Renderer single, vector;
        } pairs[] = {{&PelornSample::render_hermite, &PelornSample::render_hermite_sse},
                     {&PelornSample::render_linear, &PelornSample::render_linear_sse}};
        for (const Pair& p : pairs) {
            p.single(one, s->data, *state, N);
            p.vector(four, s->data, *state, N);
            for (int i = 0; i < 2 * N; ++i)
                ASSERT_NEAR(a[i], b[i], 1e-6) << channels << ":" << i;
        }
    }
}

// Modes 0 and 2 both select the linear renderer; 1 selects Hermite, and Hermite is still in use
// after -1.
TEST_F(Sampler, InterpolationModesAndHeldChannels)
{
    PelornSample::setInterpolation(0);
    EXPECT_EQ(PelornSample::render, &PelornSample::render_linear);
    PelornSample::setInterpolation(2);
    EXPECT_EQ(PelornSample::render, &PelornSample::render_linear);
    PelornSample::setInterpolation(1);
    EXPECT_EQ(PelornSample::render, &PelornSample::render_hermite);
    PelornSample::setInterpolation(-1);
    EXPECT_EQ(PelornSample::render, &PelornSample::render_hermite);

    // A stereo sample into a one-channel iterator renders only the held channel.
    auto s = makeSample(16, {0.5f, 0.5f, 0.5f, 0.5f}, 2);
    // A marker value: it must survive the one-channel call even though the iterator holds a
    // pointer to this buffer.
    right[0] = 3.0f;
    auto f = frameAt(1, 0.0f, 1, 0.0f);
    ASSERT_EQ(s->play(f, *state, out(1), 2), 2);
    EXPECT_EQ(left[0], 0.5f);
    EXPECT_EQ(right[0], 3.0f);
    f = frameAt(1, 0.0f, 1, 0.0f);
    ASSERT_EQ(s->play(f, *state, out(2), 2), 2);
    // Channel 1 holds twice the value of channel 0, so 0.5 becomes 1.0 here.
    EXPECT_EQ(right[0], 1.0f);
}

TEST_F(Sampler, RendersWithoutAllocating)
{
    auto s = makeSample(48000);
    s->loop.type = Qx::Loop::PingPong;
    s->loop.begin = 100;
    s->loop.end = 40000;
    s->loop.prepare();
    auto f = frameAt(0, 0.0f, 1, 0.37f);
    f.loopPhase = 3;
    // The check starts after the sample and the loop are set up, so it covers the playing alone.
    // 1000 blocks of 512 steps of 1.37 travel about 701000 frames, enough to turn at both ends of
    // the 39900-frame loop several times.
    QxTest::NoAllocScope scope("sampler voice");
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(s->play(f, *state, out(2), 512), 512);
}

} // namespace
