// The vertical grid on screen: the character grid built from the pattern where cells changed,
// drawn incrementally onto the cell surface, and the whole grid drawn through the real cairo
// kit into pictures that are probed at computed cell rectangles.
#include "base/Palette.h"
#include "pattern/Cell.h"
#include "pattern/GridGeometry_Y.h"

#include "tests/pattern/GridFixture.h"
#include "tests/support/Drawing.h"

#include <cstdlib>

namespace {

using Qx::Theme;
using QxTest::GridFixture;
using QxTest::GridRecorder;

// A pixel word of the kit (blue in the low byte) as 0xRRGGBBAA with full alpha.
Qx::ColourRGB rgb(Qx::ColourRGB pixel)
{
    const std::uint32_t v = pixel.value;
    return Qx::ColourRGB(((v >> 16 & 0xFF) << 24) | ((v >> 8 & 0xFF) << 16) | ((v & 0xFF) << 8) | 0xFF);
}

bool near(Qx::ColourRGB a, Qx::ColourRGB b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Half of a over b.
Qx::ColourRGB halfOver(Qx::ColourRGB a, Qx::ColourRGB b)
{
    auto mix = [&](int shift) {
        return std::uint32_t((((a.value >> shift) & 0xFF) * 0x80 + ((b.value >> shift) & 0xFF) * 0x7F) / 255)
               << shift;
    };
    return Qx::ColourRGB(mix(24) | mix(16) | mix(8) | 0xFF);
}

class GridDrawingTest : public GridFixture
{
protected:
    // Notes, a polyphony group of three channels, a muted channel, an annotation, a selection
    // and a formula that reads a cell two rows below.
    void fixturePattern()
    {
        pattern.majorStep = 16;
        pattern.minorStep = 4;
        channel(4).polyphony = 3;
        channel(2).state &= ~1;
        const int notes[][3] = {{0, 0, 48}, {0, 4, 50}, {1, 2, 55}, {2, 0, 60},  {3, 8, 62},
                                {4, 0, 48}, {5, 0, 52}, {6, 0, 55}, {4, 12, 50}, {7, 1, 70}};
        for (const auto& n : notes) {
            row(n[0], n[1]).pitch = std::int16_t(n[2]);
            row(n[0], n[1]).instrument.number = 1;
        }
        row(0, 0).volume = 64;
        static_cast<Qx::PelornSubrowData&>(row(0, 0)).type = 'A';
        row(0, 0).parameter[0] = '0';
        row(0, 0).parameter[1] = '6';
        row(3, 6).formula.insert(3, "[3,8].volume + 1");
        row(3, 6).formula.update();
        engine->song.instruments[0].label[0] = 'P';
        engine->song.instruments[0].label[1] = 'n';
        Qx::Annotation a;
        a.start = at(1, 10);
        a.end = at(2, 14);
        a.text = "Bridge";
        a.colour = Qx::ColourRGB(0xE0A040FFu);
        a.value = NAN;
        pattern.annotations.push_back(a);
        info.selection.pattern = &pattern;
        info.selection.active = 1;
        info.selection.start = at(5, 16);
        info.selection.end = at(6, 19, 0, 8);
        info.cursor = at(1, 4, 0, 0);
    }
    // The pixel centre of a character of a cell in the drawn picture.
    Qx::Point charCentre(const Qx::Rect& area, int channel, int row, int character)
    {
        const int x = area.left + info.getCellX(at(channel, row), -1) + character * info.charWidth;
        const int y = area.top + Qx::GridY::lineY(info.lineList, row, 0);
        return Qx::Point{x + info.charWidth / 2, y + info.rowPixels() / 2};
    }
};

TEST_F(GridDrawingTest, APictureOfTheGridInBothThemes)
{
    ASSERT_TRUE(QxTest::useProjectFonts());
    for (const bool light : {false, true}) {
        Theme::setPaper(light);
        fixturePattern();
        auto& g = bind(900, 420);
        g.background.update(pattern, true);
        const Qx::Rect area = cellArea(900, 420);
        Qx::Rect drawn{};
        auto picture = QxTest::drawToPng(
            900, 420, Theme::palette[0].value,
            [&](Qx::VSTDrawContext& ctx) {
                drawGrid(ctx, 900, 420);
                g.drawFormulaDependencies(&ctx, area);
                drawn = area;
            },
            light ? "light" : "dark");
        ASSERT_TRUE(picture);
        const char* theme = light ? "light" : "dark";
        // A blank character (the volume field's last) shows its row's colour.
        const Qx::Point major = charCentre(area, 1, 0, 10);
        EXPECT_TRUE(near(rgb(picture->getPixel(major)), Theme::palette[1])) << theme << " major row";
        const Qx::Point plain = charCentre(area, 1, 1, 10);
        EXPECT_TRUE(near(rgb(picture->getPixel(plain)), Theme::palette[12])) << theme << " plain row";
        const Qx::Point muted = charCentre(area, 2, 1, 10);
        EXPECT_TRUE(near(rgb(picture->getPixel(muted)), Qx::Cell_Y::dim(Theme::palette[12])))
            << theme << " a muted channel at 0.43";
        const Qx::Point selected = charCentre(area, 5, 17, 2);
        EXPECT_TRUE(near(rgb(picture->getPixel(selected)), halfOver(Theme::palette[4], Theme::palette[12])))
            << theme << " selection at alpha 0x80 over the row";
        // The cursor cell: its stop's character box, the fill colour where no glyph is.
        const Qx::Point cursor = charCentre(area, 1, 4, info.columns[1].position(0, false).x);
        EXPECT_TRUE(near(
            rgb(picture->getPixel(cursor.x - info.charWidth / 2 + 1, cursor.y - info.rowPixels() / 2 + 1)),
            Theme::palette[8]))
            << theme << " cursor";
        grids.editInfo.selection.active = 0;
    }
}

} // namespace
