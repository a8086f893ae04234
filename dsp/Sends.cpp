#include "dsp/Sends.h"

#include "dsp/Silence.h"
#include "platform/accelerate/Accelerate.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace Qx {

Buffers DistortionS::_bus;
Buffers DelayS::_bus;
Buffers ReverbS::_bus;
ReverbUnit* ReverbS::reverbs = nullptr;
DelayS::Ring DelayS::rings[2];

namespace {

bool finite(const float* samples, int count)
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += samples[i] * 0.0f;
    return sum == 0.0f; // any infinity or NaN makes the sum NaN
}

// Lines cleared below this leave a residue far under the silence threshold at any wet gain.
constexpr float kSettled = Silence::kThreshold * 0.01f;

// The used part of every comb and all-pass line.
template <class F> bool everyLine(const ReverbMS& ms, F test)
{
    const float* lines = ms.lineState().data();
    for (int k = 0; k < ReverbMS::kCombs + ReverbMS::kAllPasses; ++k) {
        const ReverbMS::Line& l = k < ReverbMS::kCombs ? ms.combs[k] : ms.allPasses[k - ReverbMS::kCombs];
        const float* x = lines + size_t(k) * ReverbMS::kLineSize;
        if (!test(x, l.length)) return false;
    }
    return true;
}

// A block of silence into lines that hold only zeros, with every control at rest, gives silence
// and changes nothing but the lines' positions: they move on, and true.
bool passSilence(ReverbMS& ms, int frames)
{
    for (const ReverbMS::Line& c : ms.combs)
        if (c.memory != 0.0f) return false;
    for (const ReverbMS::Smoothed& s : {ms.damping, ms.feedback, ms.dry, ms.wet1, ms.wet2}) {
        ReverbMS::Smoothed next = s;
        next.step();
        if (next.current != s.current) return false;
    }
    if (!everyLine(ms, [](const float* x, int n) { return Silence::isZero(x, n); })) return false;
    for (ReverbMS::Line& l : ms.combs)
        l.position = int32_t((int64_t(l.position) + frames) % l.length);
    for (ReverbMS::Line& l : ms.allPasses)
        l.position = int32_t((int64_t(l.position) + frames) % l.length);
    return true;
}

// After a block of silence: a tail that has decayed below the threshold is cleared, so that the
// blocks after it can pass.
void settle(ReverbMS& ms)
{
    for (const ReverbMS::Line& c : ms.combs)
        if (!(std::fabs(c.memory) < kSettled)) return;
    if (!everyLine(ms, [](const float* x, int n) { return Silence::peak(x, n) < kSettled; })) return;
    // A new rate clears the lines and the memories and keeps their lengths and positions.
    const float rate = ms.rate;
    ms.rate = 0.0f;
    ms.setSampleRate(rate);
}

int framesOf(const Buffers& bus, const SendTarget& out)
{
    return std::clamp(std::min<int>(out.frames, int(bus.frames)), 0, Buffer::kSamples);
}

} // namespace

int InsertEffect::getSampleRate()
{
    const float rate = engineRate ? engineRate() : 0.0f;
    if (!(rate > 0.0f) || rate > 1e7f) return 44100;
    return int(rate + 0.001f);
}

void SendEffect::reset()
{
    on = false;
    level = 0.0f;
    calls = 0;
}

void SendEffect::set(const PelornEffectParameter& p)
{
    on = p.value != 0;
    target = p.value / 255.0f;
}

void SendEffect::process(Buffers& input, int offset)
{
    Profile::Profiler::Scope timing(profile);
    if (input.frames == 0 || !bus || bus->frames == 0) return;
    ++calls;
    const int n = int(input.channels);
    if (n == 0 || !input.buffers || !bus->buffers || offset < 0) return;
    // Neither side has room past its frames.
    const int end = std::min<int>({int(bus->frames), Buffer::kSamples, offset + int(input.frames)});
    const int frames = end - offset;
    if (frames <= 0) return;
    reach = std::max(reach, end);
    const int channels = int(bus->channels);
    if (level == target) {
        for (int c = 0; c < channels; ++c) {
            float* into = bus->buffers[c].data + offset;
            Platform::Vector::multiplyAdd(input.buffers[c % n].data + offset, level, into, into, frames);
        }
        return;
    }
    // One step a frame, the same level for every channel, snapping on the frame it comes
    // close: where the blocks begin and end makes no difference to the glide.
    for (int i = 0; i < frames; ++i) {
        level += (target - level) * rate;
        if (std::fabs(target - level) < 0.0001f) level = target;
        for (int c = 0; c < channels; ++c)
            bus->buffers[c].data[offset + i] += level * input.buffers[c % n].data[offset + i];
    }
}

void SendEffect::clearBus(int frames)
{
    if (bus && bus->buffers) {
        const int n = std::min(std::max(reach, frames), int(bus->frames));
        for (uint32_t c = 0; c < bus->channels; ++c)
            bus->buffers[c].clear(n);
    }
    calls = 0;
    reach = 0;
}

void outputSends(PelornOutput* out, int frames, ReverbS& reverb, SendEffect& delay, SendEffect& distortion)
{
    reverb.output(out);
    reverb.clearBus(frames);
    for (SendEffect* send : {&delay, &distortion})
        if (send->on) {
            send->output(out);
            send->clearBus(frames);
        }
}

void SendEffect::addBus(const SendTarget& out) const
{
    const int frames = framesOf(*bus, out);
    const int channels = std::min<int>(int(bus->channels), out.count);
    for (int c = 0; c < channels; ++c)
        if (out.channels[c])
            Platform::Vector::add(out.channels[c], bus->buffers[c].data, out.channels[c], frames);
}

// ---- distortion ----

void DistortionS::set(const PelornEffectParameter& p)
{
    on = true;
    if (p.value == 0) return;
    target = p.value == 255 ? 0.0f : 1.0f + 0.1f * float(p.value % 16);
}

void DistortionS::render(const SendTarget& out)
{
    if (!bus || bus->frames == 0 || !bus->buffers) return;
    const int frames = framesOf(*bus, out);
    const int channels = std::min<int>(int(bus->channels), out.count);
    for (int c = 0; c < channels; ++c) {
        float* x = bus->buffers[c].data;
        for (int i = 0; i < frames; ++i)
            // Written so that NaN ends at the lower bound.
            x[i] = x[i] >= -0.25f ? (x[i] <= 0.25f ? x[i] : 0.25f) : -0.25f;
    }
    addBus(out);
}

// ---- delay ----

void DelayS::set(const PelornEffectParameter& p)
{
    delay = getSampleRate() * (p.value % 16) / 15;
    target = float(p.value / 16) * 0.06666667f;
    on = delay > 0;
}

void DelayS::prepare(int sampleRate)
{
    prepare(rings, sampleRate);
}

void DelayS::prepare(Ring (&own)[2], int sampleRate)
{
    const size_t length = size_t(std::clamp(sampleRate, 0, 1000000) + Buffer::kSamples);
    // A new ring of fresh zero pages: a delay that never sounds leaves it unwritten.
    for (Ring& ring : own)
        if (ring.size() < length) ring = Ring(length);
}

void DelayS::render(const SendTarget& out)
{
    if (!bus || bus->frames == 0 || !bus->buffers) return;
    const int frames = framesOf(*bus, out);
    // The rings were sized for the rate when it was set; they never grow here.
    Ring* const inUse = ownRings ? ownRings : rings;
    const int wanted = getSampleRate() + Buffer::kSamples;
    const int L = int(std::min<size_t>(size_t(wanted), inUse[0].size()));
    if (L != length) {
        length = L;
        position = 0;
    }
    if (L > 0 && frames > 0) {
        const int back = std::min(delay, L - frames);
        for (int c = 0; c < 2 && c < int(bus->channels); ++c) {
            float* ring = inUse[c].data();
            const float* x = bus->buffers[c].data;
            for (int i = 0, p = position; i < frames; ++i, p = p + 1 == L ? 0 : p + 1)
                ring[p] = std::isfinite(x[i]) ? x[i] : 0.0f; // a bad sample is heard once, dry
            if (c >= out.count || !out.channels[c]) continue;
            int p = position - back;
            if (p < 0) p += L;
            for (int i = 0; i < frames; ++i, p = p + 1 == L ? 0 : p + 1)
                out.channels[c][i] += ring[p];
        }
        position = int((int64_t(position) + frames) % L);
    }
    addBus(out);
}

// ---- reverb ----

void ReverbS::set(const Settings& s)
{
    ReverbUnit* into = unitsInUse();
    if (!into || s.type < 0 || s.type >= Reverb::kPresets) return;
    target = float(std::clamp(s.level, 0, 255)) / 255.0f;
    for (int u = 0; u < 2; ++u)
        into[u].load(Reverb::Presets[s.type]);
    on = true;
}

void ReverbS::setSampleRate(float rate)
{
    setSampleRate(reverbs, rate);
}

void ReverbS::setSampleRate(ReverbUnit* units, float rate)
{
    if (!units || !(rate >= 1.0f) || rate > 1e7f) return;
    const int whole = int(rate + 0.1f);
    for (int u = 0; u < 2; ++u) {
        ReverbUnit& unit = units[u];
        unit.ms.setSampleRate(rate);
        if (unit.fdn.rate == 0)
            unit.fdn.instanceInit(whole);
        else if (unit.fdn.rate != whole)
            unit.fdn.instanceConstants(whole);
    }
}

void ReverbS::render(const SendTarget& out)
{
    ReverbUnit* units = unitsInUse();
    if (!bus || bus->frames == 0 || !bus->buffers || !units) return;
    const int frames = framesOf(*bus, out);
    const int m = std::min<int>(int(bus->channels), out.count);
    ReverbUnit& unit = units[0];
    const int kind = unit.parameters.type;
    float* left = bus->buffers[0].data;
    float* right = m >= 2 ? bus->buffers[1].data : nullptr;
    const bool silent = Silence::skipping && m >= 1 && frames > 0 && Silence::isZero(left, frames) &&
                        (!right || Silence::isZero(right, frames));
    if (silent && ((kind == 2 && right && passSilence(unit.ms, frames)) ||
                   (kind == 1 && unit.fdn.passSilence(frames)))) {
        on = true;
        calls = 0;
        return;
    }
    if (m >= 1 && frames > 0 && (kind == 1 || kind == 2)) {
        if (kind == 1) {
            float* channels[2] = {left, right};
            unit.fdn.compute(frames, channels, channels);
        } else if (right) {
            unit.ms.processStereo(left, right, frames);
        } else {
            unit.ms.processMono(left, frames);
        }
        if (silent && kind == 2) settle(unit.ms);
        if (silent && kind == 1) unit.fdn.settle();
        // A bad sample would ring in the lines for good.
        if (!finite(left, frames) || (right && !finite(right, frames))) {
            if (kind == 1) {
                unit.fdn.instanceClear();
            } else {
                const float rate = unit.ms.rate;
                unit.ms.rate = 0.0f;
                unit.ms.setSampleRate(rate);
            }
        }
    }
    addBus(out);
    on = true;
    calls = 0;
}

} // namespace Qx
