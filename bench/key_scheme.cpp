// Resolving key presses through the live scheme: 10,000 recorded key codes, each looked up in
// the three live contexts with match2_cmd (linear scans of the tree with the walk out to the
// root), beside a flat table built from the same bindings that answers by index. The counters
// give nanoseconds per lookup of each and their ratio.
#include "base/PelornCommandScheme.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

const char* const kContexts[] = {"PatternEditor", "PatternEditor.Pattern", "PatternEditor.Pattern.NoteEntry"};
constexpr int kContextCount = 3;
constexpr int kRepeats = 3;     // single, double and triple presses
constexpr int kKeys = 60 + 256; // virtual keys, then characters
constexpr int kRecorded = 10000;

// Keys as the platform delivers them: a virtual key types nothing, a character types itself.
Qx::PelornKeyCode delivered(int slot, int modifier, int repeat)
{
    Qx::PelornKeyCode k;
    if (slot < 60) {
        k.virt = uint8_t(slot);
        k.typed = 0;
    } else {
        k.character = uint32_t(slot - 60);
        k.typed = uint8_t(slot - 60);
    }
    k.modifier = uint8_t(modifier);
    k.repeat = int16_t(repeat);
    return k;
}

int slotOf(const Qx::PelornKeyCode& k)
{
    return k.virt ? k.virt : 60 + int(k.character & 0xFF);
}

// Every answer the scheme gives, laid out flat by context, modifier, key and repeat.
struct FlatTable
{
    std::vector<int16_t> ids = std::vector<int16_t>(size_t(kContextCount) * 16 * kKeys * kRepeats);

    static size_t index(int context, const Qx::PelornKeyCode& k)
    {
        return ((size_t(context) * 16 + k.modifier) * kKeys + size_t(slotOf(k))) * kRepeats +
               size_t(k.repeat);
    }
    void build()
    {
        for (int c = 0; c < kContextCount; ++c)
            for (int m = 0; m < 16; ++m)
                for (int s = 1; s < kKeys; ++s)
                    for (int r = 0; r < kRepeats; ++r) {
                        const Qx::PelornKeyCode k = delivered(s, m, r);
                        ids[index(c, k)] = int16_t(Qx::PelornCommandScheme::resolve(kContexts[c], k, false));
                    }
    }
    int lookup(int context, const Qx::PelornKeyCode& k) const { return ids[index(context, k)]; }
};

// Mostly bound keys (as a user types), some unbound ones, a few double presses.
std::vector<Qx::PelornKeyCode> recordedKeys()
{
    std::vector<Qx::PelornKeyCode> bound;
    for (const Qx::PelornCommandKey& binding : Qx::defaultKeys) {
        const Qx::PelornKeyCode& b = binding.key;
        if ((b.character & 0xFF) == 0 && b.virt == 0) continue;
        bound.push_back(delivered(slotOf(b), b.modifier, b.repeat));
    }
    std::mt19937 random(7);
    std::vector<Qx::PelornKeyCode> keys;
    keys.reserve(kRecorded);
    for (int i = 0; i < kRecorded; ++i) {
        if (random() % 5 == 0)
            keys.push_back(
                delivered(1 + int(random() % (kKeys - 1)), int(random() % 16), int(random() % kRepeats)));
        else
            keys.push_back(bound[random() % bound.size()]);
    }
    return keys;
}

void SchemeAgainstFlatTable(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    Qx::_commands.init();
    FlatTable flat;
    flat.build();
    const std::vector<Qx::PelornKeyCode> keys = recordedKeys();
    for (int c = 0; c < kContextCount; ++c)
        for (const Qx::PelornKeyCode& k : keys)
            if (flat.lookup(c, k) != Qx::PelornCommandScheme::resolve(kContexts[c], k, false)) {
                state.SkipWithError("the flat table and the scheme disagree");
                return;
            }
    double scheme = 0, table = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int c = 0; c < kContextCount; ++c)
            for (const Qx::PelornKeyCode& k : keys)
                benchmark::DoNotOptimize(Qx::PelornCommandScheme::match2_cmd(kContexts[c], k, false));
        const auto t1 = Clock::now();
        for (int c = 0; c < kContextCount; ++c)
            for (const Qx::PelornKeyCode& k : keys)
                benchmark::DoNotOptimize(flat.lookup(c, k));
        const auto t2 = Clock::now();
        scheme += std::chrono::duration<double, std::nano>(t1 - t0).count();
        table += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = double(state.iterations()) * kContextCount * kRecorded;
    state.counters["scheme_ns"] = scheme / n;
    state.counters["flat_ns"] = table / n;
    state.counters["ratio"] = scheme / table;
    state.SetItemsProcessed(int64_t(n));
}
BENCHMARK(SchemeAgainstFlatTable)->Unit(benchmark::kMillisecond);

} // namespace
