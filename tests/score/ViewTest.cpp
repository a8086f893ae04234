// The score view: notation made again only when the selection, its size or its text changes,
// the back buffer's states, the render thread while playing, and the engine shared by views.
#include "score/View.h"

#include "base/Palette.h"
#include "platform/guido/Guido.h"
#include "score/Formats.h"
#include "tests/score/ScoreSong.h"
#include "tests/support/CountingFormat.h"
#include "tests/support/Drawing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Qx::Score::View;

// A view over a piano format of the song's first channels, and a picture to draw into.
struct ViewFixture
{
    ViewFixture()
    {
        for (int row = 0; row < 64; row += 2)
            song.note(row % 4 ? 0 : 1, row, row % 4 ? 60 + row % 12 : 40);
        piano = new QxTest::CountingPiano;
        piano->part = &part;
        view = std::make_unique<View>(piano);
        target.create(400, 200, Qx::COLOUR_GREEN);
    }

    // Draws a block into the target's rectangle {10, 20, 310, 120}.
    void draw(const Qx::PelornSelection& s) { view->draw(&target, Qx::Rect{10, 20, 310, 120}, s); }

    // Waits for the render thread to finish its picture.
    bool finished()
    {
        for (int i = 0; i < 2000 && view->backbuffer.state != View::Backbuffer::Finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return view->backbuffer.state == View::Backbuffer::Finished;
    }

    // An engine pass paints its whole picture: a stained corner of the last picture tells
    // whether one ran since.
    void stain()
    {
        if (Qx::IDrawContext* c = view->backbuffer.context.get()) {
            c->setPixel(0, 0, Qx::ColourRGB(0x123456FF));
            stained = c->getPixel(0, 0);
        }
    }
    bool rendered() const
    {
        Qx::IDrawContext* c = view->backbuffer.context.get();
        return c && !(c->getPixel(0, 0) == stained);
    }

    QxTest::ScoreSong song;
    Qx::Score::Part part = QxTest::partOf(0, 63);
    QxTest::CountingPiano* piano = nullptr; // owned by the view
    std::unique_ptr<View> view;
    Qx::VSTDrawContext target;
    Qx::ColourRGB stained;
};

// Pixels of the target's rectangle that are neither white nor the target's green.
int ink(Qx::VSTDrawContext& ctx, const Qx::Rect& r)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const uint32_t v = ctx.getPixel(x, y).value & 0xFFFFFF;
            n += v != 0xFFFFFF && v != (Qx::COLOUR_GREEN.value >> 8);
        }
    return n;
}

TEST(ScoreView, MakesNotationAgainOnlyWhenSomethingChanged)
{
    ViewFixture f;
    const Qx::PelornSelection block = f.song.select(0, 0, 1, 15);
    f.draw(block);
    EXPECT_EQ(f.piano->texts, 1);
    EXPECT_TRUE(f.rendered());
    // rendered within the draw: the picture is shown at once
    EXPECT_GT(ink(f.target, Qx::Rect{10, 20, 310, 120}), 100);
    EXPECT_EQ(ink(f.target, Qx::Rect{0, 130, 400, 200}), 0);
    QxTest::writePng(f.target, "ScoreView.first");

    f.stain();
    f.draw(block);
    EXPECT_EQ(f.piano->texts, 1);
    EXPECT_FALSE(f.rendered());
    // dirty makes the text again; the same text renders nothing
    f.view->dirty = true;
    f.draw(block);
    EXPECT_EQ(f.piano->texts, 2);
    EXPECT_FALSE(f.rendered());
    // another size, or another block, renders again
    f.view->draw(&f.target, Qx::Rect{10, 20, 300, 120}, block);
    EXPECT_TRUE(f.rendered());
    f.stain();
    f.draw(f.song.select(0, 4, 1, 15));
    EXPECT_TRUE(f.rendered());

    // an inactive block makes no text, and the last picture keeps being shown
    Qx::PelornSelection inactive = block;
    inactive.active = 0;
    f.target.clear(Qx::COLOUR_GREEN);
    f.draw(inactive);
    EXPECT_EQ(f.piano->texts, 4);
    EXPECT_GT(ink(f.target, Qx::Rect{10, 20, 310, 120}), 100);
}

TEST(ScoreView, RendersOnItsOwnThreadWhilePlaying)
{
    ViewFixture f;
    f.view->format->playing = true;
    // the first draw starts the render, creates a black surface and copies nothing
    f.draw(f.song.select(0, 0, 1, 31));
    ASSERT_NE(f.view->surface, nullptr);
    EXPECT_EQ(f.view->surface->getPixel(5, 5).value & 0xFFFFFF, 0u);
    EXPECT_EQ(ink(f.target, Qx::Rect{0, 0, 400, 200}), 0);
    ASSERT_TRUE(f.finished());
    EXPECT_TRUE(f.rendered());

    // a change while the picture waits to be copied starts no second render
    f.stain();
    f.draw(f.song.select(0, 0, 1, 30));
    EXPECT_FALSE(f.rendered());
    // (that draw copied the finished picture and went back to idle)
    EXPECT_EQ(f.view->backbuffer.state, View::Backbuffer::Idle);
    EXPECT_GT(ink(f.target, Qx::Rect{10, 20, 310, 120}), 100);
    QxTest::writePng(f.target, "ScoreView.playing");

    // nor does one while a render is under way
    f.view->backbuffer.state = View::Backbuffer::Rendering;
    f.draw(f.song.select(0, 0, 1, 29));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(f.rendered());
    f.view->backbuffer.state = View::Backbuffer::Idle;
    // the next change from idle does
    f.draw(f.song.select(0, 0, 1, 28));
    ASSERT_TRUE(f.finished());
    EXPECT_TRUE(f.rendered());
}

TEST(ScoreView, DestroyingAViewEndsItsRenderAndShutsTheEngineDown)
{
    {
        ViewFixture f;
        f.view->format->playing = true;
        f.draw(f.song.select(0, 0, 1, 63));
        // destroyed while its render may still run
    }
    EXPECT_FALSE(GuidoIsInitialized());
    ViewFixture g;
    g.draw(g.song.select(0, 1, 1, 63));
    EXPECT_TRUE(GuidoIsInitialized());
    EXPECT_GT(ink(g.target, Qx::Rect{10, 20, 310, 120}), 100);
}

TEST(ScoreView, TwoPlayingViewsShareTheEngineOneRenderAtATime)
{
    ViewFixture a, b;
    a.view->format->playing = true;
    b.view->format->playing = true;
    // drawn alternately without waiting: each change from idle starts a render
    for (int i = 0; i < 40; ++i) {
        ViewFixture& f = i % 2 ? b : a;
        f.draw(f.song.select(0, 0, 1, 20 + i % 24));
    }
    ASSERT_TRUE(a.finished() || a.view->backbuffer.state == View::Backbuffer::Idle);
    ASSERT_TRUE(b.finished() || b.view->backbuffer.state == View::Backbuffer::Idle);
    a.draw(a.song.select(0, 0, 1, 20));
    b.draw(b.song.select(0, 0, 1, 21));
    EXPECT_GT(ink(a.target, Qx::Rect{10, 20, 310, 120}), 100);
    EXPECT_GT(ink(b.target, Qx::Rect{10, 20, 310, 120}), 100);

    // A render waits while the engine draws for someone else.
    ViewFixture c;
    c.view->format->playing = true;
    {
        std::lock_guard<std::mutex> busy(Qx::Score::engineLock());
        c.draw(c.song.select(0, 0, 1, 22));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(c.view->backbuffer.state, View::Backbuffer::Rendering);
    }
    EXPECT_TRUE(c.finished());
}

TEST(ScoreView, DrawsWhiteOnBlackForADarkPage)
{
    ViewFixture f;
    f.view->backgroundImage = true;
    Qx::Score::setBackground(0);
    f.draw(f.song.select(0, 2, 1, 17));
    Qx::Score::setBackground(255);
    QxTest::writePng(f.target, "ScoreView.dark");
    int black = 0, white = 0;
    for (int y = 20; y < 120; ++y)
        for (int x = 10; x < 310; ++x) {
            const uint32_t v = f.target.getPixel(x, y).value & 0xFFFFFF;
            black += v == 0;
            white += (v & 0xFF) > 200 && (v >> 8 & 0xFF) > 200 && (v >> 16) > 200;
        }
    EXPECT_GT(black, 300 * 100 / 2);
    EXPECT_GT(white, 50);
}

// A format whose text the engine refuses.
class RefusedText : public Qx::Score::Format
{
public:
    void convert(const Qx::PelornSelection&, const Qx::Size&, Qx::Score::Stream& out) override
    {
        out << "{[ c \\crescendo d ]}";
    }
    void pageFormat(Qx::Score::Stream&, const Qx::Size&, int, int) override {}
};

TEST(ScoreView, AScoreTheEngineRefusesLeavesTheWhitePageAndAnErrorLine)
{
    ViewFixture f;
    f.view->format.reset(new RefusedText);
    testing::internal::CaptureStdout();
    f.draw(f.song.select(0, 3, 1, 9));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "GUIDO ERROR: syntax error in the score\n");
    int white = 0;
    for (int y = 20; y < 120; ++y)
        for (int x = 10; x < 310; ++x)
            white += (f.target.getPixel(x, y).value & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_EQ(white, 300 * 100);
}

} // namespace
