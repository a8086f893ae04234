// Draws the editor panels' images from a table: each row names a PNG, its size and the painter
// that draws it. Panels add their rows here.
// Usage: make_panel_images OUTPUT_FOLDER
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The panels' named colours, 0xRRGGBB.
constexpr unsigned kDarkBlue = 0x3F4851;
constexpr unsigned kDarkerBlue = 0x16232A;
constexpr unsigned kMediumBlueGrey = 0x495865;
constexpr unsigned kLighterBlue = 0x7F8F9E;
constexpr unsigned kLightestBlue = 0x99ADBF;
constexpr unsigned kLightGreen = 0x7AA08D;
constexpr unsigned kLightBlue = 0x336699;
constexpr unsigned kWhite = 0xFFFFFF;

void rgb(cairo_t* cr, unsigned colour, double alpha = 1.0)
{
    cairo_set_source_rgba(cr, (colour >> 16 & 255) / 255.0, (colour >> 8 & 255) / 255.0,
                          (colour & 255) / 255.0, alpha);
}

void box(cairo_t* cr, double x, double y, double w, double h, unsigned colour)
{
    rgb(cr, colour);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// A one-pixel outline inside the rectangle.
void frame(cairo_t* cr, double x, double y, double w, double h, unsigned colour)
{
    rgb(cr, colour);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
    cairo_stroke(cr);
}

void roundedPath(cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

// Text centred on (cx, baseline y), bold when asked.
void label(cairo_t* cr, const char* text, double cx, double y, double size, unsigned colour, bool bold)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    rgb(cr, colour);
    cairo_move_to(cr, std::floor(cx - e.width / 2 - e.x_bearing), y);
    cairo_show_text(cr, text);
}

// ---- the sample editor --------------------------------------------------------------------------

// The page behind the controls: the panel colour, the preview's well and the controls' field.
void sampleList(cairo_t* cr, int w, int h)
{
    box(cr, 0, 0, w, h, kDarkBlue);
    box(cr, 9, 29, 427, 207, kDarkerBlue);
    frame(cr, 8, 28, 429, 209, kMediumBlueGrey);
    frame(cr, 4, 236, w - 8, h - 240, kMediumBlueGrey);
}

// Library mode: the file box's field and the strip at x 400..673, y 2..12 that leaves it.
void sampleLibrary(cairo_t* cr, int w, int h)
{
    box(cr, 0, 0, w, h, kDarkBlue);
    box(cr, 0, 0, w, 14, kDarkerBlue);
    label(cr, "Sample Library", 60, 11, 10, kLightestBlue, true);
    cairo_pattern_t* face = cairo_pattern_create_linear(0, 2, 0, 13);
    cairo_pattern_add_color_stop_rgb(face, 0, 0x7F / 255.0, 0x8F / 255.0, 0x9E / 255.0);
    cairo_pattern_add_color_stop_rgb(face, 1, 0x49 / 255.0, 0x58 / 255.0, 0x65 / 255.0);
    roundedPath(cr, 400, 2, 274, 11, 3);
    cairo_set_source(cr, face);
    cairo_fill(cr);
    cairo_pattern_destroy(face);
    label(cr, "Back to the sample editor", 537, 11, 9, kWhite, true);
    frame(cr, 0, 12, 414, 393, kMediumBlueGrey);
}

// The normalise prompt's face; its buttons sit at (13, 20) and (74, 20).
void normalisePrompt(cairo_t* cr, int w, int h)
{
    roundedPath(cr, 0.5, 0.5, w - 1, h - 1, 5);
    rgb(cr, kDarkerBlue);
    cairo_fill_preserve(cr);
    rgb(cr, kLighterBlue);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    label(cr, "Normalise sample?", w / 2.0, 14, 10, kWhite, true);
}

void promptButton(cairo_t* cr, int w, int h, const char* text)
{
    cairo_pattern_t* face = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(face, 0, 0x99 / 255.0, 0xAD / 255.0, 0xBF / 255.0);
    cairo_pattern_add_color_stop_rgb(face, 1, 0x69 / 255.0, 0x83 / 255.0, 0x97 / 255.0);
    roundedPath(cr, 0.5, 0.5, w - 1, h - 1, 4);
    cairo_set_source(cr, face);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(face);
    rgb(cr, kDarkerBlue);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    label(cr, text, w / 2.0, h - 5, 11, kDarkerBlue, true);
}

void yesButton(cairo_t* cr, int w, int h)
{
    promptButton(cr, w, h, "Yes");
}

void noButton(cairo_t* cr, int w, int h)
{
    promptButton(cr, w, h, "No");
}

// A flag on a stem marking a loop point.
void handle(cairo_t* cr, int w, int h, unsigned colour)
{
    box(cr, 0, 0, 1, h, kWhite);
    rgb(cr, colour);
    cairo_move_to(cr, 1, 0);
    cairo_line_to(cr, w, h / 4.0);
    cairo_line_to(cr, 1, h / 2.0);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void loopHandle(cairo_t* cr, int w, int h)
{
    handle(cr, w, h, kLightGreen);
}

void sustainHandle(cairo_t* cr, int w, int h)
{
    handle(cr, w, h, kLightBlue);
}

// The envelope graphs' labels: white bold text, right-aligned, on a clear ground.
void envelopeLabel(cairo_t* cr, int w, int h, const char* text)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 10);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    rgb(cr, kWhite);
    cairo_move_to(cr, w - 1 - e.x_advance, h - 3);
    cairo_show_text(cr, text);
}

void labelPan(cairo_t* cr, int w, int h)
{
    envelopeLabel(cr, w, h, "Pan");
}

void labelDepth(cairo_t* cr, int w, int h)
{
    envelopeLabel(cr, w, h, "Depth");
}

void labelCutoff(cairo_t* cr, int w, int h)
{
    envelopeLabel(cr, w, h, "Cutoff");
}

void labelResonance(cairo_t* cr, int w, int h)
{
    envelopeLabel(cr, w, h, "Resonance");
}

// The envelope graph's zero line: grey dots two pixels apart.
void dottedLine(cairo_t* cr, int w, int)
{
    for (int x = 0; x < w; x += 2)
        box(cr, x, 0, 1, 1, 0x808080);
}

// The sample map's ground: a dark blue face under a lighter title band.
void sampleMap(cairo_t* cr, int w, int h)
{
    box(cr, 0, 0, w, h, kDarkerBlue);
    box(cr, 0, 0, w, 12, kMediumBlueGrey);
    frame(cr, 0, 0, w, h, kDarkBlue);
    label(cr, "SAMPLES", w / 2.0, 9, 8, kLightestBlue, true);
}

// ---- the order list -----------------------------------------------------------------------------

// The page behind the two lists: the order column (numbers at x 7, cells from x 26), its scroll
// bar's well, and the channel list with its name, colour and slider columns.
void orderList(cairo_t* cr, int w, int h)
{
    box(cr, 0, 0, w, h, kDarkBlue);
    box(cr, 0, 0, w, 14, kDarkerBlue);
    label(cr, "Order List", 52, 11, 10, kLightestBlue, true);
    label(cr, "Channels", 420, 11, 10, kLightestBlue, true);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 8);
    rgb(cr, kLighterBlue);
    const struct
    {
        const char* text;
        double x;
    } heads[] = {{"No.", 6},   {"Pattern", 26}, {"Ch", 126},     {"Name", 142},
                 {"Col", 224}, {"Volume", 262}, {"Panning", 350}};
    for (const auto& head : heads) {
        cairo_move_to(cr, head.x, 29);
        cairo_show_text(cr, head.text);
    }
    box(cr, 4, 44, 102, 372, 0x000000);
    frame(cr, 3, 43, 104, 374, kMediumBlueGrey);
    box(cr, 124, 44, 294, 372, 0x000000);
    frame(cr, 123, 43, 296, 374, kMediumBlueGrey);
    box(cr, 420, 44, 254, 372, kDarkerBlue);
    frame(cr, 419, 43, 256, 374, kMediumBlueGrey);
}

// ---- the settings and song-variables pages ------------------------------------------------------

// The settings page: a framed field with its close box in the top right corner (width - 12).
void settings(cairo_t* cr, int w, int h)
{
    box(cr, 0, 0, w, h, kDarkBlue);
    frame(cr, 0, 0, w, h, kLighterBlue);
    box(cr, 1, 1, w - 2, 16, kDarkerBlue);
    label(cr, "Program Settings", 70, 12, 10, kLightestBlue, true);
    frame(cr, w - 12, 3, 10, 10, kLighterBlue);
    rgb(cr, kWhite);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, w - 10, 5);
    cairo_line_to(cr, w - 4, 11);
    cairo_move_to(cr, w - 4, 5);
    cairo_line_to(cr, w - 10, 11);
    cairo_stroke(cr);
}

// The band behind each group title of the settings page.
void settingsSeparator(cairo_t* cr, int w, int h)
{
    cairo_pattern_t* band = cairo_pattern_create_linear(0, 0, w, 0);
    cairo_pattern_add_color_stop_rgb(band, 0, 0x99 / 255.0, 0xAD / 255.0, 0xBF / 255.0);
    cairo_pattern_add_color_stop_rgb(band, 1, 0x3F / 255.0, 0x48 / 255.0, 0x51 / 255.0);
    // Only the upper half: the lower one lies over the group's first control.
    cairo_rectangle(cr, 0, 1, w, h / 2 - 1);
    cairo_set_source(cr, band);
    cairo_fill(cr);
    cairo_pattern_destroy(band);
}

// The song-variables page: captions beside the rows-per-quarter, speed, tempo and timing rows.
void songVariables(cairo_t* cr, int w, int h)
{
    box(cr, 0, 0, w, h, kDarkBlue);
    box(cr, 0, 0, w, 16, kDarkerBlue);
    label(cr, "Song Variables", 60, 12, 10, kLightestBlue, true);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 8);
    rgb(cr, kLightestBlue);
    const struct
    {
        const char* text;
        double y;
    } rows[] = {{"Current", 59}, {"Rows/Quarter", 73}, {"Speed", 88}};
    for (const auto& row : rows) {
        cairo_move_to(cr, 12, row.y);
        cairo_show_text(cr, row.text);
    }
}

// Drawn over the tempo and timing rows at x 30: their captions left of the controls.
void songVariablesHost(cairo_t* cr, int w, int h)
{
    box(cr, 0, 0, w, h, kDarkBlue);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 8);
    rgb(cr, kLightestBlue);
    cairo_move_to(cr, 0, 9);
    cairo_show_text(cr, "Tempo");
    cairo_move_to(cr, 0, 24);
    cairo_show_text(cr, "Timing");
}

void pageButton(cairo_t* cr, int w, int h, const char* text)
{
    roundedPath(cr, 0.5, 0.5, w - 1, h - 1, 3);
    rgb(cr, 0xA0A0A0);
    cairo_fill_preserve(cr);
    rgb(cr, 0x606060);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    label(cr, text, w / 2.0, h - (h - 8) / 2.0 - 1, 8, 0x202020, true);
}

void applyButton(cairo_t* cr, int w, int h)
{
    pageButton(cr, w, h, "Apply");
}

void programSettingsButton(cairo_t* cr, int w, int h)
{
    pageButton(cr, w, h, "Program Settings");
}

void savePreferencesButton(cairo_t* cr, int w, int h)
{
    pageButton(cr, w, h, "Save Preferences");
}

// ---- the key-map editor's velocity map ---------------------------------------------------------

constexpr unsigned kLightRed = 0x9E6262;

// The map's velocity scale: a ramp from soft to loud with a tick every 16 velocities.
void velocityMap(cairo_t* cr, int w, int h)
{
    cairo_pattern_t* ramp = cairo_pattern_create_linear(0, 0, w, 0);
    cairo_pattern_add_color_stop_rgb(ramp, 0, 0.12, 0.12, 0.12);
    cairo_pattern_add_color_stop_rgb(ramp, 1, (kLightRed >> 16) / 255.0, (kLightRed >> 8 & 255) / 255.0,
                                     (kLightRed & 255) / 255.0);
    cairo_set_source(cr, ramp);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    cairo_pattern_destroy(ramp);
    for (int v = 0; v <= 64; v += 16)
        box(cr, std::floor(v * (w - 1) / 64.0), h / 2.0, 1, h / 2.0, kWhite);
}

// A key with velocity layers: three bars of rising height.
void velocityMapIcon(cairo_t* cr, int w, int h)
{
    for (int i = 0; i < 3; ++i) {
        const double bar = (i + 1) * (h - 2) / 3.0;
        box(cr, 1 + i * (w - 2) / 3.0, h - 1 - bar, (w - 2) / 3.0 - 1, bar, i == 2 ? kLightRed : kWhite);
    }
}

// Left and right arrows for moving in and out of the map.
void velocityMapArrows(cairo_t* cr, int w, int h)
{
    rgb(cr, kWhite);
    cairo_move_to(cr, 0, h / 2.0);
    cairo_line_to(cr, w / 2.0 - 1, 0);
    cairo_line_to(cr, w / 2.0 - 1, h);
    cairo_close_path(cr);
    cairo_move_to(cr, w, h / 2.0);
    cairo_line_to(cr, w / 2.0 + 1, 0);
    cairo_line_to(cr, w / 2.0 + 1, h);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// ---- the instrument and sample name list ---------------------------------------------------------

// The list's field behind the rows.
void nameList(cairo_t* cr, int w, int h)
{
    box(cr, 0, 0, w, h, 0x141820);
    frame(cr, 0, 0, w, h, 0x2A3038);
}

// Tree art strips: 0 an instrument's bullet, 8..23 the line down from the row above into a
// sample's branch (16..23 alone for the first sample), 32 a MIDI row's branch.
void nameListTree(cairo_t* cr, int w, int h)
{
    (void)h;
    box(cr, 2, 1, 6, 6, 0x9E6262);
    box(cr, 4, 8, 1, 12, 0x7F8F9E);
    box(cr, 4, 16, 1, 4, 0x7F8F9E);
    box(cr, 4, 19, w - 4, 1, 0x7F8F9E);
    box(cr, 4, 32, 1, 4, 0xFF7F7F);
    box(cr, 4, 35, w - 4, 1, 0xFF7F7F);
}

// Play markers, one 8-pixel strip per row kind and state: instrument cursor, current, other;
// sample cursor, current, other; MIDI current, other.
void nameListPlay(cairo_t* cr, int w, int h)
{
    (void)h;
    const unsigned colours[8] = {0xFFFFFF, 0x9E6262, 0x3A3A3A, 0xFFFFFF,
                                 0x7F8F9E, 0x30363D, 0xFF7F7F, 0x3D2626};
    for (int i = 0; i < 8; ++i) {
        rgb(cr, colours[i]);
        cairo_move_to(cr, 1, 8 * i + 1);
        cairo_line_to(cr, w - 1, 8 * i + 4);
        cairo_line_to(cr, 1, 8 * i + 7);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
}

// 64 frames of 5 x 9: frame k lights the bottom (k + 1) * 9 / 64 pixels, at least one.
void activityFrames(cairo_t* cr, int h, unsigned dark, unsigned lit)
{
    for (int k = 0; k < 64; ++k) {
        const int high = std::max((k + 1) * h / 64, 1);
        box(cr, 5 * k, 0, 4, h, dark);
        box(cr, 5 * k, h - high, 4, high, lit);
    }
}

void instrumentBit(cairo_t* cr, int w, int h)
{
    (void)w;
    activityFrames(cr, h, 0x4F3131, 0xFF7F7F);
}

void sampleBit(cairo_t* cr, int w, int h)
{
    (void)w;
    activityFrames(cr, h, 0x3F4851, 0x7F8F9E);
}

// ---- the information page -----------------------------------------------------------------------

// The column titles over the 48 channel rows, whose first starts at y 32.
void infoHeads(cairo_t* cr, const char* const* heads, const double* xs, int count)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 8);
    rgb(cr, kLighterBlue);
    for (int i = 0; i < count; ++i) {
        cairo_move_to(cr, xs[i], 27);
        cairo_show_text(cr, heads[i]);
    }
}

void infoGround(cairo_t* cr, int w, int h)
{
    box(cr, 0, 0, w, h, kDarkBlue);
    box(cr, 0, 0, w, 14, kDarkerBlue);
    label(cr, "Information", 50, 11, 10, kLightestBlue, true);
    box(cr, 4, 30, w - 8, 388, kDarkerBlue);
    frame(cr, 3, 29, w - 6, 390, kMediumBlueGrey);
}

// The channel view: number, meter, instrument, sample, name, note, volume and panning.
void infoPage(cairo_t* cr, int w, int h)
{
    infoGround(cr, w, h);
    const char* const heads[] = {"Ch", "Level", "Ins", "Smp", "Name", "Note", "Volume", "Panning"};
    const double xs[] = {8, 28, 133, 154, 178, 380, 410, 505};
    infoHeads(cr, heads, xs, 8);
    box(cr, 28, 31, 100, 376, 0x000000);
}

// The keyboard view: the instrument's name and a strip of ten octaves of 55 pixels from x 136 in
// every row, the keys where the page marks its notes.
void infoPagePitch(cairo_t* cr, int w, int h)
{
    infoGround(cr, w, h);
    const char* const heads[] = {"Ch", "Instrument"};
    const double xs[] = {8, 28};
    infoHeads(cr, heads, xs, 2);
    const int start[12] = {0, 5, 9, 14, 18, 23, 28, 32, 37, 41, 46, 50};
    const int width[12] = {4, 3, 4, 3, 4, 4, 3, 4, 3, 4, 3, 4};
    const bool black[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 8);
    for (int o = 0; o < 10 && 136 + 55 * o < w; ++o) {
        char octave[12];
        std::snprintf(octave, sizeof octave, "%d", o);
        rgb(cr, kLighterBlue);
        cairo_move_to(cr, 136 + 55 * o, 27);
        cairo_show_text(cr, octave);
        for (int row = 0; row < 48; ++row)
            for (int n = 0; n < 12; ++n)
                box(cr, 136 + 55 * o + start[n], 32 + 8 * row, width[n], 7, black[n] ? 0x202830 : 0xA8B4C0);
    }
}

// The level meter's lit bar: green rising through yellow to red at full scale, in segments.
void vuMeter(cairo_t* cr, int w, int h)
{
    cairo_pattern_t* ramp = cairo_pattern_create_linear(0, 0, w, 0);
    cairo_pattern_add_color_stop_rgb(ramp, 0, 0.0, 0.55, 0.2);
    cairo_pattern_add_color_stop_rgb(ramp, 0.7, 0.85, 0.85, 0.1);
    cairo_pattern_add_color_stop_rgb(ramp, 1, 0.95, 0.15, 0.1);
    cairo_set_source(cr, ramp);
    cairo_rectangle(cr, 0, 0, w, h - 1);
    cairo_fill(cr);
    cairo_pattern_destroy(ramp);
    for (int x = 3; x < w; x += 4)
        box(cr, x, 0, 1, h, 0x000000);
    box(cr, 0, h - 1, w, 1, 0x000000);
}

// ---- the instrument editor ------------------------------------------------------------------------

// The page behind the name list and the tabs: the caption bar's grey over the pages' dark red.
void instrumentList(cairo_t* cr, int w, int h)
{
    box(cr, 0, 0, w, h, 0x432A2A);
    box(cr, 0, 0, w, 33, 0x3C3F43);
    box(cr, 0, 33, 387, h - 33, 0x141820);
}

// The key map's badge: three white keys with two black ones between them.
void keyMapButton(cairo_t* cr, int w, int h)
{
    box(cr, 0, 0, w, h, 0x4F3131);
    const double key = (w - 2) / 3.0;
    for (int i = 0; i < 3; ++i)
        box(cr, 1 + i * key, 1, key - 1, h - 2, kWhite);
    for (int i = 1; i < 3; ++i)
        box(cr, 1 + i * key - key / 4, 1, key / 2, (h - 2) * 0.6, 0x202020);
}

struct PanelImage
{
    const char* name;
    int width;
    int height;
    void (*paint)(cairo_t*, int, int);
};

const PanelImage kImages[] = {
    {"samplelist.png", 700, 480, sampleList},
    {"samplelibrary.png", 700, 480, sampleLibrary},
    {"normaliseprompt.png", 140, 46, normalisePrompt},
    {"btn_yes.png", 53, 18, yesButton},
    {"btn_no.png", 53, 18, noButton},
    {"loop_handle.png", 9, 14, loopHandle},
    {"sustain_handle.png", 9, 14, sustainHandle},
    {"label_pan.png", 40, 12, labelPan},
    {"label_depth.png", 40, 12, labelDepth},
    {"label_cutoff.png", 50, 12, labelCutoff},
    {"label_resonance.png", 70, 12, labelResonance},
    {"dottedline.png", 512, 1, dottedLine},
    {"samplemap.png", 240, 140, sampleMap},
    {"orderlist.png", 700, 420, orderList},
    {"settings.png", 590, 150, settings},
    {"settings_separator.png", 560, 22, settingsSeparator},
    {"songvariables.png", 660, 240, songVariables},
    {"songvariables_host.png", 237, 26, songVariablesHost},
    {"btn_apply.png", 48, 12, applyButton},
    {"btn_program_settings.png", 84, 18, programSettingsButton},
    {"btn_savepreferences.png", 84, 18, savePreferencesButton},
    {"velocity_map.png", 275, 16, velocityMap},
    {"velocity_map_icon.png", 16, 16, velocityMapIcon},
    {"velocity_map_arrows.png", 16, 8, velocityMapArrows},
    {"namelist.png", 320, 420, nameList},
    {"namelist_tree.png", 16, 40, nameListTree},
    {"instrumentlist_play.png", 7, 64, nameListPlay},
    {"instrument_bit.png", 320, 9, instrumentBit},
    {"sample_bit.png", 320, 9, sampleBit},
    {"infopage.png", 700, 420, infoPage},
    {"infopage_pitch.png", 700, 420, infoPagePitch},
    {"vumeter.png", 100, 8, vuMeter},
    {"instrumentlist.png", 1024, 700, instrumentList},
    {"btn_keymap.png", 16, 12, keyMapButton},
};

bool write(const PanelImage& image, const std::string& folder)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    cairo_t* cr = cairo_create(surface);
    image.paint(cr, image.width, image.height);
    cairo_destroy(cr);
    const std::string path = folder + "/" + image.name;
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok) std::fprintf(stderr, "make_panel_images: cannot write %s\n", path.c_str());
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_panel_images OUTPUT_FOLDER\n");
        return 2;
    }
    bool ok = true;
    for (const PanelImage& image : kImages)
        ok = write(image, argv[1]) && ok;
    return ok ? 0 : 1;
}
