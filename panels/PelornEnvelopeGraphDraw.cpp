// The two drawings of the envelope graph: the page overlay of the base class and the panel of
// the second class.
#include "instruments/PelornEnvelope.h"
#include "panels/PelornEnvelopeGraph.h"
#include "ui/BitmapFonts.h"
#include "ui/Slider.h"
#include "ui/VSTBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace Qx {

namespace {

constexpr int kFilter = 3;
constexpr ColourRGB kPanelRed{0x5E3A3AFF}; // COLOUR_LIGHTRED × 0.6

int nodeCount(const PelornEnvelope* e)
{
    return e ? int(std::min<uint32_t>(e->count, PelornEnvelope::kNodes)) : 0;
}

void line(IDrawContext* dc, int x0, int y0, int x1, int y1, ColourRGB c)
{
    dc->setLineColour(c);
    dc->moveTo(Point{x0, y0});
    dc->lineTo(Point{x1, y1});
}

// The grid's ticks k × minor while their x stays inside the width; a span too long for one
// line per pixel keeps only the coarser lines.
template <class Draw> void grid(int minor, int major, uint32_t z, int w, Draw&& draw)
{
    int64_t step = minor;
    // A step of 10 over a span of 100000 in 500 pixels would give 10000 lines. That is more than
    // twice the width, so the step becomes 100, which gives 1000 and is kept.
    while (step < int64_t(z) && int64_t(z) / step > int64_t(std::max(w, 1)) * 2)
        step *= 10;
    for (int64_t t = 0;; t += step) {
        // The small addend keeps a position that rounding left just under a whole number from
        // being cut to the pixel before. Drawing comes ahead of the width test, so the loop ends
        // with one line at or past the right edge.
        const int x = int(std::trunc(double(t) * (w - 1) / z + 0.0001)) + 1;
        draw(x, t % major == 0);
        if (x >= w) break;
    }
}

// Value y of a half whose bottom line is B, in a half H high.
int valueY(int B, int H, int v)
{
    // Value 0 lies on B and 64 lies H - 2 pixels above it; with H 130, the value 32 is 64 pixels
    // up. The mouse handler reads values back on the same scale.
    return B - int(std::trunc(double(v) * (H - 2) / 64.0));
}

} // namespace

int PelornEnvelopeGraph::beginDraw(IDrawContext* ctx, const PelornEnvelope* envelope, int k)
{
    // The kind is stored first because span() and drawCurve read it, as do the mouse and wheel
    // handlers later.
    kind = std::clamp(k, 0, 3);
    // -1 stops the drawing, whereas 0, which a null envelope also gives, still draws the grid and
    // the empty state.
    if (!ctx || rectangle.width() <= 0 || rectangle.height() <= 0) return -1;
    if (envelope) checkSelection(*envelope);
    return nodeCount(envelope);
}

void PelornEnvelopeGraph::drawCurve(IDrawContext* dc, const PelornEnvelope& e, int n, int half, int B, int H,
                                    int Z, int left, int minX, int markerWidth, bool focused)
{
    const int w = rectangle.width();
    // There are three points beyond the nodes: the start on the zero line, and two at the right
    // edge that hold the last value and then drop back to zero.
    Point points[PelornEnvelope::kNodes + 3];
    points[0] = {left, Z};
    for (int j = 0; j < n; j++) {
        const auto& node = e.nodes[j];
        points[j + 1] = {std::max(minX, tickX(node.tick, w)), valueY(B, H, half ? node.value2 : node.value)};
    }
    // Needs n to be at least 1, since points[n] must be the last node and not the starting point;
    // both callers test this.
    points[n + 1] = {w, points[n].y};
    points[n + 2] = {w, Z};
    dc->setFillColour(COLOUR_DARKRED);
    dc->fillPolygon(points, n + 3);
    for (int j = 0; j < n; j++) {
        const Point& a = points[j + 1];
        const Point& b = points[j + 2];
        line(dc, a.x, a.y, b.x, b.y, COLOUR_LIGHTRED);
        const bool white = j == selected && focused && (kind == kFilter ? half == editSecond : half == 0);
        // The width goes back to 1 after the marker because line() sets none, and the next segment
        // would otherwise take the marker's.
        dc->setLineWidth(markerWidth);
        dc->setLineColour(white ? COLOUR_WHITE : COLOUR_LIGHTRED);
        dc->drawRect(Rect{a.x - 1, a.y - 1, a.x + 1, a.y + 1});
        dc->setLineWidth(1);
    }
}

void PelornEnvelopeGraph::draw(IDrawContext* ctx, const PelornEnvelope* envelope, int k, bool focused)
{
    const int n = beginDraw(ctx, envelope, k);
    if (n < 0) return;
    const Rect& r = rectangle;
    const int w = r.width(), h = r.height();
    ctx->setFontColour(COLOUR_GREY);
    // The graph is drawn on this surface with its own corner as 0, 0 and reaches the page in the
    // final copy. The readouts and the span bar go straight to ctx in page coordinates.
    std::unique_ptr<IDrawContext> surface(widgetSurface(ctx, w, h, COLOUR_TRANSPARENT));
    IDrawContext* dc = surface.get();
    dc->setFont("Quorvalen-Regular", 12, 0);
    // Makes sure that the readouts have a node to show; an empty envelope gets -1 back further
    // down.
    if (selected == -1) selected = 0;
    dc->setFillColour(COLOUR_DARKRED);
    auto* dotted = new VSTBitmap;
    dotted->load("dottedline.png");
    IBitmapPtr dottedImage(dotted);

    int minor = 10, major = 100;
    if (envelope) gridSteps(*envelope, minor, major);
    const uint32_t z = span();
    grid(minor, major, z, w,
         [&](int x, bool isMajor) { line(dc, x, 1, x, h - 1, isMajor ? COLOUR_GREY : COLOUR_DARKGREY); });
    const int H = kind == kFilter ? h / 2 : h - 1;
    if (kind == kFilter) {
        for (const auto& [img, top] : {std::pair{&labelCutoff, 3}, std::pair{&labelResonance, H + 3}}) {
            if (!img->get()) continue;
            const int iw = (*img)->width(), ih = (*img)->height();
            (*img)->draw(dc, Rect{w - 2 - iw, top, w - 2, ih + top}, Point{0, 0}, 255);
        }
    }
    dc->setLineWidth(3);
    line(dc, 0, H, w, H, COLOUR_BLACK);
    dc->setLineWidth(1);
    const int halves = kind == kFilter ? 2 : 1;
    for (int i = 0; i < halves; i++) {
        const int B = i * H + H - 1;
        // Volume has its zero at the bottom, the other kinds in the middle. For a filter with h
        // 202, H is 101, the upper B is 100 and Z is 51, which is also where valueY puts the value
        // 32: 100 - 49.
        const int Z = kind == 0 ? B : B - (H / 2 - 1);
        if (dotted->width() > 0)
            dotted->draw(dc, Rect{1, Z, 1 + dotted->width(), Z + 1},
                         Rect{0, 0, dotted->width(), dotted->height()});
        if (n > 0) drawCurve(dc, *envelope, n, i, B, H, Z, 1, INT32_MIN, 1, focused);
    }
    if (n == 0) {
        selected = -1;
        if (focused) {
            dc->setLineColour(COLOUR_WHITE);
            dc->drawRect(Rect{1, 1, w - 1, h - 2});
        }
    }

    BitmapFont& font = widgetFonts().fontSmallBoldBlack();
    char text[32];
    if (n > 0 && selected >= 0) {
        const auto& node = envelope->nodes[selected];
        // The precision pads with zeros, so node 7 reads 07 and tick 120 reads 00120. The
        // positions are fixed on the page and do not follow the rectangle.
        std::snprintf(text, sizeof text, "%.2d", selected);
        drawBitmapText(ctx, text, 319, 283, font, COLOUR_TRANSPARENT, 0);
        std::snprintf(text, sizeof text, "%.5d", int(node.tick));
        drawBitmapText(ctx, text, 362, 283, font, COLOUR_TRANSPARENT, 0);
        if (kind == kFilter)
            std::snprintf(text, sizeof text, "%.2d,%.2d", int(node.value), int(node.value2));
        else
            std::snprintf(text, sizeof text, "%.2d   ", int(node.value));
        drawBitmapText(ctx, text, 427, 283, font, COLOUR_TRANSPARENT, 0);
    } else {
        drawBitmapText(ctx, "--", 319, 283, font, COLOUR_TRANSPARENT, 0);
        drawBitmapText(ctx, "-----", 362, 283, font, COLOUR_TRANSPARENT, 0);
        drawBitmapText(ctx, " --", 427, 283, font, COLOUR_TRANSPARENT, 0);
    }
    if (n > 0) {
        const uint32_t last = envelope->nodes[n - 1].tick;
        // The bar appears when the envelope runs past the span, and its length is the visible
        // share: w 500, a span of 100 and a last tick of 400 give 125 pixels.
        if (z < last) {
            ctx->setFillColour(COLOUR_LIGHTRED);
            ctx->fillRect(Rect{r.left, 236, int(r.left - 1 + int64_t(w) * z / last), 246});
        }
    }
    surface->copyFrom(ctx, rectangle, Point{0, 0});
}

void PelornEnvelopeGraph2::draw(IDrawContext* ctx, const PelornEnvelope* envelope, int k, bool focused)
{
    const int n = beginDraw(ctx, envelope, k);
    if (n < 0) return;
    const Rect& r = rectangle;
    const int w = r.width(), h = r.height();
    // The surface is made on the first draw and kept, which is why the black fill below has to
    // wipe the previous picture.
    if (!offscreen.get()) {
        offscreen = widgetSurface(ctx, w, h, COLOUR_TRANSPARENT);
        offscreen->setFont("Quorvalen-Regular", 12, 0);
    }
    IDrawContext* dc = offscreen.get();

    // The backdrop reaches beyond the rectangle: a border 4 pixels wide, then below the graph a
    // strip for the span bar and a block for the selected node's details.
    ctx->setFillColour(COLOUR_BLACK);
    ctx->fillRect(Rect{r.left - 4, r.top - 4, r.right + 4, r.bottom + 132});
    ctx->setFillColour(COLOUR_DARKERRED);
    ctx->fillRect(Rect{r.left - 1, r.bottom + 3, r.right + 1, r.bottom + 16});
    ctx->setFillColour(kPanelRed);
    ctx->fillRect(Rect{r.left - 1, r.bottom + 17, r.right + 1, r.bottom + 130});

    dc->setFillColour(COLOUR_BLACK);
    dc->fillRect(Rect{-1, -1, w, h});
    if (selected == -1) selected = 0;
    dc->setFillColour(COLOUR_DARKRED);

    int minor = 10, major = 100;
    if (envelope) gridSteps(*envelope, minor, major);
    const uint32_t z = span();
    grid(minor, major, z, w,
         [&](int x, bool isMajor) { line(dc, x, 1, x, h - 1, isMajor ? COLOUR_WHITE : COLOUR_GREY); });
    const int H = kind == kFilter ? h / 2 : h - 1;
    if (kind == kFilter) {
        dc->setLineWidth(5);
        line(dc, 0, H, w, H, COLOUR_BLACK);
        dc->setLineWidth(1);
    }
    const int halves = kind == kFilter ? 2 : 1;
    for (int i = 0; i < halves; i++) {
        // B sits one pixel lower than in the overlay: with h 202 the halves end at 101 and 202,
        // and the upper Z for a filter is 52.
        const int B = (i + 1) * H;
        const int Z = kind == 0 ? B : B - (H / 2 - 1);
        if (n > 0) drawCurve(dc, *envelope, n, i, B, H, Z, 2, 2, 3, focused);
        line(dc, 1, Z, w, Z, COLOUR_WHITE);
    }
    if (kind == kFilter) {
        const int L = metrics->size;
        dc->setFont("Arial", 12, 1);
        dc->setFontColour(COLOUR_WHITE);
        dc->drawString("Cutoff", Rect{w - 100, 3, w - 2, L + 3}, false, 2);
        dc->drawString("Resonance", Rect{w - 100, H + 6, w - 2, L + H + 6}, false, 2);
    }
    if (n > 0 && selected >= 0) {
        // Indexing by kind stays in bounds because beginDraw clamped it to 0 to 3.
        static const char* const kNames[4] = {"Volume", "Pan", "Pitch", "Cutoff"};
        const auto& node = envelope->nodes[selected];
        ctx->setFillColour(COLOUR_DARKERGREY);
        ctx->fillRect(Rect{r.left + 340, r.bottom + 31, r.right - 10, r.bottom + 115});
        ctx->setFontColour(COLOUR_WHITE);
        const int x = r.left + 349;
        int y = r.bottom + 39;
        char text[48];
        ctx->setFont("Arial", 12, 1);
        std::snprintf(text, sizeof text, "Point %.3d", selected);
        ctx->drawString(text, x, y, 0);
        ctx->setFont("Arial", 12, 0);
        std::snprintf(text, sizeof text, "Time: %d%s", int(node.tick), envelope->enabled == 2 ? "ms" : "");
        ctx->drawString(text, x, y += 18, 0);
        std::snprintf(text, sizeof text, "%s: %.2d", kNames[kind], int(node.value));
        ctx->drawString(text, x, y += 18, 0);
        if (kind == kFilter) {
            std::snprintf(text, sizeof text, "%s: %.2d", "Reson.", int(node.value2));
            ctx->drawString(text, x, y += 18, 0);
        }
    }
    if (n > 0) {
        const uint32_t last = envelope->nodes[n - 1].tick;
        if (z < last) {
            ctx->setFillColour(COLOUR_LIGHTRED);
            ctx->fillRect(
                Rect{r.left - 1, r.bottom + 3, int(r.left - 1 + int64_t(w) * z / last), r.bottom + 16});
        }
    } else {
        selected = -1;
        if (focused) {
            ctx->setLineWidth(2);
            ctx->setLineColour(COLOUR_WHITE);
            // This frame lies outside the rectangle, so the copy that follows does not cover it.
            ctx->drawRect(Rect{r.left - 2, r.top - 3, r.right + 4, r.bottom + 3});
            ctx->setLineWidth(1);
        }
    }
    dc->copyFrom(ctx, rectangle, Point{0, 0});
}

} // namespace Qx
