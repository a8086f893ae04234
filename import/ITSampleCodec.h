#pragma once
// Impulse Tracker's compressed sample data (the 2.14 scheme and its 2.15 variant with a second
// integration step). Each decoding call keeps its own block and bit-reader state, so decodings
// on several threads at once are independent and need no lock.
#include <cstdint>
#include <memory>
#include <vector>

namespace Qx {

class CMemoryFile;

// One compressed block: a 16-bit byte count, then that many bytes of bit stream, read least
// significant bit first. Bits past the block's end read as 0: a short block never reads beyond it.
struct ITBlock
{
    std::vector<uint8_t> sourcebuffer; // the block's bytes
    uint32_t srcpos = 0;               // read position in bits

    // The next `bits` bits (at most 17) as an unsigned value.
    uint32_t read(int bits);
    // The last read wanted bits beyond the block's end.
    bool exhausted() const { return srcpos > sourcebuffer.size() * 8; }
};

// Reads the next block at the file's position into `block` (its read position at the start);
// fewer than 2 bytes left give an empty block and the position at the end. Always true.
bool readblock(CMemoryFile& file, ITBlock& block);

// Decode `count` samples from the file's position into `out` (count bytes for 8-bit data, count
// 16-bit words for 16-bit data), which is cleared first; `it215` other than 0 selects the 2.15
// variant. A block whose bits end before its samples do leaves the rest of its samples 0, as
// other players decode such files. False for a null destination or a block holding an invalid
// width: the samples decoded up to there stay, the rest stay 0.
bool decompress8(CMemoryFile& file, void* out, int count, signed char it215);
bool decompress16(CMemoryFile& file, void* out, int count, signed char it215);

// A copy of `count` samples of `bytesPerSample` bytes with each sample's top bit flipped, so
// signed data becomes unsigned and back: for 2 bytes every little-endian 16-bit word, otherwise
// the first `count` bytes, one per sample. Null for a null source or a count below 1.
std::unique_ptr<char[]> toggleSigned(const char* data, int count, int bytesPerSample);

} // namespace Qx
