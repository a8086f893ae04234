// The editor view: sizes reaching the root frame and the overlay surface, help width and hit
// testing, speech, display changes in and out of full screen, and the overlay surface it owns.
#include "editor/PelornEditor.h"
#include "platform/cocoa/Display.h"
#include "platform/cocoa/RunLoop.h"
#include "ui/EditorView.h"
#include "ui/IFrame.h"
#include "ui/IOverlay.h"
#include "ui/Overlay.h"
#include "ui/VSTMainFrame.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using Qx::Rect;

namespace {

class EditorViewTest : public ::testing::Test
{
protected:
    // The links run both ways: the editor knows the main frame, the frame is created on the view
    // and the editor, and the view gets the editor last, once the frame is in place.
    EditorViewTest()
    {
        editor.mainFrame = &main;
        main.create(&view, &editor);
        view.setEditor(&editor);
    }
    // Work still queued on the main loop runs here, while the view, editor and frame are alive;
    // the members are destroyed only after this body.
    ~EditorViewTest() override { Platform::Cocoa::RunLoop::main().drain(); }

    // Keeps the sizes the view is given.
    struct SizedView : EditorView
    {
        using EditorView::EditorView;
        void setFrameSize(double w, double h) override
        {
            // Noted before the base class sees it, so the list holds the sizes as asked for,
            // including fractions and sizes the base may ignore.
            sizes.push_back({w, h});
            EditorView::setFrameSize(w, h);
        }
        std::vector<std::pair<double, double>> sizes;
    };

    // Members go in reverse order, so the view outlives the editor and the main frame that point
    // to it.
    SizedView view{{0, 0, 800, 600}};
    Qx::PelornEditor editor{nullptr};
    Qx::VSTMainFrame main;
};

TEST_F(EditorViewTest, ASizeReachesTheRootFrameAndTheOverlayFollowsTheHelpWidth)
{
    view.setHelpWidth(400);
    EXPECT_EQ(view.getHelpWidth(), 400);
    // A width of 0 makes the whole call void: the height stays 600 instead of becoming 300.
    view.setFrameSize(0, 300);
    EXPECT_EQ(view.frame().height, 600);
    EXPECT_EQ(main.root()->getSize().width(), 800);

    view.setFrameSize(1024.7, 700.2);
    // Fractions are cut, not rounded: 1024.7 gives 1024.
    EXPECT_EQ(main.root()->getSize(), (Rect{0, 0, 1024, 700}));
    EXPECT_EQ(view.getOverlay()->frame().width, 400);
    // 400 * 9 / 16 = 225, so the height follows the help width and not the view's height.
    EXPECT_EQ(view.getOverlay()->frame().height, 225);
    view.setHelpWidth(300);
    EXPECT_EQ(view.getHelpWidth(), 300);
}

// A window too small for the help's set width keeps three fifths of it for the page at most, and
// a larger one gives the set width back.
TEST_F(EditorViewTest, TheDockedHelpLeavesTheSmallWindowRoomForThePage)
{
    struct Case
    {
        double width;
        int help;
    };
    // Three fifths of 640 is 384, below the set 400, so it wins. For 240 they would be 144, but
    // the help does not go below 160. The last case comes after the small ones to show that the
    // set 400 was kept and not overwritten.
    const Case cases[] = {{1024, 400}, {640, 384}, {240, 160}, {1280, 400}};
    view.setHelpWidth(400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        view.setFrameSize(c.width, 480);
        EXPECT_EQ(view.getHelpWidth(), c.help);
        EXPECT_EQ(view.helpFrame().width, std::min<double>(c.help, c.width));
        EXPECT_EQ(view.helpFrame().x + view.helpFrame().width, c.width);
    }
}

TEST_F(EditorViewTest, SpeakingStopsInsteadOfStartingTheNextText)
{
    QxTest::TempDir dir;
    // The output settings are shared by all synthesizers, hence the copy that is put back at the
    // end.
    const Platform::Audio::PcmSettings kept = Platform::Cocoa::SpeechSynthesizer::output();
    Platform::Cocoa::SpeechSynthesizer::output().device =
        "file:FILE=" + dir.file("voice.raw") + ",FORMAT=raw";
    Platform::Cocoa::SpeechSynthesizer::output().paced = true;
    const auto written = [&] { return QxTest::readFile(dir.file("voice.raw")).size(); };

    view.say("Grüße aus dem Editor, ein langer Satz zum Sprechen.");
    EXPECT_TRUE(view.speech.isSpeaking());
    // Waits for the first bytes in the file, so that the stop below cuts a voice already sounding.
    EXPECT_TRUE(QxTest::waitUntil([&] { return written() > 0; }, 5000)) << "the voice sounds";
    // While speaking, a call only stops and its text is dropped; the same call once silent starts
    // speaking.
    view.say("next");
    EXPECT_FALSE(view.speech.isSpeaking());
    const size_t cut = written();
    view.say("next");
    EXPECT_TRUE(view.speech.isSpeaking());
    view.speech.stopSpeaking();
    EXPECT_LT(cut, size_t(22050 * 4)) << "well under a second of the sentence";
    // The checks above are EXPECTs, which carry on after a failure, so this line is reached; a
    // failing ASSERT would return early and leave the changed settings to later tests.
    Platform::Cocoa::SpeechSynthesizer::output() = kept;
}

TEST_F(EditorViewTest, DisabledHelpTakesNoMouse)
{
    EXPECT_NE(view.hitTest(10, 10), nullptr);
    view.enableHelp(false);
    EXPECT_EQ(view.hitTest(10, 10), nullptr);
    view.enableHelp(true);
    EXPECT_NE(view.hitTest(10, 10), nullptr);
}

TEST_F(EditorViewTest, DisplayChangesLeaveAndReenterFullScreen)
{
    const struct
    {
        uint32_t flags;
        // 0x1 alone does nothing, yet together with 0x8 the view reacts, so the flags are tested
        // bit by bit and not as a whole value.
        bool again;
    } cases[] = {{0x8, true}, {0x20, true}, {0x200, true}, {0x1, false}, {0x8 | 0x1, true}};
    view.setFullscreen(true);
    // This fixture sets no screen size, so the one entered is read from the record.
    const std::pair<double, double> screen = view.sizes.back();
    using Sizes = std::vector<std::pair<double, double>>;
    for (const auto& c : cases) {
        view.sizes.clear();
        // The exact list also catches a repeated or reversed step, which a look at the final state
        // would miss.
        Platform::Cocoa::fireDisplayReconfiguration(1, c.flags);
        // Out to the windowed size and back to the display's.
        EXPECT_EQ(view.sizes, c.again ? (Sizes{{800, 600}, screen}) : Sizes{}) << c.flags;
        EXPECT_TRUE(view.isFullscreen()) << c.flags;
        EXPECT_EQ(EditorView_isFullscreen(&view), view.isFullscreen());
    }
    EditorView_setFullscreen(&view, false);
    EXPECT_FALSE(EditorView_isFullscreen(&view));
    EXPECT_FALSE(EditorView_isFullscreen(nullptr));

    // A view gone is no longer called.
    auto gone = std::make_unique<EditorView>();
    // The display callback must end with the view; otherwise the next change would call into a
    // destroyed object. The fixture's own view still receives that change.
    gone.reset();
    Platform::Cocoa::fireDisplayReconfiguration(1, 0x8);
}

// Fills what it is given.
class Fill : public Qx::IOverlay
{
public:
    void drawOverlay(Qx::IDrawContext*, Rect) override { ++draws; }
    int draws = 0;
};

TEST_F(EditorViewTest, TheOverlaySurfaceExistsHiddenAndShowsTheAttachedOverlay)
{
    Overlay* surface = view.getOverlay();
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->isHidden());
    EXPECT_FALSE(view.isOverlayVisible());

    view.setHelpWidth(160);
    view.setFrameSize(800, 600);
    Fill fill;
    view.setOverlay(&fill);
    view.showOverlay(true);
    EXPECT_TRUE(view.isOverlayVisible());
    EXPECT_FALSE(surface->isHidden());
    Platform::Cocoa::RunLoop::main().drain();
    // Showing may draw more than once, so the count reached here becomes the base for the exact
    // check below.
    EXPECT_GE(fill.draws, 1);
    const int drawn = fill.draws;
    // Only marks the surface; the drawing itself happens when the loop is drained.
    view.redrawOverlay();
    EXPECT_TRUE(surface->needsRedraw());
    Platform::Cocoa::RunLoop::main().drain();
    EXPECT_EQ(fill.draws, drawn + 1);
    view.showOverlay(false);
    EXPECT_TRUE(surface->isHidden());
    // fill dies with this body, before the fixture's destructor drains the loop again, so the view
    // must let go of it first.
    view.setOverlay(nullptr);
}

} // namespace
