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
    std::memset(voices, 0, sizeof(voices));
}

OfflineReverb::OfflineReverb() : bus{Buffer::kSamples, 2, buffers}
{
    send.bus = &bus;
    send.units = units;
}

RenderState::RenderState(const Pelorn* engine)
    : guitars(new Guitar[2]), synth(std::make_unique<PelornV2>()), reverb(new OfflineReverb),
      buffers(new PlaybackBuffers), state(new State()), state2(new State())
{
    for (int i = 0; i < 2; ++i) {
        if (engine) guitars[i].init(engine->sampleRate);
        // Their sends reach this render's reverb, never the shared one.
        guitars[i].reverb.bus = &reverb->bus;
        for (PelornEffectX& effect : guitars[i].effects)
            effect.reverb.bus = &reverb->bus;
    }
    playback = std::make_unique<PelornPlayback>(engine, -1, buffers);
    if (_global) playback->notes[kChannel].runtime = new ChannelX(_global->channels[kChannel]);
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

void RenderState::restart(const MIDI::IO& live, const ReverbS::Settings& song, float rate)
{
    synth->follow(live.synth);
    for (int i = 0; i < 2; ++i)
        guitars[i].follow(live.guitars[i]);
    if (const ReverbUnit* shared = ReverbS::reverbs)
        for (int u = 0; u < 2; ++u)
            reverb->units[u].follow(shared[u]);
    ReverbS::setSampleRate(reverb->units, rate);
    ReverbS& send = reverb->send;
    send.reset();
    send.set(song);
    send.clearBus(0);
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
