#pragma once
// The FastTracker 2 extended module reader (version 1.04): title, speed and tempo, the order list,
// the packed patterns, instruments with key maps, envelopes, fadeout and vibrato, and samples
// with their delta-coded 8- and 16-bit data.
#include <cstdint>

#include "base/MemoryFile.h"

namespace Qx {
class Pelorn;
class PelornModule;
class PelornRow;

namespace FastTracker {

// The fixed part of the file header (80 bytes; the order table follows).
struct Header
{
    char title[21] = {};
    char tracker[21] = {}; // the name of the program that wrote the file
    uint16_t version = 0;
    uint32_t headerSize = 0; // counted from offset 60
    uint16_t songLength = 0, restart = 0, channels = 0, patterns = 0, instruments = 0, flags = 0;
    uint16_t speed = 0, tempo = 0;
};

// What validateHeader makes of the first bytes.
enum class Check
{
    NotFastTracker, // no "Extended Module: " at the start
    Malformed,      // too short for the header, or no end-of-text byte after the name
    OldVersion,     // a version other than 1.04, or none (the file ends before it)
    Valid,
};

// Yes when the bytes begin with "Extended Module: ", hold the end-of-text byte 0x1A after the
// name and version 1.04; No when a byte present differs from them; fewer bytes need more. The
// header's sizes are not refusals: a file cut short imports as far as it goes.
Probe probe(const unsigned char* bytes, size_t size);
// True when FastTracker 2 itself or a clone naming itself wrote the file: FastTracker 2 pads its
// title with spaces, while ModPlug Tracker wrote the same program name beside a zero-padded title.
bool writtenByFastTracker(const Header& header);
// Reads the header from the start of the file (fields past the end read 0); the read position
// ends at the order table.
Check validateHeader(CMemoryFile& file, Header& header);
// Clears the song (tempo 120, speed 6, 4 rows per quarter) and fills it from the whole file: 0 not
// imported, 1 imported with samples left out (past the song's 2000, or 4-bit data), else 2.
int load(CMemoryFile& file, PelornModule& song);

// One packed cell's fields (-1: absent) as the song's cell: pitch, instrument, volume and effect.
struct Cell
{
    int note = -1, instrument = -1, volume = -1, type = -1, parameter = -1;
};
void convertCell(const Cell& in, PelornRow& out);

// The playback rate of a sample's base pitch for its relative note and finetune.
uint32_t baseFrequency(int relativeNote, int finetune);

} // namespace FastTracker

namespace Import {
// The registry's reader: the file at `path` into `song` (the engine's song when null).
int loadXM(Pelorn& engine, const char* path, PelornModule* song);
} // namespace Import

} // namespace Qx
