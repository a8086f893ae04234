// Repainting only what the views invalidated: a control marked dirty becomes an invalid rectangle
// of its frame, the window's kept picture draws that rectangle alone, the controls outside it are
// left out, a mark made while the frame draws reaches the next frame where this one misses it,
// and the picture equals a whole repaint of the same state.
#include "editor/PelornEditor.h"
#include "platform/cocoa/BackingStore.h"
#include "platform/cocoa/View.h"
#include "platform/graphics/PNG.h"
#include "platform/vstgui/CDrawContext.h"
#include "tests/support/Drawing.h"
#include "ui/PelornUI.h"
#include "ui/VSTBitmap.h"
#include "ui/VSTFrame.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::Cocoa::BackingStore;
using Platform::Cocoa::NSRect;
using Qx::Rect;

// A swatch in the colour of its value, with an outline and optionally a caption beside it; it
// counts its draws.
class Swatch : public Qx::Control
{
public:
    explicit Swatch(Rect r) { rectangle = r; }
    Qx::Value keyboard(Qx::PelornKeyCode&) override { return Qx::Value::None; }
    Qx::Value mouse(Qx::Point, int) override { return Qx::Value::None; }
    using Control::draw;
    void draw(Qx::IDrawContext* ctx, Qx::Value v, bool) override
    {
        ++draws;
        static const uint32_t colours[] = {0x3060A0FF, 0xC04020FF, 0x20A050FF, 0xE0C030FF};
        ctx->setFillColour(Qx::ColourRGB(colours[uint32_t(v.toInt()) % 4]));
        ctx->fillRect(rectangle);
        ctx->setLineColour(Qx::COLOUR_WHITE);
        ctx->drawRect(rectangle);
        drawCaption(ctx);
        // As controls that compose again at every draw do: drawing marks nothing.
        setDirty(true);
    }
    int draws = 0;
};

// A page: a background, then its controls.
class SwatchPage : public Qx::PelornUI
{
public:
    SwatchPage()
        : PelornUI(Rect{0, 0, 1, 1}, 0, Qx::BitmapPtrType<Qx::VSTBitmap>(), nullptr, Qx::PELORN_CLASS_PANEL,
                   nullptr)
    {
        for (int i = 0; i < 8; ++i) {
            swatches.push_back(std::make_unique<Swatch>(
                Rect{20 + (i % 4) * 95, 40 + (i / 4) * 90, 95 + (i % 4) * 95, 120 + (i / 4) * 90}));
            controls.add(i, *swatches.back());
        }
        swatches[5]->setCaption("Level", Qx::Caption::Above, Qx::COLOUR_WHITE, 0);
    }
    bool isModal() const override { return false; }
    using PelornUI::draw;
    void draw(Qx::IDrawContext* ctx) override
    {
        if (whileDrawing) whileDrawing();
        ctx->setFillColour(Qx::ColourRGB(0x202830FF));
        ctx->fillRect(rectangle);
        controls.draw(ctx);
        if (extra) extra->draw(ctx);
    }
    // A dialog drawn over the swatches, when there is one.
    Qx::PelornUI* extra = nullptr;
    // Runs as the page begins to draw, as a panel that brings its state up to date then does.
    std::function<void()> whileDrawing;
    Qx::Value mouse(Qx::Point, int) override { return Qx::Value::None; }
    using PelornUI::wheel;
    Qx::Value wheel(Qx::Point, float, float) override { return Qx::Value::None; }
    int draws() const
    {
        int n = 0;
        for (const auto& s : swatches)
            n += s->draws;
        return n;
    }
    void clearDraws()
    {
        for (auto& s : swatches)
            s->draws = 0;
    }
    std::vector<std::unique_ptr<Swatch>> swatches;
};

class DirtyRegion : public ::testing::Test
{
protected:
    DirtyRegion() { frame.setView(&page); }

    // The first picture, drawn whole, with the marks that building the page left.
    void settle()
    {
        frame.invalidateDirtyAreas();
        NSRect drawn;
        store.update(&host, drawn);
        page.clearDraws();
    }

    BackingStore::Painter painter()
    {
        return [this](cairo_t* cr, const NSRect&) {
            VSTGUI::CDrawContext context(cr, VSTGUI::CRect(0, 0, 400, 300));
            frame.paint(&context);
        };
    }
    // The picture a whole repaint of the state now gives.
    std::unique_ptr<BackingStore> whole()
    {
        auto fresh = std::make_unique<BackingStore>(painter(), 400, 300);
        std::vector<NSRect> keep;
        host.takeNeedsDisplay(keep);
        NSRect drawn;
        fresh->update(nullptr, drawn);
        for (const NSRect& r : keep)
            host.setNeedsDisplayInRect(r);
        return fresh;
    }
    static bool samePixels(cairo_surface_t* a, cairo_surface_t* b)
    {
        cairo_surface_flush(a);
        cairo_surface_flush(b);
        const int stride = cairo_image_surface_get_stride(a);
        return stride == cairo_image_surface_get_stride(b) &&
               std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                           size_t(stride) * size_t(cairo_image_surface_get_height(a))) == 0;
    }
    static void save(cairo_surface_t* s, const std::string& name)
    {
        std::string error;
        EXPECT_TRUE(Platform::Graphics::savePNG(s, QxTest::outputFolder() + "/" + name + ".png", error))
            << error;
    }

    Platform::Cocoa::View host{{0, 0, 400, 300}};
    Qx::PelornEditor editor{nullptr};
    Qx::VSTFrame frame{"test", Rect{0, 0, 400, 300}, &host, &editor};
    SwatchPage page;
    BackingStore store{painter(), 400, 300};
};

TEST_F(DirtyRegion, OneChangedControlIsAllThatIsDrawnAndThePictureIsTheWholeOne)
{
    QxTest::useProjectFonts();
    NSRect drawn;
    frame.invalidateDirtyAreas();
    ASSERT_TRUE(store.update(&host, drawn)) << "a new picture is drawn whole";
    EXPECT_EQ(page.draws(), 8);
    frame.invalidateDirtyAreas();
    EXPECT_FALSE(store.update(&host, drawn)) << "nothing marked, nothing drawn";

    // Each change marks what it covers; the controls it does not reach are not drawn.
    struct Case
    {
        int control;
        int value;
        std::vector<int> drawn; // the controls drawn
    } cases[] = {
        {2, 1, {2}},
        {5, 2, {1, 5}}, // its caption above reaches the control over it
        {7, 3, {7}},
    };
    for (const Case& c : cases) {
        page.clearDraws();
        page.swatches[size_t(c.control)]->setValue(c.value);
        frame.invalidateDirtyAreas();
        ASSERT_TRUE(store.update(&host, drawn)) << c.control;
        for (int i = 0; i < 8; ++i) {
            const bool expected = std::find(c.drawn.begin(), c.drawn.end(), i) != c.drawn.end();
            EXPECT_EQ(page.swatches[size_t(i)]->draws, expected ? 1 : 0) << c.control << " drew " << i;
        }
        const Rect area = page.swatches[size_t(c.control)]->drawnArea();
        EXPECT_LE(drawn.width * drawn.height, double(area.width() * area.height())) << c.control;
        const auto full = whole();
        EXPECT_TRUE(samePixels(store.surface(), full->surface())) << c.control;
        save(store.surface(), "DirtyRegion.control" + std::to_string(c.control));
    }
    page.clearDraws();
    frame.invalidateDirtyAreas();
    EXPECT_FALSE(store.update(&host, drawn)) << "what drawing marked is not drawn again";
    EXPECT_EQ(page.draws(), 0);

    // A whole invalidation (a new size, a new page) draws everything again.
    frame.invalid();
    ASSERT_TRUE(store.update(&host, drawn));
    EXPECT_EQ(page.draws(), 8);
    EXPECT_EQ(drawn.width * drawn.height, 400.0 * 300.0);
}

// A control drawn into a dialog's own picture marks where the dialog shows it, and the dialog
// composes its picture again: only that place is drawn, and the picture is the whole one.
// A view changed while the frame draws part of the window: where it falls inside that part it
// is drawn now; what lies beyond it is drawn by the next frame, not lost with this one.
TEST_F(DirtyRegion, AMarkMadeWhileTheFrameDrawsIsDrawnByTheNextFrame)
{
    QxTest::useProjectFonts();
    settle();
    NSRect drawn;
    // Swatch 2 changes; while the page draws it, swatch 6 (far from it) changes too.
    page.whileDrawing = [&] {
        page.whileDrawing = nullptr;
        page.swatches[6]->setValue(3);
    };
    page.swatches[2]->setValue(1);
    frame.invalidateDirtyAreas();
    ASSERT_TRUE(store.update(&host, drawn));
    EXPECT_EQ(page.swatches[6]->draws, 0) << "outside what this frame draws";

    page.clearDraws();
    frame.invalidateDirtyAreas();
    ASSERT_TRUE(store.update(&host, drawn)) << "the mark made while drawing is kept";
    EXPECT_EQ(page.swatches[6]->draws, 1);
    EXPECT_EQ(page.draws(), 1);
    EXPECT_TRUE(samePixels(store.surface(), whole()->surface()));
    save(store.surface(), "DirtyRegion.marked-while-drawing");

    // A mark inside what the frame draws is drawn by that frame and kept no longer.
    page.whileDrawing = [&] {
        page.whileDrawing = nullptr;
        page.swatches[2]->setValue(2);
    };
    page.swatches[2]->setValue(3);
    frame.invalidateDirtyAreas();
    ASSERT_TRUE(store.update(&host, drawn));
    page.clearDraws();
    frame.invalidateDirtyAreas();
    EXPECT_FALSE(store.update(&host, drawn));
    EXPECT_TRUE(samePixels(store.surface(), whole()->surface()));
}

// The kit's frame: a rectangle it invalidates while it paints stays marked and is what the next
// repaint draws.
TEST(FrameInvalidation, ARectangleInvalidatedWhilePaintingIsPaintedNext)
{
    class Marking : public VSTGUI::CFrame
    {
    public:
        using CFrame::CFrame;
        void drawRect(VSTGUI::CDrawContext*, const VSTGUI::CRect&) override
        {
            ++paints;
            if (paints == 1) invalidRect(VSTGUI::CRect(10, 20, 50, 40));
        }
        int paints = 0;
    };
    Platform::Cocoa::View host{{0, 0, 200, 100}};
    Marking frame(VSTGUI::CRect(0, 0, 200, 100));
    ASSERT_TRUE(frame.open(&host));
    BackingStore store(
        [&](cairo_t* cr, const NSRect&) {
            VSTGUI::CDrawContext context(cr, VSTGUI::CRect(0, 0, 200, 100));
            frame.paint(&context);
        },
        200, 100);
    NSRect drawn;
    ASSERT_TRUE(store.update(&host, drawn));
    ASSERT_TRUE(store.update(&host, drawn)) << "the mark made while painting";
    EXPECT_EQ(frame.paints, 2);
    EXPECT_EQ(drawn, (NSRect{10, 20, 40, 20}));
    EXPECT_FALSE(store.update(&host, drawn));
}

// A repaint of marks spread over the window (a row near the top, the status bar at the bottom)
// draws inside those marks alone, although they reach every edge together: what lies between
// them belongs to views drawn after the frame, which draw only inside the marks too.
TEST(FrameInvalidation, MarksReachingEveryEdgeStillClipTheDrawing)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 100);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    cairo_rectangle(cr, 0, 0, 200, 10);
    cairo_rectangle(cr, 0, 90, 200, 10);
    cairo_clip(cr);
    {
        VSTGUI::CDrawContext context(cr, VSTGUI::CRect(0, 0, 200, 100));
        context.setFillColor(VSTGUI::CColor(255, 0, 0, 255));
        context.fillRect(VSTGUI::CRect(0, 0, 200, 100));
        context.setClipRect(VSTGUI::CRect(0, 0, 200, 100));
        context.fillRect(VSTGUI::CRect(0, 0, 200, 100));
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const auto pixel = [surface](int x, int y) {
        const unsigned char* row =
            cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        uint32_t value;
        std::memcpy(&value, row + 4 * x, 4);
        return value & 0xFFFFFF;
    };
    const struct
    {
        int x, y;
        uint32_t rgb;
    } probes[] = {{0, 0, 0xFF0000},  {199, 9, 0xFF0000},  {100, 95, 0xFF0000},
                  {0, 10, 0x0000FF}, {100, 50, 0x0000FF}, {199, 89, 0x0000FF}};
    for (const auto& p : probes)
        EXPECT_EQ(pixel(p.x, p.y), p.rgb) << p.x << "," << p.y;
    cairo_surface_destroy(surface);
}

TEST_F(DirtyRegion, AControlInADialogMarksWhereTheDialogShowsIt)
{
    QxTest::useProjectFonts();
    // Below the page's swatches; the swatch inside it at (110, 245)-(160, 275) of the frame.
    Qx::Dialog dialog(nullptr, Rect{100, 215, 290, 295}, "Levels");
    dialog.setParent(&page);
    Swatch level(Rect{10, 30, 60, 60});
    dialog.getControls().add(0, level);
    page.extra = &dialog;
    settle();
    NSRect drawn;
    level.setValue(2);
    frame.invalidateDirtyAreas();
    ASSERT_TRUE(store.update(&host, drawn));
    EXPECT_EQ(page.draws(), 0) << "the swatches of the page are not reached";
    // The swatch and its outline, inside the dialog.
    EXPECT_LE(drawn.x, 110.0);
    EXPECT_LE(drawn.y, 245.0);
    EXPECT_GE(drawn.x + drawn.width, 160.0);
    EXPECT_GE(drawn.y + drawn.height, 275.0);
    EXPECT_LE(drawn.width * drawn.height, 60.0 * 40.0);
    const auto full = whole();
    EXPECT_TRUE(samePixels(store.surface(), full->surface()));
    save(store.surface(), "DirtyRegion.dialog");
    page.extra = nullptr;
}

// A control of a panel the frame does not show marks nothing of the frame.
TEST_F(DirtyRegion, MarksOutsideThePageAreDropped)
{
    SwatchPage other;
    settle();
    NSRect drawn;
    other.setDirty(true);
    frame.invalidateDirtyAreas();
    EXPECT_FALSE(store.update(&host, drawn));
    page.swatches[0]->setValue(1);
    frame.invalidateDirtyAreas();
    EXPECT_TRUE(store.update(&host, drawn));
}

// A panel that marks itself and goes before the frame's turn (a grid replaced by the other
// layout) leaves nothing for the frame to read.
TEST_F(DirtyRegion, APanelGoneBeforeTheFramesTurnLeavesNoMark)
{
    settle();
    auto gone = std::make_unique<SwatchPage>();
    gone->setDirty(true);
    gone->swatches[2]->setValue(3);
    ASSERT_FALSE(Qx::FrameState::of(&editor)->dirtyAreas.empty());
    gone.reset();
    frame.invalidateDirtyAreas();
    NSRect drawn;
    EXPECT_FALSE(store.update(&host, drawn));
}

// A worker thread (a folder listing, a loader) that marks a control touches no frame's list: the
// frames redraw whole at their next turn.
TEST_F(DirtyRegion, AMarkFromAnotherThreadRedrawsTheWholeFrame)
{
    settle();
    NSRect drawn;
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i)
            page.swatches[size_t(i % 8)]->setDirty(true);
    });
    worker.join();
    ASSERT_NE(Qx::FrameState::of(&editor), nullptr);
    EXPECT_TRUE(Qx::FrameState::of(&editor)->dirtyAreas.empty());
    frame.invalidateDirtyAreas();
    ASSERT_TRUE(store.update(&host, drawn));
    EXPECT_EQ(page.draws(), 8);
    EXPECT_EQ(drawn.width * drawn.height, 400.0 * 300.0);
    page.clearDraws();
    frame.invalidateDirtyAreas();
    EXPECT_FALSE(store.update(&host, drawn)) << "once";
}

} // namespace
