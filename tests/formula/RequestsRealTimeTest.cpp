// The request functions run on the render thread: evaluated again from compiled cell formulas,
// with the consumers draining between blocks, they make no heap allocation.
#include "tests/formula/FormulaFixture.h"

#include <memory>
#include <string>

#include "engine/PelornMIDI.h"

using namespace Qx::Formula;

namespace {

// The hub lives in the fixture and global holds only a plain pointer to it, so SetUp connects it
// after the base setup and TearDown disconnects it before the member is destroyed.
class RequestsRealTimeTest : public QxTest::RealTimeFormulaTest
{
protected:
    void SetUp() override
    {
        RealTimeFormulaTest::SetUp();
        hub = std::make_unique<Qx::MIDI::IO>();
        global->midi = hub.get();
        cell(2, 8).pitch = 60;
    }
    void TearDown() override
    {
        global->midi = nullptr;
        FormulaTest::TearDown();
    }
    // What the scheduler and the editor do between blocks, without allocating.
    void drain()
    {
        // The string slots, SysEx slots, messages and actions are all limited. Left to fill up,
        // they would send later rounds down the refusal path instead of the path under test.
        context->stringCount = 0;
        PelornParser::midi.reset();
        for (int i = 0; i < Qx::MIDI::SysExBuffer::kStrings; ++i)
            hub->sysex.release(i);
        PelornParser::messages.count = 0;
        Action taken;
        while (context->popAction(taken)) {
        }
    }
    void runCounted(const std::string& text)
    {
        RealTimeFormulaTest::runCounted(text, 1000, [this] { drain(); });
        // An error would mean the call stopped early, and an early stop proves nothing about
        // allocation on the full path.
        EXPECT_EQ(global->errors.size(), 0u) << text;
    }

    std::unique_ptr<Qx::MIDI::IO> hub;
};

TEST_F(RequestsRealTimeTest, RequestsAllocateNothing)
{
    // Both strings are longer than the inline buffer of common std::string implementations, so a
    // hidden std::string copy would show up as an allocation.
    const std::string text60(60, 'k');
    const std::string text200(200, 's');
    std::string sysex = "midi(240";
    // Gives 240, the 98 data values 0 to 97, then 247: a message of 100 bytes.
    for (int i = 0; i < 98; ++i)
        sysex += ", " + std::to_string(i % 128);
    sysex += ", 247)";
    const std::string calls[] = {
        "play([3:8] to [5:15]); loop([3:8] to [5:15]); stop([3:8] to [5:15]); stop(0)",
        "midi(144, 60, 100, 128, 61, 90)",
        sysex,
        "mtc(1, 2, 3, 4)",
        "midiin(60) + midicc(7)",
        "hex(200)",
        "cmd(\"" + text60 + "\")",
        "keyboard(\"Cmd-Alt-v\", \"F10\", \"" + text60 + "\")",
        "cursor([3:9], volume); select([1:0] to [4:7]); select(none); window(3, 4); window([2:5]); zoom(1.5)",
        "score([1:0] to [2:3], [1:0] to [4:7]); score([1:0], 1, -2); score(none)",
        "send(\"" + text200 + "\", 60, 0.5, 1234567)",
    };
    for (const std::string& call : calls)
        runCounted(call);
}

// Full queues drop or refuse without allocating: 10,000 calls in one cell.
TEST_F(RequestsRealTimeTest, FullQueuesDropWithoutAllocating)
{
    // Made before the NoAllocScope opens, and reused, so the loop measures only the request
    // functions.
    const double text = PelornParser::MakeString("Edit.Undo", "");
    const double message[3] = {144, 60, 100};
    // The counter may already hold drops from earlier work, so only the difference is checked.
    const uint64_t dropped = PelornParser::midi.droppedOutput;
    PelornParser::midi.reset();
    QxTest::NoAllocScope scope("full queues");
    for (int i = 0; i < 10000; ++i) {
        PelornParser::fun_cmd(text);
        PelornParser::fun_keyboard(&text, 1);
        PelornParser::fun_send(&text, 1);
        PelornParser::fun_midi(message, 3);
    }
    EXPECT_EQ(context->actionCount, 128u);
    EXPECT_EQ(PelornParser::messages.count, 128);
    EXPECT_EQ(PelornParser::midi.outQueue->size(), PelornParser::MIDI::kQueue);
    // Each pass sends one three-byte message, so whatever the queue did not keep must have been
    // counted as dropped.
    EXPECT_EQ(PelornParser::midi.droppedOutput - dropped, 10000 - PelornParser::MIDI::kQueue);
}

} // namespace
