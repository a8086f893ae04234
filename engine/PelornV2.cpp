/*
 * Plays engine voices on one V2 synthesiser. In each block processNote renders the voices, send
 * adds their frames into the one channel buffer, processChannel runs a channel's chain over that
 * buffer, and output finishes with the global effects or clears the buses. The flags hasInput and
 * hasOutput carry from one stage to the next whether there is sound to work on, and frames carries
 * the block size, so output belongs last. Quiet counters keep the chains and global effects
 * running over silence until their tails are over.
 */
#include "engine/PelornV2.h"

#include "engine/ChannelX.h"
#include "engine/PelornNotes.h"
#include "engine/PelornOutput.h"
#include "instruments/PelornInstrument.h"
#include "model/Channel.h"

#include <algorithm>
#include <cstring>

namespace Qx {

namespace {

constexpr uint16_t kNoNote = 0x8000;

// The pitch's semitone, -1 without a note.
int pitchNumber(uint16_t pitch)
{
    // Bit 15 alone marks the missing note; otherwise the low seven bits count, so 0x013C gives 60.
    return (pitch & kNoNote) ? -1 : int(pitch & 127);
}

// A release pitch of a note-off or note-cut row.
bool releasedByRow(uint16_t pitch)
{
    return !(pitch & kNoNote) && (pitch & 127) >= 126;
}

int channelOf(const Note& voice)
{
    // The effects' record goes before the voice's own. Without either the voice falls to channel
    // 0, and the clamp keeps the result usable as an array index.
    const Channel* record = voice.effects ? voice.effects->record : voice.channelRecord;
    const int c = record ? record->index : 0;
    return std::clamp(c, 0, V2::CHANS - 1);
}

} // namespace

PelornV2::PelornV2()
{
    // chainQuiet has no initialiser in the class, so ringing() would read undefined values without
    // this.
    quieten();
    for (int c = 0; c < V2::CHANS; ++c)
        synth.attachSpeech(c, &speech[c]);
}

uint8_t PelornV2::program(int midiProgram)
{
    return midiProgram >= 0 && midiProgram < V2::kPrograms ? uint8_t(midiProgram) : uint8_t(255);
}

int PelornV2::outputMode() const
{
    return const_cast<V2::Synth&>(synth).instance().mode;
}

int PelornV2::getChannels() const
{
    return outputMode() == 1 ? 2 : 1;
}

void PelornV2::start(Note& voice)
{
    const int ch = channelOf(voice);
    V2::ChannelState& state = synth.chanState[ch];
    const uint8_t prog = program(voice.instrument ? voice.instrument->midiProgram : -1);
    if (prog != state.program) {
        state.program = prog;
        // The channel's voices ring out with their last values, no longer the channel's.
        for (V2::VoiceMapEntry& e : synth.voicemap)
            if (e.channel == ch) {
                // A channel of -1 also marks the slot as free, so the search below may hand it to
                // the new note.
                e.channel = -1;
                e.count = 0;
            }
    }
    for (int k = 0; k < 6; ++k)
        state.ctl[k] = 0;
    // Set before the slot search, so a note that finds no slot is not started again by each later
    // processNote call.
    voice.synthState = 2;

    int v = 0;
    while (v < V2::POLY && synth.voicemap[v].channel >= 0)
        ++v;
    // No sounding voice is taken over: with every slot in use the new note is dropped.
    if (v == V2::POLY) return;

    V2::VoiceMapEntry& entry = synth.voicemap[v];
    entry.channel = ch;
    ++entry.count;
    synth.lastVoice[ch] = v;
    synth.allocStamp[v] = synth.noteOnCount++;

    V2::Voice& vc = synth.voice(v);
    vc.note = float(pitchNumber(voice.pitch));
    // A note of an instrument on the synthesiser's port carries the cell's volume as its velocity
    // (its volume stays 64); a note that plays the synthesiser directly carries it as its volume.
    const int level = (voice.frame.flags & kNoteMIDI) ? voice.velocity : voice.volume;
    // Doubling maps the engine's 0-64 onto the velocity range: 32 gives 64, and 64 gives 128,
    // which is clamped to 127.
    vc.velocity = float(std::clamp(2 * level, 0, 127));
    vc.gate = true;
    synth.storeVoiceValues(v);
    vc.env[0].state = vc.env[1].state = V2::Envelope::Attack;
    // Sync 2 resets the voice's states and, through the next test, the oscillator counters too;
    // sync 1 restarts the counters only, and 0 leaves both alone.
    if (vc.sync == 2) vc.resetStates();
    if (vc.sync >= 1)
        for (V2::Oscillator& o : vc.osc)
            o.counter = 0;
    for (V2::Oscillator& o : vc.osc)
        o.updatePitch();
    for (V2::LFO& l : vc.lfo)
        if (l.sync) {
            l.counter = l.startPhase;
            l.lastCounter = 0xFFFFFFFFu;
        }
    vc.dcInstance = &synth.instance();
    vc.dcX1 = vc.dcY1 = 0.0f;
    if (speech[ch].speaking()) speech[ch].voice.noteOn();
    voice.synthVoice = int16_t(v);
}

short PelornV2::processNote(Note& voice, Buffers::Iterator out, int n)
{
    // Every path returns this clamped count, even when nothing was rendered.
    n = std::clamp(n, 0, V2::kMaxFrames);
    if (!synth.initialised()) return short(n);
    frames = n;
    if (voice.synthState == 0) start(voice);
    const int v = voice.synthVoice;
    if (v < 0 || v >= V2::POLY) return short(n);

    V2::Voice& vc = synth.voice(v);
    // Set again on every call so that pitchOffset moves a note that is already sounding.
    vc.note = float(pitchNumber(voice.pitch)) + voice.pitchOffset;
    if (voice.frame.flags & kNoteReleased) {
        const int ch = synth.voicemap[v].channel;
        // The speech gets its note-off only when the row itself holds a release pitch, while the
        // gate below closes on any release. The channel can be -1 here after a program change,
        // hence the range test.
        if (releasedByRow(voice.rowPitch) && ch >= 0 && ch < V2::CHANS && speech[ch].speaking())
            speech[ch].voice.noteOff();
        vc.gate = false;
    }

    float* first = out.count > 0 ? out[0] : nullptr;
    if (synth.instance().mode == 1) {
        float* buffers[2] = {first, out.count > 1 ? out[1] : nullptr};
        if (!first) return short(n);
        if (!synth.processNote(v, buffers, n)) {
            voice.frame.flags = 0;
            voice.synthVoice = -1;
        }
        return short(n);
    }

    synth.updateGlobals();
    if (n == 0 || !first) return short(n);
    // True means the voice has ended: its slot becomes free, and the voice's -1 makes later calls
    // return before they touch a slot that another note may hold.
    if (synth.runVoice(v, first, n)) {
        synth.voicemap[v].channel = -1;
        synth.voicemap[v].count = 0;
        voice.synthVoice = -1;
        voice.frame.flags = 0;
    }
    return short(n);
}

void PelornV2::stopNote(int voice)
{
    if (voice < 0 || voice >= V2::POLY) return;
    uint32_t& count = synth.voicemap[voice].count;
    // The count is unsigned, so lowering it at 0 would wrap to a huge value.
    if (count > 0) --count;
}

void PelornV2::send(Buffers& buffers, int offset)
{
    if (!buffers.buffers || buffers.channels < 1) return;
    received = true;
    const int total = std::min<int>(int(buffers.frames), V2::kMaxFrames);
    const int from = std::max(offset, 0);
    V2::StereoBuffer& chan = synth.instance().channelBuffer;
    const Buffer& left = buffers.buffers[0];
    // A single buffer feeds both sides.
    const Buffer& right = buffers.buffers[buffers.channels > 1 ? 1 : 0];
    for (int i = from; i < total; ++i) {
        chan.data[i].l += left.data[i];
        chan.data[i].r += right.data[i];
    }
    if (total > from) {
        chan.mark(total);
        // Clearing takes the length first, then the start: offset 64 of 256 frames clears 192 from
        // 64. Frames before the offset stay in the buffers.
        for (uint32_t b = 0; b < std::min<uint32_t>(buffers.channels, 2); ++b)
            buffers.buffers[b].clear(total - from, from);
    }
    hasInput = true;
}

void PelornV2::quieten()
{
    std::fill(std::begin(chainQuiet), std::end(chainQuiet), kChainTail);
    globalQuiet = kGlobalTail;
}

float PelornV2::processChannel(int c, int n)
{
    if (c < 0 || c >= V2::CHANS || !synth.initialised()) return 0.0f;
    // After its voices stop, a chain goes on over silence while it rings: its lookahead and
    // its chorus still hold what they were sent.
    const bool sent = hasInput;
    if (!sent && !ringing(c)) return 0.0f;
    n = std::clamp(n, 0, V2::kMaxFrames);
    frames = n;
    // The chain takes its modulated values on the control-frame grid, as the voices do, so
    // the host's block size does not change the sound: the block runs in pieces that end on
    // the grid, each piece moved to the front of the channel buffer.
    V2::Instance& in = synth.instance();
    V2::Channel& chain = synth.channel(c);
    chain.renderSpeech(n);
    V2::StereoBuffer& voices = *chainInput;
    // The pieces below are moved to the front of the channel buffer and overwrite it, so the whole
    // block is kept aside first.
    std::memcpy(voices.data, in.channelBuffer.data, sizeof(V2::SampleFrame) * size_t(n));
    int32_t& countdown = synth.chainCountdown[c];
    float level = 0.0f;
    for (int done = 0; done < n;) {
        // The countdown lasts across blocks. With a frameSize of 128 and 40 left, a block of 256
        // runs as 40, 128 and 88 and leaves 40 for the next one. The minimum of 1 keeps the loop
        // moving when frameSize is 0.
        if (countdown <= 0) {
            if (synth.chanState[c].hasProgram()) synth.storeChanValues(c, c, synth.lastVoice[c]);
            countdown = std::max(in.frameSize, 1);
        }
        const int piece = std::min(countdown, n - done);
        std::memcpy(in.channelBuffer.data, voices.data + done, sizeof(V2::SampleFrame) * size_t(piece));
        level = std::max(level, chain.processChain(piece, done));
        countdown -= piece;
        done += piece;
    }
    if (level != 0.0f) hasOutput = true;
    // All chains share this buffer, so it must be silent again before the next channel's voices
    // are added or a ringing chain runs over it.
    in.channelBuffer.clear(n);
    hasInput = false;
    // Sent frames restart the count even if they are silent. Otherwise it grows by the block up to
    // kChainTail, where ringing() turns false.
    chainQuiet[c] = sent || level >= V2::kVoiceSilence ? 0 : std::min(chainQuiet[c] + n, kChainTail);
    return level;
}

void PelornV2::output(PelornOutput* bus)
{
    received = false;
    V2::Instance& in = synth.instance();
    const int n = frames;
    // The global effects ring on as the chains do, so that their tails end alike in blocks of
    // any size.
    if ((hasOutput || globalQuiet < kGlobalTail) && bus) {
        float* const channels[2] = {bus->bus[0], bus->bus[1]};
        const float peak = synth.postProcess(channels, n);
        // Read before hasOutput is cleared below, since any chain's sound restarts the global
        // tail.
        globalQuiet = hasOutput || peak >= V2::kVoiceSilence ? 0 : std::min(globalQuiet + n, kGlobalTail);
    } else {
        in.mainMix.clear(n);
        in.reverbBus.clear(n);
        in.delayBus.clear(n);
        in.auxA.clear(n);
        in.auxB.clear(n);
    }
    hasOutput = false;
}

void PelornV2::stop()
{
    // Only the gates close, so the voices can still release over the following blocks.
    for (int v = 0; v < V2::POLY; ++v)
        if (synth.reached(v)) synth.voice(v).gate = false;
    for (V2::SpeechVoice& s : speech)
        if (s.speaking()) s.voice.noteOff();
}

void PelornV2::reset()
{
    synth.init(nullptr, synth.rate);
}

void PelornV2::follow(const PelornV2& other)
{
    // Patches and globals are in place before init runs; the output mode is set after it, on the
    // instance that init leaves.
    const V2::Synth& from = other.synth;
    synth.patchmap = from.patchmap;
    std::copy(std::begin(from.patches), std::end(from.patches), synth.patches);
    std::copy(std::begin(from.globals), std::end(from.globals), synth.globals);
    synth.init(nullptr, from.rate);
    synth.instance().mode = other.outputMode();
    synth.updateGlobals();
    // What a fresh synthesiser holds, so that every start renders alike.
    synth.noteOnCount = 0;
    std::fill(std::begin(synth.allocStamp), std::end(synth.allocStamp), 0u);
    std::fill(std::begin(synth.lastVoice), std::end(synth.lastVoice), 0);
    for (Slot& slot : slots)
        slot = Slot{};
    received = hasInput = hasOutput = false;
    frames = 0;
    quieten();
}

void PelornV2::BlockBuffers::resize(int frames)
{
    frames = std::clamp(frames, 0, kBlockFrames);
    for (auto& b : single) {
        b.length = frames;
        b.position = 0;
        std::fill_n(b.data, frames, 0.0f);
    }
    for (auto& b : wide) {
        b.length = frames;
        std::fill_n(b.data, frames, 0.0);
    }
}

void PelornV2::releaseChannel(int channel)
{
    // A slot can serve two channels, so only the matching entry is cleared and the other keeps its
    // binding.
    for (Slot& slot : slots)
        for (int32_t& c : slot.channels)
            if (c == channel) c = -1;
}

} // namespace Qx
