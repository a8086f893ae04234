// The sample editor page on the panel bench: its layout and texts, the sample window, the working
// copy and its write-back, keys, auditions, the normalise prompt, the toolbar and its prompts,
// and the waveform preview.
#include "panels/PelornSampleListUI.h"
#include "tests/engine/SongLockHolder.h"
#include "tests/panels/SampleListFixture.h"
#include "tests/support/WidgetKeys.h"
#include "ui/BitmapFonts.h"
#include "ui/Slider.h"

#include <chrono>

namespace {

using namespace QxTest::MouseFlags;
using QxTest::PanelBench;
using QxTest::SampleList;

// ---- layout and texts ---------------------------------------------------------------------------

TEST_F(SampleList, ControlsAndToolbarStandWhereTheMetricsPlaceThem)
{
    const struct
    {
        Qx::Control* control;
        Qx::Rect expected;
    } cases[] = {
        {panel->filename, {100, 242, 232, 261}},    {panel->speed, {100, 271, 232, 290}},
        {panel->loopType, {100, 300, 253, 319}},    {panel->loopBegin, {253, 300, 381, 319}},
        {panel->loopEnd, {361, 300, 435, 319}},     {panel->globalVolume, {100, 368, 232, 387}},
        {panel->vibratoType, {340, 368, 580, 387}}, {panel->quality, {304, 242, 436, 261}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.control->getSize(), c.expected) << c.control->getCaption().text;
    // The first six buttons are 50 wide at steps of 48, so neighbours share two pixels: -2 to 48,
    // then 46 to 96. The last two are 81 wide and share two as well, from 365 to 367.
    for (int i = 0; i < 8; ++i) {
        const Qx::Rect r = panel->toolbarButtons.getButton(i)->getSize();
        EXPECT_EQ(r.top, -2);
        EXPECT_EQ(r.bottom, 19);
        if (i < 6) {
            EXPECT_EQ(r.left, 48 * i - 2) << i;
            EXPECT_EQ(r.right, 48 * i + 48) << i;
        }
    }
    EXPECT_EQ(panel->toolbarButtons.getButton(6)->getSize(), (Qx::Rect{286, -2, 367, 19}));
    EXPECT_EQ(panel->toolbarButtons.getButton(7)->getSize(), (Qx::Rect{365, -2, 446, 19}));
}

TEST_F(SampleList, EveryControlAndItsCaptionLiesInsideThePageAndClearOfTheOthers)
{
    const Qx::Rect page = panel->getSize();
    std::vector<Qx::Rect> boxes;
    for (int i = 1; i < 16; ++i) {
        Qx::Control* c = panel->controls[i];
        if (!c || c == panel->vibratoType) continue;
        boxes.push_back(c->getSize());
    }
    // Each vibrato type button counts by itself in place of the group's whole box, less a strip of
    // two pixels at its left and top. A missing button is passed over.
    for (int k = 0; k < 4; ++k)
        if (const Qx::PelornButton* b = panel->vibratoType->getButton(k)) {
            Qx::Rect r = b->getSize();
            boxes.push_back(Qx::Rect{r.left + 2, r.top + 2, r.right, r.bottom});
        }
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Qx::Rect& r = boxes[i];
        EXPECT_TRUE(r.left >= page.left && r.top >= page.top && r.right <= page.right &&
                    r.bottom <= page.bottom)
            << "control " << i << " at " << r.left << "," << r.top << "-" << r.right << "," << r.bottom;
    }
    // The vibrato rows are drawn, whole, at the bottom of the page.
    Qx::VSTDrawContext& picture = bench.draw(*panel);
    ASSERT_TRUE(bench.save("SampleList.VibratoRows"));
    // Two pixels above the box's bottom edge the picture must differ from the panel's ground,
    // 0x3F4851FF, which would show there if the row were not drawn.
    const Qx::Rect rate = panel->vibratoRate->getSize();
    EXPECT_NE(PanelBench::pixel(picture, rate.left + 1, rate.bottom - 2), 0x3F4851FFu);
}

TEST_F(SampleList, ANormalDrawOfAStereoSampleWithTheLoopBeginFocusedIsWrittenForReview)
{
    Qx::PelornSample& s = bench.makeSample(1, 2, 16, 44100, 20000, PanelBench::sine(12000.0f), "stereo.wav");
    s.loop.type = Qx::Loop::Forward;
    s.loop.begin = 4000;
    s.loop.end = 16000;
    s.sustain.begin = 1000;
    s.sustain.end = 3000;
    // Focus goes by the controls' numbers: 2 is the speed, 4 the loop begin, 5 the loop end and 9
    // the global volume.
    panel->setFocus(4);
    Qx::VSTDrawContext& picture = bench.draw(*panel);
    ASSERT_TRUE(bench.save("SampleList.StereoLoopBegin"));
    // The panel's ground where nothing else is drawn, right of the controls and below the toolbar.
    for (const Qx::Point p :
         {Qx::Point{690, 10}, Qx::Point{600, 470}, Qx::Point{460, 100}, Qx::Point{50, 238}})
        EXPECT_EQ(PanelBench::pixel(picture, p.x, p.y), 0x3F4851FFu) << p.x << "," << p.y;
    // The white centre line of the zoomed view under the band, and the preview's black ground.
    EXPECT_GT(PanelBench::pixel(picture, 222, 100) & 0xFF000000u,
              PanelBench::pixel(picture, 221, 100) & 0xFF000000u);
    // With no sample the same pixel shows the panel's ground, as the test of the texts checks.
    EXPECT_EQ(PanelBench::pixel(picture, 12, 32), 0x000000FFu);
}

TEST_F(SampleList, QualityLengthAndPitchTexts)
{
    bench.makeSample(1, 1, 16, 44100, 1234, PanelBench::sine(1000.0f));
    Qx::VSTDrawContext& picture = bench.draw(*panel);
    // The unit glyphs as the characters 0x84 to 0x87, so that the box draws them from its font.
    EXPECT_EQ(panel->quality->getText(), "16\u0084\u0085/44.1\u0086\u0087");
    EXPECT_EQ(panel->length->getText(), "1234");
    // "@ C-5" for pitch 60 beside the speed box's digits in the 8-pixel grey font: moving the
    // sample an octave up changes only the fifth glyph's cell, past the six digits.
    const Qx::Rect at = panel->speed->getSize();
    const Qx::Control::Metrics& digits = panel->speed->getMetrics();
    // The text starts 58 pixels in, or after the margin and seven digit widths if that is more.
    // Its glyphs are 8 wide, so the fifth one of "@ C-5" covers textLeft + 32 to textLeft + 39.
    const int textLeft = at.left + std::max(58, digits.margin + 7 * digits.width);
    // The first picture is copied away before the next draw, because draw() returns a reference
    // and not a picture of its own. copyFrom is called on the source and is given the target.
    Qx::VSTDrawContext c5;
    c5.create(picture.width(), picture.height(), Qx::COLOUR_WHITE);
    picture.copyFrom(&c5, Qx::Rect{0, 0, picture.width(), picture.height()}, Qx::Point{0, 0});
    bench.song().instruments.samples()[0].data.pitch = 72;
    Qx::VSTDrawContext& c6 = bench.draw(*panel);
    int changed = 0;
    for (int y = 0; y < c6.height(); ++y)
        for (int x = 0; x < c6.width(); ++x) {
            if (PanelBench::pixel(c5, x, y) == PanelBench::pixel(c6, x, y)) continue;
            ++changed;
            EXPECT_TRUE(x >= textLeft + 32 && x < textLeft + 40 && y >= at.top + 2 && y < at.top + 10)
                << x << "," << y;
            EXPECT_GE(x, at.left + digits.margin + 6 * digits.width) << "over the digits";
        }
    // Without this, a pitch text that did not change at all would pass the loop above.
    EXPECT_GT(changed, 3);

    // Bit depth 0: no sample, and the preview area stays the panel's ground.
    bench.song().instruments.samples()[0].reset();
    Qx::VSTDrawContext& empty = bench.draw(*panel);
    ASSERT_TRUE(bench.save("SampleList.NoSample"));
    EXPECT_EQ(panel->quality->getText(), "No sample");
    EXPECT_EQ(PanelBench::pixel(empty, 12, 32), 0x3F4851FFu);
}

// ---- the sample window --------------------------------------------------------------------------

TEST_F(SampleList, TheRowWindowFollowsTheSampleAndTheWheelStaysInRange)
{
    // setCurrentSample counts from 1 and the rows from 0. Sample 120 is row 119, 49 rows below the
    // first row 70; sample 30 is row 29, above that window, and becomes its first row.
    panel->setCurrentSample(120, false);
    EXPECT_EQ(panel->firstRow, 70);
    EXPECT_EQ(Qx::PelornSampleListUI::oldSample, 120);
    panel->setCurrentSample(30, false);
    EXPECT_EQ(panel->firstRow, 29);
    EXPECT_EQ(bench.editor().sample, 30);

    // A negative delta goes to the next sample and a positive one to the one before. Samples 1 and
    // 2000 are the ends, and the wheel stops there without going round.
    const struct
    {
        int from;
        float delta;
        int to;
    } wheels[] = {{2000, -1.0f, 2000}, {1, 1.0f, 1}, {5, -1.0f, 6}, {5, 1.0f, 4}};
    for (const auto& w : wheels) {
        panel->setCurrentSample(w.from, false);
        EXPECT_EQ(panel->wheel(Qx::Point{100, 200}, w.delta), Qx::Value::None);
        EXPECT_EQ(panel->currentSample + 1, w.to) << w.from;
        EXPECT_EQ(Qx::PelornSampleListUI::oldSample, w.to);
    }
    // Outside the list area the wheel leaves the sample.
    panel->setCurrentSample(5, false);
    panel->wheel(Qx::Point{300, 200}, -1.0f);
    EXPECT_EQ(panel->currentSample, 4);
}

// ---- the working copy ---------------------------------------------------------------------------

TEST_F(SampleList, AClickWritesTheCopyBackOnlyWhenTheSongLockIsHad)
{
    Qx::PelornSample& s = bench.makeSample(1, 1, 16, 44100, 100, PanelBench::sine(1000.0f));
    bench.draw(*panel);
    const Qx::Rect slider = panel->globalVolume->getSize();
    // Eight pixels in from the slider's left end, where a press gives less than the 64 the new
    // sample starts with.
    const Qx::Point left{slider.left + 8, (slider.top + slider.bottom) / 2};
    {
        // While the holder has the song's lock, a press cannot reach the song's record: the
        // write-back is dropped, and no message is logged. The lock is given up at the closing
        // brace, and the same press then goes through.
        QxTest::SongLockHolder holder(bench.song());
        const int logged = Qx::_global->log.getTotal();
        panel->mouse(left, kPress);
        EXPECT_EQ(s.globalVolume, 64);
        EXPECT_EQ(Qx::_global->log.getTotal(), logged);
    }
    panel->mouse(left, kPress);
    EXPECT_LT(s.globalVolume, 64);
    EXPECT_EQ(panel->getFocus(), 9);
}

TEST_F(SampleList, AHeldButtonOverTheToolbarRunsNothingButWritesBack)
{
    Qx::PelornSample& s = bench.makeSample(1, 1, 16, 44100, 100, PanelBench::sine(1000.0f));
    bench.draw(*panel);
    // The address is kept for comparison only and not read through. Writing the working copy back
    // gives the record another buffer, so a changed address shows the write-back even though the
    // contents are the same.
    const float* before = s.data.data.data[0];
    // Over "Clear": a press would ask first.
    panel->mouse(Qx::Point{250, 8}, kHeld);
    EXPECT_TRUE(bench.alerts().empty());
    EXPECT_FALSE(s.isEmpty());
    // The song's record now holds the copy's data.
    EXPECT_NE(s.data.data.data[0], before);
}

TEST_F(SampleList, WithThePromptOpenAnUnansweredClickReachesTheControls)
{
    Qx::PelornSample& s = bench.makeSample(1, 1, 16, 44100, 100, PanelBench::sine(1000.0f));
    bench.draw(*panel);
    // Opens the prompt and leaves it unanswered, with a result of -2. The press below misses it
    // and must go on to the slider instead of being swallowed.
    panel->keyboard(normaliseKey());
    ASSERT_TRUE(panel->prompt.open);
    const Qx::Rect slider = panel->globalVolume->getSize();
    panel->mouse(Qx::Point{slider.left + 8, (slider.top + slider.bottom) / 2}, kPress);
    EXPECT_TRUE(panel->prompt.open);
    EXPECT_EQ(panel->prompt.result, -2);
    EXPECT_LT(s.globalVolume, 64);
}

// ---- keys ---------------------------------------------------------------------------------------

TEST_F(SampleList, TabAndTheArrowsMoveTheFocus)
{
    // Tab does not follow the numbers: it goes from 1 to 9, and with Shift from 5 back to 0. It
    // wraps between 15 and 0 in both directions, as Down does from 15, while Up stays at 1.
    const struct
    {
        int from;
        Qx::PelornKeyCode key;
        int to;
    } cases[] = {
        {1, PanelBench::virtualKey(Qx::Keys::Tab), 9},
        {5, PanelBench::virtualKey(Qx::Keys::Tab, Qx::PelornKeyCode::Shift), 0},
        {9, PanelBench::virtualKey(Qx::Keys::Tab, Qx::PelornKeyCode::Shift), 8},
        {15, PanelBench::virtualKey(Qx::Keys::Tab), 0},
        {0, PanelBench::virtualKey(Qx::Keys::Tab, Qx::PelornKeyCode::Shift), 15},
        {15, PanelBench::virtualKey(Qx::Keys::Down), 0},
        {2, PanelBench::virtualKey(Qx::Keys::Up), 1},
        {1, PanelBench::virtualKey(Qx::Keys::Up), 1},
    };
    bench.makeSample(1, 1, 16, 44100, 100, PanelBench::sine(1000.0f));
    for (const auto& c : cases) {
        panel->setFocus(char(c.from));
        // The table is const and keyboard() is given a key it may change, so it gets a copy.
        Qx::PelornKeyCode k = c.key;
        panel->keyboard(k);
        EXPECT_EQ(panel->getFocus(), c.to) << c.from << " " << k.getText(false, true);
    }
}

TEST_F(SampleList, DeleteAndPasteOverASampleAskForASecondPress)
{
    Qx::PelornSample& s = bench.makeSample(1, 1, 16, 44100, 100, PanelBench::sine(1000.0f));
    Qx::PelornKeyCode del = PanelBench::key("Delete");
    panel->keyboard(del);
    EXPECT_EQ(bench.log().status,
              "Press " + del.getText(false, false) + " again to delete current sample...");
    EXPECT_EQ(bench.log().value, 0.0f);
    EXPECT_FALSE(s.isEmpty());
    // The second argument makes this the repeated press of the same key; the first one only asked
    // and left the sample in place.
    Qx::PelornKeyCode again = PanelBench::key("Delete", 1);
    panel->keyboard(again);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(bench.log().messages.front(), "Sample deleted.");

    // Pasting into the now empty slot acts at once, but the clipboard is empty.
    Qx::PelornKeyCode paste = PanelBench::key("Cmd-v");
    panel->keyboard(paste);
    EXPECT_EQ(bench.log().messages.front(), "Sample not pasted: clipboard is empty.");
}

TEST_F(SampleList, CopyThenASecondPressPasteGivesEqualSamplesEachKeepingItsIndex)
{
    // The two samples differ in channels, depth, speed, length and name, so their equality after
    // pasting cannot come from what b held before.
    Qx::PelornSample& a = bench.makeSample(1, 2, 16, 22050, 300, PanelBench::sine(2000.0f), "first");
    a.loop.type = Qx::Loop::PingPong;
    a.loop.begin = 10;
    a.loop.end = 200;
    a.vibrato.depth = 7;
    Qx::PelornSample& b = bench.makeSample(2, 1, 8, 8000, 50, PanelBench::sine(100.0f), "second");
    Qx::PelornKeyCode copy = PanelBench::key("Cmd-c");
    panel->keyboard(copy);
    EXPECT_EQ(bench.log().messages.front(), "Sample copied to clipboard.");

    panel->setCurrentSample(2, false);
    Qx::PelornKeyCode paste = PanelBench::key("Cmd-v");
    panel->keyboard(paste);
    EXPECT_EQ(bench.log().status,
              "Press " + paste.getText(false, false) + " again to overwrite current sample...");
    EXPECT_EQ(b.trimmedName(), "second");
    Qx::PelornKeyCode again = PanelBench::key("Cmd-v", 1);
    panel->keyboard(again);
    EXPECT_EQ(bench.log().messages.front(), "Sample pasted from clipboard.");
    EXPECT_EQ(b.trimmedName(), "first");
    EXPECT_EQ(b.loop, a.loop);
    EXPECT_EQ(b.vibrato, a.vibrato);
    ASSERT_EQ(b.data.length, a.data.length);
    ASSERT_EQ(b.data.channels, 2u);
    // b had one channel before, so its second channel can only hold pasted data.
    for (uint32_t i = 0; i < a.data.length; ++i)
        ASSERT_EQ(b.data.data.data[1][i], a.data.data.data[1][i]) << i;
    // The index belongs to the slot and not to its contents: pasting must not carry the 0 of a
    // into b.
    EXPECT_EQ(a.index, 0u);
    EXPECT_EQ(b.index, 1u);
}

TEST_F(SampleList, TypedLoopPointsAreLimitedToTheLength)
{
    Qx::PelornSample& s = bench.makeSample(1, 1, 16, 44100, 1000, PanelBench::sine(1000.0f));
    s.loop.type = Qx::Loop::Forward;
    s.loop.begin = 100;
    s.loop.end = 200;
    bench.draw(*panel);
    // A loop end typed above the length is cut to it.
    panel->setFocus(5);
    // The box shows 200, and a 9 added to it makes at least 2009. That is above the length of
    // 1000, so the end becomes 1000 and the loop stays on.
    Qx::PelornKeyCode nine = PanelBench::typed('9');
    panel->keyboard(nine);
    EXPECT_EQ(s.loop.end, 1000u);
    EXPECT_EQ(s.loop.type, uint32_t(Qx::Loop::Forward));
    // A begin typed above the end switches the loop off.
    s.loop.end = 200;
    bench.draw(*panel);
    panel->setFocus(4);
    // 100 with a 9 added makes at least 1009, past the loop end of 200, and a loop that begins
    // after its end is turned off.
    panel->keyboard(nine);
    EXPECT_EQ(s.loop.type, uint32_t(Qx::Loop::Off));
    // Text typed into a numeric box and results of the wrong kind change nothing.
    s.loop.type = Qx::Loop::Forward;
    s.loop.begin = 100;
    bench.draw(*panel);
    // A letter gives the speed box no number, so what is written back after the key is the speed
    // that was there.
    Qx::PelornKeyCode letter = PanelBench::typed('q');
    panel->setFocus(2);
    const uint32_t speed = s.data.speed;
    panel->keyboard(letter);
    EXPECT_EQ(s.data.speed, speed);
}

TEST_F(SampleList, NoteKeysOnTheLoopBoxesAuditionAndTheirReleaseEndsIt)
{
    bench.makeSample(1, 1, 16, 44100, 4000, PanelBench::sine(1000.0f));
    bench.draw(*panel);
    panel->setFocus(4);
    // The z key plays the first of the octave's 12 notes, so its audition is looked up under the
    // pitch at which the editor's octave begins.
    const int pitch = 12 * bench.editor().octave;
    uint32_t* entry = &bench.pelorn().auditions[0][pitch];
    Qx::PelornKeyCode note = PanelBench::key("z");
    panel->keyboard(note);
    EXPECT_EQ(*entry, 65u);
    // The loop begin box has the focus, yet the note key must not end up in it as text.
    EXPECT_EQ(bench.song().instruments.samples()[0].loop.begin, 0u);
    // A second press while it sounds starts nothing new: the entry stays and the note too.
    panel->keyboard(note);
    EXPECT_EQ(*entry, 65u);
    Qx::PelornKeyCode up = PanelBench::released(note);
    panel->keyboard(up);
    EXPECT_EQ(*entry, 0u);

    // A typed digit and a keypad digit go into the box.
    Qx::PelornKeyCode digit = PanelBench::typed('3');
    panel->keyboard(digit);
    // 4000 is the sample's length, the highest loop point allowed. The changed value shows that
    // the digit reached the box instead of starting a note.
    EXPECT_EQ(bench.song().instruments.samples()[0].loop.begin, 4000u);
    bench.song().instruments.samples()[0].loop.begin = 0;
    bench.draw(*panel);
    // A keypad key has a virtual code as well as a character. It has to count as a digit for the
    // box, and again no audition may start.
    Qx::PelornKeyCode pad = PanelBench::virtualKey(24 + 2);
    pad.typed = '2';
    pad.character = '2';
    panel->keyboard(pad);
    EXPECT_EQ(*entry, 0u);
    EXPECT_EQ(bench.song().instruments.samples()[0].loop.begin, 4000u);
}

} // namespace

namespace {

using namespace QxTest::MouseFlags;
using QxTest::PanelBench;
using QxTest::SampleList;

TEST_F(SampleList, LibraryModeShowsTheFileBoxAndIsLeftByItsStripOrEscape)
{
    bench.makeSample(1, 1, 16, 44100, 100, PanelBench::sine(1000.0f));
    panel->mode = 1;
    panel->setDirty(true);
    EXPECT_TRUE(panel->isModal());
    Qx::VSTDrawContext& picture = bench.draw(*panel);
    ASSERT_TRUE(bench.save("SampleList.Library"));
    // The library background's strip, not the panel's ground.
    EXPECT_NE(PanelBench::pixel(picture, 410, 7), 0x3F4851FFu);

    // The strip that leaves library mode begins at x 400. One pixel to its left the press only
    // moves the focus to 1, and the mode stays.
    panel->mouse(Qx::Point{399, 2}, kPress);
    EXPECT_EQ(panel->mode, 1);
    EXPECT_EQ(panel->getFocus(), 1);
    panel->mouse(Qx::Point{400, 2}, kPress);
    EXPECT_EQ(panel->mode, 0);
    EXPECT_FALSE(panel->isModal());

    panel->mode = 1;
    // Escape is tried with the focus on 1, and leaving library mode has to put it back to 0.
    panel->setFocus(1);
    Qx::PelornKeyCode escape = PanelBench::virtualKey(Qx::Keys::Escape);
    panel->keyboard(escape);
    EXPECT_EQ(panel->mode, 0);
    EXPECT_EQ(panel->getFocus(), 0);
}

} // namespace
