// Requests that formulas leave for the engine and the editor: playback commands, MIDI messages
// and system-exclusive strings, editor requests and text messages.
#include "tests/formula/FormulaFixture.h"

#include <cmath>
#include <memory>
#include <vector>

#include "base/MIDIMessage.h"
#include "engine/PelornContext.h"
#include "engine/PelornMIDI.h"
#include "formula/FormulaValue.h"

using namespace Qx::Formula;

namespace {

using Bytes = std::vector<int>;

// Starts each test with empty MIDI tables, messages and hub, and with channels that are unmuted
// and are their own masters, so a test has to change only the setting it examines.
class RequestsTest : public QxTest::FormulaTest
{
protected:
    void SetUp() override
    {
        FormulaTest::SetUp();
        // The MIDI state and the messages are reached through the class, not the fixture, so what
        // one test leaves there would otherwise still be present in the next.
        PelornParser::midi.clear();
        PelornParser::messages = PelornParser::Messages{};
        hub = std::make_unique<Qx::MIDI::IO>();
        global->midi = hub.get();
        for (int c = 0; c < Qx::Global::kChannels; ++c) {
            global->channels[c].colour = 0xFFFFFFFF;
            global->channels[c].state = 1;
            global->channels[c].master = c;
        }
    }
    // Tests point the context at objects on their own stack. Clearing the pointers here keeps the
    // base teardown from following them after those objects are gone, even when a test ends early.
    void TearDown() override
    {
        global->midi = nullptr;
        context->contexts = nullptr;
        context->playback = nullptr;
        FormulaTest::TearDown();
    }
    // The queued playback commands, six bytes each, draining the ring.
    std::vector<Bytes> commands()
    {
        std::vector<Bytes> out;
        // A null result marks the empty ring. Commands are removed as they are read, so a second
        // call returns only what was queued since.
        while (const Playback::Command* c = PelornParser::GetPlaybackCommand())
            out.push_back({c->track, c->row, c->track2, c->row2, c->pattern, c->command});
        return out;
    }
    // The formula MIDI output as bytes, three per message; device, port and frame checked.
    std::vector<Bytes> output()
    {
        std::vector<Bytes> out;
        // Reading does not remove the messages, so output() can be called repeatedly. A test that
        // wants only new messages calls midi.reset() first.
        for (const Qx::MIDIMessage& m : *PelornParser::midi.outQueue) {
            EXPECT_EQ(m.device, 0);
            EXPECT_EQ(m.port, nullptr);
            EXPECT_EQ(m.offset, -1);
            out.push_back({m.status(), m.data1(), m.data2()});
        }
        return out;
    }
    std::string text(double v) { return PelornParser::StringText(v); }
    double midiWith(std::vector<double> args)
    {
        return PelornParser::fun_midi(args.data(), int(args.size()));
    }
    // Sends the value as the byte after 0x90 and returns what it was turned into. The reset makes
    // the new message the first one, and at() throws if nothing was queued.
    int colourByte(double value)
    {
        PelornParser::midi.reset();
        midiWith({0x90, value});
        return output().at(0).at(1);
    }

    std::unique_ptr<Qx::MIDI::IO> hub;
};

// Playback commands.

TEST_F(RequestsTest, PlayAndLoopQueueTheirRangeAndReturnIt)
{
    // This is where the 3 in the fifth byte of each expected command comes from: a range written
    // without a pattern takes the context's.
    context->pattern = &song->patterns[3];
    const double r = eval("[3:8] to [5:15]");
    // Ranges are stored inside NaN bit patterns, and a NaN never equals itself, so the bits are
    // compared instead of the doubles.
    EXPECT_EQ(QxTest::bitsOf(eval("play([3:8] to [5:15])")), QxTest::bitsOf(r));
    EXPECT_EQ(QxTest::bitsOf(eval("loop([3:8] to [5:15])")), QxTest::bitsOf(r));
    EXPECT_TRUE(NaN::isNull(eval("stop([3:8] to [5:15])")));
    // Formulas count channels from 1 and the commands from 0, while rows stay as written: [3:8]
    // becomes track 2, row 8. The last byte tells play (1), loop (3) and stop (4) apart.
    EXPECT_EQ(commands(),
              (std::vector<Bytes>{{2, 8, 4, 15, 3, 1}, {2, 8, 4, 15, 3, 3}, {2, 8, 4, 15, 3, 4}}));
    EXPECT_EQ(PelornParser::GetPlaybackCommand(), nullptr);

    EXPECT_EQ(errorOf("stop(5)"), "Invalid range for stop.");
    EXPECT_EQ(errorOf("play(5)"), "Invalid range for playback.");
    EXPECT_EQ(errorOf("loop(\"x\")"), "Invalid range for playback.");
    // A refused call must leave no half-made command behind.
    EXPECT_TRUE(commands().empty());
}

TEST_F(RequestsTest, StopOfItsOwnPlaybackCopiesTheLayerRecord)
{
    EXPECT_TRUE(NaN::isNull(eval("stop(0)"))); // outside playback
    EXPECT_TRUE(commands().empty());

    Qx::PelornPlayback layer(nullptr, 1, nullptr);
    // The sixth value, 3, sits where the command goes. Stop replaces it with 4, while the 9 after
    // it must survive into extra.
    layer.range = Qx::Range{0, 0, 7, 31, 2, 3, 9, 0};
    PelornParser::SetLayer(&layer, nullptr);
    eval("stop(0)");
    eval("stop(none)");
    const Playback::Command* c = PelornParser::GetPlaybackCommand();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ((Bytes{c->track, c->row, c->track2, c->row2, c->pattern, c->command}),
              (Bytes{0, 0, 7, 31, 2, 4}));
    EXPECT_EQ(c->extra, 9); // the layer record is copied whole
    // One command was already taken by the direct read above, so only the one from stop(none) is
    // left.
    EXPECT_EQ(commands().size(), 1u);
}

TEST_F(RequestsTest, ACellQueuesAtMostSixtyThreeCommandsAndTheNextCellStartsEmpty)
{
    Qx::PelornSubrow& host = cell(10, 0);
    // Seven runs of nine calls make 63, which would just fit in the ring. Finding 9 rather than 63
    // or an error therefore shows that every run discards the commands of the one before.
    host.formula.insert(9,
                        "play([1:0]);play([1:0]);play([1:0]);play([1:0]);play([1:0]);play([1:0]);play([1:0]);"
                        "play([1:0]);play([1:0])");
    host.formula.update();
    const Qx::Position at{10, 9, 0, 0, 0};
    for (int i = 0; i < 7; ++i)
        parser->ApplyFormula(host, song, pattern, at, true); // each cell run starts empty
    EXPECT_EQ(commands().size(), 9u);
    EXPECT_EQ(global->errors.size(), 0u);

    context->commands.reset();
    // Direct evaluation does not empty the ring between calls, so here the commands do pile up: 63
    // fit, and the next one is refused without disturbing them.
    for (int i = 0; i < 63; ++i)
        eval("play([1:0])");
    EXPECT_EQ(errorOf("loop([1:0])"), "Too many playback commands queued.");
    EXPECT_EQ(commands().size(), 63u);
}

// Any bit pattern can reach these functions as a double, so each tag is tried with several
// payloads and both signs. A mu::ParserError is an accepted answer; any other exception fails the
// test.
TEST_F(RequestsTest, ForgedValuesOfEveryTagGiveAnErrorOrADefinedResult)
{
    using Call = double (*)(double);
    const Call calls[] = {
        PelornParser::fun_play,
        PelornParser::fun_loop,
        PelornParser::fun_stop,
        PelornParser::fun_midiin,
        PelornParser::fun_midicc,
        PelornParser::fun_hex,
        PelornParser::fun_cmd,
        PelornParser::fun_select,
        PelornParser::fun_zoom,
        [](double v) { return PelornParser::fun_midi(&v, 1); },
        [](double v) { return PelornParser::fun_keyboard(&v, 1); },
        [](double v) { return PelornParser::fun_cursor(&v, 1); },
        [](double v) { return PelornParser::fun_window(&v, 1); },
        [](double v) { return PelornParser::fun_score(&v, 1); },
        [](double v) { return PelornParser::fun_send(&v, 1); },
        [](double v) {
            const double two[2] = {v, v};
            PelornParser::fun_window(two, 2);
            return PelornParser::fun_score(two, 2);
        },
        [](double v) {
            // The valid status byte in front lets the forged values be read as data bytes instead
            // of being taken for the start of the message.
            const double three[3] = {144, v, v};
            return PelornParser::fun_midi(three, 3);
        },
    };
    for (int t = 0; t < 32; ++t)
        for (uint64_t payload : {0x0ull, 0xFFFFFFFFFFull, 0xC8C8C8C8C8ull, 0x4000FFull})
            for (const Call& call : calls) {
                try {
                    call(NaN::box(uint8_t(t), payload));
                    // Negation flips the sign bit and keeps the tag and payload, which gives a
                    // second pattern for the same value.
                    call(-NaN::box(uint8_t(t), payload));
                } catch (mu::ParserError&) {
                } catch (...) {
                    ADD_FAILURE() << "tag " << t << " payload " << payload << " call " << (&call - calls);
                }
                // Without this, accepted play, loop and stop calls would fill the ring and later
                // ones would fail for lack of room, hiding how they treat the value.
                context->commands.reset();
            }
    // Channels past the pattern are recorded as channel 63.
    PelornParser::fun_play(Address{0, 200, 0, 5, 0}.encode());
    // A single address fills both corners of the range, hence 63, 5 twice.
    EXPECT_EQ(commands(), (std::vector<Bytes>{{63, 5, 63, 5, 0, 1}}));
}

// MIDI messages.

TEST_F(RequestsTest, ChannelMessagesGoOutInThrees)
{
    EXPECT_TRUE(NaN::isNone(eval("midi(144, 60, 100)")));
    // The fourth value starts a second message, and its missing data bytes are sent as 0: {128, 0,
    // 0}.
    eval("midi(144, 60, 100, 128)");
    // Messages go out as soon as their three bytes are complete, so the first triple is already
    // queued when 256 is rejected. It is the fourth entry in the expected output.
    EXPECT_EQ(thrownBy("midi(144, 60, 100, 256, 60)"), "MIDI data bytes must be 0 to 255 (8-bit).");
    // Values are rounded before the range check: -0.0001 becomes 0, 0.99995 becomes 1 and
    // 255.00005 becomes 255.
    eval("midi(-0.0001, 0.99995, 255.00005)");
    EXPECT_EQ(output(), (std::vector<Bytes>{
                            {0x90, 60, 100}, {0x90, 60, 100}, {128, 0, 0}, {0x90, 60, 100}, {0, 1, 255}}));
    EXPECT_EQ(errorOf("midi()"), "No arguments for MIDI; nothing to send.");
    // The wording depends on the position: a string in first place is reported as SysEx, a later
    // one as a MIDI message.
    EXPECT_EQ(errorOf("midi(\"x\")"), "Unrecognised type in SysEx message.");
    EXPECT_EQ(errorOf("midi(144, \"x\")"), "Unrecognised type in MIDI message.");
    // Huge, infinite and NaN values must be refused before conversion, since turning a double that
    // does not fit into an integer is undefined in C++.
    for (const char* bad : {"midi(144, 1e300)", "midi(144, -2)", "midi(144, 1/0)", "midi(144, 0/0)"})
        EXPECT_EQ(errorOf(bad), "MIDI data bytes must be 0 to 255 (8-bit).") << bad;
}

TEST_F(RequestsTest, SysExStringsWaitInTheHubUnderTheirIndex)
{
    // Two strings take slots 0 and 1 first, so the formula's message lands in slot 2 and its index
    // cannot be confused with a default of 0.
    const uint8_t waiting[2] = {0xF0, 0xF7};
    ASSERT_EQ(hub->sysex.append(waiting, 2), 0);
    ASSERT_EQ(hub->sysex.append(waiting, 2), 1);
    eval("midi(240, 126, 127, 6, 1, 247)");
    EXPECT_EQ(output(), (std::vector<Bytes>{{0xF0, 2, 0xF7}}));
    const uint8_t* bytes = nullptr;
    ASSERT_EQ(hub->sysex.get(2, bytes), 6);
    EXPECT_EQ(Bytes(bytes, bytes + 6), (Bytes{240, 126, 127, 6, 1, 247}));

    // Too long for a slot, or a list that never drains: the call fails and queues nothing.
    PelornParser::midi.reset();
    std::vector<double> longer(2000, 1.0);
    // A leading 240 selects the SysEx path; the other 1999 values make it too long.
    longer[0] = 240;
    EXPECT_THROW(midiWith(longer), mu::ParserError);
    // Slot 2 still holds the formula's string, so filling resumes at 3. Getting exactly 3 also
    // shows that the failed long message took no slot.
    for (int i = 3; i < Qx::MIDI::SysExBuffer::kStrings; ++i)
        ASSERT_EQ(hub->sysex.append(waiting, 2), i);
    EXPECT_EQ(errorOf("midi(240, 247)"), "SysEx buffer full.");
    EXPECT_TRUE(output().empty());
    // A slot freed in the middle is used again, so the index says nothing about the order of
    // sending.
    hub->sysex.release(7);
    eval("midi(240, 1, 247)");
    EXPECT_EQ(output(), (std::vector<Bytes>{{0xF0, 7, 0xF7}}));
}

TEST_F(RequestsTest, TimeCodeIsAFullFrameAtTheProcessRate)
{
    // The frame rate outlives the call that sets it. It is fixed at 25 here because the next call
    // gives none, and frame 24 is valid at 25 but not at 24.
    eval("mtc(0, 0, 0, 0, 25)");
    PelornParser::midi.reset();
    eval("mtc(1, 2, 3, 24)");
    ASSERT_EQ(output().size(), 1u);
    const uint8_t* bytes = nullptr;
    // The middle byte of the queued message is the hub index under which the full frame is stored.
    const int n = hub->sysex.get(output()[0][1], bytes);
    EXPECT_EQ(Bytes(bytes, bytes + n), (Bytes{0xF0, 0x7F, 0x7F, 1, 1, 1, 2, 3, 0x18, 0xF7}));

    eval("mtc(0, 0, 0, 0, 24)");
    EXPECT_EQ(errorOf("mtc(1, 2, 3, 24)"), "Invalid timecode frame index.");
    // The rate is taken over before the hours are checked, so this failing call still switches to
    // 30. That is why frame 29 is accepted in the next line.
    EXPECT_EQ(errorOf("mtc(24, 0, 0, 0, 30)"), "Timecode hours out of range (0-23).");
    EXPECT_EQ(errorOf("mtc(1, 2, 3, 29)"), ""); // 30 fps stays in force
    EXPECT_EQ(errorOf("mtc(0, 0, 0, 0, 23.976)"), "Unsupported timecode framerate.");
    EXPECT_EQ(errorOf("mtc(1, 2)"), "MIDI Timecode supports 3 to 5 arguments (hh,mm,ss[,ff][,framerate]).");
    EXPECT_EQ(errorOf("mtc(0, 60, 0)"), "Timecode minutes out of range (0-59).");
    EXPECT_EQ(errorOf("mtc(0, 0, 1e300)"), "Timecode seconds out of range (0-59).");
    EXPECT_EQ(errorOf("mtc(0/0, 0, 0)"), "Timecode hours out of range (0-23).");
    // Puts the rate back to 25, so that 30 does not carry over into later tests.
    eval("mtc(0, 0, 0, 0, 25)");
}

TEST_F(RequestsTest, ColoursAndChannelsBecomePadColours)
{
    // Only the top byte differs among these three colours, and 0x7F and 0x7E lie on either side of
    // a step between two pad colours.
    EXPECT_EQ(colourByte(NaN::box(NaN::kColour, 0xFF0000FF)), 48);
    EXPECT_EQ(colourByte(NaN::box(NaN::kColour, 0x7F0000FF)), 68);
    EXPECT_EQ(colourByte(NaN::box(NaN::kColour, 0x7E0000FF)), 16);

    // The channel index, counted from 0, sits in the second byte of the payload.
    const double channel = NaN::box(NaN::kObjectParam, 5 << 8);
    global->channels[5].colour = 0xC80000FF;
    EXPECT_EQ(colourByte(channel), 32);
    global->channels[5].state = 0; // muted
    EXPECT_EQ(colourByte(channel), 16);

    // Once playback contexts are present, the channel's level counts too: without sound the result
    // is 0, whether muted or not. With no contexts, levels play no part, as in the checks above.
    auto playbacks = std::make_unique<Qx::PelornPlaybacks>();
    context->contexts = playbacks.get();
    EXPECT_EQ(colourByte(channel), 0);
    global->channels[5].state = 1;
    EXPECT_EQ(colourByte(channel), 0); // silent
    playbacks->buffers.levels[5] = Qx::Level{1.0f, 0.5f, 2};
    EXPECT_EQ(colourByte(channel), 16);
    context->contexts = nullptr;

    global->channels[5].colour = 0xFFFFFFFF; // the theme's colour
    EXPECT_EQ(colourByte(channel), 21);
    // A group channel takes its master's record.
    global->channels[6].master = 5;
    global->channels[5].colour = 0xC80000FF;
    EXPECT_EQ(colourByte(NaN::box(NaN::kObjectParam, 6 << 8)), 32);
    // An index beyond the channels has to be refused before it is used to look up a record.
    EXPECT_THROW(colourByte(NaN::box(NaN::kObjectParam, 65 << 8)), mu::ParserError);

    // Every way the language writes a channel (channel 6 is record 5).
    global->channels[6].master = -1;
    for (const char* form : {"chn_old(6)", "channel(6)", "[6:0].channel"}) {
        PelornParser::midi.reset();
        EXPECT_EQ(errorOf(std::string("midi(144, ") + form + ", 1)"), "") << form;
        const std::vector<Bytes> sent = output();
        ASSERT_EQ(sent.size(), 1u) << form;
        EXPECT_EQ(sent[0].at(1), 32) << form;
    }
}

TEST_F(RequestsTest, InputTablesAndHex)
{
    // Stands in for incoming input: the second byte selects the table entry and the third is the
    // value that midiin and midicc return.
    PelornParser::midi.update(0x90, 60, 100);
    PelornParser::midi.update(0xB0, 7, 90);
    EXPECT_EQ(eval("midiin(60)"), 100);
    EXPECT_EQ(eval("midicc(7)"), 90);
    EXPECT_EQ(eval("midiin(none)"), 0);
    EXPECT_EQ(eval("midicc(none)"), 0);
    // 127.999 is neither rounded nor cut down into range, unlike the values given to midi().
    for (const char* bad : {"midiin(128)", "midiin(127.999)", "midiin(-1)", "midiin(0/0)", "midiin(\"a\")"})
        EXPECT_EQ(errorOf(bad), "Invalid MIDI pitch (0-127).") << bad;
    EXPECT_EQ(errorOf("midicc(128)"), "Invalid MIDI Control Change (0-127).");

    EXPECT_EQ(text(eval("hex(10)")), "0A");
    // Rounding comes before the check: 255.4 becomes 255 and gives FF, while 255.6 becomes 256 and
    // is refused.
    EXPECT_EQ(text(eval("hex(255.4)")), "FF");
    for (const char* bad : {"hex(255.6)", "hex(-1)", "hex(\"a\")", "hex(1/0)"})
        EXPECT_EQ(errorOf(bad), "Cannot covert to hex string: not a number.") << bad;
    // Pretends that every string slot is taken. hex() then returns the no-string value instead of
    // raising an error, and the bits are compared because that value is a NaN.
    context->stringCount = Context::kStrings;
    EXPECT_EQ(QxTest::bitsOf(eval("hex(1)")), NaN::kNoStringBits);
}

// Editor requests.

TEST_F(RequestsTest, CommandsAndKeysQueueActions)
{
    eval("cmd(\"Edit.Undo\")");
    eval("keyboard(\"Cmd-Alt-v\", \"F10\")");
    // Keys are queued one at a time, so "a" is already waiting when the 5 is refused. It comes out
    // below as the fourth action.
    EXPECT_EQ(thrownBy("keyboard(\"a\", 5)"), "Keyboard arguments must be strings.");
    EXPECT_EQ(errorOf("cmd(5)"), "Invalid command - must be string.");
    // A string value naming no slot queues nothing.
    PelornParser::fun_cmd(NaN::noString);

    Action a;
    ASSERT_TRUE(context->popAction(a));
    EXPECT_EQ(a.kind, Action::Command);
    EXPECT_EQ(std::string(a.command()), "Edit.Undo");
    ASSERT_TRUE(context->popAction(a));
    EXPECT_EQ(a.kind, Action::KeyCode);
    // The modifiers are merged into one field of a single action, next to the plain character.
    EXPECT_EQ(a.keyCode()->modifier, 6);
    EXPECT_EQ(a.keyCode()->character, uint32_t('v'));
    ASSERT_TRUE(context->popAction(a));
    EXPECT_EQ(a.keyCode()->virt, 49);
    ASSERT_TRUE(context->popAction(a));
    EXPECT_EQ(a.keyCode()->character, uint32_t('a'));
    EXPECT_FALSE(context->popAction(a));

    for (int i = 0; i < 129; ++i) {
        // Every evaluation makes a new string. Freeing the slots each time ensures that the action
        // queue, not the string table, is the limit being reached: of 129 requests, 128 stay.
        context->stringCount = 0;
        eval("cmd(\"File.Save\")");
    }
    EXPECT_EQ(context->actionCount, 128u);
}

TEST_F(RequestsTest, CursorSelectionWindowAndZoom)
{
    eval("cursor([3:5], volume)");
    EXPECT_EQ(context->cursor.channel, 2);
    EXPECT_EQ(context->cursor.row, 5);
    EXPECT_EQ(context->cursor.column, 3);
    // 7 names no column, so the column falls back to 0 instead of keeping the 3 set before.
    eval("cursor([4:6], 7)");
    EXPECT_EQ(context->cursor.channel, 3);
    EXPECT_EQ(context->cursor.column, 0);
    EXPECT_EQ(errorOf("cursor()"), "Cursor requires address argument.");
    EXPECT_EQ(errorOf("cursor(5)"), "Invalid address for cursor.");

    EXPECT_TRUE(NaN::isNone(eval("select(none)")));
    EXPECT_EQ(context->selection.flag, 255);
    eval("select([2:1] to [4:9])");
    // Both corners are stored from channel 0: [2:1] gives 1, 1 and [4:9] gives 3, 9.
    EXPECT_EQ(Bytes(context->selection.bytes, context->selection.bytes + 5), (Bytes{1, 1, 3, 9, 0}));
    EXPECT_EQ(context->selection.flag, 1);
    EXPECT_EQ(errorOf("select(3)"), "Invalid range for selection.");

    eval("window(1, 0)");
    EXPECT_EQ(context->window.channel, 0);
    // Track numbers count from 1, and 0 is held at the first channel instead of becoming -1.
    eval("window(0, 10)");
    EXPECT_EQ(context->window.channel, 0);
    EXPECT_EQ(context->window.row, 10);
    EXPECT_TRUE(NaN::isNull(eval("window([5:20])")));
    EXPECT_EQ(context->window.channel, 4);
    EXPECT_EQ(context->window.row, 20);
    EXPECT_EQ(errorOf("window(\"x\")"), "Invalid cell address.");
    for (const char* bad : {"window(1e300, 0)", "window(1, 1e300)", "window(1, 0/0)", "window(\"x\", 1)"})
        EXPECT_EQ(errorOf(bad), "Invalid track/row.") << bad;

    EXPECT_EQ(errorOf("zoom(0.1)"), "Invalid zoom factor (must be 0.125 to 2.0).");
    // Every ordered comparison with NaN is false, so a check that looks only for values below or
    // above the limits would let it through.
    EXPECT_EQ(errorOf("zoom(0/0)"), "Invalid zoom factor (must be 0.125 to 2.0).");
    eval("zoom(2)");
    EXPECT_EQ(context->zoom, 2.0f);
}

TEST_F(RequestsTest, ScorePlacesAViewAndPicksItsChannels)
{
    auto flags = [&] { return Bytes(context->score.channelFlags, context->score.channelFlags + 4); };
    eval("score([1:0] to [2:7], +1, -2)");
    EXPECT_EQ(Bytes(context->score.place, context->score.place + 6), (Bytes{0, 0, 1, 7, 0, 0}));
    EXPECT_EQ(flags(), (Bytes{1, 0, 1, 1}));
    // The sign is read before rounding: -0.3 acts as a negative zero and turns all channels off,
    // and 0.3 below turns them all on.
    eval("score(-0.3)");
    EXPECT_EQ(flags(), (Bytes{0, 0, 0, 0}));
    eval("score(0.3, 1e300, 1/0, -65)"); // numbers past 64 are ignored
    EXPECT_EQ(flags(), (Bytes{1, 1, 1, 1}));
    setCell(2, 0);
    eval("score(0)");
    EXPECT_EQ(flags(), (Bytes{1, 1, 0, 1}));

    pattern->setLength(32);
    // The corners are given in reverse and row 40 lies past the 32 rows of the pattern. The stored
    // range is put in order and cut to rows 4 to 31.
    const double placeAndRange[2] = {eval("[1:0]"), Range{2, 40, 0, 4, 0, 0}.encode()};
    PelornParser::fun_score(placeAndRange, 2);
    // A reference to the live request, so the later check of active sees what score([1:0], none)
    // changed.
    const Qx::PelornSelection& range = context->score.range;
    EXPECT_EQ(range.active, 1);
    EXPECT_EQ(range.start.channel, 0);
    EXPECT_EQ(range.end.channel, 2);
    EXPECT_EQ(range.start.row, 4);
    EXPECT_EQ(range.end.row, 31);
    EXPECT_EQ(range.end.column, 8);
    EXPECT_EQ(range.song, song);
    EXPECT_TRUE(NaN::isNone(eval("score([1:0], none)")));
    EXPECT_EQ(range.active, 0);

    EXPECT_TRUE(NaN::isNull(eval("score(none)")));
    EXPECT_EQ(context->score.flags[0], 1);
    EXPECT_EQ(context->score.values[261], 0u);
    EXPECT_EQ(flags(), (Bytes{1, 1, 1, 1}));
    // The parentheses matter: Bytes(8, 0) is eight zeros, while braces would make the two values 8
    // and 0.
    EXPECT_EQ(Bytes(context->score.place, context->score.place + 8), Bytes(8, 0));
    EXPECT_EQ(errorOf("score()"), "Insufficient arguments for score().");
}

TEST_F(RequestsTest, SendBuildsTextLines)
{
    // Arguments are joined by single spaces, and numbers keep six significant digits, so 1234567
    // becomes 1.23457e+06.
    eval("send(\"x\", 60, 0.5, 1234567)");
    // none counts as an empty text, but the separator after it remains, which gives " 1".
    eval("send(none, 1)");
    PelornParser::fun_send(&NaN::noString, 1);
    auto& ring = PelornParser::messages;
    ASSERT_EQ(ring.count, 3);
    EXPECT_STREQ(ring.texts[0], "x 60 0.5 1.23457e+06");
    EXPECT_STREQ(ring.texts[1], " 1");
    EXPECT_STREQ(ring.texts[2], "");
    EXPECT_EQ(errorOf("send()"), "No arguments for send(): nothing to send.");
    // Three lines are waiting already, so 125 more fill the ring to 128. The next one is dropped
    // without an error, and the oldest line stays in place.
    for (int i = 3; i < 128; ++i)
        eval("send(1)");
    EXPECT_TRUE(NaN::isNull(eval("send(2)")));
    EXPECT_EQ(ring.count, 128);
    EXPECT_STREQ(ring.oldest(), "x 60 0.5 1.23457e+06");
}

} // namespace
