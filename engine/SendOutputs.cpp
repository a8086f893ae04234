// The send effects render into the engine's output bus.
#include "dsp/Compressor.h"
#include "dsp/Sends.h"
#include "engine/PelornOutput.h"

namespace Qx {

namespace {

// The target borrows the bus pointers, so no samples are copied and it must not outlive them. The
// count is held to 0..2: 5 becomes 2, and -1 becomes 0, which sets no pointer.
SendTarget targetOf(PelornOutput* out)
{
    SendTarget t;
    if (!out) return t;
    t.count = out->channels < 0 ? 0 : out->channels > 2 ? 2 : out->channels;
    t.frames = int(out->frames);
    for (int c = 0; c < t.count; ++c)
        t.channels[c] = out->bus[c];
    return t;
}

} // namespace

void DistortionS::output(PelornOutput* out)
{
    // Without a bus the effect does not render at all.
    if (out) render(targetOf(out));
}

void DelayS::output(PelornOutput* out)
{
    if (out) render(targetOf(out));
}

void ReverbS::output(PelornOutput* out)
{
    if (out) render(targetOf(out));
}

void CompressorS::output(PelornOutput* out)
{
    if (out) render(targetOf(out));
}

} // namespace Qx
