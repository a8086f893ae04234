/*
 * Routes the MIDI service calls to one active backend and builds the packet lists they carry. Null
 * output and list pointers are refused here, names are turned into plain text, and the rest goes
 * to whatever backend() returns: the installed backend if there is one, else a default made on
 * first need. The list functions touch no backend: a list is emptied first, then filled by handing
 * each returned packet to the next add.
 */
#include "platform/coremidi/CoreMIDI.h"
#include "platform/coremidi/MIDIBackend.h"

#include <atomic>
#include <cstring>
#include <string>

// The property names live for the whole process.
const CFStringRef kMIDIPropertyName = CFStringMakeConstant("name");
const CFStringRef kMIDIPropertyDisplayName = CFStringMakeConstant("displayName");

namespace Platform::MIDI {
namespace {
// Null means that the default backend serves the calls. The pointer is not owned, so an installed
// backend must stay alive until it is replaced.
std::atomic<Backend*> installed{nullptr};

Backend* makeDefault()
{
    if (auto alsa = AlsaSequencerBackend::open()) return alsa.release();
    static RecordingBackend recorder;
    return &recorder;
}
} // namespace

Backend& backend()
{
    if (Backend* b = installed.load(std::memory_order_acquire)) return *b;
    // Made once, by the first call that finds nothing installed, and kept from then on even while
    // another backend is installed.
    static Backend* const fallback = makeDefault();
    return *fallback;
}

void setBackend(Backend* backend)
{
    installed.store(backend, std::memory_order_release);
}

} // namespace Platform::MIDI

using Platform::MIDI::backend;

MIDIPacket* MIDIPacketListInit(MIDIPacketList* list)
{
    list->numPackets = 0;
    return &list->packet[0];
}

MIDIPacket* MIDIPacketListAdd(MIDIPacketList* list, size_t listSize, MIDIPacket* current, MIDITimeStamp time,
                              size_t length, const uint8_t* data)
{
    if (!list || !current || length > sizeof(current->data)) return nullptr;
    // MIDIPacketListInit and the first add both return the first packet, so the count is what
    // tells whether that place is still free. Later packets start after current, which must be the
    // last one added.
    MIDIPacket* packet = list->numPackets == 0 ? &list->packet[0] : MIDIPacketNext(current);
    auto* base = reinterpret_cast<uint8_t*>(list);
    // Three data bytes need 10 + 3 bytes, rounded up to 16. The first packet starts at offset 8,
    // so a list of 24 bytes takes one such packet and refuses a second, and the refusal leaves the
    // list as it was.
    auto* end = reinterpret_cast<uint8_t*>(packet) + MIDIPacketSize(length);
    if (end > base + listSize) return nullptr;
    packet->timeStamp = time;
    packet->length = static_cast<uint16_t>(length);
    if (length) std::memcpy(packet->data, data, length);
    ++list->numPackets;
    return packet;
}

ItemCount MIDIGetNumberOfDestinations()
{
    return backend().destinationCount();
}

MIDIEndpointRef MIDIGetDestination(ItemCount index)
{
    return backend().destination(index);
}

OSStatus MIDIObjectGetStringProperty(MIDIObjectRef object, CFStringRef property, CFStringRef* value)
{
    if (!value) return kMIDIInvalidArgument;
    *value = nullptr;
    // Compared by address: CFStringMakeConstant keeps one object per text, whereas an equal string
    // made by CFStringCreateWithCString does not match.
    if (property != kMIDIPropertyName && property != kMIDIPropertyDisplayName) return kMIDIUnknownProperty;
    std::string text;
    if (!backend().name(object, property == kMIDIPropertyDisplayName, text)) return kMIDIUnknownProperty;
    *value = CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
    return noErr;
}

namespace {
// Names arrive as strings; the backends take plain text.
const char* textOf(CFStringRef name)
{
    const char* text = CFStringGetCStringPtr(name, kCFStringEncodingUTF8);
    return text ? text : "";
}
} // namespace

OSStatus MIDIClientCreate(CFStringRef name, MIDINotifyProc, void*, MIDIClientRef* client)
{
    if (!client) return kMIDIInvalidArgument;
    return backend().createClient(textOf(name), client);
}

OSStatus MIDIClientDispose(MIDIClientRef client)
{
    return backend().disposeClient(client);
}

OSStatus MIDISourceCreate(MIDIClientRef client, CFStringRef name, MIDIEndpointRef* source)
{
    if (!source) return kMIDIInvalidArgument;
    return backend().createSource(client, textOf(name), source);
}

OSStatus MIDIOutputPortCreate(MIDIClientRef client, CFStringRef name, MIDIPortRef* port)
{
    if (!port) return kMIDIInvalidArgument;
    return backend().createOutputPort(client, textOf(name), port);
}

OSStatus MIDIPortDispose(MIDIPortRef port)
{
    return backend().disposePort(port);
}

OSStatus MIDIEndpointDispose(MIDIEndpointRef endpoint)
{
    return backend().disposeEndpoint(endpoint);
}

OSStatus MIDISend(MIDIPortRef port, MIDIEndpointRef destination, const MIDIPacketList* list)
{
    if (!list) return kMIDIInvalidArgument;
    return backend().send(port, destination, list);
}

OSStatus MIDIReceived(MIDIEndpointRef source, const MIDIPacketList* list)
{
    if (!list) return kMIDIInvalidArgument;
    return backend().received(source, list);
}
