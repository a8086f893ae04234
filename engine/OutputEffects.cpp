// The output stage of a block: the shared send buses rendered into the engine output, then the
// master compressor.
// render thread: no allocation, no waiting.
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "engine/PelornOutput.h"

#include <algorithm>

namespace Qx {

void Pelorn::outputSends(PelornOutput& out)
{
    Global* shared = global ? *global : nullptr;
    if (!shared) return;
    ReverbS::setSampleRate(sampleRate >= 1.0f ? sampleRate : 44100.0f);
    shared->reverb.output(&out);
    shared->reverb.clearBus(int(out.frames));
    // Nothing feeds these buses unless their send was switched on.
    SendEffect* const others[] = {&shared->delay, &shared->distortion};
    for (SendEffect* send : others)
        if (send->on) {
            send->output(&out);
            send->clearBus(int(out.frames));
        }
}

void Pelorn::outputMaster(PelornOutput& out)
{
    compressor.output(&out);
}

const Level* Pelorn::channelLevels() const
{
    return playbacks.buffers.levels;
}

const Channel* Pelorn::meterChannels() const
{
    const Global* shared = global ? *global : nullptr;
    return shared ? shared->channels : song.channels;
}

} // namespace Qx
