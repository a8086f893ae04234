// One preset of a SoundFont 2 bank becomes an instrument: its zones are combined into sample zones
// and one instrument-wide zone, the samples are copied into free slots, the key and velocity ranges
// fill the key map, and the envelopes and filter come from the instrument-wide zone.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/MemoryFile.h"
#include "base/SoundFont.h"
#include "instruments/ImportHelpers.h"
#include "instruments/PelornFilter.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"

namespace Qx {

using namespace SF2;

namespace {

// Zones visited by one import at most: an instrument can be named by every zone of a preset, so
// a hostile bank could otherwise ask for billions.
constexpr size_t kMaxZoneVisits = size_t(1) << 20;

// The generators of one zone: records begin..end of a generator chunk, with the end checked.
bool zoneGenerators(const Chunk& bags, const Chunk& gens, uint32_t zone, std::vector<sfGenList>& out)
{
    sfBag first{}, next{};
    if (!bags.record(zone, first) || !bags.record(zone + 1, next)) return false;
    // Generator indexes only grow: a zone reaching back would read other zones' generators again.
    if (next.wGenNdx >= gens.records<sfGenList>() || next.wGenNdx < first.wGenNdx) return false;
    out.clear();
    for (uint32_t g = first.wGenNdx; g < next.wGenNdx; g++) {
        sfGenList gen{};
        gens.record(g, gen);
        out.push_back(gen);
    }
    return true;
}

// Melodic presets keep only instruments named like the first: layers and splits of one family.
bool sameFamily(const sfInst& a, const sfInst& b)
{
    const size_t la = strnlen(a.achInstName, 20), lb = strnlen(b.achInstName, 20);
    if (la == 0 || lb == 0) return false;
    const size_t n = std::min(la, lb);
    size_t equal = 0;
    for (size_t i = 0; i < n; i++)
        equal += a.achInstName[i] == b.achInstName[i];
    return equal * 2 >= n;
}

// The frames of one header, read within the header and within the sample data (zeros beyond).
void copyFrames(const Chunk& smpl, const sfSample& header, float* out, uint32_t frames)
{
    const uint32_t available = smpl.size / 2;
    const uint32_t end = std::min(header.dwEnd, available);
    for (uint32_t i = 0; i < frames; i++) {
        const uint64_t at = uint64_t(header.dwStart) + i;
        if (at >= end) break;
        const unsigned char* p = smpl.data + at * 2;
        out[i] = float(int16_t(uint16_t(p[0] | p[1] << 8))) / 65536.0f;
    }
}

// Everything a zone writes into a stored sample: zones that agree on all of it share one slot.
struct SampleKey
{
    uint32_t sample = 0;
    int root = 0;
    int fineTune = 0;
    float attenuation = 0, pan = 0;
    int32_t loopStart = 0, loopEnd = 0, loopMode = 0;
    bool vibrato = false, vibratoDelay = false;
    float vibDelay = 0, vibFrequency = 0, vibToPitch = 0;
    int sound = -1; // the zone's own envelopes and filter, -1 the instrument's
    auto operator<=>(const SampleKey&) const = default;
};

SampleKey sampleKey(const sf2_bag& s, uint32_t sample, int transposed, int sound)
{
    SampleKey k;
    k.sound = sound;
    k.sample = sample;
    k.root = transposed;
    k.fineTune = s.fineTune;
    k.attenuation = s.attenuation;
    k.pan = s.pan;
    k.loopStart = s.loopStartOffset;
    k.loopEnd = s.loopEndOffset;
    k.loopMode = s.loopMode;
    k.vibrato = s.has(vibLfoToPitch);
    k.vibratoDelay = s.has(delayVibLFO);
    if (k.vibrato) {
        k.vibDelay = s.vibDelay;
        k.vibFrequency = s.vibFrequency;
        k.vibToPitch = s.vibToPitch;
    }
    return k;
}

// Keys of a zone whose scale tuning is not 100 cents a key play root + scale x (key - root)
// cents: the key rows carry that pitch, semitone and cents.
void scaleKeys(PelornKeyMap& keyMap, const sf2_bag& zone, int root)
{
    if (zone.scaleTuning == 100 || zone.keyLow > 119 || zone.keyLow > zone.keyHigh) return;
    for (int key = zone.keyLow; key <= std::min<int>(zone.keyHigh, 119); key++) {
        const int cents = std::clamp(root * 100 + int(zone.scaleTuning) * (key - root), 0, 119 * 100 + 99);
        keyMap.rows.cells[key].pitch = int16_t(cents / 100 | (cents % 100) << 8);
    }
}

// Adds one zone's velocity range to the keys it covers; keys whose four regions are taken get
// it among the further regions.
void mapZone(PelornKeyMap& keyMap, std::vector<PelornInstrument::Region>& more, const sf2_bag& zone,
             int number)
{
    if (zone.keyLow > 119 || zone.keyLow > zone.keyHigh) return;
    const int a = halfVelocity(zone.velLow), b = halfVelocity(zone.velHigh);
    const int lo = std::min(a, b), hi = std::max(a, b);
    const int lo1 = hi != lo ? lo + 1 : lo, hi1 = hi - 1;
    for (int key = zone.keyLow; key <= std::min<int>(zone.keyHigh, 119); key++) {
        PelornKeyMap::Regions& g = keyMap.regions[key];
        const int used = g.count();
        int L = lo, H = hi;
        for (int i = 0; i < used; i++)
            if (g[i].high == lo) {
                if (g[i].low != g[i].high)
                    g[i].high--;
                else
                    L = lo1;
                break;
            }
        for (int i = 0; i < used; i++)
            if (g[i].low == hi) {
                if (L != hi)
                    H = hi1;
                else if (g[i].low != g[i].high)
                    g[i].low++;
                break;
            }
        bool widened = false;
        for (int i = 0; i < used && !widened; i++)
            if (g[i].sample == number) {
                g[i].low = uint8_t(std::min<int>(g[i].low, L));
                g[i].high = uint8_t(std::max<int>(g[i].high, H));
                widened = true;
            }
        if (widened) continue;
        const uint8_t low = uint8_t(std::clamp(std::min(L, H), 0, 64)),
                      high = uint8_t(std::clamp(std::max(L, H), 0, 64));
        if (g.insert({low, high, int16_t(number)})) continue;
        if (!more.empty() && more.back().sample == number && more.back().low == low &&
            more.back().high == high && more.back().keyHigh + 1 == key)
            more.back().keyHigh = uint8_t(key);
        else if (more.size() < PelornInstrument::kMaxRegions)
            more.push_back({uint8_t(key), uint8_t(key), low, high, int16_t(number)});
    }
}

// Power of a zone: its attenuation as a power ratio.
double zonePower(const sf2_bag& z)
{
    return std::pow(10.0, std::clamp(z.attenuation, -1000.0f, 0.0f) / 10.0);
}

// How much each zone is heard in the instrument: over the keys and velocities it answers, its
// share of the power of all zones sounding there, keys near middle C counting most (a normal
// curve of one octave). Zones side by side on the keyboard count by where they lie, layers by
// how loud each is against the others, so a quiet layer does not shape the loud one.
std::vector<double> zoneWeights(const std::vector<sf2_bag>& zones)
{
    constexpr int kKeys = 120, kBands = 8, kBand = 128 / kBands;
    // Past this many zones the shares are not worth their time: powers alone weigh them.
    constexpr size_t kMostShared = 4096;
    auto keysOf = [](const sf2_bag& z, int& lo, int& hi) {
        lo = z.keyLow;
        hi = std::min<int>(z.keyHigh, kKeys - 1);
        return lo <= hi && z.velLow <= z.velHigh;
    };
    std::vector<double> weights(zones.size(), 0.0);
    std::vector<double> total(kKeys * kBands, 0.0);
    const bool shared = zones.size() <= kMostShared;
    for (const sf2_bag& z : zones) {
        int lo, hi;
        if (!shared || !keysOf(z, lo, hi)) continue;
        for (int k = lo; k <= hi; k++)
            for (int b = z.velLow / kBand; b <= z.velHigh / kBand; b++)
                total[size_t(k * kBands + b)] += zonePower(z);
    }
    for (size_t i = 0; i < zones.size(); i++) {
        const sf2_bag& z = zones[i];
        int lo, hi;
        if (!keysOf(z, lo, hi)) continue;
        const double power = zonePower(z);
        if (!shared) {
            weights[i] = power;
            continue;
        }
        for (int k = lo; k <= hi; k++) {
            const double centre = std::exp(-0.5 * std::pow((k - 60) / 12.0, 2.0));
            for (int b = z.velLow / kBand; b <= z.velHigh / kBand; b++)
                if (const double t = total[size_t(k * kBands + b)]; t > 0.0)
                    weights[i] += centre * power / t / kBands;
        }
    }
    return weights;
}

// The envelope and filter values of the instrument-wide zone as the mean of the zones under
// their weights. A zone without a volume envelope value, a depth, a cutoff, a Q or an attenuation
// has the bank's default (no time, no sustain drop, no depth, no filter), so one zone's sweep,
// decay or filter is not lent to zones that have none. Sustains are averaged as powers, cutoffs
// and filter ratios in cents. The modulation envelope's and the LFOs' times and rates count only
// where a zone gives them: they matter only with a depth. The modulation envelope feeds both
// the pitch and the filter: with `destination` set (modEnvToPitch or modEnvToFilterFc) its
// times and sustain count only over the zones that give that depth, so a filter sweep's
// sustain never holds another layer's pitch away from its note.
void weighZones(sf2_bag& wide, const std::vector<sf2_bag>& zones, int destination = -1)
{
    enum Mean
    {
        Linear,
        Power, // a level in dB
        Cents, // a frequency ratio
        Given  // linear, over the zones that give it
    };
    struct Field
    {
        int generator;
        float sf2_bag::*field;
        Mean mean;
    };
    static constexpr Field kFields[] = {
        {33, &sf2_bag::volDelay, Linear},
        {34, &sf2_bag::volAttack, Linear},
        {35, &sf2_bag::volHold, Linear},
        {36, &sf2_bag::volDecay, Linear},
        {37, &sf2_bag::volSustain, Power},
        {38, &sf2_bag::volRelease, Linear},
        {modLfoToPitch, &sf2_bag::modLfoToPitch, Linear},
        {modEnvToPitch, &sf2_bag::modToPitch, Linear},
        {modLfoToVolume, &sf2_bag::modLfoToVolume, Linear},
        {initialAttenuation, &sf2_bag::attenuation, Linear},
        {initialFilterQ, &sf2_bag::resonance, Linear},
        {modLfoToFilterFc, &sf2_bag::modLfoToCutoff, Cents},
        {modEnvToFilterFc, &sf2_bag::modToCutoff, Cents},
        {21, &sf2_bag::modLfoDelay, Given},
        {22, &sf2_bag::modLfoFrequency, Given},
        {25, &sf2_bag::modDelay, Given},
        {26, &sf2_bag::modAttack, Given},
        {27, &sf2_bag::modHold, Given},
        {28, &sf2_bag::modDecay, Given},
        {29, &sf2_bag::modSustain, Given},
        {30, &sf2_bag::modRelease, Given},
    };
    auto in = [](Mean m, double v) {
        return m == Power   ? std::pow(10.0, v / 10.0)
               : m == Cents ? (v > 0.0 ? 1200.0 * std::log2(v) : 0.0)
                            : v;
    };
    auto out = [](Mean m, double v) {
        return m == Power ? 10.0 * std::log10(std::max(v, 1e-10)) : m == Cents ? std::exp2(v / 1200.0) : v;
    };
    const sf2_bag defaults;
    const std::vector<double> weight = zoneWeights(zones);
    auto mean = [&](int generator, Mean m, auto value, double& result) {
        double sum = 0.0, weights = 0.0;
        bool given = false;
        // When no zone of the depth gives a value, the bank's default holds.
        const bool envelope = destination >= 0 && generator >= 25 && generator <= 30;
        if (envelope) result = value(defaults, false);
        for (size_t i = 0; i < zones.size(); i++) {
            const bool has = zones[i].has(generator);
            if (envelope && !zones[i].has(destination)) continue;
            given = given || has;
            if (!has && m == Given) continue;
            sum += weight[i] * in(m, value(has ? zones[i] : defaults, has));
            weights += weight[i];
        }
        if (!given || !(weights > 0.0)) return envelope;
        result = out(m, sum / weights);
        return true;
    };
    for (const Field& f : kFields) {
        double v = 0.0;
        if (mean(
                f.generator, f.mean, [&](const sf2_bag& z, bool) { return double(z.*(f.field)); }, v)) {
            wide.*(f.field) = float(v);
            wide.set(f.generator);
        }
    }
    // A zone without a cutoff is not filtered: it counts at the top of the filter's range.
    double c = 0.0;
    if (mean(
            initialFilterFc, Cents,
            [](const sf2_bag& z, bool has) { return has ? double(z.cutoff()) : 20000.0; }, c))
        wide.cutoffs.set(float(c));
}

// Nodes at p1, p2 and p1 further on from `tick` (a quarter, half and quarter period of the
// modulation LFO) inside a sustain loop from the current last node.
void addLfoNodes(PelornEnvelope& e, unsigned& tick, double frequency, int up, int down, int value2)
{
    const unsigned p1 = unsigned(rounded(250.0 / frequency, 0, 30000));
    const unsigned p2 = unsigned(rounded(500.0 / frequency, 0, 30000));
    const int v = e.count ? e.nodes[e.count - 1].value : 0;
    e.sustain.type = Loop::Forward;
    e.sustain.begin = e.count ? e.count - 1 : 0;
    e.enabled = 2;
    tick += p1;
    e.insertNode(tick, up, value2);
    tick += p2;
    e.insertNode(tick, down, value2);
    tick += p1;
    e.insertNode(tick, v, value2);
    e.sustain.end = e.count - 1;
    e.sustain.prepare();
}

void limitValues(PelornEnvelope& e)
{
    for (uint32_t i = 0; i < e.count; i++) {
        e.nodes[i].value = std::min<uint16_t>(e.nodes[i].value, 64);
        e.nodes[i].value2 = std::min<uint16_t>(e.nodes[i].value2, 64);
    }
    e.computeSlopes();
}

void sustainOnLast(PelornEnvelope& e)
{
    e.sustain.type = Loop::Forward;
    e.sustain.begin = e.sustain.end = e.count ? e.count - 1 : 0;
    e.sustain.prepare();
}

// The modulation LFO's triangle at `ms` from the note's start: 0 until its delay, then rising
// first, one period every `period` ms.
double triangle(double ms, double delay, double period)
{
    if (ms < delay) return 0.0;
    const double x = std::fmod((ms - delay) / period, 1.0);
    return x < 0.25 ? 4.0 * x : x < 0.75 ? 2.0 - 4.0 * x : 4.0 * x - 4.0;
}

// The tremolo multiplies the envelope from the LFO's delay on, as the bank times it: the
// envelope's nodes and the LFO's quarter periods up to the first whole period after the decay,
// then one period held as the sustain loop. Where the nodes do not hold the rise and decay with
// the LFO on them, the tremolo starts at that period, still in phase with the note.
void addTremolo(PelornEnvelope& e, const sf2_bag& w)
{
    const double period = 1000.0 / w.modLfoFrequency;
    // Each quarter period's tick rounds to a whole millisecond: shorter periods cannot be held,
    // nor a period after an envelope that has no room left for one.
    if (!(period >= 4.0) || e.count + 5 > PelornEnvelope::kNodes) return;
    const double delay = std::max(0.0, double(w.modLfoDelay));
    const double dB = std::clamp<double>(w.modLfoToVolume, -96.0, 96.0);
    // The LFO takes attenuation away but cannot make the note louder than none at all.
    const double headroom = std::max(0.0, -double(w.attenuation));
    const double end = e.nodes[e.count - 1].tick;
    const double loopStart = delay + std::ceil(std::max(0.0, end - delay) / period) * period;
    if (loopStart + period > PelornEnvelope::kMaxTick) return;

    const PelornEnvelope base = e;
    auto level = [&](double ms) {
        uint32_t k = 0;
        while (k + 1 < base.count && base.nodes[k + 1].tick <= ms)
            k++;
        double v = base.nodes[k].value;
        if (k + 1 < base.count)
            v += (ms - base.nodes[k].tick) * (base.nodes[k + 1].value - v) /
                 (base.nodes[k + 1].tick - base.nodes[k].tick);
        return v * std::pow(10.0, std::min(dB * triangle(ms, delay, period), headroom) / 20.0);
    };
    double ticks[PelornEnvelope::kNodes];
    int n = 0;
    const int quarters = int(std::lround((loopStart - delay) / period * 4.0));
    const bool whole = int(base.count) + quarters + 4 <= PelornEnvelope::kNodes;
    for (uint32_t i = 0; i < base.count; i++)
        ticks[n++] = base.nodes[i].tick;
    for (int q = whole ? 0 : quarters; q <= quarters + 4 && n < PelornEnvelope::kNodes; q++)
        ticks[n++] = delay + q * period / 4.0;
    std::sort(ticks, ticks + n);
    double values[PelornEnvelope::kNodes], top = 64.0;
    for (int i = 0; i < n; i++)
        top = std::max(top, values[i] = level(ticks[i]));
    e.count = 0;
    for (int i = 0; i < n; i++)
        e.insertNode(unsigned(std::lround(ticks[i])), rounded(values[i] * 64.0 / top, 0, 64), 0);
    auto nodeAt = [&](double ms) {
        const unsigned tick = unsigned(std::lround(ms));
        uint32_t k = 0;
        while (k + 1 < e.count && e.nodes[k].tick < tick)
            k++;
        return k;
    };
    e.loop.begin = e.loop.end = nodeAt(loopStart);
    e.loop.prepare();
    e.sustain.type = Loop::Forward;
    e.sustain.begin = nodeAt(loopStart);
    e.sustain.end = nodeAt(loopStart + period);
    e.sustain.prepare();
}

// Volume envelope, fade-out and tremolo from the instrument-wide zone.
void buildVolume(PelornInstrument& ins, const sf2_bag& w)
{
    PelornEnvelope& e = ins.envelopes[0];
    const unsigned t1 = unsigned(rounded(w.volDelay, 0, 30000));
    const unsigned t2 = t1 + unsigned(rounded(w.volAttack, 0, 30000));
    const unsigned t3 = t2 + unsigned(rounded(w.volHold, 0, 30000));
    // The decay falls by the same number of decibels in every millisecond, 100 dB over the
    // decay time, so it reaches a sustain of S dB after S / 100 of that time; the attack rises
    // in a straight line.
    const double sustain = std::clamp(-double(w.volSustain), 0.0, 100.0);
    const double msPerDb = std::max(double(w.volDecay), 0.0) / 100.0;
    const int last = rounded(64.0 * std::pow(10.0, -sustain / 20.0), 0, 64);
    const unsigned t4 = t3 + unsigned(std::max(10, rounded(sustain * msPerDb, 0, 30000)));
    e.insertNode(0, 0, 0);
    e.insertNode(t1, 0, 0);
    e.insertNode(t2, 64, 0);
    e.insertNode(t3, 64, 0);
    // The fall in straight pieces between its 3 dB steps, down to the sustain level or the
    // envelope's smallest step.
    for (double dB = 3.0; dB < sustain; dB += 3.0) {
        const int v = rounded(64.0 * std::pow(10.0, -dB / 20.0), 0, 64);
        const unsigned tick = t3 + unsigned(rounded(dB * msPerDb, 0, 30000));
        if (v <= last || tick >= t4) break;
        if (tick > t3) e.insertNode(tick, v, 0);
    }
    e.insertNode(t4, last, 0);
    e.enabled = 2;
    e.loop.type = Loop::Forward;
    e.loop.begin = e.loop.end = e.count - 1;
    e.loop.prepare();
    sustainOnLast(e);

    ins.globalVolume = 128;
    if (!(w.volRelease > 0.0f)) {
        ins.newNoteAction = 2;
    } else {
        ins.fadeOut = rounded(85333.336 / w.volRelease, 0, 255);
        ins.newNoteAction = 3;
    }

    // A tremolo needs an LFO that runs: its shape divides by the frequency.
    if (w.modLfoToVolume != 0.0f && w.modLfoFrequency > 0.0f) addTremolo(e, w);

    int m = 0;
    for (uint32_t i = 0; i < e.count; i++)
        m = std::max<int>(m, e.nodes[i].value);
    if (m > 1) {
        for (uint32_t i = 0; i < e.count; i++)
            e.nodes[i].value = uint16_t(rounded(e.nodes[i].value * 64.0 / m, 0, 64));
        ins.globalVolume = rounded(128.0 * m / 64.0, 0, 128);
    }
    limitValues(e);
}

// The convex curve along which the players raise the modulation envelope: from 0 to 1 as `x`
// goes from 0 to 1, most of the way within the first tenth.
double convexRise(double x)
{
    return x > 0.0 ? std::clamp(1.0 + 5.0 / 12.0 * std::log10(x), 0.0, 1.0) : 0.0;
}

// The modulation envelope's rise: delay, attack and hold; its running tick is the hold's end.
PelornEnvelope modulationShape(const sf2_bag& w, unsigned& tick, bool convex = false)
{
    PelornEnvelope s;
    const unsigned s1 = unsigned(rounded(w.modDelay, 0, 30000));
    const unsigned s2 = s1 + unsigned(rounded(w.modAttack, 0, 30000));
    const unsigned s3 = s2 + unsigned(rounded(w.modHold, 0, 30000));
    s.insertNode(0, 0, 0);
    s.insertNode(s1, 0, 0);
    if (convex) {
        // The players raise the modulation envelope along the format's convex curve, most of
        // the way within the attack's first tenth: a filter it opens lets the attack through.
        for (const double x : {0.01, 0.02, 0.04, 0.07, 0.12, 0.2, 0.3, 0.45, 0.65}) {
            const unsigned at = s1 + unsigned(rounded(w.modAttack * x, 0, 30000));
            if (at > s1 && at < s2) s.insertNode(at, rounded(64.0 * convexRise(x), 0, 64), 0);
        }
    }
    s.insertNode(s2, 64, 0);
    s.insertNode(s3, 64, 0);
    sustainOnLast(s);
    tick = s3;
    return s;
}

// The decay to the modulation sustain level, then the sustain loop, then every value scaled to
// a depth around 32 (mirrored for a negative depth).
void shapeModulation(PelornEnvelope& e, const sf2_bag& w, unsigned& tick, int minimum, double depth,
                     double full, int value2)
{
    e.enabled = 2;
    if (w.modDecay > 0.0f) {
        tick += unsigned(std::max(minimum, rounded(w.modDecay * w.modSustain / 100.0, 0, 30000)));
        e.insertNode(tick, rounded(64.0 - 0.64 * w.modSustain, 0, 64), 0);
    }
    sustainOnLast(e);
    for (uint32_t i = 0; i < e.count; i++) {
        const int v = rounded(e.nodes[i].value * std::fabs(depth) / full, -100000, 100000) + 32;
        e.nodes[i].value = uint16_t(std::clamp(depth < 0 ? 64 - v : v, 0, 64));
        if (value2 >= 0) e.nodes[i].value2 = uint16_t(value2);
    }
    e.computeSlopes();
}

// The ticks from the held node to the release node. A release of no time would land on the held
// node and replace it, so that the sweep falls back while the key is held: as the players
// hear it, the held level stays until the key is let go.
unsigned releaseTicks(double ms, bool asPlayed)
{
    return unsigned(rounded(ms, asPlayed ? 1 : 0, 30000));
}

// `asPlayed`: the filter opens along the players' convex rise; the instrument's own envelope
// keeps the bank's straight one, as the library's instruments do.
void buildFilter(PelornInstrument& ins, const sf2_bag& w, bool asPlayed)
{
    const float c = w.cutoff();
    if (w.has(initialFilterFc) && c > 0.0f && c < 20000.0f)
        ins.cutoff = PelornFilter::FrequencyToCutoff(2, c);
    const int base = ins.cutoff >= 0 ? ins.cutoff : PelornFilter::kOff;

    unsigned tick = 0;
    const PelornEnvelope shape = modulationShape(w, tick, asPlayed);
    PelornEnvelope& e = ins.envelopes[3];
    const float r = w.modToCutoff;
    if (!(r > 0.0f)) {
        e.insertNode(0, 32, 32);
    } else {
        e = shape;
        const int depth = PelornFilter::FrequencyToCutoff(2, c * r) - base;
        shapeModulation(e, w, tick, 10, depth, 254.0, 32);
    }
    const float q = w.modLfoToCutoff;
    if (q > 0.0f && w.modLfoFrequency > 0.0f) {
        const int v = e.nodes[e.count - 1].value;
        const int i = std::clamp(base + 4 * v - 128, 0, 127);
        const float f = PelornFilter::CutoffToFrequency(2, i);
        const int up = PelornFilter::FrequencyToCutoff(2, q * f);
        const int down = PelornFilter::FrequencyToCutoff(2, f / q);
        addLfoNodes(e, tick, w.modLfoFrequency, v + (up - i) / 4, v + (down - i) / 4, 32);
    }
    if (r > 0.0f) e.insertNode(tick + releaseTicks(w.modRelease * w.modSustain / 100.0, asPlayed), 32, 32);
    limitValues(e);
    if (w.has(initialFilterQ)) ins.resonance = PelornFilter::dBToResonance(-w.resonance) >> 3;
}

// Players step the modulation envelope once per block of 64 frames, about 1.45 ms at 44.1 kHz.
constexpr double kBlockMs = 64000.0 / 44100.0;
constexpr int kMostSweepBlocks = 1 << 14;

// The phase in frames that a sweep of `cents` leaves against the note as the players play it:
// each block at the value its end reaches, the attack rising over `attack` blocks along the
// convex curve, then `hold` blocks at the depth and a straight fall to the note over `decay`,
// the pitch heard in whole cents rounded down.
double playedSweepPhase(double cents, int attack, int hold, int decay)
{
    double sum = 0.0;
    auto add = [&](double v) { sum += std::exp2(std::floor(cents * v) / 1200.0) - 1.0; };
    for (int k = 1; k <= attack; ++k)
        add(convexRise(double(k) / attack));
    for (int k = 0; k < hold; ++k)
        add(1.0);
    for (int k = 1; k < decay; ++k)
        add(1.0 - double(k) / decay);
    return 64.0 * sum;
}

// The phase in frames that a pitch envelope leaves up to `end` ms, heard as a voice hears it
// every 64 frames.
double heardSweepPhase(const PelornEnvelope& e, unsigned end)
{
    PelornEnvelope::Frame f;
    f.mode = 1;
    f.phase = 1;
    f.present = 1;
    f.step = float(kBlockMs);
    f.value = e.count ? e.nodes[0].value : 32.0f;
    double sum = 0.0;
    for (int k = 0; k < kMostSweepBlocks && f.position <= end + kBlockMs; ++k) {
        e.process(f);
        sum += std::exp2((double(f.value) - 32.0) / 24.0) - 1.0;
    }
    return 64.0 * sum;
}

// A sweep that falls back to the note, as the players play it, into `e` with `tick` at its end.
// The sweep moves the phase of its layer against the others, and so their beat, over the whole
// note: the envelope holds the depth in whole 50-cent steps and its sections end on whole
// milliseconds, so its times are scaled to give the players' phase and each end is put on the
// millisecond, of the few nearest, that gives it most closely.
void sweepAsPlayed(PelornEnvelope& e, const sf2_bag& w, unsigned& tick)
{
    const double p = w.modToPitch;
    const int attack =
        int(std::clamp(std::ceil(w.modAttack / kBlockMs - 1e-6), 1.0, double(kMostSweepBlocks)));
    const int hold = int(std::clamp(std::round(w.modHold / kBlockMs), 1.0, double(kMostSweepBlocks)));
    const int decay = int(std::clamp(std::round(w.modDecay / kBlockMs), 1.0, double(kMostSweepBlocks)));
    const double target = playedSweepPhase(p, attack, hold, decay);
    const double q = std::copysign(std::max(1.0, std::round(std::fabs(p) / 50.0)) * 50.0, p);
    // The same blocks at the steps' depth, heard exactly, give the scale of the times.
    double steps = 0.0;
    for (int k = 1; k <= attack; ++k)
        steps += std::exp2(q * convexRise(double(k) / attack) / 1200.0) - 1.0;
    steps += hold * (std::exp2(q / 1200.0) - 1.0);
    for (int k = 1; k < decay; ++k)
        steps += std::exp2(q * (1.0 - double(k) / decay) / 1200.0) - 1.0;
    const double scale = steps != 0.0 ? target / (64.0 * steps) : 1.0;
    const double delay = std::round(std::clamp(double(w.modDelay), 0.0, 30000.0));
    const double ends[] = {delay + attack * kBlockMs * scale, delay + (attack + hold) * kBlockMs * scale,
                           delay + (attack + hold + decay) * kBlockMs * scale};
    // A sweep of seconds moves its phase little by a millisecond: its ends stay where they fall.
    constexpr double kLongestSearched = 2000.0;
    const int reach = ends[2] <= kLongestSearched ? 1 : 0;
    double best = INFINITY;
    for (int a = -reach; a <= reach; ++a)
        for (int h = -2 * reach; h <= 2 * reach; ++h)
            for (int d = -2 * reach; d <= 2 * reach; ++d) {
                const double e1 = std::round(ends[0]) + a, e2 = std::round(ends[1]) + h,
                             e3 = std::round(ends[2]) + d;
                if (e1 < delay || e2 < e1 || e3 <= e2 || e3 > 30000.0) continue;
                sf2_bag m = w;
                m.modDelay = float(delay);
                m.modAttack = float(e1 - delay);
                m.modHold = float(e2 - e1);
                m.modDecay = float(e3 - e2);
                m.modSustain = 100.0f;
                unsigned t = 0;
                PelornEnvelope c = modulationShape(m, t, true);
                shapeModulation(c, m, t, 0, q * 0.02, 64.0, -1);
                const double off = std::fabs(heardSweepPhase(c, t) - target) +
                                   1e-3 * (std::abs(a) + std::abs(h) + std::abs(d));
                if (off < best) {
                    best = off;
                    e = c;
                    tick = t;
                }
            }
}

// `asPlayed`: the sweep's times as the players of the format step them; `layered`: the sweep
// of a layer that sounds with others, whose phase against them is kept (above). The
// instrument's own envelope keeps the times the bank gives, as the library's instruments do.
// `alone`: the sweep of one zone, not a mean of several. Returns the cents of a layer's
// detune (below).
int buildPitch(PelornInstrument& ins, const sf2_bag& w, bool asPlayed, bool layered, bool alone)
{
    sf2_bag m = w;
    double p = w.modToPitch;
    unsigned tick = 0;
    // A layer's sweep that reaches its depth within a few milliseconds and holds it with the key
    // is a detune against the other layers: the envelope takes the whole 50-cent steps of it
    // and the layer the cents left, which the steps would lose from the beat over the note.
    int detune = 0;
    constexpr float kHeldWithinMs = 10.0f;
    if (p != 0.0 && asPlayed && layered && alone && w.modSustain <= 0.0f &&
        w.modDelay + std::max(w.modAttack, 2.9f) <= kHeldWithinMs) {
        const double q = std::round(p / 50.0) * 50.0;
        detune = int(std::lround(p - q));
        p = q;
        m.modToPitch = float(q);
    }
    PelornEnvelope& e = ins.envelopes[2];
    if (p == 0.0) {
        e.insertNode(0, 32, 0);
    } else if (asPlayed && layered && w.modSustain >= 100.0f) {
        sweepAsPlayed(e, w, tick);
    } else {
        // Where the depth lies more than a tenth off a whole number of the envelope's 50-cent
        // steps, the steps nearest it (one at least) rise and fall in times scaled to give the
        // same rise of phase.
        const double steps = std::max(1.0, std::round(std::fabs(p) / 50.0));
        const double scale = std::fabs(p) / (steps * 50.0);
        if (w.modSustain >= 100.0f && w.modDecay > 0.0f && std::fabs(scale - 1.0) > 0.1) {
            m.modAttack = float(m.modAttack * scale);
            m.modHold = float(m.modHold * scale);
            m.modDecay = float(m.modDecay * scale);
            p = std::copysign(steps * 50.0, p);
        } else if (asPlayed) {
            // A sweep heard alone begins after the players' shortest rise and hold (two blocks
            // and one) and ends after their shortest decay (one), so one without a decay time
            // still ends.
            m.modAttack = std::max(m.modAttack, 2.9f);
            m.modHold = std::max(m.modHold, 1.45f);
            m.modDecay = std::max(m.modDecay, 1.45f);
        }
        e = modulationShape(m, tick);
        shapeModulation(e, m, tick, 0, p * 0.02, 64.0, -1);
    }
    if (w.modLfoToPitch != 0.0f && w.modLfoFrequency > 0.0f) {
        const int v = e.nodes[e.count - 1].value;
        const int d = rounded(w.modLfoToPitch * 0.02, -64, 64);
        addLfoNodes(e, tick, w.modLfoFrequency, v + d, v - d, 0);
    }
    if (p != 0.0)
        e.insertNode(tick + releaseTicks((100.0 - 0.01 * m.modSustain) * w.modRelease, asPlayed), 32, 0);
    limitValues(e);
    return detune;
}

// What a layer's volume is multiplied by, so that its sample, stored at the zone's attenuation,
// sounds as the players hear it: they take four tenths of the attenuation, as the hardware the
// banks were made on did, so the quieter layers of a preset lie nearer the loudest one
// (`loudest`, in dB), which keeps its level.
double playedGain(float attenuation, float loudest, int stored)
{
    const double own = std::clamp(attenuation, -1000.0f, 0.0f);
    if (stored <= 0 || own >= loudest) return 1.0;
    return 64.0 * std::pow(10.0, (loudest + 0.4 * (own - loudest)) / 20.0) / stored;
}

// The players' resonant filter lowers what it passes by half its resonance in dB, so that its
// peak stands no higher than the rest: a layer with a resonance sounds that much quieter beside
// one without.
double resonantGain(const sf2_bag& z)
{
    return z.has(initialFilterQ) ? std::pow(10.0, -std::clamp(z.resonance, 0.0f, 96.0f) / 40.0) : 1.0;
}

// The envelopes, volume and filter that `zones` sound with together, built in `scratch`.
PelornInstrument::Layer soundOf(PelornInstrument& scratch, const std::vector<sf2_bag>& zones,
                                bool asPlayed = false, bool layered = false)
{
    for (PelornEnvelope& e : scratch.envelopes)
        e.clear();
    scratch.globalVolume = 64;
    scratch.fadeOut = 0;
    scratch.newNoteAction = 0;
    scratch.cutoff = scratch.resonance = -1;
    // The players read a zone that gives no modulation sustain as one that keeps its whole
    // sweep while the key is held, where the importer's default lets it fall to nothing over
    // the decay.
    std::vector<sf2_bag> read = zones;
    if (asPlayed)
        for (sf2_bag& z : read)
            if (!z.has(sustainModEnv)) {
                z.modSustain = 0.0f;
                z.set(sustainModEnv);
            }
    sf2_bag wide;
    for (const sf2_bag& z : read)
        wide.mergeInstrument(z);
    sf2_bag forFilter = wide, forPitch = wide;
    weighZones(wide, read);
    weighZones(forFilter, read, modEnvToFilterFc);
    weighZones(forPitch, read, modEnvToPitch);
    buildVolume(scratch, wide);
    buildFilter(scratch, forFilter, asPlayed);
    const int detune = buildPitch(scratch, forPitch, asPlayed, layered, zones.size() == 1);
    PelornInstrument::Layer l = PelornInstrument::Layer::of(scratch);
    l.cents = detune;
    return l;
}

} // namespace

unsigned PelornInstrument::loadSF2(const char* path, PelornSample* samples, int instrument)
{
    if (!path || !samples) return 0;
    std::string bankPath = path;
    long preset = 0;
    if (const size_t cut = bankPath.find("::"); cut != std::string::npos) {
        preset = std::atol(bankPath.c_str() + cut + 2);
        bankPath.resize(cut);
    }

    std::unique_ptr<PelornInstrument> fresh(new PelornInstrument);
    std::unique_ptr<PelornSample> scratch(new PelornSample);
    CMemoryFile file;
    if (!file.open(bankPath.c_str())) return 0;
    std::unique_ptr<File> bank(new File);
    if (!bank->load(file)) return 1;
    const Chunk &phdr = *bank->phdr, &pbag = *bank->pbag, &pgen = *bank->pgen, &inst = *bank->inst,
                &ibag = *bank->ibag, &igen = *bank->igen, &shdr = *bank->shdr, &smpl = *bank->smpl;

    const long presets = long(phdr.records<sfPresetHeader>());
    if (preset < 0 || preset >= presets - 1) return 1;
    sfPresetHeader header{}, nextHeader{};
    phdr.record(uint32_t(preset), header);
    phdr.record(uint32_t(preset + 1), nextHeader);
    char name[21] = {};
    std::memcpy(name, header.achPresetName, 20);
    fresh->setName(name);
    fresh->keyMap.reset(0);
    if (nextHeader.wPresetBagNdx >= pbag.records<sfBag>()) return 1;

    // Zones: preset zones name instruments, whose zones name samples.
    sf2_bag presetGlobal, presetZone, instrumentGlobal, zone;
    std::vector<sf2_bag> zones;
    std::vector<sfGenList> gens;
    int remembered = instrument;
    int zoneCounter = 0;
    size_t visits = 0;
    for (uint32_t z = header.wPresetBagNdx; z < nextHeader.wPresetBagNdx; z++) {
        if (++visits > kMaxZoneVisits || !zoneGenerators(pbag, pgen, z, gens)) return 1;
        presetZone.importPreset(gens.data(), int(gens.size()));
        if (!presetZone.has(instrumentGen)) {
            presetGlobal = presetZone;
            continue;
        }
        presetZone.addGlobal(presetGlobal);
        const uint32_t k = presetZone.instrument;
        sfInst instrumentHeader{}, nextInstrument{};
        if (k + 1 >= inst.records<sfInst>()) return 1;
        inst.record(k, instrumentHeader);
        inst.record(k + 1, nextInstrument);
        const int counter = zoneCounter++;
        if (header.wBank < 120) {
            if (remembered < 0 || int(k) == remembered) {
                remembered = int(k);
            } else if (counter > 0) {
                sfInst rememberedHeader{};
                if (!inst.record(uint32_t(remembered), rememberedHeader) ||
                    !sameFamily(instrumentHeader, rememberedHeader))
                    continue;
            }
        }
        if (nextInstrument.wInstBagNdx >= ibag.records<sfBag>()) return 1;
        instrumentGlobal = sf2_bag();
        for (uint32_t iz = instrumentHeader.wInstBagNdx; iz < nextInstrument.wInstBagNdx; iz++) {
            if (++visits > kMaxZoneVisits || !zoneGenerators(ibag, igen, iz, gens)) return 1;
            zone.importInstrument(gens.data(), int(gens.size()));
            if (!zone.has(sampleID)) {
                instrumentGlobal = zone;
                continue;
            }
            zone.addGlobal(instrumentGlobal).addPreset(presetZone);
            zones.push_back(zone);
        }
    }

    // The instrument sounds as the mean of its zones. A zone that sounds together with another
    // (a layer: their keys and velocities meet) and sounds otherwise on its own gives its samples
    // a layer of their own, so that layers each keep their envelopes and filter; zones side by
    // side on the keyboard keep the instrument's. Layers play their pitch sweeps as the players
    // step them, the instrument's own settings as the bank gives them: where the two differ,
    // every sample gets a layer.
    float loudest = -1000.0f;
    for (const sf2_bag& z : zones)
        loudest = std::max(loudest, std::clamp(z.attenuation, -1000.0f, 0.0f));
    std::unique_ptr<PelornInstrument> scratchInstrument(new PelornInstrument);
    auto meet = [](const sf2_bag& a, const sf2_bag& b) {
        return a.keyLow <= b.keyHigh && b.keyLow <= a.keyHigh && a.velLow <= b.velHigh &&
               b.velLow <= a.velHigh;
    };
    // Past this many zones a bank is no instrument a person plays: they sound as one.
    constexpr size_t kMostLayered = 1024;
    std::vector<bool> layered(zones.size(), false);
    for (size_t i = 0; i < zones.size() && zones.size() <= kMostLayered; i++)
        for (size_t j = 0; j < zones.size() && !layered[i]; j++)
            layered[i] = j != i && meet(zones[i], zones[j]);
    const bool anyLayered = std::find(layered.begin(), layered.end(), true) != layered.end();
    const Layer common = soundOf(*scratchInstrument, zones);
    const Layer played = soundOf(*scratchInstrument, zones, true, anyLayered);
    const bool playedApart = !played.sounds(common);
    std::vector<Layer> sounds;
    std::vector<int> soundOfZone(zones.size(), -1);
    for (size_t i = 0; i < zones.size(); i++) {
        if (!layered[i]) continue;
        Layer own = soundOf(*scratchInstrument, {zones[i]});
        // A quieter layer needs its own level beside the others, whatever else it shares, and
        // a layer held off the note its own detune.
        own.cents = soundOf(*scratchInstrument, {zones[i]}, true, true).cents;
        if (own.sounds(common) && std::clamp(zones[i].attenuation, -1000.0f, 0.0f) >= loudest) continue;
        auto same = std::find_if(sounds.begin(), sounds.end(), [&](const Layer& l) { return l.sounds(own); });
        soundOfZone[i] = int(same - sounds.begin());
        if (same == sounds.end()) sounds.push_back(own);
    }

    // Samples and the key map.
    const uint32_t headers = shdr.records<sfSample>();
    const uint32_t dataFrames = smpl.size / 2;
    std::map<SampleKey, int> stored;
    int nextSlot = 0;
    for (size_t z = 0; z < zones.size(); z++) {
        const sf2_bag& s = zones[z];
        const int sound = soundOfZone[z];
        if (s.sample + 1 >= headers) return 1;
        sfSample own{};
        shdr.record(s.sample, own);
        if (own.sfSampleType & kRomSample) return 3;
        if (own.sfSampleType & kCompressedSample) return 1;
        if (own.dwStart > own.dwEnd || own.dwEnd > dataFrames) return 1;

        // A stereo pair: the left header gives channel 0 and the settings.
        uint32_t partnerIndex = 0;
        sfSample partner{};
        const bool stereo = (own.sfSampleType & (kLeftSample | kRightSample)) &&
                            own.wSampleLink + 1u < headers && own.wSampleLink != s.sample;
        if (stereo) {
            partnerIndex = own.wSampleLink;
            shdr.record(partnerIndex, partner);
        }
        const bool ownIsLeft = !stereo || (own.sfSampleType & kLeftSample);
        const sfSample& left = ownIsLeft ? own : partner;
        const sfSample& right = ownIsLeft ? partner : own;

        const int root = s.rootKey != 65535 ? s.rootKey : left.byOriginalPitch;
        const uint8_t transposed = uint8_t(root - s.coarseTune);
        const SampleKey key = sampleKey(s, s.sample, transposed, sound);
        int number = 0;
        if (auto found = stored.find(key); found != stored.end()) {
            number = found->second + 1;
        } else {
            PelornSample& t = *scratch;
            t.reset();
            char sampleName[21] = {};
            std::memcpy(sampleName, left.achSampleName, 20);
            t.setName(sampleName);
            const uint32_t frames = own.dwEnd - own.dwStart;
            if (!t.data.create(stereo ? 2 : 1, 16, 0, int(frames))) return 1;
            t.data.rate = left.dwSampleRate;
            t.data.pitch = transposed;
            const double speed =
                std::exp2((left.chPitchCorrection + s.fineTune) / 1200.0) * left.dwSampleRate + 0.5;
            t.data.speed = uint32_t(std::clamp(speed, 0.0, 4294967295.0));
            t.data.data.scale = 0x1p-16f;
            copyFrames(smpl, left, t.data.data.data[0], frames);
            if (stereo) copyFrames(smpl, right, t.data.data.data[1], frames);
            t.data.rebuildPreview();

            t.globalVolume =
                rounded(std::pow(10.0, std::clamp(s.attenuation, -1000.0f, 0.0f) / 20.0) * 64.0, 0, 64);
            // -100 is hard left, 100 hard right; a zone without a pan leaves the channel's.
            if (s.pan != 0.0f)
                t.defaultPanning = rounded((std::clamp(s.pan, -100.0f, 100.0f) + 100.0) * 0.32, 0, 64);
            const int64_t begin = int64_t(left.dwStartloop) - left.dwStart + s.loopStartOffset;
            const int64_t end = int64_t(left.dwEndloop) - left.dwStart + s.loopEndOffset;
            const uint32_t b = uint32_t(std::clamp<int64_t>(begin, 0, frames));
            const uint32_t e = uint32_t(std::clamp<int64_t>(end, 0, frames));
            t.loop.begin = b;
            t.loop.end = e;
            if (b < e && s.loopMode != 8) {
                t.sustain.type = Loop::Forward;
                t.sustain.begin = b;
                t.sustain.end = e;
                // Code 11 loops while the key is held, then plays on past the loop.
                if (s.loopMode == 10) t.loop.type = Loop::Forward;
            }
            t.loop.prepare();
            t.sustain.prepare();

            if (s.has(vibLfoToPitch)) {
                t.vibrato.speed = rounded(s.vibFrequency * 4.0, 0, 64);
                t.vibrato.depth = rounded(std::fabs(s.vibToPitch) * 0.64, 0, 255);
                // The sweep grows by the rate each tick (of 120 BPM) up to the depth x 256: this
                // rate brings it there when the bank's delay ends, where one that filled 65536
                // over the delay would give a shallow vibrato its whole depth at once.
                if (s.has(delayVibLFO))
                    t.vibrato.rate =
                        s.vibDelay > 0.0f
                            ? rounded(t.vibrato.depth * 256.0 * (2500.0 / 120.0) / s.vibDelay, 1, 255)
                            : 0;
            }

            const int slot = freeSlot(samples, nextSlot);
            if (slot < 0) return 4;
            stored[key] = slot;
            if (stereo) stored[sampleKey(s, partnerIndex, transposed, sound)] = slot;
            samples[slot] = t;
            number = slot + 1;
            nextSlot = slot + 1;
            if ((sound >= 0 || playedApart) && fresh->layers.size() < kMaxLayers) {
                fresh->layers.push_back(sound >= 0 ? soundOf(*scratchInstrument, {s}, true, true) : played);
                Layer& l = fresh->layers.back();
                l.sample = number;
                const double gain = playedGain(s.attenuation, loudest, t.globalVolume) * resonantGain(s);
                l.globalVolume = rounded(l.globalVolume * gain, 0, 1 << 20);
            }
        }
        mapZone(fresh->keyMap, fresh->extraRegions, s, number);
        scaleKeys(fresh->keyMap, s, root);
    }

    common.into(*fresh);
    fresh->keyMap.update();
    *this = *fresh;
    return 2;
}

} // namespace Qx
