// The drawing lists: positions in pixels, fade clocks on the process clock or per video frame,
// the editor's hand-over from the pending list, and appends on the render thread.
#include "tests/formula/FormulaFixture.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/Video.h"
#include "formula/Graphics.h"
#include "tests/support/GraphicsPosition.h"
#include "platform/clock/Clock.h"
#include "tests/support/Wait.h"

using namespace Qx::Formula;
namespace G = Qx::Graphics;

namespace {

// Cell (c, r) at (10c, 16r): character width 8, column gap 2, row height 16, line width 2.
class Grid : public G::EditInfo
{
public:
    // With these metrics one grid column is 8 + 2 = 10 pixels wide and one row 16 pixels high,
    // which agrees with what getCellX and getCellY return. The expected pixels below rest on both,
    // so change them together.
    Grid()
    {
        charWidth = 8;
        columnGap = 2;
        rowHeight = 16;
        lineWidth = 2;
    }
    int getCellX(const Qx::Position& cell, int) const override { return 10 * cell.channel; }
    int getCellY(const Qx::Position& cell, int) const override { return 16 * cell.row; }
};

// Draws nothing; counts nothing. The lists' own steps are what these tests watch.
class NullCanvas : public G::Canvas
{
public:
    void setFont(const char*, int, int) override {}
    void resetFont() override {}
    void setLineWidth(int) override {}
    void setLineColour(Qx::ColourRGB) override {}
    // The font colour is the one value the canvas keeps, so getFontColour returns what was last
    // set. A test can also seed the field directly before it paints.
    void setFontColour(Qx::ColourRGB c) override { font = c; }
    Qx::ColourRGB getFontColour() const override { return font; }
    void setFillColour(Qx::ColourRGB) override {}
    void moveTo(const Qx::Point&) override {}
    void lineTo(const Qx::Point&) override {}
    void drawRect(const Qx::Rect&) override {}
    void fillRect(const Qx::Rect&) override {}
    void drawString(const char*, const Qx::Rect&, bool, int) override {}
    void drawString(const Qx::Rich::Text&, const Qx::Rect&, int) override {}
    Qx::ColourRGB font;
};

// Nanoseconds, since advance multiplies seconds by 1e9. The value lives at namespace scope because
// the clock source is installed as a plain function pointer, which cannot carry state.
std::atomic<uint64_t> gNow{0};
uint64_t testClock()
{
    return gNow.load();
}

// The process clock and the video frame rate under the test's control.
class ClockTest : public ::testing::Test
{
protected:
    // Starting at one second instead of zero leaves room for a test to set the unsigned counter
    // back without wrapping round to a huge time.
    void SetUp() override
    {
        gNow = 1'000'000'000;
        Platform::Clock::setSource(&testClock);
    }
    // The clock source and the frame rate are process-wide, so both are put back here. Otherwise a
    // later test would read testClock or count frames instead of time.
    void TearDown() override
    {
        Platform::Clock::setSource(nullptr);
        Qx::Video::FPS = 0;
    }
    // Forward only, as a negative double has no defined conversion to uint64_t. A step back
    // subtracts from gNow directly.
    static void advance(double seconds) { gNow += uint64_t(seconds * 1e9); }
    // One call is one paint of the list through its own view. With Video::FPS set, each call after
    // the first also moves the fade on by one frame.
    void draw(G::Objects& list) { list.paint(canvas, list.view()); }
    NullCanvas canvas;
};

using QxTest::cellAt;

// The origin of the view is (5, 7). With the grid, 12 horizontal units come to one column of 10
// pixels, so cell (2, 4) with offset (6, 8) gives x = 5 + 20 + 5 = 30 and y = 7 + 64 + 8 = 79.
// Without it the offset is used unscaled: 5 + 12 = 17. The expected values fit an offset that gets
// a half added and is then cut towards zero: -1 becomes 0, and -2147483647 becomes -2147483646,
// which with 7 + 48 gives -2147483591.
TEST(GraphicsPosition, PixelsThroughTheGridAndWithout)
{
    Grid grid;
    const struct
    {
        G::Position p;
        bool withGrid;
        Qx::Point expected;
    } cases[] = {
        {cellAt(0, 0, 12, 16), true, {15, 23}},
        {cellAt(0, 0, -1, -1), true, {5, 7}},
        {cellAt(2, 4, 6, 8), true, {30, 79}},
        {cellAt(0, 0, 12, 16), false, {17, 23}},
        {cellAt(0, 0, -1, -1), false, {5, 7}},
        {cellAt(3, 3, 2147483647, -2147483647), true, {1789569741, -2147483591}},
    };
    for (const auto& c : cases) {
        const G::View view{5, 7, c.withGrid ? &grid : nullptr};
        EXPECT_EQ(c.p.get(view).x, c.expected.x) << c.p.x << "," << c.p.y << " grid " << c.withGrid;
        EXPECT_EQ(c.p.get(view).y, c.expected.y) << c.p.x << "," << c.p.y << " grid " << c.withGrid;
    }
    // Sums past 32 bits stop at the edge.
    const Qx::Point far = cellAt(0, 0, 2147483647, -2147483647).get(G::View{100, -100, nullptr});
    // Adding 100 to the largest int and taking 100 from nearly the smallest must saturate, not
    // wrap to the other sign. The lower limit is written as a subtraction because 2147483648 does
    // not fit an int.
    EXPECT_EQ(far.x, 2147483647);
    EXPECT_EQ(far.y, -2147483647 - 1);
}

TEST_F(ClockTest, AFadeOutEndsOnTheFirstDrawPastItsDuration)
{
    G::Objects list;
    // A duration of 0.5 is exact in binary, so the draw after advance(0.5) sits precisely on the
    // limit. The fade still runs there and ends only once the elapsed time is greater.
    list.fadeOut(0.5f, 0);
    draw(list); // starts the clock
    advance(0.5);
    draw(list);
    EXPECT_EQ(list.stage, Qx::Fade::FadingOut);
    EXPECT_TRUE(list.isAnimated());
    advance(0.001);
    draw(list);
    EXPECT_EQ(int(list.stage), 4);
    EXPECT_FALSE(list.isAnimated());

    // A clock that steps back holds the fade at its start.
    G::Objects back;
    back.fadeIn(0.5f, 0);
    draw(back);
    // The fade started at 1.501 s and the clock now reads 1.101 s. The elapsed time must stay at
    // 0, since a negative or wrapped difference would skip or end the fade.
    gNow -= 400'000'000;
    draw(back);
    EXPECT_EQ(back.stage, Qx::Fade::FadingIn);
    EXPECT_EQ(back.opacity.getTime(), 0.0);
}

TEST_F(ClockTest, VideoFramesDriveTheClockOnePerDraw)
{
    // At 25 frames per second each draw adds 0.04 s. Twelve draws after the first reach 0.48 s,
    // still inside the fade, and the thirteenth reaches 0.52 s. The process clock is not advanced
    // at all here.
    Qx::Video::FPS = 25;
    G::Objects list;
    list.fadeOut(0.5f, 0);
    draw(list); // frame 0
    for (int step = 1; step <= 12; ++step)
        draw(list);
    EXPECT_EQ(list.stage, Qx::Fade::FadingOut);
    draw(list); // 13 frames: 0.52 s
    EXPECT_EQ(int(list.stage), 4);

    // Extreme frame rates: one frame outlasts the fade, or many frames pass it.
    for (double fps : {0.001, 10000.0}) {
        // At 0.001 frames per second a frame lasts 1000 s, so the first draw starts the fade and
        // the second ends it. At 10000, 5000 frames make exactly 0.5 s; the starting draw and one
        // more past the limit give 5002, with a tolerance of 2 for rounding.
        Qx::Video::FPS = fps;
        G::Objects other;
        other.fadeIn(0.5f, 0);
        int draws = 0;
        // The cap of 10000 draws ends the loop even if the fade never completes, so that case
        // shows up as a failed expectation and not as a hang.
        while (other.stage == Qx::Fade::FadingIn && draws < 10000) {
            draw(other);
            ++draws;
        }
        EXPECT_EQ(other.stage, Qx::Fade::Shown) << fps;
        if (fps < 1)
            EXPECT_EQ(draws, 2);
        else
            EXPECT_NEAR(draws, 5002, 2);
    }
}

TEST_F(ClockTest, AFrameDelayHoldsTheClock)
{
    G::Objects list;
    // A delay of 2 uses up two draws, and the third one starts the clock.
    list.fadeIn(1.0f, 2);
    draw(list);
    draw(list);
    EXPECT_FALSE(list.opacity.isStarted());
    draw(list);
    EXPECT_TRUE(list.opacity.isStarted());
}

TEST_F(ClockTest, AnimatedTextsAndColoursReportTheirRun)
{
    G::Position a = cellAt(0, 0, 0, 0);
    // The text runs for 1 s and the ramp for 2 s, and both count as animated before they are first
    // painted. At 1.5 s only the ramp is still running; at 2.5 s it has ended too. A colour
    // without a second value and duration is never animated.
    G::TextAnim text("hi", a, a, G::Font::font, &Qx::AnimText::FadeIn, 1.0);
    G::Colour ramp(0xFF0000FFu, 0x0000FFFFu, 2.0);
    G::Colour still(0xFF0000FFu);
    EXPECT_TRUE(text.isAnimated());
    EXPECT_TRUE(ramp.isAnimated());
    EXPECT_FALSE(still.isAnimated());
    Grid grid;
    const G::View view{0, 0, &grid};
    canvas.font = 0xFFFFFFFFu;
    text.paint(canvas, view);
    ramp.paint(canvas, view);
    advance(1.5);
    text.paint(canvas, view);
    ramp.paint(canvas, view);
    EXPECT_FALSE(text.isAnimated());
    EXPECT_TRUE(ramp.isAnimated());
    EXPECT_EQ(text.anim->text[1].colour.alpha(), 255);
    advance(1.0);
    ramp.paint(canvas, view);
    EXPECT_FALSE(ramp.isAnimated());
}

class HandOverTest : public ::testing::Test
{
protected:
    // ASSERT_TRUE returns from the enclosing function, which must therefore be void. A failed push
    // ends this helper but not the test that called it.
    void push(G::Object* o) { ASSERT_TRUE(pending.push(o)); }
    G::Position a = cellAt(1, 1, 0, 0);
    G::Pending pending;
    G::Objects drawn;
};

// Counts the nodes from head onwards, head included, whose dynamic type is T or derives from it.
// Callers pass a list's next pointer to begin at its first object, and a null pointer gives 0.
template <class T> int countOf(const G::Object* head)
{
    int n = 0;
    for (const G::Object* o = head; o; o = o->next)
        n += dynamic_cast<const T*>(o) != nullptr;
    return n;
}

TEST_F(HandOverTest, AFadeMovesWhatWasDrawnIntoAFadingOutList)
{
    push(G::make<G::Box>(a, a));
    push(G::make<G::Box>(a, a));
    // The hand-over follows the order of the pending list. The two boxes are already in drawn when
    // the command is reached, so they move to fadingOut, while the fill after it goes into the
    // emptied list that fades in.
    push(G::make<G::Command>(G::Command::FadeAll, 2.0));
    push(G::make<G::Fill>(a, a));
    drawn.take(pending);

    EXPECT_EQ(pending.size(), 0);
    ASSERT_NE(drawn.fadingOut, nullptr);
    EXPECT_EQ(drawn.fadingOut->count(), 2);
    EXPECT_EQ(countOf<G::Box>(drawn.fadingOut->next), 2);
    EXPECT_EQ(drawn.fadingOut->stage, Qx::Fade::FadingOut);
    EXPECT_EQ(drawn.fadingOut->opacity.getDuration(), 2.0);
    // The fade pointer names the list that holds the object. It has to be changed when the boxes
    // move, or they would still follow the list that is fading in.
    EXPECT_EQ(drawn.fadingOut->next->fade, drawn.fadingOut);
    EXPECT_EQ(drawn.count(), 1);
    EXPECT_EQ(countOf<G::Fill>(drawn.next), 1);
    EXPECT_EQ(drawn.next->fade, &drawn);
    EXPECT_EQ(drawn.stage, Qx::Fade::FadingIn);
    EXPECT_EQ(drawn.opacity.getDuration(), 2.0);
}

TEST_F(HandOverTest, AClearOrAFadeOfNoTimeEmptiesBothLists)
{
    for (uint32_t kind : {G::Command::Clear, G::Command::FadeAll}) {
        push(G::make<G::Box>(a, a));
        push(G::make<G::Command>(G::Command::FadeAll, 1.0));
        push(G::make<G::Box>(a, a));
        push(G::make<G::Command>(kind, 0.0));
        push(G::make<G::Colour>(Qx::ColourRGB(0xFF0000FFu)));
        // Read after the pushes, so all five objects count as in use. The hand-over keeps the
        // colour and releases two boxes and two commands, which makes the difference of 4.
        const int inUse = G::Pool::inUse();
        drawn.take(pending);
        EXPECT_EQ(drawn.fadingOut, nullptr) << kind;
        EXPECT_EQ(drawn.count(), 1) << kind;
        EXPECT_EQ(G::Pool::inUse(), inUse - 4) << "commands and cleared objects go back to the pool";
        // Leaves drawn empty for the second kind. A colour left over from the first round would be
        // released in the second, and the difference would be 5.
        drawn.reset();
    }
}

class GraphicsRealTimeTest : public QxTest::RealTimeFormulaTest
{
protected:
    // Empties the string count and the pending list, so that repeated calls do not fill them up. A
    // popped object belongs to the caller, who deletes it.
    void drain()
    {
        context->stringCount = 0;
        while (G::Object* o = context->graphics.pop())
            delete o;
    }
};

TEST_F(GraphicsRealTimeTest, DrawingCallsAllocateNothing)
{
    context->graphics.reset();
    const std::string calls[] = {
        "gfx_box([3:4]); gfx_text(\"label\", [3:4] to [5:8], wipe, 2); gfx_text(\"again\", 0, 0, 20, 30)",
        "gfx_move(1, 2); gfx_draw([2:3], 4, 5); gfx_fill([1:0] to [2:1]); gfx_clear()",
        "gfx_colour(255, 0, 0); gfx_fade(FF0000FFh, FFh, 2); gfx_fade(1); gfx_font(\"Arial\", 1, 14)",
    };
    for (const std::string& call : calls) {
        runCounted(call, 1000, [this] { drain(); });
        EXPECT_EQ(global->errors.size(), 0u) << call;
    }
    drain();
    context->init();
    // The current font is static and would outlast this test, so it is set back to the initial
    // one.
    G::Font::font = G::Font::initialFont();
}

TEST_F(GraphicsRealTimeTest, AppendsNeverWaitForTheEditor)
{
    context->graphics.reset();
    std::atomic<bool> held{false}, done{false};
    std::thread editor([&] {
        // The lock is held until done is set, and done is set only after the appends. An append
        // that waited for the lock would never return.
        context->graphics.lock(kLockForever);
        held = true;
        while (!done)
            std::this_thread::yield();
        context->graphics.unlock();
    });
    // The appends may start only once the lock is really held; otherwise they could run before the
    // editor thread gets it and show nothing.
    ASSERT_TRUE(QxTest::waitUntil([&] { return held.load(); }));
    {
        QxTest::NoAllocScope scope("appends under a held list");
        for (int i = 0; i < 100; ++i) {
            const double corner[4] = {double(i), 0, double(i), 0};
            PelornParser::gfx_box(corner, 4);
        }
    }
    done = true;
    // The join comes before the hand-over, so the editor thread has released the list by the time
    // take reads it.
    editor.join();

    G::Objects list;
    list.take(context->graphics);
    ASSERT_EQ(list.count(), 100);
    int i = 0;
    for (G::Object* o = list.next; o; o = o->next, ++i)
        EXPECT_EQ(o->position.x, i);
}

TEST_F(GraphicsRealTimeTest, AFullPoolFailsTheCall)
{
    context->graphics.reset();
    const double corner[4] = {0, 0, 1, 1};
    // Measured against the objects already in use, because the pool is shared with whatever else
    // holds some. The loop goes 2000 calls beyond this to show that the failure persists.
    const int room = G::Pool::kObjects - G::Pool::inUse();
    int appended = 0;
    std::string message;
    for (int i = 0; i < room + 2000; ++i) {
        try {
            PelornParser::gfx_box(corner, 4);
            // Reached only when gfx_box did not throw, so this counts the objects that were really
            // appended.
            ++appended;
        } catch (mu::ParserError& e) {
            message = e.GetMsg();
        }
    }
    EXPECT_EQ(appended, room);
    EXPECT_EQ(message, "Too many graphics objects.");
    EXPECT_EQ(context->graphics.size(), room);
    // Resetting the list gives its objects back to the pool, so the next call succeeds again. The
    // last reset leaves the pool free for other tests.
    context->graphics.reset();
    EXPECT_NO_THROW(PelornParser::gfx_box(corner, 4));
    context->graphics.reset();
}

} // namespace
