/*
 * Queues MIDI messages by their frame offset and, once per block, sends the due ones with host
 * time stamps to Core MIDI destinations or to a virtual source that stands for the plugin host.
 * Producers post into one of three ordered buffers, picked by device number; send empties the
 * internal one unsent, drains the other two and moves what is not yet due one block nearer. A
 * system-exclusive message carries only an index into a table of strings, whose slot stays taken
 * until the message has been delivered or dropped by the sender. The device list has to be built
 * before the outputs are opened, and send does nothing until they are open.
 */
#include "engine/PelornMIDI.h"

#include "engine/Pelorn.h"
#include "engine/PelornNotes.h"
#include "engine/PlaybackBuffers.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornInstruments.h"
#include "platform/clock/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <thread>

namespace Qx {

// ---- MIDIOutBuffer ----

MIDIOutBuffer::MIDIOutBuffer(int capacity)
    : PelornLockable("MIDIOutBuffer"),
      nodes(static_cast<Node*>(std::malloc(sizeof(Node) * size_t(std::max(capacity, 1))))),
      nodeCount(nodes ? std::max(capacity, 1) : 0), firstOf(ZeroPages::makeArray<Node*>(kOffsets)),
      lastOf(ZeroPages::makeArray<Node*>(kOffsets))
{
}

MIDIOutBuffer::~MIDIOutBuffer()
{
    // A producer still inside finishes first.
    lock(kLockForever);
    unlock();
}

// Finds the last node filed under an offset smaller than key, or null when there is none, by
// scanning the occupancy bits downwards a word at a time. For key 130 it looks at word 2 masked to
// bits 0 and 1 (offsets 128 and 129), then at the whole of word 1, then word 0. The caller must
// hold the lock.
MIDIOutBuffer::Node* MIDIOutBuffer::lastBelow(int key) const
{
    int word = (key - 1) >> 6;
    if (key <= 0) return nullptr;
    // The mask keeps bits 0 to (key - 1) & 63, so key itself and later offsets in the same word
    // are left out.
    uint64_t bits = used[word] & (~0ull >> (63 - ((key - 1) & 63)));
    while (!bits) {
        if (--word < 0) return nullptr;
        bits = used[word];
    }
    return lastOf[word * 64 + 63 - __builtin_clzll(bits)];
}

// Inserts in offset order without walking the list. Among messages of equal offset, before puts
// the new one ahead of all of them and otherwise it goes behind them. It returns false, and counts
// the message as lost, when the lock is not had in time or the pool is used up.
bool MIDIOutBuffer::add(MIDIMessage& message, bool before, uint32_t timeout)
{
    if (!lock(timeout)) {
        lost.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Nodes given back are reused before untouched ones of the pool are taken, so adding allocates
    // nothing.
    Node* node = spare;
    if (node)
        spare = node->next;
    else if (fresh < nodeCount)
        node = &nodes[fresh++];
    if (!node) {
        unlock();
        lost.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    node->message = message;
    // Only the key is clamped; the message keeps its own offset. Offsets beyond the index share
    // the last key and stand there in the order they were inserted.
    const int key = std::clamp(message.offset, 0, kOffsets - 1);
    node->key = key;
    // The node to insert behind; null means the new node becomes the head of the list.
    Node* after;
    if (before)
        after = firstOf[key] ? firstOf[key]->prev : lastBelow(key);
    else
        after = lastOf[key] ? lastOf[key] : lastBelow(key);
    node->prev = after;
    node->next = after ? after->next : first;
    if (node->next)
        node->next->prev = node;
    else
        last = node;
    if (after)
        after->next = node;
    else
        first = node;
    // The first and last node of a key and its bit in the occupancy words must change together,
    // since lastBelow trusts a set bit to mean that lastOf is filled.
    if (!firstOf[key]) {
        firstOf[key] = lastOf[key] = node;
        used[key >> 6] |= 1ull << (key & 63);
    } else if (before) {
        firstOf[key] = node;
    } else {
        lastOf[key] = node;
    }
    ++size;
    changes.fetch_add(1, std::memory_order_release);
    unlock();
    return true;
}

// Takes a node out of the list and the offset index and puts it on the spare list. The caller must
// hold the lock and have copied the message already, because the node may be reused as soon as the
// lock is released.
void MIDIOutBuffer::unlink(Node* node)
{
    // The mark steps back to the previous node, or to null at the head, so it never points at a
    // spare node.
    if (node == mark) mark = node->prev;
    const int key = node->key;
    if (firstOf[key] == node && lastOf[key] == node) {
        firstOf[key] = lastOf[key] = nullptr;
        used[key >> 6] &= ~(1ull << (key & 63));
    } else if (firstOf[key] == node) {
        firstOf[key] = node->next;
    } else if (lastOf[key] == node) {
        lastOf[key] = node->prev;
    }
    (node->prev ? node->prev->next : first) = node->next;
    (node->next ? node->next->prev : last) = node->prev;
    node->next = spare;
    spare = node;
    --size;
    changes.fetch_add(1, std::memory_order_release);
}

// Remembers the current end of the list as the mark. Returns true without locking when nothing was
// added or removed since the last mark, and false when another thread holds the lock, as it does
// not wait.
bool MIDIOutBuffer::markTick()
{
    if (changes.load(std::memory_order_acquire) == markedAt) return true;
    if (!lock(0)) return false;
    mark = last;
    // Relaxed order is enough here: add and unlink advance the counter while holding this same
    // lock.
    markedAt = changes.load(std::memory_order_relaxed);
    unlock();
    return true;
}

// Returns -1 when the lock is not had in time, so callers must not take a negative result for a
// size.
int MIDIOutBuffer::count()
{
    if (!lock(kLockTimeout)) return -1;
    int n = size;
    unlock();
    return n;
}

bool MIDIOutBuffer::take(MIDIMessage& message)
{
    if (!lock(kLockTimeout)) return false;
    Node* node = first;
    if (node) {
        message = node->message;
        unlink(node);
    }
    unlock();
    return node != nullptr;
}

// Takes the head if it falls within the next frames samples. Looking at the head alone is enough
// because the list is in offset order: with 512 frames a head at 511 is taken, while one at 512
// stays, and so does everything behind it.
bool MIDIOutBuffer::takeDue(int frames, MIDIMessage& message)
{
    if (!lock(kLockTimeout)) return false;
    Node* node = first && first->message.offset < frames ? first : nullptr;
    if (node) {
        message = node->message;
        unlink(node);
    }
    unlock();
    return node != nullptr;
}

// Moves the remaining messages one block nearer: after a block of 512 frames, offset 700 becomes
// 188. An offset that would turn negative becomes 0.
void MIDIOutBuffer::carry(int frames)
{
    if (frames <= 0 || !lock(kLockTimeout)) return;
    // The shift keeps the order, so the list stays as it is; only the offset index is rebuilt.
    for (Node* node = first; node; node = node->next) {
        firstOf[node->key] = lastOf[node->key] = nullptr;
        used[node->key >> 6] = 0;
    }
    for (Node* node = first; node; node = node->next) {
        node->message.offset = std::max(node->message.offset - frames, 0);
        const int key = std::clamp(node->message.offset, 0, kOffsets - 1);
        node->key = key;
        if (!firstOf[key]) firstOf[key] = node;
        lastOf[key] = node;
        used[key >> 6] |= 1ull << (key & 63);
    }
    unlock();
}

void MIDIOutBuffer::clear()
{
    if (!lock(kLockTimeout)) return;
    while (first)
        unlink(first);
    unlock();
}

// Copies up to max messages from the front of the list and leaves them queued; returns 0 when the
// lock is not had.
int MIDIOutBuffer::copy(MIDIMessage* out, int max)
{
    if (!lock(kLockTimeout)) return 0;
    int n = 0;
    for (Node* node = first; node && n < max; node = node->next)
        out[n++] = node->message;
    unlock();
    return n;
}

namespace MIDI {

// ---- Out ----

Out::Out(Out&& other) noexcept : state(other.state)
{
    std::memcpy(name, other.name, sizeof(name));
    // The source gives up its state, so that two rows never own the same one.
    other.state = nullptr;
}

Out& Out::operator=(Out&& other) noexcept
{
    if (this != &other) {
        delete state;
        std::memcpy(name, other.name, sizeof(name));
        state = other.state;
        other.state = nullptr;
    }
    return *this;
}

namespace {
// Copies a name into a row, cut to fit without splitting a UTF-8 sequence.
void setName(char (&row)[Out::kNameSize], const char* text)
{
    // If the first byte cut off is a continuation byte, the cut moves back to the lead byte of
    // that character, which is then overwritten by the terminator. The character is dropped whole.
    size_t n = std::strlen(text);
    if (n >= sizeof(row)) {
        n = sizeof(row) - 1;
        while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(row, text, n);
    row[n] = 0;
}

// The caller owns the returned string and must release it.
CFStringRef makeString(const char* text)
{
    return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
}

constexpr const char* kHostName = "(Plugin Host)";
constexpr const char* kInternalName = "(Internal Synth)";
constexpr int kMIDIChannels = 16;
constexpr int kInternalCapacity = 8192;
} // namespace

// ---- IO ----

IO::IO(Pelorn* engine)
    : internal(kInternalCapacity), engine(engine), packets(new uint64_t[kPacketListBytes / 8])
{
}

IO::~IO()
{
    // Closing disposes of the client's ports and zeroes their handles, so the loop below cannot
    // dispose of one of them a second time.
    closeMIDIOuts();
    for (Out& row : devices)
        if (row.state && row.state->port->port) MIDIPortDispose(row.state->port->port);
}

IO* IO::getMIDIOuts()
{
    // The list is built once, with the engine.
    if (!devices.empty()) return this;
    // Row d stands for destination d - kFirstDestination. A destination without an endpoint keeps
    // its row but gets no state, so the numbering still holds and queue turns its messages away.
    const ItemCount destinations = MIDIGetNumberOfDestinations();
    devices.resize(destinations + kFirstDestination);
    setName(devices[kHost].name, kHostName);
    devices[kHost].state = new OutState;
    setName(devices[kInternal].name, kInternalName);
    devices[kInternal].state = new OutState;
    for (size_t d = kFirstDestination; d < devices.size(); ++d) {
        MIDIEndpointRef endpoint = MIDIGetDestination(d - kFirstDestination);
        if (!endpoint) continue;
        devices[d].state = new OutState;
        devices[d].state->port->endpoint = endpoint;
        CFStringRef text = nullptr;
        if (MIDIObjectGetStringProperty(endpoint, kMIDIPropertyDisplayName, &text) == noErr && text) {
            if (const char* utf8 = CFStringGetCStringPtr(text, kCFStringEncodingUTF8))
                setName(devices[d].name, utf8);
        }
        if (text) CFRelease(text);
    }
    return this;
}

// Makes the client, the virtual source of the host row and one output port per destination row.
// The rows must exist already, so getMIDIOuts comes first; a second call does nothing until
// closeMIDIOuts has run.
void IO::openMIDIOuts()
{
    if (opened) return;
    CFStringRef name = makeString("Quorvalen");
    if (MIDIClientCreate(name, nullptr, nullptr, &client) != noErr) client = 0;
    CFRelease(name);
    if (client) {
        CFStringRef sourceName = makeString("from Quorvalen");
        MIDIEndpointRef source = 0;
        // The host row receives a source as its endpoint and no output port. The sending code
        // tells the two kinds apart by that: without a port it uses MIDIReceived instead of
        // MIDISend.
        if (MIDISourceCreate(client, sourceName, &source) == noErr && !devices.empty() &&
            devices[kHost].state)
            devices[kHost].state->port->endpoint = source;
        CFRelease(sourceName);
    }
    for (size_t d = kFirstDestination; d < devices.size(); ++d) {
        MIDIEndpointRef endpoint = MIDIGetDestination(d - kFirstDestination);
        if (!endpoint || !client || !devices[d].state) continue;
        CFStringRef portName = nullptr;
        if (MIDIObjectGetStringProperty(endpoint, kMIDIPropertyName, &portName) != noErr || !portName)
            continue;
        MIDIPortRef port = 0;
        if (MIDIOutputPortCreate(client, portName, &port) == noErr) {
            devices[d].state->port->port = port;
            devices[d].state->open = 1;
        }
        CFRelease(portName);
    }
    // Set even when no client could be made, so send still empties the queues.
    opened = true;
}

// Each handle is zeroed once it is disposed of, so calling this again, as the destructor may, does
// no harm. Destination endpoints are left alone, as they belong to the system.
void IO::closeMIDIOuts()
{
    if (!devices.empty() && devices[kHost].state && devices[kHost].state->port->endpoint) {
        MIDIEndpointDispose(devices[kHost].state->port->endpoint);
        devices[kHost].state->port->endpoint = 0;
    }
    if (client) {
        // The client takes its output ports with it.
        MIDIClientDispose(client);
        client = 0;
        for (size_t d = kFirstDestination; d < devices.size(); ++d)
            if (devices[d].state) {
                devices[d].state->port->port = 0;
                devices[d].state->open = 0;
            }
    }
    opened = false;
}

// Turns the port name stored in each instrument into a row of the device list, -1 when the name is
// empty or unknown. The comparison with the list ignores case, and of two rows with the same name
// the first wins.
void IO::reconnect(PelornInstruments* instruments)
{
    if (!instruments) return;
    for (int i = 0; i < instruments->count(); ++i) {
        PelornInstrument& instrument = (*instruments)[i];
        const char* name = instrument.midiPortName.c_str();
        int index = -1;
        if (std::strcmp(name, kInternalName) == 0) {
            index = kInternal;
        } else if (*name) {
            // A row without a name (a destination that gave none) matches no instrument.
            for (int d = 0; d < count(); ++d)
                if (devices[d].name[0] && strcasecmp(devices[d].name, name) == 0) {
                    index = d;
                    break;
                }
        }
        instrument.midiPortIndex = index;
    }
}

// Any number other than the host's or the internal one leads to the shared destination buffer, so
// callers check the range beforehand.
MIDIOutBuffer& IO::bufferFor(int device)
{
    if (device == kInternal) return internal;
    return device == kHost ? host : coreMIDI;
}

// Routes a message to its buffer and drops it when the device has no row or no state. The host and
// internal devices are accepted even before the list is built.
void IO::queue(MIDIMessage message, bool before, uint32_t timeout)
{
    const int device = message.device;
    if (device < 0 || (device >= kFirstDestination && device >= count())) return;
    if (device >= kFirstDestination) {
        // A destination that had vanished when the list was built has no route.
        if (!devices[device].state) return;
        // The port travels with the message because all destinations share one buffer.
        message.port = devices[device].state->port;
    }
    bufferFor(device).add(message, before, timeout);
}

void IO::post(MIDIMessage message, int offset, bool before, uint32_t timeout)
{
    message.offset = offset;
    queue(message, before, timeout);
}

void IO::post(std::vector<uint8_t>& bytes, int offset, bool)
{
    // Each group of three bytes becomes one host message at the same offset, kept in order. Five
    // bytes 90 3C 64 80 3C (hex) give 90 3C 64 and 80 3C 00.
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // A short last group reads as zeros past the end.
        uint8_t group[3] = {};
        for (size_t k = 0; k < 3 && i + k < bytes.size(); ++k)
            group[k] = bytes[i + k];
        MIDIMessage message{MIDIMessage::pack(group[0], group[1], group[2]), kHost, nullptr, offset};
        host.add(message, false);
    }
}

// Queues All Notes Off (123) and Reset All Controllers (121) on each of the 16 channels at offset
// 0.
void IO::postReset(int device)
{
    if (device < 0) return;
    for (int c = 0; c < kMIDIChannels; ++c) {
        queue({MIDIMessage::pack(uint8_t(0xB0 | c), 123, 0), device, nullptr, 0}, false);
        queue({MIDIMessage::pack(uint8_t(0xB0 | c), 121, 0), device, nullptr, 0}, false);
    }
}

float IO::sampleRate() const
{
    return engine ? engine->sampleRate : 0.0f;
}

int IO::blockFrames() const
{
    return engine ? engine->blockFrames : 0;
}

// The reach of one drain. It falls back to the buffer size while the block length is unknown,
// since with 0 takeDue would leave messages at offset 0 queued and carry would return at once.
int IO::dueFrames() const
{
    const int frames = blockFrames();
    return frames > 0 ? frames : Buffer::kSamples;
}

// Sets the delay added to every stamp; -1 asks for the length of one block. With 512 frames at
// 48000 Hz that is 10.67 ms, cut to 10, and delaySamples becomes 480.
void IO::setDelay(int milliseconds)
{
    if (milliseconds == -1) {
        const float rate = sampleRate();
        const float ms = rate > 0.0f ? float(blockFrames()) / (rate * 0.001f) : 0.0f;
        // The bounds keep the conversion to int defined; a result outside them, or not finite,
        // means no delay.
        milliseconds = std::isfinite(ms) && ms > 0.0f && ms < 1.0e6f ? int(ms) : 0;
    }
    // A delay before now would stamp every message in the past.
    delay = std::max(milliseconds, 0);
    const double rate = sampleRate();
    delaySamples = rate > 0.0 ? int32_t(delay * 0.001 * rate) : 0;
}

// Host time at which a message is due: now, plus the delay, plus its place in the block, cut to
// whole milliseconds. With a delay of 10 ms, frame 256 at 48000 Hz gives 15.33 ms, so the stamp is
// 15 ms after now.
uint64_t IO::stamp(int offset, uint64_t now) const
{
    const double rate = sampleRate();
    // Without a rate there is no block to place the message in: it goes now.
    if (!(rate > 0.0)) return now;
    const int frames = blockFrames();
    int frame = std::max(offset, 0);
    frame = std::min(frame, frames > 0 ? frames : Buffer::kSamples);
    const double ms = delay + frame * 1000.0 / rate;
    if (!(ms > 0.0)) return now;
    // A rate near zero would put the stamp past what nanoseconds can hold: it waits the
    // longest delay there is instead.
    constexpr double kLatest = 4294967295.0;
    const uint64_t whole = static_cast<uint64_t>(std::min(ms, kLatest));
    return now + AudioConvertNanosToHostTime(whole * 1000000ull);
}

// Sends one message in a packet list of its own. Without a port or bytes nothing goes out, but its
// system-exclusive slot is still given back.
void IO::deliver(const MIDIMessage& message, uint64_t time)
{
    const Port* port = message.port;
    // Host messages are queued without a port, so theirs is looked up here.
    if (message.device == kHost && !devices.empty() && devices[kHost].state)
        port = devices[kHost].state->port;
    uint8_t three[3];
    const uint8_t* bytes = nullptr;
    const int length = bytesOf(message, three, bytes);
    if (port && length > 0) {
        // A long system-exclusive string goes out in packets of up to 256 bytes.
        constexpr int kPacketBytes = 256;
        // Room for the longest string plus 32 bytes of overhead for each packet it is split into.
        uint64_t storage[(SysExBuffer::kBytes + 32 * (SysExBuffer::kBytes / kPacketBytes + 1)) / 8];
        auto* list = reinterpret_cast<MIDIPacketList*>(storage);
        MIDIPacket* current = MIDIPacketListInit(list);
        for (int at = 0; at < length && current; at += kPacketBytes)
            current = MIDIPacketListAdd(list, sizeof(storage), current, time,
                                        size_t(std::min(kPacketBytes, length - at)), bytes + at);
        if (port->port)
            MIDISend(port->port, port->endpoint, list);
        else
            MIDIReceived(port->endpoint, list);
    }
    // This must come after the send: bytes may point straight into the string table, and a slot
    // given back can be overwritten by the next append.
    sent(message);
}

// Status F0 with F7 as the second data byte marks a stored string whose index is the first data
// byte. The result is then the string's length, 0 if the slot is empty, and bytes points into the
// table instead of at three.
int IO::bytesOf(const MIDIMessage& message, uint8_t (&three)[3], const uint8_t*& bytes) const
{
    if (message.status() == 0xF0 && message.data2() == 0xF7) return sysex.get(message.data1(), bytes);
    three[0] = message.status();
    three[1] = message.data1();
    three[2] = message.data2();
    bytes = three;
    return 3;
}

void IO::sent(const MIDIMessage& message)
{
    if (message.status() == 0xF0 && message.data2() == 0xF7) sysex.release(message.data1());
}

// System-exclusive strings.

SysExBuffer::SysExBuffer() : data(new uint8_t[size_t(kStrings) * kBytes]) {}

// Stores a string in the first free slot and returns its index. It gives kFull for a length out of
// range or when no slot is free, and kBusy when another thread is appending and wait is false;
// each refusal counts as lost.
int SysExBuffer::append(const uint8_t* bytes, int length, bool wait)
{
    if (length <= 0 || length > kBytes) {
        lost.fetch_add(1, std::memory_order_relaxed);
        return kFull;
    }
    // The flag admits one appender at a time, so two cannot pick the same slot. Releasing a slot
    // does not need it.
    while (appending.test_and_set(std::memory_order_acquire)) {
        if (!wait) {
            lost.fetch_add(1, std::memory_order_relaxed);
            return kBusy;
        }
        std::this_thread::yield();
    }
    int index = kFull;
    for (int i = 0; i < kStrings; ++i)
        if (lengths[i].load(std::memory_order_acquire) == 0) {
            std::memcpy(&data[size_t(i) * kBytes], bytes, size_t(length));
            // A length of 0 means a free slot, so storing the length last, with release order,
            // publishes bytes that are completely written. The stored type limits kBytes to what
            // int16_t can hold.
            lengths[i].store(int16_t(length), std::memory_order_release);
            index = i;
            break;
        }
    appending.clear(std::memory_order_release);
    if (index == kFull) lost.fetch_add(1, std::memory_order_relaxed);
    return index;
}

// The pointer leads into the table without a copy and stays good only until the slot is released.
int SysExBuffer::get(int index, const uint8_t*& bytes) const
{
    if (index < 0 || index >= kStrings) return 0;
    bytes = &data[size_t(index) * kBytes];
    return lengths[index].load(std::memory_order_acquire);
}

void SysExBuffer::release(int index)
{
    if (index >= 0 && index < kStrings) lengths[index].store(0, std::memory_order_release);
}

// A momentary figure: slots may be taken or freed while the loop runs.
int SysExBuffer::count() const
{
    int n = 0;
    for (const auto& length : lengths)
        n += length.load(std::memory_order_relaxed) != 0;
    return n;
}

// Sends the host messages due in this block, gathered into as few packet lists as will hold them,
// and returns how many were taken.
int IO::drainHost(uint64_t now)
{
    int pending = host.count();
    if (pending <= 0) return 0;
    const Port* port = !devices.empty() && devices[kHost].state ? devices[kHost].state->port : nullptr;
    auto* list = reinterpret_cast<MIDIPacketList*>(packets.get());
    auto flush = [&] {
        if (port && list->numPackets) {
            if (port->port)
                MIDISend(port->port, port->endpoint, list);
            else
                MIDIReceived(port->endpoint, list);
        }
    };
    MIDIPacket* current = MIDIPacketListInit(list);
    int taken = 0;
    MIDIMessage message;
    // Messages posted while this runs wait for the next block, so a busy producer cannot
    // keep the drain going.
    const int frames = dueFrames();
    while (taken < pending && host.takeDue(frames, message)) {
        ++taken;
        uint8_t three[3];
        const uint8_t* bytes = nullptr;
        const int length = bytesOf(message, three, bytes);
        const uint64_t time = stamp(message.offset, now);
        // The pointer is compared as well as the length, because a stored string may itself be
        // three bytes long and must still go through deliver to free its slot.
        if (length != 3 || bytes != three) {
            // A system-exclusive string goes out in its own list, in its place in the order.
            flush();
            deliver(message, time);
            current = MIDIPacketListInit(list);
            continue;
        }
        MIDIPacket* added = MIDIPacketListAdd(list, kPacketListBytes, current, time, 3, bytes);
        if (!added) {
            // A full list goes out and the block continues in a fresh one.
            flush();
            current = MIDIPacketListInit(list);
            added = MIDIPacketListAdd(list, kPacketListBytes, current, time, 3, bytes);
        }
        current = added;
    }
    flush();
    // This has to follow the loop: carried first, a message at 700 in a block of 512 would become
    // 188 and go out a block early.
    host.carry(frames);
    return taken;
}

// Messages here can have different ports, so each is delivered in a list of its own instead of
// being gathered as for the host.
int IO::drainDestinations(uint64_t now)
{
    int pending = coreMIDI.count();
    int taken = 0;
    MIDIMessage message;
    const int frames = dueFrames();
    while (taken < pending && coreMIDI.takeDue(frames, message)) {
        ++taken;
        if (message.device != kInternal) deliver(message, stamp(message.offset, now));
    }
    coreMIDI.carry(frames);
    return taken;
}

// Meant to run once per block, since the drains move the remaining messages by a whole block each
// time.
int IO::send(bool)
{
    if (!opened) return 0;
    // Device 1's messages have no consumer here; without this they would fill the pool.
    internal.clear();
    // One reading of the clock serves both drains, so equal offsets get equal stamps on either
    // route.
    const uint64_t now = AudioGetCurrentHostTime();
    return drainHost(now) + drainDestinations(now);
}

// Sends at a given host time, past the queues. A message for the internal device or for a row
// without a route is not sent, but its string slot is freed.
void IO::send(const MIDIMessage& message, uint64_t hostTime)
{
    if (message.device == kInternal || message.device < 0) return sent(message);
    MIDIMessage routed = message;
    if (routed.device >= kFirstDestination) {
        if (routed.device >= count() || !devices[routed.device].state) return sent(message);
        routed.port = devices[routed.device].state->port;
    }
    deliver(routed, hostTime);
}

// Stops the voices and built-in synthesisers, then queues one note-off for every note still
// counted as sounding: a count of 2 gives two. They are only queued, at offset 0, and leave with
// the next send.
void IO::stop()
{
    if (engine) engine->playbacks.stopNotes(this);
    synth.stop();
    guitars[0].stop();
    guitars[1].stop();
    for (int d = 0; d < count(); ++d) {
        OutState* state = devices[d].state;
        if (!state) continue;
        for (int c = 0; c < kMIDIChannels; ++c)
            for (int n = 0; n < 128; ++n) {
                int32_t& sounding = state->notes[c][n];
                while (sounding > 0) {
                    --sounding;
                    // The port is filled in here because add is called directly, without the
                    // routing that queue does.
                    MIDIMessage off{MIDIMessage::pack(uint8_t(0x80 | c), uint8_t(n), 0), d, state->port, 0};
                    // A full buffer would take no more: the rest of the count goes unsent.
                    if (!bufferFor(d).add(off, false)) sounding = 0;
                }
            }
    }
}

// Forgets the sounding notes without note-offs and queues controllers 123, 121 and 120 on every
// channel instead. After this, stop finds no counts left to work off.
void IO::reset(bool full)
{
    if (engine) engine->playbacks.resetFrames();
    for (int d = 0; d < count(); ++d) {
        OutState* state = devices[d].state;
        if (!state) continue;
        std::memset(state->notes, 0, sizeof(state->notes));
        // Unless the reset is full, the first half of the tables keeps its values.
        for (int t = full ? 0 : OutState::kTables / 2; t < OutState::kTables; ++t)
            std::memset(state->lastSent[t], 0, sizeof(state->lastSent[t]));
        for (int c = 0; c < kMIDIChannels; ++c)
            for (uint8_t controller : {123, 121, 120})
                queue({MIDIMessage::pack(uint8_t(0xB0 | c), controller, 0), d, nullptr, 0}, false);
    }
}

// Picks the built-in sound source for a voice, or null when its instrument is missing, has no MIDI
// output or is not routed to the internal device. Channel values 2 and 3 select the two guitars,
// any other the synthesiser.
PelornSynth* IO::getSynth(Note* voice)
{
    if (!voice || !voice->instrument || !voice->instrument->midiOut) return nullptr;
    if (voice->instrument->midiPortIndex != kInternal) return nullptr;
    // An offline render's voices play the render state's own synthesiser and guitars.
    RenderState* offline = engine ? engine->renderState.load(std::memory_order_acquire) : nullptr;
    const bool own = offline && offline->owns(*voice);
    switch (voice->instrument->midiChannel) {
    case 2:
        return own ? &offline->guitars[0] : &guitars[0];
    case 3:
        return own ? &offline->guitars[1] : &guitars[1];
    default:
        return own ? offline->synth.get() : &synth;
    }
}

// Unlike getSynth, this looks at neither routing nor channel: the answer is the synthesiser even
// for a voice on a guitar channel.
PelornV2* IO::internalSynth(const Note& voice)
{
    RenderState* offline = engine ? engine->renderState.load(std::memory_order_acquire) : nullptr;
    return offline && offline->owns(voice) ? offline->synth.get() : &synth;
}

} // namespace MIDI

} // namespace Qx
