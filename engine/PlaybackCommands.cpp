// The playback commands that formulas queue: "play" and "loop" start a free context on a block
// of a pattern, "stop" stops the contexts that play where the block starts.
// render thread, song lock held: no allocation, no waiting.
#include "engine/Pelorn.h"
#include "model/PelornPattern.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Qx {

namespace {

using Parser = Formula::PelornParser;
using Command = Formula::Playback::Command;

constexpr uint8_t kEnd = 0;
constexpr uint8_t kPlay = 1;
constexpr uint8_t kLoop = 3;
constexpr uint8_t kStop = 4;

// The block of a command in the layer record's form, channels within 0..63 and in order.
Range rangeOf(const Command& entry)
{
    Range range;
    static_assert(sizeof range == sizeof entry, "a command is a layer record");
    std::memcpy(static_cast<void*>(&range), &entry, sizeof range);
    const uint8_t last = PelornModule::kChannels - 1;
    const uint8_t first = std::min(range.firstChannel, last);
    range.lastChannel = std::min(range.lastChannel, last);
    range.firstChannel = first;
    if (range.firstChannel > range.lastChannel) std::swap(range.firstChannel, range.lastChannel);
    if (range.firstRow > range.lastRow) std::swap(range.firstRow, range.lastRow);
    return range;
}

// A free context plays the block, with the position and timing of `from` and the song's speed
// and tempo. Dropped when the block lies past the pattern or no context is free.
void startLayer(Pelorn& engine, const PelornPlayback& from, const Range& range)
{
    if (!from.pattern || range.pattern >= Pelorn::kPatterns) return;
    PelornPattern& pattern = engine.song.patterns[range.pattern];
    if (range.lastRow >= from.pattern->length() || range.lastRow >= pattern.length()) return;
    PelornPlayback* layer = engine.playbacks.assign(range);
    if (!layer) return;
    const int index = layer->index;
    static_cast<PelornPlaybackInfo&>(*layer) = static_cast<const PelornPlaybackInfo&>(from);
    layer->index = index;
    layer->state = PelornPlaybackInfo::Playing;
    layer->slot = range.firstRow - 1;
    layer->position = range.firstRow;
    layer->tick = int(from.speed - 0.5);
    layer->tickPosition = 0.0;
    layer->range = range;
    // A jump that `from` has pending is its own.
    layer->jumpRow = layer->jumpPattern = -1;
    layer->speed = engine.song.speed;
    layer->tempo.tempo =
        std::clamp(engine.song.tempo, -PelornPlaybackInfo::kMaxTempo, PelornPlaybackInfo::kMaxTempo);
    layer->pattern = &pattern;
    layer->update();
}

// Stops every context whose layer holds the block's first cell; true when one was stopped.
bool stopLayers(Pelorn& engine, const Range& block)
{
    if (block.pattern >= Pelorn::kPatterns) return false;
    bool stopped = false;
    for (int i = 0; i < PelornPlaybacks::kContexts; ++i) {
        PelornPlayback* c = engine.playbacks.contexts[i];
        if (!c || (i > 0 && c->state == PelornPlaybackInfo::Idle)) continue;
        const Range& r = c->range;
        if (r.pattern != block.pattern || block.firstChannel < r.firstChannel ||
            block.firstChannel > r.lastChannel || block.firstRow < r.firstRow || block.firstRow > r.lastRow)
            continue;
        const int last = std::min<int>(r.lastChannel, PelornModule::kChannels - 1);
        for (int channel = r.firstChannel; channel <= last; ++channel)
            c->off(channel);
        engine.playbacks.stop(c);
        stopped = true;
    }
    return stopped;
}

} // namespace

bool Pelorn::updateLayer(PelornPlayback* p)
{
    if (!p) {
        p = playbacks.contexts[0];
        for (PelornPlayback* c : playbacks.contexts)
            if (c && c->state == PelornPlaybackInfo::Playing) {
                p = c;
                break;
            }
    }
    if (!p) return false;
    bool result = takeGoto(*p);
    Formula::Context* context = Parser::m;
    if (!context) return result;
    Formula::Playback& ring = context->commands;
    if (ring.read < 0 || ring.read >= Formula::Playback::kUsed || ring.write < 0 ||
        ring.write >= Formula::Playback::kUsed)
        ring.reset();
    while (ring.read != ring.write) {
        const Command entry = ring.slots[ring.read];
        ring.read = (ring.read + 1) % Formula::Playback::kUsed;
        if (entry.command == kEnd) break;
        if (entry.command == kPlay || entry.command == kLoop)
            startLayer(*this, *p, rangeOf(entry));
        else if (entry.command == kStop)
            result = stopLayers(*this, rangeOf(entry)) || result;
    }
    return result;
}

} // namespace Qx
