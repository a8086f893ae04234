// Offline renders into sample data: one note of a sample or an instrument, the block of a
// pattern selection at the song's tempo map (the pattern view's waveform images) and a whole
// pattern at a fixed tempo. They keep voices of their own in the render state and take the song
// lock per piece or per tick, so that the live render goes on in between. Each runs whole with
// flush-to-zero, on whichever thread calls it.
#include "base/RenderThread.h"
#include "dsp/Silence.h"
#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/Guitar.h"
#include "engine/Pelorn.h"
#include "engine/PelornNotes.h"
#include "engine/PelornV2.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSampleFile.h"
#include "model/PelornSelection.h"
#include "platform/accelerate/Accelerate.h"

#include <algorithm>
#include <cmath>

namespace Qx {

namespace {

constexpr int kPiece = Buffer::kSamples;
constexpr int kMiddleC = 60;

// Zeroes `out` from frame `from` to its length in every channel it has.
void zeroFrom(PelornSampleFile& out, uint32_t from)
{
    if (from >= out.length) return;
    for (float* channel : out.data.data)
        if (channel) Platform::Vector::clear(channel + from, int(out.length - from));
}

// `out` as 2 float channels of `total` frames, zeroed: made anew unless it already has them.
bool shapeStereo(PelornSampleFile& out, uint32_t total, int rate)
{
    if (out.length != total || !out.data.data[0] || !out.data.data[1]) {
        if (!out.data.empty()) out.clear();
        return out.create(2, 32, rate, int(total));
    }
    zeroFrom(out, 0);
    return true;
}

// Frames of one row or tick: rate / (beats per second of the unit); 0 where the tempo, the rate
// or the units per beat give no length. A negative tempo counts by its magnitude.
uint32_t unitFrames(double rate, double unitsPerBeat, double tempo)
{
    const double perSecond = unitsPerBeat * std::fabs(tempo) / 60.0;
    if (!(rate > 0.0) || !(perSecond > 0.0) || !std::isfinite(perSecond)) return 0;
    return uint32_t(std::min(std::trunc(rate / perSecond), 4294967295.0));
}

} // namespace

RenderState* Pelorn::offlineState()
{
    if (RenderState* existing = renderState.load(std::memory_order_acquire)) return existing;
    if (!bound || RenderThread::current()) return nullptr;
    // Built whole before it is stored: the render thread's voices see it or none. Of two threads
    // that build one at once, the first to store it wins.
    auto made = std::make_unique<RenderState>(this);
    made->reset();
    RenderState* expected = nullptr;
    if (renderState.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel))
        return made.release();
    return expected;
}

void Pelorn::restartOffline(const PelornModule& played, int channel, const PelornPlayback* live, bool asLive)
{
    const Global* shared = global ? *global : nullptr;
    if (!shared || channel < 0 || channel >= Global::kChannels) return;
    RenderState& rs = *renderState.load();
    const ChannelX* speaking = live ? live->notes[channel].runtime : nullptr;
    // A render without the live stages never hears the instruments or the sends.
    if (asLive)
        rs.restart(midi, ReverbS::Settings{played.reverbType, played.reverbAmount}, sampleRate,
                   shared->channels[channel], speaking);
    else
        rs.restartChannel(shared->channels[channel], speaking, played.reverbAmount);
    rs.guitar = playbacks.isGuitar(channel) != 0;
}

// In the order of a live block: the channel's voices into its pair, its synthesiser chain, the
// channel stage of a channel whose voices sound (not a guitar's: the guitar has its own), the
// pair into the bus, then the synthesiser's effects, the guitars and the sends.
void Pelorn::renderPiece(int frames, bool asLive)
{
    RenderState& rs = *renderState.load();
    if (!asLive) {
        if (rs.notes.countFrames() > 0) rs.notes.processAudio(&rs.output, frames);
        return;
    }
    Buffer* pair = rs.buffers->pair(RenderState::kChannel);
    for (int c = 0; c < 2; ++c)
        pair[c].clear(frames);
    Buffers view{uint32_t(frames), 2, pair};
    const int voices = rs.notes.processAudio(view);
    PelornV2& synth = *rs.synth;
    const int chain = rs.record.index;
    const bool perChannel = synth.outputMode() != 1;
    if (perChannel && (synth.received || synth.ringing(chain))) synth.processChannel(chain, frames);
    ChannelX* x = rs.playback->notes[RenderState::kChannel].runtime;
    const Global* shared = global ? *global : nullptr;
    if (x && (voices != 0 || x->effects[0].ringing()) && rs.record.state != 0 && !rs.guitar) {
        x->processAudio(view, shared ? shared->slaveSettings(rs.record) : nullptr, nullptr);
    }
    rs.output.add(pair, frames, 0);
    if (perChannel) synth.output(&rs.output);
    for (int i = 0; i < 2; ++i)
        rs.guitars[i].output(&rs.output);
    rs.sends->output(rs.output);
}

void Pelorn::renderNote(PelornSampleFile& out)
{
    RenderState& rs = *renderState.load();
    uint32_t position = 0;
    while (position < out.length) {
        rs.output.clear(kPiece);
        renderPiece(kPiece, true);
        rs.output.ready = true;
        const uint32_t n = std::min<uint32_t>(out.length - position, kPiece);
        std::copy_n(rs.output.bus[0], n, out.data.data[0] + position);
        position += n;
    }
}

void Pelorn::renderSample(PelornSample& sample, PelornSampleFile& out)
{
    Silence::ScopedNoDenormals noDenormals;
    if (!offlineState() || !global || !*global) return;
    RenderState& rs = *renderState.load();
    rs.reset();
    rs.count = 0;
    NoteGroup* head = rs.notes.head;
    if (!head) return;
    Note* voice = (*global)->notePool.allocate();
    if (!voice) return; // no voice free: nothing is rendered
    if (head->notes[0]) (*global)->notePool.release(head->notes[0]);
    head->notes[0] = voice;
    PelornPlayback& playback = *rs.playback;
    voice->playback = &playback;
    voice->state = rs.state;
    voice->channelRecord = &(*global)->channels[RenderState::kChannel];
    voice->effects = playback.notes[RenderState::kChannel].runtime;
    voice->instrument = playback.instrument.get();
    voice->synth = &sample;
    voice->layer = -1;
    voice->sample = &sample;
    voice->instrumentNumber = 0;
    voice->pitch = kMiddleC;
    voice->increment = PelornPlayback::sampleIncrement(kMiddleC, &sample);
    voice->releaseAction = 0;
    voice->volume = uint16_t(std::clamp(sample.defaultVolume, 0, 64));
    voice->panning = 0;
    voice->prepare();
    voice->frame.flags = sample.data.length >= 1 ? uint8_t(kNoteOn | kNoteAudio) : 0;
    for (Note::Frame* f = voice->frames; f; f = f->next)
        f->flags = voice->frame.flags;

    zeroFrom(out, 0);
    if (!out.data.data[0] || !song.lock(kLoadLockTimeout)) return;
    isOffline = 1;
    restartOffline(song, RenderState::kChannel, playbacks.contexts[0], true);
    rs.notes.prepareAudio(playback, song, 0);
    head->addStatus(kNoteOffline);
    renderNote(out);
    isOffline = 0;
    song.unlock();
}

void Pelorn::renderInstrument(const PelornInstrument& instrument, PelornSampleFile& out)
{
    Silence::ScopedNoDenormals noDenormals;
    if (!offlineState()) return;
    RenderState& rs = *renderState.load();
    rs.reset();
    zeroFrom(out, 0);
    PelornPlayback* main = playbacks.contexts[0];
    if (!main || !out.data.data[0]) return;
    PelornModule& owner = *main->getModule();
    if (!owner.lock(kLoadLockTimeout)) return;
    isOffline = 1;
    // The note plays the song and the timing of playback 0 on the render's own playback, so
    // that its voices reach the render's synthesiser, guitars and channel stage, never live ones.
    PelornPlayback& playback = offlinePlayback(main->pattern);
    playback.module = &owner;
    playback.tempo = main->tempo;
    playback.speed = main->speed;
    playback.rowsPerSample = main->rowsPerSample;
    playback.msPerTick = main->msPerTick;
    playback.samplesPerTick = main->samplesPerTick;
    restartOffline(owner, RenderState::kChannel, main, true);
    PelornSubrow cell;
    cell.pitch = kMiddleC;
    cell.instrument.number = uint16_t(instrument.index + 1);
    rs.notes.processRow(playback, owner, 0, 0, &cell, -1);
    rs.notes.prepareAudio(playback, owner, 0);
    if (rs.notes.head) rs.notes.head->addStatus(kNoteOffline);
    renderNote(out);
    isOffline = 0;
    owner.unlock();
}

// The render state's playback as a fresh one that plays `pattern`.
PelornPlayback& Pelorn::offlinePlayback(PelornPattern* pattern)
{
    PelornPlayback& playback = *renderState.load()->playback;
    static_cast<PelornPlaybackInfo&>(playback) = PelornPlaybackInfo(this, -1);
    playback.pattern = pattern;
    playback.module = &song;
    return playback;
}

// One tick of the render list under the song lock, mixed into `out` at `position`; only the part
// that fits before `total` is kept. `event` is false for the later pieces of a tick longer than
// a piece, which only go on rendering; `asLive` renders the stages of a live block after the
// voices. A lock not had leaves the tick silent.
void Pelorn::renderTick(PelornPlayback& playback, const PelornSubrow* cell, int row, int frames, bool asLive,
                        PelornSampleFile& out, uint32_t position, uint32_t total, bool event)
{
    RenderState& rs = *renderState.load();
    rs.output.clear(frames);
    if (song.lock(kLoadLockTimeout)) {
        isOffline = 1;
        // A channel starts the render's own instruments, channel stage and sends from silence
        // with the live ones' settings, under the lock that live play changes them in.
        if (position == 0) restartOffline(song, rs.count, playbacks.contexts[0], asLive);
        if (event) {
            playback.row = row;
            playback.slot = row;
            if (cell) rs.notes.processRow(playback, song, 0, 0, cell, -1);
            rs.notes.prepareAudio(playback, song, 0);
        }
        if (rs.notes.countFrames() > 0 && rs.notes.head) rs.notes.head->addStatus(kNoteOffline);
        renderPiece(frames, asLive);
        isOffline = 0;
        song.unlock();
    }
    rs.output.ready = true;
    if (position < total) {
        const int n = int(std::min<uint64_t>(uint64_t(frames), total - position));
        for (int c = 0; c < 2; ++c)
            Platform::Vector::add(out.data.data[c] + position, rs.output.bus[c], out.data.data[c] + position,
                                  n);
    }
}

void Pelorn::renderSelection(const PelornSelection& selection, PelornSampleFile& out)
{
    Silence::ScopedNoDenormals noDenormals;
    if (!selection.active || !selection.pattern || !offlineState()) return;
    const int q = int(selection.pattern - song.patterns);
    if (q < 0 || q >= kPatterns) return; // not a pattern of this song
    const int firstChannel = std::max<int>(selection.start.channel, 0);
    const int lastChannel = std::min<int>(selection.end.channel, PelornModule::kChannels - 1);
    const int firstRow = std::max<int>(selection.start.row, 0);
    const int lastRow = std::min<int>(selection.end.row, selection.pattern->length() - 1);
    if (lastRow < firstRow || lastChannel < firstChannel) return;

    // The rows the pattern's timeline holds, with the slot that plays each.
    const PelornPlaylist& timeline = *patternTimelines[q];
    auto slotOf = [&timeline](int row) {
        for (int i = 0; i < timeline.length; ++i)
            if (timeline.slots[i].row == row) return i;
        return -1;
    };
    const double rate = sampleRate;
    const double rowsPerBeat = song.rowsPerQuarter;
    uint32_t total = 0;
    for (int r = firstRow; r <= lastRow; ++r) {
        const int slot = slotOf(r);
        if (slot >= 0) total += unitFrames(rate, rowsPerBeat, timeline.getTempoAt(unsigned(slot)).tempo);
    }
    // Labelled with the engine's rate, so the images run at the speed they were rendered for.
    if (!shapeStereo(out, total, int(rate + 0.1))) return;

    PelornPlayback& playback = offlinePlayback(selection.pattern);
    // The row's tempo and speed from its timeline slot, timed as the live context times them.
    const auto timeRow = [&](int row) {
        const int slot = slotOf(row);
        if (slot < 0) return false;
        playback.tempo.tempo = timeline.getTempoAt(unsigned(slot)).tempo;
        playback.speed = timeline.slots[slot].speed;
        playback.computeTiming(song.rowsPerQuarter, sampleRate, song.trackerSpeed == 1, song.ticksInFrames);
        return playback.speed > 0.0 && playback.rowsPerSample > 0.0;
    };
    uint32_t position = total;
    for (int c = firstChannel; c <= lastChannel; ++c) {
        if (song.channels[c].muted()) continue;
        renderState.load()->reset();
        renderState.load()->count = c;
        // The frames walked one by one as the live scheduler walks them, so that every row and
        // tick starts on the frame it starts on in live play; between two of them the voices are
        // rendered in pieces.
        double at = firstRow;
        int slot = firstRow - 1, tick = -1, row = firstRow;
        bool timed = false;
        const PelornSubrow* pending = nullptr;
        bool event = false;
        uint32_t start = 0;
        position = 0;
        while (position < total) {
            const double fraction = at + 1e-7 - std::floor(at + 1e-7);
            const int index = int(std::floor(at + 1e-7));
            const int t = int(std::trunc(fraction * playback.speed + 1e-7));
            const bool newRow = index != slot;
            const bool newTick = newRow || t != tick;
            if (newTick || position - start >= uint32_t(kPiece)) {
                if (position > start)
                    renderTick(playback, pending, row, int(position - start), true, out, start, total, event);
                start = position;
                event = newTick;
                pending = nullptr;
                if (newRow) {
                    slot = index;
                    tick = 0;
                    if (index > lastRow) break;
                    row = index;
                    timed = timeRow(row) || timed;
                    pending = selection.pattern->getRow(c, row, 0);
                    if (!pending) pending = &kEmptyRow;
                } else if (newTick) {
                    tick = t;
                    const PelornSubrow* subrow = selection.pattern->getRow(c, row, tick);
                    if (subrow && subrow->index == tick) pending = subrow;
                }
            }
            if (!timed) break; // no row of the selection has a length
            at += playback.rowsPerSample;
            ++position;
        }
        if (position > start)
            renderTick(playback, pending, row, int(position - start), true, out, start, total, event);
    }
    zeroFrom(out, std::min(position, total));
}

void Pelorn::renderPattern(PelornPattern& pattern, PelornSampleFile& out)
{
    Silence::ScopedNoDenormals noDenormals;
    if (!offlineState()) return;
    const double rate = sampleRate;
    if (!(rate > 0.0) || !std::isfinite(rate)) return;
    constexpr int kSpeed = 6;
    const int rows = pattern.length();
    const uint32_t total = uint32_t(std::trunc(double(rows) * rate / 8.0)); // a row is rate / 8 frames
    const int tick = int(std::min(std::trunc(rate / 48.0), double(kPiece)));
    if (out.length != total) {
        if (!out.data.empty()) out.clear();
        if (!out.create(2, 32, int(rate + 0.1), int(total))) return;
    } else {
        zeroFrom(out, 0);
    }
    if (!out.data.data[0]) return;

    PelornPlayback& playback = offlinePlayback(&pattern);
    playback.speed = kSpeed;
    playback.msPerTick = 20.833333;
    uint32_t position = 0;
    for (int c = 0; c < PelornModule::kChannels; ++c) {
        const PelornTrack* track = pattern.tracks.get(c);
        if (!track || !std::any_of(std::begin(track->cells.cells), std::end(track->cells.cells),
                                   [](const ICell* cell) { return cell && cell->type(ICell::Row); }))
            continue;
        renderState.load()->reset();
        renderState.load()->count = c;
        position = 0;
        for (int r = 0; r < rows; ++r)
            for (int t = 0; t < kSpeed; ++t) {
                renderTick(playback, pattern.getRow(c, r, t), r, tick, false, out, position, total, true);
                position += uint32_t(tick);
            }
    }
    zeroFrom(out, std::min(position, total));

    // Normalised to the data's full scale; 16-bit data stay as they are.
    if (out.bits == 16 || out.channels == 0 || out.length == 0) return;
    float peak = 0.0f;
    for (float* channel : out.data.data)
        if (channel) peak = std::max(peak, Platform::Vector::maxMagnitude(channel, int(out.length)));
    if (peak == 0.0f) return;
    const double full = out.bits == 32 ? 0.5 : std::ldexp(1.0, int(out.bits) - 1) - 1.0;
    for (float* channel : out.data.data)
        if (channel) Platform::Vector::multiply(channel, float(full / peak), channel, int(out.length));
}

} // namespace Qx
