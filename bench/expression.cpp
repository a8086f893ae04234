// Compile and evaluation speed of the expression engine.
#include "formula/Parser.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct Vars
{
    double a = 1, b = 2, c = 3, d = 4, e = 0.5, f = 8;
    void Define(mu::Parser& p)
    {
        p.DefineVar("a", &a);
        p.DefineVar("b", &b);
        p.DefineVar("c", &c);
        p.DefineVar("d", &d);
        p.DefineVar("e", &e);
        p.DefineVar("f", &f);
    }
};

// Ten bytecode entries: the size of a typical cell formula.
constexpr const char* kTenEntries = "a*b + c/d - sin(e)";
constexpr const char* kSixVariables = "a*b+c*d-e/f";

void EvaluateTenEntries(benchmark::State& state)
{
    mu::Parser p;
    Vars v;
    v.Define(p);
    p.SetExpr(kTenEntries);
    p.Eval();
    for (auto _ : state) {
        v.a += 1e-9;
        benchmark::DoNotOptimize(p.Eval());
    }
    state.SetLabel("ns per evaluation");
}
BENCHMARK(EvaluateTenEntries);

void EvaluateSixVariables(benchmark::State& state)
{
    mu::Parser p;
    Vars v;
    v.Define(p);
    p.SetExpr(kSixVariables);
    p.Eval();
    for (auto _ : state) {
        v.a += 1e-9;
        benchmark::DoNotOptimize(p.Eval());
    }
}
BENCHMARK(EvaluateSixVariables);

void BulkThousand(benchmark::State& state)
{
    mu::Parser p;
    std::vector<double> xs(1000), ys(1000), out(1000);
    for (int i = 0; i < 1000; ++i) {
        xs[i] = i * 0.01;
        ys[i] = 1 + i;
    }
    p.DefineVar("x", xs.data());
    p.DefineVar("y", ys.data());
    p.SetExpr("x*y + sin(x) - y/2");
    for (auto _ : state) {
        p.Eval(out.data(), 1000);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BulkThousand);

void CompileTenEntries(benchmark::State& state)
{
    mu::Parser p;
    Vars v;
    v.Define(p);
    for (auto _ : state) {
        p.SetExpr(kTenEntries);
        benchmark::DoNotOptimize(p.Eval());
    }
}
BENCHMARK(CompileTenEntries);

} // namespace
