// Drawing the formula graphics through a drawing context: the calls each kind makes, in order,
// colours and fades over the list, texts and their fitting, and pixels on a real surface.
#include "formula/Graphics.h"
#include "tests/support/GraphicsPosition.h"
#include "platform/clock/Clock.h"
#include "tests/support/Drawing.h"
#include "tests/support/DrawingRecorder.h"
#include "ui/GraphicsCanvas.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace G = Qx::Graphics;
using Calls = std::vector<std::string>;

namespace {

// A grid whose cell (c, r) lies at (10c, row height x r) from its origin.
class FixedGrid : public Qx::Graphics::EditInfo
{
public:
    // Columns are 10 pixels apart, which is the charWidth of 8 plus the columnGap of 2 that SetUp
    // puts into the grid. The second argument plays no part.
    int getCellX(const Qx::Position& cell, int) const override { return cell.channel * 10; }
    int getCellY(const Qx::Position& cell, int) const override { return cell.row * rowHeight; }
};

// Nanoseconds, as the steps show: a test adds 2'100'000'000 to pass the end of a fade of 2.0. It
// stands outside the fixture because the clock takes a plain function, which can't reach a member.
std::atomic<uint64_t> gNow{0};
uint64_t testClock()
{
    return gNow.load();
}

using QxTest::cellAt;

// A grid with cell (c, r) at (10c, 16r), drawn from origin (5, 7).
class GraphicsDrawingTest : public ::testing::Test
{
protected:
    // The row height must be in place before a draw, since getCellY multiplies by it. The clock
    // source goes in last, when gNow already holds its start time.
    void SetUp() override
    {
        Qx::registerGraphicsCanvas();
        grid.charWidth = 8;
        grid.columnGap = 2;
        grid.rowHeight = 16;
        grid.lineWidth = 2;
        list.originX = 5;
        list.originY = 7;
        list.editInfo = &grid;
        gNow = 1'000'000'000;
        Platform::Clock::setSource(&testClock);
    }
    // The source is set through a static call and would outlive the fixture, so it is taken out
    // after each test.
    void TearDown() override { Platform::Clock::setSource(nullptr); }

    // Hands the objects over as the editor does, then draws the list.
    Calls draw(std::initializer_list<G::Object*> objects)
    {
        for (G::Object* o : objects)
            EXPECT_TRUE(pending.push(o));
        // The objects travel through pending into the list, and the draw that follows happens at
        // the current gNow. Animated tests therefore call this first, move gNow on and then call
        // redraw, which adds no objects.
        list.take(pending);
        return redraw();
    }
    Calls redraw()
    {
        // A fresh recorder for each pass, so the calls returned belong to this pass alone.
        QxTest::DrawingRecorder recorder;
        list.draw(recorder);
        return recorder.calls;
    }
    // One colour change reaches the context as three calls, for line, font and fill. The text is
    // hexadecimal without leading zeros: 0x0000FFFF is expected as "ffff", 0x00FF007F as "ff007f".
    static Calls colours(const std::string& c)
    {
        return {"line colour " + c, "font colour " + c, "fill colour " + c};
    }
    static Calls join(std::initializer_list<Calls> parts)
    {
        Calls all;
        for (const Calls& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }
    G::Text* text(const char* s, const G::Position& a, const G::Position& b)
    {
        return G::make<G::Text>(s, a, b, G::Font::initialFont());
    }

    // The list keeps a pointer to the grid. Being declared later, the list is destroyed first, so
    // the pointer holds for the list's whole life.
    FixedGrid grid;
    G::Pending pending;
    G::Objects list;
};

TEST_F(GraphicsDrawingTest, AColourThenABox)
{
    const Calls calls =
        draw({G::make<G::Colour>(Qx::ColourRGB(0xFF0000FFu)), G::make<G::Box>(cellAt(2, 4), cellAt(3, 5))});
    // Cell (2, 4) lies at (25, 71) and cell (3, 5) at (35, 87). The box starts at 25 + 2 - 1 = 26,
    // past the column gap and back by half the line width; its top is 71 - 1, and the right and
    // bottom edges lie one pixel further out.
    EXPECT_EQ(calls, join({{"font Quorvalen 12 0"},
                           colours("ffffffff"),
                           colours("ff0000ff"),
                           {"line width 2", "rect 26,70,36,88", "reset font"}}));
}

TEST_F(GraphicsDrawingTest, LinesFillsAndTheHorizontalLayout)
{
    // The two extra arguments move the start of the line from the origin (5, 7) to (15, 23). The
    // fill begins 2 pixels right of its cell, at 27, and has no line width around it.
    EXPECT_EQ(draw({G::make<G::Line>(cellAt(0, 0, 12, 16), cellAt(2, 4)),
                    G::make<G::Fill>(cellAt(2, 4), cellAt(3, 5))}),
              join({{"font Quorvalen 12 0"},
                    colours("ffffffff"),
                    {"line width 2", "move 15,23", "line 25,71", "fill 27,71,35,87", "reset font"}}));
    // The same objects are drawn again. With layout 1 the gap of 2 goes from the left side to the
    // top: the fill starts at 25,73 instead of 27,71, while the line stays where it was.
    grid.layout = 1;
    EXPECT_EQ(redraw(),
              join({{"font Quorvalen 12 0"},
                    colours("ffffffff"),
                    {"line width 2", "move 15,23", "line 25,71", "fill 25,73,35,87", "reset font"}}));
    // Without the reset the line and the fill would still be in the list and come before the box.
    list.reset();
    EXPECT_EQ(draw({G::make<G::Box>(cellAt(2, 4), cellAt(3, 5))}),
              join({{"font Quorvalen 12 0"},
                    colours("ffffffff"),
                    {"line width 2", "rect 24,72,36,88", "reset font"}}));
}

TEST_F(GraphicsDrawingTest, TextsReadTheirControlPairsAndFitTheirBox)
{
    // The doubled backslashes put a real backslash and letter into the text, while \n is a true
    // line break. The pairs vanish from the drawn string: b gives font style 1, i gives 2, and r
    // changes the flags from 5 to 6. The plain text in the middle shows that a style ends with its
    // own text.
    const Calls calls =
        draw({text("\\b\\rHello", cellAt(2, 4), cellAt(3, 5)), text("a\nb\nc", cellAt(2, 4), cellAt(3, 8)),
              text("\\iplain", cellAt(2, 4), cellAt(3, 5))});
    EXPECT_EQ(calls,
              join({{"font Quorvalen 12 0"},
                    colours("ffffffff"),
                    {"font Quorvalen-Regular 12 1", "text Hello in 27,72,35,88 flags 6",
                     "font Quorvalen-Regular 12 0", "text a\nb\nc in 27,72,35,136 flags 5",
                     "font Quorvalen-Regular 12 2", "text plain in 27,72,35,88 flags 5", "reset font"}}));
    // Size 0 fits the box four rows high: a third of its height less one row.
    list.reset();
    G::Text* fitted = text("a\nb\nc", cellAt(2, 4), cellAt(3, 8));
    fitted->font.size = 0;
    std::strcpy(fitted->font.name, "Arial");
    // The box runs from 71 to 135, so it is 64 high; less a row of 16 that leaves 48, and a third
    // is size 16. Entries 0 to 3 are the opening font and colours, which puts this text's font at
    // 4 and its string at 5.
    const Calls fit = draw({fitted});
    EXPECT_EQ(fit[4], "font Arial 16 0");
    EXPECT_EQ(fit[5], "text a\nb\nc in 27,71,35,135 flags 13");
}

TEST_F(GraphicsDrawingTest, WithoutAGridTheShapesDrawNothing)
{
    list.editInfo = nullptr;
    // The list still accepts the objects and still sets and resets its font and colours; what
    // drops out is the output of the shapes and texts themselves.
    const Calls calls =
        draw({G::make<G::Line>(cellAt(0, 0), cellAt(1, 1)), G::make<G::Box>(cellAt(0, 0), cellAt(1, 1)),
              G::make<G::Fill>(cellAt(0, 0), cellAt(1, 1)), text("t", cellAt(0, 0), cellAt(1, 1)),
              G::make<G::TextAnim>("t", cellAt(0, 0), cellAt(1, 1), G::Font::initialFont(),
                                   &Qx::AnimText::FadeIn, 1.0)});
    EXPECT_EQ(calls, join({{"font Quorvalen 12 0"}, colours("ffffffff"), {"reset font"}}));
}

TEST_F(GraphicsDrawingTest, AColourFadeColoursWhatFollowsIt)
{
    draw({G::make<G::Box>(cellAt(0, 0), cellAt(1, 1)), G::make<G::Colour>(0xFF0000FFu, 0x0000FFFFu, 2.0),
          G::make<G::Box>(cellAt(1, 1), cellAt(2, 2))});
    EXPECT_TRUE(list.isAnimated());
    // 2.1 seconds carry the fade of 2.0 past its end, so the second box gets the final blue. The
    // first box precedes the colour in the list and stays white.
    gNow += 2'100'000'000;
    const Calls calls = redraw();
    EXPECT_EQ(calls, join({{"font Quorvalen 12 0"},
                           colours("ffffffff"),
                           {"line width 2", "rect 6,6,16,24"},
                           colours("ffff"),
                           {"line width 2", "rect 16,22,26,40", "reset font"}}));
    EXPECT_FALSE(list.isAnimated());
}

TEST_F(GraphicsDrawingTest, AFadeDrawsTheOldGenerationOverTheNewAtItsOpacity)
{
    // The command parts the list: the red before it is the old generation, the green after it the
    // new one. Each is drawn as a full pass with its own opening and reset, green first so that
    // red lies on top.
    draw({G::make<G::Colour>(Qx::ColourRGB(0xFF0000FFu)), G::make<G::Command>(G::Command::FadeAll, 1.0),
          G::make<G::Colour>(Qx::ColourRGB(0x00FF00FFu))});
    gNow += 500'000'000; // half way: the smooth ramps cross at one half
    const Calls calls = redraw();
    EXPECT_EQ(calls, join({{"font Quorvalen 12 0"},
                           colours("ffffff80"),
                           colours("ff007f"),
                           {"reset font"},
                           {"font Quorvalen 12 0"},
                           colours("ffffff80"),
                           colours("ff00007f"),
                           {"reset font"}}));
}

TEST_F(GraphicsDrawingTest, AnimatedTextsRunTheirEffectWhileTheyShow)
{
    draw({G::make<G::TextAnim>("hi", cellAt(2, 4), cellAt(3, 5), G::Font::initialFont(),
                               &Qx::AnimText::FadeIn, 1.0)});
    gNow += 1'100'000'000;
    Calls calls = redraw();
    // The effect hands over one alpha per character, so two for "hi", both full once the 1.0
    // second is over.
    EXPECT_EQ(calls[5], "rich hi in 27,72,35,88 flags 5 alphas 255 255");
    EXPECT_FALSE(list.isAnimated());

    // Under a transparent font colour the clock waits.
    list.reset();
    draw({G::make<G::Colour>(Qx::ColourRGB(0xFFFFFF00u)),
          G::make<G::TextAnim>("hi", cellAt(2, 4), cellAt(3, 5), G::Font::initialFont(),
                               &Qx::AnimText::FadeIn, 1.0)});
    gNow += 1'100'000'000;
    calls = redraw();
    EXPECT_EQ(calls.back(), "reset font");
    // Counted from the end here, because the added colour puts three more calls ahead of the text.
    // The same 1.1 seconds as above leave both alphas at 0 and the list still animated.
    EXPECT_EQ(calls[calls.size() - 2], "rich hi in 27,72,35,88 flags 5 alphas 0 0");
    EXPECT_TRUE(list.isAnimated());
}

TEST_F(GraphicsDrawingTest, FillsAndBoxesOnPixels)
{
    // The casts give the braced list one element type; without them the loop could not deduce it
    // from four different pointer types.
    for (G::Object* o : {static_cast<G::Object*>(G::make<G::Colour>(Qx::ColourRGB(0xFF0000FFu))),
                         static_cast<G::Object*>(G::make<G::Fill>(cellAt(1, 1), cellAt(3, 3))),
                         static_cast<G::Object*>(G::make<G::Colour>(Qx::ColourRGB(0x0000FFFFu))),
                         static_cast<G::Object*>(G::make<G::Box>(cellAt(4, 1), cellAt(6, 3)))})
        pending.push(o);
    list.take(pending);
    auto surface = QxTest::drawToPng(80, 80, 0x000000FFu, [this](Qx::VSTDrawContext& c) { list.draw(c); });
    ASSERT_TRUE(surface);
    // Drops the top byte of the pixel, so the comparisons are plain red, green, blue values.
    auto rgb = [&](int x, int y) { return surface->getPixel(x, y).value & 0xFFFFFFu; };
    // The fill runs from 5 + 10 + 2 = 17 to 35, so 25 is inside and 16 is the last column before
    // it. The box has its left edge at 46 and its right edge at 66, leaving 50 and 60 in its empty
    // middle.
    EXPECT_EQ(rgb(25, 40), 0xFF0000u) << "inside the fill";
    EXPECT_EQ(rgb(16, 40), 0x000000u) << "left of the fill, on the grid's line";
    EXPECT_EQ(rgb(50, 40), 0x000000u) << "inside the box";
    EXPECT_EQ(rgb(60, 40), 0x000000u) << "inside the box";
    EXPECT_EQ(rgb(66, 40), 0x0000FFu) << "the box's right edge";
}

} // namespace
