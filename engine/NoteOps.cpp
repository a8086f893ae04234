// The voice operations the playback contexts call: release, set-up, MIDI output and rendering.
// render thread: no allocation, no waiting.
#include "base/Utility.h"
#include "dsp/Buffer.h"
#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/PelornMIDI.h"
#include "engine/PelornNotes.h"
#include "dsp/PelornSynth.h"
#include "engine/PelornOutput.h"
#include "instruments/PelornInstrument.h"
#include "model/Channel.h"
#include "platform/clock/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qx {

namespace {
constexpr int kInstruments = 262;
constexpr int kPitches = 120;

// The voice counter of the voice's instrument and semitone; null outside the table.
uint32_t* voiceCounter(const Note& voice)
{
    if (!_global || voice.instrumentNumber < 1 || voice.instrumentNumber > kInstruments ||
        !voice.hasPitch() || voice.semitone() >= kPitches)
        return nullptr;
    return &_global->display.voices[voice.instrumentNumber - 1][voice.semitone()];
}

// " +PL3C01" into the channel's note-on slot (64 + channel) or " -PL3C01" into its note-off slot
// (channel) while that is empty.
void report(const Note& voice, bool started)
{
    const Channel* record = voice.effects ? voice.effects->record : nullptr;
    if (!_global || !record || record->index < 0 || record->index >= 64 || !voice.instrument) return;
    char* slot = _global->display.noteTexts[record->index + (started ? 64 : 0)];
    if (!started && slot[0] != 0) return;
    Qx::snprintf(slot, 9, started ? " +%2s%02X%02u" : " -%2s%02X%02u", voice.instrument->label,
                 unsigned(voice.semitone()), unsigned(record->index + 1));
}

// Released bit and action; false for a silent voice, which is left alone.
bool releaseVoice(Note& voice, bool quiet, int action)
{
    if (voice.frame.flags == 0) return false;
    if (!quiet && voice.instrument && voice.effects) {
        if (uint32_t* sounding = voiceCounter(voice); sounding && *sounding > 0) --*sounding;
        report(voice, false);
    }
    voice.frame.flags |= kNoteReleased;
    voice.releaseAction = uint8_t(action);
    return true;
}

bool internalPort(const PelornInstrument* instrument)
{
    return instrument && instrument->midiOut && instrument->midiPortIndex == MIDI::IO::kInternal;
}

bool audio(const Note& voice)
{
    const uint8_t audible = kNoteOn | kNoteAudio;
    return voice.synth && (voice.frame.flags & audible) == audible;
}

void startFadeOut(Note& voice)
{
    if (voice.instrument && voice.instrument->fadeOutOf(voice.layer) != 0 && voice.fadeOut < 0)
        voice.fadeOut = 1024;
}
} // namespace

void Note::cut(bool quiet)
{
    if (frame.flags != 0) std::memcpy(pitchText, "^^^", 4);
    const bool sounding = audio(*this) || internalPort(instrument);
    if (!releaseVoice(*this, quiet, 0)) return;
    if (sounding) volume = currentVolume = 0;
}

void Note::off(bool quiet)
{
    const bool sounding = audio(*this);
    if (!releaseVoice(*this, quiet, 2) || !sounding) return;
    frame.sample.loopPhase = 3;
    for (int k = 0; k < 4; ++k) {
        PelornEnvelope::Frame& e = envelopes[k];
        // A held envelope goes back at its sustain end on the tick after it reached it; the
        // release goes on from where the held loop stands, not from past its end.
        if (e.phase == 1 && e.present && e.mode != 0 && instrument) {
            const PelornEnvelope& source = instrument->envelopeOf(layer, k);
            if (source.sustain.type != Loop::Off) source.sustain.process(source, e);
        }
        e.phase = 3;
    }
    // A volume envelope without a loop runs out and fades the voice itself.
    if (envelopes[0].present && instrument && instrument->envelopeOf(layer, 0).loop.type == Loop::Off) return;
    if (instrument && instrument->fadeOutOf(layer) != 0) {
        releaseAction = 3;
        envelopes[3].phase = 3;
        startFadeOut(*this);
    } else {
        releaseAction = 0;
        volume = currentVolume = 0;
    }
}

void Note::fade(bool quiet)
{
    const bool sounding = audio(*this) || internalPort(instrument);
    if (!releaseVoice(*this, quiet, 3) || !sounding) return;
    if (synth) frame.sample.loopPhase = 3;
    for (int e = 1; e < 4; ++e)
        envelopes[e].phase = 3;
    startFadeOut(*this);
}

void Note::processRelease()
{
    switch (releaseAction) {
    case 0:
        cut(false);
        break;
    case 2:
        off(false);
        break;
    case 3:
        fade(false);
        break;
    default:
        break;
    }
}

int Note::getUsedChannels(const PelornOutput* buses, int count) const
{
    int used = synth ? synth->getChannels() : (internalPort(instrument) ? 1 : 0);
    if (buses && frame.bus >= 1 && frame.bus <= count)
        used = std::max<int>(used, buses[frame.bus - 1].channels);
    return used;
}

float Note::getIncrement(int semitone, int cents) const
{
    if (!_global) return 1.0f;
    const PitchTuning& tuning = _global->tuning[0];
    // Cents lie between the tuning's semitone and the next, on the same ratio: rounding them to
    // a semitone would put a key of a scale of other than 100 cents a key, or a cell with cents,
    // up to 50 cents off.
    const int n = std::clamp(semitone, 0, PitchTuning::kIncrements - 1);
    double rate = tuning.increment[n];
    if (cents > 0 && cents < 100 && n + 1 < PitchTuning::kIncrements && rate > 0.0 &&
        tuning.increment[n + 1] > 0.0f)
        rate *= std::pow(double(tuning.increment[n + 1]) / rate, cents / 100.0);
    // A layer's own detune: only voices of an imported preset's layers have one.
    if (const PelornInstrument::Layer* l = instrument ? instrument->layer(layer) : nullptr;
        l && l->cents != 0)
        rate *= std::exp2(l->cents / 1200.0);
    const PelornSample* sample = dynamic_cast<const PelornSample*>(synth);
    if (!sample || sample->data.speed == 0) return float(rate);
    const double reference = _global->tuning[1].increment[sample->data.pitch];
    if (!(reference > 0.0) || !(tuning.rate > 0.0)) return float(rate);
    return float(rate * double(sample->data.speed) / (reference * tuning.rate));
}

PelornSynth* Note::getSynth() const
{
    return _global && _global->midi ? _global->midi->getSynth(const_cast<Note*>(this)) : nullptr;
}

void Note::prepare()
{
    releaseAction = instrument ? instrument->newNoteActionOf(layer) : 0;
    if (synth) synth->prepare();
    clearFrames();
    if (synthVoice >= 0) {
        if (PelornSynth* hub = getSynth()) hub->stopNote(synthVoice);
        synthVoice = -1;
    }
    const float gain = internalPort(instrument) ? 1.0f : 0.0f;
    frame.gains[0] = frame.gains[1] = gain;
    for (NoteData::Smoothed& g : gains)
        g = {gain, gain};
    frame.sample.vibratoSweep = 0;
    filter.reset();

    static constexpr float kValues[4][2] = {{64, 0}, {32, 32}, {32, 0}, {32, 32}};
    for (int e = 0; e < 4; ++e) {
        PelornEnvelope::Frame& f = envelopes[e];
        const PelornEnvelope* source = instrument ? &instrument->envelopeOf(layer, e) : nullptr;
        const bool enabled = source && source->enabled != 0;
        rewind(f, enabled ? (e == 3 ? 2 : 1) : 0);
        f.present = enabled ? 1 : 0;
        f.value = kValues[e][0];
        f.value2 = kValues[e][1];
        if (enabled && source->count > 0) {
            f.value = source->nodes[0].value;
            f.value2 = source->nodes[0].value2;
        }
    }

    fadeOut = -1;
    cutoff = 127;
    resonance = 0;
    const int range = instrument && instrument->range >= 0 && instrument->range < PelornFilter::kRanges
                          ? instrument->range
                          : filter.range;
    if (filter.cutoff != PelornFilter::kOff || filter.resonance != 0 || filter.range != range) {
        filter.cutoff = PelornFilter::kOff;
        filter.resonance = 0;
        filter.range = range;
        filter.a = 1.0f;
        filter.b = filter.c = 0.0f;
    }

    savedPosition = 0;
    savedFraction = 0.0f;
    windowFrames = 0;
    windowAudible = false;
    frame.sample.position = 0;
    frame.sample.fraction = 0.0f;
    frame.sample.loopPhase = 1;
    frame.sample.direction = 0;
    frame.sample.incrementWhole = int32_t(increment);
    frame.sample.incrementFraction = increment - float(frame.sample.incrementWhole);
    frame.start = 0;
}

bool Note::isAudio() const
{
    return audio(*this);
}

bool Note::onInternalSynth() const
{
    return internalPort(instrument);
}

} // namespace Qx
