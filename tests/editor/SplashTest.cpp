// The splash panel: its animation steps on a video frame clock, the progress bar's pixels, the
// hide requests before and after the library has loaded, and the logo frames it finds.
#include "base/Video.h"
#include "editor/EditorPage.h"
#include "editor/PelornEditor.h"
#include "editor/PelornSplashUI.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/Drawing.h"
#include "tests/support/TempDir.h"
#include "tests/support/WidgetKeys.h"
#include "ui/Treeview.h"
#include "ui/EditorView.h"
#include "ui/VSTMainFrame.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdio>
#include <memory>

using Qx::PelornSplashUI;

namespace {

// Colours as QxTest::rgb() returns them, red in the highest byte: grey for the bar's empty track,
// white for its filled part and the texts.
constexpr uint32_t kGrey = 0x808080, kWhite = 0xFFFFFF;

// A page that offers the editor nothing but its instrument menu.
class MenuPage : public Qx::IEditorPage
{
public:
    Qx::PelornPage* panel() override { return nullptr; }
    void reset() override {}
    void resetView() override {}
    void updateAll(bool) override {}
    void clearUndo() override {}
    void setCurrentPattern(int, bool) override {}
    void updateSize(bool) override {}
    void showUI(bool, bool) override {}
    void saveUIState() override {}
    void restoreUIState() override {}
    class Qx::Undo* undoHistory() override { return nullptr; }
    bool pageCommand(Qx::PELORN_COMMAND) override { return false; }
    bool gridCommand(Qx::PELORN_COMMAND) override { return false; }
    void clearImages() override {}
    void resetListingColours() override {}
    float headerFactor() const override { return 1.0f; }
    void showHeaders() override {}
    bool hideChannelSettings() override { return false; }
    void markChannelGroup(int) override {}
    Qx::Position cursor() const override { return {}; }
    void followRow(int, bool) override {}
    void keyReleased(bool) override {}
    void slideInfoBarIn() override {}
    Qx::PelornDropList* instrumentMenu() override { return &menu; }

    // The menu belongs to the page, so the editor's pointer to the page must be dropped before the
    // page goes.
    Qx::PelornDropList menu{nullptr, Qx::Rect{0, 0, 100, 20}, nullptr};
};

class SplashTest : public ::testing::Test
{
protected:
    SplashTest()
    {
        QxTest::useProjectFonts();
        // The frame rate is shared by everything in the process. At 30, one second is 30 steps,
        // which the step counts in the tests rest on; the destructor sets it back to 0.
        Qx::Video::FPS = 30;
        editor.engine = engine.get();
        editor.mainFrame = &main;
        main.create(&host, &editor);
    }
    ~SplashTest() override { Qx::Video::FPS = 0; }

    // Sends the loader's progress through the log, the way the splash receives it. A negative
    // value means that there is no progress to show.
    void setStatus(float v) { log().notify("", Qx::Listener::Status, v); }
    Qx::Log& log() { return (*engine->global)->log; }
    void setLoaded(bool loaded, int total = 1239)
    {
        engine->library.loaded = loaded;
        engine->library.sampleTotal = total;
    }
    // Steps until the splash has gone; the number of steps, or -1 after 1000.
    static int stepsUntilGone(PelornSplashUI& s)
    {
        // The step on which animate() returns false is counted too. The limit keeps a splash that
        // does not finish from hanging the test run.
        for (int i = 1; i <= 1000; ++i)
            if (!s.animate()) return i;
        return -1;
    }
    // A splash shown with the loader half way from frame 50, drawn: its frame 75.
    std::unique_ptr<Qx::VSTDrawContext> drawLoadingAt75(PelornSplashUI& s, const std::string& name)
    {
        s.show(true, false);
        setLoaded(false);
        // Frame 75 comes from (819.5 - 400) / (1239 - 400) = 0.5, half of the way from 50 to 100.
        // Drawing takes an animation step itself, so the splash is set to 50 here and stands at 75
        // once the picture is done.
        s.position = 50;
        s.progressBase = 400;
        setStatus(819.5f);
        return draw(s, name);
    }

    std::unique_ptr<Qx::VSTDrawContext> draw(PelornSplashUI& s, const std::string& name = "")
    {
        return QxTest::drawToPng(
            800, 600, 0x203040FF, [&](Qx::VSTDrawContext& c) { s.draw(&c); }, name);
    }

    // Members are destroyed in reverse order, so the frame goes before the editor and the host it
    // was created with, and the engine, which the editor holds as a plain pointer, goes last.
    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    EditorView host{{0, 0, 800, 600}};
    Qx::PelornEditor editor{nullptr};
    Qx::VSTMainFrame main;
};

TEST_F(SplashTest, TheLogoFollowsTheLoadingProgressBetweenFramesFiftyAndAHundred)
{
    // With base 400 and total 1239 the span is 839: 1239 gives 839 / 839 and frame 100, and 5000
    // is held at 100. A total of 300 lies below the base, so there is no span to divide by and the
    // logo is done at once.
    const struct
    {
        int total;
        float base;
        float status;
        float frame;
        int state;
    } cases[] = {
        {1239, 400, 819.5f, 75, PelornSplashUI::Shown},
        {1239, 400, 1239, 100, PelornSplashUI::Shown},
        {1239, 400, 5000, 100, PelornSplashUI::Shown},
        // A status taken as the base gives frame 50; no progress shows without a total above it.
        {1239, 0, 600, 50, PelornSplashUI::Shown},
        {0, 0, 600, 50, PelornSplashUI::LogoDone},
        {300, 400, 819.5f, 50, PelornSplashUI::LogoDone},
        {1239, 400, -1, 50, PelornSplashUI::LogoDone},
    };
    PelornSplashUI s(&editor);
    for (const auto& c : cases) {
        setLoaded(false, c.total);
        s.position = 50;
        s.progressBase = c.base;
        // A round without progress ends in LogoDone, so the state is set back for the next one.
        s.state = PelornSplashUI::Shown;
        setStatus(c.status);
        EXPECT_TRUE(s.animate());
        EXPECT_FLOAT_EQ(s.position, c.frame) << c.total << " " << c.status;
        EXPECT_EQ(s.state, c.state) << c.total << " " << c.status;
    }
}

TEST_F(SplashTest, TheLogoRunsToFiftyWaitsForTheLoaderThenRunsToAHundred)
{
    PelornSplashUI s(&editor);
    s.show(true, false);
    setLoaded(false);
    setStatus(100);
    // Sixty steps are more than the fifty needed, so a logo that did not wait would be past 50
    // here.
    for (int i = 0; i < 60; ++i)
        s.animate();
    EXPECT_FLOAT_EQ(s.position, 50);
    EXPECT_EQ(s.state, PelornSplashUI::Shown);
    setLoaded(true);
    setStatus(0);
    for (int i = 0; i < 60; ++i)
        s.animate();
    EXPECT_FLOAT_EQ(s.position, 100);
    EXPECT_EQ(s.state, PelornSplashUI::LogoDone);

    // Without progress the logo does not wait for the loader.
    s.rewind();
    setLoaded(false);
    setStatus(-1);
    // A full run of 100 frames fits into 120 steps if there is no stop at 50.
    for (int i = 0; i < 120; ++i)
        s.animate();
    EXPECT_FLOAT_EQ(s.position, 100);
    EXPECT_EQ(s.state, PelornSplashUI::LogoDone);
}

TEST_F(SplashTest, TheProgressBarTrackAndFillAtFrameSeventyFive)
{
    PelornSplashUI s(&editor);
    auto picture = drawLoadingAt75(s, "frame75");
    ASSERT_FLOAT_EQ(s.position, 75);
    auto& c = *picture;
    // The track is 262 pixels long, from 300 to 561, and three rows high. At frame 75 half of it,
    // 131 pixels, is filled, so 430 is the last white one. The pixels just outside are checked as
    // well, to pin down each edge.
    for (int y = 405; y <= 407; ++y) {
        EXPECT_EQ(QxTest::rgb(c, 300, y), kWhite) << y;
        EXPECT_EQ(QxTest::rgb(c, 430, y), kWhite) << y;
        EXPECT_EQ(QxTest::rgb(c, 431, y), kGrey) << y;
        EXPECT_EQ(QxTest::rgb(c, 561, y), kGrey) << y;
        EXPECT_NE(QxTest::rgb(c, 562, y), kGrey) << y;
        EXPECT_NE(QxTest::rgb(c, 299, y), kWhite) << y;
    }
    EXPECT_NE(QxTest::rgb(c, 350, 404), kWhite);
    EXPECT_NE(QxTest::rgb(c, 350, 408), kWhite);

    // Without progress there is no bar.
    PelornSplashUI none(&editor);
    none.show(true, false);
    none.position = 50;
    setStatus(-1);
    auto bare = draw(none, "noprogress");
    EXPECT_EQ(none.state, PelornSplashUI::LogoDone);
    EXPECT_NE(QxTest::rgb(*bare, 350, 406), kWhite);
    EXPECT_NE(QxTest::rgb(*bare, 500, 406), kGrey);
}

// Beside the docked help the bar and the texts centre and end in the page left of it.
TEST_F(SplashTest, TheBarAndTheTextsLieBesideTheDockedHelp)
{
    // Help 300 wide leaves a page of 500 in the 800 wide window.
    host.setHelpWidth(300);
    host.setHelpShown(true);
    PelornSplashUI s(&editor);
    auto picture = drawLoadingAt75(s, "beside-help");
    ASSERT_FLOAT_EQ(s.position, 75);
    auto& c = *picture;
    // The track from (500 - 125) / 2 = 187, 262 long; filled to 131.
    EXPECT_EQ(QxTest::rgb(c, 187, 406), kWhite);
    // 187 + 131 - 1 = 317 is the last filled pixel and 187 + 262 - 1 = 448 the last of the track.
    // The bar keeps its length and just moves.
    EXPECT_EQ(QxTest::rgb(c, 317, 406), kWhite);
    EXPECT_EQ(QxTest::rgb(c, 318, 406), kGrey);
    EXPECT_EQ(QxTest::rgb(c, 448, 406), kGrey);
    EXPECT_NE(QxTest::rgb(c, 186, 406), kWhite);
    int under = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 500; x < 800; ++x)
            under += QxTest::rgb(c, x, y) == kWhite || QxTest::rgb(c, x, y) == kGrey;
    EXPECT_EQ(under, 0) << "nothing of the bar or the texts under the help";
    int text = 0;
    // These rows lie well below the bar at 405 to 407, so white found here comes from the texts.
    for (int y = 500; y < 600; ++y)
        for (int x = 0; x < 500; ++x)
            text += QxTest::rgb(c, x, y) == kWhite;
    EXPECT_GT(text, 50) << "the version lines";
    host.setHelpShown(false);
}

TEST_F(SplashTest, HideRequestsWaitForTheLibraryThenFadeOutOnceAndBindDevices)
{
    // The index 5 is stale on purpose. Once the library has loaded, the port is looked up by its
    // name, and the index must come out as 1.
    engine->song.instruments.edit(0, [](Qx::PelornInstrument& in) {
        in.midiPortName = "(Internal Synth)";
        in.midiPortIndex = 5;
    });
    // The instrument menu is built once the library has loaded.
    MenuPage page;
    editor.patternEditor = &page;
    editor.song = &engine->song;
    const auto menuBuilt = [&] { return page.menu.getChildren(false, false) > 0; };
    PelornSplashUI s(&editor);
    s.show(true, false);
    setLoaded(false);
    setStatus(0);
    // Both ways to ask for hiding, the call and the click, must do nothing while the library is
    // loading.
    s.show(false, false);
    s.mouse(Qx::Point{10, 10}, 1 | 0x100);
    EXPECT_TRUE(s.isVisible());
    EXPECT_FALSE(menuBuilt());
    EXPECT_FALSE(s.isLoaded());

    // Loaded, but samples are still being counted.
    setLoaded(true);
    setStatus(12);
    s.show(false, false);
    EXPECT_FALSE(menuBuilt());

    setStatus(-1);
    // Two requests in a row must start one fade. The step count below would be off if the second
    // began it again.
    s.mouse(Qx::Point{10, 10}, 1 | 0x100);
    s.show(false, false);
    EXPECT_EQ(s.state, PelornSplashUI::Hiding);
    EXPECT_TRUE(menuBuilt());
    EXPECT_EQ(engine->song.instrument(0).midiPortIndex, 1);
    // The first-show work puts the editor on its page.
    Qx::IEditor::currentPage = -1;

    const int steps = stepsUntilGone(s);
    // One second at 30 frames a second, and the step that finds the fade over.
    EXPECT_GE(steps, 31);
    EXPECT_LE(steps, 33);
    EXPECT_EQ(s.state, PelornSplashUI::Hidden);
    EXPECT_FALSE(s.isVisible());
    EXPECT_EQ(Qx::IEditor::currentPage, 1) << "the first-show work ran";
    Qx::IEditor::currentPage = -1;
    EXPECT_FALSE(s.animate());
    EXPECT_EQ(Qx::IEditor::currentPage, -1) << "and runs once";
    // The page is a local and goes at the end of this test, before the fixture's editor. The
    // checks above are all EXPECTs, so a failure still reaches this line.
    editor.patternEditor = nullptr;
}

TEST_F(SplashTest, FirstShowWorkRunsOnlyWithItsFormatBit)
{
    for (const auto& [format, starts] :
         {std::pair{Qx::Splash::Default, 1}, std::pair{Qx::Splash::Style(38), 0}}) {
        Qx::PelornEditor other{nullptr};
        other.engine = engine.get();
        // currentPage is static and the first round leaves it at 1, so the second round also shows
        // that it is back at -1 for a new editor.
        ASSERT_EQ(Qx::IEditor::currentPage, -1) << "a new editor is on no page";
        PelornSplashUI s(&other);
        s.setFormat(format);
        s.show(true, false);
        setLoaded(true);
        setStatus(0);
        s.show(false, false);
        stepsUntilGone(s);
        EXPECT_EQ(Qx::IEditor::currentPage, starts ? 1 : -1) << int(format);
    }
}

TEST_F(SplashTest, AHeldShowStaysOpaqueThirtyStepsAndLaterShowsFadeOverASecond)
{
    PelornSplashUI s(&editor);
    setLoaded(false);
    setStatus(-1);
    s.show(true, true);
    EXPECT_EQ(s.state, PelornSplashUI::Showing);
    // A held show is opaque from its first step but stays in the FadingIn stage for 30 steps, one
    // second. The step after that moves it to Shown.
    for (int i = 0; i < 30; ++i) {
        s.animate();
        ASSERT_EQ(s.fade.stage, Qx::Fade::FadingIn) << i;
        ASSERT_FLOAT_EQ(s.fade.opacity.get(), 1.0f);
    }
    s.animate();
    EXPECT_EQ(s.fade.stage, Qx::Fade::Shown);

    setLoaded(true);
    setStatus(0);
    // The first show has to end completely, as the fade-in is tested on a later one.
    s.show(false, false);
    stepsUntilGone(s);
    ASSERT_EQ(s.state, PelornSplashUI::Hidden);

    // Shown again (an about box): a one-second fade each way.
    s.show(true, false);
    EXPECT_TRUE(s.isVisible());
    // 16 of 30 steps is a little over half, so the opacity is near 0.5. Twenty more make 36 and
    // are past the end of the fade.
    for (int i = 0; i < 16; ++i)
        s.animate();
    EXPECT_GT(s.fade.opacity.get(), 0.2f);
    EXPECT_LT(s.fade.opacity.get(), 0.8f);
    for (int i = 0; i < 20; ++i)
        s.animate();
    EXPECT_EQ(s.fade.stage, Qx::Fade::Shown);
    s.show(false, false);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(s.animate());
    EXPECT_GT(s.fade.opacity.get(), 0.2f);
    EXPECT_LT(s.fade.opacity.get(), 0.8f);
    // 30 - 16 leaves 14 steps of the fade-out.
    EXPECT_GE(stepsUntilGone(s), 14);
    EXPECT_FALSE(s.isVisible());
}

// Frames of one colour each, 20 × 20, into folder, all but the missing one.
void writeFrames(const std::string& folder, int missing)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    for (int i = 0; i < PelornSplashUI::kLogoFrames; ++i) {
        // With -1 no frame matches and the full set is written.
        if (i == missing) continue;
        char name[32];
        std::snprintf(name, sizeof name, "/logo%04d.png", i);
        cairo_surface_write_to_png(surface, (folder + name).c_str());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST_F(SplashTest, AMissingFrameDrawsNoLogoThereAndAMissingFirstFrameNoneAtAll)
{
    // A gap at 37 blanks that frame and leaves 36 alone, while without frame 0 even frame 36,
    // which is on disk, is not drawn.
    const struct
    {
        int missing;
        int drawnFrame;
        bool logo;
    } cases[] = {{-1, 37, true}, {37, 37, false}, {37, 36, true}, {0, 36, false}};
    // The resource folder is shared by the whole process, so it is put back after the loop. Each
    // round has a fresh folder, or frames left by the round before would fill the gap.
    const std::string saved = Platform::Foundation::bundleResourceFolder();
    for (const auto& c : cases) {
        QxTest::TempDir folder;
        writeFrames(folder.path(), c.missing);
        Platform::Foundation::setBundleResourceFolder(folder.path());
        PelornSplashUI s(&editor);
        s.show(true, false);
        // Set one frame early, because drawing steps the animation on before it paints.
        s.position = float(c.drawnFrame - 1);
        auto picture = draw(s);
        // The logo is centred 7 pixels above the middle.
        EXPECT_EQ(QxTest::rgb(*picture, 400, 293) == 0xFF0000, c.logo) << c.missing << " " << c.drawnFrame;
    }
    Platform::Foundation::setBundleResourceFolder(saved);
}

TEST_F(SplashTest, APictureAtFrameFifty)
{
    PelornSplashUI s(&editor);
    s.show(true, false);
    setLoaded(false);
    setStatus(-1);
    s.position = 49;
    auto picture = draw(s, "frame50");
    EXPECT_FLOAT_EQ(s.position, 50);
    // The gradient runs from light at the top left to black at the bottom right.
    const uint32_t light = QxTest::rgb(*picture, 2, 2), dark = QxTest::rgb(*picture, 797, 597);
    // The mask keeps the lowest byte, so just the blue parts of the two corners are compared.
    EXPECT_GT(light & 0xFF, dark & 0xFF);
}

} // namespace
