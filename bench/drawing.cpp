// A full repaint of a 1024 × 768 page through the drawing context (200 fills, 100 text lines,
// 20 gradients) and a full-surface copy, each beside the same work done directly in cairo.
#include "ui/VSTDrawContext.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>

namespace {
constexpr int kWidth = 1024, kHeight = 768;

// The page that DrawContextRepaint times. CairoRepaint repeats its positions, fill colours and
// texts by hand, so a change here needs the same change there.
void repaint(Qx::VSTDrawContext& ctx)
{
    for (int i = 0; i < 200; ++i) {
        // The low byte is alpha. The step leaves it alone, so every fill is opaque: i = 1 gives
        // 0x112335FF.
        ctx.setFillColour(Qx::ColourRGB(0x10203000u + uint32_t(i) * 0x01030500u + 0xFF));
        // The modulo scatters the boxes yet keeps each one on the page: x is at most 963, so the
        // right edge is at most 1023, and the bottom edge at most 767.
        const int x = (i * 37) % (kWidth - 60), y = (i * 53) % (kHeight - 40);
        ctx.fillRect(Qx::Rect{x, y, x + 60, y + 40});
    }
    for (int i = 0; i < 20; ++i) {
        // Five columns by four rows; the last one, i = 19, starts at 800, 570 and ends at 980,
        // 630.
        const int x = (i % 5) * 200, y = (i / 5) * 190;
        ctx.fillRect(Qx::Rect{x, y, x + 180, y + 60},
                     Qx::Gradient{Qx::ColourRGB(0x202040FF), Qx::ColourRGB(0x8080C0FF), Qx::ColourRGB(0),
                                  float(i * 30)});
    }
    ctx.setFontColour(Qx::ColourRGB(0x000000FF));
    for (int i = 0; i < 100; ++i)
        ctx.drawString("C#5 01 6  64 S7F  pattern row text", 4 + (i % 3) * 340, (i / 3) * 23, 0);
}
} // namespace

static void DrawContextRepaint(benchmark::State& state)
{
    Qx::VSTDrawContext ctx(nullptr, kWidth, kHeight, Qx::ColourRGB(0xFFFFFFFF));
    for (auto _ : state) {
        repaint(ctx);
        // Reading a pixel back makes the drawing's result count as used.
        benchmark::DoNotOptimize(ctx.getPixel(1, 1));
    }
}
BENCHMARK(DrawContextRepaint)->Unit(benchmark::kMillisecond);

// The peer: the same fills and strips and the same texts straight on cairo and pango.
static void CairoRepaint(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    // Applies to shapes, whose edges here lie on whole pixels; text has its own setting in the
    // font options.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
    // An absolute size is in device units, so this is 12 pixels whatever the resolution.
    pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    // The layout keeps its own copy of the description, so this one can go at once.
    pango_font_description_free(font);
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            // The colours of repaint() without the alpha byte; i = 1 gives 0x112335.
            const uint32_t c = 0x102030u + uint32_t(i) * 0x010305u;
            cairo_set_source_rgb(cr, (c >> 16 & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0, (c & 0xFF) / 255.0);
            cairo_rectangle(cr, (i * 37) % (kWidth - 60), (i * 53) % (kHeight - 40), 60, 40);
            cairo_fill(cr);
        }
        for (int i = 0; i < 20; ++i)
            for (int row = 0; row < 60; ++row) {
                // Stands in for a gradient with 60 one-pixel strips, blue rising from 0.3 to
                // 0.595. That makes 1,200 fills for the 20 areas.
                cairo_set_source_rgb(cr, 0.2, 0.2, 0.3 + row / 200.0);
                cairo_rectangle(cr, (i % 5) * 200, (i / 5) * 190 + row, 180, 1);
                cairo_fill(cr);
            }
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (int i = 0; i < 100; ++i) {
            pango_layout_set_text(layout, "C#5 01 6  64 S7F  pattern row text", -1);
            // Text is placed by the layout's top left corner, in three columns with rows 23 pixels
            // apart; the last line, i = 99, starts at 4, 759.
            cairo_move_to(cr, 4 + (i % 3) * 340, (i / 3) * 23);
            pango_cairo_show_layout(cr, layout);
        }
        // cairo wants a flush before the pixels are read directly, so that pending drawing is
        // finished.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    // The layout is a GObject and is released as one, not with a cairo call.
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(CairoRepaint)->Unit(benchmark::kMillisecond);

static void DrawContextCopyFrom(benchmark::State& state)
{
    // The two surfaces start in different colours, so a copy does change pixels.
    Qx::VSTDrawContext from(nullptr, kWidth, kHeight, Qx::ColourRGB(0x336699FF));
    Qx::VSTDrawContext to(nullptr, kWidth, kHeight, Qx::ColourRGB(0xFFFFFFFF));
    for (auto _ : state) {
        from.copyFrom(&to, Qx::Rect{0, 0, kWidth, kHeight}, Qx::Point{0, 0});
        benchmark::DoNotOptimize(to.getPixel(5, 5));
    }
}
BENCHMARK(DrawContextCopyFrom)->Unit(benchmark::kMicrosecond);

// The peer: one cairo paint of the whole surface.
static void CairoPaintSurface(benchmark::State& state)
{
    cairo_surface_t* from = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_surface_t* to = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(to);
    for (auto _ : state) {
        cairo_set_source_surface(cr, from, 0, 0);
        // SOURCE replaces the target's pixels instead of blending over them, which makes this a
        // plain copy.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_surface_flush(to);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(to));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(from);
    cairo_surface_destroy(to);
}
BENCHMARK(CairoPaintSurface)->Unit(benchmark::kMicrosecond);
