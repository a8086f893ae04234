#pragma once
// The ProTracker module reader (31 samples, 4 to 64 channels by its tag): title, channel
// panning, samples with their 8-bit data, the order list and the 64-row patterns, whose Amiga
// periods and effects become the song's pitches and effect letters.
#include <cstdint>
#include <string>

#include "base/MemoryFile.h"

namespace Qx {
class Pelorn;
class PelornModule;
class PelornRow;

namespace ProTracker {

constexpr uint32_t kHeaderSize = 1084; // title, 31 sample headers, orders and the tag
constexpr int kSamples = 31;
constexpr int kOrders = 128;

// The channel count a format tag names ("M.K.", "M!K!", "FLT4", "xCHN", "xxCH", compared
// without regard to case); 0 for any other tag, and for more channels than a song holds.
int tagChannels(const char tag[4]);
// The tag as it can be shown: every byte outside 0x20..0x7E written as "\xNN".
std::string printableTag(const char tag[4]);

// The fixed part of the file: the tag and the channel count it names.
struct Header
{
    char tag[4] = {};
    bool hasTag = false; // the file reaches past the tag
    int channels = 0;
};

// Yes when the bytes reach past the tag and the tag names a channel count, No when the tag (or
// the part of it present) cannot name one; fewer bytes need more. The tag at the end of the
// header is the only mark of the format: a shorter file cannot be told, and a 15-sample module
// (no tag) is not this reader's.
Probe probe(const unsigned char* bytes, size_t size);
// Reads the tag; false when the file has none or its tag names no channel count.
bool validateHeader(const CMemoryFile& file, Header& header);
// Clears the song (tempo 120, speed 6, 4 rows per quarter) and fills it from the whole file: 2,
// or 0 for a file the probe does not answer Yes (the song stays cleared).
int load(CMemoryFile& file, PelornModule& song);
// One cell's effect command (0..15) and parameter as the song's effect letter and parameter;
// set volume becomes the cell's volume. Before the pass that strips obsolete effects.
void convertEffect(PelornRow& cell, int command, uint8_t parameter);
// The pitch of an Amiga period: periods of the finetune-0 row from its second entry on, else
// none (-1).
int periodPitch(int period);
// The playback rate of a sample's base pitch for a finetune nibble (0..7, 8..15 as -8..-1).
uint32_t finetuneSpeed(int finetune);

} // namespace ProTracker

namespace Import {
// The registry's reader: the file at `path` into `song` (the engine's song when null).
int loadMOD(Pelorn& engine, const char* path, PelornModule* song);
} // namespace Import

} // namespace Qx
