#include "engine/ChannelX.h"

#include "engine/PelornNotes.h"
#include "instruments/PelornInstrument.h"
#include "model/Channel.h"
#include "platform/accelerate/Accelerate.h"

#include <algorithm>
#include <cmath>

namespace Qx {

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
    PelornEffectX& effect = audio[0];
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
            float& stored = *peaks[c];
            stored = p > stored ? p : stored * 0.9f >= 0.0001f ? stored * 0.9f : 0.0f;
        }
    }
    if (reverb.on) reverb.process(buffers, offset);
}

void ChannelX::resetEffects()
{
    loops = 0;
    for (EffectState& state : effects)
        state.reset();
}

uint8_t ChannelX::EffectState::remember(char c, uint8_t value)
{
    Memory& m = memory[static_cast<unsigned char>(c)];
    if (m.flag) {
        if (value & 0xF0) m.value = uint8_t((m.value & 0x0F) | (value & 0xF0));
        if (value & 0x0F) m.value = uint8_t((m.value & 0xF0) | (value & 0x0F));
    } else if (value != 0) {
        m.value = value;
    }
    return m.value;
}

void ChannelX::processEffects(Note& voice)
{
    char keyCommand = '.';
    if (voice.instrument && voice.key < 120)
        keyCommand = static_cast<const PelornSubrowData&>(voice.instrument->keyMap.row(voice.key)).type;
    const char commands[2] = {voice.cell.type, keyCommand};
    for (int s = 0; s < 2; ++s) {
        EffectState& state = effects[s];
        state.command = commands[s];
        state.tremolo = state.panbrello = 0;
        state.tremorSilent = 0;
        state.vibrato = state.arpeggio = 1.0f;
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
