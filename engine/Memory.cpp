#include "engine/Memory.h"

#include <atomic>
#include <cstdio>
#include <new>

namespace Qx {

namespace {
std::atomic<bool> gFailBlocks{false};
constexpr std::align_val_t kBlockAlignment{16};
} // namespace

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
    if (block) ::operator delete(block, kBlockAlignment);
}

void Memory::failBlockAllocations(bool fail)
{
    gFailBlocks.store(fail, std::memory_order_relaxed);
}

} // namespace Qx
