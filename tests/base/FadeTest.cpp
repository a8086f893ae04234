/*
 * Drives a fade by calling tick(), which returns the current opacity, and checks how its stage,
 * hold time and opacity ramp react to fadeIn() and fadeOut(). Tests that depend on elapsed time
 * first create a VideoClock, so results follow from the number of ticks and not from real time.
 * That setting is global, hence the reset in its destructor.
 */
#include "base/Fade.h"

#include <gtest/gtest.h>

namespace {
// Video export makes the animation clock step one frame (0.04 s) per tick.
struct VideoClock
{
    VideoClock() { Qx::Video::FPS = 25; }
    ~VideoClock() { Qx::Video::FPS = 0; }
};
} // namespace

TEST(Fade, StartsFromItsStage)
{
    struct Case
    {
        Qx::Fade::Stage stage;
        float opacity;
    };
    for (Case c : {Case{Qx::Fade::Hidden, 0}, Case{Qx::Fade::FadingIn, 0}, Case{Qx::Fade::Shown, 1},
                   Case{Qx::Fade::FadingOut, 1}}) {
        Qx::Fade fade(c.stage);
        EXPECT_EQ(fade.tick(), c.opacity) << c.stage;
        EXPECT_EQ(fade.stage, c.stage);
        EXPECT_EQ(fade.hold, 0.0f);
    }
}

TEST(Fade, FadeInOfZeroSecondsJumpsToOpaque)
{
    VideoClock video;
    Qx::Fade fade(Qx::Fade::Hidden);
    fade.fadeIn(0, 2.5f);
    EXPECT_EQ(fade.stage, Qx::Fade::FadingIn);
    EXPECT_EQ(fade.hold, 2.5f);
    EXPECT_EQ(fade.tick(), 1.0f);
    EXPECT_EQ(fade.opacity.size(), 1);
}

TEST(Fade, SecondFadeInDoesNotRestartTheRamp)
{
    VideoClock video;
    Qx::Fade fade(Qx::Fade::Hidden);
    fade.fadeIn(1, 0.5f);
    float halfway = 0;
    for (int i = 0; i < 14; ++i)
        halfway = fade.tick(); // 0.52 s
    EXPECT_GT(halfway, 0.5f);
    EXPECT_LT(halfway, 0.6f);

    // A fade-in is already running, so both arguments are ignored: hold stays 0.5 and the ramp
    // stays 1 second long.
    fade.fadeIn(4, 9.0f);
    EXPECT_EQ(fade.hold, 0.5f);
    EXPECT_EQ(fade.opacity.getDuration(), 1.0);
    EXPECT_GT(fade.tick(), halfway) << "the ramp carries on";

    fade.fadeOut(1, 0);
    EXPECT_EQ(fade.stage, Qx::Fade::FadingOut);
    EXPECT_EQ(fade.tick(), 1.0f) << "a new fade restarts the clock";
    // The tick above was time 0; 30 more reach 1.2 s, past the 1 s ramp.
    for (int i = 0; i < 30; ++i)
        fade.tick();
    EXPECT_EQ(fade.tick(), 0.0f);
}
