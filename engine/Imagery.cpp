/*
 * Turns playback into level and pitch trails. For a playing context the row and the fraction of
 * its position give a cell, row times resolution plus tick; each channel with a runtime that is
 * not muted then writes its level and pitch from the last recorded cell up to that one, and the
 * level trails are faded. What one block leaves in an image, its last row, tick, level and pitch,
 * is where the next block starts. Changing the resolution moves the cells, so recorded levels are
 * resampled before the new value is stored.
 */
#include "engine/Imagery.h"

#include "engine/ChannelX.h"
#include "engine/PelornContext.h"
#include "engine/PelornNotes.h"
#include "instruments/PelornInstrument.h"
#include "model/Channel.h"
#include "model/PelornPattern.h"
#include "platform/accelerate/Accelerate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Qx {

void Imagery::ChannelImage::clear()
{
    for (int i = 0; i < kValues; ++i) {
        store(level[i], 0.0f);
        store(pitch[i], 0.0f);
    }
    // A last row of -1 makes the next recorded block start a new stretch instead of drawing a line
    // from an old position.
    store(lastRow, int16_t(-1));
    store(lastTick, int16_t(-1));
    store(lastLevel, 0.0f);
    store(lastPitch, -1.0f);
    store(cleared, uint8_t(1));
}

void Imagery::ChannelImage::resample(int from, int to)
{
    if (from == to || from < 1 || to < 1 || from > kTicks || to > kTicks) return;
    const auto at = [&](int k) { return k >= 0 && k < kValues ? load(level[k]) : 0.0f; };
    // Example: from 6 to 4 ticks, row 2 and tick 1 read at 1 * 6 / 4 + 12 = 13.5, halfway between
    // old cells 13 and 14.
    const auto value = [&](int row, int t) {
        const double x = double(t) * from / to + double(row) * from;
        const int k = int(x);
        return float(at(k) + (at(k + 1) - at(k)) * (x - std::floor(x)));
    };
    // Shrinking runs upwards: each read lies at or beyond the cell being written, so no value is
    // lost before its use. The old tail is then zeroed.
    if (to < from) {
        for (int row = 0; row < 64; ++row)
            for (int t = 0; t < to; ++t)
                store(level[row * to + t], value(row, t));
        for (int i = 64 * to; i < 64 * from; ++i)
            store(level[i], 0.0f);
        return;
    }
    // Growing: from the end, so that the copy never overwrites values still to be read.
    for (int row = 63; row >= 0; --row)
        for (int t = to - 1; t >= 0; --t)
            store(level[row * to + t], value(row, t));
}

Imagery::Imagery()
{
    constexpr double pi = std::numbers::pi;
    for (int i = 0; i < 256; ++i) {
        // Entry 0 comes to 0.5 and entry 128 to 192.5. The last entries pass 256, which would wrap
        // to 0 in a byte without the clamp.
        const double v =
            128.0 * (std::cos(pi - i * pi / 256.0) + 0.25 * std::sin(i * pi / 128.0 - pi / 2.0)) + 160.5;
        shape[i] = std::uint8_t(std::clamp(int(v), 0, 255));
    }
    // One image holds two arrays of 65536 floats, 512 KiB, hence the heap.
    for (auto& c : channels)
        c = std::make_unique<ChannelImage>(this);
}

void Imagery::clearAll()
{
    for (auto& c : channels)
        c->clear();
}

void Imagery::clear()
{
    store(position.row, int16_t(-1));
    store(position.tick, int16_t(-1));
    clearAll();
}

void Imagery::setResolution(int ticks)
{
    ticks = std::clamp(ticks, 1, kTicks);
    if (ticks == resolution) return;
    for (auto& c : channels)
        if (!load(c->cleared) && load(c->lastRow) != -1) c->resample(resolution, ticks);
    store(resolution, int32_t(ticks));
}

float Imagery::fadeFor(int frames, double sampleRate)
{
    if (frames <= 0) return 1.0f;
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return kFade;
    // Equal stretches of time fade equally: 256 frames at 88.2 kHz give the exponent 0.25, so four
    // such blocks multiply to kFade.
    return float(std::pow(double(kFade), frames * kFadeRate / (kFadeFrames * sampleRate)));
}

void Imagery::update(const PelornPlaybacks& playbacks, float fade)
{
    for (int i = 0; i < PelornPlaybacks::kContexts; ++i) {
        const PelornPlayback* c = playbacks.contexts[i];
        if (c && (i == 0 || c->state != PelornPlaybackInfo::Idle)) update(*c, fade);
    }
}

void Imagery::update(const PelornPlayback& pb, float fade)
{
    // The context's position counts rows: its fraction is the place within the current row,
    // and a standing context has a row of no length.
    if (pb.state != PelornPlaybackInfo::Playing || pb.rowsPerSample == 0.0) return;
    const int res = std::clamp<int>(load(resolution), 1, kTicks);
    const int row = pb.row;
    if (row < 0 || row >= kRows) return;
    const double within = std::clamp(pb.position - std::floor(pb.position), 0.0, 1.0);
    // A tiny negative position can round to a fraction of exactly 1.0; the limit keeps the tick
    // inside the row.
    const int tick = std::min(int(res * within), res - 1);
    store(position.row, int16_t(row));
    store(position.tick, int16_t(tick));
    if (load(mode) == 0) return;

    const bool forwards = pb.rowsPerSample >= 0.0;
    const int target = row * res + tick;
    // A context may name channels past the 64 images: those have no image.
    const int last = std::min<int>(pb.range.lastChannel, kChannels - 1);
    for (int c = pb.range.firstChannel; c <= last; ++c) {
        ChannelImage& image = *channels[c];
        const ChannelX* runtime = pb.notes[c].runtime;
        if (!runtime) continue;
        if (runtime->record && runtime->record->muted()) {
            // A muted channel is wiped once; the cleared flag spares the later blocks the work.
            if (!load(image.cleared) && load(image.lastRow) != -1) image.clear();
            continue;
        }
        const NoteGroup* group = pb.notes[c].list.head;
        const Note* voice = group ? group->notes[0] : nullptr;
        const PelornInstrument* instrument = voice ? voice->instrument : nullptr;
        float level;
        if (instrument && instrument->midiOut && !instrument->isSynth())
            level = voice->midi.state != 0 ? float(voice->velocity & 127) / 120.0f : 0.0f;
        else
            level = std::max(runtime->level.left, runtime->level.right);
        if (level > load(peak)) store(peak, std::min(level, 1.0f));
        // Full level 1.0 would give 256 and is held at 255. With the level as first argument, min
        // passes a NaN on to the test below.
        level = std::min(level * 256.0f, 255.0f);
        // Below zero, and a peak that is not a number, record silence.
        if (!(level >= 0.0f)) level = 0.0f;
        const float pitch = voice && voice->pitch != 65535 ? float(voice->pitch & 127) : -1.0f;

        store(image.cleared, uint8_t(0));
        int lastRow = load(image.lastRow), lastTick = load(image.lastTick);
        // A jump of two rows or more (a loop, an order jump) starts a new stretch.
        if (lastRow == -1 || std::abs(row - lastRow) >= 2) {
            lastRow = row;
            lastTick = tick;
        }
        float lastPitch = load(image.lastPitch);
        // Only pitches 1 to 120 replace a remembered one, so a trail keeps its last note after the
        // voice has gone.
        if (pitch > 0.0f && pitch <= 120.0f)
            lastPitch = pitch;
        else if (!(lastPitch > 0.0f))
            lastPitch = pitch;
        store(image.lastPitch, lastPitch);

        int at = std::clamp(lastRow * res + lastTick, 0, kValues - 1);
        float lastLevel = load(image.lastLevel);
        if (forwards && target - at >= 1 && lastRow <= row) {
            // Example at 6 ticks per row: from row 10 tick 4 at level 100 to row 11 tick 1 at
            // level 40, cells 64, 65 and 66 get 80, 60 and 40, and cell 67 gets 40 after the loop.
            const float step = (level - lastLevel) / float(target - at);
            for (; at < target; ++at) {
                lastLevel += step;
                store(image.level[at], lastLevel);
                store(image.pitch[at], lastPitch);
            }
        } else if (!forwards && at - target >= 1 && lastRow >= row) {
            // Reverse playback walks down to the target in the same way.
            const float step = (level - lastLevel) / float(at - target);
            for (; at > target; --at) {
                lastLevel += step;
                store(image.level[at], lastLevel);
                store(image.pitch[at], lastPitch);
            }
        }
        store(image.level[at], level);
        store(image.pitch[at], lastPitch);
        store(image.lastLevel, level);
        store(image.lastRow, int16_t(row));
        store(image.lastTick, int16_t(tick));
    }

    // Every history fades once per recorded context, so several playing contexts fade faster.
    const int rows = pb.pattern ? std::clamp(pb.pattern->length(), 0, kRows) : kRows;
    // Only the cells of the pattern's own rows fade, 384 of them for 64 rows at 6 ticks; pitches
    // do not fade.
    for (auto& image : channels)
        Platform::Vector::multiplyShared(image->level, fade, res * rows);
}

} // namespace Qx
