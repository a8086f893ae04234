#pragma once
// The Standard MIDI File reader (formats 0, 1 and 2): the chunks are read into per-track event
// lists, the first list lays out the patterns from the time and key signatures (the conductor
// pass), and the placing stage writes every list into a block of pattern channels.
#include <cstdint>
#include <vector>

#include "base/MemoryFile.h"

namespace Qx {

class CMemoryFile;
class Pelorn;
class PelornModule;

// One event of a track list.
struct MidiEvent
{
    uint32_t time = 0; // ticks from the start of its source chunk
    // Channel events: the status byte with its channel (note-offs stored as 0x90 + channel with
    // velocity 0); 0x51 tempo, 0x58 time signature, 0x59 key signature; 0xFA the start marker.
    uint8_t kind = 0;
    // Channel events: the data bytes. Tempo: microseconds per quarter, most significant first.
    // Time signature: numerator, power of two of the denominator. Key signature: sharps (+) or
    // flats (-) as a signed byte, minor flag.
    uint8_t data[3] = {};
};

// One event list; the import owns an array of them for the duration of one call.
struct MidiTrack
{
    std::vector<MidiEvent> events;
    int32_t firstChannel = -1; // first pattern channel of the list's block; -1 none
    // Channels of the block: the most notes sounding at once, more where notes meet in a subrow.
    int32_t polyphony = 0;
};

// Orders by time alone (unsigned).
bool MidiEventCompare(const MidiEvent& a, const MidiEvent& b);
// A numerator of at least 4 divisible by 3 (6/8, 9/8, 12/8, 6/4): beats are dotted.
bool IsCompoundTime(int numerator, int denominator);

namespace StandardMIDI {

struct Header
{
    uint16_t format = 0;
    uint16_t tracks = 0;
    uint16_t division = 0; // always ticks per quarter note
};

// Yes when the bytes hold a whole header ("MThd", length 6, a division other than 0) and, when it
// names tracks, the head of the first track chunk ("MTrk" and its length) after any chunks of
// other kinds; No when a byte present cannot be part of such a file; fewer bytes need more. A
// track's length past the end is no refusal: a file cut short imports as far as it goes.
Probe probe(const unsigned char* bytes, size_t size);
// Reads the 14-byte header from the start; false when it is not a Standard MIDI File: no
// "MThd", a header length other than 6, or a division of 0 (no time scale).
bool validateHeader(CMemoryFile& file, Header& header);

// The lists one file reads into, with the start marker (the earliest note-on or 0xFA).
struct Lists
{
    std::vector<MidiTrack> tracks; // storage: at least two lists
    int count = 0;                 // lists laid out and placed
    bool hasStart = false;
    uint32_t start = 0;
};

enum ReadResult
{
    Read,
    NoTrackHeader, // a track chunk is missing where one must start
};

// Reads the header's track chunks from the read position into `lists` (sized here).
ReadResult readTracks(CMemoryFile& file, const Header& header, Lists& lists);
// The conductor pass over list 0 (sorted here): pattern lengths and steps from the time
// signatures, key names as annotations, the first pattern ending at the first bar line at or
// after the first note.
void layout(PelornModule& song, MidiTrack& conductor, double scale);
// The placing stage: channel blocks, notes, tempo, controllers, the upbeat shift and the
// trimming of trailing empty patterns.
void place(Pelorn& engine, PelornModule& song, Lists& lists, int format, double scale);

// Fills the cleared song from the whole file: 2 imported (also without tracks), 0 not a
// Standard MIDI File or a track chunk missing.
int load(Pelorn& engine, CMemoryFile& file, PelornModule& song);

} // namespace StandardMIDI

namespace Import {
// The registry's reader: the file at `path` into `song` (the engine's song when null).
int loadMID(Pelorn& engine, const char* path, PelornModule* song);
} // namespace Import

} // namespace Qx
