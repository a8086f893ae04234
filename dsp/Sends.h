#pragma once
// Send effects: each adds channel blocks into a bus shared by all channels; the bus is then
// rendered through the effect once per block. The buses' storage lies in the shared object.
// render thread (process, output): no allocation, no waiting.
#include "base/Profiler.h"
#include "base/ZeroPages.h"
#include "dsp/Buffer.h"
#include "dsp/Reverb.h"

#include <cstdint>
#include <vector>

namespace Qx {

struct PelornOutput;

// The parameter byte of an effect command.
struct PelornEffectParameter
{
    PelornEffectParameter(uint8_t value = 0) : value(value) {}
    uint8_t value;
};

// Where a bus is rendered to: up to two channel pointers and the block's frames.
struct SendTarget
{
    float* channels[2] = {};
    int count = 0;
    int frames = 0;
};

class InsertEffect
{
public:
    virtual ~InsertEffect() = default;
    // The engine's rate + 0.001, truncated; 44100 without an engine.
    static int getSampleRate();
    // The engine's rate as the shared object reports it (0 without an engine); installed by the
    // engine, which lies above this floor.
    static inline float (*engineRate)() = nullptr;
};

class SendEffect : public InsertEffect
{
public:
    SendEffect(Buffers* bus, float rate) : bus(bus), rate(rate) {}

    // Off, level 0, no calls.
    virtual void reset();
    // Parameter 0 switches off; otherwise the level moves to parameter / 255.
    virtual void set(const PelornEffectParameter& p);
    // Adds level x input[c mod n] into every bus channel c, frames offset .. offset + F - 1.
    virtual void process(Buffers& input, int offset);
    // Renders the bus into the engine's output.
    virtual void output(PelornOutput* out) = 0;
    // The same on plain channel pointers.
    virtual void render(const SendTarget& out) = 0;
    // The bus empty again for the next block's sends after a block of `frames` frames: what the
    // sends wrote and what the output worked on in place is cleared; the rest stayed zero.
    void clearBus(int frames);

    // Where process is timed; bound by the shared object.
    static inline Profile::Scope* profile = nullptr;

    bool on = false; // idle while off
    Buffers* bus;
    float level = 0.0f;
    float target = 0.0f;
    float rate; // share of the remaining distance that level moves per sample
    int32_t calls = 0;
    // Frames from the bus's start that process wrote since the bus was last cleared, so that
    // clearing it costs the block, not the bus's 16384 frames.
    int32_t reach = 0;

protected:
    // Adds the bus channels that both sides have into the target.
    void addBus(const SendTarget& out) const;
};

class DistortionS : public SendEffect
{
public:
    DistortionS() : SendEffect(&_bus, 0.001f) {}
    void set(const PelornEffectParameter& p) override;
    void output(PelornOutput* out) override;
    void render(const SendTarget& out) override;
    static Buffers _bus;
};

class DelayS : public SendEffect
{
public:
    // A ring of the delay line, on zero pages.
    using Ring = std::vector<float, ZeroPages::Allocator<float>>;

    DelayS() : SendEffect(&_bus, 0.01f) {}
    void set(const PelornEffectParameter& p) override;
    void output(PelornOutput* out) override;
    void render(const SendTarget& out) override;
    // Sizes the rings for a rate (never on the render thread); a ring already long enough stays.
    static void prepare(int sampleRate);
    // The same for the two rings of a send of its own.
    static void prepare(Ring (&own)[2], int sampleRate);
    static Buffers _bus;
    // The echo delay in samples.
    static inline int delay = 0;

    int32_t length = 0; // the rings' length in use
    int32_t position = 0;
    // Two rings of its own, for a render that must not echo in the shared ones; null for those.
    Ring* ownRings = nullptr;

private:
    static Ring rings[2];
};

class ReverbS : public SendEffect
{
public:
    // A song's reverb: a row of the preset table and the send level (0-255).
    struct Settings
    {
        int32_t type = 0;
        int32_t level = 0;
    };

    ReverbS() : SendEffect(&_bus, 0.01f) {}
    using SendEffect::set;
    // Loads the row into both units and switches on; nothing without units or for a type
    // outside the table.
    void set(const Settings& settings);
    // Both shared units follow the rate.
    static void setSampleRate(float rate);
    // Both of `units` follow the rate; nothing for null.
    static void setSampleRate(ReverbUnit* units, float rate);
    void output(PelornOutput* out) override;
    void render(const SendTarget& out) override;
    // The two units this send renders through: its own, else the shared ones.
    ReverbUnit* unitsInUse() const { return units ? units : reverbs; }
    static Buffers _bus;
    // The shared reverb: the first of the two units in the shared object.
    static ReverbUnit* reverbs;
    // Two units of its own, for a render that must not ring in the shared reverb; null for the
    // shared ones.
    ReverbUnit* units = nullptr;
};

// The send buses rendered into the output and emptied for the next block of `frames` frames;
// the delay and the distortion only while switched on, since nothing feeds them otherwise.
void outputSends(PelornOutput* out, int frames, ReverbS& reverb, SendEffect& delay, SendEffect& distortion);

} // namespace Qx
