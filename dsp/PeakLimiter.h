#pragma once
// A limiter that acts only above full scale: a block whose peak would pass 1.0 is brought down
// to it at once, and the gain then comes back to 1 over about half a second. Blocks that stay
// below full scale at unity gain pass untouched, so a song's own level is never changed.
// render thread: no allocation, no waiting.
namespace Qx {

class PeakLimiter
{
public:
    // Scales `channels` buffers (null ones skipped) of `frames` finite samples in place; `peak`
    // is their largest magnitude, `rate` the sample rate. True when the samples were changed.
    bool process(float* const* buffers, int channels, int frames, float peak, float rate);

    // The gain at the end of the last block (1 at rest).
    float gain = 1.0f;
};

} // namespace Qx
