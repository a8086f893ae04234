#pragma once
// The engine's inside: the parsed score (tags and events as written) and the laid-out score
// (pages holding what is drawn, in millimetres from the page's top-left). Tests read the layout
// to probe pictures where symbols are.
#include "platform/guido/Guido.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GuidoEngine {

// Ranges and chords nest at most this deep.
constexpr int kMaxDepth = 48;

struct Param
{
    std::string name; // empty for a positional value
    bool isString = false;
    std::string text;
    double number = 0;
    std::string unit; // "", "mm", "cm", "hs", "in", "pt"
};

struct Item;

struct Event
{
    char kind = 'n'; // 'n' note, 'r' rest, 'e' empty (invisible)
    int step = 0;    // c d e f g a b = 0..6
    int accidental = 0;
    int octave = 1;
    bool octaveGiven = false;
    long num = 1, den = 4;
    bool durationGiven = false;
    int dots = 0;
};

struct Tag
{
    std::string name;
    int id = 0;
    std::vector<Param> params;
    bool range = false;
    std::vector<Item> inner;
};

struct Item
{
    enum Type
    {
        kEvent,
        kChord,
        kTag
    } type = kEvent;
    Event event;
    std::vector<std::vector<Item>> members; // of a chord
    Tag tag;
};

using Voice = std::vector<Item>;

} // namespace GuidoEngine

struct GuidoAR
{
    std::vector<GuidoEngine::Voice> voices;
};

namespace GuidoEngine {

// What a primitive shows, so that tests can find symbols by meaning.
enum class Role : std::uint8_t
{
    StaffLine,
    Ledger,
    Head,
    Stem,
    Flag,
    Dot,
    Accidental,
    Rest,
    Bar,
    EndBarThin,
    EndBarThick,
    Tie,
    Clef,
    Meter,
    Volta,
    Text,
    Beam,
    Brace,    // joins the staves of a grand staff
    SystemBar // the line at the left of a system of several staves
};

struct Prim
{
    enum Kind : std::uint8_t
    {
        Line,
        Glyph,
        Label,
        Curve,
        Disc,
        Box
    } kind = Line;
    Role role = Role::StaffLine;
    bool ownColour = false;   // drawn in colour; else in the ink shade
    std::uint32_t colour = 0; // 0xRRGGBB
    double x0 = 0, y0 = 0;    // Line/Curve from, Glyph/Box/Label left-top of the ink, Disc centre
    double x1 = 0, y1 = 0;    // Line/Curve to, Glyph/Box/Label right-bottom, Disc radius in x1
    double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0; // Curve control points
    double width = 0;                          // line width
    std::uint32_t glyph = 0;                   // code point of a Glyph
    std::string text;                          // of a Label
    double size = 0;                           // Label font size (mm)
    bool serifText = true;                     // Label in the text font (else in the symbols' digits)
};

struct System
{
    double left = 0, top = 0, right = 0, bottom = 0;
    std::vector<double> staffTops;
};

struct Page
{
    double width = 210, height = 297;
    double lm = 20, tm = 20, rm = 20, bm = 20;
    std::vector<System> systems;
    std::vector<Prim> prims;
    double musicRight = 0, musicBottom = 0; // extents of what is drawn, for fitting
};

// The staff space (distance of two staff lines) in millimetres.
constexpr double kSpace = 2.5;

// The glyphs taken from the music font.
enum Glyph : std::uint32_t
{
    kClefG = 0x1D11E,
    kClefF = 0x1D122,
    kCommonTime = 0x1D134,
    kRestWhole = 0x1D13B,
    kRestHalf = 0x1D13C,
    kRestQuarter = 0x1D13D,
    kRestEighth = 0x1D13E,
    kRest16th = 0x1D13F,
    kRest32nd = 0x1D140,
    kRest64th = 0x1D141,
    kHeadHalf = 0x1D157,
    kHeadBlack = 0x1D158,
    kHeadWhole = 0x1D15D,
    kFlat = 0x266D,
    kNatural = 0x266E,
    kSharp = 0x266F,
    kDoubleSharp = 0x1D12A,
    kDoubleFlat = 0x1D12B
};

// Width over height of a glyph's ink in the music font; 1 before the engine is initialised.
double glyphAspect(std::uint32_t glyph);

// One symbol as the layout wrote it: a note (or chord) or a rest, after events are cut at bar
// lines and into values a single symbol shows. Tests sum bars and read values from these.
struct Written
{
    int page = 0, system = 0; // from 0
    int staff = 0;            // index of the staff from the top
    int voice = 0;
    char kind = 'n';     // 'n' note or chord, 'r' rest
    double t = 0, d = 0; // start and length in whole notes
    double base = 0.25;  // the undotted value the symbol shows
    int dots = 0;
    bool wholeBar = false;    // a rest filling its bar, shown as a whole rest
    bool approximate = false; // a length no written value holds (a tuplet's), shown by its nearest
    int beams = 0;            // flags or beams its value takes
    bool beamed = false;      // joined to a neighbour by beams
    bool tiedOn = false;      // a head ties to the next symbol
    double x = 0;             // left edge of its heads on the page
};

} // namespace GuidoEngine

struct GuidoGR
{
    std::vector<GuidoEngine::Page> pages;
    std::vector<GuidoEngine::Written> written; // in drawing order
};
