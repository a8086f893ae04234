// The sample slot as a voice's synth: it steps the voice's current sample frame.
// render thread: no allocation, no waiting.
#include "engine/Pelorn.h"
#include "engine/PelornNotes.h"
#include "instruments/PelornSample.h"

namespace Qx {

short PelornSample::processNote(Note& voice, Buffers::Iterator out, int frames)
{
    // A voice made before the shared block existed takes it now.
    if (!voice.state && _state) voice.state = &_state->state;
    if (!voice.state) return 0;
    return play(voice.frame.sample, *voice.state, out, frames);
}

} // namespace Qx
