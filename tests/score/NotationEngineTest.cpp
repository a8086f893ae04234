// The notation engine: the GMN the score formats write parses, malformed text is refused, and
// pictures of real scores have their symbols where a musician expects them. Pictures are written
// to the output folder and probed at positions the layout reports.
#include "base/MemoryFile.h"
#include "import/ITImport.h"
#include "model/PelornModule.h"
#include "platform/guido/GuidoScore.h"
#include "score/Formats.h"
#include "tests/score/ScoreSong.h"
#include "tests/support/Drawing.h"

#include "base/Palette.h"
#include "model/PelornSelection.h"
#include "ui/View.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using GuidoEngine::Prim;
using GuidoEngine::Role;

// A pixel of an off-screen surface (its word holds red in bits 16..23).
struct Rgb
{
    // Green sits in bits 8..15 and blue in bits 0..7. Bits above 23 are masked away, so two words
    // that differ only there compare as the same colour: 0xFF0000 gives r 255, g 0, b 0 whatever
    // the top byte holds.
    explicit Rgb(Qx::ColourRGB c)
        : r(int(c.value >> 16) & 0xFF), g(int(c.value >> 8) & 0xFF), b(int(c.value) & 0xFF)
    {
    }
    int r, g, b;
};

// Everything one engine pass made: the picture, the layout and the page-to-pixel scale.
struct Rendered
{
    std::unique_ptr<Qx::VSTDrawContext> ctx;
    // Owned: the destructor hands it to GuidoFreeGR. It stays null when the text did not parse, so
    // page() and whatever calls it may be used only after code has been checked.
    GRHandler gr = nullptr;
    // Pixels per page millimetre, set by render() after the page has its final size.
    double scale = 1;
    // The first failure of parsing, layout or drawing, in that order. The later steps do not
    // overwrite an earlier error.
    GuidoErrCode code = guidoNoErr;

    Rendered() = default;
    // The handle is a plain pointer, so moving would leave two owners. Clearing the source makes
    // its destructor free nothing of ours. Callers may keep pointers from all() across a move,
    // because the layout itself stays where it is.
    Rendered(Rendered&& o) noexcept : ctx(std::move(o.ctx)), gr(o.gr), scale(o.scale), code(o.code)
    {
        o.gr = nullptr;
    }
    ~Rendered() { GuidoFreeGR(gr); }

    // The first page only. at() throws when a layout has no page at all, which ends the test
    // instead of reading past the vector.
    const GuidoEngine::Page& page() const { return gr->pages.at(0); }
    std::vector<const Prim*> all(Role role) const
    {
        // The pointers lead into the page's own vector, so they live as long as this Rendered does
        // and keep the order in which the layout added the symbols.
        std::vector<const Prim*> out;
        for (const Prim& p : page().prims)
            if (p.role == role) out.push_back(&p);
        return out;
    }
    // A pixel of the picture at a page position in millimetres.
    Rgb at(double x, double y) const { return Rgb(ctx->getPixel(int(x * scale), int(y * scale))); }
    // Pixels of a page box (inset by a quarter of its size) that are more red than anything else.
    int redPixels(double x0, double y0, double x1, double y1) const
    {
        int n = 0;
        // Half of the box in each direction is scanned: a box 4 mm wide gives ix = 1 and the
        // columns from 1 to 3 mm. The inset keeps neighbouring symbols and the antialiased rim out
        // of the count.
        const double ix = (x1 - x0) / 4, iy = (y1 - y0) / 4;
        for (int y = int((y0 + iy) * scale); y <= int((y1 - iy) * scale); ++y)
            for (int x = int((x0 + ix) * scale); x <= int((x1 - ix) * scale); ++x) {
                const Rgb c(ctx->getPixel(x, y));
                // The comparison adds 0 or 1. Pure red counts, grey 0x808080 fails at r > 180, and
                // red half blended into white (about 255, 128, 128) fails on green and blue, so
                // only solidly red pixels are counted.
                n += c.r > 180 && c.g < 90 && c.b < 90;
            }
        return n;
    }
};

bool dark(Rgb c)
{
    // Every channel has to be below the middle, so neither pure red (r = 255) nor grey 0x808080
    // (128 exactly) is dark. Black ink that covers more than about half of a white pixel is.
    return c.r < 128 && c.g < 128 && c.b < 128;
}

// Parses, lays out, fits the page and draws into a fresh white picture, as the score view does.
Rendered render(const std::string& text, int width, int height, const std::string& name, bool fit = true,
                Qx::ColourRGB fill = Qx::COLOUR_WHITE)
{
    Rendered r;
    r.ctx = std::make_unique<Qx::VSTDrawContext>();
    r.ctx->create(width, height, fill);
    // The device draws through the cairo context of this picture, so the picture has to be created
    // before it.
    VGDevice device(static_cast<cairo_t*>(r.ctx->getSystemContext()));
    GuidoInitDesc init{&device, nullptr, "guido2", "Times"};
    // The engine is shared by the tests of the process. Whichever comes first initialises it, and
    // the later ones find it ready and only change its device.
    if (!GuidoIsInitialized()) {
        EXPECT_EQ(GuidoInit(&init), guidoNoErr);
    }
    // Needed even right after the check above: an engine that was already initialised still has
    // the device of an earlier picture.
    GuidoSetGraphicDevice(&device);
    ARHandler ar = nullptr;
    r.code = GuidoParseString(text.c_str(), &ar);
    GuidoLayoutSettings settings;
    GuidoGetDefaultLayoutSettings(&settings);
    // Layout runs only on a parsed text, so a parse error is what the caller sees in code.
    if (r.code == guidoNoErr) r.code = GuidoAR2GR(ar, &settings, &r.gr);
    // The parsed score is released on both paths, and before drawing: from here on only the layout
    // handle is used.
    GuidoFreeAR(ar);
    if (r.code != guidoNoErr) return r;
    // Has to come before drawing and before the scale is taken, since both depend on the page size
    // that this changes.
    if (fit) GuidoResizePageToMusic(r.gr);
    GuidoOnDrawDesc desc{r.gr, &device, 1, {true, 0, 0, 0, 0}, 0, 0, 0, width, height, 0};
    r.code = GuidoOnDraw(&desc);
    // The page keeps its proportions, so the tighter direction decides. A page of 300 by 100 mm in
    // 1200 by 520 pixels gives min(4, 5.2) = 4 pixels per millimetre. Probes through at() hit
    // their symbols only while this is the same scale the engine draws with.
    r.scale = std::min(width / r.page().width, height / r.page().height);
    EXPECT_TRUE(QxTest::writePng(*r.ctx, "NotationEngine." + name));
    return r;
}

// Texts of the three formats over one small song: notes, a chord, a tie across a bar, a
// pickup, an annotation.
std::vector<std::string> formatTexts()
{
    // Channel 0 has notes at rows 0, 4 and 14. The last is held past row 16, where a 4/4 bar of
    // sixteenth rows ends, which is what brings out the tie across the bar.
    QxTest::ScoreSong s;
    s.note(0, 0, 60);
    s.note(0, 4, 64);
    s.note(0, 14, 67);
    s.note(1, 0, 36);
    s.note(1, 2, 43);
    s.note(2, 0, 61, 2);
    s.note(2, 8, 63, 2);
    Qx::Annotation a;
    a.start.channel = 1;
    a.end.channel = 1;
    a.end.row = 7;
    // The quotes inside the text matter: copied unescaped into a tag's quoted string they would
    // end it early, and the parser would refuse the score.
    a.text = "Verse \"1\"";
    s.pattern().annotations.add(a);
    Qx::Score::Full full;
    Qx::Score::Interactive interactive;
    Qx::Score::Piano piano;
    Qx::Score::Part part = QxTest::partOf(0, 63);
    piano.part = &part;
    piano.cursor = 4;
    interactive.cursor = 2;
    std::vector<std::string> out;
    // The element type is spelled out because pointers to three different classes give a plain
    // braced list no common type to deduce.
    for (Qx::Score::Format* f : std::initializer_list<Qx::Score::Format*>{&full, &interactive, &piano}) {
        // Three selections per format: 32 rows, 64 rows, and channels 5 to 7 over four rows, where
        // the song has no notes. With the pickup text added below, the result holds 3 * 3 + 1 = 10
        // texts.
        out.push_back(QxTest::convert(*f, s.select(0, 0, 3, 31), {600, 200}));
        out.push_back(QxTest::convert(*f, s.select(0, 0, 3, 63), {600, 200}));
        out.push_back(QxTest::convert(*f, s.select(5, 0, 7, 3), {300, 100}));
    }
    // The pattern is shared by the conversions, so the pickup is set after the loop and affects
    // the last text alone.
    s.pattern().anacrusis = 4;
    out.push_back(QxTest::convert(interactive, s.select(0, 0, 3, 15), {300, 100}));
    return out;
}

TEST(NotationEngine, ParsesEveryConstructTheFormatsWrite)
{
    // Each text stands for one part of the grammar, among them an empty score, a voice without
    // outer braces, an empty chord, lengths written as *1/4, as /8 and with dots, tags with and
    // without a range, units and blanks in parameters, an escaped quote, and both comment forms.
    const char* const kTexts[] = {
        "{}",
        "[ c d e f ]",
        "{[ c1*1/4 d#1*1/8 e&-1*3/16 _*1/2 empty*1/96 ]}",
        "{[ c/8 d. e.. _ * 1/1 ]}",
        "{[ { c1*1/4, e1*1/4, g1*1/4 } { _*1/16 } { } ]}",
        "{[\\staff<1> \\instr \\clef<\"treble\"> \\meter<\"4/4\"> c ],\n[\\staff<2> \\clef<\"bass\"> c0 ]}",
        "{[\\instr<\"01\",dx=-1cm,dy=-0.5cm> \\clef<\"treble+8\"> c2 \\clef<\"bass-8\"> c-2 "
        "\\clef<\"treble+15\"> c4 ]}",
        "{[\\meter<\"C\"> c \\meter<\"6/8\"> c ]}",
        "{[\\pageFormat<w=300mm,h=100mm,lm=0mm,tm=5mm,rm=10mm,bm=5mm> \\systemFormat<dx=0.5cm> ]}",
        "{[\\pageFormat<w=300mm, h=100mm,lm=5mm,tm=10mm,rm=15mm,bm=10mm> \\systemFormat<dx=1cm> ]}",
        "{[\\tie(c*1/8 c*1/8 ) \\tieBegin c \\tieEnd { \\tieBegin c*1/4 , e } ]}",
        "{[\\noteFormat<color=\"0xff0000\"> c \\noteFormat<color=\"red\"> \\restFormat<color=\"0x739bb6\"> _ "
        "]}",
        "{[\\noteFormat<color = \"0x000000\">( \\beamsOff \\fingering<\"07\", dx=-2, dy=+8>( { _*1/16 } ) ) "
        "]}",
        "{[ empty*1/4 \\space c \\endBar \\newSystem d ]}",
        "{[\\volta<\"A \\\"x\\\"\",format=\"|-\">( empty*1/8 ) ]}",
        "{[ \\staff<1> c ] , [ \\staff<1> e ]}",
        "% a comment\n{[ c (* another *) d ]}",
    };
    for (const char* text : kTexts) {
        ARHandler ar = nullptr;
        EXPECT_EQ(GuidoParseString(text, &ar), guidoNoErr) << text;
        EXPECT_NE(ar, nullptr) << text;
        GuidoFreeAR(ar);
    }
    for (const std::string& text : formatTexts()) {
        ARHandler ar = nullptr;
        int line = 0, column = 0;
        // Starts as an empty string so that the failure message below can always stream it.
        const char* message = "";
        const GuidoErrCode code = GuidoParseString(text.c_str(), &ar);
        // Asked straight after the parse and before anything else is parsed, as the position and
        // message belong to the latest parse.
        GuidoParserGetErrorCode(&line, &column, &message);
        EXPECT_EQ(code, guidoNoErr) << message << " at " << line << ":" << column << " in\n" << text;
        GuidoFreeAR(ar);
    }
}

TEST(NotationEngine, RefusesMalformedText)
{
    const struct
    {
        // Positions count from 1. In "{[ c \crescendo d ]}" the unknown tag's backslash is the
        // sixth character, and in "{[ c ],\n[ x ]}" the x is the third character of the second
        // line, so the count starts again after a line break.
        const char* text;
        int line, column; // of the error, 0 = not checked
    } kCases[] = {
        {"", 1, 1},
        {"{[ c \\crescendo d ]}", 1, 6},
        {"{[ c d ]", 0, 0},
        {"{[ c d }", 0, 0},
        {"{[ c ]]}", 0, 0},
        {"{[ c*0/0 ]}", 0, 0},
        {"{[ c*1/0 ]}", 0, 0},
        {"{[ c*x ]}", 0, 0},
        {"{[ c*99999999999/4 ]}", 0, 0},
        {"{[ \\instr<\"01 ]}", 0, 0},
        {"{[ \\clef<\"alto2\"> ]}", 0, 0},
        {"{[ \\meter<\"4/3\"> ]}", 0, 0},
        {"{[ \\noteFormat<color=\"0xff00\"> c ]}", 0, 0},
        {"{[ \\noteFormat<colour=\"red\"> c ]}", 0, 0},
        {"{[ \\pageFormat<w=10furlongs> ]}", 0, 0},
        {"{[ \\tie c d ]}", 0, 0},
        {"{[ \\endBar( c ) ]}", 0, 0},
        {"{[ c ],\n[ x ]}", 2, 3},
        {"{[ { c, e ]}", 0, 0},
        {"{[ c (* open ]}", 0, 0},
    };
    for (const auto& c : kCases) {
        // A handle that is not null on entry: the check for null below then proves that the parser
        // cleared it, not merely that it left it alone.
        ARHandler ar = reinterpret_cast<ARHandler>(1);
        EXPECT_NE(GuidoParseString(c.text, &ar), guidoNoErr) << c.text;
        EXPECT_EQ(ar, nullptr) << c.text;
        if (c.line) {
            int line = 0, column = 0;
            GuidoParserGetErrorCode(&line, &column, nullptr);
            EXPECT_EQ(line, c.line) << c.text;
            EXPECT_EQ(column, c.column) << c.text;
        }
    }
    // nesting beyond the limit is refused, not followed down the stack
    std::string deep = "{[";
    for (int i = 0; i < 10000; ++i)
        deep += "\\tie(";
    ARHandler ar = nullptr;
    // The loop above accepts any error; here it has to be the parse error itself.
    EXPECT_EQ(GuidoParseString(deep.c_str(), &ar), guidoErrParse);
    EXPECT_EQ(ar, nullptr);
}

} // namespace

namespace {

// These pictures are there to be looked at: the results are dropped, and what is checked is what
// render() expects on its own. The probing tests follow further down.
TEST(NotationEngine, DrawsRealScores)
{
    // A note without a length or octave takes those of the one before. The text fills five 4/4
    // bars: eight quarters, eight eighths, a half with rests of 1/4, 1/8, 1/16 and 1/16, and a
    // whole rest.
    const std::string scale =
        "{[\\staff<1> \\clef<\"treble\"> \\meter<\"4/4\"> c1*1/4 d e f g a b c2 d*1/8 e f g a b c3 d "
        "c2*1/2 _*1/4 _*1/8 _*1/16 _*1/16 _*1/1 \\endBar ]}";
    render(scale, 1800, 400, "scale");
    // The half-note chord starts on the third beat of a 3/4 bar (1/4 + 1/4 = 1/2) and lasts until
    // 1, so it has to be split at 3/4 and tied with its accidentals.
    const std::string chords =
        "{[\\clef<\"treble\"> \\meter<\"3/4\"> { c1*1/4, e1, g1 } { d#1*1/4, f#1, a#1 } "
        "{ e&1*1/2, g1, b&1 } { c1*1/8, d1, e1 } { f#2*1/8, g2 } c#1*1/4 c1 d#2 \\endBar ]}";
    render(chords, 700, 200, "chords");
    // The first sequence carries only the page and system format. It names staff 1 like the melody
    // after it, so it brings no staff of its own.
    const std::string piano =
        "{ [ \\staff<1> \\pageFormat<w=300mm,h=100mm,lm=0mm,tm=5mm,rm=10mm,bm=5mm> "
        "\\systemFormat<dx=0.5cm>],\n"
        "[\\staff<1> \\clef<\"treble\"> \\meter<\"4/4\"> \\tie(c2*1/8 c2*1/8 ) e2*1/4 g2*1/2 \\tie(b1*1/4 "
        "b1*1/4 ) "
        "\\tieBegin a1*1/2 \\tieEnd \\noteFormat<color=\"red\"> g1*1/4 \\noteFormat<color=\"0x808080\"> f1 "
        "],\n"
        "[\\staff<2> \\clef<\"bass\"> \\meter<\"4/4\"> c0*1/2 g-1*1/2 a-1*1/4 e-1 f-1 g-1 \\endBar ]}";
    render(piano, 1200, 520, "piano");
    const std::string volta = "{[\\staff<1> \\instr \\pageFormat<w=300mm, "
                              "h=100mm,lm=5mm,tm=10mm,rm=15mm,bm=10mm> \\systemFormat<dx=1cm> ],\n"
                              "[\\staff<1> \\instr<\"01\",dx=-1cm,dy=-0.5cm> \\clef<\"treble\"> "
                              "\\meter<\"4/4\"> c2*1/4 d2 e2 f2 g2 a2 b2 c3 ],\n"
                              "[\\staff<2> \\instr \\meter<\"4/4\"> \\volta<\"1.\",format=\"|-\">( empty*1/1 "
                              ") \\volta<\"2.\",format=\"|-|\">( "
                              "empty*1/2 ) ],\n"
                              "[\\staff<2> \\instr<\"03\",dx=-1cm,dy=-0.5cm> \\clef<\"bass\"> "
                              "\\meter<\"4/4\"> c0*1/2 e0 g0*1/4 _ c0*1/2 "
                              "\\endBar ]}";
    render(volta, 600, 260, "volta");
    const std::string clefs =
        "{[\\clef<\"treble+8\"> \\meter<\"C\"> c3*1/4 d3 e3 f3 ],\n"
        "[\\clef<\"bass-8\"> \\meter<\"C\"> c-2*1/2 \\fingering<\"07\", dx=-2, dy=+8>( { _*1/4 } ) "
        "\\clef<\"treble+15\"> c4*1/4 ]}";
    render(clefs, 500, 260, "clefs");
    // Triplet lengths add up to plain ones: three of 1/12 make 1/4, three of 1/24 make 1/8, and
    // with the 1/8 after them the first 2/4 bar is full. The second bar is a quarter and one more
    // triplet of twelfths.
    render("{[\\clef<\"treble\"> \\meter<\"2/4\"> c2*1/12 d2 e2 f2*1/24 g2 a2 b2*1/8 c3*1/4 a1*1/12 b1 c2 ]}",
           700, 200, "triplets");
}

} // namespace

namespace {

// The heads of a page from left to right.
std::vector<const Prim*> headsByX(const Rendered& r)
{
    auto heads = r.all(Role::Head);
    // The sort is stable, so heads at the same x, as in a chord, keep the layout's order. The
    // result points into r, which has to outlive it.
    std::stable_sort(heads.begin(), heads.end(), [](const Prim* a, const Prim* b) { return a->x0 < b->x0; });
    return heads;
}

TEST(NotationEngine, ColoursOnlyTheFormattedNote)
{
    // Covers both forms of the tag: without a range the colour lasts until the next tag, with a
    // range it ends at the closing bracket. So a1 is red, and b1 after it is not.
    const Rendered r =
        render("{[\\clef<\"treble\"> \\meter<\"4/4\"> c2*1/4 \\noteFormat<color=\"0xff0000\"> e2 "
               "\\noteFormat<color=\"0x808080\"> g2 \\noteFormat<color=\"red\">( a1 ) b1 ]}",
               800, 200, "colours");
    ASSERT_EQ(r.code, guidoNoErr);
    const auto heads = headsByX(r);
    // Fatal, because the loop below indexes five heads.
    ASSERT_EQ(heads.size(), 5u);
    const bool red[] = {false, true, false, true, false};
    for (int i = 0; i < 5; ++i) {
        const Prim& h = *heads[i];
        // Red heads need more than four red pixels, so that a stray one does not pass; the others
        // may not have a single one. The grey head counts as not red.
        if (red[i])
            EXPECT_GT(r.redPixels(h.x0, h.y0, h.x1, h.y1), 4) << "head " << i;
        else
            EXPECT_EQ(r.redPixels(h.x0, h.y0, h.x1, h.y1), 0) << "head " << i;
    }
}

TEST(NotationEngine, DrawsWhiteInkOnABlackPage)
{
    // These colours are globals of the engine, so the values found here are kept and put back for
    // the tests that follow.
    const unsigned char background = Guido::Background, foreground = Guido::Foreground;
    Guido::Background = 0;
    Guido::Foreground = 255;
    const Rendered r = render("{[\\clef<\"bass\"> \\meter<\"4/4\"> c0*1/4 e0 g0 c1 ]}", 600, 200,
                              "white-on-black", true, Qx::COLOUR_BLACK);
    // Restored before the first ASSERT, which would leave the function at once and let the
    // inverted colours leak into later pictures.
    Guido::Background = background;
    Guido::Foreground = foreground;
    ASSERT_EQ(r.code, guidoNoErr);
    const auto lines = r.all(Role::StaffLine);
    ASSERT_FALSE(lines.empty());
    const Prim& l = *lines[0];
    Rgb ink = r.at((l.x0 + l.x1) / 2, l.y0);
    for (double dy : {-0.2, 0.2}) // the brightest of the line's antialiased pixels
        if (const Rgb c = r.at((l.x0 + l.x1) / 2, l.y0 + dy); c.r > ink.r) ink = c;
    EXPECT_GT(ink.r, 128);
    // Equal red and blue mean the ink is a neutral grey or white, without a colour tint.
    EXPECT_EQ(ink.r, ink.b);
    // Half a space off a staff line there is no ink, so the black fill has to show through.
    EXPECT_TRUE(dark(r.at((l.x0 + l.x1) / 2, l.y0 - GuidoEngine::kSpace / 2)));
    const Prim& h = *r.all(Role::Head)[0];
    EXPECT_GT(r.at((h.x0 + h.x1) / 2, (h.y0 + h.y1) / 2).g, 200);
}

TEST(NotationEngine, StacksStavesWithAlignedBarLines)
{
    QxTest::ScoreSong s;
    // Channel 0 moves between pitches 60 and 70 and channel 1 between 36 and 42, far enough apart
    // to need a treble and a bass staff.
    for (int row = 0; row < 32; row += 2)
        s.note(0, row, 60 + row % 12);
    for (int row = 0; row < 32; row += 4)
        s.note(1, row, 36 + row % 7);
    s.note(1, 6, 40);
    Qx::Score::Piano piano;
    Qx::Score::Part part = QxTest::partOf(0, 63);
    piano.part = &part;
    const Rendered r =
        render(QxTest::convert(piano, s.select(0, 0, 1, 31), {400, 150}), 800, 300, "two-staves");
    ASSERT_EQ(r.code, guidoNoErr);
    const GuidoEngine::System& sys = r.page().systems.at(0);
    ASSERT_EQ(sys.staffTops.size(), 2u);
    // Five lines enclose four spaces, so the second staff has to begin below the bottom line of
    // the first.
    EXPECT_GT(sys.staffTops[1], sys.staffTops[0] + 4 * GuidoEngine::kSpace);
    std::vector<double> upper, lower;
    // Bar lines are sorted to a staff by where they start: above the top of the second staff they
    // belong to the first.
    for (const Prim* b : r.all(Role::Bar))
        (b->y0 < sys.staffTops[1] ? upper : lower).push_back(b->x0);
    ASSERT_FALSE(upper.empty());
    // Compared exactly, without a tolerance: both staves must take a bar line's x from the same
    // computed value. Not being empty is checked first, as two empty lists would be equal too.
    EXPECT_EQ(upper, lower);
    // each bar line is drawn through its staff
    for (double x : upper)
        for (double top : sys.staffTops)
            EXPECT_TRUE(dark(r.at(x, top + 1.5 * GuidoEngine::kSpace))) << x;
}

TEST(NotationEngine, BreaksALongSelectionIntoSystemsThatFillTheWidth)
{
    QxTest::ScoreSong s;
    // One note starts on each row, dealt out to the three channels in turn, so the selection is
    // dense enough to need more than one system.
    for (int row = 0; row < 64; ++row)
        s.note(row % 3, row, 55 + (row * 5) % 19);
    Qx::Score::Interactive format;
    const std::string text = QxTest::convert(format, s.select(0, 0, 2, 63), {300, 400});
    const Rendered r = render(text, 900, 1200, "systems");
    ASSERT_EQ(r.code, guidoNoErr);
    const GuidoEngine::Page& page = r.page();
    ASSERT_GT(page.systems.size(), 1u);
    for (const GuidoEngine::System& sys : page.systems)
        EXPECT_LE(sys.right, page.width - page.rm + 0.01);
    // fitted: every system but the last reaches the right margin, and the page fills the width
    EXPECT_NEAR(page.systems[0].right, page.width - page.rm, 0.01);
    // The picture is taller than the fitted page needs, so the width is the limiting direction and
    // the page's width comes to 900 pixels, give or take one for rounding.
    EXPECT_NEAR(page.width * r.scale, 900, 1);
    const double y = page.systems[0].staffTops[0];
    // On the top staff line just inside the right margin there is ink, and 2 mm beyond it there is
    // none. This ties the layout's numbers to what was really drawn.
    EXPECT_TRUE(dark(r.at(page.width - page.rm - 0.6, y)));
    EXPECT_FALSE(dark(r.at(page.width - page.rm + 2, y)));
}

TEST(NotationEngine, EndsWithAThickBarAndTiesBetweenTheirHeads)
{
    const Rendered r =
        render("{[\\clef<\"treble\"> \\meter<\"2/4\"> a1*1/4 \\tie(c2*1/4 c2*1/4 ) \\tieBegin e1*1/8 "
               "e1*1/8 \\tieEnd \\endBar ]}",
               600, 200, "endbar-ties");
    ASSERT_EQ(r.code, guidoNoErr);
    const auto thick = r.all(Role::EndBarThick);
    ASSERT_EQ(thick.size(), 1u);
    const GuidoEngine::System& sys = r.page().systems.back();
    // x0 is the centre of the stroke, so half its width is added to find the edge that has to meet
    // the end of the system.
    EXPECT_NEAR(thick[0]->x0 + thick[0]->width / 2, sys.right, 0.01);
    for (const Prim* bar : r.all(Role::Bar))
        EXPECT_LT(bar->x0, thick[0]->x0);
    const double mid = sys.staffTops[0] + 2 * GuidoEngine::kSpace;
    // Offsets of 0.4 of the width stay inside the stroke, whose edges are at 0.5, and still show
    // that it is drawn thick.
    for (double dx : {-0.4, 0.0, 0.4})
        EXPECT_TRUE(dark(r.at(thick[0]->x0 + dx * thick[0]->width, mid))) << dx;

    const auto heads = headsByX(r);
    const auto ties = r.all(Role::Tie);
    ASSERT_EQ(ties.size(), 2u);
    // The heads from left to right are a1, c2, c2, e1, e1. Tie 0 joins heads 1 and 2, and tie 1
    // joins heads 3 and 4, hence 1 + 2i and 2 + 2i.
    for (int i = 0; i < 2; ++i) {
        const Prim& a = *heads[1 + 2 * i];
        const Prim& b = *heads[2 + 2 * i];
        const Prim& t = *ties[i];
        EXPECT_GT(t.x0, (a.x0 + a.x1) / 2);
        EXPECT_LT(t.x1, (b.x0 + b.x1) / 2);
        // the curve's middle is inked, between the heads in x
        const double x = (t.x0 + t.x1) / 2;
        // A cubic curve at its half-way parameter weighs its end points by 1/8 and its control
        // points by 3/8 each. The straight middle of the ends serves as x, which fits a tie whose
        // control points lie symmetrically.
        const double y = 0.125 * t.y0 + 0.375 * t.cy0 + 0.375 * t.cy1 + 0.125 * t.y1;
        EXPECT_TRUE(dark(r.at(x, y))) << i;
        EXPECT_GT(x, a.x1);
        EXPECT_LT(x, b.x0);
    }
}

TEST(NotationEngine, ALayoutFailureOrABadTargetDrawsNothing)
{
    Qx::VSTDrawContext ctx;
    ctx.create(200, 100, Qx::COLOUR_WHITE);
    VGDevice device(static_cast<cairo_t*>(ctx.getSystemContext()));
    GuidoInitDesc init{&device, nullptr, "guido2", "Times"};
    if (!GuidoIsInitialized()) {
        ASSERT_EQ(GuidoInit(&init), guidoNoErr);
    }
    GuidoSetGraphicDevice(&device);
    // Not null on purpose, so that the check after the refused layout shows that the handle was
    // cleared.
    GRHandler gr = reinterpret_cast<GRHandler>(1);
    EXPECT_EQ(GuidoAR2GR(nullptr, nullptr, &gr), guidoErrInvalidHandle);
    EXPECT_EQ(gr, nullptr);

    ARHandler ar = nullptr;
    ASSERT_EQ(GuidoParseString("{[ c d e f ]}", &ar), guidoNoErr);
    // Null settings are accepted and give a layout, unlike a null score.
    ASSERT_EQ(GuidoAR2GR(ar, nullptr, &gr), guidoNoErr);
    GuidoFreeAR(ar);
    // The sizes are an empty target, one without height, one too large and one with a negative
    // width. Each has to be refused before anything is drawn, as the pixel check at the end of the
    // test relies on it.
    for (auto [w, h] : {std::pair{0, 0}, std::pair{200, 0}, std::pair{20000, 20000}, std::pair{-5, 10}}) {
        GuidoOnDrawDesc desc{gr, &device, 1, {true, 0, 0, 0, 0}, 0, 0, 0, w, h, 0};
        EXPECT_EQ(GuidoOnDraw(&desc), guidoErrBadParameter) << w << "x" << h;
    }
    // Asks for page 2 of a score whose four notes fit on one page, with a target size that would
    // otherwise do.
    GuidoOnDrawDesc missing{gr, &device, 2, {true, 0, 0, 0, 0}, 0, 0, 0, 200, 100, 0};
    EXPECT_EQ(GuidoOnDraw(&missing), guidoErrBadParameter);
    GuidoFreeGR(gr);
    // Every third pixel in both directions is compared with the fill. The check is fatal, so the
    // first stained pixel ends the test instead of reporting thousands.
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 200; x += 3)
            ASSERT_EQ(ctx.getPixel(x, y).value, Qx::COLOUR_WHITE.value) << x << "," << y;
}

} // namespace

namespace {

TEST(NotationEngine, LaysOutLongScoresAndOutlandishPages)
{
    std::string many = "{[\\meter<\"4/4\"> ";
    // Notes written as d take the 1/16 of the c before them, so the 100000 notes fill 6250 bars of
    // 4/4.
    for (int i = 0; i < 100000; ++i)
        many += i % 4 ? "d " : "c*1/16 ";
    many += "]}";
    // Sizes and lengths at the extremes: a page without any extent, one a kilometre wide with a
    // large negative indent, and a note of 100000 whole notes under a 1/64 meter, which would
    // cross 6.4 million bar lines. Layout has to finish and still give a page that can be used.
    const char* const kTexts[] = {
        "{[\\pageFormat<w=0mm,h=0mm,lm=0mm,tm=0mm,rm=0mm,bm=0mm> c d e f g a b c2 ]}",
        "{[\\pageFormat<w=1000000mm,h=1000000mm> \\systemFormat<dx=-99cm> c d e f ]}",
        "{[\\meter<\"1/64\"> c*100000/1 d*1/100000 _*100000 ]}",
    };
    std::vector<std::string> texts(std::begin(kTexts), std::end(kTexts));
    texts.push_back(many);
    for (const std::string& text : texts) {
        // The texts share one picture name, so the file left behind is that of the last one.
        const Rendered r = render(text, 320, 200, "outlandish");
        EXPECT_EQ(r.code, guidoNoErr) << text.substr(0, 80);
        ASSERT_NE(r.gr, nullptr);
        for (const GuidoEngine::Page& page : r.gr->pages) {
            EXPECT_GT(page.width, 0);
            // A hundredth of a millimetre is allowed for rounding.
            for (const GuidoEngine::System& sys : page.systems)
                EXPECT_LE(sys.right, page.width + 0.01);
        }
    }
}

} // namespace

namespace {

using GuidoEngine::Written;

// The length a written symbol shows: its value and dots, or its bar for a whole-bar rest.
double shown(const Written& w, double bar)
{
    // Dots add halves of halves: the factor is 1 without a dot, 1.5 with one and 1.75 with two. A
    // dotted quarter shows 0.25 * 1.5 = 3/8, and a half with two dots 0.5 * 1.75 = 7/8. A
    // whole-bar rest looks the same in any meter, so its length comes from the caller.
    return w.wholeBar ? bar : w.base * (2.0 - std::ldexp(1.0, -w.dots));
}

TEST(NotationEngine, DrawsEachValueWithItsHeadStemFlagsAndDots)
{
    // The lengths here are those one symbol can show. 3/16 is an eighth and its dot, so it has the
    // eighth's single flag, and 7/8 is 1/2 + 1/4 + 1/8, a half with two dots. A whole note has no
    // stem.
    const struct
    {
        const char* value;
        std::uint32_t head, rest;
        int stems, flags, dots;
    } kCases[] = {
        {"1/16", GuidoEngine::kHeadBlack, GuidoEngine::kRest16th, 1, 2, 0},
        {"1/8", GuidoEngine::kHeadBlack, GuidoEngine::kRestEighth, 1, 1, 0},
        {"3/16", GuidoEngine::kHeadBlack, GuidoEngine::kRestEighth, 1, 1, 1},
        {"1/4", GuidoEngine::kHeadBlack, GuidoEngine::kRestQuarter, 1, 0, 0},
        {"3/8", GuidoEngine::kHeadBlack, GuidoEngine::kRestQuarter, 1, 0, 1},
        {"1/2", GuidoEngine::kHeadHalf, GuidoEngine::kRestHalf, 1, 0, 0},
        {"3/4", GuidoEngine::kHeadHalf, GuidoEngine::kRestHalf, 1, 0, 1},
        {"7/8", GuidoEngine::kHeadHalf, GuidoEngine::kRestHalf, 1, 0, 2},
        {"1/1", GuidoEngine::kHeadWhole, GuidoEngine::kRestWhole, 0, 0, 0},
    };
    for (const auto& c : kCases) {
        // The value becomes part of a file name, where a slash would mean a folder. It is always
        // the second character, so "1/16" turns into "1-16".
        const std::string name = std::string(c.value).replace(1, 1, "-");
        const Rendered note =
            render(std::string("{[\\clef<\"treble\"> \\meter<\"4/4\"> a1*") + c.value + " ]}", 1000, 500,
                   "value-note-" + name);
        ASSERT_EQ(note.code, guidoNoErr) << c.value;
        const auto heads = note.all(Role::Head);
        ASSERT_EQ(heads.size(), 1u) << c.value;
        EXPECT_EQ(heads[0]->glyph, c.head) << c.value;
        EXPECT_EQ(note.all(Role::Stem).size(), std::size_t(c.stems)) << c.value;
        EXPECT_EQ(note.all(Role::Flag).size(), std::size_t(c.flags)) << c.value;
        EXPECT_TRUE(note.all(Role::Tie).empty()) << c.value;
        // a filled head is inked at its middle (in a space), an open one is not
        const Prim& h = *heads[0];
        EXPECT_EQ(dark(note.at((h.x0 + h.x1) / 2, (h.y0 + h.y1) / 2)), c.head == GuidoEngine::kHeadBlack)
            << c.value;
        // A flag is widest where it leaves the stem, so the probe is at its left edge, a tenth of
        // the way along its height.
        for (const Prim* f : note.all(Role::Flag))
            EXPECT_TRUE(dark(note.at(f->x0, f->y0 + (f->y1 - f->y0) * 0.1))) << c.value;

        const Rendered rest =
            render(std::string("{[\\meter<\"4/4\"> _*") + c.value + " ]}", 1000, 500, "value-rest-" + name);
        ASSERT_EQ(rest.code, guidoNoErr) << c.value;
        const auto rests = rest.all(Role::Rest);
        ASSERT_EQ(rests.size(), 1u) << c.value;
        EXPECT_EQ(rests[0]->glyph, c.rest) << c.value;
        for (const Rendered* r : {&note, &rest}) {
            const auto dots = r->all(Role::Dot);
            EXPECT_EQ(dots.size(), std::size_t(c.dots)) << c.value;
            for (const Prim* d : dots) {
                // A dot's x0 and y0 are its centre, so the pixel there has to be ink.
                EXPECT_TRUE(dark(r->at(d->x0, d->y0))) << c.value;
                EXPECT_GT(d->x0, (r == &note ? heads[0] : rests[0])->x1) << c.value;
            }
        }
    }
    // lengths no single symbol shows: two symbols, the notes tied, cut at the beat or half bar
    const struct
    {
        // 5/16 is written as 1/4 + 1/16, two black heads and the two flags of the sixteenth. 5/8
        // is 1/2 + 1/8, an open and a black head with one flag. Rests are cut the same way but
        // carry no tie.
        const char* text;
        std::uint32_t heads[2];
        int flags, ties, rests;
    } kSplit[] = {
        {"g1*5/16", {GuidoEngine::kHeadBlack, GuidoEngine::kHeadBlack}, 2, 1, 0},
        {"g1*5/8", {GuidoEngine::kHeadHalf, GuidoEngine::kHeadBlack}, 1, 1, 0},
        {"_*5/16", {0, 0}, 0, 0, 2},
        {"_*5/8", {0, 0}, 0, 0, 2},
    };
    for (const auto& c : kSplit) {
        const Rendered r =
            render(std::string("{[\\meter<\"4/4\"> ") + c.text + " ]}", 500, 250, "value-split");
        ASSERT_EQ(r.code, guidoNoErr) << c.text;
        const auto heads = headsByX(r);
        ASSERT_EQ(heads.size(), c.rests ? 0u : 2u) << c.text;
        for (std::size_t i = 0; i < heads.size(); ++i)
            EXPECT_EQ(heads[i]->glyph, c.heads[i]) << c.text;
        EXPECT_EQ(r.all(Role::Flag).size(), std::size_t(c.flags)) << c.text;
        EXPECT_EQ(r.all(Role::Tie).size(), std::size_t(c.ties)) << c.text;
        EXPECT_EQ(r.all(Role::Rest).size(), std::size_t(c.rests)) << c.text;
        EXPECT_TRUE(r.all(Role::Dot).empty()) << c.text;
        // Whatever the cut, the parts have to show the full length again. The exact values are
        // sums of powers of two, so hardly any tolerance is needed.
        double sum = 0;
        for (const Written& w : r.gr->written)
            sum += shown(w, 1.0);
        EXPECT_DOUBLE_EQ(sum, std::string(c.text).find("5/16") != std::string::npos ? 5.0 / 16 : 5.0 / 8)
            << c.text;
    }
}

// Events of a one-staff text as (name, whole notes).
struct Events
{
    const char* meter;
    double bar;
    std::vector<std::pair<std::string, double>> events;

    std::string text() const
    {
        std::string out = std::string("{[\\clef<\"treble\"> \\meter<\"") + meter + "\"> ";
        for (const auto& [name, length] : events) {
            // Lengths are written in sixteenths, so an event has to be a multiple of 1/16: 5/4
            // becomes 20/16. Rounding only removes floating-point noise.
            const int sixteenths = int(std::lround(length * 16));
            out += name + "*" + std::to_string(sixteenths) + "/16 ";
        }
        return out + "]}";
    }
};

TEST(NotationEngine, EveryBarHoldsTheMetersLengthAndNotesAcrossABarLineAreTied)
{
    // Many events are placed to run over bar lines. In 4/4 the third one starts at 3/4 and ends at
    // 9/8, and the rest of 9/4 starts at 91/16 and crosses both 6 and 7. The first two cases fill
    // exactly eight bars, while the last ends within its fifth.
    const Events kCases[] = {
        {"4/4",
         1.0,
         {{"c2", 3. / 8},
          {"d2", 3. / 8},
          {"e2", 3. / 8},
          {"f2", 3. / 8},
          {"g2", 1. / 4},
          {"_", 3. / 8},
          {"a2", 3. / 8},
          {"b1", 1. / 2},
          {"c2", 1.0},
          {"d2", 7. / 16},
          {"e2", 5. / 4},
          {"_", 9. / 4},
          {"f2", 1. / 16}}},
        {"3/4",
         0.75,
         {{"c2", 1. / 2},
          {"d2", 1. / 2},
          {"e2", 3. / 8},
          {"f2", 1. / 8},
          {"g2", 3. / 4},
          {"a2", 1. / 4},
          {"_", 3. / 4},
          {"b1", 5. / 8},
          {"c2", 1. / 8},
          {"d2", 2.0}}},
        {"6/8",
         0.75,
         {{"c2", 1. / 4},
          {"d2", 1. / 4},
          {"e2", 1. / 2},
          {"f2", 3. / 8},
          {"g2", 3. / 4},
          {"_", 1. / 2},
          {"a2", 1. / 8},
          {"b1", 3. / 8},
          {"c2", 5. / 16},
          {"_", 3. / 16}}},
    };
    for (const Events& c : kCases) {
        const Rendered r =
            render(c.text(), 1600, 500, std::string("bars-") + std::string(c.meter).replace(1, 1, "-"));
        ASSERT_EQ(r.code, guidoNoErr) << c.meter;
        const std::vector<Written>& written = r.gr->written;
        // the drawn symbols between two bar lines of a system add up to the meter's bar
        int bars = 0;
        for (std::size_t k = 0; k < r.page().systems.size(); ++k) {
            std::vector<double> lines;
            // Bar lines are matched to a system by their height on the first page, and symbols by
            // the system number alone, so a case has to fit on one page.
            for (const Prim* b : r.all(Role::Bar))
                if (b->y0 >= r.page().systems[k].top && b->y1 <= r.page().systems[k].bottom)
                    lines.push_back(b->x0);
            std::sort(lines.begin(), lines.end());
            // systems break at bar lines, so each stretch up to a bar line is a whole bar
            for (std::size_t i = 0; i < lines.size(); ++i) {
                double sum = 0;
                // The symbols strictly between the previous bar line and this one are summed by
                // what they show, not by their stored length, so a wrong head or a missing dot is
                // noticed.
                for (const Written& w : written)
                    if (w.system == int(k) && w.x < lines[i] && (i == 0 || w.x > lines[i - 1]))
                        sum += shown(w, c.bar);
                EXPECT_NEAR(sum, c.bar, 1e-9) << c.meter << " system " << k << " bar line " << i;
                ++bars;
            }
        }
        double total = 0;
        for (const auto& e : c.events)
            total += e.second;
        // Only full bars are closed by a line. The 6/8 case lasts 3.625 whole notes, 4.83 bars, so
        // four are expected. The small addition keeps a full bar from rounding down to the one
        // before.
        EXPECT_EQ(bars, int(std::floor(total / c.bar + 1e-9))) << c.meter;
        // each event that crosses a bar line ends there tied (a note) or untied (a rest), and
        // goes on from the bar line
        double t = 0;
        int crossings = 0;
        for (const auto& [name, length] : c.events) {
            // Starts at the first bar line after t. An event from 0.75 to 1.125 in 4/4 gives line
            // = 1, which is inside it. One that ends exactly on a bar line does not cross it,
            // which the subtracted 1e-9 ensures, and one that starts on a bar line begins with the
            // next.
            for (double line = (std::floor(t / c.bar + 1e-9) + 1) * c.bar; line < t + length - 1e-9;
                 line += c.bar) {
                ++crossings;
                const auto before = std::find_if(written.begin(), written.end(), [&](const Written& w) {
                    return std::fabs(w.t + w.d - line) < 1e-9 && w.t >= t - 1e-9;
                });
                // Fatal, since the symbol found is dereferenced next.
                ASSERT_NE(before, written.end()) << c.meter << " " << name << " at " << line;
                EXPECT_EQ(before->tiedOn, name != "_") << c.meter << " " << name << " at " << line;
                EXPECT_TRUE(std::any_of(written.begin(), written.end(),
                                        [&](const Written& w) { return std::fabs(w.t - line) < 1e-9; }))
                    << c.meter << " " << name << " at " << line;
            }
            t += length;
        }
        // Makes sure the case really had bar lines to cross, as the loop above passes when it
        // finds none.
        EXPECT_GT(crossings, 3) << c.meter;
        // a tie is drawn from each tied head
        const auto ties = r.all(Role::Tie);
        for (const Written& w : written) {
            if (!w.tiedOn) continue;
            EXPECT_TRUE(std::any_of(ties.begin(), ties.end(),
                                    [&](const Prim* tie) {
                                        // The tie has to start to the right of the symbol's own x
                                        // and within two staff spaces, which is about the width of
                                        // its head.
                                        return tie->x0 > w.x && tie->x0 < w.x + 2 * GuidoEngine::kSpace;
                                    }))
                << c.meter << " at " << w.t;
        }
    }
}

TEST(NotationEngine, ANoteTiedIntoABarCarriesItsSignOnlyThroughTheTie)
{
    // In 2/4 the half note starts at 1/4 and is cut at 1/2, so its second part is tied into bar
    // two and shows no sign. The third note starts at 3/4 inside that bar: the sign from bar one
    // no longer holds for it, so a sharp or a natural has to be written.
    const struct
    {
        const char* notes;
        int accidentals;
    } kCases[] = {
        {"c#2*1/4 c#2*1/2 c#2*1/4", 2}, // the third sounds sharp: it shows its sharp again
        {"c#2*1/4 c#2*1/2 c2*1/4", 2},  // the third is natural: it shows its natural
        {"c#2*1/4 c#2*1/2 d2*1/4", 1},
        {"c#2*1/4 c#2*1/4 c2*1/4 c2*1/4", 1}, // untied into a new bar: natural without a sign
    };
    for (const auto& c : kCases) {
        const Rendered r = render(std::string("{[\\clef<\"treble\"> \\meter<\"2/4\"> ") + c.notes + " ]}",
                                  600, 200, "tied-accidentals");
        ASSERT_EQ(r.code, guidoNoErr) << c.notes;
        EXPECT_EQ(r.all(Role::Accidental).size(), std::size_t(c.accidentals)) << c.notes;
    }
}

TEST(NotationEngine, BeamsEighthsAndShorterByBeat)
{
    // A beam is one bar of ink, so sixteenths count twice: eight of them make two beats of four
    // stems with two beams each, {4, 4, 4, 4}. A dotted eighth with a sixteenth has one beam over
    // both stems and a short one at the sixteenth alone, hence the 1 in {1, 2, 2}. An eighth
    // without a partner in its beat keeps its flag.
    const struct
    {
        const char* text;
        std::vector<int> stemsUnderBeams; // per beam, sorted
        int flags;
    } kCases[] = {
        {"\\meter<\"4/4\"> c2/8 d e f g a b c3", {2, 2, 2, 2}, 0},
        {"\\meter<\"4/4\"> c2/16 d e f g a b c3", {4, 4, 4, 4}, 0},
        {"\\meter<\"4/4\"> c2*3/16 d2/16 e2/8 f2/8", {1, 2, 2}, 0},
        {"\\meter<\"6/8\"> c2/8 d e f g a", {3, 3}, 0},
        {"\\meter<\"12/8\"> c2/8 d e f g a b c3 d e f g", {3, 3, 3, 3}, 0},
        {"\\meter<\"3/4\"> c2/8 _/8 d2/8 e2/8 f2/4", {2}, 1},
        {"\\meter<\"4/4\"> a1/8 e2 a1 e2", {2, 2}, 0},
        {"\\meter<\"4/4\"> \\beamsOff c2/8 d e f", {}, 4},
        {"\\meter<\"4/4\"> c2*3/8 d2/8 e2/4 f2/4", {}, 1},
    };
    for (const auto& c : kCases) {
        const Rendered r = render(std::string("{[\\clef<\"treble\"> ") + c.text + " ]}", 1000, 300, "beams");
        ASSERT_EQ(r.code, guidoNoErr) << c.text;
        const auto stems = r.all(Role::Stem);
        std::vector<int> under;
        for (const Prim* beam : r.all(Role::Beam)) {
            int n = 0, up = 0;
            // Stems are matched to a beam by x alone, so each text has to stay on a single system.
            for (const Prim* s : stems)
                if (s->x0 >= beam->x0 && s->x0 <= beam->x1) {
                    ++n;
                    // Page y grows downwards and y1 is the far end of the stem, so a smaller y1
                    // means it points up.
                    up += s->y1 < s->y0;
                    // the stem runs through the beam
                    const double beamY =
                        beam->y0 + (beam->y1 - beam->y0) * (s->x0 - beam->x0) / (beam->x1 - beam->x0);
                    // The beam may slant, so its height is interpolated at the stem's x and has to
                    // lie between the ends of the stem. A beam that missed the stem would leave a
                    // gap in the picture.
                    EXPECT_GE(beamY, std::min(s->y0, s->y1) - 1e-9)
                        << c.text << ": the stem runs through the beam";
                    EXPECT_LE(beamY, std::max(s->y0, s->y1) + 1e-9)
                        << c.text << ": the stem runs through the beam";
                }
            EXPECT_TRUE(up == 0 || up == n) << c.text << ": stems of one beam point one way";
            EXPECT_TRUE(dark(r.at((beam->x0 + beam->x1) / 2, (beam->y0 + beam->y1) / 2))) << c.text;
            under.push_back(n);
        }
        // Beams come in layout order, so they are sorted to compare with the table.
        std::sort(under.begin(), under.end());
        EXPECT_EQ(under, c.stemsUnderBeams) << c.text;
        EXPECT_EQ(r.all(Role::Flag).size(), std::size_t(c.flags)) << c.text;
    }
}

} // namespace

namespace {

using GuidoEngine::Written;

// A layout of a text without a picture (the engine initialised on a small target once).
std::unique_ptr<GuidoGR, void (*)(GRHandler)> laidOut(const std::string& text, GuidoErrCode* code = nullptr)
{
    // Target and device are created on the first call and kept until the process ends, because an
    // engine initialised with them goes on using them after this function returns. The device is
    // built from the target, so the target is created first.
    static Qx::VSTDrawContext target;
    static VGDevice* device = [] {
        target.create(8, 8, Qx::COLOUR_WHITE);
        return new VGDevice(static_cast<cairo_t*>(target.getSystemContext()));
    }();
    if (!GuidoIsInitialized()) {
        GuidoInitDesc init{device, nullptr, "guido2", "Times"};
        EXPECT_EQ(GuidoInit(&init), guidoNoErr);
    }
    ARHandler ar = nullptr;
    GRHandler gr = nullptr;
    GuidoErrCode result = GuidoParseString(text.c_str(), &ar);
    if (result == guidoNoErr) result = GuidoAR2GR(ar, nullptr, &gr);
    GuidoFreeAR(ar);
    if (code) *code = result;
    // Null when parsing or layout failed, in which case the deleter is not run. A caller either
    // tests the pointer or asks for the code.
    return {gr, GuidoFreeGR};
}

// Where each staff's last symbol ends, by staff.
std::vector<double> staffEnds(const GuidoGR& gr)
{
    std::vector<double> ends;
    for (const Written& w : gr.written) {
        // Staff numbers count from 0 and may turn up in any order. The vector grows to the highest
        // one seen, and a staff that was skipped reads as 0.
        if (int(ends.size()) <= w.staff) ends.resize(std::size_t(w.staff) + 1, 0.0);
        // The latest end wins, so neither the order of the symbols nor several voices on a staff
        // matter.
        ends[std::size_t(w.staff)] = std::max(ends[std::size_t(w.staff)], w.t + w.d);
    }
    return ends;
}

// The bar length of a text's first meter tag, in whole notes (1 without one).
double barOf(const std::string& text)
{
    const auto at = text.find("\\meter<\"");
    // The tag up to and including its quote is eight characters, so at + 8 is the first one of the
    // meter. "C" stands for 4/4 and gives 1.
    if (at == std::string::npos || text[at + 8] == 'C') return 1.0;
    // atoi stops at the first character that is no digit, so "6/8" gives 6, then 8 after the
    // slash, and 0.75 in all.
    const int n = std::atoi(text.c_str() + at + 8);
    const int d = std::atoi(text.c_str() + text.find('/', at + 8) + 1);
    return double(n) / double(d);
}

// Every bar of every staff, as its bar lines close it in the picture, holds the bar's length.
void expectWholeBars(const GuidoGR& gr, double bar, const std::string& what)
{
    for (std::size_t p = 0; p < gr.pages.size(); ++p) {
        const GuidoEngine::Page& page = gr.pages[p];
        for (std::size_t k = 0; k < page.systems.size(); ++k) {
            const GuidoEngine::System& sys = page.systems[k];
            for (std::size_t si = 0; si < sys.staffTops.size(); ++si) {
                std::vector<double> lines;
                // The bar lines of this staff are those that start at its top line.
                for (const Prim& b : page.prims)
                    if (b.role == Role::Bar && std::fabs(b.y0 - sys.staffTops[si]) < 0.01)
                        lines.push_back(b.x0);
                std::sort(lines.begin(), lines.end());
                // Each bar line closes the stretch since the one before it, or since the start of
                // the system. What follows the last bar line is not summed, so a score may end in
                // the middle of a bar.
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    double sum = 0;
                    for (const Written& w : gr.written)
                        if (w.page == int(p) && w.system == int(k) && w.staff == int(si) &&
                            w.voice == 0 + w.voice && w.x < lines[i] && (i == 0 || w.x > lines[i - 1]))
                            sum += shown(w, bar);
                    // several voices of a staff each fill the bar
                    int voices = 0;
                    std::vector<int> seen;
                    for (const Written& w : gr.written)
                        if (w.page == int(p) && w.system == int(k) && w.staff == int(si) && w.x < lines[i] &&
                            (i == 0 || w.x > lines[i - 1]) &&
                            std::find(seen.begin(), seen.end(), w.voice) == seen.end()) {
                            seen.push_back(w.voice);
                            ++voices;
                        }
                    // A staff with no symbol before this bar line has nothing to add up.
                    if (voices == 0) continue;
                    // The sum runs over the voices together, so two voices in 3/4 have to show 1.5
                    // between them.
                    EXPECT_NEAR(sum, bar * voices, 1e-9)
                        << what << ": page " << p << " system " << k << " staff " << si << " bar line " << i;
                }
            }
        }
    }
}

// The demo song's notes as they sound: its formulas' pitches written into the cells.
QxTest::ScoreSong demoSong()
{
    QxTest::ScoreSong s;
    for (int p = 0; p < 3; ++p)
        s.song->patterns[p].setLength(64);
    // Writes one note straight into a cell of pattern p, channel c, always with instrument 1.
    const auto note = [&](int p, int c, int row, int pitch) {
        Qx::PelornRow& cell = s.song->patterns[p].tracks[c].cells[row];
        cell.pitch = std::int16_t(pitch);
        cell.instrument.number = 1;
    };
    const int chords[4][4] = {{48, 52, 55, 52}, {45, 48, 52, 48}, {53, 48, 45, 48}, {55, 50, 47, 50}};
    // A bar is 16 rows and a beat four. Channel 0 gets one chord note per beat, and channel 1 two
    // longer notes: in the first bar 48 + 12 = 60 at row 0 and 55 + 7 = 62 at row 8.
    for (int bar = 0; bar < 4; ++bar) {
        for (int beat = 0; beat < 4; ++beat)
            note(0, 0, bar * 16 + beat * 4, chords[bar][beat]);
        note(0, 1, bar * 16, chords[bar][0] + 12);
        note(0, 1, bar * 16 + 8, chords[bar][2] + 7);
    }
    const int bass[4] = {45, 41, 48, 43};
    const int melody[16] = {64, 67, 69, 67, 65, 69, 72, 69, 67, 64, 60, 64, 62, 67, 71, 67};
    for (int bar = 0; bar < 4; ++bar) {
        // Eighths, one every two rows, which alternate between the bar's bass note and the fifth
        // above it: 45, 52, 45, 52 in the first bar.
        for (int step = 0; step < 8; ++step)
            note(1, 0, bar * 16 + step * 2, bass[bar] + (step % 2 ? 7 : 0));
        for (int beat = 0; beat < 3; ++beat)
            note(1, 1, bar * 16 + beat * 4, melody[bar * 4 + beat]);
        // The fourth beat follows the bass, not the melody: 45 + 16 = 61 in the first bar.
        note(1, 1, bar * 16 + 12, bass[bar] + 16);
    }
    const int roots[7] = {53, 55, 52, 57, 53, 55, 48};
    // Seven halves of eight rows cover rows 0 to 55. The eighth half, from row 56, is one long
    // note per channel and is written after the loop.
    for (int half = 0; half < 7; ++half) {
        note(2, 0, half * 8, roots[half]);
        note(2, 0, half * 8 + 4, roots[half] + 4);
        note(2, 1, half * 8, roots[half] + 12);
        note(2, 1, half * 8 + 4, roots[half] + 4 + 7);
    }
    note(2, 0, 56, 48);
    note(2, 1, 56, 60);
    return s;
}

// The pingus songs that are installed, imported.
std::vector<std::unique_ptr<Qx::PelornModule>> pingusSongs()
{
    std::vector<std::unique_ptr<Qx::PelornModule>> songs;
    for (int i = 1; i <= 9; ++i) {
        Qx::CMemoryFile file;
        const std::string path = "/usr/share/games/pingus/data/music/pingus-" + std::to_string(i) + ".it";
        // Songs that are missing or do not load are left out, so the list may be shorter than nine
        // or empty. One caller then skips its test, and the other goes on with the demo song
        // alone.
        if (!file.open(path.c_str())) continue;
        auto song = std::make_unique<Qx::PelornModule>();
        if (Qx::ImpulseTracker::load(file, *song) == 2) songs.push_back(std::move(song));
    }
    return songs;
}

TEST(NotationEngine, StavesOfRealSongsLastTheSelection)
{
    auto songs = pingusSongs();
    if (songs.empty()) GTEST_SKIP() << "pingus-data is not installed";
    QxTest::ScoreSong demo = demoSong();
    // The demo song moves into the list, so demo.song must not be used after this.
    songs.push_back(std::move(demo.song));
    // A fixed seed, so that a failing selection comes back with the same number on the next run.
    std::mt19937 random(100);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    Qx::Score::Part part = QxTest::partOf(0, 63);
    Qx::Score::Piano piano;
    piano.part = &part;
    Qx::Score::Full full;
    Qx::Score::Interactive interactive;
    int grand = 0;
    for (int i = 0; i < 200; ++i) {
        Qx::PelornModule& song = *songs[std::size_t(pick(0, int(songs.size()) - 1))];
        // Patterns with something in their first eight channels. The inner loop stops once its
        // pattern is listed, so each appears once and all are equally likely to be picked.
        std::vector<int> used;
        for (int p = 0; p < Qx::PelornModule::kPatterns; ++p)
            for (int c = 0; c < 8 && (used.empty() || used.back() != p); ++c)
                if (song.patterns[p].length() > 0 && Qx::Score::hasContent(song.patterns[p], c))
                    used.push_back(p);
        ASSERT_FALSE(used.empty());
        Qx::PelornPattern& pattern = song.patterns[used[std::size_t(pick(0, int(used.size()) - 1))]];
        Qx::PelornSelection sel;
        sel.active = 1;
        sel.song = &song;
        sel.pattern = &pattern;
        sel.start.channel = std::int16_t(pick(0, 7));
        sel.end.channel = std::int16_t(pick(sel.start.channel, 15));
        sel.start.row = std::int16_t(pick(0, pattern.length() - 1));
        // At most 48 rows, cut at the end of the pattern: from row 60 of 64 a pick of 40 ends at
        // row 63.
        sel.end.row = std::int16_t(std::min(pattern.length() - 1, sel.start.row + pick(0, 47)));
        // One cursor for the three formats, from -1 to 40, so it also falls outside short
        // selections. It must not change how long the staves last.
        piano.cursor = full.cursor = interactive.cursor = pick(-1, 40);
        const int rows = sel.end.row - sel.start.row + 1;
        // The casts give the two pointers one type, which the braced list needs.
        for (Qx::Score::Format* format : {(Qx::Score::Format*)&piano, (Qx::Score::Format*)&full}) {
            const std::string text = QxTest::convert(*format, sel, {800, 300});
            const auto gr = laidOut(text);
            ASSERT_TRUE(gr) << text;
            const std::vector<double> ends = staffEnds(*gr);
            ASSERT_FALSE(ends.empty()) << text;
            // a pickup's invisible events fill the bar before the selection
            double fill = 0;
            // Only the first staff's fill is counted, as a second staff repeats it. Without a
            // second staff the search for its tag gives npos and the whole text counts.
            // "empty*3/16" adds 3 / 16 = 0.1875.
            for (auto at = text.find("empty*"); at != std::string::npos && at < text.find("\\staff<2>");
                 at = text.find("empty*", at + 1))
                fill += std::atof(text.c_str() + at + 6) / std::atof(text.c_str() + text.find('/', at) + 1);
            // A whole note has 96 ticks, so at 6 ticks a row is a sixteenth and 32 rows last 2
            // whole notes.
            const double expected = rows * format->ticksPerRow / 96.0 + fill;
            for (std::size_t s = 0; s < ends.size(); ++s)
                EXPECT_NEAR(ends[s], expected, 1e-9) << "selection " << i << " staff " << s << ":\n" << text;
            expectWholeBars(*gr, barOf(text), "selection " + std::to_string(i) + ":\n" + text);
            grand += format == &piano && ends.size() == 2;
        }
        // the channel staves of the information bar's score end together
        const std::string text = QxTest::convert(interactive, sel, {800, 300});
        const auto gr = laidOut(text);
        ASSERT_TRUE(gr) << text;
        const std::vector<double> ends = staffEnds(*gr);
        // For this format the staves are only compared with the first one, not with the length of
        // the selection.
        for (double e : ends)
            EXPECT_NEAR(e, ends.front(), 1e-9) << "selection " << i << ":\n" << text;
    }
    EXPECT_GT(grand, 5); // the sample holds grand staves
}

} // namespace

namespace {

using GuidoEngine::Written;

// The times where notes start that are not tied from the one before, on a staff.
std::vector<double> onsets(const GuidoGR& gr, int staff)
{
    std::vector<double> out;
    bool tied = false;
    for (const Written& w : gr.written) {
        // Only the voice of the score's first symbol is followed, so parallel voices do not mix
        // their onsets.
        if (w.staff != staff || w.voice != gr.written.front().voice) continue;
        if (w.kind == 'n' && !tied) out.push_back(w.t);
        // Carried to the next symbol: a quarter at 0 tied to a sixteenth at 1/4 gives the single
        // onset 0. A rest clears it.
        tied = w.kind == 'n' && w.tiedOn;
    }
    return out;
}

// A brace and a line join the two staves at the left of each system.
void expectGrandStaff(const Rendered& r, const std::string& what)
{
    const auto braces = r.all(Role::Brace);
    const auto joins = r.all(Role::SystemBar);
    ASSERT_EQ(joins.size(), r.page().systems.size()) << what;
    ASSERT_FALSE(braces.empty()) << what;
    for (const Prim* b : braces) {
        // The middle of a cubic curve, 1/8 of each end point and 3/8 of each control point. Unlike
        // for a tie, x is taken from the curve too, since a brace bulges sideways.
        const double x = 0.125 * b->x0 + 0.375 * b->cx0 + 0.375 * b->cx1 + 0.125 * b->x1;
        const double y = 0.125 * b->y0 + 0.375 * b->cy0 + 0.375 * b->cy1 + 0.125 * b->y1;
        EXPECT_TRUE(dark(r.at(x, y))) << what;
        EXPECT_LT(b->x0, joins[0]->x0) << what;
        EXPECT_GT(b->x1, 0) << what;
    }
    // Half-way down, the joining line runs through the gap between the staves, where no staff line
    // could supply the ink.
    for (const Prim* j : joins)
        EXPECT_TRUE(dark(r.at(j->x0, (j->y0 + j->y1) / 2))) << what;
}

TEST(NotationEngine, DrawsTheFormatsOfRealSongsAsTheirRhythm)
{
    Qx::Score::Part part = QxTest::partOf(0, 63);
    Qx::Score::Full full;
    Qx::Score::Interactive interactive;
    Qx::Score::Piano piano;
    piano.part = &part;
    const std::pair<const char*, Qx::Score::Format*> formats[] = {
        {"full", &full}, {"interactive", &interactive}, {"piano", &piano}};

    // a melody of 2, 1, 4, 7 and 8 rows over a held bass
    QxTest::ScoreSong melody;
    // With a selection that ends at row 21, the five notes last 2, 1, 4, 7 and 8 rows. The last
    // one crosses row 16, so it has to be tied over the bar line.
    const int rows[] = {0, 2, 3, 7, 14};
    for (int i = 0; i < 5; ++i)
        melody.note(0, rows[i], 60 + 2 * i);
    melody.note(1, 0, 36);
    for (const auto& [name, format] : formats) {
        const std::string text = QxTest::convert(*format, melody.select(0, 0, 1, 21), {600, 200});
        const Rendered r = render(text, 1400, 460, std::string("melody-") + name);
        ASSERT_EQ(r.code, guidoNoErr) << text;
        // Rows over 16, compared exactly because sixteenths have exact binary values. The tied
        // parts of a split note add no onset, so the list has one time per note played.
        EXPECT_EQ(onsets(*r.gr, 0), (std::vector<double>{0, 2. / 16, 3. / 16, 7. / 16, 14. / 16}))
            << name << "\n"
            << text;
        EXPECT_EQ(staffEnds(*r.gr).front(), 22. / 16) << name;
        expectWholeBars(*r.gr, 1.0, std::string("melody ") + name);
        // only the piano score's staves are one instrument's, joined by a brace
        if (format == &piano)
            expectGrandStaff(r, "melody");
        else
            EXPECT_TRUE(r.all(Role::Brace).empty()) << name;
    }

    // the demo's second pattern (a bass in eighths, a melody in quarters) and a pingus pattern
    QxTest::ScoreSong demo = demoSong();
    std::vector<std::pair<std::string, Qx::PelornSelection>> selections;
    selections.push_back({"demo", demo.select(0, 0, 1, 31)});
    // The selection is made on the demo song's default pattern and then pointed at its second one.
    selections.back().second.pattern = &demo.song->patterns[1];
    auto songs = pingusSongs();
    if (!songs.empty()) {
        // Channels and rows are taken over from a demo selection; song and pattern are replaced
        // together, since the pattern has to belong to the song.
        Qx::PelornSelection sel = demo.select(0, 0, 3, 31);
        sel.song = songs.front().get();
        sel.pattern = &songs.front()->patterns[0];
        selections.push_back({"pingus", sel});
    }
    for (const auto& [song, sel] : selections)
        for (const auto& [name, format] : formats) {
            const std::string text = QxTest::convert(*format, sel, {600, 200});
            const Rendered r = render(text, 1400, 600, song + "-" + name);
            ASSERT_EQ(r.code, guidoNoErr) << text;
            expectWholeBars(*r.gr, barOf(text), song + " " + name);
            const auto ends = staffEnds(*r.gr);
            for (double e : ends)
                EXPECT_NEAR(e, 32 * format->ticksPerRow / 96.0, 1e-9) << song << " " << name;
            // A piano score may come out on a single staff, which needs no brace.
            if (format == &piano && ends.size() == 2) expectGrandStaff(r, song);
        }
}

} // namespace

namespace {

using GuidoEngine::Written;

TEST(NotationEngine, BadLengthsAndMetersAreDrawnAsFarAsTheyCanBeOrRefused)
{
    // Lengths of zero or less, meters with a zero, and a staff tag without a number. The meter
    // 65/1 is just over the limit, as 64/1 is among the texts drawn below.
    const char* const kRefused[] = {
        "{[ c*0/4 ]}",
        "{[ c*-1/4 ]}",
        "{[ c*1/-4 ]}",
        "{[ \\meter<\"0/4\"> c ]}",
        "{[ \\meter<\"4/0\"> c ]}",
        "{[ \\meter<\"65/1\"> c ]}",
        "{[ \\staff< > c ]}",
        "{[ \\accol<range=\"2-1\"> c ]}",
    };
    for (const char* text : kRefused) {
        ARHandler ar = nullptr;
        EXPECT_EQ(GuidoParseString(text, &ar), guidoErrParse) << text;
        // Starts as null, so the parser itself has to supply a message, and one that is not empty.
        const char* message = nullptr;
        GuidoParserGetErrorCode(nullptr, nullptr, &message);
        EXPECT_TRUE(message && *message) << text;
        EXPECT_EQ(ar, nullptr);
    }
    // The generator's raw output is used, without a distribution, so the 10000 values are the same
    // with any standard library. Every fifth event is a rest.
    std::mt19937 random(10000);
    const char* const kValues[] = {"1/12", "1/24", "5/16", "7/8", "3/1", "1/16", "1/4", "9/4", "1/96", "2/3"};
    std::string many = "{[\\meter<\"3/4\"> ";
    for (int i = 0; i < 10000; ++i)
        many += std::string(i % 5 ? "c" : "_") + "*" + kValues[random() % 10] + " ";
    many += "]}";
    const struct
    {
        std::string text;
        // False where triplets occur, because a triplet note shows more than it lasts: three
        // eighths show 3/8 but fill 1/4, so the sum of shown lengths would not match the bar.
        bool wholeBars; // every length is one the meter's bars are cut from
        int threes;     // triplet marks, -1 not counted
    } kDrawn[] = {
        {"{[\\meter<\"4/4\"> c*9/4 d*17/8 _*11/4 e*1/8 ]}", true, 0},
        {"{[\\meter<\"4/4\"> c*1/12 d*1/12 e*1/12 f*1/24 g*1/24 a*1/24 b*1/8 ]}", false, 2},
        {"{[\\meter<\"64/1\"> c*1/4 _*100/1 d*3/2 ]}", false, 0},
        {"{[\\meter<\"1/64\"> c*3/1 ]}", true, 0},
        {"{[\\meter<\"6/8\"> \\staff<1> c*1/96 d*95/96 ]}", false, -1},
        {many, false, -1},
    };
    for (const auto& c : kDrawn) {
        // drawn into part of a larger picture: nothing lands outside the part
        Qx::VSTDrawContext ctx;
        ctx.create(500, 300, Qx::COLOUR_WHITE);
        VGDevice device(static_cast<cairo_t*>(ctx.getSystemContext()));
        GuidoErrCode code = guidoNoErr;
        const auto gr = laidOut(c.text, &code);
        ASSERT_EQ(code, guidoNoErr) << c.text.substr(0, 80);
        GuidoResizePageToMusic(gr.get());
        // The target is 400 by 200 in a picture of 500 by 300, which leaves a strip at the right
        // and one at the bottom to watch.
        GuidoOnDrawDesc desc{gr.get(), &device, 1, {true, 0, 0, 0, 0}, 0, 0, 0, 400, 200, 0};
        EXPECT_EQ(GuidoOnDraw(&desc), guidoNoErr);
        // Rows above 200 are checked from x = 400 on, and those below over the full width, at
        // every second pixel.
        for (int y = 0; y < 300; y += 2)
            for (int x = y < 200 ? 400 : 0; x < 500; x += 2)
                ASSERT_EQ(ctx.getPixel(x, y).value, Qx::COLOUR_WHITE.value)
                    << x << "," << y << " " << c.text.substr(0, 80);
        ASSERT_FALSE(gr->written.empty());
        for (const GuidoEngine::Page& page : gr->pages)
            for (const Prim& p : page.prims)
                if (p.kind == Prim::Line) {
                    EXPECT_GE(std::min(p.x0, p.x1), 0) << c.text.substr(0, 80);
                    EXPECT_LE(std::max(p.x0, p.x1), page.width) << c.text.substr(0, 80);
                }
        if (c.wholeBars) expectWholeBars(*gr, barOf(c.text), c.text);
        // a tuplet's length is shown by the value it stands for, three of a triplet with a 3
        int threes = 0;
        for (const Prim& p : gr->pages[0].prims)
            threes += p.role == Role::Text && p.text == "3";
        // In the second text three notes of 1/12 and three of 1/24 make two triplets, so two marks
        // are expected.
        if (c.threes >= 0) {
            EXPECT_EQ(threes, c.threes) << c.text;
        }
        for (const Written& w : gr->written)
            if (w.approximate) {
                // A triplet note of 1/12 is written as an eighth, 1.5 times its length and so
                // exactly at the upper bound, which is why the tolerance is needed. The lower
                // bound is three quarters of the length.
                EXPECT_GE(w.base, w.d * 0.75 - 1e-9) << c.text.substr(0, 80);
                // Below 1/192 one and a half times the length is less than a 128th, so there a
                // 128th is allowed as the shortest value.
                EXPECT_LE(w.base, std::max(w.d * 1.5, 1.0 / 128) + 1e-9) << c.text.substr(0, 80);
            }
    }
}

} // namespace
