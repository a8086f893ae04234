#include "dsp/Compressor.h"

#include <algorithm>
#include <cmath>

namespace Qx {

CompressorS::CompressorS() : SendEffect(&ownBus, 0.01f)
{
    ownBus = Buffers{Buffer::kSamples, 2, buffers};
    compressor.attach(line, V2::Compressor::kLookahead, ring, nullptr);
    compressor.levels = &levels;
    compressor.samplesPerMs = 44.1f;
    // The settings never change: the line's length is known before the first block.
    compressor.set(kParameters);
}

void CompressorS::render(const SendTarget& out)
{
    const int n = std::clamp(out.frames, 0, V2::kMaxFrames);
    if (out.count < 1 || !out.channels[0] || n == 0) return;
    compressor.set(kParameters);
    if (compressor.flags & V2::Compressor::Bypass) return;
    float* left = out.channels[0];
    float* right = out.count > 1 && out.channels[1] ? out.channels[1] : left;
    frames.setCount(n);
    for (int i = 0; i < n; ++i) {
        // A bad sample would stay in the detector and the lookahead line.
        frames[i] = {std::isfinite(left[i]) ? left[i] : 0.0f, std::isfinite(right[i]) ? right[i] : 0.0f};
    }
    compressor.render(frames);
    bool finite = true;
    for (int i = 0; i < n; ++i) {
        left[i] = frames[i].l;
        if (right != left) right[i] = frames[i].r;
        finite = finite && std::isfinite(frames[i].l) && std::isfinite(frames[i].r);
    }
    if (!finite) compressor.clear();
}

} // namespace Qx
