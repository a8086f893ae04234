#pragma once
// A recording drawing context that also logs the pen, line width, font resets and styled texts,
// each call with its arguments, in order.
#include "base/RichText.h"
#include "tests/support/RecordingContext.h"

#include <string>

namespace QxTest {

class DrawingRecorder : public RecordingContext
{
public:
    static std::string text(const Qx::Point& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
    using RecordingContext::text;

    void setLineWidth(int width) override { calls.push_back("line width " + std::to_string(width)); }
    void resetFont() override { calls.push_back("reset font"); }
    void moveTo(const Qx::Point& p) override { calls.push_back("move " + text(p)); }
    void lineTo(const Qx::Point& p) override { calls.push_back("line " + text(p)); }
    // The characters, then each character's alpha.
    void drawString(const Qx::Rich::Text& rich, const Qx::Rect& r, int flags) override
    {
        std::string chars, alphas;
        for (const Qx::Rich::Character& c : rich) {
            chars += c.character;
            alphas += ' ';
            alphas += std::to_string(c.colour.alpha());
        }
        calls.push_back("rich " + chars + " in " + text(r) + " flags " + std::to_string(flags) + " alphas" +
                        alphas);
    }
    using RecordingContext::drawString;
};

} // namespace QxTest
