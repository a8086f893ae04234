#pragma once
// The master compressor: a send with its own stereo bus, run once per block on the engine's
// output. Idle until its settings turn it on.
// render thread: no allocation, no waiting.
#include "dsp/Sends.h"

namespace Qx {

class CompressorS : public SendEffect
{
public:
    CompressorS() : SendEffect(&ownBus, 0.01f) { ownBus = Buffers{Buffer::kSamples, 2, buffers}; }
    CompressorS(const CompressorS&) = delete;
    CompressorS& operator=(const CompressorS&) = delete;

    Buffer buffers[2];

private:
    // The base keeps a pointer to this descriptor.
    Buffers ownBus;
};

} // namespace Qx
