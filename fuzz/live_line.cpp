// The text-command channel's input on both roads: a socket message (at most 1023 bytes, as the
// server reads them) and a help page's text (up to 8192 bytes, not cut), each parsed into an
// event, queued and taken again as the render thread does. Every event's text form must parse
// back to the same event for the types that have one.
#include <cstdint>
#include <cstring>
#include <memory>

#include "editor/PelornEditor.h"
#include "editor/PelornHelpUI.h"
#include "engine/Live.h"
#include "fuzz/FuzzSupport.h"

namespace {

using Event = Qx::Live::Event;

// The payload compared as the round trip keeps it: a SET value to six decimals.
bool samePayload(const Event& a, const Event& b)
{
    if (a.size != b.size) return false;
    if (a.type != 4) return std::memcmp(a.payload, b.payload, a.size) == 0;
    return a.size < 5 || std::memcmp(a.payload + 4, b.payload + 4, a.size - 4) == 0;
}

void checkRoundTrip(const Event& event)
{
    if (event.size > sizeof event.payload) __builtin_trap();
    static auto back = std::make_unique<Event>();
    const char* text = event.encode();
    const uint32_t type = event.type;
    *back = text;
    switch (type) {
    case 0:
    case 9:
    case 10:
        if (text[0]) __builtin_trap();
        break;
    case 1:
        if (back->type != 1 || back->size != 1) __builtin_trap();
        break;
    case 8:
        if (back->type != 0) __builtin_trap();
        break;
    case 2:
    case 3:
    case 5:
    case 6:
    case 4:
    case 7:
    case 11:
        if (back->type != type || !samePayload(event, *back)) __builtin_trap();
        break;
    default:
        if (back->type != type) __builtin_trap();
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QxFuzz::scratch();
    static Qx::Live* live = new Qx::Live; // no server: the receivers are called directly
    // A help panel on an editor without an engine: it parses the page's text itself.
    static Qx::PelornEditor* editor = new Qx::PelornEditor(nullptr);
    static Qx::PelornHelpUI* help = new Qx::PelornHelpUI(editor);
    static char text[8193];
    const size_t n = size < sizeof text - 1 ? size : sizeof text - 1;
    std::memcpy(text, data, n);
    text[n] = 0;

    static auto event = std::make_unique<Event>();
    *event = text;
    checkRoundTrip(*event);

    // The socket road cuts at a message's size.
    char message[1024];
    const size_t m = n < sizeof message - 1 ? n : sizeof message - 1;
    std::memcpy(message, text, m);
    message[m] = 0;
    live->Receive(message);
    // The help road does not.
    help->event(text);
    if (live->input(event.get()) != 1) __builtin_trap();

    static auto taken = std::make_unique<Event>();
    while (live->take(*taken)) {
        if (taken->size > sizeof taken->payload) __builtin_trap();
    }
    return 0;
}
