// The output stage of a block: the shared send buses rendered into the engine output, then the
// master compressor.
// render thread: no allocation, no waiting.
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "engine/PelornOutput.h"

#include <algorithm>

namespace Qx {

namespace {

// The bus is empty again for the next block's sends: what the sends wrote and what the output
// worked on in place (the block's frames) is cleared; the rest stayed zero.
void clearBus(SendEffect& send, const PelornOutput& out)
{
    Buffers& bus = *send.bus;
    const int frames = std::min(std::max(send.reach, int(out.frames)), int(bus.frames));
    if (bus.buffers)
        for (uint32_t c = 0; c < bus.channels; ++c)
            bus.buffers[c].clear(frames);
    send.calls = 0;
    send.reach = 0;
}

} // namespace

void Pelorn::outputSends(PelornOutput& out)
{
    Global* shared = global ? *global : nullptr;
    if (!shared) return;
    ReverbS::setSampleRate(sampleRate >= 1.0f ? sampleRate : 44100.0f);
    shared->reverb.output(&out);
    clearBus(shared->reverb, out);
    // Nothing feeds these buses unless their send was switched on.
    SendEffect* const others[] = {&shared->delay, &shared->distortion};
    for (SendEffect* send : others)
        if (send->on) {
            send->output(&out);
            clearBus(*send, out);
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
