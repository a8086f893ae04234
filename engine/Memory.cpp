/*
 * Keeps a growable byte buffer on the C heap and, separately, hands out aligned blocks from
 * operator new. The filling constructor and the copies go through append, the one place that
 * allocates the buffer, so size, capacity and the closing NUL are settled there. Moves take over
 * the pointer and leave the source empty. A process-wide flag makes block requests return null.
 */
#include "engine/Memory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace Qx {

namespace {
std::atomic<bool> gFailBlocks{false};
constexpr std::align_val_t kBlockAlignment{16};
} // namespace

Memory::Memory(const void* bytes, uint64_t count, uint32_t blockId) : id(blockId)
{
    append(bytes, count);
}

Memory::Memory(const Memory& other) : id(other.id)
{
    append(other.data, other.size);
}

Memory::Memory(Memory&& other) noexcept
    : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)), id(other.id),
      capacity(std::exchange(other.capacity, 0))
{
}

Memory& Memory::operator=(const Memory& other)
{
    if (this != &other) {
        Memory copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Memory& Memory::operator=(Memory&& other) noexcept
{
    // Without this test a self-move would free the bytes it is about to take.
    if (this != &other) {
        release();
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
        id = other.id;
        capacity = std::exchange(other.capacity, 0);
    }
    return *this;
}

Memory::~Memory()
{
    release();
}

void Memory::release()
{
    std::free(data);
    data = nullptr;
    size = 0;
    capacity = 0;
}

bool Memory::append(const void* bytes, uint64_t count)
{
    if (count == 0 || !bytes) return true;
    // Subtracting keeps the sum on the next line from wrapping; the 1 is the NUL.
    if (count > SIZE_MAX - 1 - size) return false;
    const uint64_t needed = size + count + 1;
    if (needed > capacity) {
        const uint64_t doubled = capacity <= SIZE_MAX / 2 ? capacity * 2 : needed;
        // With capacity 6 and size 5, adding 3 bytes needs 9 and allocates 12; a first append gets
        // just what it needs.
        const uint64_t want = std::max(needed, doubled);
        // realloc leaves the old bytes in place when it fails.
        auto* grown = static_cast<uint8_t*>(std::realloc(data, want));
        if (!grown) return false;
        data = grown;
        capacity = want;
    }
    std::memcpy(data + size, bytes, count);
    size += count;
    data[size] = 0;
    return true;
}

std::string Memory::text(unsigned long mark) const
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    if (!data) return out;
    out.reserve(size * 2 + size / 16 + 2);
    for (uint64_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b == 112 || b == 114 || b == 116 || b == 117) {
            out += ' ';
            out += static_cast<char>(b);
        } else {
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
        // A mark at or past the size matches no byte, so no star is printed.
        if (i == mark) out += '*';
        if (i % 16 == 15) out += '\n';
    }
    return out;
}

void Memory::print(unsigned long mark) const
{
    std::printf("%s", text(mark).c_str());
}

void* Memory::allocateBlock(std::size_t bytes)
{
    if (gFailBlocks.load(std::memory_order_relaxed)) return nullptr;
    try {
        return ::operator new(bytes, kBlockAlignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void Memory::freeBlock(void* block)
{
    // The alignment must match the one given to operator new in allocateBlock.
    if (block) ::operator delete(block, kBlockAlignment);
}

void Memory::failBlockAllocations(bool fail)
{
    gFailBlocks.store(fail, std::memory_order_relaxed);
}

} // namespace Qx
