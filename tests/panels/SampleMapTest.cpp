// The sample maps: which samples an instrument's key map lists and under which name, the current
// sample, and both drawings with their cached surface.
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"
#include "panels/PelornSampleMap.h"
#include "tests/support/Drawing.h"
#include "tests/support/PanelBench.h"
#include "ui/BitmapFont.h"
#include "ui/BitmapFonts.h"
#include "ui/Slider.h"
#include "ui/VSTDrawContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Qx::PelornKeyMap;
using Qx::PelornSampleMap;
using QxTest::PanelBench;

// Fixture for both maps. It owns the array of sample slots and an instrument whose key map starts
// reset, so a test assigns keys, calls `update` with the instrument and the raw slot pointer, and
// then reads the map's rows or drawing.
class SampleMap : public ::testing::Test
{
protected:
    SampleMap() : samples(new Qx::PelornSample[PelornSampleMap::kSamples])
    {
        QxTest::useProjectFonts();
        instrument.keyMap.reset(0);
    }

    // A sample with sound data, a name and a file name.
    Qx::PelornSample& loaded(int number, const char* name, const char* file)
    {
        // Sample numbers start at 1 as in the key map, while the array starts at 0: number 1 is
        // slot 0.
        Qx::PelornSample& s = samples[number - 1];
        // Sound data is what separates a listed name from "(no sample)". A slot that has data but
        // neither name nor file name reads "(unnamed sample)" instead.
        s.data.create(1, 16, 44100, 100);
        s.setName(name);
        s.data.filename = file;
        return s;
    }
    // Gives the key adjoining ranges of eleven values, one per number: {17, 16} puts 17 on 0 to 10
    // and 16 on 11 to 21. The bounds are bytes, so more than 23 numbers would wrap past 255.
    void regions(int key, std::initializer_list<int> numbers)
    {
        uint8_t low = 0;
        for (int n : numbers) {
            instrument.keyMap.regions[key].insert({low, uint8_t(low + 10), int16_t(n)});
            low = uint8_t(low + 11);
        }
    }
    // Joins the two columns of a row with one space, so a whole list can be compared in a single
    // expectation.
    std::vector<std::string> rows(const PelornSampleMap& map) const
    {
        std::vector<std::string> out;
        for (const Qx::PelornListItem& item : map.items)
            out.push_back(item.text + " " + item.second);
        return out;
    }

    std::unique_ptr<Qx::PelornSample[]> samples;
    Qx::PelornInstrument instrument;
};

TEST_F(SampleMap, ListsEachSampleTheKeysPlayOnceInOrder)
{
    // Forty keys share two samples, with the higher number on the lower keys. The list must
    // therefore drop repeats and sort by number, not by key.
    for (int k = 0; k < 40; k++)
        instrument.keyMap.setKey(k, 60, k < 20 ? 10 : 2);
    instrument.keyMap.setKey(50, 60, 1);
    instrument.keyMap.setKey(51, 60, 2500); // beyond the song's samples
    // Sample 17 comes before 16 here, and 16 returns on the next key; the rows must still show 010
    // and 011 once.
    regions(60, {17, 16});
    regions(61, {16});
    regions(62, {0, 3000}); // neither is a sample
    PelornSampleMap map({0, 0, 200, 100});
    EXPECT_EQ(map.getCurrentSample(), -1);
    map.update(instrument, samples.get());
    // Numbers are three hexadecimal digits: 10 reads 00A and 17 reads 011. The slots are empty,
    // yet samples that keys refer to are still listed.
    EXPECT_EQ(rows(map), (std::vector<std::string>{"001 (no sample)", "002 (no sample)", "00A (no sample)",
                                                   "010 (no sample)", "011 (no sample)"}));
    // The selection is a row index, not a sample number. Row 2 is 00A, which gives 10; row 5 is
    // one past the last of five rows and gives -1.
    map.selection = 2;
    EXPECT_EQ(map.getCurrentSample(), 10);
    map.selection = 4;
    EXPECT_EQ(map.getCurrentSample(), 17);
    map.selection = 5;
    EXPECT_EQ(map.getCurrentSample(), -1);

    instrument.keyMap.reset(0);
    // An update replaces the old rows rather than adding to them, so row 0 no longer stands for a
    // sample.
    map.update(instrument, samples.get());
    EXPECT_EQ(map.count(), 0);
    map.selection = 0;
    EXPECT_EQ(map.getCurrentSample(), -1);
}

TEST_F(SampleMap, NamesFileNamesAndPlaceholders)
{
    loaded(1, "Kick", "kick.wav");
    Qx::PelornSample& blank = loaded(2, "", "snare.wav");
    std::memset(blank.name, ' ', sizeof blank.name);
    blank.name[25] = 'x'; // 25 blanks, then a letter: a name never given
    Qx::PelornSample& indented = loaded(3, "", "hat.wav");
    std::memset(indented.name, ' ', sizeof indented.name);
    // One blank fewer than in sample 2: with 24 blanks before the letter the name still counts and
    // is listed with its indent.
    indented.name[24] = 'y';
    // The fill above overwrote the whole array, so the terminator is put back right after the
    // letter.
    indented.name[25] = 0;
    loaded(4, "", "");
    for (int n = 1; n <= 5; n++)
        instrument.keyMap.setKey(n, 60, n);
    PelornSampleMap map(Qx::Rect{});
    map.update(instrument, samples.get());
    const std::vector<std::string> expected{"001 Kick", "002 snare.wav", "003                         y",
                                            "004 (unnamed sample)", "005 (no sample)"};
    EXPECT_EQ(rows(map), expected);
    // White marks a row with a real name or file name, grey a row with a placeholder.
    const Qx::ColourRGB colours[5] = {Qx::COLOUR_WHITE, Qx::COLOUR_WHITE, Qx::COLOUR_WHITE, Qx::COLOUR_GREY,
                                      Qx::COLOUR_GREY};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(map.items[i].colour, colours[i]) << i;
        EXPECT_EQ(map.items[i].type, 8) << i;
    }
}

// Every cell of a bitmap text at (x, y) as the font draws it; the cell's last line is left out, as
// the next row's opaque cells reach one line above themselves.
void expectText(Qx::IDrawContext& ctx, const Qx::Rect& at, const char* text, int x, int y,
                Qx::BitmapFont& font)
{
    // The reference is a black surface of the map's own size with the text drawn at the same map
    // coordinates; on the real picture `at` shifts them. The first differing pixel ends this
    // helper, but not the test that called it.
    Qx::VSTDrawContext expected;
    expected.create(at.width(), at.height(), Qx::COLOUR_BLACK);
    Qx::drawBitmapText(&expected, text, x, y, font, Qx::COLOUR_BLACK, 0);
    const int w = int(std::strlen(text)) * font.glyphWidth;
    for (int dy = 0; dy < 7; dy++)
        for (int dx = 0; dx < w; dx++)
            ASSERT_EQ(PanelBench::pixel(ctx, at.left + x + dx, at.top + y + dy),
                      PanelBench::pixel(expected, x + dx, y + dy))
                << text << " at " << dx << "," << dy;
}

TEST_F(SampleMap, SmallMapDrawsRowsInBitmapFontsAndReusesItsSurface)
{
    loaded(1, "Kick", "");
    loaded(2, "Snare", "");
    loaded(3, "Hat", "");
    for (int n = 1; n <= 3; n++)
        instrument.keyMap.setKey(n, 60, n);
    PelornSampleMap map(Qx::Rect{});
    // The map sits away from the origin, so that mixing up map and picture coordinates would show.
    const Qx::Rect at{10, 20, 250, 160};
    map.setSize(at);
    map.update(instrument, samples.get());
    map.selection = 1;
    Qx::VSTDrawContext ctx;
    ctx.create(260, 170, Qx::COLOUR_WHITE);
    map.draw(&ctx, Qx::Value::None, true);
    QxTest::writePng(ctx, "sample_map");
    Qx::BitmapFonts& fonts = Qx::widgetFonts();
    // Rows are 8 pixels apart, at 14, 22 and 30, with the number at x 3 and the name at x 24.
    expectText(ctx, at, "001", 3, 14, fonts.fontSmallGrey());
    expectText(ctx, at, "Kick", 24, 14, fonts.fontSmall());
    expectText(ctx, at, "Snare", 24, 22, fonts.fontSmallXor()); // selected and focused
    expectText(ctx, at, "003", 3, 30, fonts.fontSmallGrey());
    expectText(ctx, at, "Hat", 24, 30, fonts.fontSmall());

    // Nothing changed: the cached surface is copied as it is.
    map.draw(&ctx, Qx::Value::None, false);
    // The draw before this one settled the loss of focus. A green pixel is now planted in the
    // cached surface, below the three rows; it reaches the picture only if the next draw copies
    // that surface without repainting it.
    map.getOffscreen()->setPixel(200, 100, Qx::ColourRGB(0x00FF00FF));
    map.draw(&ctx, Qx::Value::None, false);
    EXPECT_EQ(PanelBench::pixel(ctx, at.left + 200, at.top + 100), 0x00FF00FFu);
    // A new selection draws again.
    map.selection = 2;
    map.draw(&ctx, Qx::Value::None, false);
    EXPECT_NE(PanelBench::pixel(ctx, at.left + 200, at.top + 100), 0x00FF00FFu);
}

TEST_F(SampleMap, PatternFontMapRowsClicksAndScrollBar)
{
    for (int n = 1; n <= 20; n++) {
        loaded(n, ("Sample " + std::to_string(n)).c_str(), "");
        instrument.keyMap.setKey(n, 60, n);
    }
    Qx::PelornSampleMap2 map(Qx::Rect{});
    const Qx::Rect at{10, 20, 250, 180};
    map.setSize(at);
    map.update(instrument, samples.get());
    // Relative to the 240 by 160 map: the bar ends 3 pixels short of the right and bottom edges,
    // and a page is 160 / 16 = 10 rows.
    EXPECT_EQ(map.scrollbar.getSize(), (Qx::Rect{228, 3, 237, 157}));
    EXPECT_EQ(map.scrollbar.page, 160 / 16);
    EXPECT_EQ(map.scrollbar.total, 20);
    EXPECT_EQ(map.getRowHeight(), 16);

    map.top = 4;
    // The click is 36 pixels down. Less the 3 pixel border that is 33, in shown row 2; with `top`
    // at 4 it is row 6, which holds sample 7.
    EXPECT_EQ(map.mouse(Qx::Point{at.left + 50, at.top + 3 + 16 * 2 + 1}, 0x101), Qx::Value::integer(6));
    EXPECT_EQ(map.getCurrentSample(), 7);

    Qx::VSTDrawContext ctx;
    ctx.create(260, 190, Qx::COLOUR_WHITE);
    map.draw(&ctx, Qx::Value::None, true);
    QxTest::writePng(ctx, "sample_map_pattern_font");
    // The third row shown is lit; the others lie on black.
    EXPECT_EQ(PanelBench::pixel(ctx, at.left + 4, at.top + 3 + 32 + 1), 0xFFFFFFFFu);
    EXPECT_EQ(PanelBench::pixel(ctx, at.left + 4, at.top + 3 + 16 + 1), 0x000000FFu);
    // Looks for one grey pixel where the first row's number stands, and stops at the first hit;
    // the glyph shapes are not compared.
    bool grey = false;
    for (int x = 3; x < 40 && !grey; x++)
        for (int y = 3; y < 19 && !grey; y++)
            grey = PanelBench::pixel(ctx, at.left + x, at.top + y) == 0x808080FFu;
    EXPECT_TRUE(grey) << "the number is drawn in grey";

    Qx::PelornSampleMap2 empty(Qx::Rect{});
    // One pixel of height holds no whole row, and the key map ends up empty, yet page and total
    // must both be at least 1.
    empty.setSize(Qx::Rect{0, 0, 100, 1});
    // The key map still lists twenty samples here, so a null sample array must be survived while
    // there are rows to build.
    empty.update(instrument, nullptr);
    instrument.keyMap.reset(0);
    empty.update(instrument, samples.get());
    EXPECT_EQ(empty.scrollbar.page, 1);
    EXPECT_EQ(empty.scrollbar.total, 1);
}

} // namespace
