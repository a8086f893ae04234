// Separate windows: their size, their frame following the content, the close box that only
// hides, and coming back to the front.
#include "platform/cocoa/Application.h"
#include "platform/cocoa/Window.h"
#include "platform/vstgui/CFrame.h"
#include "ui/IFrame.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace Platform::Cocoa;
using Qx::Rect;

namespace {

class WindowTest : public ::testing::Test
{
protected:
    // The importer member is created before this body runs, and the destructor's body runs before
    // it is destroyed. Both resets therefore happen while that window exists.
    WindowTest() { Application::shared().reset(); }
    ~WindowTest() override { Application::shared().reset(); }

    // The cast is unchecked, so it holds only while ptr() really refers to a CocoaWindow.
    static CocoaWindow* cocoa(Qx::IWindow& w) { return static_cast<CocoaWindow*>(w.ptr()); }
    static bool frontmost(Qx::IWindow& w)
    {
        // The list runs from front to back. With no window shown the answer is false, and front()
        // is not called on an empty list.
        const auto shown = Window::orderedWindows();
        return !shown.empty() && shown.front() == cocoa(w);
    }

    std::unique_ptr<Qx::IWindow> importer{Qx::IWindow::create({100, 100, 740, 580}, "Import")};
};

TEST_F(WindowTest, ANewWindowHasTheRectanglesSizeAndAFrameFillingIt)
{
    CocoaWindow* w = cocoa(*importer);
    // The rectangle passed in gives edges, NSRect an origin and a size: 740 - 100 = 640 and 580 -
    // 100 = 480.
    EXPECT_EQ(w->contentRect(), (NSRect{100, 100, 640, 480}));
    EXPECT_EQ(w->styleMask(), 32783u);
    EXPECT_EQ(w->title(), "Import");
    EXPECT_TRUE(w->isOpaque());
    EXPECT_FALSE(w->isVisible());
    ASSERT_NE(importer->frame(), nullptr);
    EXPECT_EQ(w->attachedFrame(), importer->frame());
    EXPECT_EQ(importer->frame()->getSize(), (Rect{0, 0, 640, 480}));
    EXPECT_EQ(importer->frame()->window(), w->contentView());

    importer->setTitle("Import MIDI");
    EXPECT_EQ(w->title(), "Import MIDI");
    // A null title is accepted and clears the text.
    importer->setTitle(nullptr);
    EXPECT_EQ(w->title(), "");
}

TEST_F(WindowTest, AReversedRectangleGivesAnEmptyWindow)
{
    // Right minus left is 40 - 50 = -10, which must become 0 and not a negative size, while the
    // origin stays at 50, 50.
    std::unique_ptr<Qx::IWindow> w{Qx::IWindow::create({50, 50, 40, 40}, nullptr)};
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(cocoa(*w)->contentRect(), (NSRect{50, 50, 0, 0}));
}

TEST_F(WindowTest, TheFrameFollowsResizesAndFullScreen)
{
    CocoaWindow* w = cocoa(*importer);
    w->setContentSize(900.6, 500.2);
    // Fractions are cut off, not rounded: 900.6 becomes 900. The window itself keeps 900.6, as the
    // check after full screen shows.
    EXPECT_EQ(importer->frame()->getSize(), (Rect{0, 0, 900, 500}));

    Screen::main().setFrame({0, 0, 1280, 800});
    w->toggleFullScreen();
    EXPECT_EQ(importer->frame()->getSize(), (Rect{0, 0, 1280, 800}));
    w->toggleFullScreen();
    EXPECT_EQ(importer->frame()->getSize(), (Rect{0, 0, 900, 500}));
    EXPECT_EQ(w->contentRect(), (NSRect{100, 100, 900.6, 500.2}));
    // The main screen is shared, so its size is put back for the tests that follow. The checks
    // above are EXPECTs, so a failure does not skip this line.
    Screen::main().setFrame({0, 0, 1920, 1080});
}

TEST_F(WindowTest, TheCloseBoxHidesAndShowBringsTheSameWindowBack)
{
    std::unique_ptr<Qx::IWindow> other{Qx::IWindow::create({0, 0, 300, 200}, "Other")};
    // Proves the starting state; otherwise the later isActive() check would say nothing about
    // show().
    ASSERT_FALSE(Application::shared().isActive());
    importer->show(true);
    EXPECT_TRUE(importer->hasFocus());
    EXPECT_TRUE(frontmost(*importer));
    EXPECT_TRUE(Application::shared().isActive()) << "showing brings the application to the front";
    // Kept across the close to check that the same frame comes back, not a new one.
    Qx::IFrame* frame = importer->frame();

    cocoa(*importer)->performClose();
    EXPECT_FALSE(cocoa(*importer)->isVisible());
    EXPECT_FALSE(cocoa(*importer)->isClosed());
    EXPECT_FALSE(frame->ptr()->isVisible());
    EXPECT_FALSE(importer->hasFocus());

    // Takes front and focus away, so the importer has to win both back.
    other->show(true);
    EXPECT_TRUE(frontmost(*other));
    importer->show(true);
    EXPECT_TRUE(cocoa(*importer)->isVisible());
    EXPECT_TRUE(frame->ptr()->isVisible());
    EXPECT_TRUE(importer->hasFocus());
    EXPECT_FALSE(other->hasFocus());
    EXPECT_TRUE(frontmost(*importer));
    EXPECT_EQ(importer->frame(), frame);
    EXPECT_EQ(frame->getSize(), (Rect{0, 0, 640, 480}));

    importer->show(false);
    EXPECT_FALSE(cocoa(*importer)->isVisible());
    EXPECT_FALSE(frame->ptr()->isVisible());
}

TEST_F(WindowTest, DestroyingTheWindowClosesIt)
{
    importer->show(true);
    CocoaWindow* w = cocoa(*importer);
    View* content = w->contentView();
    EXPECT_EQ(Window::forView(content), w);
    importer.reset();
    EXPECT_EQ(Window::keyWindow(), nullptr);
    const auto shown = Window::orderedWindows();
    // The window is gone by now, so w serves only as an address to compare and must not be
    // dereferenced.
    EXPECT_EQ(std::find(shown.begin(), shown.end(), w), shown.end());
}

} // namespace
