// The text-command channel's input: one socket message (at most 1023 bytes, as the server reads
// them) parsed into an event, queued and taken again as the render thread does.
#include <cstdint>
#include <cstring>

#include "engine/Live.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QxFuzz::scratch();
    static Qx::Live* live = new Qx::Live; // no server: the receiver is called directly
    char text[1024];
    const size_t n = size < sizeof text - 1 ? size : sizeof text - 1;
    std::memcpy(text, data, n);
    text[n] = 0;
    live->Receive(text);
    static Qx::Live::Event event;
    while (live->take(event)) {
        if (event.size > sizeof event.payload) __builtin_trap();
    }
    return 0;
}
