// The information bar under the grid: heights by mode and their animation, the log toggle,
// placement in concert mode, the keyboard with its clicks, the volume and effect lines and
// the keyword help of an open formula editor.
#include "panels/EffectInfo.h"
#include "score/Format.h"
#include "tests/panels/CodePanelFixture.h"
#include "ui/Keys.h"

#include <cmath>

namespace {

using Qx::PelornInfoUI;

class InfoBarTest : public QxTest::CodePanelFixture
{
protected:
    InfoBarTest()
    {
        Qx::Control::font = Qx::Control::Metrics{12, 15, 3, 2};
        bar->setEditInfo(&info());
    }
    // The cursor on the first stop of a column kind on channel 0.
    void cursorOn(int type, int digit = -1)
    {
        const Qx::CColumnSet& set = info().columns[0];
        for (int s = 0; s < set.stopCount; ++s)
            if (set.stopType(s) == type && (digit < 0 || set.stopDigit[s] == digit)) {
                info().cursor = QxTest::cell(0, 0, 0, s);
                return;
            }
        FAIL() << "no stop of kind " << type;
    }
    // The bar open at its height and drawn once more for the cell.
    std::unique_ptr<Qx::VSTDrawContext> drawOpen(const Qx::PelornSubrow& cell, const std::string& png = "")
    {
        bar->show(true, false);
        auto ctx = std::make_unique<Qx::VSTDrawContext>(nullptr, 1280, 800, Qx::COLOUR_BLACK);
        for (int k = 0; k < 200 && bar->isGrowing(); ++k)
            bar->draw(ctx.get(), cell);
        bar->setDirty(true);
        if (png.empty()) {
            bar->draw(ctx.get(), cell);
            return ctx;
        }
        return QxTest::drawToPng(
            1280, 800, 0x000000FF,
            [&](Qx::VSTDrawContext& dc) {
                bar->setDirty(true);
                bar->draw(&dc, cell);
            },
            png);
    }
    std::string runText(int from = 0, int to = 1000) const
    {
        std::string out;
        const Qx::Rich::Strings& runs = bar->lastRuns();
        for (int k = from; k < runs.size() && k < to; ++k)
            out += runs[k].text;
        return out;
    }
    // Bar glyphs in the runs of a colour.
    int glyphs(Qx::ColourRGB colour) const
    {
        int n = 0;
        const Qx::Rich::Strings& runs = bar->lastRuns();
        for (int k = 0; k < runs.size(); ++k)
            if (runs[k].colour == colour)
                for (size_t at = 0; (at = runs[k].text.find("\u00A4", at)) != std::string::npos; at += 2)
                    ++n;
        return n;
    }
};

TEST_F(InfoBarTest, ModesHaveTheirHeightsScaledByTheLineHeight)
{
    ASSERT_NE(bar, nullptr);
    struct Case
    {
        PelornInfoUI::Mode mode;
        int layout;
        int height;
    };
    const Case cases[] = {{PelornInfoUI::Details, 0, 30},
                          {PelornInfoUI::Large, 0, 120},
                          {PelornInfoUI::Large, 1, 240},
                          {PelornInfoUI::CodePanel, 0, 85},
                          {PelornInfoUI::ErrorLog, 0, 200}};
    for (const Case& c : cases) {
        info().layout = uint8_t(c.layout);
        bar->setMode(c.mode);
        EXPECT_EQ(bar->height, c.height) << c.mode;
        EXPECT_EQ(bar->mode, c.mode);
    }
    info().layout = 0;
    Qx::Control::font.size = 30;
    bar->setMode(PelornInfoUI::CodePanel);
    EXPECT_EQ(bar->height, 170);
    EXPECT_EQ(bar->setMode(PelornInfoUI::Details), PelornInfoUI::CodePanel);
    EXPECT_EQ(bar->height, 60);
}

TEST_F(InfoBarTest, GrowingAnimatesAndShrinkingIsImmediate)
{
    Qx::PelornSubrow empty;
    bar->setHeight(30, false);
    drawOpen(empty);
    ASSERT_FLOAT_EQ(bar->shown, 30.0f);
    bar->setHeight(200, false);
    EXPECT_TRUE(bar->isGrowing());
    auto ctx = std::make_unique<Qx::VSTDrawContext>(nullptr, 1280, 800, Qx::COLOUR_BLACK);
    float before = bar->shown;
    std::vector<float> steps;
    while (bar->isGrowing() && steps.size() < 100) {
        bar->draw(ctx.get(), empty);
        steps.push_back(bar->shown - before);
        before = bar->shown;
    }
    ASSERT_GE(steps.size(), 3u);
    EXPECT_FLOAT_EQ(steps[0], 10.0f) << "at most 10 pixels a draw";
    EXPECT_FLOAT_EQ(bar->shown, 200.0f);
    const float last = steps[steps.size() - 2];
    EXPECT_LT(last, 10.0f);
    EXPECT_GE(last, 0.1f);

    bar->setHeight(85, false);
    EXPECT_FLOAT_EQ(bar->shown, 85.0f) << "shrinking takes effect at once";
    EXPECT_FALSE(bar->isGrowing());

    // Closing loses a fifteenth of the shown height a draw, then hides the bar.
    bar->show(false, false);
    bar->draw(ctx.get(), empty);
    EXPECT_NEAR(bar->closing, 85.0f - 85.0f / 15.0f, 0.01f);
    for (int k = 0; k < 500 && bar->isVisible(); ++k)
        bar->draw(ctx.get(), empty);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(bar->isGrowing());
    // Hidden, it is never drawn: hiding it again must not start a slide that could not end.
    bar->show(false, false);
    EXPECT_FALSE(bar->isGrowing());
}

TEST_F(InfoBarTest, ToggleLogTwiceFromHiddenShowsTheLogThenRestores)
{
    bar->setVisible(false);
    bar->setMode(PelornInfoUI::Details);
    const int height = bar->height;
    bar->toggleLog();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->mode, PelornInfoUI::ErrorLog);
    EXPECT_EQ(bar->height, 200);
    // The newest message is the bottom line.
    Qx::_global->log.log("Song loaded.\n");
    Qx::_global->log.log("ERROR: Unknown name \"sinn\" in [1:4].\n");
    auto ctx = drawOpen(Qx::PelornSubrow{}, "log");
    const Qx::Rect r = bar->getSize();
    auto whiteIn = [&](int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = r.left; x < r.left + 400; ++x)
                n += QxTest::rgb(*ctx, x, y) == 0xFFFFFFu;
        return n;
    };
    EXPECT_GT(whiteIn(r.bottom - 3 - 15, r.bottom - 3), 30) << "the error on the last line";
    EXPECT_GT(whiteIn(r.bottom - 3 - 30, r.bottom - 3 - 15), 30) << "the earlier message above it";
    bar->toggleLog();
    EXPECT_EQ(bar->mode, PelornInfoUI::Details);
    EXPECT_EQ(bar->height, height);
    EXPECT_GT(bar->closing, 0.0f) << "the bar closes again";
}

TEST_F(InfoBarTest, ConcertPlacementTakesTheRightThird)
{
    Qx::_global->concert = true;
    EXPECT_EQ(bar->placement(1600, 900), (Qx::Rect{1600 - 533, 0, 1600, 450})) << "9 × 1600 <= 16 × 900";
    EXPECT_EQ(bar->placement(1700, 900), (Qx::Rect{1700 - 566, 0, 1700, 900}));
    Qx::_global->concert = false;
    bar->height = 30;
    EXPECT_EQ(bar->placement(1280, 800), (Qx::Rect{0, 800 - 30 - 21, 1280, 800 - 21}));
}

TEST_F(InfoBarTest, TheScoreFollowsTheSelectionOrInConcertTheVisibleAndPlayingBlocks)
{
    Qx::PelornPattern& pattern = engine->song.patterns[0];
    pattern.majorStep = 16;
    pattern.anacrusis = 4;
    for (int r = 0; r < 64; r += 2)
        for (int c = 2; c < 6; ++c) {
            cellAt(c, r).pitch = int16_t(48 + (r / 2 + 3 * c) % 24);
            cellAt(c, r).instrument.number = uint16_t(1 + c % 2);
        }
    Qx::PelornSelection& selection = info().selection;
    ASSERT_EQ(selection.pattern, &pattern);
    Qx::Score::Format& format = *bar->scoreView.format;

    // Under the grid: the margins narrow with the channels selected; the cursor row is current.
    selection.active = 1;
    selection.start = QxTest::cell(1, 8);
    selection.end = QxTest::cell(3, 20);
    selection.check();
    info().cursor.row = 12;
    bar->setMode(PelornInfoUI::Large);
    drawOpen(Qx::PelornSubrow{}, "selection");
    EXPECT_EQ(format.margins.top, 3);
    EXPECT_EQ(format.margins.bottom, 3);
    EXPECT_EQ(format.margins.left, 15);
    EXPECT_EQ(format.cursor, 12);
    EXPECT_FALSE(format.playing);
    selection.start.channel = 0;
    selection.end.channel = 63;
    drawOpen(Qx::PelornSubrow{});
    EXPECT_EQ(format.margins.top, 2) << "at least 2";
    selection.active = 0;

    // In concert mode the bar scores the visible channels and rows, widened to whole bars
    // counted from the pickup.
    Qx::_global->concert = true;
    bar->mode = PelornInfoUI::Large;
    info().scroll = Qx::PointType<int>{2, 5};
    info().visibleX = 4;
    info().visibleY = 20;
    auto picture = drawOpen(Qx::PelornSubrow{}, "concert");
    const Qx::PelornSelection& scored = bar->scoreSelection;
    EXPECT_TRUE(scored.active);
    EXPECT_EQ(scored.start.channel, 2);
    EXPECT_EQ(scored.end.channel, 5);
    EXPECT_EQ(scored.start.row, 4);
    EXPECT_EQ(scored.end.row, 35);
    EXPECT_FALSE(format.playing);
    EXPECT_EQ(bar->getSize(), (Qx::Rect{1280 - 426, 0, 1280, 400}));
    // Notes are drawn: the score's pixels differ from the bar's background.
    const Qx::Rect r = bar->getSize();
    const uint32_t background = QxTest::rgb(*picture, r.right - 2, r.bottom - 2);
    int ink = 0;
    for (int y = r.top + 4; y < r.bottom - 4; ++y)
        for (int x = r.left + 4; x < r.right - 4; ++x)
            ink += QxTest::rgb(*picture, x, y) != background;
    EXPECT_GT(ink, 2000) << "staves and notes in the concert bar";

    // While the song plays: the bar of the playing row on every channel; a row before the
    // pickup's end scores the pickup.
    struct Case
    {
        int row, first, last;
    };
    const Case playing[] = {{37, 36, 51}, {4, 4, 19}, {2, 0, 3}};
    engine->playMode = 5;
    for (const Case& c : playing) {
        engine->playbacks.contexts[0]->row = c.row;
        const Qx::PelornSelection block = bar->concertSelection();
        EXPECT_EQ(block.start.row, c.first) << c.row;
        EXPECT_EQ(block.end.row, c.last) << c.row;
        EXPECT_EQ(block.start.channel, 0);
        EXPECT_EQ(block.end.channel, 63);
    }
    engine->playMode = 0;
}

TEST_F(InfoBarTest, KeyboardClicksFollowTheDrawnKeys)
{
    struct Case
    {
        int x, y;
        int note;
    };
    // The keyboard's corner at (100, 50); the upper row is the black keys' height.
    const Case cases[] = {
        {100, 52, 0},       {104, 52, 1},           {104, 64, 0},      {100 + 55, 52, 12},
        {100 + 55, 64, 12}, {100 + 56 + 4, 52, 13}, {100 + 20, 52, 4}, {100 + 559, 64, 119},
        {99, 52, -1},       {660, 52, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PelornInfoUI::keyAt(c.x, c.y, 100, 50), c.note) << c.x << "," << c.y;
}

TEST_F(InfoBarTest, TheKeyboardLightsTheCellsNoteAndClicksSetThePitch)
{
    cursorOn(Qx::COLUMN_NOTE);
    Qx::PelornSubrow cell;
    cell.pitch = 62; // D5
    auto ctx = drawOpen(cell, "keyboard");
    const Qx::Rect r = bar->getSize();
    const int W = r.width(), H = r.height();
    const int kx = (W - 560) >> 1, ky = (H - 16) / 2;
    // D starts 8 units into the octave; its upper part is (L + 3u, T, R - 3u, T + bh), u = 1.
    const int dx = r.left + kx + 5 * 56 + 8 + 3 + 1, dy = r.top + ky + 1 + 2;
    EXPECT_EQ(QxTest::rgb(*ctx, dx, dy), 0xFF0000u);
    const int cx = r.left + kx + 5 * 56 + 2;
    EXPECT_EQ(QxTest::rgb(*ctx, cx, dy), 0xFFFFFFu) << "C stays white";

    Qx::PelornSubrow none;
    auto empty = drawOpen(none);
    int red = 0;
    for (int x = r.left + kx; x < r.left + kx + 560; ++x)
        red += QxTest::rgb(*empty, x, dy) == 0xFF0000u;
    EXPECT_EQ(red, 0) << "an empty cell lights no key";

    struct Click
    {
        int x, y;
        int pitch;
    };
    const Click clicks[] = {
        {kx + 4, ky + 3, 1},          {kx + 56 * 2 + 55, ky + 14, 36}, {kx + 560 + 5, ky + 2, 127},
        {kx + 560 + 5, ky + 12, 126}, {kx - 20, ky + 3, -1},           {kx + 100, 1, -1},
    };
    for (const Click& c : clicks) {
        Qx::PelornSubrow target;
        target.pitch = 50;
        bar->mouse(Qx::Point{c.x, c.y}, 1, target);
        EXPECT_EQ(target.pitch, c.pitch) << c.x << "," << c.y;
    }

    // A bar lower than the keys ignores clicks on them.
    bar->setSize(Qx::Rect{r.left, r.bottom - 10, r.right, r.bottom});
    Qx::PelornSubrow target;
    target.pitch = 50;
    bar->mouse(Qx::Point{kx + 4, 3}, 1, target);
    EXPECT_EQ(target.pitch, 50);
}

// Beside the docked help the bar is as wide as the page; a bar too narrow for ".pitch =" beside
// its keys leaves the label out instead of cutting it at the bar's left edge.
TEST_F(InfoBarTest, ThePitchLabelShowsWholeOrNotAtAll)
{
    cursorOn(Qx::COLUMN_NOTE);
    Qx::PelornSubrow cell;
    cell.pitch = 62;
    host.setHelpWidth(400);
    for (bool help : {false, true}) {
        SCOPED_TRACE(help ? "beside the help" : "alone");
        main.setSize(Qx::Rect{0, 0, 1024, 768});
        host.setHelpShown(help);
        page->updateSize(true);
        auto ctx = drawOpen(cell, help ? "pitch-beside-help" : "pitch");
        const Qx::Rect r = bar->getSize();
        EXPECT_EQ(r.right, help ? 624 : 1024);
        const int kx = (r.width() - 560) >> 1, ky = (r.height() - 16) / 2;
        const uint32_t ground = QxTest::rgb(*ctx, r.left + 1, r.top + ky - 1);
        int ink = 0;
        for (int y = r.top + ky; y < r.top + ky + 16; ++y)
            for (int x = r.left; x < r.left + std::max(kx, 0); ++x)
                ink += QxTest::rgb(*ctx, x, y) != ground;
        if (help)
            EXPECT_EQ(ink, 0) << "no part of the label";
        else
            EXPECT_GT(ink, 20) << "the label";
    }
    host.setHelpShown(false);
    main.setSize(Qx::Rect{0, 0, 1280, 800});
}

// The volume and panning lines lie inside the bar, beside the docked help too, where a line can
// be wider than the bar's middle or than the bar: the value and the 65 cells show whole where
// the bar has room for them, and a bar without that room starts with the value at its left edge.
TEST_F(InfoBarTest, TheVolumeAndPanningLinesLieInsideTheBar)
{
    cursorOn(Qx::COLUMN_VOLUME);
    Qx::PelornSubrow cell;
    cell.volume = 10;
    cell.panning = 10;
    host.setHelpWidth(400);
    struct Size
    {
        int width;
        bool help, whole;
    };
    for (const Size& size : {Size{1024, false, true}, Size{1024, true, true}, Size{800, true, false}})
        for (int panning : {0, 1}) {
            SCOPED_TRACE(std::to_string(size.width) + (size.help ? " beside the help, " : ", ") +
                         (panning ? "panning" : "volume"));
            main.setSize(Qx::Rect{0, 0, size.width, 768});
            host.setHelpShown(size.help);
            page->updateSize(true);
            info().panningMode = uint8_t(panning);
            drawOpen(cell);
            const int W = bar->getSize().width();
            const Qx::Rich::Strings& runs = bar->lastRuns();
            int value = -1;
            for (int k = 0; k < runs.size(); ++k) {
                EXPECT_GE(runs[k].rect.left, 0) << runs[k].text;
                if (size.whole) {
                    EXPECT_LE(runs[k].rect.right, W) << runs[k].text;
                }
                if (runs[k].text == "10") value = k;
            }
            ASSERT_GE(value, 0);
            EXPECT_LE(runs[value].rect.right, W);
            if (!size.whole) {
                EXPECT_EQ(runs[value].rect.left, 0);
            }
        }
    info().panningMode = 0;
    host.setHelpShown(false);
    main.setSize(Qx::Rect{0, 0, 1280, 800});
}

TEST_F(InfoBarTest, VolumeAndPanningBars)
{
    cursorOn(Qx::COLUMN_VOLUME);
    struct Case
    {
        int panning;
        int value; // -1 unset
        const char* shown;
        int lit;
        int dark;
        bool zeroLit;
        bool topLit;
    };
    const Case cases[] = {
        {0, -1, "none", 0, 65, false, false}, {0, 64, "64", 65, 0, true, true},
        {0, 10, "10", 11, 54, true, false},   {1, 32, "32", 1, 64, false, false},
        {1, 0, "00", 33, 32, true, false},    {1, 64, "64", 33, 32, false, true},
    };
    for (const Case& c : cases) {
        info().panningMode = uint8_t(c.panning);
        Qx::PelornSubrow cell;
        (c.panning ? cell.panning : cell.volume) = c.value < 0 ? 65535 : uint16_t(c.value);
        drawOpen(cell);
        const Qx::Rich::Strings& runs = bar->lastRuns();
        ASSERT_GE(runs.size(), 6);
        EXPECT_EQ(runs[1].text, c.shown);
        EXPECT_EQ(glyphs(Qx::COLOUR_WHITE), c.lit) << c.shown;
        EXPECT_EQ(glyphs(Qx::COLOUR_BLACK), c.dark) << c.shown;
        EXPECT_EQ(runs[2].text, "  00 ");
        EXPECT_EQ(runs[2].colour == Qx::COLOUR_WHITE, c.zeroLit) << c.shown;
        EXPECT_EQ(runs[runs.size() - 1].text, " 64");
        EXPECT_EQ(runs[runs.size() - 1].colour == Qx::COLOUR_WHITE, c.topLit) << c.shown;
    }
    info().panningMode = 0;

    // Clicks along the bar; a tiny font still gives a step.
    Qx::PelornSubrow cell;
    cell.volume = 20;
    drawOpen(cell, "volume");
    const Qx::Rect area = bar->valueArea[0];
    Qx::PelornSubrow target;
    bar->mouse(Qx::Point{area.left - 2, area.top + 2}, 1, target);
    EXPECT_EQ(target.volume, 0);
    bar->mouse(Qx::Point{area.left - 5 * 12, area.top + 2}, 1, target);
    EXPECT_EQ(target.volume, 65535);
    bar->mouse(Qx::Point{area.left + 9 * 20 + 1, area.top + 2}, 1, target);
    EXPECT_EQ(target.volume, 20);
    Qx::Control::font.width = 1;
    bar->mouse(Qx::Point{area.left + 3, area.top + 2}, 1, target);
    EXPECT_EQ(target.volume, 3);
}

TEST_F(InfoBarTest, AnUnsetPanningShowsTheDefaultThatWouldSound)
{
    cursorOn(Qx::COLUMN_VOLUME);
    info().panningMode = 1;
    channel(0).panning = 50;
    Qx::PelornInstruments& set = engine->song.instruments;
    Qx::PelornInstrument& piano = set[0];
    Qx::PelornSample* samples = set.samples();
    struct Case
    {
        const char* what;
        int pitch;
        int keyPanning; // -1 unset; the key row plays sample 3
        int instrumentPanning;
        bool midiOut;
        int keySample, ownSample; // default pannings of samples 3 and 1
        const char* shown;
    };
    const Case cases[] = {
        {"the key row's", 60, 10, 20, false, 40, 30, "10"},
        {"the instrument's", 60, -1, 20, false, 40, 30, "20"},
        {"MIDI out pans on the channel", 60, -1, -1, true, 40, 30, "50"},
        {"the key's sample's", 60, -1, -1, false, 40, 30, "40"},
        {"a note-off passes over the key map", 127, 10, -1, false, 40, 30, "30"},
        {"no pitch passes over the key map", -1, 10, -1, false, 40, 30, "30"},
        {"nothing set: the channel's", 60, -1, -1, false, -1, -1, "50"},
    };
    for (const Case& c : cases) {
        piano.keyMap.reset(1);
        piano.keyMap.setKey(60, 60, 3);
        piano.keyMap.rows.cells[60].panning = c.keyPanning < 0 ? 65535 : uint16_t(c.keyPanning);
        piano.defaultPanning = c.instrumentPanning;
        piano.midiOut = c.midiOut;
        samples[2].defaultPanning = c.keySample;
        samples[0].defaultPanning = c.ownSample;
        Qx::PelornSubrow cell;
        cell.pitch = int16_t(c.pitch < 0 ? 0x8000 : c.pitch);
        cell.instrument.number = 1;
        drawOpen(cell);
        ASSERT_GE(bar->lastRuns().size(), 2);
        EXPECT_EQ(bar->lastRuns()[1].text, c.shown) << c.what;
        EXPECT_EQ(bar->lastRuns()[1].colour, Qx::COLOUR_GREY) << "a default is grey: " << c.what;
    }
    // A number no set holds, and a cell that slides its volume, show the channel and none.
    Qx::PelornSubrow outside;
    outside.pitch = 60;
    outside.instrument.number = 2000;
    drawOpen(outside);
    EXPECT_EQ(bar->lastRuns()[1].text, "50");
    Qx::PelornSubrow sliding = outside;
    sliding.instrument.number = 1;
    sliding.type = 'L';
    drawOpen(sliding);
    EXPECT_EQ(bar->lastRuns()[1].text, "none");
    info().panningMode = 0;
}

TEST_F(InfoBarTest, EffectLinesNameTheCommandAndDescribeTheParameter)
{
    struct Case
    {
        char type;
        const char* parameter;
        int digit;
        const char* code;
    };
    const Case codes[] = {
        {'D', "00", 1, "D*0"}, {'D', "00", 2, "D0*"}, {'D', "04", 1, "D04"},
        {'D', "0G", 1, "D*G"}, {'.', "1F", 1, ".1F"},
    };
    for (const Case& c : codes) {
        Qx::PelornSubrow cell;
        cell.type = c.type;
        cell.parameter[0] = c.parameter[0];
        cell.parameter[1] = c.parameter[1];
        EXPECT_EQ(PelornInfoUI::effectCode(cell, c.digit), c.code);
    }

    cursorOn(Qx::COLUMN_EFFECT, 0);
    Qx::PelornSubrow none;
    none.parameter[0] = '1';
    none.parameter[1] = 'F';
    drawOpen(none, "no-effect");
    EXPECT_EQ(bar->lastRuns()[1].text, "none");
    EXPECT_EQ(bar->lastRuns()[3].text, "none ");
    EXPECT_EQ(bar->lastRuns()[5].text, "1Fh");
    EXPECT_EQ(bar->lastRuns()[6].text, " (31)");
    EXPECT_NE(runText().find("(no effect)"), std::string::npos);

    Qx::PelornSubrow vibrato;
    vibrato.type = 'H';
    vibrato.parameter[0] = '4';
    vibrato.parameter[1] = 'A';
    drawOpen(vibrato, "vibrato");
    EXPECT_NE(runText().find("Vibrato (Hxy)"), std::string::npos);
    EXPECT_EQ(glyphs(Qx::COLOUR_WHITE), 4 + 10);
    EXPECT_EQ(glyphs(Qx::COLOUR_BLACK), 11 + 5);
    // A click on the second bar's start sets the second digit, the first kept.
    ASSERT_GT(bar->valueArea[1].width(), 0);
    bar->mouse(Qx::Point{bar->valueArea[1].left + 1, bar->valueArea[1].top + 2}, 1, vibrato);
    EXPECT_EQ(std::string(vibrato.parameter, 2), "40");

    // Clicks limit the parameter to the row's range.
    Qx::PelornSubrow tempo;
    tempo.type = 'M';
    tempo.parameter[0] = 'F';
    tempo.parameter[1] = 'F';
    drawOpen(tempo, "channel-volume");
    bar->mouse(Qx::Point{5, 5}, 1, tempo);
    EXPECT_EQ(std::string(tempo.parameter, 2), "40") << "M takes at most 64";

    // An unknown command draws no description and takes no clicks.
    Qx::PelornSubrow unknown;
    unknown.type = 'd';
    drawOpen(unknown);
    EXPECT_EQ(bar->valueArea[0].width(), 0);
    bar->mouse(Qx::Point{5, 5}, 1, unknown);
    EXPECT_EQ(std::string(unknown.parameter, 2), "00");
}

// An effect line wider than the bar, as beside the docked help, leaves out the fields before the
// effect's name and, still too wide, starts at the bar's left edge: nothing lies left of the
// bar, and the name shows whole.
TEST_F(InfoBarTest, AnEffectLineWiderThanTheBarKeepsItsNameInside)
{
    cursorOn(Qx::COLUMN_EFFECT, 0);
    host.setHelpWidth(400);
    struct Case
    {
        int width;
        const char* effect;
        const char* name;
        bool fields; // the line keeps ".effect = " and the others
    };
    const Case cases[] = {
        {1280, "Q12", "Retrigger (Qxy)", true},
        {1024, "H4A", "Vibrato (Hxy)", true},
        {1024, "Q12", "Retrigger (Qxy)", false},
        {1024, "A06", "Set Pattern Resolution (Axx)", false},
        {800, "X40", "Set Panning Position (Xxx)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " " + c.effect);
        main.setSize(Qx::Rect{0, 0, c.width, 768});
        host.setHelpShown(c.width != 1280);
        page->updateSize(true);
        Qx::PelornSubrow cell;
        cell.type = c.effect[0];
        cell.parameter[0] = c.effect[1];
        cell.parameter[1] = c.effect[2];
        drawOpen(cell);
        const int W = bar->getSize().width();
        const Qx::Rich::Strings& runs = bar->lastRuns();
        int name = -1;
        for (int k = 0; k < runs.size(); ++k) {
            EXPECT_GE(runs[k].rect.left, 0) << runs[k].text;
            if (runs[k].text == c.name) name = k;
        }
        ASSERT_GE(name, 0);
        EXPECT_LE(runs[name].rect.right, W);
        EXPECT_EQ(runText().find(".effect = ") != std::string::npos, c.fields);
        // A click on the name still opens the effect list there.
        EXPECT_EQ(bar->effectArea.left, runs[name].rect.left);
    }
    host.setHelpShown(false);
    main.setSize(Qx::Rect{0, 0, 1280, 800});
}

TEST_F(InfoBarTest, TheCellsFormulasShowUnderTheirAddress)
{
    // The editor opened once and closed: the bar keeps it for address texts.
    formula->open(grid(), false);
    formula->close();
    bar->show(true, false);
    Qx::PelornSubrow cell;
    cell.formula.insert(0, "sin(t)");
    cell.formula.insert(1, "c5 + 2");
    cell.formula.update();
    info().cursor = QxTest::cell(0, 4, 0, 0);
    cursorOn(Qx::COLUMN_NOTE);
    info().cursor.row = 4;
    drawOpen(cell);
    EXPECT_EQ(bar->lastFormulaText(), "[1:4] = sin(t)");
    EXPECT_EQ(bar->formulaShown, 1);

    // A one-row annotation starting at the cell marks it; a taller one does not.
    Qx::PelornPattern& pattern = engine->song.patterns[0];
    Qx::Annotation label;
    label.start = QxTest::cell(0, 4, 0, 0);
    label.end = QxTest::cell(2, 4, 0, 0);
    label.text = "intro";
    pattern.annotations.add(label);
    drawOpen(cell, "formula-label");
    EXPECT_EQ(bar->lastFormulaText(), "@[1:4] = sin(t)");
    pattern.annotations.clear();
    label.end.row = 8;
    pattern.annotations.add(label);
    drawOpen(cell);
    EXPECT_EQ(bar->lastFormulaText(), "[1:4] = sin(t)");

    // The pitch digits of a cell with a pitch formula show that formula with its suffix.
    const Qx::CColumnSet& set = info().columns[0];
    for (int s = 0; s < set.stopCount; ++s)
        if (set.stopType(s) == Qx::COLUMN_NOTE && (s & 1)) {
            info().cursor.column = int8_t(s);
            break;
        }
    ASSERT_TRUE(info().cursor.column & 1);
    drawOpen(cell);
    EXPECT_EQ(bar->lastFormulaText(), "[1:4].pitch = c5 + 2");

    // A cell with code only shows the code on one line, cut after 120 characters.
    Qx::PelornSubrow code;
    code.formula.insert(9, ("a = 1\n" + std::string(200, 'x')).c_str());
    code.formula.update();
    cursorOn(Qx::COLUMN_NOTE);
    drawOpen(code);
    EXPECT_EQ(bar->lastFormulaText().substr(0, 7), "a = 1; ");
    EXPECT_EQ(bar->lastFormulaText().size(), 123u);
    EXPECT_EQ(bar->lastFormulaText().substr(120), "...");
}

TEST_F(InfoBarTest, AnOpenFormulaEditorShowsTheKeywordsSyntax)
{
    cursorOn(Qx::COLUMN_NOTE);
    bar->show(true, false);
    formula->open(grid(), false);
    ASSERT_EQ(bar->codePanel, static_cast<Qx::PelornUI_Code*>(formula));
    EXPECT_EQ(bar->mode, PelornInfoUI::CodePanel);
    type("sin(");
    ASSERT_NE(formula->getFormulaSyntax(), nullptr);
    Qx::PelornSubrow empty;
    drawOpen(empty, "syntax");
    EXPECT_EQ(bar->formulaShown, 1);
    Qx::PelornSubrow target;
    target.pitch = 40;
    bar->mouse(Qx::Point{10, 10}, 1, target);
    EXPECT_EQ(target.pitch, 40) << "no clicks while the help shows";
    std::string value;
    EXPECT_FALSE(formula->getFormulaValue(value)) << "sin is no synthesiser parameter";

    // A synthesiser parameter shows its current value on the cursor channel's program, in
    // light grey after the usage line.
    type("0) + synth.gain");
    ASSERT_NE(formula->getFormulaSyntax(), nullptr);
    ASSERT_STREQ(formula->getFormulaSyntax()->key, "synth.gain");
    auto lightGrey = [&] {
        auto ctx = drawOpen(empty);
        const Qx::Rect r = bar->getSize();
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += QxTest::rgb(*ctx, x, y) == 0xC0C0C0u;
        return n;
    };
    EXPECT_FALSE(formula->getFormulaValue(value)) << "no program on the channel";
    EXPECT_EQ(lightGrey(), 0);
    V2::Synth& synth = engine->midi.synth.synth;
    synth.chanState[0].program = 3;
    synth.patches[3].params[59] = 100.0f;
    value = " (= ";
    EXPECT_TRUE(formula->getFormulaValue(value));
    EXPECT_EQ(value, " (= 100");
    EXPECT_GT(lightGrey(), 5);
    drawOpen(empty, "synth-value");
    synth.chanState[0].program = 255;
    formula->close();
    EXPECT_EQ(bar->mode, PelornInfoUI::Details);
}

} // namespace
