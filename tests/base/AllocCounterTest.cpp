// The tests' allocation counter sees every way into the heap, not only operator new.
#include "tests/support/AllocCounter.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// Kept out of the optimiser's reach, so that a pair of calls is not folded away.
void* volatile gSink = nullptr;

TEST(AllocCounter, EveryAllocationFunctionIsCounted)
{
    struct Case
    {
        const char* name;
        void (*run)();
    } cases[] = {
        {"malloc", [] { gSink = std::malloc(24); }},
        {"calloc", [] { gSink = std::calloc(3, 8); }},
        {"realloc", [] { gSink = std::realloc(nullptr, 24); }},
        {"aligned_alloc", [] { gSink = std::aligned_alloc(64, 64); }},
        {"posix_memalign",
         [] {
             void* p = nullptr;
             ASSERT_EQ(posix_memalign(&p, 64, 64), 0);
             gSink = p;
         }},
        {"operator new", [] { gSink = new int(3); }},
        {"operator new[]", [] { gSink = new char[7]; }},
    };
    for (const Case& c : cases) {
        const std::size_t before = QxTest::allocationsOnThisThread();
        const std::size_t freesBefore = QxTest::freesOnThisThread();
        c.run();
        EXPECT_GE(QxTest::allocationsOnThisThread() - before, 1u) << c.name;
        std::free(gSink);
        EXPECT_EQ(QxTest::freesOnThisThread() - freesBefore, 1u) << c.name;
    }
}

TEST(AllocCounter, AnExceptionInsideANoAllocationScopeFails)
{
    const std::size_t throwsBefore = QxTest::throwsOnThisThread();
    EXPECT_NONFATAL_FAILURE(
        {
            QxTest::NoAllocScope scope("throwing");
            try {
                throw std::runtime_error("x");
            } catch (const std::exception&) {
            }
        },
        "heap allocation");
    // Each throw is counted once, and the exception still reaches its handler.
    EXPECT_EQ(QxTest::throwsOnThisThread() - throwsBefore, 1u);
    EXPECT_THROW(throw std::logic_error("y"), std::logic_error);
    EXPECT_EQ(QxTest::throwsOnThisThread() - throwsBefore, 2u);
    EXPECT_NONFATAL_FAILURE(
        {
            void* p = std::malloc(8);
            gSink = p;
            QxTest::NoAllocScope scope("freeing");
            std::free(p);
        },
        "1 free");
}

} // namespace
