#include "formula/Random.h"

#include <atomic>

namespace Qx::Formula {

namespace {

constexpr uint64_t kStep = 0x9E3779B97F4A7C15ull;

// The sequence is the splitmix64 mix of a counter: any thread may draw without a lock.
std::atomic<uint64_t> counter{0x2545F4914F6CDD1Dull};

// Draws set by next(): taken in order while read is below end.
uint32_t queued[Random::kQueued];
std::atomic<uint32_t> queuedRead{0};
std::atomic<uint32_t> queuedEnd{0};

uint64_t mix(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

uint32_t Random::draw()
{
    uint32_t r = queuedRead.load(std::memory_order_acquire);
    while (r < queuedEnd.load(std::memory_order_acquire))
        if (queuedRead.compare_exchange_weak(r, r + 1, std::memory_order_acq_rel)) return queued[r];
    return uint32_t(mix(counter.fetch_add(kStep, std::memory_order_relaxed) + kStep) >> 33);
}

void Random::seed(uint64_t n)
{
    queuedEnd.store(0, std::memory_order_release);
    queuedRead.store(0, std::memory_order_release);
    counter.store(mix(n), std::memory_order_relaxed);
}

void Random::next(const uint32_t* values, int count)
{
    queuedEnd.store(0, std::memory_order_release);
    queuedRead.store(0, std::memory_order_release);
    const int n = count < 0 ? 0 : count < kQueued ? count : kQueued;
    for (int i = 0; i < n; ++i)
        queued[i] = values[i] & kMax;
    queuedEnd.store(uint32_t(n), std::memory_order_release);
}

} // namespace Qx::Formula
