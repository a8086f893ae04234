#pragma once
// The Scream Tracker 3 module reader: title, speed and tempo, channel panning and muting, the
// order list, the samples with their sound data (kept integer-valued) and the 64-row patterns.
#include <cstdint>

#include "base/MemoryFile.h"

namespace Qx {
class Pelorn;
class PelornModule;
class PelornPreferences;

namespace ScreamTracker {

// The fixed part of the file header (96 bytes; the order list and pointer tables follow).
struct Header
{
    char title[29] = {};
    bool hasTitle = false; // the file is longer than the name field
    uint16_t orders = 0, instruments = 0, patterns = 0, createdWith = 0, sampleFormat = 0;
    uint8_t globalVolume = 0, speed = 0, tempo = 0;
    uint8_t masterVolume = 0; // bit 7 stereo, the low 7 bits the level of the whole mix
    uint8_t channels[32] = {};
};

// Yes when the bytes hold the end-of-text byte 0x1A and type 16 after the name, and "SCRM";
// No when a byte present differs from them; fewer bytes need more. A header cut after the magic
// is Yes: its missing fields read as 0, as the load takes them.
Probe probe(const unsigned char* bytes, size_t size);
// Reads the header (fields past the end read 0); false when the probe does not answer Yes. The read position
// ends after the channel settings.
bool validateHeader(CMemoryFile& file, Header& header);
// Clears the song (tempo 120, speed 6, 4 rows per quarter) and fills it from the whole file:
// 2, or 0 for a file that is not a Scream Tracker 3 module, which leaves the song cleared with
// the preferences' defaults for a new song.
int load(CMemoryFile& file, PelornModule& song, const PelornPreferences& preferences);

} // namespace ScreamTracker

namespace Import {
// The registry's reader: the file at `path` into `song` (the engine's song when null).
int loadS3M(Pelorn& engine, const char* path, PelornModule* song);
} // namespace Import

} // namespace Qx
