// The pattern editor page's toolbar and level meters over an engine's song in an offscreen
// main frame: the layout at the default metrics, the styles and texts, the mouse over the
// controls, menus and the header band (pop-ups answered by a script, host commands and opened
// addresses recorded), and the meters drawn through the real cairo kit and probed at computed
// columns.
#include "base/IPlugin.h"
#include "base/RenderThread.h"
#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/Undo.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/cocoa/Menu.h"
#include "platform/cocoa/Workspace.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/Drawing.h"
#include "tests/support/HelpBrowserDouble.h"
#include "tests/support/KeptControlMetrics.h"
#include "tests/support/WidgetKeys.h"
#include "ui/EditorView.h"
#include "ui/VSTMainFrame.h"

#include "editor/HelpMenu.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using Platform::Cocoa::Menu;
using Platform::Cocoa::MenuPath;
using Qx::PelornPatternEditorUI;
using Qx::Point;
using Qx::Rect;
using Toolbar = Qx::PelornPatternEditorUI::Toolbar;

namespace {

// The low bits name the button and 0x100 marks the moment it goes down. The drag test sends a bare
// 1 for a move with the button held and 0x200 for the release.
constexpr int kLeftDown = 1 | 0x100;
constexpr int kRightDown = 4 | 0x100;

// The system's own stand-alone host: it records the host commands the editor sends.
class RecordingPlugin : public Qx::IPlugin
{
public:
    explicit RecordingPlugin(Qx::Pelorn* e) : engine(e) {}
    Qx::Pelorn* getEngine() override { return engine; }
    bool isHostProduct(const char* name) const override { return std::string(name) == "Quorvalen"; }
    bool* host(Qx::IHost::Command command, int, float) override
    {
        // The full-screen query is answered from the flag and left out of the record, so that the
        // lists compared in the tests hold just the commands that act.
        if (command == Qx::IHost::kQueryFullscreen) return &fullScreen;
        commands.push_back(int(command));
        return nullptr;
    }

    Qx::Pelorn* engine;
    std::vector<int> commands;
    bool fullScreen = false;
};

// The path of the item titled `title` in the menu, searching submenus; empty when absent.
MenuPath pathOf(const std::vector<Platform::Cocoa::MenuItem>& items, const std::string& title)
{
    for (int i = 0; i < int(items.size()); ++i) {
        // A title also matches when a tab and more text follow it: "Open" finds "Open\tX" but not
        // "Open Recent". An item's own title is tried before its submenu.
        if (items[i].title == title || items[i].title.rfind(title + "\t", 0) == 0) return {i};
        MenuPath sub = pathOf(items[i].submenu, title);
        if (!sub.empty()) {
            // The submenu's path is relative to it, so the parent's index goes in front: item 2 in
            // the submenu of item 1 gives {1, 2}.
            sub.insert(sub.begin(), i);
            return sub;
        }
    }
    // An empty path stands for "not found", and the menu responder hands it on as "nothing
    // chosen".
    return {};
}

Point centre(const Rect& r)
{
    return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

bool near(uint32_t a, uint32_t b, int tolerance = 3)
{
    // The three colour parts are compared one by one, each allowed to differ by the tolerance;
    // bits above the low 24 are ignored.
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// Holds a whole editor in memory: an engine, a recording host, the main frame and the pattern page
// at 1280 by 800. Tests set the engine's or the grid's state, draw the toolbar or the page so that
// texts and styles follow it, then send mouse points and read back payloads, host commands, shown
// menus or pixels. Pop-ups don't wait for a person: choose() sets the answer before the click that
// opens them. The theme, the menu responder and the records of menus and addresses outlive a test,
// so the constructor and destructor reset them.
class ToolbarTest : public ::testing::Test
{
protected:
    ToolbarTest()
    {
        QxTest::useProjectFonts();
        Qx::Theme::setPaper(false);
        Qx::_commands.init();
        Qx::IEditor::currentPage = 1;
        engine->gridFontSize = 12;
        // The editor knows its main frame before the frame is created on it, and the patterns have
        // their length before the page is built over them.
        editor.mainFrame = &main;
        main.create(&host, &editor);
        for (int p = 0; p < 3; ++p)
            engine->song.patterns[p].setLength(64);
        page = std::make_unique<PelornPatternEditorUI>(Rect{0, 0, 1280, 800}, 0, &editor);
        // The editor gets its page before the page selects a pattern and works out its layout.
        editor.page = page.get();
        page->setCurrentPattern(0, true);
        page->updateSize(true);
        // The records are shared by all tests; clearing them lets a test count from zero.
        Platform::Cocoa::clearShownMenus();
        Platform::Cocoa::clearOpenedURLs();
    }
    ~ToolbarTest() override
    {
        // The responder is global and would go on answering menus in the next test.
        Platform::Cocoa::setMenuResponder(nullptr);
        Platform::Cocoa::clearShownMenus();
        if (Qx::_global) Qx::_global->concert = false;
        Qx::Theme::setPaper(false);
        // The page goes first, while the editor, the frame and the engine it was built on still
        // exist. The editor's pointers are then cleared, because the frame member is destroyed
        // before the editor and neither may be left dangling.
        page.reset();
        editor.page = nullptr;
        editor.mainFrame = nullptr;
    }

    Toolbar& bar() { return page->toolbar; }
    Qx::PelornEditInfo& info() { return page->grids.editInfo; }
    Qx::PelornPatternUI& grid() { return page->grids.active(); }
    Rect control(int id) { return bar().getControls().get(id)->getSize(); }
    // The next pop-up chooses the item titled `title` (nothing when empty).
    void choose(const std::string& title)
    {
        // The title is captured by value because the responder stays in place after choose()
        // returns, until the next choose() or the destructor replaces it.
        Platform::Cocoa::setMenuResponder(
            [title](const Menu& m) { return title.empty() ? MenuPath{} : pathOf(m.items, title); });
    }
    // A payload of 1 means that the toolbar consumed the click and 0 that it passed it on.
    int click(Point p, int buttons = kLeftDown) { return int(bar().mouse(p, buttons).payload); }
    // The point in the header band over a channel's header.
    Point header(int channel)
    {
        Point off;
        grid().getPatternOffset(off, 0, false);
        // Three pixels inside the channel's left edge and two above the first row, which is within
        // the header band.
        return Point{off.x + info().getCellX(Qx::Position{int16_t(channel), 0, 0, 0, 0}, -1) + 3, off.y - 2};
    }
    std::unique_ptr<Qx::VSTDrawContext> paint(const std::string& name)
    {
        // Tests paint repeatedly after changing state behind the page's back, so the page is
        // marked for drawing each time.
        page->setDirty(true, -1);
        const Rect r = page->getSize();
        return QxTest::drawToPng(
            r.width(), r.height(), 0x000000FF, [&](Qx::VSTDrawContext& c) { page->draw(&c); }, name);
    }

    QxTest::KeptControlMetrics keptMetrics;
    // The order of these members matters: the plugin takes the engine's pointer and the editor the
    // plugin's, so each is built after what it points to and destroyed before it.
    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    RecordingPlugin plugin{engine.get()};
    Qx::PelornEditor editor{&plugin};
    EditorView host{{0, 0, 1280, 800}};
    Qx::VSTMainFrame main;
    std::unique_ptr<PelornPatternEditorUI> page;
};

// ---- layout, styles and texts ----------------------------------------------------------------

TEST_F(ToolbarTest, TheControlsSitAtThePanelMetricsAndAFlatStripTakesTheGridFontHeight)
{
    // Fixed metrics make the rectangles below plain numbers, whatever font the machine would give.
    Qx::Control::font = Qx::Control::Metrics{12, 15, 3, 2};
    Qx::Control::pattern_font_size = Qx::Size{12, 16};
    const int W = 1000;
    ASSERT_TRUE(bar().setSize(Rect{0, 0, W, 70}));
    struct Case
    {
        int id;
        Rect r;
    };
    // Neighbours overlap by 3 pixels so that their borders coincide: File ends at 72 and Play
    // starts at 69. The first six are placed from the left edge, the last four from the right one,
    // hence the W.
    const Case cases[] = {
        {Toolbar::FileId, {0, 0, 72, 33}},
        {Toolbar::PlayId, {69, 0, 105, 33}},
        {Toolbar::StopId, {102, 0, 138, 33}},
        {Toolbar::RowId, {135, 0, 231, 33}},
        {Toolbar::InstrumentId, {228, 0, 468, 33}},
        {Toolbar::OctaveId, {465, 0, 561, 33}},
        {Toolbar::FullScreenId, {W - 33, 0, W, 33}},
        {Toolbar::HelpId, {W - 90, 0, W - 30, 33}},
        {Toolbar::MixerId, {W - 123, 0, W - 87, 33}},
        {Toolbar::OptionsId, {W - 156, 0, W - 120, 33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(control(c.id), c.r);
    }
    // The answer tells whether the layout changed, not whether the rectangle did: moving the strip
    // down by 5 at the same size gives false.
    EXPECT_FALSE(bar().setSize(Rect{0, 0, W, 70})) << "unchanged";
    EXPECT_FALSE(bar().setSize(Rect{0, 5, W, 75})) << "only moved";
    for (int h : {0, 1}) {
        // The width grows with each pass, so the call can't be dismissed as an unchanged size.
        bar().setSize(Rect{0, 0, W + h + 1, h});
        // Heights 0 and 1 are replaced by 22, which is the grid font's height of 16 and 6 pixels
        // more. A height of 2 is taken as given.
        EXPECT_EQ(bar().getSize().height(), 22) << h;
    }
    bar().setSize(Rect{0, 0, W, 2});
    EXPECT_EQ(bar().getSize().height(), 2);

    // A strip narrower than its controls still lays out and draws.
    bar().setSize(Rect{0, 0, 40, 1});
    Qx::VSTDrawContext small(nullptr, 40, 40, Qx::COLOUR_BLACK);
    // Nothing is compared here; it is enough that drawing gets through with controls outside the
    // strip.
    bar().draw(&small);
}

// In a strip too narrow for both groups of buttons the instrument menu narrows: every control
// lies inside the strip, the left group keeps its overlapping borders and the octave menu ends
// before the options button.
TEST_F(ToolbarTest, ANarrowStripNarrowsTheInstrumentMenuBeforeTheGroupsMeet)
{
    Qx::Control::font = Qx::Control::Metrics{12, 15, 3, 2};
    Qx::Control::pattern_font_size = Qx::Size{12, 16};
    struct Case
    {
        int width, instrument;
    };
    // 717 is the narrowest strip with the full menu: Octave ends at 561 and Options starts at 717
    // - 156 = 561. Each pixel less comes off the menu: 640 is 77 narrower and leaves 240 - 77 =
    // 163, and 560 leaves 240 - 157 = 83.
    const Case cases[] = {{1000, 240}, {717, 240}, {640, 163}, {560, 83}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        bar().setSize(Rect{0, 0, c.width, 70});
        for (int id : {Toolbar::FileId, Toolbar::PlayId, Toolbar::StopId, Toolbar::RowId,
                       Toolbar::InstrumentId, Toolbar::OctaveId, Toolbar::OptionsId, Toolbar::MixerId,
                       Toolbar::HelpId, Toolbar::FullScreenId}) {
            EXPECT_GE(control(id).left, 0) << id;
            EXPECT_LE(control(id).right, c.width) << id;
        }
        EXPECT_EQ(control(Toolbar::InstrumentId).width(), c.instrument);
        // Octave follows the narrowed menu and keeps the 3 pixels of overlap.
        EXPECT_EQ(control(Toolbar::OctaveId).left, control(Toolbar::InstrumentId).right - 3);
        EXPECT_LE(control(Toolbar::OctaveId).right, control(Toolbar::OptionsId).left);
    }
}

TEST_F(ToolbarTest, StylesShowTheirControlsAndTheTextsFollowTheEditor)
{
    bar().setStyle(Toolbar::Playing);
    for (int id = 0; id < Toolbar::kControls; ++id) {
        const bool hidden = id == Toolbar::FileId || id == Toolbar::InstrumentId || id == Toolbar::OctaveId;
        EXPECT_EQ(bar().getControls().get(id)->isVisible(), !hidden) << id;
    }
    bar().setStyle(Toolbar::HelpOnly);
    EXPECT_TRUE(bar().helpMenu->isVisible());
    EXPECT_TRUE(bar().fullScreenButton->isVisible());
    EXPECT_FALSE(bar().playButton->isVisible());

    // While a pattern plays the page draws the strip without File, Instrument and Octave.
    engine->playMode = 5;
    // Here the style isn't set by hand: drawing the page picks it from the engine's play mode, and
    // painting at rest below brings the full strip back.
    paint("playing");
    EXPECT_EQ(bar().style, uint32_t(Toolbar::Playing));
    EXPECT_FALSE(bar().fileMenu->isVisible());
    engine->playMode = 0;
    paint("at rest");
    EXPECT_EQ(bar().style, uint32_t(Toolbar::All));

    Qx::VSTDrawContext ctx(nullptr, 1280, 800, Qx::COLOUR_BLACK);
    editor.instrument = 0;
    editor.octave = 4;
    // The texts are made when the strip is drawn, so the row, octave and cursor are set before
    // draw() and the texts read after it.
    engine->playbacks.contexts[0]->row = 7;
    info().cursor.channel = 2;
    bar().draw(&ctx);
    EXPECT_EQ(bar().instrumentMenu->getText(), "00: (no instrument)");
    EXPECT_TRUE(bar().instrumentMenu->isEnabled());
    EXPECT_EQ(bar().rowDisplay->getText(), "Row 007");
    EXPECT_EQ(bar().octaveMenu->getText(), "Octave 4");

    Qx::PelornInstrument& piano = engine->song.instruments[2];
    std::snprintf(piano.label, sizeof piano.label, "PN");
    piano.setName("Grand Piano");
    // A channel counts instruments from 1, so 3 names instruments[2], set up above. It applies
    // because the cursor stands on channel 2.
    engine->song.channels[2].instrument = 3;
    bar().draw(&ctx);
    EXPECT_EQ(bar().instrumentMenu->getText(), "PN: Grand Piano");
    EXPECT_FALSE(bar().instrumentMenu->isEnabled()) << "the channel names its instrument";
    // The menu refuses to open as well, so a call that doesn't go through the greyed control can't
    // change the instrument either.
    EXPECT_FALSE(bar().showInstrumentMenu());
}

// ---- mouse -------------------------------------------------------------------------------------

TEST_F(ToolbarTest, ARightClickOnAnyButtonOpensTheContextMenuAndIsNotConsumed)
{
    Qx::VSTDrawContext ctx(nullptr, 1280, 800, Qx::COLOUR_BLACK);
    bar().draw(&ctx);
    // The context menus are dismissed without a choice, so any recorded host command would have
    // come from a button.
    choose("");
    for (int id = 0; id < Toolbar::kControls; ++id) {
        SCOPED_TRACE(id);
        const size_t before = Platform::Cocoa::shownMenus().size();
        EXPECT_EQ(click(centre(control(id)), kRightDown), 0);
        // Counted against the size before the click, since the record grows through the loop: one
        // more menu for each control.
        EXPECT_EQ(Platform::Cocoa::shownMenus().size(), before + 1);
    }
    EXPECT_TRUE(plugin.commands.empty()) << "no button acted";
}

TEST_F(ToolbarTest, TheHeaderBandMutesWholeGroupsAndSelectsChannelsForTheChannelMenu)
{
    Qx::Channel* song = engine->song.channels;
    // Channel states exist twice, in the song and in the live channels that are heard; the test
    // watches both.
    Qx::Channel* live = Qx::_global->channels;
    // Channel 4 leads a group of three: channels 5 and 6 name it as their master.
    song[4].polyphony = 3;
    song[5].master = song[6].master = 4;
    for (int c = 0; c < 64; ++c)
        song[c].state = live[c].state = 3;
    grid().updateChannels();
    Qx::VSTDrawContext ctx(nullptr, 1280, 800, Qx::COLOUR_BLACK);
    bar().draw(&ctx);

    // Both clicks land on members, not on the master. The one on 6 mutes the group, the one on 5
    // turns it on again, so both directions are covered.
    for (int member : {6, 5}) {
        SCOPED_TRACE(member);
        const bool wasOn = (live[4].state & 1) != 0;
        EXPECT_EQ(click(header(member)), 1);
        for (int c : {4, 5, 6})
            EXPECT_EQ(live[c].state & 1, wasOn ? 0 : 1) << c;
        // The song's copy of the master changes with the live one, from 3 to 2 and back.
        EXPECT_EQ(song[4].state, wasOn ? 2 : 3);
        EXPECT_EQ(live[7].state, 3) << "outside the group";
    }

    // A right click selects the whole channel unless a full-length selection holds it.
    Qx::PelornSelection& s = info().selection;
    s.active = 0;
    class Qx::Undo& history = *info().undo;
    // A label waiting in the history shows that the right click takes the outstanding snapshot
    // before it changes the selection.
    history.pending = "Cut";
    const int snapshots = history.count();
    choose("");
    const size_t menus = Platform::Cocoa::shownMenus().size();
    EXPECT_EQ(click(header(2), kRightDown), 1);
    EXPECT_EQ(Platform::Cocoa::shownMenus().size(), menus + 1) << "the channel menu";
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.start.channel, 2);
    EXPECT_EQ(s.end.channel, 2);
    // The pattern has 64 rows, so a whole channel ends at row 63.
    EXPECT_EQ(s.end.row, 63);
    EXPECT_EQ(history.count(), snapshots + 1) << "a snapshot for the pending label";

    // Channels 1 to 3 over all rows contain channel 2, so clicking it keeps them. Channel 8 lies
    // outside, and its click replaces the selection.
    s.start.channel = 1;
    s.end.channel = 3;
    click(header(2), kRightDown);
    EXPECT_EQ(s.start.channel, 1) << "the selection holding the channel stays";
    click(header(8), kRightDown);
    EXPECT_EQ(s.start.channel, 8);

    // In the horizontal layout the band is not the toolbar's.
    page->dispatcher(Qx::PELORN_COMMAND(Qx::HorizontalMode));
    bar().draw(&ctx);
    Point off;
    grid().getPatternOffset(off, 0, false);
    // Just above the cells, where the vertical layout has its headers, the click now comes back
    // unconsumed.
    EXPECT_EQ(click(Point{off.x + 20, off.y - 2}), 0);
}

TEST_F(ToolbarTest, FileHelpAndFullScreenReachTheHostTheHelpViewAndTheWorkspace)
{
    Qx::VSTDrawContext ctx(nullptr, 1280, 800, Qx::COLOUR_BLACK);
    bar().draw(&ctx);
    struct Case
    {
        const char* entry;
        int command;
    };
    for (const Case& c : {Case{"Audio...", 3}, {"AudioUnit", 7}, {"VST", 8}, {"Quit (\u2318Q)", 9}}) {
        SCOPED_TRACE(c.entry);
        // The record is emptied for each case, so the comparison also proves that one choice sends
        // exactly one command.
        plugin.commands.clear();
        choose(c.entry);
        EXPECT_EQ(click(centre(control(Toolbar::FileId))), 1);
        EXPECT_EQ(plugin.commands, std::vector<int>{c.command});
    }
    choose("");
    plugin.commands.clear();
    click(centre(control(Toolbar::FileId)));
    EXPECT_TRUE(plugin.commands.empty()) << "closed without a choice";

    choose("* Video Tutorials");
    click(centre(control(Toolbar::HelpId)));
    ASSERT_EQ(Platform::Cocoa::openedURLs().size(), 1u);
    EXPECT_EQ(Platform::Cocoa::openedURLs()[0], Qx::HelpMenu::videoLink);
    {
        // The double has to exist before the click, so that the help page goes to it; the block
        // ends its life before the full-screen clicks.
        QxTest::HelpBrowserDouble browser;
        choose("Getting Started");
        click(centre(control(Toolbar::HelpId)));
        using Shown = QxTest::HelpBrowserDouble::Shown;
        EXPECT_EQ(browser.shown, (std::vector<Shown>{{"res://Welcome.htm", false, true}}));
    }

    plugin.commands.clear();
    click(centre(control(Toolbar::FullScreenId)));
    Qx::_global->concert = true;
    click(centre(control(Toolbar::FullScreenId)));
    // The same button sends command 1 normally and 9 in concert mode, the number that the File
    // menu's Quit sends above.
    EXPECT_EQ(plugin.commands, (std::vector<int>{1, 9})) << "toggle, then quit in concert mode";
}

TEST_F(ToolbarTest, DraggingOnTheMetersScrollsTheGridAndStopsPastTheLastChannel)
{
    Qx::VSTDrawContext ctx(nullptr, 1280, 800, Qx::COLOUR_BLACK);
    bar().draw(&ctx);
    const Rect M = bar().meters.getSize();
    ASSERT_GT(M.width(), 0);
    const int count = info().visibleX;
    // edges[c] is the right end of column c, counted from the left of the meters, so one pixel
    // less is still inside the column.
    auto columnOf = [&](int c) { return Point{M.left + bar().meters.edges[c] - 1, M.top + M.height() / 2}; };
    EXPECT_EQ(click(columnOf(40)), 1);
    // The clicked channel comes to the middle of the view as far as the ends allow: with 20
    // visible channels, 40 gives 30, and the largest offset would be 45.
    EXPECT_EQ(info().scroll.x, std::clamp(40 - count / 2, 0, 64 - count + 1));
    // Past the last column the grid stays where it is.
    const int before = info().scroll.x;
    // A move with the button held, four pixels beyond the last column's end.
    bar().mouse(Point{M.left + bar().meters.edges[63] + 4, M.top + 2}, 1);
    EXPECT_EQ(info().scroll.x, before);
    // The release ends the drag, wherever the pointer is.
    bar().mouse(columnOf(0), 0x200);
    EXPECT_FALSE(bar().meters.isPressed());
}

// ---- meters ------------------------------------------------------------------------------------

class MetersTest : public ToolbarTest
{
protected:
    // Starts from silence with all 64 channels on and in one known colour, so that a test has to
    // set just the peaks it looks at. The levels have 65 entries: the last one, 64, is the output.
    MetersTest()
    {
        for (int c = 0; c < 65; ++c)
            engine->playbacks.buffers.levels[c] = Qx::Level{};
        for (int c = 0; c < 64; ++c) {
            Qx::_global->channels[c].colour = colour.value;
            Qx::_global->channels[c].state = 3;
        }
        // The visible-range veil would tint the probed columns.
        info().visibleX = info().visibleY = 1;
    }
    Qx::PelornPatternEditorUI::Meters& meters() { return bar().meters; }
    std::unique_ptr<Qx::VSTDrawContext> drawMeters(const std::string& name)
    {
        // The meters are drawn alone at the origin, so their column edges can be used directly as
        // x positions in the picture.
        return QxTest::drawToPng(
            W, H, 0x000000FF,
            [&](Qx::VSTDrawContext& c) {
                meters().draw(c, Rect{0, 0, W, H});
            },
            name);
    }
    void peak(int c, float left, float right = 0.0f, int count = 2)
    {
        engine->playbacks.buffers.levels[c] = Qx::Level{left, right, count};
    }
    int g() { return meters().getMetrics().margin; }
    // The bottom pixel row of a channel's column, and the height its lit bar reaches.
    int litHeight(Qx::VSTDrawContext& ctx, int c, uint32_t lit)
    {
        // Two pixels in from the column's right end, clear of its border. From the lowest row
        // inside the margin the count goes up until the colour leaves the expected one by more
        // than 4 in some part.
        const int x = meters().edges[c] - 2;
        int h = 0;
        while (h < H && near(QxTest::rgb(ctx, x, H - g() - 1 - h), lit, 4))
            ++h;
        return h;
    }

    const Qx::ColourRGB colour{0x4080C0FF};
    const int W = 900, H = 40;
};

TEST_F(MetersTest, TheLevelScaleIsNaturalLogOverFourPointEight)
{
    using M = Qx::PelornPatternEditorUI::Meters;
    EXPECT_DOUBLE_EQ(M::level(1.0f), 1.0);
    // ln 0.1 = -2.303, and 1 - 2.303 / 4.8 = 0.520: a tenth of full scale still lights about half
    // the column.
    EXPECT_NEAR(M::level(0.1f), 1.0 + std::log(0.1) / 4.8, 1e-6);
    // Peaks over full scale go beyond 1 and are not cut off here: ln 2 / 4.8 = 0.144.
    EXPECT_NEAR(M::level(2.0f), 1.1444, 1e-3);
    // 0.001 would come out at 1 - 6.908 / 4.8 = -0.44 and is raised to 0; the scale reaches zero
    // at e^-4.8, about 0.008. Zero, negative and not-a-number peaks have no usable logarithm and
    // also give 0.
    for (float silent : {0.0f, -1.0f, 0.001f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(M::level(silent), 0.0) << silent;
}

TEST_F(MetersTest, PeaksLightTheirColumnsToTheScaleAndRedden)
{
    engine->playMode = 4;
    // Channels right of the output meter, which covers the strip's left while audible.
    peak(20, 1.0f, 0.5f);
    peak(21, 0.1f);
    peak(22, 2.0f);
    peak(23, std::numeric_limits<float>::quiet_NaN());
    peak(24, -1.0f);
    auto picture = drawMeters("levels");
    const int bar = H - 2 * g();
    // At level 1 each part is 1.5 times the channel colour: 0x40 becomes 0x60, 0x80 becomes 0xC0,
    // and 0xC0 would be 0x120 and stops at 0xFF.
    const uint32_t full = QxTest::rgb(Qx::ColourRGB(0x60C0FFFF)); // × 1.5, blue clamped
    EXPECT_EQ(litHeight(*picture, 20, full), bar);
    const double f = 1.0 + std::log(0.1) / 4.8;
    const auto lit = [&](double level) {
        // A bar brightens with its level by half of it: at 0.52 the factor is 1.26, which turns
        // 64, 128, 192 into 80, 161, 241.
        auto part = [&](int v) { return uint32_t(std::clamp(v * (1 + level / 2), 0.0, 255.0)); };
        return part(colour.red()) << 16 | part(colour.green()) << 8 | part(colour.blue());
    };
    // One pixel of tolerance for the rounding of the height.
    EXPECT_NEAR(litHeight(*picture, 21, lit(f)), std::lround(f * bar), 1);
    // 2.0: brightened, then about 14 % of the way to red.
    const double f2 = 1.0 + std::log(2.0) / 4.8, t = f2 - 1.0;
    const uint32_t bright = lit(f2);
    // A mix towards pure red by t = 0.144. The brightened colour is 100, 201, 255, so red becomes
    // 255 * 0.144 + 100 * 0.856 = 122, and green and blue shrink to 171 and 218.
    const uint32_t red = uint32_t(255 * t + ((bright >> 16) & 0xFF) * (1 - t)) << 16 |
                         uint32_t(((bright >> 8) & 0xFF) * (1 - t)) << 8 |
                         uint32_t((bright & 0xFF) * (1 - t));
    EXPECT_NEAR(t, 0.144, 0.001);
    EXPECT_EQ(litHeight(*picture, 22, red), bar) << "over full scale: capped at the column";
    // No bar for a peak that is not a number or below zero: the box shows.
    const uint32_t box = QxTest::rgb(Qx::ColourRGB(0x204060FF));
    for (int c : {23, 24})
        EXPECT_EQ(QxTest::rgb(*picture, meters().edges[c] - 2, H - g() - 2), box) << c;
}

TEST_F(MetersTest, TheOutputMeterFallsSilentBelowFortyTwoDecibelsAndWakesAboveThirty)
{
    engine->playMode = 0;
    struct Case
    {
        float output;
        uint8_t before;
        uint8_t after;
    };
    // Two thresholds keep the meter from flickering between states. 0.05 (-26 dB) wakes it and
    // 0.005 (-46 dB) silences it, while 0.02 (-34 dB) lies between and leaves either state as it
    // was, which is why it appears twice.
    const Case cases[] = {{0.05f, 0, 1}, {0.02f, 1, 1}, {0.005f, 1, 0}, {0.02f, 0, 0}, {0.0f, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        // The state before is set by hand, as the result depends on it and not just on the level;
        // entry 64 is the output's peak.
        meters().falloff = c.before;
        peak(64, c.output, c.output / 2);
        drawMeters("falloff");
        EXPECT_EQ(meters().falloff, c.after);
        // The strip needs redrawing by itself just as long as the output meter is still falling.
        EXPECT_EQ(bar().isAnimated(), c.after != 0);
    }
    engine->playMode = 1;
    EXPECT_FALSE(bar().isAnimated()) << "halted";
}

TEST_F(MetersTest, GroupsTouchInTheMastersColourAndAMutedMasterDimsThemAll)
{
    engine->playMode = 0;
    Qx::Channel* live = Qx::_global->channels;
    // Channel 8 leads a group of four, with 9 to 11 as members. The members keep the fixture's
    // blue, so finding the master's colour in their columns shows where it came from.
    live[8].polyphony = 4;
    for (int c = 9; c < 12; ++c)
        live[c].master = 8;
    live[8].colour = 0xC08040FF;
    auto picture = drawMeters("group");
    const int* e = meters().edges;
    // The first column starts at the left edge, so its right end is also the width of an ordinary
    // column.
    const int w = e[0];
    EXPECT_EQ(e[9] - e[8], w / 2 + meters().getMetrics().lift) << "half width, touching";
    // Half of the master's 0xC08040, expected in all four columns.
    const uint32_t box = QxTest::rgb(Qx::ColourRGB(0x604020FF));
    for (int c = 8; c < 12; ++c)
        EXPECT_EQ(QxTest::rgb(*picture, e[c] - 1, H / 2), box) << c;

    // Just the master's on bit is cleared; the members' states stay at 3 and their columns dim all
    // the same.
    live[8].state = 2;
    picture = drawMeters("group-muted");
    // About two thirds of the box's brightness: 96, 64, 32 become 63, 42, 21.
    const uint32_t dimmed = QxTest::rgb(Qx::ColourRGB(0x3F2A15FF));
    for (int c = 8; c < 12; ++c)
        EXPECT_TRUE(near(QxTest::rgb(*picture, e[c] - 1, H / 2), dimmed, 1)) << c;
}

TEST_F(MetersTest, AStoppedHorizontalPatternShowsItsChannelsAndClicksMapToThem)
{
    page->dispatcher(Qx::PELORN_COMMAND(Qx::HorizontalMode));
    engine->playMode = 0;
    grid().channelCount = 16;
    info().visibleY = 1;
    auto picture = drawMeters("horizontal");
    const int* e = meters().edges;
    EXPECT_GT(e[15], 0);
    // Sixteen channels fill edges 0 to 15; an edge of 0 marks a column that isn't drawn.
    EXPECT_EQ(e[16], 0);
    // A neutral grey box, not the blue the live channels were given.
    EXPECT_EQ(QxTest::rgb(*picture, e[3] - 1, H / 2), QxTest::rgb(Qx::ColourRGB(0x303034FF)));
    const int first = info().scroll.y;
    auto press = [&](int x) { return int(meters().mouse(Point{x, H / 2}, kLeftDown).payload); };
    EXPECT_EQ(press(e[15] + 5), -1) << "right of the last box";
    // Pressing the channel that is already shown first asks for no change, so it answers -1 just
    // like a miss.
    EXPECT_EQ(press(e[std::max(first, 0)] - 1), -1) << "the channel shown first";
    // Elsewhere the answer is the channel's number; the condition covers a view that already
    // starts at channel 7.
    EXPECT_EQ(press(e[7] - 1), first == 7 ? -1 : 7);

    grid().channelCount = 0;
    drawMeters("no channels");
    EXPECT_EQ(meters().edges[0], 0) << "a pattern without channels draws no column";
}

} // namespace

// ---- pictures of the page ----------------------------------------------------------------------

class PagePicturesTest : public ToolbarTest
{
protected:
    PagePicturesTest()
    {
#ifdef QX_DEMO_SONG
        // Made by the full build; a partial one pictures the empty song with a few notes.
        if (std::filesystem::exists(QX_DEMO_SONG)) demo = engine->load(QX_DEMO_SONG) == 2;
#endif
        // Without the song, a note every four rows gives the grid something to show. The pitches
        // repeat 48, 52, 56, as r % 12 runs through 0, 4 and 8.
        if (!demo) {
            Qx::PelornPattern& p = engine->song.patterns[0];
            for (int r = 0; r < 64; r += 4) {
                p.tracks[0].cells[r].pitch = int16_t(48 + r % 12);
                p.tracks[0].cells[r].instrument.number = 1;
            }
        }
        engine->setSampleRate(44100);
        // This is the page's own reset(), called through the pointer after the song changed; the
        // page object stays.
        page->reset();
    }
    // Plays the first pattern through the engine's real blocks with the images recording.
    void renderFirstPattern(int blocks)
    {
        engine->playPattern(0, 0);
        // Covers the whole loop and ends when the method returns, before anything is painted.
        Qx::RenderThread::Scope rendering;
        for (int i = 0; i < blocks; ++i)
            engine->prepare(512);
    }
    Rect cells()
    {
        Point off;
        grid().getPatternOffset(off, 3, false);
        // From the first cell to the page's bottom right corner, so the headers above and the row
        // numbers at the left stay out.
        return Rect{off.x, off.y, page->getSize().right, page->getSize().bottom};
    }

    bool demo = false;
};

TEST_F(PagePicturesTest, TheToolbarAtRestAndPlayingWithMetersAtKnownLevels)
{
    paint("at rest");
    engine->playMode = 4;
    engine->playbacks.buffers.levels[20] = Qx::Level{0.1f, 0.05f, 2};
    engine->playbacks.buffers.levels[21] = Qx::Level{1.0f, 1.0f, 2};
    auto picture = paint("playing");
    const Rect M = bar().meters.getSize();
    const int g = bar().meters.getMetrics().margin, column = M.height() - 2 * g;
    auto lit = [&](int c) {
        const int x = M.left + bar().meters.edges[c] - 2;
        // The colour of the lowest row serves as the reference, so the height is measured without
        // computing the bar's colour.
        const uint32_t top = QxTest::rgb(*picture, x, M.bottom - g - 1);
        int h = 0;
        while (h < M.height() && QxTest::rgb(*picture, x, M.bottom - g - 1 - h) == top)
            ++h;
        return h;
    };
    // A peak of 0.1 reaches 0.520 of the column, here through the whole page instead of the meters
    // alone.
    EXPECT_NEAR(lit(20), std::lround((1.0 + std::log(0.1) / 4.8) * column), 1);
    EXPECT_EQ(lit(21), column);
}

TEST_F(PagePicturesTest, AMutedGroupsHeadersShowAtFortyThreeHundredths)
{
    Qx::Channel* song = engine->song.channels;
    song[4].polyphony = 3;
    song[5].master = song[6].master = 4;
    grid().updateChannels();
    auto open = paint("group open");
    Point off;
    grid().getPatternOffset(off, 0, false);
    // Left of the centred title: the header's face.
    const int x = off.x + info().getCellX(Qx::Position{5, 0, 0, 0, 0}, -1) + 4;
    const int y = off.y - 3;
    const Qx::ColourRGB before = open->getPixel(x, y);
    // The header's own click mutes the group.
    click(header(6));
    ASSERT_TRUE(song[4].muted());
    auto muted = paint("group muted");
    const Qx::ColourRGB after = muted->getPixel(x, y);
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int((after.value >> shift) & 0xFF), int(((before.value >> shift) & 0xFF) * 0.43), 2)
            << shift;
}

TEST_F(PagePicturesTest, WaveformsAndPianoRollAfterTheFirstPatternPlayed)
{
    page->dispatcher(Qx::PELORN_COMMAND(Qx::ShowWaveforms));
    ASSERT_EQ(page->patternImage.imagery.mode, 1);
    renderFirstPattern(120);
    const Qx::Imagery& images = page->patternImage.imagery;
    // The loudest recorded tick of a visible channel, and the waveform's axis through it.
    int channel = -1, index = 0;
    float loudest = 0.0f;
    const int res = images.resolution;
    // Inside a stretch, away from the outline's ends.
    for (int c = 0; c < std::min(info().visibleX, 64); ++c)
        for (int i = 4; i < 40 * res; ++i)
            if (const float* v = images.channels[c]->level;
                v[i] > loudest && v[i - 4] >= 0.8f * v[i] && v[i + 4] >= 0.8f * v[i]) {
                // A tick counts just when those four before and four after it reach 80 % of its
                // level, so the probed pixel is well inside a drawn shape.
                loudest = images.channels[c]->level[i];
                channel = c;
                index = i;
            }
    // Silence is accepted with the few fallback notes alone; once the demo song was loaded,
    // finding no level is a failure.
    if (!demo && channel < 0) GTEST_SKIP() << "without the demo song nothing sounds";
    ASSERT_GE(channel, 0) << "the pattern sounded";
    auto waves = paint("waveforms");
    const Rect area = cells();
    // The cell area's left, plus the channel's column, plus the axis offset within that column.
    const int x = area.left + info().getCellX(Qx::Position{int16_t(channel), 0, 0, 0, 0}, -1) +
                  page->patternImage.axisOffset(info(), channel);
    // The store has `res` ticks for each row, drawn one to a pixel: with 12 ticks, index 100 is
    // row 8, four pixels down.
    const int y =
        area.top + info().getCellY(Qx::Position{0, 0, 0, int16_t(index / res), 0}, -1) + index % res;
    Qx::ColourRGB colour(Qx::_global->channels[channel].colour);
    // A channel left white is drawn in a theme colour instead, so the expected fill starts from
    // that one.
    if (colour == Qx::COLOUR_WHITE) colour = Qx::Theme::palette[7];
    auto part = [&](int v) { return uint32_t(std::min(v * 1.5, 255.0)); };
    const uint32_t fill = part(colour.red()) << 16 | part(colour.green()) << 8 | part(colour.blue());
    EXPECT_TRUE(near(QxTest::rgb(*waves, x, y), fill, 4)) << "the axis of channel " << channel;

    // The piano roll: the keyboard above the lanes, C white and C sharp black at their lanes.
    page->dispatcher(Qx::PELORN_COMMAND(Qx::ShowPianoRoll));
    // The pattern is played again, because switching to another image mode clears what was
    // recorded.
    renderFirstPattern(120);
    auto roll = paint("piano roll");
    const int g = Qx::Control::font.margin;
    // The image's own clipping gives the width the lanes are spread over, so the test's lanes
    // agree with the drawn ones.
    const Rect clip = PelornPatternEditorUI::PatternImage::clipArea(area, false, g);
    // 120 pitches share the width that is left between the two margins.
    const float lane = (clip.width() - 2 * g) / 120.0f;
    Point off;
    grid().getPatternOffset(off, 0, false);
    const int keysY = off.y - (info().rowHeight + 2 * info().charQuarter) / 2;
    // The middle of a pitch's lane: with lanes of 10 pixels, pitch 60 is probed 605 pixels in from
    // the margin.
    auto keyX = [&](int pitch) { return area.left + g + int((pitch + 0.5f) * lane); };
    EXPECT_EQ(QxTest::rgb(*roll, keyX(60), keysY), 0xFFFFFFu) << "C";
    EXPECT_EQ(QxTest::rgb(*roll, keyX(61), keysY), 0x000000u) << "C sharp";
    EXPECT_EQ(QxTest::rgb(*roll, keyX(64), keysY), 0xFFFFFFu) << "E";
}

TEST(PatternImageArea, TheClippedAreaNeverExceedsTheLargestSurface)
{
    using Image = PelornPatternEditorUI::PatternImage;
    const Rect huge = Image::clipArea(Rect{10, 20, 40000, 9000}, false, 3);
    // The top rises by the margin, from 20 to 17, and the right and bottom edges stop at 16384 and
    // 2160.
    EXPECT_EQ(huge, (Rect{10, 17, 16384, 2160}));
    // With the flag set the area is returned unchanged; without it, top and bottom each move
    // outwards by the margin of 3.
    EXPECT_EQ(Image::clipArea(Rect{10, 20, 400, 300}, true, 3), (Rect{10, 20, 400, 300}));
    EXPECT_EQ(Image::clipArea(Rect{10, 20, 400, 300}, false, 3), (Rect{10, 17, 400, 303}));
}

TEST_F(ToolbarTest, ShowingWaveformsTwiceClearsTheImagesOnce)
{
    Qx::Imagery& images = page->patternImage.imagery;
    ASSERT_TRUE(page->dispatcher(Qx::PELORN_COMMAND(Qx::ShowWaveforms)));
    // Values that clearing would overwrite: if they survive the second call, nothing was cleared.
    images.channels[3]->cleared = 0;
    images.position.row = 5;
    images.peak = 0.5f;
    page->dispatcher(Qx::PELORN_COMMAND(Qx::ShowWaveforms));
    EXPECT_EQ(images.channels[3]->cleared, 0) << "the mode stayed: nothing cleared";
    EXPECT_EQ(images.position.row, 5);
    // Turned off by hand, so that it shows which image commands turn it on again.
    info().showMask = 0;
    page->dispatcher(Qx::PELORN_COMMAND(Qx::ShowPianoRoll));
    EXPECT_EQ(images.channels[3]->cleared, 1);
    // A row of -1 stands for no position recorded yet.
    EXPECT_EQ(images.position.row, -1);
    EXPECT_EQ(images.peak, 0.0f);
    EXPECT_EQ(info().showMask, 0) << "the piano roll leaves the masks off";
    page->dispatcher(Qx::PELORN_COMMAND(Qx::ShowPattern));
    EXPECT_EQ(info().showMask, 1);
}

// Each symbol the toolbar and the grid's corner draw is a glyph of the product font's own, found
// through the font's character map: an outline of ours, not the Latin-1 letter of the font it
// derives from, and no two buttons alike.
TEST(ToolbarIcons, EverySymbolIsADrawnGlyphOfTheProductFont)
{
    const std::string path = Platform::Foundation::bundleResourceFolder() + "/Fonts/Quorvalen.ttf";
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0) << path;
    // The codes below are looked up as Unicode values, so the Unicode map has to be selected
    // before the first lookup.
    ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
    struct Symbol
    {
        unsigned code;
        const char* button;
    };
    const Symbol symbols[] = {
        {188, "play"},        {185, "stop"},         {194, "options"},         {179, "mixer"},
        {190, "full screen"}, {189, "windowed"},     {170, "vertical layout"}, {168, "horizontal layout"},
        {165, "volume mode"}, {175, "panning mode"}, {155, "depth mode"}};
    std::vector<std::string> names;
    for (const Symbol& s : symbols) {
        const FT_UInt index = FT_Get_Char_Index(face, s.code);
        // Index 0 is the font's missing glyph, so a code without an entry stops here.
        ASSERT_NE(index, 0u) << s.button;
        char name[64] = {};
        ASSERT_EQ(FT_Get_Glyph_Name(face, index, name, sizeof name), 0) << s.button;
        // rfind from position 0 can match nowhere but at the start, so this checks the prefix of
        // the glyph's name.
        EXPECT_EQ(std::string(name).rfind("qx", 0), 0u) << s.button << " shows " << name;
        // Loaded in font units, which needs no pixel size to be set on the face.
        ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE), 0) << s.button;
        // Fewer than three points enclose no area, so an empty glyph under the right name fails.
        EXPECT_GT(face->glyph->outline.n_points, 2) << s.button << " has an outline";
        // Compared with the names gathered so far; the current one is added afterwards, or it
        // would find itself.
        EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << s.button;
        names.emplace_back(name);
    }
    // The face belongs to the library and is released before it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
