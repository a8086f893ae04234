#include "engine/PlaybackBuffers.h"

#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/Guitar.h"
#include "engine/Pelorn.h"
#include "engine/PelornContext.h"
#include "engine/PelornMIDI.h"
#include "engine/PelornV2.h"

#include <algorithm>
#include <cstring>

namespace Qx {

PlaybackBuffers::PlaybackBuffers()
{
    ZeroPages::expectZero(buffers, sizeof buffers);
    ZeroPages::expectZero(scratch, sizeof scratch);
    std::memset(voices, 0, sizeof(voices));
}

OfflineSends::OfflineSends(int rate)
    : reverbBus{Buffer::kSamples, 2, &buffers[0]}, delayBus{Buffer::kSamples, 2, &buffers[2]},
      distortionBus{Buffer::kSamples, 2, &buffers[4]}
{
    ZeroPages::expectZero(buffers, sizeof buffers);
    reverb.bus = &reverbBus;
    reverb.units = units;
    delay.bus = &delayBus;
    delay.ownRings = rings;
    distortion.bus = &distortionBus;
    DelayS::prepare(rings, rate);
}

void OfflineSends::bind(ChannelX& runtime)
{
    for (PelornEffectX& effect : runtime.effects) {
        effect.reverb.bus = &reverbBus;
        effect.delay.bus = &delayBus;
        effect.distortion.bus = &distortionBus;
    }
}

void OfflineSends::restart(const ReverbS::Settings& song, float rate)
{
    if (const ReverbUnit* shared = ReverbS::reverbs)
        for (int u = 0; u < 2; ++u)
            units[u].follow(shared[u]);
    ReverbS::setSampleRate(units, rate);
    reverb.reset();
    reverb.set(song);
    reverb.clearBus(0);
    // The rings hold echoes only once the delay has rendered.
    if (delay.length != 0)
        for (DelayS::Ring& ring : rings)
            std::fill(ring.begin(), ring.end(), 0.0f);
    delay.reset();
    delay.length = delay.position = 0;
    delay.clearBus(0);
    distortion.reset();
    distortion.clearBus(0);
}

void OfflineSends::output(PelornOutput& out)
{
    outputSends(&out, int(out.frames), reverb, delay, distortion);
}

RenderState::RenderState(const Pelorn* engine)
    : guitars(new Guitar[2]), synth(std::make_unique<PelornV2>()),
      sends(new OfflineSends(engine ? int(engine->sampleRate + 0.001f) : 0)), buffers(new PlaybackBuffers),
      state(new State), state2(new State)
{
    ZeroPages::expectZero(output.bus, sizeof output.bus);
    for (int i = 0; i < 2; ++i) {
        if (engine) guitars[i].init(engine->sampleRate);
        // Their sends reach this render's buses, never the shared ones.
        guitars[i].reverb.bus = &sends->reverbBus;
        sends->bind(guitars[i]);
    }
    playback = std::make_unique<PelornPlayback>(engine, -1, buffers);
    if (_global) {
        record = _global->channels[kChannel];
        ChannelX* runtime = new ChannelX(record);
        sends->bind(*runtime);
        playback->notes[kChannel].runtime = runtime;
    }
    notes.scratch = buffers->scratch;
}

RenderState::~RenderState()
{
    while (notes.head)
        notes.erase(notes.head);
    if (playback) {
        delete playback->notes[kChannel].runtime;
        playback->notes[kChannel].runtime = nullptr;
        playback.reset();
    }
    delete buffers;
    delete state;
    delete state2;
}

void RenderState::setSampleRate(float rate)
{
    for (int i = 0; i < 2; ++i)
        guitars[i].init(rate);
    DelayS::prepare(sends->rings, int(rate + 0.001f));
}

namespace {

// A speech voice from silence with the phrase of `from` (none without one) as a phrase just
// given to it: the place, the sound and the state of the voice it is copied from stay behind.
void speak(Larynth::Voice& voice, const Larynth::Voice* from)
{
    voice.init();
    if (from && from->phrase[0] != 0) voice.setPhrase(from->phrase);
}

} // namespace

void RenderState::restart(const MIDI::IO& live, const ReverbS::Settings& song, float rate,
                          const Channel& channel, const ChannelX* speaking)
{
    synth->follow(live.synth);
    for (int i = 0; i < 2; ++i)
        guitars[i].follow(live.guitars[i]);
    sends->restart(song, rate);
    restartChannel(channel, speaking, song.level);
    // The synthesiser's speech of the live channel, on the chain this render's voices play.
    const int from = std::clamp(int(channel.index), 0, V2::CHANS - 1);
    speak(synth->speech[kChannel].voice, &live.synth.speech[from].voice);
}

void RenderState::restartChannel(const Channel& channel, const ChannelX* speaking, int reverbLevel)
{
    record = channel;
    record.index = kChannel;
    ChannelX* runtime = playback->notes[kChannel].runtime;
    if (!runtime) return;
    runtime->restart();
    runtime->record = &record;
    // The song's reverb, as a start of play gives it to every runtime.
    runtime->effects[0].reverb.on = reverbLevel != 0;
    runtime->effects[0].reverb.target = float(std::clamp(reverbLevel, 0, 255)) / 255.0f;
    runtime->speech = speaking && speaking->speech;
    for (int v = 0; v < 2; ++v) {
        Larynth::Voice& voice = runtime->speechVoices[v];
        voice.setSettings(record.voice);
        speak(voice, speaking ? &speaking->speechVoices[v] : nullptr);
    }
}

void RenderState::reset(int)
{
    if (notes.head) {
        // Background groups back to the pools, the head down to one silent voice.
        notes.reset();
        notes.head->reset();
    } else {
        Note voice;
        voice.state = state;
        voice.playback = this;
        NoteGroup group;
        group.notes[0] = &voice;
        notes.push_back(group);
        // The temporaries are not pool objects: detach before they go.
        group.notes[0] = nullptr;
    }
    if (NoteGroup* head = notes.head) {
        head->delay = 255;
        head->delayed = false;
        for (Note* n : head->notes) {
            if (!n) break;
            n->frame.flags = 0;
            // The next note on the kept voice is a new one for the synthesisers as well: a
            // guitar would otherwise take it as already plucked.
            n->synthState = 0;
            n->synthVoice = -1;
        }
    }
    count = 64;
}

} // namespace Qx
