/*
 * Manages the life of the one shared object and connects the lower layers to it. bind() installs
 * callbacks, chooses or builds the object and points the static bus descriptors at it; release()
 * undoes this when the last reference goes. Both hold the same mutex. The attach functions record
 * the current engine, and the display functions pass activity levels from the render thread to the
 * readers.
 */
#include "engine/Global.h"

#include "base/SharedObject.h"
#include "engine/Pelorn.h"
#include "engine/PelornMIDI.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace Qx {

Global* _global = nullptr;

Global::Global() : graphs(kGraphs)
{
    ZeroPages::expectZero(referencedMask, sizeof referencedMask);
    ZeroPages::expectZero(busBuffers, sizeof busBuffers);
    for (int i = 0; i < kChannels - 1; ++i)
        channels[i].clear(i);
    formula.init();
    parserProfile = &profile.parser;
    formula.profile = parserProfile;
    if (!hasPools())
        log.notify("ERROR: Not enough memory for the voice pools - playback disabled.", Listener::Message,
                   0.0f);
}

Global::~Global() = default;

void Global::notify(std::string text, Type type, float value)
{
    log.notify(std::move(text), type, value);
}

void Global::notify(const char* text, Type type, float value)
{
    log.notify(text, type, value);
}

// The rate of the engine that rendered last; 0 when none.
static float engineSampleRate()
{
    // Each link can be null, for instance before the first attach(). The rate is looked up at
    // every call, so it follows the engine attached last.
    const Pelorn* engine = _global && _global->midi ? _global->midi->engine : nullptr;
    return engine ? engine->sampleRate : 0.0f;
}

void Global::bindBuses()
{
    // Two channels from index 1 cover buffers 1 and 2; the next pairs start at 3 and 5.
    DistortionS::_bus = Buffers{kFrames, 2, &busBuffers[1]};
    DelayS::_bus = Buffers{kFrames, 2, &busBuffers[3]};
    ReverbS::_bus = Buffers{kFrames, 2, &busBuffers[5]};
    ReverbS::reverbs = &reverbs[0];
    SendEffect::profile = &profile.playbacks.channels.effects;
    InsertEffect::engineRate = &engineSampleRate;
}

// What the floors below the engine ask of the shared object.
static const IPlugin* attachedPlugin()
{
    return _global ? _global->plugin : nullptr;
}

static double registeredSongVersion()
{
    return _global && _global->song ? _global->song->songVersion : 0.0;
}

static int channelInstrument(int channel)
{
    // The bound is 64 although there are 65 records: the last one is no numbered channel.
    return _global && channel >= 0 && channel < 64 ? _global->channels[channel].instrument : 0;
}

static V2::Patch* synthPatches()
{
    PelornV2* synth = _global ? _global->formula.synth : nullptr;
    return synth ? synth->synth.patches : nullptr;
}

static Listener* sharedLog()
{
    return _global ? &_global->log : nullptr;
}

namespace {

// Hosts create and destroy plug-in instances on several threads at once; binding is rare and
// never on the render thread.
std::mutex& bindingMutex()
{
    // A local static is built on first use, and the language makes that safe when several threads
    // arrive together.
    static std::mutex m;
    return m;
}

} // namespace

Global* Global::bind(Global* const* reference, bool create)
{
    std::lock_guard<std::mutex> hold(bindingMutex());
    SharedObject::install(
        {&attachedPlugin, &registeredSongVersion, &channelInstrument, &synthPatches, &sharedLog});
    // The variable is read under the lock, so a release() on another thread has either not begun
    // or has already set it to null.
    _global = reference ? *reference : nullptr;
    if (create) {
        // A new object starts with references at 1, so only the reuse path counts up. An object at
        // 0 is not revived.
        if (_global && _global->references != 0)
            ++_global->references;
        else
            _global = new Global;
    }
    if (_global) _global->bindBuses();
    return _global;
}

void Global::release(Global** reference)
{
    std::lock_guard<std::mutex> hold(bindingMutex());
    Global* g = _global;
    // With two holders the first release goes from 2 to 1 and returns here, leaving the caller's
    // variable as it is; the second reaches 0 and goes on.
    if (!g || --g->references > 0) return;
    // Cleared before the delete, so the installed callbacks answer null or 0 while the destructor
    // runs instead of reaching into a dying object.
    _global = nullptr;
    // The reverb pointer tells whose buses are bound; descriptors that point at another object are
    // left alone.
    if (ReverbS::reverbs == &g->reverbs[0]) {
        // No descriptor may name the buses of an object that is gone.
        DistortionS::_bus = DelayS::_bus = ReverbS::_bus = Buffers{};
        ReverbS::reverbs = nullptr;
        SendEffect::profile = nullptr;
    }
    delete g;
    if (reference) *reference = nullptr;
}

PelornModule* Global::attach(IPlugin* p, PelornModule* s, MIDI::IO* m)
{
    plugin = p;
    song = s;
    midi = m;
    return song;
}

void Global::attachSound(Pelorn* engine)
{
    formula.engine = engine;
    formula.synth = engine ? &engine->midi.synth : nullptr;
    formula.guitars = engine ? engine->midi.guitars : nullptr;
}

PelornModule* Global::attach(Pelorn* engine)
{
    attachSound(engine);
    if (!engine) return attach(nullptr, nullptr, nullptr);
    return attach(engine->plugin, &engine->song, &engine->midi);
}

namespace {
void raise(int32_t& slot, int32_t level)
{
    // An atomic view over a plain integer lets the tables stay ordinary memory, which
    // clearForStart() can clear as one byte range.
    std::atomic_ref<int32_t> a(slot);
    int32_t seen = a.load(std::memory_order_relaxed);
    // Only the render thread raises and only a start or stop clears, so no retry loop is needed
    // beyond a lost race with a clear, which shows one stale frame at most.
    if (level > seen) a.store(level, std::memory_order_relaxed);
}

int32_t read(const int32_t& slot)
{
    // atomic_ref is made here over a non-const integer, hence the cast; the slot is only loaded.
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(slot)).load(std::memory_order_relaxed);
}
} // namespace

void Global::Display::raiseLevels(int instrument, int sample, int level)
{
    // A level of 90 is stored as 64, and a negative one becomes 0, which can raise nothing.
    level = std::clamp(level, 0, 64);
    if (instrument >= 1 && instrument <= kLevelInstruments) raise(instrumentLevels[instrument - 1], level);
    if (sample >= 1 && sample <= kLevelSamples) raise(sampleLevels[sample - 1], level);
}

int32_t Global::Display::instrumentLevel(int instrument) const
{
    return instrument >= 1 && instrument <= kLevelInstruments ? read(instrumentLevels[instrument - 1]) : 0;
}

int32_t Global::Display::sampleLevel(int sample) const
{
    return sample >= 1 && sample <= kLevelSamples ? read(sampleLevels[sample - 1]) : 0;
}

} // namespace Qx
