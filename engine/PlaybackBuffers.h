#pragma once
// The mixing buffers shared by the playback contexts of an engine, with their meters, and the
// offline render state.
// render thread: no allocation, no waiting.
#include "base/ZeroPages.h"
#include "dsp/Buffer.h"
#include "dsp/Sends.h"
#include "engine/PelornNotes.h"
#include "engine/PelornOutput.h"
#include "model/Channel.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Qx {

class ChannelX;
class Guitar;
class Pelorn;
class PelornPlayback;
class PelornV2;

namespace MIDI {
class IO;
}

// The mixing buffers shared by all playback contexts of an engine: a stereo pair for each
// of the 65 mixing channels, their meters, the voices rendered per channel this block, and the
// pair that voice frames are rendered through before they are mixed. Made on zero pages: a
// render reaches only the first samples of each buffer.
struct PlaybackBuffers : ZeroPages::Placed
{
    static constexpr int kChannels = 65;

    PlaybackBuffers();

    Buffer* pair(int channel) { return &buffers[channel * 2]; }

    Buffer buffers[kChannels * 2];
    Level levels[kChannels];
    // Written by the mixing at the start of each block before anything reads them.
    int32_t voices[kChannels];
    // Leading samples of each pair that voices may have written since it was last cleared.
    int32_t written[kChannels] = {};
    // Made with the engine so that no render thread creates it, and one per set of buffers so
    // that engines on different threads never share it.
    Buffer scratch[2];
};

// The send effects of an offline render: a reverb with two units, a delay with two rings and a
// distortion, each on a bus of its own; made on zero pages, the rings on zero pages of their own.
struct OfflineSends : ZeroPages::Placed
{
    // The delay's rings sized for the rate (not on the render thread).
    explicit OfflineSends(int rate);

    Buffer buffers[6];
    Buffers reverbBus, delayBus, distortionBus;
    ReverbUnit units[2];
    DelayS::Ring rings[2];
    // Render their buses through the units, the rings and the clipper.
    ReverbS reverb;
    DelayS delay;
    DistortionS distortion;

    // Points the sends of a channel runtime's effect columns at these buses.
    void bind(ChannelX& runtime);
    // Silence in every send with the song's reverb row and level; nothing is allocated.
    void restart(const ReverbS::Settings& song, float rate);
    // The buses rendered into `out` as the output stage renders the shared ones, then emptied.
    void output(PelornOutput& out);
};

// The engine's state for rendering offline: a playback of its own (timing, state, private
// instrument and the channel runtime of the audition channel), the render list on that channel
// with the channel index it renders, its own scratch block, a channel pair and an output bus, a
// record of the channel it renders, and a synthesiser, guitar models and send effects of its
// own, so that an offline render and live play never ring on in each other's voices, strings,
// channel stages or sends. Made on zero pages: its output bus is left as they give it.
struct RenderState : ZeroPages::Placed
{
    static constexpr int kChannel = 64;

    struct Format
    {
        int32_t frames = Buffer::kSamples;
        uint8_t bytes[4] = {2, 2, 2, 0};
    };

    // The engine gives its playback timing; null renders at no rate.
    explicit RenderState(const Pelorn* engine = nullptr);
    ~RenderState();
    RenderState(const RenderState&) = delete;
    RenderState& operator=(const RenderState&) = delete;

    // Leaves the note list holding one silent group; the argument is not used.
    void reset(int = 0);
    // A rendered channel's start: the synthesiser and the guitars from silence with the live
    // ones' settings, the reverb from silence with the live units' rates and glides and the
    // song's reverb row and level, as a start of play loads them; the channel runtime from
    // silence on a copy of the channel's live record `channel` (kept as the private channel, so
    // that the render's voices play its own synthesiser chain), with the song's reverb send and
    // the speech phrases of the live runtime `speaking` and of the live synthesiser's channel.
    // Song lock held; nothing is allocated.
    void restart(const MIDI::IO& live, const ReverbS::Settings& song, float rate, const Channel& channel,
                 const ChannelX* speaking);
    // The channel runtime's part of that alone, with the song's reverb level (0-255).
    void restartChannel(const Channel& channel, const ChannelX* speaking, int reverbLevel);
    // The guitars' lines and the delay's rings for a new rate (not on the render thread).
    void setSampleRate(float rate);

    std::unique_ptr<PelornPlayback> playback;
    PelornOutput output;

    // True for a voice of this render list.
    bool owns(const Note& voice) const { return voice.playback == this || voice.playback == playback.get(); }

    Notes notes;
    std::unique_ptr<Guitar[]> guitars; // two, at the engine's rate, sending to `sends`
    std::unique_ptr<PelornV2> synth;
    std::unique_ptr<OfflineSends> sends;
    // The settings of the channel being rendered, which the runtime of the private channel is
    // bound to: its commands change this copy, never the live record.
    Channel record;
    // The rendered channel plays a guitar, whose channel stage is the guitar's own.
    bool guitar = false;
    PlaybackBuffers* buffers;
    State* state;  // own state block, in place of the shared one
    State* state2; // second scratch block
    int32_t stateCount = 1;
    int32_t count = -1;
    Format format;
};

} // namespace Qx
