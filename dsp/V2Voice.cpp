/*
 * Runs one synthesiser voice from patch values to mixed mono output. Voice::set loads the
 * coefficients, and run cuts a request into frames: at each frame start it calls the optional
 * callback, then tick advances envelopes and LFOs and plans a gain ramp, and render produces
 * samples until the frame or the request ends. render works in scratch buffers that belong to the
 * instance, so voices on one instance cannot render at the same time. reset must come first,
 * because tick and render use the instance pointer unchecked. Envelope 0 controls the volume and
 * tells when the voice has ended.
 */
#include "dsp/V2Voice.h"

#include <algorithm>
#include <cmath>

namespace V2 {

const char* const szModSource[kModSources] = {
    "Velocity", "Modulation", "Breath", "CC#3", "CC#4", "CC#5", "CC#6",
    "Volume",   "ENV1",       "ENV2",   "LFO1", "LFO2", "Note",
};

Patch& Patch::operator=(const PatchBinary& stored)
{
    for (int i = 0; i < kPatchParams; ++i)
        params[i] = float(stored.params[i]);
    for (Modulation& m : modulations)
        m = {};
    // A stored count above kModulations is cut, so the copy stays inside the array; entries past
    // the count keep their cleared state.
    count = std::min<int>(stored.count, kModulations);
    for (int i = 0; i < count; ++i)
        modulations[i] = stored.modulations[i];
    return *this;
}

// ---- Envelope ----

void Envelope::set(const float* values)
{
    const float attack = param(values[0]);
    const float decay = param(values[1]);
    const float release = param(values[4]);
    // Attack 0 gives 128, the full range in one tick; attack 128 gives 2^-5, or 4096 ticks from
    // zero.
    attackStep = std::exp2(7.0f - attack * 0.09375f);
    decayFactor = 1.0f - std::exp2(-decay * 0.0859375f);
    sustainLevel = param(values[2]);
    // Sustain rate 64 gives exponent 0 and a steady level; lower values let it fall, higher ones
    // let it rise.
    sustainFactor = std::exp2(param(values[3]) * 0.0019375f - 0.124f);
    // The cap makes even the longest release lose at least 1% per tick, so it does reach silence.
    releaseFactor = std::min(0.99f, 1.0f - std::exp2(-release * 0.0859375f));
    gain = param(values[5]) / 128.0f;
}

// The comparisons rely on Off and Release coming before Attack in the state order. A gate that
// returns during release resumes the attack from the current value, not from zero.
void Envelope::tick(bool gate)
{
    if (gate && state <= Release) {
        state = Attack;
        value += attackStep;
        if (value >= 128.0f) {
            value = 128.0f;
            state = Decay;
        }
    } else if (!gate && state >= Attack) {
        state = Release;
        value *= releaseFactor;
    } else {
        switch (state) {
        case Off:
            value = 0.0f;
            break;
        case Release:
            value *= releaseFactor;
            break;
        case Attack:
            value += attackStep;
            if (value >= 128.0f) {
                value = 128.0f;
                state = Decay;
            }
            break;
        case Decay:
            value *= decayFactor;
            // Written as a negation so that a NaN also ends the decay.
            if (!(value > sustainLevel)) {
                value = sustainLevel;
                state = Sustain;
            }
            break;
        default:
            value = std::min(128.0f, value * sustainFactor);
            break;
        }
    }
    // At or below the silence threshold the envelope turns Off whatever state it was in, and a
    // gate still held would start a new attack on the next tick.
    if (value > kSilence) {
        output = value * gain;
    } else {
        state = Off;
        value = 0.0f;
        output = 0.0f;
    }
}

// ---- LFO ----

void LFO::set(const float* values)
{
    mode = toInt(param(values[0]));
    sync = toInt(param(values[1])) != 0;
    oneShot = toInt(param(values[2])) != 0;
    // Rate 128 gives 2^30, a cycle of 4 ticks; rate 0 gives 2^20, a cycle of 4096.
    rate = toU32(std::exp2(double(param(values[3])) * 0.078125 - 10.0) * 1073741824.0);
    startPhase = wrapU32(2.0 * std::floor(double(param(values[4])) * 16777216.0));
    const float g = param(values[6]);
    // With a shape running from 0 to 1, polarity 0 yields 0 to g, 1 yields 0 to -g, and 2 is
    // centred, -g/2 to g/2. Other values keep the previous scaling.
    switch (toInt(param(values[5]))) {
    case 0:
        amplitude = g;
        offset = 0.0f;
        break;
    case 1:
        amplitude = -g;
        offset = 0.0f;
        break;
    case 2:
        amplitude = g;
        offset = -g / 2.0f;
        break;
    default:
        break;
    }
}

void LFO::tick()
{
    const uint32_t c = counter;
    // All ones in the second half of the cycle: the XOR then mirrors the doubled ramp into a
    // falling one, and pulse uses the mask as its level.
    const uint32_t top = (c & 0x80000000u) ? 0xFFFFFFFFu : 0u;
    float result;
    switch (mode & 7) {
    case Triangle:
        result = u((c << 1) ^ top);
        break;
    case Pulse:
        result = u(top);
        break;
    case Sine: {
        constexpr float kTwoPi = 6.28318531f;
        result = 0.5f * sinePoly(foldAngle(u(c) * kTwoPi)) + 0.5f;
        break;
    }
    case SampleHold:
        // A smaller counter than last time means the cycle wrapped, which is when a new value is
        // drawn.
        if (c < lastCounter) random = random * 196314165u + 907633515u;
        result = u(random);
        lastCounter = c;
        break;
    default:
        result = u(c);
        break;
    }
    output = result * amplitude + offset;
    counter = c + rate;
    // A one-shot stays pinned at the end of its cycle, because each further step wraps and is
    // pinned again.
    if (counter < c && oneShot) counter = 0xFFFFFFFFu;
}

// ---- Voice ----

void Voice::reset(Instance* inst, uint32_t seed)
{
    *this = Voice{};
    // Assigning a fresh Voice also cleared the instance pointers inside its units, so they are
    // handed out again here.
    instance = inst;
    dcInstance = inst;
    for (Oscillator& o : osc)
        o.instance = inst;
    for (Filter& f : filter)
        f.instance = inst;
    dist.setInstance(inst);
    resetStates();
    lfo[0].random = seed;
    // A different seed keeps the two sample-and-hold sequences from running in step.
    lfo[1].random = seed * 0x9E3779B9u + 0x7F4A7C15u;
}

// Clears signal memory but keeps coefficients, envelope stages and LFO phases.
void Voice::resetStates()
{
    for (int k = 0; k < 2; ++k) {
        env[k].value = 0.0f;
        filter[k].reset();
    }
    outGain = 0.0f;
    for (int k = 0; k < 3; ++k)
        osc[k].reset(Oscillator::kSeeds[k]);
    dist.reset();
    dcX1 = dcY1 = 0.0f;
}

void Voice::set(const VoiceParams& params)
{
    auto P = [&](int i) { return param(params[i]); };
    // Must precede the oscillator setup below, which adds it to the note.
    transpose = P(VoiceParams::Transpose) - 64.0f;
    routing = toInt(P(VoiceParams::Routing));
    sync = toInt(P(VoiceParams::Sync));
    const float pan = P(VoiceParams::Pan) / 128.0f;
    panGains[0] = gainRoot(1.0f - pan);
    panGains[1] = gainRoot(pan);
    const float balance = P(VoiceParams::Balance) / 64.0f;
    // Balance 64 passes both filters in full; 96 gives 0.5 and 1, 32 gives 1 and 0.5. Parallel
    // routing alone uses these gains.
    filterGains[0] = balance >= 1.0f ? 2.0f - balance : 1.0f;
    filterGains[1] = balance >= 1.0f ? 1.0f : balance;
    for (int k = 0; k < 3; ++k)
        osc[k].set(&params.values[VoiceParams::Osc1 + 6 * k], note + transpose);
    for (int k = 0; k < 2; ++k) {
        const int at = VoiceParams::Filter1 + 3 * k;
        filter[k].set(params[at], params[at + 1], params[at + 2]);
        env[k].set(&params.values[VoiceParams::Env1 + 6 * k]);
        lfo[k].set(&params.values[VoiceParams::Lfo1 + 7 * k]);
    }
    dist.set(&params.values[VoiceParams::Distortion]);
}

void Voice::tick()
{
    env[0].tick(gate);
    env[1].tick(gate);
    lfo[0].tick();
    lfo[1].tick();
    // Spreads the distance from the gain actually reached to the new envelope level over the
    // frame, avoiding a click at the frame edge.
    gainStep = (env[0].output / 128.0f - outGain) * instance->frameReciprocal;
    // Dropping the gate keeps the finished envelope from attacking again on the next tick.
    if (env[0].state == Envelope::Off) gate = false;
    countdown = instance->frameSize;
}

// The countdown outlives the call, so a frame may span several calls: with 100 samples left, a
// request for 150 renders 100, ticks, then renders the rest. The result is true if envelope 0 was
// Off at a tick in this call. The frame size must be positive, or the loop would not advance.
bool Voice::run(float* out, int n, void (*beforeFrame)(void*), void* context)
{
    bool off = false;
    peak = 0.0f;
    while (n > 0) {
        if (countdown <= 0) {
            // Runs before tick, so parameters it changes already apply to the coming frame.
            if (beforeFrame) beforeFrame(context);
            tick();
            off = off || env[0].state == Envelope::Off;
        }
        const int chunk = std::min(countdown, n);
        render(out, chunk);
        out += chunk;
        countdown -= chunk;
        n -= chunk;
    }
    return off;
}

void Voice::render(float* out, int n)
{
    Instance& in = *instance;
    AudioBuffer& main = in.voiceBuffer;
    AudioBuffer& second = in.voiceBuffer2;
    main.clear(n);
    second.clear(n);
    n = main.count;
    float* v = main.data;
    for (Oscillator& o : osc)
        o.render(v, n);
    switch (routing) {
    case 1:
        filter[0].render(v, v, n);
        filter[1].render(v, v, n);
        break;
    case 2:
        // Must run before filter 0, which overwrites v, the input both filters share.
        filter[1].render(second.data, v, n);
        filter[0].render(v, v, n);
        for (int i = 0; i < n; ++i)
            v[i] = filterGains[0] * v[i] + filterGains[1] * second.data[i];
        break;
    default:
        filter[0].render(v, v, n);
        break;
    }
    dist.renderDist(v, v, n);
    if (dist.filtering()) dist.filter1.render(v, v, n);
    const float dc = dcInstance ? dcInstance->dcCoefficient : in.dcCoefficient;
    blockDC(v, n, 1, dc, dcX1, dcY1);
    if (!finiteBlock(v, n)) {
        // A non-finite state would stay for good.
        for (Oscillator& o : osc) {
            o.fmFeedback = 0.0f;
            o.noiseLow = o.noiseBand = 0.0f;
        }
        filter[0].reset();
        filter[1].reset();
        dist.reset();
        dcX1 = dcY1 = 0.0f;
        std::memset(v, 0, sizeof(float) * size_t(n));
    }
    float g = outGain, top = peak;
    for (int i = 0; i < n; ++i) {
        const float y = v[i] * g;
        // Adds to the output so that several voices can share a buffer; the peak is taken without
        // the guard offset and accumulates over the chunks of one run.
        out[i] += y + kGuard;
        top = std::max(top, std::fabs(y));
        g += gainStep;
    }
    outGain = g;
    peak = top;
}

} // namespace V2
