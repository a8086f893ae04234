// The pattern options dialog on the page of a real editor: what opening shows, which keys apply
// and close, the label's number text, the theme switching at once, the song's tempo and level
// (heard through the engine), the length and the initialisation code written under the song
// lock (and skipped while another thread holds it), and its picture with the shortcut editor
// recording.
#include "engine/PelornPlaylist.h"
#include "model/PelornPattern.h"
#include "model/PelornTrack.h"
#include "model/Undo.h"
#include "pattern/PageParts.h"
#include "tests/support/Measure.h"
#include "tests/support/PanelBench.h"
#include "ui/Keys.h"
#include "ui/TextEdit.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace {

namespace Keys = Qx::Keys;
using Options = Qx::PelornPatternOptionsUI;
using QxTest::PanelBench;

// Each test gets a fresh fixture with its own bench, and most follow one path: open() makes a
// pattern current and opens the dialog on it, the controls are set, then press(Keys::Enter) or
// apply() writes the values, and the song and the pattern are read back. The page and the dialog
// are borrowed from the bench's editor, so they are valid just as long as the bench. A page of
// another type leaves both pointers null, which the first test asserts against.
class PatternOptions : public ::testing::Test
{
protected:
    PatternOptions()
    {
        page = dynamic_cast<Qx::PelornPatternEditorUI*>(bench.editor().page);
        if (page) dialog = page->patternOptions.get();
    }
    ~PatternOptions() override
    {
        // The palette is static, so a theme switched by one test would still colour the next one
        // unless it is put back here.
        bench.pelorn().preferences.theme = 0;
        Qx::Theme::setPaper(false);
    }
    Qx::PelornPattern& pattern(int n) { return bench.song().patterns[n]; }
    void open(int n)
    {
        // The page moves to the pattern first, so the page and the dialog show the same one.
        page->setCurrentPattern(n, true);
        dialog->open(&pattern(n), &bench.editor());
    }
    Qx::Control& control(int id) { return *dialog->control(id); }
    Qx::Value press(uint8_t virt, uint8_t modifier = 0)
    {
        Qx::PelornKeyCode k = PanelBench::virtualKey(virt, modifier);
        // The payload tells what became of the key: 1 when the dialog took it, 0 for a plain Enter
        // in the code box.
        return dialog->keyboard(k);
    }
    void focusOn(int id) { dialog->setFocus(char(id)); }
    // RMS of the output bus over `blocks` blocks of 512 frames, after `settle` blocks.
    double rms(int settle, int blocks)
    {
        Qx::Pelorn& e = bench.pelorn();
        double sum = 0.0;
        for (int b = 0; b < settle + blocks; ++b) {
            EXPECT_EQ(e.prepare(512), Qx::Pelorn::Rendered);
            if (b >= settle) {
                const double r = QxTest::rmsOf(e.outputBus.bus[0], 512);
                // Squares are averaged, not the block values, so the result is the RMS of the
                // whole stretch: blocks of 0.3 and 0.4 give sqrt((0.09 + 0.16) / 2) = 0.354. All
                // blocks have 512 frames and so weigh the same.
                sum += r * r;
            }
            // Gives the block back as consumed; the next prepare() is expected to answer Rendered
            // again.
            e.outputBus.ready = false;
        }
        return std::sqrt(sum / blocks);
    }

    // Declared before the two pointers into it and built before the constructor's body, which
    // already asks it for the page.
    PanelBench bench;
    Qx::PelornPatternEditorUI* page = nullptr;
    Options* dialog = nullptr;
};

TEST_F(PatternOptions, TheLabelShowsThePatternsNumberWhichIsNeverStored)
{
    ASSERT_NE(dialog, nullptr);
    // An empty label makes the box fall back to the pattern's number, padded to three digits: 7
    // shows as "007".
    pattern(7).label.clear();
    open(7);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(control(Options::LabelId).getText(), "007");
    EXPECT_EQ(press(Keys::Enter).payload, 1u) << "Enter in the label box applies and closes";
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(pattern(7).label, "");
    EXPECT_EQ(pattern(7).getLabel(false), "007");

    open(7);
    control(Options::LabelId).setText("Verse");
    press(Keys::Enter);
    EXPECT_EQ(pattern(7).label, "Verse");
    open(7);
    EXPECT_EQ(control(Options::LabelId).getText(), "Verse");
    // Typing the number by hand has the same effect as leaving the fallback text alone: the stored
    // label becomes empty, not "007".
    control(Options::LabelId).setText("007");
    press(Keys::Enter);
    EXPECT_EQ(pattern(7).label, "") << "the number text clears a label";
}

TEST_F(PatternOptions, EnterAppliesFromEveryControlButTheCodeBoxWhereCtrlEnterDoes)
{
    struct Case
    {
        int focus;
        uint8_t modifier;
        uint64_t payload;
    } cases[] = {
        {Options::LabelId, 0, 1}, {Options::MinorId, 0, 1}, {Options::LevelId, 0, 1},
        {Options::ApplyId, 0, 1}, {Options::CodeId, 0, 0},  {Options::CodeId, 8, 1},
    };
    for (const Case& c : cases) {
        open(1);
        // 99 is the probe: the song has this tempo afterwards just when the key applied the
        // dialog.
        control(Options::TempoId).setValue(99);
        focusOn(c.focus);
        EXPECT_EQ(press(Keys::Enter, c.modifier).payload, c.payload) << c.focus;
        EXPECT_EQ(dialog->isVisible(), c.payload == 0) << c.focus;
        EXPECT_EQ(bench.song().tempo == 99.0, c.payload == 1) << c.focus;
        // Back to a tempo other than 99, so that a case that applies nothing can't pass on the
        // value of the case before.
        bench.song().tempo = 125.0;
        // The plain Enter in the code box leaves the dialog open; it is closed by hand before the
        // next case opens it.
        dialog->setVisible(false);
    }
}

TEST_F(PatternOptions, EscapeAppliesNothingButASwitchedThemeStays)
{
    // A fraction tells reading from writing: the box shows 120, Escape keeps 120.7, and apply()
    // without any edit stores 120.0.
    bench.song().tempo = 120.7;
    open(2);
    EXPECT_EQ(control(Options::TempoId).getValue(), 120);
    control(Options::MinorId).setValue(3);
    focusOn(Options::ThemeId);
    press(Keys::Space);
    EXPECT_EQ(bench.pelorn().preferences.theme, 1) << "the theme switches with the list";
    EXPECT_EQ(Qx::Theme::palette[0].value, Qx::PALETTE_LIGHT[0].value);
    press(Keys::Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(bench.song().tempo, 120.7);
    EXPECT_NE(pattern(2).minorStep, 3);
    EXPECT_EQ(bench.pelorn().preferences.theme, 1);

    open(2);
    EXPECT_EQ(static_cast<Qx::DropList&>(control(Options::ThemeId)).getCurrent(), 1);
    dialog->apply();
    EXPECT_EQ(bench.song().tempo, 120.0) << "the tempo is written as its whole number";
}

TEST_F(PatternOptions, LengthAndCodeAreWrittenUnderTheSongLockAndThePatternPreparedAgain)
{
    // Row 10 lies inside the later length of 32; rows 40 and 63 lie beyond it. The channels are
    // the first, the last and one between.
    Qx::PelornPattern& p = pattern(4);
    p.setLength(64);
    for (int channel : {0, 5, 63})
        for (int row : {10, 40, 63})
            p.tracks[channel].cells[row].pitch = 60;
    open(4);
    EXPECT_EQ(control(Options::LengthId).getValue(), 64);
    control(Options::LengthId).setValue(32);
    // The box holds CR LF line ends; the pattern's formula is expected with plain LF.
    dialog->codeBox()->setText("x = 1\r\ny = 2\r\n");
    dialog->apply();
    EXPECT_EQ(p.length(), 32);
    EXPECT_EQ(bench.pelorn().patternTimeline(4).length, 32) << "the pattern was prepared again";
    ASSERT_NE(p.formula.text(0), nullptr);
    EXPECT_EQ(*p.formula.text(0), "x = 1\ny = 2\n");
    EXPECT_EQ(page->grids.editInfo.optionsPattern, &p);

    open(4);
    // Growing back to 64 shows what the shortening did to the cells: row 10 has kept its note, and
    // the rows that were cut off must not bring theirs back.
    control(Options::LengthId).setValue(64);
    dialog->codeBox()->setText("");
    dialog->apply();
    EXPECT_EQ(p.length(), 64);
    for (int channel : {0, 5, 63}) {
        const Qx::PelornRow* kept = p.tracks.tracks[channel]->cells.get(10);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->pitch, 60);
        for (int row : {40, 63}) {
            const Qx::PelornRow* cell = p.tracks.tracks[channel]->cells.get(row);
            // Both a cell that no longer exists and one that exists without the old pitch count as
            // gone.
            EXPECT_TRUE(!cell || cell->pitch != 60) << channel << ":" << row << " came back";
        }
    }
    EXPECT_FALSE(p.formula.has(0)) << "empty code removes the initialisation code";
}

TEST_F(PatternOptions, WithTheSongLockHeldElsewhereOnlyTheSingleValuesAreWritten)
{
    class Qx::Undo history(&bench.song()); // spelt as a class: a command has the same name
    class Qx::Undo* saved = page->grids.editInfo.undo;
    // The grid's edits go to a history of the test's own, so its snapshots can be counted. It is a
    // local object, so the saved pointer has to go back before the test returns.
    page->grids.editInfo.undo = &history;
    Qx::PelornPattern& p = pattern(5);
    p.setLength(64);
    open(5);
    control(Options::LabelId).setText("Held");
    control(Options::MinorId).setValue(3);
    control(Options::TempoId).setValue(90);
    control(Options::LevelId).setValue(80);
    control(Options::LengthId).setValue(16);
    dialog->codeBox()->setText("x = 1");

    std::atomic<bool> held{false};
    // Held for longer than the dialog waits; the snapshot then waits for it.
    std::thread holder([&] {
        bench.song().lock(0xFFFFFFFFu);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        bench.song().unlock();
    });
    // apply() must not start before the other thread has the lock, or it could win the race and
    // write everything.
    while (!held)
        std::this_thread::yield();
    const int before = history.count();
    const auto start = std::chrono::steady_clock::now();
    dialog->apply();
    const auto waited = std::chrono::steady_clock::now() - start;
    // Joined before the checks, so the other thread has released the lock and no longer touches
    // the song.
    holder.join();
    // The lock is held for 1500 ms from before apply() starts; at least 900 ms of waiting shows
    // that the dialog doesn't give up at once.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_EQ(p.label, "Held");
    EXPECT_EQ(p.minorStep, 3);
    EXPECT_EQ(bench.song().tempo, 90.0);
    EXPECT_EQ(bench.song().level, 80);
    EXPECT_EQ(p.length(), 64) << "the length waits for the lock";
    EXPECT_FALSE(p.formula.has(0)) << "so does the code";
    EXPECT_GT(history.count(), before) << "the snapshot is still taken";
    page->grids.editInfo.undo = saved;
}

TEST_F(PatternOptions, LevelZeroSilencesTheOutputAndNinetySixLeavesItAsItWas)
{
    // Four seconds of sine are 176,400 frames. A measurement of 20 + 20 blocks covers 20,480
    // frames, so the tone doesn't end in the middle of it.
    bench.makeSample(1, 1, 16, 44100, 44100 * 4, PanelBench::sine(0.5f));
    bench.makeInstrument(1, "sine", 1);
    bench.useInstrument(0, 0, 0, 1);
    Qx::Pelorn& e = bench.pelorn();
    ASSERT_EQ(bench.song().level, 96);
    e.playPattern(0, 0);
    const double reference = rms(20, 20);
    // With a silent reference the relative limits below would mean nothing.
    ASSERT_GT(reference, 0.01);

    e.playPattern(0, 0);
    open(0);
    dialog->apply();
    // Playing starts again from the top, so the same stretch of the tone is compared with the
    // reference.
    e.playPattern(0, 0);
    EXPECT_NEAR(rms(20, 20), reference, reference * 1e-3);

    open(0);
    control(Options::LevelId).setValue(0);
    dialog->apply();
    e.playPattern(0, 0);
    // The output level glides a hundredth of the way a block, ever closer to silence; once it
    // got there (and the master's lookahead ran out) nothing is heard.
    EXPECT_LT(rms(100, 10), reference * 0.4);
    EXPECT_EQ(e.outputBus.level.target, 0.0f);
    // Jumps to the end of the glide, which would otherwise take many more blocks; the 20 settling
    // blocks let the master's lookahead empty before exact zero is expected.
    e.outputBus.level.current = e.outputBus.level.target;
    EXPECT_EQ(rms(20, 10), 0.0);
}

TEST_F(PatternOptions, TheDialogWithTheShortcutEditorRecording)
{
    open(3);
    dialog->codeBox()->setText("x = 0\nstart(1)");
    bench.draw(*page, 0x000000FF);
    // The dialog is drawn over the page into the same picture, so the saved image shows both.
    dialog->draw(bench.lastPicture());
    EXPECT_TRUE(bench.save("pattern_options"));
    ASSERT_NE(dialog->shortcutEditor(), nullptr);
    focusOn(Options::ConfigureId);
    press(Keys::Enter);
    Qx::IShortcutEditor& keys = *dialog->shortcutEditor();
    ASSERT_TRUE(keys.isVisible());
    EXPECT_EQ(keys.getSize().left, dialog->getSize().left);
    EXPECT_EQ(keys.getSize().top, dialog->getSize().top);
    EXPECT_FALSE(dialog->isAnimated());
    // The first Enter pressed Configure... and opened the editor; this one goes to the editor and
    // starts the recording, which keeps the dialog and the page animated.
    press(Keys::Enter);
    EXPECT_TRUE(dialog->isAnimated()) << "recording";
    EXPECT_TRUE(page->isAnimated());
    Qx::PelornKeyCode k = PanelBench::key("Ctrl-q");
    // While recording, the shortcut is taken as input and the dialog stays open.
    dialog->keyboard(k);
    EXPECT_TRUE(dialog->isVisible());
    bench.draw(*page, 0x000000FF);
    dialog->draw(bench.lastPicture());
    EXPECT_TRUE(bench.save("pattern_options_shortcuts"));
    // Escape ends the recording; the next closes the editor; then the dialog's own Escape.
    press(Keys::Escape);
    EXPECT_FALSE(dialog->isAnimated());
    press(Keys::Escape);
    EXPECT_FALSE(keys.isVisible());
    EXPECT_TRUE(dialog->isVisible());
    press(Keys::Escape);
    EXPECT_FALSE(dialog->isVisible());
}

} // namespace

namespace {

// A click on a button of the dialog does what Return on it does, and the page shows it: Configure...
// opens the shortcut editor, Apply writes the values and closes the dialog.
TEST_F(PatternOptions, AClickOnAButtonPressesItAndThePageShowsIt)
{
    open(2);
    Qx::IFrame* frame = bench.editor().mainFrame ? bench.editor().mainFrame->root() : nullptr;
    ASSERT_NE(frame, nullptr);
    auto click = [&](int id) {
        // Drawing first leaves the page clean, so the dirty flag checked below can come from
        // nothing but the click.
        bench.draw(*page, 0x000000FF);
        ASSERT_FALSE(page->isDirty());
        const Qx::Rect at = dialog->getSize();
        const Qx::Rect r = control(id).getSize();
        // A control's rectangle is relative to the dialog: with the dialog at 100 and a control
        // from 20 to 60, the click lands at x = 140.
        const Qx::Point p{at.left + (r.left + r.right) / 2, at.top + (r.top + r.bottom) / 2};
        frame->mouse(p, 1);
        // The button acts on a full click, so the press is followed by a release at the same
        // point.
        frame->mouse(p, 0x200);
        EXPECT_TRUE(page->isDirty()) << "drawn again after the click on " << id;
    };
    click(Options::ConfigureId);
    ASSERT_NE(dialog->shortcutEditor(), nullptr);
    EXPECT_TRUE(dialog->shortcutEditor()->isVisible()) << "Configure...";
    // Escape closes the shortcut editor and leaves the dialog open, so that Apply can still be
    // clicked.
    press(Keys::Escape);
    ASSERT_FALSE(dialog->shortcutEditor()->isVisible());
    click(Options::ApplyId);
    EXPECT_FALSE(dialog->isVisible()) << "Apply";
}

} // namespace
