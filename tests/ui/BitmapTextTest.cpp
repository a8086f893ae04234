/*
 * Checks text drawn from a bitmap font by the calls it makes, not by pixels. The font subclass
 * writes each glyph draw into the list where the recording context notes fills and native text, so
 * a comparison covers the order of calls as well as their arguments. The first tests compare that
 * list directly, for one character and for a string of bytes. The cell text tests take UTF-8
 * instead and parse the list back, into the characters shown and the cells used or into sheet cell
 * numbers.
 */
#include "ui/BitmapFont.h"
#include "ui/IDrawContext.h"
#include "tests/support/RecordingContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
    // The wording matters: the expected lists below and the sscanf patterns that read the calls
    // back both depend on it.
    void draw(Qx::IDrawContext* dc, const Qx::Rect& dst, const Qx::Point& src, int alpha) override
    {
        // The cast is unchecked. It holds because the tests pass a RecordingContext or null, and
        // for null the text functions have to return before they reach a glyph.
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
    // The sheet has 16 glyphs a row, each 8 high. 'A' is 65 = 4 × 16 + 1, so it comes from x = 1 ×
    // 8, y = 4 × 8; 0xB7 is 183 = 11 × 16 + 7, at width 6 from 42,88. That byte is negative where
    // char is signed, so the index must be taken from its unsigned value. A background is filled
    // only at alpha 0xFF, not at 0xFE, and starts one pixel left of and above the glyph.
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
        // With 0 there is no limit, as "AB" shows; 3 cuts "ABCDE" to three glyphs.
        unsigned maxChars;
        uint32_t colour;
        std::vector<std::string> calls;
    };
    // Bytes index the sheet directly here, so "\xB7" is one glyph and not broken UTF-8. Each
    // background comes just before its own glyph: the second starts at 27, one column inside the
    // first cell, which ends at 28. An empty text fills nothing.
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

namespace {
// What drawCellText put in the cells, as UTF-8 (a sheet glyph read back as its Latin-1 code
// point), and the cell after the last one drawn.
struct Shown
{
    std::string text;
    int end = 0;
};

// Works in two passes, because whether a blank glyph counts depends on text calls that may come
// after it in the list. Calls of other kinds, such as fills, match neither pattern and are passed
// over.
Shown shownBy(const RecordingContext& dc, int x, int w)
{
    struct Item
    {
        bool glyph;
        int left, right;
        std::string text;
    };
    std::vector<Item> items;
    for (const std::string& call : dc.calls) {
        int left = 0, right = 0, sx = 0, sy = 0;
        // Room for the 63 characters that %63s may store and the closing zero.
        char what[64] = {};
        // Fields read with %*d are not counted, so a full match gives 4. The sheet position turns
        // back into a code: 56,88 at width 8 is 88 / 8 × 16 + 56 / 8 = 183.
        if (std::sscanf(call.c_str(), "glyph %d,%*d,%d,%*d from %d,%d", &left, &right, &sx, &sy) == 4)
            items.push_back({true, left, right, Qx::utf8Of(char32_t(sy / 8 * 16 + sx / w))});
        else if (std::sscanf(call.c_str(), "text %63s in %d,%*d,%d", what, &left, &right) == 3)
            items.push_back({false, left, right, what});
    }
    Shown out;
    for (const Item& item : items) {
        // The sheet's blank under a character drawn as text is no character of its own.
        const bool under =
            item.glyph && item.text == " " && std::any_of(items.begin(), items.end(), [&](const Item& t) {
                // The right edge is exclusive, so a wide character covers the blanks of both its
                // cells but not the one after them.
                return !t.glyph && t.left <= item.left && item.left < t.right;
            });
        if (under) continue;
        out.text += item.text;
        // A right edge of 36 with x = 20 and w = 8 gives 2, the cell after the second.
        out.end = std::max(out.end, (item.right - x) / w);
    }
    return out;
}
} // namespace

// Text from outside is read as UTF-8 and drawn a character a cell (two for a wide one): Latin-1
// from the sheet, any other character as text; a byte that is no UTF-8 shows as U+FFFD; a text
// longer than its cells ends with "…" after its last whole character.
TEST(DrawCellText, ReadsUTF8AndCutsOnAWholeCharacter)
{
    struct Case
    {
        const char* name;
        std::string text;
        int cells;
        std::string shown;
        int used;
        // The width of the whole text in cells, whether or not it was cut: 34 for the long name
        // that shows in 10.
        int measured;
    };
    const std::string ellipsis = "\xE2\x80\xA6", mark = "\xEF\xBF\xBD";
    // The ellipsis takes a cell of its own. "ab" and two wide characters need 6 cells; of 4, three
    // are left for text, "ab" takes two and a wide character no longer fits, so 3 are used.
    // Literals are split where a letter such as c or d follows an escape, since it would be read
    // as another hex digit.
    const Case cases[] = {
        {"accented Latin",
         "\xC3\x9Cn\xC3\xAF"
         "c\xC3\xB8"
         "d\xC3\xA9",
         20,
         "\xC3\x9Cn\xC3\xAF"
         "c\xC3\xB8"
         "d\xC3\xA9",
         7, 7},
        {"Greek", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC", 20,
         "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC", 8, 8},
        {"Japanese, two cells each", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 20,
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 6, 6},
        {"a Latin-1 byte that is no UTF-8", "caf\xE9", 20, "caf" + mark, 4, 4},
        {"a sequence cut short at the end is one mark", "ab\xE2\x82", 20, "ab" + mark, 3, 3},
        {"a sequence cut short before a letter", "\xE2\x82z", 20, mark + "z", 2, 2},
        {"an overlong form", "\xC0\xAFx", 20, mark + mark + "x", 3, 3},
        {"a long name", "a_name_far_too_long_for_its_column", 10, "a_name_fa" + ellipsis, 10, 34},
        {"a wide character that does not fit gives way whole", "ab\xE6\x97\xA5\xE6\x9C\xAC", 4,
         "ab" + ellipsis, 3, 6},
        {"Japanese in three cells", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 3, "\xE6\x97\xA5" + ellipsis, 3,
         6},
        {"exactly as wide as its cells", "abcd", 4, "abcd", 4, 4},
    };
    for (const Case& c : cases) {
        RecordingContext dc;
        RecordingFont font(8);
        Qx::drawCellText(&dc, c.text.c_str(), 20, 30, font, Qx::COLOUR_WHITE, c.cells);
        const Shown shown = shownBy(dc, 20, 8);
        EXPECT_EQ(shown.text, c.shown) << c.name;
        EXPECT_EQ(shown.end, c.used) << c.name;
        EXPECT_EQ(Qx::cellsOf(c.text.c_str()), c.measured) << c.name;
    }
}

// The sheet's unit glyphs come from their cells (132 to 135), not as text of another font.
TEST(DrawCellText, TheUnitCharactersAreTheSheetsOwnGlyphs)
{
    RecordingContext dc;
    RecordingFont font(8);
    Qx::drawCellText(&dc, "16\u0084\u0085/44.1\u0086\u0087", 20, 30, font, Qx::COLOUR_WHITE, 20);
    std::vector<std::string> cells;
    for (const std::string& call : dc.calls) {
        int sx = 0, sy = 0;
        // Row 64 of the sheet holds codes 128 to 143, so the digits, the slash and the point are
        // left out: 132 is 8 × 16 + 4, at 32,64.
        if (std::sscanf(call.c_str(), "glyph %*d,%*d,%*d,%*d from %d,%d", &sx, &sy) == 2 && sy == 64)
            cells.push_back(std::to_string(sy / 8 * 16 + sx / 8));
        // rfind from position 0 tests only whether the call begins with "text".
        EXPECT_EQ(call.rfind("text", 0), std::string::npos) << call;
    }
    EXPECT_EQ(cells, (std::vector<std::string>{"132", "133", "134", "135"}));
}
