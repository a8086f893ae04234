/*
 * Keeps an envelope as nodes in tick order with two value tracks, edits it, plays it and stores it
 * as an XML element. Each node carries the slope of the segment that leads to it; copying, editing
 * and loading recompute these slopes, and process reads them to interpolate. The play state lives
 * in the caller's Frame, so playing leaves the envelope unchanged. On each step process first lets
 * the sustain or main loop wrap the position, then outputs a value, then advances.
 */
#include "instruments/PelornEnvelope.h"

#include <algorithm>
#include <cmath>

#include "base/MemoryFile.h"
#include "model/ElementIO.h"
#include "model/XMLTag.h"

namespace Qx {

namespace {

int clampValue(int v)
{
    return std::clamp(v, 0, PelornEnvelope::kMaxValue);
}

// A node index of a loop, kept inside the nodes in use.
int loopNode(uint32_t n, uint32_t count)
{
    // The count must not be zero, or count - 1 would wrap; Loop::process returns early in that
    // case.
    return int(n < count ? n : count - 1);
}

} // namespace

// Slopes are recomputed rather than copied, and the count is capped at the array size.
PelornEnvelope& PelornEnvelope::operator=(const PelornEnvelope& other)
{
    if (this == &other) return *this;
    enabled = other.enabled;
    carry = other.carry;
    loop = other.loop;
    sustain = other.sustain;
    for (int i = 0; i < kNodes; i++) {
        nodes[i].tick = other.nodes[i].tick;
        nodes[i].value = other.nodes[i].value;
        nodes[i].value2 = other.nodes[i].value2;
    }
    count = std::min<uint32_t>(other.count, kNodes);
    computeSlopes();
    return *this;
}

// Slopes are left out because they follow from the ticks and values, and nodes past the count do
// not matter.
bool PelornEnvelope::operator==(const PelornEnvelope& other) const
{
    if (enabled != other.enabled || carry != other.carry || !(loop == other.loop) ||
        !(sustain == other.sustain) || count != other.count)
        return false;
    for (uint32_t i = 0; i < count && i < kNodes; i++)
        if (nodes[i].tick != other.nodes[i].tick || nodes[i].value != other.nodes[i].value ||
            nodes[i].value2 != other.nodes[i].value2)
            return false;
    return true;
}

bool PelornEnvelope::isEmpty() const
{
    const Qx::Loop off;
    return !enabled && !carry && loop == off && sustain == off && count == 0;
}

// A slope is stored on the node that ends its segment: from tick 0 value 0 to tick 10 value 50,
// the second node gets 5. Two nodes on one tick give 0 instead of a division by zero.
void PelornEnvelope::computeSlopes()
{
    if (count > kNodes) count = kNodes;
    nodes[0].slope = nodes[0].slope2 = 0.0f;
    for (uint32_t k = 1; k < count; k++) {
        Node& n = nodes[k];
        const Node& p = nodes[k - 1];
        const float span = float(int(n.tick) - int(p.tick));
        n.slope = span != 0.0f ? float(int(n.value) - int(p.value)) / span : 0.0f;
        n.slope2 = span != 0.0f ? float(int(n.value2) - int(p.value2)) / span : 0.0f;
    }
}

// ---- editing ------------------------------------------------------------------------------------

int PelornEnvelope::insertNode(unsigned tick, int value, int value2)
{
    value = clampValue(value);
    value2 = clampValue(value2);
    // A full envelope returns -1 even if a node already sits on this tick and could have been
    // overwritten.
    if (count >= kNodes) return -1;
    tick = std::min(tick, kMaxTick);
    uint32_t at = 0;
    while (at < count && nodes[at].tick < tick)
        at++;
    // An existing tick is overwritten, which keeps ticks unique. Otherwise the later nodes move up
    // by one, so indices held by a caller may shift.
    if (at < count && nodes[at].tick == tick) {
        nodes[at].value = uint16_t(value);
        nodes[at].value2 = uint16_t(value2);
    } else {
        for (uint32_t i = count; i > at; i--)
            nodes[i] = nodes[i - 1];
        nodes[at].tick = uint16_t(tick);
        nodes[at].value = uint16_t(value);
        nodes[at].value2 = uint16_t(value2);
        count++;
    }
    computeSlopes();
    return int(at);
}

// Bends each straight segment between the two nodes into a curve that changes fast at first, by
// adding up to three nodes. From value 0 at tick 0 to 100 at tick 100 it adds 70 at 25, 97 at 50
// and 100 at 75. The added nodes get 0 on the second track.
void PelornEnvelope::toCurve(int from, int to)
{
    if (from < 0 || from >= to) return;
    int i = from;
    while (to < int(count)) {
        // The segment's ends are read before any insertion, because inserting shifts the nodes
        // behind it.
        const double start = nodes[i].tick;
        const double d = double(nodes[i + 1].tick) - start;
        const double a = nodes[i].value, b = nodes[i + 1].value;
        const struct
        {
            double at, value;
        } points[3] = {{0.5, a * 0.03 + b * 0.97}, {0.25, a * 0.3 + b * 0.7}, {0.75, a * 0.003 + b * 0.997}};
        // Follows the segment's original end node as insertions push it up; `to` moves with it.
        // Three insertions between nodes 0 and 1 leave both at 4, which ends the loop.
        int end = i + 1;
        for (const auto& p : points) {
            const unsigned tick = unsigned(start + d * p.at + 0.5);
            bool taken = false;
            // insertNode would overwrite a node on the same tick. In a segment from tick 10 to 11
            // the three points round to 11, 10 and 11, so nothing is added.
            for (uint32_t k = 0; k < count && !taken; k++)
                taken = nodes[k].tick == tick;
            if (taken || insertNode(tick, int(p.value + 0.5), 0) < 0) continue;
            to++;
            end++;
        }
        i = end;
        if (i >= to) break;
    }
}

void PelornEnvelope::editNode(int node, unsigned tick, int value, int value2)
{
    if (node < 0 || node >= int(count)) return;
    // The first node stays at tick 0. Others are held strictly between their neighbours: with
    // those at 10 and 20, a request for 5 gives 11 and one for 25 gives 19.
    unsigned t = 0;
    if (node > 0) t = tick > nodes[node - 1].tick ? tick : nodes[node - 1].tick + 1u;
    if (node + 1 < int(count) && t >= nodes[node + 1].tick) t = nodes[node + 1].tick - 1u;
    // An out of range tick abandons the whole edit, values included.
    if (t > kMaxTick) return;
    Node& n = nodes[node];
    n.tick = uint16_t(t);
    // Passing -1 leaves that track's value as it is; other negative values are clamped to 0.
    if (value != -1) n.value = uint16_t(clampValue(value));
    if (value2 != -1) n.value2 = uint16_t(clampValue(value2));
    computeSlopes();
}

// ---- processing ---------------------------------------------------------------------------------

void PelornEnvelope::Loop::process(const PelornEnvelope& envelope, Frame& f) const
{
    const uint32_t count = std::min<uint32_t>(envelope.count, kNodes);
    if (count == 0) return;
    const int b = loopNode(begin, count), e = loopNode(end, count);
    const float beginTick = envelope.nodes[b].tick, endTick = envelope.nodes[e].tick;
    switch (type) {
    case Off:
    case Reverse:
        f.backwards = 0;
        break;
    case Forward:
        if (f.position >= endTick) {
            // An envelope in milliseconds keeps the time it ran past the end, as the ping-pong
            // loop does, so that the loop repeats at its own length whatever the tick's.
            const float past = envelope.enabled == 2 && endTick > beginTick
                                   ? std::fmod(f.position - endTick, endTick - beginTick)
                                   : 0.0f;
            // The node must match the new position, since process interpolates from it: this finds
            // the last loop node at or before it.
            int k = b;
            while (k < e && float(envelope.nodes[k + 1].tick) <= beginTick + past)
                k++;
            f.node = uint8_t(k);
            f.position = beginTick + past;
        }
        f.backwards = 0;
        break;
    case PingPong:
        if (!f.backwards && f.position >= endTick) {
            // The overshoot is reflected: with the end at 100, position 103 becomes 97 and play
            // turns backwards.
            f.position = 2.0f * endTick - f.position;
            f.backwards = 1;
        } else if (f.backwards && f.position <= beginTick) {
            f.position = 2.0f * beginTick - f.position;
            f.backwards = 0;
        }
        break;
    default:
        break;
    }
}

// Gives the value for the current position, then advances by the frame's step. Mode 0 means
// finished and leaves the frame untouched; mode 2 also drives the second track. Phase 1 runs the
// sustain loop and phase 3 the main loop.
void PelornEnvelope::process(Frame& f, bool holdsAtLoopEnd) const
{
    const int n = int(std::min<uint32_t>(count, kNodes));
    if (n == 0 || f.mode == 0) return;
    const Node& last = nodes[n - 1];
    // With no sustain loop there is nothing to hold, so the main loop or the end test applies in
    // this same call.
    if (f.phase == 1 && sustain.type == Qx::Loop::Off) f.phase = 3;
    if (f.phase == 1) {
        sustain.process(*this, f);
    } else if (f.phase == 3) {
        // The end comes one tick early: with the last node at 100, play stops from 99 on and the
        // frame keeps the last node's value.
        if (loop.type == Qx::Loop::Off && f.position >= float(last.tick) - 1.0f) {
            f.value = last.value;
            if (f.mode == 2) f.value2 = last.value2;
            f.mode = 0;
            return;
        }
        loop.process(*this, f);
    }

    // The frame may name a node beyond the count, so it is capped before use.
    int k = std::min<int>(f.node, n - 1);
    const Loop& running = f.phase == 1 ? sustain : loop;
    const bool looping = (f.phase == 1 || f.phase == 3) &&
                         (running.type == Qx::Loop::Forward || running.type == Qx::Loop::PingPong);
    // With holdsAtLoopEnd the node index cannot pass the loop's end, even if one step jumps over
    // it.
    const int furthest = looping && holdsAtLoopEnd ? std::min<int>(int(running.end), n - 1) : n - 1;
    // An envelope in milliseconds gives the value at the middle of the tick it is heard over,
    // short of the end of the loop that runs.
    float at = f.position;
    int j = k;
    if (enabled == 2 && !f.backwards) {
        float limit = float(last.tick);
        if (looping) limit = float(nodes[std::min<int>(int(running.end), n - 1)].tick);
        // At position 10 with step 4 the value is taken at 12, or at the limit if that is nearer,
        // but never before the position itself.
        at = std::max(f.position, std::min(f.position + 0.5f * f.step, limit));
        // The look-ahead uses its own index, so the play node k still moves only with the
        // position.
        while (j < n - 1 && at >= float(nodes[j + 1].tick))
            j++;
    }
    if (j >= n - 1) {
        f.value = last.value;
        if (f.mode == 2) f.value2 = last.value2;
    } else {
        const float dt = at - float(nodes[j].tick);
        f.value = float(nodes[j].value) + nodes[j + 1].slope * dt;
        if (f.mode == 2) f.value2 = float(nodes[j].value2) + nodes[j + 1].slope2 * dt;
    }

    // In milliseconds, reaching a node replaces the interpolated value with the node's own, so a
    // step that jumps over a peak still outputs it. If several nodes are crossed at once, the last
    // one wins.
    auto snap = [&](const Node& node) {
        if (enabled != 2) return;
        f.value = node.value;
        f.value2 = node.value2;
    };
    if (!f.backwards) {
        f.position += f.step;
        while (k < furthest && f.position >= float(nodes[k + 1].tick)) {
            k++;
            snap(nodes[k]);
        }
    } else {
        f.position -= f.step;
        if (k > 0 && f.position <= float(nodes[k].tick)) {
            // Ends on the node before the position, so the crossed node is k + 1. With nodes at 0
            // and 50, k at 1 and position 48, k becomes 0 and the value snaps to the node at 50.
            while (k > 0 && float(nodes[k].tick) >= f.position)
                k--;
            snap(nodes[k + 1]);
        }
    }
    f.node = uint8_t(k);
}

// ---- element ------------------------------------------------------------------------------------

bool PelornEnvelope::load(CMemoryFile& file, XMLTag* tag)
{
    // Clearing first gives absent attributes and elements their defaults. The result is false only
    // when the input ends before the closing tag.
    clear();
    int value = 0;
    if (tag->getValue("enabled", &value)) enabled = uint8_t(value);
    value = 0;
    if (tag->getValue("carry", &value)) carry = value != 0;
    // An element without content has no closing tag, so reading on would consume the tags that
    // follow it.
    if (tag->kind == XMLTag::Empty) return true;
    bool closed = false;
    XMLTag t;
    while (Element::next(file, t)) {
        if (Element::closes(t, "envelope")) {
            closed = true;
            break;
        }
        if (Element::opens(t, "node")) {
            int tick = 0, v = 0, v2 = 0;
            t.getValue("tick", &tick);
            t.getValue("value", &v);
            t.getValue("value2", &v2);
            // Ticks stay strictly increasing, so no slope divides by zero.
            if (count >= kNodes || tick < 0 || tick > int(kMaxTick) ||
                (count > 0 && tick <= nodes[count - 1].tick))
                continue;
            // Values are kept as stored: older documents hold the filter envelope at twice the scale.
            nodes[count++] = {uint16_t(tick), uint16_t(v), 0.0f, uint16_t(v2), 0.0f};
        } else if (Element::opens(t, "loop")) {
            loop.load(&t);
        } else if (Element::opens(t, "sustain")) {
            sustain.load(&t);
        }
    }
    // Loops can be fixed only after the last node is read, because save writes them before the
    // nodes. With five nodes, an end of 9 becomes 4, and prepare then renews the play positions.
    for (Loop* l : {&loop, &sustain}) {
        const uint32_t top = count > 0 ? count - 1 : 0;
        l->begin = std::min(l->begin, top);
        l->end = std::min(l->end, top);
        l->prepare();
    }
    computeSlopes();
    return closed;
}

// Default settings and unused loops are omitted, since load starts from a cleared envelope. Slopes
// are not written because load recomputes them.
void PelornEnvelope::save(FILE* file) const
{
    XMLTag tag("envelope", XMLTag::Open);
    if (enabled) tag.add("enabled", int(enabled));
    if (carry) tag.add("carry", 1);
    putXMLTag(file, tag, true, true);
    const Qx::Loop off;
    if (!(loop == off)) loop.save(file, false);
    if (!(sustain == off)) sustain.save(file, true);
    for (uint32_t i = 0; i < count && i < kNodes; i++) {
        XMLTag node("node", XMLTag::Empty);
        node.add("tick", int(nodes[i].tick));
        node.add("value", int(nodes[i].value));
        node.add("value2", int(nodes[i].value2));
        putXMLTag(file, node, false, false);
    }
    putXMLTag(file, XMLTag("envelope", XMLTag::Close), true, true);
}

} // namespace Qx
