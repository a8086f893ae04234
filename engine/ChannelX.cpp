#include "engine/ChannelX.h"

#include "engine/PelornNotes.h"
#include "instruments/PelornInstrument.h"
#include "model/Channel.h"

#include <algorithm>
#include <cmath>

namespace Qx {

ChannelX::ChannelX(Channel& record) : record(&record) {}

void ChannelX::processAudio(Buffers& view, const Channel* settings, Level* meter)
{
    lastSettings = settings ? settings : record;
    if (record->reverb != -1) {
        const uint8_t send = uint8_t(record->reverb & 0xFF);
        reverbOn = send != 0;
        reverbLevel = send / 255.0f;
    }
    Level& out = meter ? *meter : level;
    const int channels = std::min<int>(view.channels, 2);
    const int frames = std::min<int>(view.frames, Buffer::kSamples);
    float peaks[2] = {};
    for (int c = 0; c < channels && view.buffers; ++c)
        for (int i = 0; i < frames; ++i)
            peaks[c] = std::max(peaks[c], std::fabs(view.buffers[c].data[i]));
    out.left = peaks[0];
    out.right = channels > 1 ? peaks[1] : 0.0f;
    out.channels = channels;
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
}

} // namespace Qx
