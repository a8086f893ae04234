#pragma once
// A block of bytes that prints itself (request data and replies of the collaboration client),
// and the block allocator behind the fixed pools.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Qx {

// Owns its bytes (malloc'd, null when empty) and keeps one NUL after them, not counted in the
// size, so a reply reads as text. Copies are deep.
struct Memory
{
    uint8_t* data = nullptr;
    uint64_t size = 0;
    uint32_t id = 0; // the pattern of a pushed block

    // No mark: the all-ones index.
    static constexpr unsigned long kNoMark = ~0ul;

    Memory() = default;
    // A copy of the bytes; empty when the memory is not there.
    Memory(const void* bytes, uint64_t count, uint32_t id = 0);
    Memory(const Memory& other);
    Memory(Memory&& other) noexcept;
    Memory& operator=(const Memory& other);
    Memory& operator=(Memory&& other) noexcept;
    ~Memory();

    // Frees the bytes; the block is empty afterwards.
    void release();
    // Adds bytes at the end; false when the block cannot grow (it keeps what it held).
    bool append(const void* bytes, uint64_t count);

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

private:
    uint64_t capacity = 0; // bytes allocated; grows geometrically so that appending stays linear
};

} // namespace Qx
