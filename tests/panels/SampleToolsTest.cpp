// The sample editor's normalise prompt, toolbar operations with their prompts, and the waveform
// preview, probed on the rendered image.
#include "panels/PelornSampleListUI.h"
#include "tests/panels/SampleListFixture.h"
#include "ui/BitmapFonts.h"

#include <cstdlib>

namespace {

using namespace QxTest::MouseFlags;
using QxTest::PanelBench;
using QxTest::SampleList;

// The maximum amplitude sox measures in a file.
double soxMaximum(const std::string& path)
{
    // sox prints its statistics on the error stream, hence the redirection into the captured
    // output.
    const std::string out = QxTest::run("sox '" + path + "' -n stat 2>&1");
    const size_t at = out.find("Maximum amplitude:");
    // The label is 18 characters long, and `atof` skips the blanks after it. Without the label the
    // result is -1, which misses the amplitudes expected below.
    return at == std::string::npos ? -1.0 : std::atof(out.c_str() + at + 18);
}

// ---- normalise ----------------------------------------------------------------------------------

TEST_F(SampleList, NormaliseAsksThenScalesToFullScale)
{
    // No prompt for an empty sample.
    panel->keyboard(normaliseKey());
    EXPECT_FALSE(panel->prompt.open);

    // Peaks are in the sample's stored units. 16384 is half of the 16-bit range of 32768; a 32-bit
    // peak of 0.25 is also expected to measure 0.5 in the saved file. One case confirms with the
    // mouse, the other with Enter.
    const struct
    {
        int bits;
        float peak;
        bool byMouse;
        double before;
    } cases[] = {{16, 16384.0f, true, 0.5}, {32, 0.25f, false, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        Qx::PelornSample& s = bench.makeSample(1, 1, c.bits, 44100, 640, PanelBench::sine(c.peak));
        const std::string path = bench.folder("samples") + "norm" + std::to_string(c.bits) + ".wav";
        ASSERT_TRUE(s.save(path.c_str(), 0));
        // Measuring first proves that the sample starts at half scale, so the later reading of 1.0
        // must come from normalising.
        EXPECT_NEAR(soxMaximum(path), c.before, 0.01);

        bench.draw(*panel);
        panel->keyboard(normaliseKey());
        ASSERT_TRUE(panel->prompt.open);
        // -2 is the result of a prompt that is open and not yet answered.
        EXPECT_EQ(panel->prompt.result, -2);
        // Centred on the page's background image.
        const int w = panel->normalisePrompt->width(), h = panel->normalisePrompt->height();
        // The centre is (350, 240). Adding the full width to the rounded left edge keeps odd sizes
        // whole: a width of 101 would span 300 to 401.
        EXPECT_EQ(panel->prompt.box, (Qx::Rect{350 - w / 2, 240 - h / 2, 350 - w / 2 + w, 240 - h / 2 + h}));
        bench.draw(*panel);
        if (c.bits == 16) {
            ASSERT_TRUE(bench.save("SampleList.NormalisePrompt"));
        }
        if (c.byMouse) {
            // A point 33 pixels right of and 29 below the box's corner, which has to hit the
            // confirming button.
            panel->mouse(Qx::Point{panel->prompt.box.left + 13 + 20, panel->prompt.box.top + 20 + 9}, kPress);
        } else {
            Qx::PelornKeyCode enter = PanelBench::virtualKey(Qx::Keys::Enter);
            panel->keyboard(enter);
        }
        EXPECT_FALSE(panel->prompt.open);
        EXPECT_EQ(bench.log().status, "Normalising sample... completed.");
        EXPECT_EQ(bench.log().value, -1.0f);
        // Saves over the same file, so sox now measures the scaled data. The tolerance leaves room
        // for a 16-bit peak of 32767 / 32768.
        ASSERT_TRUE(s.save(path.c_str(), 0));
        EXPECT_NEAR(soxMaximum(path), 1.0, 0.001);
    }

    // Escape closes and changes nothing.
    Qx::PelornSample& s = bench.makeSample(1, 1, 16, 44100, 640, PanelBench::sine(1000.0f));
    bench.draw(*panel);
    panel->keyboard(normaliseKey());
    Qx::PelornKeyCode escape = PanelBench::virtualKey(Qx::Keys::Escape);
    panel->keyboard(escape);
    EXPECT_FALSE(panel->prompt.open);
    // Frame 16 is a crest of the sine and holds the full 1000, so scaling of the data would show
    // here.
    EXPECT_FLOAT_EQ(s.data.data.data[0][16], 1000.0f);
}

// ---- toolbar ------------------------------------------------------------------------------------

class Toolbar : public SampleList
{
protected:
    // A press on toolbar button i.
    void press(int i)
    {
        // The click goes to the middle of the button's width but at a fixed height of 8. The panel
        // is drawn before the mouse event is sent.
        const Qx::Rect r = panel->toolbarButtons.getButton(i)->getSize();
        bench.draw(*panel);
        panel->mouse(Qx::Point{(r.left + r.right) / 2, 8}, kPress);
    }
};

TEST_F(Toolbar, DestructiveButtonsAskAndOnlyYesProceeds)
{
    const struct
    {
        int button;
        const char* question;
    } cases[] = {
        {5, "Delete current sample?"},
        {6, "Crossfade sample at current loop points?"},
        {7, "Delete ALL unused samples?"},
        {4, "Overwrite current sample?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        // Both loop points have 1023 frames on either side, enough for a crossfade, so it is the
        // answer No that must keep the data unchanged.
        Qx::PelornSample& s = bench.makeSample(1, 1, 16, 44100, 5000, PanelBench::sine(1000.0f));
        s.loop.begin = 1023;
        s.loop.end = 3000;
        // Alerts of the previous case are dropped, as exactly one is expected per press. The
        // answer has to be scripted before the press that raises the question.
        Platform::Cocoa::clearShownAlerts();
        bench.answer({"No"});
        press(c.button);
        const auto asked = bench.alerts();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, c.question);
        EXPECT_EQ(asked[0].title, "Quorvalen");
        EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"No", "Yes"}));
        EXPECT_FALSE(s.isEmpty());
        EXPECT_EQ(s.loop.begin, 1023u);
        // Together these checks cover the different operations: a deletion would empty the slot,
        // and a crossfade would rework the frames around the loop begin.
        EXPECT_FLOAT_EQ(s.data.data.data[0][1023], PanelBench::sine(1000.0f)(0, 1023));
    }
    // Yes clears.
    Qx::PelornSample& s = bench.makeSample(1, 1, 16, 44100, 100, PanelBench::sine(1000.0f));
    bench.answer({"Yes"});
    press(5);
    EXPECT_TRUE(s.isEmpty());
    // New messages go to the front of the log, so the front one belongs to the last press.
    EXPECT_EQ(bench.log().messages.front(), "Sample deleted.");
}

TEST_F(Toolbar, CrossfadeNeedsRoomAroundTheLoopPoints)
{
    const int frames = 10000;
    const struct
    {
        uint32_t begin;
        uint32_t end;
        // A crossfade needs 1023 frames on both sides of a loop point. A begin of 1022 is one
        // short. With 10000 frames an end of 8977 would reach frame 10000, one past the last,
        // while 8976 reaches 9999 and just fits.
        bool done;
    } cases[] = {{1022, 5000, false}, {1023, frames - 1023, false}, {1023, frames - 1024, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.begin);
        Qx::PelornSample& s = bench.makeSample(1, 1, 16, 44100, frames, PanelBench::sine(1000.0f));
        s.loop.type = Qx::Loop::Forward;
        s.loop.begin = c.begin;
        s.loop.end = c.end;
        // The question is answered Yes in the failing cases too; the refusal then comes as an
        // error in the log.
        bench.answer({"Yes"});
        press(6);
        EXPECT_EQ(bench.log().messages.front(),
                  c.done ? "Sample crossfaded at current loop points."
                         : "ERROR: Sample not crossfaded - loop points too close to file limits?");
        // Counts the frames that differ from a freshly computed sine. Two regions of 2047 frames
        // give at most 4094; the lower bound is looser, since a blended frame may equal its old
        // value.
        int changed = 0;
        for (int i = 0; i < frames; ++i)
            changed += s.data.data.data[0][i] != PanelBench::sine(1000.0f)(0, i);
        if (c.done) {
            EXPECT_GT(changed, 2000);
            EXPECT_LE(changed, 2 * 2047);
        } else {
            EXPECT_EQ(changed, 0);
        }
        // Nothing changes away from the two regions of 2047 frames.
        EXPECT_FLOAT_EQ(s.data.data.data[0][0], PanelBench::sine(1000.0f)(0, 0));
        // With the begin at 1023 its region ends at frame 2046; this probe is frame 2067, well
        // before the region around the end.
        EXPECT_FLOAT_EQ(s.data.data.data[0][c.begin + 1024 + 20],
                        PanelBench::sine(1000.0f)(0, c.begin + 1024 + 20));
    }
}

TEST_F(Toolbar, OptimiseClearsWhatNoPatternUsesAndKeepsTheCopyToItself)
{
    bench.makeSample(1, 1, 16, 44100, 100, PanelBench::sine(1000.0f), "used");
    Qx::PelornSample& unused = bench.makeSample(2, 1, 16, 44100, 100, PanelBench::sine(1000.0f), "unused");
    bench.makeInstrument(1, "Player", 1);
    bench.makeInstrument(2, "Idle", 2);
    // A pattern refers to instrument 1, which keeps it and its sample 1. Instrument 2 is in no
    // pattern, so it and sample 2 must go.
    bench.useInstrument(0, 0, 0, 1);
    // Panel and editor both hold a current sample and are set together. Choosing sample 2 means
    // that the slot being shown is itself deleted.
    panel->setCurrentSample(2, false);
    bench.editor().sample = 2;
    bench.answer({"Yes"});
    press(7);
    EXPECT_EQ(bench.log().messages.front(), "All unused samples deleted.");
    // The slot is cleared in place, so the reference taken before the press still refers to it.
    EXPECT_TRUE(unused.isEmpty());
    EXPECT_TRUE(bench.song().instruments[1].isEmpty());
    EXPECT_FALSE(bench.song().instruments.samples()[0].isEmpty());
}

TEST_F(Toolbar, CopyAndPasteButtonsShareTheClipboardWithTheKeys)
{
    bench.makeSample(1, 1, 16, 44100, 100, PanelBench::sine(1000.0f), "source");
    press(3);
    EXPECT_EQ(bench.log().messages.front(), "Sample copied to clipboard.");
    panel->setCurrentSample(3, false);
    bench.editor().sample = 3;
    // Slot 3 is empty, so no answer is scripted; the same button on a filled slot asks whether to
    // overwrite.
    press(4); // an empty slot takes it without asking
    EXPECT_TRUE(bench.alerts().empty());
    EXPECT_EQ(bench.song().instruments.samples()[2].trimmedName(), "source");
    // Cuts the sample that was just pasted, which leaves slot 3 empty again.
    press(2);
    EXPECT_TRUE(bench.song().instruments.samples()[2].isEmpty());
    EXPECT_EQ(bench.log().messages.front(), "Sample cut to clipboard.");
    press(0);
    EXPECT_EQ(panel->mode, 1);
    EXPECT_TRUE(panel->isModal());
}

// ---- preview ------------------------------------------------------------------------------------

class Preview : public SampleList
{
protected:
    // The rendered preview image as a context for probing.
    Qx::VSTDrawContext& render(const Qx::Loop* loop, int zoom)
    {
        // Builds the panel's preview for the given loop and zoom, then draws it alone at the
        // origin, so that probes use preview coordinates. The returned reference lasts until the
        // next call, which replaces the image; finish probing one picture before rendering
        // another.
        panel->buildPreview(nullptr, loop, zoom);
        image = std::make_unique<Qx::VSTDrawContext>();
        // Starts out white, so a spot the preview fails to cover cannot pass for its black ground.
        image->create(Qx::PelornSampleListUI::kPreviewWidth, Qx::PelornSampleListUI::kPreviewHeight,
                      Qx::COLOUR_WHITE);
        panel->preview->draw(image.get(), Qx::Point{0, 0});
        return *image;
    }
    std::unique_ptr<Qx::VSTDrawContext> image;
};

TEST_F(Preview, CentreLinesLanesAndTheZoomOfTheCursor)
{
    Qx::PelornSample& s = bench.makeSample(1, 1, 32, 44100, 5000, PanelBench::sine(0.4f));
    // Zoom 1 without a loop gives the bare ground: centre lines at rows 50 and 154 and black
    // between the lanes, probed at both edges and in the middle of the 425 columns.
    Qx::VSTDrawContext& ground = render(nullptr, 1);
    for (int x : {0, 200, 424}) {
        EXPECT_EQ(PanelBench::pixel(ground, x, 50), 0x404040FFu);
        EXPECT_EQ(PanelBench::pixel(ground, x, 154), 0x404040FFu);
        EXPECT_EQ(PanelBench::pixel(ground, x, 100), 0x000000FFu);
    }
    // Mono: the lower lane keeps its centre line only.
    Qx::VSTDrawContext& whole = render(nullptr, 0);
    ASSERT_TRUE(QxTest::writePng(whole, "SampleList.PreviewMono"));
    int drawnAbove = 0;
    for (int x = 0; x < 425; ++x) {
        EXPECT_EQ(PanelBench::pixel(whole, x, 154), 0x404040FFu) << x;
        EXPECT_EQ(PanelBench::pixel(whole, x, 140), 0x000000FFu) << x;
        // Row 20 lies 30 rows above the upper centre line, so wave-coloured pixels there prove
        // that the sine was drawn with real height.
        drawnAbove += PanelBench::pixel(whole, x, 20) == 0x99ADBFFFu;
    }
    EXPECT_GT(drawnAbove, 50);

    // The zoom falls tenfold per step, from 10000 down to 1 at position 4, and stays at 1 after
    // that.
    const int zooms[7] = {10000, 1000, 100, 10, 1, 1, 1};
    for (int c = 0; c <= 6; ++c)
        EXPECT_EQ(Qx::PelornSampleListUI::zoomFor(6, c), zooms[c]) << c;

    // A loop begin of 0 at zoom 1: every column of the left half lies before frame 0.
    Qx::Loop loop;
    loop.begin = 0;
    loop.end = 2500;
    Qx::VSTDrawContext& zoomed = render(&loop, 1);
    ASSERT_TRUE(QxTest::writePng(zoomed, "SampleList.PreviewZoomed"));
    for (int x = 1; x < 212; ++x) {
        // Where there are no frames the wave runs flat: its own colour replaces the grey centre
        // line, and row 30 above stays black.
        EXPECT_EQ(PanelBench::pixel(zoomed, x, 50), 0x99ADBFFFu) << x;
        EXPECT_EQ(PanelBench::pixel(zoomed, x, 30), 0x000000FFu) << x;
    }
    // The right half shows the sine from its start, so some columns must reach row 30, 20 rows
    // above the centre line.
    int right = 0;
    for (int x = 214; x < 425; ++x)
        right += PanelBench::pixel(zoomed, x, 30) != 0x000000FFu;
    EXPECT_GT(right, 0);
    EXPECT_EQ(PanelBench::pixel(zoomed, 212, 30), 0x000000FFu);
    (void)s;
}

TEST_F(Preview, LoopBandsFollowTheFramesInSinglePrecision)
{
    const struct
    {
        int frames;
        uint32_t begin, end;
        // `left` is the band's first column and `right` the first one beyond it. With 850 frames
        // on 425 columns, two per column, the loop of 700 frames covers columns 58 to 408: 350 and
        // one more for the end.
        int left, right;
    } cases[] = {{100, 10, 90, 19, 100}, {850, 100, 800, 58, 409}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        Qx::PelornSample& s = bench.makeSample(1, 1, 16, 44100, c.frames, PanelBench::sine(1000.0f));
        s.loop.begin = c.begin;
        s.loop.end = c.end;
        // An empty sustain loop keeps the probed row to the band of the main loop.
        s.sustain.begin = s.sustain.end = 0;
        Qx::VSTDrawContext& picture = bench.draw(*panel);
        // The band reaches one row above the preview, where the panel's ground shows through.
        EXPECT_NE(PanelBench::pixel(picture, c.left, 29), 0x3F4851FFu);
        EXPECT_NE(PanelBench::pixel(picture, c.right - 1, 29), 0x3F4851FFu);
        // The columns directly outside must show plain ground, which pins both edges to the exact
        // pixel.
        EXPECT_EQ(PanelBench::pixel(picture, c.left - 1, 29), 0x3F4851FFu);
        EXPECT_EQ(PanelBench::pixel(picture, c.right, 29), 0x3F4851FFu);
    }
}

TEST_F(Preview, LoopPointValuesShowBesideTheCentreLine)
{
    // Silence except at the two loop points, where the value is the frame number, negated in the
    // second channel. A printed value thus tells which frame and channel it was read from.
    Qx::PelornSample& s = bench.makeSample(1, 2, 16, 44100, 3000, [](int c, int i) {
        return i == 1234 || i == 2000 ? float(c ? -i : i) : 0.0f;
    });
    s.loop.begin = 1234;
    s.loop.end = 2000;
    panel->setFocus(4);
    Qx::VSTDrawContext& picture = bench.draw(*panel);
    ASSERT_TRUE(bench.save("SampleList.LoopPointValues"));
    const struct
    {
        const char* text;
        // The begin's value stands at x 119 and the end's at x 332; the second channel's pair is
        // 102 rows lower.
        int x, y;
    } values[] = {{"+1234", 119, 124}, {"+2000", 332, 124}, {"-1234", 119, 226}, {"-2000", 332, 226}};
    for (const auto& v : values) {
        // The text over the uniform ground just left of it.
        Qx::VSTDrawContext expected;
        // The reference takes its ground colour from the picture itself, so the comparison depends
        // on the glyphs and not on the shade behind them.
        expected.create(picture.width(), picture.height(),
                        Qx::ColourRGB(PanelBench::pixel(picture, v.x - 2, v.y + 4)));
        Qx::drawBitmapText(&expected, v.text, v.x, v.y, Qx::widgetFonts().fontSmallGrey(),
                           Qx::COLOUR_TRANSPARENT, 0);
        // The compared area starts one pixel outside the text at the left and top, so stray pixels
        // along those edges would fail too.
        EXPECT_TRUE(QxTest::sameArea(picture, expected, Qx::Rect{v.x - 1, v.y - 1, v.x + 31, v.y + 9}))
            << v.text;
    }
}

} // namespace
