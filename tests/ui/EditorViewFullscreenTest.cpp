// Full screen of the editor view: the host view's switch and restore button, the stand-alone
// application's window form, and the display callback keeping the windowed size.
#include "base/IPlugin.h"
#include "platform/cocoa/Application.h"
#include "platform/cocoa/Display.h"
#include "platform/cocoa/Event.h"
#include "platform/cocoa/Input.h"
#include "platform/cocoa/Window.h"
#include "tests/support/TestRunLoop.h"
#include "ui/EditorView.h"
#include "ui/IEditor.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Platform::Cocoa;

namespace {

// Reports itself as running in the host named at construction. The comparison is by content and
// exact, so each test picks the branch taken by code that asks isHostProduct.
class HostedPlugin : public Qx::IPlugin
{
public:
    explicit HostedPlugin(const char* product) : product(product) {}
    bool isHostProduct(const char* name) const override { return product == name; }
    std::string product;
};

// Declines both key events; the tests need it only to hand the view an editor whose plugin is set.
class KeylessEditor : public Qx::IEditor
{
public:
    bool onKeyDown(Qx::PelornKeyCode) override { return false; }
    bool onKeyUp(Qx::PelornKeyCode) override { return false; }
};

class EditorViewFullscreenTest : public ::testing::Test
{
protected:
    // The application, screen, event and input states are shared by the whole process, so each
    // test starts by resetting them. The body runs after runLoop and view are built. 1440x900
    // differs from the view's 800x600, so a full screen frame cannot be mistaken for the windowed
    // one.
    EditorViewFullscreenTest()
    {
        Application::shared().reset();
        Screen::main().setFrame({0, 0, 1440, 900});
        resetEventState();
        resetInputState();
    }
    // Runs before the members are destroyed, so the view still exists while the screen gets its
    // 1920x1080 back.
    ~EditorViewFullscreenTest() override
    {
        Screen::main().setFrame({0, 0, 1920, 1080});
        Application::shared().reset();
    }

    // How many of view's subviews are the restore button.
    int restoreButtons() const
    {
        const auto& s = view.subviews();
        // The cast makes the searched value a View*, the base type under which the button is
        // looked up among the subviews.
        return int(std::count(s.begin(), s.end(), static_cast<View*>(view.restoreButton())));
    }

    // Declared before view, so the loop is built first and outlives it.
    QxTest::TestRunLoop runLoop;
    EditorView view{{0, 0, 800, 600}};
};

TEST_F(EditorViewFullscreenTest, TheSwitchTogglesFullScreenAndTheRestoreButton)
{
    PushButton* restore = view.restoreButton();
    EXPECT_TRUE(restore->isHidden());

    view.toggleFullscreen();
    EXPECT_TRUE(view.isFullscreen());
    EXPECT_EQ(view.frame(), (NSRect{0, 0, 1440, 900}));
    EXPECT_EQ(view.fullScreenOptions().presentationOptions, kPresentationFullScreen);
    EXPECT_TRUE(view.fullScreenOptions().allScreens);
    // The options the view asked for and those the application holds are checked apart; the
    // application's must drop back to 0 on leaving.
    EXPECT_EQ(Application::shared().presentationOptions(), 5u);
    EXPECT_FALSE(restore->isHidden());
    EXPECT_TRUE(restore->isEnabled());

    view.toggleFullscreen();
    EXPECT_FALSE(view.isFullscreen());
    EXPECT_EQ(view.frame(), (NSRect{0, 0, 800, 600}));
    EXPECT_EQ(Application::shared().presentationOptions(), 0u);
    EXPECT_TRUE(restore->isHidden());
    EXPECT_FALSE(restore->isEnabled());
}

TEST_F(EditorViewFullscreenTest, AClickOnTheRestoreButtonLeavesFullScreen)
{
    view.setFullscreen(true);
    view.showRestoreButton(true);
    // The events go to the view, not to the button, so the click counts only if the view finds the
    // button under a point 5 pixels inside its frame.
    const NSRect b = view.restoreButton()->frame();
    postEvent(&view, mouseEvent(EventType::MouseDown, b.x + 5, b.y + 5, kButtonLeft));
    postEvent(&view, mouseEvent(EventType::MouseUp, b.x + 5, b.y + 5, 0));
    EXPECT_TRUE(view.isFullscreen()); // posted, not yet delivered
    // Posting only queues the two events; draining delivers the press and then the release.
    runLoop.loop.drain();

    EXPECT_FALSE(view.isFullscreen());
    EXPECT_EQ(view.fullScreenOptions().presentationOptions, 0);
    EXPECT_EQ(Application::shared().presentationOptions(), 0u);
    EXPECT_TRUE(view.restoreButton()->isHidden());
    EXPECT_EQ(view.frame(), (NSRect{0, 0, 800, 600}));
}

TEST_F(EditorViewFullscreenTest, TheRestoreButtonStaysOneAndPinnedToTheTopRight)
{
    // With a second subview present, the check on back() shows that the button is kept last, not
    // merely that it is alone.
    View other({10, 10, 50, 50});
    view.addSubview(&other);
    view.showRestoreButton(true);
    view.showRestoreButton(true);

    EXPECT_EQ(restoreButtons(), 1);
    EXPECT_EQ(view.subviews().back(), view.restoreButton());
    // Two shows still leave two constraints, so showing again adds none.
    EXPECT_EQ(view.constraints().size(), 2u);
    const NSRect b = view.restoreButton()->frame();
    EXPECT_EQ(b.x + b.width, 800 - 1);
    EXPECT_EQ(b.y, 2);

    view.setFrameSize(1000, 700);
    // Uses the width measured before the resize, so the button must move without stretching: its
    // right edge goes from 799 to 999. The y of 2 holds although the height grew by 100.
    EXPECT_EQ(view.restoreButton()->frame().x + b.width, 1000 - 1);
    EXPECT_EQ(view.restoreButton()->frame().y, 2);

    // Hiding leaves the button among the subviews, which is why the count stays 1.
    view.showRestoreButton(false);
    EXPECT_EQ(restoreButtons(), 1);
    EXPECT_TRUE(view.restoreButton()->isHidden());
    view.removeFromSuperview();
}

TEST_F(EditorViewFullscreenTest, ADisplayChangeInFullScreenKeepsTheWindowedSize)
{
    view.setFullscreen(true);
    // The new size has to be in place before the callback fires, because the view takes its full
    // screen frame from the screen.
    Screen::main().setFrame({0, 0, 2560, 1440});
    fireDisplayReconfiguration(1, 0x8);
    EXPECT_TRUE(view.isFullscreen());
    EXPECT_EQ(view.frame(), (NSRect{0, 0, 2560, 1440}));
    view.setFullscreen(false);
    // The callback leaves and re-enters full screen. Had it kept a full screen frame as the
    // windowed one, this would read 1440x900 or 2560x1440.
    EXPECT_EQ(view.frame(), (NSRect{0, 0, 800, 600}));

    // Windowed, the change enters and leaves again.
    fireDisplayReconfiguration(1, 0x20);
    EXPECT_FALSE(view.isFullscreen());
    EXPECT_EQ(view.frame(), (NSRect{0, 0, 800, 600}));
}

TEST_F(EditorViewFullscreenTest, InTheStandAloneApplicationTheWindowGoesFullScreen)
{
    // The product name decides who goes full screen: for the first the window does, for the second
    // the view itself.
    const struct
    {
        const char* product;
        bool windowToggles;
    } cases[] = {{"Quorvalen", true}, {"Logic Pro", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        HostedPlugin plugin(c.product);
        KeylessEditor editor;
        editor.plugin = &plugin;
        Window window({50, 50, 800, 600}, kWindowTitled | kWindowResizable);
        EditorView inWindow({0, 0, 800, 600});
        window.contentView()->addSubview(&inWindow);
        // The plugin is set and the view is in its window before full screen is asked for, since
        // the choice between window and view depends on both.
        inWindow.setEditor(&editor);

        // The argument is not consulted there: off still enters.
        inWindow.setFullscreen(false);
        EXPECT_EQ(window.isFullScreen(), c.windowToggles);
        EXPECT_EQ(window.collectionBehavior(), c.windowToggles ? kCollectionFullScreenPrimary : 0u);
        EXPECT_EQ(inWindow.isFullscreen(), c.windowToggles);
        EXPECT_EQ(EditorView_isFullscreen(&inWindow), inWindow.isFullscreen());
        // False in both cases: in the first the window is full screen rather than the view, in the
        // second nothing was entered. isFullscreen covers either form, this call only the view's
        // own.
        EXPECT_FALSE(inWindow.isInFullScreenMode());

        EditorView_setFullscreen(&inWindow, true);
        // In the first case the window was already full screen, so the call toggles it off
        // although the argument is true. In the second the argument counts and the view enters.
        EXPECT_EQ(inWindow.isFullscreen(), !c.windowToggles);
        EXPECT_EQ(window.isFullScreen(), false);
        EXPECT_EQ(EditorView_isFullscreen(&inWindow), inWindow.isFullscreen());
        if (!c.windowToggles) {
            // The view on the whole screen takes its window along, so nothing of it lies outside
            // the window, and leaving gives the window its place back.
            EXPECT_EQ(inWindow.frame(), (NSRect{0, 0, 1440, 900}));
            EXPECT_EQ(window.contentRect(), (NSRect{0, 0, 1440, 900}));
            EditorView_setFullscreen(&inWindow, false);
            EXPECT_EQ(inWindow.frame(), (NSRect{0, 0, 800, 600}));
            EXPECT_EQ(window.contentRect(), (NSRect{50, 50, 800, 600}));

            // With the window's content view on the screen first, the editor view leaves the
            // window to it, and leaving later does not put the window back on the screen.
            window.contentView()->enterFullScreenMode();
            EditorView_setFullscreen(&inWindow, true);
            window.contentView()->exitFullScreenMode();
            EXPECT_EQ(window.contentRect(), (NSRect{50, 50, 800, 600}));
            // The view entered while the window already filled the screen. If it restored the
            // window's place from that moment, the window would jump back to 1440x900 here.
            EditorView_setFullscreen(&inWindow, false);
            EXPECT_EQ(window.contentRect(), (NSRect{50, 50, 800, 600}));
        }
        // Detached while the window and the editor still exist; both are declared earlier and so
        // are destroyed after the view.
        inWindow.removeFromSuperview();
    }
}

} // namespace
