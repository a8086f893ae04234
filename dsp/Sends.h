#pragma once
// Send effects: each adds channel blocks into a bus shared by all channels; the bus is then
// rendered through the effect once per block. The buses' storage lies in the shared object.
#include "dsp/Buffer.h"
#include "dsp/Reverb.h"

#include <cstdint>

namespace Qx {

class InsertEffect
{
public:
    virtual ~InsertEffect() = default;
};

class SendEffect : public InsertEffect
{
public:
    SendEffect(Buffers* bus, float rate) : bus(bus), rate(rate) {}

    // Off, level 0, no calls.
    virtual void reset();

    bool on = false; // idle while off
    Buffers* bus;
    float level = 0.0f;
    float target = 0.0f;
    float rate; // share of the remaining distance that level moves per sample
    int32_t calls = 0;
};

class DistortionS : public SendEffect
{
public:
    DistortionS() : SendEffect(&_bus, 0.001f) {}
    static Buffers _bus;
};

class DelayS : public SendEffect
{
public:
    DelayS() : SendEffect(&_bus, 0.01f) {}
    static Buffers _bus;
};

class ReverbS : public SendEffect
{
public:
    // A song's reverb: a row of the preset table and the send amount (0-255).
    struct Settings
    {
        int32_t preset = 0;
        uint8_t amount = 0;
    };

    ReverbS() : SendEffect(&_bus, 0.01f) {}
    static Buffers _bus;
    // The shared reverb: the first of the two units in the shared object.
    static ReverbUnit* reverbs;
};

} // namespace Qx
