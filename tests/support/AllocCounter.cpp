#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <new>

namespace {
// Plain thread-locals with constant initialisation: safe to touch from the allocator even while a
// thread is starting.
thread_local std::size_t tAllocations = 0;
thread_local std::size_t tFrees = 0;
thread_local std::size_t tThrows = 0;

void* allocate(std::size_t n)
{
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t n, std::align_val_t al)
{
    std::size_t a = static_cast<std::size_t>(al);
    std::size_t size = (n + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, size ? size : a)) return p;
    throw std::bad_alloc();
}
} // namespace

// Every allocation is counted where the C library's allocator is entered, so operator new,
// the runtime's exception objects and C code are all seen once. Under a sanitizer its allocator
// reports to hooks; otherwise the C allocation functions are replaced here.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QX_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QX_SANITIZED_ALLOCATOR 1
#endif
#endif

#ifdef QX_SANITIZED_ALLOCATOR
// The sanitizer runtime's hook entry (its own header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
namespace {
void countMalloc(const volatile void*, std::size_t)
{
    ++tAllocations;
}
void countFree(const volatile void*)
{
    ++tFrees;
}
const int installed = __sanitizer_install_malloc_and_free_hooks(countMalloc, countFree);
} // namespace
#else
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n)
{
    ++tAllocations;
    return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n)
{
    ++tAllocations;
    return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n)
{
    ++tAllocations;
    return __libc_realloc(p, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n)
{
    ++tAllocations;
    return __libc_memalign(alignment, n);
}
void* memalign(std::size_t alignment, std::size_t n)
{
    ++tAllocations;
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n)
{
    ++tAllocations;
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return 22; // EINVAL
    void* p = __libc_memalign(alignment, n);
    if (!p && n) return 12; // ENOMEM
    *out = p;
    return 0;
}
void free(void* p)
{
    if (p) ++tFrees;
    __libc_free(p);
}
}
#endif

void* operator new(std::size_t n)
{
    return allocate(n);
}
void* operator new[](std::size_t n)
{
    return allocate(n);
}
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
void* operator new(std::size_t n, std::align_val_t al)
{
    return allocateAligned(n, al);
}
void* operator new[](std::size_t n, std::align_val_t al)
{
    return allocateAligned(n, al);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

// Every C++ throw enters the runtime here: counted, then passed on to the next definition (the
// sanitizer's interceptor or the runtime's own).
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*))
{
    ++tThrows;
    using Throw = void (*)(void*, std::type_info*, void (*)(void*));
    static const Throw next = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    next(object, type, destroy);
    __builtin_unreachable();
}
} // namespace __cxxabiv1

namespace QxTest {

std::size_t throwsOnThisThread()
{
    return tThrows;
}

std::size_t allocationsOnThisThread()
{
    return tAllocations;
}
std::size_t freesOnThisThread()
{
    return tFrees;
}

NoAllocScope::NoAllocScope(const char* what) : what(what), start(tAllocations), startFrees(tFrees) {}

NoAllocScope::~NoAllocScope()
{
    const std::size_t n = tAllocations - start;
    const std::size_t f = tFrees - startFrees;
    if (n != 0 || f != 0)
        ADD_FAILURE() << what << ": " << n << " heap allocation(s) and " << f
                      << " free(s) where none may happen";
}

std::size_t NoAllocScope::allocations() const
{
    return tAllocations - start;
}

} // namespace QxTest
