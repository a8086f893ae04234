#pragma once
// Fixed-capacity object pool: one block of N objects, a stack of free slots and a spare
// object that every allocation starts as a copy of.
// render thread: no allocation, no waiting (allocate never waits; release spins only for the
// length of another thread's allocate or release).
#include "base/ZeroPages.h"
#include "engine/Memory.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>

namespace Qx {

template <class T, int N> class Pool
{
public:
    static constexpr int kCapacity = N;

    Pool()
    {
        block = static_cast<T*>(Memory::allocateBlock(sizeof(T) * N));
        // The marks start at zero on fresh zero pages: those of slots never taken cost nothing.
        try {
            inUse = block ? static_cast<uint8_t*>(ZeroPages::allocate(N)) : nullptr;
        } catch (const std::bad_alloc&) {
            inUse = nullptr;
        }
        if (!block || !inUse) {
            // A pool without memory refuses every allocation.
            Memory::freeBlock(block);
            ZeroPages::release(inUse, N);
            block = nullptr;
            inUse = nullptr;
            return;
        }
    }

    ~Pool()
    {
        if (!block) return;
        // Objects still handed out are destroyed once each before the block goes; every object
        // ever handed out lies below the deepest the stack has been.
        for (int i = 0; i < reached; ++i) {
            if (inUse[i]) {
                inUse[i] = 0;
                block[i].~T();
            }
        }
        Memory::freeBlock(block);
        ZeroPages::release(inUse, N);
    }

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A copy of the spare; null when the pool is full, busy or has no memory.
    T* allocate() { return take(nullptr); }
    // A copy of the spare with src assigned to it; null as above.
    T* allocate(const T& src) { return take(&src); }

    // Destroys p and returns its slot. Null and objects outside the block are ignored;
    // a second release of the same object is a programming error.
    void release(T* p)
    {
        if (!p) return;
        const int index = indexOf(p);
        if (index < 0) return;
        lock();
        if (!inUse[index]) {
            busy.store(false, std::memory_order_release);
            assert(!"pool object released twice");
            return;
        }
        inUse[index] = 0;
        busy.store(false, std::memory_order_release);
        // Destroyed outside the guarded section: a voice hands its frames back to another pool.
        p->~T();
        lock();
        slots[--used] = p;
        busy.store(false, std::memory_order_release);
    }

    bool contains(const T* p) const { return indexOf(p) >= 0; }
    bool isValid() const { return block != nullptr; }
    bool isBusy() const { return busy.load(std::memory_order_acquire); }
    int getUsed() const { return used; }
    const T& getSpare() const { return spare; }

private:
    T* take(const T* src)
    {
        if (!block || busy.exchange(true, std::memory_order_acquire)) return nullptr;
        if (used >= N) {
            busy.store(false, std::memory_order_release);
            return nullptr;
        }
        // Past the deepest the stack has been, slot i is still object i: the free stack is
        // written as it is first reached, so a pool of 262144 voices costs no memory up front.
        // The slot is written as it is taken, so slots[0] .. slots[used - 1] stay the objects
        // handed out (the debug display reads them).
        T* p = used < reached ? slots[used] : (slots[used] = block + used);
        if (++used > reached) reached = used;
        inUse[p - block] = 1;
        busy.store(false, std::memory_order_release);
        // The object is built outside the guarded section: copying a voice may itself
        // take frames from another pool.
        new (p) T(spare);
        if (src) *p = *src;
        return p;
    }

    void lock()
    {
        while (busy.exchange(true, std::memory_order_acquire)) {
            while (busy.load(std::memory_order_relaxed)) {
            }
        }
    }

    int indexOf(const T* p) const
    {
        if (!block || !p) return -1;
        const auto base = reinterpret_cast<uintptr_t>(block);
        const auto at = reinterpret_cast<uintptr_t>(p);
        if (at < base || at >= base + sizeof(T) * N || (at - base) % sizeof(T) != 0) return -1;
        return static_cast<int>((at - base) / sizeof(T));
    }

    uint8_t* inUse = nullptr;

public:
    // Read-only for callers: slots[used] .. slots[reached - 1] and the objects from
    // block[reached] on are the free ones.
    T* block = nullptr;
    int used = 0;
    int reached = 0;
    T* slots[N];
    T spare;
    std::atomic<bool> busy{false};
};

} // namespace Qx
