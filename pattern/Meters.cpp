// The page toolbar's level meters: a column per channel in its group master's colour, dimmed
// when muted, lit to the channel's peak, with the grid's visible channels marked, and the
// output meter beside them while the output is audible.
#include "base/Theme.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "pattern/GridGeometry_Y.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/VSTDrawContext.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Qx {

namespace {

using GridY::scale;
using GridY::withAlpha;

constexpr int kChannels = 64;
constexpr int kLeft = 1;
// Tested in mouse() as a bit of its buttons argument, apart from the button bits themselves.
constexpr int kReleased = 0x200;

// The render thread stores these while the meters read them.
template <class T> T load(const T& field)
{
    // atomic_ref needs a non-const object, hence the cast, though the field is only read. Relaxed
    // order is enough because each field is used on its own; two fields read in a row may come
    // from different moments.
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

// c moved toward d by t, alpha a.
ColourRGB mix(ColourRGB c, ColourRGB d, double t, uint8_t a)
{
    // The clamp keeps a channel within its byte, so it can't spill into its neighbour when packed.
    // Fractions are cut off: 255 moved toward 0 by 0.25 gives 191.
    auto part = [&](uint8_t x, uint8_t y) { return uint32_t(std::clamp(y * t + x * (1 - t), 0.0, 255.0)); };
    return ColourRGB(part(c.red(), d.red()) << 24 | part(c.green(), d.green()) << 16 |
                     part(c.blue(), d.blue()) << 8 | a);
}

void fill(IDrawContext& dc, ColourRGB c, const Rect& r)
{
    dc.setFillColour(c);
    dc.fillRect(r);
}

void fill(IDrawContext& dc, ColourRGB c, const Rect& r, const Rounded& rounded)
{
    dc.setFillColour(c);
    dc.fillRect(r, rounded);
}

int playModeOf(const Pelorn* engine)
{
    // Without an engine the mode reads as 1, the one in which isAnimated() is false.
    return engine ? engine->playMode.load(std::memory_order_relaxed) : 1;
}

} // namespace

// Maps a linear peak to a bar height on a logarithmic scale. 1.0 gives 1, 0.1 gives about 0.52,
// and values below about 0.0082 give 0. Peaks above 1.0 give more than 1, which draw() uses to
// shift the colour toward red.
double PelornPatternEditorUI::Meters::level(float v)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative values;
    // the logarithm is then taken of positive numbers only.
    if (!(v > 0.0f) || !std::isfinite(v)) return 0.0;
    return std::max(1.0 + std::log(double(v)) * 0.20833334, 0.0);
}

PelornPatternEditorUI::Meters::Meters(PelornPatternEditorUI* owner, Pelorn* e)
    : Control(PELORN_CLASS_METERS, nullptr), page(owner), engine(e)
{
}

// The output meter lies outside the control's own rectangle, so the area is the union of both.
// While outputShown is empty, only the rectangle counts.
Rect PelornPatternEditorUI::Meters::drawnArea() const
{
    const Rect& r = rectangle;
    const Rect& o = outputShown;
    if (o.right <= o.left || o.bottom <= o.top) return r;
    return Rect{std::min(r.left, o.left), std::min(r.top, o.top), std::max(r.right, o.right),
                std::max(r.bottom, o.bottom)};
}

// In mode 0 frames are needed just until the output meter has fallen silent, which falloff
// records; modes other than 0 and 1 need them throughout.
bool PelornPatternEditorUI::Meters::isAnimated() const
{
    const int mode = playModeOf(engine);
    if (mode == 1) return false;
    if (mode != 0) return true;
    return falloff != 0;
}

// Gives -1 without a page. A horizontal grid in modes below 2 shows just its own channels;
// otherwise there are 64 columns. draw() and mouse() share this count, so both see the same
// layout.
int PelornPatternEditorUI::Meters::channelCount() const
{
    if (!page) return -1;
    const PelornPatternUI& g = page->grid();
    if (g.isHorizontal() && playModeOf(engine) < 2) return std::clamp(g.channelCount, 0, kChannels);
    return kChannels;
}

void PelornPatternEditorUI::Meters::draw(IDrawContext& ctx, const Rect& r)
{
    rectangle = r;
    draw(ctx);
}

void PelornPatternEditorUI::Meters::draw(IDrawContext& ctx)
{
    const int W = rectangle.width(), H = rectangle.height();
    if (W <= 0 || H <= 0) return;
    // Drawn now: dirty again only when the fall-off below asks for the next frame.
    dirty = false;
    const int g = metrics->margin, radius = metrics->lift, s = Control::font.width;
    const int playMode = playModeOf(engine);
    const bool concert = _global && _global->concert;
    // Concert mode wins over the play mode. Mode 0 alone reserves room for the output meter when
    // the columns are sized; mode 2 places it left of the control.
    const int mode = concert ? 2 : playMode >= 2 ? 1 : 0;
    const PelornEditInfo* ei = page ? &page->grids.editInfo : nullptr;
    const bool horizontal = ei && ei->isHorizontal();
    int N = channelCount();
    int M = mode == 2 ? rectangle.left - 2 * g : 6 * s - 2 * g;
    int w = g;
    if (!page) {
        N = kChannels;
        M = 6 * s - 2 * g;
    } else if (N > 0) {
        const int reserve = mode == 0 ? M : 0;
        // The columns share what the gaps and the reserve leave: 400 pixels, 64 columns, g = 2 and
        // no reserve give 272 / 64 = 4. The limits of 2 * g and 8 * g can make them too wide or
        // too narrow for the space, so drawing also checks the right edge.
        w = std::clamp((W - g * N - reserve) / N, 2 * g, 8 * g);
    }

    if (!offscreen.get() || offscreen->width() != W || offscreen->height() != H)
        offscreen = new VSTDrawContext(&ctx, W, H, COLOUR_TRANSPARENT);
    IDrawContext& dc = *offscreen;
    dc.setFillColour(Theme::palette[9]);
    dc.fillRect(Rect{0, 0, W, H});
    outputPeaks[0] = outputPeaks[1] = 0.0f;
    outputCount = 0;
    // mouse() reads these right edges between frames. Columns that don't fit keep 0, which its
    // search passes over, so they can't be hit.
    std::fill(std::begin(edges), std::end(edges), 0);

    const Global* shared = engine && engine->global ? *engine->global : _global;
    const Channel* channels = shared ? shared->channels : engine ? engine->song.channels : nullptr;
    const ColourRGB idle = scale(Theme::palette[7], 0.333);
    // A missing or out-of-range master makes the channel its own, so the result can index the
    // channel array.
    auto masterOf = [&](int c) {
        const int m = channels ? channels[c].master : kChannels;
        return m >= 0 && m < kChannels ? m : c;
    };
    auto colourOf = [&](int c) {
        // White is replaced by a palette colour, as a channel without a colour of its own would
        // be.
        ColourRGB colour(channels ? channels[masterOf(c)].colour : COLOUR_WHITE.value);
        return colour == COLOUR_WHITE ? Theme::palette[7] : colour;
    };
    auto inGroup = [&](int c) { return channels && (channels[c].polyphony >= 2 || masterOf(c) != c); };
    auto lastOfGroup = [&](int c) {
        // A master at 4 with a polyphony of 3 ends its group at channel 6.
        const int m = masterOf(c);
        return !channels || c >= m + std::max(channels[m].polyphony, 1) - 1;
    };
    // Walks the columns as drawn: f(channel, left, right, width-to-next).
    auto columns = [&](auto&& f) {
        int x = 0;
        for (int c = 0; c < kChannels; ++c) {
            // Voices of a group are half as wide and only radius apart, with the full gap g after
            // the last. With w = 8, g = 2 and radius = 1, a single channel advances 10 pixels and
            // a pair 11. The returned x is where the columns stopped, which lets the caller fill
            // the remainder.
            const int cw = inGroup(c) ? w >> 1 : w;
            if (x + cw >= W) return x;
            const bool last = lastOfGroup(c);
            f(c, x, x + cw, last);
            x += cw + (last ? g : radius);
        }
        return x;
    };

    // Channel boxes.
    int rangeStart = -1, rangeEnd = -1;
    const int first = ei ? (horizontal ? ei->scroll.y : ei->scroll.x) : 0;
    const int count = ei ? (horizontal ? ei->visibleY : ei->visibleX) : 0;
    if (page && horizontal && playMode < 2) {
        // Without channels there is no column to draw.
        for (int c = 0, x = 0; c < N && c < kChannels; ++c, x += w + g) {
            fill(dc, scale(Theme::palette[7], 0.5), Rect{x, g, x + w, H - g});
            edges[c] = x + w;
            if (c >= first && rangeStart < 0) rangeStart = x;
            // The last column counted is first + count - 2: with first = 4 and count = 9 the range
            // runs from channel 4 to 11.
            if (c < first + count - 1) rangeEnd = x + w;
        }
    } else {
        const int end = columns([&](int c, int left, int right, bool last) {
            ColourRGB box = scale(colourOf(c), 0.5);
            if (channels && channels[masterOf(c)].muted()) box = scale(box, 0.666);
            // Inside a group the box is widened by radius to close the small gap, so the group
            // looks like one block.
            fill(dc, box, Rect{left, g, right + (last ? 0 : radius), H - g});
            edges[c] = right;
            if (c >= first && rangeStart < 0) rangeStart = left;
            if (c < first + count - 1) rangeEnd = right;
        });
        if (end < W) fill(dc, idle, Rect{end, g, W, H - g});
    }

    // Levels.
    const Level* levels = engine ? engine->playbacks.buffers.levels : nullptr;
    const float gain = engine ? load(engine->masterGain) : 1.0f;
    // Keeps the loudest left and right peak over all records it is given, after the master gain.
    // Values that aren't finite are dropped, and a mono record never touches the right side.
    auto collect = [&](const Level& record) {
        const int n = load(record.channels);
        const float left = load(record.left) * gain, right = load(record.right) * gain;
        if (n >= 1 && std::isfinite(left) && left > outputPeaks[0]) outputPeaks[0] = left;
        if (n >= 2 && std::isfinite(right) && right > outputPeaks[1]) outputPeaks[1] = right;
        outputCount = std::max(outputCount, std::min(n, 2));
    };
    if (levels && playMode >= 2) {
        const int bar = H - 2 * g;
        for (int c = 0; c < kChannels; ++c)
            collect(levels[c]);
        if (!(page && horizontal && playMode < 2))
            columns([&](int c, int left, int right, bool) {
                const Level& record = levels[c];
                const int n = load(record.channels);
                // Channel bars use the louder side without the master gain, unlike the output
                // peaks.
                float v = n >= 1 ? load(record.left) : 0.0f;
                if (n >= 2) v = std::max(v, load(record.right));
                const double f = level(v);
                const ColourRGB base = colourOf(c);
                // Brightness grows with the level, and above full scale the colour moves toward
                // red while the bar height stays capped at bar.
                ColourRGB lit = scale(base, 1 + f / 2);
                if (f > 1) lit = mix(lit, COLOUR_RED, std::min(f - 1, 1.0), base.alpha());
                const int h = std::min(int(std::lround(f * bar)), bar);
                if (h > 0)
                    fill(dc, lit, Rect{left, H - g - h, right, H - g},
                         Rounded{radius, 15, Theme::palette[9]});
            });
    } else if (levels && playMode == 0) {
        // In mode 0 the channels get no bars, but their peaks still feed the output meter.
        for (int c = 0; c < kChannels; ++c)
            collect(levels[c]);
    }
    // The record after the last channel is added in every mode, so levels must hold kChannels + 1
    // entries.
    if (levels) collect(levels[kChannels]);

    // The channels the grid shows.
    const bool concertPlaying =
        concert && engine &&
        (playMode == 5 || (playMode == 4 && engine->playbacks.contexts[0] &&
                           std::max(engine->playbacks.contexts[0]->slot, 0) <= engine->songTimeline.length));
    // The mark needs a header value of exactly 1 and a range that was actually drawn; ei is set
    // whenever page is.
    if (page && ei->header.get() == 1.0f && !concertPlaying && rangeStart >= 0 && rangeEnd > rangeStart) {
        const ColourRGB veil = Theme::palette[11] == COLOUR_BLACK ? withAlpha(COLOUR_PAPER, 0x40)
                                                                  : withAlpha(COLOUR_WHITE, 0x40);
        fill(dc, veil, Rect{rangeStart, g, rangeEnd, H - g}, Rounded{g, 15, Theme::palette[9]});
    }

    // Fall-off: audible above -30 dB, silent below -42 dB, unchanged between.
    float p = 0.0f;
    if (outputCount >= 1) p = outputPeaks[0];
    if (outputCount >= 2) p = std::max(p, outputPeaks[1]);
    int B = H - 2 * g;
    if (mode == 2 && page) {
        B = metrics->size - 2 * g + 6 * g + ei->rowHeight + 2 * ei->charQuarter;
        if (!horizontal && ei->scroll.y == -1) B += std::max(ei->rowHeight, 1);
    }
    // In the frame's coordinates: over the File button, or left of the meters in concert mode.
    const Rect output{g, g, M + g, 2 * g + B};
    // The mark covers where the output meter shows and where it showed: a part of either that
    // this frame does not reach is drawn by the next one.
    if (p > 0.0316f || playMode >= 2) {
        falloff = 1;
        // Set before setDirty, so that drawnArea() already includes the output meter when the mark
        // is made.
        outputShown = output;
        setDirty(true);
    } else if (falloff && p < 0.0079f) {
        falloff = 0;
        setDirty(true);
        setDirty(false);
    }

    // The output meter below is drawn straight into ctx, so this copy has to come first or it
    // could cover the meter.
    offscreen->copyFrom(&ctx, rectangle, Point{0, 0});

    if (!falloff) {
        // Emptied once the meter is off, which shrinks drawnArea() back to the control's
        // rectangle.
        outputShown = Rect{};
        return;
    }
    outputShown = output;
    // The output meter, straight into the context at the meters' left.
    const int n = engine ? std::clamp<int>(load(engine->activeOutputs), 1, 2) : 2;
    fill(ctx, Theme::palette[9], output);
    const int d = n >= 3 ? n : 2;
    const int c = (M - (n - 1) * g) / d;
    // Both gains at 1 give S = 2 and a white bar; a sum of 1 mixes in half red, and 0 gives full
    // red.
    const float S = engine ? load(engine->masterGains[0]) + load(engine->masterGains[1]) : 2.0f;
    const ColourRGB lit =
        mix(COLOUR_WHITE, COLOUR_RED, std::clamp(1.0 - S / 2.0, 0.0, 1.0), COLOUR_WHITE.alpha());
    for (int k = 0, x = g; k < n && x + c < W; ++k, x += c + g) {
        const Rect column{x, g, x + c, B + g};
        fill(ctx, scale(Theme::palette[7], 0.5), column, Rounded{radius, 15, Theme::palette[8]});
        const double f = level(outputPeaks[k]);
        const int h = std::clamp(int(std::lround(f * B)), 0, B);
        if (h != 0)
            fill(ctx, lit, Rect{column.left, column.bottom - h, column.right, column.bottom},
                 Rounded{radius, 15, Theme::palette[9]});
    }
}

// Turns a press or drag into the channel to scroll to. It returns -1 when nothing is pressed, no
// column is hit, or the grid already starts at that channel.
Value PelornPatternEditorUI::Meters::mouse(Point p, int buttons)
{
    if (!page) return Value::integer(-1);
    const bool in =
        p.x >= rectangle.left && p.x <= rectangle.right && p.y >= rectangle.top && p.y <= rectangle.bottom;
    if (in)
        pressed = (buttons & kLeft) != 0;
    else if (!(buttons & 7) || (buttons & kReleased))
        pressed = false;
    if (!pressed) return Value::integer(-1);
    // Focus is taken only when no other control holds it.
    if (!Control::focus) Control::focus = this;
    const int N = channelCount();
    if (N <= 0) return Value::integer(-1);
    int i = 0;
    // Finds the first column whose right edge lies beyond the pointer, so a click in the gap
    // between two columns goes to the right one. The edges come from the last frame drawn.
    while (i < N && edges[i] <= p.x - rectangle.left)
        ++i;
    if (i >= N) return Value::integer(-1);
    const PelornEditInfo& ei = page->grids.editInfo;
    const int first = ei.isHorizontal() ? ei.scroll.y : ei.scroll.x;
    return Value::integer(i == first ? -1 : i);
}

} // namespace Qx
