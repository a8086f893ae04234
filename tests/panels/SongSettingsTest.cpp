// The settings page and the song-variables page on the panel bench: their layout and drawing,
// focus keys, the write-back of every control to the preferences, the song, the engine and the
// editor, the embedded pages taking the input, and saving the preferences file.
#include "base/System.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "engine/PelornPreferences.h"
#include "instruments/PelornSample.h"
#include "panels/PelornSettingsUI.h"
#include "panels/PelornSongVariablesUI.h"
#include "platform/foundation/Foundation.h"
#include "tests/editor/EditorShellSupport.h"
#include "tests/panels/GlyphProbe.h"
#include "tests/support/PanelBench.h"
#include "tests/support/TempDir.h"
#include "tests/support/WidgetKeys.h"
#include "ui/PathBox.h"
#include "ui/Slider.h"
#include "ui/Treeview.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace QxTest::MouseFlags;
using QxTest::PanelBench;

// Font numbers handed to the glyph probe: the first for the captions beside the controls, the
// second for the group titles.
constexpr int kFontSmall = 8, kFontSmallGrey = 12;

// Builds the song-variables page on a bench that supplies the editor, engine and song. The
// settings and shortcut pages are members of that page, so tests can send input to them directly
// or through the page to check the forwarding.
class SongSettings : public ::testing::Test
{
protected:
    SongSettings()
    {
        QxTest::installTestScheme();
        // A fixed block length makes the automatic MIDI delay computable in the write-back test.
        bench.pelorn().blockFrames = 512;
        page = std::make_unique<Qx::PelornSongVariablesUI>(Qx::Rect{0, 0, 660, 240}, 0, &bench.editor());
        page->setVisible(true);
        // Drops whatever building the page logged, so a test finds only its own messages.
        bench.clearLog();
    }
    ~SongSettings() override
    {
        // Members are destroyed after this body runs, so the page is released by hand to go before
        // the scheme is cleared.
        page.reset();
        QxTest::clearScheme();
    }
    Qx::PelornPreferences& prefs() { return bench.pelorn().preferences; }
    Qx::PelornSettingsUI& settings() { return page->settings; }
    // Takes a key by name, such as "Shift-Tab", and gives it to the page passed in; nothing is
    // routed through a parent unless the parent is that page.
    Qx::Value press(Qx::PelornUI& p, const char* text)
    {
        Qx::PelornKeyCode k = PanelBench::key(text);
        return p.keyboard(k);
    }

    PanelBench bench;
    std::unique_ptr<Qx::PelornSongVariablesUI> page;
};

// ---- the settings page ----------------------------------------------------------------------------

TEST_F(SongSettings, SettingsControlsCaptionsAndGroupTitles)
{
    // Rectangles are relative to the settings page. Controls of one group follow every 11 pixels,
    // and a step of 22, as from 36 to 58, leaves a free row for a group title.
    const Qx::Rect rects[6] = {{93, 36, 575, 47},  {93, 58, 575, 69},   {93, 80, 575, 91},
                               {93, 91, 575, 102}, {93, 102, 575, 113}, {93, 124, 575, 135}};
    const char* const captions[6] = {"Interpolation", "Refresh", "Samples",
                                     "Instruments",   "Modules", "Delay"};
    Qx::PelornSettingsUI& s = settings();
    for (int id = 0; id < 6; ++id)
        EXPECT_EQ(s.getControls().get(id)->getSize(), rects[id]) << id;
    page->openSettings();
    EXPECT_EQ(s.getSize(), (Qx::Rect{54, 75, 54 + 590, 75 + 150})) << "at the size of its image";
    // Moves the page to the origin, so the positions probed in the picture equal the page's own
    // coordinates.
    s.setSize(Qx::Rect{0, 0, 590, 150});
    bench.draw(s);
    ASSERT_TRUE(bench.save("Settings.Page"));
    for (int id = 0; id < 6; ++id) {
        // Captions are right-aligned at x 88, five pixels before the controls, with 6 pixels per
        // character: "Delay" starts at 88 - 30 = 58 and "Interpolation" at 88 - 78 = 10.
        const int x = 88 - 6 * int(std::strlen(captions[id]));
        EXPECT_TRUE(QxTest::showsGlyphs(bench, x, rects[id].top + 2, captions[id], kFontSmall))
            << captions[id];
    }
    EXPECT_TRUE(QxTest::showsGlyphs(bench, 15, 58 - 9, "User Interface", kFontSmallGrey));
    EXPECT_TRUE(QxTest::showsGlyphs(bench, 15, 80 - 9, "Default Folders", kFontSmallGrey));
    EXPECT_TRUE(QxTest::showsGlyphs(bench, 15, 124 - 9, "MIDI Configuration", kFontSmallGrey));
}

TEST_F(SongSettings, SettingsKeysMoveTheFocusAndEscapeOrTheCloseBoxHide)
{
    Qx::PelornSettingsUI& s = settings();
    page->openSettings();
    // Starts on the last of the six controls, so each of the four keys has to wrap around.
    s.setFocusIndex(5);
    press(s, "Tab");
    EXPECT_EQ(s.getFocus(), 0);
    press(s, "Shift-Tab");
    EXPECT_EQ(s.getFocus(), 5);
    press(s, "Down");
    EXPECT_EQ(s.getFocus(), 0);
    press(s, "Up");
    EXPECT_EQ(s.getFocus(), 5);
    press(s, "Escape");
    EXPECT_FALSE(s.isVisible());

    page->openSettings();
    // Calls the settings page itself, so the point is in its own coordinates although the page
    // stands at 54, 75.
    s.mouse(Qx::Point{590 - 5, 6}, kPress);
    EXPECT_FALSE(s.isVisible()) << s.getSize().width() << " " << s.isVisible();
    page->openSettings();
    s.mouse(Qx::Point{590 - 5, 6}, 0);
    EXPECT_TRUE(s.isVisible()) << "only the left button closes";
}

TEST_F(SongSettings, SettingsWriteBackReachesEngineEditorAndPreferences)
{
    Qx::PelornSettingsUI& s = settings();
    // Interpolation switches the renderer at once.
    s.writeBack(0, Qx::Value::integer(0));
    EXPECT_EQ(prefs().interpolation, 0);
    // The renderer is a shared function pointer; it is copied after each write so that the two
    // choices can be compared.
    const auto linear = Qx::PelornSample::render;
    s.writeBack(0, Qx::Value::integer(1));
    EXPECT_EQ(prefs().interpolation, 1);
    const auto hermite = Qx::PelornSample::render;
    EXPECT_NE(linear, hermite);
    s.writeBack(0, Qx::Value::text("1"));
    EXPECT_EQ(prefs().interpolation, 1) << "a text is no interpolation";

    // Delay: Auto is one block.
    s.writeBack(5, Qx::Value::integer(-1));
    EXPECT_EQ(prefs().mididelay, -1);
    EXPECT_EQ(bench.pelorn().midi.delay, 11);
    EXPECT_EQ(bench.pelorn().midi.delaySamples, 485);
    s.writeBack(5, Qx::Value::integer(20));
    EXPECT_EQ(bench.pelorn().midi.delay, 20);
    EXPECT_EQ(bench.pelorn().midi.delaySamples, 882);

    // A folder from the folder panel reaches the preferences and the editor with its "/".
    const std::string chosen = bench.folder("mine");
    std::filesystem::create_directories(chosen);
    // The bench's folder name ends in "/"; the panel's answer is given without it, so the expected
    // "/" must have been added by the write-back.
    const std::string bare = chosen.substr(0, chosen.size() - 1);
    // The answer has to be queued before Enter opens the folder panel.
    bench.choose({bare});
    s.setFocusIndex(3);
    press(s, "Enter");
    EXPECT_EQ(std::string(prefs().instrumentpath), chosen);
    EXPECT_EQ(std::string(bench.editor().instrumentFolder), chosen);
    ASSERT_FALSE(bench.filePanels.empty());
    EXPECT_EQ(bench.filePanels.back().title, "Select the directory which contains your instruments...");
    // A folder too long for the field keeps the one there was.
    const std::string huge = "/" + std::string(1100, 'a');
    s.writeBack(2, Qx::Value::text(huge.c_str()));
    s.writeBack(4, Qx::Value::text(std::string(1023, 'b').c_str()));
    EXPECT_NE(std::string(prefs().samplepath), huge);
    EXPECT_EQ(std::string(bench.editor().sampleFolder), bench.folder("samples"));
    EXPECT_EQ(std::strlen(prefs().projectpath), 1023u) << "1023 characters still fit";

    // "Refresh" is shown but not stored.
    const uint8_t priority = prefs().graphicspriority;
    s.setFocusIndex(1);
    press(s, "Right");
    EXPECT_EQ(prefs().graphicspriority, priority);
}

// ---- the song-variables page --------------------------------------------------------------------

TEST_F(SongSettings, SongVariablesFocusAndTheirWriteBacks)
{
    EXPECT_EQ(page->getFocus(), 5);
    // Position 7 is the last, so Down wraps to 0 and Up returns.
    page->setFocus(7);
    press(*page, "Down");
    EXPECT_EQ(page->getFocus(), 0);
    press(*page, "Up");
    EXPECT_EQ(page->getFocus(), 7);

    Qx::PelornModule& song = bench.song();
    song.tempo = 120.0;
    song.speed = 6.0;
    song.trackerSpeed = 0;
    bench.draw(*page);
    ASSERT_TRUE(bench.save("SongVariables.Page"));

    // Tempo: an unchanged whole value leaves the song; a step writes it; Back restores 120.
    song.tempo = 120.04;
    page->setFocus(3);
    press(*page, "Escape");
    EXPECT_EQ(song.tempo, 120.04);
    press(*page, "Right");
    EXPECT_EQ(song.tempo, 121.0);
    press(*page, "Back");
    EXPECT_EQ(song.tempo, 120.0);
    // Speed likewise.
    page->setFocus(2);
    press(*page, "Left");
    EXPECT_EQ(song.speed, 5.0);
    // Timing mode.
    page->setFocus(4);
    press(*page, "Right");
    EXPECT_EQ(song.trackerSpeed, 1);
}

TEST_F(SongSettings, RowsPerQuarterWaitForApplyWhichRelaysEmptyPatterns)
{
    Qx::PelornModule& song = bench.song();
    // Makes pattern 3 count as filled, while pattern 10 stays empty; Apply must treat the two
    // differently.
    bench.useInstrument(3, 0, 0, 1);
    const int filledRows = song.patterns[3].length();
    ASSERT_EQ(song.rowsPerQuarter, 4);
    page->takeFocus(nullptr);
    // The list starts at one row, so entry i stands for i + 1 rows: 4 rows are entry 3, and four
    // steps right reach entry 7, which is 8 rows.
    EXPECT_EQ(page->rowsPerQuarter->getCurrent(), 3);
    page->setFocus(0);
    for (int i = 0; i < 4; ++i)
        press(*page, "Right");
    EXPECT_EQ(page->rowsPerQuarter->getCurrent(), 7);
    // The preference follows the control at once, unlike the song.
    EXPECT_EQ(prefs().defaultrowsperbeat, 8);
    EXPECT_EQ(song.rowsPerQuarter, 4) << "the song waits for Apply";
    page->setFocus(1);
    press(*page, "Enter");
    EXPECT_EQ(song.rowsPerQuarter, 8);
    // 16 quarters of 8 rows make 128. The filled pattern keeps its length, so its contents are not
    // moved or cut.
    EXPECT_EQ(song.patterns[10].length(), 128);
    EXPECT_EQ(song.patterns[3].length(), filledRows);
    // The message may already be in the log or still be standing in the status line, so either
    // place counts.
    EXPECT_TRUE(bench.log().logged("Bars per Row changed. Updating empty patterns... completed") ||
                bench.log().status == "Bars per Row changed. Updating empty patterns... completed");
}

TEST_F(SongSettings, EmbeddedPagesTakeTheInputWhileOpen)
{
    page->setFocus(5);
    press(*page, "Enter");
    ASSERT_TRUE(page->settings.isVisible());
    EXPECT_TRUE(page->isModal());
    // Sent to the outer page, yet only the settings page's focus moves, from 0 to 1.
    press(*page, "Down");
    EXPECT_EQ(page->settings.getFocus(), 1);
    EXPECT_EQ(page->getFocus(), 5);
    // A click goes to the settings page in its own coordinates: its close box.
    page->mouse(Qx::Point{54 + 590 - 5, 75 + 6}, kPress);
    EXPECT_FALSE(page->settings.isVisible());
    press(*page, "Enter");
    press(*page, "Escape");
    EXPECT_FALSE(page->settings.isVisible());
    press(*page, "Down");
    EXPECT_EQ(page->getFocus(), 6) << "input is the page's again";

    // The shortcut editor, recording while hidden, still takes keys, clicks and the wheel.
    press(*page, "Enter");
    ASSERT_TRUE(page->shortcuts.isVisible());
    EXPECT_EQ(page->shortcuts.getSize().left, 54);
    EXPECT_EQ(page->shortcuts.getSize().top, 75);
    page->shortcuts.setVisible(false);
    // Set by hand to a running recording with five ticks left. The key press must start the window
    // again at kWindowTicks, which shows that the hidden editor received it.
    page->shortcuts.state = 5;
    page->wheel(Qx::Point{100, 100}, -1.0f);
    press(*page, "F7");
    EXPECT_EQ(page->shortcuts.pendingText(), "F7") << "the key was recorded";
    EXPECT_EQ(page->shortcuts.state, Qx::PelornKeyboardUI2::kWindowTicks);
    // Neither the wheel nor F7 reached the outer page's own controls.
    EXPECT_EQ(page->getFocus(), 6);
}

TEST_F(SongSettings, SavingPreferencesWritesTheSongsTiming)
{
    Qx::PelornModule& song = bench.song();
    // Values are set on the song and not in the preferences, so finding them in the file shows
    // that saving collects the timing from the song.
    song.tempo = 133.0;
    song.speed = 5.0;
    song.trackerSpeed = 1;
    song.rowsPerQuarter = 6;
    page->setFocus(7);
    press(*page, "Enter");
    std::string path;
    ASSERT_TRUE(Qx::System::GetPreferencesPath(path, "Quorvalen.ini"));
    ASSERT_TRUE(std::filesystem::exists(path));
    // xmllint returns 0 only for well-formed XML; the tool has to be installed, as a failed start
    // gives another status.
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()), 0);
    // Cleared before loading, so the values checked below can only come from the file.
    prefs().clear();
    ASSERT_TRUE(bench.editor().loadPreferences());
    EXPECT_EQ(prefs().defaulttempo, 133.0);
    EXPECT_EQ(prefs().defaultresolution, 5);
    EXPECT_EQ(prefs().timingmode, 1);
    EXPECT_EQ(prefs().defaultrowsperbeat, 6);
    EXPECT_EQ(std::string(prefs().samplepath), bench.folder("samples"));
    EXPECT_EQ(std::string(prefs().projectpath), bench.folder("projects"));

    // Without a preferences folder the user is told.
    QxTest::TempDir other;
    // A plain file stands where a parent folder is needed, so no folder can be created below it
    // and saving must fail.
    const std::string blocker = other.file("blocker");
    ASSERT_TRUE(QxTest::writeFile(blocker, "x"));
    Platform::Foundation::setUserDataRoot(blocker + "/data");
    Platform::Foundation::setUserRoot(blocker + "/home");
    // The focus is still on 7, so Enter saves again.
    press(*page, "Enter");
    Platform::Foundation::setUserDataRoot("");
    const auto alerts = bench.alerts();
    ASSERT_FALSE(alerts.empty());
    // Title and text are joined because the message may stand in either part of the alert.
    EXPECT_NE((alerts.back().title + alerts.back().text)
                  .find("Error saving preferences (Could not access "
                        "preferences folder)."),
              std::string::npos);
}

} // namespace
