#pragma once
// What every module and MIDI file reader shares: results, messages, bounded field reads and the
// last steps of a sample's sound data.
//
// A reader has three steps: `probe` answers Yes, No or NeedMoreBytes from the first bytes alone
// (docs/readers.md), `validateHeader` reads the fixed header, and `load` clears the song and,
// only where the probe says Yes, fills it from the whole file held in a CMemoryFile. Every field
// is read through the file's bounded reads: a field past the end reads 0, so a truncated file
// gives a partly filled song, and the probes call such a file Yes once the format's marks are
// whole.
#include <cstdint>
#include <functional>
#include <string>

namespace Qx {

class CMemoryFile;
class Pelorn;
class PelornModule;
class PelornSampleFile;
struct Loop;

namespace Import {

// What a reader answers.
enum Result : int
{
    NotLoaded = 0, // unreadable, or not of the reader's format
    Partial = 1,   // some part was missing; what was read stays
    Complete = 2,
};

// The registry's side of a reader: clears the song (the engine's when null) for an import, reads
// the whole file at `path` and hands both to the format's load; NotLoaded when the file cannot
// be read.
int loadFile(Pelorn& engine, const char* path, PelornModule* song,
             const std::function<int(CMemoryFile& file, PelornModule& song)>& load);

// "ERROR: " + text (value 1.0) or "WARNING: " + text (value 0) as a log message of the
// process-wide state; nothing when there is none.
void error(const char* text);
void warning(const char* text);

// A warning a load sends the first time it meets its fault: a file may repeat one fault for
// every item it counts (65,535 patterns past the song's 200), and the log takes one line for it.
class WarningOnce
{
public:
    explicit WarningOnce(const char* text) : text(text) {}
    void send()
    {
        if (sent) return;
        sent = true;
        warning(text);
    }

private:
    const char* text;
    bool sent = false;
};

// The parts of a file a load reads, each from where it starts to where it ends: the first that
// the file does not hold whole is what a file cut short misses. The load reads what is there and
// then says what is missing.
class Extent
{
public:
    explicit Extent(uint64_t size) : size(size) {}
    // A part of `bytes` bytes at `start`, named for the message ("pattern 3").
    void need(uint64_t start, uint64_t bytes, const std::string& what);
    bool cut() const { return !missing.empty(); }
    // For a file cut short: the error "File is cut short: <part> and what follows are missing."
    // and Partial; otherwise `result` unchanged.
    int answer(int result) const;

private:
    uint64_t size;
    uint64_t first = UINT64_MAX;
    std::string missing;
};

// The bytes of a text field of `size` bytes at `offset`, up to its first zero; empty when the
// field does not lie wholly inside the file. The read position does not move.
std::string fieldText(const CMemoryFile& file, uint32_t offset, uint32_t size);

// The most frames one sample may hold, and the most a whole import may allocate: a header may
// promise up to 4 Gi frames, and the memory is asked before the data are read.
constexpr uint32_t kMaxSampleFrames = 1u << 24;
constexpr uint64_t kMaxImportFrames = uint64_t(1) << 26;

// Reads `frames` little-endian integers of `bits` (8 or 16) at the file's position into `out`
// as integer-valued floats: two's complement when `isSigned`, else centred on 0 by subtracting
// 2^(bits-1). Bytes past the end read as 0.
void readPCM(CMemoryFile& file, float* out, uint32_t frames, int bits, bool isSigned);

// Ends a sample whose first `frames` frames of every channel are filled: the preview over them,
// and the guard frames after them holding the last frame (all frames 0 when there is none).
void finishFrames(PelornSampleFile& sample, uint32_t frames);

// Brings integer-valued frames of a `bits`-deep sample (guards too) to the scale every other
// sample plays at, +-0.5 (value / 2^bits), records that scale and rebuilds the preview from
// them. A sample without data is left as it is.
void scaleFrames(PelornSampleFile& sample, int bits);

// Keeps a sample's loop inside the frames it holds (voices step through a loop unchecked): the
// end at most the frame count, and a loop that is left empty switched off.
void boundLoop(Loop& loop, uint32_t frames);

} // namespace Import
} // namespace Qx
