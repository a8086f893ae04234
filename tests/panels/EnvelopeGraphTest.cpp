// The envelope graph: key editing, the mouse mapping, the zoom arithmetic and the two drawings,
// pictured for every kind.
#include "instruments/PelornEnvelope.h"
#include "panels/PelornEnvelopeGraph.h"
#include "platform/cocoa/Input.h"
#include "tests/support/PanelBench.h"
#include "tests/support/RecordingContext.h"
#include "ui/BitmapFont.h"
#include "ui/BitmapFonts.h"
#include "ui/Slider.h"
#include "ui/VSTDrawContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using Qx::PelornEnvelope;
using QxTest::PanelBench;

constexpr uint8_t kInsert = 21, kDelete = 22, kLeft = 11, kUp = 12, kRight = 13, kDown = 14, kEnd = 9;
constexpr uint8_t kShift = Qx::PelornKeyCode::Shift, kCtrl = Qx::PelornKeyCode::Ctrl;

// One table entry for a node: {15, 31, 7} reads as tick 15, value 31 and second value 7.
struct N
{
    int tick, value, value2;
};

// enabled is more than a switch: with 2 the drawing tests below expect times in milliseconds, with
// 1 in ticks.
PelornEnvelope envelope(std::initializer_list<N> nodes, uint8_t enabled = 1)
{
    PelornEnvelope e;
    e.enabled = enabled;
    for (const N& n : nodes)
        e.insertNode(unsigned(n.tick), n.value, n.value2);
    return e;
}

Qx::PelornKeyCode key(uint8_t virt, uint8_t modifier = 0)
{
    return PanelBench::virtualKey(virt, modifier);
}

// A graph 400 by 200 at (20, 10), as the envelope page places it.
class EnvelopeGraph : public ::testing::Test
{
protected:
    EnvelopeGraph()
    {
        QxTest::useProjectFonts();
        graph.setSize(Qx::Rect{20, 10, 420, 210});
    }

    // A negative kind stands for the kind the graph is showing. The selection stays in the graph
    // between calls, so a test sets it before the first key.
    void press(PelornEnvelope& e, uint8_t virt, uint8_t modifier = 0, int kind = -1)
    {
        Qx::PelornKeyCode k = key(virt, modifier);
        graph.keyboard(k, &e, kind < 0 ? graph.kind : kind);
    }

    Qx::PelornEnvelopeGraph2 graph;
};

TEST_F(EnvelopeGraph, InsertOnAnEmptyEnvelopeUsesTheKindsDefaults)
{
    const struct
    {
        int kind, value, value2;
    } cases[] = {{0, 64, 0}, {1, 32, 0}, {2, 32, 0}, {3, 32, 32}};
    for (const auto& c : cases) {
        PelornEnvelope e;
        // The insertion of the previous round left node 0 selected, which would not fit the new
        // empty envelope.
        graph.selected = -1;
        press(e, kInsert, 0, c.kind);
        ASSERT_EQ(e.count, 1u) << "kind " << c.kind;
        EXPECT_EQ(e.nodes[0].tick, 0);
        EXPECT_EQ(e.nodes[0].value, c.value) << "kind " << c.kind;
        EXPECT_EQ(e.nodes[0].value2, c.value2) << "kind " << c.kind;
        EXPECT_EQ(graph.selected, 0);
    }
}

TEST_F(EnvelopeGraph, InsertAfterANodeTakesTheMeanOrTheNextTick)
{
    // In the first case the tick is (10 + 20) / 2 = 15, and the values 30.5 and 6.5 round up to 31
    // and 7. In the last case the new tick falls on the existing node at 11, so that node takes
    // the mean value 30 and the count stays 2.
    const struct
    {
        int selected;
        std::initializer_list<N> nodes;
        N inserted;
        uint32_t count;
    } cases[] = {
        {0, {{10, 20, 5}, {20, 41, 8}}, {15, 31, 7}, 3}, // rounded means between the two
        {1, {{0, 10, 3}, {40, 50, 9}}, {41, 50, 9}, 3},  // after the last: one tick later
        {0, {{10, 20, 0}, {11, 40, 0}}, {11, 30, 0}, 2}, // no tick between: the next node's
    };
    for (const auto& c : cases) {
        PelornEnvelope e = envelope(c.nodes);
        graph.selected = c.selected;
        press(e, kInsert, 0, 0);
        ASSERT_EQ(e.count, c.count);
        // The insertion selects the node it wrote, so its index is read from the graph instead of
        // being assumed.
        const int at = graph.selected;
        ASSERT_GE(at, 0);
        EXPECT_EQ(e.nodes[at].tick, c.inserted.tick);
        EXPECT_EQ(e.nodes[at].value, c.inserted.value);
        EXPECT_EQ(e.nodes[at].value2, c.inserted.value2);
    }
}

TEST_F(EnvelopeGraph, InsertIntoAFullEnvelopeLeavesNothingSelected)
{
    // The ticks are 10 apart, so there is room at 35 after node 3; only the full table of 32 nodes
    // can stop the insertion.
    PelornEnvelope e;
    for (int i = 0; i < PelornEnvelope::kNodes; i++)
        e.insertNode(unsigned(i * 10), 5, 5);
    graph.selected = 3;
    press(e, kInsert);
    EXPECT_EQ(e.count, 32u);
    EXPECT_EQ(graph.selected, -1);
}

TEST_F(EnvelopeGraph, MovesByKeyStopAtTheNeighboursAndTheValueRange)
{
    // The step is 1 with Ctrl, 10 with Shift, 100 with both and 0 with neither. The moved node
    // starts at tick 5 and value 30 between neighbours at 0 and 50, which leaves it the ticks 1 to
    // 49.
    const struct
    {
        uint8_t virt, modifier;
        int tick, value;
    } cases[] = {
        {kLeft, kShift, 1, 30},           // 5 - 10 stops one tick after node 0
        {kRight, kCtrl, 6, 30},           // 1 tick later
        {kRight, kShift | kCtrl, 49, 30}, // stops before node 2 at 50
        {kDown, kShift | kCtrl, 5, 0},    // 30 - 100 held at 0
        {kUp, kShift | kCtrl, 5, 64},     // 30 + 100 held at 64
        {kUp, kShift, 5, 40},
        {kUp, 0, 5, 30}, // no step: not a move
    };
    for (const auto& c : cases) {
        // Built anew for each row, so no move starts from the result of the one before.
        PelornEnvelope e = envelope({{0, 0, 0}, {5, 30, 0}, {50, 10, 0}});
        graph.selected = 1;
        press(e, c.virt, c.modifier, 0);
        EXPECT_EQ(e.nodes[1].tick, c.tick) << int(c.virt) << "/" << int(c.modifier);
        EXPECT_EQ(e.nodes[1].value, c.value) << int(c.virt) << "/" << int(c.modifier);
    }
}

TEST_F(EnvelopeGraph, PlainKeysSelect)
{
    // The presses form one sequence, each starting from the selection the last one left. Left at
    // the first node and Right at the last change nothing.
    PelornEnvelope e = envelope({{0, 0, 0}, {5, 30, 0}, {50, 10, 0}});
    graph.selected = -1;
    press(e, kRight); // with nothing selected any key selects node 0
    EXPECT_EQ(graph.selected, 0);
    press(e, kLeft);
    EXPECT_EQ(graph.selected, 0);
    press(e, kRight);
    EXPECT_EQ(graph.selected, 1);
    press(e, kEnd);
    EXPECT_EQ(graph.selected, 2);
    press(e, kRight);
    EXPECT_EQ(graph.selected, 2);
    // Up and Down without a modifier switch between the two values of kind 3; the node itself is
    // not moved.
    press(e, kDown, 0, 3);
    EXPECT_EQ(graph.editSecond, 1);
    press(e, kUp, 0, 3);
    EXPECT_EQ(graph.editSecond, 0);
}

TEST_F(EnvelopeGraph, DeleteShiftsTheNodesDownAndRecomputesSlopes)
{
    PelornEnvelope e = envelope({{0, 0, 0}, {10, 20, 4}, {30, 60, 0}});
    graph.selected = 0;
    press(e, kDelete);
    ASSERT_EQ(e.count, 2u);
    EXPECT_EQ(e.nodes[0].tick, 10); // the next node becomes the first, with its own tick
    EXPECT_EQ(e.nodes[1].tick, 30);
    // A slope belongs to the later node and counts from the one before it: (60 - 20) / (30 - 10) =
    // 2, and for the second value (0 - 4) / 20 = -0.2.
    EXPECT_FLOAT_EQ(e.nodes[1].slope, 40.0f / 20.0f);
    EXPECT_FLOAT_EQ(e.nodes[1].slope2, -4.0f / 20.0f);
    EXPECT_EQ(graph.selected, -1);

    // The selection moves back by one on each deletion: deleting node 0 left -1, deleting node 1
    // leaves 0.
    graph.selected = 1;
    press(e, kDelete);
    EXPECT_EQ(e.count, 1u);
    EXPECT_EQ(e.nodes[0].tick, 10);
    EXPECT_EQ(graph.selected, 0);
}

TEST_F(EnvelopeGraph, AStaleSelectionFromAnotherEnvelopeIsHeldToItsNodes)
{
    PelornEnvelope e = envelope({{0, 10, 0}});
    // Index 7 is cut to the only node, 0, so the key deletes that node instead of reaching past
    // it.
    graph.selected = 7;
    press(e, kDelete);
    EXPECT_EQ(e.count, 0u);
    press(e, kDelete); // nothing left: the count must not wrap
    EXPECT_EQ(e.count, 0u);

    PelornEnvelope big = envelope({{0, 10, 0}, {10, 10, 0}});
    big.count = 200; // a count past the node table
    // Both the count and the selection are past the table here, so End has to stop at index 31
    // whatever the count says.
    graph.selected = 100;
    press(big, kEnd);
    EXPECT_LE(graph.selected, 31);
}

// The mouse maps a point to t = trunc((px - left + 1) z / (w - 1)) and
// v = trunc(64 - (py - top - 3 [- H]) 64 / (H - 2)).
TEST_F(EnvelopeGraph, CtrlClickInsertsAtTheMappedPoint)
{
    const Qx::Rect r = graph.getSize();
    const int w = r.width(), h = r.height();
    // For the first case w is 400 and h is 200: t = trunc(200 * 100 / 399) = 50 and v = trunc(64 -
    // 99 * 64 / 198) = 32. For kind 3 at dy 160, H is 100 and the point is in the lower half, so v
    // = trunc(64 - 57 * 64 / 98) = 26.
    const struct
    {
        int kind, dx, dy;
        std::initializer_list<N> nodes;
        N expected;
    } cases[] = {
        {0, 199, 102, {}, {0, 0, 0}},
        {1, 300, 20, {}, {0, 0, 0}},
        {3, 150, 40, {{0, 12, 50}}, {0, 0, 50}},  // upper half: value 1, second from node 0
        {3, 150, 160, {{0, 12, 50}}, {0, 12, 0}}, // lower half: value 2, first from node 0
        {3, 150, 160, {}, {0, 0, 0}},             // no node before: first value 0
        {3, 150, 40, {}, {0, 0, 32}},             // no node before: second value 32
    };
    for (const auto& c : cases) {
        PelornEnvelope e = envelope(c.nodes);
        graph.kind = c.kind;
        // The previous case ended with a drag running; clearing it makes the next call a new
        // click.
        graph.dragging = 0;
        const int H = c.kind == 3 ? h / 2 : h;
        const bool lower = c.kind == 3 && c.dy > H;
        const int t = int(std::trunc((c.dx + 1) * 100.0 / (w - 1)));
        const int v = int(std::trunc(64.0 - (c.dy - 3 - (lower ? H : 0)) * 64.0 / (H - 2)));
        // 1 is the left button and 16 the Ctrl key that turns the click into an insertion.
        ASSERT_TRUE(graph.mouse(Qx::Point{r.left + c.dx, r.top + c.dy}, 1 | 16, &e));
        ASSERT_GE(graph.selected, 0);
        const auto& n = e.nodes[graph.selected];
        // The first node of an envelope stays at tick 0.
        EXPECT_EQ(n.tick, c.nodes.size() ? t : 0) << "kind " << c.kind;
        EXPECT_EQ(graph.editSecond, lower ? 1 : 0);
        // The pointer sets only the value of the half it is in. That one is compared with v, and
        // the table supplies the other, which is taken from the node before or from a default.
        EXPECT_EQ(n.value, lower ? c.expected.value : v) << "kind " << c.kind << " dy " << c.dy;
        if (c.kind == 3) {
            EXPECT_EQ(n.value2, lower ? v : c.expected.value2) << "dy " << c.dy;
        }
        EXPECT_EQ(graph.dragging, 1);
    }
}

TEST_F(EnvelopeGraph, AClickBesideANodePullsTheNearestAndDragsIt)
{
    const Qx::Rect r = graph.getSize();
    // Nodes at x 21 and 221 of the graph (ticks 0 and 50 at zoom 100 over 399 px).
    PelornEnvelope e = envelope({{0, 10, 0}, {50, 10, 0}, {90, 10, 0}});
    graph.kind = 0;
    // Maps to tick trunc(191 * 100 / 399) = 47 and value trunc(64 - 97 * 64 / 198) = 32. Node 1 at
    // 50 is nearest in time, so it is picked and moved there.
    ASSERT_TRUE(graph.mouse(Qx::Point{r.left + 190, r.top + 100}, 1 | 0x100, &e));
    EXPECT_EQ(graph.selected, 1);
    EXPECT_EQ(e.nodes[1].tick, 47);
    EXPECT_EQ(e.nodes[1].value, 32);
    // While dragging, the selected node follows even when another is nearer.
    ASSERT_TRUE(graph.mouse(Qx::Point{r.left + 340, r.top + 100}, 1, &e));
    EXPECT_EQ(graph.selected, 1);
    EXPECT_EQ(e.nodes[1].tick, 85);
    // Outside the graph or without the left button: no event, the drag ends.
    EXPECT_FALSE(graph.mouse(Qx::Point{r.left + 340, r.top + 100}, 0x200, &e));
    EXPECT_EQ(graph.dragging, 0);
    // The call before ended the drag, so it is set again to show that leaving the graph ends it as
    // well.
    graph.dragging = 1;
    EXPECT_FALSE(graph.mouse(Qx::Point{r.right + 5, r.top + 100}, 1, &e));
    EXPECT_EQ(graph.dragging, 0);
}

TEST_F(EnvelopeGraph, EqualDistancesPickTheFirstAndValuesAbove64AreCut)
{
    const Qx::Rect r = graph.getSize();
    PelornEnvelope e = envelope({{0, 10, 0}, {50, 10, 0}, {90, 10, 0}});
    e.nodes[2].value = 90; // from elsewhere
    e.nodes[1].value2 = 70;
    graph.kind = 0;
    // Tick 25, value 10: nodes 0 and 1 both 25 ticks away.
    const int dx = int(std::ceil(25.0 * 399 / 100)) - 1;
    // dx is 99, which maps to trunc(100 * 100 / 399) = 25, halfway between nodes 0 and 1; the y
    // offset of 170 maps back to value 10.
    ASSERT_TRUE(graph.mouse(Qx::Point{r.left + dx, r.top + 3 + int(54 * 198 / 64.0)}, 1, &e));
    EXPECT_EQ(graph.selected, 0);
    EXPECT_EQ(e.nodes[0].tick, 0);
    // Nodes 1 and 2 are not selected, so the cut to 64 covers the whole envelope and not just the
    // node being dragged.
    EXPECT_EQ(e.nodes[2].value, 64);
    EXPECT_EQ(e.nodes[1].value2, 64);
}

TEST_F(EnvelopeGraph, DraggingAtTheRightEdgeStretchesTheSpanAndMovesThePointer)
{
    // The fractions show that the pointer is set back to whole positions: 700.6 becomes 700 - 50 =
    // 650, and 300.3 becomes 300.
    Platform::Cocoa::setMouseLocation(700.6, 300.3);
    const Qx::Rect r = graph.getSize();
    PelornEnvelope e = envelope({{0, 10, 0}, {10, 10, 0}});
    graph.kind = 1;
    ASSERT_TRUE(graph.mouse(Qx::Point{r.right - 20, r.top + 50}, 1, &e));
    // Integer arithmetic: 45000 / 400 gives 112. Each kind has a span of its own, so kind 0 stays
    // at 100.
    EXPECT_EQ(graph.zoom[1], 450u * 100 / 400);
    EXPECT_EQ(graph.zoom[0], 100u);
    const Platform::Cocoa::InputState s = Platform::Cocoa::inputState();
    EXPECT_EQ(s.mouseX, 650.0);
    EXPECT_EQ(s.mouseY, 300.0);
    // The tick of that event was taken at the span before the stretch.
    EXPECT_EQ(e.nodes[1].tick, 95);
    // The pointer state is shared with other tests and has to be put back.
    Platform::Cocoa::resetInputState();
}

TEST_F(EnvelopeGraph, WheelAndZoomToFit)
{
    graph.kind = 2;
    graph.wheel(Qx::Point{}, 1.0f);
    EXPECT_EQ(graph.zoom[2], 112u); // 450 × 100 / 400
    // Forty steps are more than enough to reach the lower limit of 10.
    for (int i = 0; i < 40; i++)
        graph.wheel(Qx::Point{}, -1.0f);
    EXPECT_EQ(graph.zoom[2], 10u);

    // One step would give 4.5 thousand million, more than 32 bits hold, so the product needs a
    // wider type before it is cut.
    graph.zoom[2] = 4000000000u;
    for (int i = 0; i < 5; i++)
        graph.wheel(Qx::Point{}, 1.0f);
    EXPECT_EQ(graph.zoom[2], UINT32_MAX); // held at the top, not wrapped

    PelornEnvelope four[4];
    four[2] = envelope({{0, 1, 0}, {500, 1, 0}});
    four[3] = envelope({{0, 1, 0}, {40, 1, 0}});
    graph.zoomToFit(four);
    // The span is the last tick plus one, here 500 + 1.
    EXPECT_EQ(graph.zoom[2], 501u); // the shown kind decides
    graph.kind = 3;
    graph.zoomToFit(four);
    // The last tick of kind 3 is 40, and the resulting 41 is raised to the minimum of 100.
    EXPECT_EQ(graph.zoom[3], 100u);
}

TEST_F(EnvelopeGraph, TinyGraphsNeitherDivideByZeroNorWrap)
{
    // Width 1 makes the divisor w - 1 zero and height 2 does the same to H - 2. For kind 3 the
    // height is halved first, so 4 gives zero there and 3 gives a negative divisor.
    for (const Qx::Rect r : {Qx::Rect{0, 0, 1, 4}, Qx::Rect{0, 0, 2, 2}, Qx::Rect{0, 0, 50, 3}}) {
        Qx::PelornEnvelopeGraph2 small;
        small.setSize(r);
        // Calls the base class version by name, so the tiny rectangle is also set past the graph's
        // own setSize.
        small.View::setSize(r);
        PelornEnvelope e = envelope({{0, 10, 10}, {20, 10, 10}});
        for (int kind = 0; kind < 4; kind++) {
            small.kind = kind;
            small.mouse(Qx::Point{r.left, r.top}, 1 | 16, &e);
            small.wheel(Qx::Point{}, -1.0f);
            EXPECT_GE(small.zoom[kind], 10u);
            small.wheel(Qx::Point{}, 1.0f);
            // A span that had wrapped below zero would show up here as a huge number.
            EXPECT_LT(small.zoom[kind], 1000000u);
        }
        Qx::VSTDrawContext ctx;
        ctx.create(100, 100, Qx::COLOUR_WHITE);
        // Nothing is compared afterwards; the drawing only has to return for these sizes, with
        // kind 3 as the one that halves the height.
        small.draw(&ctx, &e, 3, true);
    }
}

// ---- drawing ------------------------------------------------------------------------------------

uint32_t at(Qx::IDrawContext& ctx, int x, int y)
{
    return PanelBench::pixel(ctx, x, y);
}

// Four nodes; node 3 at tick 250 with values 48 and 20.
PelornEnvelope pictured(uint8_t enabled)
{
    return envelope({{0, 10, 60}, {60, 40, 10}, {120, 20, 40}, {250, 48, 20}}, enabled);
}

TEST_F(EnvelopeGraph, PanelDrawingOfEveryKind)
{
    const Qx::Rect r = graph.getSize(); // {20, 10, 420, 210}
    static const char* const kNames[4] = {"volume", "panning", "pitch", "filter"};
    for (int kind = 0; kind < 4; kind++) {
        PelornEnvelope e = pictured(1);
        // A span of 300 shows the whole envelope and leaves room to the right of its last node at
        // tick 250.
        graph.zoom[kind] = 300;
        graph.selected = 3;
        graph.editSecond = 0;
        Qx::VSTDrawContext ctx;
        ctx.create(480, 360, Qx::COLOUR_WHITE);
        graph.draw(&ctx, &e, kind, true);
        // The picture is for looking at; the checks below read the context itself.
        QxTest::writePng(ctx, std::string("envelope_graph_") + kNames[kind]);
        SCOPED_TRACE(kNames[kind]);

        EXPECT_EQ(at(ctx, r.left - 3, r.top - 3), 0x000000FFu); // outer fill
        EXPECT_EQ(at(ctx, r.right + 2, r.bottom + 120), 0x000000FFu);
        EXPECT_EQ(at(ctx, r.left + 5, r.bottom + 10), 0x271919FFu);    // time strip
        EXPECT_EQ(at(ctx, r.left + 5, r.bottom + 60), 0x5E3A3AFFu);    // control panel
        EXPECT_EQ(at(ctx, r.left + 342, r.bottom + 112), 0x202020FFu); // information box
        EXPECT_EQ(at(ctx, r.right - 8, r.bottom + 112), 0x5E3A3AFFu);
        // Grid: tick 100 white, tick 10 grey, above the curve.
        const int x100 = int(100 * 399 / 300.0 + 0.0001) + 1, x10 = int(10 * 399 / 300.0 + 0.0001) + 1;
        // x100 is 134 and x10 is 14. The small addend keeps a quotient that should be exactly 133
        // from being cut to 132.
        EXPECT_EQ(at(ctx, r.left + x100, r.top + 3), 0xFFFFFFFFu);
        EXPECT_EQ(at(ctx, r.left + x10, r.top + 3), 0x808080FFu);
        EXPECT_NE(at(ctx, r.left + x10 + 3, r.top + 3), 0x808080FFu);
        // The selected node's marker is white; another's light red.
        const int H = kind == 3 ? 100 : 199;
        // Kind 3 stacks two curves, so H is 100 there and 199 elsewhere. Node 3 lands at x 333,
        // with y 199 - 147 = 52 for the full height and 100 - 73 = 27 for the half.
        const int x3 = int(250 * 399 / 300.0 + 1.0), y3 = H - int(48 * (H - 2) / 64.0);
        EXPECT_EQ(at(ctx, r.left + x3 - 1, r.top + y3 - 1), 0xFFFFFFFFu);
        const int x1 = int(60 * 399 / 300.0 + 1.0), y1 = H - int(40 * (H - 2) / 64.0);
        EXPECT_EQ(at(ctx, r.left + x1 - 1, r.top + y1 - 1), 0x9E6262FFu);
        // The curve is filled towards its zero line.
        const int Z = kind == 0 ? H : H - (H / 2 - 1);
        // The volume curve is filled down to the bottom, the others to a line in the middle: Z is
        // 101 for the full height and 51 for the half. Value 48 lies above that line, so the
        // midpoint between the two is inside the fill. Beyond the last node the curve goes on at
        // its value, which is why 20 pixels further right still works.
        const int yFill = kind == 0 ? Z - 3 : (y3 + Z) / 2;
        EXPECT_EQ(at(ctx, r.left + x3 + 20, r.top + yFill), 0x4F3131FFu);
        EXPECT_EQ(at(ctx, r.left + x3 + 20, r.top + Z), 0xFFFFFFFFu); // zero line
    }
}

TEST_F(EnvelopeGraph, InformationBoxTexts)
{
    const struct
    {
        int kind;
        uint8_t enabled;
        std::vector<std::string> texts;
    } cases[] = {
        {0, 2, {"Point 003", "Time: 250ms", "Volume: 48"}},
        {1, 1, {"Point 003", "Time: 250", "Pan: 48"}},
        {3, 1, {"Point 003", "Time: 250", "Cutoff: 48", "Reson.: 20"}},
    };
    for (const auto& c : cases) {
        PelornEnvelope e = pictured(c.enabled);
        graph.selected = 3;
        // This context keeps its calls as strings, so wording and position can be compared exactly
        // without reading pixels.
        QxTest::RecordingContext ctx;
        ctx.create(480, 360, Qx::COLOUR_WHITE);
        graph.draw(&ctx, &e, c.kind, false);
        const Qx::Rect r = graph.getSize();
        std::vector<std::string> expected;
        for (size_t i = 0; i < c.texts.size(); i++)
            expected.push_back("text " + c.texts[i] + " at " + std::to_string(r.left + 349) + "," +
                               std::to_string(r.bottom + 39 + 18 * int(i)));
        std::vector<std::string> texts;
        // Every text call is collected, so a line too many, or text drawn outside the box, fails
        // as well as a wrong one.
        for (const std::string& call : ctx.calls)
            if (call.rfind("text ", 0) == 0) texts.push_back(call);
        EXPECT_EQ(texts, expected);
    }
}

TEST_F(EnvelopeGraph, MillisecondGridAndVisibleShare)
{
    const Qx::Rect r = graph.getSize();
    // With enabled at 2 the grid lines are 100 and 1000 apart instead of 10 and 100.
    PelornEnvelope e = envelope({{0, 30, 0}, {4000, 30, 0}}, 2);
    graph.zoom[0] = 2000;
    graph.selected = 0;
    Qx::VSTDrawContext ctx;
    ctx.create(480, 360, Qx::COLOUR_WHITE);
    graph.draw(&ctx, &e, 0, true);
    QxTest::writePng(ctx, "envelope_graph_milliseconds");
    const int x1000 = int(1000 * 399 / 2000.0 + 0.0001) + 1, x100 = int(100 * 399 / 2000.0 + 0.0001) + 1;
    EXPECT_EQ(at(ctx, r.left + x1000, r.top + 3), 0xFFFFFFFFu);
    EXPECT_EQ(at(ctx, r.left + x100, r.top + 3), 0x808080FFu);
    // This is x 6, where the line for 30 would be if the lines were still 10 apart.
    EXPECT_EQ(at(ctx, r.left + int(10 * 399 / 2000.0) + 5, r.top + 3), 0x000000FFu);
    // Half the envelope shown: the share bar covers half the time strip.
    const int end = r.left - 1 + 400 * 2000 / 4000;
    // end is 20 - 1 + 200 = 219, so the samples lie one pixel to each side of it.
    EXPECT_EQ(at(ctx, end - 1, r.bottom + 10), 0x9E6262FFu);
    EXPECT_EQ(at(ctx, end + 1, r.bottom + 10), 0x271919FFu);
}

TEST_F(EnvelopeGraph, EmptyEnvelopeShowsGridZeroLineAndTheFocusFrame)
{
    const Qx::Rect r = graph.getSize();
    PelornEnvelope e;
    graph.selected = 4;
    Qx::VSTDrawContext ctx;
    ctx.create(480, 360, Qx::COLOUR_WHITE);
    graph.draw(&ctx, &e, 1, true);
    QxTest::writePng(ctx, "envelope_graph_empty");
    // Drawing itself drops a selection that the envelope cannot have, so no key or click is needed
    // first.
    EXPECT_EQ(graph.selected, -1);
    const int Z = 199 - (199 / 2 - 1);
    // Z is 199 - 98 = 101. The zero line is drawn without any nodes, and the sample 20 pixels
    // below it shows that no curve is filled.
    EXPECT_EQ(at(ctx, r.left + 50, r.top + Z), 0xFFFFFFFFu);
    EXPECT_EQ(at(ctx, r.left + 50, r.top + Z + 20), 0x000000FFu);
    EXPECT_EQ(at(ctx, r.left + 342, r.bottom + 112), 0x5E3A3AFFu); // no information box
    EXPECT_EQ(at(ctx, r.right + 3, r.top + 100), 0xFFFFFFFFu);     // the frame
    // A second context is needed, since the frame drawn with focus would still be in the first
    // one.
    Qx::VSTDrawContext unfocused;
    unfocused.create(480, 360, Qx::COLOUR_WHITE);
    graph.draw(&unfocused, &e, 1, false);
    EXPECT_EQ(at(unfocused, r.right + 3, r.top + 100), 0x000000FFu);
}

// The base graph's own drawing: readouts in the small bold bitmap font on row 283.
TEST_F(EnvelopeGraph, BaseGraphReadouts)
{
    Qx::PelornEnvelopeGraph base;
    base.setSize(Qx::Rect{20, 30, 420, 230});
    PelornEnvelope e = pictured(1);
    // The number shown is the index itself, padded to two digits, and the tick is padded to five.
    // Both values follow, joined by a comma; without a selection each field shows dashes.
    const struct
    {
        int selected;
        std::vector<std::string> texts;
    } cases[] = {
        {2, {"02", "00120", "20,40"}},
        {-1, {"--", "-----", " --"}},
    };
    Qx::BitmapFont& font = Qx::widgetFonts().fontSmallBoldBlack();
    for (const auto& c : cases) {
        Qx::VSTDrawContext ctx, expected;
        ctx.create(500, 300, Qx::COLOUR_WHITE);
        expected.create(500, 300, Qx::COLOUR_WHITE);
        base.selected = c.selected;
        // The case without a selection also gets an empty envelope, so the dashes are checked with
        // no nodes present.
        PelornEnvelope shown = c.selected < 0 ? PelornEnvelope() : e;
        base.draw(&ctx, &shown, 3, true);
        const int xs[3] = {319, 362, 427};
        for (int i = 0; i < 3; i++)
            Qx::drawBitmapText(&expected, c.texts[size_t(i)].c_str(), xs[i], 283, font,
                               Qx::COLOUR_TRANSPARENT, 0);
        // Compares a strip 168 pixels wide and 8 high with the same texts drawn alone on white, so
        // a wrong glyph, a shifted text or a stray mark inside it fails.
        for (int y = 283; y < 291; y++)
            for (int x = 319; x < 319 + 6 * 8 + 120; x++)
                ASSERT_EQ(at(ctx, x, y), at(expected, x, y)) << x << "," << y << " selected " << c.selected;
        // Adding 1 keeps a minus sign out of the file name: the cases end in 3 and 0.
        QxTest::writePng(ctx, "envelope_graph_base_" + std::to_string(c.selected + 1));
    }
}

} // namespace
