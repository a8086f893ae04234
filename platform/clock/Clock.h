#pragma once
// Monotonic clock standing in for the host's absolute time and its timebase.
// Ticks are nanoseconds since the first read in the process; the timebase is 1/1.
#include <cstdint>

namespace Platform::Clock {

// Nanoseconds since the first call in this process (monotonic, never goes back).
uint64_t nanoseconds();

// Tests substitute their own source of nanoseconds; nullptr restores the real clock.
using Source = uint64_t (*)();
void setSource(Source source);

} // namespace Platform::Clock

// The names the engine's code reads as; both go through the clock above.
struct mach_timebase_info_data_t
{
    uint32_t numer;
    uint32_t denom;
};
uint64_t mach_absolute_time();
int mach_timebase_info(mach_timebase_info_data_t* info);

// Host time of the audio and MIDI services: monotonic nanoseconds, the same clock as above,
// so host-time units and nanoseconds convert one to one.
uint64_t AudioGetCurrentHostTime();
uint64_t AudioConvertNanosToHostTime(uint64_t nanos);
uint64_t AudioConvertHostTimeToNanos(uint64_t hostTime);
