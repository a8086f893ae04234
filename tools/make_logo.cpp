// Draws the product logo of the host toolbar, 66 × 33 pixels: a rounded plate with the letter Q
// beside a row of level bars.
// Usage: make_logo OUTPUT_FILE
#include <cairo.h>

#include <cmath>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_logo OUTPUT_FILE\n");
        return 2;
    }
    const int width = 66, height = 33;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);

    // The plate: a vertical gradient from tan to a dark brown, corners of radius 6.
    const double r = 6;
    cairo_new_sub_path(cr);
    cairo_arc(cr, width - r, r, r, -M_PI / 2, 0);
    cairo_arc(cr, width - r, height - r, r, 0, M_PI / 2);
    cairo_arc(cr, r, height - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_pattern_t* plate = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(plate, 0, 0.75, 0.6, 0.42);
    cairo_pattern_add_color_stop_rgb(plate, 1, 0.35, 0.25, 0.15);
    cairo_set_source(cr, plate);
    cairo_fill(cr);
    cairo_pattern_destroy(plate);

    // The letter: a ring with a tail.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 3.5);
    cairo_arc(cr, 16, 16.5, 9, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_move_to(cr, 19, 20);
    cairo_line_to(cr, 26, 28);
    cairo_stroke(cr);

    // Level bars rising to the right.
    const double bars[] = {0.35, 0.55, 0.8, 0.6, 0.95};
    for (int i = 0; i < 5; ++i) {
        const double h = bars[i] * 22, x = 32 + i * 6.5;
        cairo_set_source_rgb(cr, 1, 1 - bars[i] * 0.5, 0.3);
        cairo_rectangle(cr, x, 27.5 - h, 4.5, h);
        cairo_fill(cr);
    }

    cairo_destroy(cr);
    const cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "make_logo: %s\n", cairo_status_to_string(status));
        return 1;
    }
    return 0;
}
