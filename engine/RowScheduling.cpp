// Row scheduling of a playback context: the tick and row test, the processing of a row on
// every channel, the ticks between rows, and the tracker commands that change timing live.
// render thread, song lock held: no allocation, no waiting.
#include "dsp/Silence.h"
#include "engine/ChannelX.h"
#include "engine/Pelorn.h"
#include "model/GlobalVolume.h"

#include <algorithm>
#include <cmath>

namespace Qx {

namespace {

const PelornSubrow kEmptyCell;

// The cell at a row of a pattern's track; the empty cell where there is none.
const PelornSubrow& cellAt(const PelornPattern* pattern, int channel, int row)
{
    const PelornSubrow* cell = pattern && row >= 0 && row < 256 ? pattern->getRow(channel, row, 0) : nullptr;
    return cell ? *cell : kEmptyCell;
}

bool channelOn(int channel)
{
    return _global && (_global->channels[channel].state & 1) != 0;
}

struct Parameter
{
    int value = 0;
    bool valid = false;
};

// The two parameter characters read as hex digits; 0 and not valid when either is not one.
Parameter parameterOf(const PelornSubrow& cell)
{
    const int high = HexValues[uint8_t(cell.parameter[0])];
    const int low = HexValues[uint8_t(cell.parameter[1])];
    if (high < 0 || low < 0) return {};
    return {high * 16 + low, true};
}

// Jumps back to the loop's start; loops that later channels started above it are forgotten.
void loopJump(PelornPlayback& p, int channel)
{
    PelornPlaybackInfo::Loop& loop = p.loops[channel];
    p.jumpRow = loop.startRow;
    loop.state = kLoopJumpedBack;
    for (int k = channel + 1; k < PelornModule::kChannels; ++k)
        if (p.loops[k].state == kLoopStartKnown && p.loops[k].startRow > loop.startRow)
            p.loops[k].state = kLoopNoStart;
}

// Counts a pass at the loop's start, or jumps back at its end while passes remain. `last`: the
// last pass may begin (state 4); `settle`: the record is counting (state 3) afterwards.
void loopCount(PelornPlayback& p, int channel, bool last, bool settle)
{
    PelornPlaybackInfo::Loop& loop = p.loops[channel];
    if (loop.count == 0) {
        if (loop.state == kLoopJumpedBack) loop.state = kLoopCounted;
        return;
    }
    if (p.row == loop.startRow) {
        --loop.count;
        if (loop.count == 0 && last) {
            loop.state = kLoopLastPass;
            return;
        }
        if (settle) loop.state = kLoopCounted;
        return;
    }
    if (settle) loop.state = kLoopCounted;
    if (loop.count > 0 && p.row == loop.endRow) loopJump(p, channel);
}

// Pattern loops of one channel: "S" Bx (x 0 marks the start, else the passes) and ":".
void patternLoop(PelornPlayback& p, int channel, const PelornSubrow& cell, Parameter P)
{
    PelornPlaybackInfo::Loop& loop = p.loops[channel];
    ChannelX* runtime = p.notes[channel].runtime;
    const bool s = cell.type == 'S' && (P.value >> 4) == 0xB;
    const bool marker = cell.type == ':';
    const int passes = s ? P.value & 15 : P.value;
    switch (loop.state) {
    case kLoopNoStart:
        loop.startRow = p.row;
        loop.state = kLoopStartKnown;
        if (runtime) runtime->loops = 0;
        break;
    case kLoopStartKnown:
        if ((s || marker) && passes == 0) {
            loop.startRow = p.row;
        } else if (s || marker) {
            loop.endRow = p.row;
            loop.count = uint32_t(passes);
            loop.state = kLoopCounted;
            if (runtime) runtime->loops = 0;
            loopCount(p, channel, true, true);
        } else {
            loopCount(p, channel, false, false);
        }
        break;
    case kLoopJumpedBack:
        loopCount(p, channel, true, true);
        break;
    case kLoopCounted:
        if (loop.count > 0 && p.row == loop.endRow) loopJump(p, channel);
        break;
    case kLoopLastPass:
        if (p.row == loop.endRow) loop.state = kLoopDone;
        break;
    default:
        break;
    }
}

} // namespace

// Runs for every frame of a playing context: with SSE4.1 its floors and truncations are one
// instruction each (the same results), else the plain sequence. Not under ThreadSanitizer, whose
// runtime is not up yet when the loader calls a clone's resolver.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("sse4.1", "default")))
#endif
uint32_t
Pelorn::prepareTime(PelornPlayback* p)
{
    const Range& r = p->range;
    if (r.command != 0) {
        if (p->position < r.firstRow - 1.0)
            p->position = r.firstRow - 0.1;
        else if (p->position > r.lastRow + 2.0)
            p->position = r.lastRow + 0.1;
    }
    uint32_t result = 0;
    const double fraction = p->position + 1e-7 - std::floor(p->position + 1e-7);
    p->tickPosition = fraction * p->speed;
    const int tick = int(std::trunc(p->tickPosition + 1e-7));
    if (tick != p->tick) {
        p->tick = tick;
        result = 8;
        if (p->tempo.tempo < 0.0 && tick < 1) result = 10;
    }
    if (playMode < 3) return result;

    int index = int(std::floor(p->position + 1e-7));
    if (playMode == 5 && p->pattern && p->pattern->length() >= 1) {
        const int length = p->pattern->length();
        index = ((index % length) + length) % length;
    }
    if (index == p->slot) return result;
    p->slot = index;
    if (p->tempo.tempo < 0.0) {
        result |= 8;
        --p->row;
    } else {
        p->tick = 0;
        p->tickPosition = 0.0;
        result = 10;
    }
    if (p->state == PelornPlaybackInfo::Playing) {
        bool any = false;
        for (int c = r.firstChannel; c <= r.lastChannel && c < PelornModule::kChannels; ++c)
            any = any || channelOn(c);
        if (!any) {
            p->pattern = nullptr;
            p->state = PelornPlaybackInfo::Stopping;
        }
    }
    return result;
}

int Pelorn::quietFrames(int limit, const Time* host) const
{
    const int32_t mode = playMode;
    const PelornPlayback* main = playbacks.contexts[0];
    // Without skipping every frame is walked, as the check of the walk's sameness needs.
    if (!Silence::skipping || !main || limit < 2 || (host && followsCycle(*host))) return 0;
    if (mode != kPlayRow && !(mode == kPlaySong && std::max(main->slot, 0) <= songTimeline.length)) return 0;
    const double step = main->rowsPerSample;
    const double speed = main->speed;
    if (!(step > 0.0 && step < 1.0) || !(speed > 0.0 && speed < 1e6) || !std::isfinite(main->position))
        return 0;
    // The test of prepareTime at this frame; it must give "no change" with room on both sides,
    // so that the rounding of these sums cannot differ from its own.
    constexpr double kRoom = 1e-6;
    const double at = main->position + 1e-7;
    const double row = std::floor(at);
    const double ticks = (at - row) * speed + 1e-7;
    const double tick = std::trunc(ticks);
    if (int(tick) != main->tick || ticks - tick < kRoom || row != double(main->slot)) return 0;
    // The first position at which the tick or the row changes.
    const double next = row - 1e-7 + std::min((tick + 1.0 - 1e-7) / speed, 1.0);
    const Range& r = main->range;
    if (r.command != 0 && (main->position < r.firstRow - 1.0 || next > r.lastRow + 2.0)) return 0;
    const double before = next - kRoom - 2.0 * step - main->position;
    if (!(before > 0.0)) return 0;
    const double frames = std::floor(before / step) + 1.0;
    return frames >= double(limit) ? limit : int(frames);
}

bool Pelorn::prepareMusic(PelornPlayback* p, const Time*, int frame)
{
    if (!(stage & kStageRow)) {
        prepareMusicSubrow(p, frame);
        return false;
    }
    currentOrder = currentPattern = currentRow = -1;
    resetRowFormulas(false);
    PelornModule& played = p->module ? *p->module : song;
    bool cut = false;
    if (p->pattern) {
        if (p->jumpPattern >= 0 && p->jumpPattern < kPatterns) p->pattern = &played.patterns[p->jumpPattern];
        p->jumpPattern = -1;
        currentPattern = int(p->pattern - played.patterns);
        if (p->jumpRow != -1) {
            int row = p->jumpRow;
            p->jumpRow = -1;
            const int length = p->pattern->length();
            if (playMode == 5 && length > 0) {
                if (p->tempo.tempo >= 0.0 && row >= length) row %= length;
                if (p->tempo.tempo < 0.0 && row < 0) row += length;
            }
            p->slot = row;
            p->position = row;
        }
        p->row = p->slot;
        currentRow = p->row;
        p->globalStep = 0;
        const int last = std::min<int>(p->range.lastChannel, PelornModule::kChannels - 1);
        for (int c = p->range.firstChannel; c <= last; ++c) {
            if (p->state != PelornPlaybackInfo::Playing || !p->pattern) break;
            if (!channelOn(c)) continue;
            const PelornSubrow& cell = cellAt(p->pattern, c, p->row);
            if (!cell.formula.empty() || (cell.type >= '0' && cell.type <= '9')) applyRowFormula(p, c, frame);
            cut = updateLayer(p) || cut;
            if (p->state == PelornPlaybackInfo::Playing)
                cut = (channelOn(c) ? prepareLive(*p, c) : updateLayer(*p)) || cut;
            if (!cut) {
                const PelornSubrow& processed = cellAt(p->pattern, c, p->row);
                p->processSubrow(c, played, frame, 0, &processed, currentPattern);
                countCell(*p, processed, c, p->row);
            }
        }
        updateLoops(*p);
        collectDependencies();
        if (_global) _global->rowReached = 1;
    }
    // The channels' on marks follow the song, each from the channel that leads it.
    if (_global)
        for (int c = 0; c < PelornModule::kChannels; ++c) {
            const int lead = played.channels[c].slave > 0 ? played.channels[c].slave - 1 : c;
            const bool on = lead < PelornModule::kChannels && (played.channels[lead].state & 1);
            _global->channels[c].state = uint8_t((_global->channels[c].state & ~1u) | (on ? 1u : 0u));
        }
    return cut;
}

void Pelorn::prepareMusicSubrow(PelornPlayback* p, int frame)
{
    if (!p->pattern || p->tick <= 0) return;
    stage |= kStageTickFormulas;
    PelornModule& played = p->module ? *p->module : song;
    if (p->globalStep != 0)
        p->globalVolume = slidGlobalVolume(p->globalVolume, p->globalStep, 1, played.globalRange);
    const int last = std::min<int>(p->range.lastChannel, PelornModule::kChannels - 1);
    for (int c = p->range.firstChannel; c <= last; ++c) {
        applyTickFormula(p, c, frame);
        // Extra subrows play at the tick that their index names.
        const PelornSubrow* subrow = p->pattern->getRow(c, p->row, p->tick);
        if (subrow && subrow->index == p->tick) p->processSubrow(c, played, frame, 0, subrow, -1);
    }
    stage &= ~uint32_t(kStageTickFormulas);
}

bool Pelorn::prepareLive(PelornPlayback& p, int channel)
{
    if (p.tempo.tempo >= 0.0 && updateLayer(p)) return true;
    const PelornSubrow& cell = cellAt(p.pattern, channel, p.row);
    const Parameter P = parameterOf(cell);
    if (cell.type == kGlobalVolumeEffect || cell.type == kGlobalSlideEffect) {
        GlobalVolumeRow global{p.globalVolume, p.globalStep};
        applyGlobalCommand(cell.type, cell.parameter, p.getModule()->globalRange, global);
        p.globalVolume = global.value;
        p.globalStep = global.step;
    }
    switch (cell.type) {
    case '@':
        if (P.valid && P.value != 0) {
            const double tempo = std::min<double>(P.value, PelornPlaybackInfo::kMaxTempo);
            if (tempo != p.tempo.tempo) {
                p.tempo.tempo = tempo;
                p.update();
            }
        }
        break;
    case 'A':
        if (P.valid && P.value >= 1 && P.value != p.speed) {
            p.speed = P.value;
            p.update();
        }
        break;
    case 'B':
        if (p.jumpRow == -1) {
            p.jumpRow = P.value;
            return true;
        }
        break;
    case 'C':
        if (p.jumpRow == -1) p.jumpRow = P.value;
        break;
    default:
        if (p.jumpRow == -1 &&
            (cell.type == ':' || p.row == 0 || (cell.type == 'S' && (P.value >> 4) == 0xB)))
            patternLoop(p, channel, cell, P);
        break;
    }
    return p.tempo.tempo < 0.0 && updateLayer(p);
}

bool Pelorn::updateLayer(PelornPlayback& p)
{
    const int s = p.range.firstRow;
    const int e = p.range.lastRow;
    const int mode = p.range.command;
    const bool forward = p.tempo.tempo >= 0.0;
    if ((mode == 1 && forward && p.row > e) || (mode == 1 && !forward && p.row <= s)) {
        for (int c = p.range.firstChannel; c <= p.range.lastChannel && c < PelornModule::kChannels; ++c)
            p.off(c);
        playbacks.stop(&p);
        return true;
    }
    if (mode == 3 && forward && p.row >= e && !(p.jumpRow >= s)) p.jumpRow = s;
    if (mode == 3 && !forward && p.row <= s && !(p.jumpRow != -1 && p.jumpRow <= e)) p.jumpRow = e;
    return false;
}

} // namespace Qx
