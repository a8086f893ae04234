#pragma once
// The synthesis interface of every sound source a voice can play through: the sample slots,
// the internal synthesiser and the guitar models. The defaults do nothing.
// render thread: no allocation, no waiting.
#include "dsp/Buffer.h"

namespace Qx {

class Note;
struct PelornOutput;

class PelornSynth
{
public:
    virtual ~PelornSynth() = default;

    // A voice starts on this synth.
    virtual void prepare() {}
    // Each tick for voices on the internal synthesiser; true keeps the voice counted as active.
    virtual bool prepareNote(int /*offset*/, Note& /*voice*/) { return false; }
    // Channels rendered for one voice (1 mono, 2 stereo).
    virtual int getChannels() const = 0;
    // Renders up to `frames` frames of the voice into the iterator's channels; returns the frames
    // rendered (fewer when the voice ran out, negative on error).
    virtual short processNote(Note& voice, Buffers::Iterator out, int frames) = 0;
    // Ends the synthesiser voice that a note held.
    virtual void stopNote(int /*voice*/) {}
    virtual bool check(const Note& /*voice*/) const { return false; }
    // Hands rendered voice frames to the synthesiser's channel stage.
    virtual void send(Buffers& /*buffers*/, int /*offset*/) {}
    // Renders a channel's synthesiser output for a block; returns its level.
    virtual float processChannel(int /*channel*/, int /*frames*/) { return 0.0f; }
    // Adds the synthesiser's output to a bus.
    virtual void output(PelornOutput* /*bus*/) {}
    // Silences everything.
    virtual void stop() {}
};

} // namespace Qx
