// The information page over a song that the engine plays on the test thread: the rows' fields,
// meters and key marks, what a second draw repaints, the cursor and its scrolling, and the
// commands.
#include "base/RenderThread.h"
#include "engine/PelornNotes.h"
#include "panels/PelornInfoPageUI.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/cocoa/Input.h"
#include "tests/editor/EditorShellSupport.h"
#include "tests/panels/GlyphProbe.h"
#include "tests/support/PanelBench.h"
#include "tests/support/WidgetKeys.h"
#include "ui/Keys.h"
#include "ui/Slider.h"
#include "tests/support/HelpBrowserDouble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

using QxTest::clearScheme;
using QxTest::installTestScheme;
using QxTest::PanelBench;
using QxTest::showsGlyphs;

// Fonts tell row states apart here: the cursor row's number uses kFont, other rows' numbers the
// light grey, a muted channel's the dark grey, and the keyboard view's names the small one.
constexpr int kFont = 0, kFontDarkGrey = 6, kFontLightGrey = 7, kFontSmall = 8;
// Must be a colour the page never paints itself, since a pixel that still has it counts as not
// repainted.
constexpr uint32_t kSentinel = 0xFF00FFFF;

// The page with its surface in reach, for the tests that paint over what it drew.
struct Page : Qx::PelornInfoPageUI
{
    using Qx::PelornInfoPageUI::PelornInfoPageUI;
    // The page keeps ownership. The pointer is null after scrolling has dropped the surface, so a
    // draw has to come before painting through it.
    Qx::IDrawContext* surface() { return offscreen.get(); }
};

// Each test gets its own bench and page. Tests either let the engine produce notes through play()
// or write engine state directly, then draw and read pixels back or press a bound key.
class InfoPage : public ::testing::Test
{
protected:
    InfoPage()
    {
        // The scheme and the key bindings are in place before the page is built; the letter-free
        // names F1 to F6 are how the tests reach the commands.
        installTestScheme();
        PanelBench::bind("InfoPage", Qx::HelpContext, "HelpContext", "F1");
        PanelBench::bind("InfoPage", Qx::InfoPageView, "InfoPageView", "F2");
        PanelBench::bind("InfoPage", Qx::Mute, "Mute", "F3");
        PanelBench::bind("InfoPage", Qx::GoToPattern, "GoToPattern", "F4");
        PanelBench::bind("InfoPage", Qx::PlayPreviousOrder, "PlayPreviousOrder", "F5");
        PanelBench::bind("InfoPage", Qx::PlayNextOrder, "PlayNextOrder", "F6");
        Platform::Cocoa::resetInputState();
        // With rows 8 pixels high from y 32, a height of 420 leaves room for 48 whole rows: (420 -
        // 32) / 8 = 48.5. The scrolling test depends on that count.
        panel = std::make_unique<Page>(Qx::Rect{0, 0, 700, 420}, 0, &bench.editor());
        panel->setVisible(true);
    }
    ~InfoPage() override
    {
        // The page is destroyed explicitly so that it goes before the input state and the scheme
        // it was built under.
        panel.reset();
        Platform::Cocoa::resetInputState();
        clearScheme();
    }

    Qx::Pelorn& engine() { return bench.pelorn(); }
    Qx::PelornModule& song() { return bench.song(); }
    // Instruments 1 and 2 on samples 1 and 2, a note of each on channels 0 to 5 of pattern 0,
    // then song playback for a few blocks.
    void play()
    {
        bench.makeSample(1, 1, 16, 44100, 44100, PanelBench::sine(0.5f), "one");
        bench.makeSample(2, 1, 16, 44100, 44100, PanelBench::sine(0.9f), "two");
        bench.makeInstrument(1, "Lead", 1).colour = 0x8040C0FF;
        bench.makeInstrument(2, "Bass", 2).colour = 0x40C080FF;
        for (int c = 0; c < 6; ++c) {
            // Even channels get instrument 1 and odd ones instrument 2, so neighbouring rows
            // differ in name, sample and colour.
            bench.useInstrument(0, c, 0, 1 + c % 2);
            // A different volume per channel lets a test tell whose value a slider shows: channel
            // 1 has 21, channel 5 has 25.
            song().patterns[0].tracks[c].cells[0].volume = uint16_t(20 + c);
        }
        song().order.entries[0].layer[0] = 0;
        song().order.updateLength();
        engine().setSampleRate(44100);
        // A failed ASSERT returns from play() only; the calling test carries on, so it can't take
        // a sounding voice for granted.
        ASSERT_TRUE(engine().playSong(0, 0));
        // Marks the test thread as the render thread while the blocks are prepared; the mark ends
        // with play(), before the test draws or presses keys.
        Qx::RenderThread::Scope rendering;
        for (int i = 0; i < 4; ++i)
            engine().prepare(512);
    }
    // First note of the channel's first group, or null when the channel has none. It is the
    // engine's own note, so writing to it changes what the next draw sees.
    Qx::Note* voice(int c)
    {
        Qx::NoteGroup* g = engine().playbacks.contexts[0]->notes[c].list.head;
        return g ? g->notes[0] : nullptr;
    }
    void level(int c, float left, float right)
    {
        Qx::Level& l = engine().playbacks.buffers.levels[c];
        l.left = left;
        l.right = right;
        l.channels = 2;
    }
    Qx::VSTDrawContext& draw() { return bench.draw(*panel); }
    Qx::Value press(Qx::PelornKeyCode k) { return panel->keyboard(k); }
    Qx::Value press(const char* text) { return press(PanelBench::key(text)); }
    bool shows(int x, int y, const std::string& s, int font) { return showsGlyphs(bench, x, y, s, font); }
    // Top of a screen row, not of a channel: the two agree only while firstVisible is 0. Row 3
    // starts at 32 + 24 = 56.
    static int rowY(int i) { return 32 + 8 * i; }
    // Paints the sentinel over the page's surface between the meter column and the right edge.
    void paintSentinel()
    {
        // This paints the page's surface, while sentinelAt reads the bench's picture, so a draw
        // must come between them. Starting at x 130 leaves out the meters, which end at 127.
        panel->surface()->setFillColour(Qx::ColourRGB(kSentinel));
        panel->surface()->fillRect(Qx::Rect{130, 30, 700, 420});
    }
    bool sentinelAt(int x, int y) { return bench.pixel(x, y) == kSentinel; }

    // Declared before the page, so it is destroyed after it; the page holds a pointer to the
    // bench's editor.
    PanelBench bench;
    std::unique_ptr<Page> panel;
};

TEST_F(InfoPage, RowsShowTheVoicesOfPlaybackZero)
{
    play();
    ASSERT_NE(voice(1), nullptr);
    ASSERT_TRUE(voice(1)->frame.flags & 1) << "the engine started the note";
    draw();
    EXPECT_TRUE(shows(9, rowY(0), "01", kFont)) << "the cursor row's number";
    EXPECT_TRUE(shows(9, rowY(1), "02", kFontLightGrey));
    EXPECT_TRUE(shows(134, rowY(1), "02", kFont)) << "instrument";
    EXPECT_TRUE(shows(155, rowY(1), "02", kFont)) << "its key map's sample";
    EXPECT_TRUE(shows(178, rowY(1), "Bass", kFont));
    EXPECT_TRUE(shows(381, rowY(1), "C-5", kFont));
    // Channel 1's cell volume from play(): 20 + 1.
    EXPECT_EQ(panel->volumeSliders[1]->getValue(), 21);
    EXPECT_EQ(panel->panningSliders[1]->getValue(), voice(1)->panning)
        << "drawn at the slider's starting value too";
    EXPECT_EQ(voice(1)->panning, 32);
    // An equal value alone would not prove that the slider was painted, so its pixel is compared
    // with the one on idle row 20.
    EXPECT_NE(bench.pixel(520, rowY(1) + 3), bench.pixel(520, rowY(20) + 3)) << "the panning slider shows";
    EXPECT_FALSE(shows(134, rowY(6), "00", kFont)) << "an idle channel shows no instrument";
    bench.save("info_page");
}

TEST_F(InfoPage, SampleTextComesFromTheKeyMap)
{
    play();
    Qx::PelornInstrument& lead = song().instruments[0];
    // Key 255 and sample 0 both give dashes. Other samples show their last two digits, zero
    // padded: 123 becomes 23 and 7 becomes 07.
    struct Case
    {
        int key;
        int sample; // what the key map gives for the key
        const char* text;
    } cases[] = {{255, 1, "--"}, {60, 0, "--"}, {60, 123, "23"}, {60, 7, "07"}};
    for (const Case& c : cases) {
        lead.keyMap.reset(c.sample);
        voice(0)->key = uint8_t(c.key);
        // Forgets what row 0 last showed, so the next draw paints its fields again for the new
        // case.
        panel->reset(0);
        draw();
        EXPECT_TRUE(shows(155, rowY(0), c.text, kFont)) << c.key << " " << c.sample;
    }
}

TEST_F(InfoPage, MeterWidthFollowsThePeak)
{
    const struct
    {
        // The scale is not linear: half of full scale still gives 86 of 100 pixels. Peaks above 1
        // stop at 100, and zero, negative, tiny and NaN peaks all give 1. NaN needs its own case
        // because every ordered comparison with it is false.
        float peak;
        int width;
    } cases[] = {{1.0f, 100}, {4.0f, 100}, {0.5f, 86}, {0.0f, 1}, {-1.0f, 1}, {NAN, 1}, {1e-4f, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(Qx::PelornInfoPageUI::meterWidth(c.peak), c.width) << c.peak;

    play();
    level(0, 1.0f, 0.2f);
    level(1, 0.0f, 0.0f);
    draw();
    // Opaque black counts as unlit. The meter starts at x 28, so 100 pixels end at 127, and a
    // width of 1 lights 28 but not 30.
    auto lit = [&](int x, int row) { return bench.pixel(x, rowY(row) + 3) != 0x000000FF; };
    EXPECT_TRUE(lit(28, 0));
    EXPECT_TRUE(lit(126, 0)) << "full scale reaches 100 pixels";
    EXPECT_TRUE(lit(28, 1)) << "silence keeps one pixel";
    EXPECT_FALSE(lit(30, 1));
}

TEST_F(InfoPage, KeyboardViewMarksTheNoteInTheInstrumentsColour)
{
    play();
    // Volume 32 lifts each halved component by 64: 0x80 gives 0x40 + 0x40 = 0x80, 0x40 gives 0x60
    // and 0xC0 gives 0xA0, which makes the 0x8060A0FF expected below.
    voice(0)->volume = 32;
    press("F2");
    ASSERT_EQ(panel->view, 1);
    draw();
    bench.save("info_page_keyboard");
    // C-5: octave 5, key 0, 5 pixels wide from 136 + 275, one pixel above the row.
    const int x = 136 + 55 * 5, y = rowY(0);
    // 0x80, 0x40, 0xC0 halved, each lifted by twice the volume.
    EXPECT_EQ(bench.pixel(x, y - 1), 0x8060A0FFu);
    EXPECT_EQ(bench.pixel(x + 4, y + 6), 0x8060A0FFu) << "the next row's mark covers the last line";
    // The mark covers x to x + 4, so this is the first pixel beside it.
    EXPECT_NE(bench.pixel(x + 5, y + 3), 0x8060A0FFu);
    EXPECT_TRUE(shows(28, y, "Lead", kFontSmall));

    // A voice without a note: the name, and the strip as the image has it.
    const uint32_t strip = bench.pixel(x, rowY(2) + 3);
    // The marked pixel was read above, before this change, so the later comparison can prove that
    // the mark went away.
    voice(2)->pitch = Qx::Note::kNoPitch;
    panel->reset(2);
    draw();
    EXPECT_TRUE(shows(28, rowY(2), "Lead", kFontSmall));
    EXPECT_NE(strip, bench.pixel(x, rowY(2) + 3)) << "row 2 had its note marked";
    EXPECT_EQ(bench.pixel(x, rowY(2) + 3), bench.pixel(x, rowY(10) + 3)) << "now no mark, as an idle row";
}

// Instrument names are UTF-8: Latin-1 characters from the sheet, a name too long for the
// keyboard view's narrow column ending with "…".
TEST_F(InfoPage, InstrumentNamesAreUTF8AndEndWithAnEllipsisWhereTheyDoNotFit)
{
    play();
    // The literal is split because a hex escape takes in every hex digit after it: without the
    // breaks, the c and d that follow would become part of the escapes.
    std::snprintf(song().instruments[0].name, sizeof song().instruments[0].name, "%s",
                  "Caf\xC3\xA9 \xC3\x9Cn\xC3\xAF"
                  "c\xC3\xB8"
                  "d\xC3\xA9");
    std::snprintf(song().instruments[1].name, sizeof song().instruments[1].name, "%s",
                  "A_very_long_instrument_nm");
    panel->reset(0);
    panel->reset(1);
    draw();
    bench.save("info_page_utf8");
    // The expected text is in the sheet's single-byte Latin-1: the UTF-8 pair C3 A9 must arrive as
    // E9, and C3 9C as DC.
    EXPECT_TRUE(shows(178, rowY(0),
                      "Caf\xE9 \xDCn\xEF"
                      "c\xF8"
                      "d\xE9",
                      kFont));
    EXPECT_TRUE(shows(178, rowY(1), "A_very_long_instrument_nm", kFont)) << "25 cells fit";

    press("F2");
    draw();
    bench.save("info_page_keyboard_utf8");
    EXPECT_TRUE(shows(28, rowY(0),
                      "Caf\xE9 \xDCn\xEF"
                      "c\xF8"
                      "d\xE9",
                      kFontSmall));
    // The column holds 16 cells of 6 pixels. A name of 25 characters keeps its first 15 and gives
    // the last cell to the ellipsis.
    EXPECT_TRUE(shows(28, rowY(1), "A_very_long_ins", kFontSmall));
    // The sixteenth cell holds the ellipsis: its dots low, its upper half blank.
    const int x = 28 + 15 * 6;
    bool upper = false, lower = false;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 4; ++j)
            upper = upper || bench.pixel(x + i, rowY(1) + j) != 0x000000FFu;
        for (int j = 4; j < 7; ++j)
            lower = lower || bench.pixel(x + i, rowY(1) + j) != 0x000000FFu;
    }
    EXPECT_FALSE(upper);
    EXPECT_TRUE(lower);
}

TEST_F(InfoPage, MutedChannelShowsItsNumberOnlyOnTheCursorRow)
{
    play();
    // State 2 is muted and 3 is on, as the mute test shows.
    song().channels[2].state = 2;
    draw();
    EXPECT_TRUE(shows(9, rowY(2), "  ", kFontDarkGrey));
    EXPECT_FALSE(shows(134, rowY(2), "01", kFont)) << "its fields are not drawn";
    panel->cursor = 2;
    // The cursor was set directly rather than by a key, so the page is told to forget what it
    // showed before the next draw.
    panel->reset(-1);
    draw();
    EXPECT_TRUE(shows(9, rowY(2), "03", kFontDarkGrey));
}

// The first draw records what each row shows. The sentinel is then painted behind the page's back,
// so wherever it survives the next draw, the page painted nothing.
TEST_F(InfoPage, SecondDrawRepaintsOnlyWhatChanged)
{
    play();
    draw();
    paintSentinel();
    draw();
    // Row 5 is the last one with a voice. The x positions fall in the fields from the instrument
    // number through to the panning slider.
    for (int row : {0, 1, 5})
        for (int x : {150, 160, 200, 390, 450, 550})
            EXPECT_TRUE(sentinelAt(x, rowY(row) + 3)) << "nothing changed: row " << row << " x " << x;

    voice(3)->volume = 50;
    draw();
    EXPECT_FALSE(sentinelAt(450, rowY(3) + 3)) << "the volume slider of row 3";
    EXPECT_TRUE(sentinelAt(550, rowY(3) + 3)) << "not its panning slider";
    EXPECT_TRUE(sentinelAt(450, rowY(2) + 3)) << "nor another row";
    EXPECT_TRUE(sentinelAt(200, rowY(3) + 3)) << "nor its name";
}

TEST_F(InfoPage, ChannelFallingIdleRestoresItsRow)
{
    play();
    draw();
    paintSentinel();
    // Clearing the flags makes the voice idle although the note is still in the channel's list, so
    // the page must go by the flags and not by the note's presence.
    voice(4)->frame.flags = 0;
    draw();
    EXPECT_FALSE(sentinelAt(200, rowY(4) + 3));
    EXPECT_TRUE(sentinelAt(200, rowY(3) + 3));
    EXPECT_EQ(panel->shownInstrument[4], -1) << "forgotten, to be drawn when it sounds again";
}

TEST_F(InfoPage, CursorScrollsThePageAtItsEdges)
{
    Qx::PelornKeyCode down = PanelBench::virtualKey(Qx::Keys::Down),
                      up = PanelBench::virtualKey(Qx::Keys::Up);
    // Row 47 is the last of the 48 that fit, so one step down has to scroll by one.
    panel->cursor = 47;
    draw();
    press(down);
    EXPECT_EQ(panel->cursor, 48);
    EXPECT_EQ(panel->firstVisible, 1);
    EXPECT_EQ(panel->surface(), nullptr) << "scrolling drops the surface";
    // Channel 63 is the last, and 16 + 48 = 64, so neither the cursor nor the page can go further.
    panel->cursor = 63;
    panel->firstVisible = 16;
    press(down);
    EXPECT_EQ(panel->cursor, 63);
    EXPECT_EQ(panel->firstVisible, 16);
    panel->firstVisible = 0;
    panel->cursor = 1;
    press(up);
    EXPECT_EQ(panel->cursor, 0);
    EXPECT_EQ(panel->firstVisible, 0);
    press(up);
    EXPECT_EQ(panel->cursor, 0);
    EXPECT_TRUE(panel->fullRedraw);
    EXPECT_TRUE(panel->isDirty());
}

TEST_F(InfoPage, ViewSwitchedTwiceRedrawsEveryField)
{
    play();
    draw();
    press("F2");
    draw();
    press("F2");
    EXPECT_EQ(panel->view, 0);
    EXPECT_EQ(panel->shownInstrument[1], -1);
    // A value that differs from the voice's 21, so the next draw sees a change and paints the
    // slider.
    EXPECT_EQ(panel->volumeSliders[1]->getValue(), -1);
    draw();
    EXPECT_TRUE(shows(178, rowY(1), "Bass", kFont));
    EXPECT_EQ(panel->volumeSliders[1]->getValue(), 21);
}

TEST_F(InfoPage, MuteTogglesFromTheLiveStateAndMovesTheCursor)
{
    Qx::Channel* live = Qx::_global->channels;
    // Maps song channel 5 onto channel 2, so muting 2 must reach the live entry of 5 as well.
    song().channels[5].master = 2;
    song().channels[2].state = 3;
    live[2].state = 3;
    panel->cursor = 2;
    press("F3");
    EXPECT_EQ(song().channels[2].state, 2);
    EXPECT_EQ(live[2].state, 2);
    EXPECT_EQ(live[5].state, 2) << "the live table follows the mapping index";
    EXPECT_EQ(panel->cursor, 3) << "down without Shift";

    panel->cursor = 2;
    Platform::Cocoa::setModifiers(Platform::Cocoa::kModifierShift);
    press("F3");
    EXPECT_EQ(song().channels[2].state, 3);
    EXPECT_EQ(live[2].state, 3);
    EXPECT_EQ(panel->cursor, 1) << "up with Shift held";

    // The live state decides: a live channel that is on mutes the song's, whatever it shows.
    Platform::Cocoa::resetInputState();
    panel->cursor = 7;
    song().channels[7].state = 2;
    // The song says muted while the live table says on. Toggling the song's own state would give
    // 3; going by the live one gives 2.
    live[7].state = 3;
    press("F3");
    EXPECT_EQ(song().channels[7].state, 2) << "already muted stays muted";
}

TEST_F(InfoPage, PreviousAndNextOrderSearchTheUsedEntries)
{
    song().order.reset();
    // Three entries of 16 rows each start at positions 0, 16 and 32, which is where the expected
    // positions come from.
    for (int o = 0; o < 3; ++o) {
        song().patterns[o].setLength(16);
        song().order.entries[o].layer[0] = o;
    }
    song().order.updateLength();
    engine().prepareSong(false, nullptr, true);
    Qx::PelornPlayback& main = *engine().playbacks.contexts[0];
    // From entry 0 next finds entry 1 at 16, and from entry 2 previous finds the same one. Where
    // the search finds no entry, or the mode is not 4, the position must stay as it was.
    struct Case
    {
        const char* key;
        int mode, order;
        double position; // -1: not restarted
    } cases[] = {
        {"F6", 4, 0, 16},   {"F5", 4, 2, 16}, {"F6", 4, 2, -1},
        {"F5", 4, 0, -1},   {"F6", 5, 0, -1}, // song mode only
        {"F5", 4, 300, 32},                   // a position past the list searches back from its end
        {"F6", 4, 300, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " from " + std::to_string(c.order));
        engine().playMode = c.mode;
        engine().orderPosition = c.order;
        // Past the song's end: the editor restarts a song only once it stopped sounding.
        main.position = 1e6;
        press(c.key);
        if (c.position < 0)
            EXPECT_EQ(main.position, 1e6);
        else
            EXPECT_EQ(main.position, c.position);
    }

    // While the song sounds the command restarts it at the entry.
    ASSERT_TRUE(engine().playSong(0, 0));
    {
        // The scope closes with its block, so the key press that follows runs outside the render
        // role.
        Qx::RenderThread::Scope rendering;
        engine().prepare(512);
    }
    ASSERT_TRUE(engine().isSongPlaying());
    engine().orderPosition = 0;
    press("F6");
    EXPECT_EQ(main.position, 16);
    EXPECT_EQ(engine().playMode.load(), 4);
}

TEST_F(InfoPage, GoToPatternShowsThePlayingPatternInSongAndPatternModes)
{
    auto* page = dynamic_cast<Qx::PelornPatternEditorUI*>(bench.editor().patternEditor);
    Qx::PelornPlayback& layer = *engine().playbacks.contexts[0];
    layer.state = Qx::PelornPlaybackInfo::Playing;
    layer.pattern = &song().patterns[3];
    engine().orderPosition = 9;
    for (int mode : {3, 4, 5}) {
        // Back to pattern 0 each round, so that pattern 3 can only come from this round's key
        // press.
        page->setCurrentPattern(0, true);
        engine().playMode = mode;
        press("F4");
        EXPECT_EQ(page->getCurrentPattern(), mode == 3 ? 0 : 3) << mode;
    }
    EXPECT_EQ(bench.editor().order, 9);
    // The mode is still 5 from the loop, where the command does show a pattern, so only the null
    // pointer can hold it back here.
    layer.pattern = nullptr;
    page->setCurrentPattern(0, true);
    press("F4");
    EXPECT_EQ(page->getCurrentPattern(), 0) << "no pattern, nothing to show";
    engine().playMode = 1;
}

// Draws and view switches run here while another thread changes the voices they read. The picture
// is not checked, since its content depends on timing.
TEST_F(InfoPage, DrawsWhileTheEngineRendersOnItsOwnThread)
{
    play();
    std::atomic<bool> stop{false};
    std::thread render([&] {
        // Entered inside the lambda so that the role belongs to the thread that calls prepare.
        Qx::RenderThread::Scope rendering;
        while (!stop)
            engine().prepare(256);
    });
    for (int i = 0; i < 100; ++i) {
        // Ten presses, at 0, 10 and so on up to 90: an even number, so the view ends at 0 again.
        if (i % 10 == 0) press("F2");
        draw();
    }
    // Must come before the join, which would otherwise wait forever on the render loop.
    stop = true;
    render.join();
    EXPECT_EQ(panel->view, 0);
}

TEST_F(InfoPage, HelpShowsThePagesHelp)
{
    // Stands in for the help browser, so it has to exist before the key is pressed.
    QxTest::HelpBrowserDouble browser;
    press("F1");
    EXPECT_TRUE(browser.showed("IP.htm"));
    EXPECT_TRUE(bench.editor().view()->isHelpVisible());
    EXPECT_FALSE(panel->dispatcher(Qx::Copy)) << "other commands are not the page's";
}

} // namespace
