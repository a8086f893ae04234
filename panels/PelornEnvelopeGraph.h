#pragma once
// The envelope graph editors: one instrument envelope as a filled curve over a tick grid, whose
// nodes are selected, inserted, moved and deleted with keys and the mouse, with one time span per
// envelope kind that the wheel, a drag at the right edge and zoom-to-fit change.
// PelornEnvelopeGraph draws a transparent overlay with bitmap-font readouts for a page that
// paints its own background; PelornEnvelopeGraph2 draws a self-contained panel. Kinds: 0 volume,
// 1 panning, 2 pitch, 3 filter (the filter uses both node values, in two stacked halves).
// Main thread only.
#include "ui/Control.h"

namespace Qx {

class PelornEnvelope;

class PelornEnvelopeGraph : public Control
{
public:
    static constexpr uint32_t kDefaultZoom = 100;
    static constexpr uint32_t kMinimumZoom = 10;
    // The stretch step at the right edge and of the wheel, in pixels.
    static constexpr int kStretch = 50;

    PelornEnvelopeGraph();
    ~PelornEnvelopeGraph() override = default;

    // Input comes through the envelope-taking operations; these take nothing.
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int buttons) override;
    // The current kind's span grows by 50/w for a positive delta, else shrinks; at least 10.
    Value wheel(Point p, float delta) override;
    void draw(IDrawContext*, Value, bool) override {}
    using Control::draw;
    virtual void draw(IDrawContext* ctx, const PelornEnvelope* envelope, int kind, bool focused);

    void keyboard(PelornKeyCode& key, PelornEnvelope* envelope, int kind);
    // True when taken: the point is in the graph and the left button is held.
    bool mouse(Point p, int buttons, PelornEnvelope* envelope);
    // The current kind's span from the four envelopes (kind order): see the definition.
    void zoomToFit(const PelornEnvelope* envelopes);

    uint8_t dragging = 0;
    int32_t selected = -1;
    int32_t editSecond = 0;
    int32_t kind = 0;
    uint32_t zoom[4] = {kDefaultZoom, kDefaultZoom, kDefaultZoom, kDefaultZoom};
    IBitmapPtr labelPan;
    IBitmapPtr labelDepth;
    IBitmapPtr labelCutoff;
    IBitmapPtr labelResonance;

protected:
    // The span of the current kind, never 0.
    uint32_t span() const;
    // Keeps `selected` inside the envelope's nodes (a graph may be handed another envelope).
    void checkSelection(const PelornEnvelope& e);
    // x of tick t in a surface of width w.
    int tickX(double t, int w) const;
    // The grid lines of a span: minor and major steps in ticks.
    static void gridSteps(const PelornEnvelope& e, int& minor, int& major);
    // The first step of both drawings: stores the kind and checks the selection; the node count
    // to draw, or -1 when there is nothing to draw on.
    int beginDraw(IDrawContext* ctx, const PelornEnvelope* envelope, int k);
    // One half's curve: the polygon from (left, Z) over the nodes (x at least minX) filled down to
    // the zero line Z, the segments and the markers (the selected one white while focused).
    void drawCurve(IDrawContext* dc, const PelornEnvelope& e, int n, int half, int B, int H, int Z, int left,
                   int minX, int markerWidth, bool focused);
};

class PelornEnvelopeGraph2 : public PelornEnvelopeGraph
{
public:
    PelornEnvelopeGraph2() = default;
    ~PelornEnvelopeGraph2() override = default;

    using PelornEnvelopeGraph::draw;
    void draw(IDrawContext* ctx, const PelornEnvelope* envelope, int kind, bool focused) override;
};

} // namespace Qx
