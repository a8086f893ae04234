/*
 * Keeps MIDI objects and sent packets in memory so that tests can inspect them. Clients, sources,
 * ports and destinations share one map and one series of references, told apart by their kind.
 * Sending and publishing check the references first, then copy each packet into the record. The
 * public methods take the lock, which is not recursive, so the private helpers make, find and
 * record rely on the caller holding it and must not call back into a public method.
 */
#include "platform/coremidi/MIDIBackend.h"

#include <algorithm>

namespace Platform::MIDI {

MIDIObjectRef RecordingBackend::make(Object object)
{
    // References start at 1 and count up without reuse after disposal, so 0 can stand for no
    // object and a stale reference is not mistaken for a newer object.
    MIDIObjectRef ref = nextRef++;
    objects.emplace(ref, std::move(object));
    return ref;
}

const RecordingBackend::Object* RecordingBackend::find(MIDIObjectRef ref, Kind kind) const
{
    auto it = objects.find(ref);
    // A reference of another kind counts as unknown, so a port passed as a client is refused. The
    // pointer leads into the map and holds only while the object exists and the lock is held.
    return it != objects.end() && it->second.kind == kind ? &it->second : nullptr;
}

MIDIEndpointRef RecordingBackend::addDestination(std::optional<std::string> name,
                                                 std::optional<std::string> displayName)
{
    std::lock_guard<std::mutex> guard(lock);
    MIDIEndpointRef ref = make({Kind::Destination, std::move(name), std::move(displayName)});
    // The vector keeps the order of adding, which is the index order of destination().
    // Destinations have owner 0 and no call here removes them, so the vector and the map stay in
    // step.
    destinations.push_back(ref);
    return ref;
}

void RecordingBackend::failPortCreation(bool fail)
{
    std::lock_guard<std::mutex> guard(lock);
    portsFail = fail;
}

std::vector<RecordingBackend::Packet> RecordingBackend::packets() const
{
    std::lock_guard<std::mutex> guard(lock);
    // Returned as a copy, so a test can go through it while other threads keep sending.
    return recorded;
}

size_t RecordingBackend::deliveries() const
{
    std::lock_guard<std::mutex> guard(lock);
    return lists;
}

void RecordingBackend::clearPackets()
{
    std::lock_guard<std::mutex> guard(lock);
    recorded.clear();
    lists = 0;
}

size_t RecordingBackend::count(Kind kind) const
{
    std::lock_guard<std::mutex> guard(lock);
    return std::count_if(objects.begin(), objects.end(), [kind](auto& o) { return o.second.kind == kind; });
}

std::string RecordingBackend::nameOf(MIDIObjectRef object) const
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = objects.find(object);
    // An object without a name and an unknown object both give empty text; name() tells missing
    // text apart by returning false.
    return it != objects.end() && it->second.name ? *it->second.name : std::string();
}

ItemCount RecordingBackend::destinationCount()
{
    std::lock_guard<std::mutex> guard(lock);
    return destinations.size();
}

MIDIEndpointRef RecordingBackend::destination(ItemCount index)
{
    std::lock_guard<std::mutex> guard(lock);
    return index < destinations.size() ? destinations[index] : 0;
}

bool RecordingBackend::name(MIDIObjectRef object, bool display, std::string& text)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = objects.find(object);
    if (it == objects.end()) return false;
    const std::optional<std::string>& value = display ? it->second.displayName : it->second.name;
    if (!value) return false;
    text = *value;
    return true;
}

// The output pointer is written unchecked; MIDIClientCreate refuses null before it gets here. The
// one name serves as display name too.
OSStatus RecordingBackend::createClient(const char* name, MIDIClientRef* client)
{
    std::lock_guard<std::mutex> guard(lock);
    *client = make({Kind::Client, std::string(name), std::string(name)});
    return noErr;
}

OSStatus RecordingBackend::disposeClient(MIDIClientRef client)
{
    std::lock_guard<std::mutex> guard(lock);
    // Checked first because an unknown reference of 0 would otherwise match the owner of every
    // destination and client in the erase below.
    if (!find(client, Kind::Client)) return kMIDIInvalidClient;
    // A client takes its ports and sources with it.
    std::erase_if(objects, [client](auto& o) { return o.first == client || o.second.owner == client; });
    return noErr;
}

OSStatus RecordingBackend::createSource(MIDIClientRef client, const char* name, MIDIEndpointRef* source)
{
    std::lock_guard<std::mutex> guard(lock);
    *source = 0;
    if (!find(client, Kind::Client)) return kMIDIInvalidClient;
    *source = make({Kind::Source, std::string(name), std::string(name), client});
    return noErr;
}

OSStatus RecordingBackend::createOutputPort(MIDIClientRef client, const char* name, MIDIPortRef* port)
{
    std::lock_guard<std::mutex> guard(lock);
    *port = 0;
    if (!find(client, Kind::Client)) return kMIDIInvalidClient;
    // Tested after the client, so an unknown client is reported as such even while port creation
    // is set to fail.
    if (portsFail) return kMIDINotPermitted;
    *port = make({Kind::Port, std::string(name), std::string(name), client});
    return noErr;
}

OSStatus RecordingBackend::disposePort(MIDIPortRef port)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!find(port, Kind::Port)) return kMIDIInvalidPort;
    objects.erase(port);
    return noErr;
}

OSStatus RecordingBackend::disposeEndpoint(MIDIEndpointRef endpoint)
{
    std::lock_guard<std::mutex> guard(lock);
    // Only our own virtual endpoints can be disposed of.
    if (!find(endpoint, Kind::Source)) return kMIDIUnknownEndpoint;
    objects.erase(endpoint);
    return noErr;
}

void RecordingBackend::record(Packet::Kind kind, MIDIPortRef port, MIDIEndpointRef endpoint,
                              const MIDIPacketList* list)
{
    const MIDIPacket* packet = &list->packet[0];
    // Each step relies on the length of the packet just read, so the list must be packed as
    // MIDIPacketListAdd does it. The bytes are copied, which lets the caller reuse the list at
    // once.
    for (uint32_t i = 0; i < list->numPackets; ++i, packet = MIDIPacketNext(packet))
        recorded.push_back({kind, port, endpoint, packet->timeStamp,
                            std::vector<uint8_t>(packet->data, packet->data + packet->length)});
    // Counts lists, not packets: a list of three packets adds three records and one delivery, and
    // an empty list still adds one.
    ++lists;
}

OSStatus RecordingBackend::send(MIDIPortRef port, MIDIEndpointRef destination, const MIDIPacketList* list)
{
    std::lock_guard<std::mutex> guard(lock);
    // Both references are checked before anything is recorded, so a refused send changes neither
    // the packets nor the delivery count.
    if (!find(port, Kind::Port)) return kMIDIInvalidPort;
    if (!find(destination, Kind::Destination)) return kMIDIUnknownEndpoint;
    record(Packet::Sent, port, destination, list);
    return noErr;
}

OSStatus RecordingBackend::received(MIDIEndpointRef source, const MIDIPacketList* list)
{
    std::lock_guard<std::mutex> guard(lock);
    // A destination is accepted too: the hub publishes on a destination's endpoint when no port
    // could be made for it, and tests want to see those packets.
    if (!find(source, Kind::Source) && !find(source, Kind::Destination)) return kMIDIUnknownEndpoint;
    record(Packet::Received, 0, source, list);
    return noErr;
}

} // namespace Platform::MIDI
