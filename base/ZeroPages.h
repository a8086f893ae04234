#pragma once
// Large blocks taken straight from the system's zero pages: a page costs memory only once it is
// written, so room that a render never reaches (most of a 16384-sample buffer, the lines of a
// reverb that never plays) stays off the resident set. Allocation and release are for the main
// and loader threads; `isZero` and `clear` are safe on the render thread.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace Qx::ZeroPages {

// Page-aligned zero bytes; throws std::bad_alloc when the system refuses.
void* allocate(std::size_t bytes);
void release(void* block, std::size_t bytes) noexcept;
// True when every byte is 0; reading an untouched page keeps it off the resident set.
bool isZero(const void* bytes, std::size_t count) noexcept;
// Zeros the bytes, writing only the pages that are not zero already.
void clear(void* bytes, std::size_t count) noexcept;
// For an object that leaves its storage as the pages gave it: in builds with assertions, that
// the bytes are zero, i.e. that it was made on zero pages; in others nothing is read.
void expectZero(const void* bytes, std::size_t count) noexcept;
// Gives the pages under the bytes their memory ahead of a write, leaving every byte as it is, so
// a copy into them under a lock takes no page faults. Safe beside readers; not for the render
// thread.
void prepareForWriting(void* bytes, std::size_t count) noexcept;

// A class whose objects are made on zero pages, for objects of many megabytes whose members
// are mostly zero to start with (their constructors skip what is zero already).
struct Placed
{
    static void* operator new(std::size_t bytes) { return allocate(bytes); }
    static void operator delete(void* block, std::size_t bytes) noexcept { release(block, bytes); }
    static void* operator new[](std::size_t bytes) { return allocate(bytes); }
    static void operator delete[](void* block, std::size_t bytes) noexcept { release(block, bytes); }
};

// One object of T made on zero pages and default-initialised: members without an initialiser
// keep the zeros the pages give, unwritten. For blocks held alone (a synthesiser's block buffers).
template <class T> struct Delete
{
    void operator()(T* p) const noexcept
    {
        if (!p) return;
        p->~T();
        release(p, sizeof(T));
    }
};
template <class T> using Unique = std::unique_ptr<T, Delete<T>>;
template <class T> Unique<T> make()
{
    void* block = allocate(sizeof(T));
    try {
        return Unique<T>(::new (block) T);
    } catch (...) {
        release(block, sizeof(T));
        throw;
    }
}

// An array of n zero-valued elements of a trivial type, made on zero pages: nothing is written, so
// slots that are never used cost no memory. Throws std::bad_alloc when the system refuses.
template <class T> struct ArrayDelete
{
    std::size_t count = 0;
    void operator()(T* p) const noexcept { release(p, count * sizeof(T)); }
};
template <class T> using UniqueArray = std::unique_ptr<T[], ArrayDelete<T>>;
template <class T> UniqueArray<T> makeArray(std::size_t n)
{
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    return UniqueArray<T>(static_cast<T*>(allocate(n * sizeof(T))), ArrayDelete<T>{n});
}

// A standard allocator on zero pages that leaves value-initialised elements as the pages give
// them: `std::vector<float, Allocator<float>>(n)` writes nothing. For containers sized once:
// growing one again after it shrank would keep the old values where zeros belong.
template <class T> struct Allocator
{
    using value_type = T;
    Allocator() = default;
    template <class U> Allocator(const Allocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(ZeroPages::allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { release(p, n * sizeof(T)); }
    // Value initialisation of a trivial type is the zero the pages already hold.
    template <class U> void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        if constexpr (!std::is_trivially_default_constructible_v<U>) ::new (static_cast<void*>(p)) U();
    }
    template <class U, class... A> void construct(U* p, A&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
    template <class U> bool operator==(const Allocator<U>&) const noexcept { return true; }
};

} // namespace Qx::ZeroPages
