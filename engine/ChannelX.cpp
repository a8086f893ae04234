#include "engine/ChannelX.h"

#include "dsp/Silence.h"
#include "engine/PelornNotes.h"
#include "instruments/PelornInstrument.h"
#include "model/Channel.h"
#include "model/PelornRow.h"
#include "platform/accelerate/Accelerate.h"

#include <algorithm>
#include <cmath>

namespace Qx {

namespace {

// The effect column of a cell or key row.
PelornEffect effectOf(const PelornSubrowData& cell)
{
    PelornEffect effect;
    effect.type = cell.type;
    effect.parameter[0] = cell.parameter[0];
    effect.parameter[1] = cell.parameter[1];
    return effect;
}

// A settled state is cleared below a tenth of the silence threshold, so that what it would still
// have given, raised by the equaliser's gain, stays below the threshold.
constexpr float kSettled = Silence::kThreshold * 0.1f;

bool below(std::initializer_list<float> values, float limit)
{
    bool all = true;
    for (float v : values)
        all = all && std::fabs(v) < limit;
    return all;
}

bool equaliserBelow(const Faust::EQ& e, float limit)
{
    return below({e.x1, e.hp1, e.lp1, e.w1, e.w2, e.m1, e.lp21, e.hp21}, limit);
}

bool compressorBelow(const Faust::Compressor& e, float limit)
{
    return below({e.peak, e.smoothed, e.change}, limit);
}

} // namespace

ChannelX::ChannelX(Channel& record) : record(&record)
{
    for (Larynth::Voice& voice : speechVoices) {
        voice.init();
        voice.setSettings(record.voice);
    }
}

void ChannelX::processAudio(Buffers& view, const Channel* settings, Level* meter)
{
    if (speech) {
        for (Larynth::Voice& voice : speechVoices)
            voice.tick(1);
        const int channels = view.buffers ? std::min<int>(int(view.channels), 2) : 0;
        const int frames = std::min<int>(int(view.frames), Buffer::kSamples);
        for (int c = 0; c < channels; ++c)
            speechVoices[c].processMono(view.buffers[c].data, frames);
    }
    const Channel* record = settings ? settings : this->record;
    lastSettings = record;
    PelornEffectX& effect = effects[0];
    effect.eq.set({record->eqlow, record->eqmid, record->eqhigh});
    effect.compressor.set(
        {record->attack, record->release, record->knee, record->threshold, record->ratio, record->gain});
    if (record->reverb != -1) {
        const uint8_t send = uint8_t(record->reverb & 0xFF);
        effect.reverb.on = send != 0;
        effect.reverb.target = send / 255.0f;
    }
    effect.processAudio(view, 0, meter ? meter : &level);
}

namespace {

// The equaliser's bands are not all neutral.
bool equaliserOn(const EQ<2>& eq)
{
    return eq.last.low != 64.0f || eq.last.mid != 64.0f || eq.last.high != 64.0f;
}

// Every running insert's state is (as good as) 0: silence in gives silence out.
bool settled(const EQ<2>& eq, const Compressor<2>& compressor)
{
    // Asked of every channel in every block: inserts that are off answer at once.
    if (equaliserOn(eq))
        for (const auto& e : eq.effects)
            if (!equaliserBelow(e.processor, Silence::kFlush)) return false;
    if (compressor.last.ratio != 0.0f)
        for (const auto& e : compressor.effects)
            if (!compressorBelow(e.processor, Silence::kFlush)) return false;
    return true;
}

// After a silent block: an insert whose state has decayed below the threshold is cleared.
void settle(EQ<2>& eq, Compressor<2>& compressor)
{
    bool quiet = true;
    for (const auto& e : eq.effects)
        quiet = quiet && equaliserBelow(e.processor, kSettled);
    if (quiet)
        for (auto& e : eq.effects)
            e.processor.instanceClear();
    quiet = true;
    for (const auto& e : compressor.effects)
        quiet = quiet && compressorBelow(e.processor, kSettled);
    if (quiet) {
        for (auto& e : compressor.effects) {
            e.processor.instanceClear();
            e.processor.level = 0.0f;
        }
        if (compressor.last.ratio != 0.0f) compressor.level = 0.0f;
    }
}

// What SendEffect::process does with an input known to be silent: the call counted and the
// level moved on by the same steps (once a frame), nothing added.
void skipSend(SendEffect& send, const Buffers& input, int offset)
{
    if (input.frames == 0 || !send.bus || send.bus->frames == 0) return;
    ++send.calls;
    if (input.channels == 0 || !input.buffers || !send.bus->buffers || offset < 0) return;
    const int end = std::min<int>({int(send.bus->frames), Buffer::kSamples, offset + int(input.frames)});
    const int frames = end - offset;
    if (frames <= 0 || send.level == send.target) return;
    for (int i = 0; i < frames && send.level != send.target; ++i) {
        send.level += (send.target - send.level) * send.rate;
        if (std::fabs(send.target - send.level) < 0.0001f) send.level = send.target;
    }
}

} // namespace

bool PelornEffectX::ringing() const
{
    return !settled(eq, compressor);
}

// Silence into inserts whose tails have decayed passes them by; the meter falls and the send's
// level moves as if they had run.
void PelornEffectX::processAudio(Buffers& buffers, int offset, Level* meter)
{
    const int channels = buffers.buffers ? std::min<int>(int(buffers.channels), 2) : 0;
    const int end = std::min<int>(int(buffers.frames), Buffer::kSamples);
    const int frames = offset >= 0 ? end - offset : 0;
    // Silence into settled inserts gives silence: the block is skipped, its state kept.
    bool silent = Silence::skipping && frames > 0;
    for (int c = 0; c < channels && silent; ++c)
        silent = Silence::isZero(buffers.buffers[c].data + offset, frames);
    const bool skip = silent && settled(eq, compressor);
    if (frames > 0 && !skip) {
        if (equaliserOn(eq))
            for (int c = 0; c < channels; ++c) {
                float* x = buffers.buffers[c].data + offset;
                eq.effects[c].processor.compute(frames, &x, &x);
            }
        if (compressor.last.ratio != 0.0f) {
            for (int c = 0; c < channels; ++c) {
                float* x = buffers.buffers[c].data + offset;
                compressor.effects[c].processor.compute(frames, &x, &x);
            }
            compressor.level = compressor.effects[0].param("Compressor Level");
        }
        if (silent) settle(eq, compressor);
    }
    if (meter) {
        meter->channels = channels;
        float* peaks[2] = {&meter->left, &meter->right};
        for (int c = 0; c < channels; ++c) {
            const float p = frames > 0 && !skip
                                ? Platform::Vector::maxMagnitude(buffers.buffers[c].data + offset, frames)
                                : 0.0f;
            *peaks[c] = followPeak(*peaks[c], p);
        }
    }
    if (reverb.on) {
        if (skip)
            skipSend(reverb, buffers, offset);
        else
            reverb.process(buffers, offset);
    }
}

void ChannelX::resetEffects()
{
    loops = 0;
    for (PelornEffectX& state : effects) {
        state.reset();
        state.resetEnvelopes();
    }
}

void ChannelX::restart()
{
    resetEffects();
    level = Level();
    lastSettings = nullptr;
    for (PelornEffectX& state : effects) {
        for (auto& e : state.eq.effects)
            e.processor.instanceClear();
        for (auto& e : state.compressor.effects)
            e.processor.instanceClear();
        state.compressor.level = 0.0f;
        state.distortion.reset();
        state.delay.reset();
        state.reverb.reset();
    }
}

void ChannelX::processEffects(Note& voice)
{
    const bool rowStart = voice.rowFlags & kRowEvent;
    const PelornEffect cell = effectOf(voice.cell);
    if (effects[0].count != 0 || rowStart) effects[0].process(voice, *record, cell);
    PelornEffectX& key = effects[1];
    const bool triggers = rowStart && (voice.rowFlags & kRowNoteOn);
    if ((key.count != 0 || triggers) && voice.instrument && voice.key != 255) {
        // Keys beyond the map play the shared empty row, which does nothing.
        const PelornRow& row = voice.key < 128 ? voice.instrument->keyMap.row(voice.key) : kEmptyRow;
        key.process(voice, *record, effectOf(row));
    }
    if (speech) {
        for (Larynth::Voice& speaker : speechVoices)
            speaker.tick(1);
        // A note-off or note-cut row releases the speech as well.
        const int pitch = voice.cell.pitch;
        if (pitch >= 0 && (pitch & 127) >= 126)
            for (Larynth::Voice& speaker : speechVoices)
                speaker.noteOff();
    }
}

} // namespace Qx
