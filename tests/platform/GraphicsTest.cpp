/*
 * Checks PNG files written and read through cairo surfaces, and the lookup of font families by
 * name. Both report trouble through an error string that names the file and the reason, and the
 * tests compare that text word for word. Font files have to be registered before their names
 * resolve, otherwise the fallback family is returned.
 */
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/PNG.h"
#include "tests/support/TempDir.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

using namespace Platform::Graphics;

TEST(GraphicsPNG, RoundTripAndClearErrors)
{
    QxTest::TempDir dir;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 3, 2);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
    cairo_paint(cr);
    // The drawing context is finished before saving; the surface has a reference of its own and
    // lives on until it is destroyed below.
    cairo_destroy(cr);
    std::string error;
    ASSERT_TRUE(savePNG(s, dir.file("a.png"), error)) << error;
    cairo_surface_destroy(s);
    cairo_surface_t* back = loadPNG(dir.file("a.png"), error);
    ASSERT_NE(back, nullptr) << error;
    EXPECT_EQ(cairo_image_surface_get_width(back), 3);
    EXPECT_EQ(cairo_image_surface_get_height(back), 2);
    cairo_surface_destroy(back);

    const std::string good = QxTest::readFile(dir.file("a.png"));
    std::string huge = good;
    // The width is a big-endian 32-bit number at offset 16, after the 8-byte signature and the
    // chunk's length and type. This sets its top byte, giving at least 2130706432 pixels.
    huge[16] = 0x7F; // width beyond any surface
    struct Case
    {
        std::string bytes;
        const char* reason;
    };
    // Twenty bytes end in the middle of the header chunk. Cutting 14 bytes removes the 12-byte end
    // chunk and 2 bytes of the checksum before it.
    const Case cases[] = {
        {"hello, this is text", "not a PNG file"},
        {good.substr(0, 20), "truncated header"},
        {good.substr(0, good.size() - 14), "truncated or corrupt data"},
        {huge, "image too large or empty"},
    };
    for (const Case& c : cases) {
        // This form reads from memory, so the file name passed along serves the message and need
        // not exist.
        EXPECT_EQ(loadPNG(c.bytes.data(), c.bytes.size(), "x.png", error), nullptr);
        EXPECT_EQ(error, std::string("cannot read PNG x.png: ") + c.reason);
    }
    EXPECT_EQ(loadPNG(dir.file("missing.png"), error), nullptr);
    EXPECT_EQ(error, "cannot read PNG " + dir.file("missing.png") + ": file not found");
    EXPECT_FALSE(savePNG(nullptr, dir.file("b.png"), error));
    EXPECT_FALSE(error.empty());
}

TEST(GraphicsFonts, ResolvesNamesAndRegistersFiles)
{
    EXPECT_EQ(resolveFamily("ArialMT"), "Liberation Sans");
    EXPECT_EQ(resolveFamily("DejaVu Sans Mono"), "DejaVu Sans Mono");
    EXPECT_EQ(resolveFamily("DejaVuSans-Bold"), "DejaVu Sans"); // a PostScript name
    EXPECT_EQ(resolveFamily("No Such Font Anywhere"), kFallbackFamily);
    EXPECT_EQ(resolveFamily(""), kFallbackFamily);

    QxTest::TempDir dir;
    // The extension looks right, so the refusal has to come from reading the contents.
    QxTest::writeFile(dir.file("bad.ttf"), "not a font");
    std::string error;
    EXPECT_FALSE(registerFontFile(dir.file("bad.ttf"), error));
    EXPECT_EQ(error, "cannot register font " + dir.file("bad.ttf") + ": not a readable font file");

    const std::string font = Platform::Foundation::bundleResourceFolder() + "/Fonts/Quorvalen.ttf";
    ASSERT_TRUE(registerFontFile(font, error)) << error;
    // The PostScript name resolves to the family only because the file was registered just above.
    EXPECT_EQ(resolveFamily("Quorvalen-Regular"), "Quorvalen");
    for (unsigned c : {185u, 188u, 151u, 0xB8u, 0xD0u, 0xF0u, 0xF5u, 0xFBu, unsigned('A')})
        EXPECT_TRUE(familyHasCodePoint("Quorvalen", c)) << c;
}
