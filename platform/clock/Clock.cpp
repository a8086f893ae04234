/*
 * Serves every time query from one function, nanoseconds(), which asks an installed source first
 * and otherwise measures CLOCK_MONOTONIC from a fixed origin. The host-time calls return the same
 * ticks, so their conversions are identities.
 */
#include "platform/clock/Clock.h"

#include <atomic>
#include <ctime>

namespace Platform::Clock {
namespace {
std::atomic<Source> gSource{nullptr};

uint64_t rawNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t origin()
{
    static const uint64_t first = rawNanoseconds();
    return first;
}
} // namespace

uint64_t nanoseconds()
{
    // The pointer is loaded once and then called, so a concurrent setSource(nullptr) cannot null
    // it between test and call.
    if (Source s = gSource.load(std::memory_order_acquire)) return s();
    // The origin must be fixed before the second reading: on the first call the other order would
    // subtract a later time from an earlier one and wrap the unsigned result.
    uint64_t start = origin();
    return rawNanoseconds() - start;
}

void setSource(Source source)
{
    gSource.store(source, std::memory_order_release);
}

} // namespace Platform::Clock

uint64_t mach_absolute_time()
{
    return Platform::Clock::nanoseconds();
}

int mach_timebase_info(mach_timebase_info_data_t* info)
{
    if (!info) return -1;
    info->numer = 1;
    info->denom = 1;
    return 0;
}

uint64_t AudioGetCurrentHostTime()
{
    return Platform::Clock::nanoseconds();
}

uint64_t AudioConvertNanosToHostTime(uint64_t nanos)
{
    return nanos;
}

uint64_t AudioConvertHostTimeToNanos(uint64_t hostTime)
{
    return hostTime;
}
