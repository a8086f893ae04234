#include "base/Anim.h"

#include <gtest/gtest.h>

using FloatAnim = Qx::Anim<float>;
using ByteAnim = Qx::Anim<unsigned char>;

TEST(Anim, SingleKeyIsConstant)
{
    FloatAnim a;
    a.add(5, 0, &FloatAnim::linear);
    for (double t : {-10.0, 0.0, 0.5, 1e6})
        EXPECT_EQ(a.get(t), 5.0f);
    EXPECT_EQ(FloatAnim().get(1), 0.0f);
}

TEST(Anim, LinearAndSmootherSegments)
{
    struct Case
    {
        FloatAnim::Curve curve;
        double t;
        float value;
    };
    const Case cases[] = {
        {&FloatAnim::linear, 1, 5},
        {&FloatAnim::linear, -1, 0},
        {&FloatAnim::linear, 3, 10},
        {&FloatAnim::linear, 2 - 1e-10, 10}, // within 1e-9 of a key counts as the key
        {&FloatAnim::linear, 0.5, 2.5},
        {&FloatAnim::smoother, 1, 5},
        {&FloatAnim::smoother, 0.5, 1.03515625f},
        {&FloatAnim::smoother, 2, 10},
    };
    for (const Case& c : cases) {
        FloatAnim a;
        a.add(0, 0, &FloatAnim::linear);
        a.add(10, 2, c.curve);
        EXPECT_EQ(a.get(c.t), c.value) << "t = " << c.t;
    }
}

TEST(Anim, PositiveDurationOnAnEmptyAnimationHoldsFirst)
{
    FloatAnim a;
    a.add(4, 1, &FloatAnim::linear);
    a.add(8, 1, &FloatAnim::linear);
    EXPECT_EQ(a.size(), 3);
    EXPECT_EQ(a.getDuration(), 2.0);
    EXPECT_EQ(a.get(0.5), 4.0f);
    EXPECT_EQ(a.get(1.5), 6.0f);
}

TEST(Anim, BezierBetweenEqualValuesIsFlat)
{
    FloatAnim a;
    a.add(0, 0, &FloatAnim::linear);
    a.add(3, 1, &FloatAnim::linear);
    a.add(3, 1, &FloatAnim::bezier);
    a.add(9, 1, &FloatAnim::linear);
    for (double t : {1.1, 1.5, 1.9})
        EXPECT_EQ(a.get(t), 3.0f);
    // With slopes on both sides the curve stays between its ends and is monotonic.
    FloatAnim b;
    b.add(0, 0, &FloatAnim::linear);
    b.add(2, 1, &FloatAnim::linear);
    b.add(4, 1, &FloatAnim::bezier);
    b.add(6, 1, &FloatAnim::linear);
    float prev = b.get(1.0);
    for (double t = 1.1; t < 2.0; t += 0.1) {
        float v = b.get(t);
        EXPECT_GE(v, prev);
        EXPECT_LE(v, 4.0f);
        prev = v;
    }
    EXPECT_EQ(b.get(1.5), FloatAnim::bezier({1, 2, 2, 4, 2, 2}, 1.5));
}

TEST(Anim, ByteChannelsTruncate)
{
    ByteAnim a;
    a.add(255, 0, &ByteAnim::linear);
    a.add(0, 1, &ByteAnim::linear);
    EXPECT_EQ(a.get(0.5), 127);
    EXPECT_EQ(a.get(2), 0);

    // A steep rise into a bezier descent puts its first control value above 255 (283): it
    // stays a whole number there, so the curve does not dip on the way from 250 to 200.
    ByteAnim b;
    b.add(0, 0, &ByteAnim::linear);
    b.add(250, 1, &ByteAnim::linear);
    b.add(200, 1, &ByteAnim::bezier);
    EXPECT_EQ(b.get(1.5), 237);
}

TEST(Anim, VideoClockStepsOneFramePerTick)
{
    Qx::Video::FPS = 25;
    FloatAnim a;
    a.add(0, 0, &FloatAnim::linear);
    a.add(1, 1, &FloatAnim::linear);
    EXPECT_FALSE(a.isStarted());
    EXPECT_EQ(a.tick(), 0.0f);
    EXPECT_NEAR(a.tick(), 0.04f, 1e-6);
    EXPECT_NEAR(a.tick(), 0.08f, 1e-6);

    FloatAnim copy(a); // a copy restarts its clock
    EXPECT_FALSE(copy.isStarted());
    EXPECT_EQ(copy.tick(), 0.0f);
    Qx::Video::FPS = 0;
}

TEST(Anim, WallClockStartsAtTheFirstTick)
{
    FloatAnim a;
    a.add(0, 0, &FloatAnim::linear);
    a.add(1000, 1000, &FloatAnim::linear);
    float first = a.tick();
    EXPECT_LT(first, 0.01f);
    EXPECT_GE(a.tick(), first);
}

namespace {
using Colour = Qx::AnimArray<Qx::ColourRGB, unsigned char>;

// Sets the video frame rate for one test and puts it back.
struct VideoFrames
{
    explicit VideoFrames(double fps) { Qx::Video::FPS = fps; }
    ~VideoFrames() { Qx::Video::FPS = 0; }
};
} // namespace

TEST(AnimArray, FadeTruncatesEachChannel)
{
    VideoFrames video(2);
    Colour fade(0xFF0000FF, 0x0000FFFF, 1.0, &ByteAnim::linear);
    EXPECT_EQ(fade.get().value, 0xFF0000FFu); // before the first tick: the first key
    EXPECT_EQ(fade.tick().value, 0xFF0000FFu);
    EXPECT_EQ(fade.tick().value, 0x7F007FFFu); // 0.5 s
    EXPECT_EQ(fade.tick().value, 0x0000FFFFu);
    EXPECT_EQ(fade.tick().value, 0x0000FFFFu); // holds the last key
}

TEST(AnimArray, TickRunsTheVideoClockOnEveryChannel)
{
    VideoFrames video(25);
    // Each channel moves 0 -> 250 over 1 s: 10 per video frame at 25 frames a second.
    Colour fade(0x00000000, 0xFAFAFAFA, 1.0, &ByteAnim::linear);
    for (uint32_t step : {0u, 10u, 20u})
        EXPECT_EQ(fade.tick().value, step * 0x01010101u) << step;
}

TEST(AnimArray, ConstantColourAndAssignment)
{
    Colour still(0x12345678);
    EXPECT_EQ(still.get().value, 0x12345678u);
    for (double t : {-1.0, 0.0, 3.0, 1e6})
        for (const auto& channel : still.channels)
            EXPECT_EQ(channel.get(t), channel.get(0.0));
    EXPECT_EQ(still.tick().value, 0x12345678u);

    VideoFrames video(2);
    Colour fade(0xFF0000FF, 0x0000FFFF, 1.0, &ByteAnim::linear);
    fade.tick();
    fade.tick();
    still = fade; // the clocks come along
    EXPECT_EQ(still.get().value, 0x7F007FFFu);
    Colour moved(0);
    moved = std::move(still);
    EXPECT_EQ(moved.tick().value, 0x0000FFFFu);
}

TEST(AnimPoint, AssignmentResetsBothAxes)
{
    Qx::AnimPoint p;
    p.offsetX = 3;
    p.offsetY = -2;
    p.animX.add(9, 1, &FloatAnim::linear);
    p = Qx::Point{40, 50};
    EXPECT_EQ(p.x, 40);
    EXPECT_EQ(p.y, 50);
    EXPECT_EQ(p.offsetX, 0.0f);
    EXPECT_EQ(p.offsetY, 0.0f);
    for (const FloatAnim* a : {&p.animX, &p.animY}) {
        ASSERT_EQ(a->size(), 1);
        EXPECT_EQ(a->key(0).time, 0.0);
        EXPECT_EQ(a->key(0).value, 0.0);
        EXPECT_FALSE(a->isStarted());
    }
}

TEST(AnimPoint, AnimateMovesFromAxisPlusOffset)
{
    VideoFrames video(4);
    Qx::AnimPoint p;
    p = Qx::Point{10, 20};
    p.offsetX = 2;

    p.animate(p.x, 10, 1.0, &FloatAnim::linear); // already there
    EXPECT_EQ(p.animX.size(), 1);

    p.animate(p.x, 30, 1.0, &FloatAnim::linear);
    EXPECT_EQ(p.x, 10); // the field itself stays
    ASSERT_EQ(p.animX.size(), 2);
    EXPECT_EQ(p.animX.get(0.0), 12.0f);
    EXPECT_EQ(p.animX.get(1.0), 30.0f);

    p.animate(p.x, 50, 1.0, &FloatAnim::linear); // not ticked yet: still running
    EXPECT_EQ(p.animX.get(1.0), 30.0f);
    p.animX.tick();
    p.animX.tick();
    p.animate(p.x, 50, 1.0, &FloatAnim::linear); // at 0.25 s: still running
    EXPECT_EQ(p.animX.get(1.0), 30.0f);
    for (int i = 0; i < 4; ++i)
        p.animX.tick(); // past the end
    p.animate(p.x, 50, 2.0, &FloatAnim::smoother);
    EXPECT_EQ(p.animX.get(2.0), 50.0f);
    EXPECT_EQ(p.animX.get(0.0), 12.0f);
    EXPECT_FALSE(p.animX.isStarted());

    p.animate(p.y, 25, 1.0, &FloatAnim::linear); // the other axis is free
    EXPECT_EQ(p.animY.get(0.0), 20.0f);
    EXPECT_EQ(p.animY.get(1.0), 25.0f);
    int elsewhere = 0;
    p.animate(elsewhere, 5, 1.0, &FloatAnim::linear); // not an axis of this point
    EXPECT_EQ(p.animY.get(1.0), 25.0f);
}
