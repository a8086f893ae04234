// The overlay view (triangle, rotation, attached drawing, deferred display) and the overlay
// list that owns one: redraw states, detaching, destruction and busy overlays.
#include "base/Palette.h"
#include "platform/cocoa/RunLoop.h"
#include "platform/metal/Metal.h"
#include "tests/support/Wait.h"
#include "ui/IDrawContext.h"
#include "ui/IFrame.h"
#include "ui/IOverlay.h"
#include "ui/Overlay.h"
#include "ui/VSTDrawContext.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

using Qx::Rect;

namespace {

// A frame of a given size in a platform view; nothing else.
class SizedFrame : public Qx::IFrame
{
public:
    void draw(Qx::IDrawContext*, Qx::PelornUI*) override {}
    void redraw() override {}
    bool keyboard(Qx::PelornKeyCode&) override { return false; }
    void mouse(Qx::Point, int) override {}
    void wheel(Qx::Point, float, float) override {}
    // Stores the rectangle and leaves the host view's own frame alone, so the two can differ.
    bool setSize(const Rect& r) override
    {
        size = r;
        return true;
    }
    Rect getSize() const override { return size; }
    bool getPosition(Rect& r) const override
    {
        r = size;
        return true;
    }
    void focus() override {}
    void maximise(State) override {}
    bool isMaximised() const override { return false; }
    Qx::PelornUI* getView() override { return nullptr; }
    void setView(Qx::PelornUI*) override {}
    void setVisible(bool) override {}
    VSTGUI::CFrame* ptr() override { return nullptr; }
    Platform::Cocoa::View* window() override { return &host; }
    Qx::IEditor* getEditor() override { return nullptr; }

    // Tests write this directly, which changes the size without notifying the layer; the layer has
    // to ask for it on its next redraw.
    Rect size{0, 0, 640, 360};
    Platform::Cocoa::View host{{0, 0, 640, 360}};
};

// Fills what it is given with one colour and counts its drawings.
class FillOverlay : public Qx::IOverlay
{
public:
    // Colours are written red, green, blue, alpha from the highest byte down, so the default is
    // opaque green.
    explicit FillOverlay(Qx::ColourRGB c = Qx::ColourRGB(0x00FF00FF)) : colour(c) {}
    void drawOverlay(Qx::IDrawContext* ctx, Rect r) override
    {
        ++draws;
        ctx->setFillColour(colour);
        ctx->fillRect(r);
    }
    Qx::ColourRGB colour;
    std::atomic<int> draws{0};
};

// The pixel's red, green and blue, each 0..255.
struct RGB
{
    int r, g, b;
};
// Pixels are packed differently from ColourRGB: red sits in bits 16 to 23 and blue in the lowest
// byte. The top byte is dropped here, so tests about transparency compare the whole value instead.
RGB rgbAt(Qx::IDrawContext& c, int x, int y)
{
    const uint32_t v = c.getPixel(x, y).value;
    return {int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)};
}

// The main run loop is shared by all tests in the process. Draining it on both sides keeps a
// display queued in one test from running in the next.
class OverlayLayerTest : public ::testing::Test
{
protected:
    OverlayLayerTest() { Platform::Cocoa::RunLoop::main().drain(); }
    ~OverlayLayerTest() override
    {
        // The switch is static, so leaving it on would make the pipelines of later tests fail too.
        Platform::Metal::PipelineState::failCreation = false;
        Platform::Cocoa::RunLoop::main().drain();
    }
};

TEST_F(OverlayLayerTest, TheFirstTriangleIsUnrotatedWithItsCornerColours)
{
    Overlay view({0, 0, 600, 600});
    view.drawRect();
    ASSERT_NE(view.drawable(), nullptr);
    auto& c = *view.drawable();
    // Samples close to the lower right, lower left and top corners. The colours blend across the
    // triangle, so near a corner one channel dominates without being pure, which is why limits are
    // tested and not exact values.
    const RGB red = rgbAt(c, 530, 545), green = rgbAt(c, 70, 545), blue = rgbAt(c, 300, 70);
    EXPECT_GT(red.r, 200);
    EXPECT_LT(red.g + red.b, 60);
    EXPECT_GT(green.g, 200);
    EXPECT_LT(green.r + green.b, 60);
    EXPECT_GT(blue.b, 200);
    EXPECT_LT(blue.r + blue.g, 60);
    // Outside the triangle nothing is drawn.
    EXPECT_EQ(c.getPixel(20, 20).value, 0u);
}

TEST_F(OverlayLayerTest, CompositedOverAPictureOnlyWhatItDrawsShows)
{
    // As the editor shows it: the overlay's drawable painted over the page with "over".
    Overlay view({0, 0, 600, 600});
    view.drawRect();
    ASSERT_NE(view.drawable(), nullptr);
    // Borrowed from the drawable, which keeps owning it. Only the page surface and its own context
    // are released by this test.
    auto* source = static_cast<cairo_t*>(view.drawable()->getSystemContext());
    ASSERT_NE(source, nullptr);
    cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 600);
    cairo_t* cr = cairo_create(page);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Completes pending drawing on the overlay's surface before it serves as the source of the
    // composition.
    cairo_surface_flush(cairo_get_target(source));
    cairo_set_source_surface(cr, cairo_get_target(source), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo may hold drawing back; without the flush, reading the memory directly could miss the
    // composited picture.
    cairo_surface_flush(page);
    // Rows are found by the stride, which cairo may make longer than the width times four bytes.
    // An ARGB32 pixel is one 32-bit word in the machine's byte order, so it can be read whole.
    auto pixel = [page](int x, int y) {
        const unsigned char* data = cairo_image_surface_get_data(page);
        return *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(page) + 4 * x);
    };
    // White survives only where the overlay's pixel has zero alpha. A drawable cleared to opaque
    // black would give 0xFF000000 here.
    EXPECT_EQ(pixel(20, 20), 0xFFFFFFFFu) << "the page shows through outside the drawing";
    EXPECT_EQ(pixel(590, 10), 0xFFFFFFFFu);
    const uint32_t red = pixel(530, 545);
    EXPECT_GT((red >> 16) & 255, 200u);
    EXPECT_LT(((red >> 8) & 255) + (red & 255), 60u);
    cairo_surface_destroy(page);
}

TEST_F(OverlayLayerTest, EachDrawingAdvancesTheRotationInTheUniform)
{
    Overlay view({0, 0, 40, 40});
    int drawn = 0;
    // The counter carries over between rounds, so the view is drawn once, once more, and then 48
    // times to reach 50.
    for (int k : {1, 2, 50}) {
        while (drawn < k) {
            view.drawRect();
            ++drawn;
        }
        // Each drawing adds 0.01 radians, so 50 drawings give 0.5. Read column by column, the
        // order Metal uses, the array is a rotation about the z axis. The tolerance leaves room
        // for the rounding of repeated float additions.
        const float a = 0.01f * float(k), c = std::cos(a), s = std::sin(a);
        const float expected[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(view.uniform.m[i], expected[i], 1e-4) << "k " << k << " i " << i;
    }
}

TEST_F(OverlayLayerTest, AFailingPipelineIsLoggedAndDrawsNothing)
{
    // Must be set before the view is constructed, because the pipeline is created there; the
    // captured output spans the constructor alone.
    Platform::Metal::PipelineState::failCreation = true;
    testing::internal::CaptureStderr();
    Overlay view({0, 0, 600, 600});
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Failed to create pipeline state, error: "), std::string::npos) << printed;
    view.drawRect();
    ASSERT_NE(view.drawable(), nullptr);
    // This point lies inside the triangle, so a zero pixel means that nothing was drawn, although
    // a drawable was still made.
    EXPECT_EQ(view.drawable()->getPixel(300, 400).value, 0u);
}

TEST_F(OverlayLayerTest, AnAttachedOverlayIsDrawnInsteadOfTheTriangle)
{
    Overlay view({0, 0, 600, 600});
    FillOverlay fill(Qx::ColourRGB(0x3366CCFF));
    view.attach(&fill);
    EXPECT_TRUE(view.isVisible());
    view.drawRect();
    // The same point is red when the triangle is drawn. Here it must match the fill exactly, since
    // a flat colour is not blended.
    const RGB at = rgbAt(*view.drawable(), 530, 545);
    EXPECT_EQ(at.r, 0x33);
    EXPECT_EQ(at.g, 0x66);
    EXPECT_EQ(at.b, 0xCC);
    view.detach();
    EXPECT_FALSE(view.isVisible());
}

TEST_F(OverlayLayerTest, ARedrawIsMarkedAtOnceAndDisplayedFromTheMainQueue)
{
    Overlay view({0, 0, 50, 50});
    // Only the mark is set at once; the drawing waits in the main queue, so the drawable stays
    // null until the loop is drained.
    view.redraw();
    EXPECT_TRUE(view.needsRedraw());
    EXPECT_EQ(view.drawable(), nullptr) << "nothing drawn yet";
    Platform::Cocoa::RunLoop::main().drain();
    EXPECT_NE(view.drawable(), nullptr);
    EXPECT_FALSE(view.needsRedraw());

    // A view gone before its queued request runs is left alone.
    auto gone = std::make_unique<Overlay>(Platform::Cocoa::NSRect{0, 0, 50, 50});
    gone->redraw();
    gone.reset();
    // No expectation follows: the test passes if the queued request runs without touching the
    // destroyed view.
    Platform::Cocoa::RunLoop::main().drain();
}

TEST_F(OverlayLayerTest, TheLayerViewSitsAboveTheFrameAndFollowsItsSize)
{
    SizedFrame frame;
    Platform::Cocoa::View below{{0, 0, 10, 10}};
    // A sibling already in the host makes "above" testable: the last subview is the topmost, and
    // this one must remain alone after the layer is gone.
    frame.host.addSubview(&below);
    {
        Qx::Layer layer(&frame);
        ASSERT_NE(layer.getView(), nullptr);
        EXPECT_EQ(layer.ptr(), layer.getView());
        EXPECT_EQ(frame.host.subviews().back(), layer.getView());
        EXPECT_EQ(layer.getView()->frame(), (Platform::Cocoa::NSRect{0, 0, 100, 100}));
        FillOverlay a;
        layer.list().push_back(&a);
        a.attach(&layer);
        // The layer view takes over the size but not the position: 410 - 10 = 400 and 245 - 20 =
        // 225, placed at the origin of the host. Until the redraw it keeps its initial 100 by 100.
        frame.size = Rect{10, 20, 410, 245};
        layer.redraw(true);
        EXPECT_EQ(layer.getView()->frame(), (Platform::Cocoa::NSRect{0, 0, 400, 225}));
        layer.show(false);
        EXPECT_TRUE(layer.getView()->isHidden());
    }
    EXPECT_EQ(frame.host.subviews().size(), 1u);
}

// Follows redrawState through its cycle: 2 while an overlay is listed, 1 for the single redraw
// that clears the picture after the last one leaves, then 0, where redraw queues no display.
TEST_F(OverlayLayerTest, RemovingTheLastOverlayClearsTheViewOnceThenRedrawsStop)
{
    SizedFrame frame;
    Qx::Layer layer(&frame);
    auto& loop = Platform::Cocoa::RunLoop::main();
    // Runs whatever creating the layer has queued, so the drawable remembered next changes only
    // through the redraws under test.
    loop.drain();
    Overlay& view = *layer.getView();
    // Every display draws a fresh picture: one that stays the same was not displayed again.
    const Qx::VSTDrawContext* shown = view.drawable();
    layer.redraw(true);
    EXPECT_EQ(layer.redrawState(), 0);
    loop.drain();
    EXPECT_EQ(view.drawable(), shown);

    FillOverlay a;
    layer.list().push_back(&a);
    a.attach(&layer);
    layer.redraw(true);
    EXPECT_EQ(layer.redrawState(), 2);
    loop.drain();
    EXPECT_EQ(a.draws, 1);
    EXPECT_EQ(rgbAt(*view.drawable(), 5, 5).g, 255);

    // Detaching also takes the overlay off the layer's list, so the next redraw finds it empty and
    // goes from 2 to 1.
    a.detach();
    layer.redraw(true);
    EXPECT_EQ(layer.redrawState(), 1);
    const Qx::VSTDrawContext* withOverlay = view.drawable();
    loop.drain();
    EXPECT_NE(view.drawable(), withOverlay) << "displayed once more";
    EXPECT_EQ(view.drawable()->getPixel(5, 5).value, 0u) << "cleared";
    const Qx::VSTDrawContext* cleared = view.drawable();
    for (int i = 0; i < 2; ++i) {
        layer.redraw(true);
        EXPECT_EQ(layer.redrawState(), 0);
    }
    loop.drain();
    EXPECT_EQ(view.drawable(), cleared) << "no display after the clearing one";
}

TEST_F(OverlayLayerTest, DetachingAndDestructionLeaveOwnersConsistent)
{
    SizedFrame frame;
    FillOverlay a, b, c, stray;
    {
        Qx::Layer layer(&frame);
        // Listing and attaching are separate steps: the list decides what is drawn, while attach
        // records the owner. The overlays outlive this layer, whose destruction has to reset their
        // owner pointers or they would dangle.
        for (FillOverlay* o : {&a, &b, &c}) {
            layer.list().push_back(o);
            o->attach(&layer);
        }
        // Attached but not in the list: detaching only forgets the owner.
        stray.attach(&layer);
        stray.detach();
        EXPECT_EQ(stray.getOwner(), nullptr);
        EXPECT_EQ(layer.list().size(), 3u);
    }
    for (FillOverlay* o : {&a, &b, &c})
        EXPECT_EQ(o->getOwner(), nullptr);

    // An overlay destroyed while attached leaves its list.
    Qx::Layer layer(&frame);
    {
        // Destroyed at the end of the block while still listed; had it not removed itself, the
        // list would keep a pointer to a dead object.
        FillOverlay temporary;
        layer.list().push_back(&temporary);
        temporary.attach(&layer);
    }
    EXPECT_TRUE(layer.list().empty());
}

TEST_F(OverlayLayerTest, ABusyOverlayIsSkippedNotWaitedFor)
{
    SizedFrame frame;
    Qx::Layer layer(&frame);
    FillOverlay busy(Qx::ColourRGB(0xFF0000FF)), free(Qx::ColourRGB(0x0000FFFF));
    for (FillOverlay* o : {&busy, &free}) {
        layer.list().push_back(o);
        o->attach(&layer);
    }
    // The two flags order the threads: drawing starts only after the lock is held, and the lock is
    // kept until drawing is over. The five-second limits end the waits should either flag not
    // arrive.
    std::atomic<bool> held{false}, done{false};
    std::thread other([&] {
        busy.lock(kLockForever);
        held = true;
        QxTest::waitUntil([&] { return done.load(); }, 5000);
        busy.unlock();
    });
    ASSERT_TRUE(QxTest::waitUntil([&] { return held.load(); }, 5000));
    Qx::VSTDrawContext ctx(nullptr, 20, 20, Qx::COLOUR_TRANSPARENT);
    // Runs on the test's thread while the other one holds the lock. A layer that waited here would
    // block until the other thread's time limit, then draw the busy overlay and fail the count of
    // 0.
    layer.drawOverlay(&ctx, Rect{0, 0, 20, 20});
    // Has to come before join, since the other thread keeps the lock until it sees this flag or
    // runs out of time.
    done = true;
    other.join();
    EXPECT_EQ(busy.draws, 0);
    EXPECT_EQ(free.draws, 1);
    layer.list().clear();
}

} // namespace
