// The pattern editor page over an engine's song in an offscreen main frame: its state and
// layout, the command table with its status texts, the routing of keys, mouse and wheel, the
// three pop-up menus (answered by a scripted pop-up), the undo dialog and the page's painting.
#include "base/Palette.h"
#include "base/RenderThread.h"
#include "base/Theme.h"
#include "base/Video.h"
#include "editor/CommandMenu.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "panels/PelornCodePanels.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/cocoa/Menu.h"
#include "tests/pattern/PatternTestSupport.h"
#include "tests/support/CountingFormat.h"
#include "tests/support/Drawing.h"
#include "tests/support/KeptControlMetrics.h"
#include "tests/support/WidgetKeys.h"
#include "ui/EditorView.h"
#include "ui/IFrame.h"
#include "ui/Keys.h"
#include "ui/VSTMainFrame.h"
#include "tests/support/WatchedEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Platform::Cocoa::Menu;
using Platform::Cocoa::MenuPath;
using Qx::PELORN_COMMAND;
using Qx::PelornPatternEditorUI;
using Qx::Point;
using Qx::Rect;

namespace {

// The vertical grid, recording what the page hands it; its commands run a hook when set.
class RecordingGrid : public Qx::PelornPatternUI_Y
{
public:
    using PelornPatternUI_Y::PelornPatternUI_Y;

    // Records every command before the hook runs. Without a hook it answers false, so a command
    // that reaches the grid counts as not handled and changes no cell.
    bool dispatcher(PELORN_COMMAND command, Qx::PelornSubrow& subrow) override
    {
        commands.push_back(command);
        return onCommand ? onCommand(command, subrow) : false;
    }
    // Keeps a copy of the key as the page passes it on, so a test can see what the page changed on
    // the way, such as a dropped Shift. The base class's own handling is not called.
    Qx::Value keyboard(Qx::PelornKeyCode& key) override
    {
        keys.push_back(key);
        return Qx::Value::integer(0);
    }
    // Keeps the button flags alone, and before the hook runs. A test that needs the point or a
    // side effect during the call sets onMouse.
    Qx::Value mouse(Point p, int buttons) override
    {
        mice.push_back(buttons);
        if (onMouse) onMouse(p, buttons);
        return Qx::Value::integer(0);
    }
    using PelornPatternUI_Y::wheel;
    // Counts and does nothing else. Declaring this overload hides the base's other wheel
    // overloads, which the using-declaration above makes callable again.
    void wheel(Point, float, float) override { ++wheels; }

    std::vector<int> commands;
    std::vector<Qx::PelornKeyCode> keys;
    std::vector<int> mice;
    int wheels = 0;
    // Stands in for what a real command would do to the subrow or the page. Its result becomes the
    // dispatcher's answer, so a hook that edits a cell returns true.
    std::function<bool(PELORN_COMMAND, Qx::PelornSubrow&)> onCommand;
    std::function<void(Point, int)> onMouse;
};

// Makes a key from shortcut text such as "Cmd-l" or "Shift-a". Tests that depend on the typed
// character also set `typed` themselves.
Qx::PelornKeyCode keyOf(const char* text)
{
    return Qx::PelornKeyCode(text, 0);
}

// Makes a key from a virtual code alone, without modifiers or text. The code is cut to eight bits,
// so it has to lie between 0 and 255.
Qx::PelornKeyCode virtualKey(int virt)
{
    Qx::PelornKeyCode k;
    k.virt = uint8_t(virt);
    return k;
}

// The titles of a shown menu's items, separators as "-".
std::vector<std::string> titles(const std::vector<Platform::Cocoa::MenuItem>& items)
{
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.separator ? "-" : item.title);
    return out;
}

// The path of the item titled `title` (mnemonic marks dropped, as the pop-up shows it) in the
// menu, searching submenus; empty when absent.
MenuPath pathOf(const std::vector<Platform::Cocoa::MenuItem>& items, std::string title)
{
    // The marks are erased from the wanted title, not from the items, so callers can write "Cu&t"
    // as well as "Cut". Erasing again in each nested call changes nothing.
    title.erase(std::remove(title.begin(), title.end(), '&'), title.end());
    // An item is compared before its own submenu is searched, and the first match wins. An empty
    // result is also what dismissing the menu looks like, so a misspelt title shows up as a
    // command that never ran.
    for (int i = 0; i < int(items.size()); ++i) {
        // An item's title may carry its shortcut after a tab. Asking for the whole title or the
        // title plus a tab lets "Cut" match "Cut\tCtrl-x" but not a longer title that merely
        // begins with the same letters.
        if (items[i].title == title || items[i].title.rfind(title + "\t", 0) == 0) return {i};
        MenuPath sub = pathOf(items[i].submenu, title);
        if (!sub.empty()) {
            // The path is built from the inside out. "Insert rows in song" is item 0 of the
            // submenu of item 9, "Pattern": the inner call returns {0}, and putting 9 in front
            // gives {9, 0}.
            sub.insert(sub.begin(), i);
            return sub;
        }
    }
    return {};
}

// Builds a page whose vertical grid is a recorder, so a test can tell what the page handled itself
// from what it passed on. Engine, editor and frame belong to the fixture and outlive the page.
class PageTest : public ::testing::Test
{
protected:
    PageTest()
    {
        // Much of what is set from here on is global or static: the fonts, the theme, the command
        // table and the current page. Each test sets it again, since an earlier one may have left
        // other values.
        Qx::registerPagePanels();
        QxTest::useProjectFonts();
        Qx::Theme::setPaper(false);
        Qx::_commands.init();
        Qx::IEditor::currentPage = 1;
        engine->gridFontSize = 12;
        engine->song.speed = 6;
        // The editor gets its engine and frame before the page is built on it. Constructing a page
        // already uses the engine: it leaves the page's image store in engine->imagery.
        editor.engine = engine.get();
        editor.mainFrame = &main;
        main.create(&host, &editor);
        for (int p = 0; p < 3; ++p)
            engine->song.patterns[p].setLength(64);
        page = std::make_unique<PelornPatternEditorUI>(Rect{0, 0, 1280, 800}, 0, &editor);
        editor.page = page.get();
        // The recorder shares the page's edit info, so cursor, scroll and selection stay the same
        // objects. The page owns it from the next line on, and the plain pointer kept here is
        // valid until the page goes.
        grid = new RecordingGrid(page->grids.editInfo);
        page->grids.vertical.reset(grid);
        (*grid)(&engine->song.patterns[0], &editor, &page->undoDialog->history, Rect{0, 0, 0, 0});
        // A replaced grid starts without the page's wiring. It has to be given its pattern, editor
        // and history and then the page itself before a pattern is shown in it.
        grid->setPage(page.get());
        // The true forces the switch. With false, a call for the pattern already shown does
        // nothing, and the new grid would not be set up from it.
        page->setCurrentPattern(0, true);
        page->updateSize(true);
        Platform::Cocoa::clearShownMenus();
    }
    // The page is destroyed while the editor still points to the engine and the frame, because a
    // page going away takes its image pointer back from the engine. Only then are the editor's own
    // pointers cleared.
    ~PageTest() override
    {
        // The responder is kept outside the fixture, so it would go on answering menus in the next
        // test if it were left in place.
        Platform::Cocoa::setMenuResponder(nullptr);
        Platform::Cocoa::clearShownMenus();
        if (Qx::_global) Qx::_global->concert = false;
        Qx::Theme::setPaper(false);
        page.reset();
        editor.page = nullptr;
        editor.mainFrame = nullptr;
    }

    Qx::PelornEditInfo& info() { return page->grids.editInfo; }
    // The first effect column of channel 1's column set; its count when there is none.
    int effectStop()
    {
        const Qx::CColumnSet& set = info().columns[0];
        // The loop stops at the count when no effect column exists, and that value is no column.
        // The tests assert that the result is below stopCount before putting it in the cursor.
        int stop = 0;
        while (stop < set.stopCount && set.stopType(stop) != Qx::COLUMN_EFFECT)
            ++stop;
        return stop;
    }
    // A channel has two records: the one stored in the song and the live one in the global state.
    // Muting acts only when the two agree, so the mute test sets both before it runs the command.
    Qx::Channel& songChannel(int c) { return engine->song.channels[c]; }
    Qx::Channel& liveChannel(int c) { return Qx::_global->channels[c]; }
    std::string status() const { return Qx::_global->log.getStatus(); }
    std::string newest() const { return Qx::_global->log.getNewest(0); }
    // Runs a command, answering its result and the status text it left.
    bool run(int command) { return page->dispatcher(PELORN_COMMAND(command)); }
    // A selection over the channels and rows of the shown pattern.
    void select(int firstChannel, int lastChannel, int firstRow = 0, int lastRow = 63)
    {
        // Both ends belong to the selection: the default rows 0 to 63 are the whole of a 64-row
        // pattern. Flags of 0 mean that no mouse selection is under way, which matters to the
        // right-click handling.
        Qx::PelornSelection& s = info().selection;
        s.active = 1;
        s.flags = 0;
        s.start = QxTest::cell(firstChannel, firstRow);
        s.end = QxTest::cell(lastChannel, lastRow);
        s.pattern = grid->pattern;
    }
    // Scripts the pop-up: the item titled `title` is chosen from the next menu (nothing when
    // empty), and the menu shown is kept.
    void choose(const std::string& title)
    {
        // The title is captured by value because the responder outlives this call. It stays in
        // place and answers later menus the same way until the next choose(). An empty title
        // returns early, since an untitled item would otherwise match it.
        Platform::Cocoa::setMenuResponder(
            [title](const Menu& m) { return title.empty() ? MenuPath{} : pathOf(m.items, title); });
    }
    // Needs at least one menu shown since the list was last cleared; back() on an empty list is
    // undefined.
    const Menu& lastMenu() const { return Platform::Cocoa::shownMenus().back(); }

    // Declared first, so it is made before the other members and destroyed after them. What it
    // keeps therefore spans the life of the frame, the editor and the page.
    QxTest::KeptControlMetrics keptMetrics;
    EditorView host{{0, 0, 1280, 800}};
    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    QxTest::WatchedEditor editor{nullptr};
    Qx::VSTMainFrame main;
    // Declared after the engine, the editor and the frame it uses. Members go in reverse order, so
    // the page would still be destroyed first if the destructor did not reset it.
    std::unique_ptr<PelornPatternEditorUI> page;
    // Does not own the grid; page->grids.vertical does. It is dangling once the page has been
    // reset.
    RecordingGrid* grid = nullptr;
};

// ---- commands ------------------------------------------------------------------------------

TEST_F(PageTest, TogglesAndModesReportTheirNewStateInTheStatusLine)
{
    // One command run twice in a row: `first` is the status text after the first run, `second` the
    // text after the next.
    struct Case
    {
        int command;
        const char* first;
        const char* second;
    };
    // The start values decide which text comes first. Following starts off, so the first run
    // enables it; dependencies start shown, so the first run hides them; the MIDI mode starts at 0
    // and leaves it.
    engine->preferences.followpattern = false;
    engine->preferences.showdependencies = true;
    engine->preferences.midiinmode = 0;
    const Case cases[] = {
        {Qx::CentraliseCursor, "Centralised cursor enabled.", "Centralised cursor disabled."},
        {Qx::FollowPattern, "Pattern Follow enabled.", "Pattern Follow disabled."},
        {Qx::MidiInMode, "MIDI Input mode selected.", "Alphanumeric pitch mode selected."},
        {Qx::ToggleZoom, "Switched to alternate zoom mode.", "Switched to alternate zoom mode."},
        {Qx::ShowDependencies, "Formula dependencies hidden.", "Formula dependencies shown."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_TRUE(run(c.command));
        EXPECT_EQ(status(), c.first);
        EXPECT_TRUE(run(c.command));
        EXPECT_EQ(status(), c.second);
    }
    // The MIDI mode has three states, so the two runs in the loop do not bring it back. This third
    // run closes the cycle at 0.
    EXPECT_TRUE(run(Qx::MidiInMode));
    EXPECT_EQ(status(), "Virtual Piano pitch mode selected.");
    EXPECT_EQ(engine->preferences.midiinmode, 0);

    // The checkpoint is made with the cursor inside a subrow, where some other commands, such as
    // opening the formula, refuse to work.
    info().cursor.subrow = 2;
    info().subrowMode = 1;
    EXPECT_TRUE(run(Qx::UndoCheckpoint));
    EXPECT_EQ(status(), "Added undo checkpoint.");
    // rfind with position 0 equals 0 only when the label starts with the text. What follows the
    // bracket is left unchecked.
    EXPECT_EQ(std::string(page->undoDialog->history.entry(0)->label).rfind("000: User Checkpoint (", 0), 0u);
}

TEST_F(PageTest, ErrorsGoToTheLogAndNumbersOutsideTheTableAreRefused)
{
    // The page holds the panel through a base pointer. The cast is asserted because the checks
    // below need the concrete panel.
    auto* formula = dynamic_cast<Qx::PelornFormulaUI*>(page->formulaPanel.get());
    ASSERT_NE(formula, nullptr);
    info().cursor.subrow = 1;
    EXPECT_TRUE(run(Qx::OpenFormula));
    EXPECT_EQ(newest(), "ERROR: Subrows do not support formulas.");
    EXPECT_FALSE(formula->isVisible());
    info().cursor.subrow = 0;
    EXPECT_TRUE(run(Qx::OpenFormula));
    EXPECT_TRUE(formula->isVisible());

    // Every channel of the song in use: no room for another.
    for (int c = 0; c < 64; ++c)
        engine->song.patterns[5].tracks[c].cells[0].pitch = 60;
    select(3, 3);
    EXPECT_TRUE(run(Qx::InsertChannel));
    EXPECT_EQ(newest(), "ERROR: No space for new channel. Clear an existing channel and retry.");

    // The list mixes negative, zero, very large and in-between numbers; 309 is refused although
    // 310 is a command. The recorder answers false to whatever reaches it, so a true here could
    // only come from the page.
    for (int n : {-1, 0, 1, 7, 31, 47, 63, 133, 200, 294, 306, 309, 316, 320, 328, 100000})
        EXPECT_FALSE(run(n)) << n;
}

// The page's own edits leave their undo steps: the applied options a snapshot numbered by the
// pattern, the channel moves a label for the next snapshot. The channel moves wait for the song
// lock: a block never reads a track while it moves or goes.
TEST_F(PageTest, PageEditsLeaveTheirUndoStepsAndMoveChannelsUnderTheSongLock)
{
    // The word `class` is needed: Qx::Undo also names a command, as in run(Qx::Undo), and the
    // plain name would find that instead of the type.
    class Qx::Undo& history = page->undoDialog->history;
    Qx::PelornPattern options;
    options.setLength(32);
    options.majorStep = 8;
    info().optionsPattern = &options;
    // Applying copies the length and the major step from the pattern that optionsPattern points to
    // into the shown one, here 64 rows down to 32. The snapshot it leaves is entry 0, the newest.
    EXPECT_TRUE(run(Qx::PatternOptionsApply));
    ASSERT_NE(history.entry(0), nullptr);
    EXPECT_STREQ(history.entry(0)->label, "000: Apply Pattern Options");
    Qx::PelornPattern& shown = engine->song.patterns[0];
    EXPECT_EQ(shown.length(), 32);
    EXPECT_EQ(shown.majorStep, 8);

    // Each channel gets its own pitch, 40 + c, so a shifted track can be told from its neighbours:
    // 42 marks the original channel 2 wherever it ends up.
    for (int c = 0; c < 8; ++c)
        shown.tracks[c].cells[5].pitch = int16_t(40 + c);
    // Two signals in opposite directions: `held` says that the other thread has the lock,
    // `release` tells it to let go. Without the first, the command could run before the lock is
    // taken.
    std::promise<void> held, release;
    std::thread holder([&] {
        engine->song.lock(kLockForever);
        held.set_value();
        release.get_future().wait();
        engine->song.unlock();
    });
    held.get_future().wait();
    select(2, 2, 0, 31);
    // The launch policy is given explicitly. A deferred task would not start until get(), and
    // wait_for would then report `deferred` instead of a timeout.
    auto moved = std::async(std::launch::async, [&] { return run(Qx::InsertChannel); });
    // The command must still be waiting after 200 ms. This is an EXPECT because returning here
    // would skip the release and the join, and destroying a joinable thread ends the program.
    EXPECT_EQ(moved.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the channels moved while another thread held the song";
    // The lock has to be let go before get(), which otherwise waits for a command that itself
    // waits for this lock.
    release.set_value();
    holder.join();
    EXPECT_TRUE(moved.get());
    EXPECT_EQ(history.pending, "Insert Channel");
    // The new channel went in at index 2, so the old channel 2 with its 42 is now track 3.
    EXPECT_EQ(shown.tracks[3].cells[5].pitch, 42);

    // Deletion is run with no new selection in between and has to undo the insertion exactly: all
    // eight tracks carry 40 + c again.
    EXPECT_TRUE(run(Qx::DeleteChannel));
    EXPECT_EQ(history.pending, "Delete Channel");
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(shown.tracks[c].cells[5].pitch, 40 + c) << c;
}

TEST_F(PageTest, MuteAndSoloWriteTheSongFlagsAndCopyTheGroupMastersIntoTheLiveRecords)
{
    // Both records start at 3. Muting clears the lowest bit, giving 2, and the second run sets it
    // again.
    for (int c = 0; c < 64; ++c) {
        songChannel(c).state = 3;
        liveChannel(c).state = 3;
    }
    songChannel(5).master = 4; // channel 5 plays in channel 4's group
    info().cursor.channel = 4;
    EXPECT_TRUE(run(Qx::Mute));
    EXPECT_EQ(songChannel(4).state, 2);
    EXPECT_EQ(liveChannel(4).state, 2);
    EXPECT_EQ(liveChannel(5).state, 2) << "the group master's flags";
    EXPECT_TRUE(run(Qx::Mute));
    EXPECT_EQ(songChannel(4).state, 3);

    // Song and live copies disagree: nothing changes, the live copies are still refreshed.
    songChannel(1).state = 2;
    liveChannel(1).state = 3;
    EXPECT_TRUE(run(Qx::MuteChannel2));
    EXPECT_EQ(songChannel(1).state, 2);
    EXPECT_EQ(liveChannel(1).state, 2);
    // The counterpart to the case above: with both records at 3 the same command does mute, so it
    // was the disagreement that held it back. MuteChannel2 counts channels from one and acts on
    // index 1.
    songChannel(1).state = 3;
    liveChannel(1).state = 3;
    run(Qx::MuteChannel2);
    EXPECT_EQ(songChannel(1).state, 2);

    info().cursor.channel = 7;
    EXPECT_TRUE(run(Qx::Solo));
    EXPECT_EQ(songChannel(7).solo, 1);
    EXPECT_EQ(liveChannel(7).solo, 1);
    EXPECT_EQ(songChannel(7).state, 3);
    EXPECT_EQ(songChannel(1).state, 2);
    EXPECT_EQ(songChannel(0).state, 2) << "every other channel is muted";
    // Leaving solo sets the sampled channels to 3, including channel 1, which was already muted
    // before solo began. The earlier mute is not brought back.
    EXPECT_TRUE(run(Qx::Solo));
    // A sample of the 64: the first channel, the one muted beforehand, the one that was solo and
    // the last.
    for (int c : {0, 1, 7, 63}) {
        EXPECT_EQ(songChannel(c).solo, 0);
        EXPECT_EQ(songChannel(c).state, 3) << c;
    }
}

TEST_F(PageTest, InstrumentStepsStopAtTheLastFilledInstrumentAndAtZero)
{
    // The editor counts instruments from one, with 0 for none, so filling slots 0 and 2 fills
    // instruments 1 and 3. Going up gives 0, 1, 3, 3; going down gives 3, 1, 0, 0.
    for (int n : {0, 2}) {
        Qx::PelornInstrument& i = engine->song.instruments[n];
        std::snprintf(i.name, sizeof i.name, "Filled %d", n);
        std::snprintf(i.label, sizeof i.label, "F%d", n);
    }
    editor.instrument = 0;
    EXPECT_TRUE(run(Qx::InstrumentUp));
    EXPECT_EQ(editor.instrument, 1);
    run(Qx::InstrumentUp);
    EXPECT_EQ(editor.instrument, 3) << "instrument 2 is empty";
    run(Qx::InstrumentUp);
    EXPECT_EQ(editor.instrument, 3) << "nothing filled above";
    run(Qx::InstrumentDown);
    EXPECT_EQ(editor.instrument, 1);
    run(Qx::InstrumentDown);
    EXPECT_EQ(editor.instrument, 0);
    run(Qx::InstrumentDown);
    EXPECT_EQ(editor.instrument, 0);
    // Instrument 2 is the empty slot 1. Setting it directly is refused, and the toolbar's list
    // keeps showing 0.
    EXPECT_FALSE(page->setCurrentInstrument(2));
    EXPECT_EQ(page->toolbar.instrumentList().getValue(), 0);
}

TEST_F(PageTest, PatternImagesCycleExceptInAnInstrumentCodeColumn)
{
    Qx::Imagery& images = page->patternImage.imagery;
    std::vector<int> modes;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(run(Qx::PatternImages));
        modes.push_back(images.mode);
    }
    // The mode starts at 0 and goes round through 1 and 2, so four runs end on 1 and the next one
    // reaches 2.
    EXPECT_EQ(modes, (std::vector<int>{1, 2, 0, 1}));
    run(Qx::PatternImages);
    EXPECT_EQ(images.mode, 2);
    EXPECT_EQ(info().showMask, 1) << "set before the piano roll";

    // The cursor on the instrument code: the key must reach the grid as typing.
    const Qx::CColumnSet& set = info().columns[0];
    int stop = 0;
    while (stop < set.stopCount && set.stopType(stop) != Qx::COLUMN_INSTRUMENT_CODE)
        ++stop;
    ASSERT_LT(stop, set.stopCount);
    info().cursor.column = uint8_t(stop);
    EXPECT_FALSE(run(Qx::PatternImages));
    EXPECT_EQ(images.mode, 2);

    // Show Pattern in mode 0 neither clears the images nor refreshes.
    info().cursor.column = 0;
    // This run leaves the image mode. The cleared flag and the dirty state are then reset by hand,
    // so that any work done by the second run would show in them.
    run(Qx::ShowPattern);
    images.channels[3]->cleared = 0;
    page->setDirty(false, -1);
    EXPECT_TRUE(run(Qx::ShowPattern));
    EXPECT_EQ(images.channels[3]->cleared, 0);
    // The qualified name calls View's own version directly, without going through an override.
    EXPECT_FALSE(page->Qx::View::isDirty());
}

TEST_F(PageTest, UndoAndRedoShowTheRestoredCellsAndPrepareTheSongAgain)
{
    Qx::PelornPattern& p = engine->song.patterns[0];
    p.tracks[0].cells[0].pitch = 40;
    // Each snapshot is taken after its edit, so "first" holds pitch 40 and "second" holds 50.
    // Position counts back from the newest: 0 is "second" and 1 is "first".
    info().addUndo(&p, "first");
    p.tracks[0].cells[0].pitch = 50;
    info().addUndo(&p, "second");
    ASSERT_EQ(page->undoDialog->history.position, 0);

    Qx::PelornSubrow* shown = nullptr;
    auto cellShown = [&] { return grid->pattern->tracks[0].cells[0].pitch; };
    // The marks left by setup and by adding the steps are wiped, so a bit found after Undo comes
    // from Undo itself.
    std::memset(grid->dirty, 0, sizeof grid->dirty);
    EXPECT_TRUE(run(Qx::Undo));
    EXPECT_EQ(page->undoDialog->history.position, 1);
    EXPECT_EQ(cellShown(), 40);
    EXPECT_NE(grid->dirtyBits(0, 0), 0u) << "the restored cell is drawn again";
    EXPECT_TRUE(run(Qx::Redo));
    EXPECT_EQ(cellShown(), 50);
    // At position 0 there is nothing to redo. The command still counts as handled, and the
    // position does not drop below 0.
    EXPECT_TRUE(run(Qx::Redo)) << "nothing newer: harmless";
    EXPECT_EQ(page->undoDialog->history.position, 0);
    (void)shown;
}

TEST_F(PageTest, PatternStepsAndOrderStepsStayInsideTheSong)
{
    // A corrupt order list names pattern 300: it is never shown.
    Qx::PelornOrder& order = engine->song.order;
    // After reset() two entries are filled, 2 and 5. Entry 2 names a pattern that does not exist,
    // entry 5 names pattern 2.
    order.reset();
    order.entries[2].layer[0] = 300;
    order.entries[5].layer[0] = 2;
    editor.order = 0;
    // Command 58 goes to the next filled order entry, passing over entry 1. It moves to entry 2
    // although its pattern cannot be shown, so the order changes and pattern 0 stays.
    EXPECT_TRUE(run(58));
    EXPECT_EQ(editor.order, 2);
    EXPECT_EQ(page->getCurrentPattern(), 0);
    run(58);
    EXPECT_EQ(editor.order, 5);
    EXPECT_EQ(page->getCurrentPattern(), 2);
    EXPECT_EQ(page->getCurrentOrder(), 5);
    // Command 59 steps back from entry 5 to entry 2, over the unfilled 3 and 4.
    run(59);
    EXPECT_EQ(editor.order, 2);
    EXPECT_EQ(page->getCurrentPattern(), 2) << "stepping back leaves the pattern";

    // Commands 56 and 57 step through the patterns themselves. From 2 the first goes to 3; three
    // of the four steps back then reach 0, and the fourth has to stay there, as does the one after
    // it.
    run(56);
    EXPECT_EQ(page->getCurrentPattern(), 3);
    run(57);
    run(57);
    run(57);
    run(57);
    EXPECT_EQ(page->getCurrentPattern(), 0);
    run(57);
    EXPECT_EQ(page->getCurrentPattern(), 0);
}

// ---- state ---------------------------------------------------------------------------------

TEST_F(PageTest, ShowingAPatternUpdatesTheOrderAndLeavesTheShownOneAlone)
{
    Qx::Imagery& images = page->patternImage.imagery;
    // The cleared flag serves as a probe. Showing a different pattern sets it to 1, so a 0 that
    // survives proves that the call did nothing.
    images.channels[2]->cleared = 0;
    page->setCurrentPattern(0, false);
    EXPECT_EQ(images.channels[2]->cleared, 0) << "the shown pattern: nothing happens";
    for (int p : {-1, 200, 4000}) {
        page->setCurrentPattern(p, false);
        EXPECT_EQ(page->getCurrentPattern(), 0) << p;
    }
    EXPECT_EQ(images.channels[2]->cleared, 0);

    engine->song.order.reset();
    engine->song.order.entries[3].layer[0] = 1;
    struct Case
    {
        int editorOrder;
        int pattern;
        int expected;
    };
    // The order is kept only when its entry names the shown pattern. Entry 3 names pattern 1, so
    // editor order 3 with pattern 1 stays 3, with pattern 2 it becomes -1, and an unset order
    // remains -1.
    const Case cases[] = {{-1, 1, -1}, {3, 1, 3}, {3, 2, -1}};
    for (const Case& c : cases) {
        editor.order = c.editorOrder;
        page->setCurrentPattern(c.pattern, true);
        EXPECT_EQ(page->getCurrentOrder(), c.expected) << c.editorOrder << " " << c.pattern;
    }
    EXPECT_EQ(images.channels[2]->cleared, 1);
}

TEST_F(PageTest, LayoutGivesTheConcertBarAThirdAndASmallPageOneRow)
{
    main.setSize(Rect{0, 0, 1000, 600});
    Qx::_global->concert = true;
    page->infoBar->setVisible(true);
    page->updateSize(true);
    // A third of 1000 is 333 in whole pixels, which leaves 667 for the grid.
    EXPECT_EQ(grid->getSize().right, 667);
    EXPECT_EQ(page->infoBar->getSize().left, 1000) << "no width until it places itself";
    Qx::_global->concert = false;

    // An editor without a main frame, so a page keeps the small size it was given instead of the
    // frame's. The pages made on it are declared later and therefore destroyed before it.
    Qx::PelornEditor alone(nullptr);
    alone.engine = engine.get();
    auto small = std::make_unique<PelornPatternEditorUI>(Rect{0, 0, 1, 1}, 0, &alone);
    small->updateSize(true);
    const int rowH = small->grids.editInfo.rowHeight;
    // A frame of one pixel is raised to the least useful height: one row of the grid and a margin
    // above and below it.
    EXPECT_EQ(small->getSize().height(), rowH + 2 * Qx::Control::font.margin);
    // An empty frame is laid out and painted without harm.
    auto none = std::make_unique<PelornPatternEditorUI>(Rect{0, 0, 0, 0}, 0, &alone);
    none->updateSize(true);
    Qx::VSTDrawContext tiny;
    tiny.create(1, 1, Qx::COLOUR_BLACK);
    none->draw(&tiny);
    none->setFocus(42);
    EXPECT_EQ(none->getFocus(), 42);
    editor.page = page.get();
}

TEST_F(PageTest, ImageResolutionStretchesTheRecordedLevelCurves)
{
    Qx::Imagery& images = page->patternImage.imagery;
    const int rowH = info().rowHeight;
    ASSERT_EQ(images.resolution, rowH);
    // The store is made to look as if it had been recorded at half the present row height, so the
    // next updateSize has to stretch it by two.
    images.resolution = rowH / 2;
    Qx::Imagery::ChannelImage& c = *images.channels[9];
    c.cleared = 0;
    // Rows beyond lastRow are stretched as well: the check below reads row 63 although only row 3
    // is named here.
    c.lastRow = 3;
    const int from = images.resolution;
    // Sample t of row r holds 10t + r, so a value tells where it came from. One sample more than
    // 64 full rows is written, to close the end of the last row.
    for (int i = 0; i < 64 * from + 1; ++i)
        c.level[i] = float(i % from) * 10.0f + float(i / from);
    page->updateSize(false);
    EXPECT_EQ(images.resolution, rowH);
    for (int row : {0, 5, 63})
        for (int t = 0; t < from; ++t) {
            // An old sample lands on every second new one. For row 5 and t = 1 the value 15 sits
            // at 5 * rowH + 2, and the entry after it lies halfway to the next sample, at 20.
            EXPECT_FLOAT_EQ(c.level[row * rowH + 2 * t], float(t) * 10.0f + float(row)) << row << " " << t;
            // The last sample of a row is left out: its next neighbour belongs to the following
            // row, where the ramp starts again, so the value between them does not follow this
            // formula.
            if (t + 1 < from) {
                EXPECT_FLOAT_EQ(c.level[row * rowH + 2 * t + 1], float(t) * 10.0f + 5.0f + float(row));
            }
        }
    EXPECT_EQ(images.channels[10]->level[5], 0.0f) << "cleared images are left as they are";
}

TEST_F(PageTest, SavedViewStateComesBackOnceAndFocusCodesOpenTheirPanel)
{
    // Restoring with nothing saved has to be harmless; the null pointer is the sign that nothing
    // is kept.
    page->restoreUIState();
    EXPECT_EQ(page->savedState, nullptr);
    info().cursor = QxTest::cell(5, 20);
    page->saveUIState();
    info().cursor = QxTest::cell(1, 1);
    page->restoreUIState();
    EXPECT_EQ(info().cursor.channel, 5);
    EXPECT_EQ(info().cursor.row, 20);
    info().cursor = QxTest::cell(2, 2);
    page->restoreUIState();
    EXPECT_EQ(info().cursor.channel, 2) << "a second restore does nothing";

    // Two codes that open neither the undo dialog nor the mixer. They are still kept as the focus,
    // and the page is marked for repainting.
    for (char code : {3, 7}) {
        page->setDirty(false, -1);
        page->setFocus(code);
        EXPECT_EQ(page->getFocus(), code);
        EXPECT_TRUE(page->Qx::View::isDirty());
        EXPECT_FALSE(page->undoDialog->isVisible());
        EXPECT_FALSE(page->mixer.isVisible());
    }
    // Code 2 is the undo dialog and 8 the mixer with all its strips. Opening one closes the other,
    // and 0 closes what is open.
    page->setFocus(2);
    EXPECT_TRUE(page->undoDialog->isVisible());
    page->setFocus(8);
    EXPECT_FALSE(page->undoDialog->isVisible());
    EXPECT_TRUE(page->mixer.isVisible());
    EXPECT_TRUE(page->mixer.showsAll());
    page->setFocus(0);
    EXPECT_FALSE(page->mixer.isVisible());

    // 12 is above the highest octave, so 9 is kept. The editor and the toolbar's list have to
    // agree on the corrected value, not on the one asked for.
    page->setCurrentOctave(12);
    EXPECT_EQ(editor.octave, 9);
    EXPECT_EQ(page->toolbar.octaveList().getValue(), 9) << "the menu shows the octave kept";
}

// ---- input routing ---------------------------------------------------------------------------

TEST_F(PageTest, KeysMappedInThePageNeverReachTheGridOthersDo)
{
    auto* infoBar = page->infoBar.get();
    Qx::PelornKeyCode mapped = keyOf("Cmd-l"); // the log of the information bar
    const int mode = infoBar->mode;
    page->keyboard(mapped);
    EXPECT_NE(infoBar->mode, mode);
    EXPECT_TRUE(grid->keys.empty());

    // A key the page has no use for. It raises the recorder's count to 1, from which the counts
    // below go on.
    Qx::PelornKeyCode plain = keyOf("q");
    page->keyboard(plain);
    ASSERT_EQ(grid->keys.size(), 1u);

    // Shift+letter in an effect column: resolved as the letter.
    const int stop = effectStop();
    ASSERT_LT(stop, info().columns[0].stopCount);
    info().cursor.column = uint8_t(stop);
    Qx::PelornKeyCode upper = keyOf("Shift-a");
    // The character is what Shift makes it, while the key is still "a" with a modifier. The page
    // has to drop the modifier before passing the key on.
    upper.typed = 'A';
    page->keyboard(upper);
    ASSERT_EQ(grid->keys.size(), 2u);
    EXPECT_EQ(grid->keys.back().modifier & Qx::PelornKeyCode::Shift, 0);

    // On an effect letter the global volume commands are typed; elsewhere "=" is the page's
    // key for the formula panel.
    for (const char* text : {"=", "~"}) {
        Qx::PelornKeyCode command = keyOf(text);
        command.typed = uint8_t(text[0]);
        page->keyboard(command);
    }
    // Two keys before the loop and two in it, so the symbols sit at indexes 2 and 3.
    ASSERT_EQ(grid->keys.size(), 4u);
    EXPECT_EQ(grid->keys[2].typed, '=');
    EXPECT_EQ(grid->keys[3].typed, '~');
    info().cursor.column = 0;
    Qx::PelornKeyCode formula = keyOf("=");
    formula.typed = '=';
    page->keyboard(formula);
    // The count stays at 4: in column 0 the page takes the same key for itself, which shows that
    // the column decides and not the key.
    EXPECT_EQ(grid->keys.size(), 4u);

    // With the listing modal only the listing sees keys, and the page stays clean.
    page->listing->setVisible(true);
    page->setDirty(false, -1);
    page->keyboard(plain);
    EXPECT_EQ(grid->keys.size(), 4u);
    EXPECT_FALSE(page->Qx::View::isDirty());
}

// A code panel that keeps which kinds of event reached it ('k', 'm', 'w') and takes none.
class PanelDouble : public Qx::IPageCodePanel
{
public:
    // Built without an owner and with a fixed panel kind. Being a real code panel is what lets it
    // replace the page's panels.
    PanelDouble() : IPageCodePanel(nullptr, Qx::PELORN_CLASS_PANEL) {}
    void open(Qx::PelornPatternUI&, bool) override { visible = true; }
    void close() override { visible = false; }
    Qx::Value keyboard(Qx::PelornKeyCode&) override { return took('k'); }
    Qx::Value mouse(Point, int) override { return took('m'); }
    using IPageCodePanel::wheel;
    Qx::Value wheel(Point, float) override { return took('w'); }
    std::string got;

private:
    // Notes the event and answers 0, meaning not taken. If the page went on to something behind
    // the panel after such an answer, it would show there.
    Qx::Value took(char kind)
    {
        got += kind;
        return Qx::Value::integer(0);
    }
};

TEST_F(PageTest, KeysMouseAndWheelReachTheSameFrontPanelWhateverPanelsAreOpen)
{
    // Front first; the undo and options dialogs are the page's own, seen by what else is reached.
    enum Layer
    {
        Listing,
        Undo,
        Options,
        Formula,
        Macro,
        Event,
        kLayers
    };
    const char* names[kLayers] = {"listing", "undo", "options", "formula", "macro", "event"};
    // The entries for Undo and Options stay null, which is why later loops check the pointer
    // before using it.
    PanelDouble* panels[kLayers] = {};
    for (Layer l : {Listing, Formula, Macro, Event})
        panels[l] = new PanelDouble;
    // The page owns the doubles from here on and deletes them; the array keeps plain pointers for
    // looking inside.
    page->listing.reset(panels[Listing]);
    page->formulaPanel.reset(panels[Formula]);
    page->macroPanel.reset(panels[Macro]);
    page->eventPanel.reset(panels[Event]);
    const Point inGrid{640, 400};
    // Each of the 64 combinations is tried, with bit l meaning that layer l is open. The value 10
    // has bits 1 and 3 set: undo and formula are open, and undo is in front.
    for (int open = 0; open < (1 << kLayers); ++open) {
        std::string shown;
        for (int l = 0; l < kLayers; ++l)
            if (open & (1 << l)) shown += std::string(names[l]) + " ";
        SCOPED_TRACE(shown);
        for (PanelDouble* p : panels)
            if (p) p->got.clear();
        // Records are emptied in every round, so the counts below belong to this combination
        // alone.
        grid->keys.clear();
        grid->mice.clear();
        grid->wheels = 0;
        for (int l = 0; l < kLayers; ++l) {
            const bool on = open & (1 << l);
            if (panels[l])
                panels[l]->setVisible(on);
            else if (l == Undo)
                page->undoDialog->setVisible(on);
            else
                page->patternOptions->setVisible(on);
        }
        Qx::PelornKeyCode key = keyOf("q");
        // One key, two mouse events and one wheel step, in this order, so the front panel's record
        // reads "kmmw" and the others stay empty.
        page->keyboard(key);
        page->mouse(inGrid, 1 | 0x100);
        page->mouse(inGrid, 1 | 0x200);
        page->wheel(inGrid, 1.0f, 0.0f);

        // Counting down, the last assignment wins, which leaves the lowest open layer. With
        // nothing open it stays at kLayers and the grid is expected to get the events.
        int front = kLayers;
        for (int l = kLayers - 1; l >= 0; --l)
            if (open & (1 << l)) front = l;
        for (int l = 0; l < kLayers; ++l) {
            if (panels[l]) {
                EXPECT_EQ(panels[l]->got, l == front ? "kmmw" : "") << names[l];
            }
        }
        // A code panel passes the wheel steps it leaves on to the grid.
        const bool codePanel = front == Formula || front == Macro || front == Event;
        EXPECT_EQ(grid->keys.size(), front == kLayers ? 1u : 0u);
        EXPECT_EQ(grid->mice.size(), front == kLayers ? 2u : 0u);
        EXPECT_EQ(grid->wheels, front == kLayers || codePanel ? 1 : 0);
    }
    page->undoDialog->setVisible(false);
    page->patternOptions->setVisible(false);
}

TEST_F(PageTest, TheMenuKeyOpensTheContextMenuAtTheCursor)
{
    // The menu is dismissed, so only its being shown and its size are checked and no command runs.
    choose("");
    Qx::PelornKeyCode menuKey = virtualKey(59);
    page->keyboard(menuKey);
    ASSERT_EQ(Platform::Cocoa::shownMenus().size(), 1u);
    EXPECT_EQ(lastMenu().items.size(), 16u);
    EXPECT_TRUE(grid->keys.empty());
}

TEST_F(PageTest, F1OnAnEffectOpensTheEffectListThatTheInformationBarOffers)
{
    page->infoBar->setVisible(true);
    const int stop = effectStop();
    ASSERT_LT(stop, info().columns[0].stopCount);
    // The cursor has to be in an effect column, with the information bar visible, for F1 to open
    // the list.
    info().cursor = QxTest::cell(0, 4, 0, stop);
    // The item's title goes on after a tab, so the short "Hxy" is enough to find it. Choosing it
    // writes the letter into the cell under the cursor, channel 0 and row 4.
    choose("Hxy");
    Qx::PelornKeyCode f1 = virtualKey(40);
    page->keyboard(f1);
    ASSERT_EQ(Platform::Cocoa::shownMenus().size(), 1u);
    EXPECT_EQ(titles(lastMenu().items).front(), ".00\t(no effect)");
    EXPECT_EQ(grid->pattern->tracks[0].cells[4].PelornSubrowData::type, 'H');
    EXPECT_TRUE(grid->keys.empty());

    // Elsewhere, with a modifier, or while the bar shows the log, F1 is the grid's key as before.
    info().cursor.column = 0;
    page->keyboard(f1);
    info().cursor.column = uint8_t(stop);
    Qx::PelornKeyCode shifted = virtualKey(40);
    shifted.modifier = Qx::PelornKeyCode::Shift;
    page->keyboard(shifted);
    page->infoBar->toggleLog();
    page->keyboard(f1);
    EXPECT_EQ(Platform::Cocoa::shownMenus().size(), 1u);
    // Three keys reached the grid and the number of menus stayed at 1, so none of the variations
    // opened a second list.
    EXPECT_EQ(grid->keys.size(), 3u);
}

// A menu opened by key comes up at what it is about, wherever the pointer is; one opened by a
// click comes up at the pointer (no anchor).
TEST_F(PageTest, MenusOpenedByKeyComeUpAtTheirPlaceAndByAClickAtThePointer)
{
    page->infoBar->setVisible(true);
    Qx::VSTDrawContext picture(nullptr, 1280, 800, Qx::COLOUR_BLACK);
    const int stop = effectStop();
    ASSERT_LT(stop, info().columns[0].stopCount);
    info().cursor = QxTest::cell(0, 4, 0, stop);
    // The page is painted once before the places of the bar and the toolbar's menu are read.
    page->setDirty(true, -1);
    page->draw(&picture);
    const Rect bar = page->infoBar->getSize();
    const Rect octave = page->toolbar.octaveMenu->getSize();
    Point off;
    grid->getPatternOffset(off, 3, true);
    // `at` is half open: the menu's corner may lie on the left and top edges but not on the right
    // and bottom ones. A rectangle of one pixel, as for the octave menu, therefore names an exact
    // point.
    struct Case
    {
        const char* name;
        std::function<void()> open;
        Rect at;     // where the menu's corner goes; empty: at the pointer
        int itemTop; // the top of the item the menu opens below
    };
    const Case cases[] = {
        {"F1 on an effect",
         [&] {
             Qx::PelornKeyCode f1 = virtualKey(40);
             page->keyboard(f1);
         },
         bar, bar.top},
        {"the base octave menu", [&] { run(Qx::BaseOctaveMenu); },
         Rect{octave.left, octave.bottom, octave.left + 1, octave.bottom + 1}, octave.top},
        {"the menu key",
         [&] {
             Qx::PelornKeyCode menuKey = virtualKey(59);
             page->keyboard(menuKey);
         },
         Rect{off.x, off.y + 4 * info().rowHeight, off.x + info().channelWidth(0),
              off.y + 6 * info().rowHeight + 1},
         off.y + 4 * info().rowHeight},
        {"a right click on the row numbers",
         [&] {
             page->mouse(Point{off.x - 2, off.y + 20}, 4 | 0x100);
         },
         Rect{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in each round: the menu is dismissed and the list emptied, so exactly one menu can
        // be there after opening.
        choose("");
        Platform::Cocoa::clearShownMenus();
        c.open();
        ASSERT_EQ(Platform::Cocoa::shownMenus().size(), 1u);
        const Menu& m = lastMenu();
        // An empty rectangle marks the case opened by a click. It has no anchor, so the checks of
        // the place do not apply.
        if (c.at.width() == 0) {
            EXPECT_FALSE(m.anchored);
            continue;
        }
        ASSERT_TRUE(m.anchored);
        EXPECT_GE(m.x, c.at.left);
        EXPECT_LT(m.x, c.at.right);
        EXPECT_GE(m.y, c.at.top);
        EXPECT_LT(m.y, c.at.bottom);
        // The item it opens below, above which it opens without room below.
        EXPECT_GT(m.itemHeight, 0);
        // Taking the item's height from the anchor gives the item's top. It may lie one pixel
        // above the expected line and up to one row below it.
        EXPECT_GE(m.y - m.itemHeight, c.itemTop - 1);
        EXPECT_LE(m.y - m.itemHeight, c.itemTop + info().rowHeight);
    }
}

TEST_F(PageTest, StatusBarButtonsRowNumbersAndTheMixerTakeTheMouse)
{
    const int bottom = page->getSize().bottom;
    const int y = bottom - 3;
    // Two square buttons as high as the status bar (23 pixels at the default metrics).
    const int s = Qx::Control::font.size + 3 * Qx::Control::font.margin - 1;
    auto* bar = page->infoBar.get();
    page->mouse(Point{s, y}, 0x100 | 1);
    EXPECT_TRUE(bar->isVisible());
    page->mouse(Point{s + 1, y}, 0x100 | 1);
    EXPECT_EQ(page->patternImage.imagery.mode, 1) << "command 310";
    page->mouse(Point{2 * s, y}, 0x100 | 1);
    EXPECT_EQ(page->patternImage.imagery.mode, 2);
    page->mouse(Point{2 * s + 1, y}, 0x100 | 1);
    EXPECT_EQ(page->patternImage.imagery.mode, 2) << "further right nothing";
    // None of the four clicks went on to the grid, not even the one beside the buttons.
    EXPECT_TRUE(grid->mice.empty());

    Point off;
    grid->getPatternOffset(off, 3, true);
    choose("");
    // The selection decides which menu a right click on the row numbers opens. It takes all 64
    // channels to get the row menu; channels 0 to 62 fall one short and give the context menu.
    select(0, 63);
    page->mouse(Point{off.x - 2, off.y + 20}, 4 | 0x100);
    ASSERT_EQ(Platform::Cocoa::shownMenus().size(), 1u);
    EXPECT_EQ(titles(lastMenu().items).front(), "Insert rows in song") << "the row menu";
    select(0, 62);
    page->mouse(Point{off.x - 2, off.y + 20}, 4 | 0x100);
    ASSERT_EQ(Platform::Cocoa::shownMenus().size(), 2u);
    EXPECT_EQ(lastMenu().items.size(), 16u) << "the context menu";

    // A right click that ends a mouse selection opens nothing.
    info().selection.active = 0;
    // Flags of 1 stand for a mouse selection still under way.
    info().selection.flags = 1;
    // The hook ends the selection during the grid's own handling. The page has to notice the
    // selection before it passes the event on, since afterwards nothing shows that there was one.
    grid->onMouse = [&](Point, int) { info().selection.flags = 0; };
    page->mouse(Point{off.x + 30, off.y + 20}, 4 | 0x200);
    EXPECT_EQ(Platform::Cocoa::shownMenus().size(), 2u);
    grid->onMouse = nullptr;

    // One wheel step over the mixer moves the control under the pointer two steps.
    page->mixer.show(true);
    // The strips need their places before the pointer can be put over one of them.
    page->mixer.updateSize();
    Qx::ChannelUI& strip = *page->mixer.strip(info().cursor.channel);
    const Qx::Control& volume = *strip.getControls().get(Qx::ChannelUI::VolumeId);
    const int before = volume.getValue();
    const Rect& at = strip.getSize();
    const Rect& v = volume.getSize();
    // A control's rectangle is relative to its strip, so the strip's corner is added to reach page
    // coordinates. The point is the middle of the volume control.
    page->wheel(Point{at.left + (v.left + v.right) / 2, at.top + (v.top + v.bottom) / 2}, 1.0f, 0.0f);
    EXPECT_EQ(volume.getValue(), before + 2);
}

// ---- menus -----------------------------------------------------------------------------------

TEST_F(PageTest, MenusAreBuiltFromTheLiveCommandTree)
{
    choose("");
    page->showMenu(Point{50, 60});
    const auto& items = lastMenu().items;
    // The shortcut after the tab is part of the compared text, so changing a key binding of these
    // commands makes this list fail too.
    EXPECT_EQ(titles(items),
              (std::vector<std::string>{"Context Help\tCtrl-h", "-", "Cut\tCtrl-x", "Copy\tCtrl-c", "Paste",
                                        "Clear", "-", "Note(s)", "Instrument", "Pattern", "Channel/Track",
                                        "-", "File", "Undo", "Options", "Playback"}));
    const auto& pattern = items[9].submenu;
    EXPECT_EQ(titles(pattern), (std::vector<std::string>{"Insert rows in song", "Delete rows from song", "-",
                                                         "Pattern Settings\tF2", "-", "-"}));
    page->showRowMenu(Point{1, 1});
    EXPECT_EQ(titles(lastMenu().items), titles(pattern));
}

TEST_F(PageTest, AMenuChoiceGoesToTheEditorFirstThenThePageThenTheGrid)
{
    // The editor records commands as well, so what setup may have left there is dropped first.
    editor.commands.clear();
    choose("Play &Pattern");
    page->showMenu(Point{50, 60});
    EXPECT_EQ(editor.commands, (std::vector<PELORN_COMMAND>{Qx::PlayPattern}));
    // The editor took the command, so it must not go further. The two choices that follow are ones
    // the editor leaves alone.
    EXPECT_TRUE(grid->commands.empty()) << "the page's own handling never runs";

    choose("Context &Help");
    page->showMenu(Point{50, 60});
    EXPECT_EQ(grid->commands, (std::vector<int>{Qx::HelpContext})) << "through the page to the grid";

    choose("Cu&t");
    page->showMenu(Point{50, 60});
    EXPECT_EQ(grid->commands.back(), Qx::Cut);

    // "Channel Settings" from the channel menu runs twice: all strips.
    choose("Channel Settings");
    page->showChannelMenu(Point{3, 3});
    EXPECT_TRUE(page->mixer.isVisible());
    EXPECT_TRUE(page->mixer.showsAll());
}

TEST_F(PageTest, AFlowEffectPutIntoASubrowIsTakenBackWithAWarning)
{
    struct Case
    {
        char type;
        const char* parameter;
        const char* warning;
    };
    // The warning follows from the letter and, for S, from the first character of the parameter:
    // "B3" is what makes it SBx.
    const Case cases[] = {
        {'S', "B3", "WARNING: Effect SBx cannot be used in subrow."},
        {'B', "04", "WARNING: Effect Bxx cannot be used in subrow."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        info().subrowMode = 1;
        // The cursor stands in subrow 2 of channel 2, row 4. This is the place the page has to
        // remember, since the hook moves the cursor.
        info().cursor = QxTest::cell(2, 4, 2);
        Qx::PelornRow& row = grid->pattern->tracks[2].cells[4];
        row.getSubrow(1).pitch = 50; // content in another subrow
        row.getSubrow(2).pitch = 62;
        // getSubrow makes the subrow when there is none, while findSubrow only looks. That is why
        // the checks below use findSubrow.
        row.getSubrow(3); // an empty one
        // Plays a command that puts the effect into the subrow and then moves the cursor
        // elsewhere, so both the cell and the cursor have to be put back.
        grid->onCommand = [&](PELORN_COMMAND, Qx::PelornSubrow& s) {
            s.type = c.type;
            // The parameter is exactly two characters without a terminator, so two bytes are
            // copied and not the whole string.
            std::memcpy(s.parameter, c.parameter, 2);
            info().cursor = QxTest::cell(0, 0);
            return true;
        };
        choose("Cu&t");
        page->showMenu(Point{10, 10});
        EXPECT_EQ(newest(), c.warning);
        ASSERT_NE(row.findSubrow(2), nullptr);
        EXPECT_EQ(row.findSubrow(2)->type, '.') << "restored";
        EXPECT_EQ(row.findSubrow(2)->pitch, 62);
        EXPECT_EQ(row.findSubrow(3), nullptr) << "empty subrows go";
        EXPECT_EQ(info().cursor.channel, 2);
        EXPECT_EQ(info().cursor.row, 4);
        EXPECT_EQ(info().cursor.subrow, 2);
        // The same row serves the next case, so the subrows left here are removed.
        row.clear();
    }

    // A command that shortens the pattern below the row skips every after-step.
    info().cursor = QxTest::cell(1, 40, 1);
    Qx::PelornRow& row = grid->pattern->tracks[1].cells[40];
    row.getSubrow(2).pitch = 61;
    grid->onCommand = [&](PELORN_COMMAND, Qx::PelornSubrow& s) {
        s.type = 'B';
        // The cursor's row 40 lies beyond the new length of 32. The letter B would bring a warning
        // in a subrow that still exists, so an unchanged log shows that nothing was done
        // afterwards.
        grid->pattern->setLength(32);
        return true;
    };
    const std::string before = newest();
    choose("Cu&t");
    page->showMenu(Point{10, 10});
    EXPECT_EQ(newest(), before);
    // The hook is taken out again so that no later command runs it.
    grid->onCommand = nullptr;
}

// ---- undo dialog -----------------------------------------------------------------------------

TEST_F(PageTest, UndoDialogKeysMoveTheSelectionWithinTheList)
{
    Qx::PelornUndoUI& dialog = *page->undoDialog;
    Qx::PelornPattern& p = engine->song.patterns[0];
    for (int i = 0; i < 2; ++i)
        info().addUndo(&p, "step");
    const int n = dialog.entries();
    // The list has one entry more than the steps added here, so the last index is 2.
    ASSERT_EQ(n, 3);
    struct Case
    {
        // The selection before the key, the key, the selection after it, and the value keyboard()
        // answers, which is 1 for Enter alone.
        int from;
        int key;
        int expected;
        int result;
    };
    const Case cases[] = {
        {1, Qx::Keys::Up, 0, 0},    {0, Qx::Keys::Up, 0, 0},       {1, Qx::Keys::Down, 2, 0},
        {2, Qx::Keys::Down, 2, 0},  {1, Qx::Keys::PageDown, 2, 0}, {2, Qx::Keys::PageUp, 0, 0},
        {1, Qx::Keys::End, 2, 0},   {2, Qx::Keys::Home, 0, 0},     {1, Qx::Keys::Escape, 1, 0},
        {1, Qx::Keys::Enter, 1, 1}, {1, Qx::Keys::Tab, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " key " + std::to_string(c.key));
        // Opened again in every round, because Escape and Enter close the dialog.
        dialog.setVisible(true);
        dialog.selected = c.from;
        Qx::PelornKeyCode key = virtualKey(c.key);
        EXPECT_EQ(dialog.keyboard(key).payload, uint64_t(c.result));
        EXPECT_EQ(dialog.selected, c.expected);
        EXPECT_EQ(dialog.isVisible(), c.key != Qx::Keys::Escape && c.key != Qx::Keys::Enter);
    }

    // A full history lists 100 entries; Page Down jumps to the last once past n - 11.
    for (int i = 0; i < 120; ++i)
        info().addUndo(&p, "more");
    EXPECT_EQ(dialog.entries(), 100);
    // The new place is what counts: 80 + 10 is 90, past 100 - 11 = 89, so the selection goes to
    // the last entry, 99. From 70 it reaches 80 and stays there.
    dialog.selected = 80;
    Qx::PelornKeyCode pageDown = virtualKey(Qx::Keys::PageDown);
    dialog.keyboard(pageDown);
    EXPECT_EQ(dialog.selected, 99);
    dialog.selected = 70;
    dialog.keyboard(pageDown);
    EXPECT_EQ(dialog.selected, 80);
}

TEST_F(PageTest, UndoDialogRestoresUnderTheSongLockOrNotAtAll)
{
    Qx::PelornPattern& p = engine->song.patterns[0];
    p.tracks[0].cells[1].pitch = 30;
    info().addUndo(&p, "thirty");
    p.tracks[0].cells[1].pitch = 31;
    info().addUndo(&p, "thirty-one");
    Qx::PelornKeyCode enter = virtualKey(Qx::Keys::Enter);

    // Enter on the current entry copies nothing.
    page->setFocus(2);
    // Written straight into the cell without a snapshot. If Enter restored the current entry, this
    // value would fall back to 31.
    p.tracks[0].cells[1].pitch = 77; // an edit not yet in the history
    page->keyboard(enter);
    EXPECT_FALSE(page->undoDialog->isVisible());
    EXPECT_EQ(p.tracks[0].cells[1].pitch, 77);

    // Another thread holds the song: the restore is given up.
    page->setFocus(0);
    page->setFocus(2);
    // Entry 1 is the older snapshot, with pitch 30. Choosing it would change the cell, so an
    // unchanged cell shows that the restore was given up.
    page->undoDialog->selected = 1;
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        engine->song.lock(kLockForever);
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        engine->song.unlock();
    });
    // Waits until the other thread really has the lock; otherwise Enter could restore before it is
    // taken.
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The lock is let go only after this call returns, so a restore that waited for it without
    // limit would hang here. Giving up leaves both the cell and the history's position as they
    // were.
    page->keyboard(enter);
    release = true;
    holder.join();
    EXPECT_EQ(p.tracks[0].cells[1].pitch, 77);
    EXPECT_EQ(page->undoDialog->history.position, 0);

    page->setFocus(0);
    page->setFocus(2);
    page->undoDialog->selected = 1;
    // The same choice with the lock free now does restore, so it was the lock and nothing else
    // that stopped it before.
    page->keyboard(enter);
    EXPECT_EQ(p.tracks[0].cells[1].pitch, 30);
    EXPECT_EQ(page->undoDialog->history.position, 1);
}

TEST_F(PageTest, UndoDialogDrawsEntriesThatCanBeRedoneInGrey)
{
    Qx::PelornPattern& p = engine->song.patterns[0];
    for (const char* label : {"one", "two", "three"})
        info().addUndo(&p, label);
    Qx::PelornUndoUI& dialog = *page->undoDialog;
    // Entries are listed newest first: "three", "two", "one". Going back two steps makes "one" the
    // current entry, with the two above it open to redo.
    dialog.history.undo(2);
    dialog.open(Rect{0, 0, 400, 300});
    // Selects a line other than the ones checked, so that its fill does not cover their labels.
    dialog.selected = 3;
    auto picture = QxTest::drawToPng(400, 300, 0x000000FF, [&](Qx::VSTDrawContext& c) { dialog.draw(&c); });
    const Qx::Control::Metrics& m = dialog.getMetrics();
    const int top = Qx::PelornUI::titleHeight() + m.margin;
    // The label column of entry i.
    auto label = [&](int i) {
        return Rect{2 * m.margin + 4 * m.width, top + i * m.size, 400 - m.margin, top + (i + 1) * m.size};
    };
    // Counts exact matches alone, so the blended edge pixels of letters are left out.
    auto count = [&](const Rect& r, uint32_t colour) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += QxTest::rgb(*picture, x, y) == colour;
        return n;
    };
    for (int i = 0; i < 2; ++i) {
        EXPECT_GT(count(label(i), 0x808080), 0) << i << " can be redone";
        EXPECT_EQ(count(label(i), 0xFFFFFF), 0) << i;
    }
    EXPECT_GT(count(label(2), 0xFFFFFF), 0) << "the current entry";
    // Labels that can be redone have the same grey, so a few pixels would prove nothing. More than
    // a hundred on one line can only be the filled background.
    EXPECT_GT(count(Rect{2 * m.margin, top + 3 * m.size, 400 - m.margin, top + 4 * m.size}, 0x808080), 100)
        << "the selected line is filled";
}

// ---- drawing ---------------------------------------------------------------------------------

class PageDrawingTest : public PageTest
{
protected:
    // The page painted into a fresh frame-sized picture.
    std::unique_ptr<Qx::VSTDrawContext> paint(const std::string& name)
    {
        // Asks for the whole page to be drawn. The picture is new each time, but the page's own
        // page->image lives on between calls, which the comparisons with a fresh image rely on.
        page->setDirty(true, -1);
        const Rect r = page->getSize();
        return QxTest::drawToPng(
            r.width(), r.height(), 0x000000FF, [&](Qx::VSTDrawContext& c) { page->draw(&c); }, name);
    }
    // Whether any pixel of the rectangle has the colour.
    static bool has(Qx::VSTDrawContext& c, const Rect& r, uint32_t colour)
    {
        // The right and bottom edges are left out, and an empty rectangle gives false.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (QxTest::rgb(c, x, y) == colour) return true;
        return false;
    }
    int rowH() { return info().rowHeight; }
    // Where the row numbers start and how wide they are: three characters, each with the gap that
    // belongs to it.
    int numbersLeft() { return 2 * info().charQuarter; }
    int numbersWidth() { return 3 * (info().channelGap + info().charWidth); }
};

TEST_F(PageDrawingTest, ThePageImageGrowsOnceForALargeFrame)
{
    // The limit is static and shared by all pages, so its value is read here and not written as a
    // number.
    const Qx::Size before = PelornPatternEditorUI::maxResolution;
    paint("small");
    EXPECT_EQ(page->image->width(), before.width);
    // A frame wider than the image makes it grow, and it goes to 3840 by 2160 at once instead of
    // to the frame's own size.
    main.setSize(Rect{0, 0, 2561, 1000});
    page->updateSize(true);
    Qx::VSTDrawContext frame;
    frame.create(2561, 1000, Qx::COLOUR_BLACK);
    page->setDirty(true, -1);
    page->draw(&frame);
    EXPECT_EQ(page->image->width(), 3840);
    EXPECT_EQ(page->image->height(), 2160);
    main.setSize(Rect{0, 0, 1280, 800});
    page->updateSize(true);
    page->setDirty(true, -1);
    page->draw(&frame);
    EXPECT_EQ(page->image->width(), 3840) << "shrinking keeps the large image";
}

TEST_F(PageDrawingTest, RowNumbersFollowTheThemeAndTheScroll)
{
    Qx::PelornPattern& p = *grid->pattern;
    // With these steps row 0 is a major row and row 1 a plain one, which the light theme's checks
    // depend on.
    p.majorStep = 16;
    p.minorStep = 4;
    page->setCurrentPattern(0, true);
    info().scroll.y = 0;
    auto dark = paint("dark");
    Point off;
    grid->getPatternOffset(off, 2, false);
    const Rect firstRow{numbersLeft(), off.y, numbersLeft() + numbersWidth(), off.y + rowH()};
    EXPECT_TRUE(has(*dark, firstRow, QxTest::rgb(Qx::Theme::palette[10])));
    // The strip one row higher must be without digits, so a number drawn a row too high is caught.
    EXPECT_FALSE(has(*dark, Rect{firstRow.left, firstRow.top - rowH(), firstRow.right, firstRow.top},
                     QxTest::rgb(Qx::Theme::palette[10])));

    // Scrolled to row -1: the numbers start a row lower.
    info().scroll.y = -1;
    auto lower = paint("scrolled");
    EXPECT_FALSE(has(*lower, firstRow, QxTest::rgb(Qx::Theme::palette[10])));
    EXPECT_TRUE(has(*lower,
                    Rect{firstRow.left, firstRow.top + rowH(), firstRow.right, firstRow.bottom + rowH()},
                    QxTest::rgb(Qx::Theme::palette[10])));
    info().scroll.y = 0;

    // The light theme colours a number after its row: a major row (background 1) in colour 12.
    Qx::Theme::setPaper(true);
    page->flush(true);
    auto light = paint("light");
    EXPECT_EQ(grid->background.kind[0], 1);
    EXPECT_TRUE(has(*light, firstRow, QxTest::rgb(Qx::Theme::palette[12])));
    // Asserted because the colour checked below holds for plain rows only.
    ASSERT_EQ(grid->background.kind[1], Qx::PelornPatternUI::Background::kPlain);
    const Rect plainRow{firstRow.left, firstRow.top + rowH(), firstRow.right, firstRow.bottom + rowH()};
    EXPECT_TRUE(has(*light, plainRow, QxTest::rgb(Qx::Theme::palette[14])));

    // No row numbers while the mixer is open.
    Qx::Theme::setPaper(false);
    page->flush(true);
    page->setFocus(8);
    auto mixer = paint("mixer");
    EXPECT_FALSE(has(*mixer, firstRow, QxTest::rgb(Qx::Theme::palette[10])));
}

TEST_F(PageDrawingTest, ARowGapIsLabelledWithItsSubrows)
{
    engine->song.speed = 4;
    // The timeline is emptied so that the row's resolution comes from the song's speed, 4, as the
    // next line makes sure.
    if (engine->patternTimelines[0]) engine->patternTimelines[0]->length = 0;
    ASSERT_EQ(grid->getResolution(7), 4);
    const int h = rowH();
    // One line of the gap for each of the four subrows.
    Rect gap{0, 0, numbersWidth(), 4 * h};
    auto picture = QxTest::drawToPng(gap.width(), gap.height(), 0x000000FF, [&](Qx::VSTDrawContext& c) {
        page->drawRowNumbersGap(grid, c, gap, 7);
    });
    int labelled = 0;
    for (int line = 0; line < 4; ++line) {
        bool ink = false;
        // Stops at the first pixel that is not black, since a line counts as labelled as soon as
        // anything is drawn on it.
        for (int y = line * h; y < (line + 1) * h && !ink; ++y)
            for (int x = 0; x < gap.right && !ink; ++x)
                ink = QxTest::rgb(*picture, x, y) != 0;
        labelled += ink;
        // Subrow 0 is the row itself and has its number elsewhere, so four subrows leave three
        // labels and an empty last line.
        EXPECT_EQ(ink, line < 3) << "subrows 1 to 3 are labelled, nothing after";
    }
    EXPECT_EQ(labelled, 3);
}

TEST_F(PageDrawingTest, ThePageOverTheDemoSongInBothLayoutsAndThemes)
{
#ifdef QX_DEMO_SONG
    // Made by the full build; a partial one pictures the empty song.
    if (std::filesystem::exists(QX_DEMO_SONG)) {
        ASSERT_EQ(engine->load(QX_DEMO_SONG), 2);
    }
#endif
    page->reset();
    info().cursor = QxTest::cell(1, 4);
    engine->playMode = 0;
    Qx::statusBarText = "Demo song loaded.\nsecond line";
    for (bool lightPaper : {false, true})
        for (int layout : {0, 1}) {
            const std::string name =
                std::string(layout ? "horizontal" : "vertical") + (lightPaper ? "-light" : "-dark");
            SCOPED_TRACE(name);
            Qx::Theme::setPaper(lightPaper);
            // Toggles only when the layout differs, so each pass has the layout its name says
            // whatever the one before left.
            if (info().layout != layout) run(Qx::ToggleLayout);
            page->flush(true);
            page->updateSize(true);
            auto picture = paint(name);
            const int band = Qx::Control::font.size + 2 * Qx::Control::font.margin;
            const int H = page->getSize().height();
            // The help box with its glyph, then the image-mode box, then the status band.
            EXPECT_EQ(QxTest::rgb(*picture, 1, H - band + 1), QxTest::rgb(Qx::Theme::palette[8]));
            EXPECT_TRUE(has(*picture, Rect{0, H - band, band, H}, 0x000000));
            EXPECT_TRUE(has(*picture, Rect{2 * band, H - band, 2 * band + 200, H}, 0xFFFFFF))
                << "the status text";
            // The toolbar strip above the grid.
            Point off;
            grid->getPatternOffset(off, 3, true);
            if (layout == 0) {
                // The row-number column: its background and the digits of the first row.
                grid->getPatternOffset(off, 2, false);
                const Rect numbers{numbersLeft(), off.y, numbersLeft() + numbersWidth(), off.y + rowH()};
                EXPECT_EQ(QxTest::rgb(*picture, 1, off.y + 1), QxTest::rgb(Qx::Theme::palette[9]));
                EXPECT_TRUE(has(*picture, numbers,
                                QxTest::rgb(lightPaper ? Qx::Theme::palette[12] : Qx::Theme::palette[10])));

                // The cells line up with their numbers: the top pixel line of a row, inside the
                // third channel, carries that row's background; a bar row differs from the next.
                grid->getPatternOffset(off, 3, false);
                const int firstRow = std::max(info().scroll.y, 0);
                // The top pixel line of a row on the page, counted from the first row shown.
                auto top = [&](int row) { return off.y + (row - firstRow) * info().rowPixels(); };
                const int x3 = off.x + info().getCellX(QxTest::cell(2, 0), -1);
                // The first row, the cursor's row, a bar row and the plain row after it.
                for (int row : {0, 4, 16, 17}) {
                    const Qx::ColourRGB expected = grid->background.colours[2][row];
                    // The rectangle is a single pixel line high, so cells shifted by even one
                    // pixel against their numbers are likely to show the row above instead.
                    EXPECT_TRUE(has(*picture, Rect{x3, top(row), x3 + info().channelWidth(2), top(row) + 1},
                                    QxTest::rgb(expected)))
                        << "row " << row;
                }
                EXPECT_NE(grid->background.colours[2][16].value, grid->background.colours[2][17].value);

                // The cursor's block fills the top of its own row and not the row above.
                const int x2 = off.x + info().getCellX(info().cursor, -1);
                const uint32_t cursor = QxTest::rgb(Qx::Theme::palette[11]);
                const int w2 = info().channelWidth(1);
                EXPECT_TRUE(has(*picture, Rect{x2, top(4), x2 + w2, top(4) + 1}, cursor));
                // The top line of row 3 must be free of the cursor's colour, which a cursor drawn
                // a row too high would bring there.
                EXPECT_FALSE(has(*picture, Rect{x2, top(3), x2 + w2, top(3) + 1}, cursor));
            }
        }
    // The loops end in the horizontal layout, so one more toggle brings back the vertical one.
    run(Qx::ToggleLayout);
    Qx::statusBarText.clear();
}

// The docked help takes its width off the page: the grid, the information bar, every strip of
// the mixer and the listing's area lie left of it, and reach the window's edge again once it goes.
TEST_F(PageDrawingTest, WithTheHelpDockedEveryStripAndBarLiesBesideIt)
{
    struct Case
    {
        int width, height;
        bool help;
    };
    const Case cases[] = {{1280, 800, true}, {1280, 800, false}, {1024, 768, true}, {1024, 768, false}};
    const int helpWidth = 400;
    host.setHelpWidth(helpWidth);
    page->infoBar->setVisible(true);
    page->setFocus(8);
    for (int layout : {1, 0}) {
        if (info().layout != layout) run(Qx::ToggleLayout);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.width) + (c.help ? " with the help" : "") +
                         (layout ? " horizontal" : " vertical"));
            main.setSize(Rect{0, 0, c.width, c.height});
            host.setHelpShown(c.help);
            page->updateSize(true);
            const std::string name = std::string("beside-help-") + (layout ? "h-" : "v-") +
                                     std::to_string(c.width) + (c.help ? "-help" : "");
            auto withMixer = paint(name);
            // With the help 400 pixels wide, a frame of 1280 leaves 880 for the page and one of
            // 1024 leaves 624.
            const int right = c.width - (c.help ? helpWidth : 0);
            EXPECT_EQ(page->pageArea(), (Rect{0, 0, right, c.height}));
            EXPECT_EQ(page->grids.active().rect.right, right);
            const Rect bar = page->infoBar->getSize();
            EXPECT_EQ(bar.left, 0);
            EXPECT_EQ(bar.right, right) << "the bar";
            EXPECT_LE(bar.bottom, c.height);
            EXPECT_EQ(page->getVisibleRect(true).right, right) << "the listing's area";
            int strips = 0;
            for (int ch = 0; ch < 64; ++ch) {
                Qx::ChannelUI& strip = *page->mixer.strip(ch);
                const Rect r = strip.getSize();
                // Strips without a real width, or lying wholly outside the page, are skipped. The
                // count below makes sure that the loop did not skip them all.
                if (r.width() <= 1 || r.left >= right || r.top >= c.height) continue;
                ++strips;
                // A vertical strip is its channel's width, cut where the grid cuts the column.
                if (layout == 1) {
                    EXPECT_EQ(r.right, right) << "strip " << ch;
                }
                // Controls are placed relative to their strip, so they are compared with its width
                // and not with its position on the page.
                for (int id : {Qx::ChannelUI::NameId, Qx::ChannelUI::ReverbId, Qx::ChannelUI::DefaultId})
                    EXPECT_LE(strip.getControls().get(id)->getSize().right, r.width()) << ch << " " << id;
            }
            EXPECT_GT(strips, 0);
            if (c.help) {
                // Below the toolbar, the page paints under the help one colour alone, with the
                // mixer shown or not.
                page->setFocus(0);
                page->updateSize(true);
                auto without = paint(name + "-no-mixer");
                const int top = 6 * Qx::Control::font.margin + Qx::Control::font.size;
                const int bottom = c.height - (2 * Qx::Control::font.margin + Qx::Control::font.size);
                // One pixel of the picture without the mixer gives the expected colour. Both
                // pictures are then compared with it, so the mixer may not leave anything under
                // the help either.
                const uint32_t under = QxTest::rgb(*without, right, top);
                int painted = 0;
                for (Qx::VSTDrawContext* picture : {withMixer.get(), without.get()})
                    for (int y = top; y < bottom; ++y)
                        for (int x = right; x < c.width; ++x)
                            painted += QxTest::rgb(*picture, x, y) != under;
                EXPECT_EQ(painted, 0);
                // The next case expects the mixer to be open again.
                page->setFocus(8);
            }
        }
    }
    host.setHelpShown(false);
    main.setSize(Rect{0, 0, 1280, 800});
}

// A horizontal strip on a page narrowed by the help keeps its controls apart and inside it, and
// every slider still says what it is: its whole caption where there is room, its brief one
// (set smaller where need be) in front of the read-out where not.
TEST_F(PageDrawingTest, HorizontalStripsSayWhatEachControlIsAtEveryWidth)
{
    struct Case
    {
        int width;
        bool help;
        bool whole; // every slider with its whole caption
    };
    const Case cases[] = {{1280, false, true}, {1280, true, false}, {1024, true, false}, {880, true, false}};
    // The narrowest case, 880 with the help, leaves 480 pixels, which is below this limit. There
    // the controls may reach past the strip's right edge.
    const int least = 624; // narrower pages cut the strip at their edge
    host.setHelpWidth(400);
    if (info().layout != 1) run(Qx::ToggleLayout);
    page->setFocus(8);
    for (const Case& c : cases) {
        const int pageWidth = c.width - (c.help ? 400 : 0);
        SCOPED_TRACE(std::to_string(pageWidth) + " px");
        main.setSize(Rect{0, 0, c.width, 800});
        host.setHelpShown(c.help);
        page->updateSize(true);
        paint("strips-" + std::to_string(pageWidth));
        Qx::ChannelUI& strip = *page->mixer.strip(0);
        const Rect area = strip.getSize();
        std::vector<Rect> placed;
        // Relies on the control numbers running without gaps from the name to the one before
        // DefaultId.
        for (int id = Qx::ChannelUI::NameId; id < Qx::ChannelUI::DefaultId; ++id) {
            const Rect r = strip.getControls().get(id)->getSize();
            EXPECT_GE(r.left, 0) << id;
            if (pageWidth >= least) {
                EXPECT_LE(r.right, area.width()) << id;
            }
            EXPECT_LE(r.bottom, area.height()) << id;
            // Volume and panning share one box.
            for (const Rect& o : placed)
                EXPECT_FALSE(r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom &&
                             id != Qx::ChannelUI::PanningId)
                    << "control " << id << " over another";
            placed.push_back(r);
        }
        // Never shown; it is needed to measure text, which decides between the whole and the brief
        // caption.
        Qx::VSTDrawContext measure(nullptr, 1, 1, Qx::COLOUR_TRANSPARENT);
        bool whole = true;
        for (int id = Qx::ChannelUI::VolumeId; id <= Qx::ChannelUI::ReverbId; ++id) {
            auto* slider = static_cast<Qx::Slider*>(strip.getControls().get(id));
            const char* shown = slider->insideCaption(measure);
            ASSERT_NE(shown, nullptr) << "slider " << id << " without a caption";
            whole = whole && slider->getCaption().text == shown;
        }
        // On a narrower page the caption may be either, as long as there is one.
        if (c.whole) {
            EXPECT_TRUE(whole);
        }
    }
    host.setHelpShown(false);
    main.setSize(Rect{0, 0, 1280, 800});
    run(Qx::ToggleLayout);
    page->setFocus(0);
}

// The cursor's channel stays in view when the page narrows: the help docked, then widened.
TEST_F(PageDrawingTest, ANarrowingPageKeepsTheCursorsChannelInView)
{
    main.setSize(Rect{0, 0, 1280, 800});
    host.setHelpShown(false);
    page->updateSize(true);
    paint("wide");
    const int first = info().scroll.x;
    // Puts the cursor on the last channel but one in view, never beyond 63. That is where a
    // narrower page first pushes a channel out.
    info().cursor = QxTest::cell(std::min(first + info().visibleX - 2, 63), 0);
    const int channel = info().cursor.channel;
    ASSERT_GT(channel, 2);
    for (int help : {400, 600}) {
        SCOPED_TRACE(help);
        host.setHelpWidth(help);
        host.setHelpShown(true);
        page->updateSize(true);
        paint("narrowed-" + std::to_string(help));
        EXPECT_GE(channel, info().scroll.x);
        // The last visible channel may be cut at the edge, so it is not counted as wholly in view.
        EXPECT_LT(channel, info().scroll.x + info().visibleX - 1) << "wholly in view";
    }
    host.setHelpShown(false);
    host.setHelpWidth(400);
    page->updateSize(true);
}

// The undo list and the pattern options open beside the docked help and below the toolbar: the
// toolbar and the help's place look as they do without them.
TEST_F(PageDrawingTest, DialogsOpenInsideThePageBesideTheHelp)
{
    host.setHelpWidth(400);
    main.setSize(Rect{0, 0, 1024, 768});
    host.setHelpShown(true);
    page->updateSize(true);
    const int right = page->pageArea().right;
    ASSERT_EQ(right, 624);
    // Painted with no dialog open, as the picture the others are compared with.
    auto plain = paint("no-dialog");
    Point off;
    grid->getPatternOffset(off, 3, true);
    struct Case
    {
        const char* name;
        int focus;
        // A function because the place is known only once the dialog has been opened, later in the
        // loop.
        std::function<Rect()> area;
    };
    const Case cases[] = {
        {"undo list", 2, [&] { return page->undoDialog->getSize(); }},
        {"pattern options", 1, [&] { return page->patternOptions->getSize(); }},
        {"the options' code box", 1,
         [&] {
             // The box is placed relative to the dialog, so the dialog's corner is added to get
             // page coordinates.
             const Rect box = page->patternOptions->codeBox()->getSize();
             const Rect at = page->patternOptions->getSize();
             return Rect{at.left + box.left, at.top + box.top, at.left + box.right, at.top + box.bottom};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->setFocus(char(c.focus));
        auto shown = paint(std::string("dialog-") + std::to_string(c.focus));
        const Rect r = c.area();
        EXPECT_LE(r.right, right);
        EXPECT_GE(r.top, page->toolbar.getSize().bottom);
        // The toolbar's left half (its right half lights the options button) and the help's
        // place below it.
        const int toolbar = page->toolbar.getSize().bottom;
        int changed = 0;
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 1024; ++x)
                if ((y < toolbar && x < right / 2) || (y >= toolbar && x >= right))
                    changed += QxTest::rgb(*shown, x, y) != QxTest::rgb(*plain, x, y);
        EXPECT_EQ(changed, 0) << "the toolbar and the help's place";
        page->setFocus(0);
    }
    host.setHelpShown(false);
    main.setSize(Rect{0, 0, 1280, 800});
}

// The pattern options at every width of the page: the code box beside the values where it has
// room for its heading, else below them across the dialog; every control inside the dialog, the
// box over none of them, the heading's lines within the box's width, all above the status bar.
TEST_F(PageDrawingTest, ThePatternOptionsKeepTheirCodeBoxAndHeadingInsideAtEveryWidth)
{
    struct Case
    {
        int width, height;
        bool help;
        // Whether the code box is expected below the values. The pages are 1280, 880, 1024, 624,
        // 624 and 400 pixels wide, and from 624 down the box moves below.
        bool below;
    };
    const Case cases[] = {{1280, 800, false, false}, {1280, 800, true, false}, {1024, 768, false, false},
                          {1024, 700, true, true},   {1024, 560, true, true},  {800, 600, true, true}};
    host.setHelpWidth(400);
    page->infoBar->setVisible(true);
    Qx::PelornPatternOptionsUI& options = *page->patternOptions;
    for (const Case& c : cases) {
        const int pageWidth = c.width - (c.help ? 400 : 0);
        SCOPED_TRACE(std::to_string(pageWidth) + " px");
        main.setSize(Rect{0, 0, c.width, c.height});
        host.setHelpShown(c.help);
        page->updateSize(true);
        page->setFocus(1);
        paint("options-" + std::to_string(pageWidth));
        const Rect at = options.getSize();
        EXPECT_LE(at.right, pageWidth);
        // Above the information bar, which lies above the status line.
        const int status = Qx::Control::font.size + 2 * Qx::Control::font.margin;
        EXPECT_LE(at.bottom, c.height - status - page->infoBar->height);
        const Rect box = options.codeBox()->getSize();
        const Rect apply = options.control(Qx::PelornPatternOptionsUI::ApplyId)->getSize();
        // The Apply button is the mark: a box that starts under it lies below the values, any
        // other lies beside them.
        EXPECT_EQ(box.top > apply.bottom, c.below);
        for (int id = Qx::PelornPatternOptionsUI::LabelId; id <= Qx::PelornPatternOptionsUI::CodeId; ++id) {
            const Rect r = options.control(id)->getSize();
            EXPECT_GE(r.left, 0) << id;
            EXPECT_LE(r.right, at.width()) << id;
            EXPECT_LE(r.bottom, at.height()) << id;
            // The box would overlap itself, so it is left out of the comparison.
            if (id != Qx::PelornPatternOptionsUI::CodeId) {
                EXPECT_FALSE(r.left < box.right && box.left < r.right && r.top < box.bottom &&
                             box.top < r.bottom)
                    << "the box over control " << id;
            }
        }
        Qx::VSTDrawContext measure(nullptr, 1, 1, Qx::COLOUR_TRANSPARENT);
        measure.setFont("Arial", Qx::Control::font.size, 1);
        for (const std::string& line : options.headingLines(measure, box.width())) {
            Rect r{0, 0, 0, 0};
            measure.measureString(line.c_str(), r, 0);
            EXPECT_LE(r.width(), box.width()) << line;
        }
        page->setFocus(0);
    }
    host.setHelpShown(false);
    main.setSize(Rect{0, 0, 1280, 800});
}

// After a switch of the grid's layout the page shows nothing of the other layout: its picture is
// the one it paints on a fresh image.
TEST_F(PageDrawingTest, ALayoutSwitchLeavesNothingOfTheOtherLayout)
{
    // The page starts in the vertical layout, so a toggle in each pass gives horizontal first and
    // then vertical again.
    for (int layout : {1, 0}) {
        SCOPED_TRACE(layout);
        paint("before-switch");
        run(Qx::ToggleLayout);
        ASSERT_EQ(info().layout, layout);
        auto switched = paint(layout ? "switched-horizontal" : "switched-vertical");
        // Without its image the page has to make a new one and paint everything. A pixel left from
        // the other layout is in the kept image but not in this one.
        page->image.reset();
        auto fresh = paint(layout ? "fresh-horizontal" : "fresh-vertical");
        int differing = 0;
        for (int y = 0; y < switched->height(); ++y)
            for (int x = 0; x < switched->width(); ++x)
                differing += QxTest::rgb(*switched, x, y) != QxTest::rgb(*fresh, x, y);
        EXPECT_EQ(differing, 0);
    }
}

// The presentation view hides the headers at once; each way of leaving it (Stop, Escape, the
// end of a show) leaves a page whose kept picture is the one a freshly laid out page paints.
TEST_F(PageDrawingTest, LeavingThePresentationViewRestoresTheLayout)
{
    struct Way
    {
        const char* name;
        std::function<void()> leave;
    };
    // Three different calls that end the presentation view; each has to lead back to the same
    // picture.
    const Way ways[] = {
        {"stop", [&] { page->restoreUIState(); }},
        {"escape", [&] { page->showHeaders(); }},
        {"end of the show", [&] { page->showUI(true, true); }},
    };
    Qx::Video::FPS = 25;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        paint("before-video");
        // Gives the first way something to restore. It has to come before the headers are hidden.
        page->saveUIState();
        page->showUI(false, false);
        // Hiding takes effect at once, with no frames in between, whereas the way back may be
        // animated.
        ASSERT_EQ(page->headerFactor(), 0.0f);
        paint("video");
        way.leave();
        // Runs the animation until it reports its end. The limit of 100 frames keeps one that
        // never ends from hanging the test, and the check after the loop would then fail.
        for (int frame = 0; frame < 100 && grid->animate(); ++frame) {
        }
        ASSERT_EQ(page->headerFactor(), 1.0f);
        auto kept = paint("left-video");
        page->image.reset();
        page->updateSize(true);
        auto fresh = paint("fresh-after-video");
        int differing = 0;
        for (int y = 0; y < kept->height(); ++y)
            for (int x = 0; x < kept->width(); ++x)
                differing += QxTest::rgb(*kept, x, y) != QxTest::rgb(*fresh, x, y);
        EXPECT_EQ(differing, 0);
    }
    // The frame rate is global, so the animation must not stay switched on for later tests.
    Qx::Video::FPS = 0;
}

TEST_F(PageDrawingTest, TheScoreSelectionShowsItsNotationInItsBlock)
{
#ifdef QX_DEMO_SONG
    if (std::filesystem::exists(QX_DEMO_SONG)) {
        ASSERT_EQ(engine->load(QX_DEMO_SONG), 2);
    }
#endif
    page->reset();
    auto* counted = new QxTest::CountingPiano;
    // The part is read from the old format before the next line replaces it, and replacing it
    // deletes the old one.
    counted->part = page->scoreView.format->part;
    page->scoreView.format.reset(counted);
    engine->playMode = 0;
    Qx::PelornPattern& pattern = *grid->pattern;
    for (int row = 0; row < 4; ++row) {
        Qx::PelornRow& cell = pattern.tracks[row % 2].cells[row];
        // Gives the block notes where the song has none: rows 0 to 3 get 60, 64, 68 and 72,
        // alternating between channels 0 and 1. Cells that already hold something are left alone.
        if (cell.isEmpty()) cell.pitch = int16_t(60 + 4 * row), cell.instrument.number = 1;
    }
    Qx::PelornSelection& score = page->scoreSelection;
    score.active = 1;
    score.start = QxTest::cell(0, 0);
    score.end = QxTest::cell(1, 3);
    score.pattern = &pattern;
    score.song = &engine->song;
    // the block as the page locates it, over the cells
    Point off;
    grid->getPatternOffset(off, 3, false);
    // The right edge is where the channel after the last one starts. The bottom edge is the top of
    // the end row, so that row itself lies outside the block.
    Qx::Position after = score.end;
    after.channel = 2;
    const Rect block{off.x + info().getCellX(score.start, -1), off.y + info().getCellY(score.start, -1),
                     off.x + info().getCellX(after, -1), off.y + info().getCellY(score.end, -1)};
    // The block has to have a real size, or the shares of its area checked below would mean
    // nothing.
    ASSERT_GT(block.width(), 20);
    ASSERT_GT(block.height(), 20);
    const auto count = [&](Qx::VSTDrawContext& c, uint32_t colour) {
        int n = 0;
        for (int y = block.top; y < block.bottom; ++y)
            for (int x = block.left; x < block.right; ++x)
                n += QxTest::rgb(c, x, y) == colour;
        return n;
    };
    auto shown = paint("score");
    const int area = block.width() * block.height();
    EXPECT_GT(count(*shown, 0xFFFFFF), area / 3) << "the block is a white page";
    int ink = 0;
    for (int y = block.top; y < block.bottom; ++y)
        for (int x = block.left; x < block.right; ++x) {
            const uint32_t c = QxTest::rgb(*shown, x, y);
            // Ink is taken to be a dark pixel whose lowest and highest colour bytes are equal.
            // This leaves out the white page and the coloured cells that might show through.
            ink += c != 0xFFFFFF && (c & 0xFF) == (c >> 16 & 0xFF) && (c & 0xFF) < 0xA0;
        }
    EXPECT_GT(ink, 20) << "staff lines and notes";
    // the block enlarged, to look at
    QxTest::drawToPng(
        3 * block.width(), 3 * block.height(), 0x000000FF,
        [&](Qx::VSTDrawContext& c) {
            for (int y = 0; y < 3 * block.height(); ++y)
                for (int x = 0; x < 3 * block.width(); ++x)
                    c.setPixel(x, y, shown->getPixel(block.left + x / 3, block.top + y / 3));
        },
        "score-block");

    // an edit inside the block makes the notation again, one outside does not
    const int texts = counted->texts;
    // paint() marks the whole page for drawing, yet the notation is not made again: only a change
    // given with cell positions counts as an edit.
    paint("score-unchanged");
    EXPECT_EQ(counted->texts, texts);
    Qx::Position at = QxTest::cell(1, 2);
    page->setDirty(true, at, at);
    paint("score-inside");
    EXPECT_EQ(counted->texts, texts + 1);
    at = QxTest::cell(5, 10);
    page->setDirty(true, at, at);
    paint("score-outside");
    EXPECT_EQ(counted->texts, texts + 1);

    score.active = 0;
    auto hidden = paint("score-inactive");
    EXPECT_LT(count(*hidden, 0xFFFFFF), area / 10) << "no score page once the selection is inactive";
}

// The render thread records into the page's image store through the engine until the page
// goes; the page takes the pointer back under the song lock first.
TEST(PageLifetime, DestroyingThePageWhileTheEngineRendersLeavesNoImagePointer)
{
    auto engine = std::make_unique<Qx::Pelorn>();
    engine->sampleRate = 44100.0f;
    for (int p = 0; p < 2; ++p)
        engine->song.patterns[p].setLength(16);
    Qx::PelornEditor editor(nullptr);
    editor.engine = engine.get();
    // The engine outlives the pages, so each round also shows that a new page can register its
    // images after the last one has gone.
    for (int round = 0; round < 3; ++round) {
        auto page = std::make_unique<PelornPatternEditorUI>(Rect{0, 0, 1, 1}, 0, &editor);
        ASSERT_EQ(engine->imagery, &page->patternImage.imagery);
        engine->playPattern(0, 0);
        std::atomic<bool> stop{false};
        std::atomic<int> blocks{0};
        std::thread render([&] {
            // Marks this thread as the render thread for as long as the loop runs.
            Qx::RenderThread::Scope rendering;
            while (!stop) {
                engine->prepare(256);
                ++blocks;
            }
        });
        // Waits for four blocks, so that rendering is well under way when the page goes.
        while (blocks < 4)
            std::this_thread::yield();
        page.reset();
        EXPECT_EQ(engine->imagery, nullptr);
        EXPECT_EQ(engine->patternImages, nullptr);
        // Four more blocks have to be rendered after the page is gone. An image pointer still in
        // use by the engine would be followed into freed memory here.
        const int after = blocks;
        while (blocks < after + 4)
            std::this_thread::yield();
        // The thread is stopped and joined in every round, because it uses the two counters that
        // end with this scope.
        stop = true;
        render.join();
    }
}

} // namespace
