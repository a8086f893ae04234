/*
 * Renders a string block by block. Timed actions cut the block into stretches; in each, the
 * excitation is added to a work buffer at twice the output rate and the loop then runs over the
 * same samples in place. After the last stretch, pairs of work samples are averaged into the
 * output. On a pluck the order of calls matters: the impulse's step sets its length, the preset
 * sets the damping, the damping and pitch set the loop length, and that length sets the comb.
 */
#include "dsp/GuitarString.h"

#include <algorithm>

namespace Qx::GuitarDsp {

// Semitone 69 with 0 cents gives 2^(69/12 - 0.75) = 32, hence 440 Hz. A code without a note gets
// the factor one semitone below semitone 0, and cents are ignored from semitone 121 up.
double pitchFactor(uint32_t pitch)
{
    if (!hasNote(pitch)) return std::exp2(-0.8333333);
    const int semitone = int(pitch & 127);
    const int cents = semitone < 121 ? int((pitch >> 8) & 255) : 0;
    return std::exp2((semitone + cents / 100.0) / 12.0 - 0.75);
}

float Impulse::process()
{
    if (!body || !body->samples) return last = 0.0f;
    // Worked out afresh from the integer position, so rounding errors do not add up along the
    // body.
    const double phase = double(position) * step;
    const int i = int(phase);
    if (i >= body->frames) return last = 0.0f;
    if (step > 1.0f) {
        // Read faster than its own rate, the body is averaged over the frames one output frame
        // spans: dropping them would fold its upper band onto the string's harmonics.
        const int n = std::min(int(step), body->frames - i);
        float sum = 0.0f;
        for (int k = 0; k < n; ++k)
            sum += body->samples[i + k];
        return last = gain * sum / float(n);
    }
    const float f = float(phase - i);
    const float s0 = body->samples[i];
    const float s1 = i + 1 < body->frames ? body->samples[i + 1] : 0.0f;
    return last = gain * (s0 + (s1 - s0) * f);
}

float Pluck::generate()
{
    float e = 0.0f;
    // After the impulse has run out, zeros still go through the hardness filter and the comb, so
    // their tails are heard.
    if (impulse.active()) {
        const float o = impulse.process();
        const int p = impulse.position;
        float g = p < impulse.fadeInEnd ? float(p) / float(impulse.fadeInEnd) : 1.0f;
        // An active impulse has p < length, so the divisor is positive whenever this branch is
        // taken.
        if (p > impulse.releaseStart)
            g *= 1.0f - float(p - impulse.releaseStart) / float(impulse.length - impulse.releaseStart);
        ++impulse.position;
        e = g * o;
    }
    if (hardness.b != 1.0f) e = hard = hardness.process(e);
    if (combDelay != 0.0) {
        comb.write(e);
        e -= float(comb.next());
    }
    if (std::fabs(e) < 1e-30f) e = 0.0f;
    return e;
}

// Needs the loop length of the new note, so the loop is tuned first. With a loop of 217.18 samples
// and position value 64, the delay is 64 / 127 * 217.18 / 2, about 54.7 frames.
void Pluck::couple(const Resonator& loop)
{
    // The comb runs at the output rate and the loop at twice it: the pluck position's share of
    // one period, in frames.
    const double d = double(limit(values[4], 0, 127)) / 127.0 * loop.length() / Resonator::kOversampling;
    if (d < 2.0 || d + 8.0 > double(comb.size())) {
        combDelay = 0.0;
        return;
    }
    combDelay = d;
    comb.prepare(double(comb.position()) - d);
}

Resonator::Resonator()
{
    lpf.set(1.0f);
}

namespace {

// The rate the one-pole coefficients are stated for, and the one-pole coefficient that gives
// the same cutoff in time at another rate.
constexpr double kReferenceRate = 44100.0;

// With v = 0.5 at 88200 Hz the result is 1 - 0.5^0.5, about 0.293: two such steps decay as far as
// one step at 44100 Hz.
float inTime(float v, double rate)
{
    if (!(rate > 0.0) || v >= 1.0f) return v;
    return float(1.0 - std::pow(1.0 - double(v), kReferenceRate / rate));
}

} // namespace

float Resonator::filterParameter(float materialValue, int kind) const
{
    // A coefficient of 0 would hold the loop still: the lowest notes of dark materials fell
    // silent. The floor keeps them ringing with their fundamental.
    constexpr float kLowest = 1.0f / 64.0f;
    // Higher notes get a brighter loop. At factor 32 (440 Hz) the first two terms cancel and the
    // material alone decides; at factor 64 a third is added.
    const float v = limit(float(factor / 96.0 - 1.0 / 3.0 + materialValue / 127.0), kLowest, 1);
    return kind == 1 ? v : inTime(v, rate);
}

// The symmetric FIR delays every frequency by one sample; the low-pass delay depends on frequency,
// so it is taken at the fundamental.
double Resonator::filterDelay(float v) const
{
    if (filter == 1) return 1.0;
    return LPF<double>::delayOf(v, 13.75 * factor, 2.0 * rate);
}

void Resonator::setFilter(float kind, float materialValue)
{
    const int k = kind == 1.0f ? 1 : 0;
    material = materialValue;
    const float v = filterParameter(materialValue, k);
    // The coefficients of the two kinds are not comparable, so a change of kind jumps; within one
    // kind only the target moves and feedback glides to it.
    if (k != filter) {
        filter = k;
        parameter = parameterTarget = v;
        parameterMoving = false;
        lpf.set(v);
        fir3.set(v);
    } else if (v != parameterTarget) {
        parameterTarget = v;
        parameterMoving = true;
    }
}

void Resonator::setResonance(float value)
{
    resonance = value;
    // Value 64 gives about 0.851; 127 would give 1.0 and is capped. Zero is a case of its own that
    // lets the loop die away.
    const float target = value == 0.0f ? 0.0f : std::min(0.7f + value * (0.3f / 127.0f), kMaxGain);
    if (target != gainTarget || target != gain) {
        gainTarget = target;
        gainMoving = target != gain;
    }
}

void Resonator::set(uint32_t pitch, float outputRate)
{
    if (!line.size()) return;
    rate = outputRate;
    factor = pitchFactor(pitch);
    const float v = filterParameter(material, filter);
    parameter = parameterTarget = v;
    parameterMoving = false;
    lpf.set(v);
    fir3.set(v);
    const double work = double(kOversampling) * rate;
    // The filter's delay is part of the period. At 48000 Hz and 440 Hz the period is 96000 / 440 =
    // 218.18 samples, so with the FIR the line supplies 217.18.
    double l = work / (13.75 * factor) - filterDelay(v);
    // Written as a negation so that a NaN length is refused too; the line then keeps its former
    // read point.
    if (!(l + 8.0 <= double(line.size()))) return;
    // The read also touches one sample newer than its point, and feedback reads before it writes.
    // At a length of 2 that newest sample is the last one written.
    l = std::max(l, 2.0);
    // Preparing again would start a needless crossfade on a line already read at this length.
    if (l == loopLength && line.prepared()) return;
    loopLength = l;
    line.prepare(double(line.position()) - l);
}

bool Resonator::feedback(float& x)
{
    if (parameterMoving) {
        // Each step covers a hundredth of the remaining distance; the snap below ends an approach
        // that would otherwise go on without arriving.
        parameter = 0.99f * parameter + 0.01f * parameterTarget;
        if (std::fabs(parameter - parameterTarget) < 1.0f / 65536.0f) {
            parameter = parameterTarget;
            parameterMoving = false;
        }
        if (filter == 1)
            fir3.set(parameter);
        else
            lpf.set(parameter);
    }
    const double in = line.next();
    const float r = filter == 1 ? fir3.process(float(in)) : lpf.process(float(in));
    if (gainMoving) {
        gain = 0.99f * gain + 0.01f * gainTarget;
        if (std::fabs(gain - gainTarget) < 1.0f / 65536.0f) {
            gain = gainTarget;
            gainMoving = false;
        }
    }
    x += gain * r;
    // Cutting tiny values to zero lets the loop empty itself, so that the string can report
    // silence.
    if (std::fabs(double(x)) < kSilence) x = 0.0f;
    line.write(x);
    return x != 0.0f;
}

bool Resonator::process(float* buffer, int frames)
{
    if (!line.size()) return false;
    bool sounding = false;
    for (int i = 0; i < frames * kOversampling; ++i)
        sounding |= feedback(buffer[i]);
    return sounding;
}

void Resonator::output(float* out, float* work, int frames)
{
    for (int i = 0; i < frames; ++i) {
        out[i] += 0.5f * (work[2 * i] + work[2 * i + 1]);
        // The excitation is added to the work samples, so they must be zero before the next block.
        work[2 * i] = work[2 * i + 1] = 0.0f;
    }
}

template <class T> void StringT<T>::init(float rate)
{
    plucking = false;
    previous = 0;
    // A position at the end makes the impulse inactive until the next pluck.
    pluck.impulse.position = pluck.impulse.length;
    const unsigned combSize = unsigned(rate > 1.0f ? rate : 1.0f);
    if (pluck.comb.size() != combSize) pluck.comb.resize(combSize);
    pluck.combDelay = 0.0;
    // The loop must hold one period of the lowest pitch (about 7.7 Hz) at twice the rate.
    const unsigned loopSize = unsigned(Resonator::kOversampling * double(combSize) / 7.0) + 16;
    if (resonator.line.size() != loopSize) {
        resonator.line.resize(loopSize);
        resonator.loopLength = 0.0;
        resonator.lpf.reset();
        resonator.fir3.reset();
    }
    // The rate and the impulse's step must be in place before the preset is applied, since the
    // coefficients and the impulse length are computed from them.
    resonator.rate = rate;
    pluck.impulse.init(rate);
    Preset p = preset;
    set(p);
}

template <class T> void StringT<T>::reset()
{
    actions.zero();
    if (workUsed) work.clear();
    workUsed = false;
    pluck.comb.clear();
    pluck.hardness.reset();
    pluck.hard = 0.0f;
    pluck.impulse.gain = 0.0f;
    pluck.impulse.last = 0.0f;
    // Defaults are copied field by field so that the line keeps its memory and the rate stays.
    const Resonator fresh;
    resonator.gain = fresh.gain;
    resonator.gainTarget = fresh.gainTarget;
    resonator.gainMoving = fresh.gainMoving;
    resonator.parameter = fresh.parameter;
    resonator.parameterTarget = fresh.parameterTarget;
    resonator.parameterMoving = fresh.parameterMoving;
    resonator.filter = fresh.filter;
    resonator.factor = fresh.factor;
    resonator.material = fresh.material;
    resonator.resonance = fresh.resonance;
    resonator.lpf = fresh.lpf;
    resonator.fir3 = fresh.fir3;
    resonator.line.clear();
    resonator.loopLength = 0.0;
    // Applies the kept preset again, as the filter and gain settings have just gone back to their
    // defaults.
    init(resonator.rate);
}

template <class T> void StringT<T>::set(Preset& p, bool)
{
    p[0] = limit(p[0], 0, 1);
    for (int i = 1; i < 8; ++i)
        p[i] = limit(p[i], 0, 127);
    resonator.setFilter(p[0], p[1]);
    resonator.setResonance(p[2]);
    // The pluck position, p[7], is only stored here; it takes effect when the next pluck couples
    // the comb.
    for (int i = 0; i < 5; ++i)
        pluck.values[i] = p[3 + i];
    pluck.impulse.set(pluck.values);
    pluck.hardness.set(inTime(p[6] / 127.0f, resonator.rate));
    preset = p;
}

template <class T> void StringT<T>::excite(int from, int to)
{
    if (!plucking || to <= from) return;
    bool any = false;
    float* w = work.data;
    for (int k = from; k < to; ++k) {
        const float e = pluck.generate();
        // Doubles the rate by linear interpolation: the even sample lies halfway between the last
        // excitation value and this one. The last value carries over between stretches and blocks.
        w[2 * k] += 0.5f * (previous + e);
        w[2 * k + 1] += e;
        previous = e;
        any |= e != 0.0f;
    }
    plucking = any;
}

// Without a line the work samples are left as they are, so the bare excitation still reaches the
// output.
template <class T> bool StringT<T>::loop(int from, int to)
{
    if (to <= from || !resonator.line.size()) return false;
    return resonator.process(work.data + 2 * from, to - from);
}

template <class T> void StringT<T>::apply(Action& a)
{
    switch (a.kind) {
    case Pluck: {
        if (a.impulse) pluck.impulse.body = a.impulse;
        // The body is read in time, whatever its own rate and the output's.
        pluck.impulse.init(pluck.impulse.outputRate);
        set(a.preset);
        resonator.set(a.pitch, resonator.rate);
        pluck.couple(resonator);
        plucking = true;
        pluck.impulse.gain = limit(float(a.velocity), 0, 127) / 127.0f;
        pluck.impulse.position = 0;
        break;
    }
    // The velocity sets how hard the string is damped. Resonance 100 at velocity 64 falls to about
    // 49.6, a loop gain near 0.817; at velocity 127 the gain target is 0.
    case Release: {
        Preset p = a.preset;
        p[1] *= 0.5f;
        p[2] *= 1.0f - limit(float(a.velocity), 0, 127) / 127.0f;
        set(p);
        break;
    }
    case Retune: {
        Preset& p = a.preset;
        p[0] = limit(p[0], 0, 1);
        p[1] = limit(p[1], 0, 127);
        p[2] = limit(p[2], 0, 127);
        // The damping follows the new pitch, so the loop length is reckoned with the filter
        // parameter it settles at.
        const int kind = p[0] == 1.0f ? 1 : 0;
        resonator.material = p[1];
        // Tuning makes the filter jump to its new target, so the old one is saved here to glide
        // from. The excitation is left alone: a retune does not strike the string.
        const float oldTarget = resonator.parameterTarget;
        const bool kindChange = kind != resonator.filter;
        resonator.filter = kind;
        resonator.set(a.pitch, resonator.rate);
        if (!kindChange) {
            // Glide from where the filter was toward the new setting.
            const float target = resonator.parameterTarget;
            resonator.parameter = oldTarget;
            resonator.parameterTarget = target;
            resonator.parameterMoving = resonator.parameter != target;
            resonator.lpf.set(resonator.parameter);
            resonator.fir3.set(resonator.parameter);
        }
        resonator.setResonance(p[2]);
        preset[0] = p[0];
        preset[1] = p[1];
        preset[2] = p[2];
        break;
    }
    default:
        break;
    }
}

template <class T> bool StringT<T>::process(T* out, int frames)
{
    frames = std::clamp(frames, 0, kMaxFrames);
    workUsed = true;
    // Stable insertion sort by time: ties keep their queue order.
    Action* first = actions.begin();
    const int n = actions.count();
    for (int i = 1; i < n; ++i) {
        Action a = first[i];
        int j = i;
        for (; j > 0 && first[j - 1].time > a.time; --j)
            first[j] = first[j - 1];
        first[j] = a;
    }
    bool sounding = false;
    int t = 0;
    for (int i = 0; i < n; ++i) {
        Action& a = first[i];
        // Times that are negative or already passed are carried out at the current frame. An
        // action at exactly `frames` is applied after the last sample and is heard from the next
        // block on.
        const int at = std::max(int(a.time), t);
        if (at > frames) break;
        // The excitation goes first because the loop turns the same work samples into its output.
        excite(t, at);
        sounding |= loop(t, at);
        apply(a);
        t = at;
    }
    // Actions later than the block are dropped here, not kept for the next one.
    actions.zero();
    excite(t, frames);
    sounding |= loop(t, frames);
    Resonator::output(out, work.data, frames);
    return sounding || plucking;
}

// The member definitions live in this source file, so other files can link only to the type
// instantiated here.
template class StringT<float>;

} // namespace Qx::GuitarDsp
