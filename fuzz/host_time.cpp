// The host's transport records: each 40 bytes (bar start, tempo, sample position, sample rate as
// doubles, numerator and denominator as 32-bit integers) recorded into a host time map, which is
// then asked for the bar, beat and seconds of positions and times taken from the same bytes.
#include <cstdint>
#include <cstring>

#include "engine/Time.h"

namespace {

constexpr size_t kRecord = 40;

template <class T> T take(const uint8_t* data, size_t at)
{
    T value;
    std::memcpy(&value, data + at, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Qx::Time::Map* map = new Qx::Time::Map;
    map->clear();
    for (size_t at = 0; at + kRecord <= size; at += kRecord) {
        Qx::Time t;
        t.barStart = take<double>(data, at);
        t.tempo = take<double>(data, at + 8);
        t.samplePosition = take<double>(data, at + 16);
        t.sampleRate = take<double>(data, at + 24);
        t.numerator = take<int32_t>(data, at + 32);
        t.denominator = take<int32_t>(data, at + 36);
        map->update(t);
        double previous = -1.0;
        for (const auto& [key, segment] : *map) {
            if (!(key > previous)) __builtin_trap(); // ascending, finite keys
            previous = key;
        }
        Qx::Time out;
        map->get(t.barStart, out);
        map->get(t.tempo, out);
        map->getS(t.samplePosition, out);
        map->toPPQ(t.sampleRate);
    }
    return 0;
}
