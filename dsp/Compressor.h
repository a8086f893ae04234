#pragma once
// The master compressor: a send with its own stereo bus, run once per block on the engine's
// output with fixed settings: peak, stereo, automatic gain, 64 ms lookahead, limiting.
// render thread (output, render): no allocation, no waiting.
#include "dsp/Sends.h"
#include "dsp/V2Channel.h"

namespace Qx {

// Made on zero pages, alone or inside the engine: its buffers are left as the pages give them.
class CompressorS : public SendEffect, public ZeroPages::Placed
{
public:
    // Mode, stereo, automatic gain, lookahead, threshold, ratio, attack, release, gain.
    static constexpr float kParameters[9] = {1, 1, 1, 64, 108, 128, 10, 128, 64};

    CompressorS();
    CompressorS(const CompressorS&) = delete;
    CompressorS& operator=(const CompressorS&) = delete;

    void output(PelornOutput* out) override;
    // Compresses the target's first two channels in place (a mono target as both sides).
    void render(const SendTarget& out) override;
    // The gain factor in force on a side (1 while nothing is compressed).
    float gain(int side) const { return compressor.gain[side & 1]; }
    // Frames by which the lookahead line delays the output.
    uint32_t latency() const { return compressor.flags & V2::Compressor::Bypass ? 0 : compressor.lookahead; }

    Buffer buffers[2];
    V2::Compressor compressor;

private:
    // The base keeps a pointer to this descriptor.
    Buffers ownBus;
    V2::StereoBuffer frames; // the block, interleaved
    V2::StereoBuffer levels; // the detector's per-frame levels
    // Zero from the pages: the parts a render never reaches stay unwritten.
    float line[V2::Compressor::kLookahead * 2];
    float ring[V2::Compressor::kRing * 2];
};

} // namespace Qx
