#pragma once
// The runtime of one mixer channel: bound to a live channel record, it runs the channel stage
// of each block (reverb send, meters) and keeps the per-channel state the playback contexts
// write (reverb send, pattern-loop counter).
// render thread: no allocation, no waiting.
#include "dsp/Buffer.h"

#include <cstdint>

namespace Qx {

class Channel;

class ChannelX
{
public:
    explicit ChannelX(Channel& record);
    ~ChannelX() = default;
    ChannelX(const ChannelX&) = delete;
    ChannelX& operator=(const ChannelX&) = delete;

    // The channel stage of one block on the view: the reverb send follows the bound record's
    // `reverb` (-1 leaves it), then the view's peaks go into `level`, or into the runtime's own
    // meter when none is given. `settings` (the bound record when null) supplies the EQ and
    // compressor values.
    void processAudio(Buffers& view, const Channel* settings, Level* level);
    // The effect states back to idle.
    void resetEffects();

    Channel* record;
    Level level;
    bool reverbOn = false;
    float reverbLevel = 0.0f;
    uint8_t loops = 0; // pattern-loop counter
    const Channel* lastSettings = nullptr;
};

} // namespace Qx
