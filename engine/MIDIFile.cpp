#include "engine/MIDIFile.h"

#include <cmath>

namespace Qx {

int MIDIChannels::getEffect(int controller)
{
    for (int i = 0; i < count; ++i)
        if (entries[i].controller == controller) return entries[i].column;
    if (count >= kColumns) return -1;
    entries[count] = {controller, count};
    return entries[count++].column;
}

bool fputvari(FILE* file, uint32_t value)
{
    uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value);
    bool ok = true;
    while (n-- > 0)
        ok = std::fputc(bytes[n] | (n ? 0x80 : 0), file) != EOF && ok;
    return ok;
}

void MIDIFile::writeVariable(uint32_t value)
{
    fputvari(file, value);
}

void MIDIFile::tempo(double time, double bpm)
{
    if (!file) return;
    // Whole ticks: the fraction cut at one event is not lost to the events after it.
    const double delta = wholeTick(time) - wholeTick(last);
    // A time before the last event, or none at all, is written as no delay.
    writeVariable(delta >= 0.0 && delta < 4294967296.0 ? uint32_t(delta) : 0);
    last = time;
    const double micro = bpm > 0.0 ? std::trunc(60000000.0 / bpm) : 0.0;
    const uint32_t value = micro > 0.0 && micro < 16777216.0 ? uint32_t(micro) : 0xFFFFFF;
    const uint8_t bytes[6] = {0xFF, 0x51, 0x03, uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    std::fwrite(bytes, 1, sizeof bytes, file);
}

} // namespace Qx
