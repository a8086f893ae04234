#pragma once
// The backends behind the MIDI services calls of CoreMIDI.h. One backend is active per process:
// the ALSA sequencer when its device opens, else the in-process recorder; tests install a
// recorder of their own and read back every packet with its time stamp.
#include "platform/coremidi/CoreMIDI.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform::MIDI {

class Backend
{
public:
    virtual ~Backend() = default;

    virtual ItemCount destinationCount() = 0;
    virtual MIDIEndpointRef destination(ItemCount index) = 0;
    // false when the object is unknown or has no such text.
    virtual bool name(MIDIObjectRef object, bool display, std::string& text) = 0;

    virtual OSStatus createClient(const char* name, MIDIClientRef* client) = 0;
    virtual OSStatus disposeClient(MIDIClientRef client) = 0;
    virtual OSStatus createSource(MIDIClientRef client, const char* name, MIDIEndpointRef* source) = 0;
    virtual OSStatus createOutputPort(MIDIClientRef client, const char* name, MIDIPortRef* port) = 0;
    virtual OSStatus disposePort(MIDIPortRef port) = 0;
    virtual OSStatus disposeEndpoint(MIDIEndpointRef endpoint) = 0;

    virtual OSStatus send(MIDIPortRef port, MIDIEndpointRef destination, const MIDIPacketList* list) = 0;
    virtual OSStatus received(MIDIEndpointRef source, const MIDIPacketList* list) = 0;
};

// The active backend. The first call without an installed one opens the ALSA sequencer, falling
// back to a process-wide recorder when its device does not open.
Backend& backend();
// Installs a backend for the calls that follow (tests); null returns to the default one.
void setBackend(Backend* backend);

// In-process backend: destinations are whatever the test adds; every packet sent to one, or
// published on a virtual source, is recorded with its time stamp.
class RecordingBackend : public Backend
{
public:
    struct Packet
    {
        enum Kind
        {
            Sent,    // MIDISend through an output port
            Received // MIDIReceived on a virtual source
        };
        Kind kind;
        MIDIPortRef port; // 0 for published packets
        MIDIEndpointRef endpoint;
        MIDITimeStamp time;
        std::vector<uint8_t> bytes;
    };

    // A destination; a name left empty (nullopt) cannot be read through the property call.
    MIDIEndpointRef addDestination(std::optional<std::string> name, std::optional<std::string> displayName);
    // While set, output ports cannot be created.
    void failPortCreation(bool fail);

    std::vector<Packet> packets() const;
    // Packet lists delivered by MIDISend and MIDIReceived so far.
    size_t deliveries() const;
    void clearPackets();

    // Live objects of a kind, for checking what was created and disposed.
    enum class Kind
    {
        Destination,
        Client,
        Source,
        Port
    };
    size_t count(Kind kind) const;
    // Name given at creation of a live object; empty when unknown.
    std::string nameOf(MIDIObjectRef object) const;

    ItemCount destinationCount() override;
    MIDIEndpointRef destination(ItemCount index) override;
    bool name(MIDIObjectRef object, bool display, std::string& text) override;
    OSStatus createClient(const char* name, MIDIClientRef* client) override;
    OSStatus disposeClient(MIDIClientRef client) override;
    OSStatus createSource(MIDIClientRef client, const char* name, MIDIEndpointRef* source) override;
    OSStatus createOutputPort(MIDIClientRef client, const char* name, MIDIPortRef* port) override;
    OSStatus disposePort(MIDIPortRef port) override;
    OSStatus disposeEndpoint(MIDIEndpointRef endpoint) override;
    OSStatus send(MIDIPortRef port, MIDIEndpointRef destination, const MIDIPacketList* list) override;
    OSStatus received(MIDIEndpointRef source, const MIDIPacketList* list) override;

private:
    struct Object
    {
        Kind kind;
        std::optional<std::string> name;
        std::optional<std::string> displayName;
        MIDIClientRef owner = 0;
    };
    const Object* find(MIDIObjectRef ref, Kind kind) const;
    MIDIObjectRef make(Object object);
    void record(Packet::Kind kind, MIDIPortRef port, MIDIEndpointRef endpoint, const MIDIPacketList* list);

    mutable std::mutex lock;
    std::map<MIDIObjectRef, Object> objects;
    std::vector<MIDIEndpointRef> destinations;
    std::vector<Packet> recorded;
    size_t lists = 0;
    MIDIObjectRef nextRef = 1;
    bool portsFail = false;
};

// The ALSA sequencer: our client, a readable port for the virtual source, one port per output
// port, and the writable ports of the other clients as destinations. Packets go out as events
// scheduled on a real-time queue at their host time. send() only copies the packets into a fixed
// queue (render thread: no allocation, no waiting, no system call); a thread of the backend
// delivers them, and drops those of unknown ports and destinations.
class AlsaSequencerBackend : public Backend
{
public:
    // Null, with the reason in `why`, when the sequencer device does not open.
    static std::unique_ptr<AlsaSequencerBackend> open(std::string* why = nullptr);
    ~AlsaSequencerBackend() override;

    ItemCount destinationCount() override;
    MIDIEndpointRef destination(ItemCount index) override;
    bool name(MIDIObjectRef object, bool display, std::string& text) override;
    OSStatus createClient(const char* name, MIDIClientRef* client) override;
    OSStatus disposeClient(MIDIClientRef client) override;
    OSStatus createSource(MIDIClientRef client, const char* name, MIDIEndpointRef* source) override;
    OSStatus createOutputPort(MIDIClientRef client, const char* name, MIDIPortRef* port) override;
    OSStatus disposePort(MIDIPortRef port) override;
    OSStatus disposeEndpoint(MIDIEndpointRef endpoint) override;
    OSStatus send(MIDIPortRef port, MIDIEndpointRef destination, const MIDIPacketList* list) override;
    OSStatus received(MIDIEndpointRef source, const MIDIPacketList* list) override;

    // Packets that send() dropped because the queue was full.
    uint64_t lostPackets() const;
    // The sequencer's client number of this process (for tests that connect to it).
    int clientId() const;
    // The sequencer port behind one of our endpoints or ports; -1 when unknown.
    int portOf(MIDIObjectRef object) const;

    struct Impl;

private:
    explicit AlsaSequencerBackend(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

} // namespace Platform::MIDI
