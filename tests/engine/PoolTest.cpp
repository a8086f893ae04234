/*
 * Checks a fixed-size object pool through its allocate and release calls. An allocation hands out
 * a copy, of the pool's spare or of an object passed in, and a release destroys that copy and
 * makes its place the next one given out. The used count ties the cases together: it must return
 * to 0 once the objects are back, and refused calls must leave it alone. One case borrows the
 * shared engine's note pool to count heap use; the others build a pool of their own.
 */
#include "engine/Global.h"
#include "engine/Pool.h"
#include "tests/engine/SharedGlobal.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Item
{
    int value = 7;
    std::atomic<int> holders{0};
    Item() = default;
    // std::atomic cannot be copied, so both copy operations are written by hand. They carry value
    // alone: a new copy starts with holders at 0.
    Item(const Item& o) : value(o.value) {}
    Item& operator=(const Item& o)
    {
        value = o.value;
        return *this;
    }
};

using SmallPool = Qx::Pool<Item, 8>;

TEST(Pool, GivesOutItsCapacityThenNull)
{
    auto pool = std::make_unique<SmallPool>();
    EXPECT_EQ(pool->getUsed(), 0);
    Item src;
    src.value = 42;
    std::vector<Item*> taken;
    for (int i = 0; i < 8; ++i) {
        Item* p = pool->allocate(src);
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(p->value, 42);
        taken.push_back(p);
    }
    EXPECT_EQ(pool->allocate(), nullptr);
    EXPECT_EQ(pool->allocate(src), nullptr);
    EXPECT_EQ(pool->used, 8);
    for (Item* p : taken)
        pool->release(p);
    EXPECT_EQ(pool->getUsed(), 0);
}

TEST(Pool, AReleasedObjectIsTheNextOneGivenOut)
{
    auto pool = std::make_unique<SmallPool>();
    Item* a = pool->allocate();
    Item* b = pool->allocate();
    pool->release(a);
    EXPECT_EQ(pool->getUsed(), 1);
    Item* c = pool->allocate();
    EXPECT_EQ(c, a);
    EXPECT_EQ(c->value, 7); // a fresh copy of the spare
    pool->release(b);
    pool->release(c);
}

TEST(Pool, ObjectsOutsideTheBlockAndNullAreIgnored)
{
    auto pool = std::make_unique<SmallPool>();
    Item* p = pool->allocate();
    Item outside;
    pool->release(&outside);
    pool->release(nullptr);
    // A pointer into the block that is not an object's start is not one of ours either.
    pool->release(reinterpret_cast<Item*>(reinterpret_cast<char*>(p) + 1));
    EXPECT_EQ(pool->getUsed(), 1);
    // None of the three ignored releases made a place available, so the next object is p's
    // neighbour and not p again.
    EXPECT_EQ(pool->allocate(), p + 1);
}

TEST(PoolDeathTest, ReleasingTwiceIsCaughtInDebugBuilds)
{
    auto pool = std::make_unique<SmallPool>();
    Item* p = pool->allocate();
    pool->release(p);
    // In a debug build the statement runs in a child process, so this pool never sees the second
    // release; with NDEBUG it runs right here.
    EXPECT_DEBUG_DEATH(pool->release(p), "released twice");
    // Without the assertion the second release changes nothing.
    EXPECT_EQ(pool->getUsed(), 0);
}

TEST(Pool, HandedOutObjectsAreDestroyedWithThePool)
{
    static int destroyed = 0;
    struct Counted
    {
        ~Counted() { ++destroyed; }
    };
    destroyed = 0;
    {
        Qx::Pool<Counted, 4> pool;
        pool.allocate();
        Counted* b = pool.allocate();
        pool.allocate();
        // A release destroys at once, which makes 1; the closing brace adds 3 and gives 4.
        pool.release(b);
        EXPECT_EQ(destroyed, 1);
    }
    // The spare and the two objects still out, once each.
    EXPECT_EQ(destroyed, 4);
}

TEST(Pool, WithoutMemoryEveryAllocationIsRefused)
{
    Qx::Memory::failBlockAllocations(true);
    auto pool = std::make_unique<SmallPool>();
    Qx::Memory::failBlockAllocations(false);
    EXPECT_FALSE(pool->isValid());
    EXPECT_EQ(pool->allocate(), nullptr);
    Item outside;
    pool->release(&outside);
    EXPECT_EQ(pool->getUsed(), 0);
}

TEST(Pool, AllocationAndReleaseNeverTouchTheHeap)
{
    Qx::Global& g = QxTest::sharedGlobal();
    QxTest::NoAllocScope scope("voice pool");
    for (int i = 0; i < 1000000; ++i) {
        Qx::Note* n = g.notePool.allocate();
        ASSERT_NE(n, nullptr);
        g.notePool.release(n);
    }
    EXPECT_EQ(g.notePool.getUsed(), 0);
}

// The render thread takes objects while the main thread gives others back: no object is
// ever held twice, none is lost.
TEST(Pool, TwoThreadsShareAPoolSafely)
{
    auto pool = std::make_unique<Qx::Pool<Item, 64>>();
    std::atomic<int> doubleHeld{0};
    auto worker = [&] {
        std::vector<Item*> mine;
        for (int i = 0; i < 20000; ++i) {
            if (Item* p = pool->allocate()) {
                // fetch_add returns the count before the addition, so anything but 0 means that
                // the object is already held.
                if (p->holders.fetch_add(1) != 0) ++doubleHeld;
                mine.push_back(p);
            }
            // Even turns keep their object until nine are held, odd turns give one back. Two
            // threads thus hold at most 18 of the 64 objects.
            if (mine.size() > 8 || (i & 1)) {
                if (!mine.empty()) {
                    Item* p = mine.back();
                    mine.pop_back();
                    // Must come before the release, after which the other thread may own the
                    // object.
                    p->holders.fetch_sub(1);
                    pool->release(p);
                }
            }
        }
        for (Item* p : mine) {
            p->holders.fetch_sub(1);
            pool->release(p);
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(doubleHeld.load(), 0);
    EXPECT_EQ(pool->getUsed(), 0);
}

} // namespace
