#include "dsp/Compressor.h"

#include "dsp/Silence.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Qx {

CompressorS::CompressorS() : SendEffect(&ownBus, 0.01f)
{
    ZeroPages::expectZero(buffers, sizeof buffers);
    ZeroPages::expectZero(line, sizeof line);
    ZeroPages::expectZero(ring, sizeof ring);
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

// x - x is 0 for a finite sample and NaN for the others.
#if defined(__SSE2__)
__m128 finiteOnly(__m128 x)
{
    return _mm_and_ps(x, _mm_cmpeq_ps(_mm_sub_ps(x, x), _mm_setzero_ps()));
}
#endif

// Frames of both sides, each sample that is not finite as 0.
void interleaveFinite(const float* left, const float* right, float* out, int n)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const __m128 l = finiteOnly(_mm_loadu_ps(left + i)), r = finiteOnly(_mm_loadu_ps(right + i));
        _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
#endif
    for (; i < n; ++i) {
        out[2 * i] = std::isfinite(left[i]) ? left[i] : 0.0f;
        out[2 * i + 1] = std::isfinite(right[i]) ? right[i] : 0.0f;
    }
}

// The frames back into the sides (the right one left out when null); false when any sample of
// either side is not finite. The sum of x - x tells without a branch per sample.
bool deinterleaveFinite(const float* in, float* left, float* right, int n)
{
    int i = 0;
    float probe = 0.0f;
#if defined(__SSE2__)
    __m128 sum = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_loadu_ps(in + 2 * i), b = _mm_loadu_ps(in + 2 * i + 4);
        const __m128 l = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 r = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        _mm_storeu_ps(left + i, l);
        if (right) _mm_storeu_ps(right + i, r);
        sum = _mm_add_ps(sum, _mm_add_ps(_mm_sub_ps(l, l), _mm_sub_ps(r, r)));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, sum);
    probe = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
    for (; i < n; ++i) {
        left[i] = in[2 * i];
        if (right) right[i] = in[2 * i + 1];
        probe += (in[2 * i] - in[2 * i]) + (in[2 * i + 1] - in[2 * i + 1]);
    }
    return probe == 0.0f;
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
    // A bad sample would stay in the detector and the lookahead line.
    interleaveFinite(left, right, frames.samples(), n);
    compressor.render(frames);
    if (!deinterleaveFinite(frames.samples(), left, right != left ? right : nullptr, n)) compressor.clear();
}

} // namespace Qx
