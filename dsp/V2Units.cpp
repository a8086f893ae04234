/*
 * Generates and shapes blocks of samples for the oscillators, filters and distortion. The set
 * methods turn patch values into coefficients, and the render methods apply them while carrying
 * phase, filter and hold states from block to block; reset clears those states but leaves the
 * coefficients. Oscillators work one after another on the same mono buffer, so their order
 * matters: ring modulation multiplies what earlier ones left there, and FM reads it as its
 * modulator. Distortion owns two filters, one per stereo side, and uses them for its filter modes.
 */
#include "dsp/V2Units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace V2 {

namespace {

constexpr float kPi = 3.14159265f;
constexpr uint32_t kMinIncrement = 512;     // u(increment) >= 2^-23: the shapes divide by it
constexpr uint32_t kMaxWidth = 0xFFFFFE00u; // just under a full cycle, so 1 - u(width) > 0
constexpr uint32_t kMaxIncrement = 0x7FFFFFFFu;

// Each 12.8 units of cutoff double the coefficient: 128 gives 1, 64 gives 2^-5, 0 gives 2^-10,
// before scaling by the instance's rate ratio. Without an instance the ratio is 1.
float cutoffCoefficient(float cutoff, const Instance* instance)
{
    const float ratio = instance ? instance->rateRatio : 1.0f;
    // Above 1 the filters turn unstable.
    return std::min(1.0f, std::exp2(cutoff * 0.078125f - 10.0f) * ratio);
}

// A linear congruential step that relies on unsigned wraparound modulo 2^32.
uint32_t nextSeed(uint32_t seed)
{
    return seed * 196314165u + 907633515u;
}

} // namespace

void assertionFailed(const char* condition, const char* function)
{
    std::fprintf(stderr, "Assertion failed: (%s), function %s.\n", condition, function);
    std::abort();
}

// ---- Oscillator ----

void Oscillator::reset(uint32_t noiseSeed)
{
    counter = 0;
    seed = noiseSeed;
    noiseLow = noiseBand = 0.0f;
    fmFeedback = 0.0f;
}

void Oscillator::set(const float* values, float oscillatorNote)
{
    mode = toInt(param(values[0]));
    ring = toInt(param(values[1])) & 1;
    // Transpose 64 with detune 64 gives 64 - 64.5 + 0.5 = 0, so detune covers half a semitone
    // either way.
    pitch = param(values[2]) - 64.5f + param(values[3]) / 128.0f;
    const float w = param(values[4]);
    // Serves noise mode as both damping and output mix: 1 at width 0, 0 at width 128.
    widthTerm = 1.0f - std::sqrt(w / 128.0f);
    fmIndex = w / 128.0f;
    // Computed in 64 bits: width 128, which modulation reaches, is a whole cycle.
    uint64_t cycle = 2 * uint64_t(double(w) * 16777216.0);
    // Width 64 is 2^31, half a cycle. Width 128 would be 2^32, which does not fit 32 bits and
    // would make the falling part's length 1 - W zero, a divisor in renderTriSaw.
    if (cycle > kMaxWidth) cycle = kMaxWidth;
    // A tiny width becomes exactly 0, which renderTriSaw tests before dividing by it.
    width = cycle < kMinIncrement ? 0 : uint32_t(cycle);
    gain = param(values[5]) / 128.0f;
    note = oscillatorNote;
    // Must come last, as it reads the pitch and note just stored.
    updatePitch();
}

// Pitch plus note of 60 gives exponent 0 and so the base increment itself; 12 more double it. The
// lower clamp also covers a missing instance, whose base of 0 would give a zero step, and the
// upper one keeps the step under half a cycle.
void Oscillator::updatePitch()
{
    const float ratio = instance ? instance->rateRatio : 1.0f;
    const float base = instance ? instance->baseIncrement : 0.0f;
    noiseCoefficient = std::min(1.0f, std::exp2(pitch * 0.078125f - 5.0f) * ratio);
    const double step = std::exp2((double(pitch) + double(note)) / 12.0 - 5.0) * double(base);
    increment = std::clamp(toU32(step), kMinIncrement, kMaxIncrement);
}

// The counter is below the increment exactly when the last step passed zero. With a width of half
// a cycle and a step of 1/16, going from 7/16 to 8/16 gives current 0, previous 1, wrap 0: case 2.
// Cases 1 and 6 cannot arise while previous describes counter - increment, which is why the
// callers derive it that way at the start of each block, even after a pitch change.
uint32_t Oscillator::nextCase(uint32_t& previous) const
{
    const uint32_t current = counter < width ? 1 : 0;
    const uint32_t wrap = counter < increment ? 1 : 0;
    const uint32_t result = current + 2 * previous + 4 * wrap;
    previous = current;
    return result;
}

// Off leaves the buffer as it is. The shapes and noise go through put, which adds or
// ring-modulates, while FM and, without ring, the aux modes replace the contents. The mask folds
// modes above 7 back into the table.
void Oscillator::render(float* buffer, int n)
{
    switch (mode & 7) {
    case Off:
        return;
    case TriSaw:
        renderTriSaw(buffer, n);
        return;
    case Pulse:
        renderPulse(buffer, n);
        return;
    case Sin:
        renderSin(buffer, n);
        return;
    case Noise:
        renderNoise(buffer, n);
        return;
    case FM:
        for (int i = 0; i < n; ++i) {
            const float b = buffer[i];
            const float phase = u(counter) + 2.0f * (b + fmFeedback);
            float a = std::fmod(phase * 2.0f * kPi, 2.0f * kPi);
            // fmod keeps the sign of a negative phase; adding a turn brings it into the range
            // foldAngle expects.
            if (a < 0.0f) a += 2.0f * kPi;
            float y = gain * sinePoly(foldAngle(a));
            if (fmIndex <= 0.0f && ring) y *= b;
            // Width above 0 turns on self-feedback into the next sample's phase, and the line
            // above then ignores the ring flag.
            if (fmIndex > 0.0f) fmFeedback = fmIndex * y;
            buffer[i] = y;
            counter += increment;
        }
        return;
    default: {
        if (!instance) return;
        const StereoBuffer& bus = (mode & 7) == AuxA ? instance->auxA : instance->auxB;
        for (int i = 0; i < n; ++i) {
            const float a = (bus[i].l + bus[i].r) * gain * 0.6f;
            if (ring)
                buffer[i] *= a;
            else
                buffer[i] = a;
        }
        return;
    }
    }
}

// Each output is the average, over the last step, of a line rising from -g to g across the width
// and falling back over the rest, which softens the corners and reduces aliasing. v is measured
// from the peak, hence the + g at the end. With F = 0.1, W = 0.5, g = 1 and counter 0.55, case 2
// gives (0.0025 * -2 - 0.0025 * 2) * 10 = -0.1, so 0.9 comes out instead of the full peak.
void Oscillator::renderTriSaw(float* buffer, int n)
{
    const float g = gain;
    const float F = u(increment);
    const float W = u(width);
    const float invF = 1.0f / F;
    const float A = -g / (1.0f - W);
    // With width 0 no sample falls in the rising part, so the cases that need B do not occur.
    const float B = W > 0.0f ? g / W : 0.0f;
    uint32_t previous = (counter - increment) < width ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t part = nextCase(previous);
        const float p = u(counter) - W;
        float v = 0.0f;
        switch (part) {
        case 0:
            v = (2.0f * p - F) * A;
            break;
        case 2:
            v = (p * p * A - (p - F) * (p - F) * B) * invF;
            break;
        case 3:
            v = (2.0f * p - F) * B;
            break;
        case 4:
            // Where the step wrapped, cases 4, 5 and 7 take the integral of a whole cycle, which
            // is -g relative to the peak, and subtract the stretch the step did not cover.
            v = -((2.0f * p + 1.0f - F) * A * (1.0f - F) + g) * invF;
            break;
        case 5:
            v = -((p + 1.0f - F) * (p + 1.0f - F) * A - p * p * B + g) * invF;
            break;
        case 7:
            v = -((2.0f * p + 1.0f - F) * B * (1.0f - F) + g) * invF;
            break;
        default:
            V2_ASSERT(false, "renderTriSaw");
        }
        put(buffer, i, v + g);
        counter += increment;
    }
}

void Oscillator::renderPulse(float* buffer, int n)
{
    const float g = gain;
    const float F = u(increment);
    const float W = u(width);
    const float K = 2.0f * g / F;
    uint32_t previous = (counter - increment) < width ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t part = nextCase(previous);
        const float C = u(counter);
        float v = 0.0f;
        switch (part) {
        case 0:
            v = -g;
            break;
        case 2:
            v = (W - C) * K + g;
            break;
        case 3:
            v = g;
            break;
        case 4:
            // The whole high part lies inside this one step; in case 7 it is the whole low part.
            v = W * K - g;
            break;
        case 5:
            v = C * K - g;
            break;
        case 7:
            v = (W - 1.0f) * K + g;
            break;
        default:
            V2_ASSERT(false, "renderPulse");
        }
        put(buffer, i, v);
        counter += increment;
    }
}

void Oscillator::renderSin(float* buffer, int n)
{
    for (int i = 0; i < n; ++i) {
        // A quarter-cycle shift and a mirror turn the counter into a triangle, so the sine needs
        // just the half turn sinePoly covers. Counter 0 gives f = 1.5 and x = 0; a quarter cycle
        // gives f near 2 and x near pi/2.
        uint32_t t = counter + 0x40000000u;
        if (t & 0x80000000u) t = 0x3FFFFFFFu - counter;
        // The top bit of t lands on the exponent's lowest bit, which is already set.
        const uint32_t bits = (t >> 8) | 0x3F800000u;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        const float x = f * kPi - 4.712389f;
        put(buffer, i, gain * sinePoly(x));
        counter += increment;
    }
}

void Oscillator::renderNoise(float* buffer, int n)
{
    const float f = noiseCoefficient;
    const float q = widthTerm;
    for (int i = 0; i < n; ++i) {
        seed = nextSeed(seed);
        // The upper 23 bits become the mantissa of a float in [2, 4), which the subtraction moves
        // to [-1, 1). The low bits of such a generator repeat too soon to be useful.
        const uint32_t bits = (seed >> 9) | 0x40000000u;
        float r;
        std::memcpy(&r, &bits, sizeof r);
        r -= 3.0f;
        noiseLow += f * noiseBand;
        const float high = r - (q * noiseBand + noiseLow);
        noiseBand += f * high;
        // At q = 1 the low, band and high parts are summed; at q = 0 the band alone remains.
        put(buffer, i, ((high + noiseLow) * q + noiseBand) * gain);
    }
}

// ---- Filter ----

void Filter::reset()
{
    low = band = 0.0f;
    for (float& s : b)
        s = 0.0f;
}

void Filter::set(float m, float cutoff, float resonance)
{
    mode = toInt(param(m));
    const float c = cutoffCoefficient(param(cutoff), instance);
    const float res = param(resonance);
    // The cap at 127/128 keeps the state-variable damping q above 0; at 0 the filter would ring
    // without decay.
    const float rr = res > 127.0f ? 0.9921875f : res / 128.0f;
    if ((mode & 15) >= MoogLow) {
        const float h = c * 0.5f;
        const float qq = 1.0f - h;
        p = 0.4f * c * qq + h;
        k = 2.0f * p - 1.0f;
        r = rr * 2.0f * ((5.6f * qq * qq + h) * qq * 0.5f + 1.0f);
    } else {
        f = c;
        q = 1.0f - rr;
    }
}

// Source and destination may be the same, since each sample is read before it is written. Kinds 10
// to 15 write nothing and leave the destination as it was.
void Filter::render(float* destination, const float* source, int n, int stride)
{
    const int kind = mode & 15;
    if (kind == Bypass) {
        if (destination != source)
            for (int i = 0; i < n; ++i)
                destination[i * stride] = source[i * stride];
    } else if (kind <= All) {
        renderStateVariable(destination, source, n, stride, kind);
    } else if (kind <= MoogNotch) {
        renderLadder(destination, source, n, stride, kind);
    }
}

// Runs the filter twice per input sample on the same input and outputs the second pass, which lets
// it stay stable at higher cutoffs than a single pass would.
void Filter::renderStateVariable(float* destination, const float* source, int n, int stride, int kind)
{
    float l = low, bd = band;
    for (int i = 0; i < n; ++i) {
        const float x = source[i * stride] + kGuard;
        l = l - kGuard + f * bd;
        const float band1 = bd + f * (x - l - q * bd);
        const float low2 = l + f * band1;
        const float high2 = x - low2 - q * band1;
        const float band2 = band1 + f * high2;
        l = low2;
        bd = band2;
        float y;
        switch (kind) {
        case Low:
            y = low2;
            break;
        case Band:
            y = band2;
            break;
        case High:
            y = high2;
            break;
        case Notch:
            y = high2 + low2;
            break;
        default:
            y = high2 + low2 + band2;
            break;
        }
        destination[i * stride] = y;
    }
    low = l;
    band = bd;
    flush(low);
    flush(band);
}

// Four cascaded stages with feedback from the last, run twice per input sample. Input is scaled by
// 1/3 and the outputs scaled back up, so the cubic limiter works at a lower level.
void Filter::renderLadder(float* destination, const float* source, int n, int stride, int kind)
{
    // Locals: the destination may alias the states as far as the compiler knows.
    float s0 = b[0], s1 = b[1], s2 = b[2], s3 = b[3], s4 = b[4];
    const float fk = k, fp = p, fr = r;
    for (int i = 0; i < n; ++i) {
        const float x = source[i * stride] * (1.0f / 3.0f);
        const float xg = x + kGuard;
        float e1 = 0.0f;
        for (int half = 0; half < 2; ++half) {
            const float t1 = (s0 + xg - fr * s4) * fp - fk * s1;
            const float t2 = (s1 + t1) * fp - fk * s2;
            const float t3 = (s2 + t2) * fp - fk * s3;
            float t4 = (s3 + t3) * fp - fk * s4;
            // Soft saturation, t - t^3 / 6: an input of 1 becomes about 0.833, which restrains the
            // feedback at high resonance.
            t4 = t4 - t4 * t4 * t4 * (1.0f / 6.0f) - kGuard;
            s0 = x;
            s1 = t1;
            s2 = t2;
            s3 = t3;
            s4 = t4;
            // A non-finite value would circulate through s4 indefinitely, so the ladder restarts
            // from silence.
            if (!std::isfinite(t4)) s0 = s1 = s2 = s3 = s4 = 0.0f;
            if (half == 0) e1 = xg - fr * s4;
        }
        float y;
        switch (kind) {
        case MoogLow:
            y = 3.0f * s4;
            break;
        case MoogHigh:
            y = 3.0f * (e1 - s4 - 3.0f * (s3 - s4));
            break;
        case MoogBand:
            y = 9.0f * (s3 - s4);
            break;
        default:
            y = 3.0f * (3.0f * (s4 - s3) + e1);
            break;
        }
        destination[i * stride] = y;
    }
    b[0] = s0;
    b[1] = s1;
    b[2] = s2;
    b[3] = s3;
    b[4] = s4;
    for (float& s : b)
        flush(s);
}

// ---- Distortion ----

void Distortion::reset()
{
    decCounter = 0;
    heldLeft = heldRight = 0.0f;
    filter1.reset();
    filter2.reset();
}

void Distortion::set(const float* values)
{
    mode = toInt(param(values[0]));
    if (mode > Cubic) mode = Off;
    const float gain = param(values[1]);
    const float p1 = param(values[2]);
    const float p2 = param(values[3]);
    cutoff = p1;
    resonance = p2;
    // Gain 32 is unity, and each 16 units double it: 128 gives 64.
    x = std::exp2(gain / 16.0f - 2.0f);
    // Cleared first, so leaving a filter mode also switches the filters off.
    filterFlag = 0.0f;
    switch (mode) {
    case Overdrive:
        // Dividing by atan(x) makes a full-scale input peak at param1 / 128 when the offset is 0,
        // which is param2 64.
        outGain = (p1 / 128.0f) / std::atan(x);
        offset = 2.0f * (p2 / 128.0f - 0.5f) * x;
        break;
    case Clip:
        outGain = p1 / 128.0f;
        offset = 2.0f * (p2 / 128.0f - 0.5f) * x;
        break;
    case Crush:
        // The added 1 keeps the factor at 1 or more, as the next line divides by it.
        crushFactor = toInt(p1 * 256.0f + 1.0f);
        crushScale = x * 32768.0f / float(crushFactor);
        crushMask = uint32_t(toInt(p2)) << 9;
        break;
    case Decimate:
        // param1 64 gives a step of 2^27, so the counter wraps and a new sample is taken once in
        // 32.
        decStep = toU32(2.0 * std::floor(std::exp2(p1 * 0.078125 - 10.0) * 2147483648.0));
        break;
    case Cubic:
        x = std::pow(10.0f, gain * 2.0f / 127.0f);
        offset = 0.0f;
        break;
    default:
        if (mode >= FirstFilter && mode <= LastFilter) {
            // Modes 5 to 11 map to filter kinds 1 to 7, Low to MoogHigh.
            filterFlag = float(mode - 4);
            filter1.set(float(mode - 4), p1, p2);
            filter2.set(float(mode - 4), p1, p2);
        }
        break;
    }
}

void Distortion::renderDist(float* destination, const float* source, int n)
{
    switch (mode) {
    case Overdrive:
        for (int i = 0; i < n; ++i) {
            const float y = x * source[i] + offset;
            const float t = std::fabs(y);
            const float s = t * t;
            float shape;
            // Two rational approximations of atan, joined at 1; the upper one uses pi/2 -
            // atan(1/t). The sign is put back afterwards.
            if (t < 1.0f)
                shape = t * (1.0f + 0.43157974f * s) / (1.0f + 0.05831938f * s + 0.76443946f * s * s);
            else
                shape = 1.5707964f - t * (0.43159798f + s) / (0.05831938f + s + 0.76443946f * s * s);
            destination[i] = (y < 0.0f ? -shape : shape) * outGain;
        }
        break;
    case Clip:
        for (int i = 0; i < n; ++i)
            destination[i] = std::clamp(x * source[i] + offset, -1.0f, 1.0f) * outGain;
        break;
    case Crush:
        for (int i = 0; i < n; ++i) {
            // Quantises to multiples of crushFactor on a 16-bit scale. The product is formed in 64
            // bits so that it cannot overflow before the clamp.
            int64_t k = int64_t(toInt(double(source[i]) * crushScale)) * crushFactor;
            k = std::clamp<int64_t>(k, -32767, 32767);
            destination[i] = float(int32_t(k) ^ int32_t(crushMask)) / 32768.0f;
        }
        break;
    case Decimate:
        for (int i = 0; i < n; ++i) {
            const uint32_t before = decCounter;
            decCounter += decStep;
            if (decCounter < before) {
                heldLeft = source[i];
                heldRight = 0.0f;
            }
            destination[i] = heldLeft;
        }
        break;
    case Cubic:
        for (int i = 0; i < n; ++i) {
            const float y = std::clamp(x * source[i], -1.0f, 1.0f);
            // Slope 1 - y^2 reaches 0 at the clamp points, so the curve meets its limits of 2/3
            // without a corner.
            destination[i] = y - y * y * y / 3.0f;
        }
        break;
    default:
        // Filter modes write nothing here; the caller must run the filters afterwards.
        if (mode == Off && destination != source)
            std::memmove(destination, source, sizeof(float) * size_t(n));
        break;
    }
}

void Distortion::render(StereoBuffer& destination, const StereoBuffer& source)
{
    const int n = source.count;
    destination.setCount(n);
    // Handled apart from renderDist because the hold clock must advance once per frame and capture
    // both sides together, not once per interleaved sample.
    if (mode == Decimate) {
        for (int i = 0; i < n; ++i) {
            const uint32_t before = decCounter;
            decCounter += decStep;
            if (decCounter < before) {
                heldLeft = source[i].l;
                heldRight = source[i].r;
            }
            destination[i] = {heldLeft, heldRight};
        }
    } else {
        renderDist(destination.samples(), source.samples(), 2 * n);
    }
    if (filtering()) {
        // The filters read the source directly, since renderDist left the destination unwritten in
        // these modes.
        filter1.render(destination.samples(), source.samples(), n, 2);
        filter2.render(destination.samples() + 1, source.samples() + 1, n, 2);
    }
}

} // namespace V2
