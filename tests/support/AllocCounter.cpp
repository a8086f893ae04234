#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {
// Plain thread-locals with constant initialisation: safe to touch from operator new
// even while a thread is starting.
thread_local std::size_t tAllocations = 0;

void* allocate(std::size_t n)
{
    ++tAllocations;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t n, std::align_val_t al)
{
    ++tAllocations;
    std::size_t a = static_cast<std::size_t>(al);
    std::size_t size = (n + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, size ? size : a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t al) { return allocateAligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return allocateAligned(n, al); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace QxTest {

std::size_t allocationsOnThisThread() { return tAllocations; }

NoAllocScope::NoAllocScope(const char* what) : what(what), start(tAllocations) {}

NoAllocScope::~NoAllocScope()
{
    std::size_t n = tAllocations - start;
    if (n != 0)
        ADD_FAILURE() << what << ": " << n << " heap allocation(s) where none may happen";
}

std::size_t NoAllocScope::allocations() const { return tAllocations - start; }

} // namespace QxTest
