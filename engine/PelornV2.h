#pragma once
// The preset synthesiser as an instrument kind: engine voices become synthesiser voices (the
// channel's program from the instrument's MIDI program, a free voice slot, note-on with
// oscillator and LFO sync, the channel record's speech following the note), which render dry
// into the voice buffers and go through one channel chain per tracker channel (per-channel
// mode), or each through a chain of its own (per-voice mode, the instance's mode 1). The
// global effects then add the synthesiser to the engine output.
// render thread: no allocation, no waiting (everything but construction).
#include "base/ZeroPages.h"
#include "dsp/PelornSynth.h"
#include "dsp/V2.h"
#include "dsp/V2Speech.h"
#include "dsp/synth.h"

#include <memory>

#include <cstdint>

namespace V2 {
class Synth;
}

namespace Qx {

class PelornV2 : public PelornSynth
{
public:
    static constexpr int kVoices = V2::POLY;

    PelornV2();
    ~PelornV2() override = default;
    PelornV2(const PelornV2&) = delete;
    PelornV2& operator=(const PelornV2&) = delete;

    void prepare() override {}
    bool prepareNote(int, Note&) override { return false; }
    // 2 in per-voice mode, else 1.
    int getChannels() const override;
    // 1 when voices render through their own chains (per-voice mode), 0 per channel.
    int outputMode() const;
    // Starts the voice on its first call, then renders `frames` frames into the first buffer
    // (per-channel mode) or through the voice's own chain (per-voice mode).
    short processNote(Note& voice, Buffers::Iterator out, int frames) override;
    // Lowers a voice slot's note count, never below 0; -1 does nothing.
    void stopNote(int voice) override;
    bool check(const Note&) const override { return false; }
    // Adds the first two buffers from `offset` into the channel buffer and clears them there.
    void send(Buffers& buffers, int offset) override;
    // The chain of channel `channel` over the sent frames, or over silence while what its
    // voices sent before still rings in it; its peak, or 0 when it neither got nor rings.
    float processChannel(int channel, int frames) override;
    // The global effects and the main mix into the bus while the chains give sound or the
    // effects still ring, else cleared buses.
    void output(PelornOutput* bus) override;
    // The chain of channel `channel` still holds sound from its voices: it runs on over
    // silence, whatever the block size, until it was quiet for longer than its lines.
    bool ringing(int channel) const
    {
        return channel >= 0 && channel < V2::CHANS && chainQuiet[channel] < kChainTail;
    }
    // Releases every voice and stops the speech of the channels that have a phrase.
    void stop() override;

    // The synthesiser set up again at its current rate, keeping the working patches.
    void reset();
    // Takes another synthesiser's rate, working patches, global values and output mode and
    // starts from silence: this one then plays as that one would from a start. Nothing is
    // allocated.
    void follow(const PelornV2& other);
    // The program a channel takes from an instrument's MIDI program: 255 (none) outside 0-127.
    static uint8_t program(int midiProgram);

    static constexpr int kBlockFrames = 16384;
    static constexpr int kSlots = 512;
    // A block buffer of the synthesiser and the frames of it in use.
    template <class T> struct Block
    {
        T data[kBlockFrames];
        int32_t length = 0;
    };
    struct PositionedBlock : Block<float>
    {
        int32_t position = 0; // read position
    };
    // The nine block buffers: four of 4-byte entries with a position, five of 8-byte entries.
    struct BlockBuffers
    {
        PositionedBlock single[4];
        Block<double> wide[5];

        int length() const { return single[0].length; }
        // Every buffer takes the length (at most a block), its first frames zeroed.
        void resize(int frames);
    };
    // A slot record: the up to two channels (-1 none) that a synthesiser slot serves.
    struct Slot
    {
        int32_t channels[2] = {-1, -1};
    };

    // Releases the slot records bound to a channel.
    void releaseChannel(int channel);

    V2::Synth synth;
    ZeroPages::Unique<BlockBuffers> blocks = ZeroPages::make<BlockBuffers>();
    Slot slots[kSlots];
    // Voice frames were sent in this block (cleared by output).
    bool received = false;
    V2::Presets presets;
    bool hasInput = false;
    bool hasOutput = false;
    // The speech voices of the channel records 0 to 64.
    V2::SpeechVoice speech[V2::CHANS];
    // A channel's voices for the block while its chain runs piece by piece.
    ZeroPages::Unique<V2::StereoBuffer> chainInput = ZeroPages::make<V2::StereoBuffer>();

    // Frames a chain, and the global effects, run on below the silence level before they stop:
    // longer than their longest lines, so that nothing still on its way through them is lost.
    static constexpr int32_t kChainTail = int32_t(V2::Compressor::kLookahead + V2::Compressor::kRing);
    static constexpr int32_t kGlobalTail = int32_t(V2::Synth::kDelayLength + V2::Synth::kMasterLookahead);

private:
    void start(Note& voice);
    // Every chain and the global effects idle.
    void quieten();
    int frames = 0; // the block size of the latest call: what a silent output clears
    // Frames each chain, and the global effects, gave no sound since they last did.
    int32_t chainQuiet[V2::CHANS];
    int32_t globalQuiet = kGlobalTail;
};

} // namespace Qx
