// Compile and evaluation speed of the expression engine.
#include "formula/Parser.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

// Times a mu::Parser on short arithmetic expressions, alone and against the same arithmetic
// compiled as C++. The parser is handed the addresses of plain doubles, so a benchmark changes an
// input by writing to its Vars and the next evaluation sees it without rebinding; the Vars must
// stay in place while the parser evaluates. Where only evaluation is of interest, one Eval before
// the timed loop keeps the first call's compilation out of the figures.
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
    // For the bulk call a variable's address is the start of an array, one element per result, so
    // both must hold the 1000 entries asked for. Entry 2 has x = 0.02 and y = 3: 0.06 + sin(0.02)
    // - 1.5, about -1.42.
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
        // Setting the expression again drops the compiled form, so each round times one
        // compilation plus the evaluation that follows it.
        p.SetExpr(kTenEntries);
        benchmark::DoNotOptimize(p.Eval());
    }
}
BENCHMARK(CompileTenEntries);

// The same expressions compiled into this program, read through pointers as the parser reads
// its variables.
[[gnu::noinline]] double nativeSixVariables(const Vars& v)
{
    return v.a * v.b + v.c * v.d - v.e / v.f;
}
[[gnu::noinline]] double nativeFunctions(const Vars& v)
{
    return std::sin(v.a) * std::cos(v.b) + std::sqrt(v.c);
}
[[gnu::noinline]] double nativeConditional(const Vars& v)
{
    // At the start 1 < 2 holds but 3 > 4 does not, so the result is f, 8.
    return v.a < v.b && v.c > v.d ? v.e : v.f;
}

// Evaluations of the parser and of native code timed in turn in one run; the counters give
// nanoseconds per evaluation of each and their ratio.
void AgainstNative(benchmark::State& state, const char* expression, double (*native)(const Vars&))
{
    using Clock = std::chrono::steady_clock;
    mu::Parser p;
    Vars v;
    v.Define(p);
    p.SetExpr(expression);
    // The two results must be exactly equal, with no tolerance: the six variables give 2 + 12 -
    // 0.0625 = 13.9375 on both sides.
    if (p.Eval() != native(v)) state.SkipWithError("the parser and native code disagree");
    constexpr int kRounds = 1000;
    double parsed = 0, compiled = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            v.a += 1e-9;
            benchmark::DoNotOptimize(p.Eval());
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            v.a += 1e-9;
            benchmark::DoNotOptimize(native(v));
        }
        const auto t2 = Clock::now();
        parsed += std::chrono::duration<double, std::nano>(t1 - t0).count();
        compiled += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    // Each side runs kRounds evaluations per iteration, so 10 iterations make n = 10,000, and
    // 300,000 ns in total reads as 30 ns. A ratio above 1 means the parser is slower.
    const double n = double(state.iterations()) * kRounds;
    state.counters["parser_ns"] = parsed / n;
    state.counters["native_ns"] = compiled / n;
    state.counters["ratio"] = parsed / compiled;
}
BENCHMARK_CAPTURE(AgainstNative, SixVariables, kSixVariables, &nativeSixVariables);
BENCHMARK_CAPTURE(AgainstNative, Functions, "sin(a)*cos(b)+sqrt(c)", &nativeFunctions);
BENCHMARK_CAPTURE(AgainstNative, Conditional, "a < b && c > d ? e : f", &nativeConditional);

} // namespace
