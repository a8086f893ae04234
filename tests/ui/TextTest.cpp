/*
 * Checks font selection and text drawing by rendering into small in-memory pictures and reading
 * the pixels back. Most tests go through text(), which sets a font in black on white, runs a
 * drawing callback and hands back the context; ink() then gives the bounds of what was drawn, and
 * picture() gives all pixels for exact comparison. Expected positions come from measureString() or
 * from pango itself, so they follow the loaded fonts. The last test covers the bitmap sheets and
 * the layout of rich runs, partly through a context that records calls instead of drawing.
 */
#include "base/Palette.h"
#include "platform/foundation/UTF8.h"
#include "platform/vstgui/TextLayout.h"
#include "tests/support/Drawing.h"
#include "tests/support/RecordingContext.h"
#include "ui/BitmapFonts.h"
#include "ui/Rich.h"
#include "ui/VSTDrawContext.h"
#include "ui/VSTFont.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <string>

using Qx::ColourRGB;
using Qx::Point;
using Qx::Rect;
using Qx::VSTDrawContext;

namespace {
constexpr uint32_t kWhite = 0xFFFFFFFF;

// Bounds of the pixels darker than mid-grey (ink of black text on white); empty when none.
Rect ink(VSTDrawContext& ctx, const Rect& within = Rect{0, 0, 100000, 100000})
{
    // The box starts inside out, so the first dark pixel sets all four sides. Right and bottom are
    // exclusive: a single dark pixel at (3, 5) gives {3, 5, 4, 6}. If no pixel is dark, right is
    // still -1 and the result is the empty rectangle.
    Rect r{100000, 100000, -1, -1};
    for (int y = std::max(0, within.top); y < std::min(ctx.height(), within.bottom); ++y)
        for (int x = std::max(0, within.left); x < std::min(ctx.width(), within.right); ++x)
            if ((ctx.getPixel(x, y).value & 0xFF) < 128) {
                // The test above looks at the low byte only, which holds blue. That is enough for
                // black or grey on white, but pure blue ink would count as blank.
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
    return r.right < 0 ? Rect{} : r;
}

std::vector<uint32_t> picture(VSTDrawContext& ctx)
{
    // Pixels are stored row by row with the top byte masked off, so two pictures compare equal
    // when their colours match, whatever that byte holds.
    std::vector<uint32_t> pixels;
    for (int y = 0; y < ctx.height(); ++y)
        for (int x = 0; x < ctx.width(); ++x)
            pixels.push_back(ctx.getPixel(x, y).value & 0xFFFFFF);
    return pixels;
}

std::unique_ptr<VSTDrawContext> text(int w, int h, const char* font, int size,
                                     const std::function<void(VSTDrawContext&)>& draw,
                                     const std::string& name = "")
{
    // The callback runs with the font and colour already set and may change both. The returned
    // context keeps the state the callback left, which some tests read back afterwards.
    return QxTest::drawToPng(
        w, h, kWhite,
        [&](VSTDrawContext& d) {
            d.setFont(font, size, 0);
            d.setFontColour(ColourRGB(0x000000FF));
            draw(d);
        },
        name);
}
} // namespace

TEST(Font, MetricsAndSelection)
{
    Qx::VSTFont font;
    // The style argument 8 lies outside the three style bits, so it reads back as 0.
    font.set("Quorvalen", 12, 8, 0);
    EXPECT_EQ(font.getName(), "Quorvalen-Regular");
    EXPECT_EQ(font.getStyle(), 0);
    Qx::FontMetrics m;
    // Slot 2 is an input to measure(): the 5 put here is added to slot 0, giving 126 + 5 = 131,
    // and slot 2 itself comes back unchanged.
    m[2] = 5;
    EXPECT_EQ(font.measure(m), 2);
    EXPECT_EQ(m[1], 12);
    EXPECT_EQ(m[4], 12);
    EXPECT_EQ(m[3], 9);
    EXPECT_EQ(m[5], 2);
    EXPECT_EQ(m[0], 126 + 5);
    EXPECT_EQ(m[2], 5);
    // With 7 as the last argument slot 3 reports 7, where 0 gave 9, and slot 5 goes from 2 to 1.
    font.set("Quorvalen", 12, 0, 7);
    font.measure(m);
    EXPECT_EQ(m[3], 7);
    EXPECT_EQ(m[5], 1);

    Qx::FontInfo info;
    std::strcpy(info.name, "Arial");
    info.size = 12;
    // The size is scaled by the resolution: 12 × 192 / 96 = 24.
    info.dpi = 192;
    font.set(info);
    EXPECT_EQ(font.getSize(), 24);
    EXPECT_EQ(font.getName(), "Arial"); // the FontInfo form takes the name as given

    VSTDrawContext ctx(nullptr, 4, 4, Qx::COLOUR_WHITE);
    // The context cleans up what it is given: the name is resolved to "ArialMT", a size of 0 reads
    // back as 10, and style 9 loses its bit 8 and becomes 1. In the same way 15 becomes 7 below.
    ctx.setFont("Arial", 0, 9);
    EXPECT_STREQ(ctx.getFontName(), "ArialMT");
    EXPECT_EQ(ctx.getFontSize(), 10);
    EXPECT_EQ(ctx.getFontStyle(), 1);
    ctx.setFontStyle(15);
    EXPECT_EQ(ctx.getFontStyle(), 7);
    ctx.setFontSize(-3);
    EXPECT_EQ(ctx.getFontSize(), 10);
    // A name of 40 characters is cut to its first 31.
    ctx.setFont(std::string(40, 'N').c_str(), 12, 0);
    EXPECT_EQ(std::string(ctx.getFontName()), std::string(31, 'N'));
    // A null name only has to be survived; the size is read after resetFont().
    ctx.setFont(nullptr, 12, 0);
    ctx.resetFont();
    EXPECT_EQ(ctx.getFontSize(), 12);
    Qx::VSTFont object("Quorvalen", 14, 2);
    ctx.setFont(&object);
    EXPECT_EQ(ctx.getFontSize(), 14);
    EXPECT_EQ(ctx.getFontStyle(), 2);

    // The families pango actually loads.
    QxTest::useProjectFonts();
    struct Case
    {
        const char* name;
        const char* family;
    };
    // These are a name served by another family, two families found under their own names, and an
    // unknown name that falls back to DejaVu Sans.
    const Case cases[] = {{"Arial", "Liberation Sans"},
                          {"Quorvalen", "Quorvalen"},
                          {"No Such Font", "DejaVu Sans"},
                          {"DejaVu Sans Mono", "DejaVu Sans Mono"}};
    for (const Case& c : cases) {
        ctx.setFont(c.name, 12, 0);
        EXPECT_EQ(ctx.ptr()->getFont().getLoadedFamily(), c.family) << c.name;
    }
}

TEST(Text, BaselineWidthAndClipping)
{
    // The ink of "H" ends on the baseline, 0.875 × size below the top.
    auto h = text(
        40, 40, "DejaVu Sans", 20, [](VSTDrawContext& d) { d.drawString("H", 4, 6, 0); }, "H");
    // The baseline is at 6 + 17.5 = 23.5, while the ink bounds are whole pixels, hence the
    // tolerance of 1.
    EXPECT_NEAR(ink(*h).bottom, 6 + 0.875 * 20, 1.0);

    // The kit's width is pango's logical width of the same text, laid out by pango itself in the
    // kit's layout context (no hinting, unrounded positions).
    PangoLayout* layout = pango_layout_new(VSTGUI::Text::context());
    PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans");
    // An absolute size is in device units, not points, so no resolution scaling enters the
    // comparison. Pango counts in units of 1/PANGO_SCALE, which is why the size is multiplied here
    // and the width divided below.
    pango_font_description_set_absolute_size(desc, 20 * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, "Hello", -1);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    EXPECT_DOUBLE_EQ(h->ptr()->getStringWidth("Hello"), double(logical.width) / PANGO_SCALE);
    // The description and the layout were created here and must be released here; the context is
    // only borrowed from the kit and is left alone.
    pango_font_description_free(desc);
    g_object_unref(layout);

    // Texts are clipped to their rectangles.
    auto clipped = text(
        60, 20, "Quorvalen", 12,
        [](VSTDrawContext& d) {
            d.drawString("a long text that does not fit", 0, 0, 20, 12, 0);
            d.drawString("WWWW", Rect{0, 12, 10, 20}, false, 0);
        },
        "clip");
    // Both strips begin exactly at the right edge of their text's rectangle, so one pixel spilling
    // over would fail the check. The third check shows that text was drawn at all; without it a
    // blank picture would pass.
    EXPECT_EQ(ink(*clipped, Rect{20, 0, 60, 12}).width(), 0);
    EXPECT_EQ(ink(*clipped, Rect{10, 12, 60, 20}).width(), 0);
    EXPECT_GT(ink(*clipped, Rect{0, 0, 20, 12}).width(), 0);
}

TEST(Text, AlignmentFlags)
{
    // One pixel is enough, since this context only measures.
    VSTDrawContext probe(nullptr, 1, 1, Qx::COLOUR_WHITE);
    probe.setFont("Quorvalen", 12, 0);
    // Measuring from an empty rectangle at the origin with alignment 0 makes the resulting right
    // edge equal to the text's width.
    Rect extent{0, 0, 0, 0};
    probe.measureString("HHHH", extent, 0);
    const int w = extent.right;

    // Centred on p.x.
    auto centred = text(
        100, 20, "Quorvalen", 12,
        [](VSTDrawContext& d) {
            d.drawString("HHHH", Point{50, 2}, 0, 1);
        },
        "centred");
    const Rect c = ink(*centred);
    // Ink does not fill the measured width evenly on both sides, so its middle may lie slightly
    // off 50.
    EXPECT_NEAR((c.left + c.right) / 2.0, 50, 1.5);

    // Flags 1 + 16 fill {p.x - (w >> 1), p.y, p.x + (w >> 1), p.y + size + 1} (the text itself
    // is drawn invisible here).
    auto filled = QxTest::drawToPng(100, 30, kWhite, [](VSTDrawContext& d) {
        d.setFont("Quorvalen", 12, 0);
        d.setFontColour(Qx::COLOUR_TRANSPARENT);
        d.setFillColour(ColourRGB(0x000000FF));
        d.drawString("HHHH", Point{50, 5}, 0, 1 + 16);
    });
    // Halving drops the odd pixel: a width of 25 would fill 38 to 62, which is 24 pixels. The
    // height is 13, one more than the font size.
    EXPECT_EQ(ink(*filled), (Rect{50 - (w >> 1), 5, 50 + (w >> 1), 5 + 12 + 1}));

    // Right: ends at p.x.
    auto right = text(100, 20, "Quorvalen", 12, [](VSTDrawContext& d) {
        d.drawString("HHHH", Point{80, 2}, 0, 2);
    });
    EXPECT_NEAR(ink(*right).right, 80, 2);

    // Multi-line: "b" two sizes lower, nothing on the second line.
    auto lines = text(
        40, 50, "Quorvalen", 12,
        [](VSTDrawContext& d) {
            d.drawString("a\n\nb", Rect{2, 2, 40, 50}, false, 4);
        },
        "lines");
    EXPECT_GT(ink(*lines, Rect{0, 2, 40, 14}).width(), 0);
    EXPECT_EQ(ink(*lines, Rect{0, 14, 40, 26}).width(), 0);
    EXPECT_GT(ink(*lines, Rect{0, 26, 40, 38}).width(), 0);

    // Flag 8 alone: from top ((0 + 40) - 12) / 2 = 14.
    auto middle = text(100, 40, "Quorvalen", 12, [](VSTDrawContext& d) {
        d.drawString("Hx", Rect{0, 0, 100, 40}, false, 8);
    });
    auto atTop = text(100, 40, "Quorvalen", 12, [](VSTDrawContext& d) { d.drawString("Hx", 0, 14, 0); });
    EXPECT_EQ(picture(*middle), picture(*atTop));

    // measureString.
    for (int align : {0, 1, 2}) {
        // The rectangle is both input and output, so each alignment needs a fresh one. Alignment 0
        // keeps the left edge at 10, 2 keeps the right edge at 50, and 1 centres on (10 + 50 + 1)
        // >> 1 = 30. The given bottom of 30 is replaced by top + size = 17.
        Rect r{10, 5, 50, 30};
        probe.measureString("HHHH", r, align);
        EXPECT_EQ(r.bottom, 5 + 12);
        EXPECT_EQ(r.top, 5);
        if (align == 0) {
            EXPECT_EQ(r, (Rect{10, 5, 10 + w, 17}));
        } else if (align == 2) {
            EXPECT_EQ(r.right, 50);
            EXPECT_NEAR(r.left, 50 - w, 1);
        } else {
            EXPECT_NEAR((r.left + r.right) / 2.0, (10 + 50 + 1) >> 1, 1);
        }
    }
}

TEST(Text, FormatStringAndSymbolBytes)
{
    VSTDrawContext probe(nullptr, 1, 1, Qx::COLOUR_WHITE);
    probe.setFont("Quorvalen", 12, 0);
    const auto width = [&](const char* s, int style = 0) {
        // The style is set on every call because the probe keeps the one from the call before.
        probe.setFontStyle(style);
        Rect r{0, 0, 0, 0};
        probe.measureString(s, r, 0);
        return r.right;
    };
    Point pen;
    auto marked = text(
        80, 20, "Quorvalen", 12, [&](VSTDrawContext& d) { pen = d.formatString("a<b>c", 2, 2); }, "italic");
    // The angle brackets switch style 2 on and off and take no width themselves. The returned pen
    // stands behind the last character, still at the line's top, and the font style is back to 0
    // afterwards.
    EXPECT_EQ(pen, (Point{2 + width("a") + width("b", 2) + width("c"), 2}));
    EXPECT_EQ(marked->getFontStyle(), 0);
    auto plain = text(80, 20, "Quorvalen", 12, [&](VSTDrawContext& d) {
        d.drawString("a", 2, 2, 0);
        d.drawString("b", 2 + width("a"), 2, 0);
    });
    // These are the columns of "b" in both pictures. Comparing them alone leaves out the "c",
    // which only the marked text has.
    const int bLeft = 2 + width("a"), bRight = bLeft + width("b");
    EXPECT_EQ(ink(*marked, Rect{0, 0, bLeft, 20}), ink(*plain, Rect{0, 0, bLeft, 20})); // "a" upright
    std::vector<uint32_t> italicB, uprightB;
    for (int y = 0; y < 20; ++y)
        for (int x = bLeft; x < bRight; ++x) {
            italicB.push_back(marked->getPixel(x, y).value & 0xFFFFFF);
            uprightB.push_back(plain->getPixel(x, y).value & 0xFFFFFF);
        }
    EXPECT_NE(italicB, uprightB);

    auto doubled =
        text(80, 20, "Quorvalen", 12, [&](VSTDrawContext& d) { pen = d.formatString("a<<b", 2, 2); });
    // A doubled bracket is not markup: both characters are drawn and counted, and the "b" after
    // them stays upright.
    EXPECT_EQ(pen.x, 2 + width("a") + width("<<") + width("b"));
    EXPECT_GT(ink(*doubled, Rect{2 + width("a"), 0, 2 + width("a") + width("<<"), 20}).width(), 0);
    auto twoLines =
        text(80, 40, "Quorvalen", 12, [&](VSTDrawContext& d) { pen = d.formatString("ab\ncd", 2, 2); });
    // A newline takes the pen back to the starting x and down by the font size, 2 + 12 = 14, so
    // only "cd" counts towards x.
    EXPECT_EQ(pen, (Point{2 + width("cd"), 14}));

    // A byte that is not UTF-8 is the code point of its value: 188 is the product font's play symbol.
    auto byte = text(
        20, 20, "Quorvalen", 12, [](VSTDrawContext& d) { d.drawString("\xBC", 2, 2, 0); }, "byte188");
    auto utf8 = text(20, 20, "Quorvalen", 12, [](VSTDrawContext& d) { d.drawString("\xC2\xBC", 2, 2, 0); });
    EXPECT_EQ(picture(*byte), picture(*utf8));
    // Two blank pictures would also be equal, so the symbol must leave visible ink.
    EXPECT_GT(ink(*byte).width(), 4);
}

// Text from outside reaches the vector fonts as valid UTF-8: each broken sequence (a byte that
// starts none, a sequence cut short, an overlong form, a surrogate) is one U+FFFD and the bytes
// after it are read again; only the product fonts take a stray byte as the symbol at its value.
TEST(Text, BrokenSequencesBecomeOneReplacementMarkEach)
{
    const std::string mark = "\xEF\xBF\xBD";
    struct Case
    {
        // The expected `text` is the result with symbol bytes off, `symbols` the result with them
        // on, where each byte of a broken sequence becomes the code point of its value.
        const char* name;
        std::string bytes;
        std::string text, symbols;
    };
    // In "\xE6\x97z" the second byte is a valid continuation, so both bytes form one cut sequence
    // and give one mark. After \xED a byte \xA0 is not allowed, so \xED is a mark alone and the
    // two bytes after it are strays, three marks in all. The last case passes its length
    // explicitly, because a plain literal would end at the zero byte.
    const std::vector<Case> cases = {
        {"valid text is kept", "a\xC3\xA9\xCE\xA9\xE6\x97\xA5\xF0\x9F\x8E\xB5",
         "a\xC3\xA9\xCE\xA9\xE6\x97\xA5\xF0\x9F\x8E\xB5", "a\xC3\xA9\xCE\xA9\xE6\x97\xA5\xF0\x9F\x8E\xB5"},
        {"a Latin-1 byte", "caf\xE9!", "caf" + mark + "!", "caf\xC3\xA9!"},
        {"a sequence cut short is one mark", "\xE6\x97z", mark + "z", "\xC3\xA6\xC2\x97z"},
        {"cut short at the end", "ab\xF0\x9F\x8E", "ab" + mark, "ab\xC3\xB0\xC2\x9F\xC2\x8E"},
        {"two stray continuation bytes are two marks", "\x80\xBF", mark + mark, "\xC2\x80\xC2\xBF"},
        {"an overlong form", "\xC0\xAF.", mark + mark + ".", "\xC3\x80\xC2\xAF."},
        {"a surrogate", "\xED\xA0\x80x", mark + mark + mark + "x", "\xC3\xAD\xC2\xA0\xC2\x80x"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", mark + mark + mark + mark, "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
        {"a mark of its own stays one", "\xEF\xBF\xBD", mark, mark},
        {"the text ends at a zero byte", std::string("a\xE9\0b", 4), "a" + mark, "a\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VSTGUI::Text::toUTF8(c.bytes.data(), c.bytes.size(), false), c.text) << c.name;
        EXPECT_EQ(VSTGUI::Text::toUTF8(c.bytes.data(), c.bytes.size(), true), c.symbols) << c.name;
        // Here the test itself cuts the bytes at the first zero; without one, find() returns npos
        // and substr() keeps everything. toUTF8() above gets the full length and has to stop by
        // itself.
        EXPECT_EQ(Platform::Foundation::repairedUTF8(c.bytes.substr(0, c.bytes.find('\0'))), c.text)
            << c.name;
    }
    EXPECT_TRUE(VSTGUI::Text::hasSymbolBytes("Quorvalen-Regular"));
    EXPECT_FALSE(VSTGUI::Text::hasSymbolBytes("Arial"));

    // Drawn: a stray byte in the system font is the mark, not "é", and a cut sequence takes one.
    const auto drawn = [](const char* s) {
        // The context is a temporary that lives until the end of this expression, long enough for
        // picture() to copy its pixels.
        return picture(*text(60, 20, "Arial", 12, [&](VSTDrawContext& d) { d.drawString(s, 2, 2, 0); }));
    };
    EXPECT_EQ(drawn("a\xE9z"), drawn("a\xEF\xBF\xBDz"));
    EXPECT_NE(drawn("a\xE9z"), drawn("a\xC3\xA9z"));
    EXPECT_EQ(drawn("a\xE6\x97z"), drawn("a\xEF\xBF\xBDz"));
}

TEST(Text, BadTexts)
{
    const std::string big(2000, 'x');
    auto ctx = text(60, 20, "Quorvalen", 12, [&](VSTDrawContext& d) {
        d.drawString(nullptr, 0, 0, 0);
        d.drawString(nullptr, Point{0, 0}, 0, 1);
        d.drawString(nullptr, Rect{0, 0, 10, 10}, true, 4);
        d.drawString(nullptr, 0, 0, 10, 10, 0, true);
        d.formatString(nullptr, 0, 0);
        Rect r{0, 0, 0, 0};
        d.measureString(nullptr, r, 0);
        // This is checked inside the callback, before any real text is drawn, so ink left by one
        // of the null calls cannot hide behind later output.
        EXPECT_EQ(ink(d).width(), 0);
        d.drawString("ab", 0, 0, 500);                  // a length beyond the text
        d.drawString("\xFF\xFE\xC3(\xE2\x82", 0, 0, 0); // not UTF-8
        d.drawString(big.c_str(), Point{0, 0}, 0, 0);
        d.drawString(big.c_str(), Point{0, 0}, 5000, 16);
    });
    EXPECT_GT(ink(*ctx).width(), 0);
}

TEST(BitmapText, SheetsAndRuns)
{
    // The 15 generated sheets: 16 glyphs per row, 8-pixel rows.
    Qx::BitmapFonts fonts;
    // The loop indexes this table up to kCount, so a new sheet needs an entry here as well. Widths
    // of 8 and 6 give sheets 128 and 96 pixels wide.
    const int widths[15] = {8, 8, 8, 8, 8, 8, 8, 8, 6, 6, 6, 6, 6, 6, 6};
    for (int i = 0; i < Qx::BitmapFonts::kCount; ++i) {
        EXPECT_EQ(fonts.fonts[i]->glyphWidth, widths[i]) << Qx::BitmapFonts::kSheets[i].image;
        EXPECT_EQ(fonts.fonts[i]->width(), 16 * widths[i]) << Qx::BitmapFonts::kSheets[i].image;
        EXPECT_EQ(fonts.fonts[i]->height(), 16 * 8);
    }
    EXPECT_STREQ(Qx::BitmapFonts::kSheets[0].image, "font.png");
    EXPECT_STREQ(Qx::BitmapFonts::kSheets[14].image, "fontsmallboldblack.png");

    // Real glyphs land in their cells; a cell background is one pixel wider on the left and top.
    auto drawn = QxTest::drawToPng(64, 16, 0x000000FF, [&](VSTDrawContext& d) {
        // With 8-pixel cells from x = 4 the four characters end at 36, so column 36 is the first
        // one untouched. The background starts at (3, 3), which leaves column 2 black.
        Qx::drawBitmapText(&d, "Hi x", 4, 4, fonts.font(), ColourRGB(0x000080FF), 0);
    });
    bool glyph = false;
    // Only red is tested: the background 0x000080 has none, so a bright red value can come only
    // from the glyph.
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x)
            glyph |= (drawn->getPixel(x, y).value & 0xFF0000) > 0x800000;
    EXPECT_TRUE(glyph);
    EXPECT_EQ(drawn->getPixel(3, 3).value & 0xFFFFFF, 0x000080u);
    EXPECT_EQ(drawn->getPixel(2, 3).value & 0xFFFFFF, 0u);
    EXPECT_EQ(drawn->getPixel(36, 4).value & 0xFFFFFF, 0u);

    // Runs of heights 12 and 18 with flag 8 in a 40-high rectangle share a bottom 29 below the top;
    // a preset width is kept; the laid-out rectangles stay in the runs.
    VSTDrawContext ctx(nullptr, 200, 60, Qx::COLOUR_WHITE);
    Qx::Rich::Strings runs;
    Qx::Rich::String small{ColourRGB(0x000000FF), {}, "small", {}, {}};
    std::strcpy(small.font.name, "Quorvalen");
    small.font.size = 12;
    Qx::Rich::String large = small;
    large.text = "large";
    large.font.size = 18;
    large.rect = Rect{0, 0, 100, 0};
    (runs += small) += large;
    // The layout is written back into the runs. The taller run is centred, (40 - 18) / 2 = 11, and
    // so spans 11 to 29 below the top; the smaller one shares that bottom and spans 17 to 29.
    ctx.drawString(runs, Rect{0, 10, 200, 50}, 8);
    EXPECT_EQ(runs[0].rect.bottom, 10 + 29);
    EXPECT_EQ(runs[1].rect.bottom, 10 + 29);
    EXPECT_EQ(runs[0].rect.height(), 12);
    EXPECT_EQ(runs[1].rect.height(), 18);
    EXPECT_EQ(runs[1].rect.width(), 100);
    EXPECT_EQ(runs[1].rect.left, runs[0].rect.right);
    EXPECT_EQ(runs[0].rect.left, 0);

    // Centred and offset runs, checked through the recording context (every character 5 wide).
    QxTest::RecordingContext rec;
    Qx::Rich::Strings two;
    Qx::Rich::String run{ColourRGB(0x112233FF), {}, "abcd", {}, Point{1, -2}};
    std::strcpy(run.font.name, "Quorvalen");
    run.font.size = 10;
    two += run;
    rec.fontSize = 10;
    rec.drawString(two, Rect{0, 0, 101, 30}, 1);
    // Four characters of 5 make 20. Centring in 101 leaves 81, and half of that rounds up to 41.
    // The run's own offset (1, -2) is added after that.
    EXPECT_EQ(two[0].rect, (Rect{41 + 1, 0 - 2, 41 + 1 + 20, 10 - 2}));
    // The recorded call has flags 0 and not the 1 passed in, since the centring is already
    // contained in the rectangle.
    EXPECT_EQ(rec.calls.back(), "text abcd in 42,-2,62,8 flags 0");
}
