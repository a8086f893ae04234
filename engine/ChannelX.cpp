#include "engine/ChannelX.h"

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

void PelornEffectX::processAudio(Buffers& buffers, int offset, Level* meter)
{
    const int channels = buffers.buffers ? std::min<int>(int(buffers.channels), 2) : 0;
    const int end = std::min<int>(int(buffers.frames), Buffer::kSamples);
    const int frames = offset >= 0 ? end - offset : 0;
    if (frames > 0) {
        const EQ<2>::Preset& bands = eq.last;
        if (bands.low != 64.0f || bands.mid != 64.0f || bands.high != 64.0f)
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
    }
    if (meter) {
        meter->channels = channels;
        float* peaks[2] = {&meter->left, &meter->right};
        for (int c = 0; c < channels; ++c) {
            const float p =
                frames > 0 ? Platform::Vector::maxMagnitude(buffers.buffers[c].data + offset, frames) : 0.0f;
            *peaks[c] = followPeak(*peaks[c], p);
        }
    }
    if (reverb.on) reverb.process(buffers, offset);
}

void ChannelX::resetEffects()
{
    loops = 0;
    for (PelornEffectX& state : effects) {
        state.reset();
        state.resetEnvelopes();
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
