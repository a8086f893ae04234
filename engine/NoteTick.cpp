// The voice operations of one tick: parameters, recorded frames and MIDI output.
// render thread: no allocation, no waiting.
#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "engine/PelornContext.h"
#include "engine/PelornMIDI.h"
#include "engine/PelornNotes.h"
#include "engine/PitchSlides.h"
#include "engine/Tables.h"
#include "instruments/PelornInstrument.h"
#include "model/Channel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Qx {

namespace {

const PelornV2* hubSynth()
{
    return _global && _global->midi ? &_global->midi->synth : nullptr;
}

void setIncrement(PelornSample::Frame& f, double increment)
{
    f.incrementWhole = int32_t(std::floor(increment) + 0.1);
    f.incrementFraction = float(increment - double(f.incrementWhole));
}

bool isPitchCommand(char c)
{
    return c == 'H' || c == 'K' || c == 'U';
}

// What the renderer uses of a frame. A recorded frame's fresh flag is no difference: the frame
// after it only goes on from where it left off.
bool sameFrame(const NoteFrameData& a, const NoteFrameData& b)
{
    constexpr uint8_t kKept = uint8_t(~kNoteFresh);
    return a.gains[0] == b.gains[0] && a.gains[1] == b.gains[1] && a.filter[0] == b.filter[0] &&
           a.filter[1] == b.filter[1] && a.filter[2] == b.filter[2] &&
           a.sample.incrementWhole == b.sample.incrementWhole &&
           a.sample.incrementFraction == b.sample.incrementFraction &&
           a.sample.vibratoSweep == b.sample.vibratoSweep && a.sample.vibratoPhase == b.sample.vibratoPhase &&
           a.sample.loopPhase == b.sample.loopPhase && a.sample.direction == b.sample.direction &&
           a.bus == b.bus && (a.flags & kKept) == (b.flags & kKept);
}

// Records the current frame at `offset` unless nothing the renderer uses changed: a frame at the
// same offset is overwritten, otherwise one is appended (none when the pool fails).
void record(Note& voice, int offset)
{
    Note::Frame* last = voice.frames;
    while (last && last->next && last->next != voice.frames)
        last = last->next;
    // The pieces of the tick before that this tick's frame reaches are replaced by it.
    while (last && last != voice.frames && last->start > offset) {
        Note::Frame* before = last->prev;
        before->next = nullptr;
        last->prev = nullptr;
        if (_global) _global->framePool.release(last);
        last = before;
    }
    if (last && !(voice.frame.flags & kNoteFresh) && sameFrame(*last, voice.frame)) return;
    voice.frame.start = int16_t(offset);
    if (last && last->start == offset)
        *last = voice.frame;
    else
        voice.addFrame(voice.frame);
}

// The pitch envelope's factor for a value, in the steps of the pitch slides.
float pitchFactor(float value)
{
    return pitchSlide(int(std::clamp(std::trunc(8.0f * value - 256.0f), -255.0f, 255.0f)));
}

// The pitch envelope in milliseconds of a layer of an imported preset is heard every 64 samples
// or so of the tick rather than once a tick: a sweep of a few milliseconds keeps its shape, and
// so the phase it leaves between the layers of a note. Instruments without layers (those of the
// library among them) keep their pitch once a tick. `at` is the envelope's state before the
// tick; the voice's own stays as the tick left it. The pieces are frames of the tick after its
// first; those past the block carry into the next one, and the next tick's frame replaces those
// it reaches.
void recordPitchWithinTick(Note& v, int offset, PelornEnvelope::Frame at)
{
    constexpr double kPiece = 64.0;
    constexpr int kMostPieces = 64;
    const PelornInstrument* I = v.instrument;
    if (!I || !I->layer(v.layer) || !at.present || at.mode == 0 || !(v.msPerTick > 0.0) ||
        !(v.samplesPerTick > 0.0)) {
        record(v, offset);
        return;
    }
    const PelornEnvelope& e = I->envelopeOf(v.layer, 2);
    const int pieces = std::min(int(v.samplesPerTick / kPiece), kMostPieces);
    if (e.enabled != 2 || pieces < 2) {
        record(v, offset);
        return;
    }
    PelornSample::Frame& sample = v.frame.sample;
    const PelornSample::Frame tick = sample;
    const double increment = double(tick.incrementWhole) + tick.incrementFraction;
    const float factor = pitchFactor(v.envelopes[2].value);
    at.step = float(v.msPerTick / pieces);
    const double length = v.samplesPerTick / pieces;
    for (int k = 0; k < pieces; ++k) {
        const double start = offset + std::floor(k * length + 0.5);
        if (start > double(INT16_MAX)) break;
        e.process(at, true);
        // The pieces take the envelope's value as it is, not in the slides' steps of 6.25
        // cents, which would leave a sweep that long flat.
        const double exact = std::exp2(std::clamp(double(at.value) - 32.0, -255.0 / 8.0, 255.0 / 8.0) / 24.0);
        setIncrement(sample, factor > 0.0f ? increment * exact / factor : increment);
        record(v, int(start));
        v.frame.flags &= uint8_t(~kNoteFresh);
        if (at.mode == 0) break;
    }
    sample = tick;
}

} // namespace

float Note::getIncrement(float* factor) const
{
    double result = increment;
    const PelornEffectX* states[2] = {};
    if (effects) {
        states[0] = &effects->effects[0];
        states[1] = &effects->effects[1];
    }
    for (const PelornEffectX* e : states) {
        if (!e) continue;
        if (isPitchCommand(char(e->command)))
            result *= e->vibratoFactor;
        else if (e->command == 'J')
            result *= e->arpeggioFactor;
        else
            continue;
        if (!(result >= -10000.0)) {
            if (factor) *factor = 0.0f;
            return 0.0f;
        }
    }
    const float k = std::clamp(std::trunc(8.0f * envelopes[2].value - 256.0f), -255.0f, 255.0f);
    result *= pitchSlide(int(k));
    if (!(result >= -10000.0)) result = 0.0;
    if (const auto* sample = dynamic_cast<const PelornSample*>(synth))
        result = std::min(result, double(sample->data.length));
    else if (!std::isfinite(result))
        result = 0.0;
    if (factor) *factor = increment != 0.0f ? float(result / increment) : 0.0f;
    return float(result);
}

void Note::process(Channel& C)
{
    PelornInstrument* I = instrument;
    if (!I || !effects) return;
    const PelornEffectX& first = effects->effects[0];
    const PelornEffectX& second = effects->effects[1];
    const auto* S = dynamic_cast<const PelornSample*>(synth);
    const bool internal = onInternalSynth();

    // Envelopes.
    // Node ticks in milliseconds move by the tick's own length, not a rounded one.
    const float step = float(msPerTick);
    for (int e = 0; e < 4; ++e) {
        PelornEnvelope::Frame& f = envelopes[e];
        const PelornEnvelope& envelope = I->envelopeOf(layer, e);
        if (envelope.enabled == 2) f.step = step;
        if (!f.present || f.mode == 0) continue;
        // An imported preset's layers hold their sustain until the key is let go, however
        // near the release node lies; other instruments keep their steps as they were.
        envelope.process(f, I->layer(layer) != nullptr);
        if (e == 0 && f.mode == 0) fade(false);
    }

    // Current volume: tremor silences, tremolo adds.
    if (first.tremorOff || second.tremorOff) {
        currentVolume = 0;
    } else {
        int v = volume;
        if (first.command == 'R') v += first.tremoloOffset;
        if (second.command == 'R') v += second.tremoloOffset;
        currentVolume = uint16_t(std::clamp(v, 0, 64));
    }

    // Panning and depth.
    // The trackers' laws narrow a panning envelope's swing as the voice lies nearer a side, so
    // that its extremes reach the sides and no further.
    const int own = panning % 128;
    int swing = int(envelopes[1].value - 32.0f);
    if (panLaw != 0) swing = swing * (32 - std::abs(std::clamp(own, 0, 64) - 32)) / 32;
    int p = (first.command == 'Y' ? first.panbrelloOffset : 0) + own +
            (second.command == 'Y' ? second.panbrelloOffset : 0) + pitchPanning + swing;
    panningResult = uint8_t(std::clamp<int>(int8_t(uint8_t(p & 255)), 0, 64));
    const int d = int(envelopes[1].value2 - 32.0f) + depth % 128;
    depthResult = uint8_t(std::clamp<int>(int8_t(uint8_t(d & 255)), 0, 64));

    setIncrement(frame.sample, getIncrement(nullptr));

    // Filter.
    int co = std::clamp(int(std::trunc(float(cutoff) - 128.0f + 4.0f * envelopes[3].value)), 0, 127);
    if (I->cutoffOf(layer) != -1 && I->filterDynamics == 1)
        co = std::clamp(co + (volume * I->filterVelocity) / 64, 0, 127);
    const int re =
        std::clamp(int(std::trunc(float(resonance) - 128.0f + 4.0f * envelopes[3].value2)), 0, 127);
    const int range = I->range >= 0 && I->range < PelornFilter::kRanges ? I->range : filter.range;
    if (co != filter.cutoff || re != filter.resonance || range != filter.range) filter.set(co, re, range);

    // Final volume.
    const int64_t t = int64_t(currentVolume) * C.volume;
    if (!isAudio() && !internal) {
        finalVolume = uint32_t(std::max<int64_t>(t * I->globalVolume, 0));
        return;
    }
    const int64_t g = internal ? 64 : (S ? S->globalVolume : 64);
    const int64_t u = int64_t(double(g * I->globalVolumeOf(layer)) * envelopes[0].value + 0.5) / 64;
    int64_t final = t * u / 64;
    if (fadeOut >= 0) {
        if (fadeOut > 0) {
            int stepDown = I->fadeOutOf(layer);
            if (I->envelopeOf(layer, 0).enabled == 2) stepDown = int(stepDown * 0.048 * msPerTick + 0.5);
            fadeOut = int16_t(std::max(fadeOut - stepDown, 0));
        }
        final = final * fadeOut / 1024;
    }
    final = final * globalVolume / 128;
    finalVolume = uint32_t(std::clamp<int64_t>(final, 0, INT32_MAX));

    // Auto-vibrato.
    if (S && S->vibrato.depth != 0 && S->vibrato.speed != 0) {
        int64_t v = int64_t(S->vibrato.depth) * 256;
        if (S->vibrato.rate != -1)
            v = std::min<int64_t>(v, int64_t(frame.sample.vibratoSweep) + S->vibrato.rate);
        v = std::max<int64_t>(v, 0);
        frame.sample.vibratoSweep = uint32_t(v);
        const int64_t x = int64_t(Wavetables[S->vibrato.waveform][frame.sample.vibratoPhase]) * v;
        const int64_t q = x >> 14;
        float factor;
        if (x >= 0) {
            factor = pitchSlide(int(std::min<int64_t>(x / 65536, 255))) * finePitchSlide(int(q % 4));
        } else {
            const int64_t m = -q;
            factor = pitchSlide(-int(std::min<int64_t>(m / 4, 255))) * finePitchSlide(-int(m % 4));
        }
        const double inc = (double(frame.sample.incrementWhole) + frame.sample.incrementFraction) * factor;
        setIncrement(frame.sample, inc);
        frame.sample.vibratoPhase = uint8_t(frame.sample.vibratoPhase + S->vibrato.speed);
    }

    // Pan law with the rotation.
    const int64_t base = (C.state & 1) ? int64_t(finalVolume) : 0;
    const Constants* k = _global;
    if (!k) return;
    const int pr = k->rotation[rotation][panningResult][depthResult][0];
    bool stereo = S && S->getChannels() == 2;
    if (internal) {
        const PelornV2* v2 = hubSynth();
        stereo = v2 && v2->outputMode() == 1;
    } else if (!S && synth) {
        stereo = synth->getChannels() == 2;
    }
    if (panLaw != 0 && !stereo) {
        // Straight lines across the field, as the trackers mix: half on each side at the
        // centre, or full for the doubled law; the narrowed law keeps to the middle half.
        const int64_t side = panLaw == 2 ? 2 : 1, wide = std::clamp(pr, 0, 64);
        const int64_t p = panLaw == 3 ? 16 + wide / 2 : wide;
        if (panLaw == 4) {
            volumeLeft =
                uint32_t(std::min<double>(double(base) * 8.0 * std::sqrt(double(64 - p)), UINT32_MAX));
            volumeRight = uint32_t(std::min<double>(double(base) * 8.0 * std::sqrt(double(p)), UINT32_MAX));
            return;
        }
        volumeLeft = uint32_t(std::min<int64_t>(base * (64 - p) * side, UINT32_MAX));
        volumeRight = uint32_t(std::min<int64_t>(base * p * side, UINT32_MAX));
        return;
    }
    volumeLeft = uint32_t(base * (stereo ? k->cosineWide[pr] : k->cosine[pr]));
    volumeRight = uint32_t(base * (stereo ? k->sineWide[pr] : k->sine[pr]));
}

bool Notes::prepareAudio(PelornPlayback& playback, PelornModule& song, int offset, short)
{
    const int channel = playback.channelOf(*this);
    ChannelX* runtime = channel >= 0 ? playback.notes[channel].runtime : nullptr;
    // An offline render of the engine plays its notes without sending them out.
    const bool sendsMIDI = !(playback.engine && playback.engine->isOffline);
    // The song's global volume scales the channels it plays; auditions keep their level.
    const int range = std::max<int>(song.globalRange, 1);
    const auto global = uint8_t(channel >= 0 && channel < PelornModule::kChannels
                                    ? std::clamp(playback.globalVolume, 0, range) * 128 / range
                                    : 128);
    if (_global && _global->midi) {
        _global->midi->host.markTick();
        _global->midi->coreMIDI.markTick();
    }
    bool active = false;
    int position = 0;
    for (NoteGroup* group = head; group; group = group->next, ++position) {
        if (group->delayed) {
            processRow(playback, song, offset, position, nullptr, -1);
            NoteGroup* g = head;
            for (int i = 0; g && i < position; ++i)
                g = g->next;
            if (!g) break;
            group = g;
        }
        for (int slot = 0; slot < NoteGroup::kVoices; ++slot) {
            Note* voice = group->notes[slot];
            if (!voice) break;
            Note& v = *voice;
            v.msPerTick = playback.msPerTick;
            v.samplesPerTick = playback.samplesPerTick;
            ChannelX* R = v.effects ? v.effects : runtime;
            Channel* C = R ? R->record : nullptr;
            v.panLaw = song.panLaw;
            v.offsetInFrames = song.offsetInFrames;
            v.offsetPastEnd = song.offsetPastEnd;
            v.globalVolume = global;
            const bool effects =
                playback.state == PelornPlaybackInfo::Playing && position == 0 && slot == 0 && R;
            const bool internal = v.onInternalSynth();
            if (v.isAudio() || internal) {
                if (!v.frames) {
                    // A note-on leaves the voice without frames: its first frame starts anew,
                    // at its sample position and gains at once rather than gliding up from 0.
                    if (v.frame.flags & kNoteOn) v.frame.flags |= kNoteFresh;
                    v.frame.start = int16_t(offset);
                    v.addFrame(v.frame);
                }
                if (effects && playback.passTicks > 0 && playback.tick > 0 &&
                    playback.tick % playback.passTicks == 0 && !song.delayFineSlidesOnce)
                    R->effects[0].repeatFineSlide();
                if (effects) R->processEffects(v);
                const PelornEnvelope::Frame pitch = v.envelopes[2];
                if (C) v.process(*C);
                v.frame.gains[0] = float(v.volumeLeft) * 0x1p-24f;
                v.frame.gains[1] = float(v.volumeRight) * 0x1p-24f;
                v.frame.filter[0] = v.filter.a;
                v.frame.filter[1] = v.filter.b;
                v.frame.filter[2] = v.filter.c;
                if (C)
                    recordPitchWithinTick(v, offset, pitch);
                else
                    record(v, offset);
                v.frame.flags &= uint8_t(~kNoteFresh);
                if (internal)
                    if (PelornSynth* s = v.getSynth(); s && s->prepareNote(offset, v)) active = true;
            } else if (v.instrument && v.instrument->midiOut) {
                if (effects) R->processEffects(v);
                if (C) v.process(*C);
                if (R && sendsMIDI) v.processMIDI(*R, offset);
            }
            if (v.frame.flags & (kNoteOn | kNoteReleased)) active = true;
        }
    }
    return active;
}

void PelornPlayback::prepareAudio(int channel, PelornModule& song, int offset, short extra)
{
    if (channel >= 0 && channel < kChannels) notes[channel].list.prepareAudio(*this, song, offset, extra);
}

void Note::processMIDI(ChannelX& R, int offset)
{
    if (!instrument || !_global || !_global->midi) return;
    MIDI::IO& hub = *_global->midi;
    const PelornInstrument& I = *instrument;
    midiPrevious = midi;
    if (midi.device < 0 || midi.device >= hub.count()) return;
    const int n = samplesPerTick < 501.0 ? 500 : int(samplesPerTick);
    if (!I.midiOut || I.midiPortIndex == MIDI::IO::kInternal) return;

    // The render thread never waits for a buffer: a busy one drops the message (counted).
    auto send = [&](uint8_t status, int data1, int data2, int at, bool before) {
        if (midi.device < 0 || midi.device >= hub.count()) return;
        hub.post(
            {MIDIMessage::pack(status, uint8_t(data1 & 127), uint8_t(data2 & 127)), midi.device, nullptr, 0},
            at, before, 0);
    };
    auto state = [&]() -> MIDI::OutState* {
        return midi.device >= 0 && midi.device < hub.count() ? hub.device(midi.device).state : nullptr;
    };
    enum
    {
        kProgram,
        kBankMSB,
        kBankLSB,
        kBend,
        kVolume,
        kPanning
    };

    const Channel* C = R.record;
    const int ch = std::clamp(midi.channel, 0, 15);
    // A voice that never set up a note has nothing to end.
    if ((frame.flags & kNoteReleased) && midi.state != 0) {
        const int key = std::clamp(midi.key, 0, 127);
        send(uint8_t(0x80 | ch), key, 0, offset + (I.newNoteAction == 3 ? n : 0), true);
        if (MIDI::OutState* s = state()) s->notes[ch][key] = std::max(s->notes[ch][key] - 1, 0);
        frame.flags = 0;
    } else if (frame.flags & kNoteReleased) {
        frame.flags = 0;
        return;
    }
    if (!C || !(C->state & 1)) {
        midi.state = 2;
        return;
    }

    if ((rowFlags & kRowNoteOn) || midi.state == 0) {
        midi.state = 1;
        midi.device = I.midiPortIndex;
        midi.channel = I.midiChannel == 0 ? C->index % 16 : std::clamp(I.midiChannel - 1, 0, 15);
        midi.key = hasPitch() ? std::clamp(semitone(), 0, 127) : 0;
        MIDI::OutState* s = state();
        if (!(rowFlags & kRowNoteOn) && s && s->notes[midi.channel][midi.key] > 0) {
            send(uint8_t(0x80 | midi.channel), midi.key, 0, offset, true);
            --s->notes[midi.channel][midi.key];
        }
        const uint8_t c = uint8_t(midi.channel);
        bool msb = false;
        if (I.midiBankMSB != -1 && (!s || s->lastSent[kBankMSB][c] != uint8_t(I.midiBankMSB))) {
            send(uint8_t(0xB0 | c), 0, I.midiBankMSB, offset, false);
            if (s) s->lastSent[kBankMSB][c] = uint8_t(I.midiBankMSB);
            msb = true;
        }
        if (I.midiBankLSB != -1 && (!s || s->lastSent[kBankLSB][c] != uint8_t(I.midiBankLSB))) {
            send(uint8_t(0xB0 | c), 32, I.midiBankLSB, offset, false);
            if (s) s->lastSent[kBankLSB][c] = uint8_t(I.midiBankLSB);
        }
        if (I.midiProgram != -1) {
            if (msb || !s || s->lastSent[kProgram][c] != uint8_t(I.midiProgram))
                send(uint8_t(0xC0 | c), I.midiProgram, 0, offset, false);
            if (s) s->lastSent[kProgram][c] = uint8_t(I.midiProgram);
        }
        midi.bend = -1;
        if (s) s->lastSent[kBend][c] = 255;
    }

    const uint8_t c = uint8_t(std::clamp(midi.channel, 0, 15));
    MIDI::OutState* s = state();
    if (rowFlags & kRowEvent) {
        for (const PelornEffectX& e : R.effects) {
            if (e.command < '0' || e.command > '9') continue;
            const int value = std::min<int>(e.memory[uint8_t(e.command)].value, 127);
            const int m = I.midiEffects[e.command - '0'];
            if (m == 130) {
                send(uint8_t(0x90 | c), value, 127, offset, false);
                send(uint8_t(0x80 | c), value, 0, offset + n, false);
            } else if (m == 1) {
                send(uint8_t(0xA0 | c), midi.key, value, offset, false);
            } else if (m == 0) {
                send(uint8_t(0xD0 | c), value, 0, offset, false);
            } else {
                send(uint8_t(0xB0 | c), m - 2, value, offset, false);
            }
        }
    } else {
        if (I.midiPitchBend != 0 && baseIncrement > 0.0f) {
            const double inc = double(frame.sample.incrementWhole) + frame.sample.incrementFraction;
            const double ratio = inc > 0.0 ? std::log(inc / baseIncrement) * I.pitchBendFactor : -8192.0;
            const int b =
                int(std::clamp(std::isfinite(ratio) ? std::trunc(ratio) : -8192.0, -8192.0, 8191.0)) + 8192;
            if (midiPrevious.bend != b) {
                send(uint8_t(0xE0 | c), I.midiPitchBendHiRes ? b % 128 : 0, b / 128, offset, false);
                midi.bend = b;
                if (s) s->lastSent[kBend][c] = uint8_t(b / 128);
            }
        }
        const int v = (C->state & 1) ? std::clamp((I.globalVolume * C->volume * 64) / 2048, 0, 127) : 0;
        if (((rowFlags & kRowVolume) && (!s || s->lastSent[kVolume][c] != v)) || v != midiPrevious.volume) {
            send(uint8_t(0xB0 | c), 7, v, offset, false);
            midi.volume = v;
            if (s) s->lastSent[kVolume][c] = uint8_t(v);
        }
        const int pan = std::clamp(2 * int(panningResult), 0, 127);
        if (((rowFlags & kRowPanning) && (!s || s->lastSent[kPanning][c] != pan)) ||
            pan != midiPrevious.panning) {
            send(uint8_t(0xB0 | c), 10, pan, offset, false);
            midi.panning = pan;
            if (s) s->lastSent[kPanning][c] = uint8_t(pan);
        }
    }

    if (midi.state == 1) {
        midi.state = 2;
        send(uint8_t(0x90 | c), midi.key, std::clamp(2 * int(velocity), 1, 127), offset, false);
        if (s) ++s->notes[c][std::clamp(midi.key, 0, 127)];
    }
}

} // namespace Qx
