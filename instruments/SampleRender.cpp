// The sampler voice: stepping a fractional position through the data and interpolating it.
// Render thread: no allocation, no waiting.
#include "instruments/PelornSample.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>
#define QX_SAMPLER_SSE 1
#endif

namespace Qx {

PelornSample::Renderer PelornSample::render = &PelornSample::render_hermite;

void PelornSample::setInterpolation(int mode)
{
    if (mode == 1) render = &render_hermite;
    if (mode == 0) render = &render_linear;
}

namespace {

inline float hermite(float ym1, float y0, float y1, float y2, float t)
{
    const float c1 = (y1 - ym1) * 0.5f;
    const float a = (y2 - ym1) * 0.5f + (y0 - y1) * 1.5f;
    const float b = ym1 + c1 - (y0 + a);
    return ((a * t + b) * t + c1) * t + y0;
}

#ifdef QX_SAMPLER_SSE
inline __m128 hermiteV(__m128 m, __m128 p0, __m128 p1, __m128 p2, __m128 tt)
{
    const __m128 half = _mm_set1_ps(0.5f), threeHalves = _mm_set1_ps(1.5f);
    const __m128 c1 = _mm_mul_ps(_mm_sub_ps(p1, m), half);
    const __m128 a =
        _mm_add_ps(_mm_mul_ps(_mm_sub_ps(p2, m), half), _mm_mul_ps(_mm_sub_ps(p0, p1), threeHalves));
    const __m128 b = _mm_sub_ps(_mm_add_ps(m, c1), _mm_add_ps(p0, a));
    __m128 r = _mm_add_ps(_mm_mul_ps(a, tt), b);
    r = _mm_add_ps(_mm_mul_ps(r, tt), c1);
    return _mm_add_ps(_mm_mul_ps(r, tt), p0);
}
#endif

// Four lanes of the same formula, with the same operations in the same order.
inline void hermite4(const float* ym1, const float* y0, const float* y1, const float* y2, const float* t,
                     float* out)
{
#ifdef QX_SAMPLER_SSE
    _mm_storeu_ps(out, hermiteV(_mm_loadu_ps(ym1), _mm_loadu_ps(y0), _mm_loadu_ps(y1), _mm_loadu_ps(y2),
                                _mm_loadu_ps(t)));
#else
    for (int l = 0; l < 4; ++l)
        out[l] = hermite(ym1[l], y0[l], y1[l], y2[l], t[l]);
#endif
}

// Entries k to k + 3 of one channel of float data. With vectors, each frame's four neighbours are
// one load and a transpose turns four frames into the neighbour lanes: the same operations as
// frame by frame.
inline void hermiteFour(float* out, const float* d, const State& state, int k)
{
#ifdef QX_SAMPLER_SSE
    __m128 m = _mm_loadu_ps(d + state[k].whole - 1);
    __m128 p0 = _mm_loadu_ps(d + state[k + 1].whole - 1);
    __m128 p1 = _mm_loadu_ps(d + state[k + 2].whole - 1);
    __m128 p2 = _mm_loadu_ps(d + state[k + 3].whole - 1);
    _MM_TRANSPOSE4_PS(m, p0, p1, p2);
    const __m128 tt =
        _mm_setr_ps(state[k].fraction, state[k + 1].fraction, state[k + 2].fraction, state[k + 3].fraction);
    _mm_storeu_ps(out + k, hermiteV(m, p0, p1, p2, tt));
#else
    for (int l = k; l < k + 4; ++l) {
        const int i = state[l].whole;
        out[l] = hermite(d[i - 1], d[i], d[i + 1], d[i + 2], state[l].fraction);
    }
#endif
}

inline void hermiteOne(float* out, const float* d, const State& state, int k)
{
    const int i = state[k].whole;
    out[k] = hermite(d[i - 1], d[i], d[i + 1], d[i + 2], state[k].fraction);
}

void hermiteFloats(float* out, const float* d, const State& state, int frames)
{
    int k = 0;
    for (; k + 4 <= frames; k += 4)
        hermiteFour(out, d, state, k);
    for (; k < frames; ++k)
        hermiteOne(out, d, state, k);
}

// The channels that the Hermite renderer would write for float data, rendered while stepping.
struct Lanes
{
    const float* data[2] = {};
    float* out[2] = {};
    int count = 0;

    void four(const State& state, int k) const
    {
        for (int c = 0; c < count; ++c)
            hermiteFour(out[c], data[c], state, k);
    }
    void one(const State& state, int k) const
    {
        for (int c = 0; c < count; ++c)
            hermiteOne(out[c], data[c], state, k);
    }
};

// A 16-bit value (32768 standing for zero) in the low mantissa of 256.0: 256 + u / 32768.
inline float mantissa(uint16_t u)
{
    const uint32_t bits = 0x43800000u | u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

int channelsOf(const PelornSampleFile& data)
{
    return int(std::min<uint32_t>(data.data.channels, 2));
}

// Frames the renderers may read around: d[i - 1] to d[i + 2] must lie in the buffer.
int64_t usableLength(const PelornSampleFile& data)
{
    if (data.data.empty() || data.data.frames < 2) return 0;
    return std::min<int64_t>(data.length, int64_t(data.data.frames) - 2);
}

template <class Read> void hermiteChannel(float* out, const Read& d, const State& state, int frames)
{
    float ym1[4], y0[4], y1[4], y2[4], t[4];
    int k = 0;
    for (; k + 4 <= frames; k += 4) {
        for (int l = 0; l < 4; ++l) {
            const int i = state[k + l].whole;
            ym1[l] = d(i - 1);
            y0[l] = d(i);
            y1[l] = d(i + 1);
            y2[l] = d(i + 2);
            t[l] = state[k + l].fraction;
        }
        hermite4(ym1, y0, y1, y2, t, out + k);
    }
    for (; k < frames; ++k) {
        const int i = state[k].whole;
        out[k] = hermite(d(i - 1), d(i), d(i + 1), d(i + 2), state[k].fraction);
    }
}

// The steps a frame can take before a loop boundary or the data's end could be met, so that
// they need no loop logic; 0 when the next step may.
int freeSteps(const PelornSample& s, const PelornSample::Frame& f, int64_t length)
{
    if (f.direction > 1 || f.incrementWhole < 0 ||
        !(f.incrementFraction >= 0.0f && f.incrementFraction < 1.0f) ||
        !(f.fraction >= 0.0f && f.fraction <= 1.0f))
        return 0;
    const Qx::Loop* active = f.loopPhase == 3 ? &s.loop : f.loopPhase == 1 ? &s.sustain : nullptr;
    // The next step hands over to the loop.
    if (active && active->type == Qx::Loop::Off && active == &s.sustain) return 0;
    const int64_t most = int64_t(f.incrementWhole) + 1; // the fraction carries once at most
    int64_t steps = 0;
    if (f.direction == 0) {
        int64_t bound = length;
        if (active) {
            switch (active->type) {
            case Qx::Loop::Forward:
            case Qx::Loop::PingPong: // moving forward, only the end turns
                bound = std::min<int64_t>(bound, active->endPosition.whole);
                break;
            case Qx::Loop::Reverse:
                return 0;
            default:
                break;
            }
        }
        steps = (bound - 1 - int64_t(f.position)) / most;
    } else {
        // A fraction of 1 (a borrow can round up to it) less a step below 2^-24 stays 1, which
        // the full step carries upward; with no fraction to step it never borrows.
        const bool still = f.incrementFraction == 0.0f && f.fraction < 1.0f;
        if (!still && !(f.incrementFraction > 0x1p-24f)) return 0;
        int64_t floor = 0; // a voice with no loop to turn it ends below the data
        if (active) {
            switch (active->type) {
            case Qx::Loop::PingPong:
            case Qx::Loop::Reverse: // moving backward, only the start turns
                floor = int64_t(active->beginPosition.whole) + 1;
                break;
            case Qx::Loop::Forward: // its step turns the voice forward again
                return 0;
            default:
                break;
            }
        }
        steps = (int64_t(f.position) - floor) / most;
    }
    return int(std::clamp<int64_t>(steps, 0, State::kEntries));
}

// Records `steps` positions from entry k on, stepping the frame as the full step does; the
// entry after them. With lanes, every four entries are rendered as soon as they are recorded:
// that work runs beside the stepping, whose chain of additions sets the pace.
template <bool backward>
int stepFree(PelornSample::Frame& f, State& state, int k, int steps, const Lanes& lanes)
{
    int32_t whole = f.position;
    float fraction = f.fraction;
    const int32_t w = f.incrementWhole;
    const float increment = f.incrementFraction;
    auto step = [&](int e) {
        state[e] = {whole, fraction};
        if constexpr (backward) {
            fraction -= increment;
            const bool borrow = fraction < 0.0f;
            fraction = borrow ? fraction + 1.0f : fraction;
            whole -= w + int32_t(borrow);
        } else {
            fraction += increment;
            const bool carry = fraction >= 1.0f;
            fraction = carry ? fraction - 1.0f : fraction;
            whole += w + int32_t(carry);
        }
    };
    const int end = k + steps;
    if (lanes.count > 0)
        for (; k + 4 <= end; k += 4) {
            for (int e = k; e < k + 4; ++e)
                step(e);
            lanes.four(state, k);
        }
    for (; k < end; ++k) {
        step(k);
        lanes.one(state, k);
    }
    f.position = whole;
    f.fraction = fraction;
    return k;
}

} // namespace

void PelornSample::render_hermite(float** out, const PelornSampleFile& data, const State& state, int frames)
{
    if (!data.data.data[0]) return render_hermite_rom(out, data, state, frames);
    for (int c = 0; c < channelsOf(data); ++c) {
        const float* d = data.data.data[c];
        if (!out[c] || !d) continue;
        hermiteFloats(out[c], d, state, frames);
    }
}

void PelornSample::render_hermite_sse(float** out, const PelornSampleFile& data, const State& state,
                                      int frames)
{
    if (!data.data.data[0]) return render_hermite_rom(out, data, state, frames);
    for (int c = 0; c < channelsOf(data); ++c) {
        const float* d = data.data.data[c];
        if (out[c] && d)
            hermiteChannel(
                out[c], [d](int i) { return d[i]; }, state, frames);
    }
}

void PelornSample::render_hermite_rom(float** out, const PelornSampleFile& data, const State& state,
                                      int frames)
{
    for (int c = 0; c < channelsOf(data); ++c) {
        const uint16_t* d = data.data.data16[c];
        if (!out[c] || !d) continue;
        hermiteChannel(
            out[c], [d](int i) { return mantissa(d[i]); }, state, frames);
        for (int k = 0; k < frames; ++k)
            out[c][k] -= 257.0f;
    }
}

void PelornSample::render_linear(float** out, const PelornSampleFile& data, const State& state, int frames)
{
    const int channels = channelsOf(data);
    if (!data.data.data[0]) {
        // Only the 16-bit form: read as the Hermite renderer reads it.
        for (int k = 0; k < frames; ++k) {
            const int i = state[k].whole;
            const float t = state[k].fraction;
            for (int c = 0; c < channels; ++c) {
                const uint16_t* d = data.data.data16[c];
                if (!out[c] || !d) continue;
                const float y0 = mantissa(d[i]) - 257.0f, y1 = mantissa(d[i + 1]) - 257.0f;
                out[c][k] = y0 + (y1 - y0) * t;
            }
        }
        return;
    }
    if (channels == 1) {
        const float* d = data.data.data[0];
        float* o = out[0];
        if (!o) return;
        int k = 0;
        for (; k + 2 <= frames; k += 2) {
            const int i0 = state[k].whole, i1 = state[k + 1].whole;
            const float t0 = state[k].fraction, t1 = state[k + 1].fraction;
            o[k] = d[i0] + (d[i0 + 1] - d[i0]) * t0;
            o[k + 1] = d[i1] + (d[i1 + 1] - d[i1]) * t1;
        }
        for (; k < frames; ++k) {
            const int i = state[k].whole;
            o[k] = d[i] + (d[i + 1] - d[i]) * state[k].fraction;
        }
        return;
    }
    for (int k = 0; k < frames; ++k) {
        const int i = state[k].whole;
        const float t = state[k].fraction;
        for (int c = 0; c < channels; ++c) {
            const float* d = data.data.data[c];
            if (out[c] && d) out[c][k] = d[i] + (d[i + 1] - d[i]) * t;
        }
    }
}

void PelornSample::render_linear_sse(float** out, const PelornSampleFile& data, const State& state,
                                     int frames)
{
    const int channels = channelsOf(data);
    if (!data.data.data[0] || channels < 1) return render_linear(out, data, state, frames);
    int k = 0;
    for (; k + 4 <= frames; k += 4) {
        for (int c = 0; c < channels; ++c) {
            const float* d = data.data.data[c];
            if (!out[c] || !d) continue;
            float y0[4], y1[4], t[4];
            for (int l = 0; l < 4; ++l) {
                const int i = state[k + l].whole;
                y0[l] = d[i];
                y1[l] = d[i + 1];
                t[l] = state[k + l].fraction;
            }
#ifdef QX_SAMPLER_SSE
            const __m128 a = _mm_loadu_ps(y0);
            _mm_storeu_ps(out[c] + k,
                          _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(y1), a), _mm_loadu_ps(t))));
#else
            for (int l = 0; l < 4; ++l)
                out[c][k + l] = y0[l] + (y1[l] - y0[l]) * t[l];
#endif
        }
    }
    for (; k < frames; ++k) {
        const int i = state[k].whole;
        const float t = state[k].fraction;
        for (int c = 0; c < channels; ++c) {
            const float* d = data.data.data[c];
            if (out[c] && d) out[c][k] = d[i] + (d[i + 1] - d[i]) * t;
        }
    }
}

short PelornSample::play(Frame& f, State& state, Buffers::Iterator out, int frames) const
{
    const int64_t length = usableLength(data);
    // Outside the data: nothing to read (a cleared voice stands at -1).
    if (f.position < 0 || f.position >= length) return 0;
    float* outs[2] = {out.count > 0 ? out[0] : nullptr, out.count > 1 ? out[1] : nullptr};
    // The Hermite renderer on float data runs entry by entry with the stepping.
    Lanes lanes;
    const bool alongside = render == &render_hermite && data.data.data[0];
    for (int c = 0; alongside && c < channelsOf(data); ++c)
        if (outs[c] && data.data.data[c]) {
            lanes.data[lanes.count] = data.data.data[c];
            lanes.out[lanes.count++] = outs[c];
        }
    const int n = std::clamp(frames, 0, State::kEntries);
    int k = 0;
    for (; k < n; ++k) {
        if (const int run = std::min(n - k, freeSteps(*this, f, length)); run > 0) {
            k = (f.direction == 0 ? stepFree<false>(f, state, k, run, lanes)
                                  : stepFree<true>(f, state, k, run, lanes)) -
                1;
            continue;
        }
        state[k] = {f.position, f.fraction};
        int64_t whole = f.position;
        float fraction = f.fraction;
        if (f.direction == 1) {
            whole -= f.incrementWhole;
            fraction -= f.incrementFraction;
        } else {
            whole += f.incrementWhole;
            fraction += f.incrementFraction;
        }
        if (fraction >= 1.0f) {
            whole += 1;
            fraction -= 1.0f;
        } else if (fraction < 0.0f) {
            whole -= 1;
            fraction += 1.0f;
        }
        f.position = int32_t(std::clamp<int64_t>(whole, -1, std::numeric_limits<int32_t>::max()));
        f.fraction = fraction;
        if (f.loopPhase == 3) {
            if (loop.type != Qx::Loop::Off) loop.process(f);
        } else if (f.loopPhase == 1) {
            if (sustain.type != Qx::Loop::Off) {
                sustain.process(f);
            } else {
                f.loopPhase = 3;
                if (loop.type != Qx::Loop::Off) loop.process(f);
            }
        }
        if (f.position < 0 || f.position >= length) break;
        lanes.one(state, k);
    }
    for (int z = 0; z < State::kPadding; ++z)
        state[k + z] = {0, 0.0f};
    if (!alongside) render(outs, data, state, k);
    return short(k);
}

} // namespace Qx
