// The output stage of a block: the shared send buses rendered into the engine output, then the
// master compressor.
// render thread: no allocation, no waiting.
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "engine/PelornOutput.h"

namespace Qx {

namespace {

// The bus is empty again for the next block's sends.
void clearBus(SendEffect& send)
{
    Buffers& bus = *send.bus;
    if (bus.buffers)
        for (uint32_t c = 0; c < bus.channels; ++c)
            bus.buffers[c].clear(int(bus.frames));
    send.calls = 0;
}

} // namespace

void Pelorn::outputSends(PelornOutput& out)
{
    Global* shared = global ? *global : nullptr;
    if (!shared) return;
    ReverbS::setSampleRate(sampleRate >= 1.0f ? sampleRate : 44100.0f);
    shared->reverb.output(&out);
    clearBus(shared->reverb);
    // Nothing feeds these buses unless their send was switched on.
    SendEffect* const others[] = {&shared->delay, &shared->distortion};
    for (SendEffect* send : others)
        if (send->on) {
            send->output(&out);
            clearBus(*send);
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
