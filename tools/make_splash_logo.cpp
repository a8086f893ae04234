// Draws the 101 frames of the splash screen's logo animation, 240 × 120 pixels each, as
// "logo0000.png" .. "logo0100.png": the ring of the letter Q closes, its tail drops in and the
// level bars rise one after another.
// Usage: make_splash_logo OUTPUT_FOLDER
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kWidth = 240, kHeight = 120, kFrames = 101;

// 0 before `from`, 1 after `to`, a smooth ramp between.
double phase(double t, double from, double to)
{
    // Times outside the window clamp to 0 or 1, so an element waits before its window and holds
    // still after it.
    const double u = std::clamp((t - from) / (to - from), 0.0, 1.0);
    // The cubic is flat at both ends, so motion starts and stops gently: a quarter of the way in,
    // 0.0625 * 2.5 gives about 0.16.
    return u * u * (3 - 2 * u);
}

void drawFrame(cairo_t* cr, double t)
{
    // One surface serves all frames, so the last drawing is wiped to transparent first; OVER must
    // come back before anything is drawn.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);

    const double ring = phase(t, 0.0, 0.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.35 + 0.65 * ring);
    cairo_set_line_width(cr, 12);
    // A zero-length stroke with round caps would still leave a dot, hence the guard here and on
    // the tail.
    if (ring > 0) {
        // The arc starts at twelve o'clock and runs clockwise, since y points down.
        cairo_arc(cr, 60, 60, 38, -M_PI / 2, -M_PI / 2 + 2 * M_PI * ring);
        cairo_stroke(cr);
    }
    const double tail = phase(t, 0.45, 0.6);
    if (tail > 0) {
        cairo_move_to(cr, 72, 72);
        cairo_line_to(cr, 72 + 24 * tail, 72 + 28 * tail);
        cairo_stroke(cr);
    }
    const double levels[] = {0.45, 0.7, 1.0, 0.8, 0.6};
    for (int i = 0; i < 5; ++i) {
        // Windows overlap: bar 2 rises from 0.66 to 0.86, while bar 3 starts at 0.74.
        const double h = 84 * levels[i] * phase(t, 0.5 + 0.08 * i, 0.7 + 0.08 * i);
        cairo_set_source_rgb(cr, 1, 1 - levels[i] * 0.45, 0.3);
        cairo_rectangle(cr, 122 + i * 22, 102 - h, 14, h);
        cairo_fill(cr);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_splash_logo OUTPUT_FOLDER\n");
        return 2;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    int result = 0;
    for (int i = 0; i < kFrames && result == 0; ++i) {
        // Dividing by 100 rather than 101 makes the last frame land exactly on t = 1.
        drawFrame(cr, double(i) / (kFrames - 1));
        cairo_surface_flush(surface);
        char name[32];
        std::snprintf(name, sizeof name, "/logo%04d.png", i);
        const cairo_status_t status =
            cairo_surface_write_to_png(surface, (std::string(argv[1]) + name).c_str());
        if (status != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "make_splash_logo: %s\n", cairo_status_to_string(status));
            result = 1;
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return result;
}
