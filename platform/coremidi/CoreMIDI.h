#pragma once
// Our MIDI services layer: the calls the engine's MIDI hub makes, under the names it makes them
// by. Everything behind them is ours: the calls go to the active backend (MIDIBackend.h), which
// is the ALSA sequencer when its device opens and an in-process recorder otherwise.
#include "platform/foundation/CoreFoundation.h"

#include <cstddef>
#include <cstdint>

using ItemCount = unsigned long;
using MIDIObjectRef = uint32_t;
using MIDIClientRef = MIDIObjectRef;
using MIDIPortRef = MIDIObjectRef;
using MIDIEndpointRef = MIDIObjectRef;
using MIDITimeStamp = uint64_t;

// Our own failure codes (any non-zero status is a failure to callers).
constexpr OSStatus kMIDIInvalidClient = -2001;
constexpr OSStatus kMIDIInvalidPort = -2002;
constexpr OSStatus kMIDIUnknownEndpoint = -2003;
constexpr OSStatus kMIDIUnknownProperty = -2004;
constexpr OSStatus kMIDINotPermitted = -2005;
constexpr OSStatus kMIDIInvalidArgument = -2006;

// Property names of MIDIObjectGetStringProperty.
extern const CFStringRef kMIDIPropertyName;
extern const CFStringRef kMIDIPropertyDisplayName;

// A packet holds the bytes of one or more whole messages stamped with one host time. Packets lie
// one after the other in a list, each taking 10 bytes plus its data, rounded up to 8 bytes so that
// every time stamp stays aligned.
struct MIDIPacket
{
    MIDITimeStamp timeStamp;
    uint16_t length;
    uint8_t data[256];
};
struct MIDIPacketList
{
    uint32_t numPackets;
    uint32_t reserved;
    MIDIPacket packet[1];
};

// Bytes that one packet with `length` data bytes takes in a list.
constexpr size_t MIDIPacketSize(size_t length)
{
    return (offsetof(MIDIPacket, data) + length + 7) & ~size_t(7);
}
// The packet after `packet` in its list.
inline MIDIPacket* MIDIPacketNext(const MIDIPacket* packet)
{
    return reinterpret_cast<MIDIPacket*>(const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(packet)) +
                                         MIDIPacketSize(packet->length));
}

// Empties the list; returns where the first packet goes.
MIDIPacket* MIDIPacketListInit(MIDIPacketList* list);
// Appends a packet after `current` (the value MIDIPacketListInit or the previous add returned) and
// returns it; null when the list of `listSize` bytes has no room for it or the data is over 256.
MIDIPacket* MIDIPacketListAdd(MIDIPacketList* list, size_t listSize, MIDIPacket* current, MIDITimeStamp time,
                              size_t length, const uint8_t* data);

using MIDINotifyProc = void (*)(const void* message, void* refCon);

ItemCount MIDIGetNumberOfDestinations();
// 0 when the index is past the destinations.
MIDIEndpointRef MIDIGetDestination(ItemCount index);
// On success *value is a new string that the caller releases.
OSStatus MIDIObjectGetStringProperty(MIDIObjectRef object, CFStringRef property, CFStringRef* value);

OSStatus MIDIClientCreate(CFStringRef name, MIDINotifyProc notify, void* refCon, MIDIClientRef* client);
OSStatus MIDIClientDispose(MIDIClientRef client);
// A virtual source: what is "received" on it goes to every client that listens to it.
OSStatus MIDISourceCreate(MIDIClientRef client, CFStringRef name, MIDIEndpointRef* source);
OSStatus MIDIOutputPortCreate(MIDIClientRef client, CFStringRef name, MIDIPortRef* port);
OSStatus MIDIPortDispose(MIDIPortRef port);
OSStatus MIDIEndpointDispose(MIDIEndpointRef endpoint);

// Sends the packets to a destination through an output port, each at its time stamp.
OSStatus MIDISend(MIDIPortRef port, MIDIEndpointRef destination, const MIDIPacketList* list);
// Publishes the packets on a virtual source of ours.
OSStatus MIDIReceived(MIDIEndpointRef source, const MIDIPacketList* list);
