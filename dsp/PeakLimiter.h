#pragma once
// A limiter that acts only at full scale: a block whose peak would reach it is brought down at
// once to a hair under it (a 16-bit file's top code reads as a clipped sample), and the gain then
// comes back to 1 over about half a second. Blocks that stay below at unity gain pass untouched,
// so a song's own level is never changed.
// render thread: no allocation, no waiting.
namespace Qx {

class PeakLimiter
{
public:
    // Scales `channels` buffers (null ones skipped) of `frames` finite samples in place; `peak`
    // is their largest magnitude, `rate` the sample rate. True when the samples were changed.
    bool process(float* const* buffers, int channels, int frames, float peak, float rate);

    // The level a limited block peaks at: under 32767 / 32768 in any 16-bit conversion.
    static constexpr float kCeiling = 0.9999f;

    // The gain at the end of the last block (1 at rest).
    float gain = 1.0f;
};

} // namespace Qx
