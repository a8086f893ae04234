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
    Qx::outputSends(&out, int(out.frames), shared->reverb, shared->delay, shared->distortion);
}

void Pelorn::outputMaster(PelornOutput& out)
{
    // The compressor is the played song's, as the rest of the master stage.
    const PelornPlayback* main = playbacks.contexts[0];
    const PelornModule& played = main && main->module ? *main->module : song;
    if (!played.compressor) {
        if (compressing) compressor.compressor.clear();
        compressing = false;
        return;
    }
    compressing = true;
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
