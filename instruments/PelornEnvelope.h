#pragma once
// A breakpoint envelope of an instrument (volume, panning, pitch or filter): up to 32 nodes over
// ticks 0..30000 with values 0..64 (and a second value), a loop and a sustain loop, and the
// `envelope` element. A sounding note advances one Frame per envelope once per tick.
#include <cstdint>
#include <cstdio>

#include "instruments/Loop.h"

namespace Qx {

class CMemoryFile;
struct XMLTag;

class PelornEnvelope
{
public:
    static constexpr int kNodes = 32;
    static constexpr unsigned kMaxTick = 30000;
    static constexpr int kMaxValue = 64;

    struct Node
    {
        uint16_t tick = 0;
        uint16_t value = 0;
        float slope = 0.0f; // from the previous node; 0 for node 0
        uint16_t value2 = 0;
        float slope2 = 0.0f;
    };

    // The state of one running envelope of a note.
    struct Frame
    {
        float value = 0.0f;
        float value2 = 0.0f;
        float position = 0.0f; // ticks
        float step = 1.0f;     // ticks per call
        uint8_t present = 0;
        uint8_t mode = 0;      // 0 finished, 2 two outputs, other values one output
        uint8_t backwards = 0; // a ping-pong loop runs backwards
        uint8_t phase = 0;     // 1 key held (sustain loop), 3 released (loop), others no loop
        uint8_t node = 0;      // the node at or before the position
    };

    // A loop between two nodes.
    struct Loop : Qx::Loop
    {
        using Qx::Loop::operator=;
        // Applies the loop to a frame. Render thread: no allocation, no waiting.
        void process(const PelornEnvelope& envelope, Frame& frame) const;
    };

    PelornEnvelope() = default;
    PelornEnvelope(const PelornEnvelope& other) { *this = other; }
    // Copies everything; the slopes are recomputed.
    PelornEnvelope& operator=(const PelornEnvelope& other);
    bool operator==(const PelornEnvelope& other) const;

    void clear() { *this = PelornEnvelope(); }
    // Disabled, not carried, both loops off at 0, no nodes.
    bool isEmpty() const;

    // Inserts a node (tick bounded to 30000, values to 0..64) or replaces the values of the node at
    // that tick; its index, or -1 when 32 nodes are present.
    int insertNode(unsigned tick, int value, int value2);
    // Inserts shaping nodes into the segments from node `from` to node `to`.
    void toCurve(int from, int to);
    // Moves a node between its neighbours; -1 for a value keeps it.
    void editNode(int node, unsigned tick, int value, int value2);
    // Slopes of nodes 1..count-1 in single precision; node 0's are 0.
    void computeSlopes();

    // Advances a frame by one call; with `holdsAtLoopEnd` a running loop's end is the furthest
    // node the call reaches, so that a node just past it is not heard before the loop lets go.
    // Render thread: no allocation, no waiting.
    void process(Frame& frame, bool holdsAtLoopEnd = false) const;

    // The `envelope` element whose start tag is `tag`; false when the data end before its close tag.
    bool load(CMemoryFile& file, XMLTag* tag);
    void save(FILE* file) const;

    uint8_t enabled = 0; // 1 ticks, 2 milliseconds with node snapping
    uint8_t carry = 0;
    Loop loop;
    Loop sustain;
    Node nodes[kNodes];
    uint32_t count = 0;
};

} // namespace Qx
