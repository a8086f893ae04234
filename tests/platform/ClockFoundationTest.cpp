#include "platform/clock/Clock.h"
#include "platform/foundation/Foundation.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

TEST(Clock, IsMonotonicAndInjectable)
{
    uint64_t a = Platform::Clock::nanoseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    uint64_t b = Platform::Clock::nanoseconds();
    EXPECT_GE(b - a, 2000000u);

    mach_timebase_info_data_t tb{};
    ASSERT_EQ(mach_timebase_info(&tb), 0);
    EXPECT_EQ(tb.numer, tb.denom);

    Platform::Clock::setSource([]() -> uint64_t { return 42; });
    EXPECT_EQ(mach_absolute_time(), 42u);
    Platform::Clock::setSource(nullptr);
    EXPECT_GE(Platform::Clock::nanoseconds(), b);
}

TEST(Foundation, FoldersFollowTheTestRoot)
{
    QxTest::TempDir dir;
    EXPECT_EQ(Platform::Foundation::userDataRoot(), dir.path() + "/data");

    std::string group = Platform::Foundation::applicationGroupContainer("group.test");
    ASSERT_EQ(group, dir.path() + "/data/group.test");
    struct stat st;
    ASSERT_EQ(stat(group.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AllocCounter, CountsOnlyInsideTheScope)
{
    std::size_t seen;
    {
        QxTest::NoAllocScope scope;
        int x = 0;
        for (int i = 0; i < 10; ++i)
            x += i;
        EXPECT_EQ(x, 45);
        seen = scope.allocations();
    }
    EXPECT_EQ(seen, 0u);

    std::size_t before = QxTest::allocationsOnThisThread();
    auto* p = new int(3);
    delete p;
    EXPECT_EQ(QxTest::allocationsOnThisThread() - before, 1u);
}
