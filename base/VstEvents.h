#pragma once
// The host's MIDI event list as the plug-in interface lays it out: the component fills it from
// the host's MIDI callbacks, the engine reads it. Layout, not names, is what both sides share.
#include <cstddef>
#include <cstdint>

namespace Qx {

struct VstMidiEvent
{
    static constexpr int32_t kMIDI = 1; // the type of a MIDI event

    int32_t type = kMIDI;
    int32_t byteSize = int32_t(sizeof(VstMidiEvent));
    int32_t deltaFrames = 0; // frame offset within the block
    int32_t flags = 0;
    int32_t noteLength = 0;
    int32_t noteOffset = 0;
    uint8_t midiData[4] = {}; // status, data 1, data 2, 0
    int8_t detune = 0;
    uint8_t noteOffVelocity = 0;
    uint8_t reserved1 = 0;
    uint8_t reserved2 = 0;
};

static_assert(sizeof(VstMidiEvent) == 32, "a host MIDI event record is 32 bytes");
static_assert(offsetof(VstMidiEvent, midiData) == 24, "the MIDI bytes start at byte 24");

// An event count, a pointer-sized reserved word, then that many event pointers (the host
// allocates the list with room for all of them; two are declared).
struct VstEvents
{
    int32_t numEvents = 0;
    intptr_t reserved = 0;
    VstMidiEvent* events[2] = {};
};

static_assert(offsetof(VstEvents, events) == 2 * sizeof(intptr_t), "event pointers follow the reserved word");

} // namespace Qx
