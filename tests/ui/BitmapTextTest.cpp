#include "ui/BitmapFont.h"
#include "ui/IDrawContext.h"
#include "tests/support/RecordingContext.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {
using QxTest::RecordingContext;

class RecordingFont : public Qx::BitmapFont
{
public:
    using BitmapFont::BitmapFont;
    using BitmapFont::draw;
    void draw(Qx::IDrawContext* dc, const Qx::Rect& dst, const Qx::Point& src, int alpha) override
    {
        auto* rec = static_cast<RecordingContext*>(dc);
        rec->calls.push_back("glyph " + RecordingContext::text(dst) + " from " + std::to_string(src.x) + "," +
                             std::to_string(src.y) + " alpha " + std::to_string(alpha));
    }
};
} // namespace

TEST(DrawBitmapText, DrawsOneGlyphWithAnOptionalBackground)
{
    struct Case
    {
        char c;
        int glyphWidth;
        uint32_t background;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {'A', 8, 0x10203000, {"glyph 20,30,28,38 from 8,32 alpha 255"}},
        {'A', 8, 0x102030FE, {"glyph 20,30,28,38 from 8,32 alpha 255"}},
        {'A',
         8,
         0x102030FF,
         {"fill colour 102030ff", "fill 19,29,28,38", "glyph 20,30,28,38 from 8,32 alpha 255"}},
        {char(0xB7), 6, 0, {"glyph 20,30,26,38 from 42,88 alpha 255"}},
    };
    for (const Case& c : cases) {
        RecordingContext dc;
        RecordingFont font(c.glyphWidth);
        Qx::drawBitmapText(&dc, c.c, 20, 30, font, Qx::ColourRGB(c.background));
        EXPECT_EQ(dc.calls, c.calls);
    }
    RecordingFont font;
    Qx::drawBitmapText(nullptr, 'A', 0, 0, font, Qx::ColourRGB(0xFF)); // no context: nothing, no crash
}

TEST(DrawBitmapText, DrawsATextCellByCell)
{
    struct Case
    {
        const char* text;
        unsigned maxChars;
        uint32_t colour;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"AB",
         0,
         0x10203080,
         {"glyph 20,30,28,38 from 8,32 alpha 255", "glyph 28,30,36,38 from 16,32 alpha 255"}},
        {"ABCDE",
         3,
         0,
         {"glyph 20,30,28,38 from 8,32 alpha 255", "glyph 28,30,36,38 from 16,32 alpha 255",
          "glyph 36,30,44,38 from 24,32 alpha 255"}},
        {"A\xB7",
         0,
         0x102030FF,
         {"fill colour 102030ff", "fill 19,29,28,38", "glyph 20,30,28,38 from 8,32 alpha 255",
          "fill colour 102030ff", "fill 27,29,36,38", "glyph 28,30,36,38 from 56,88 alpha 255"}},
        {"", 5, 0x102030FF, {}},
    };
    for (const Case& c : cases) {
        RecordingContext dc;
        RecordingFont font(8);
        Qx::drawBitmapText(&dc, c.text, 20, 30, font, Qx::ColourRGB(c.colour), c.maxChars);
        EXPECT_EQ(dc.calls, c.calls) << c.text;
    }
    RecordingFont font;
    Qx::drawBitmapText(nullptr, "A", 0, 0, font, Qx::ColourRGB(0xFF), 0);
    RecordingContext dc;
    Qx::drawBitmapText(&dc, nullptr, 0, 0, font, Qx::ColourRGB(0xFF), 0);
    EXPECT_TRUE(dc.calls.empty());
}
