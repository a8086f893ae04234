#pragma once
// Heap-allocation counter for real-time checks. Every way into the heap is seen: operator new and
// delete in every form, malloc, calloc, realloc, free, aligned_alloc and posix_memalign, so also
// the runtime's exception objects. Counted per thread.
#include <cstddef>

namespace QxTest {

// Allocations made by the calling thread since the process started.
std::size_t allocationsOnThisThread();
// Frees made by the calling thread since the process started.
std::size_t freesOnThisThread();
// C++ exceptions thrown by the calling thread since the process started.
std::size_t throwsOnThisThread();

// Counts the calling thread's allocations and frees while alive and reports a test failure on
// destruction unless there were none.
class NoAllocScope
{
public:
    explicit NoAllocScope(const char* what = "real-time section");
    ~NoAllocScope();
    NoAllocScope(const NoAllocScope&) = delete;
    NoAllocScope& operator=(const NoAllocScope&) = delete;

    // Allocations seen so far inside this scope.
    std::size_t allocations() const;

private:
    const char* what;
    std::size_t start;
    std::size_t startFrees;
};

} // namespace QxTest
