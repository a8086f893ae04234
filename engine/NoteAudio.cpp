// The audio of voices: each voice's frames rendered through its synth into a scratch pair, then
// added to the channel's buffers (live) or to an output bus (offline).
// render thread: no allocation, no waiting.
#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/PelornMIDI.h"
#include "engine/PelornNotes.h"
#include "engine/PelornOutput.h"
#include "model/Channel.h"
#include "platform/accelerate/Accelerate.h"
#include "platform/clock/Clock.h"

#include <algorithm>

namespace Qx {

namespace {

// Output types 3-8 (and anything outside 0-8) render as stereo into the channel's two buffers.
uint32_t renderType(const Note& voice)
{
    const Channel* record = voice.effects ? voice.effects->record : nullptr;
    const uint32_t type = record ? record->outputType : 2;
    return type <= 1 ? type : 2;
}

bool anyFresh(const Note::Frame* from, const Note::Frame* head)
{
    for (const Note::Frame* f = from; f; f = f->next == head ? nullptr : f->next)
        if (f->flags & kNoteFresh) return true;
    return false;
}

// Gives a consumed frame at the head of the voice's list back to the pool.
void dropHead(Note& voice, Note::Frame* next)
{
    Note::Frame* head = voice.frames;
    head->next = nullptr;
    if (next) next->prev = nullptr;
    voice.frames = next;
    if (_global) _global->framePool.release(head);
}

struct Target
{
    Buffers* live = nullptr;
    PelornOutput* bus = nullptr;
};

// Renders a voice's frames for one block; the frames that stay carry it into the next.
void renderVoice(Note& v, Buffers& scratch, int blockFrames, const Target& out)
{
    if (!v.frames) return; // most voices of a song are idle in most blocks
    const bool offline = out.bus != nullptr;
    const uint32_t type = renderType(v);
    PelornSynth* given = v.onInternalSynth() ? v.getSynth() : nullptr;
    const bool renders = (v.synth && (v.frame.flags & kNoteAudio)) || v.onInternalSynth();
    Note::Frame* f = v.frames;
    while (f) {
        Note::Frame* next = f->next == v.frames ? nullptr : f->next;
        static_cast<NoteFrameData&>(v.frame) = *f;
        const int start = std::clamp<int>(f->start, 0, blockFrames);
        v.frame.start = int16_t(start);
        const int end = next ? std::clamp<int>(next->start, start, blockFrames) : blockFrames;
        const int length = end - start;
        if (type != 0 && (v.frame.flags & (kNoteOn | kNoteFresh)) && renders && length > 0) {
            const int r = v.processFrame(scratch, type, length, given);
            if (r > 0) {
                if (offline)
                    out.bus->add(scratch.buffers, r, start);
                else
                    out.live->add(scratch, start, r);
            }
            const bool stopped =
                r == 0 || r < length || (!offline && !(v.frame.flags & (kNoteOn | kNoteFresh)));
            if (stopped && !anyFresh(next, v.frames)) {
                if (!offline && r == 0) v.frame.flags = 0;
                v.clearFrames();
                return;
            }
        }
        if (!next || next->start >= blockFrames) {
            // A frame that stayed fresh would start the note again in the next piece or tick:
            // offline renders continue their notes as the live blocks do. Frames of a tick that
            // runs past the block keep their places in the next one.
            f->start = 0;
            f->flags &= uint8_t(~kNoteFresh);
            for (Note::Frame* later = next; later; later = later->next == v.frames ? nullptr : later->next)
                later->start = int16_t(later->start - blockFrames);
            return;
        }
        dropHead(v, next);
        f = next;
    }
}

bool anyFrames(const Notes& list)
{
    for (const NoteGroup* group = list.head; group; group = group->next)
        for (const Note* voice : group->notes) {
            if (!voice) break;
            if (voice->frames) return true;
        }
    return false;
}

int renderList(Notes& list, Buffers& scratch, int frames, const Target& out)
{
    int count = 0;
    for (NoteGroup* group = list.head; group; group = group->next)
        for (Note* voice : group->notes) {
            if (!voice) break;
            // Only a voice with frames renders through the scratch pair.
            if (voice->frames)
                for (uint32_t c = 0; c < scratch.channels; ++c)
                    scratch.buffers[c].clear(frames);
            const bool active = voice->frame.flags != 0 || voice->frames;
            renderVoice(*voice, scratch, frames, out);
            if (active) ++count;
        }
    for (NoteGroup* group = list.head ? list.head->next : nullptr; group;) {
        const Note* first = group->notes[0];
        group = first && first->frame.flags == 0 ? list.erase(group) : group->next;
    }
    return count;
}

} // namespace

short Note::processFrame(Buffers& scratch, uint32_t type, int frames, PelornSynth* given)
{
    PelornSynth* S = given ? given : synth;
    if (!S || frames <= 0 || !scratch.buffers || scratch.channels == 0) return 0;
    frames = std::min(frames, Buffer::kSamples - frame.start);
    Buffers::Iterator it = scratch.at(frame.start);
    it.count = type >= 2 && scratch.channels >= 2 ? 2 : 1;

    if (!(frame.flags & kNoteFresh)) {
        frame.sample.position = savedPosition;
        frame.sample.fraction = savedFraction;
    }
    const short rendered = S->processNote(*this, it, frames);
    savedPosition = frame.sample.position;
    savedFraction = frame.sample.fraction;
    const int r = std::clamp<int>(rendered, 0, frames);

    const int synthChannels = std::clamp(S->getChannels(), 1, 2);
    const float* k = frame.filter;
    if (r > 0 && (k[0] != 1.0f || k[1] != 0.0f || k[2] != 0.0f)) {
        // The frame's coefficients with the voice's history; the voice keeps those of its
        // latest tick, which the next recorded frame takes.
        PelornFilter::Coefficients latest = filter.coefficients();
        filter.setCoefficients({k[0], k[1], k[2]});
        (filter.*PelornFilter::_process)(it.channels, r, std::min(synthChannels, it.count));
        filter.setCoefficients(latest);
    }
    // A one-channel synth on a pair: the second channel is the first's copy.
    const bool fromMono = it.count == 2 && synthChannels == 1;

    if (frame.flags & kNoteFresh) {
        for (int k = 0; k < 2; ++k)
            gains[k] = {frame.gains[k], frame.gains[k]};
        frame.flags &= uint8_t(~kNoteFresh);
        windowFrames = 0;
        windowAudible = false;
    } else {
        gains[0].target = frame.gains[0];
        gains[1].target = frame.gains[1];
    }
    if (fromMono)
        applyGainsFromMono(gains[0], gains[1], it[0], it[1], r);
    else if (it.count == 2)
        applyGains(gains[0], gains[1], it[0], it[1], r);
    else
        applyGain(gains[0], it[0], r);

    // A released voice ends where a window of its own frames stayed silent, whatever blocks
    // the host asks for; what it rendered after that window is dropped.
    const bool internal = onInternalSynth();
    const bool ending = (frame.flags & kNoteReleased) && ((frame.flags & kNoteAudio) || internal);
    const int quiet = quietEnd(it, it.count, r, ending);
    int kept = r;
    if (ending && (quiet >= 0 || r < frames)) {
        frame.flags = 0;
        if (quiet >= 0) {
            for (int c = 0; c < it.count; ++c)
                Platform::Vector::clear(it[c] + quiet, r - quiet);
            kept = quiet;
        }
    }

    PelornV2* chained = _global && _global->midi ? _global->midi->internalSynth(*this) : nullptr;
    if (chained && S == chained && chained->outputMode() != 1 && S != synth && effects && effects->record &&
        (effects->record->state & 1)) {
        if (frame.flags == 0) {
            S->stopNote(synthVoice);
            synthVoice = -1;
        }
        Buffers sent{uint32_t(frame.start + r), std::min<uint32_t>(scratch.channels, 2), scratch.buffers};
        S->send(sent, frame.start);
    }
    return short(kept);
}

int Note::quietEnd(const Buffers::Iterator& out, int channels, int frames, bool asked)
{
    int found = -1;
    int k = 0;
    // Of a voice that is not ending only the window still open carries into the next block.
    if (!asked && int(windowFrames) + frames >= kQuietWindow) {
        k = frames - (int(windowFrames) + frames) % kQuietWindow;
        windowFrames = 0;
        windowAudible = false;
    }
    while (k < frames) {
        const int n = std::min(frames - k, kQuietWindow - int(windowFrames));
        for (int c = 0; c < channels && !windowAudible; ++c)
            windowAudible = !negligible(Platform::Vector::maxMagnitude(out[c] + k, n));
        k += n;
        windowFrames = uint16_t(windowFrames + n);
        if (windowFrames < kQuietWindow) continue;
        if (!windowAudible && found < 0) found = k;
        windowFrames = 0;
        windowAudible = false;
    }
    return found;
}

int Notes::processAudio(Buffers& out)
{
    if (!this->scratch) return 0;
    const int frames = std::clamp<int>(int(out.frames), 0, Buffer::kSamples);
    Buffers scratch{uint32_t(frames), std::min<uint32_t>(out.channels, 2), this->scratch};
    return renderList(*this, scratch, frames, {&out, nullptr});
}

int Notes::processAudio(PelornOutput* out, int frames, int)
{
    if (!out || !this->scratch) return 0;
    frames = std::clamp(frames, 0, Buffer::kSamples);
    Buffers scratch{uint32_t(frames), 2, this->scratch};
    return renderList(*this, scratch, frames, {nullptr, out});
}

int PelornNotesX::processAudio(Buffers& view)
{
    PelornV2* v2 = _global && _global->midi ? &_global->midi->synth : nullptr;
    auto synthesised = [&] {
        return v2 && runtime && runtime->record && (v2->received || v2->ringing(runtime->record->index)) &&
               v2->outputMode() != 1;
    };
    // A list of silent voices is passed without a lap: reading the clock would cost more.
    const bool timed = _global && (anyFrames(list) || synthesised());
    const uint64_t start = timed ? Platform::Clock::nanoseconds() : 0;
    active = list.processAudio(view);
    if (synthesised()) {
        const float level = v2->processChannel(runtime->record->index, int(view.frames));
        runtime->level.left = followPeak(runtime->level.left, level);
        if (view.channels > 1) runtime->level.right = followPeak(runtime->level.right, level);
    }
    if (timed)
        _global->profile.playbacks.notesX.notes.laps.add(double(Platform::Clock::nanoseconds() - start) *
                                                         1e-9);
    return active;
}

} // namespace Qx
