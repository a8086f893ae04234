// The master strip beside the channel strips (output meter with its fade, master gain marker,
// compressor reduction, master gain by mouse and wheel) and the page's oscilloscope box. Both
// read what the render thread publishes once per block without a lock.
#include "pattern/ChannelsUI.h"

#include "base/Theme.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "pattern/GridGeometry_Y.h"
#include "ui/VSTDrawContext.h"
#include "ui/IFrame.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Qx {

namespace {

// The load is relaxed: one value is read whole, but two fields read one after the other may belong
// to different blocks. The const_cast is there because atomic_ref needs a non-const object.
template <class T> T load(const T& field)
{
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

// Infinities and NaN become 0, so one bad value cannot travel on through the maxima, logarithms
// and conversions to int below.
float finite(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

Rect frameOf(IEditor* editor, const Rect& fallback)
{
    if (editor && editor->mainFrame && editor->mainFrame->root()) return editor->mainFrame->root()->getSize();
    if (editor && editor->page) {
        const Rect& r = editor->page->getSize();
        return Rect{0, 0, r.width(), r.height()};
    }
    return fallback;
}

} // namespace

// ---- master strip ----------------------------------------------------------------------------

ChannelsUI::Master::Master(ChannelsUI* panel)
    : PelornUI(Rect{0, 0, 1, 1}, 0, BitmapPtrType<VSTBitmap>(), panel ? panel->getEditor() : nullptr,
               PELORN_CLASS_PANEL, nullptr),
      slider(Rect{0, 0, 1, 1}, 0, 255, 0, 0, 3, 8, COLOUR_MEDIUMGREY)
{
    if (panel) panel->getControls().add(0, slider);
}

ChannelsUI::Master::~Master() = default;

void ChannelsUI::Master::flush()
{
    offscreen = nullptr;
    surface.reset();
    dirty = true;
}

// The scale is logarithmic: a sixth of the meter is a factor of ten, and 0.8 is unity. 0.5 gives
// 10^-1.8, about 0.016; 0.9 gives about 3.98, just under the clamp. The very start gives about
// 0.000016, not silence. Results within 0.001 of unity become exactly 1, which draw() relies on to
// leave out the gain marker.
float ChannelsUI::Master::gainAt(double f)
{
    const double g = std::clamp(std::pow(10.0, 6.0 * f - 4.8), 0.0, 4.0);
    return std::fabs(g - 1.0) <= 0.001 ? 1.0f : float(g);
}

// One step is a factor of 10^0.05, or 1 dB. Multiplying could never leave 0, so the step up from 0
// starts at a tiny gain, and a step down from about 0.000016 or less ends at 0. Up from 1 gives
// 1.1220185; down again lands near 1 and is snapped to exactly 1, so rounding leaves no gain
// marker beside the unity mark.
float ChannelsUI::Master::stepGain(float gain, float delta)
{
    float g = finite(gain);
    if (delta > 0.0f) {
        if (g <= 0.0f)
            g = 0.000017782793f;
        else if (g >= 3.9810717f)
            g = 3.9810717f;
        else
            g *= 1.1220185f;
    } else {
        g = g > 0.000015848931f ? g * 0.8912509f : 0.0f;
    }
    return std::fabs(g - 1.0f) <= 0.0001f ? 1.0f : g;
}

Value ChannelsUI::Master::mouse(Point p, int buttons)
{
    if (!(buttons & 1) || !engine) return Value::None;
    const int g = metrics->margin, c = metrics->lift;
    const int W = rectangle.width(), H = rectangle.height();
    const bool flat = horizontal();
    const int len = c * 64;
    const Rect m =
        flat ? Rect{rectangle.left + g, rectangle.top, rectangle.left + g + len, rectangle.top + H - g}
             : Rect{rectangle.left + 2 * g, rectangle.top + 2 * g, rectangle.left + 2 * g + W - 4 * g,
                    rectangle.top + 2 * g + len};
    if (p.x < m.left || p.x > m.right || p.y < m.top || p.y > m.bottom) return Value::None;
    // The fraction runs left to right, or bottom to top when upright. With a lift of 4 the meter
    // is 256 pixels long, so a click 128 pixels in gives 0.5.
    const double f = flat ? double(p.x - m.left) / std::max(1, m.width())
                          : double(m.bottom - p.y) / std::max(1, m.height());
    engine->song.gain = gainAt(f);
    dirty = true;
    return Value::None;
}

Value ChannelsUI::Master::wheel(Point, float delta)
{
    if (!engine) return Value::None;
    engine->song.gain = stepGain(engine->song.gain, delta);
    dirty = true;
    return Value::None;
}

void ChannelsUI::Master::draw(IDrawContext* ctx)
{
    if (!ctx) return;
    const int g = metrics->margin, c = metrics->lift;
    const int W = rectangle.width(), H = rectangle.height();
    if (W <= 0 || H <= 0) return;
    const bool flat = horizontal();
    const ColourRGB edge = Theme::palette[8];
    const float smoothed = engine ? finite(load(engine->masterGain)) : 1.0f;
    // This is 1 at unity gain and 0 at 10^-4.8; a gain of 0.1 gives about 0.79. It scales the
    // length of the bars, and at 0.01 or less none is drawn.
    const double G = smoothed >= 0.00001f ? 1.0 + std::log10(double(smoothed)) * 0.20833334 : 0.0;

    const int len0 = c * 64;
    const int SW = flat ? len0 : std::max(1, W - 4 * g), SH = flat ? std::max(1, H - g) : len0;
    // `offscreen` holds the strip's background, `surface` the meter. Both are kept between paints
    // and built again only after flush() or a change of size, as a new surface loses the trail of
    // earlier bars.
    if (!offscreen.get() || offscreen->width() != W || offscreen->height() != H || !surface) {
        offscreen = new VSTDrawContext(ctx, W, H, COLOUR_BLACK);
        offscreen->setFillColour(edge);
        offscreen->fillRect(Rect{g, flat ? 0 : g, W - g, H - g}, Rounded{c, 15, COLOUR_BLACK});
        surface = std::make_unique<VSTDrawContext>(ctx, SW, SH, flat ? COLOUR_BLACK : edge);
        surface->setFillColour(flat ? edge : COLOUR_BLACK);
        surface->fillRect(Rect{0, 0, SW, SH}, Rounded{c, flat ? 12 : 15, flat ? COLOUR_BLACK : edge});
    }
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
    IDrawContext& s = *surface;
    // In the flat layout the marks drawn last reach across the top and bottom borders. These are
    // painted afresh, or a moved gain marker would leave its ends behind.
    if (flat) {
        s.setFillColour(edge);
        s.fillRect(Rect{g, 0, SW - g, g});
        s.fillRect(Rect{g, SH - g, SW - g, SH});
    }
    const Rect inner{g, g, SW - g, SH - g};
    // `surface` is not cleared: a nearly transparent black goes over the old picture at every
    // paint, so a bar that has shrunk fades out over several paints. The speed of the fade follows
    // the rate of painting.
    s.setFillColour(ColourRGB(0x00000010));
    s.fillRect(inner, Rounded{c, 15, COLOUR_TRANSPARENT});

    float peak = 0.0f;
    if (engine) {
        const int outputs = std::clamp<int>(load(engine->activeOutputs), 1, 2);
        for (int k = 0; k < outputs; ++k)
            peak = std::max(peak, finite(load(engine->meters[k])));
    }
    // A peak of 1 gives M = 1, which L puts at 0.8 of the length, by the unity mark; 0.5 gives
    // about 0.86. Below a peak of about 0.008 M would be negative and is raised to exactly 0,
    // because isAnimated() compares `level` with 0 and would otherwise stay true in silence.
    double M = peak > 0.0f ? 1.0 + std::log(double(peak)) * 0.20833334 : 0.0;
    if (M < 0.0) M = 0.0;
    level = float(M);
    const double L = std::clamp(0.8000001 * M, 0.0, 1.0);
    const int len = flat ? inner.width() : inner.height();

    // A stretch along the meter from `a` to `b` pixels past its start, inset across by `across`.
    auto along = [&](double a, double b, int across) {
        // The end is cut at `len` because a gain above unity makes G larger than 1. Upright,
        // distances count from the bottom.
        const int from = int(a), to = std::min(int(b), len);
        if (flat) return Rect{inner.left + from, inner.top + across, inner.left + to, inner.bottom - across};
        return Rect{inner.left + across, inner.bottom - to, inner.right - across, inner.bottom - from};
    };
    float& shade = brightness[flat ? 0 : 1];
    if (G > 0.01) {
        if (M <= 1.0) {
            const double target = std::clamp(224.0 * M + 32.0, 0.0, 255.0);
            // The brightness moves a hundredth of the way per paint, so it follows the level
            // slowly: M = 0.5 aims at 144, silence at 32.
            shade += float((target - shade) * 0.01);
            const uint32_t v = uint32_t(std::clamp(shade, 0.0f, 255.0f));
            s.setFillColour(ColourRGB(v << 24 | v << 16 | v << 8 | 0xFF));
            const Rect bar = along(0.0, L * len * G, 0);
            if (bar.width() > 0 && bar.height() > 0) s.fillRect(bar, Rounded{c, 15, COLOUR_TRANSPARENT});
        } else {
            // Above full scale the bar splits at 0.8: white below, and above it a red that deepens
            // with the level. v is 159 just over M = 1 and 111 at M = 1.25, where L reaches the
            // end of the meter.
            const Rect white = along(0.0, 0.8 * len * G, 0);
            s.setFillColour(COLOUR_WHITE);
            s.fillRect(white, Rounded{c, flat ? 9 : 12, COLOUR_TRANSPARENT});
            const uint32_t v = uint32_t(std::clamp(int(std::trunc(351.5 - 192.0 * M)), 0, 255));
            s.setFillColour(ColourRGB(0xFF000000u | v << 16 | v << 8 | 128));
            const Rect red = along(0.8 * len * G, L * len * G, 0);
            if (red.width() > 0 && red.height() > 0)
                s.fillRect(red, Rounded{c, flat ? 6 : 3, COLOUR_TRANSPARENT});
            shade = 255.0f;
        }
        if (engine) {
            const double a =
                (finite(load(engine->masterGains[0])) + finite(load(engine->masterGains[1]))) / 2.0;
            if (a < 1.0) {
                // The reduction reaches back from the 0.8 point, a third of the length for each
                // factor of ten. An average gain of 0.5 gives r of about 0.1, a grey bar from 0.7
                // to 0.8 before the scaling by G.
                const double r = a > 0.0 ? std::clamp(-std::log10(a) / 3.0, 0.0, 1.0) : 1.0;
                s.setFillColour(COLOUR_LIGHTGREY);
                s.fillRect(along((0.8 - r) * len * G, 0.8 * len * G, g));
            }
        }
    }
    // The unity mark, and the song's gain where it is not unity.
    auto mark = [&](int at, ColourRGB colour) {
        s.setFillColour(colour);
        if (flat)
            s.fillRect(Rect{inner.left + at, inner.top - g, inner.left + at + g, inner.bottom + g});
        else
            s.fillRect(Rect{inner.left - g, inner.bottom - at - g, inner.right + g, inner.bottom - at});
    };
    mark(int(0.8 * len + c / 2.0), edge);
    const float songGain = engine ? engine->song.gain : 1.0f;
    if (songGain != 1.0f) {
        // The inverse of gainAt(), so the marker stands about where the mouse set it: a gain of
        // 0.1 gives 0.63. Zero and non-finite gains have no usable logarithm and go to the start.
        const double gm = songGain > 0.0f && std::isfinite(songGain)
                              ? std::clamp(std::log10(double(songGain)) * 0.16666667 + 0.8000001, 0.0, 1.25)
                              : 0.0;
        mark(int(gm * len + c / 2.0 + 0.5), COLOUR_WHITE);
    }
    meter = flat ? Rect{rectangle.left + g, rectangle.top, rectangle.left + g + SW, rectangle.top + SH}
                 : Rect{rectangle.left + 2 * g, rectangle.top + 2 * g, rectangle.left + 2 * g + SW,
                        rectangle.top + 2 * g + SH};
    surface->copyFrom(ctx, meter, Point{0, 0});
    dirty = false;
}

// ---- scope -----------------------------------------------------------------------------------

ScopeUI::ScopeUI(IEditor* e)
    : PelornUI(Rect{0, 0, 1, 1}, 0, BitmapPtrType<VSTBitmap>(), e, PELORN_CLASS_TYPE(40), nullptr)
{
}

void ScopeUI::draw(IDrawContext* ctx)
{
    if (!ctx) return;
    const Rect f = frameOf(editor, rectangle);
    const Rect box{f.right - 500, f.bottom - 400, f.right - 100, f.bottom - 100};
    ctx->setFillColour(COLOUR_BLACK);
    ctx->fillRect(box);
    draw(ctx, Rect{box.left + 4, box.top + 4, box.right - 4, box.bottom - 4});
}

void ScopeUI::draw(IDrawContext* ctx, const Rect& inset)
{
    // drawWaveform() takes its origin from its argument but its scale from `rectangle`, so the two
    // have to agree.
    rectangle = inset;
    drawWaveform(ctx, rectangle);
}

void ScopeUI::drawWaveform(IDrawContext* ctx, Rect r)
{
    if (!ctx) return;
    const int yc = (r.top + r.bottom + 1) >> 1;
    ctx->setLineWidth(1);
    ctx->setLineColour(COLOUR_GREY);
    ctx->moveTo(Point{r.left, yc});
    ctx->lineTo(Point{r.right, yc});
    if (!engine) return;
    const int n = std::clamp<int>(load(engine->lastFrames), 0, Buffer::kSamples);
    if (n <= 0) return;
    const float* samples = engine->outputBus.bus[0];
    const double w = rectangle.width(), h = rectangle.height();
    ctx->setLineColour(COLOUR_WHITE);
    ctx->moveTo(Point{r.left, yc});
    for (int i = 0; i < n; ++i) {
        // A sample out of range (or not a number) is drawn at the box's edge (or the centre).
        const float v = std::clamp(finite(samples[i]), -1.0f, 1.0f);
        // The block is spread over the full width whatever its length: with 392 pixels and 196
        // frames each step is 2 pixels.
        ctx->lineTo(Point{int(std::lround(r.left + i * w / n)), int(std::lround(yc + v * h / 2.0))});
    }
}

} // namespace Qx
