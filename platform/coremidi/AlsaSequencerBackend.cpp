/*
 * Publishes MIDI clients, sources and output ports through one ALSA sequencer client and sends
 * packet lists to other programs' ports. Outgoing packets take two paths: send() only queues them
 * for the sender thread, which looks up the port and destination and emits them, while received()
 * emits to a source's subscribers on the calling thread. Both paths meet in emit(), which cuts
 * packets into single messages and gives each a time on the sequencer queue. One mutex covers the
 * object table, the encoder and the sequencer calls once open() has started the thread.
 */
#include "platform/clock/Clock.h"
#include "platform/coremidi/MIDIBackend.h"
#include "platform/coremidi/PacketQueue.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace Platform::MIDI {
namespace {
// Bytes of the message that begins with `status` (a SysEx runs to its F7 and is measured apart).
size_t messageLength(uint8_t status)
{
    // The mask folds C0 and D0 together: 0xD5 & 0xE0 is 0xC0, so two bytes, while 0x90 & 0xE0 is
    // 0x80 and 0xE3 & 0xE0 is 0xE0, so three. Data bytes below 0x80 must be filtered out before,
    // as emit() does.
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;
    }
}

// The library prints its failures to standard error; a missing device is an expected answer here.
void quiet(const char*, int, const char*, int, const char*, ...) {}
} // namespace

// Holds the sequencer handle, the table of objects behind the MIDI references, and the sender
// thread. open() fills it step by step, and the destructor copes with one that is only partly set
// up.
struct AlsaSequencerBackend::Impl
{
    // A destination is another client's port, found by the scan; a source or port is one of our
    // own. A client is only a record, with no sequencer port behind it.
    enum class Kind
    {
        Destination,
        Client,
        Source,
        Port
    };
    struct Object
    {
        Kind kind;
        int client = -1; // sequencer address
        int port = -1;
        std::string name;
        std::string displayName;
        MIDIClientRef owner = 0; // the client a source or port was made on
    };

    snd_seq_t* seq = nullptr;
    // One encoder serves both sending paths, so it may be used only with the lock held.
    snd_midi_event_t* encoder = nullptr;
    int self = -1;
    // Stays negative when no queue could be had; schedule() then sends everything at once.
    int queue = -1;
    uint64_t queueOrigin = 0; // host time at which the queue's clock read 0
    std::mutex lock;
    std::map<MIDIObjectRef, Object> objects;
    std::vector<MIDIEndpointRef> destinations;
    // Starts at 1 so that 0 can mean "no object", as in createPort() on failure and destination()
    // past the end.
    MIDIObjectRef nextRef = 1;
    // Packets that senders hand over; the sender thread alone talks to the sequencer for them.
    PacketQueue outgoing{kOutgoing};
    std::atomic<bool> stopping{false};
    std::thread sender;
    static constexpr size_t kOutgoing = 1024;

    // The thread has to be joined before anything is freed, because emit() uses the encoder and
    // the handle. The tests let an Impl go that open() gave up on halfway, with no thread, encoder
    // or handle yet.
    ~Impl()
    {
        stopping = true;
        if (sender.joinable()) sender.join();
        if (encoder) snd_midi_event_free(encoder);
        if (seq) {
            if (queue >= 0) snd_seq_free_queue(seq, queue);
            snd_seq_close(seq);
        }
    }

    // A reference of another kind counts as unknown, so a source can't pass for an output port.
    // The pointer is good only while the lock is held, since a dispose call may erase the object
    // afterwards.
    const Object* find(MIDIObjectRef ref, Kind kind) const
    {
        auto it = objects.find(ref);
        return it != objects.end() && it->second.kind == kind ? &it->second : nullptr;
    }

    MIDIObjectRef make(Object object)
    {
        MIDIObjectRef ref = nextRef++;
        objects.emplace(ref, std::move(object));
        return ref;
    }

    OSStatus createPort(MIDIClientRef client, const char* name, unsigned caps, Kind kind, MIDIObjectRef* out)
    {
        std::lock_guard<std::mutex> guard(lock);
        *out = 0;
        // The reference is cleared before this check, so a caller that gets an error holds 0 and
        // not a stale value.
        if (!find(client, Kind::Client)) return kMIDIInvalidClient;
        int port = snd_seq_create_simple_port(seq, name, caps,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0) return kMIDINotPermitted;
        *out = make({kind, self, port, name, name, client});
        return noErr;
    }

    bool deletePort(MIDIObjectRef ref, Kind kind)
    {
        std::lock_guard<std::mutex> guard(lock);
        const Object* o = find(ref, kind);
        if (!o) return false;
        snd_seq_delete_simple_port(seq, o->port);
        objects.erase(ref);
        return true;
    }

    // The writable ports of every other client, as they are when we open.
    void scanDestinations()
    {
        // Runs without the lock, which is fine only because open() calls it before the sender
        // thread starts. It needs `self` set, or our own client would be listed too.
        snd_seq_client_info_t* clientInfo;
        snd_seq_port_info_t* portInfo;
        snd_seq_client_info_alloca(&clientInfo);
        snd_seq_port_info_alloca(&portInfo);
        // The query returns the next client above the given id, so -1 starts at the first; the
        // ports below are walked the same way.
        snd_seq_client_info_set_client(clientInfo, -1);
        const unsigned wanted = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
        while (snd_seq_query_next_client(seq, clientInfo) >= 0) {
            int client = snd_seq_client_info_get_client(clientInfo);
            if (client == SND_SEQ_CLIENT_SYSTEM || client == self) continue;
            std::string clientName = snd_seq_client_info_get_name(clientInfo);
            snd_seq_port_info_set_client(portInfo, client);
            snd_seq_port_info_set_port(portInfo, -1);
            while (snd_seq_query_next_port(seq, portInfo) >= 0) {
                unsigned caps = snd_seq_port_info_get_capability(portInfo);
                // Both capabilities are required, writing and subscribing for writing; ports that
                // ask not to be exported are left out.
                if ((caps & wanted) != wanted || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
                Object o{Kind::Destination, client, snd_seq_port_info_get_port(portInfo),
                         snd_seq_port_info_get_name(portInfo), ""};
                // Avoids saying the client's name twice: client "Synth" with port "Synth Out"
                // shows as "Synth Out", with port "Out" as "Synth Out" as well.
                o.displayName = o.name.rfind(clientName, 0) == 0 ? o.name : clientName + " " + o.name;
                destinations.push_back(make(std::move(o)));
            }
        }
    }

    void schedule(snd_seq_event_t& event, MIDITimeStamp time)
    {
        uint64_t nanos = AudioConvertHostTimeToNanos(time);
        // Times at or before the queue's start go out directly. The check also keeps the unsigned
        // subtraction below from wrapping round to a time far in the future.
        if (queue < 0 || nanos <= queueOrigin) {
            snd_seq_ev_set_direct(&event);
            return;
        }
        uint64_t at = nanos - queueOrigin;
        // Splits nanoseconds since the queue began into seconds and remainder: 2,500,000,000
        // becomes 2 s and 500,000,000 ns. The 0 passed below marks the time as absolute, not
        // relative to now.
        snd_seq_real_time_t when{static_cast<unsigned>(at / 1000000000u),
                                 static_cast<unsigned>(at % 1000000000u)};
        snd_seq_ev_schedule_real(&event, queue, 0, &when);
    }

    // Turns each packet into sequencer events from `fromPort`, to one port or to the subscribers.
    void emit(int fromPort, const Object* to, const MIDIPacketList* list)
    {
        const MIDIPacket* packet = &list->packet[0];
        for (uint32_t p = 0; p < list->numPackets; ++p, packet = MIDIPacketNext(packet)) {
            size_t i = 0;
            // A packet may hold several messages: for 90 3C 64 C0 05 the first pass takes three
            // bytes at 0, the second two bytes at 3.
            while (i < packet->length) {
                uint8_t status = packet->data[i];
                if (status < 0x80) { // a data byte with no status of its own
                    ++i;
                    continue;
                }
                size_t length = messageLength(status);
                if (status == 0xF0) {
                    size_t end = i + 1;
                    while (end < packet->length && packet->data[end] != 0xF7)
                        ++end;
                    // Counts the F7 as well: F0 7E 09 F7 from 0 gives end 3 and length 4. Without
                    // an F7 this is one past the packet's end, which the clamp below takes back.
                    length = end - i + 1;
                }
                length = std::min(length, size_t(packet->length - i));
                snd_seq_event_t event;
                snd_seq_ev_clear(&event);
                // Drops whatever an earlier, incomplete message left in the encoder, so it can't
                // run into this one.
                snd_midi_event_reset_encode(encoder);
                long used =
                    snd_midi_event_encode(encoder, packet->data + i, static_cast<long>(length), &event);
                // Advances before the result is looked at, so a message the encoder rejects or
                // finds cut short is passed over and the loop still ends.
                i += length;
                if (used <= 0 || event.type == SND_SEQ_EVENT_NONE) continue;
                snd_seq_ev_set_source(&event, fromPort);
                if (to)
                    snd_seq_ev_set_dest(&event, to->client, to->port);
                else
                    snd_seq_ev_set_subs(&event);
                schedule(event, packet->timeStamp);
                snd_seq_event_output(seq, &event);
            }
        }
        // Events are only buffered until here, so one drain serves the whole list.
        snd_seq_drain_output(seq);
    }

    // The sender thread: empties the queue, then looks again a millisecond later (a sender may
    // not wake it: that would be a system call on the render thread).
    void deliver()
    {
        QueuedPacket item;
        MIDIPacketList list{};
        while (!stopping.load(std::memory_order_relaxed)) {
            bool any = false;
            while (outgoing.pop(item)) {
                any = true;
                // Taken anew for each packet, so other calls can get in between while a long
                // backlog is sent.
                std::lock_guard<std::mutex> guard(lock);
                const Object* from = find(item.port, Kind::Port);
                const Object* to = find(item.destination, Kind::Destination);
                // The port may have been disposed after the packet was queued; such a packet is
                // dropped here, long after send() returned noErr.
                if (!from || !to) continue;
                list.numPackets = 1;
                list.packet[0] = item.packet;
                emit(from->port, to, &list);
            }
            if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

std::unique_ptr<AlsaSequencerBackend> AlsaSequencerBackend::open(std::string* why)
{
    // The handler applies to the whole library, and is set before the open call so that a failed
    // open prints nothing.
    snd_lib_error_set_handler(quiet);
    auto impl = std::make_unique<Impl>();
    int error = snd_seq_open(&impl->seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (error < 0) {
        impl->seq = nullptr;
        if (why) *why = snd_strerror(error);
        return nullptr;
    }
    impl->self = snd_seq_client_id(impl->seq);
    if (snd_midi_event_new(4096, &impl->encoder) < 0) {
        impl->encoder = nullptr;
        if (why) *why = "no MIDI event encoder";
        return nullptr;
    }
    impl->queue = snd_seq_alloc_named_queue(impl->seq, "Quorvalen");
    // A missing queue isn't fatal. The start request is itself buffered, so it is drained before
    // the host clock is read; the origin then lies close to the queue's zero.
    if (impl->queue >= 0) {
        snd_seq_start_queue(impl->seq, impl->queue, nullptr);
        snd_seq_drain_output(impl->seq);
        impl->queueOrigin = AudioConvertHostTimeToNanos(AudioGetCurrentHostTime());
    }
    impl->scanDestinations();
    // Comes last, since the thread uses everything set up above. It gets the raw pointer because
    // moving the unique_ptr into the backend leaves the Impl at the same address.
    impl->sender = std::thread([raw = impl.get()] { raw->deliver(); });
    return std::unique_ptr<AlsaSequencerBackend>(new AlsaSequencerBackend(std::move(impl)));
}

AlsaSequencerBackend::AlsaSequencerBackend(std::unique_ptr<Impl> impl) : impl(std::move(impl)) {}

AlsaSequencerBackend::~AlsaSequencerBackend() = default;

int AlsaSequencerBackend::clientId() const
{
    return impl->self;
}

// Gives -1 for an unknown reference and also for a client, which has no port.
int AlsaSequencerBackend::portOf(MIDIObjectRef object) const
{
    std::lock_guard<std::mutex> guard(impl->lock);
    auto it = impl->objects.find(object);
    return it != impl->objects.end() ? it->second.port : -1;
}

// The list is filled once in open() and its objects are never erased, so counts and indices hold
// for the backend's life.
ItemCount AlsaSequencerBackend::destinationCount()
{
    std::lock_guard<std::mutex> guard(impl->lock);
    return impl->destinations.size();
}

MIDIEndpointRef AlsaSequencerBackend::destination(ItemCount index)
{
    std::lock_guard<std::mutex> guard(impl->lock);
    return index < impl->destinations.size() ? impl->destinations[index] : 0;
}

bool AlsaSequencerBackend::name(MIDIObjectRef object, bool display, std::string& text)
{
    std::lock_guard<std::mutex> guard(impl->lock);
    auto it = impl->objects.find(object);
    if (it == impl->objects.end()) return false;
    text = display ? it->second.displayName : it->second.name;
    return true;
}

OSStatus AlsaSequencerBackend::createClient(const char* name, MIDIClientRef* client)
{
    std::lock_guard<std::mutex> guard(impl->lock);
    // One sequencer client per process: a further client names the same one.
    snd_seq_set_client_name(impl->seq, name);
    *client = impl->make({Impl::Kind::Client, impl->self, -1, name, name});
    return noErr;
}

OSStatus AlsaSequencerBackend::disposeClient(MIDIClientRef client)
{
    std::lock_guard<std::mutex> guard(impl->lock);
    if (!impl->find(client, Impl::Kind::Client)) return kMIDIInvalidClient;
    // Every engine's client shares the one sequencer client: only this client's ports go.
    for (auto it = impl->objects.begin(); it != impl->objects.end();) {
        Impl::Kind kind = it->second.kind;
        if ((kind == Impl::Kind::Source || kind == Impl::Kind::Port) && it->second.owner == client) {
            snd_seq_delete_simple_port(impl->seq, it->second.port);
            it = impl->objects.erase(it);
        } else {
            ++it;
        }
    }
    impl->objects.erase(client);
    return noErr;
}

OSStatus AlsaSequencerBackend::createSource(MIDIClientRef client, const char* name, MIDIEndpointRef* source)
{
    // Others read from the virtual source by subscribing to it.
    return impl->createPort(client, name, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                            Impl::Kind::Source, source);
}

OSStatus AlsaSequencerBackend::createOutputPort(MIDIClientRef client, const char* name, MIDIPortRef* port)
{
    // Without the subscribe capability others can't subscribe to this port; its events are
    // addressed straight to a destination.
    return impl->createPort(client, name, SND_SEQ_PORT_CAP_READ, Impl::Kind::Port, port);
}

OSStatus AlsaSequencerBackend::disposePort(MIDIPortRef port)
{
    return impl->deletePort(port, Impl::Kind::Port) ? noErr : kMIDIInvalidPort;
}

OSStatus AlsaSequencerBackend::disposeEndpoint(MIDIEndpointRef endpoint)
{
    return impl->deletePort(endpoint, Impl::Kind::Source) ? noErr : kMIDIUnknownEndpoint;
}

// Takes no backend lock, so the caller never waits behind a sequencer call. noErr means only that
// the list was gone through, not that the port or destination exists.
OSStatus AlsaSequencerBackend::send(MIDIPortRef port, MIDIEndpointRef destination, const MIDIPacketList* list)
{
    // The render thread sends: the packets are only copied; the sender thread checks the port
    // and destination and talks to the sequencer.
    if (!list) return kMIDIInvalidArgument;
    const MIDIPacket* packet = &list->packet[0];
    for (uint32_t p = 0; p < list->numPackets; ++p, packet = MIDIPacketNext(packet))
        impl->outgoing.push(port, destination, *packet);
    return noErr;
}

uint64_t AlsaSequencerBackend::lostPackets() const
{
    return impl->outgoing.lost();
}

// Unlike send(), this encodes and sends on the calling thread with the lock held, and so can
// report an unknown source at once.
OSStatus AlsaSequencerBackend::received(MIDIEndpointRef source, const MIDIPacketList* list)
{
    std::lock_guard<std::mutex> guard(impl->lock);
    const Impl::Object* from = impl->find(source, Impl::Kind::Source);
    if (!from) return kMIDIUnknownEndpoint;
    impl->emit(from->port, nullptr, list);
    return noErr;
}

} // namespace Platform::MIDI
