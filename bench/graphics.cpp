// Formula drawings: one gfx_box append from the render thread's side, beside taking and giving
// back a pool slot alone (the list emptied every 4,000 appends); and drawing a list of 1,000 objects through
// a recording context.
#include <benchmark/benchmark.h>

#include "engine/Global.h"
#include "formula/Graphics.h"
#include "formula/PelornParser.h"
#include "tests/support/DrawingRecorder.h"
#include "ui/GraphicsCanvas.h"

namespace {

// A grid whose cell (c, r) lies at (10c, row height x r) from its origin.
class FixedGrid : public Qx::Graphics::EditInfo
{
public:
    int getCellX(const Qx::Position& cell, int) const override { return cell.channel * 10; }
    int getCellY(const Qx::Position& cell, int) const override { return cell.row * rowHeight; }
};

namespace G = Qx::Graphics;
using Qx::Formula::PelornParser;

void boundContext()
{
    static Qx::Global* global = new Qx::Global;
    Qx::_global = global;
    static PelornParser* parser = new PelornParser;
    (void)parser;
}

void BM_GfxBoxAppend(benchmark::State& state)
{
    boundContext();
    const double corners[4] = {0, 0, 24, 32};
    G::Pending& pending = PelornParser::m->graphics;
    pending.reset();
    for (auto _ : state) {
        PelornParser::gfx_box(corners, 4);
        // The editor's hand-over, every few thousand appends (its cost is shared out).
        if (pending.size() == 4000) pending.reset();
    }
    pending.reset();
}
BENCHMARK(BM_GfxBoxAppend);

void BM_PoolSlotAlone(benchmark::State& state)
{
    for (auto _ : state) {
        void* p = G::Pool::allocate(sizeof(G::Box));
        benchmark::DoNotOptimize(p);
        G::Pool::release(p);
    }
}
BENCHMARK(BM_PoolSlotAlone);

void BM_DrawThousandObjects(benchmark::State& state)
{
    Qx::registerGraphicsCanvas();
    FixedGrid grid;
    grid.charWidth = 8;
    grid.columnGap = 2;
    grid.rowHeight = 16;
    grid.lineWidth = 2;
    G::Pending pending;
    G::Objects list;
    list.editInfo = &grid;
    for (int i = 0; i < 1000; ++i) {
        G::Position a, b;
        a.cell.channel = int16_t(i % 16);
        a.cell.row = int16_t(i % 64);
        a.x = a.y = b.x = b.y = 0;
        b.cell = a.cell;
        b.cell.channel = int16_t(b.cell.channel + 1);
        b.cell.row = int16_t(b.cell.row + 1);
        G::Object* o = i % 4 == 0   ? static_cast<G::Object*>(G::make<G::Colour>(Qx::ColourRGB(0xFF0000FFu)))
                       : i % 4 == 1 ? static_cast<G::Object*>(G::make<G::Box>(a, b))
                       : i % 4 == 2 ? static_cast<G::Object*>(G::make<G::Fill>(a, b))
                                    : static_cast<G::Object*>(G::make<G::Line>(a, b));
        pending.push(o);
    }
    list.take(pending);
    for (auto _ : state) {
        QxTest::DrawingRecorder recorder;
        list.draw(recorder);
        benchmark::DoNotOptimize(recorder.calls.data());
    }
}
BENCHMARK(BM_DrawThousandObjects);

} // namespace
