// The host toolbar: layout, the logo, texts and dirt from the engine's state, the meters' pixels
// and the pointer, on an engine whose fields the tests set directly.
#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/PelornPattern.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/DrawMarks.h"
#include "tests/support/Drawing.h"
#include "tests/support/TempDir.h"
#include "tests/support/WidgetKeys.h"
#include "ui/EditorView.h"
#include "ui/PelornToolbarUI.h"
#include "ui/VSTBitmap.h"
#include "ui/VSTFrame.h"
#include "ui/VSTMainFrame.h"
#include "tests/support/WatchedEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

using Qx::PelornToolbarUI;
using Qx::Point;
using Qx::Rect;
using Qx::Value;

namespace {

// Bit 1 says the button is held and bit 256 that it has just gone down; controls run their actions
// only when the second is set.
constexpr int kDown = 1 | 256;

// The pattern editor page counting the redraw requests it is handed.
class CountingPage : public Qx::PelornPatternEditorUI
{
public:
    using PelornPatternEditorUI::PelornPatternEditorUI;
    using PelornPatternEditorUI::setDirty;
    void setDirty(bool d, int channel) override
    {
        // Only this two-argument form counts. The using-declaration above keeps the base class's
        // other forms callable, which this override would otherwise hide.
        ++dirtyCalls;
        PelornPatternEditorUI::setDirty(d, channel);
    }
    int dirtyCalls = 0;
};

class ToolbarTest : public ::testing::Test
{
protected:
    ToolbarTest()
    {
        // The members are already built when this body runs, so it only connects them: the editor
        // gets the engine and the page. All level records are cleared, so a test sees only the
        // peaks it sets itself.
        QxTest::useProjectFonts();
        editor.engine = engine.get();
        editor.page = &page;
        pattern.index = 7;
        for (Qx::Level& level : engine->playbacks.buffers.levels)
            level = Qx::Level{};
        engine->playMode = 1;
        playback().row = 0;
        playback().pattern = nullptr;
    }
    // The palette is static and outlives the fixture, so the entry changed by the channel column
    // test is put back for the tests that follow.
    ~ToolbarTest() override { Qx::Theme::palette[7] = savedEntry7; }

    Qx::PelornPlayback& playback() { return *engine->playbacks.contexts[0]; }
    // Records 0 to 63 belong to the channels, record 64 to the output.
    Qx::Level& level(int c) { return engine->playbacks.buffers.levels[c]; }
    Qx::Channel& channel(int c) { return Qx::_global->channels[c]; }
    std::unique_ptr<PelornToolbarUI> make() { return std::make_unique<PelornToolbarUI>(&editor); }
    // The meters alone, drawn into a fresh picture of the toolbar's size.
    std::unique_ptr<Qx::VSTDrawContext> meters(PelornToolbarUI& t, const std::string& name = "")
    {
        // A height of 70 is enough because the meters end at y = 66. Only they are drawn, so every
        // other pixel keeps the black background.
        return QxTest::drawToPng(
            365, 70, 0x000000FF, [&](Qx::VSTDrawContext& c) { t.getMeters().draw(c); }, name);
    }
    static uint32_t at(Qx::VSTDrawContext& c, int x, int y) { return QxTest::rgb(c, x, y); }

    // The order of these members matters: the page is built with the editor's address, and
    // destruction runs backwards, so the page goes first, then the editor, then the engine both
    // refer to.
    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    QxTest::WatchedEditor editor{nullptr};
    CountingPage page{Rect{0, 0, 1, 1}, 0, &editor};
    Qx::PelornPattern pattern;
    Qx::ColourRGB savedEntry7 = Qx::Theme::palette[7];
};

TEST_F(ToolbarTest, ChildrenFollowTheLayoutTableAndAMoveKeepsThem)
{
    auto t = make();
    EXPECT_EQ(PelornToolbarUI::Width(), 365);
    EXPECT_EQ(PelornToolbarUI::Height(), 334);
    EXPECT_EQ(t->getClassType(), Qx::PELORN_CLASS_TOOLBAR);
    // The rectangles are relative to the toolbar. Neighbouring buttons overlap by 3 pixels: play
    // ends at 69 while stop begins at 66.
    const struct
    {
        const Qx::Control* child;
        Rect rect;
    } table[] = {
        {t->getPlayButton(), {33, 0, 69, 33}}, {t->getStopButton(), {66, 0, 102, 33}},
        {t->getRowButton(), {99, 0, 195, 33}}, {t->getEditButton(), {192, 0, 364, 33}},
        {&t->getMeters(), {36, 33, 356, 66}},  {t->getOverview(), {36, 69, 356, 325}},
    };
    for (const auto& row : table) {
        ASSERT_NE(row.child, nullptr);
        EXPECT_EQ(row.child->getSize(), row.rect) << row.child->getClassType();
    }
    EXPECT_EQ(t->getOverview()->getClassType(), Qx::PELORN_CLASS_THUMB);
    // This is a pure move, still 365 × 334. The children keep their rectangles because these do
    // not include the toolbar's own position.
    EXPECT_FALSE(t->setSize(Rect{10, 10, 375, 344}));
    EXPECT_EQ(t->getSize(), (Rect{10, 10, 375, 344}));
    EXPECT_EQ(t->getPlayButton()->getSize(), (Rect{33, 0, 69, 33}));
    EXPECT_FALSE(t->setSize(Rect{10, 10, 375, 344}));
}

TEST_F(ToolbarTest, TheLogoIsScaledIntoTheCornerAndItsAbsenceLeavesTheRest)
{
    Qx::VSTBitmap logo;
    ASSERT_TRUE(logo.load("logo.png"));
    EXPECT_EQ(logo.width(), 66);
    EXPECT_EQ(logo.height(), 33);

    auto t = make();
    auto with = QxTest::drawToPng(
        365, 334, 0x000000FF, [&](Qx::VSTDrawContext& c) { t->draw(&c); }, "rest");
    bool inside = false, outside = false;
    // The scan stops at 33 because the play button starts at that column and the meters at that
    // row; anything lit before them outside the logo's rectangle is an error.
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x) {
            const bool lit = at(*with, x, y) != 0;
            const bool inLogo = x >= 2 && x < 34 && y >= 2 && y < 20;
            (inLogo ? inside : outside) = (inLogo ? inside : outside) || lit;
        }
    EXPECT_TRUE(inside);
    EXPECT_FALSE(outside) << "the logo stays in {2, 2, 34, 20}";

    QxTest::TempDir empty;
    // The resource folder is a global setting. It has to point at the empty folder while the
    // second toolbar is both built and drawn, and is then put back so that later tests find their
    // images.
    const std::string saved = Platform::Foundation::bundleResourceFolder();
    Platform::Foundation::setBundleResourceFolder(empty.path());
    auto t2 = make();
    auto without = QxTest::drawToPng(
        365, 334, 0x000000FF, [&](Qx::VSTDrawContext& c) { t2->draw(&c); }, "nologo");
    Platform::Foundation::setBundleResourceFolder(saved);
    EXPECT_EQ(at(*without, 15, 10), 0u);
    EXPECT_EQ(at(*without, 10, 40), at(*with, 10, 40)) << "the rest is drawn";
    EXPECT_EQ(at(*without, 200, 200), at(*with, 200, 200));
}

TEST_F(ToolbarTest, UpdateBuildsTheRowAndOrderTextsAndMarksOnlyChanges)
{
    auto t = make();
    EXPECT_TRUE(t->isDirty()) << "built dirty: the texts differ from the initial ones";
    EXPECT_STREQ(t->getOrderText(), "000 000");
    EXPECT_STREQ(t->getRowText(), "000");
    // Drawing is what clears the dirty flag, so the following update() starts from a clean
    // toolbar.
    QxTest::drawToPng(365, 334, 0x000000FF, [&](Qx::VSTDrawContext& c) { t->draw(&c); });
    EXPECT_FALSE(t->isDirty());
    t->update();
    EXPECT_FALSE(t->isDirty()) << "nothing changed";

    // The steps build on each other. Mode 5 shows dashes for the order; mode 2 shows the order and
    // the fixture's pattern index 7. Order -1 leaves the text of the step before, so "002 007"
    // stays. Without a pattern both numbers are zero although the order is 4, and row -1 shows as
    // "000".
    struct Step
    {
        const Qx::PelornPattern* pattern;
        int mode;
        int order;
        int row;
        const char* orderText;
        const char* rowText;
    } steps[] = {
        {&pattern, 5, 3, 12, "--- 007", "012"},
        {&pattern, 2, 2, 12, "002 007", "012"},
        {&pattern, 2, -1, 12, "002 007", "012"},
        {nullptr, 2, 4, -1, "000 000", "000"},
    };
    for (const Step& s : steps) {
        playback().pattern = const_cast<Qx::PelornPattern*>(s.pattern);
        engine->playMode = s.mode;
        engine->orderPosition = s.order;
        playback().row = s.row;
        t->update();
        EXPECT_STREQ(t->getOrderText(), s.orderText) << s.mode << " " << s.order;
        EXPECT_STREQ(t->getRowText(), s.rowText);
    }

    // A second toolbar keeps its own record of what it saw.
    auto other = make();
    // The state has not changed since the first toolbar's last update, yet the new one is dirty,
    // because it compares against its own initial texts.
    EXPECT_TRUE(other->isDirty());
    QxTest::drawToPng(365, 334, 0x000000FF, [&](Qx::VSTDrawContext& c) { t->draw(&c); });
    EXPECT_STREQ(t->getRowButton()->getText().c_str(), "Row 000");
    playback().row = 5;
    t->update();
    EXPECT_TRUE(t->isDirty());

    // Without an engine update() returns with the old texts, so the 9 set below must not appear.
    editor.engine = nullptr;
    playback().row = 9;
    t->update();
    EXPECT_STREQ(t->getRowText(), "005") << "no engine: nothing changes";
    editor.engine = engine.get();

    // The toolbar counts as animated in both modes, but the play button is lit only from mode 4
    // on.
    for (int mode : {3, 4}) {
        engine->playMode = mode;
        t->setDirty(true);
        QxTest::drawToPng(365, 334, 0x000000FF, [&](Qx::VSTDrawContext& c) { t->draw(&c); });
        EXPECT_EQ(t->getPlayButton()->getValue(), mode >= 4 ? 1 : 0);
        EXPECT_EQ(t->isAnimated(), true);
    }
    engine->playMode = 0;
    EXPECT_FALSE(t->isAnimated());

    // A toolbar without an editor must still update, answer and draw.
    PelornToolbarUI alone(nullptr);
    alone.update();
    EXPECT_FALSE(alone.isAnimated());
    QxTest::drawToPng(365, 334, 0x000000FF, [&](Qx::VSTDrawContext& c) { alone.draw(&c); });
}

TEST_F(ToolbarTest, OutputBarsFollowTheChannelCountAndTheMasterGains)
{
    auto t = make();
    // Full peaks on the output record make the bars reach the sampled row 45.
    level(64) = Qx::Level{1.0f, 1.0f, 2};
    struct Case
    {
        // One output gives a single bar 15 wide; two give bars 13 wide with a gap of 3 between 16
        // and 19. A master gain of 0 does not hide the bars but turns them red.
        int outputs;
        float gain;
        std::vector<Rect> bars;
        uint32_t colour;
    } cases[] = {
        {1, 1.0f, {{3, 33, 18, 60}}, 0xFFFFFF},
        {2, 1.0f, {{3, 33, 16, 60}, {19, 33, 32, 60}}, 0xFFFFFF},
        {2, 0.0f, {{3, 33, 16, 60}, {19, 33, 32, 60}}, 0xFF0000},
        {0, 1.0f, {}, 0},
    };
    for (const Case& c : cases) {
        engine->activeOutputs = uint8_t(c.outputs);
        engine->masterGains[0] = engine->masterGains[1] = c.gain;
        auto pic = meters(*t, std::to_string(c.outputs));
        for (const Rect& r : c.bars) {
            // The samples lie just inside both ends of the bar and on its right edge, which is
            // exclusive and therefore already black.
            EXPECT_EQ(at(*pic, r.left + 1, 45), c.colour) << c.outputs;
            EXPECT_EQ(at(*pic, r.right - 2, 45), c.colour);
            EXPECT_EQ(at(*pic, r.right, 45), 0u) << "gap or border after the bar";
        }
        // With no outputs the whole strip left of the channel columns must stay black.
        if (c.bars.empty()) {
            for (int x = 3; x < 36; ++x)
                EXPECT_EQ(at(*pic, x, 45), 0u) << x;
        }
    }
}

TEST_F(ToolbarTest, ChannelColumnsAndLevelBarsFollowPeaksStatesAndPlayModes)
{
    auto t = make();
    Qx::Theme::palette[7] = Qx::ColourRGB{0x2040C0FF};
    // Every channel starts with a known colour, unmuted and as its own master; the lines after the
    // loop change single channels for the cases below.
    for (int c = 0; c < 64; ++c) {
        channel(c).colour = 0x406080FF;
        channel(c).state = 1;
        channel(c).master = c;
    }
    channel(1).state = 0;
    channel(2).colour = Qx::COLOUR_WHITE.value;
    channel(3).master = 1; // shown with channel 1's colour and state
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The values sit on either side of the limits: 0.008 is just too small for a bar and 122 just
    // large enough for solid red. NaN, infinity and a negative peak must count as no bar.
    const float peaks[] = {1.0f, 0.0f, 0.0f, 0.0f, 0.008f, 122.0f, nan, inf, -1.0f};
    for (int c = 0; c < 9; ++c)
        level(c) = Qx::Level{peaks[c], peaks[c], 2};
    engine->activeOutputs = 2;
    // Columns are 5 pixels wide from x = 36; adding 2 samples the middle, so channel 0 is read at
    // 38 and channel 8 at 78.
    auto x = [](int c) { return 36 + 5 * c + 2; };

    engine->playMode = 2;
    auto playing = meters(*t, "playing");
    // Each colour part is scaled by itself: 0x40, 0x60 and 0x80 times 1.5 give 0x60, 0x90 and
    // 0xC0. A column without a bar shows the colour at half strength, 0x203040.
    EXPECT_EQ(at(*playing, x(0), 45), 0x6090C0u) << "peak 1.0: full height, × 1.5";
    EXPECT_EQ(at(*playing, x(0), 36), 0x6090C0u);
    // The parts are truncated, not rounded: 128 × 0.333 = 42.6 becomes 42, which is 0x2A.
    EXPECT_EQ(at(*playing, x(1), 45), 0x151F2Au) << "muted: × 0.333";
    EXPECT_EQ(at(*playing, x(2), 45), 0x102060u) << "white stands for palette entry 7, × 0.5";
    EXPECT_EQ(at(*playing, x(3), 45), 0x151F2Au) << "linked to channel 1";
    EXPECT_EQ(at(*playing, x(4), 45), 0x203040u) << "below 0.0082: no bar";
    EXPECT_EQ(at(*playing, x(5), 45), 0xFF0000u) << "above 121.5: fully red";
    for (int c : {6, 7, 8})
        EXPECT_EQ(at(*playing, x(c), 45), 0x203040u) << "no bar for peak " << peaks[c];
    EXPECT_EQ(at(*playing, x(0), 61), 0u) << "columns stand on the bottom line";

    for (int mode : {0, 1}) {
        engine->playMode = mode;
        auto still = meters(*t, "mode" + std::to_string(mode));
        EXPECT_EQ(at(*still, x(0), 45), 0x203040u) << "no channel bars in mode " << mode;
        // The output record is still empty here, so in mode 1 the pixel shows palette entry 7
        // instead of a bar. In mode 0 channel 0's peak of 1.0 fills the bar.
        EXPECT_EQ(at(*still, 5, 45), mode == 0 ? 0xFFFFFFu : 0x2040C0u)
            << "the output bars take the channel records in mode 0 only";
    }
    level(64) = Qx::Level{1.0f, 1.0f, 2};
    auto fromOutput = meters(*t, "output");
    EXPECT_EQ(at(*fromOutput, 5, 45), 0xFFFFFFu) << "mode 1: the output record";

    engine->playMode = 2;
    QxTest::drawToPng(
        365, 334, 0x000000FF, [&](Qx::VSTDrawContext& c) { t->draw(&c); }, "playing");
}

TEST_F(ToolbarTest, ButtonsRunTheirActionsOnAPressAndTheOverviewScrollsThePage)
{
    EditorView host{{10, 20, 800, 600}};
    Qx::VSTMainFrame mainFrame;
    editor.mainFrame = &mainFrame;
    mainFrame.create(&host, &editor);
    auto t = make();
    // Building leaves the toolbar dirty, so the flag is cleared to let the plain press below show
    // that it sets it.
    t->setDirty(false);
    const Point play{50, 15}, stop{85, 15}, edit{300, 15};
    std::vector<Qx::PELORN_COMMAND>& commands = editor.commands;
    // Commands recorded while the window was set up are dropped, so the list compared below holds
    // only the button presses.
    commands.clear();

    EXPECT_EQ(t->mouse(play, 0), Value::integer(0));
    EXPECT_EQ(t->mouse(play, 1), Value::integer(1));
    EXPECT_TRUE(t->isDirty());
    EXPECT_TRUE(commands.empty()) << "no action without the went-down bit";
    EXPECT_EQ(t->mouse(Point{20, 300}, kDown), Value::integer(0)) << "nothing there";
    t->mouse(play, kDown);
    t->mouse(stop, kDown);
    EXPECT_EQ(commands, (std::vector<Qx::PELORN_COMMAND>{Qx::PlaySong, Qx::Stop}));
    // The focus is shared by all controls, so it is cleared between presses to keep an earlier
    // button from holding it.
    Qx::Control::focus = nullptr;

    editor.editorShown = false; // an editor is shown from construction on
    EXPECT_EQ(t->mouse(edit, kDown), Value::integer(1));
    Qx::Control::focus = nullptr;
    EXPECT_TRUE(editor.editorShown);
    EXPECT_EQ(t->getEditButton()->getValue(), 1);

    auto* thumb = dynamic_cast<Qx::PelornPatternUI::Thumb*>(t->getOverview());
    ASSERT_NE(thumb, nullptr);
    // Without a pattern in the grid the thumb shows the song's first pattern.
    engine->song.patterns[0].setLength(64);
    // The thumb scrolls the grid at once so that the clicked cell is centred.
    Qx::PelornEditInfo& info = page.grids.editInfo;
    // The grid shows 8 channels by 16 rows, so centring a cell subtracts 4 channels and 8 rows.
    info.visibleX = 8;
    info.visibleY = 16;
    struct Case
    {
        // A cell of the overview is 5 × 4 pixels from (36, 69). The first point is channel 20, row
        // 40, which scrolls to 16 and 32. The second would give -3 and -6 and is held at 0. The
        // third is the last cell, 63 and 63, giving 59 and 55; 59 is kept although only five
        // channels remain from there.
        Point p;
        int channel;
        int row;
    } cases[] = {
        {{36 + 5 * 20 + 2, 69 + 4 * 40 + 2}, 16, 32},
        {{36 + 5 * 1 + 2, 69 + 4 * 2 + 2}, 0, 0},
        {{355, 324}, 59, 55},
    };
    for (const Case& c : cases) {
        t->setDirty(false);
        // One click must ask the page for exactly one redraw, while the toolbar itself stays
        // clean.
        const int before = page.dirtyCalls;
        EXPECT_EQ(t->mouse(c.p, kDown), Value::integer(1));
        EXPECT_EQ(info.scroll.x, c.channel);
        EXPECT_EQ(info.scroll.y, c.row);
        EXPECT_EQ(page.dirtyCalls, before + 1);
        EXPECT_FALSE(t->isDirty());
    }
    page.grids.setLayout(1); // transposed: rows run across, channels down
    // The visible counts swap with the axes. The same click on channel 20, row 40 now gives x = 40
    // - 8 = 32 for the rows and y = 20 - 4 = 16 for the channels.
    info.visibleX = 16;
    info.visibleY = 8;
    t->mouse(cases[0].p, kDown);
    EXPECT_EQ(info.scroll.y, 16);
    EXPECT_EQ(info.scroll.x, 32);

    editor.editorShown = false;
    // Starting from zero makes any scrolling by the hidden page visible.
    info.scroll.x = info.scroll.y = 0;
    EXPECT_EQ(t->mouse(cases[0].p, kDown), Value::integer(1)) << "used up without effect";
    EXPECT_EQ(info.scroll.x, 0);
    EXPECT_EQ(info.scroll.y, 0);
    // The main frame is local and is destroyed before the fixture's editor, which must not keep a
    // pointer to it. The toolbar frame is detached in the same way at the end of the next test.
    editor.mainFrame = nullptr;
}

TEST_F(ToolbarTest, TheEditorOpensTheToolbarOnceAndRedrawsItWhenNeeded)
{
    Platform::Cocoa::View window{{0, 0, 365, 334}};
    Qx::VSTFrame frame("toolbar", Rect{0, 0, 365, 334}, &window);
    editor.toolbarFrame = &frame;
    editor.open();
    ASSERT_NE(editor.toolbar, nullptr);
    PelornToolbarUI* first = editor.toolbar;
    // Opening again must neither build a second toolbar nor replace the frame's view.
    editor.open();
    EXPECT_EQ(editor.toolbar, first);
    EXPECT_EQ(frame.getView(), first);

    // Taking the marks also clears them, so those made by opening are dropped and the next check
    // sees only what update() asks for.
    QxTest::takeDrawMarks(&window);
    editor.update();
    EXPECT_TRUE(QxTest::takeDrawMarks(&window)) << "dirty after building";
    // Drawn by its frame, as the editor draws it: the marks its controls make while composing
    // ask for nothing more.
    QxTest::drawToPng(365, 334, 0x000000FF, [&](Qx::VSTDrawContext& c) { frame.draw(&c, nullptr); });
    QxTest::takeDrawMarks(&window);
    editor.update();
    EXPECT_FALSE(QxTest::takeDrawMarks(&window));
    engine->playMode = 2;
    editor.update();
    EXPECT_TRUE(QxTest::takeDrawMarks(&window)) << "animated while playing";
    editor.toolbarFrame = nullptr;
}

TEST_F(ToolbarTest, MetersReadPeaksWhileTheRenderSideWritesThem)
{
    auto t = make();
    engine->playMode = 2;
    std::atomic<bool> stop{false};
    // The writer stands in for the render thread and uses the local flag and the engine by
    // reference, so both must outlive it.
    std::thread writer([&] {
        float v = 0.0f;
        while (!stop.load()) {
            // The 65 records are the 64 channels and the output.
            for (int c = 0; c < 65; ++c) {
                // The fields are plain values, so each access goes through atomic_ref. Relaxed
                // order is enough because no field depends on another.
                std::atomic_ref<float>(level(c).left).store(v, std::memory_order_relaxed);
                std::atomic_ref<float>(level(c).right).store(v, std::memory_order_relaxed);
                std::atomic_ref<int32_t>(level(c).channels).store(2, std::memory_order_relaxed);
            }
            // The peak climbs from 0 to just over 1 and starts again, so the bars pass through all
            // heights while they are drawn.
            v = v > 1.0f ? 0.0f : v + 0.01f;
        }
    });
    // The peaks change during drawing, so no pixel can be predicted; the test passes when all 50
    // drawings complete.
    Qx::VSTDrawContext ctx(nullptr, 365, 70, Qx::COLOUR_BLACK);
    for (int i = 0; i < 50; ++i)
        t->getMeters().draw(ctx);
    // The flag must be set before join(), which would otherwise wait forever. Leaving the test
    // without joining would end the program, since a running std::thread must not be destroyed.
    stop = true;
    writer.join();
}

} // namespace
