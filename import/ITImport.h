#pragma once
// The Impulse Tracker module reader: song settings, channels, orders, instruments with key maps
// and envelopes, samples with their sound data (plain or compressed), and the packed patterns.
#include <cstdint>

#include "base/MemoryFile.h"

namespace Qx {
class Pelorn;
class PelornModule;

namespace ImpulseTracker {

// The fixed part of the file header (192 bytes; the order list and offset tables follow).
struct Header
{
    char title[27] = {};
    bool hasTitle = false; // the whole name field lies inside the file
    uint8_t minorStep = 0, majorStep = 0;
    uint16_t orders = 0, instruments = 0, samples = 0, patterns = 0;
    uint16_t createdWith = 0, compatibleWith = 0, flags = 0;
    uint8_t speed = 0, tempo = 0, pitchWheelDepth = 0;
    uint8_t globalVolume = 0, mixVolume = 0; // 0-128 each: the song's starting level and the mix's
    uint8_t panning[64] = {}, volume[64] = {};
};

// Yes when the bytes begin with "IMPM", No when they begin otherwise, NeedMoreBytes for a part of
// it. Past the magic nothing refuses a file: a header or tables cut short import as far as they go.
Probe probe(const unsigned char* bytes, size_t size);
// Reads the header from the start of the file (fields past the end read 0); false when the file
// is not an Impulse Tracker module. The read position ends after the channel volumes.
bool validateHeader(CMemoryFile& file, Header& header);
// Clears the song (tempo 120, speed 6, 4 rows per quarter) and fills it from the whole file:
// 0 not an Impulse Tracker module, 1 an instrument or sample header missing or a sample too
// large to hold, else 2.
int load(CMemoryFile& file, PelornModule& song);

} // namespace ImpulseTracker

namespace Import {
// The registry's reader: the file at `path` into `song` (the engine's song when null).
int loadIT(Pelorn& engine, const char* path, PelornModule* song);
} // namespace Import

} // namespace Qx
