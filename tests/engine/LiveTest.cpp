/*
 * Exercises the live-coding link at three levels: text arriving over a socket and becoming events
 * in a ring, text lines queued for sending out, and the conversion between event records and their
 * text form. Assigning a string to an event parses it and encode() writes it back, so many cases
 * run both ways. Capacity limits are checked from both sides, since full queues drop and long
 * texts are cut. The status bits are static, so Live objects share them, and a server has to be
 * listening before anything is sent to it.
 */
#include "engine/Live.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

TEST(Live, SocketTextReachesTheEventRingWhichHoldsFifteen)
{
    QxTest::TempDir dir;
    Qx::Live live;
    ASSERT_TRUE(live.startServer());
    // The server starts listening in its own time; sending before that would find nobody at the
    // name.
    ASSERT_TRUE(live.server.waitListening(5000));
    ASSERT_TRUE(Pipe::Send("ping", 0, "QuorvalenLive"));
    Qx::Live::Event e;
    ASSERT_TRUE(QxTest::waitUntil([&] { return live.take(e); }));
    EXPECT_EQ(uint32_t(e.type), 1u);
    EXPECT_EQ(uint64_t(e.size), 1u);
    EXPECT_EQ(e.payload[0], 1);

    Qx::Live::Event code;
    code = "CODE play(1)";
    // Sixteen events go in and each call returns 1, although the ring holds fifteen. The return
    // value therefore does not tell whether an event was queued.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(live.input(&code), 1);
    int queued = 0;
    // The last call finds the ring empty and leaves e as it was, so the checks below still see the
    // last event taken.
    while (live.take(e))
        ++queued;
    EXPECT_EQ(queued, 15);
    EXPECT_EQ(uint32_t(e.type), 5u);
    EXPECT_STREQ(reinterpret_cast<const char*>(e.payload), "play(1)");
}

TEST(Live, PostDropsLinesBeyondOneHundredTwentyEight)
{
    QxTest::TempDir dir;
    Qx::Live live;
    for (int i = 0; i < 130; ++i)
        EXPECT_EQ(live.Post(("line " + std::to_string(i)).c_str()), 1);
    EXPECT_EQ(live.lines.size(), 128u);
    EXPECT_STREQ(live.lines.pop()->text, "line 0");
    EXPECT_NE(Qx::Live::status & 2u, 0u);
}

TEST(Live, PostKeepsLinesInFixedStorageAndCutsLongOnes)
{
    QxTest::TempDir dir;
    Qx::Live live;
    // One text exceeds the line storage by 100 characters and one fills it to the last, so that
    // the cut counter must rise by one and not by two. Both strings are built before the scope
    // that forbids allocation.
    const std::string longLine(Qx::Live::Line::kText + 100, 'x');
    const std::string exact(Qx::Live::Line::kText, 'y');
    {
        QxTest::NoAllocScope noAlloc("posting lines");
        live.Post(longLine.c_str());
        live.Post(exact.c_str());
        live.Post(nullptr);
        live.Post("set(1, 2)");
    }
    EXPECT_EQ(live.cut, 1u);
    EXPECT_EQ(live.lines.pop()->length, Qx::Live::Line::kText);
    EXPECT_EQ(std::string(live.lines.pop()->text), exact);
    EXPECT_STREQ(live.lines.pop()->text, "");
    EXPECT_STREQ(live.lines.pop()->text, "set(1, 2)");
}

// Lines leave in the order they came, also when posting and taking overlap; a queue taken empty
// starts again at its first slot, so that a line a block keeps reusing the same storage.
TEST(Live, LinesLeaveInOrderAndAnEmptiedQueueReusesItsFirstSlot)
{
    QxTest::TempDir dir;
    Qx::Live live;
    live.Post("a");
    live.Post("b");
    // Keeps the address of the first slot; the loop at the end expects every later line of an
    // emptied queue at this same place.
    const Qx::Live::Line* first = live.lines.pop();
    EXPECT_STREQ(first->text, "a");
    live.Post("c");
    EXPECT_STREQ(live.lines.pop()->text, "b");
    const Qx::Live::Line* last = live.lines.pop();
    EXPECT_STREQ(last->text, "c") << "the popped line keeps its text until the next post";
    EXPECT_EQ(live.lines.pop(), nullptr);
    // 200 rounds are more than the 128 lines the queue holds, so this passes only if slots are
    // used again.
    for (int block = 0; block < 200; ++block) {
        live.Post(("block " + std::to_string(block)).c_str());
        const Qx::Live::Line* line = live.lines.pop();
        ASSERT_EQ(line, first) << block;
        EXPECT_EQ(std::string(line->text), "block " + std::to_string(block));
    }
}

namespace {

using Event = Qx::Live::Event;

// Limits the size to the payload array, so an event claiming more than it holds cannot make the
// test read past it.
std::string payloadOf(const Event& e)
{
    const size_t n = e.size < sizeof e.payload ? size_t(e.size) : sizeof e.payload;
    return std::string(reinterpret_cast<const char*>(e.payload), n);
}

// The raw bytes of the float in this machine's order, which is how a SET event stores its value
// ahead of the name.
std::string f32(float v)
{
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string u32(uint32_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

using namespace std::string_literals;

} // namespace

// Each line is parsed into an event and compared by type, size and payload. Malformed lines belong
// to the table as well: they keep a type or become type 0, but none of them is an error the caller
// hears of.
TEST(LiveEvent, ParsesEveryFormOfTheProtocol)
{
    struct Case
    {
        const char* line;
        uint32_t type;
        std::string payload; // its length is the size
    };
    // Hex bytes need two digits and a proper end, so "90 3" yields one byte. Lower-case digits
    // count as 0: "9a" becomes 0x90 and "ff" becomes 0x00. PLAY numbers keep their low byte, 300 -
    // 256 = 44 = 0x2C, and missing ones are 0. The s suffix matters where a payload contains
    // zeros; without it the expected string would end at the first one.
    const Case cases[] = {
        {"ping", 1, "\x01"},
        {"pxyz", 1, ""},
        {"MIDI 90 3C 7F", 2, "\x90\x3C\x7F"},
        {"MIDI 9", 2, ""},
        {"MIDI 90x3C", 2, ""},
        {"MIDI 90 3Cx", 2, "\x90"},
        {"MIDI 9a", 2, "\x90"},
        {"MIDI 90 3", 2, "\x90"},
        {"RUN [1:0]", 3, "[1:0]\0"s},
        {"R", 3, "\0"s},
        {"SET volume 0.5", 4, f32(0.5f) + "volume\0"s},
        {"SET volume", 4, ""},
        {"SET [2:4] -3", 4, f32(-3.0f) + "[2:4]\0"s},
        {"CODE a = 1", 5, "a = 1\0"s},
        {"DATA lead\t0A0B0", 6, "lead\0\x0A\x0B"s},
        {"DATA lead", 6, "lead\0"s},
        {"DATA lead\tff", 6, "lead\0\x00"s},
        {"DATA ", 6, ""},
        {"VFRM 7", 7, u32(7)},
        {"VFRM", 7, ""},
        {"Oabc", 8, "Oabc"},
        {"F", 9, ""},
        {"H    0", 10, u32(0)},
        {"H    12", 10, u32(12)},
        {"H    \"x", 10, "\"x\0"s},
        {"H", 10, u32(0)},
        {"PLAY 1 3 16", 11, "\x01\x03\x10"},
        {"PLAY", 11, "\0\0\0"s},
        {"PLAY 1 300", 11, "\x01\x2C\0"s},
        {"QXSN x", 0, ""},
        {"zz", 0, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Event e;
        // Values no line in the table produces, so a parse that forgets to set the type or the
        // size is noticed.
        e.type = 99;
        e.size = 99;
        e = c.line;
        EXPECT_EQ(uint32_t(e.type), c.type);
        EXPECT_EQ(uint64_t(e.size), c.payload.size());
        EXPECT_EQ(payloadOf(e), c.payload);
    }
}

// Encodes events to text and parses that text again. Types 2 to 7 and 11 must survive the trip
// unchanged, also when their payload is filled to its last byte.
TEST(LiveEvent, EncodedEventsParseBackToThemselves)
{
    // Builds a record without the parser, so encode() is tested on known bytes. The payload must
    // fit into the event's array, as the copy does not check it.
    auto event = [](uint32_t type, const std::string& payload) {
        auto e = std::make_unique<Event>();
        e->type = type;
        e->size = payload.size();
        std::memcpy(e->payload, payload.data(), payload.size());
        return e;
    };
    std::string bytes(4096, '\0');
    // The step 7 is odd, so the pattern runs through all 256 byte values, zeros included, before
    // it repeats.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + 3);
    // The three long payloads come to exactly 4096 bytes: 4095 letters and a zero; 4 bytes of
    // float, 4091 letters and a zero; 5 bytes of name and 4091 of data.
    const std::string longText = std::string(4095, 'k') + '\0';
    const std::string longName = f32(2.25f) + std::string(4091, 'n') + '\0';
    const std::string data = "lead\0"s + bytes.substr(0, 4096 - 5);

    struct Case
    {
        uint32_t type;
        std::string payload;
        const char* text; // null: only the round trip is checked
    };
    // The texts show the fixed formats: floats with six decimals, bytes as two upper-case hex
    // digits, and VFRM as an unsigned number, since 4000000000 does not fit a signed 32-bit value.
    const Case cases[] = {
        {2, "\x90\x3C\x7F\x05", "MIDI 90 3C 7F 05"},
        {2, bytes, nullptr},
        {3, "[3:12]\0"s, "RUN [3:12]"},
        {3, longText, nullptr},
        {4, f32(0.5f) + "volume\0"s, "SET volume 0.500000"},
        {4, f32(-1.0e6f) + "x\0"s, "SET x -1000000.000000"},
        {4, longName, nullptr},
        {5, "play(2, 0)\0"s, "CODE play(2, 0)"},
        {5, longText, nullptr},
        {6, "lead\0\x0A\xFF"s, "DATA lead\t0AFF"},
        {6, data, nullptr},
        {7, u32(4000000000u), "VFRM 4000000000"},
        {11, "\x01\xC7\xFF", "PLAY 1 199 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.payload.size() << " bytes");
        const auto e = event(c.type, c.payload);
        const std::string text = e->encode();
        if (c.text) {
            EXPECT_EQ(text, c.text);
        }
        Event back;
        back = text.c_str();
        EXPECT_EQ(uint32_t(back.type), c.type);
        EXPECT_EQ(payloadOf(back), c.payload);
    }

    // A ping's text parses back with its byte 1; the whole line becomes a "QXSN" text that no
    // longer parses; the types without a text form give none, never an earlier text.
    EXPECT_STREQ(event(1, "\x07")->encode(), "ping");
    const auto line = event(8, "Ov1 2 3");
    EXPECT_STREQ(line->encode(), "QXSN Ov1 2 3");
    Event back;
    back = line->encode();
    EXPECT_EQ(uint32_t(back.type), 0u);
    for (uint32_t type : {0u, 9u, 10u, 12u}) {
        // Encoding a CODE event right before gives each pass an earlier text that could wrongly
        // reappear.
        EXPECT_STREQ(event(5, "old text\0"s)->encode(), "CODE old text");
        EXPECT_STREQ(event(type, u32(3))->encode(), "") << "type " << type;
    }
}

// Each line carries about 5000 characters or bytes for a payload of 4096. The parser must stop at
// the end of the array, and the text forms must still end in a zero there.
TEST(LiveEvent, OversizeTextsAreCutToThePayload)
{
    const std::string code = "CODE " + std::string(5000, 'c');
    const std::string run = "RUN " + std::string(5000, 'r');
    const std::string set = "SET " + std::string(5000, 's') + " 1.5";
    const std::string data = "DATA " + std::string(5000, 'd') + "\t0102";
    const std::string whole = "O" + std::string(5000, 'o');
    const std::string midi = [] {
        std::string t = "MIDI";
        for (int i = 0; i < 5000; ++i)
            t += " 7F";
        return t;
    }();
    struct Case
    {
        const std::string& line;
        uint64_t size;
        // The SET name starts after the 4 bytes of its value, so its cut text is 4096 - 1 - 4 =
        // 4091 characters long. The whole-line and MIDI forms fill the payload with no closing
        // zero, so they are excluded from the text checks.
        size_t textAt; // where the cut text begins, or npos
    };
    const Case cases[] = {
        {code, 4096, 0},
        {run, 4096, 0},
        {set, 4096, 4},
        {data, 4096, 0},
        {whole, 4096, std::string::npos},
        {midi, 4096, std::string::npos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 6));
        auto e = std::make_unique<Event>();
        *e = c.line.c_str();
        EXPECT_EQ(uint64_t(e->size), c.size);
        if (c.textAt != std::string::npos) {
            EXPECT_EQ(e->payload[sizeof e->payload - 1], 0);
            EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(e->payload + c.textAt)),
                      sizeof e->payload - 1 - c.textAt);
        }
    }

    // A record that claims more than its payload is queued as its whole payload, no more.
    QxTest::TempDir dir;
    Qx::Live live;
    auto e = std::make_unique<Event>();
    *e = "CODE x";
    // The size field is set by hand after parsing, as a damaged record might have it; 5000 exceeds
    // the payload of 4096.
    e->size = 5000;
    EXPECT_EQ(live.input(e.get()), 1);
    auto out = std::make_unique<Event>();
    ASSERT_TRUE(live.take(*out));
    EXPECT_EQ(std::memcmp(out->payload, e->payload, sizeof e->payload), 0);
}

// In client mode input() does not fill the object's own ring but sends the event as text, which
// the server here parses back into an event.
TEST(Live, ClientModeSendsTheTextForm)
{
    QxTest::TempDir dir;
    Qx::Live server;
    ASSERT_TRUE(server.startServer());
    ASSERT_TRUE(server.server.waitListening(5000));
    Qx::Live client(true);
    ASSERT_NE(client.out, nullptr);
    auto e = std::make_unique<Event>();
    *e = "SET [1:2] 7";

    testing::internal::CaptureStdout();
    EXPECT_EQ(client.input(e.get()), 1);
    // The mask 34 is 32 + 2. Before the failing send bit 32 must be clear while bit 2 is set;
    // afterwards both are set.
    EXPECT_EQ(Qx::Live::status.load() & 34u, 2u);
    // Nothing listens on the outbound name: the send fails and says so in bit 32.
    EXPECT_FALSE(client.send(e.get(), "QuorvalenOut"));
    EXPECT_EQ(Qx::Live::status.load() & 34u, 34u);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Send: SET [1:2] 7.000000\n"), std::string::npos) << printed;

    auto got = std::make_unique<Event>();
    // Arrival is asynchronous, so the test polls. The event then has the value 7 as a float again,
    // ahead of the name with its closing zero.
    ASSERT_TRUE(QxTest::waitUntil([&] { return server.take(*got); }));
    EXPECT_EQ(uint32_t(got->type), 4u);
    EXPECT_EQ(payloadOf(*got), f32(7.0f) + "[1:2]\0"s);
}
