/*
 * Runs one synthesiser channel's effects over the block in the instance's channelBuffer:
 * processStereo lets the speech voice render, then processChain applies DC blocking, compressor,
 * bass boost, distortion and chorus and adds the result to the shared buses. ModulatedDelay and
 * Compressor work on lines handed to their attach, while Reverb owns its lines and turns a mono
 * bus into a stereo wet signal. A unit is attached or initialised first, then given patch values
 * through set, then rendered. The sample rate is folded in at attach and set, so a new rate calls
 * for both again.
 */
#include "dsp/V2Channel.h"

#include "dsp/Silence.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace V2 {

// ---- ModulatedDelay ----

void ModulatedDelay::attach(float* leftLine, float* rightLine, uint32_t length)
{
    left = leftLine;
    right = rightLine;
    // The length must be a power of two, because positions wrap by masking: 2048 gives the mask
    // 2047. With dirty false a following clear() skips the lines, so they have to arrive zeroed.
    mask = length - 1;
    dirty = false;
    position = phase = 0;
}

// Wiping takes time in proportion to the line length, so it happens only after a render has
// written to the lines. The values from set() survive.
void ModulatedDelay::clear()
{
    if (dirty) {
        if (left) std::memset(left, 0, sizeof(float) * (size_t(mask) + 1));
        if (right) std::memset(right, 0, sizeof(float) * (size_t(mask) + 1));
    }
    dirty = false;
    position = 0;
    phase = 0;
}

void ModulatedDelay::set(const float* v, float rateRatio)
{
    // Value 64 is the neutral middle: wet becomes 0 and the render methods return at once. 0 gives
    // -1 and 128 gives 1, the delayed signal alone with either sign; 96 gives 0.5 wet and 0.5 dry.
    wet = param(v[0]) / 64.0f - 1.0f;
    dry = 1.0f - std::fabs(wet);
    feedback = param(v[1]) / 64.0f - 1.0f;
    // 8 samples per step for the channel lines, 248 for the global ones.
    const float scale = float(mask) / 128.0f - 7.9921875f;
    // For a 2048 sample line the scale is 2047 / 128 - 7.9921875 = 8, so value 128 means 1024
    // samples. Modulation adds at most 1022 whole samples and interpolation one more, which
    // reaches 2047 and still fits the mask.
    leftTime = toU32(param(v[2]) * scale);
    rightTime = toU32(param(v[3]) * scale);
    // Phase step per sample, with 2^32 as one cycle. At 44100 Hz value 128 gives 1973915, about 20
    // Hz, and value 0 a 1024th of that. The rate ratio keeps the speed the same at other sample
    // rates.
    rate = toU32(std::exp2(double(param(v[4])) * 0.078125 - 10.0) * rateRatio * 1973915.5);
    depth = toU32(param(v[5]) * 7.9921875f);
    // Value 64 keeps both sides in phase, since 64 * 2^24 - 2^30 is 0. Value 96 sets them a
    // quarter cycle apart; 0 and 128 both give half a cycle, because the negative result wraps
    // modulo 2^32.
    phaseOffset = wrapU32(2.0 * std::trunc(double(param(v[6])) * 16777216.0 - 1073741824.0));
}

// Reads the line at a delay that a triangle wave sweeps between time and almost depth samples
// more. The product is 32.32 fixed point: the high half is the whole offset, the low half the
// fraction that blends towards the next older sample. With depth 100 and phi 0x40000000 the
// triangle stands at half, so the offset is 50 and the fraction 0.
float ModulatedDelay::tap(const float* line, uint32_t phi, uint32_t time) const
{
    const uint32_t doubled = phi << 1;
    const uint32_t tri = (phi & 0x80000000u) ? ~doubled : doubled;
    const uint64_t product = uint64_t(depth) * tri;
    const uint32_t offset = uint32_t(product >> 32) + time;
    const float frac = u(uint32_t(product));
    const float a = line[(position - offset) & mask];
    const float b = line[(position - offset - 1) & mask];
    return a + (b - a) * frac;
}

// While wet is 0 nothing moves: lines, phase and position stay as they were, and a later render
// carries on from the old contents.
void ModulatedDelay::render(StereoBuffer& buffer)
{
    if (wet == 0.0f || !left) return;
    dirty = true;
    for (int i = 0; i < buffer.count; ++i) {
        const float dl = tap(left, phase, leftTime);
        const float dr = tap(right, phase + phaseOffset, rightTime);
        const float xl = buffer[i].l + kGuard;
        const float xr = buffer[i].r + kGuard;
        left[position] = feedback * dl + xl;
        right[position] = feedback * dr + xr;
        buffer[i] = {wet * dl + dry * xl, wet * dr + dry * xr};
        phase += rate;
        position = (position + 1) & mask;
    }
}

// Uses the left line alone; the right one is neither read nor written.
void ModulatedDelay::renderMono(float* buffer, int n)
{
    if (wet == 0.0f || !left) return;
    dirty = true;
    for (int i = 0; i < n; ++i) {
        const float dl = tap(left, phase, leftTime);
        const float x = buffer[i] + kGuard;
        left[position] = feedback * dl + x;
        buffer[i] = wet * dl + dry * x;
        phase += rate;
        position = (position + 1) & mask;
    }
}

// One mono input feeds both lines, and only the delayed part is added to what out already holds,
// so dry plays no part. The count and written mark of out are left to the caller.
void ModulatedDelay::renderSend(const float* input, StereoBuffer& out, int n)
{
    if (wet == 0.0f || !left) return;
    dirty = true;
    for (int i = 0; i < n; ++i) {
        const float dl = tap(left, phase, leftTime);
        const float dr = tap(right, phase + phaseOffset, rightTime);
        const float x = input[i] + kGuard;
        left[position] = feedback * dl + x;
        right[position] = feedback * dr + x;
        out[i].l += wet * dl;
        out[i].r += wet * dr;
        phase += rate;
        position = (position + 1) & mask;
    }
}

// ---- Compressor ----

void Compressor::attach(float* lookaheadLine, uint32_t frames, float* rmsRing, Instance* instance)
{
    line = lookaheadLine;
    lineFrames = frames;
    ring = rmsRing;
    dirty = false;
    levels = instance ? &instance->levelBuffer : nullptr;
    // The factor is copied, so after a change of sample rate the compressor must be attached again
    // before set() works out the lookahead.
    samplesPerMs = instance ? instance->samplesPerMs : 44.1f;
    reset();
}

void Compressor::reset()
{
    flags = Stereo;
    clear();
}

void Compressor::clear()
{
    gain[0] = gain[1] = 1.0f;
    peak[0] = peak[1] = 0.0f;
    // The sums are running totals of the squares in the ring, so both must go to 0 together. If
    // dirty is false, the ring is still zero.
    rmsSum[0] = rmsSum[1] = 0.0f;
    rmsPosition = 0;
    delayPosition = 0;
    if (!dirty) return;
    if (line) std::memset(line, 0, sizeof(float) * 2 * lineFrames);
    if (ring) std::memset(ring, 0, sizeof(float) * 2 * kRing);
    dirty = false;
}

void Compressor::set(const float* v)
{
    const int mode = toInt(param(v[0]));
    uint32_t f = Bypass;
    // Modes beyond the table come from formulas or damaged banks: off.
    if (mode == 1 || mode == 2)
        f = (mode == 2 ? uint32_t(RMS) : 0u) | (param(v[1]) != 0.0f ? uint32_t(Stereo) : 0u);
    if (mode == 0 && param(v[1]) != 0.0f) f |= Stereo;
    // A change of mode starts from silence and unity gain, because the old history was measured
    // another way. Unchanged flags keep the state, so new values do not interrupt the sound.
    if (f != flags) {
        flags = f;
        clear();
    }
    lookahead = std::min(toU32(double(samplesPerMs) * param(v[3])), lineFrames);
    const float t = std::exp2(param(v[4]) * 0.078125f - 10.0f);
    // The threshold is 8t: value 128 puts it at 8, value 89.6 at 1. With its reciprocal, levels
    // and the lookahead line are held in units of the threshold.
    inverseThreshold = 0.125f / t;
    // Samples enter the line divided by the threshold, and the factor 8t undoes that. With v[2]
    // nonzero it is left out, so a signal at the threshold comes out at 1. Value 64 of v[8] is
    // unity.
    outGain = std::exp2(param(v[8]) / 16.0f - 4.0f) * (param(v[2]) != 0.0f ? 1.0f : 8.0f * t);
    ratio = param(v[5]) / 128.0f;
    // Attack and release are the fraction of the remaining distance covered per frame: value 0
    // gives 1, an immediate jump, while 128 gives 2^-12 for the attack and 2^-16 for the release.
    attack = std::exp2(-param(v[6]) * 0.09375f);
    release = std::exp2(-param(v[7]) * 0.125f);
}

namespace {

// One block in one mode: per frame the detector's level per side (in threshold units, kept in
// `level`), then the lookahead line and the gain of both sides. One loop per mode keeps the
// mode's tests out of the per-sample path, and one pass lets the detector's and the gains'
// chains of steps overlap.
template <bool Stereo, bool Rms> void run(Compressor& c, StereoBuffer& buffer, StereoBuffer& level, int n)
{
    // The state in locals: stores into the samples could otherwise alias it, and every frame
    // would load and store it again.
    uint32_t position = c.delayPosition;
    uint32_t rmsPosition = c.rmsPosition;
    float g[2] = {c.gain[0], c.gain[1]};
    float peak[2] = {c.peak[0], c.peak[1]};
    float rmsSum[2] = {c.rmsSum[0], c.rmsSum[1]};
    const uint32_t lookahead = c.lookahead;
    const float inverseThreshold = c.inverseThreshold;
    const float outGain = c.outGain;
    const float ratio = c.ratio;
    const float attack = c.attack;
    const float release = c.release;
    float* const line = c.line;
    float* const ring = c.ring;
    float* samples = buffer.samples();
    float* levels = level.samples();
    for (int i = 0; i < n; ++i) {
        float out[2];
        for (int s = 0; s < (Stereo ? 2 : 1); ++s) {
            // Without Stereo the average of both sides is measured once and drives both gains, so
            // the stereo image does not shift.
            const float x = Stereo ? samples[2 * i + s] : (samples[2 * i] + samples[2 * i + 1]) * 0.5f;
            if constexpr (Rms) {
                const float v = x + kGuard;
                // The slot holds the square that is leaving the window. Swapping it for the new
                // one updates the sum without adding up the whole ring.
                float& slot = ring[2 * rmsPosition + s];
                // Adding and subtracting floats can leave the sum just below 0.
                rmsSum[s] = std::max(0.0f, rmsSum[s] + v * v - slot);
                slot = v * v;
                out[s] = std::sqrt(rmsSum[s] * 0.00012207031f) * inverseThreshold;
            } else {
                // The peak falls by 0.02 percent a frame. In silence it settles near 0.019, the
                // guard divided by 0.0002, and not at 0.
                peak[s] = std::max(peak[s] * 0.9998f + kGuard, std::fabs(x));
                out[s] = peak[s] * inverseThreshold;
            }
        }
        if (!Stereo) out[1] = out[0];
        if (Rms) rmsPosition = (rmsPosition + 1) & (Compressor::kRing - 1);
        levels[2 * i] = out[0];
        levels[2 * i + 1] = out[1];
        float* slot = line + 2 * position;
        // With a lookahead of 0 the position stays on slot 0 and the sound is still one frame
        // late, as the slot is read before it is written. When set() shortens the lookahead, a
        // position beyond it wraps to 0 here.
        position = position + 1 < lookahead ? position + 1 : 0;
        for (int s = 0; s < 2; ++s) {
            const float delayed = slot[s] * outGain;
            slot[s] = samples[2 * i + s] * inverseThreshold;
            const float l = out[s];
            // Level 3 with ratio 0.5 gives 1 / (2 * 0.5 + 1) = 0.5. The level is that of the frame
            // entering the line and the gain goes to the one leaving it, so the gain starts to
            // fall before the loud part comes out.
            const float target = l >= 1.0f ? 1.0f / ((l - 1.0f) * ratio + 1.0f) : 1.0f;
            g[s] += (target - g[s]) * (target >= g[s] ? release : attack);
            samples[2 * i + s] = delayed * g[s];
        }
    }
    for (int s = 0; s < 2; ++s) {
        c.gain[s] = g[s];
        c.peak[s] = peak[s];
        c.rmsSum[s] = rmsSum[s];
    }
    c.rmsPosition = rmsPosition;
    c.delayPosition = position;
}

#if defined(__SSE2__)
// Peak detection on both sides, the mode of the master compressor: the two sides in the low
// lanes of one register, each lane taking the plain loop's operations in its order (the same
// rounding, so the same samples).
__m128 pair(const float* p)
{
    // Copying through a double needs no alignment and reads exactly two floats, so the last frame
    // is not overrun.
    double bits;
    std::memcpy(&bits, p, sizeof bits);
    return _mm_castpd_ps(_mm_set_sd(bits));
}
// Writes the two low lanes only; storing the full register would overwrite the next frame.
void store(float* p, __m128 v)
{
    const double bits = _mm_cvtsd_f64(_mm_castps_pd(v));
    std::memcpy(p, &bits, sizeof bits);
}
__m128 select(__m128 mask, __m128 yes, __m128 no)
{
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// Takes the place of the general loop for this mode where SSE2 exists. A change to the arithmetic
// of one must be made in the other too, or the samples would differ between platforms.
template <> void run<true, false>(Compressor& c, StereoBuffer& buffer, StereoBuffer& level, int n)
{
    uint32_t position = c.delayPosition;
    const uint32_t lookahead = c.lookahead;
    __m128 g = _mm_setr_ps(c.gain[0], c.gain[1], 1.0f, 1.0f);
    __m128 peak = _mm_setr_ps(c.peak[0], c.peak[1], 0.0f, 0.0f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 fall = _mm_set1_ps(0.9998f);
    const __m128 guard = _mm_set1_ps(kGuard);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 inverseThreshold = _mm_set1_ps(c.inverseThreshold);
    const __m128 outGain = _mm_set1_ps(c.outGain);
    const __m128 ratio = _mm_set1_ps(c.ratio);
    const __m128 attack = _mm_set1_ps(c.attack);
    const __m128 release = _mm_set1_ps(c.release);
    float* const line = c.line;
    float* samples = buffer.samples();
    float* levels = level.samples();
    // Gains that a step toward 1 leaves as they are stay so while both levels are below 1: the
    // gain computer is passed over until a level reaches 1, with the same samples.
    const __m128 towardOne =
        _mm_add_ps(g, _mm_mul_ps(_mm_sub_ps(one, g), select(_mm_cmpge_ps(one, g), release, attack)));
    // A gain of exactly 1 passes, and so does one so close to 1 that the step rounds away.
    bool held = Compressor::shortcuts && (_mm_movemask_ps(_mm_cmpeq_ps(towardOne, g)) & 3) == 3;
    for (int i = 0; i < n; ++i) {
        const __m128 x = pair(samples + 2 * i);
        // The operand order matters: for a NaN sample _mm_max_ps returns its second operand, the
        // decayed peak, just as std::max does in the plain loop.
        peak = _mm_max_ps(_mm_and_ps(x, magnitude), _mm_add_ps(_mm_mul_ps(peak, fall), guard));
        const __m128 l = _mm_mul_ps(peak, inverseThreshold);
        store(levels + 2 * i, l);
        float* slot = line + 2 * position;
        position = position + 1 < lookahead ? position + 1 : 0;
        const __m128 delayed = _mm_mul_ps(pair(slot), outGain);
        store(slot, _mm_mul_ps(x, inverseThreshold));
        // Once a level reaches 1 the shortcut is off for the rest of the block; the next block
        // tests again.
        held = held && (_mm_movemask_ps(_mm_cmpge_ps(l, one)) & 3) == 0;
        if (held) {
            store(samples + 2 * i, _mm_mul_ps(delayed, g));
            continue;
        }
        const __m128 reduced = _mm_div_ps(one, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(l, one), ratio), one));
        const __m128 target = select(_mm_cmpge_ps(l, one), reduced, one);
        const __m128 rate = select(_mm_cmpge_ps(target, g), release, attack);
        g = _mm_add_ps(g, _mm_mul_ps(_mm_sub_ps(target, g), rate));
        store(samples + 2 * i, _mm_mul_ps(delayed, g));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, g);
    c.gain[0] = lanes[0];
    c.gain[1] = lanes[1];
    _mm_store_ps(lanes, peak);
    c.peak[0] = lanes[0];
    c.peak[1] = lanes[1];
    c.delayPosition = position;
}
#endif

} // namespace

// Works in place and leaves the detector levels in the shared levelBuffer until another compressor
// renders. In bypass the sound passes without the lookahead delay.
void Compressor::render(StereoBuffer& buffer)
{
    if (!levels || !line || (flags & Bypass)) return;
    const int n = buffer.count;
    StereoBuffer& level = *levels;
    level.setCount(n);
    dirty = true;
    const bool stereo = flags & Stereo;
    if (flags & RMS)
        stereo ? run<true, true>(*this, buffer, level, n) : run<false, true>(*this, buffer, level, n);
    else
        stereo ? run<true, false>(*this, buffer, level, n) : run<false, false>(*this, buffer, level, n);
    for (int s = 0; s < 2; ++s)
        flush(peak[s]);
}

// ---- Reverb ----

void Reverb::init(const Instance* inst)
{
    instance = inst;
    for (Side& side : sides) {
        if (dirty) {
            std::memset(side.comb, 0, sizeof side.comb);
            std::memset(side.allPass, 0, sizeof side.allPass);
        }
        for (int j = 0; j < 4; ++j) {
            side.combPosition[j] = 0;
            side.lowPass[j] = 0.0f;
        }
        side.allPassPosition[0] = side.allPassPosition[1] = 0;
        side.lowCutState = 0.0f;
    }
    dirty = false;
}

void Reverb::set(const float* g)
{
    static constexpr float kComb[4] = {0.049330644f, 0.061621778f, 0.06826562f, 0.07258416f};
    const float ratio = instance ? instance->rateRatio : 1.0f;
    // Value 63 gives a base of 1, so at 44100 Hz the first comb's gain is 2^-0.0493, about 0.966;
    // value 127 gives about 0.991 and a longer tail. A lower rate raises e, since each pass
    // through a line then lasts longer.
    const float base = 64.0f / (param(g[0]) + 1.0f);
    const float e = base * base * ratio;
    for (int j = 0; j < 4; ++j)
        combGain[j] = std::exp2(-kComb[j] * e);
    allPassGain[0] = std::exp2(-0.008304822f * e);
    allPassGain[1] = std::exp2(-0.0028236208f * e);
    inputGain = param(g[3]) / 128.0f;
    // One-pole coefficients above 1 overshoot and grow without bound; at rates below 44100 Hz
    // the rate ratio would take them there.
    damping = std::min(1.0f, ratio * param(g[1]) / 128.0f);
    // The fourth power gives fine steps at the low end: value 64 yields 1/16 before the rate
    // ratio.
    const float cut = param(g[2]) / 128.0f;
    lowCut = std::min(1.0f, cut * cut * cut * cut * ratio);
}

// Each side runs four combs in parallel, then two all-passes in series and a low cut, and adds the
// result to what out already holds.
void Reverb::render(const float* bus, StereoBuffer& out, int n)
{
    if (n > 0) dirty = true;
    for (int i = 0; i < n; ++i) {
        const float x = inputGain * bus[i] + kGuard;
        for (int s = 0; s < 2; ++s) {
            Side& side = sides[s];
            float sum = 0.0f;
            for (int j = 0; j < 4; ++j) {
                float* line = side.comb[j];
                int& pos = side.combPosition[j];
                const float input = (j & 1) ? -x : x;
                float& lp = side.lowPass[j];
                // The low pass sits inside the loop, so high tones lose more on each pass. A
                // damping of 1 takes the filter out.
                lp += (line[pos] * combGain[j] + input - lp) * damping;
                line[pos] = lp;
                if (++pos >= kCombLength[s][j]) pos = 0;
                sum += lp;
            }
            float v = sum;
            for (int j = 0; j < 2; ++j) {
                float* line = side.allPass[j];
                int& pos = side.allPassPosition[j];
                const float d = line[pos];
                // The old sample is read before its slot is overwritten, which makes the delay the
                // full line length. Equal gains, fed back with plus and forward with minus, pass
                // all frequencies at the same strength.
                const float w = allPassGain[j] * d + v;
                line[pos] = w;
                v = d - allPassGain[j] * w;
                if (++pos >= kAllPassLength[s][j]) pos = 0;
            }
            side.lowCutState += (v - side.lowCutState) * lowCut;
            (s ? out[i].r : out[i].l) += v - side.lowCutState;
        }
    }
    for (Side& side : sides) {
        for (float& lp : side.lowPass)
            flush(lp);
        flush(side.lowCutState);
    }
}

// ---- Channel ----

void Channel::attach(Instance* inst, Lines* lines)
{
    // The instance must already have its rate constants, because comp copies samplesPerMs here.
    instance = inst;
    dist.setInstance(inst);
    chorus.attach(lines->chorusLeft, lines->chorusRight, 2048);
    comp.attach(lines->lookahead, Compressor::kLookahead, lines->ring, inst);
    clearStates();
    // The speech voice is not reset here: a record is set up when first reached, and a phrase
    // given to its voice before that must survive.
}

void Channel::reset()
{
    chorus.clear();
    comp.reset();
    clearStates();
    if (speech) speech->init();
}

void Channel::clearStates()
{
    for (int s = 0; s < 2; ++s) {
        dc1X[s] = dc1Y[s] = dc2X[s] = dc2Y[s] = 0.0f;
        boostX1[s] = boostX2[s] = boostY1[s] = boostY2[s] = 0.0f;
    }
    dist.reset();
}

void Channel::set(const ChannelParams& values)
{
    auto V = [&](int i) { return param(values[i]); };
    constexpr float kStep = 0.0046875f;
    mainGain = kStep * V(ChannelParams::Gain);
    // kStep is 0.6 / 128. Reverb and delay sends follow the channel gain and reach 0.6 * 0.6 =
    // 0.36 at most, whereas the aux sends below ignore it and still sound with Gain at 0.
    reverbSend = V(ChannelParams::Reverb) * V(ChannelParams::Gain) * kStep * kStep;
    delaySend = V(ChannelParams::Delay) * V(ChannelParams::Gain) * kStep * kStep;
    auxASend = kStep * V(ChannelParams::AuxASend);
    auxBSend = kStep * V(ChannelParams::AuxBSend);
    auxAReceive = V(ChannelParams::AuxAReceive) / 128.0f;
    auxBReceive = V(ChannelParams::AuxBReceive) / 128.0f;
    routing = toInt(V(ChannelParams::Routing));
    dist.set(&values.values[ChannelParams::Distortion]);
    chorus.set(&values.values[ChannelParams::Chorus], instance ? instance->rateRatio : 1.0f);
    comp.set(&values.values[ChannelParams::Compressor]);
    const float boost = V(ChannelParams::BassBoost);
    // Truncation makes values below 1 count as off.
    boostOn = toInt(boost) != 0;
    if (boostOn && instance) {
        // Low shelf at 150 Hz with slope 1; the shelf gain is 2^(boost/128).
        const float A = std::exp2(boost / 128.0f);
        const float c = instance->boostCos, s = std::sqrt(2.0f * A) * instance->boostSin;
        // Dividing by a0 leaves the current output without a factor in the filter loop. At 0 Hz
        // the coefficients give a gain of A squared: boost 128 has A = 2 and lifts the lowest
        // tones fourfold.
        const float a0 = (A + 1.0f) + (A - 1.0f) * c + s;
        b0 = A * ((A + 1.0f) - (A - 1.0f) * c + s) / a0;
        b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c) / a0;
        b2 = A * ((A + 1.0f) - (A - 1.0f) * c - s) / a0;
        a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c) / a0;
        a2 = ((A + 1.0f) + (A - 1.0f) * c - s) / a0;
    }
}

// The two stages in the chain need separate histories, since each continues its own signal from
// block to block.
void Channel::dcBlock(StereoBuffer& buffer, int n, float* x1, float* y1) const
{
    for (int s = 0; s < 2; ++s)
        blockDC(buffer.samples() + s, n, 2, instance->dcCoefficient, x1[s], y1[s]);
}

float Channel::processStereo(int n)
{
    renderSpeech(n);
    return processChain(n, 0);
}

// Runs ahead of processChain so that speech passes through the channel's effects as well.
void Channel::renderSpeech(int n)
{
    StereoBuffer& buffer = instance->channelBuffer;
    buffer.setCount(n);
    if (speech && speech->speaking()) {
        speech->tick(1);
        speech->processStereo(buffer, buffer.count);
    }
}

// Processes the first n frames of channelBuffer and adds them to the buses from busOffset on, then
// returns their peak. In mode 1 the buses are not touched and the result stays in channelBuffer
// for the caller.
float Channel::processChain(int n, int busOffset)
{
    Instance& in = *instance;
    StereoBuffer& buffer = in.channelBuffer;
    const int o = std::clamp(busOffset, 0, kMaxFrames);
    // The frame count is cut so that the last bus frame stays inside its buffer: offset 16000
    // leaves room for 384.
    buffer.setCount(std::min(n, kMaxFrames - o));
    n = buffer.count;
    const bool perChannel = in.mode != 1;
    if (perChannel) {
        // The receives come before this channel's own sends, so it picks up what was on the aux
        // buses beforehand and not its output from this call.
        if (auxAReceive != 0.0f)
            for (int i = 0; i < n; ++i) {
                buffer[i].l += in.auxA[o + i].l * auxAReceive;
                buffer[i].r += in.auxA[o + i].r * auxAReceive;
            }
        if (auxBReceive != 0.0f)
            for (int i = 0; i < n; ++i) {
                buffer[i].l += in.auxB[o + i].l * auxBReceive;
                buffer[i].r += in.auxB[o + i].r * auxBReceive;
            }
    }
    // A constant offset has to go before the compressor, whose detector would count it as level.
    dcBlock(buffer, n, dc1X, dc1Y);
    comp.render(buffer);
    if (boostOn) {
        for (int s = 0; s < 2; ++s) {
            float* x = buffer.samples() + s;
            for (int i = 0; i < n; ++i) {
                const float v = x[2 * i] + kGuard;
                const float y =
                    b0 * v + b1 * boostX1[s] + b2 * boostX2[s] - a1 * boostY1[s] - a2 * boostY2[s];
                boostX2[s] = boostX1[s];
                boostX1[s] = v;
                boostY2[s] = boostY1[s];
                boostY1[s] = y;
                x[2 * i] = y;
            }
            flush(boostY1[s]);
            flush(boostY2[s]);
        }
    }
    // Any routing but 1 puts the distortion before the chorus. In both orders the second DC
    // blocker directly follows the distortion.
    if (routing == 1) {
        chorus.render(buffer);
        dist.render(buffer, buffer);
        dcBlock(buffer, n, dc2X, dc2Y);
    } else {
        dist.render(buffer, buffer);
        dcBlock(buffer, n, dc2X, dc2Y);
        chorus.render(buffer);
    }
    if (!finiteBlock(buffer.samples(), 2 * n)) {
        // Non-finite samples would stay in the lines and states for good.
        reset();
        // Silencing the block as well keeps non-finite values off the buses below, where they
        // would spread to the whole mix.
        std::memset(buffer.samples(), 0, sizeof(SampleFrame) * size_t(n));
    }
    if (perChannel) {
        if (reverbSend != 0.0f) {
            // Writing by index does not record how far the bus was filled. Without the mark,
            // reset() could leave these frames behind; the count stays as it was.
            in.reverbBus.mark(o + n);
            for (int i = 0; i < n; ++i)
                in.reverbBus[o + i] += (buffer[i].l + buffer[i].r) * reverbSend;
        }
        if (delaySend != 0.0f) {
            in.delayBus.mark(o + n);
            for (int i = 0; i < n; ++i)
                in.delayBus[o + i] += (buffer[i].l + buffer[i].r) * delaySend;
        }
        auto send = [&](StereoBuffer& bus, float gain) {
            if (gain == 0.0f) return;
            bus.mark(o + n);
            for (int i = 0; i < n; ++i) {
                bus[o + i].l += buffer[i].l * gain;
                bus[o + i].r += buffer[i].r * gain;
            }
        };
        send(in.auxA, auxASend);
        send(in.auxB, auxBSend);
        send(in.mainMix, mainGain);
    }
    // NaN stays visible here, which the platform routine would hide from the non-finite check.
    return Qx::Silence::peak(buffer.samples(), 2 * n);
}

} // namespace V2
