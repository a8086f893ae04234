// The editor shell over an engine: adopting and giving back the shared object, the recovery
// archive, the page it builds, the 30 ms tick on an injected clock, and keys turned into the
// global commands.
#include "base/PelornKeyCode.h"
#include "base/Video.h"
#include "engine/PelornPreferences.h"
#include "platform/cocoa/Input.h"
#include "tests/editor/EditorShellSupport.h"
#include "ui/VSTMainFrame.h"
#include "base/Theme.h"
#include "tests/support/WidgetKeys.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using QxTest::Shell;
namespace fs = std::filesystem;

// Drives a whole editor over a real engine and a test plug-in, and reads the outcome from the
// engine, the shared global object, the status log and the scripted alerts. Most tests call make()
// first, then act through update(), which is one tick, or through onKeyDown and dispatcher.
// Whatever the editor looks at while it is built, such as a leftover file, the host name, the page
// maker or the clock, has to be set before make(). The key helpers build the presses and releases
// that the later tests send.
Qx::PelornKeyCode key(const char* text, uint8_t modifier = 0)
{
    Qx::PelornKeyCode k = Qx::PelornKeyCode::fromString(text);
    k.modifier |= modifier;
    return k;
}

// Sets only the virtual code and the modifier, for keys that are told apart by code. The code is
// cut to eight bits, so it has to lie in 0 to 255.
Qx::PelornKeyCode virtualKey(int virt, uint8_t modifier = 0)
{
    Qx::PelornKeyCode k;
    k.virt = uint8_t(virt);
    k.modifier = modifier;
    return k;
}

// Takes the key by value, so the caller's press stays a press and can be released more than once,
// as the Shift test does.
Qx::PelornKeyCode released(Qx::PelornKeyCode k)
{
    k.release = 1;
    return k;
}

// ---- lifecycle -------------------------------------------------------------------------------

TEST_F(Shell, EditorsShareTheComponentsObjectAndItsFontsAndGiveThemBack)
{
    // The engine's component holds the first reference before any editor exists. Each editor adds
    // one and gives it back, so the count runs 1, 2, 3, 2, 1.
    Qx::Global* component = *engine->global;
    ASSERT_NE(component, nullptr);
    ASSERT_EQ(component->references, 1);
    // Built directly instead of through make(): constructing the editor is enough to attach it,
    // with no view or page.
    auto first = std::make_unique<Qx::PelornEditor>(&plugin);
    EXPECT_EQ(component->references, 2);
    EXPECT_EQ(engine->editor, first.get());
    EXPECT_EQ(Qx::uiEditor, first.get());
    Qx::BitmapFonts* fonts = component->fonts;
    ASSERT_NE(fonts, nullptr);
    auto second = std::make_unique<Qx::PelornEditor>(&plugin);
    EXPECT_EQ(component->references, 3);
    EXPECT_EQ(component->fonts, fonts) << "one set for both";
    EXPECT_EQ(Qx::_global, component);

    first.reset();
    EXPECT_EQ(component->references, 2);
    EXPECT_EQ(component->fonts, fonts) << "the other editor still draws with them";
    second.reset();
    EXPECT_EQ(component->references, 1);
    // The fonts go with the last editor, although the object that held them lives on with the
    // component's reference.
    EXPECT_EQ(component->fonts, nullptr);
    EXPECT_EQ(Qx::_global, component) << "the component keeps its object";
    EXPECT_EQ(engine->editor, nullptr);
    EXPECT_EQ(Qx::uiEditor, nullptr);
}

// A song handed over before the first tick has instruments of its own; the library behind it
// is still empty, and that starts the loader. An editor closed while it loads stops it at the
// next instrument or sample instead of waiting out the whole library, and leaves the library
// empty for the next editor, which loads it again.
TEST_F(Shell, AnEmptyLibraryLoadsBehindAHandedOverSongAndAClosingEditorStopsIt)
{
    char archive[4096];
    if (!Qx::System::GetResourcePath(archive, "Instruments.zip", nullptr))
        GTEST_SKIP() << "the build has no instrument library";
    // The fixture puts one instrument in the library to keep the loader idle; it has to go for the
    // load to start.
    engine->library.clear();
    ASSERT_FALSE(engine->song.instruments[0].isEmpty());
    // The second round shows that a stopped load leaves the flags and the library fit for a new
    // one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        make();
        // The loader stores its instruments under the song lock: held here, the loader waits at
        // its first store until the closing editor has asked it to stop.
        std::atomic<bool> held{false};
        // The lock is held on a thread of its own because this one has to tick and close the
        // editor meanwhile. The wait is bounded at 20000 sleeps of 1 ms, at least 20 s, so a stop
        // that never comes fails the test instead of hanging it.
        std::thread reader([&] {
            ASSERT_TRUE(engine->song.lock(kLockForever));
            held = true;
            for (int i = 0; i < 20000 && !engine->library.stopLoading.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            engine->song.unlock();
        });
        // Ticking before the lock is held would let the loader store instruments unhindered.
        while (!held.load())
            std::this_thread::yield();
        editor->update();
        EXPECT_TRUE(engine->library.loading.load()) << "the first tick started the loader";
        editor->update();
        // Closing has to raise stopLoading before it waits for the loader: the reader frees the
        // song lock on that flag, and the loader may be blocked on the lock.
        editor.reset();
        reader.join();
        EXPECT_FALSE(engine->library.loading.load());
        EXPECT_FALSE(engine->library.stopLoading.load());
        EXPECT_FALSE(engine->library.loaded.load());
        EXPECT_TRUE(engine->library.isEmpty()) << "what it had stored is taken back";
    }
}

TEST_F(Shell, ALeftoverAutosaveBecomesTheRecoveryArchiveAndTheEditorRemovesIt)
{
    // Written before make(), since the editor deals with a leftover autosave while it is being set
    // up.
    ASSERT_TRUE(QxTest::writeFile(prefs("~recovery.xml"), "<module>\n</module>\n"));
    make();
    const std::string listing = QxTest::run("unzip -l '" + prefs("~recovery.kv") + "'");
    EXPECT_NE(listing.find("Module.xml"), std::string::npos) << listing;
    EXPECT_TRUE(fs::exists(prefs("~recovery.xml")));
    editor.reset();
    EXPECT_FALSE(fs::exists(prefs("~recovery.xml")));
    EXPECT_TRUE(fs::exists(prefs("~recovery.kv"))) << "offered back at the next first show";
}

TEST_F(Shell, InitEditorBuildsTheDefaultPageAndSelectsThePianoAndAnyPageIsThePatternPage)
{
    // The page number is static and outlives editors. Construction puts it at -1 and initEditor at
    // 1, so the steps of make() are taken one by one here to see both.
    Qx::IEditor::currentPage = 1; // as an editor before this one left it
    editor = std::make_unique<QxTest::WatchedEditor>(&plugin);
    EXPECT_EQ(Qx::IEditor::currentPage, -1);
    editor->open(&host);
    editor->initEditor(&host);
    ASSERT_NE(editor->patternEditor, nullptr);
    const Qx::Rect r = page().getSize();
    EXPECT_EQ(r.width(), 1024);
    EXPECT_EQ(r.height(), 768);
    EXPECT_EQ(Qx::IEditor::currentPage, 1);
    EXPECT_EQ(editor->octave, 4);
    // The editor counts instruments from 1, so the fixture's piano at index 0 is number 1.
    EXPECT_EQ(editor->instrument, 1) << "the song's instrument coded Pn";
    EXPECT_EQ(editor->sample, 1);
    EXPECT_NE(editor->help, nullptr);
    ASSERT_NE(editor->importer, nullptr);
    auto* importer = static_cast<Qx::Importer*>(editor->importer);
    // The importer exists from the start, but its 40 ms timer runs only once the menu has opened
    // it.
    EXPECT_FALSE(importer->isTimerRunning());
    editor->fileMenu(Qx::PelornEditor::FileImport);
    EXPECT_TRUE(importer->visible);
    EXPECT_TRUE(importer->isOpen());
    EXPECT_TRUE(importer->isTimerRunning());
    EXPECT_EQ(importer->timerInterval(), 40u);
    EXPECT_NE(editor->toolbar, nullptr) << "hosted: the toolbar";

    // Neither 7 nor 5 is the pattern page's number; setPage still ends at page 1 and the same page
    // object.
    Qx::IEditor::currentPage = 7;
    editor->setPage(5, false);
    EXPECT_EQ(Qx::IEditor::currentPage, 1);
    EXPECT_EQ(editor->page, &page());
}

TEST_F(Shell, TheStandAloneHostGetsNoToolbar)
{
    // TestPlugin answers isHostProduct from this name, so it has to be set before the editor is
    // built.
    plugin.product = "Quorvalen";
    make();
    EXPECT_EQ(editor->toolbar, nullptr);
}

TEST_F(Shell, TheFirstFrameOverTheDemoSongShowsTheGrid)
{
    make();
#ifdef QX_DEMO_SONG
    // Made by the full build; a partial one pictures a song of one note.
    if (fs::exists(QX_DEMO_SONG)) {
        ASSERT_TRUE(editor->loadModule(QX_DEMO_SONG, false));
    }
#endif
    // Gives the grid at least one note, whether or not a demo song was loaded; updateAll then
    // brings the page up to date with this direct change.
    engine->song.patterns[0].tracks[0].cells[0].pitch = 60;
    page().updateAll(true);
    const uint32_t background = QxTest::rgb(Qx::Theme::palette[9]);
    auto picture =
        QxTest::drawToPng(1024, 768, 0x000000, [&](Qx::VSTDrawContext& ctx) { page().draw(&ctx); });
    ASSERT_TRUE(picture);
    // The grid's cells hold text of another colour than the empty background.
    int inked = 0;
    // Every third pixel of the area is sampled: 100 rows of 180 points, 18000 in all. More than
    // 500 off the background, about 3 percent, is enough to show text.
    for (int y = 100; y < 400; y += 3)
        for (int x = 60; x < 600; x += 3)
            inked += QxTest::rgb(*picture, x, y) != background;
    EXPECT_GT(inked, 500);
}

// ---- tick ------------------------------------------------------------------------------------

struct FakeClock
{
    std::chrono::steady_clock::time_point steady{};
    std::time_t wall = 1000000;
    void install()
    {
        // Both functions read this object, so advance() takes effect without installing again. The
        // editor's clock is static; the fixture's destructor puts the saved one back.
        Qx::PelornEditor::clock = {[this] { return steady; }, [this] { return wall; }};
    }
    void advance(int ms)
    {
        steady += std::chrono::milliseconds(ms);
        // Worked out from the total, not added step by step, so that short steps are not lost: 29
        // ms and later 971 ms make one whole second.
        wall = 1000000 + std::chrono::duration_cast<std::chrono::seconds>(steady.time_since_epoch()).count();
    }
};

TEST_F(Shell, TheTickAutosavesWhenStoppedAtMostEvery301Seconds)
{
    FakeClock clock;
    clock.install();
    make();
    const std::string recovery = prefs("~recovery.xml");
    editor->update();
    ASSERT_TRUE(fs::exists(recovery)) << "the first tick saves at once";
    EXPECT_NE(QxTest::readFile(recovery).find("<module"), std::string::npos);
    fs::remove(recovery);

    // Exactly 300 s after the last save is still too early; the next second brings the save.
    clock.advance(300000);
    editor->update();
    EXPECT_FALSE(fs::exists(recovery)) << "300 s later";
    clock.advance(1000);
    editor->update();
    EXPECT_TRUE(fs::exists(recovery)) << "301 s later";
    fs::remove(recovery);

    // Time goes on counting while the song plays. The hour that passes here is already over the
    // limit when play halts, so the next tick saves without the clock moving again.
    engine->playMode = 4;
    clock.advance(3600000);
    editor->update();
    EXPECT_FALSE(fs::exists(recovery)) << "never while the song plays";
    engine->playMode = 1;
    editor->update();
    EXPECT_TRUE(fs::exists(recovery)) << "halted again";
}

TEST_F(Shell, OpenRequestsSetConcertModeOpenTheFileAndAreClearedInEveryCase)
{
    make();
    struct Case
    {
        std::string request;
        bool concert;
        bool opens;
    };
    // Loading this path is expected to fail, and the failed status is the sign that an open was
    // tried.
    const std::string path = dir.file("song.kv");
    const Case cases[] = {
        {"-concert " + path, true, true},
        {"-CONCERT", true, false},
        {"-concert", true, false},
        {"-concert   " + path, true, true}, // the path keeps the blanks after the first
        {path, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Concert mode and the status are put back for each case, or the result of the case before
        // could pass for this one.
        Qx::_global->concert = false;
        Qx::_global->log.notify("", Qx::Listener::Status, -1.0f);
        std::snprintf(plugin.request, sizeof plugin.request, "%s", c.request.c_str());
        editor->update();
        EXPECT_EQ(plugin.request[0], 0);
        EXPECT_EQ(Qx::_global->concert, c.concert);
        // Compared both ways, so a case that should not open a file fails if it does.
        EXPECT_EQ(status() == "Loading... failed.", c.opens) << status();
    }

    // A request without a terminator is cut at the buffer's end.
    std::memset(plugin.request, 'x', sizeof plugin.request);
    editor->update();
    EXPECT_EQ(plugin.request[0], 0);
}

TEST_F(Shell, AnOpenRequestOverAnUnsavedSongAsksFirst)
{
    make();
    const std::string path = dir.file("song.kv");
    // With no edit in the history, the request goes ahead without an alert.
    std::snprintf(plugin.request, sizeof plugin.request, "%s", path.c_str());
    editor->update();
    EXPECT_TRUE(alerts().empty()) << "only the original version: nothing to ask";

    // The request was cleared by the tick before, so it is written again below. The answer is
    // queued first because the alert is answered inside update().
    edit();
    answer({"Cancel"});
    std::snprintf(plugin.request, sizeof plugin.request, "%s", path.c_str());
    editor->update();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].informativeText, "Save previous document before opening?");
    EXPECT_EQ(alerts()[0].messageText, "Open...");
    EXPECT_EQ(alerts()[0].buttons, (std::vector<std::string>{"No", "Yes", "Cancel"}));
    EXPECT_EQ(status(), "Loading... cancelled.");
    EXPECT_EQ(plugin.request[0], 0);
}

TEST_F(Shell, AStatusShowsFor512TicksAfterItsLastChange)
{
    make();
    editor->update(); // the first tick takes what construction posted
    // Runs out any status left from the start, so that the count below begins at a known tick; 600
    // is more than the 512 a status lasts.
    for (int i = 0; i < 600 && !Qx::statusBarText.empty(); ++i)
        editor->update();
    ASSERT_TRUE(Qx::statusBarText.empty());
    Qx::_global->notify("Hello.", Qx::Listener::Status, -1.0f);
    editor->update();
    EXPECT_EQ(Qx::statusBarText, "Hello.");
    // The tick that took the message was the first, and these 510 bring the count to 511. The two
    // after them pass 512.
    for (int i = 1; i < 511; ++i)
        editor->update();
    EXPECT_EQ(Qx::statusBarText, "Hello.") << "tick 511";
    editor->update();
    editor->update();
    EXPECT_EQ(Qx::statusBarText, "") << "cleared after 512 ticks";
}

// The pattern page, noting every forced layout.
class LayoutWatchedPage : public Qx::PelornPatternEditorUI
{
public:
    using Qx::PelornPatternEditorUI::PelornPatternEditorUI;
    // Counts before handing on, and skips unforced calls, so ordinary size updates do not disturb
    // the count.
    void updateSize(bool force) override
    {
        if (force) ++layouts;
        Qx::PelornPatternEditorUI::updateSize(force);
    }
    int layouts = 0;
};

TEST_F(Shell, RedrawsAreAtMostOneIn30MillisecondsAndAHelpToggleLaysThePageOutOnce)
{
    FakeClock clock;
    clock.install();
    clock.advance(1000);
    // The page maker is global. It is swapped before make() builds the page, and
    // registerPatternPage() restores the usual one right after, so later tests do not get this
    // class.
    Qx::editorPageMaker() = [](const Qx::Rect& rect, Qx::PelornEditor* e) -> Qx::IEditorPage* {
        return new LayoutWatchedPage(rect, 0, e);
    };
    make();
    Qx::registerPatternPage();
    editor->update();
    // The tick above sets the start of the interval. Dirty marks at 0 and 29 ms draw nothing, and
    // the one at 30 ms draws, so the three requests make one redraw.
    int before = editor->redraws;
    page().setDirty(true, -1);
    editor->update();
    EXPECT_EQ(editor->redraws, before) << "within 30 ms of the last";
    clock.advance(29);
    page().setDirty(true, -1);
    editor->update();
    EXPECT_EQ(editor->redraws, before);
    clock.advance(1);
    page().setDirty(true, -1);
    editor->update();
    EXPECT_EQ(editor->redraws, before + 1);

    // The help docked or taken away by the view itself (its own buttons, the window opening
    // with it) lays the page out as the help panel's toggle does.
    auto& watched = static_cast<LayoutWatchedPage&>(page());
    ASSERT_NE(editor->view(), nullptr);
    int layouts = watched.layouts;
    for (bool shown : {true, false, true, false}) {
        // One toggle may lay out once. The second tick is there to catch a layout done twice,
        // since the count is compared after both.
        editor->view()->setHelpShown(shown);
        editor->update();
        editor->update();
        EXPECT_EQ(watched.layouts, ++layouts) << (shown ? "docked" : "gone");
    }
}

// ---- keys ------------------------------------------------------------------------------------

TEST_F(Shell, RepeatsCountPressesOfTheSameKey)
{
    make();
    editor->onKeyDown(key("Num Lock"));
    EXPECT_EQ(editor->lastKeyDown.repeat, 0);
    editor->onKeyDown(key("Num Lock"));
    EXPECT_EQ(editor->lastKeyDown.repeat, 1);
    editor->onKeyDown(key("Scroll Lock"));
    EXPECT_EQ(editor->lastKeyDown.repeat, 0);
    // Only the key directly before counts, so coming back to Num Lock after another key starts
    // again at 0.
    editor->onKeyDown(key("Num Lock"));
    EXPECT_EQ(editor->lastKeyDown.repeat, 0);
    Qx::PelornKeyCode none;
    none.typed = 255;
    EXPECT_TRUE(editor->onKeyDown(none)) << "a key without anything typed";
}

// The key that sends the splash away is used up: the same key next is a single press, so F8
// stops, and only the press after it is the double press that resets.
TEST_F(Shell, TheKeySentToTheSplashStartsNoDoublePress)
{
    make();
    constexpr int kF8 = 47;
    // make() hides the splash, so it is shown again to take the first key.
    editor->splash->setVisible(true);
    editor->onKeyDown(virtualKey(kF8));
    editor->splash->setVisible(false);
    // Had the splash's key been counted, the first of these presses would already match Reset. The
    // third press is Stop again, so a double press does not run on into further resets.
    for (const Qx::PELORN_COMMAND expected : {Qx::Stop, Qx::Reset, Qx::Stop}) {
        editor->onKeyDown(virtualKey(kF8));
        EXPECT_EQ(Qx::_commands.match(editor->lastKeyDown, false), expected) << editor->lastKeyDown.repeat;
    }
}

class Jamming : public Shell
{
protected:
    void SetUp() override
    {
        make();
        // The modifiers are global to the platform layer, which is why TearDown sets them back to
        // 0.
        Platform::Cocoa::setModifiers(Platform::Cocoa::kModifierCapsLock);
        // With no instrument on the channel, a note falls back on the editor's current one, which
        // is what the test expects to find in the jamming row.
        Qx::_global->channels[0].instrument = 0;
        editor->octave = 9;
    }
    void TearDown() override { Platform::Cocoa::setModifiers(0); }

    // The key the live scheme binds to note n of the octave.
    Qx::PelornKeyCode noteKey(int n)
    {
        // The note commands are numbered from 95, so n = 21 looks up command 116. Asking the live
        // scheme keeps the test free of any fixed key layout.
        Qx::PelornCommand* c = Qx::PelornCommandScheme::match2_cmd("PatternEditor.Pattern.NoteEntry",
                                                                   Qx::PELORN_COMMAND(95 + n));
        EXPECT_FALSE(c->keys.empty());
        // Returns a blank key when there is no binding, so the failure is reported without reading
        // an empty list.
        return c->keys.empty() ? Qx::PelornKeyCode{} : c->keys[0].key;
    }
    bool sounding(int pitch) const { return engine->auditions[1][pitch] != 0; }
};

TEST_F(Jamming, NotesWrapAtOctaveNineAndShiftAtReleaseKeepsThemSounding)
{
    const Qx::PelornKeyCode k = noteKey(21); // 21 + 108 = 129: pitch 1
    // Octave 9 adds 9 * 12 = 108. The sum, 129, wraps at 128 to pitch 1.
    editor->onKeyDown(k);
    EXPECT_EQ(editor->jammingRow.pitch, 1);
    EXPECT_EQ(static_cast<Qx::PelornSubrowData&>(editor->jammingRow).type, 'S');
    EXPECT_STREQ(editor->jammingRow.parameter, "74");
    EXPECT_EQ(editor->jammingRow.instrument.number, 1) << "the current instrument";
    EXPECT_TRUE(sounding(1));

    // The same key is released twice, with Shift and then without. Only the plain release ends the
    // note.
    Qx::PelornKeyCode shifted = released(k);
    shifted.modifier |= Qx::PelornKeyCode::Shift;
    editor->onKeyUp(shifted);
    EXPECT_TRUE(sounding(1)) << "Shift keeps the note";
    editor->onKeyUp(released(k));
    EXPECT_FALSE(sounding(1));
}

TEST_F(Jamming, OctaveKeysStayInRange)
{
    editor->onKeyDown(virtualKey(34)); // NumPad *
    EXPECT_EQ(editor->octave, 9);
    // Twelve presses from octave 9 are three more than it takes to reach 0, so the lower bound is
    // really hit.
    for (int i = 0; i < 12; ++i)
        editor->onKeyDown(virtualKey(39)); // NumPad /
    EXPECT_EQ(editor->octave, 0);
}

TEST_F(Shell, AltF1TogglesOnlyTheAudibleBitOfItsChannel)
{
    make();
    for (int c = 0; c < 64; ++c) {
        engine->song.channels[c].state = 3;
        Qx::_global->channels[c].state = 3;
    }
    // Bit 1 is the audible one, and the two copies now disagree about it. The song's copy decides:
    // 3 becomes 2, and the live copy is set to match. Flipping each on its own would turn the live
    // 2 into 3.
    engine->song.channels[0].state = 2 | 1; // changed by a formula, audible
    Qx::_global->channels[0].state = 2;     // the live copy muted meanwhile
    const auto altF1 = virtualKey(40, Qx::PelornKeyCode::Alt);
    editor->onKeyDown(altF1);
    EXPECT_EQ(engine->song.channels[0].state, 2);
    EXPECT_EQ(Qx::_global->channels[0].state, 2);
    editor->onKeyDown(altF1);
    EXPECT_EQ(engine->song.channels[0].state, 3);
    EXPECT_EQ(Qx::_global->channels[0].state, 3);
    // The other 63 channels started at 3 in both copies and have to be untouched after both
    // presses.
    for (int c = 1; c < 64; ++c) {
        EXPECT_EQ(engine->song.channels[c].state, 3) << c;
        EXPECT_EQ(Qx::_global->channels[c].state, 3) << c;
    }
}

TEST_F(Shell, StopResetsWhenHaltedAndOnlyStopsWhilePlaying)
{
    make();
    // Moved off pattern 0, so that a reset, which goes back to 0, can be told from a plain stop.
    page().setCurrentPattern(2, true);
    engine->playMode = 5;
    EXPECT_TRUE(editor->dispatcher(Qx::PlayPatternFromCursor)) << "a pattern plays: Stop";
    EXPECT_EQ(engine->playMode.load(), 0);
    EXPECT_EQ(page().getCurrentPattern(), 2) << "only stopped";

    Qx::_global->log.notify("", Qx::Listener::Status, -1.0f);
    // Play mode 1 is halted, and from there the same Stop resets the engine and the page.
    engine->playMode = 1;
    EXPECT_TRUE(editor->dispatcher(Qx::Stop));
    EXPECT_EQ(status(), "Playback engine reset.");
    EXPECT_EQ(page().getCurrentPattern(), 0) << "the page reset";
}

TEST_F(Shell, GlobalCommandsAndContextPaths)
{
    make();
    EXPECT_TRUE(editor->dispatcher(Qx::BaseOctaveUp));
    EXPECT_EQ(editor->octave, 5);
    // From 8 the command goes no higher; the octave 9 of the Jamming tests is set directly.
    editor->octave = 8;
    EXPECT_TRUE(editor->dispatcher(Qx::BaseOctaveUp));
    EXPECT_EQ(editor->octave, 8);
    EXPECT_TRUE(editor->dispatcher(Qx::RebuildSync));
    EXPECT_EQ(status(), "Building Sync Data... completed.");
    // The dispatcher returns false for these, leaving them unhandled.
    for (Qx::PELORN_COMMAND c : {Qx::HelpContext, Qx::Quit, Qx::Copy, Qx::Cut, Qx::Paste})
        EXPECT_FALSE(editor->dispatcher(c)) << c;

    editor->commands.clear();
    // A path with a trailing blank or an unknown last part still runs the octave command, taking 8
    // to 6 over the two calls. SelectAll, sent to an exact path, does not show up in the editor's
    // own list.
    editor->dispatcher(Qx::BaseOctaveDown, "PatternEditor.Pattern ");
    editor->dispatcher(Qx::BaseOctaveDown, "PatternEditor.Pattern.Nowhere");
    editor->dispatcher(Qx::SelectAll, "PatternEditor.Pattern");
    EXPECT_EQ(editor->commands, (std::vector<Qx::PELORN_COMMAND>{Qx::BaseOctaveDown, Qx::BaseOctaveDown}));
    EXPECT_EQ(editor->octave, 6);
}

} // namespace
