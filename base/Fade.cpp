/*
 * Drives an opacity through stages: each accepted fade installs a whole new ramp, and the stage
 * tells which request is a repeat.
 */
#include "base/Fade.h"

namespace Qx {

Fade::Fade(Stage stage) : stage(stage)
{
    opacity.add(stage < 2 ? 0.0f : 1.0f, 0, &Anim<float>::linear);
}

void Fade::fadeIn(float seconds, float hold)
{
    // A repeat returns before hold is stored, so the running fade keeps its own.
    if (stage == FadingIn) return;
    this->hold = hold;
    Anim<float> ramp;
    if (seconds != 0) {
        ramp.add(0.0f, 0, &Anim<float>::linear);
        ramp.add(1.0f, seconds, &Anim<float>::smoother);
    } else {
        // One key suffices here; a ramp would put two at time 0.
        ramp.add(1.0f, 0, &Anim<float>::linear);
    }
    opacity = ramp;
    stage = FadingIn;
}

void Fade::fadeOut(float seconds, float hold)
{
    if (stage == FadingOut) return;
    this->hold = hold;
    Anim<float> ramp;
    ramp.add(1.0f, 0, &Anim<float>::linear);
    ramp.add(0.0f, seconds, &Anim<float>::smoother);
    opacity = ramp;
    stage = FadingOut;
}

} // namespace Qx
