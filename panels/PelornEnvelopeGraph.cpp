/*
 * Turns keys, mouse positions and wheel steps into edits of one envelope's nodes and into changes
 * of the visible tick span. The envelope comes in with each call; the graph itself keeps the
 * selection, the drag flag, the chosen half, the kind and one span per kind. Mouse and wheel use
 * the stored kind, which drawing sets, while the key handler gets its kind as a parameter.
 * Insertions and moves go through insertNode and editNode; deletion and the final value cap write
 * the nodes directly.
 */
#include "panels/PelornEnvelopeGraph.h"

#include "base/Desktop.h"
#include "instruments/PelornEnvelope.h"
#include "ui/VSTBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Qx {

namespace {

constexpr uint8_t kInsert = 21;
constexpr uint8_t kDelete = 22;
constexpr int kLeftButton = 1;
constexpr int kCtrl = 16;
constexpr int kFilter = 3;

IBitmapPtr image(const char* name)
{
    auto* bitmap = new VSTBitmap;
    bitmap->load(name);
    return IBitmapPtr(bitmap);
}

int nodeCount(const PelornEnvelope& e)
{
    return int(std::min<uint32_t>(e.count, PelornEnvelope::kNodes));
}

int clampValue(int v)
{
    return std::clamp(v, 0, PelornEnvelope::kMaxValue);
}

// (w + delta) × z / w, held between the minimum and the top of the 32-bit range.
uint32_t stretched(uint32_t z, int w, int delta)
{
    if (w <= 0) return z;
    // The product is taken in 64 bits before dividing. With z 100 and w 500, a delta of 50 gives
    // 550 × 100 / 500 = 110 and -50 gives 90. Below a width of 50 a shrinking result can turn
    // negative, which the clamp makes 0.
    const int64_t grown = (int64_t(w) + delta) * int64_t(z) / w;
    return uint32_t(std::clamp<int64_t>(grown, 0, UINT32_MAX));
}

} // namespace

PelornEnvelopeGraph::PelornEnvelopeGraph() : Control(PELORN_CLASS_NONE, nullptr)
{
    labelPan = image("label_pan.png");
    labelDepth = image("label_depth.png");
    labelCutoff = image("label_cutoff.png");
    labelResonance = image("label_resonance.png");
}

Value PelornEnvelopeGraph::keyboard(PelornKeyCode&)
{
    return Value::integer(0);
}

Value PelornEnvelopeGraph::mouse(Point, int)
{
    return Value::integer(0);
}

uint32_t PelornEnvelopeGraph::span() const
{
    const uint32_t z = zoom[std::clamp(kind, 0, 3)];
    // A stored span of 0 becomes 1, because tickX and the grid divide by this value.
    return z ? z : 1;
}

void PelornEnvelopeGraph::checkSelection(const PelornEnvelope& e)
{
    const int n = nodeCount(e);
    // With no nodes this yields -1, the mark for no selection; with three nodes a selection of 5
    // becomes 2.
    if (selected >= n) selected = n - 1;
    if (selected < -1) selected = -1;
}

int PelornEnvelopeGraph::tickX(double t, int w) const
{
    // Tick 0 lands on x 1 and a tick equal to the span on x w: with w 201 and a span of 100, tick
    // 50 gives 50 × 200 / 100 + 1 = 101.
    return int(std::trunc(t * (w - 1) / span() + 1.0));
}

void PelornEnvelopeGraph::gridSteps(const PelornEnvelope& e, int& minor, int& major)
{
    const bool milliseconds = e.enabled == 2;
    minor = milliseconds ? 100 : 10;
    major = milliseconds ? 1000 : 100;
}

Value PelornEnvelopeGraph::wheel(Point, float delta)
{
    uint32_t& z = zoom[std::clamp(kind, 0, 3)];
    z = std::max(stretched(z, rectangle.width(), delta > 0 ? kStretch : -kStretch), kMinimumZoom);
    return Value::None;
}

void PelornEnvelopeGraph::zoomToFit(const PelornEnvelope* envelopes)
{
    // The shown kind decides: the span fits the envelope on screen, not the last one with nodes.
    if (!envelopes) return;
    const int k = std::clamp(kind, 0, 3);
    const PelornEnvelope& e = envelopes[k];
    const int n = nodeCount(e);
    if (n == 0) return;
    // Takes the last node as the furthest, so the nodes must be in tick order. A last tick of 250
    // gives a span of 251, and one of 40 gives 100.
    const uint32_t last = e.nodes[n - 1].tick;
    zoom[k] = (last < 100 ? 99 : last) + 1;
}

void PelornEnvelopeGraph::keyboard(PelornKeyCode& key, PelornEnvelope* envelope, int k)
{
    if (!envelope) return;
    PelornEnvelope& e = *envelope;
    if (e.count > PelornEnvelope::kNodes) e.count = PelornEnvelope::kNodes;
    const int n = nodeCount(e);
    checkSelection(e);
    const bool shift = key.modifier & PelornKeyCode::Shift;
    const bool ctrl = key.modifier & PelornKeyCode::Ctrl;
    // A step of 0 makes the arrows choose instead of move. Ctrl moves by 1, Shift by 10 and both
    // together by 100.
    const int step = shift && ctrl ? 100 : ctrl ? 1 : shift ? 10 : 0;

    // With nothing selected, a key on a filled envelope selects node 0 and does nothing more. On
    // an empty one, Insert adds the first node at tick 0.
    if (selected < 0) {
        if (n > 0) {
            selected = 0;
        } else if (key.virt == kInsert) {
            selected = e.insertNode(0, k == 0 ? 64 : 32, k == kFilter ? 32 : 0);
        }
        return;
    }
    PelornEnvelope::Node& node = e.nodes[selected];
    switch (key.virt) {
    case 9: // End
        selected = n - 1;
        break;
    case 10: // Home
        selected = 0;
        break;
    case 11: // Left
        if (selected == 0) break;
        if (step == 0)
            selected--;
        else
            e.editNode(selected, unsigned(std::max(0, int(node.tick) - step)), -1, -1);
        break;
    case 13: // Right
        if (step == 0) {
            if (selected < n - 1) selected++;
        } else {
            e.editNode(selected, unsigned(node.tick) + unsigned(step), -1, -1);
        }
        break;
    case 12: // Up
    case 14: // Down
    {
        const int sign = key.virt == 12 ? 1 : -1;
        if (step == 0) {
            if (k == kFilter) editSecond = sign > 0 ? 0 : 1;
        } else if (k == 1 && editSecond == 1) {
            e.editNode(selected, node.tick, -1, clampValue(int(node.value2) - sign * step));
        } else {
            e.editNode(selected, node.tick, clampValue(int(node.value) + sign * step), -1);
        }
        break;
    }
    case kInsert:
        if (selected < n - 1) {
            const PelornEnvelope::Node& a = e.nodes[selected];
            const PelornEnvelope::Node& b = e.nodes[selected + 1];
            unsigned tick = (unsigned(a.tick) + b.tick + 1) / 2;
            // The midpoint equals a's tick when both nodes share one, so it is pushed one further.
            // Ticks 10 and 15 round up to 13.
            if (tick == a.tick) tick++;
            selected = e.insertNode(tick, (a.value + b.value + 1) / 2, (a.value2 + b.value2 + 1) / 2);
        } else {
            selected = e.insertNode(unsigned(node.tick) + 1, node.value, node.value2);
        }
        break;
    case kDelete:
        // Closes the gap by copying the later nodes down one place, after which the slopes are
        // computed again if two nodes remain. Deleting node 0 leaves -1 selected, so the next key
        // has to select a node first.
        for (int i = selected; i < n - 1; i++) {
            e.nodes[i].tick = e.nodes[i + 1].tick;
            e.nodes[i].value = e.nodes[i + 1].value;
            e.nodes[i].value2 = e.nodes[i + 1].value2;
        }
        e.count = uint32_t(n - 1);
        if (e.count >= 2) e.computeSlopes();
        selected--;
        break;
    default:
        break;
    }
}

bool PelornEnvelopeGraph::mouse(Point p, int buttons, PelornEnvelope* envelope)
{
    if (!envelope || !mouseTest(p, -1) || !(buttons & kLeftButton)) {
        dragging = 0;
        return false;
    }
    PelornEnvelope& e = *envelope;
    if (e.count > PelornEnvelope::kNodes) e.count = PelornEnvelope::kNodes;
    checkSelection(e);
    const Rect& r = rectangle;
    const int w = r.width(), h = r.height();
    const int k = std::clamp(kind, 0, 3);
    const int H = k == kFilter ? h / 2 : h;
    const bool lower = k == kFilter && p.y > r.top + H;
    const double z = span();
    // Graphs too small to divide by keep a divisor of 1.
    const double across = std::max(w - 1, 1), high = std::max(H - 2, 1);
    const unsigned t = unsigned(std::max(0.0, std::trunc((p.x - r.left + 1) * z / across)));
    // Below the zero line reads 0: a -1 would mean "keep" to editNode.
    const int v = std::max(0, int(std::trunc(64.0 - (p.y - r.top - 3 - (lower ? H : 0)) * 64.0 / high)));
    editSecond = lower ? 1 : 0;

    // Within 50 pixels of the right edge the span grows and the pointer is set back by as much, so
    // a drag can go on past the visible end. The tick t was computed before this and still follows
    // the old span.
    if (p.x > r.right - kStretch) {
        zoom[k] = stretched(zoom[k], w, kStretch);
        const Point at = System::GetMousePosition();
        System::SetMousePosition(Point{at.x - kStretch, at.y});
    }
    auto move = [&] {
        if (editSecond)
            e.editNode(selected, t, -1, v);
        else
            e.editNode(selected, t, v, -1);
    };
    const int n = nodeCount(e);
    if (buttons & kCtrl) {
        int first = v, second = 0;
        // The half that was not clicked takes its value from the last node before t; without such
        // a node the first value is 0 and the second 32.
        if (k == kFilter) {
            int before = -1;
            for (int i = 0; i < n && e.nodes[i].tick < t; i++)
                before = i;
            const int a = before >= 0 ? e.nodes[before].value : 0;
            const int b = before >= 0 ? e.nodes[before].value2 : 32;
            first = editSecond ? a : v;
            second = editSecond ? v : b;
        }
        selected = e.insertNode(t, first, second);
        dragging = 1;
        if (selected >= 0) move();
    } else if (dragging == 1 && selected >= 0) {
        move();
    } else if (n > 0) {
        int64_t best = INT64_MAX;
        for (int i = 0; i < n; i++) {
            // The distance is measured in ticks and value units, not pixels, and the 64-bit types
            // keep the difference signed. On a tie the earlier node stays chosen.
            const int64_t dt = int64_t(e.nodes[i].tick) - t;
            const int64_t dv = int64_t(editSecond ? e.nodes[i].value2 : e.nodes[i].value) - v;
            const int64_t d = dt * dt + dv * dv;
            if (d < best) {
                best = d;
                selected = i;
            }
        }
        dragging = 1;
        move();
    }
    // Pointer positions in the top pixels can read above 64, so values are capped after the edit.
    // The count is read again because an insertion may have changed it.
    for (int i = 0; i < nodeCount(e); i++) {
        e.nodes[i].value = uint16_t(std::min<int>(e.nodes[i].value, PelornEnvelope::kMaxValue));
        e.nodes[i].value2 = uint16_t(std::min<int>(e.nodes[i].value2, PelornEnvelope::kMaxValue));
    }
    return true;
}

} // namespace Qx
