/*
 * Keeps a fixed set of playback contexts, each with its own position, tempo and a list of voices
 * per channel, and mixes them into one output. The set is built first, then initialised, which
 * equips context 0; the others wait idle until a channel range is assigned to them. An owner table
 * records which context holds which song channel, and a state of idle, playing or stopping decides
 * whether a context is rendered. In each block the contexts write their voices into buffer pairs
 * shared per channel, then context 0's channel runtimes process each sum before it reaches the
 * output. Runtimes live in one zeroed block, so they must be destroyed before that block is
 * released.
 */
#include "engine/PelornContext.h"

#include "base/ZeroPages.h"
#include "dsp/Sends.h"
#include "dsp/Silence.h"
#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "engine/PelornOutput.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"
#include "model/PelornModule.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace Qx {

namespace {
constexpr int kAudition = 64;     // the audition channel
constexpr int kSongChannels = 64; // channels a range and the owner table cover
// Room for one runtime per channel of every context in a single block; the slot for channel c of
// context i is i * kChannels + c.
constexpr std::size_t kRoom =
    std::size_t(PelornPlaybacks::kContexts) * PelornPlaybacks::kChannels * sizeof(ChannelX);

// The channels a range covers inside [0, limit); empty when the first is above the last.
struct Span
{
    // Both ends are inclusive, so loops run while c <= last.
    int first, last;
};
Span span(const Range& range, int limit)
{
    // Only the upper end is clipped: a last channel of 200 with limit 64 becomes 63. A first
    // channel of 70 then gives 70 to 63, and the callers' loops do not run.
    return {range.firstChannel, std::min<int>(range.lastChannel, limit - 1)};
}

// Sets the cut bit on every frame of the voice's chain that still sounds.
void markFramesCut(Note& voice)
{
    // A frame whose flags are 0 must stay at 0, because the added bit would make a finished frame
    // look as if it still sounded.
    for (Note::Frame* f = voice.frames; f; f = f->next)
        if (f->flags) f->flags |= kNoteReleased;
}

// Every frame of the chain takes the voice's flags.
void copyFlagsToFrames(Note& voice)
{
    for (Note::Frame* f = voice.frames; f; f = f->next)
        f->flags = voice.frame.flags;
}

// A null instrument, or one on the internal port, does not count as routed outside.
bool routedOutside(const PelornInstrument* instrument)
{
    return instrument && instrument->midiOut && instrument->midiPortIndex != MIDI::IO::kInternal;
}

// The callback must not erase the group it is called for, since the walk reads the group's next
// pointer afterwards.
template <class F> void forEachVoiceOf(PelornNotesX& container, F&& f)
{
    for (NoteGroup* g = container.list.head; g; g = g->next)
        for (Note* voice : g->notes) {
            // The notes of a group are packed from the front, so the first null ends it.
            if (!voice) break;
            f(*voice);
        }
}
} // namespace

// ---- timing ----

void PelornPlaybackInfo::computeTiming(int rowsPerBeat, float rate, bool trackerSpeed, bool wholeFrameTicks)
{
    // At tempo 120, 4 rows per beat and 48000 Hz this gives 480 / 2880000, or one row every 6000
    // samples. A negative tempo gives a negative step.
    const double t = tempo.tempo;
    const double s = speed;
    const bool rateUsable = rate > 0.0f && std::isfinite(rate);
    const bool beatUsable = rowsPerBeat > 0 && std::isfinite(t);
    // Rows per sample: without a rate (the host has not set one yet) the context stands still.
    rowsPerSample = rateUsable && beatUsable ? t * rowsPerBeat / (60.0 * double(rate)) : 0.0;
    // Speed 6 is the neutral value: speed 3 doubles the row rate and speed 12 halves it. A speed
    // of 0, below 0 or NaN stops the rows.
    if (trackerSpeed) rowsPerSample = s > 0.0 ? rowsPerSample * 6.0 / s : 0.0;
    if (trackerSpeed && wholeFrameTicks && rowsPerSample > 0.0) {
        // The trackers' mixers count a tick in whole frames of their output.
        const double frames = std::floor(1.0 / (rowsPerSample * s) + 1e-6);
        // At tempo 130, 4 rows per beat, speed 6 and 44100 Hz a tick is 848.08 frames. It becomes
        // 848, so a row takes 5088 frames. The small addend before the floor keeps an exact count
        // such as 882 from dropping to 881 through rounding error.
        if (frames >= 1.0) rowsPerSample = 1.0 / (frames * s);
    }
    // A tick has no length at tempo 0 or speed 0: the last usable one is kept.
    if (beatUsable && t != 0.0 && s > 0.0 && std::isfinite(s))
        msPerTick = 60000.0 / (s * std::fabs(t) * rowsPerBeat);
    // Tempo 120, 4 rows per beat and speed 6 make a tick of 20.83 ms, which is 1000 samples at
    // 48000 Hz. Tick lengths stay positive at a negative tempo because its absolute value is used.
    samplesPerTick = rateUsable ? msPerTick * 0.001 * double(rate) : 0.0;
}

PelornPlaybackInfo::PelornPlaybackInfo(const Pelorn* engine, int index) : engine(engine), index(index) {}

// ---- one context ----

PelornPlayback::PelornPlayback(const Pelorn* engine, int index, Buffers* buffers)
    : PelornPlaybackInfo(engine, index), buffers(buffers)
{
    // The main context auditions and an offline render plays samples through it; any other
    // context is given one by its first audition.
    if (index <= 0) instrument = std::make_unique<PelornInstrument>();
    // All channels of all contexts in a set share the scratch space of the set's buffers; a
    // context made without buffers has none.
    for (PelornNotesX& container : notes)
        container.list.scratch = buffers ? buffers->scratch : nullptr;
}

PelornPlayback::~PelornPlayback()
{
    instrument.reset();
    for (int c = kChannels - 1; c >= 0; --c)
        while (notes[c].list.head)
            notes[c].list.erase(notes[c].list.head);
}

// Visits every channel's list, the audition channel included, whatever range the context covers.
template <class F> void PelornPlayback::forEachVoice(F&& f)
{
    for (PelornNotesX& container : notes)
        forEachVoiceOf(container, f);
}

PelornModule* PelornPlayback::getModule() const
{
    // A module set on the context wins over the engine's song; with neither an engine nor a module
    // the result is null.
    if (module) return module;
    return engine ? const_cast<PelornModule*>(&engine->song) : nullptr;
}

// Must run after a change of tempo, speed, sample rate or the song's timing fields, since the
// derived values are stored rather than worked out on use. Without a song it assumes 4 rows per
// beat; without an engine the rate is 0 and the rows stand still.
void PelornPlayback::update()
{
    const PelornModule* song = getModule();
    computeTiming(song ? song->rowsPerQuarter : 4, engine ? engine->sampleRate : 0.0f,
                  song && song->trackerSpeed == 1, song && song->ticksInFrames);
}

void PelornPlayback::setTempo(const Tempo& entry)
{
    const PelornModule* song = getModule();
    // A start of -1.0 marks an entry that takes the song's tempo instead of its own.
    double source = entry.start == -1.0 && song ? song->tempo : entry.tempo;
    // A tempo that is not finite leaves the current one in place, yet the entry's extra and slide
    // values are still taken over below.
    if (std::isfinite(source)) {
        source = std::clamp(source, -kMaxTempo, kMaxTempo);
        if (source != tempo.tempo) {
            tempo.tempo = source;
            update();
        }
    }
    tempo.extra = entry.extra;
    tempo.slide = entry.slide;
}

bool PelornPlayback::isActive() const
{
    // A context that is stopping does not count as active, even while its voices ring out.
    if (state != Playing || !_global) return false;
    const Span s = span(range, kChannels);
    for (int c = s.first; c <= s.last; ++c)
        if (_global->channels[c].state != 0) return true;
    return false;
}

void PelornPlayback::stopAll()
{
    for (PelornNotesX& container : notes)
        forEachVoiceOf(container, [&](Note& voice) {
            voice.cut(false);
            // A voice's own effects come before the channel's runtime; with neither, MIDI
            // processing is skipped.
            if (ChannelX* runtime = voice.effects ? voice.effects : container.runtime)
                voice.processMIDI(*runtime, 0);
            markFramesCut(voice);
        });
}

void PelornPlayback::resetAudio()
{
    forEachVoice([](Note& voice) { voice.frame.start = 0; });
}

void PelornPlayback::stopPattern(int pattern)
{
    for (PelornNotesX& container : notes)
        forEachVoiceOf(container, [&](Note& voice) {
            if (voice.patternIndex != pattern) return;
            // The voice is detached from its pattern before the release, so a second call for the
            // same pattern passes it by.
            voice.patternIndex = Note::kNoPattern;
            voice.processRelease();
            if (ChannelX* runtime = voice.effects ? voice.effects : container.runtime)
                voice.processMIDI(*runtime, 0);
            markFramesCut(voice);
        });
}

void PelornPlayback::stopNotes(MIDI::IO*)
{
    forEachVoice([](Note& voice) {
        // Clears only the voice's own flags, without a release or any MIDI processing, and does so
        // for every outside port whichever device is passed.
        if (routedOutside(voice.instrument)) voice.frame.flags = 0;
    });
}

void PelornPlayback::resetNotes()
{
    for (PelornNotesX& container : notes)
        container.reset();
}

void PelornPlayback::resetFrames()
{
    forEachVoice([](Note& voice) {
        if (voice.frames) voice.clearFrames();
    });
}

void PelornPlayback::stopNotes(int channel, int instrumentNumber, int pitch)
{
    if (channel < 0 || channel >= kChannels) return;
    PelornNotesX& container = notes[channel];
    // On the audition channel instrument number 0 matches every voice; on the other channels it
    // matches only voices that carry the number 0.
    const bool anyInstrument = channel == kAudition && instrumentNumber == 0;
    forEachVoiceOf(container, [&](Note& voice) {
        // A voice without a pitch compares as -1, so passing pitch -1 stops exactly those voices.
        const int voicePitch = voice.hasPitch() ? voice.pitch : -1;
        if (voicePitch != pitch || (!anyInstrument && voice.instrumentNumber != instrumentNumber)) return;
        PelornInstrument* owner = voice.instrument;
        if (!owner) return;
        // The release action must be set before the release is processed, and the flags are copied
        // to the chain afterwards so that its frames get the state the release left.
        voice.releaseAction = owner->newNoteAction;
        voice.processRelease();
        copyFlagsToFrames(voice);
        if (routedOutside(owner))
            if (ChannelX* runtime = container.runtime) voice.processMIDI(*runtime, 0);
    });
}

void PelornPlayback::off(int channel)
{
    if (channel < 0 || channel >= kChannels) return;
    forEachVoiceOf(notes[channel], [](Note& voice) {
        // Four bytes cover the three signs and the terminating zero.
        std::memcpy(voice.pitchText, "===", 4);
        voice.off(false);
    });
}

float PelornPlayback::sampleIncrement(int pitch, const PelornSample* sample)
{
    if (!_global) return 1.0f;
    // The tables hold 256 increments; a pitch outside them takes the nearest.
    auto entry = [](int p) { return std::clamp(p, -60, PitchTuning::kIncrements - 61) + 60; };
    // Pitch -60 maps to entry 0, pitch 0 to entry 60 and pitch 195 to entry 255.
    const float a = _global->tuning[0].increment[entry(pitch)];
    if (!sample || sample->data.speed == 0) return a;
    const float b = _global->tuning[1].increment[entry(sample->data.pitch)];
    const double r = _global->tuning[1].rate;
    // The played pitch's increment is scaled by the sample's speed over its base pitch's increment
    // times the tuning rate. With equal increments, a speed of 22050 and a rate of 44100 give 0.5.
    // A base increment or rate that is not positive falls back to the plain table value.
    return b > 0.0f && r > 0.0 ? float(a * sample->data.speed / (b * r)) : a;
}

void PelornPlayback::playSample(int pitch, PelornSample* sample)
{
    if (!_global) return;
    // The instrument stays with the context for later auditions, and the voice keeps only a plain
    // pointer to it.
    if (!instrument) instrument = std::make_unique<PelornInstrument>();
    NoteGroup local;
    Note* voice = _global->notePool.allocate();
    // No voice free: the audition is dropped.
    if (!voice) return;
    local.notes[0] = voice;

    ChannelX* runtime = notes[kAudition].runtime;
    voice->playback = this;
    voice->effects = runtime;
    voice->channelRecord = runtime ? runtime->record : nullptr;
    voice->instrument = instrument.get();
    voice->layer = -1;
    voice->sample = sample;
    voice->instrumentNumber = 0;
    // A negative pitch means no pitch; others wrap into 0 to 127, so 130 is stored as 2. The
    // increment below is worked out from the pitch as passed, before wrapping.
    voice->pitch = pitch < 0 ? Note::kNoPitch : uint16_t(pitch & 127);

    voice->increment = sampleIncrement(pitch, sample);

    voice->releaseAction = 0;
    // Without a sample the voice gets the full volume of 64.
    voice->volume = sample ? uint16_t(std::clamp(sample->defaultVolume, 0, 64)) : 64;
    voice->panning =
        sample && sample->defaultPanning != -1 ? uint16_t(std::clamp(sample->defaultPanning, 0, 64)) : 32;
    // The fields above are filled in before the voice is prepared, and the flags are written after
    // it so that they are the last word on whether it sounds.
    voice->prepare();
    // A missing or empty sample leaves the flags at 0, so its voice is inserted but does not start
    // sounding.
    voice->frame.flags = sample && sample->data.length >= 1 ? uint8_t(kNoteOn | kNoteAudio) : 0;
    copyFlagsToFrames(*voice);

    notes[kAudition].list.insert(notes[kAudition].list.head, local);
    local.deinit();
}

int PelornPlayback::processAudio(Buffers& shared, int channels, int frames)
{
    int total = 0;
    // No more than one buffer's worth of frames is rendered per call; a longer request is cut to
    // that.
    frames = std::clamp(frames, 0, Buffer::kSamples);
    channels = std::clamp(channels, 0, 2);
    const Span s = span(range, kChannels);
    const auto render = [&](int c) {
        Qx::Buffers view{uint32_t(frames), uint32_t(channels), shared.pair(c)};
        const int n = notes[c].processAudio(view);
        // The voice counts add up across contexts that share a channel, so the set must zero them
        // before the first context of a block.
        shared.voices[c] += n;
        total += n;
    };
    for (int c = s.first; c <= s.last; ++c)
        render(c);
    // The audition channel lies past every layer's channels; context 0 plays its notes.
    if (index == 0 && s.last < kChannels - 1) render(kChannels - 1);
    return total;
}

int PelornPlayback::getMIDIDevice(int channel)
{
    if (channel < 0 || channel >= kChannels) return 0;
    const NoteGroup* head = notes[channel].list.head;
    // Only the first voice of the first group is asked; a channel without one reports device 0.
    return head && head->notes[0] ? head->notes[0]->midi.device : 0;
}

// ---- the set ----

PelornPlaybacks::PelornPlaybacks() = default;

PelornPlaybacks::~PelornPlaybacks()
{
    destroy();
}

void PelornPlaybacks::build(const Pelorn* host)
{
    engine = host;
    // The block and the contexts are created only where absent, so a second call keeps what
    // exists.
    if (!room) room = ZeroPages::allocate(kRoom);
    for (int i = 0; i < kContexts; ++i)
        if (!contexts[i]) contexts[i] = new PelornPlayback(host, i, &buffers);
}

void PelornPlaybacks::destroy()
{
    for (PelornPlayback*& context : contexts) {
        // Each runtime must go before its context is deleted, while the container still points to
        // it, and before the block that may hold it is released.
        if (context)
            for (PelornNotesX& container : context->notes)
                dropRuntime(container);
        delete context;
        context = nullptr;
    }
    equipped = 0;
    ZeroPages::release(room, kRoom);
    room = nullptr;
}

void PelornPlaybacks::dropRuntime(PelornNotesX& container)
{
    ChannelX* runtime = container.runtime;
    // The container lets go of the pointer first, so a second call finds null and does nothing.
    container.runtime = nullptr;
    if (!runtime) return;
    const auto* first = static_cast<const ChannelX*>(room);
    // A runtime built inside the block only has its destructor run, since its memory belongs to
    // the block; one from elsewhere is deleted as usual.
    if (room && runtime >= first && runtime < first + kContexts * kChannels)
        runtime->~ChannelX();
    else
        delete runtime;
}

const ChannelX* PelornPlaybacks::runtimeRoom(int index) const
{
    if (!room || index < 0 || index >= kContexts) return nullptr;
    return static_cast<const ChannelX*>(room) + std::size_t(index) * kChannels;
}

void PelornPlaybacks::equip(int index)
{
    if (index < 0 || index >= kContexts || !contexts[index] || !room || !_global) return;
    // A context whose bit is set is complete and returns at once, which makes repeated calls
    // cheap.
    if (isEquipped(index)) return;
    PelornPlayback& context = *contexts[index];
    auto* runtimes = const_cast<ChannelX*>(runtimeRoom(index));
    bool complete = true;
    for (int c = 0; c < kChannels; ++c) {
        PelornNotesX& container = context.notes[c];
        if (!container.runtime) {
            container.runtime = ::new (static_cast<void*>(runtimes + c)) ChannelX(_global->channels[c]);
            // A new runtime copies the stored reverb state, because a reverb change reaches only
            // the runtimes that exist at that moment.
            container.runtime->effects[0].reverb.on = reverbOn;
            container.runtime->effects[0].reverb.target = reverbLevel;
        }
        if (!container.list.head) {
            NoteGroup prototype;
            // Without a free voice the channel has an empty list until the next call.
            if (Note* voice = _global->notePool.allocate()) {
                voice->playback = &context;
                prototype.notes[0] = voice;
                container.init(c, prototype, &context);
                prototype.deinit();
            }
            // One channel left without a list keeps the context's bit clear, so the next call
            // comes back and fills in only what is absent.
            complete = complete && container.list.head;
        }
    }
    if (complete) equipped |= uint64_t(1) << index;
}

void PelornPlaybacks::refreshActive()
{
    active = 0;
    for (int i = 0; i < kContexts; ++i)
        if (contexts[i] && contexts[i]->state != PelornPlaybackInfo::Idle) markActive(i);
}

int PelornPlaybacks::indexOf(const PelornPlayback* context) const
{
    if (!context) return -1;
    // Compares addresses without reading through the pointer, so one that is not in the set simply
    // gives -1.
    for (int i = 0; i < kContexts; ++i)
        if (contexts[i] == context) return i;
    return -1;
}

void PelornPlaybacks::init(Pelorn* host)
{
    engine = host;
    const double speed = double(host->preferences.defaultResolution);
    double tempo = host->preferences.defaultTempo;
    // A tempo preference that is not finite becomes 120, since clamping would not remove a NaN.
    tempo = std::isfinite(tempo)
                ? std::clamp(tempo, -PelornPlaybackInfo::kMaxTempo, PelornPlaybackInfo::kMaxTempo)
                : 120.0;
    for (PelornPlayback* context : contexts) {
        if (!context) continue;
        if (context->speed != speed) {
            context->speed = speed;
            context->update();
        }
        if (context->tempo.tempo != tempo) {
            context->tempo.tempo = tempo;
            context->update();
        }
    }
    // The others are equipped as they first start.
    equip(0);
    if (contexts[0]) contexts[0]->range = Range{0, 0, 63, 255, 0, 0, 0, 0};
    // Zero is context 0's index, so every song channel starts out owned by it.
    std::fill(std::begin(owner), std::end(owner), uint8_t(0));
    for (PelornPlayback* context : contexts) {
        if (!context) continue;
        if (ChannelX* runtime = context->notes[0].runtime) runtime->loops = 0;
        context->state = context->index == 0 ? PelornPlaybackInfo::Playing : PelornPlaybackInfo::Idle;
    }
    // The mask is rebuilt from the states, so it has to follow the loop that sets them.
    refreshActive();
}

void PelornPlaybacks::freeChannels(const PelornPlayback& context)
{
    const Span s = span(context.range, kSongChannels);
    // Only entries that still name this context are freed; a channel since handed to another
    // context keeps its new owner.
    for (int c = s.first; c <= s.last; ++c)
        if (owner[c] == context.index) owner[c] = kNoOwner;
}

// Leaves the range alone, because the callers free the channels next and need it for that. Voices
// are not touched either.
void PelornPlaybacks::idleReset(PelornPlayback& context)
{
    context.pattern = nullptr;
    context.row = 0;
    context.position = 0.0;
    context.tickPosition = 0.0;
    context.slot = context.tick = context.jumpRow = context.jumpPattern = -1;
    context.state = PelornPlaybackInfo::Idle;
    for (PelornPlaybackInfo::Loop& loop : context.loops)
        loop = {};
}

PelornPlayback* PelornPlaybacks::assign(const Range& range)
{
    PelornPlayback* chosen = nullptr;
    // A context already in use for the same layer is taken first, so a layer restarts in place.
    // After it come context 0 if idle, the first other idle one, and the first that is stopping.
    for (PelornPlayback* context : contexts)
        if (context && context->state != PelornPlaybackInfo::Idle && context->range.sameLayer(range)) {
            chosen = context;
            break;
        }
    if (!chosen && contexts[0] && contexts[0]->state == PelornPlaybackInfo::Idle) {
        chosen = contexts[0];
        // Must come before the new range is stored, since it reads the old range to find which
        // channels to free.
        freeChannels(*chosen);
    }
    for (int i = 1; !chosen && i < kContexts; ++i)
        if (contexts[i] && contexts[i]->state == PelornPlaybackInfo::Idle) chosen = contexts[i];
    for (int i = 0; !chosen && i < kContexts; ++i)
        if (contexts[i] && contexts[i]->state == PelornPlaybackInfo::Stopping) {
            chosen = contexts[i];
            freeChannels(*chosen);
        }
    // Null means that every context is playing and none of them has this layer.
    if (!chosen) return nullptr;
    chosen->state = PelornPlaybackInfo::Playing;
    markActive(indexOf(chosen));
    chosen->range = range;
    const Span s = span(range, kSongChannels);
    for (int c = s.first; c <= s.last; ++c)
        owner[c] = uint8_t(chosen->index);
    return chosen;
}

void PelornPlaybacks::stop(PelornPlayback* context)
{
    // The lookup comes first so that an unknown or null pointer is never read. A context that is
    // already stopping is left to finish.
    if (indexOf(context) < 0 || context->state != PelornPlaybackInfo::Playing) return;
    // A context with nothing left sounding goes idle at once; otherwise its voices ring out
    // and the scheduler resets it once none of its channels has a voice to prepare.
    bool sounding = false;
    const Span s = span(context->range, kChannels);
    for (int c = s.first; c <= s.last && !sounding; ++c) {
        PelornNotesX& container = context->notes[c];
        // A count of active voices is enough by itself; the walk below also finds voices whose
        // flags are set while the count is 0.
        if (container.active > 0) sounding = true;
        forEachVoiceOf(container, [&](Note& voice) { sounding = sounding || voice.frame.flags != 0; });
    }
    if (sounding) {
        context->state = PelornPlaybackInfo::Stopping;
        return;
    }
    idleReset(*context);
    freeChannels(*context);
}

void PelornPlaybacks::stopAll()
{
    for (PelornPlayback* context : contexts)
        if (context && context->state != PelornPlaybackInfo::Idle)
            context->state = PelornPlaybackInfo::Stopping;
    // The voices are cut in a second pass, when all contexts in use are already marked as
    // stopping.
    for (PelornPlayback* context : contexts)
        if (context) context->stopAll();
}

void PelornPlaybacks::reset(PelornPlayback* context)
{
    const int index = indexOf(context);
    // Context 0 and pointers outside the set are turned away here, so only the other contexts can
    // be reset this way.
    if (index <= 0 || context->state == PelornPlaybackInfo::Idle) return;
    idleReset(*context);
    freeChannels(*context);
}

void PelornPlaybacks::release()
{
    for (PelornPlayback* context : contexts) {
        if (!context) continue;
        for (PelornNotesX& container : context->notes) {
            while (container.list.head)
                container.list.erase(container.list.head);
            dropRuntime(container);
        }
    }
    // Clearing the bits lets a later call equip the contexts again; the contexts and the block
    // itself stay allocated.
    equipped = 0;
}

void PelornPlaybacks::resetAudio(int frames, int channels)
{
    std::fill(std::begin(buffers.voices), std::end(buffers.voices), 0);
    frames = std::clamp(frames, 0, Buffer::kSamples);
    const int k = std::min(channels, 2);
    // The written marks are left as they are, so a marked pair is cleared once more by the next
    // rendered block.
    for (int c = 0; c < kChannels; ++c)
        for (int b = 0; b < k; ++b)
            buffers.pair(c)[b].clear(frames);
    for (PelornPlayback* context : contexts)
        if (context) context->resetAudio();
}

void PelornPlaybacks::stopPattern(int pattern)
{
    for (PelornPlayback* context : contexts)
        if (context) context->stopPattern(pattern);
}

void PelornPlaybacks::stopNotes(MIDI::IO* midi)
{
    for (PelornPlayback* context : contexts)
        if (context) context->stopNotes(midi);
}

void PelornPlaybacks::resetNotes()
{
    for (PelornPlayback* context : contexts)
        if (context) context->resetNotes();
}

void PelornPlaybacks::resetFrames()
{
    for (PelornPlayback* context : contexts)
        if (context) context->resetFrames();
}

bool PelornPlaybacks::setReverb(const ReverbS::Settings& settings)
{
    if (_global) _global->reverb.set(settings);
    const bool on = settings.level != 0;
    // The level runs from 0 to 255: 51 gives 0.2, and values above 255 count as 255.
    const float level = float(std::clamp(settings.level, 0, 255)) / 255.0f;
    // Kept for runtimes that are built later, which read these two fields when their context is
    // equipped.
    reverbOn = on;
    reverbLevel = level;
    for (PelornPlayback* context : contexts) {
        if (!context) continue;
        for (PelornNotesX& container : context->notes)
            if (ChannelX* runtime = container.runtime) {
                runtime->effects[0].reverb.on = on;
                runtime->effects[0].reverb.target = level;
            }
    }
    return on;
}

int PelornPlaybacks::isGuitar(int channel) const
{
    if (!engine || channel < 0 || channel >= kSongChannels) return 0;
    const PelornModule& song = engine->song;
    const Channel* record = &song.channels[channel];
    // A channel with a master is judged by the master's instrument. Only one step is followed, so
    // a master's own master plays no part.
    if (record->master >= 0 && record->master < kSongChannels) record = &song.channels[record->master];
    // A negative number names the empty instrument, which is never a guitar.
    if (record->instrument <= 0) return 0;
    const PelornInstrument& instrument = song.instruments.at(record->instrument - 1);
    // On the internal port MIDI channel 2 gives 1 and MIDI channel 3 gives 2; everything else
    // gives 0.
    if (instrument.midiOut && instrument.midiPortIndex == MIDI::IO::kInternal &&
        (instrument.midiChannel == 2 || instrument.midiChannel == 3))
        return instrument.midiChannel - 1;
    return 0;
}

int PelornPlaybacks::processAudio(PelornOutput* output, int frames, int)
{
    Profile::Playbacks* profile = _global ? &_global->profile.playbacks : nullptr;
    if (profile) profile->begin();

    frames = std::clamp(frames, 0, Buffer::kSamples);
    // Without an output there are no channels to render, but the contexts are still processed so
    // that their voice counts are returned.
    const int k = output ? std::clamp(int(output->channels), 0, 2) : 0;
    std::fill(std::begin(buffers.voices), std::end(buffers.voices), 0);
    // Only a pair that voices wrote into holds anything but zeros: the others are passed by.
    // What this block does not clear (past its end, or the second buffer) stays marked.
    if (k > 0)
        for (int c = 0; c < kChannels; ++c) {
            int& written = buffers.written[c];
            if (written == 0 && Silence::skipping) continue;
            for (int b = 0; b < k; ++b)
                buffers.pair(c)[b].clear(frames);
            // The mark drops only when both buffers were cleared over all that was written. After
            // 512 frames, a block of 256 clears the first half and leaves the mark at 512.
            if (written <= frames && k == 2) written = 0;
        }

    int total = 0;
    for (PelornPlayback* context : contexts)
        if (context && context->state != PelornPlaybackInfo::Idle)
            total += context->processAudio(buffers, k, frames);
    if (profile) profile->lap(profile->notesX);

    // Channel processing and meters use context 0's runtimes alone, each working on the sum of all
    // contexts for its channel.
    PelornPlayback* main = contexts[0];
    for (int c = 0; c < kChannels && main; ++c) {
        ChannelX* x = main->notes[c].runtime;
        Buffer* pair = buffers.pair(c);
        // A voice writes into its pair only while it counts, so a pair without one is all zeros.
        const bool sounding = buffers.voices[c] != 0;
        // The channel stage runs on while its inserts ring after the voices, so that their
        // tails and the state the next note meets do not depend on where the blocks end.
        const bool staged = x && (sounding || x->effects[0].ringing());
        // The maximum keeps an older, longer mark that this block has not cleared; a plain store
        // of a smaller count would hide the leftover frames.
        if (staged && k > 0) buffers.written[c] = std::max<int32_t>(buffers.written[c], frames);
        if (x) {
            Channel* bound = x->record;
            // Guitar channels and channels with state 0 skip the channel stage, and their levels
            // fall block by block instead. Their pair is still added to the output below if a
            // voice sounds.
            if (staged && bound && bound->state != 0 && isGuitar(c) == 0) {
                if (sounding) bound->state &= uint8_t(~2u);
                Qx::Buffers view{uint32_t(frames), uint32_t(k), pair};
                x->processAudio(view, _global ? _global->slaveSettings(*bound) : nullptr, nullptr);
            } else {
                const int n = std::min<int>(x->level.channels, k);
                if (n > 0) x->level.left = decayPeak(x->level.left);
                if (n > 1) x->level.right = decayPeak(x->level.right);
            }
            // The editor's meters load these while they are written.
            Level& meter = buffers.levels[c];
            // Relaxed stores suffice because each value stands by itself; a reader may see the
            // left level of one block beside the right level of the one before.
            std::atomic_ref<int32_t>(meter.channels)
                .store(std::min<int>(x->level.channels, 2), std::memory_order_relaxed);
            if (x->level.channels >= 1)
                std::atomic_ref<float>(meter.left)
                    .store(followPeak(meter.left, x->level.left), std::memory_order_relaxed);
            if (x->level.channels >= 2)
                std::atomic_ref<float>(meter.right)
                    .store(followPeak(meter.right, x->level.right), std::memory_order_relaxed);
        }
        // With skipping turned off, silent pairs are added too, which costs time but adds only
        // zeros.
        if (output && (staged || sounding || !Silence::skipping)) output->add(pair, frames, 0);
    }
    if (profile) profile->lap(profile->channels);
    return total;
}

} // namespace Qx
