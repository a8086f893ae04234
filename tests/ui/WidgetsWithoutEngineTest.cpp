// Widgets and the host toolbar built, drawn and driven in a process without an engine: fonts,
// log and note names come from the widget services, the play state from a stand-in transport
// and output stage.
#include "dsp/Buffer.h"
#include "engine/Global.h"
#include "engine/PelornOutputStage.h"
#include "engine/PelornTransport.h"
#include "model/Channel.h"
#include "tests/support/Drawing.h"
#include "tests/support/WidgetKeys.h"
#include "ui/BitmapFonts.h"
#include "ui/IEditor.h"
#include "ui/PelornToolbarUI.h"
#include "ui/Slider.h"
#include "ui/TextBox.h"
#include "ui/TextEdit.h"
#include "ui/VSTDrawContext.h"
#include "ui/WidgetServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Qx::PelornKeyCode;
using Qx::Rect;
using Qx::Value;
using Qx::VSTDrawContext;

namespace {

using QxTest::character;
using QxTest::virtualKey;

// Services that count the font requests and name C# in flats.
class RecordingServices : public Qx::WidgetServices
{
public:
    // The count goes up before the fonts are handed out, so any widget that asks leaves a trace.
    // The pointer stays owned by this object and must not be used after it is gone.
    Qx::BitmapFonts* fonts() override
    {
        ++fontRequests;
        return &ownFonts;
    }
    // Pitch class 1 alone gets a real name. A widget that works out the wrong class shows "Xx",
    // and one that uses a built-in table shows a sharp instead of "Db".
    const char* noteName(int pitchClass) const override { return pitchClass == 1 ? "Db" : "Xx"; }

    Qx::BitmapFonts ownFonts;
    int fontRequests = 0;
};

// The engine's parts the toolbar reads, filled in by the test.
class StandInEngine : public Qx::PelornTransport, public Qx::PelornOutputStage
{
public:
    // Each channel is cleared with its own index before the toolbar can read it through
    // meterChannels().
    StandInEngine()
    {
        for (int c = 0; c < 64; ++c)
            channels[c].clear(c);
    }

    void playNote(const Qx::PelornSubrow&, int) override {}
    void playNote(const Qx::PelornRow&, Qx::PelornModule*) override {}
    void stopNote(int, int, bool) override {}
    void playSample(int, int) override {}
    bool isNotePlaying(const Qx::PelornSubrow&, int) const override { return false; }
    // Follows playMode, which is inherited, so a test starts or halts the song by assigning that
    // field. playSong() and stop() here leave it unchanged.
    bool isSongPlaying() const override { return playMode == Qx::kPlaySong; }
    int getResolution(int, int) const override { return 6; }
    void playRow(int, int, int) override {}
    void playPattern(int, uint16_t, Qx::PelornPlayback*) override {}
    bool playSong(int, int) override { return true; }
    int playHost(int, int) override { return 0; }
    void stop() override {}
    void stopLocked() override {}
    void stopNow() override {}
    void stopPattern(int) override {}
    void start(int) override {}
    PlayPosition playPosition() const override { return position; }

    void outputSends(Qx::PelornOutput&) override {}
    void outputMaster(Qx::PelornOutput&) override {}
    const Qx::Level* channelLevels() const override { return levels; }
    const Qx::Channel* meterChannels() const override { return channels; }

    PlayPosition position;
    // One entry more than channels, so an index that is valid here can be past the end there. The
    // braces value-initialise the entries a test does not fill in.
    Qx::Level levels[65] = {};
    Qx::Channel channels[64];
};

// An editor shell without an engine that records the commands the toolbar sends.
class CommandEditor : public Qx::IEditor
{
public:
    bool onKeyDown(PelornKeyCode) override { return false; }
    bool onKeyUp(PelornKeyCode) override { return false; }
    // Commands are kept in arrival order and reported as handled. The list is not cleared between
    // steps, so a test sees whatever was sent since the editor was built.
    bool dispatcher(Qx::PELORN_COMMAND command) override
    {
        commands.push_back(command);
        return true;
    }
    std::vector<Qx::PELORN_COMMAND> commands;
};

class WidgetsWithoutEngine : public ::testing::Test
{
protected:
    // A failed ASSERT here skips the rest of the set-up and the test body, but GoogleTest still
    // calls TearDown, which therefore has to cope with a half-finished set-up.
    void SetUp() override
    {
        // No engine and no editor holds a shared object in the process.
        ASSERT_EQ(Qx::_global, nullptr);
        QxTest::useProjectFonts();
        QxTest::installTestScheme();
        Qx::WidgetServices::install(&services);
    }
    void TearDown() override
    {
        Qx::WidgetServices::install(nullptr);
        QxTest::clearScheme();
        // The focus is static and outlives the test body, whose local widgets are already
        // destroyed by now. Without this the next test could start with a pointer to a dead
        // widget.
        Qx::Control::focus = nullptr;
        EXPECT_EQ(Qx::_global, nullptr) << "a widget made a shared object";
    }

    RecordingServices services;
};

TEST_F(WidgetsWithoutEngine, SliderAndTextBoxesDrawAndTakeInputThroughTheServices)
{
    Qx::PelornSlider slider(Rect{0, 0, 100, 11}, 0, 64, 2, 4, 2, 5, Qx::ColourRGB(0x80C0FFFF));
    PelornKeyCode end = virtualKey(9);
    EXPECT_EQ(slider.keyboard(end), Value::integer(64));
    VSTDrawContext sliderFace(nullptr, 100, 11, Qx::COLOUR_BLACK);
    slider.draw(&sliderFace, Value::integer(slider.getValue()), false);
    // The count runs from the start of the test, so requests made while building the slider or
    // handling the key are included. Only "more than none" is asked, not an exact number.
    EXPECT_GT(services.fontRequests, 0) << "the slider's read-out takes the installed fonts";
    QxTest::writePng(sliderFace, "WidgetsWithoutEngine.slider");

    Qx::PelornTextBox box(Rect{0, 0, 120, 16}, 16, "", false);
    for (char c : std::string("tone")) {
        PelornKeyCode key = character(c);
        box.keyboard(key);
    }
    EXPECT_EQ(box.getText(), "tone");
    VSTDrawContext boxFace(nullptr, 120, 16, Qx::COLOUR_BLACK);
    box.draw(&boxFace, Value::text(box.getText().c_str()), true);
    QxTest::writePng(boxFace, "WidgetsWithoutEngine.textbox");
    // Leaves out a one-pixel border of the 120 × 16 face, so a frame drawn along the edge cannot
    // pass for text.
    const Rect inside{1, 1, 119, 15};
    VSTDrawContext blank(nullptr, 120, 16, Qx::COLOUR_BLACK);
    EXPECT_FALSE(QxTest::sameArea(boxFace, blank, inside)) << "the typed text shows";

    // Note names come from the services: pitch 49 is C# in octave 4.
    Qx::PitchBox pitch(Rect{0, 0, 60, 20}, nullptr);
    VSTDrawContext pitchFace(nullptr, 60, 20, Qx::COLOUR_BLACK);
    pitch.draw(&pitchFace, Value::integer(49), false);
    // 49 = 4 × 12 + 1, which gives octave 4 and pitch class 1. The text is read after the draw
    // that passed in the value.
    EXPECT_EQ(pitch.getText(), "Db4");
}

TEST_F(WidgetsWithoutEngine, TheHostToolbarShowsAndDrivesAStandInTransport)
{
    StandInEngine engine;
    CommandEditor editor;
    // One object plays both roles, each through its own base class. Both are set before the
    // toolbar is built, and engine and editor are declared first so that they outlive it.
    editor.transportStandIn = &engine;
    editor.outputStandIn = &engine;

    Qx::PelornToolbarUI toolbar(&editor);
    engine.playMode = Qx::kPlaySong;
    // Three different numbers, so a mix-up would show: 2 and 7 return as the order text "002 007",
    // 12 as the row text "012".
    engine.position = {2, 7, 12};
    engine.levels[0].channels = 2;
    // Left and right differ so that swapped channels would fail the peak checks below.
    engine.levels[0].left = 0.5f;
    engine.levels[0].right = 0.25f;
    EXPECT_TRUE(toolbar.isAnimated());
    toolbar.update();
    EXPECT_STREQ(toolbar.getRowText(), "012");
    EXPECT_STREQ(toolbar.getOrderText(), "002 007");

    auto picture = QxTest::drawToPng(Qx::PelornToolbarUI::Width(), Qx::PelornToolbarUI::Height(), 0x000000FF,
                                     [&](VSTDrawContext& c) { toolbar.draw(&c); });
    EXPECT_EQ(toolbar.getPlayButton()->getValue(), 1) << "song mode lights the play button";
    EXPECT_FLOAT_EQ(toolbar.getMeters().masterPeaks[0], 0.5f);
    EXPECT_FLOAT_EQ(toolbar.getMeters().masterPeaks[1], 0.25f);
    const Rect M = toolbar.getMeters().getSize();
    const int y = (M.top + M.bottom) / 2;
    // Both pixels lie at the same height and differ only in x, so the offsets 1 and 6 depend on
    // the width of a meter column and must change with it.
    EXPECT_NE(QxTest::rgb(*picture, M.left + 1, y), QxTest::rgb(*picture, M.left + 6, y))
        << "channel 0's level shows in its column, silent channel 1 stays dim";
    EXPECT_EQ(toolbar.getRowButton()->getText(), "Row 012");

    // The play and stop buttons send the editor their commands.
    for (const Qx::Control* button : {toolbar.getPlayButton(), toolbar.getStopButton()}) {
        const Rect r = button->getSize();
        // The click goes to the toolbar at the button's centre, not to the button itself, so
        // finding the control under the mouse is tested too.
        toolbar.mouse(Qx::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, 1 | 256);
    }
    // The whole list is compared: an extra command, a repeated one or one sent by the earlier
    // update and draw would fail as well.
    EXPECT_EQ(editor.commands, (std::vector<Qx::PELORN_COMMAND>{Qx::PlaySong, Qx::Stop}));

    // Halted, the toolbar stops animating and its play button goes out.
    engine.playMode = Qx::kPlayHalted;
    EXPECT_FALSE(toolbar.isAnimated());
    // There is no update() call this time. The toolbar is marked dirty and drawn again before the
    // button's value is read.
    toolbar.setDirty(true);
    VSTDrawContext again(nullptr, Qx::PelornToolbarUI::Width(), Qx::PelornToolbarUI::Height(),
                         Qx::COLOUR_BLACK);
    toolbar.draw(&again);
    EXPECT_EQ(toolbar.getPlayButton()->getValue(), 0);
}

} // namespace
