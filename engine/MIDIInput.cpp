// Host MIDI input: the event list the component hands over each block.
#include "base/MIDIMessage.h"
#include "engine/Pelorn.h"

namespace Qx {

namespace {

// Appends a copy of a whole event record while the list holds fewer than `below` events.
void record(Pelorn::RecordedEvents& list, const VstMidiEvent& event, int below)
{
    // One try on the render thread: an event that meets the editor's clear is dropped.
    if (!list.lock.tryFor(kLockForever)) return;
    if (list.count < below) list.events[list.count++] = event;
    list.lock.unlock();
}

} // namespace

void Pelorn::RecordedEvents::clear()
{
    if (!lock.tryFor(kLockForever)) return;
    count = 0;
    lock.unlock();
}

void Pelorn::MIDIInput(VstEvents* events)
{
    if (!events) return;
    // The host's list runs past the two pointers the record declares.
    VstMidiEvent* const* list = events->events;
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const VstMidiEvent* event = list[i];
        if (!event || event->type != VstMidiEvent::kMIDI) continue;
        const uint8_t status = event->midiData[0];
        if (status == 0xF0) return;
        if (status == 0xF6) {
            record(recorded, *event, kRecordedEvents);
        } else {
            MIDIMessage message;
            message.bytes = MIDIMessage::pack(status, event->midiData[1], event->midiData[2]);
            message.device = 0;
            message.offset = 0;
            Formula::PelornParser::midi.input(message);
        }
        if (midiRecord != 0) record(recorded, *event, kRecordedEvents);
    }
}

} // namespace Qx
