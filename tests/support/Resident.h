#pragma once
// The process's resident memory, for the checks that large zero blocks cost nothing until they
// are written (pages only read map the system's shared zero page and are not counted).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace QxTest {

inline std::size_t residentBytes()
{
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return std::size_t(resident) * std::size_t(::sysconf(_SC_PAGESIZE));
}

// Pages wholly inside [at, at + bytes) that the process has mapped, by reading or writing
// (mincore): pages that the region shares with its neighbours are not looked at.
inline std::size_t mappedPagesWithin(const void* at, std::size_t bytes)
{
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(at) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(at) + bytes) / page * page;
    if (end <= begin) return 0;
    std::vector<unsigned char> pages((end - begin) / page);
    if (::mincore(reinterpret_cast<void*>(begin), end - begin, pages.data()) != 0) return std::size_t(-1);
    std::size_t n = 0;
    for (unsigned char p : pages)
        n += p & 1;
    return n;
}

} // namespace QxTest
