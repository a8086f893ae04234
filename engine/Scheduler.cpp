// The per-block scheduler: one host block under the song lock, walked frame by frame so that
// every tick and row starts on its exact frame, then the output stage.
// render thread: no allocation, no waiting: the song lock is tried once a block.
#include "base/IPlugin.h"
#include "dsp/Silence.h"
#include "base/RenderThread.h"
#include "engine/ChannelX.h"
#include "engine/Imagery.h"
#include "engine/Pelorn.h"
#include "platform/accelerate/Accelerate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qx {

namespace {

// Multiplies the first `frames` samples of every bus channel.
void scaleBus(PelornOutput& out, float gain, int frames)
{
    if (gain == 1.0f) return;
    for (float* channel : out.bus)
        Platform::Vector::multiply(channel, gain, channel, frames);
}

} // namespace

// ---- small operations -------------------------------------------------------------------------

bool Pelorn::prepareAudio(PelornPlayback* p, int frameOffset, short)
{
    if (!p) return false;
    PelornModule& played = p->module ? *p->module : song;
    const int self = playbacks.indexOf(p);
    bool sounding = false;
    const int last = std::min<int>(p->range.lastChannel, PelornModule::kChannels - 1);
    for (int c = p->range.firstChannel; c <= last; ++c) {
        p->prepareAudio(c, played, frameOffset);
        if (playbacks.owner[c] == self && p->notes[c].list.countFrames() > 0) sounding = true;
    }
    return sounding;
}

void Pelorn::resetFrames()
{
    playbacks.resetFrames();
}

void Pelorn::updateBuffer(int frames)
{
    if (plugin) plugin->setBlockSize(frames);
    if (frames >= 1 && frames != midi.synth.blocks->length()) midi.synth.blocks->resize(frames);
}

int Pelorn::updateLoops(PelornPlayback& p)
{
    for (int c = 0; c < PelornModule::kChannels; ++c) {
        PelornPlaybackInfo::Loop& loop = p.loops[c];
        ChannelX* runtime = p.notes[c].runtime;
        if (loop.state == kLoopJumpedBack) {
            if (runtime) ++runtime->loops;
        } else if (loop.state == kLoopDone) {
            loop.startRow = p.row;
            loop.state = kLoopStartKnown;
            if (runtime) runtime->loops = 0;
        }
    }
    return p.row;
}

// ---- one block --------------------------------------------------------------------------------

int Pelorn::prepare(int frames)
{
    // Every caller's block runs with flush-to-zero; the caller's own mode comes back at return.
    Silence::ScopedNoDenormals noDenormals;
    // Everything a block reaches takes the forms that neither wait nor allocate.
    RenderThread::Scope rendering;
    ProfilerType<1, 100>::Scope scope(&profiler);
    Mutex& lock = song.getMutex();
    if (!lock.tryLock()) return Locked;
    Global* shared = global ? *global : nullptr;
    if (!hasEndMarker()) {
        lock.unlock();
        return Damaged;
    }
    if (busy > 1) {
        lock.unlock();
        return Busy;
    }

    // Limited before it is taken as a 16-bit count, so large host blocks never wrap.
    const int n = frames < 1 ? 0 : std::min(frames, kMaxBlock);
    blockFrames = int16_t(n);
    lastFrames = n;
    const Time* host = nullptr;
    if (plugin) {
        if (plugin->getBlockSize() != n) updateBuffer(n);
        if (Time* record = plugin->getHostTime()) {
            time = hostBlock = *record;
            host = &time;
            if (shared) shared->timeMap.update(hostBlock);
        }
    } else if (uint32_t(n) != outputBus.frames) {
        updateBuffer(n);
    }
    outputBus.clear(n);
    isOffline = 0;
    cycleRows[0] = cycleRows[1] = 0.0;

    // Host tempo: followed while the host reports one.
    PelornPlayback* main = playbacks.contexts[0];
    if (host && main && followHostTime) {
        if (!(host->flags & Time::kTempoValid)) {
            followHostTime = false;
        } else if (std::isfinite(host->tempo) && host->tempo > 0.0 && host->tempo != main->tempo.tempo) {
            const double tempo =
                std::clamp(host->tempo, -PelornPlaybackInfo::kMaxTempo, PelornPlaybackInfo::kMaxTempo);
            if (tempo != main->tempo.tempo) {
                main->tempo.tempo = tempo;
                main->update();
            }
        }
    }
    if (host) followHost(hostBlock);

    if (takeMIDIStop()) midi.stop();
    takeBlockInput();
    // A song timeline rebuild that a formula began goes on by its share of a block.
    continueSongRebuild(true);

    const bool sampleRateSet = sampleRate > 0.0f && std::isfinite(sampleRate);
    if (playMode != kPlayHalted && sampleRateSet) {
        // States set between blocks are seen here, their contexts equipped; starts within the
        // block mark themselves.
        // Without skipping every context is visited, as the check of the walk's sameness needs.
        playbacks.refreshActive();
        if (!Silence::skipping) playbacks.active = ~uint64_t(0);
        if (shared) std::memset(shared->display.noteTexts, 0, sizeof shared->display.noteTexts);
        for (int f = 0; f < n; ++f) {
            if (isOffline) {
                isOffline = 0;
                resetFrames();
            }
            if (host) followCycle(hostBlock);
            // Between ticks a frame only moves the contexts on; the last frame of such a run is
            // walked whole, which leaves the tick position as every frame would.
            if (const int quiet = quietFrames(n - f, host); quiet > 1) {
                advanceContexts(quiet - 1);
                f += quiet - 1;
            }
            scheduleFrame(f, host);
            advanceContexts(1);
        }
        if (!isOffline) postNoteReport();
        const int voices = playbacks.processAudio(&outputBus, n);
        if (imagery) imagery->update(playbacks, Imagery::fadeFor(n, sampleRate));
        int32_t stopped = 0;
        if (voices == 0 && playMode.compare_exchange_strong(stopped, kPlayHalted) && host)
            followHostHalted(hostBlock);
    }

    outputStage(n);
    outputBus.ready = true;
    lock.unlock();
    return Rendered;
}

void Pelorn::advanceContexts(int frames)
{
    for (int i = playbacks.nextActive(-1); i >= 0; i = playbacks.nextActive(i)) {
        PelornPlayback* c = playbacks.contexts[i];
        if (!c || c->state == PelornPlaybackInfo::Idle) continue;
        // Frame by frame, as the sums round.
        const double step = c->rowsPerSample;
        double position = c->position;
        if (c->range.command == 3 && c->tempo.tempo < 0.0 && c->row < c->range.firstRow) {
            const double wrap = double(c->range.lastRow - c->range.firstRow + 1);
            for (int f = 0; f < frames; ++f) {
                position += step;
                position += wrap;
            }
        } else {
            for (int f = 0; f < frames; ++f)
                position += step;
        }
        c->position = position;
    }
}

void Pelorn::scheduleFrame(int f, const Time* host)
{
    const int32_t mode = playMode;
    PelornPlayback* main = playbacks.contexts[0];
    const bool songPlaying = mode == kPlaySong && main && std::max(main->slot, 0) <= songTimeline.length;
    if (mode == kPlayRow || songPlaying) {
        // The main context alone; its rows come from the row scheduler of these modes.
        if (!main) return;
        const uint32_t result = stage = prepareTime(main);
        if (mode == kPlaySong && result == kStageRowStart)
            for (int i = playbacks.nextActive(0); i >= 0; i = playbacks.nextActive(i))
                if (PelornPlayback* c = playbacks.contexts[i]; c && c->state != PelornPlaybackInfo::Idle)
                    ++c->slot;
        if (!(result & kStageTick)) return;
        if (host) updateHostTime(f);
        prepareMusic(host, f);
        prepareAudio(main, f);
        if (mode == kPlaySong) prepareLayers(f);
        return;
    }
    bool moved = false;
    bool status = false;
    bool formulasReady = false;
    // A context that one of these starts is walked in this frame when its index comes later.
    for (int i = playbacks.nextActive(-1); i >= 0; i = playbacks.nextActive(i)) {
        PelornPlayback* c = playbacks.contexts[i];
        if (!c || c->state == PelornPlaybackInfo::Idle) continue;
        stage = prepareTime(c);
        if (i == 0) currentRow = c->row;
        status = status || (c->state == PelornPlaybackInfo::Playing && (stage & kStageRow));
        if (stage & kStageTick) {
            if (host) updateHostTime(f);
            const bool walksSong = mode == kPlaySong && i == 0;
            if (walksSong || (mode >= kPlayRow && c->state == PelornPlaybackInfo::Playing)) {
                // Once a frame: the rows of this frame share one formula context.
                if (!formulasReady) resetRowFormulas(true);
                formulasReady = true;
                if (walksSong)
                    prepareMusic(host, f);
                else if (prepareMusic(c, host, f))
                    prepareMusic(c, host, f);
            }
            if (c->state != PelornPlaybackInfo::Idle) {
                const bool sounding = prepareAudio(c, f);
                if (c->state == PelornPlaybackInfo::Stopping && !sounding && i > 0) playbacks.reset(c);
            }
        }
        moved = moved || c->state == PelornPlaybackInfo::Playing;
    }
    if (status && mode == kPlayPattern) postPatternStatus();
    if (mode == kPlayPattern && !moved) stopLocked();
}

// ---- the output stage ------------------------------------------------------------------------

void Pelorn::outputStage(int n)
{
    midi.send(false);
    outputSynth();
    outputSends(outputBus);

    const int frames = std::min<int>(n, int(outputBus.frames));
    // The master stage is the played song's: a song previewed through context 0 is mixed as it
    // would be on its own.
    const PelornPlayback* main = playbacks.contexts[0];
    const PelornModule& played = main && main->module ? *main->module : song;
    const float level = played.level <= 0 ? 0.0f : float(std::pow(10.0, (played.level - 96) * 0.05));
    outputBus.level.target = level;
    scaleBus(outputBus, outputBus.level.step(), frames);
    exportBlock(n);

    const int channels = std::clamp(int(outputBus.channels), 0, 2);
    float loudest = 0.0f;
    for (int c = 0; c < 2; ++c) {
        outputBus.peak[c] =
            c < channels && frames > 0 ? Platform::Vector::maxMagnitude(outputBus.bus[c], frames) : 0.0f;
        loudest = std::max(loudest, outputBus.peak[c]);
    }
    meters[0] = followPeak(meters[0], loudest);
    if (channels > 1) meters[1] = followPeak(meters[1], loudest);

    outputMaster(outputBus);
    outputBus.gain.target = played.gain;
    scaleBus(outputBus, outputBus.gain.step(), frames);
    sendOutQueue();
}

// ---- the interleaving wrapper ----------------------------------------------------------------

int Pelorn::process(float* out, int frames, int channels)
{
    Silence::ScopedNoDenormals noDenormals; // the scaling after the block too
    if (!out || frames < 1 || channels < 1) return 6;
    std::fill(out, out + size_t(frames) * size_t(channels), 0.0f);
    if (exportMode > 1) return 0;
    if (!isBound()) return 7;
    if (outputBus.ready) return 5;
    if (prepare(frames) != Rendered) return 6;
    const int n = std::min<int>(frames, int(outputBus.frames));
    const int k = std::min(channels, 2);
    float loudest = 0.0f;
    float* buses[2] = {};
    for (int c = 0; c < k; ++c) {
        loudest = std::max(loudest, finitePeak(outputBus.bus[c], n));
        buses[c] = outputBus.bus[c];
    }
    limiter.process(buses, k, n, loudest, sampleRate);
    for (int c = 0; c < k; ++c)
        for (int i = 0; i < n; ++i)
            out[size_t(i) * size_t(channels) + size_t(c)] = outputBus.bus[c][i];
    outputBus.ready = false;
    return 0;
}

} // namespace Qx
