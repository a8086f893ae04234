/*
 * Answers as a drawing surface would, but with fixed or remembered values, so a test can run
 * painting code and compare `calls` with a list of strings. Colours, font and size are kept as
 * real state, and code that sets a colour and later restores it gets back what was there. The
 * remembered font size also drives measureString, which makes text layout predictable. Many
 * overrides are empty, so drawing that leaves no line in the record may still have been asked for.
 */
#pragma once
// A drawing context that draws nothing and records the calls that matter to the tests as text,
// in order ("fill colour 102030ff", "fill 19,29,28,38", ...).
#include "ui/IBitmap.h"
#include "ui/IDrawContext.h"

#include <sstream>
#include <string>
#include <vector>

namespace QxTest {

class RecordingContext : public Qx::IDrawContext
{
public:
    static std::string text(const Qx::Rect& r)
    {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    }
    static std::string hex(Qx::ColourRGB c)
    {
        std::ostringstream s;
        // No padding to eight digits: a value of 0x0a141eff is recorded as "a141eff" and zero as
        // "0". Expected strings must drop leading zeros too.
        s << std::hex << c.value;
        return s.str();
    }

    // The size is held as a rectangle from the origin, so width() and height() read its right and
    // bottom edges directly.
    void create(int w, int h, Qx::ColourRGB) override { size = {0, 0, w, h}; }
    void save(Qx::IBitmapPtr&) override { calls.push_back("save"); }
    void destroy() override { size = {}; }
    int width() const override { return size.right; }
    int height() const override { return size.bottom; }
    int getDPI() const override { return 96; }
    void copyTo(IDrawContext*, const Qx::Rect&, const Qx::Point&) override {}
    // The three copyFrom overloads record the same "copy" line. The source and the source position
    // are dropped, so a test cannot tell from the text which overload ran.
    void copyFrom(Qx::IBitmap*, const Qx::Rect& r, const Qx::Point&) override
    {
        calls.push_back("copy " + text(r));
    }
    void copyFrom(IDrawContext*, const Qx::Rect& r, const Qx::Point&) override
    {
        calls.push_back("copy " + text(r));
    }
    void copyFrom(IDrawContext*, const Qx::Rect& r, const Qx::Rect&) override
    {
        calls.push_back("copy " + text(r));
    }
    void blendFrom(IDrawContext*, int, const Qx::Rect& r, const Qx::Point&) override
    {
        calls.push_back("blend " + text(r));
    }
    void setLineWidth(int) override {}
    Qx::ColourRGB setLineColour(Qx::ColourRGB c) override { return exchange(line, c, "line colour "); }
    Qx::ColourRGB getFillColour() const override { return fill; }
    Qx::ColourRGB setFillColour(Qx::ColourRGB c) override { return exchange(fill, c, "fill colour "); }
    Qx::ColourRGB getFontColour() const override { return font; }
    Qx::ColourRGB setFontColour(Qx::ColourRGB c) override { return exchange(font, c, "font colour "); }
    void setFont(const Qx::ITrueTypeFont*) override {}
    void setFont(const char* name, int size, int style) override
    {
        // A null name is stored as an empty one, since a std::string must not be assigned from a
        // null pointer.
        fontName = name ? name : "";
        fontSize = size;
        fontStyle = style;
        calls.push_back("font " + fontName + " " + std::to_string(size) + " " + std::to_string(style));
    }
    const char* getFontName() const override { return fontName.c_str(); }
    int getFontSize() const override { return fontSize; }
    // Goes through setFont, as setFontStyle does, so a change of size alone still records the
    // whole font: after setFont("A", 12, 0), setFontSize(14) adds "font A 14 0".
    void setFontSize(int s) override { setFont(fontName.c_str(), s, fontStyle); }
    int getFontStyle() const override { return fontStyle; }
    void setFontStyle(int s) override { setFont(fontName.c_str(), fontSize, s); }
    uint8_t* getPixels() override { return nullptr; }
    Qx::ColourRGB getPixel(int, int) override { return Qx::ColourRGB(); }
    void setPixel(int, int, Qx::ColourRGB) override {}
    void setPixels(const Qx::Pixels&, Qx::Point) override {}
    void moveTo(const Qx::Point&) override {}
    void lineTo(const Qx::Point&) override {}
    void drawArc(const Qx::Rect&, float, float) override {}
    void drawRect(const Qx::Rect& r) override { calls.push_back("rect " + text(r)); }
    void roundRect(const Qx::Rect&, const Qx::Rounded&) override {}
    void fillRect(const Qx::Rect& r) override { calls.push_back("fill " + text(r)); }
    // Gradient and rounded fills leave no trace; only the plain overload above adds a "fill" line.
    void fillRect(const Qx::Rect&, const Qx::Gradient&) override {}
    void fillRect(const Qx::Rect&, const Qx::Rounded&) override {}
    void fillRect(const Qx::Rect&, const Qx::Gradient&, const Qx::Rounded&) override {}
    void setPath(const Qx::IPath*, bool) override {}
    void drawPath() override {}
    void fillPath() override {}
    void fillPolygon(Qx::Point*, int) override {}
    void fillEllipse(const Qx::Rect&) override {}
    void drawString(const char* s, int x, int y, int length) override
    {
        // A length of 0 means up to the terminator, any other counts bytes: ("Hello", 3, 4, 2)
        // records "text He at 3,4".
        calls.push_back("text " + std::string(s, length ? size_t(length) : std::string(s).size()) + " at " +
                        std::to_string(x) + "," + std::to_string(y));
    }
    void drawString(const char*, int, int, int, int, int) override {}
    void drawString(const char*, int, int, int, int, int, bool) override {}
    void drawString(const char*, const Qx::Point&, int, int) override {}
    int drawString(const Qx::Rich::Character&, const Qx::Rect&, int) override { return 0; }
    void drawString(const Qx::Rich::Text&, const Qx::Rect&, int) override {}
    void drawString(const char* s, const Qx::Rect& r, bool, int flags) override
    {
        calls.push_back("text " + std::string(s) + " in " + text(r) + " flags " + std::to_string(flags));
    }
    using IDrawContext::drawString;
    // Every character is 5 wide and a line is the font size high.
    void measureString(const char* s, Qx::Rect& r, int) override
    {
        // Only the right and bottom edges move. "abc" measured from left 10 at size 12 ends at
        // right 25, 12 below the top. Bytes are counted, so a multi-byte character is wider than
        // 5.
        r.right = r.left + 5 * int(std::string(s).size());
        r.bottom = r.top + fontSize;
    }
    void drawScene(Qx::IScene*) override {}
    void downsample() override {}
    void* getSystemContext() override { return nullptr; }
    VSTGUI::CDrawContext* ptr() override { return nullptr; }
    void test() override {}

    // Nothing here empties the list, not even create or destroy; a test that wants only later
    // calls clears it itself.
    std::vector<std::string> calls;
    Qx::ColourRGB fill, line, font;
    std::string fontName = "Quorvalen-Regular";
    int fontSize = 12;
    int fontStyle = 0;

private:
    // Returns the former colour so that the caller can put it back. The line is recorded even when
    // the colour does not change, so a restore shows up as a line of its own.
    Qx::ColourRGB exchange(Qx::ColourRGB& slot, Qx::ColourRGB c, const char* what)
    {
        calls.push_back(what + hex(c));
        const Qx::ColourRGB old = slot;
        slot = c;
        return old;
    }

    Qx::Rect size;
};

} // namespace QxTest
