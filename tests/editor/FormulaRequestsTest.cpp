// Formulas steer the editor through the shared context, applied on the next tick; MIDI from the
// host answers with the channel colours and enters notes.
#include "base/RenderThread.h"
#include "formula/Graphics.h"
#include "formula/PelornParser.h"
#include "tests/editor/EditorShellSupport.h"

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using QxTest::Shell;

namespace {

// Fixture for requests that reach the editor indirectly. A test writes into the formula context or
// the engine's recorded host events, calls tick() once so that the editor's update picks them up,
// then looks at the editor, the song or the outgoing messages. The context hangs off Qx::_global
// and not off the fixture, so the constructor calls init() on it for each test, after make().
class Requests : public Shell
{
protected:
    Requests()
    {
        make();
        context().init();
    }
    Qx::Formula::Context& context() { return Qx::_global->formula; }
    Qx::PelornEditInfo& info() { return page().grids.editInfo; }
    void tick() { editor->update(); }
    // A host event as the engine keeps it for the editor.
    void receive(uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0)
    {
        // count is both the number of events and the next free slot. Nothing here checks the
        // array's size, so a test that sends many events must tick in between to have them taken.
        auto& in = engine->recorded;
        Qx::VstMidiEvent& e = in.events[in.count++];
        // Slots are used again after a tick has taken the events, so the whole event is reset
        // before its three bytes are set.
        e = Qx::VstMidiEvent{};
        e.midiData[0] = status;
        e.midiData[1] = data1;
        e.midiData[2] = data2;
    }
    std::vector<Qx::MIDIMessage> hostMessages()
    {
        // Room for 64 messages; copy() returns how many it wrote and the vector is cut to that
        // number.
        std::vector<Qx::MIDIMessage> out(64);
        out.resize(size_t(engine->midi.host.copy(out.data(), int(out.size()))));
        return out;
    }
};

// Takes plain ints so that tests can pass -1, which survives the narrowing to int16_t and means
// "leave this part alone" in a request.
Qx::Position at(int channel, int row)
{
    Qx::Position p;
    p.channel = int16_t(channel);
    p.row = int16_t(row);
    return p;
}

} // namespace

TEST_F(Requests, TheLaterCursorRequestOfATickWinsAndRowMinusOneKeepsTheRow)
{
    // The context holds one cursor request, not a queue: the second assignment overwrites the
    // first before any tick has seen it.
    context().cursor = at(2, 5);
    context().cursor = at(4, 9);
    tick();
    EXPECT_EQ(info().cursor.channel, 4);
    EXPECT_EQ(info().cursor.row, 9);
    EXPECT_EQ(context().cursor.channel, -1) << "the request is reset once applied";

    context().cursor = at(1, -1);
    tick();
    EXPECT_EQ(info().cursor.channel, 1);
    EXPECT_EQ(info().cursor.row, 9);
}

TEST_F(Requests, ASelectionRequestIsNormalisedAndFlag255Deselects)
{
    // The bytes are channel, row, channel, row. The first corner (3, 10) lies behind the second
    // (1, 4) in both, so the selection must come out with its corners exchanged: start (1, 4), end
    // (3, 10).
    context().selection.bytes[0] = 3;
    context().selection.bytes[1] = 10;
    context().selection.bytes[2] = 1;
    context().selection.bytes[3] = 4;
    context().selection.flag = 1;
    tick();
    const Qx::PelornSelection& s = info().selection;
    ASSERT_TRUE(s.active);
    EXPECT_EQ(s.start.channel, 1);
    EXPECT_EQ(s.start.row, 4);
    EXPECT_EQ(s.end.channel, 3);
    EXPECT_EQ(s.end.row, 10);
    EXPECT_EQ(context().selection.flag, 0);

    // The four bytes are left as they were; the flag alone decides that this is a deselection.
    context().selection.flag = 255;
    tick();
    EXPECT_FALSE(info().selection.active);
}

TEST_F(Requests, QueuedKeysArePressedAndReleasedInOneTickAndCommandPathsRunOrAreSkipped)
{
    editor->keysDown.clear();
    editor->keysUp.clear();
    editor->commands.clear();
    ASSERT_TRUE(context().pushAction(Qx::Formula::Action(Qx::PelornKeyCode("F9", 0))));
    // Evaluated by a formula, as a cell would on the render thread.
    Qx::Formula::PelornParser parser;
    // The unknown path stands between two known ones, so the test also shows that a path naming
    // nothing does not hold up those queued after it.
    parser.Prepare(
        "cmd(\"BaseOctaveUp\"); cmd(\"No.Such.Command\"); cmd(\"PatternEditor.Pattern.SelectAll\")", false);
    parser.Eval();
    // Read after Eval() but before the tick: had cmd() run the command at once instead of queuing
    // it, the octave would already be raised here and the check for octave + 1 would fail.
    const int octave = editor->octave;
    tick();
    ASSERT_EQ(editor->keysDown.size(), 1u);
    ASSERT_EQ(editor->keysUp.size(), 1u);
    EXPECT_EQ(editor->keysDown[0].virt, Qx::PelornKeyCode("F9", 0).virt);
    EXPECT_EQ(editor->keysUp[0].virt, Qx::PelornKeyCode("F9", 0).virt);
    EXPECT_EQ(editor->keysUp[0].release, 1);
    EXPECT_EQ(editor->octave, octave + 1) << "a global command runs";
    // The key first (F9's own command), then the paths in order; the unknown one runs nothing.
    const std::vector<Qx::PELORN_COMMAND> ran(editor->commands.end() - 2, editor->commands.end());
    EXPECT_EQ(ran, (std::vector<Qx::PELORN_COMMAND>{Qx::BaseOctaveUp, Qx::SelectAll}));
    EXPECT_TRUE(info().selection.active) << "the grid's command runs";
    EXPECT_EQ(context().actionCount, 0u);
    EXPECT_FALSE(editor->runCommandPath("No.Such.Command"));
    EXPECT_FALSE(editor->runCommandPath(""));
}

TEST_F(Requests, ScrollSwitchesPatternFollowOffAndZoomTakesOnlyFactorsItCanShow)
{
    engine->preferences.followpattern = true;
    context().window = at(-1, 32);
    tick();
    EXPECT_FALSE(engine->preferences.followpattern);
    EXPECT_EQ(context().window.row, -1);

    // The expected size is 16 times the factor: 0.5 gives 8 and 2 gives 32. The factors 3 (48) and
    // 0.1 (1.6) as well as NaN must leave the size alone, yet the request is reset to -1 for them
    // too.
    struct Case
    {
        float zoom;
        int size; // 0: nothing changes
    } cases[] = {{0.5f, 8}, {2.0f, 32}, {3.0f, 0}, {0.1f, 0}, {std::nanf(""), 0}};
    // The font size is animated, so the value of its last key is the size it is heading for.
    // Without keys the result is -1, which still compares equal before and after a refused zoom.
    auto target = [&] {
        const auto& a = info().fontSize;
        return a.size() ? float(a.key(a.size() - 1).value) : -1.0f;
    };
    for (const Case& c : cases) {
        const float before = target();
        context().zoom = c.zoom;
        tick();
        EXPECT_EQ(context().zoom, -1.0f) << c.zoom;
        if (c.size) {
            EXPECT_EQ(target(), float(c.size)) << c.zoom;
            EXPECT_NEAR(info().fontSize.getDuration(), 2.0, 1e-9) << c.zoom;
        } else {
            EXPECT_EQ(target(), before) << c.zoom;
        }
    }
}

TEST_F(Requests, FadeCommandsClearAtZeroAndFadeOutOtherwise)
{
    auto& drawn = Qx::_global->graphics;
    // Pushing only queues the box; it counts as drawn after the next tick. A failed ASSERT leaves
    // just this lambda, not the test.
    auto drawBox = [&] {
        auto* box = Qx::Graphics::make<Qx::Graphics::Box>(Qx::Graphics::Position{at(0, 0)},
                                                          Qx::Graphics::Position{at(1, 1)});
        ASSERT_NE(box, nullptr);
        context().graphics.push(box);
    };
    drawBox();
    drawBox();
    tick();
    EXPECT_EQ(drawn.count(), 2);

    context().graphics.push(Qx::Graphics::make<Qx::Graphics::Command>(Qx::Graphics::Command::FadeAll, 0.5));
    tick();
    EXPECT_EQ(drawn.count(), 0);
    ASSERT_NE(drawn.fadingOut, nullptr) << "t > 0 moves the objects to the fading-out list";
    EXPECT_EQ(drawn.fadingOut->count(), 2);

    // Box and command are taken in the same tick in the order pushed, so the new box is cleared as
    // well, together with the two still fading out from the step before.
    drawBox();
    context().graphics.push(Qx::Graphics::make<Qx::Graphics::Command>(Qx::Graphics::Command::FadeAll, 0.0));
    tick();
    EXPECT_EQ(drawn.count(), 0);
    EXPECT_EQ(drawn.fadingOut, nullptr) << "t = 0 clears";

    drawBox();
    context().graphics.push(Qx::Graphics::make<Qx::Graphics::Command>(7u, 0.0));
    tick();
    EXPECT_EQ(drawn.count(), 1) << "a command of another kind is only deleted";
}

// One producer on its own thread, the editor's tick consuming: every action arrives whole and
// in order, or was refused when the ring was full.
TEST_F(Requests, ActionsPushedWhileTheEditorTicksArriveInOrderOrAreDropped)
{
    // Long paths of commands the editor takes without running them: a torn entry names no
    // command, or another one.
    const struct
    {
        const char* path;
        Qx::PELORN_COMMAND command;
    } paths[] = {
        {"PatternEditor.Pattern.SelectAll", Qx::SelectAll},
        {"PatternEditor.PatternOptionsApply", Qx::PatternOptionsApply},
        {"BaseOctaveDown", Qx::BaseOctaveDown},
        {"PatternEditor.Pattern.InterpolateVolumePan", Qx::InterpolateVolumePan},
        {"PatternEditor.ToggleInfoBar", Qx::ToggleInfoBar},
    };
    editor->swallow = true;
    editor->commands.clear();
    std::atomic<bool> done{false};
    // Needs no lock: only the producer touches it while running, and the test reads it after
    // join().
    std::vector<Qx::PELORN_COMMAND> pushed;
    pushed.reserve(1000);
    std::thread producer([&] {
        Qx::RenderThread::Scope renderThread;
        for (int i = 0; i < 1000; ++i) {
            const auto& p = paths[i % std::size(paths)];
            if (context().pushAction(Qx::Formula::Action(p.path))) pushed.push_back(p.command);
        }
        done = true;
    });
    while (!done)
        tick();
    // The producer may push its last actions after the loop's final tick and before done is seen,
    // so one more tick after the join collects them.
    producer.join();
    tick();
    editor->swallow = false;
    EXPECT_EQ(editor->commands, pushed);
    // Without a lower bound the comparison would also pass if nearly every push had been refused.
    EXPECT_GE(pushed.size(), 128u);
}

TEST_F(Requests, AClockTickRequestAnswersWithTheChannelColoursAsOneSysEx)
{
    Qx::_global->channels[0].colour = 0xFF0000FF;
    Qx::_global->channels[0].master = 0;
    Qx::_global->channels[5].master = 0; // grouped under channel 0: its colour
    receive(0xF6);
    tick();
    const auto sent = hostMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].status(), 0xF0);
    EXPECT_EQ(sent[0].data2(), 0xF7);
    EXPECT_LT(sent[0].data1(), 128);
    const uint8_t* bytes = nullptr;
    // The message carries only the string's number in data1. The string's 66 bytes are 0xF0, 64
    // bytes of colours and 0xF7, with channel n at byte n + 1: channel 0 at byte 1, channel 5 at
    // byte 6.
    ASSERT_EQ(engine->midi.sysex.get(sent[0].data1(), bytes), 66);
    EXPECT_EQ(bytes[0], 0xF0);
    EXPECT_EQ(bytes[65], 0xF7);
    const uint8_t red = Qx::ColourRGB(0xFF0000FF).toMIDI();
    EXPECT_EQ(bytes[1], red);
    EXPECT_EQ(bytes[6], red);
    EXPECT_EQ(engine->recorded.count, 0) << "the messages are taken";

    // Unsent requests fill the list only as far as a data byte can name a string.
    for (int i = 0; i < 200; ++i) {
        receive(0xF6);
        if (engine->recorded.count == 50) tick();
    }
    tick();
    EXPECT_LE(engine->midi.sysex.count(), 128);
    for (const Qx::MIDIMessage& m : hostMessages())
        EXPECT_LT(m.data1(), 128);
}

TEST_F(Requests, MIDINoteEntryFollowsTheInputModeAndTheEntryMask)
{
    engine->song.patterns[0].tracks[2].setRows(64);
    page().setCurrentPattern(0, true);
    context().cursor = at(2, 4);
    tick();
    // With the volume column in the mask, a note's velocity is entered too: 100 becomes volume 50
    // below.
    info().entryMask[Qx::COLUMN_VOLUME] = 1;
    info().advanceMode = 1;
    auto cell = [&](int row) -> Qx::PelornRow& { return engine->song.patterns[0].tracks[2].cells[row]; };

    engine->preferences.midiinmode = 0;
    receive(0x90, 60, 100);
    tick();
    EXPECT_EQ(cell(4).pitch, -1) << "note entry off: discarded";
    EXPECT_EQ(engine->recorded.count, 0);

    engine->preferences.midiinmode = 1;
    receive(0x90, 60, 100);
    tick();
    EXPECT_EQ(cell(4).pitch, 60);
    EXPECT_EQ(cell(4).volume, 50);
    EXPECT_EQ(info().cursor.row, 5) << "step entry moves on";
    EXPECT_EQ(engine->midiInputs[2].notes, 1);

    // The cursor now stands on row 5, so a note wrongly accepted would show up there. Note 60 is
    // still held, which is why the count has to stay at 1 and not 0.
    for (int note : {120, 125, 127}) {
        receive(0x90, uint8_t(note), 100);
        tick();
        EXPECT_EQ(cell(5).pitch, -1) << note;
        EXPECT_EQ(engine->midiInputs[2].notes, 1) << note;
    }

    // A Note Off for a key that was not entered must not use up the count held by note 60.
    receive(0x80, 61, 0); // never entered
    tick();
    EXPECT_EQ(engine->midiInputs[2].notes, 1);
    receive(0x90, 60, 0); // a Note On of velocity 0 ends the note
    tick();
    EXPECT_EQ(engine->midiInputs[2].notes, 0);
    receive(0x80, 60, 0);
    tick();
    EXPECT_EQ(engine->midiInputs[2].notes, 0) << "never below zero";
}
