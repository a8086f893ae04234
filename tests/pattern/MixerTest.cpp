// The mixer over a real pattern editor page in an offscreen main frame: showing one or all
// strips and the page's keys and clicks; the strips' controls writing song or live records
// (pop-up menus answered by a script); the two layouts painted through the real cairo kit and
// probed at computed places; the master strip's gain by mouse and wheel and its meter; the scope
// over a known sine; the automation lane, also while the engine renders on its own thread.
#include "base/IPlugin.h"
#include "base/RenderThread.h"
#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstrument.h"
#include "model/PelornModule.h"
#include "pattern/ChannelsUI.h"
#include "pattern/GridGeometry_Y.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/cocoa/Input.h"
#include "platform/cocoa/Menu.h"
#include "tests/support/Drawing.h"
#include "tests/support/KeptControlMetrics.h"
#include "ui/EditorView.h"
#include "ui/Keys.h"
#include "ui/VSTMainFrame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Platform::Cocoa::Menu;
using Platform::Cocoa::MenuPath;
using Qx::Channel;
using Qx::ChannelsUI;
using Qx::ChannelUI;
using Qx::PelornPatternEditorUI;
using Qx::Point;
using Qx::Rect;

namespace {

// The low bit is the left button and 0x100 marks the moment of the press. A drag is sent as
// kPress, then kLeft at the new place, then 0 for the release.
constexpr int kLeft = 1;
constexpr int kPress = 1 | 0x100;

// Searches depth first and returns the index at each level, so the first entry of the third item's
// submenu is {2, 0}. An empty path means that the title was not found, which is also the answer
// that chooses nothing.
MenuPath pathOf(const std::vector<Platform::Cocoa::MenuItem>& items, const std::string& title)
{
    for (int i = 0; i < int(items.size()); ++i) {
        if (items[i].title == title) return {i};
        MenuPath sub = pathOf(items[i].submenu, title);
        if (!sub.empty()) {
            sub.insert(sub.begin(), i);
            return sub;
        }
    }
    return {};
}

// A key without a character. The tests use modifier 1 with Tab to step backwards.
Qx::PelornKeyCode vkey(int v, uint8_t modifier = 0)
{
    Qx::PelornKeyCode k;
    k.virt = uint8_t(v);
    k.modifier = modifier;
    return k;
}

// A printable key: the character goes into both fields, and the virtual key keeps its default.
Qx::PelornKeyCode typed(char c)
{
    Qx::PelornKeyCode k;
    k.character = uint8_t(c);
    k.typed = uint8_t(c);
    return k;
}

Point centre(const Rect& r)
{
    return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The pixel's top byte is dropped, which leaves 0xRRGGBB, the form in which the tests write their
// expected colours.
uint32_t rgb(Qx::IDrawContext& c, int x, int y)
{
    return c.getPixel(x, y).value & 0xFFFFFF;
}

// Compares byte by byte. A plain difference of the two numbers would let a small step in red look
// like a large one.
bool near(uint32_t a, uint32_t b, int tolerance = 3)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// Theme and channel colours keep red in the top byte and alpha in the lowest, so 0x4080C0FF
// becomes 0x4080C0 and can be compared with what rgb returns.
uint32_t rgbOf(Qx::ColourRGB c)
{
    return c.value >> 8;
}

// The least a plugin needs to be for the editor: it hands out the test's engine and answers every
// host request with null.
class Plugin : public Qx::IPlugin
{
public:
    explicit Plugin(Qx::Pelorn* e) : engine(e) {}
    Qx::Pelorn* getEngine() override { return engine; }
    bool* host(Qx::IHost::Command, int, float) override { return nullptr; }
    Qx::Pelorn* engine;
};

class MixerTest : public ::testing::Test
{
protected:
    // Builds a working editor page without a window. The main frame is set in the editor and
    // created before the page, and the page is made current and sized before a test asks for its
    // strips.
    MixerTest()
    {
        QxTest::useProjectFonts();
        Qx::Theme::setPaper(false);
        Qx::_commands.init();
        Qx::IEditor::currentPage = 1;
        // The mode is static and shared by all strips, so a value left by one test would decide
        // which records the next test's controls write. The destructor sets it back as well.
        Qx::ChannelUI::mode = 0;
        engine->gridFontSize = 12;
        editor.mainFrame = &main;
        main.create(&host, &editor);
        for (int p = 0; p < 3; ++p)
            engine->song.patterns[p].setLength(64);
        page = std::make_unique<PelornPatternEditorUI>(Rect{0, 0, 1280, 800}, 0, &editor);
        editor.page = page.get();
        page->setCurrentPattern(0, true);
        page->updateSize(true);
        Platform::Cocoa::clearShownMenus();
    }
    // The menu responder and the input state are global and are reset for the next test. The page
    // goes first, while the editor still has its main frame, and then the editor's pointers are
    // cleared before the members they name are destroyed.
    ~MixerTest() override
    {
        Platform::Cocoa::setMenuResponder(nullptr);
        Platform::Cocoa::resetInputState();
        page.reset();
        editor.page = nullptr;
        editor.mainFrame = nullptr;
        Qx::ChannelUI::mode = 0;
    }

    ChannelsUI& mixer() { return page->mixer; }
    ChannelUI& strip(int c) { return *mixer().strip(c); }
    Qx::PelornEditInfo& info() { return page->grids.editInfo; }
    Qx::PelornPatternUI& grid() { return page->grids.active(); }
    Channel& song(int c) { return engine->song.channels[c]; }
    Channel& live(int c) { return Qx::_global->channels[c]; }
    int cursor() { return info().cursor.channel; }
    // A group of n channels led by `master`.
    void group(int master, int n)
    {
        song(master).polyphony = n;
        for (int c = master + 1; c < master + n; ++c)
            song(c).master = master;
        grid().updateChannels();
    }
    Qx::Control& control(ChannelUI& s, int id) { return *s.getControls().get(id); }
    // A control's centre in page coordinates.
    Point at(ChannelUI& s, int id)
    {
        const Point c = centre(control(s, id).getSize());
        return Point{s.getSize().left + c.x, s.getSize().top + c.y};
    }
    void keys(ChannelUI& s, const std::vector<Qx::PelornKeyCode>& list)
    {
        for (Qx::PelornKeyCode k : list)
            s.keyboard(k);
    }
    void pageKey(Qx::PelornKeyCode k) { page->keyboard(k); }
    // The next pop-up chooses the item titled `title` (nothing when empty).
    void choose(const std::string& title)
    {
        Platform::Cocoa::setMenuResponder(
            [title](const Menu& m) { return title.empty() ? MenuPath{} : pathOf(m.items, title); });
    }
    // Instrument numbers start at 1 and the array at 0. The label is the number in two digits, so
    // 5 becomes 05, which is what the menu titles in the tests begin with.
    Qx::PelornInstrument& instrument(int number, const char* name)
    {
        Qx::PelornInstrument& in = engine->song.instruments[number - 1];
        in.setName(name);
        const char label[3] = {char('0' + number / 10 % 10), char('0' + number % 10), 0};
        std::memcpy(in.label, label, sizeof label);
        return in;
    }
    // The page painted without a picture, as the editor's tick would.
    void tick()
    {
        page->setDirty(true, -1);
        Qx::VSTDrawContext c(nullptr, page->getSize().width(), page->getSize().height(), Qx::COLOUR_BLACK);
        page->draw(&c);
    }
    std::unique_ptr<Qx::VSTDrawContext> paint(const std::string& name)
    {
        page->setDirty(true, -1);
        const Rect r = page->getSize();
        return QxTest::drawToPng(
            r.width(), r.height(), 0x000000FF, [&](Qx::VSTDrawContext& c) { page->draw(&c); }, name);
    }
    // The strip alone on a white context of the page's size.
    std::unique_ptr<Qx::VSTDrawContext> paintStrip(ChannelUI& s)
    {
        auto c = std::make_unique<Qx::VSTDrawContext>();
        c->create(page->getSize().width(), page->getSize().height(), Qx::COLOUR_WHITE);
        s.updateSize();
        s.draw(c.get(), true);
        return c;
    }
    void clearMarks() { std::memset(grid().dirty, 0, sizeof grid().dirty); }
    // Looks at row 0 alone, which is enough to tell whether a change marked the whole channel.
    bool marked(int channel) { return (grid().dirty[channel][0] & Qx::PelornPatternUI::kAppearance) != 0; }

    QxTest::KeptControlMetrics keptMetrics;
    // Members are destroyed in reverse order, so the engine outlives the plugin, editor, main
    // frame and page that point to it. Keep the engine above them when adding members.
    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    Plugin plugin{engine.get()};
    Qx::PelornEditor editor{&plugin};
    EditorView host{{0, 0, 1280, 800}};
    Qx::VSTMainFrame main;
    std::unique_ptr<PelornPatternEditorUI> page;
};

// ---- the panel -------------------------------------------------------------------------------

TEST_F(MixerTest, ChannelsShowsTheCursorsGroupThenAllStripsAndEscapeHidesOnTheMaster)
{
    // Channels 4 to 6 form one group. The cursor starts on a member, so both opening the panel and
    // leaving it have to take it to the master, channel 4.
    group(4, 3);
    info().cursor.channel = 5;
    page->dispatcher(Qx::PELORN_COMMAND(39));
    EXPECT_TRUE(mixer().isVisible());
    EXPECT_FALSE(mixer().showsAll());
    EXPECT_EQ(cursor(), 4) << "the cursor moved to its group's master";
    EXPECT_EQ(page->getFocus(), 8);
    page->dispatcher(Qx::PELORN_COMMAND(39));
    EXPECT_TRUE(mixer().showsAll());

    struct Case
    {
        int from;
        Qx::PelornKeyCode key;
        int to;
    };
    // Tab goes from group to group: from 4 it passes the members 5 and 6 and lands on 7, and
    // backwards from 7 it returns to 4. At channels 0 and 63 the cursor stays.
    const Case cases[] = {
        {4, vkey(Qx::Keys::Tab), 7},
        {7, vkey(Qx::Keys::Tab, 1), 4},
        {63, vkey(Qx::Keys::Tab), 63},
        {0, vkey(Qx::Keys::Tab, 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        info().cursor.channel = int16_t(c.from);
        tick();
        pageKey(c.key);
        EXPECT_EQ(cursor(), c.to);
        EXPECT_TRUE(mixer().isVisible());
    }

    info().cursor.channel = 6;
    pageKey(vkey(Qx::Keys::Escape));
    EXPECT_FALSE(mixer().isVisible());
    EXPECT_FALSE(mixer().showsAll());
    EXPECT_EQ(cursor(), 4);
    // F3 inside the single-strip panel shows all strips.
    mixer().show(true);
    Qx::PelornKeyCode f3 = vkey(42);
    mixer().keyboard(f3);
    EXPECT_TRUE(mixer().isVisible());
    EXPECT_TRUE(mixer().showsAll());
}

TEST_F(MixerTest, DigitsTypedIntoASliderReachTheStripBeforeTabAndEscape)
{
    mixer().showAll(true);
    info().cursor.channel = 2;
    tick();
    strip(2).setFocus(ChannelUI::VolumeId);
    // One digit leaves the number open. Tab and Escape neither move the cursor nor close the panel
    // then, and they keep the digit too: the 2 and 8 typed later complete 128.
    pageKey(typed('1'));
    pageKey(vkey(Qx::Keys::Tab));
    EXPECT_EQ(cursor(), 2) << "the strip took Tab while digits were typed";
    pageKey(vkey(Qx::Keys::Escape));
    EXPECT_TRUE(mixer().isVisible());
    pageKey(typed('2'));
    pageKey(typed('8'));
    EXPECT_EQ(song(2).volume, 128);
    // The third digit has committed the value, so nothing is open any more and the same Tab now
    // reaches the page.
    pageKey(vkey(Qx::Keys::Tab));
    EXPECT_EQ(cursor(), 3);
}

TEST_F(MixerTest, AClickBesideTheSingleStripHidesAndAmongAllStripsMovesTheCursor)
{
    info().cursor.channel = 1;
    mixer().show(true);
    tick();
    mixer().updateSize();
    // The same point is clicked twice in this test, first with one strip shown and then with all
    // of them, so the different results come from the panel's state alone.
    const Point other = centre(strip(5).getSize());
    page->mouse(other, kPress);
    EXPECT_FALSE(mixer().isVisible()) << "single strip: a click elsewhere returns to the grid";
    EXPECT_EQ(cursor(), 1);

    mixer().showAll(true);
    page->mouse(other, kPress);
    EXPECT_TRUE(mixer().isVisible());
    EXPECT_EQ(cursor(), 5);
    EXPECT_EQ(mixer().find(Point{-50, -50}, false), -1);
}

TEST_F(MixerTest, AFlipOfTheLayoutRebuildsTheStripsWithTheHorizontalTexts)
{
    mixer().showAll(true);
    page->grids.setLayout(1);
    mixer().updateSize();
    EXPECT_TRUE(mixer().isVisible()) << "a shown panel stays shown";
    // The first and the last strip stand for all 64, so a rebuild that stopped early would show at
    // 63.
    for (int c : {0, 63}) {
        ASSERT_NE(dynamic_cast<Qx::ChannelUI_X*>(&strip(c)), nullptr);
        EXPECT_EQ(control(strip(c), ChannelUI::EffectSourceId).getCaption().text, "COPY CHN. FX");
        EXPECT_EQ(control(strip(c), ChannelUI::ReverbId).getCaption().text, "REVERB");
        EXPECT_STREQ(static_cast<Qx::Slider&>(control(strip(c), ChannelUI::ReverbId)).getLabel(), "Aut");
    }
    page->grids.setLayout(0);
    mixer().updateSize();
    ASSERT_NE(dynamic_cast<Qx::ChannelUI_Y*>(&strip(0)), nullptr);
    EXPECT_EQ(control(strip(0), ChannelUI::EffectSourceId).getCaption().text, "COPY CHANNEL FX");
    EXPECT_STREQ(static_cast<Qx::Slider&>(control(strip(0), ChannelUI::ReverbId)).getLabel(), "Auto");
}

// The horizontal strip's columns run 84 cells and some gaps wide: a narrower frame narrows the
// cells so that the reverb slider and the default button stay inside the strip.
TEST_F(MixerTest, EveryControlOfAHorizontalStripLiesInsideItAtAnyFrameWidth)
{
    mixer().showAll(true);
    page->grids.setLayout(1);
    for (int width : {1024, 1280, 1600, 700}) {
        SCOPED_TRACE(width);
        // Sizes are passed from the outside in: frame, page, mixer, strip. The strip's controls
        // can be checked only after all four steps, since each takes its room from the one before.
        main.setSize(Rect{0, 0, width, 800});
        page->updateSize(true);
        mixer().updateSize();
        ChannelUI& s = strip(0);
        s.updateSize();
        const Rect r = s.getSize();
        ASSERT_GT(r.width(), 0);
        for (int id : {ChannelUI::NameId, ChannelUI::VolumeId, ChannelUI::ThresholdId, ChannelUI::ReverbId,
                       ChannelUI::DefaultId}) {
            // The control's edges count from the strip's own left edge, so they are compared with
            // its width and not with its right edge.
            const Rect c = control(s, id).getSize();
            EXPECT_GT(c.left, 0) << id;
            EXPECT_LE(c.right, r.width()) << id;
        }
        // Where the strip has room, the cells are the grid's own.
        const int cell = info().channelGap + info().charWidth;
        if (width >= 1280) {
            EXPECT_EQ(control(s, ChannelUI::NameId).getSize().right, 12 * cell);
        }
    }
}

// ---- the strip's controls --------------------------------------------------------------------

TEST_F(MixerTest, KeysOnTheFocusedControlWriteOneFieldOfTheSongRecord)
{
    struct Case
    {
        int id;
        std::vector<Qx::PelornKeyCode> keys;
        int Channel::*field;
        int expected;
    };
    // Typed values are limited to the field's range: 300 becomes 255 and a panning of 99 becomes
    // 64. Back gives a control its own resting value, 0 for the volume and -1 for the reverb. The
    // voice count waits for Return, while two digits already commit a panning.
    const Case cases[] = {
        {ChannelUI::VolumeId, {typed('3'), typed('0'), typed('0')}, &Channel::volume, 255},
        {ChannelUI::PanningId, {typed('4'), typed('0')}, &Channel::panning, 40},
        {ChannelUI::PanningId, {typed('9'), typed('9')}, &Channel::panning, 64},
        {ChannelUI::VolumeId, {vkey(Qx::Keys::Back)}, &Channel::volume, 0},
        {ChannelUI::ReverbId,
         {typed('5'), typed('0'), typed('0'), vkey(Qx::Keys::Back)},
         &Channel::reverb,
         -1},
        {ChannelUI::PolyphonyId, {typed('3'), vkey(Qx::Keys::Return)}, &Channel::polyphony, 3},
        {ChannelUI::EffectSourceId, {typed('1'), typed('2')}, &Channel::slave, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ChannelUI& s = strip(10);
        s.setFocus(char(c.id));
        keys(s, c.keys);
        // The member pointer names the field each control is meant to write, so one loop can check
        // controls with different targets.
        EXPECT_EQ(song(10).*c.field, c.expected);
    }
    EXPECT_EQ(song(10).volume, 0) << "nothing else was written";

    ChannelUI& s = strip(10);
    // The focus runs in a ring: Down on the default button wraps to control 0, and Up from there
    // wraps back to 18.
    s.setFocus(char(ChannelUI::DefaultId));
    keys(s, {vkey(Qx::Keys::Down)});
    EXPECT_EQ(s.getFocus(), 0);
    keys(s, {vkey(Qx::Keys::Up)});
    EXPECT_EQ(s.getFocus(), 18);

    // Digits not committed when the focus moves on are dropped.
    s.setFocus(char(ChannelUI::VolumeId));
    // Were the 7 kept while the focus was away, the slider would show 71 after the last key
    // instead of 1.
    keys(s, {typed('7'), vkey(Qx::Keys::Down), vkey(Qx::Keys::Up), typed('1')});
    EXPECT_EQ(static_cast<Qx::Slider&>(control(s, ChannelUI::VolumeId)).getTypedValue(), 1);
}

TEST_F(MixerTest, MembersOfAGroupTakeTheFocusOnAClickButChangeNothing)
{
    // Both halves send the same click and the same digits. The difference in the result comes from
    // channel 5 being a member and channel 4 the master.
    group(4, 3);
    mixer().showAll(true);
    mixer().updateSize();
    ChannelUI& member = strip(5);
    const int before = song(5).volume;
    member.mouse(at(member, ChannelUI::VolumeId), kPress);
    EXPECT_EQ(member.getFocus(), ChannelUI::VolumeId);
    keys(member, {typed('2'), typed('0'), typed('0')});
    EXPECT_EQ(song(5).volume, before);

    ChannelUI& master = strip(4);
    master.mouse(at(master, ChannelUI::VolumeId), kPress);
    EXPECT_EQ(master.getFocus(), ChannelUI::VolumeId);
    keys(master, {typed('2'), typed('0'), typed('0')});
    EXPECT_EQ(song(4).volume, 200);
}

TEST_F(MixerTest, WhileTheSongPlaysTheStripsWriteLiveRecordsExceptForAGuitar)
{
    // The MIDI output settings are what the test gives this instrument so that isGuitar holds for
    // channel 3. Such a strip keeps writing the song record even in live mode.
    Qx::PelornInstrument& guitar = instrument(1, "Strings");
    guitar.midiOut = 1;
    guitar.midiPortIndex = 1;
    guitar.midiChannel = 2;
    song(3).instrument = 1;
    engine->playMode = 5;
    mixer().show(true);
    EXPECT_EQ(ChannelUI::mode, 1);

    const int songVolume = song(2).volume;
    strip(2).setFocus(char(ChannelUI::VolumeId));
    keys(strip(2), {typed('1'), typed('0'), typed('0')});
    EXPECT_EQ(live(2).volume, 100);
    EXPECT_EQ(song(2).volume, songVolume);

    EXPECT_TRUE(strip(3).isGuitar());
    const int liveVolume = live(3).volume;
    strip(3).setFocus(char(ChannelUI::VolumeId));
    // The leading zero makes a three-digit entry, so the volume is committed as 90 without a
    // further key.
    keys(strip(3), {typed('0'), typed('9'), typed('0')});
    EXPECT_EQ(song(3).volume, 90);
    EXPECT_EQ(live(3).volume, liveVolume);

    // The mode button's value decides, whatever the mode was.
    strip(2).setFocus(char(ChannelUI::ModeId));
    keys(strip(2), {vkey(Qx::Keys::Return)});
    EXPECT_EQ(ChannelUI::mode, 1) << "the button went from 0 to 1";
    keys(strip(2), {vkey(Qx::Keys::Return)});
    EXPECT_EQ(ChannelUI::mode, 0);

    engine->playMode = 1;
    mixer().show(true);
    // The mode was last switched off by hand and play mode 1 leaves it at 0, whereas showing the
    // panel in play mode 5 turned it on above.
    EXPECT_EQ(ChannelUI::mode, 0) << "showing re-evaluates the mode";
}

TEST_F(MixerTest, TheInstrumentMenuWritesTheInstrumentAndMarksCellsOnlyWhenOneIsGainedOrLost)
{
    instrument(3, "Three");
    instrument(5, "Five");
    mixer().show(true);
    struct Case
    {
        int from;
        const char* title;
        int to;
        bool everyCell;
    };
    // Changing from one instrument to another leaves the channel's columns as they are. Gaining or
    // losing one adds or removes the instrument column, so the cells move and all need marking;
    // channel 20 stands for those far from the changed one. The last case closes the menu without
    // a choice.
    const Case cases[] = {
        {3, "05: Five", 5, false},
        {0, "05: Five", 5, true},
        {5, "00: (no instrument)", 0, true},
        {3, "", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        song(0).instrument = c.from;
        // Setting up the case may leave marks behind, so they are cleared just before the menu is
        // used.
        clearMarks();
        choose(c.title);
        strip(0).setFocus(char(ChannelUI::InstrumentId));
        keys(strip(0), {vkey(Qx::Keys::Return)});
        EXPECT_EQ(song(0).instrument, c.to);
        EXPECT_EQ(marked(20), c.everyCell);
    }

    // The tree is rebuilt without the chosen instrument: the list's old entry is never read.
    song(0).instrument = 0;
    choose("05: Five");
    keys(strip(0), {vkey(Qx::Keys::Return)});
    ASSERT_EQ(song(0).instrument, 5);
    // Empties the slot of instrument 5 while the strip's list was still made with it. After the
    // panel is shown again, a key that chooses nothing must leave the channel's instrument at 1.
    engine->song.instruments[4] = Qx::PelornInstrument();
    mixer().show(true);
    song(0).instrument = 1;
    keys(strip(0), {typed('x')});
    EXPECT_EQ(song(0).instrument, 1);
}

TEST_F(MixerTest, SetAsDefaultCopiesTheSourceChannelsLiveMixFieldsOncePerPress)
{
    engine->playMode = 5;
    mixer().show(true);
    ASSERT_EQ(ChannelUI::mode, 1);
    // Effect sources count from 1, so 3 means channel 2, and that is the record the button has to
    // copy from.
    live(0).slave = 3;
    Channel& source = live(2);
    // The fields get different values where possible, so that one copied into the wrong place is
    // noticed. Name, colour and cutoff are set as well because these must stay as the target has
    // them.
    source.panning = 10;
    source.volume = 200;
    source.depth = 7;
    source.theta = 9;
    source.slave = 0;
    source.eqlow = 1;
    source.eqmid = 2;
    source.eqhigh = 3;
    source.attack = 4;
    source.release = 5;
    source.knee = 6;
    source.threshold = 7;
    source.ratio = 8;
    source.gain = 9;
    source.reverb = 77;
    source.setting1 = 11;
    source.setting2 = 12;
    source.outputType = 3;
    source.cutoff = 99;
    source.colour = 0x112233FF;
    std::strcpy(source.name, "Source");
    Channel& target = song(0);
    std::strcpy(target.name, "Target");
    target.instrument = 4;
    target.cutoff = 55;
    const Channel before = target;

    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        Qx::_global->log.getStatus();
        // Spoils the first press's result, so the second press has to copy again to bring back
        // 200.
        target.volume = 1;
        strip(0).setFocus(char(ChannelUI::DefaultId));
        keys(strip(0), {vkey(Qx::Keys::Return)});
        EXPECT_EQ(Qx::_global->log.getStatus(), "Live channel settings set as default.");
        // The button springs back to 0. If it stayed at 1, the next Return would switch it off
        // instead of copying once more.
        EXPECT_EQ(control(strip(0), ChannelUI::DefaultId).getValue(), 0);
        EXPECT_EQ(target.volume, 200);
    }
    EXPECT_EQ(target.panning, 10);
    EXPECT_EQ(target.depth, 7);
    EXPECT_EQ(target.theta, 9);
    EXPECT_EQ(target.slave, 0);
    EXPECT_EQ(target.eqhigh, 3.0f);
    EXPECT_EQ(target.gain, 9.0f);
    EXPECT_EQ(target.reverb, 77);
    EXPECT_EQ(target.setting1, 11u);
    EXPECT_EQ(target.setting2, 12u);
    EXPECT_EQ(target.outputType, 3u);
    EXPECT_STREQ(target.name, before.name);
    EXPECT_EQ(target.colour, before.colour);
    EXPECT_EQ(target.instrument, 4);
    EXPECT_EQ(target.cutoff, 55);
    EXPECT_EQ(target.polyphony, before.polyphony);
    EXPECT_EQ(target.master, before.master);
}

TEST_F(MixerTest, RecordsFromADamagedSongStayInsideTheSixtyFourChannels)
{
    // A polyphony past the last channel is cut when written.
    strip(62).setFocus(char(ChannelUI::PolyphonyId));
    // Channel 62 has room for itself and 63, so the 8 is cut to 64 - 62 = 2.
    keys(strip(62), {typed('0'), typed('8')});
    EXPECT_EQ(song(62).polyphony, 2);

    // An effect source outside 1..64 names no record: the channel keeps its own.
    song(7).slave = 65;
    EXPECT_EQ(strip(7).records().fx, &song(7));
    strip(7).setFocus(char(ChannelUI::EqHighId));
    keys(strip(7), {typed('1'), typed('0'), typed('0')});
    EXPECT_EQ(song(7).eqhigh, 100.0f);
    song(8).slave = -3;
    EXPECT_EQ(strip(8).records().fx, &song(8));

    // A master past the channels, a group running past channel 63 and a level that is not a
    // number: the panel shows, lays out and paints.
    song(9).master = 70;
    song(60).polyphony = 8;
    engine->playbacks.buffers.levels[2] = Qx::Level{NAN, NAN, 2};
    engine->playMode = 5;
    info().cursor.channel = 9;
    mixer().showAll(true);
    paint("damaged records");
    EXPECT_TRUE(mixer().isVisible());
    // The group claims channels 60 to 67, of which four exist. The limit of 4 * 4 * 20 = 320
    // pixels holds the strip to a width that fits those four.
    EXPECT_LE(strip(60).getSize().right, strip(60).getSize().left + 4 * 4 * 20);
}

// ---- layouts ---------------------------------------------------------------------------------

TEST_F(MixerTest, AGroupsVerticalStripIsAsWideAsItsColumns)
{
    group(4, 3);
    mixer().showAll(true);
    mixer().updateSize();
    // The distance between two cell positions includes the gaps between the columns, so the strip
    // has to cover channels 4 to 6 without leaving one open before channel 7.
    const int x4 = info().getCellX(Qx::Position{4, 0, 0, 0, 0}, -1);
    const int x7 = info().getCellX(Qx::Position{7, 0, 0, 0, 0}, -1);
    EXPECT_EQ(strip(4).getSize().width(), x7 - x4);
    const int x3 = info().getCellX(Qx::Position{3, 0, 0, 0, 0}, -1);
    EXPECT_EQ(strip(3).getSize().width(), x4 - x3);
}

TEST_F(MixerTest, AStripsColourBarFollowsTheChannelAndAMutedOneShowsAtFortyThreeHundredths)
{
    mixer().showAll(true);
    song(2).colour = 0x4080C0FF;
    auto shown = paintStrip(strip(2));
    const Rect s = strip(2).getSize();
    const int y = s.top + s.height() / 2;
    // One pixel inside the left edge, at half height, lies on the colour bar.
    EXPECT_TRUE(near(rgb(*shown, s.left + 1, y), 0x4080C0));
    song(2).state &= uint8_t(~1);
    auto muted = paintStrip(strip(2));
    // At 0.43 the parts 64, 128 and 192 come to about 28, 55 and 83; the tolerance of near takes
    // up the rounding.
    EXPECT_TRUE(near(rgb(*muted, s.left + 1, y), rgbOf(Qx::GridY::scale(Qx::ColourRGB(0x4080C0FF), 0.43))));
    song(2).colour = Qx::COLOUR_WHITE.value;
    song(2).state |= 1;
    auto white = paintStrip(strip(2));
    EXPECT_TRUE(near(rgb(*white, s.left + 1, y), rgbOf(Qx::Theme::palette[7])));
}

TEST_F(MixerTest, AnEffectSourceDisablesTheNineEqAndDynamicsSliders)
{
    mixer().showAll(true);
    song(2).slave = 3;
    // The sliders take their enabled state when the strip is laid out and drawn, so a changed
    // source shows in isEnabled only after a paint.
    paintStrip(strip(2));
    // Relies on the equaliser and dynamics controls having consecutive ids from EqHighId to
    // GainId. A control put between them would be checked here as well.
    for (int id = ChannelUI::EqHighId; id <= ChannelUI::GainId; ++id)
        EXPECT_FALSE(control(strip(2), id).isEnabled()) << id;
    EXPECT_TRUE(control(strip(2), ChannelUI::ReverbId).isEnabled());
    // A press on the disabled sliders is not taken.
    mixer().updateSize();
    const float before = song(2).attack;
    strip(2).mouse(at(strip(2), ChannelUI::AttackId), kPress);
    EXPECT_NE(strip(2).getFocus(), ChannelUI::AttackId);
    EXPECT_EQ(song(2).attack, before);
    song(2).slave = 0;
    paintStrip(strip(2));
    EXPECT_TRUE(control(strip(2), ChannelUI::AttackId).isEnabled());
}

TEST_F(MixerTest, AStripScrolledPartlyOutOfTheAreaIsDrawnFromItsEdge)
{
    mixer().showAll(true);
    // One channel scrolled away puts the left part of strip 0 outside the cell area while its
    // right part is still visible, which the two assertions below make sure of.
    info().scroll = Qx::PointType<int>{1, 0};
    mixer().updateSize();
    auto c = paintStrip(strip(0));
    Point off;
    grid().getPatternOffset(off, 3, false);
    const Rect s = strip(0).getSize();
    ASSERT_LT(s.left, off.x);
    ASSERT_GT(s.right, off.x);
    const int y = s.top + s.height() / 2;
    EXPECT_EQ(rgb(*c, off.x - 1, y), 0xFFFFFFu) << "nothing left of the area";
    EXPECT_NE(rgb(*c, off.x, y), 0xFFFFFFu);
}

TEST_F(MixerTest, TheLiveMeterSpansTheVolumeSliderLessThreeFontSizesAtFullScale)
{
    mixer().showAll(true);
    mixer().updateSize();
    engine->playbacks.buffers.levels[2] = Qx::Level{1.0f, 0.5f, 2};
    const Rect v = control(strip(2), ChannelUI::VolumeId).getSize();
    const Rect s = strip(2).getSize();
    // The meter is inset by half of what the slider is higher than 16 pixels: a slider of 20 gives
    // 2. The same inset counts on the left and right, hence the 2 * k in the expected width.
    const int k = (v.height() - 16) >> 1;
    const int y = s.top + v.top + k + 1, left = s.left + v.left + k;
    // Counts coloured pixels from the bar's left end up to the first black one, on a fresh black
    // context for each call. It also leaves the shared mode set to its argument.
    auto width = [&](int mode) {
        ChannelUI::mode = mode;
        Qx::VSTDrawContext c;
        c.create(1280, 800, Qx::COLOUR_BLACK);
        strip(2).drawOverlay(&c);
        int w = 0;
        while (rgb(c, left + w, y) != 0)
            ++w;
        return w;
    };
    EXPECT_EQ(width(1), v.width() - 2 * k - 3 * Qx::Control::font.width);
    EXPECT_EQ(width(0), 0) << "no meter in song mode";
    engine->playbacks.buffers.levels[2] = Qx::Level{0.0f, 0.0f, 2};
    EXPECT_EQ(width(1), 0);
}

// ---- master strip and scope ------------------------------------------------------------------

TEST_F(MixerTest, TheMasterGainFollowsTheMeterFractionAndTheWheelInDecibelSteps)
{
    // Unity lies at four fifths of the meter and the far end at 4. The near end is 10 to the power
    // of -4.8, or -96 dB, and not zero.
    EXPECT_EQ(ChannelsUI::Master::gainAt(0.8), 1.0f);
    EXPECT_EQ(ChannelsUI::Master::gainAt(1.0), 4.0f);
    EXPECT_NEAR(ChannelsUI::Master::gainAt(0.0), 0.0000158489f, 1e-9);

    struct Step
    {
        float gain, delta, expected;
    };
    // One notch is 1 dB, a factor of 1.1220185. From silence the first step up lands on -95 dB,
    // the top is 12 dB or 3.9810717, and a step down from -96 dB gives exactly 0. The value 4 from
    // a click on the meter comes back to 3.9810717.
    const Step steps[] = {
        {0.0f, 1.0f, 0.000017782793f},  {3.9810717f, 1.0f, 3.9810717f},
        {4.0f, 1.0f, 3.9810717f},       {1.0f, 1.0f, 1.1220185f},
        {0.8912509f, 1.0f, 1.0f},       {1.0f, -1.0f, 0.8912509f},
        {0.000015848931f, -1.0f, 0.0f}, {0.0f, -1.0f, 0.0f},
    };
    mixer().show(true);
    tick();
    ChannelsUI::Master& m = mixer().getMaster();
    const Point inside = centre(m.getSize());
    for (const Step& s : steps) {
        SCOPED_TRACE(s.gain);
        engine->song.gain = s.gain;
        EXPECT_EQ(mixer().wheel(inside, s.delta, 0.0f), Qx::Value::None);
        // The tolerance is relative because the gains span five powers of ten. Where 0 is expected
        // it is 0 too, so silence must be exact.
        EXPECT_NEAR(engine->song.gain, s.expected, s.expected * 1e-6f);
    }
    // 0.00002 less 1 dB is about 0.0000178, still above the lowest step of 0.0000158, so the
    // result is not cut to zero.
    EXPECT_EQ(ChannelsUI::Master::stepGain(0.00002f, -1.0f), 0.00002f * 0.8912509f);

    // Clicks on the vertical meter: the far end is +12 dB, outside nothing happens.
    const Rect meter = m.meterRect();
    ASSERT_GT(meter.height(), 10);
    mixer().mouse(Point{meter.left + 1, meter.top}, kPress);
    EXPECT_EQ(engine->song.gain, 4.0f);
    engine->song.gain = 0.5f;
    mixer().mouse(Point{meter.right + 1, meter.top}, kPress);
    EXPECT_EQ(engine->song.gain, 0.5f);
}

TEST_F(MixerTest, TheMasterMeterFillsToItsLevelFadesAfterwardsAndMarksAGainOtherThanUnity)
{
    mixer().show(true);
    engine->masterGain = 1.0f;
    engine->meters[0] = engine->meters[1] = 0.5f;
    std::unique_ptr<Qx::VSTDrawContext> c = std::make_unique<Qx::VSTDrawContext>();
    c->create(1280, 800, Qx::COLOUR_BLACK);
    mixer().updateSize();
    ChannelsUI::Master& m = mixer().getMaster();
    // The bar's brightness approaches its value over many paints. The 400 rounds bring it past the
    // limit of 100 that the lit lambda counts with.
    for (int i = 0; i < 400; ++i)
        m.draw(c.get());
    const Rect meter = m.meterRect();
    const int g = m.getMetrics().margin, x = (meter.left + meter.right) / 2;
    const int len = meter.height() - 2 * g;
    // Measures the bar from the bottom upwards along one column by its red part, and stops at the
    // first dim pixel or at the meter's inner length.
    auto lit = [&](Qx::IDrawContext& ctx) {
        int h = 0;
        while (h < len && (rgb(ctx, x, meter.bottom - g - 1 - h) >> 16) > 100)
            ++h;
        return h;
    };
    // M comes to about 0.856 for a level of 0.5, and the bar reaches 0.8 of that, or roughly 68
    // percent of the inner length.
    const double M = 1.0 + std::log(0.5) / 4.8;
    EXPECT_NEAR(lit(*c), 0.8 * M * len, 2);
    EXPECT_TRUE(mixer().isAnimated());
    QxTest::writePng(*c, "master meter");

    // Silence: the bar fades over the next paints and the strip stops animating.
    engine->meters[0] = engine->meters[1] = 0.0f;
    // Ten pixels above the bottom lies well inside the bar just measured, so this pixel starts
    // bright and shows the fading.
    const int y = meter.bottom - g - 10;
    m.draw(c.get());
    // The comparison starts after the first silent paint, so it shows that the fade goes on from
    // paint to paint and is not a single drop.
    const uint32_t first = rgb(*c, x, y) >> 16;
    for (int i = 0; i < 20; ++i)
        m.draw(c.get());
    EXPECT_LT(rgb(*c, x, y) >> 16, first);
    EXPECT_FALSE(mixer().isAnimated());

    // Unity shows no white marker; any other gain one.
    auto whiteRows = [&](float gain) {
        engine->song.gain = gain;
        m.draw(c.get());
        int n = 0;
        for (int yy = meter.top; yy < meter.bottom; ++yy)
            n += rgb(*c, x, yy) == 0xFFFFFFu;
        return n;
    };
    EXPECT_EQ(whiteRows(1.0f), 0);
    // The marker is as thick as the meter's margin, so the column crosses exactly g white rows.
    EXPECT_EQ(whiteRows(0.5f), g);
}

TEST_F(MixerTest, TheScopeDrawsTheLastBlockAsAWhiteTraceInItsBlackBox)
{
    engine->lastFrames = 256;
    // A sine with a period of 64 samples and half amplitude: its first crest is at sample 16 and
    // its first trough at 48, the two places probed below.
    for (int i = 0; i < 256; ++i)
        engine->outputBus.bus[0][i] = 0.5f * std::sin(float(i) * 6.2831853f / 64.0f);
    Qx::ScopeUI scope(&editor);
    EXPECT_FALSE(scope.isVisible());
    Qx::VSTDrawContext c;
    // Blue lies outside the box, so its black corner and the untouched pixel beside it can be told
    // apart.
    c.create(1280, 800, Qx::COLOUR_BLUE);
    scope.draw(&c);
    QxTest::writePng(c, "scope");
    const Rect box{780, 400, 1180, 700};
    EXPECT_EQ(rgb(c, box.left, box.top), 0u);
    EXPECT_EQ(rgb(c, box.left - 1, box.top), 0x0000FFu);
    const Rect r{box.left + 4, box.top + 4, box.right - 4, box.bottom - 4};
    EXPECT_EQ(scope.getSize(), r);
    // The inner box runs from 404 to 696, which puts the centre at 550. Half amplitude is a
    // quarter of the height of 292, or 73 pixels, so the crest is looked for near 623 and the
    // trough near 477.
    const int yc = (r.top + r.bottom + 1) >> 1;
    // Where a column's white trace lies: below the centre at the crest, above at the trough.
    auto traceY = [&](int i) {
        // Spreads the 256 samples over the inner width in the way the trace is expected to run:
        // sample 16 lies 24.5 pixels from the left edge.
        const int x = int(std::lround(r.left + i * r.width() / 256.0));
        for (int y = r.top; y < r.bottom; ++y)
            if (rgb(c, x, y) == 0xFFFFFFu) return y;
        return -1;
    };
    EXPECT_NEAR(traceY(16), yc + r.height() / 4, 2);
    EXPECT_NEAR(traceY(48), yc - r.height() / 4, 2);
}

// ---- automation lane -------------------------------------------------------------------------

class LaneTest : public MixerTest
{
protected:
    // The lane gets its rectangle when the strip is drawn, and rowPoint reads that rectangle. A
    // test that clicks without this first draw would have no place to aim at.
    LaneTest()
    {
        mixer().showAll(true);
        mixer().updateSize();
        lane().setVisible(true);
        draw();
    }
    ~LaneTest() override { Platform::Cocoa::resetInputState(); }
    ChannelUI::Automation& lane() { return strip(2).getAutomation(); }
    void draw()
    {
        Qx::VSTDrawContext c;
        c.create(1280, 800, Qx::COLOUR_BLACK);
        strip(2).draw(&c, true);
    }
    // A point on a row at the lane's left (0), right (1) or in between.
    Point rowPoint(int row, double fraction)
    {
        const Rect& r = lane().getSize();
        return Point{r.left + int(fraction * r.width()),
                     r.top + row * info().rowHeight + info().rowHeight / 2};
    }
    // Looks the track up without making one, so null means that channel 2 has had no input yet.
    Qx::Envelope* envelope()
    {
        Qx::PelornTrack* t = engine->song.patterns[0].tracks.get(2);
        return t ? &t->envelope : nullptr;
    }
    // A complete click, press and release at one place. The modifier stays set afterwards, which
    // is why a test that goes on with plain mouse calls clears it first.
    void press(int row, double fraction, bool control)
    {
        Platform::Cocoa::setModifiers(control ? uint32_t(Platform::Cocoa::kModifierControl) : 0u);
        strip(2).mouse(rowPoint(row, fraction), kPress);
        strip(2).mouse(rowPoint(row, fraction), 0);
    }
};

TEST_F(LaneTest, AControlClickAddsAPointAndAPlainClickOnAnEmptyRowDoesNothing)
{
    EXPECT_EQ(envelope(), nullptr) << "drawing made no track";
    // The plain click makes the track but no point, so the envelope exists and is empty.
    press(3, 0.5, false);
    ASSERT_NE(envelope(), nullptr) << "input made the track";
    EXPECT_TRUE(envelope()->empty());
    press(3, 0.0, true);
    press(6, 1.0, true);
    ASSERT_EQ(envelope()->size(), 2u);
    EXPECT_EQ((*envelope())[0].time, 3);
    EXPECT_EQ((*envelope())[0].value, 0) << "clamped at the left";
    EXPECT_EQ((*envelope())[1].value, 255) << "clamped at the right";
    EXPECT_EQ(info().cursor.row, 6);
    EXPECT_EQ(info().cursor.channel, 2);
}

TEST_F(LaneTest, DraggingOntoAnotherPointsRowSetsThatPointsValue)
{
    press(3, 0.0, true);
    press(6, 1.0, true);
    Platform::Cocoa::setModifiers(0);
    strip(2).mouse(rowPoint(3, 0.0), kPress);
    // The point from row 3 is dragged to row 6, where another one lies. Two points may not share a
    // row, so the dragged one stays at time 3 and the other takes the value under the mouse, 0.
    strip(2).mouse(rowPoint(6, 0.0), kLeft);
    strip(2).mouse(rowPoint(6, 0.0), 0);
    ASSERT_EQ(envelope()->size(), 2u);
    EXPECT_EQ((*envelope())[0].time, 3);
    EXPECT_EQ((*envelope())[1].value, 0);

    // Onto an empty row the point moves.
    strip(2).mouse(rowPoint(6, 1.0), kPress);
    // Row 9 is free, so the second point moves there and keeps its place in the list, because 9 is
    // still later than 3.
    strip(2).mouse(rowPoint(9, 1.0), kLeft);
    strip(2).mouse(rowPoint(9, 1.0), 0);
    ASSERT_EQ(envelope()->size(), 2u);
    EXPECT_EQ((*envelope())[1].time, 9);
    EXPECT_EQ((*envelope())[1].value, 255);
}

TEST_F(LaneTest, BackRemovesThePointAndMovesToThePreviousPointsRow)
{
    press(2, 0.5, true);
    press(5, 0.5, true);
    ASSERT_EQ(info().cursor.row, 5);
    Qx::PelornKeyCode back = vkey(Qx::Keys::Back);
    strip(2).keyboard(back);
    ASSERT_EQ(envelope()->size(), 1u);
    EXPECT_EQ(info().cursor.row, 2);
    strip(2).keyboard(back);
    EXPECT_TRUE(envelope()->empty());
    EXPECT_EQ(info().cursor.row, 2) << "no point before: the cursor stays";

    Qx::PelornKeyCode down = vkey(Qx::Keys::Down), enter = vkey(Qx::Keys::Enter);
    // The cursor stands on row 2, so Down takes it to 3, where Enter adds a point without the
    // mouse.
    strip(2).keyboard(down);
    strip(2).keyboard(enter);
    ASSERT_EQ(envelope()->size(), 1u);
    EXPECT_EQ((*envelope())[0].time, 3);
    Qx::PelornKeyCode a = typed('a');
    strip(2).keyboard(a);
    EXPECT_FALSE(lane().isVisible());
}

TEST_F(LaneTest, EditsTakeTheSongLockWhileTheEngineRendersOnItsOwnThread)
{
    engine->setSampleRate(44100);
    // Sample rate and playback are set before the second thread starts, so these calls need no
    // guard against it.
    engine->playPattern(0, 0);
    std::atomic<bool> stop{false};
    std::thread render([&] {
        Qx::RenderThread::Scope rendering;
        while (!stop)
            engine->prepare(256);
    });
    for (int i = 0; i < 1000; ++i) {
        // Rows repeat after 32 rounds and values after 7, so the clicks hit both free rows and
        // rows that already have a point. With every third round removing one, the list grows and
        // shrinks while the engine reads it.
        press(i % 32, (i % 7) / 7.0, true);
        if (i % 3 == 0) {
            Qx::PelornKeyCode back = vkey(Qx::Keys::Back);
            strip(2).keyboard(back);
        }
    }
    stop = true;
    // The envelope is read after the render thread has ended, so the final check needs no lock.
    render.join();
    ASSERT_NE(envelope(), nullptr);
    // The list must be strictly ascending: points in order of time and at most one for each row,
    // whatever the mix of edits was.
    for (size_t k = 1; k < envelope()->size(); ++k)
        EXPECT_LT((*envelope())[k - 1].time, (*envelope())[k].time);
}

// ---- pictures over the demo song ---------------------------------------------------------------

class MixerPicturesTest : public MixerTest
{
protected:
    MixerPicturesTest()
    {
#ifdef QX_DEMO_SONG
        // Made by the full build; a partial one pictures the empty song.
        if (std::filesystem::exists(QX_DEMO_SONG)) engine->load(QX_DEMO_SONG);
#endif
        engine->setSampleRate(44100);
        // The page was built for the empty song in the base class, so it is reset after the
        // loading and before playback starts.
        page->reset();
        engine->playPattern(0, 0);
        // Marks this thread as the render thread while it calls prepare; the mark ends with the
        // constructor. The 60 blocks of 512 frames are about 0.7 seconds of sound, enough to give
        // the meters and histories something to show.
        Qx::RenderThread::Scope rendering;
        for (int i = 0; i < 60; ++i)
            engine->prepare(512);
    }
    void showStrips(bool all)
    {
        if (all) {
            mixer().showAll(true);
        } else {
            // The panel may still show all strips from the round before, so that is switched off
            // before the single strip is shown.
            mixer().showAll(false);
            mixer().show(true);
        }
    }
};

TEST_F(MixerPicturesTest, TheMixerOverTheDemoSongInBothLayoutsSingleAndAllSongAndLive)
{
    info().cursor.channel = 1;
    for (int layout : {0, 1})
        for (bool all : {false, true})
            for (int mode : {0, 1}) {
                page->grids.setLayout(layout);
                page->updateSize(true);
                showStrips(all);
                // Set after the strips are shown, because showing them works out the mode anew
                // from the play mode and would undo an earlier value.
                ChannelUI::mode = mode;
                paint(std::string(layout ? "horizontal" : "vertical") + (all ? "-all" : "-single") +
                      (mode ? "-live" : "-song"));
                ASSERT_TRUE(mixer().isVisible());
            }
    page->grids.setLayout(0);
    page->updateSize(true);
    showStrips(true);
    ChannelUI::mode = 0;

    // The colour bar of a strip, and the same strip muted.
    song(2).colour = 0xC06030FF;
    auto lit = paint("colour");
    const Rect s = strip(2).getSize();
    const int y = s.top + s.height() / 2;
    EXPECT_TRUE(near(rgb(*lit, s.left + 1, y), 0xC06030));
    song(2).state &= uint8_t(~1);
    auto muted = paint("muted");
    EXPECT_TRUE(near(rgb(*muted, s.left + 1, y), rgbOf(Qx::GridY::scale(Qx::ColourRGB(0xC06030FF), 0.43))));

    // The master meter at a known level, once its brightness has settled.
    engine->meters[0] = engine->meters[1] = 0.25f;
    engine->masterGain = 1.0f;
    ChannelsUI::Master& m = mixer().getMaster();
    Qx::VSTDrawContext scratch(nullptr, 1280, 800, Qx::COLOUR_BLACK);
    // The rounds go to a scratch context, since the meter's brightness is kept in the strip itself
    // and not in the picture. The real paint that follows then shows the settled bar.
    for (int i = 0; i < 300; ++i)
        m.draw(&scratch);
    auto meter = paint("master");
    const Rect r = m.meterRect();
    const int g = m.getMetrics().margin, x = (r.left + r.right) / 2, len = r.height() - 2 * g;
    int h = 0;
    while (h < len && (rgb(*meter, x, r.bottom - g - 1 - h) >> 16) > 100)
        ++h;
    // For a level of 0.25 the inner factor is about 0.711, so the bar should reach some 57 percent
    // of the inner length, give or take two pixels.
    EXPECT_NEAR(h, 0.8 * (1.0 + std::log(0.25) / 4.8) * len, 2);
}

} // namespace
