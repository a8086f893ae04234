/*
 * Paints the engine's inner state as text, bars and small cells. drawDebug composes a page from
 * three of the overlays on one kept surface and then copies it to the caller's context, while the
 * others are called on their own. Values that the render thread may change are mostly loaded one
 * field at a time through displayRead, so one picture can mix moments. Each drawDebug function
 * returns at once without a context, and those that need the shared engine state also check
 * _global before they follow it.
 */
#include "pattern/DebugOverlays.h"

#include "dsp/synth.h"
#include "engine/Pelorn.h"
#include "engine/PelornV2.h"
#include "pattern/DisplayReads.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/Control.h"
#include "ui/VSTDrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Qx {

namespace {

constexpr int kContexts = PelornPlaybacks::kContexts;
constexpr int kChannels = 64;
constexpr int kLine = 16;
constexpr ColourRGB kCellGround{0x404040FF};
// Bars taller than this are drawn no taller: a wild history value still ends on the surface.
constexpr double kTallestBar = 1e6;

// Sets no font colour, so the heading takes the one the context already holds.
void title(IDrawContext* ctx, const char* text, const Rect& r)
{
    ctx->drawString(text, r, false, 0);
}

// A statistic without samples reads as 0, since dividing by its zero count would give no number.
double mean(const IProfiler::Statistics& s)
{
    return s.count == 0 ? 0.0 : s.sum / s.count;
}

} // namespace

// Works in two passes. The first prints each playback's number at the left and appends it to the
// list of every channel in its range; the second prints those lists, one line per channel. With
// playbacks 0 and 3 over channel index 4, that channel's line reads "05 0 3".
void drawDebugLayers(IDrawContext* ctx, Rect r, const PelornPlaybacks& playbacks)
{
    if (!ctx) return;
    title(ctx, "Layers", r);
    // "k " for each playback over a channel: at most 64 of up to three characters.
    char lists[kChannels][3 * kContexts + 1] = {};
    // The write position in each channel's list: the next number goes there, and the room left is
    // worked out from it.
    int lengths[kChannels] = {};
    for (int k = 0; k < kContexts; ++k) {
        const int y = r.top + 32 + kLine * k;
        const Rect line{r.left, y, r.left + 100, y + 100};
        const PelornPlayback* p = playbacks.contexts[k];
        // Read once, so that the idle test and the colour choice below judge the same value.
        const int state = p ? displayRead(p->state) : 0;
        // Playback 0 is listed even when idle. Another idle one, or an empty slot, shows dashes
        // and adds nothing to the channel lists.
        if (!p || (k != 0 && state == PelornPlaybackInfo::Idle)) {
            ctx->setFontColour(COLOUR_GREY);
            ctx->drawString("--", line, false, 0);
            continue;
        }
        // Capped at the last list, so a range reaching further cannot write past the array. A
        // range that starts after its end adds nothing.
        const int last = std::min<int>(displayRead(p->range.lastChannel), kChannels - 1);
        for (int c = displayRead(p->range.firstChannel); c <= last; ++c)
            lengths[c] +=
                std::snprintf(lists[c] + lengths[c], sizeof lists[c] - size_t(lengths[c]), "%d ", k);
        if (state == PelornPlaybackInfo::Playing) ctx->setFontColour(COLOUR_WHITE);
        if (state == PelornPlaybackInfo::Stopping) ctx->setFontColour(COLOUR_GREY);
        char number[12];
        std::snprintf(number, sizeof number, "%02d", k);
        ctx->drawString(number, line, false, 0);
    }
    for (int c = 0; c < kChannels; ++c) {
        const int y = r.top + 32 + kLine * c;
        char text[sizeof lists[0] + 16];
        // Channels are shown counting from 1, playbacks from 0.
        std::snprintf(text, sizeof text, "%02d %.*s", c + 1, int(sizeof lists[c] - 1), lists[c]);
        ctx->setFontColour(lists[c][0] ? COLOUR_WHITE : COLOUR_GREY);
        ctx->drawString(text, Rect{r.left + 50, y, r.left + 300, y + 100}, false, 0);
    }
}

void drawDebugTime(IDrawContext* ctx, Rect r, const Pelorn& engine)
{
    if (!ctx) return;
    title(ctx, "Time", r);
    // The clamp bounds the loop whatever length is found while the audio side changes it.
    const int n = std::clamp<int>(displayRead(engine.blockFrames), 0, Pelorn::kMaxBlock);
    const Time& t = engine.time;
    ctx->setLineColour(COLOUR_GREEN);
    ctx->moveTo(Point{r.left, r.top + 32});
    Rect line{r.left, r.top + 32, r.right, r.top + 132};
    for (int k = 0; k < n; ++k) {
        char text[33];
        std::snprintf(text, sizeof text, "%6.0f %.5f %6d", t.samplePosition + k, t.position,
                      t.samplesToNextClock - k);
        ctx->setFontColour(t.bar != 0 ? COLOUR_WHITE : COLOUR_GREY);
        ctx->drawString(text, line, false, 0);
        ctx->lineTo(Point{r.left + k, r.top + 32 + k});
        line.top += kLine;
        line.bottom += kLine;
    }
}

void drawDebugTimeMap(IDrawContext* ctx, Rect r, const Pelorn& engine)
{
    if (!ctx) return;
    title(ctx, "Time", r);
    if (!_global || _global->timeMap.empty()) return;
    const Time::Map& map = _global->timeMap;
    // Snapped once, so that the lookup and the comparison with the segment keys below use the same
    // value.
    const Time::ppq position = Time::grid(engine.time.position);
    Time now;
    now.beat = 1;
    if (map.get(position, now)) {
        // The map's record leaves the tempo to the segment in force.
        if (const Time::Bar* bar = map.find(position)) now.tempo = bar->tempo;
        char text[33];
        std::snprintf(text, sizeof text, "%2.3f %3.1f > %d:%d %d/%d @ %.2f",
                      engine.time.samplePosition / engine.sampleRate, position, now.bar, now.beat,
                      now.numerator, now.denominator, now.tempo);
        ctx->setFontColour(COLOUR_WHITE);
        ctx->drawString(text, Rect{r.left, r.top + 48, r.right, r.top + 148}, false, 0);
    }
    ctx->setFontColour(COLOUR_GREY);
    int y = r.top + 48 + 32;
    for (const Time::Map::value_type& segment : map) {
        const Time::Bar& bar = segment.second;
        char text[65];
        const int length =
            std::snprintf(text, sizeof text, "%3.1f > Bar %d (%2.3f %.1f-) [%d/%d @ %.2f]", segment.first,
                          bar.bar, bar.seconds, bar.start, bar.numerator, bar.denominator, bar.tempo);
        // The star shows only while the snapped position equals the segment's start, not
        // throughout the segment.
        if (segment.first == position) {
            // snprintf answers the length it wanted, which can exceed the buffer, or a negative
            // number on failure. The mark needs three bytes with its terminator, so a wanted
            // length of 80 puts it at 62, the last place where it fits in 65.
            const size_t at = std::min<size_t>(size_t(std::max(length, 0)), sizeof text - 3);
            std::memcpy(text + at, " *", 3);
        }
        ctx->drawString(text, Rect{r.left, y, r.right, y + 100}, false, 0);
        y += kLine;
    }
}

void drawDebugStatistics(IDrawContext* ctx, const IProfiler::Statistics& statistics, Point p,
                         const char* name)
{
    if (!ctx) return;
    ctx->setFontColour(COLOUR_WHITE);
    const int L = Control::font.size;
    int y = p.y;
    // Draws at the running y and then moves it down one font height, so the calls below must stay
    // in reading order.
    auto line = [&](const char* text) {
        ctx->drawString(text, p.x, y, 0);
        y += L;
    };
    if (name) line(name);
    char text[64];
    std::snprintf(text, sizeof text, "mean: %f", mean(statistics));
    line(text);
    std::snprintf(text, sizeof text, "min: %f", statistics.minimum);
    line(text);
    std::snprintf(text, sizeof text, "max: %f", statistics.maximum);
    line(text);
}

// Scaled values are percentages drawn one pixel per unit, so a bar of 100 just fills the dark
// ground. The white upright line marks the current history index.
void drawDebugProfile(IDrawContext* ctx, Point p, const Profile::Data& data, double scale, ColourRGB colour,
                      const char* name, bool print)
{
    if (!ctx) return;
    // Widened to 32 unsigned bits before the shifts, since a bright red shifted by 24 would not
    // fit a signed int. A component of 128 becomes 192, and 200 is held at 255.
    auto brighten = [](uint8_t x) { return uint32_t(std::min(x * 1.5, 255.0)); };
    const ColourRGB bright(brighten(colour.red()) << 24 | brighten(colour.green()) << 16 |
                           brighten(colour.blue()) << 8 | colour.alpha());
    ctx->setFillColour(ColourRGB(0x000000C0));
    ctx->fillRect(Rect{p.x, p.y - 100, Profile::kHistory, p.y});
    const double load = mean(data) * scale;
    if (name) {
        char text[300];
        std::snprintf(text, sizeof text, "%s (%.2f%%)", name, load);
        ctx->setFontColour(bright);
        ctx->drawString(text, p.x + 10, p.y - 90, 0);
    }
    if (data.history)
        for (int i = 0; i < Profile::kHistory; ++i) {
            const double v = displayRead(data.history[i]) * scale;
            // Written as a negation so that NaN, which fails every comparison, is skipped too.
            if (!(v > 0.0)) continue;
            ctx->setLineColour(v > 100.0 ? COLOUR_RED : v > 50.0 ? bright : colour);
            ctx->moveTo(Point{p.x + i, p.y});
            ctx->lineTo(Point{p.x + i, int(std::trunc(p.y - std::min(v, kTallestBar)))});
        }
    const int position = displayRead(data.historyIndex);
    ctx->setLineColour(COLOUR_WHITE);
    ctx->moveTo(Point{p.x + position, p.y});
    ctx->lineTo(Point{p.x + position, p.y - 100});
    if (print) {
        // Above the line the cursor is on, then back to it for the value.
        std::printf("\x1b[s\x1b[A%s\x1b[B\x1b[u%.2f%%\t", name ? name : "", load);
        std::fflush(stdout);
    }
}

void drawDebugProfiles(IDrawContext* ctx, Rect r, const Pelorn& engine)
{
    if (!ctx || !_global) return;
    const float block = float(displayRead(engine.blockFrames)) / engine.sampleRate;
    // 480 frames at 48000 per second last 0.01 s and give a scale of 10, so a history value of 5
    // shows as 50%.
    double scale = 0.1 / block;
    // Without a block length there is no share of it.
    if (!std::isfinite(scale)) scale = 0.0;
    drawDebugProfile(ctx, Point{5 * Control::font.width, r.top + 325}, _global->profile.block, scale,
                     COLOUR_GREEN, "Audio", false);
}

// Each note handed out is a 2-pixel square on a 3-pixel pitch: green while sounding, orange once
// released but still sounding, black otherwise or when its slot is null. Notes that no longer fit
// above the bottom edge are left out.
void drawDebugPools(IDrawContext* ctx, Rect r)
{
    if (!ctx) return;
    ctx->setFillColour(kCellGround);
    ctx->fillRect(r);
    if (!_global) return;
    const auto& pool = _global->notePool;
    const int used = displayUsed(pool);
    int x = r.left, y = r.top;
    for (int i = 0; i < used && y + 2 <= r.bottom; ++i) {
        const Note* note = displayRead(pool.slots[i]);
        const uint8_t flags = note ? displayRead(note->frame.flags) : 0;
        const bool sounding = flags & (kNoteOn | kNoteFresh);
        ctx->setFillColour(sounding ? (flags & kNoteReleased ? COLOUR_ORANGE : COLOUR_GREEN) : COLOUR_BLACK);
        ctx->fillRect(Rect{x, y, x + 2, y + 2});
        x += 3;
        // Tests whether the next square would fit: in a width of 10 they start at 0, 3 and 6, and
        // the one at 9 wraps.
        if (x + 2 > r.right) {
            x = r.left;
            y += 3;
        }
    }
}

void drawDebugSynth(IDrawContext* ctx, Rect r)
{
    if (!ctx) return;
    ctx->setFillColour(kCellGround);
    ctx->fillRect(r);
    // Loaded once, so the null test and the walk use the same pointer.
    const PelornV2* synth = _global ? displayRead(_global->formula.synth) : nullptr;
    if (!synth) return;
    const int M = Control::font.lift, cell = Control::font.width / 2, step = M + cell;
    // Without a positive step the cells would not move across the panel.
    if (step <= 0) return;
    const Rect inner{r.left + M, r.top + M, r.right - M, r.bottom - M};
    int x = inner.left, y = inner.top;
    for (int v = 0; v < V2::POLY && x < inner.right && y < inner.bottom; ++v) {
        const V2::VoiceMapEntry& voice = synth->synth.voicemap[v];
        const bool free = displayRead(voice.channel) == -1;
        // A channel of -1 marks a free voice, drawn black. A taken voice is red while its count is
        // below 1, else green.
        ctx->setFillColour(free ? COLOUR_BLACK : displayRead(voice.count) < 1 ? COLOUR_RED : COLOUR_GREEN);
        ctx->fillRect(Rect{x, y, x + cell, y + cell});
        x += step;
        if (x >= inner.right) {
            x = inner.left;
            y += step;
        }
    }
}

void PelornPatternEditorUI::drawDebug(IDrawContext* ctx, Rect r)
{
    if (!ctx) return;
    // One surface for every page, made on the first call and kept for the program's life.
    static VSTDrawContext* surface = nullptr;
    if (!surface) {
        surface = new VSTDrawContext();
        surface->create(1000, 2000, COLOUR_TRANSPARENT);
        surface->setFont("Quorvalen-Regular", 12, 0);
    }
    // The surface keeps the last call's picture and the overlays cover only parts of it, so it is
    // painted over whole first.
    surface->setFillColour(COLOUR_BLACK);
    surface->fillRect(Rect{0, 0, 1000, 2000});
    surface->setFont("Quorvalen", 16, 0);
    if (engine) {
        drawDebugLayers(surface, Rect{850, 16, 1000, 2000}, engine->playbacks);
        drawDebugTimeMap(surface, Rect{16, 16, 1000, 2000}, *engine);
    }
    // Needs no engine, as it finds the synthesiser through _global.
    drawDebugSynth(surface, Rect{16, 1472, 984, 1984});
    if (surface->width() > 0 && surface->height() > 0)
        surface->copyFrom(ctx, Rect{r.left + r.right - 1000, r.top + 100, 2 * r.right - 1000, r.bottom + 100},
                          Point{0, 0});
    surface->resetFont();
}

} // namespace Qx
