// The voice operations the playback contexts call: release, set-up, MIDI output and rendering.
// render thread: no allocation, no waiting.
#include "engine/Buffer.h"
#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/PelornMIDI.h"
#include "engine/PelornNotes.h"
#include "engine/PelornSynth.h"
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

void Note::prepare()
{
    frame.position = 0;
    frame.fraction = 0.0f;
    frame.incrementWhole = int32_t(increment);
    frame.incrementFraction = increment - float(frame.incrementWhole);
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
    const bool released = frame.flags == 0 || (frame.flags & kNoteReleased);
    if (midiSounding && released) {
        hub.post({MIDIMessage::pack(uint8_t(0x80 | midiChannel), midiKey, 0), midiDevice, nullptr, 0}, offset,
                 false);
        if (midiDevice >= 0 && midiDevice < hub.count())
            if (MIDI::OutState* state = hub.device(midiDevice).state) {
                int32_t& count = state->notes[midiChannel][midiKey];
                count = std::max(count - 1, 0);
            }
        midiSounding = false;
        return;
    }
    const int device = routed->midiPortIndex;
    if (midiSounding || released || !(frame.flags & kNoteMIDI) || !hasPitch() || device < 0 ||
        device >= hub.count())
        return;
    midiDevice = device;
    midiChannel = uint8_t(std::clamp(routed->midiChannel - 1, 0, 15));
    midiKey = uint8_t(pitch & 127);
    const uint8_t velocity = uint8_t(std::min(volume * 2, 127));
    hub.post({MIDIMessage::pack(uint8_t(0x90 | midiChannel), midiKey, velocity), device, nullptr, 0}, offset,
             false);
    if (MIDI::OutState* state = hub.device(device).state) ++state->notes[midiChannel][midiKey];
    midiSounding = true;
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
