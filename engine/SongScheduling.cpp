// The main context's rows in row mode and along the song timeline in song mode, where the order
// entries' layers start, follow and stop the other contexts.
// render thread, song lock held: no allocation, no waiting.
#include "engine/Pelorn.h"
#include "model/PelornRow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Qx {

namespace {

const PelornSubrow kEmptyCell;

bool channelOn(int channel)
{
    return _global && (_global->channels[channel].state & 1) != 0;
}

bool hasFormulas(const PelornSubrow& cell)
{
    return !cell.formula.empty() || (cell.type >= '0' && cell.type <= '9');
}

int patternNumber(const PelornModule& played, const PelornPattern* pattern)
{
    const long n = pattern ? long(pattern - played.patterns) : -1;
    return n >= 0 && n < PelornModule::kPatterns ? int(n) : -1;
}

// The channels' on marks follow the song, each from the channel that leads it.
void refreshChannelMarks(const PelornModule& played)
{
    if (!_global) return;
    for (int c = 0; c < PelornModule::kChannels; ++c) {
        const int lead = played.channels[c].slave > 0 ? played.channels[c].slave - 1 : c;
        const bool on = lead < PelornModule::kChannels && (played.channels[lead].state & 1);
        _global->channels[c].state = uint8_t((_global->channels[c].state & ~1u) | (on ? 1u : 0u));
    }
}

// A layer context starts on its pattern at a row of its pattern timeline, timed like the main one.
void startLayer(Pelorn& engine, PelornPlayback& layer, const PelornPlayback& main, PelornModule& played,
                int pattern, int row)
{
    const PelornPlaylist& timeline = engine.patternTimeline(pattern);
    const int slot = timeline.length > 0 ? row % timeline.length : 0;
    layer.state = PelornPlaybackInfo::Playing;
    engine.playbacks.markActive(engine.playbacks.indexOf(&layer));
    layer.module = main.module;
    layer.pattern = &played.patterns[pattern];
    layer.range = Range{0, 0, PelornModule::kChannels - 1, 255, uint8_t(pattern), 0, 0, 0};
    layer.slot = slot;
    layer.position = slot;
    layer.tick = 0;
    layer.tickPosition = 0.0;
    layer.jumpRow = layer.jumpPattern = -1;
    layer.tempo.tempo = main.tempo.tempo;
    layer.speed = main.speed;
    layer.update();
}

// The order entry's layers at slot i of the song timeline: layer k plays on context k until the
// first layer without a pattern, whose context stops.
void joinLayers(Pelorn& engine, PelornModule& played, const PelornPlaylist& timeline, int i, int order)
{
    if (order >= PelornOrder::kEntries) return;
    const PelornOrderEntry& entry = played.order.entries[order];
    const bool newEntry = i > 0 && int16_t(timeline.slots[i - 1].source) != order;
    const int row = timeline.slots[i].row;
    PelornPlayback& main = *engine.playbacks.contexts[0];
    for (int k = 0; k < PelornOrderEntry::kLayers; ++k) {
        const int pattern = entry.layer[k];
        PelornPlayback* layer = engine.playbacks.contexts[k];
        if (pattern < 0 || pattern >= PelornModule::kPatterns) {
            if (k == 0) main.pattern = nullptr;
            if (k >= 1 && layer && layer->state != PelornPlaybackInfo::Idle) engine.playbacks.stop(layer);
            return;
        }
        if (!layer) continue;
        if (k >= 1 && (newEntry || layer->state == PelornPlaybackInfo::Idle))
            startLayer(engine, *layer, main, played, pattern, row);
        layer->pattern = &played.patterns[pattern];
    }
}

// Row mode: one row of the main context, then the transport stops at the next.
void playOneRow(Pelorn& engine, PelornPlayback& p, PelornModule& played, int frame)
{
    if (p.jumpRow == p.slot) {
        engine.stopLocked();
        return;
    }
    const int number = patternNumber(played, p.pattern);
    if (number < 0) return;
    engine.currentPattern = number;
    p.row = p.slot;
    engine.currentRow = p.row;
    for (int c = 0; c < PelornModule::kChannels; ++c) {
        const PelornSubrow* cell = p.pattern->getRow(c, p.row, 0);
        if (!cell) continue;
        if (hasFormulas(*cell) && channelOn(c)) {
            engine.applyFormula(&p, c, frame);
            if (!p.pattern || !(cell = p.pattern->getRow(c, p.row, 0))) continue;
        }
        p.processSubrow(c, played, frame, 0, cell, number);
    }
}

// A layer context past the end of its pattern timeline goes on at the loop-back row.
void wrapLayer(Pelorn& engine, PelornPlayback& layer, const PelornPlaylist& timeline)
{
    int slot = 0;
    for (int s = 0; s < timeline.length; ++s)
        if (timeline.slots[s].row == timeline.start) {
            slot = s;
            break;
        }
    layer.slot = slot;
    layer.position = slot - layer.rowsPerSample;
    engine.stage &= ~uint32_t(kStageTick);
}

// The row of one context in the song walk, on the channels no higher context took.
void playSongRow(Pelorn& engine, PelornPlayback& p, const PelornPlaylist& timeline, PelornModule& played,
                 bool (&processed)[PelornModule::kChannels], int frame)
{
    const PelornPlaylist::Slot& slot = timeline.slots[p.slot];
    p.row = slot.row;
    engine.currentRow = p.row;
    if (slot.speed > 0.0 && slot.speed != p.speed) {
        p.speed = slot.speed;
        p.update();
    }
    p.passTicks = slot.passes > 1 ? int(std::lround(slot.speed / slot.passes)) : 0;
    if (p.state == PelornPlaybackInfo::Playing) p.updateStatus(engine.statusText);
    const int number = patternNumber(played, p.pattern);
    const bool main = p.index == 0;
    const int last = std::min<int>(p.range.lastChannel, PelornModule::kChannels - 1);
    for (int c = p.range.firstChannel; c <= last; ++c) {
        if (processed[c] || !p.pattern) continue;
        const PelornSubrow* cell = p.pattern->getRow(c, p.row, 0);
        if (!main && !cell) continue;
        processed[c] = true;
        if (cell && hasFormulas(*cell) && channelOn(c)) {
            // Context 0's formulas may change a flow command: the timeline is then rebuilt.
            engine.applyRowFormula(&p, c, frame);
            cell = p.pattern ? p.pattern->getRow(c, p.row, 0) : nullptr;
        }
        p.processSubrow(c, played, frame, 0, cell ? cell : &kEmptyCell, number);
    }
    // The timeline knows the global volume of every row, wherever the song started; read after
    // the row's formulas, which may have rebuilt it.
    p.globalVolume = slot.global;
    p.globalStep = slot.globalStep;
}

// Song mode: the main context walks the song timeline; the layer contexts follow it.
void walkSong(Pelorn& engine, PelornPlayback& main, PelornModule& played, const Time* time, int frame)
{
    const PelornPlaylist& timeline = main.timeline ? *main.timeline : engine.songTimeline;
    const int i = main.slot;
    // A rebuild under way reaches the row first.
    engine.extendSongRebuild(i);
    const bool past = i >= timeline.length;
    if (past) {
        engine.postStatus("End of order list.");
        // Beyond the timeline every context schedules its own rows.
        if (i > timeline.length) return;
    } else if (i >= 0) {
        const int order = int16_t(timeline.slots[i].source);
        if (order >= 0) {
            engine.currentOrder = order;
            engine.orderPosition = order;
            joinLayers(engine, played, timeline, i, order);
        }
    }
    if (!engine.followsHostTempo() && main.tempo.extra != 0 && main.tempo.extra == i) {
        const auto entry = timeline.tempos.find(uint32_t(i));
        if (entry != timeline.tempos.end()) main.setTempo(entry->second);
    }

    bool processed[PelornModule::kChannels] = {};
    for (int k = PelornPlaybacks::kContexts - 1; k >= 1; --k) {
        PelornPlayback* layer = engine.playbacks.contexts[k];
        if (!layer || layer->state == PelornPlaybackInfo::Idle) continue;
        const int number = patternNumber(played, layer->pattern);
        if (number < 0) continue;
        const PelornPlaylist& own = engine.patternTimeline(number);
        if (own.length <= 0) continue;
        if (layer->slot < 0 || layer->slot >= own.length) wrapLayer(engine, *layer, own);
        playSongRow(engine, *layer, own, played, processed, frame);
    }
    if (!main.pattern) {
        char text[64];
        std::snprintf(text, sizeof text, "No entry in order list (Order: %d)", int(engine.currentOrder));
        engine.postStatus(text);
        return;
    }
    engine.currentPattern = patternNumber(played, main.pattern);
    if (past || i < 0) return;
    playSongRow(engine, main, timeline, played, processed, frame);
    engine.postSongStatus(time);
}

// A tempo slide of the timeline's entry moves the tempo on each tick after the row's first.
void slideTempo(const Pelorn& engine, PelornPlayback& main)
{
    if (main.tempo.slide == 0.0f || main.tick <= 0 || engine.followsHostTempo()) return;
    const double tempo = slidTempo(main.tempo.tempo, main.tempo.slide);
    if (tempo != main.tempo.tempo) {
        main.tempo.tempo = tempo;
        main.update();
    }
}

} // namespace

bool Pelorn::prepareMusic(const Time* time, int frame)
{
    PelornPlayback* main = playbacks.contexts[0];
    if (!main) return false;
    if (!(stage & kStageRow)) {
        if (playMode == kPlaySong) slideTempo(*this, *main);
        prepareMusicSubrow(main, frame);
        return false;
    }
    currentOrder = currentPattern = currentRow = -1;
    resetRowFormulas(true);
    statusText[0] = 0;
    PelornModule& played = main->module ? *main->module : song;
    if (playMode == kPlayRow)
        playOneRow(*this, *main, played, frame);
    else if (playMode == kPlaySong)
        walkSong(*this, *main, played, time, frame);
    refreshChannelMarks(played);
    return false;
}

void Pelorn::prepareLayers(int frame)
{
    for (int k = 1; k < PelornPlaybacks::kContexts; ++k) {
        PelornPlayback* layer = playbacks.contexts[k];
        if (!layer || layer->state == PelornPlaybackInfo::Idle) continue;
        PelornModule& played = layer->module ? *layer->module : song;
        // Layers share the channels, so every channel of the range counts, not only owned ones.
        bool sounding = false;
        const int last = std::min<int>(layer->range.lastChannel, PelornModule::kChannels - 1);
        for (int c = layer->range.firstChannel; c <= last; ++c) {
            layer->prepareAudio(c, played, frame);
            sounding = sounding || layer->notes[c].list.countFrames() > 0;
        }
        if (layer->state == PelornPlaybackInfo::Stopping && !sounding) playbacks.reset(layer);
    }
}

void Pelorn::countCell(const PelornPlayback& p, const PelornSubrow& cell, int channel, int row)
{
    Global* shared = global ? *global : nullptr;
    if (!shared) return;
    uint32_t mask = 0;
    for (const auto* item = cell.formula.list.head; item; item = item->next)
        if (item->column >= 0 && item->column < Formula::COLUMN_COUNT)
            mask |= Formula::EXPRESSION2MASK[item->column];
    if (channel >= 0 && channel < 64 && row >= 0 && row < 256)
        mask |= shared->display.formulaMasks[channel][row];
    const int fields = cell.entropy(0);
    Global::SongStatistics& s = shared->statistics;
    s.song = p.module ? p.module : &song;
    s.fields += uint64_t(fields);
    s.formulaFields += uint64_t(fields - cell.entropy(int(mask)));
    s.changed = true;
}

} // namespace Qx
