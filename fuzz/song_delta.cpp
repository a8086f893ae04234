// Song delta records of outside bytes read into a pattern and 64 channel records, the way the
// collaboration client applies a block: pattern records and channel records one after the other
// until a record is refused.
#include <cstdint>
#include <vector>

#include "formula/PelornFormula.h"
#include "model/Channel.h"
#include "model/PelornPattern.h"

namespace {

// What was read writes records that read back whole.
void rereadsWhole(const Qx::PelornPattern& pattern, const std::vector<Qx::Channel>& channels)
{
    Qx::Stream stream;
    pattern.encode(stream);
    Qx::PelornPattern again;
    if (again.decode(stream.data(), stream.size()) != int(stream.size())) __builtin_trap();
    for (const Qx::Channel& c : channels) {
        Qx::Stream record;
        c.encode(record);
        Qx::Channel copy;
        if (copy.decode(record.data(), record.size()) != int(record.size())) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 16) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    Qx::PelornPattern pattern;
    std::vector<Qx::Channel> channels(64);
    for (int i = 0; i < 64; ++i)
        channels[i].clear(i);

    size_t at = 0;
    while (at < size) {
        int used = 0;
        if (bytes[at] == 'c') {
            if (size - at < 2 || uint8_t(bytes[at + 1]) >= 64) break;
            used = channels[uint8_t(bytes[at + 1])].decode(bytes + at, size - at);
        } else {
            used = pattern.decode(bytes + at, size - at);
        }
        if (used < 0 || size_t(used) > size - at) __builtin_trap();
        if (used == 0) break;
        at += size_t(used);
    }

    // Every track is as long as the pattern and holds no cell past it.
    for (int ch = 0; ch < 64; ++ch) {
        const Qx::PelornTrack* track = pattern.tracks.get(ch);
        if (!track) continue;
        if (track->rows() != pattern.length() || track->channel != ch) __builtin_trap();
        for (int row = track->rows(); row < 256; ++row)
            if (track->cells.get(row)) __builtin_trap();
    }
    rereadsWhole(pattern, channels);
    return 0;
}
