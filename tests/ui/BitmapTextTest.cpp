#include "ui/BitmapFont.h"
#include "ui/IDrawContext.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {
// Records every call as text, in order.
class RecordingContext : public Qx::IDrawContext
{
public:
    Qx::ColourRGB setFillColour(Qx::ColourRGB c) override
    {
        std::ostringstream s;
        s << "fill colour " << std::hex << c.value;
        calls.push_back(s.str());
        Qx::ColourRGB old = fill;
        fill = c;
        return old;
    }
    void fillRect(const Qx::Rect& r) override { calls.push_back("fill " + text(r)); }

    static std::string text(const Qx::Rect& r)
    {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    }

    std::vector<std::string> calls;
    Qx::ColourRGB fill;
};

class RecordingFont : public Qx::BitmapFont
{
public:
    using BitmapFont::BitmapFont;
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
