// Draws the file browser's images: the list icons "image_list.png" (8 × 8 cells side by side:
// navigation, folder, project song, sample, archive, module, instrument, SoundFont bank), the
// find box's frame "find_box.png" and the path box's browse button "btn_browse.png".
// Usage: make_browser_images OUTPUT_FOLDER
#include <cairo.h>

#include <cstdio>
#include <string>

namespace {

void rgb(cairo_t* cr, unsigned colour)
{
    cairo_set_source_rgb(cr, (colour >> 16 & 255) / 255.0, (colour >> 8 & 255) / 255.0,
                         (colour & 255) / 255.0);
}

void box(cairo_t* cr, double x, double y, double w, double h, unsigned colour)
{
    rgb(cr, colour);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// A note head with its stem, in cell x.
void note(cairo_t* cr, int x, unsigned colour)
{
    box(cr, x + 5, 1, 1, 5, colour);
    box(cr, x + 6, 1, 1, 1, colour);
    box(cr, x + 2, 5, 4, 2, colour);
}

void icons(cairo_t* cr)
{
    // 0: navigation, a small up arrow.
    box(cr, 3, 2, 2, 5, 0xB0B0B0);
    box(cr, 2, 3, 4, 1, 0xB0B0B0);
    box(cr, 1, 4, 1, 1, 0xB0B0B0);
    box(cr, 6, 4, 1, 1, 0xB0B0B0);
    // 1: folder.
    box(cr, 8 + 0, 2, 3, 1, 0xE8C050);
    box(cr, 8 + 0, 3, 8, 4, 0xE8C050);
    box(cr, 8 + 1, 4, 6, 2, 0xC89830);
    // 2: project song: a note on a zip stripe.
    box(cr, 16 + 0, 0, 1, 8, 0xA08060);
    note(cr, 16, 0x80C0FF);
    // 3: sample: a wave.
    const int wave[8] = {4, 2, 1, 3, 5, 6, 4, 3};
    for (int i = 0; i < 8; ++i)
        box(cr, 24 + i, wave[i], 1, 2, 0x70E070);
    // 4: archive: a box with a clasp.
    box(cr, 32 + 0, 1, 8, 6, 0xA08060);
    box(cr, 32 + 3, 1, 2, 6, 0x604830);
    box(cr, 32 + 3, 3, 2, 1, 0xE0E0E0);
    // 5: module.
    note(cr, 40, 0x80C0FF);
    // 6: instrument: a key pair.
    box(cr, 48 + 0, 1, 8, 6, 0xF0A040);
    box(cr, 48 + 2, 1, 1, 3, 0x302010);
    box(cr, 48 + 5, 1, 1, 3, 0x302010);
    // 7: SoundFont bank: stacked bars.
    box(cr, 56 + 0, 1, 8, 2, 0xC080F0);
    box(cr, 56 + 0, 4, 8, 2, 0xA060D0);
    box(cr, 56 + 2, 7, 4, 1, 0x8040B0);
}

void findBox(cairo_t* cr, int width, int height)
{
    box(cr, 0, 0, width, height, 0x202830);
    rgb(cr, 0x7F8F9E);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
    cairo_stroke(cr);
    // A magnifier before the label's place, then the entry's field from x = 41.
    cairo_arc(cr, 10, 7, 3.5, 0, 6.2832);
    cairo_stroke(cr);
    cairo_move_to(cr, 12.5, 9.5);
    cairo_line_to(cr, 16, 13);
    cairo_stroke(cr);
    box(cr, 40, 2, width - 42, height - 4, 0x000000);
}

void browseButton(cairo_t* cr, int width, int height)
{
    box(cr, 0, 0, width, height, 0x5A6672);
    box(cr, 1, 1, width - 2, height - 2, 0x8A98A6);
    for (int i = 0; i < 3; ++i)
        box(cr, 5 + i * 4, height - 4, 2, 2, 0x101418);
}

bool write(const std::string& folder, const char* name, int width, int height,
           void (*draw)(cairo_t*, int, int))
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    draw(cr, width, height);
    cairo_destroy(cr);
    const std::string path = folder + "/" + name;
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "make_browser_images: cannot write %s: %s\n", path.c_str(),
                     cairo_status_to_string(status));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_browser_images OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = write(folder, "image_list.png", 64, 8, [](cairo_t* cr, int, int) { icons(cr); }) &&
                    write(folder, "find_box.png", 320, 16, findBox) &&
                    write(folder, "btn_browse.png", 20, 10, browseButton);
    return ok ? 0 : 1;
}
