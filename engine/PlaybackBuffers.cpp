#include "engine/PlaybackBuffers.h"

#include <cstring>

namespace Qx {

PlaybackBuffers::PlaybackBuffers()
{
    std::memset(voices, 0, sizeof(voices));
}

RenderState::RenderState() : buffers(new PlaybackBuffers), state(new State()), state2(new State()) {}

RenderState::~RenderState()
{
    while (notes.head)
        notes.erase(notes.head);
    delete buffers;
    delete state;
    delete state2;
}

void RenderState::reset(int)
{
    if (!notes.head) {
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
        for (Note* n : head->notes) {
            if (!n) break;
            n->frame.flags = 0;
        }
    }
    count = 64;
}

} // namespace Qx
