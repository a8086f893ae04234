// The voice operations the playback contexts call: release, set-up, MIDI output and rendering.
// render thread: no allocation, no waiting.
#include "dsp/Buffer.h"
#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/PelornMIDI.h"
#include "engine/PelornNotes.h"
#include "dsp/PelornSynth.h"
#include "instruments/PelornInstrument.h"
#include "platform/clock/Clock.h"

#include <algorithm>
#include <cstring>

namespace Qx {

namespace {
constexpr int kInstruments = 262;
constexpr int kPitches = 120;

void countDown(const Note& voice)
{
    if (!_global || voice.instrumentNumber < 1 || voice.instrumentNumber > kInstruments ||
        !voice.hasPitch() || voice.pitch >= kPitches)
        return;
    uint32_t& sounding = _global->display.voices[voice.instrumentNumber - 1][voice.pitch];
    if (sounding > 0) --sounding;
}

void releaseVoice(Note& voice, bool quiet, int action)
{
    if (voice.frame.flags == 0) return;
    if (!quiet) countDown(voice);
    voice.frame.flags |= kNoteReleased;
    voice.releaseAction = action;
}
} // namespace

void Note::cut(bool quiet)
{
    if (frame.flags != 0) std::memcpy(pitchText, "^^^", 4);
    releaseVoice(*this, quiet, 0);
}

void Note::off(bool quiet)
{
    releaseVoice(*this, quiet, 2);
}

void Note::fade(bool quiet)
{
    releaseVoice(*this, quiet, 3);
}

PelornSynth* Note::getSynth() const
{
    return _global && _global->midi ? _global->midi->getSynth(const_cast<Note*>(this)) : nullptr;
}

void Note::prepare()
{
    frame.sample.position = 0;
    frame.sample.fraction = 0.0f;
    frame.sample.incrementWhole = int32_t(increment);
    frame.sample.incrementFraction = increment - float(frame.sample.incrementWhole);
    frame.start = 0;
}

void Note::processMIDI(ChannelX&, int offset)
{
    const PelornInstrument* routed = instrument;
    // Voices on the internal synthesiser play through it, not through MIDI.
    if (!routed || !routed->midiOut || routed->midiPortIndex == MIDI::IO::kInternal || !_global ||
        !_global->midi)
        return;
    MIDI::IO& hub = *_global->midi;
    // A sounding MIDI note is one whose channel is set; the note-off sets it back to -1.
    const bool sounding = midi.channel >= 0 && midi.channel < 16 && midi.key >= 0 && midi.key < 128;
    const bool released = frame.flags == 0 || (frame.flags & kNoteReleased);
    if (sounding && released) {
        hub.post(
            {MIDIMessage::pack(uint8_t(0x80 | midi.channel), uint8_t(midi.key), 0), midi.device, nullptr, 0},
            offset, false);
        if (midi.device >= 0 && midi.device < hub.count())
            if (MIDI::OutState* state = hub.device(midi.device).state) {
                int32_t& count = state->notes[midi.channel][midi.key];
                count = std::max(count - 1, 0);
            }
        midi.channel = -1;
        return;
    }
    const int device = routed->midiPortIndex;
    if (sounding || released || !(frame.flags & kNoteMIDI) || !hasPitch() || device < 0 ||
        device >= hub.count())
        return;
    midi.device = device;
    midi.channel = std::clamp(routed->midiChannel - 1, 0, 15);
    midi.key = pitch & 127;
    velocity = uint8_t(std::min(volume * 2, 127));
    hub.post(
        {MIDIMessage::pack(uint8_t(0x90 | midi.channel), uint8_t(midi.key), velocity), device, nullptr, 0},
        offset, false);
    if (MIDI::OutState* state = hub.device(device).state) ++state->notes[midi.channel][midi.key];
}

int PelornNotesX::processAudio(Buffers& view)
{
    const uint64_t start = Platform::Clock::nanoseconds();
    int rendered = 0;
    for (NoteGroup* group = list.head; group; group = group->next)
        for (Note* voice : group->notes) {
            if (!voice) break;
            const uint8_t audible = kNoteOn | kNoteAudio;
            if (!voice->synth || (voice->frame.flags & audible) != audible) continue;
            if (voice->synth->processNote(*voice, view, int(view.frames)) > 0) ++rendered;
        }
    active = rendered;
    if (_global)
        _global->profile.playbacks.notesX.notes.laps.add(double(Platform::Clock::nanoseconds() - start) *
                                                         1e-9);
    return rendered;
}

} // namespace Qx
