#pragma once
// The text-command channel of an engine: its socket server "QuorvalenLive" parses each text
// into a fixed-size event and queues it in a 16-slot ring for the render thread; outbound lines
// wait in a 128-line queue until the render block sends them.
#include "base/Lockable.h"
#include "base/Pipe.h"
#include "base/ZeroPages.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

namespace Qx {

// A fixed ring of N elements allocated once; reading leaves elements in their slots, a later
// write assigns over them. On zero pages: the slots no line reaches cost no memory.
template <class T, uint32_t N> class Queue
{
public:
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    Queue() : items(static_cast<T*>(ZeroPages::allocate(sizeof(T) * N))) {}
    ~Queue() { ZeroPages::release(items, sizeof(T) * N); }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    void clear() { head = tail = count = 0; }
    uint32_t size() const { return count; }
    bool hasCapacity() const { return count < N; }
    T* push()
    {
        if (count >= N) return nullptr;
        T* slot = &items[head];
        *slot = T();
        head = (head + 1) % N;
        ++count;
        return slot;
    }
    T* push(const T& item)
    {
        T* slot = push();
        if (slot) *slot = item;
        return slot;
    }
    T* peek() { return count ? &items[tail] : nullptr; }
    T* pop()
    {
        if (!count) return nullptr;
        T* slot = &items[tail];
        tail = (tail + 1) % N;
        // Emptied, the ring starts over at its first slot (the popped one keeps its content
        // until the next push): a queue drained every block keeps to the slots one block fills.
        if (--count == 0) head = tail = 0;
        return slot;
    }

private:
    uint32_t head = 0;
    uint32_t tail = 0;
    uint32_t count = 0;
    T* items;
};

class Live : public Pipe::Receiver, public PelornLockable
{
public:
#pragma pack(push, 1)
    template <size_t N> struct Event_T
    {
        uint32_t type = 0;
        uint64_t size = 0;
        uint8_t payload[N] = {};

        // Parses one line of the text protocol; a name or text too long for the payload is
        // cut so that it and its terminating zero fit.
        Event_T& operator=(const char* text);
        // The line that parses back to this event; "" for the types without a text form. The
        // text lives in a buffer of the calling thread, valid until its next call.
        const char* encode() const;
    };
#pragma pack(pop)
    using Event = Event_T<4096>;

    template <int N> struct Events_T
    {
        Event slots[N];
        int32_t write = 0;
        int32_t read = 0;
        bool empty() const { return write == read; }
        bool full() const { return (write + 1) % N == read; }
    };

    static constexpr int kEvents = 16;
    static constexpr int kLines = 128;

    explicit Live(bool client = false);
    ~Live() override;

    // Queues one event for the render thread: 1 (also when the ring is full and it is dropped),
    // 2 when the "Live" lock was not had within 1000 ms. In client mode the event is sent to
    // "QuorvalenLive" instead: 1 sent, 0 not.
    int input(const Event* event);
    // Client mode: the event's text form as one message to the socket `name`; status bit 32
    // tells whether it failed.
    bool send(const Event* event, const char* name);
    // The socket server's receiver: parses the text and queues it.
    void Receive(const char* text) override;
    // An outbound line in fixed storage: at most an event's payload of text, NUL-terminated.
    struct Line
    {
        static constexpr uint32_t kText = 4096;
        uint32_t length;
        char text[kText + 1];
    };

    // Queues an outbound line; a line beyond 128 waiting is dropped, a longer one is cut at
    // 4096 bytes and counted in `cut`. Always 1. Render thread: no allocation, no waiting.
    int Post(const char* text);
    // Takes the oldest waiting event (render thread, under the "Live" lock); false when none or
    // when "Events" is busy. Render thread: no allocation, no waiting.
    bool take(Event& out);
    // The same from another ring, under this channel's "Events" lock.
    bool take(Events_T<kEvents>& from, Event& out);

    // Starts the socket server on its own thread; false when the thread cannot be made.
    bool startServer()
    {
        return server.StartServer(true);
    }
    bool serverRunning() const
    {
        return server.thread.isActive();
    }

    Pipe server;
    Pipe* out = nullptr; // client mode only
    uint8_t client;
    Mutex events;
    Events_T<kEvents> ring;
    Queue<Line, kLines> lines;
    uint32_t cut = 0;
    Pipe::Receiver* handler = nullptr;

    // Bit 2: a line was posted, a ping answered or an event sent; 32: the last send to a socket
    // failed; 16: cleared whenever an event is received.
    static std::atomic<uint32_t> status;
};

} // namespace Qx
