#pragma once
// A fixed queue of MIDI packets between the threads that send and the one thread that talks to
// the device. Each slot carries its own sequence number, so any number of senders may push at
// once without a lock; a full queue drops the packet and counts it.
// Render thread (push): no allocation, no waiting, no system call.
#include "platform/coremidi/CoreMIDI.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Platform::MIDI {

struct QueuedPacket
{
    MIDIPortRef port = 0;
    MIDIEndpointRef destination = 0;
    MIDIPacket packet{};
};

class PacketQueue
{
public:
    // capacity is rounded up to a power of two.
    explicit PacketQueue(size_t capacity)
    {
        size_t n = 1;
        while (n < capacity)
            n <<= 1;
        mask = n - 1;
        slots.reset(new Slot[n]);
        for (size_t i = 0; i < n; ++i)
            slots[i].sequence.store(i, std::memory_order_relaxed);
    }
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    // Copies the packet in; false, and counted, when the queue is full.
    bool push(MIDIPortRef port, MIDIEndpointRef destination, const MIDIPacket& packet)
    {
        size_t at = tail.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots[at & mask];
            const size_t sequence = slot.sequence.load(std::memory_order_acquire);
            const intptr_t ahead = intptr_t(sequence) - intptr_t(at);
            if (ahead == 0) {
                if (tail.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
                    slot.item.port = port;
                    slot.item.destination = destination;
                    slot.item.packet.timeStamp = packet.timeStamp;
                    const uint16_t length =
                        packet.length < sizeof packet.data ? packet.length : uint16_t(sizeof packet.data);
                    slot.item.packet.length = length;
                    std::memcpy(slot.item.packet.data, packet.data, length);
                    slot.sequence.store(at + 1, std::memory_order_release);
                    return true;
                }
            } else if (ahead < 0) {
                dropped.fetch_add(1, std::memory_order_relaxed);
                return false;
            } else {
                at = tail.load(std::memory_order_relaxed);
            }
        }
    }

    // The oldest packet; false when the queue is empty. One consumer only.
    bool pop(QueuedPacket& out)
    {
        Slot& slot = slots[head & mask];
        if (slot.sequence.load(std::memory_order_acquire) != head + 1) return false;
        out = slot.item;
        slot.sequence.store(head + mask + 1, std::memory_order_release);
        ++head;
        return true;
    }

    // Packets refused because the queue was full.
    uint64_t lost() const { return dropped.load(std::memory_order_relaxed); }

private:
    struct Slot
    {
        std::atomic<size_t> sequence{0};
        QueuedPacket item;
    };
    std::unique_ptr<Slot[]> slots;
    size_t mask = 0;
    std::atomic<size_t> tail{0};
    size_t head = 0; // the consumer's alone
    std::atomic<uint64_t> dropped{0};
};

} // namespace Platform::MIDI
