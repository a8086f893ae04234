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
