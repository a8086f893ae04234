#include "engine/ChannelX.h"

#include "model/Channel.h"

#include <algorithm>
#include <cmath>

namespace Qx {

ChannelX::ChannelX(Channel& record) : record(&record) {}

void ChannelX::processAudio(Buffers& view, const Channel* settings, Level* meter)
{
    lastSettings = settings ? settings : record;
    if (record->reverb != -1) {
        const uint8_t send = uint8_t(record->reverb & 0xFF);
        reverbOn = send != 0;
        reverbLevel = send / 255.0f;
    }
    Level& out = meter ? *meter : level;
    const int channels = std::min<int>(view.channels, 2);
    const int frames = std::min<int>(view.frames, Buffer::kSamples);
    float peaks[2] = {};
    for (int c = 0; c < channels && view.buffers; ++c)
        for (int i = 0; i < frames; ++i)
            peaks[c] = std::max(peaks[c], std::fabs(view.buffers[c].data[i]));
    out.left = peaks[0];
    out.right = channels > 1 ? peaks[1] : 0.0f;
    out.channels = channels;
}

void ChannelX::resetEffects()
{
    loops = 0;
}

} // namespace Qx
