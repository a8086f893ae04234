#pragma once
// The process's resident memory, for the checks that large zero blocks cost nothing until they
// are written (pages only read map the system's shared zero page and are not counted).
#include <cstddef>
#include <cstdio>
#include <unistd.h>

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

} // namespace QxTest
