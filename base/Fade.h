#pragma once
// Opacity animator: fades in with a smooth ramp, fades out, and keeps a hold value for its
// owner. Starting a fade replaces the animation, which restarts its clock.
#include "base/Anim.h"

#include <cstdint>

namespace Qx {

class Fade
{
public:
    enum Stage : int32_t
    {
        Hidden = 0,
        FadingIn = 1,
        Shown = 2,
        FadingOut = 3,
        FadedOut = 4,
    };

    explicit Fade(Stage stage);
    virtual ~Fade() = default;

    // Ramp 0 -> 1 over seconds (a jump to 1 for 0 seconds); ignored while already fading in.
    void fadeIn(float seconds, float hold);
    // Ramp 1 -> 0 over seconds; ignored while already fading out.
    void fadeOut(float seconds, float hold);

    // Advances the clock and gives the opacity now.
    float tick() { return opacity.tick(); }
    // Moves a finished fade on: fading in becomes shown, fading out faded out. The owner calls
    // it after each tick.
    void settle()
    {
        if (opacity.getTime() < opacity.getDuration()) return;
        if (stage == FadingIn)
            stage = Shown;
        else if (stage == FadingOut)
            stage = FadedOut;
    }

    Anim<float> opacity;
    Stage stage;
    float hold = 0.0f;
};

} // namespace Qx
