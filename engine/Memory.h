#pragma once
// A byte map that prints itself, and the block allocator behind the fixed pools.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Qx {

struct Memory
{
    uint8_t* data = nullptr;
    uint64_t size = 0;

    // No mark: the all-ones index.
    static constexpr unsigned long kNoMark = ~0ul;

    // Two columns per byte, 16 bytes per line; the bytes 'p', 'r', 't' and 'u' print as
    // " p", " r", " t", " u", the marked byte is followed by "*".
    std::string text(unsigned long mark = kNoMark) const;
    // Prints text(mark) to standard output.
    void print(unsigned long mark = kNoMark) const;

    // 16-byte aligned blocks for the pools; null when the memory is not there.
    static void* allocateBlock(std::size_t bytes);
    static void freeBlock(void* block);
    // Lets tests see how the pools behave when their blocks cannot be had.
    static void failBlockAllocations(bool fail);
};

} // namespace Qx
