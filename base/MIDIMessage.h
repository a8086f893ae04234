#pragma once
// One MIDI message as the engine passes it around: plain data, copied by value.
#include <cstdint>

namespace Qx {

namespace MIDI {
// Where a device's messages leave the process: an output port (0 = none) and an endpoint
// (the destination, or the virtual source of the host device).
struct Port
{
    uint32_t port = 0;
    uint32_t endpoint = 0;
};
} // namespace MIDI

struct MIDIMessage
{
    // Status in bits 0-7, first data byte in bits 8-15, second in bits 16-23.
    uint32_t bytes = 0;
    // 0 the host, 1 the internal synthesiser, 2 and above the destinations.
    int32_t device = 0;
    // The device's port record, set for devices 2 and above.
    MIDI::Port* port = nullptr;
    // Frame offset within the current block; -1 for an empty message.
    int32_t offset = -1;

    static constexpr uint32_t pack(uint8_t status, uint8_t data1, uint8_t data2)
    {
        return uint32_t(status) | uint32_t(data1) << 8 | uint32_t(data2) << 16;
    }
    uint8_t status() const { return uint8_t(bytes); }
    uint8_t data1() const { return uint8_t(bytes >> 8); }
    uint8_t data2() const { return uint8_t(bytes >> 16); }
};

} // namespace Qx
