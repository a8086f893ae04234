#pragma once
// What the engine benchmarks that render voices share: the share-of-real-time counter, a looping
// tone in a song's first sample, and sounding voices put straight onto a context's channels.
#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/PelornContext.h"
#include "engine/PelornNotes.h"
#include "instruments/PelornInstruments.h"
#include "model/Channel.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace QxBench {

// Time per iteration against the real time of one block of `frames` at `rate`.
inline benchmark::Counter realTimeShare(int frames, int rate)
{
    return benchmark::Counter(double(frames) / rate,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Four seconds of a looping 440 Hz sine in the song's first sample; false without memory.
inline bool makeTone(Qx::PelornModule& song, int rate)
{
    Qx::PelornSample& sample = song.instruments.samples()[0];
    const int length = rate * 4;
    if (!sample.data.create(1, 16, rate, length)) return false;
    for (int i = 0; i < length; ++i)
        sample.data.data.data[0][i] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * i / rate));
    Qx::Loop loop;
    loop.type = Qx::Loop::Forward;
    loop.end = uint32_t(length - 100);
    sample.loop = loop;
    return true;
}

// `voices` sounding voices of the first instrument on each of the first `channels` channels of
// the context, each at its own pitch, increment and panning.
inline void addVoices(Qx::PelornPlayback& context, Qx::PelornModule& song, int channels, int voices)
{
    for (int c = 0; c < channels; ++c) {
        Qx::_global->channels[c].clear(c);
        Qx::PelornNotesX& container = context.notes[c];
        for (int v = 0; v < voices; ++v) {
            Qx::NoteGroup group;
            Qx::Note* voice = Qx::_global->notePool.allocate();
            voice->playback = &context;
            voice->instrument = &song.instruments[0];
            voice->synth = &song.instruments.samples()[0];
            voice->effects = container.runtime;
            voice->pitch = uint16_t(48 + 3 * v + c % 12);
            voice->prepare();
            voice->increment = 0.5f + 0.25f * float(v) + 0.01f * float(c);
            voice->frame.flags = Qx::kNoteOn | Qx::kNoteAudio;
            voice->volume = 48;
            voice->panning = uint16_t(16 * v);
            voice->depth = 32;
            group.notes[0] = voice;
            container.list.insert(container.list.head, group);
            group.deinit();
        }
    }
}

} // namespace QxBench
