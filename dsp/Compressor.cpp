#include "dsp/Compressor.h"

#include "dsp/Silence.h"

#include <algorithm>
#include <cmath>

namespace Qx {

CompressorS::CompressorS() : SendEffect(&ownBus, 0.01f)
{
    ownBus = Buffers{Buffer::kSamples, 2, buffers};
    compressor.attach(line, V2::Compressor::kLookahead, ring, nullptr);
    compressor.levels = &levels;
    compressor.samplesPerMs = 44.1f;
    // The settings never change: the line's length is known before the first block.
    compressor.set(kParameters);
}

namespace {

// Silence in, the lookahead line drained and the detector and gains at rest: the block would
// come out silent and leave every state as it was but the line's position.
bool atRest(const V2::Compressor& c)
{
    if (!Silence::skipping || (c.flags & V2::Compressor::RMS) || !(c.flags & V2::Compressor::Stereo))
        return false;
    for (int s = 0; s < 2; ++s) {
        const float g = c.gain[s];
        if (g + (1.0f - g) * c.release != g) return false;
        if (std::max(c.peak[s] * 0.9998f + V2::kGuard, 0.0f) != c.peak[s]) return false;
        if (c.peak[s] * c.inverseThreshold >= 1.0f) return false;
    }
    return c.line && Silence::isZero(c.line, int(2 * c.lookahead));
}

} // namespace

void CompressorS::render(const SendTarget& out)
{
    const int n = std::clamp(out.frames, 0, V2::kMaxFrames);
    if (out.count < 1 || !out.channels[0] || n == 0) return;
    compressor.set(kParameters);
    if (compressor.flags & V2::Compressor::Bypass) return;
    float* left = out.channels[0];
    float* right = out.count > 1 && out.channels[1] ? out.channels[1] : left;
    if (Silence::isZero(left, n) && (right == left || Silence::isZero(right, n)) && atRest(compressor)) {
        const uint32_t length = compressor.lookahead;
        compressor.delayPosition = length ? uint32_t((compressor.delayPosition + uint64_t(n)) % length) : 0;
        return;
    }
    frames.setCount(n);
    for (int i = 0; i < n; ++i) {
        // A bad sample would stay in the detector and the lookahead line.
        frames[i] = {std::isfinite(left[i]) ? left[i] : 0.0f, std::isfinite(right[i]) ? right[i] : 0.0f};
    }
    compressor.render(frames);
    // x - x is 0 for every finite sample and NaN for the others: one sum tells, without a
    // branch per sample.
    float probe = 0.0f;
    for (int i = 0; i < n; ++i) {
        left[i] = frames[i].l;
        if (right != left) right[i] = frames[i].r;
        probe += (frames[i].l - frames[i].l) + (frames[i].r - frames[i].r);
    }
    if (probe != 0.0f) compressor.clear();
}

} // namespace Qx
