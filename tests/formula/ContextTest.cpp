// The shared formula context: editor actions, playback commands, requests and the MIDI exchange.
#include "tests/formula/FormulaFixture.h"

#include <thread>

#include "base/MIDIMessage.h"
#include "base/PelornKeyCode.h"

using namespace Qx::Formula;

namespace {

class ContextTest : public QxTest::FormulaTest
{
};

TEST_F(ContextTest, ActionQueueKeepsOrderAndDropsTheHundredTwentyNinth)
{
    // The first 128 actions are accepted; the 129th push returns false and its action is not
    // stored.
    for (int i = 0; i < 129; ++i)
        EXPECT_EQ(context->pushAction(Action("Cmd/" + std::to_string(i))), i < 128) << i;
    Qx::PelornKeyCode key;
    key.virt = 49;
    // Key actions share the queue with commands, so a full queue refuses them too.
    EXPECT_FALSE(context->pushAction(Action(key)));
    Action taken;
    for (int i = 0; i < 128; ++i) {
        ASSERT_TRUE(context->popAction(taken));
        ASSERT_NE(taken.command(), nullptr);
        EXPECT_EQ(std::string(taken.command()), "Cmd/" + std::to_string(i));
    }
    EXPECT_FALSE(context->popAction(taken));
    ASSERT_TRUE(context->pushAction(Action(key)));
    ASSERT_TRUE(context->popAction(taken));
    ASSERT_NE(taken.keyCode(), nullptr);
    EXPECT_EQ(taken.keyCode()->virt, 49);
}

TEST_F(ContextTest, ActionQueueHandsOverBetweenThreads)
{
    // Far more actions than the 128 places, so the places are reused many times. The producer
    // repeats a refused push with the same number, and the consumer demands unbroken order.
    constexpr int kCount = 5000;
    std::thread producer([this] {
        for (int i = 0; i < kCount;) {
            if (context->pushAction(Action(std::to_string(i))))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    Action taken;
    for (int i = 0; i < kCount;) {
        if (!context->popAction(taken)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(std::string(taken.command()), std::to_string(i));
        ++i;
    }
    producer.join();
}

TEST_F(ContextTest, SixtyThreePlaybackCommandsWait)
{
    // Unlike the action queue, which returns false, this one throws when full, and it takes 63
    // commands.
    Playback::Command command{};
    command.command = 1;
    for (int i = 0; i < 63; ++i)
        context->commands.push(command);
    try {
        context->commands.push(command);
        FAIL() << "the 64th command was queued";
    } catch (mu::ParserError& e) {
        EXPECT_EQ(e.GetMsg(), "Too many playback commands queued.");
    }
    ASSERT_TRUE(context->commands.pop(command));
    context->commands.push(command); // room again
    int waiting = 0;
    while (context->commands.pop(command))
        ++waiting;
    EXPECT_EQ(waiting, 63);
}

TEST_F(ContextTest, InitLeavesNothingForTheEditor)
{
    // Values are set first so that init has something to reset. The casts let -1 and 65535 compare
    // alike whatever the field's signedness.
    context->cursor.channel = 3;
    context->zoom = 2;
    context->init();
    EXPECT_EQ(uint16_t(context->cursor.channel), 0xFFFF);
    EXPECT_EQ(context->zoom, -1.0f);
    EXPECT_EQ(uint16_t(context->window.channel), 0xFFFF);
    EXPECT_EQ(uint16_t(context->window.row), 0xFFFF);
    EXPECT_EQ(context->selection.flag, 0);
}

TEST_F(ContextTest, BuildingAParserClearsTheStrings)
{
    // held is a number that refers to text kept in the shared context. Building another parser
    // resets that context, so the number still exists but its text reads as empty.
    double held = PelornParser::fun_string("kept?");
    EXPECT_EQ(std::string(PelornParser::StringText(held)), "kept?");
    PelornParser another;
    EXPECT_EQ(context->stringCount, 0);
    EXPECT_EQ(std::string(PelornParser::StringText(held)), "");
    EXPECT_EQ(uint16_t(context->cell.channel), 0xFFFF);
    EXPECT_EQ(context->pattern, nullptr);
}

TEST_F(ContextTest, MidiExchange)
{
    // The exchange is static and outlives the fixture, so it is cleared first.
    auto& midi = PelornParser::midi;
    midi.clear();
    midi.update(0x90, 60, 100);
    EXPECT_EQ(midi.noteVelocities[60], 100);
    // Velocity 0 counts as note off, and channel 2 ends a note begun on channel 1: velocities are
    // kept per note number.
    midi.update(0x91, 60, 0);
    EXPECT_EQ(midi.noteVelocities[60], 0);
    midi.update(0x90, 61, 90);
    // A note off clears the note whatever its release velocity, here 64.
    midi.update(0x80, 61, 64);
    EXPECT_EQ(midi.noteVelocities[61], 0);
    midi.update(0xB0, 129, 7); // controller numbers keep their low seven bits
    EXPECT_EQ(midi.controllerValues[1], 7);
    // Pitch bend carries two data bytes as well but must not touch the controllers.
    midi.update(0xE0, 1, 99);
    EXPECT_EQ(midi.controllerValues[1], 7);

    EXPECT_EQ(midi.getInput(), nullptr);
    EXPECT_EQ(midi.getOutput(), nullptr);
    Qx::MIDIMessage message;
    message.bytes = Qx::MIDIMessage::pack(0x90, 60, 1);
    midi.input(message);
    ASSERT_NE(midi.getInput(), nullptr);
    EXPECT_EQ(midi.getInput()->size(), 1u);
    midi.output(message);
    ASSERT_NE(midi.getOutput(), nullptr);
    PelornParser fresh; // building a parser empties both queues
    EXPECT_EQ(midi.getInput(), nullptr);
    EXPECT_EQ(midi.getOutput(), nullptr);
}

TEST_F(ContextTest, TextMessagesRingDropsWhenFull)
{
    auto& messages = PelornParser::messages;
    // The counter is static; it is set to zero before and after so that the 128 places are free
    // here and for later tests.
    messages.count = 0;
    for (int i = 0; i < 128; ++i)
        EXPECT_TRUE(messages.push("hello"));
    EXPECT_FALSE(messages.push("dropped"));
    messages.count = 0;
}

} // namespace
