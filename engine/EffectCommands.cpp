// The tracker commands of an effect column, carried out on a voice and its channel record at row
// starts and ticks.
// render thread: no allocation, no waiting.
#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/PelornNotes.h"
#include "engine/PitchSlides.h"
#include "engine/Tables.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"
#include "model/Channel.h"
#include "model/PelornRow.h"

#include <algorithm>
#include <cstring>
#include <cmath>

namespace Qx {

namespace {

// 2^(k/12) for k = 0..15: the arpeggio's semitone ratios.
struct SemitoneRatios
{
    SemitoneRatios()
    {
        for (int k = 0; k < 16; ++k)
            ratio[k] = float(std::exp2(k / 12.0));
    }
    float ratio[16];
};
// Filled once at start-up, so the render thread reads a ratio instead of calling exp2. The 16
// entries cover one parameter nibble; entry 12 is 2.0, an octave.
const SemitoneRatios kSemitones;

// The slides and oscillators below branch on this: a row-start call stores their set-up, and the
// tick calls that follow act on it.
bool rowStart(const Note& note)
{
    return note.rowFlags & kRowEvent;
}

bool subrow(const Note& note)
{
    return note.rowFlags & kRowSubrow;
}

// Accepts 0-119 in the low seven bits. Negative pitches and low parts of 120-127 are no note,
// whatever the higher bits hold.
bool isNote(int pitch)
{
    return pitch >= 0 && (pitch & 127) < 120;
}

// A cell's volume, panning or depth column holds a value (65535 is none).
bool hasValue(uint16_t column)
{
    return column != 65535;
}

// Null when the voice has no synth or one of another kind, so callers test the result before
// reading sample data.
PelornSample* sampleOf(const Note& note)
{
    return dynamic_cast<PelornSample*>(note.synth);
}

void setVolume(Note& note, int volume)
{
    // The clamp comes before the narrowing cast, so a slide below 0 stops at 0 instead of wrapping
    // to a large unsigned volume.
    note.volume = uint16_t(std::clamp(volume, 0, 64));
    note.currentVolume = note.volume;
}

// Panning (both fields) to a position 0..64; the depth loses its flag bits.
void setPanning(Note& note, int panning)
{
    note.panning = uint16_t(std::clamp(panning, 0, 64));
    note.panningResult = uint8_t(note.panning);
    note.depth &= 127;
    note.depthResult &= 127;
}

// The sample plays again from `position` at the frame recorded for this tick. The voice's saved
// position is left alone: the frames of the block before the tick still go on from it.
void restart(Note& note, uint32_t position)
{
    // The position field is signed, so a larger offset is capped rather than turned negative.
    note.frame.sample.position = int32_t(std::min<uint32_t>(position, INT32_MAX));
    note.frame.sample.fraction = 0.0f;
    note.frame.flags |= kNoteFresh;
}

// Where a tracker's offset of `steps` × 256 frames starts a note of the sample, by the song's
// rule for an offset past the end (PelornModule::offsetPastEnd).
uint32_t moduleOffset(const PelornSample& sample, int steps, uint8_t pastEnd)
{
    const uint32_t position = uint32_t(steps) * 256, length = sample.data.length;
    const bool loops = sample.loop.type != Loop::Off && sample.loop.end > sample.loop.begin;
    // With length 10000, a loop of 2000-6000 and steps 32, the position is 8192. Rule 0 gives
    // 10000, the sample's end; rule 1 gives 2000, the loop start; rule 2 gives 0; rule 3 measures
    // against the whole length and keeps 8192. Without a usable loop, rules 1 and 3 also end at
    // the length.
    const uint32_t end = loops && pastEnd != 3 ? std::min(sample.loop.end, length) : length;
    if (position < end) return position;
    if (pastEnd == 2) return 0;
    return pastEnd != 0 && loops ? sample.loop.begin : length;
}

// Pitch increment of the portamento target `pitch` for the voice's sample.
float targetIncrement(const Note& note, int16_t pitch)
{
    // The cents part from 0x3101 on rounds up to the next semitone.
    const int semitone = (pitch & 127) + ((pitch & 0x7E00) >= 0x3101 ? 1 : 0);
    return note.getIncrement(semitone, 0);
}

// The oscillator's value at its position for a depth, scaled back by 64 (toward -infinity).
int wave(int waveform, uint8_t position, int depth)
{
    // A table value of 64 returns the depth itself. A small negative product gives -1, not 0,
    // because the shift rounds down.
    return (int(Wavetables[waveform][position]) * depth) >> 6;
}

} // namespace

// Leaves the parameter memory, the portamento target and the oscillator positions as they are;
// resetEnvelopes() restarts the positions.
void PelornEffectX::reset()
{
    command = '.';
    count = 0;
    tremorOff = 0;
    pitchFactor = 1.0f;
}

void PelornEffectX::resetEnvelopes()
{
    vibratoPosition = tremoloPosition = panbrelloPosition = 0;
    vibratoFactor = arpeggioFactor = 1.0f;
}

uint8_t PelornEffectX::remember(char letter, int value)
{
    const uint8_t p = uint8_t(value);
    // The cast keeps a char with its top bit set from becoming a negative index.
    Memory& m = memory[uint8_t(letter)];
    if ((letter >= '0' && letter <= '9') || letter == 'O') {
        m.value = p;
    } else if (m.nibbles) {
        // With the nibble flag, a memory of 0x48 and a parameter of 0x03 give 0x43; a following
        // 0x50 gives 0x53.
        if (p >= 16) m.value = uint8_t((m.value & 0x0F) | (p & 0xF0));
        if (p & 0x0F) m.value = uint8_t((m.value & 0xF0) | (p & 0x0F));
    } else if (p != 0) {
        m.value = p;
    }
    return m.value;
}

// With sign 1, 40 steps +4 and 04 steps -4, both with count 64 and skip 1; 4F steps +4 once and F4
// steps -4 once. The high nibble is tested for F first, so FF steps -15. Two non-zero nibbles
// without an F leave the step alone, which is 0 after process() has cleared it.
void PelornEffectX::setSlide(int parameter, int8_t& step, int sign, bool fastF0)
{
    const int hi = parameter >> 4, lo = parameter & 15;
    count = 1;
    skip = 0;
    if (hi == 0) {
        count = 64;
        skip = lo == 15 ? 0 : 1;
        step = int8_t(-sign * lo);
    } else if (lo == 0) {
        count = 64;
        skip = hi == 15 && fastF0 ? 0 : 1;
        step = int8_t(sign * hi);
    } else if (hi == 15) {
        step = int8_t(-sign * lo);
    } else if (lo == 15) {
        step = int8_t(sign * hi);
    }
}

// A row-start call clears the previous row's state, stores the parameter and sets up count and
// skip. Tick calls take the parameter from memory again and let the command act; skip is counted
// down last, after the command has seen it.
void PelornEffectX::process(Note& note, Channel& channel, const PelornEffect& effect)
{
    const bool start = rowStart(note);
    // An empty cell returns just after this, so clearing here is what ends the previous row's
    // command. skip is kept: a retrigger row without a new note goes on with the countdown of the
    // row before.
    if (start) {
        command = '.';
        count = 0;
        tremorOff = 0;
        pitchFactor = 1.0f;
        volumeStep = panningStep = depthStep = thetaStep = 0;
    }
    const char letter = effect.type;
    if (letter == '.') return;

    // The cell's own parameter: 0 unless both characters are hexadecimal digits.
    const int high = HexValues[uint8_t(effect.parameter[0])], low = HexValues[uint8_t(effect.parameter[1])];
    const bool valid = high >= 0 && low >= 0;
    const int cell = valid ? high * 16 + low : 0;
    if (start) {
        // The trackers' O00 repeats the channel's last offset.
        if (letter != 'O' || cell != 0 || !note.offsetInFrames) remember(letter, cell);
        // E and F share their parameter, so E00 after F05 slides down by 5.
        if (letter == 'E') remember('F', cell);
        if (letter == 'F') remember('E', cell);
    }
    command = uint8_t(letter);
    // Commands that use P repeat the remembered value on a zero parameter. M, X and Z use the
    // cell's own value instead, so M00 really sets volume 0.
    const int P = memory[uint8_t(letter)].value;
    const int hi = P >> 4, lo = P & 15;

    switch (letter) {
    case 'D':
        VolumeSlide(note, P);
        break;
    case 'E':
        PitchSlide(note, 1, P);
        break;
    case 'F':
        PitchSlide(note, 0, P);
        break;
    case 'G':
        Portamento(note, P);
        break;
    case 'H':
    case 'U':
        if (start) {
            // H swings four times as wide as U for the same digit. Vibrato() ignores a zero depth
            // or speed, so H80 changes the speed and keeps the depth.
            const int depth = letter == 'H' ? 4 * lo : lo;
            Vibrato(note, depth, P >= 16 ? hi : 0);
            count = 64;
        } else {
            Vibrato(note, 0, 0);
        }
        break;
    case 'I':
        Tremor(note, P);
        break;
    case 'J':
        Arpeggio(note, hi, lo);
        break;
    case 'K':
        VolumeSlide(note, P);
        // A fine volume slide has just set count to 1; the vibrato needs its tick calls for the
        // whole row.
        if (start) count = 64;
        Vibrato(note, 0, 0);
        break;
    case 'L':
        VolumeSlide(note, P);
        // Runs after the slide so that, with a valid target, the portamento's count and skip are
        // the ones that stand. The speed is the last one stored, as L's parameter belongs to the
        // volume slide.
        Portamento(note, portamentoSpeed);
        break;
    case 'M':
        if (start) channel.volume = std::clamp(cell, 0, 255);
        break;
    case 'N':
        VolumeSlide(channel, P, note.rowFlags);
        break;
    case 'O':
        if (start) {
            const PelornSample* sample = sampleOf(note);
            uint32_t position = 0;
            // SA1 with O10 gives 16 + 256 steps, which is frame 69632.
            if (note.offsetInFrames) {
                // The trackers move a voice only when its note starts, exactly there.
                // The channel's high-offset byte (SAx) counts 65,536 frames.
                if (sample && (note.rowFlags & kRowNoteOn))
                    restart(note, moduleOffset(*sample, P + 256 * channel.flags, note.offsetPastEnd));
                break;
            }
            // The parameter is a fraction of the sample in 256ths: O80 in 1000 frames gives 500.
            // An empty sample gives 0.
            const uint32_t target = sample ? uint32_t(P / 256.0 * double(sample->data.length) + 0.501) : 0;
            // The start itself is taken as it is: the search could move it.
            if (target != 0) {
                const uint32_t current = uint32_t(std::max(note.savedPosition, 0));
                position = sample->data.sync({current, 0}, {target, 0});
            }
            restart(note, position);
        }
        break;
    case 'P':
        PanningSlide(note, P);
        break;
    case 'Q':
        Retrigger(note, lo, hi);
        break;
    case 'R':
        Tremolo(note, 2 * lo, hi);
        break;
    case 'S':
        if (start) {
            PelornSample* sample = sampleOf(note);
            switch (hi) {
            case 3:
                if (lo <= 3) vibratoWaveform = lo;
                break;
            case 4:
                if (lo <= 3) tremoloWaveform = lo;
                break;
            case 5:
                if (lo <= 3) panbrelloWaveform = lo;
                break;
            case 6:
                // This writes to the sample, not the voice, so the loop type outlasts the note.
                // Digits above 3 store 0.
                if (sample) sample->loop.type = lo < 4 ? uint32_t(lo) : 0u;
                break;
            case 7:
                if (lo >= 3 && lo <= 6) {
                    note.releaseAction = uint8_t(lo - 3);
                } else if (lo >= 7 && lo <= 14) {
                    // Volume, panning, pitch and filter envelopes, each off then on; only an
                    // envelope the instrument has can run.
                    const int e = (lo - 7) / 2;
                    const bool on = (lo - 7) % 2 == 1;
                    note.envelopes[e].present =
                        on && note.instrument && note.instrument->envelopeOf(note.layer, e).enabled != 0 ? 1
                                                                                                         : 0;
                }
                break;
            case 8:
                setPanning(note, 4 * lo);
                channel.panning = 4 * lo;
                break;
            case 10:
                channel.flags = uint8_t(lo);
                break;
            case 12:
                skip = lo;
                count = 1;
                break;
            default:
                break;
            }
        }
        // SC0 cuts in the row-start call itself. With SC2 two tick calls count skip down to 0 and
        // the third one cuts.
        if (skip == 0 && hi == 12) {
            note.cut(false);
            count = 0;
        }
        break;
    case 'X':
        if (start) {
            const int value = cell / 4;
            setPanning(note, value);
            channel.panning = value;
        }
        break;
    case 'Y':
        Panbrello(note, 2 * lo, hi);
        break;
    case 'Z':
        if (start) {
            // A parameter that is not hexadecimal sets cutoff 0. 00-7F set the cutoff and 80-8F
            // the resonance: 88 gives 68, and 8F would give 128 and is held at 127. Higher values
            // change nothing.
            if (!valid)
                note.cutoff = 0;
            else if (cell <= 127)
                note.cutoff = uint8_t(cell);
            else if (cell <= 143)
                note.resonance = uint8_t(std::min((cell % 16) * 128 / 15, 127));
        }
        break;
    default:
        break; // T, V, W and every other character act elsewhere or not at all
    }

    if (start) {
        static constexpr char kSlides[] = "DEFKLNPVW";
        // Q and SCx also set count to 1, so the letter is checked as well; a repeated row must not
        // count them as slides.
        fineSlide = count == 1 && skip == 0 && std::strchr(kSlides, letter) != nullptr;
    }
    // Done after the command, so a skip that a tick call has just set loses one in that same call.
    // A retrigger interval of 3 therefore restarts the sample on every third tick call.
    if (!start && skip != 0) --skip;
}

void PelornEffectX::repeatFineSlide()
{
    // The step or pitch factor is still held from the row start, so raising count from 0 to 1 is
    // enough for the slide to act again.
    if (fineSlide && count == 0) count = 1;
}

bool PelornEffectX::stepSlide(int flags, int parameter, int8_t& step, int sign, bool fastF0)
{
    if (flags & kRowEvent) {
        setSlide(parameter, step, sign, fastF0);
        // A sub-row start drops the passed-over call, so the slide acts from its first tick call.
        if (flags & kRowSubrow) skip = 0;
        return false;
    }
    if (skip != 0) return false;
    --count;
    return true;
}

void PelornEffectX::VolumeSlide(Note& note, int parameter)
{
    if (stepSlide(note.rowFlags, parameter, volumeStep, 1, false)) setVolume(note, note.volume + volumeStep);
}

void PelornEffectX::VolumeSlide(Channel& channel, int parameter, int flags)
{
    if (stepSlide(flags, parameter, volumeStep, 1, true))
        channel.volume = std::clamp(channel.volume + volumeStep, 0, 255);
}

void PelornEffectX::PanningSlide(Note& note, int parameter)
{
    // Sign -1 turns the direction: P04 adds 4 and P40 takes 4 away. The mask drops the flag bits
    // before the step is added.
    if (stepSlide(note.rowFlags, parameter, panningStep, -1, false))
        setPanning(note, (note.panning & 127) + panningStep);
}

void PelornEffectX::DepthSlide(Note& note, int parameter)
{
    if (!stepSlide(note.rowFlags, parameter, depthStep, -1, false)) return;
    note.depth = uint16_t(std::clamp((note.depth & 127) + depthStep, 0, 64));
    note.depthResult = uint8_t(note.depth);
    // The mirror of setPanning(): setting the depth clears the flag bits of the panning.
    note.panning &= 127;
    note.panningResult &= 127;
}

void PelornEffectX::ThetaSlide(Note& note, int parameter)
{
    if (!stepSlide(note.rowFlags, parameter, thetaStep, -1, false)) return;
    // The rotation wraps at 256 instead of clamping: 250 + 10 gives 4.
    note.rotation = uint8_t(note.rotation + thetaStep);
    note.panning &= 127;
    note.panningResult &= 127;
    note.depth &= 127;
    note.depthResult &= 127;
}

void PelornEffectX::PitchSlide(Note& note, int direction, int parameter)
{
    if (rowStart(note)) {
        const int hi = parameter >> 4, lo = parameter & 15;
        const int sign = direction ? -1 : 1;
        count = 1;
        skip = 0;
        // EE3 slides down once by 3 fine units and EF3 once by 3 normal units. Below E0 the whole
        // parameter is the amount, applied on each tick call after the one passed over.
        if (hi == 14) {
            pitchFactor = finePitchSlide(sign * lo);
        } else if (hi == 15) {
            pitchFactor = pitchSlide(sign * lo);
        } else {
            pitchFactor = pitchSlide(sign * parameter);
            count = 64;
            skip = 1;
        }
        if (subrow(note)) skip = 0;
    } else if (skip == 0) {
        note.increment *= pitchFactor;
        --count;
    }
}

void PelornEffectX::Portamento(Note& note, int speed)
{
    if (rowStart(note)) {
        // Stored even when there is no target yet, since a later L row takes its speed from here.
        portamentoSpeed = uint8_t(speed);
        if (isNote(note.cell.pitch))
            portamentoTarget = note.cell.pitch;
        else if (!isNote(portamentoTarget))
            return;
        // process() has set pitchFactor to 1 for this row, so the product is the plain slide
        // toward the target. If the voice is already there, the factor stays 1 and the tick calls
        // do nothing.
        const float target = targetIncrement(note, portamentoTarget);
        if (target > note.increment)
            pitchFactor *= pitchSlide(speed & 255);
        else if (target < note.increment)
            pitchFactor *= pitchSlide(-(speed & 255));
        skip = subrow(note) ? 0 : 1;
        count = 64;
        return;
    }
    if (skip != 0 || pitchFactor == 1.0f || !isNote(portamentoTarget)) return;
    note.increment *= pitchFactor;
    const float target = targetIncrement(note, portamentoTarget);
    // A step that reaches or passes the target lands exactly on it, and factor 1 then stops the
    // slide for the rest of the row.
    if ((pitchFactor > 1.0f && note.increment >= target) ||
        (pitchFactor < 1.0f && note.increment <= target)) {
        note.increment = target;
        pitchFactor = 1.0f;
    }
}

void PelornEffectX::Retrigger(Note& note, int interval, int volume)
{
    const bool newNote = note.rowFlags & kRowPitch;
    if (rowStart(note)) {
        count = 1;
        // Without a new note, skip runs on from the row before, so the interval keeps its rhythm
        // across rows.
        if (newNote) skip = std::max(interval, 0);
        return;
    }
    if (skip != 0) return;
    restart(note, 0);
    skip = std::max(interval, 0);
    if (newNote) return;
    // Entries 6, 7, 14 and 15 are placeholders, as the switch scales those: from 48, 6 gives 32, 7
    // gives 24, and 14 gives 72, which setVolume() holds at 64. The result is stored in the note,
    // so successive retriggers compound.
    static constexpr int kSteps[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
    int v = note.volume;
    switch (volume) {
    case 6:
        v = v * 2 / 3;
        break;
    case 7:
        v = v / 2;
        break;
    case 14:
        v = v * 3 / 2;
        break;
    case 15:
        v = v * 2;
        break;
    default:
        v += kSteps[volume & 15];
        break;
    }
    setVolume(note, v);
}

void PelornEffectX::Vibrato(Note& note, int depth, int speed)
{
    if (rowStart(note)) {
        if (depth != 0) vibratoDepth = depth;
        if (speed != 0) vibratoSpeed = speed;
        if (isNote(note.cell.pitch) && command != 'G' && command != 'L') vibratoPosition = 0;
        return;
    }
    const int s = wave(vibratoWaveform, vibratoPosition, vibratoDepth);
    // The 8-bit position wraps by itself at the end of the 256-step cycle.
    vibratoPosition = uint8_t(vibratoPosition + 4 * vibratoSpeed);
    const int m = s < 0 ? -s : s;
    // Four fine units are taken as one normal unit: an s of -10 becomes 2 normal and 2 fine units
    // down. The magnitude is split first so both parts slide the same way.
    vibratoFactor =
        s >= 0 ? pitchSlide(m / 4) * finePitchSlide(m % 4) : pitchSlide(-(m / 4)) * finePitchSlide(-(m % 4));
}

void PelornEffectX::Tremolo(Note& note, int depth, int speed)
{
    if (rowStart(note)) {
        // Unlike Vibrato(), a zero speed or depth is stored here too.
        tremoloSpeed = speed;
        tremoloDepth = depth;
        count = 64;
        // The cycle restarts on a triggered note whose cell has no volume of its own; otherwise it
        // runs on across rows.
        if ((note.rowFlags & kRowNoteOn) && !hasValue(note.cell.volume)) tremoloPosition = 0;
        return;
    }
    tremoloOffset = int8_t(wave(tremoloWaveform, tremoloPosition, tremoloDepth));
    tremoloPosition = uint8_t(tremoloPosition + 4 * tremoloSpeed);
}

void PelornEffectX::Panbrello(Note& note, int depth, int speed)
{
    if (rowStart(note)) {
        panbrelloSpeed = speed;
        panbrelloDepth = depth;
        count = 64;
        if ((note.rowFlags & kRowNoteOn) && !hasValue(note.cell.panning)) panbrelloPosition = 0;
        return;
    }
    panbrelloOffset = int8_t(wave(panbrelloWaveform, panbrelloPosition, panbrelloDepth));
    // Moves by the plain speed, a quarter of the vibrato's and tremolo's pace.
    panbrelloPosition = uint8_t(panbrelloPosition + panbrelloSpeed);
}

void PelornEffectX::Tremor(Note& note, int parameter)
{
    if (rowStart(note)) {
        if (parameter != 0) {
            count = 2;
            skip = parameter >> 4;
        }
        return;
    }
    if (skip != 0) return;
    // One silent phase per row. With I21 two tick calls pass, the third mutes, and the fourth
    // unmutes and sets count to 0.
    if (count == 2) {
        tremorOff = 1;
        skip = parameter & 15;
        count = 1;
    } else if (count == 1) {
        tremorOff = 0;
        count = 0;
    } else {
        --count;
    }
}

void PelornEffectX::Arpeggio(Note& note, int x, int y)
{
    if (rowStart(note)) {
        count = 3;
        return;
    }
    if (skip != 0) return;
    // count doubles as the phase: 3 plays the base pitch, 2 adds x semitones and 1 adds y. J47
    // cycles through the ratios 1, 1.26 and 1.498.
    const int c = count--;
    if (c == 3) {
        arpeggioFactor = 1.0f;
    } else if (c == 2) {
        arpeggioFactor = kSemitones.ratio[x & 15];
    } else if (c == 1) {
        // count goes back to 3 here, so it does not stay at 0 and the cycle repeats until the row
        // ends.
        arpeggioFactor = kSemitones.ratio[y & 15];
        count = 3;
    }
}

} // namespace Qx
