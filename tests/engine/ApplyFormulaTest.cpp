// Formulas the engine evaluates while playing: a cell's formulas and its digit effect's song
// formula, the MIDI event formulas, and where the MIDI they queue goes.
#include "editor/PelornEditor.h"
#include "engine/EditorLink.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"
#include "tests/support/Panels.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Qx::MIDIMessage;
using Parser = Qx::Formula::PelornParser;

class ApplyFormulaTest : public QxTest::EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        Parser::midi.clear();
        Parser::messages.count = 0;
        ctx().pattern = &song().patterns[0];
        ctx().row = 0;
    }

    void TearDown() override
    {
        Parser::midi.clear();
        EngineFixture::TearDown();
    }

    Qx::PelornModule& song() { return engine->song; }
    Qx::PelornPlayback& ctx() { return context(0); }
    Qx::PelornRow& cell(int channel, int row, int pattern = 0)
    {
        return song().patterns[pattern].tracks[channel].cells[row];
    }
    // The note fields of a cell (a row cell's own type() hides the effect field).
    Qx::PelornSubrowData& fields(int channel, int row) { return cell(channel, row); }
    void setFormula(Qx::PelornRow& row, int column, const char* text)
    {
        row.formula.insert(column, text);
        row.formula.update();
    }
    // The lines posted to the text-command channel, oldest first; the queue is emptied.
    std::vector<std::string> posted()
    {
        std::vector<std::string> out;
        while (auto* line = engine->live.lines.pop())
            out.emplace_back(line->text);
        return out;
    }
    uint32_t columnRuns() const { return Qx::_global->columnFormulasRun; }
    static MIDIMessage message(uint8_t status, uint8_t data1, uint8_t data2, int device = 0)
    {
        return {MIDIMessage::pack(status, data1, data2), device, nullptr, -1};
    }
};

TEST_F(ApplyFormulaTest, CellFormulasAndTheDigitEffectsSongFormulaRunOnTheRow)
{
    // Without a pattern nothing is evaluated and no cell is made.
    ctx().pattern = nullptr;
    const uint32_t before = columnRuns();
    EXPECT_FALSE(engine->applyFormula(&ctx(), 2, 0));
    EXPECT_EQ(columnRuns(), before);
    ctx().pattern = &song().patterns[0];

    // A missing track is made for the channel.
    ASSERT_EQ(song().patterns[0].tracks.get(7), nullptr);
    EXPECT_TRUE(engine->applyFormula(&ctx(), 7, 0));
    EXPECT_NE(song().patterns[0].tracks.get(7), nullptr);

    // Addresses count channels from 1: [1:0] is the first channel.
    cell(0, 0).pitch = 48;
    setFormula(cell(2, 0), 1, "[1:0].pitch + 12");
    setFormula(cell(2, 0), 9, "send(\"cell\")");
    fields(2, 0).type = '3';
    fields(2, 0).parameter[0] = '2';
    fields(2, 0).parameter[1] = 'A';
    song().formula.insert(3, "ROWS:\nsend(x, y, xy, xx)\nFRAMES:\nsend(\"tick\")\n");
    Parser::m->jump = 1.0;
    Qx::_global->activityCount = 0;

    EXPECT_TRUE(engine->applyFormula(&ctx(), 2, 0));
    EXPECT_EQ(cell(2, 0).pitch, 60);
    EXPECT_TRUE(Qx::Formula::NaN::isNone(Parser::m->jump));
    // Only part 1 of the column runs, with the parameter's digits and value.
    EXPECT_EQ(posted(), (std::vector<std::string>{"cell", "2 10 42 42"}));
    // The cell's two formulas, then the digit column's trace entry and run.
    ASSERT_EQ(Qx::_global->activityCount, 3);
    EXPECT_EQ(Qx::_global->activities[2].cell, 3u << 24 | 0x4000u);
    EXPECT_EQ(columnRuns(), before + 2);

    // A cell with neither formulas nor a digit effect evaluates nothing.
    cell(4, 0).pitch = 50;
    fields(4, 0).type = 'A';
    EXPECT_TRUE(engine->applyFormula(&ctx(), 4, 0));
    EXPECT_EQ(columnRuns(), before + 2);
    EXPECT_EQ(Qx::_global->activityCount, 3);
    EXPECT_TRUE(posted().empty());
}

TEST_F(ApplyFormulaTest, FormulaMIDIGoesToTheChannelVoicesDeviceElseToItsOwn)
{
    setFormula(cell(5, 0), 9, "midi(144, 60, 100)");
    Qx::Note* voice = addVoice(ctx(), 5, 1, 60, 1);
    voice->midi.device = 2;
    EXPECT_TRUE(engine->applyFormula(&ctx(), 5, 12));
    EXPECT_EQ(hub().host.count(), 0);
    ASSERT_EQ(hub().coreMIDI.count(), 1);
    MIDIMessage sent;
    ASSERT_TRUE(hub().coreMIDI.take(sent));
    EXPECT_EQ(sent.bytes, MIDIMessage::pack(144, 60, 100));
    EXPECT_EQ(sent.port, hub().device(2).state->port);
    EXPECT_EQ(sent.offset, 12);

    // No voice with a device: each message keeps its own, negative ones are dropped.
    voice->midi.device = -1;
    for (int device : {0, 1, 3, -1, -7})
        Parser::midi.output(message(0x90, uint8_t(device & 0x7F), 1, device));
    engine->routeFormulaMIDI(&ctx(), 5, 3);
    EXPECT_EQ(hub().host.count(), 1);
    EXPECT_EQ(hub().internal.count(), 1);
    ASSERT_EQ(hub().coreMIDI.count(), 1);
    ASSERT_TRUE(hub().coreMIDI.take(sent));
    EXPECT_EQ(sent.port, hub().device(3).state->port);
    EXPECT_EQ(Parser::midi.getOutput(), nullptr);
}

TEST_F(ApplyFormulaTest, MIDIEventFormulasRunWithTheirNamesAndMarkTheEditorsPage)
{
    Qx::PelornEditor editor(nullptr);
    editor.engine = engine.get();
    QxTest::RecordingPage page(&editor);
    editor.page = &page;
    engine->editor = &editor;
    page.pattern = 5;
    song().patterns[5].tracks[0].cells[0].pitch = 77;
    song().formula.insert(11, "send(\"off\", p, v, [1:0].pitch)");
    song().formula.insert(12, "send(\"cc\", cc, v)");
    engine->playMode = 1;

    std::vector<MIDIMessage> input = {
        message(0x90, 60, 100), // no note-on formula: skipped, velocity kept
        message(0x90, 61, 0),   // note-on without velocity is a note-off
        message(0xE0, 1, 2),    // not a note or controller
        message(0xB0, 7, 99),
    };
    engine->applyFormula(input);
    EXPECT_TRUE(input.empty());
    EXPECT_EQ(posted(), (std::vector<std::string>{"off 61 0 77", "cc 7 99"}));
    EXPECT_EQ(Parser::midi.noteVelocities[60], 100);
    EXPECT_EQ(Parser::midi.noteVelocities[61], 0);
    EXPECT_EQ(Parser::midi.controllerValues[7], 99);
    // The page is the main thread's: the mark waits for the editor's tick.
    EXPECT_EQ(page.dirtyCalls, 0);
    editor.update();
    EXPECT_EQ(page.dirtyCalls, 1);
    EXPECT_EQ(page.dirtyChannel, -1);

    // Playing a song, the formulas see the first playing context's pattern and no page is
    // marked.
    engine->playMode = 4;
    context(2).state = Qx::PelornPlayback::Playing;
    context(2).pattern = &song().patterns[5];
    ctx().state = Qx::PelornPlayback::Idle;
    input = {message(0x80, 62, 0)};
    engine->applyFormula(input);
    EXPECT_EQ(posted(), (std::vector<std::string>{"off 62 0 77"}));
    editor.update();
    EXPECT_EQ(page.dirtyCalls, 1);
    context(2).state = Qx::PelornPlayback::Idle;

    // The single-event form takes the song lock itself.
    Qx::VstMidiEvent event;
    event.midiData[0] = 0xB0;
    event.midiData[1] = 1;
    event.midiData[2] = 2;
    engine->applyFormula(&event);
    EXPECT_EQ(posted(), (std::vector<std::string>{"cc 1 2"}));
    engine->editor = nullptr;
}

TEST_F(ApplyFormulaTest, CompiledRowsAndDigitParametersAllocateNothing)
{
    // The cells' texts come compiled from where they were set; the digit column and the event
    // formula have parsers of their own, which keep their text compiled.
    for (int channel : {0, 1})
        setFormula(cell(channel, 0), 9, "send(\"row\")\nmidi(144, 60, 1)");
    fields(2, 0).type = '7';
    song().formula.insert(7, "send(x * 100 + y, xy - xx)");
    std::vector<MIDIMessage> input;
    input.reserve(4);
    song().formula.insert(12, "send(cc + v)");
    auto row = [&] {
        Parser::m->resetHead(); // as the scheduler does before each row
        for (int channel = 0; channel < 3; ++channel)
            engine->applyFormula(&ctx(), channel, 0);
        input.push_back(message(0xB0, 3, 4));
        engine->applyFormula(input);
    };
    row(); // compiles
    posted();
    posted();
    hub().host.clear();

    std::vector<std::string> expected;
    for (int i = 0; i < 1000; ++i) {
        const char* hex = "0123456789ABCDEF";
        fields(2, 0).parameter[0] = hex[i % 16];
        fields(2, 0).parameter[1] = hex[(i / 16) % 16];
        {
            QxTest::NoAllocScope noAlloc("a row of compiled formulas");
            row();
        }
        const auto lines = posted();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[1], "row");
        EXPECT_EQ(lines[2], std::to_string((i % 16) * 100 + (i / 16) % 16) + " 0") << i;
        EXPECT_EQ(lines[3], "7");
        EXPECT_EQ(hub().host.count(), 2);
        hub().host.clear();
    }
}

} // namespace
