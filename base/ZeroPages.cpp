#include "base/ZeroPages.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "base/LeakChecked.h"
#ifdef QX_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace Qx::ZeroPages {

namespace {

std::size_t pageSize()
{
    static const std::size_t size = [] {
        const long n = ::sysconf(_SC_PAGESIZE);
        return n > 0 ? std::size_t(n) : std::size_t(4096);
    }();
    return size;
}

} // namespace

void* allocate(std::size_t bytes)
{
    void* block =
        ::mmap(nullptr, bytes ? bytes : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
#ifdef QX_LEAK_CHECKED
    // The leak checker looks for pointers in the heap it knows; objects on these pages hold the
    // only pointers to blocks of their own.
    __lsan_register_root_region(block, bytes ? bytes : 1);
#endif
    return block;
}

void release(void* block, std::size_t bytes) noexcept
{
    if (!block) return;
#ifdef QX_LEAK_CHECKED
    __lsan_unregister_root_region(block, bytes ? bytes : 1);
#endif
    ::munmap(block, bytes ? bytes : 1);
}

bool isZero(const void* bytes, std::size_t count) noexcept
{
    // Compared with a block of zeros by the C library, whose comparison is wide however this
    // file is built: a byte loop costs many times more in an unoptimised, checked build.
    static constexpr unsigned char zeros[4096] = {};
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const std::size_t n = count < sizeof zeros ? count : sizeof zeros;
        if (std::memcmp(p, zeros, n) != 0) return false;
        p += n;
        count -= n;
    }
    return true;
}

void expectZero(const void* bytes, std::size_t count) noexcept
{
#ifdef NDEBUG
    (void)bytes;
    (void)count;
#else
    assert(isZero(bytes, count) && "made on storage that is not zero");
#endif
}

void prepareForWriting(void* bytes, std::size_t count) noexcept
{
#ifdef MADV_POPULATE_WRITE
    if (count == 0) return;
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = uintptr_t(bytes) & ~(page - 1);
    const uintptr_t end = uintptr_t(bytes) + count;
    // A kernel without it answers EINVAL: the copy then takes its faults as before.
    madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)bytes;
    (void)count;
#endif
}

void clear(void* bytes, std::size_t count) noexcept
{
    auto* p = static_cast<unsigned char*>(bytes);
    const std::size_t page = pageSize();
    while (count > 0) {
        // Up to the next page boundary, so that each piece lies on one page.
        const std::size_t into = std::size_t(reinterpret_cast<std::uintptr_t>(p) % page);
        const std::size_t n = std::min(count, page - into);
        if (!isZero(p, n)) std::memset(p, 0, n);
        p += n;
        count -= n;
    }
}

} // namespace Qx::ZeroPages
