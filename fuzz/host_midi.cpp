// The host's MIDI event list: the bytes are cut into 32-byte event records (a record whose first
// byte is 0xFF stands for a null pointer) and handed to the engine as one list; the first byte
// of the input sets the MIDI record state.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1u << 16) return 0;
    QxFuzz::scratch();
    static Qx::Pelorn* engine = [] {
        auto* e = new Qx::Pelorn; // built once: an engine takes long to make
        if (Qx::_global) Qx::_global->log.setReaderThread();
        return e;
    }();
    engine->midiRecord = data[0] & 1;
    ++data;
    --size;
    const size_t n = size / sizeof(Qx::VstMidiEvent);
    std::vector<Qx::VstMidiEvent> records(n);
    std::vector<unsigned char> list(sizeof(Qx::VstEvents) + n * sizeof(Qx::VstMidiEvent*));
    auto* events = new (list.data()) Qx::VstEvents;
    events->numEvents = int32_t(n);
    Qx::VstMidiEvent** pointers = events->events;
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(&records[i], data + i * sizeof(Qx::VstMidiEvent), sizeof(Qx::VstMidiEvent));
        pointers[i] = data[i * sizeof(Qx::VstMidiEvent)] == 0xFF ? nullptr : &records[i];
    }
    engine->MIDIInput(events);
    if (engine->recorded.count > Qx::Pelorn::kRecordedEvents) __builtin_trap();
    engine->recorded.clear();
    Qx::Formula::PelornParser::midi.reset();
    return 0;
}
