#pragma once
// Heap-allocation counter for real-time checks. The test programs replace the global
// operator new/delete; allocations are counted per thread while a scope is open.
#include <cstddef>

namespace QxTest {

// Allocations made by the calling thread since the process started.
std::size_t allocationsOnThisThread();

// Counts the calling thread's allocations while alive and reports a test failure
// on destruction unless there were none.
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
};

} // namespace QxTest
