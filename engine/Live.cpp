#include "engine/Live.h"

#include <cstring>

namespace Qx {

uint32_t Live::status = 0;

namespace {

// The text after a command word (from the given character on) with its terminating zero,
// cut to fit.
template <size_t N> void copyText(Live::Event_T<N>& e, const char* text, size_t from)
{
    const size_t length = std::strlen(text);
    const char* start = length > from ? text + from : "";
    size_t n = std::strlen(start);
    if (n > N - 1) n = N - 1;
    std::memcpy(e.payload, start, n);
    e.payload[n] = 0;
    e.size = n + 1;
}

} // namespace

// The forms that the engine executes today; the rest of the protocol parses as type 0.
template <size_t N> Live::Event_T<N>& Live::Event_T<N>::operator=(const char* text)
{
    type = 0;
    size = 0;
    if (!text) return *this;
    switch (text[0]) {
    case 'C':
        type = 5;
        copyText(*this, text, 5);
        break;
    case 'R':
        type = 3;
        copyText(*this, text, 4);
        break;
    case 'F':
        type = 9;
        break;
    case 'O': {
        type = 8;
        size_t n = std::strlen(text);
        if (n > N) n = N;
        std::memcpy(payload, text, n);
        size = n;
        break;
    }
    case 'p':
        type = 1;
        if (std::strncmp(text, "ping", 4) == 0) {
            payload[0] = 1;
            size = 1;
        }
        break;
    default:
        break;
    }
    return *this;
}

template struct Live::Event_T<4096>;

Live::Live(bool isClient)
    : PelornLockable("Live"), server("QuorvalenLive"), client(isClient), events("Events")
{
    status = 0;
    server.receiver = this;
    if (client) out = new Pipe("QuorvalenOut");
}

Live::~Live()
{
    // The server thread calls into this object: it stops before anything else goes.
    server.StopServer();
    delete out;
    events.wait(kLockForever);
    events.unlock();
}

int Live::input(const Event* event)
{
    if (!event) return 1;
    if (!lock(1000)) return 2;
    if (!ring.full() && !events.wait(1000)) {
        const size_t bytes = 12 + (event->size < sizeof event->payload ? event->size : sizeof event->payload);
        std::memcpy(&ring.slots[ring.write], event, bytes);
        ring.write = (ring.write + 1) % kEvents;
        events.unlock();
    }
    unlock();
    return 1;
}

void Live::Receive(const char* text)
{
    static thread_local Event event;
    event = text;
    status &= ~16u;
    input(&event);
}

int Live::Post(const char* text)
{
    status |= 2;
    if (handler) {
        handler->Receive(text);
        return 1;
    }
    Line* slot = lines.push();
    if (!slot) return 1;
    const size_t n = text ? strnlen(text, Line::kText + 1) : 0;
    if (n > Line::kText) ++cut;
    slot->length = uint32_t(n > Line::kText ? Line::kText : n);
    std::memcpy(slot->text, text ? text : "", slot->length);
    slot->text[slot->length] = '\0';
    return 1;
}

bool Live::take(Event& out)
{
    // One attempt: the render thread never waits for the server thread.
    if (events.wait(0)) return false;
    bool got = false;
    if (!ring.empty()) {
        const Event& e = ring.slots[ring.read];
        const size_t bytes = 12 + (e.size < sizeof e.payload ? e.size : sizeof e.payload);
        std::memcpy(&out, &e, bytes);
        ring.read = (ring.read + 1) % kEvents;
        got = true;
    }
    events.unlock();
    return got;
}

} // namespace Qx
