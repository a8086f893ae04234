// The host toolbar's pattern overview: its background picture at two pixels per row up to 128
// rows, field marks, muted channels, clicks that name a cell, and redraws only on change.
#include "base/Palette.h"
#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "pattern/PelornPatternUI.h"

#include "tests/support/Drawing.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Thumb = Qx::PelornPatternUI::Thumb;

int brightness(Qx::ColourRGB pixel)
{
    const std::uint32_t v = pixel.value;
    return int((v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF));
}

class OverviewTest : public ::testing::Test
{
protected:
    OverviewTest()
    {
        Qx::Theme::setPaper(false);
        editor.engine = engine.get();
        song().patterns[0].setLength(128);
        thumb.setSize(Qx::Rect{10, 20, 330, 276});
    }
    ~OverviewTest() override
    {
        for (int c = 0; c < 64; ++c)
            Qx::_global->channels[c].state |= 1;
    }
    Qx::PelornModule& song() { return engine->song; }
    std::unique_ptr<Qx::VSTDrawContext> draw(const std::string& name)
    {
        return QxTest::drawToPng(
            340, 300, 0x000000FFu, [&](Qx::VSTDrawContext& ctx) { thumb.draw(&ctx, Qx::Value::None, false); },
            name);
    }

    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    Qx::PelornEditor editor{nullptr};
    Thumb thumb{&editor};
};

TEST_F(OverviewTest, RowsTakeTwoPixelsUpTo128RowsAndOneAbove)
{
    for (const int rows : {128, 129, 64}) {
        song().patterns[0].setLength(rows);
        thumb.check();
        draw("rows" + std::to_string(rows));
        ASSERT_TRUE(thumb.backgroundImage.get());
        EXPECT_EQ(thumb.backgroundImage.get()->height(), rows <= 128 ? 2 * rows : rows) << rows;
        EXPECT_EQ(thumb.backgroundImage.get()->width(), 320);
    }
}

TEST_F(OverviewTest, AClickNamesTheCellUnderIt)
{
    const struct
    {
        Qx::Point p;
        int row, channel;
    } clicks[] = {
        {{10, 20}, 0, 0},
        {{329, 275}, 127, 63}, // the bottom right corner
        {{400, 500}, 127, 63}, // beyond it
        {{10 + 5 * 7 + 2, 20 + 2 * 30 + 1}, 30, 7},
    };
    for (const auto& c : clicks) {
        const Qx::Value v = thumb.mouse(c.p, 1);
        EXPECT_EQ(v.kind, uint32_t(Qx::Value::Packed));
        EXPECT_EQ(uint32_t(v.toInt()), uint32_t(c.row) << 24 | uint32_t(c.channel) << 8)
            << c.p.x << "," << c.p.y;
    }
    EXPECT_EQ(thumb.mouse(Qx::Point{20, 30}, 0), Qx::Value::None);

    // No rows: the first row, nothing divided by zero.
    song().patterns[0].tracks.rows = 0;
    EXPECT_EQ(uint32_t(thumb.mouse(Qx::Point{329, 275}, 1).toInt()), 63u << 8);
    thumb.check();
    draw("empty");
}

TEST_F(OverviewTest, MarksAndMutedColumnsAndRedrawsOnlyOnChange)
{
    song().patterns[0].tracks[3].cells[10].pitch = 48;
    song().patterns[0].tracks[5].cells[10].pitch = 48;
    Qx::_global->channels[3].state &= ~1;
    EXPECT_TRUE(thumb.check());
    auto picture = draw("marks");
    // The note mark of row 10 in channels 3 (muted, grey) and 5 (white).
    const int y = 20 + 2 * 10;
    EXPECT_EQ(brightness(picture->getPixel(10 + 5 * 5, y)), 3 * 255);
    EXPECT_EQ(brightness(picture->getPixel(10 + 5 * 3, y)), 3 * 0x80);
    // A muted channel's column is darker than a playing one's on the same row.
    EXPECT_LT(brightness(picture->getPixel(10 + 5 * 3 + 2, 20 + 2 * 20)),
              brightness(picture->getPixel(10 + 5 * 5 + 2, 20 + 2 * 20)));

    EXPECT_FALSE(thumb.check()) << "nothing changed since the draw";
    EXPECT_FALSE(thumb.isDirty());
    song().patterns[0].tracks[9].cells[3].volume = 20;
    EXPECT_TRUE(thumb.check());
    EXPECT_TRUE(thumb.isDirty());
}

} // namespace
