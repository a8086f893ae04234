/*
 * Turns patches, controllers and global values into settings for voices, channel records and
 * shared effects, and mixes the result. Voices and records are built in raw bytes of one mapped
 * store when first reached, and are listed so that init and the destructor visit just those. At
 * each control frame a voice's patch values are copied, modulated and converted to coefficients.
 * processNote then takes the voice through its channel record, and postProcess runs the effects
 * over the shared buses and adds the main mix to the output. The units work from one Instance, so
 * init has to settle the rate before the rest.
 */
#include "dsp/synth.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace V2 {

namespace {

// The sample-and-hold start of voice v: fixed per voice, so that two inits render the same.
uint32_t holdSeed(uint32_t v)
{
    // Each step can be undone in 32 bits, since the multipliers are odd, so two different voices
    // never get the same seed.
    uint32_t x = v * 0x9E3779B9u + 0x632BE5ABu;
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    return x ^ (x >> 16);
}

} // namespace

// The checks come before the first member is written, so a refused rate leaves the previous values
// whole.
bool Instance::calcNewSampleRate(int rate)
{
    if (rate <= 0) return false;
    const double sr = rate;
    // Rounds to the nearest whole sample: 44100 gives 128, 48000 gives 139 (from 139.32), and 172
    // gives 0, which the next check refuses.
    const int SRcFrameSize = int(sr * 0.0029024943 + 0.5);
    // Below one sample per control frame the control loop would never advance.
    if (SRcFrameSize < 1 || SRcFrameSize > AudioBuffer::MaxSize()) return false;
    V2_ASSERT(SRcFrameSize <= AudioBuffer::MaxSize(), "calcNewSampleRate");
    sampleRate = float(sr);
    samplesPerMs = float(0.001 * sr);
    baseIncrement = float(561836654592.0 / sr);
    rateRatio = float(44100.0 / sr);
    boostCos = float(std::cos(942.47784 / sr));
    boostSin = float(std::sin(942.47784 / sr));
    dcCoefficient = float(1.0 - 126.0 / sr);
    frameSize = SRcFrameSize;
    frameReciprocal = 1.0f / float(SRcFrameSize);
    return true;
}

void Instance::clearBuffers()
{
    for (AudioBuffer* b : {&voiceBuffer, &voiceBuffer2, &reverbBus, &delayBus})
        b->reset();
    for (StereoBuffer* b : {&levelBuffer, &channelBuffer, &mainMix, &auxA, &auxB})
        b->reset();
}

Synth::Synth()
{
    // Zeroed pages from the system: only what is reached becomes resident.
    void* pages = mmap(nullptr, sizeof(Store), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    // Without parentheses after Store, the constructors of the members run but the raw arrays are
    // not zeroed again. Writing those zeros would touch every page and make it resident.
    store = new (pages) Store;
    Store& s = *store;
    // The units keep addresses inside this same store, so it has to stay where it was mapped.
    s.reverb.instance = &s.instance;
    s.delay.attach(s.delayLines[0], s.delayLines[1], kDelayLength);
    s.master.attach(s.masterLine, kMasterLookahead, s.masterRing, &s.instance);
}

Synth::~Synth()
{
    // The slots are plain bytes to ~Store, so the voices and records built in them must be
    // destroyed by hand, before the store. The memory came from mmap, so it goes back through
    // munmap and not delete.
    for (int i = 0; i < voiceCount; ++i)
        reinterpret_cast<Voice*>(store->voices[voiceList[i]])->~Voice();
    for (int i = 0; i < recordCount; ++i)
        reinterpret_cast<Channel*>(store->channels[recordList[i]])->~Channel();
    store->~Store();
    munmap(store, sizeof(Store));
}

Instance& Synth::instance()
{
    return store->instance;
}
Reverb& Synth::reverb()
{
    return store->reverb;
}
ModulatedDelay& Synth::delay()
{
    return store->delay;
}
Compressor& Synth::compressor()
{
    return store->master;
}

// v must lie in 0 to POLY - 1, as it is used unchecked. The first access after construction or
// init builds the voice and its parameters together and puts v on the list once, so the list never
// needs more than POLY entries. Later accesses only return the slot.
Voice& Synth::voice(int v)
{
    Voice* slot = std::launder(reinterpret_cast<Voice*>(store->voices[v]));
    if (!voiceUsed[v]) {
        new (store->voices[v]) Voice;
        slot = std::launder(reinterpret_cast<Voice*>(store->voices[v]));
        slot->reset(&store->instance, holdSeed(uint32_t(v)));
        new (store->params[v]) VoiceParams;
        voiceUsed[v] = 1;
        voiceList[voiceCount++] = uint16_t(v);
    }
    return *slot;
}

VoiceParams& Synth::voiceParams(int v)
{
    // Called for its side effect: the parameters do not exist until the voice has been set up.
    voice(v);
    return *std::launder(reinterpret_cast<VoiceParams*>(store->params[v]));
}

Channel& Synth::channel(int record)
{
    Channel* slot = std::launder(reinterpret_cast<Channel*>(store->channels[record]));
    if (!recordUsed[record]) {
        // The record's lines are zero: fresh pages, or cleared by the last init.
        new (store->channels[record]) Channel;
        slot = std::launder(reinterpret_cast<Channel*>(store->channels[record]));
        // attachSpeech may have run long before the record existed, so the pointer is fetched from
        // the table here.
        slot->speech = speechVoices[record];
        slot->attach(&store->instance, &store->lines[record]);
        recordUsed[record] = 1;
        recordList[recordCount++] = uint16_t(record);
    }
    return *slot;
}

// The pointer is remembered for records still to be built, and a record already built takes it at
// once. Before the first init there is no rate to pass on; init hands it over later. Null detaches
// the speech voice.
void Synth::attachSpeech(int record, Speech* speech)
{
    if (record < 0 || record >= POLY) return;
    speechVoices[record] = speech;
    if (recordUsed[record]) channel(record).speech = speech;
    if (speech && ready) speech->setSR(rate);
}

void Synth::init(const PatchBinary::Map* map, int sampleRate)
{
    Store& s = *store;
    Instance& in = s.instance;
    // With a rate of -1, the first init falls back to 44100, and one after a 48000 init stays at
    // 48000.
    if (!in.calcNewSampleRate(sampleRate)) {
        sampleRate = rate > 0 ? rate : 44100;
        in.calcNewSampleRate(sampleRate);
    }
    rate = sampleRate;
    for (Speech* speech : speechVoices)
        if (speech) speech->setSR(rate);

    if (map) {
        patchmap = map;
        for (int i = 0; i < kPrograms; ++i)
            patches[i] = map->patch(i);
    }

    for (VoiceMapEntry& e : voicemap)
        e = VoiceMapEntry{};
    // Voices reached since the last clear are built afresh when next reached.
    for (int i = 0; i < voiceCount; ++i) {
        const int v = voiceList[i];
        std::launder(reinterpret_cast<Voice*>(store->voices[v]))->~Voice();
        voiceUsed[v] = 0;
    }
    voiceCount = 0;

    // Program 255 fails hasProgram(), so the channel's patch is ignored until a program is chosen.
    // ctl[6] is controller 7, the volume.
    for (ChannelState& c : chanState) {
        c.program = 255;
        c.ctl[6] = 127;
    }
    for (int32_t& c : chainCountdown)
        c = 0;

    // So are the channel records, once their lines are clear again.
    for (int i = 0; i < recordCount; ++i) {
        const int r = recordList[i];
        Channel* c = std::launder(reinterpret_cast<Channel*>(store->channels[r]));
        // The lines lie outside the record and outlive it. They must be cleared before the
        // destructor runs, because channel() builds the next record on the assumption that they
        // are zero.
        c->reset();
        c->~Channel();
        recordUsed[r] = 0;
    }
    recordCount = 0;
    for (Speech* speech : speechVoices)
        if (speech) speech->init();

    clearGlobalEffects();
    s.master.reset();
    s.master.samplesPerMs = in.samplesPerMs;
    in.clearBuffers();
    ready = true;
}

// Also the way back after non-finite output in postProcess. It clears filter history but leaves
// lowCut and highCut, so those filters go on with the same settings.
void Synth::clearGlobalEffects()
{
    store->reverb.init(&store->instance);
    store->delay.clear();
    store->master.clear();
    for (int side = 0; side < 2; ++side)
        lowCutState[side] = highCutState[side] = dcX[side] = dcY[side] = 0.0f;
}

void Synth::setGlobals(const uint8_t* bytes)
{
    if (!ready || !bytes) return;
    for (int i = 0; i < kGlobals; ++i)
        globals[i] = float(bytes[i]);
    updateGlobals();
}

void Synth::updateGlobals()
{
    if (!ready) return;
    Store& s = *store;
    float G[kGlobals];
    for (int i = 0; i < kGlobals; ++i)
        G[i] = param(globals[i]);
    // The globals are laid out in runs: the reverb reads from 0, the delay from 4, the two cuts
    // are 11 and 12, and the compressor reads from 13.
    s.reverb.set(G);
    s.delay.set(G + 4, s.instance.rateRatio);
    s.master.set(G + 13);
    // Squaring gives finer steps at the low end: 0 gives about 0.00006, 63 gives 0.25 and 127
    // gives exactly 1. postProcess relies on that exact 1 to bypass the high cut.
    lowCut = ((G[11] + 1.0f) / 128.0f) * ((G[11] + 1.0f) / 128.0f);
    highCut = ((G[12] + 1.0f) / 128.0f) * ((G[12] + 1.0f) / 128.0f);
}

// Sources are 0 velocity, 1 to 7 controllers, 8 and 9 envelopes, 10 and 11 LFOs, and anything
// above is the note, centred so that note 48 gives 0 and note 60 gives 24. A voice index out of
// range reads voice 0.
float Synth::modSource(int source, int v, int chan)
{
    if (v < 0 || v >= POLY) v = 0;
    Voice& vc = voice(v);
    if (source == 0) return vc.velocity;
    if (source <= 7) return chan >= 0 && chan < CHANS ? float(chanState[chan].ctl[source - 1]) : 0.0f;
    if (source <= 9) return vc.env[source - 8].output;
    if (source <= 11) return vc.lfo[source - 10].output;
    return 2.0f * vc.note - 96.0f;
}

void Synth::applyModulations(const Patch& patch, int first, int last, float* values, int source, int chan)
{
    const int count = std::clamp<int>(patch.count, 0, kModulations);
    for (int i = 0; i < count; ++i) {
        const Modulation& m = patch.modulations[i];
        if (m.destination < first || m.destination > last) continue;
        // An amount of 64 is neutral, 0 is -1 and 96 is 0.5, so 96 with a velocity of 100 adds 50.
        // Modulations with the same destination build on each other in list order, each sum
        // passing through param.
        const float amount = float(m.amount) / 64.0f - 1.0f;
        float& target = values[m.destination - first];
        target = param(modSource(m.source, source, chan) * amount + target);
    }
}

void Synth::storeVoiceValues(int vind)
{
    V2_ASSERT(vind >= 0 && vind < POLY, "storeVoiceValues");
    const int v = vind;
    Voice& vc = voice(v);
    const int chan = voicemap[v].channel;
    if (chan < 0 || chan >= CHANS || !chanState[chan].hasProgram()) return;
    const Patch& patch = patches[chanState[chan].program];
    VoiceParams& params = voiceParams(v);
    // Starting from the patch each time keeps modulation from piling up from one control frame to
    // the next.
    std::copy(patch.params, patch.params + kVoiceParams, params.values);
    applyModulations(patch, 0, kVoiceParams - 1, params.values, v, chan);
    vc.set(params);
}

void Synth::storeChanValues(int chan, int record, int source)
{
    V2_ASSERT(chan >= 0 && chan < CHANS, "storeChanValues");
    if (!chanState[chan].hasProgram() || record < 0 || record >= POLY) return;
    const Patch& patch = patches[chanState[chan].program];
    // Voices that share a channel write this same entry in turn, so it holds the values of the
    // last one stored.
    ChannelParams& values = chanValues[chan];
    std::copy(patch.params + kVoiceParams, patch.params + kPatchParams, values.values);
    applyModulations(patch, kVoiceParams, kPatchParams - 1, values.values, source, chan);
    channel(record).set(values);
}

bool Synth::runVoice(int v, float* out, int n)
{
    // A plain function pointer cannot capture, so the synth and voice index travel through the
    // context pointer. The struct lives on this stack frame, which outlasts the run.
    struct Frame
    {
        Synth* synth;
        int voice;
    } frame{this, v};
    return voice(v).run(
        out, n,
        [](void* f) {
            const Frame& at = *static_cast<const Frame*>(f);
            at.synth->storeVoiceValues(at.voice);
        },
        &frame);
}

bool Synth::processNote(int v, float* const* out, int n)
{
    updateGlobals();
    Instance& in = store->instance;
    n = std::clamp(n, 0, kMaxFrames);
    in.mainMix.clear(n);
    in.reverbBus.clear(n);
    in.delayBus.clear(n);
    in.auxA.clear(n);
    in.auxB.clear(n);
    Voice& vc = voice(v);
    runVoice(v, out[0], n);

    VoiceMapEntry& entry = voicemap[v];
    // Without a channel there is no chain to run, so the gate alone decides how long the voice
    // keeps its entry.
    if (entry.channel < 0) {
        entry.level = 0.0f;
        if (vc.gate) return true;
        entry = VoiceMapEntry{};
        return false;
    }
    storeChanValues(entry.channel, v, v);
    entry.level = channel(v).processStereo(n);
    // A released voice sounds on until its own output falls below -96 dBFS.
    if (vc.gate || entry.level >= kSilence || vc.peak >= kVoiceSilence) return true;
    entry.channel = -1;
    entry.count = 0;
    return false;
}

// The effects run over the whole block, while the cut filters and the output cover only n: with
// 100 frames and a limit of 40, 40 are added to out.
float Synth::postProcess(float* const* out, int frames, int limit)
{
    Store& s = *store;
    Instance& in = s.instance;
    int n = frames;
    if (limit > 0 && limit < n) n = limit;
    n = std::clamp(n, 0, kMaxFrames);
    StereoBuffer& main = in.mainMix;
    // The global effects run over this block: a count left from an earlier block would run
    // them too far or not far enough.
    main.setCount(frames);
    const int count = main.count;

    if (s.reverb.instance) s.reverb.render(in.reverbBus.data, main, count);
    s.delay.renderSend(in.delayBus.data, main, count);
    for (int side = 0; side < 2; ++side)
        blockDC(main.samples() + side, count, 2, in.dcCoefficient, dcX[side], dcY[side]);
    if (n >= 1) {
        main.mark(n);
        for (int side = 0; side < 2; ++side) {
            float* x = main.samples() + side;
            float& lc = lowCutState[side];
            float& hc = highCutState[side];
            for (int i = 0; i < n; ++i) {
                // lc follows the slow part of the signal and is subtracted. With lowCut 0.25 and a
                // steady input of 1, the output starts 1, 0.75, 0.5625.
                const float hp = x[2 * i] - lc;
                lc += hp * lowCut;
                if (highCut == 1.0f) {
                    x[2 * i] = hp;
                } else {
                    hc += (hp - hc) * highCut;
                    x[2 * i] = hc;
                }
            }
            flush(lc);
            flush(hc);
        }
    }
    s.master.render(main);
    if (!finiteBlock(main.samples(), 2 * std::max(count, n))) {
        // Non-finite values would stay in the lines and states for good.
        clearGlobalEffects();
        std::memset(main.samples(), 0, sizeof(SampleFrame) * size_t(std::max(count, n)));
    }
    float peak = 0.0f;
    if (n >= 1) {
        for (int side = 0; side < 2; ++side) {
            float* o = out[side];
            // A missing output channel is skipped and does not count towards the peak.
            if (!o) continue;
            const float* x = main.samples() + side;
            for (int i = 0; i < n; ++i) {
                const float v = x[2 * i];
                peak = std::max(peak, std::fabs(v));
                o[i] += std::fabs(v) < 1e-30f ? 0.0f : v;
            }
        }
    }
    main.clear(n);
    in.reverbBus.clear(n);
    in.delayBus.clear(n);
    in.auxA.clear(n);
    in.auxB.clear(n);
    return peak;
}

} // namespace V2
