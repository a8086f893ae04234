// Envelopes: node insertion and editing, the `envelope` element, loops and the per-tick advance.
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "instruments/PelornEnvelope.h"
#include "tests/support/ElementText.h"
#include "tests/support/AllocCounter.h"

using namespace Qx;
using QxTest::Document;
using QxTest::written;
using Frame = PelornEnvelope::Frame;

namespace {

// Gives both values of a node the same number. Nodes pass through insertNode, so they end up
// sorted with their slopes worked out, whatever order the list has.
PelornEnvelope envelopeOf(std::initializer_list<std::pair<unsigned, int>> nodes)
{
    PelornEnvelope e;
    for (const auto& [tick, value] : nodes)
        e.insertNode(tick, value, value);
    return e;
}

std::vector<std::pair<int, int>> ticksAndValues(const PelornEnvelope& e)
{
    std::vector<std::pair<int, int>> out;
    for (uint32_t i = 0; i < e.count; i++)
        out.emplace_back(e.nodes[i].tick, e.nodes[i].value);
    return out;
}

// The slope stored at a node belongs to the segment that ends there, so the first node has 0. From
// 0 at tick 0 to 64 at tick 10, the second node holds 6.4. Neighbouring ticks must differ, or the
// span would be zero.
void expectSlopes(const PelornEnvelope& e)
{
    EXPECT_EQ(e.nodes[0].slope, 0.0f);
    for (uint32_t k = 1; k < e.count; k++) {
        const float span = float(e.nodes[k].tick - e.nodes[k - 1].tick);
        EXPECT_EQ(e.nodes[k].slope, float(e.nodes[k].value - e.nodes[k - 1].value) / span) << k;
        EXPECT_EQ(e.nodes[k].slope2, float(e.nodes[k].value2 - e.nodes[k - 1].value2) / span) << k;
    }
}

TEST(EnvelopeEditing, InsertNodeBoundsReplacesAndFills)
{
    PelornEnvelope e;
    // Ticks are held to 30000 and values to 0..64; the call returns the index where the node
    // landed.
    EXPECT_EQ(e.insertNode(40000, 80, -5), 0);
    EXPECT_EQ(e.nodes[0].tick, 30000);
    EXPECT_EQ(e.nodes[0].value, 64);
    EXPECT_EQ(e.nodes[0].value2, 0);
    EXPECT_EQ(e.insertNode(100, 10, 20), 0);
    EXPECT_EQ(e.insertNode(200, 30, 40), 1);
    // A tick already in use has its values replaced, so the count stays at 3.
    EXPECT_EQ(e.insertNode(100, 5, 6), 0);
    EXPECT_EQ(e.count, 3u);
    EXPECT_EQ(e.nodes[0].value, 5);
    EXPECT_EQ(e.nodes[0].value2, 6);
    expectSlopes(e);
    // Adds ticks 1 to 29 to the three nodes present, which fills all 32 places without meeting
    // tick 100.
    for (unsigned t = 1; e.count < 32; t++)
        e.insertNode(t, 1, 1);
    const PelornEnvelope full = e;
    // A full envelope answers -1 and must stay exactly as it was.
    EXPECT_EQ(e.insertNode(20000, 1, 1), -1);
    EXPECT_TRUE(e == full);
}

TEST(EnvelopeEditing, ToCurveAddsShapingNodesInOrder)
{
    PelornEnvelope e = envelopeOf({{0, 0}, {100, 64}});
    // The arguments are the first and last node of the range. Each segment in it gains three
    // nodes, at a quarter, half and three quarters of its span.
    e.toCurve(0, 1);
    EXPECT_EQ(ticksAndValues(e),
              (std::vector<std::pair<int, int>>{{0, 0}, {25, 45}, {50, 62}, {75, 64}, {100, 64}}));
    expectSlopes(e);

    // The half point goes in first: it sits at index 1 before the quarter point pushes it on.
    PelornEnvelope probe = envelopeOf({{0, 0}, {100, 64}, {200, 0}});
    probe.toCurve(0, 2);
    // Two segments with three new nodes each: 3 + 6. The second segment's ends move up as the
    // first is filled, so node 100 is found at index 4.
    EXPECT_EQ(probe.count, 9u);
    EXPECT_EQ(probe.nodes[4].tick, 100);
    EXPECT_EQ(probe.nodes[6].tick, 150);
    // The falling segment mirrors the rising one: 64 - 62 at the half point.
    EXPECT_EQ(probe.nodes[6].value, 2);

    PelornEnvelope same = envelopeOf({{0, 0}, {100, 64}});
    // A range without a segment and a range that ends past the last node both change nothing.
    same.toCurve(1, 1);
    same.toCurve(0, 5);
    EXPECT_EQ(same.count, 2u);
}

TEST(EnvelopeEditing, EditNodeStaysBetweenNeighbours)
{
    struct Case
    {
        int node;
        unsigned tick;
        int value, value2;
        int wantTick, wantValue, wantValue2;
    };
    // The first node stays at tick 0 whatever is asked. Others stop one tick short of a neighbour:
    // 50 becomes 101 and 400 becomes 299. A value of -1 leaves that value alone, a tick above
    // 30000 refuses the whole edit, and node 4 doesn't exist, which the table marks with a wanted
    // tick of -1.
    const Case cases[] = {
        {0, 500, 3, 3, 0, 3, 3},       {2, 50, 1, 1, 101, 1, 1},      {2, 400, 1, 1, 299, 1, 1},
        {1, 150, -1, 10, 150, 20, 10}, {3, 40000, 1, 1, 300, 40, 40}, {3, 30000, 1, 1, 30000, 1, 1},
        {4, 10, 1, 1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        PelornEnvelope e = envelopeOf({{0, 0}, {100, 20}, {200, 30}, {300, 40}});
        e.editNode(c.node, c.tick, c.value, c.value2);
        if (c.wantTick < 0) {
            EXPECT_TRUE(e == envelopeOf({{0, 0}, {100, 20}, {200, 30}, {300, 40}}));
            continue;
        }
        EXPECT_EQ(e.nodes[c.node].tick, c.wantTick) << c.node << " " << c.tick;
        EXPECT_EQ(e.nodes[c.node].value, c.wantValue) << c.node;
        EXPECT_EQ(e.nodes[c.node].value2, c.wantValue2) << c.node;
        expectSlopes(e);
    }
}

TEST(EnvelopeElement, WritesOnlyWhatIsSet)
{
    PelornEnvelope e;
    e.carry = 1;
    EXPECT_EQ(written([&](FILE* f) { e.save(f); }), "<envelope carry=\"1\">\n</envelope>\n");

    e = envelopeOf({{0, 10}, {20, 30}});
    e.enabled = 2;
    // The sustain element is written although its type is 0, while the untouched loop leaves no
    // element at all.
    e.sustain.type = 0;
    e.sustain.end = 1;
    EXPECT_EQ(written([&](FILE* f) { e.save(f); }),
              "<envelope enabled=\"2\">\n <sustain type=\"0\" begin=\"0\" end=\"1\"/>\n"
              "<node tick=\"0\" value=\"10\" value2=\"10\"/><node tick=\"20\" value=\"30\" "
              "value2=\"30\"/></envelope>\n");
}

TEST(EnvelopeElement, ReadBoundsNodesAndLoops)
{
    // The loops come before the nodes they point at, so their limits can only be settled once all
    // nodes are read. A node whose tick isn't above the last one is dropped, so the first of the
    // two at tick 10 wins, unlike in insertNode where the later one replaces.
    std::string text = "<envelope enabled=\"1\" carry=\"5\">\n<loop type=\"1\" begin=\"50\" end=\"50\"/>"
                       "<sustain type=\"2\" begin=\"1\" end=\"2\"/><node tick=\"10\" value=\"5\"/>"
                       "<node tick=\"10\" value=\"9\"/><node tick=\"5\" value=\"9\"/>";
    for (int i = 0; i < 40; i++)
        text += "<node tick=\"" + std::to_string(20 + i) + "\" value=\"1\" value2=\"2\"/>";
    text += "<other/></envelope>";
    Document doc(text);
    PelornEnvelope e;
    ASSERT_TRUE(e.load(doc.file, doc.first()));
    EXPECT_EQ(e.enabled, 1);
    EXPECT_EQ(e.carry, 1);
    // Tick 10 plus the first 31 of the forty that follow, ticks 20 to 50. The rest are read past,
    // as is the unknown element.
    EXPECT_EQ(e.count, 32u);
    EXPECT_EQ(e.nodes[0].tick, 10);
    EXPECT_EQ(e.nodes[0].value, 5);
    EXPECT_EQ(e.nodes[1].tick, 20);
    EXPECT_EQ(e.nodes[31].tick, 50);
    // 50 is brought down to the last node in use, index 31.
    EXPECT_EQ(e.loop.begin, 31u);
    EXPECT_EQ(e.loop.end, 31u);
    EXPECT_EQ(e.sustain.end, 2u);
    expectSlopes(e);
}

TEST(EnvelopeElement, EndingEarlyKeepsWhatWasRead)
{
    // The closing tag is missing, so load returns false, yet the nodes stay and the loop's end of
    // 7 is still brought down to 1.
    Document doc("<envelope enabled=\"1\"><node tick=\"0\" value=\"5\"/><node tick=\"8\" value=\"9\"/><loop "
                 "type=\"1\" "
                 "begin=\"0\" end=\"7\"/>");
    PelornEnvelope e;
    EXPECT_FALSE(e.load(doc.file, doc.first()));
    EXPECT_EQ(e.count, 2u);
    EXPECT_EQ(e.loop.end, 1u);

    // Loaded into the envelope used above, so this also shows that load drops the old nodes first.
    Document empty("<envelope carry=\"0\"/>");
    EXPECT_TRUE(e.load(empty.file, empty.first()));
    EXPECT_TRUE(e.isEmpty());
}

TEST(EnvelopeElement, WriteThenReadIsEqual)
{
    std::mt19937 random(5);
    for (int round = 0; round < 10; round++) {
        PelornEnvelope e;
        e.enabled = uint8_t(random() % 3);
        e.carry = uint8_t(random() % 2);
        const int n = int(random() % 33);
        // Repeated ticks replace each other, so the count can end up below n.
        for (int i = 0; i < n; i++)
            e.insertNode(unsigned(random() % 30001), int(random() % 65), int(random() % 65));
        e.loop.type = uint32_t(random() % 4);
        // Loop points are drawn below the count because load would move others and the comparison
        // would fail. Begin may be greater than end, and that order has to survive as well.
        e.loop.begin = e.count ? uint32_t(random() % e.count) : 0;
        e.loop.end = e.count ? uint32_t(random() % e.count) : 0;
        e.sustain.type = uint32_t(random() % 4);
        const std::string text = written([&](FILE* f) { e.save(f); });
        Document doc(text);
        PelornEnvelope back;
        ASSERT_TRUE(back.load(doc.file, doc.first())) << text;
        EXPECT_TRUE(back == e) << text;
    }
}

// ---- processing ---------------------------------------------------------------------------------

Frame frameAt(float position, uint8_t phase, uint8_t mode = 1, uint8_t node = 0)
{
    Frame f;
    f.position = position;
    f.step = 1.0f;
    f.present = 1;
    f.mode = mode;
    f.phase = phase;
    f.node = node;
    return f;
}

TEST(EnvelopeProcess, RunsToTheLastNodeAndStops)
{
    const PelornEnvelope e = envelopeOf({{0, 0}, {10, 64}, {20, 32}});
    Frame f = frameAt(0, 3);
    float out[25];
    {
        // process must not allocate. The results go into an array and are checked after the scope
        // closes, since gtest's own work may allocate.
        QxTest::NoAllocScope noAlloc("envelope process");
        for (float& v : out) {
            e.process(f);
            v = f.value;
        }
    }
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 6.4f);
    EXPECT_FLOAT_EQ(out[10], 64.0f);
    EXPECT_FLOAT_EQ(out[18], 38.4f);
    // At position 19 the line would give 35.2, but the next step reaches the last node, so its
    // value is taken now. The frame then stops with mode 0 and its position stays at 19.
    EXPECT_FLOAT_EQ(out[19], 32.0f);
    EXPECT_EQ(f.mode, 0);
    EXPECT_FLOAT_EQ(f.position, 19.0f);
    EXPECT_FLOAT_EQ(out[24], 32.0f);
}

TEST(EnvelopeProcess, LoopStepByType)
{
    PelornEnvelope e = envelopeOf({{0, 0}, {100, 10}, {200, 20}, {300, 30}});
    struct Case
    {
        uint32_t type;
        float position;
        uint8_t backwards, node;
        float wantPosition;
        uint8_t wantBackwards, wantNode;
    };
    // The loop runs from tick 100 to 300. Forward, reaching 300 goes back to exactly 100, and 310
    // does too. Ping-pong mirrors the overshoot: 305 turns into 295 backwards, and 95 into 105
    // forwards. Types 0 and 3 only clear the backwards flag, and 4 and 9 leave the frame alone.
    const Case cases[] = {
        {1, 300.0f, 0, 2, 100.0f, 0, 1}, {1, 299.5f, 0, 2, 299.5f, 0, 2}, {1, 310.0f, 1, 3, 100.0f, 0, 1},
        {2, 305.0f, 0, 3, 295.0f, 1, 3}, {2, 100.0f, 1, 1, 100.0f, 0, 1}, {2, 95.0f, 1, 0, 105.0f, 0, 0},
        {2, 150.0f, 1, 1, 150.0f, 1, 1}, {0, 150.0f, 1, 1, 150.0f, 0, 1}, {3, 150.0f, 1, 1, 150.0f, 0, 1},
        {4, 400.0f, 1, 1, 400.0f, 1, 1}, {9, 400.0f, 0, 1, 400.0f, 0, 1},
    };
    // Holds e by reference, so the change of enabled further down takes effect in the second
    // table.
    auto check = [&e](const Case& c) {
        PelornEnvelope::Loop loop;
        loop.type = c.type;
        loop.begin = 1;
        loop.end = 3;
        Frame f = frameAt(c.position, 3, 1, c.node);
        f.backwards = c.backwards;
        loop.process(e, f);
        const int enabled = e.enabled;
        EXPECT_FLOAT_EQ(f.position, c.wantPosition) << enabled << ": " << c.type << " " << c.position;
        EXPECT_EQ(f.backwards, c.wantBackwards) << enabled << ": " << c.type << " " << c.position;
        EXPECT_EQ(f.node, c.wantNode) << enabled << ": " << c.type << " " << c.position;
    };
    for (const Case& c : cases)
        check(c);
    // Node ticks in milliseconds: a forward loop keeps the time it ran past its end, so that it
    // repeats at its own length whatever the tick's.
    e.enabled = 2;
    // The loop is 200 long. 720 is 420 past the end, and 420 modulo 200 leaves 20, so it lands at
    // 120; 405 lands at 205, which is past node 2.
    const Case milliseconds[] = {
        {1, 300.0f, 0, 2, 100.0f, 0, 1}, {1, 310.0f, 0, 2, 110.0f, 0, 1}, {1, 405.0f, 0, 3, 205.0f, 0, 2},
        {1, 720.0f, 0, 3, 120.0f, 0, 1}, {2, 305.0f, 0, 3, 295.0f, 1, 3},
    };
    for (const Case& c : milliseconds)
        check(c);
    e.enabled = 1;
    // Loop points past the nodes in use are held at the last one.
    PelornEnvelope::Loop wide;
    wide.type = 1;
    wide.begin = 40;
    wide.end = 50;
    Frame f = frameAt(300.0f, 3, 1, 3);
    wide.process(e, f);
    EXPECT_EQ(f.node, 3);
}

TEST(EnvelopeProcess, PingPongRunsBackAndSnapsToNodes)
{
    PelornEnvelope e = envelopeOf({{0, 0}, {10, 64}, {20, 32}});
    e.loop.type = 2;
    e.loop.begin = 0;
    e.loop.end = 2;
    e.enabled = 2;
    Frame f = frameAt(19.5f, 3, 2, 1);
    e.process(f);
    EXPECT_FLOAT_EQ(f.position, 20.5f);
    EXPECT_EQ(f.node, 2);
    EXPECT_FLOAT_EQ(f.value, 32.0f) << "crossing node 2 forwards snaps to it";
    // The loop acts before the step: 20.5 is mirrored to 19.5, then one step backwards gives 18.5.
    e.process(f);
    EXPECT_EQ(f.backwards, 1);
    EXPECT_FLOAT_EQ(f.position, 18.5f);
    EXPECT_EQ(f.node, 1);
    f.position = 10.5f;
    e.process(f);
    EXPECT_FLOAT_EQ(f.position, 9.5f);
    EXPECT_EQ(f.node, 0);
    EXPECT_FLOAT_EQ(f.value, 64.0f) << "crossing node 1 backwards snaps to it";
    EXPECT_FLOAT_EQ(f.value2, 64.0f);
}

TEST(EnvelopeProcess, SustainOffFallsThroughToTheLoop)
{
    PelornEnvelope e = envelopeOf({{0, 0}, {100, 10}, {200, 20}, {300, 30}});
    e.loop = PelornEnvelope::Loop();
    e.loop.type = 1;
    e.loop.begin = 1;
    e.loop.end = 3;
    Frame f = frameAt(300.0f, 1, 2, 2);
    // With no sustain loop set, phase 1 moves on to 3 within the same call. The loop takes 300
    // back to 100, the value is read there, and only then does the position step to 101.
    e.process(f);
    EXPECT_EQ(f.phase, 3);
    EXPECT_FLOAT_EQ(f.value, 10.0f);
    EXPECT_FLOAT_EQ(f.value2, 10.0f);
    EXPECT_FLOAT_EQ(f.position, 101.0f);

    e.sustain.type = 1;
    e.sustain.begin = 0;
    e.sustain.end = 1;
    // With a sustain loop set, phase 1 stays and the sustain loop is used instead of the other
    // one, so 100 goes back to 0 and steps to 1.
    f = frameAt(100.0f, 1, 1, 1);
    e.process(f);
    EXPECT_EQ(f.phase, 1);
    EXPECT_FLOAT_EQ(f.position, 1.0f);
}

// An envelope in milliseconds is heard through each tick at the value of the tick's middle, so
// that a rise from silence sounds in the first tick; the middle stops at the end of a running
// loop, and a node crossed within the tick still sets the value.
TEST(EnvelopeProcess, MillisecondsGiveTheMiddleOfTheTick)
{
    PelornEnvelope e = envelopeOf({{0, 0}, {100, 64}, {130, 32}, {400, 0}});
    e.enabled = 2;
    e.sustain.type = 1;
    e.sustain.begin = e.sustain.end = 1;
    e.sustain.prepare();
    Frame f = frameAt(0.0f, 1);
    f.step = 20.0f;
    // The middles are 10, 30, 50 and 70 at 0.64 per millisecond. The fifth tick's middle, 90,
    // would give 57.6, but reaching node 100 sets 64, which the one-node sustain loop then holds.
    const float want[] = {6.4f, 19.2f, 32.0f, 44.8f, 64.0f, 64.0f, 64.0f}; // 100 is crossed in the fifth
    for (const float w : want) {
        e.process(f);
        EXPECT_FLOAT_EQ(f.value, w) << "at " << f.position;
    }
    // Released: the loop is off, so the middle runs on into the fall; crossing 130 sets 32.
    f.phase = 3;
    // One step of 20 goes from 115 to 135, which passes the node at 130.
    f.position = 115.0f;
    f.node = 1;
    e.process(f);
    EXPECT_FLOAT_EQ(f.value, 32.0f);
    e.process(f);
    // The second tick starts at 135, so its middle is 145, 15 into the 270 long fall from 32 to 0.
    EXPECT_NEAR(f.value, 32.0f - 32.0f * 15.0f / 270.0f, 1e-4f);
}

// A release node a millisecond after the held one lies within every tick that reaches the hold:
// held at the loop's end, the key holds the sustain level until it is let go, then falls.
TEST(EnvelopeProcess, AHeldLoopEndKeepsANodeJustPastItUntilRelease)
{
    PelornEnvelope e = envelopeOf({{0, 64}, {100, 40}, {101, 32}});
    e.enabled = 2;
    e.sustain.type = 1;
    e.sustain.begin = e.sustain.end = 1;
    e.sustain.prepare();
    Frame f = frameAt(0.0f, 1, 2);
    f.step = 20.0f;
    // Ten ticks cover 200 ms, twice the way to the held node. The second argument asks for the
    // hold at the loop's end; each tick from there would otherwise cross the node at 101 and take
    // its 32.
    for (int tick = 0; tick < 10; ++tick)
        e.process(f, true);
    EXPECT_FLOAT_EQ(f.value, 40.0f);
    EXPECT_FLOAT_EQ(f.value2, 40.0f);
    EXPECT_EQ(f.node, 1);
    f.phase = 3;
    e.process(f, true);
    e.process(f, true);
    EXPECT_FLOAT_EQ(f.value, 32.0f) << "released, it goes on to the node past the hold";
}

TEST(EnvelopeProcess, NeverReadsPastTheNodesInUse)
{
    PelornEnvelope e = envelopeOf({{0, 0}, {10, 64}});
    // The count is still 2, so this slot isn't in use. Its 1e9 figures would throw the value far
    // off if they were ever read.
    e.nodes[2] = {5, 9, 1e9f, 9, 1e9f}; // stale slot past the count
    // Node 200 is far past the count, and the index must be held at the last node, whose value is
    // 64.
    Frame f = frameAt(3.0f, 0, 2, 200);
    e.process(f);
    EXPECT_FLOAT_EQ(f.value, 64.0f);
    Frame none = frameAt(0, 3);
    PelornEnvelope empty;
    // With no nodes there is nothing to read, so the frame keeps its mode and position.
    empty.process(none);
    EXPECT_EQ(none.mode, 1);
    EXPECT_FLOAT_EQ(none.position, 0.0f);
}

} // namespace
