/*
 * Checks the drawing context against its own pixels: shapes, gradients, rounded corners, arcs,
 * copies, blends, pixel blocks and the pixel writer are drawn on small surfaces and read back. The
 * helpers at the top turn a context into colour words, a flat picture, a set of changed points or
 * a pixel block, and the tests compare these with predicates, bounds, computed colours or a second
 * context. Many tests walk a table of cases with a fresh context per case, so one case cannot
 * colour the next. The main screen's backing scale is global state; a guard object sets it before
 * the contexts are built and puts it back to 1.
 */
#include "base/Palette.h"
#include "base/PathType.h"
#include "platform/graphics/Surface.h"
#include "platform/vstgui/COffscreenContext.h"
#include "tests/support/Drawing.h"
#include "tests/support/RecordingContext.h"
#include "ui/VSTBitmap.h"
#include "ui/VSTDrawContext.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using Qx::ColourRGB;
using Qx::Point;
using Qx::Rect;
using Qx::VSTDrawContext;

namespace {
// Red, green and blue of a pixel word.
uint32_t rgb(VSTDrawContext& ctx, int x, int y)
{
    // The top byte of the word is masked away, so comparisons built on this ignore alpha. Points
    // outside the surface read as 0 and cannot be told from black here.
    return ctx.getPixel(x, y).value & 0xFFFFFFu;
}

// The pixel word of a 0xRRGGBBAA colour.
uint32_t word(uint32_t colour)
{
    // Colours keep alpha in the lowest byte while pixel words keep it out of the low 24 bits, so
    // shifting by 8 lines the two up: 0x112233FF becomes 0x112233, the form rgb() returns.
    return colour >> 8;
}

std::vector<uint32_t> picture(VSTDrawContext& ctx)
{
    // Rows follow each other from the top, so pixel (x, y) sits at y * width + x. Contexts of
    // different sizes mostly compare unequal by length alone.
    std::vector<uint32_t> pixels;
    for (int y = 0; y < ctx.height(); ++y)
        for (int x = 0; x < ctx.width(); ++x)
            pixels.push_back(rgb(ctx, x, y));
    return pixels;
}

// Pixels that differ from the background, as "x,y".
std::set<std::pair<int, int>> changed(VSTDrawContext& ctx, uint32_t background)
{
    // A pixel painted in exactly the background colour does not count as changed, so the drawing
    // colour must differ from the background for the result to show coverage.
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < ctx.height(); ++y)
        for (int x = 0; x < ctx.width(); ++x)
            if (rgb(ctx, x, y) != word(background)) out.insert({x, y});
    return out;
}

// Every pixel its own colour, so that copies show where each pixel went.
void pattern(VSTDrawContext& ctx)
{
    // The colours stay distinct only up to 16 × 16 pixels; beyond that x * 16 + 3 and y * 16 + 5
    // wrap around in their bytes. The callers here use at most 10 × 10.
    Qx::Pixels px(ctx.width(), ctx.height());
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x) {
            uint8_t* p = px.data + (size_t(y) * size_t(px.width) + size_t(x)) * 4;
            // Pixel (2, 1) gets the bytes 35, 21 and 0x83. The fourth byte is left as the block
            // had it, which does no harm because the comparisons look at three channels.
            p[0] = uint8_t(x * 16 + 3);
            p[1] = uint8_t(y * 16 + 5);
            p[2] = uint8_t(0x80 + x + y);
        }
    ctx.setPixels(px, Point{0, 0});
}

// Every pixel word of the context through getPixel, as a block.
std::unique_ptr<Qx::Pixels> readPixels(VSTDrawContext& ctx)
{
    auto px = std::make_unique<Qx::Pixels>(ctx.width(), ctx.height());
    for (int y = 0; y < px->height; ++y)
        for (int x = 0; x < px->width; ++x) {
            const uint32_t v = ctx.getPixel(x, y).value;
            // Copying the word as raw memory keeps the machine's byte order and the top byte, so
            // the block can go straight back into setPixels without any conversion.
            std::memcpy(px->data + (size_t(y) * size_t(px->width) + size_t(x)) * 4, &v, 4);
        }
    return px;
}

// Holds the global backing scale for one scope. It must be declared before the contexts that are
// to have that scale, and the destructor also runs when an ASSERT leaves the test early. It sets 1
// rather than the earlier value, so nested guards would not restore an outer scale.
struct ScaleGuard
{
    explicit ScaleGuard(int s) { Platform::Graphics::setMainScreenBackingScale(s); }
    ~ScaleGuard() { Platform::Graphics::setMainScreenBackingScale(1); }
};
} // namespace

// Each case paints in white on black. A case with a predicate must match it pixel for pixel; the
// others are held to a bounding rectangle and, unless told otherwise, must touch its four sides.
// In both kinds a grey pixel is a failure, since it would mean antialiasing.
TEST(DrawContext, ShapesCoverTheirPixelsExactlyAndWithoutAntialiasing)
{
    using Pred = std::function<bool(int, int)>;
    struct Case
    {
        const char* name;
        std::function<void(VSTDrawContext&)> draw;
        Pred expected; // exactly the changed pixels; null: only checked for being inside `inside`
        Rect inside;
        bool touches = true; // without `expected`: reaches every side of `inside`
    };
    // The path case and the closing-edge check at the end both point at this object, so it has to
    // outlive the table and the loop.
    Qx::PathType<Qx::PointF> triangle;
    triangle.add(2.f, 2.f);
    triangle.add(12.f, 2.f);
    triangle.add(2.f, 12.f);
    const Case cases[] = {
        {"fillRect",
         [](VSTDrawContext& c) {
             // Right and bottom are exclusive for a fill: {2, 3, 5, 7} covers columns 2 to 4 and
             // rows 3 to 6.
             c.fillRect(Rect{2, 3, 5, 7});
         },
         [](int x, int y) { return x >= 2 && x <= 4 && y >= 3 && y <= 6; },
         {}},
        {"drawRect",
         [](VSTDrawContext& c) {
             // An outline includes its right and bottom edges, unlike a fill of the same
             // rectangle: column 5 and row 7 are painted here.
             c.drawRect(Rect{2, 3, 5, 7});
         },
         [](int x, int y) {
             return ((x == 2 || x == 5) && y >= 3 && y <= 7) || ((y == 3 || y == 7) && x >= 2 && x <= 5);
         },
         {}},
        {"line",
         [](VSTDrawContext& c) {
             c.moveTo(Point{1, 1});
             // The end point belongs to the line, so going from x = 1 to x = 6 paints six pixels.
             c.lineTo(Point{6, 1});
         },
         [](int x, int y) { return y == 1 && x >= 1 && x <= 6; },
         {}},
        {"clip",
         [](VSTDrawContext& c) {
             // The clip leaves columns 4 to 8 and rows 5 to 7. The fill alone paints all of them;
             // the outline and the ellipse are there to show that they do not leak out.
             c.ptr()->setClipRect(VSTGUI::CRect(4, 5, 9, 8));
             c.fillRect(Rect{0, 0, 16, 16});
             c.drawRect(Rect{1, 1, 14, 14});
             c.fillEllipse(Rect{0, 0, 16, 16});
         },
         [](int x, int y) { return x >= 4 && x < 9 && y >= 5 && y < 8; },
         {}},
        {"path",
         [&](VSTDrawContext& c) {
             // The corners reach coordinate 12 and lines include their end points, so the
             // exclusive bound of the expected rectangle is 13.
             c.setPath(&triangle, false);
             c.drawPath();
         },
         nullptr, Rect{2, 2, 13, 13}},
        {"polygon",
         [](VSTDrawContext& c) {
             Point p[3] = {{3, 3}, {12, 3}, {3, 12}};
             // Touching the sides is switched off for this case: the bound of 13 leaves room for a
             // pixel at coordinate 12, but the fill need not paint one.
             c.fillPolygon(p, 3);
         },
         nullptr, Rect{3, 3, 13, 13}, false},
        {"ellipse",
         [](VSTDrawContext& c) {
             c.fillEllipse(Rect{2, 3, 14, 11});
         },
         nullptr, Rect{2, 3, 14, 11}},
        {"arc",
         [](VSTDrawContext& c) {
             c.drawArc(Rect{2, 3, 14, 11}, 0, 360);
         },
         nullptr, Rect{2, 3, 14, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = QxTest::drawToPng(
            16, 16, 0x000000FF,
            [&](VSTDrawContext& d) {
                // Both colours are set because some cases fill and others stroke; a case that used
                // an unset colour could draw black on black and appear to do nothing.
                d.setFillColour(Qx::COLOUR_WHITE);
                d.setLineColour(Qx::COLOUR_WHITE);
                c.draw(d);
            },
            c.name);
        const auto set = changed(*ctx, 0x000000FF);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool on = set.count({x, y}) != 0;
                // With a predicate the check works both ways, so a missing pixel fails as well as
                // a stray one. Without one, only painted pixels are tested for lying inside the
                // bounds.
                if (c.expected) {
                    EXPECT_EQ(on, c.expected(x, y)) << x << "," << y;
                } else if (on) {
                    EXPECT_TRUE(x >= c.inside.left && x < c.inside.right && y >= c.inside.top &&
                                y < c.inside.bottom)
                        << x << "," << y;
                }
                // No intermediate colours.
                EXPECT_TRUE(rgb(*ctx, x, y) == 0 || rgb(*ctx, x, y) == 0xFFFFFF) << x << "," << y;
            }
        if (!c.expected && c.touches) {
            // Each shape reaches every side of its rectangle (ellipses: no half-pixel shift).
            bool left = false, right = false, top = false, bottom = false;
            // The right and bottom sides are exclusive, so the last column and row lie one before
            // them. The ellipse in {2, 3, 14, 11} must therefore reach columns 2 and 13 and rows 3
            // and 10.
            for (auto [x, y] : set) {
                left |= x == c.inside.left;
                right |= x == c.inside.right - 1;
                top |= y == c.inside.top;
                bottom |= y == c.inside.bottom - 1;
            }
            EXPECT_TRUE(left && right && top && bottom);
        }
    }
    // The closing edge of the triangle path is drawn; a path of another type is ignored.
    auto ctx = QxTest::drawToPng(
        16, 16, 0x000000FF,
        [&](VSTDrawContext& d) {
            d.setLineColour(Qx::COLOUR_WHITE);
            // Integer points instead of PointF make this a different path type. Its diagonal would
            // cross the whole surface, so drawing it by mistake could not go unnoticed.
            Qx::PathType<Point> other;
            other.add(0, 0);
            other.add(15, 15);
            d.setPath(&other, false);
            d.drawPath();
            // This has to be checked inside the callback, before the valid triangle is drawn over
            // the same surface.
            EXPECT_TRUE(changed(d, 0x000000FF).empty());
            d.setPath(&triangle, false);
            d.drawPath();
        },
        "closing-edge");
    // The triangle was given three points and no return to the first, so column 2 from row 12 up
    // to row 2 is painted only if the path closes itself.
    for (int y = 2; y <= 12; ++y)
        EXPECT_EQ(rgb(*ctx, 2, y), 0xFFFFFFu) << y;
}

TEST(DrawContext, RoundedCornersAndTextAreAntialiased)
{
    // Counts pixels that are neither pure black nor pure white. With white drawn on black, such a
    // grey can come only from partial coverage at an edge.
    const auto greys = [](VSTDrawContext& ctx) {
        int n = 0;
        for (int y = 0; y < ctx.height(); ++y)
            for (int x = 0; x < ctx.width(); ++x)
                n += rgb(ctx, x, y) != 0 && rgb(ctx, x, y) != 0xFFFFFF;
        return n;
    };
    auto rounded = QxTest::drawToPng(
        32, 32, 0x000000FF,
        [](VSTDrawContext& d) {
            d.setFillColour(Qx::COLOUR_WHITE);
            // The 15 sets all four corner bits, so each corner is rounded with size 8. An exact
            // count of greys would depend on the rasteriser, so the check asks only for more than
            // none.
            d.fillRect(Rect{2, 2, 30, 30}, Qx::Rounded{8, 15, Qx::COLOUR_TRANSPARENT});
        },
        "rounded");
    EXPECT_GT(greys(*rounded), 0);
    auto text = QxTest::drawToPng(
        32, 16, 0x000000FF,
        [](VSTDrawContext& d) {
            d.setFontColour(Qx::COLOUR_WHITE);
            d.drawString("Qx", 1, 1, 0);
        },
        "text");
    EXPECT_GT(greys(*text), 0);
}

// Ties together three views of a pixel: the colour passed to the context, the bytes in the store
// and the word from getPixel. It also covers reads outside the surface and mixing by alpha.
TEST(DrawContext, PixelWords)
{
    VSTDrawContext ctx(nullptr, 16, 16, Qx::COLOUR_WHITE);
    EXPECT_EQ(ctx.setFillColour(ColourRGB(0x112233FF)), ColourRGB(0x000000FF)); // new contexts fill black
    ctx.fillRect(Rect{1, 2, 3, 4});
    // Pixel (1, 2) is the top-left of the rectangle just filled. At scale 1 a row takes 16 * 4 =
    // 64 bytes, so it starts at byte 132.
    const uint8_t* memory = ctx.getPixels() + (2 * 16 + 1) * 4;
    // Bytes lie in the order blue, green, red, which read as a little-endian word gives 0x112233
    // in the low 24 bits.
    EXPECT_EQ(memory[0], 0x33);
    EXPECT_EQ(memory[1], 0x22);
    EXPECT_EQ(memory[2], 0x11);
    uint32_t raw;
    std::memcpy(&raw, memory, 4);
    EXPECT_EQ(ctx.getPixel(1, 2).value, raw);
    EXPECT_EQ(raw & 0xFFFFFF, 0x112233u);
    EXPECT_EQ(ctx.getFillColour(), ColourRGB(0x112233FF));
    // The setter returns the colour it replaces, which lets callers put the old one back
    // afterwards.
    EXPECT_EQ(ctx.setFillColour(ColourRGB(0xFFFFFFFF)), ColourRGB(0x112233FF));

    // Coordinates outside the surface must give 0 instead of reading beyond the store; x equal to
    // the width is the first column past the end.
    EXPECT_EQ(ctx.getPixel(-1, 0).value, 0u);
    EXPECT_EQ(ctx.getPixel(ctx.width(), 0).value, 0u);
    EXPECT_EQ(ctx.getPixel(0, -1).value, 0u);
    VSTDrawContext empty;
    EXPECT_EQ(empty.getPixel(0, 0).value, 0u);
    EXPECT_EQ(empty.getPixels(), nullptr);

    VSTDrawContext transparent(nullptr, 4, 4, Qx::COLOUR_TRANSPARENT);
    EXPECT_EQ(rgb(transparent, 2, 2), 0u);

    // A fill with alpha 128 over white mixes each channel by half.
    ctx.setFillColour(ColourRGB(0x20A0F080));
    ctx.fillRect(Rect{8, 8, 9, 9});
    const uint32_t mixed = rgb(ctx, 8, 8);
    const int channels[3] = {0x20, 0xA0, 0xF0};
    for (int i = 0; i < 3; ++i) {
        // For red, 0x20 is 32: 32 * 128 / 255 is about 16 and the white beneath adds about 127, so
        // roughly 143 is expected. The tolerance of 1 allows for rounding in the blend.
        const double expected = channels[i] * 128 / 255.0 + 255 * (1 - 128 / 255.0);
        // The shift runs 16, 8, 0, so i picks red, green and blue in the same order as the channel
        // table.
        EXPECT_NEAR(double((mixed >> (16 - 8 * i)) & 0xFF), expected, 1.0) << i;
    }
}

TEST(DrawContext, SetPixelsWritesOnlyWhatLiesOnTheSurface)
{
    struct Case
    {
        int w, h;
        Point at;
        Rect written; // on the 16 × 16 surface
    };
    // The written part is the block moved to its position and cut to 0..16. A 4 × 4 block at (-2,
    // -3) spans columns -2 to 1 and rows -3 to 0, which leaves two pixels in row 0. For {0, 0, 0,
    // 0} no pixel passes the test below, so the whole surface must stay white.
    const Case cases[] = {
        {4, 10, {3, 12}, {3, 12, 7, 16}}, // taller than the space below
        {20, 2, {2, 1}, {2, 1, 16, 3}},   // wider than the surface
        {4, 4, {-2, -3}, {0, 0, 2, 1}},   // negative at: clipped on the left and top
        {0, 4, {0, 0}, {0, 0, 0, 0}},     // an empty block
        {4, 4, {16, 0}, {0, 0, 0, 0}},    // wholly outside
        {4, 4, {-10, 2}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        VSTDrawContext ctx(nullptr, 16, 16, Qx::COLOUR_WHITE);
        Qx::Pixels px(c.w, c.h);
        ctx.setPixels(px, c.at); // zeroed block: black
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool in =
                    x >= c.written.left && x < c.written.right && y >= c.written.top && y < c.written.bottom;
                EXPECT_EQ(rgb(ctx, x, y), in ? 0u : 0xFFFFFFu)
                    << c.at.x << "," << c.at.y << ": " << x << "," << y;
            }
    }
    // getPixel -> Pixels -> setPixels is exact.
    VSTDrawContext from(nullptr, 16, 16, Qx::COLOUR_WHITE);
    // A diagonal three-colour gradient gives many different channel values, so a swapped channel
    // or a rounding step in the round trip would show.
    from.fillRect(Rect{0, 0, 16, 16},
                  Qx::Gradient{ColourRGB(0xFF0000FF), ColourRGB(0x0000FFFF), ColourRGB(0x00FF00FF), 45});
    VSTDrawContext to(nullptr, 16, 16, Qx::COLOUR_WHITE);
    to.setPixels(*readPixels(from), Point{0, 0});
    EXPECT_EQ(picture(to), picture(from));
}

// Covers what a new context starts with and how the first constructor argument decides what is
// made: null, another context, an empty one, or a foreign context type.
TEST(DrawContext, Construction)
{
    VSTDrawContext ctx(nullptr, 8, 8, Qx::COLOUR_WHITE);
    EXPECT_STREQ(ctx.getFontName(), "Quorvalen-Regular");
    EXPECT_EQ(ctx.getFontSize(), 12);
    EXPECT_EQ(ctx.getFontStyle(), 0);
    EXPECT_EQ(ctx.getDPI(), 96);
    EXPECT_FALSE(ctx.isEmpty());
    EXPECT_EQ(ctx.width(), 8);
    EXPECT_EQ(ctx.height(), 8);

    VSTDrawContext empty;
    // Modelled on an empty context, the new one is empty too and the requested 8 × 8 is ignored,
    // hence the width of 0.
    VSTDrawContext likeEmpty(&empty, 8, 8, Qx::COLOUR_WHITE);
    EXPECT_TRUE(likeEmpty.isEmpty());
    EXPECT_EQ(likeEmpty.width(), 0);
    likeEmpty.fillRect(Rect{0, 0, 8, 8});
    likeEmpty.drawString("x", 0, 0, 0);
    // The receiver is the source and the first argument is the target, so a copy that went ahead
    // would show up in ctx. The drawing calls before it have nothing to check beyond returning
    // normally.
    likeEmpty.copyFrom(&ctx, Rect{0, 0, 8, 8}, Point{});
    EXPECT_EQ(rgb(ctx, 0, 0), 0xFFFFFFu);

    QxTest::RecordingContext recording;
    // A model that is not a VSTDrawContext still leads to a real surface of the requested size,
    // just as a non-empty one does.
    VSTDrawContext likeOther(&recording, 5, 6, Qx::COLOUR_WHITE);
    VSTDrawContext likeReal(&ctx, 5, 6, Qx::COLOUR_WHITE);
    for (VSTDrawContext* c : {&likeOther, &likeReal}) {
        EXPECT_FALSE(c->isEmpty());
        EXPECT_EQ(c->width(), 5);
        EXPECT_EQ(c->height(), 6);
    }

    // Copies from an attached context do nothing.
    VSTDrawContext source(nullptr, 8, 8, ColourRGB(0xFF0000FF));
    VSTDrawContext attached;
    attached.attach(source.ptr());
    EXPECT_EQ(attached.width(), 8);
    // The attached surface is red and ctx is white, so a copy or a half blend that went through
    // would tint pixel (3, 3).
    attached.copyFrom(&ctx, Rect{0, 0, 8, 8}, Point{});
    attached.blendFrom(&ctx, 128, Rect{0, 0, 8, 8}, Point{});
    EXPECT_EQ(rgb(ctx, 3, 3), 0xFFFFFFu);
    source.destroy(); // the attached context keeps its own reference
    // Passes by not crashing: the surface must still be alive although the context that created it
    // has been destroyed.
    attached.fillRect(Rect{0, 0, 1, 1});
}

// Clearing with colour 0 is a special case that leaves the pixels alone, while any other colour
// tested covers the whole surface. Either way the colour becomes the fill colour.
TEST(DrawContext, Clear)
{
    const uint32_t colours[] = {0x336699FF, 0};
    for (uint32_t c : colours) {
        VSTDrawContext ctx(nullptr, 6, 5, Qx::COLOUR_WHITE);
        // One black pixel on white makes the two outcomes visible: a real clear must cover it, and
        // a clear with 0 must keep it.
        ctx.fillRect(Rect{1, 1, 2, 2}); // black
        const auto before = picture(ctx);
        ctx.clear(ColourRGB(c));
        if (c)
            EXPECT_EQ(changed(ctx, c).size(), 0u);
        else
            EXPECT_EQ(picture(ctx), before);
        EXPECT_EQ(ctx.getFillColour(), ColourRGB(c));
    }
    // A context of size 0 × 0 is not the same as an empty one: isEmpty() is false and it still
    // takes over the fill colour.
    VSTDrawContext none(nullptr, 0, 0, Qx::COLOUR_WHITE);
    EXPECT_FALSE(none.isEmpty());
    none.clear(ColourRGB(0x336699FF));
    EXPECT_EQ(none.getFillColour(), ColourRGB(0x336699FF));
}

TEST(DrawContext, BadSizesGiveContextsThatDrawNothing)
{
    // Zero, negative and huge sizes. 30000 × 30000 looks moderate per side, but at 4 bytes a pixel
    // it needs 3.6 billion bytes, more than a signed 32-bit int can hold.
    const int sizes[][2] = {{0, 0}, {-5, 10}, {100000, 100000}, {30000, 30000}};
    for (const auto& s : sizes) {
        VSTDrawContext ctx(nullptr, s[0], s[1], Qx::COLOUR_WHITE);
        ctx.fillRect(Rect{0, 0, 10, 10});
        ctx.drawString("text", 0, 0, 0);
        ctx.fillRect(Rect{0, 0, 10, 10}, Qx::Gradient{ColourRGB(0xFF), ColourRGB(0xFFFFFFFF), {}, 30});
        ctx.downsample();
        EXPECT_EQ(ctx.getPixel(0, 0).value, 0u);
        Qx::IBitmapPtr out;
        // The result is not looked at, because the point is that saving such a context returns
        // normally.
        ctx.save(out);
    }
    VSTDrawContext ctx(nullptr, 8, 8, Qx::COLOUR_WHITE);
    // This context is valid, so here the shapes themselves are at fault: rectangles whose right
    // and bottom lie before left and top, and a null point array with a count of 3. New contexts
    // fill in black, so a painted pixel would show on white.
    ctx.fillRect(Rect{5, 5, 2, 2}); // right < left
    ctx.drawRect(Rect{5, 5, 2, 2});
    ctx.fillEllipse(Rect{5, 5, 2, 2});
    ctx.fillPolygon(nullptr, 3);
    EXPECT_EQ(changed(ctx, 0xFFFFFFFF).size(), 0u);
}

TEST(DrawContext, GradientStrips)
{
    const uint32_t from = 0x10F08000, to = 0xF0106000; // both alpha 0: gradients are opaque anyway
    // Linear mix of one colour byte, rounded to nearest by adding 0.5 before the cut to int. Red
    // from 0x10 to 0xF0 at t = 0.1 is 14.4 + 24 = 38.4, which gives 38.
    const auto channel = [](uint32_t a, uint32_t b, double t, int shift) {
        return uint32_t(int((1 - t) * ((a >> shift) & 0xFF) + t * ((b >> shift) & 0xFF) + 0.5));
    };
    // A middle colour of 0 stands for a plain two-colour gradient; the row checks below rely on
    // that default.
    const auto gradient = [&](float angle, uint32_t middle = 0) {
        auto ctx = std::make_unique<VSTDrawContext>(nullptr, 10, 10, Qx::COLOUR_WHITE);
        ctx->fillRect(Rect{0, 0, 10, 10},
                      Qx::Gradient{ColourRGB(from), ColourRGB(to), ColourRGB(middle), angle});
        return ctx;
    };
    for (float angle : {0.f, 180.f}) {
        auto ctx = gradient(angle);
        // Turning the gradient by 180° gives the same strips with the two end colours exchanged.
        const uint32_t first = angle == 0 ? from : to, last = angle == 0 ? to : from;
        for (int row = 0; row < 10; ++row) {
            // Ten rows give t from 0 to 0.9, so the first row is exactly the start colour and the
            // last row stops one step short of the end colour.
            const double t = row / 10.0;
            const uint32_t expected = channel(first, last, t, 24) << 16 | channel(first, last, t, 16) << 8 |
                                      channel(first, last, t, 8);
            EXPECT_EQ(rgb(*ctx, 0, row), expected) << angle << " row " << row;
            // The last column must match the first, since at these two angles the colour changes
            // only from row to row.
            EXPECT_EQ(rgb(*ctx, 9, row), expected);
        }
    }
    const auto angle0 = picture(*gradient(0));
    // Angles behave as if rounded to steps of 45°. 22.4 falls back to 0, -337.6 is the same
    // direction as 22.4, and 22.5 is the first to give the 45° picture.
    EXPECT_EQ(picture(*gradient(22.4f)), angle0);
    EXPECT_EQ(picture(*gradient(-337.6f)), angle0);
    const auto diagonal = picture(*gradient(22.5f));
    EXPECT_NE(diagonal, angle0);
    EXPECT_EQ(diagonal, picture(*gradient(45)));
    // 90° puts the from colour at the right, 270° at the left.
    auto right = gradient(90), left = gradient(270);
    EXPECT_EQ(rgb(*right, 0, 0), word(to | 0xFF));
    EXPECT_EQ(rgb(*left, 0, 0), word(from | 0xFF));

    // A middle colour is reached exactly half way.
    auto three = gradient(0, 0x2040E0FF);
    // Row 5 of 10 is t = 0.5, the point where the second half begins, so it shows the middle
    // colour without any mixing.
    EXPECT_EQ(rgb(*three, 4, 5), 0x2040E0u);
    EXPECT_EQ(rgb(*three, 4, 0), word(from | 0xFF));
    QxTest::writePng(*three, "DrawContext.GradientStrips-three");

    // Equal from and to: a rounded fill in that colour, whatever the middle colour.
    auto plain = QxTest::drawToPng(20, 20, 0xFFFFFFFF, [](VSTDrawContext& d) {
        // Green appears nowhere in the gradient, so it would stand out if used, and reading it
        // back afterwards shows that the fill left the context's own colour as it was.
        d.setFillColour(ColourRGB(0x00FF00FF));
        d.fillRect(Rect{0, 0, 20, 20},
                   Qx::Gradient{ColourRGB(0x0000FFFF), ColourRGB(0x0000FFFF), ColourRGB(0xFF0000FF), 0},
                   Qx::Rounded{6, 15, Qx::COLOUR_WHITE});
        EXPECT_EQ(d.getFillColour(), ColourRGB(0x00FF00FF));
    });
    EXPECT_EQ(rgb(*plain, 10, 10), 0x0000FFu);
    EXPECT_EQ(rgb(*plain, 0, 0), 0xFFFFFFu);
    for (uint32_t p : picture(*plain)) {
        // Blue, white, or their mix at the rounded edges: no red from the middle colour.
        EXPECT_EQ(p & 0xFF, 0xFFu);
        // Between blue and white, red and green rise together. Any red taken from the middle
        // colour would make them differ.
        EXPECT_EQ(p >> 16, (p >> 8) & 0xFF);
    }
}

// roundRect paints the corner colour outside the curve and leaves the rest of the rectangle
// untouched, so on a white surface just the cut-off corners show.
TEST(DrawContext, RoundRectPaintsOnlyTheMaskedCorners)
{
    const Rect r{2, 2, 22, 18};
    struct Case
    {
        Qx::Rounded rounded;
        Rect changes; // bounds of the pixels that may change
    };
    // With no corner bits or size 0 nothing is painted. Bit 1 is the top-left corner and bit 4 the
    // bottom-right one. A negative size counts by its magnitude: -4 at the corner (22, 18) gives
    // the square from (18, 14).
    const Case cases[] = {
        {{6, 0, ColourRGB(0xFF0000FF)}, {}},
        {{0, 15, ColourRGB(0xFF0000FF)}, {}},
        {{4, 1, ColourRGB(0xFF0000FF)}, {2, 2, 6, 6}},
        {{-4, 4, ColourRGB(0xFF0000FF)}, {18, 14, 22, 18}},
    };
    for (const Case& c : cases) {
        VSTDrawContext ctx(nullptr, 24, 20, Qx::COLOUR_WHITE);
        ctx.setFillColour(ColourRGB(0x123456FF));
        ctx.roundRect(r, c.rounded);
        // The corners are painted in another colour, so the fill colour has to be the same
        // afterwards.
        EXPECT_EQ(ctx.getFillColour(), ColourRGB(0x123456FF));
        const auto set = changed(ctx, 0xFFFFFFFF);
        EXPECT_EQ(set.empty(), c.changes.width() == 0) << c.rounded.corners;
        for (auto [x, y] : set) {
            EXPECT_TRUE(x >= c.changes.left && x < c.changes.right && y >= c.changes.top &&
                        y < c.changes.bottom)
                << x << "," << y;
            EXPECT_EQ(rgb(ctx, x, y) & 0xFF0000, 0xFF0000u); // towards red: green and blue fall
        }
        if (!set.empty()) {
            // The outermost pixel of the corner lies wholly outside the curve and must be pure
            // red, (2, 2) for the top-left and (21, 17) for the bottom-right.
            EXPECT_EQ(rgb(ctx, c.changes.left == 2 ? 2 : 21, c.changes.top == 2 ? 2 : 17), 0xFF0000u);
        }
    }
}

// Angle 0 points up and angles grow towards the left, so 0 to 90 is the top-left quarter and 180
// to 270 the bottom-right one. Each painted pixel must be allowed, and at least one must hit the
// required spot at an end of the arc.
TEST(DrawContext, ArcsRunCounterclockwiseFromTheTop)
{
    struct Case
    {
        float start, end;
        std::function<bool(int, int)> allowed;
        std::function<bool(int, int)> required;
    };
    // Rectangle {0, 0, 40, 40}: centre (20, 20).
    const Case cases[] = {
        {180, 270, [](int x, int y) { return x >= 20 && y >= 20; },
         [](int x, int y) { return x == 39 && y == 20; }},
        {0, 90, [](int x, int y) { return x < 20 && y < 20; },
         [](int x, int y) { return x == 0 && y == 19; }},
        {-95, 90, [](int x, int y) { return y < 20 || (x >= 30 && y <= 23); },
         [](int x, int y) { return x == 39 && y == 21; }},
    };
    for (const Case& c : cases) {
        auto ctx = QxTest::drawToPng(
            40, 40, 0xFFFFFFFF,
            [&](VSTDrawContext& d) {
                d.setLineColour(ColourRGB(0x000000FF));
                d.drawArc(Rect{0, 0, 40, 40}, c.start, c.end);
            },
            std::to_string(int(c.start)) + "_" + std::to_string(int(c.end)));
        const auto set = changed(*ctx, 0xFFFFFFFF);
        bool found = false;
        for (auto [x, y] : set) {
            EXPECT_TRUE(c.allowed(x, y)) << c.start << ".." << c.end << ": " << x << "," << y;
            found |= c.required(x, y);
        }
        EXPECT_TRUE(found) << c.start << ".." << c.end;
        // Not closed: the chord's middle stays empty.
        EXPECT_EQ(set.count({10, 10}) + set.count({30, 30}), 0u);
    }
}

TEST(DrawContext, CopiesAndBlends)
{
    VSTDrawContext src(nullptr, 8, 8, Qx::COLOUR_WHITE);
    pattern(src);

    // The source pixel at offset lands on r's top-left; nothing outside r changes.
    VSTDrawContext dst(nullptr, 12, 12, Qx::COLOUR_WHITE);
    // The receiver is the source. Pixel (2, 3) lands on (4, 4), so a target pixel comes from x - 2
    // and y - 1.
    src.copyFrom(&dst, Rect{4, 4, 8, 8}, Point{2, 3});
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool in = x >= 4 && x < 8 && y >= 4 && y < 8;
            EXPECT_EQ(rgb(dst, x, y), in ? rgb(src, x - 2, y - 1) : 0xFFFFFFu) << x << "," << y;
        }

    // Two rectangles: drawn at (dst.left - src.left, dst.top - src.top), clipped to dstRect.
    VSTDrawContext two(nullptr, 12, 12, Qx::COLOUR_WHITE);
    src.copyFrom(&two, Rect{2, 2, 10, 10}, Rect{1, 1, 9, 9});
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            // The shift is one pixel each way. The source ends at column 7, which lands on column
            // 8, so column and row 9 stay white although the target rectangle reaches to 10.
            const bool in = x >= 2 && x < 9 && y >= 2 && y < 9;
            EXPECT_EQ(rgb(two, x, y), in ? rgb(src, x - 1, y - 1) : 0xFFFFFFu) << x << "," << y;
        }

    // downsample keeps the top-left quarter (and everything else).
    VSTDrawContext down(nullptr, 8, 8, Qx::COLOUR_WHITE);
    pattern(down);
    const auto before = picture(down);
    down.downsample();
    EXPECT_EQ(picture(down), before);

    // blendFrom at 255 is copyFrom; at 128 a half mix, with the opacity back at 1 afterwards.
    VSTDrawContext copied(nullptr, 8, 8, Qx::COLOUR_WHITE), blended(nullptr, 8, 8, Qx::COLOUR_WHITE);
    src.copyFrom(&copied, Rect{0, 0, 8, 8}, Point{});
    src.blendFrom(&blended, 255, Rect{0, 0, 8, 8}, Point{});
    EXPECT_EQ(picture(blended), picture(copied));
    VSTDrawContext half(nullptr, 8, 8, Qx::COLOUR_WHITE);
    src.blendFrom(&half, 128, Rect{0, 0, 8, 8}, Point{});
    // The opacity is set on the source for the blend; left at 128 / 255 it would weaken whatever
    // the source does next.
    EXPECT_EQ(src.ptr()->getGlobalAlpha(), 1.f);
    for (int i = 0; i < 3; ++i) {
        const int shift = 8 * i;
        const double expected = ((rgb(src, 5, 6) >> shift) & 0xFF) * 128 / 255.0 + 255 * (1 - 128 / 255.0);
        EXPECT_NEAR(double((rgb(half, 5, 6) >> shift) & 0xFF), expected, 1.0);
    }
    QxTest::RecordingContext recording;
    // A target of another context type and a null target must both be accepted. There is no
    // picture to compare, so returning normally is the check.
    src.blendFrom(&recording, 128, Rect{0, 0, 8, 8}, Point{});
    src.blendFrom(nullptr, 128, Rect{0, 0, 8, 8}, Point{});

    // save: drawing the snapshot reproduces the surface.
    Qx::IBitmapPtr snapshot;
    src.save(snapshot);
    // The checks that follow dereference the pointer, so the test has to stop here if nothing was
    // saved.
    ASSERT_TRUE(snapshot);
    // The caller holds the sole reference, so the snapshot goes away with this pointer.
    EXPECT_EQ(snapshot.useCount(), 1u);
    EXPECT_EQ(snapshot->width(), 8);
    VSTDrawContext redrawn(nullptr, 8, 8, Qx::COLOUR_WHITE);
    snapshot->draw(&redrawn, Point{0, 0});
    EXPECT_EQ(picture(redrawn), picture(src));

    // copyFrom(bitmap) clamps r to the bitmap; an empty clamped rect does nothing.
    Qx::VSTBitmap bitmap;
    bitmap.create(4, 4);
    src.copyFrom(&bitmap, Rect{6, 6, 9, 9}, Point{}); // clamps to nothing
    VSTDrawContext view(nullptr, 4, 4, Qx::COLOUR_WHITE);
    bitmap.draw(&view, Point{0, 0});
    EXPECT_EQ(changed(view, 0x000000FF).size(), 0u); // still black
    // The rectangle is cut to {0, 0, 4, 4}, but the offset is not moved along with it: target (0,
    // 0) shows source (1, 1), not (3, 3).
    src.copyFrom(&bitmap, Rect{-2, -2, 10, 10}, Point{1, 1});
    bitmap.draw(&view, Point{0, 0});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(rgb(view, x, y), rgb(src, x + 1, y + 1)) << x << "," << y;
}

TEST(DrawContext, BackingScaleTwoKeepsThePixelRules)
{
    // Has to come before the contexts, because their stores are made with the scale in force at
    // that time.
    ScaleGuard scale(2);
    VSTDrawContext ctx(nullptr, 10, 10, Qx::COLOUR_WHITE);
    // The cast relies on a context built with its own surface being an offscreen one.
    auto* offscreen = static_cast<VSTGUI::COffscreenContext*>(ctx.ptr());
    EXPECT_EQ(offscreen->getScale(), 2);
    // The store doubles to 20 × 20 while width() and the drawing coordinates stay in units of the
    // requested 10.
    EXPECT_EQ(cairo_image_surface_get_width(ctx.ptr()->getSurface()), 20);
    EXPECT_EQ(cairo_image_surface_get_height(ctx.ptr()->getSurface()), 20);
    EXPECT_EQ(ctx.width(), 10);

    ctx.setFillColour(ColourRGB(0x112233FF));
    ctx.fillRect(Rect{2, 3, 5, 7});
    const auto set = changed(ctx, 0xFFFFFFFF);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(set.count({x, y}) != 0, x >= 2 && x <= 4 && y >= 3 && y <= 6) << x << "," << y;
    EXPECT_EQ(rgb(ctx, 2, 3), 0x112233u);

    // Round trip through getPixel and setPixels, each block pixel over its 2 × 2 store pixels.
    VSTDrawContext other(nullptr, 10, 10, Qx::COLOUR_WHITE);
    pattern(other);
    const auto original = picture(other);
    const auto px = readPixels(other);
    VSTDrawContext back(nullptr, 10, 10, Qx::COLOUR_WHITE);
    back.setPixels(*px, Point{0, 0});
    EXPECT_EQ(picture(back), original);
    const uint8_t* store = back.getPixels();
    // Row length is asked of cairo rather than computed, as it depends on the store's width in
    // device pixels and on cairo's alignment.
    const int stride = cairo_image_surface_get_stride(back.ptr()->getSurface());
    // Store pixels 2 and 3 both belong to pixel 1, so (3, 3) is the far corner of its 2 × 2 group.
    // Three bytes are compared, leaving the fourth out.
    EXPECT_EQ(std::memcmp(store + 3 * stride + 3 * 4, px->data + (1 * 10 + 1) * 4, 3),
              0); // store (3, 3) is pixel (1, 1)
}

TEST(DrawContext, SelfTestAndEveryOperationToPng)
{
    // Fonts must be in place before the first text is drawn.
    QxTest::useProjectFonts();
    VSTDrawContext self;
    // Called on an empty context, test() makes its own surface, as the width of 480 afterwards
    // shows.
    self.test();
    EXPECT_EQ(self.width(), 480);
    EXPECT_TRUE(QxTest::writePng(self, "DrawContext.SelfTest"));
    // A loose lower bound, which catches a blank page without tying the test to exact glyph
    // shapes.
    EXPECT_GT(changed(self, 0xFFFFFFFF).size(), 1000u);

    auto page = QxTest::drawToPng(320, 200, 0xF0F0F0FF, [](VSTDrawContext& d) {
        d.setFontColour(ColourRGB(0x000000FF));
        d.setFillColour(ColourRGB(0xFFFFC0FF));
        d.drawString("fillRect, drawRect, lines", 4, 4, 0);
        d.fillRect(Rect{4, 20, 44, 50});
        d.setLineColour(ColourRGB(0xC00000FF));
        d.drawRect(Rect{50, 20, 90, 50});
        d.moveTo(Point{96, 20});
        d.lineTo(Point{136, 50});
        d.setLineWidth(3);
        d.moveTo(Point{140, 20});
        d.lineTo(Point{180, 20});
        // Back to 1, or the arc that follows would be drawn with the thick line as well.
        d.setLineWidth(1);
        d.drawArc(Rect{186, 20, 226, 50}, -95, 90);
        d.fillEllipse(Rect{232, 20, 272, 50});
        d.fillRect(Rect{4, 60, 84, 100}, Qx::Gradient{ColourRGB(0xFF0000FF), ColourRGB(0x0000FFFF), {}, 0});
        d.fillRect(Rect{90, 60, 170, 100},
                   Qx::Gradient{ColourRGB(0xFF0000FF), ColourRGB(0x0000FFFF), {}, 135});
        d.fillRect(Rect{176, 60, 256, 100},
                   Qx::Gradient{ColourRGB(0xFF0000FF), ColourRGB(0x0000FFFF), ColourRGB(0xFFFF00FF), 270},
                   Qx::Rounded{12, 15, ColourRGB(0xF0F0F0FF)});
        d.setFillColour(ColourRGB(0x008000FF));
        // The bits 1 and 4 round the top-left and bottom-right corners and leave the other two
        // square.
        d.fillRect(Rect{262, 60, 312, 100}, Qx::Rounded{10, 1 | 4, {}});
        // The points are listed so that the edges cross each other, which exercises the fill of a
        // self-intersecting polygon.
        Point star[5] = {{20, 190}, {40, 110}, {60, 190}, {0, 140}, {80, 140}};
        d.fillPolygon(star, 5);
        d.setFont("Arial", 14, 2);
        d.drawString("Arial italic, right", Rect{90, 110, 312, 130}, false, 2);
        d.setFont("Quorvalen", 12, 4);
        d.drawString("Quorvalen underlined, centred", Rect{90, 134, 312, 150}, true, 1);
        d.setFont("Quorvalen", 12, 0);
        d.formatString("format <italic> and << kept", 90, 156);
        d.drawString("\xB9 \xBC \xF0 \xF5 \xD0 \xB8 \xFB", 90, 176, 0);
    });
    EXPECT_GT(changed(*page, 0xF0F0F0FF).size(), 2000u);
}

// The pixel writer gives the pixels that fillRect and copyFrom give, whether it writes them
// itself or, for a clipped target, a moved origin or a translucent colour, draws through cairo.
TEST(DrawContext, ThePixelWriterDrawsWhatTheContextDraws)
{
    // One situation for the writer. The preparation, where there is one, runs on both targets, so
    // the two differ just in how they are painted.
    struct Case
    {
        const char* name;
        int scale;
        std::function<void(VSTDrawContext&)> prepare;
        ColourRGB colour;
    } cases[] = {
        {"plain", 1, nullptr, ColourRGB(0x1280FEFF)},
        {"scale 2", 2, nullptr, ColourRGB(0xC04020FF)},
        {"clipped", 1, [](VSTDrawContext& c) { c.ptr()->setClipRect(VSTGUI::CRect(3, 2, 17, 9)); },
         ColourRGB(0x20A050FF)},
        {"moved origin", 1, [](VSTDrawContext& c) { c.ptr()->setOffset(VSTGUI::CPoint(2, 1)); },
         ColourRGB(0x20A050FF)},
        {"translucent", 1, nullptr, ColourRGB(0xE0C03080)},
    };
    for (const Case& c : cases) {
        // Made anew in each round and ahead of the contexts, so the scale of 2 does not carry over
        // to the next case.
        ScaleGuard scale(c.scale);
        VSTDrawContext cell(nullptr, 5, 4, ColourRGB(0x303030FF));
        pattern(cell);
        VSTDrawContext viaCairo(nullptr, 24, 12, ColourRGB(0x102030FF));
        VSTDrawContext viaPixels(nullptr, 24, 12, ColourRGB(0x102030FF));
        for (VSTDrawContext* target : {&viaCairo, &viaPixels})
            if (c.prepare) c.prepare(*target);
        // Rectangles partly outside the surface too.
        const Rect fills[] = {{1, 1, 9, 6}, {-3, 8, 4, 20}, {20, -2, 30, 3}};
        // On the 24 × 12 surface the 5 × 4 cell at (21, 9) keeps 3 × 3 pixels, and at (-2, -1) it
        // loses two columns and a row.
        const Point copies[] = {{10, 2}, {21, 9}, {-2, -1}};
        viaCairo.setFillColour(c.colour);
        for (const Rect& r : fills)
            viaCairo.fillRect(r);
        // A rectangle of the cell's own size at p with offset (0, 0) is the same request as
        // writer.copy(&cell, p), and the order of fills and copies matches too, which matters
        // where they overlap.
        for (const Point& p : copies)
            cell.copyFrom(&viaCairo, Rect{p.x, p.y, p.x + cell.width(), p.y + cell.height()}, Point{0, 0});
        {
            // The block ends the writer's life before cairo draws on the same surface again;
            // direct writes to a cairo image and cairo's own drawing must not be mixed without a
            // handover.
            Qx::PixelWriter writer(&viaPixels);
            for (const Rect& r : fills)
                writer.fill(r, c.colour);
            for (const Point& p : copies)
                writer.copy(&cell, p);
        }
        // Drawn through cairo after the writer, as the grid's other passes draw.
        for (VSTDrawContext* target : {&viaCairo, &viaPixels}) {
            target->setFillColour(ColourRGB(0xFFFFFFFF));
            // Columns 6 and 7 overlap the first fill, so this also shows that cairo drawing lands
            // correctly on top of pixels the writer made.
            target->fillRect(Rect{6, 4, 8, 11});
        }
        cairo_surface_t* a = viaCairo.ptr()->getSurface();
        cairo_surface_t* b = viaPixels.ptr()->getSurface();
        // Cairo requires a flush before the image memory is read directly, since drawing may still
        // be pending.
        cairo_surface_flush(a);
        cairo_surface_flush(b);
        const int stride = cairo_image_surface_get_stride(a);
        // The comparison below takes its length from this height, so a wrong value must stop the
        // test first; at scale 2 it is 24.
        ASSERT_EQ(cairo_image_surface_get_height(a), 12 * c.scale) << c.name;
        // Compares whole rows of raw bytes, so unlike the checks through rgb() a difference in the
        // alpha byte fails too.
        EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                              size_t(stride) * size_t(cairo_image_surface_get_height(a))),
                  0)
            << c.name;
    }
}
