/*
 * Checks the clocks, the user folders and the per-thread allocation counter through the hooks that
 * make them predictable. The clock, the wall clock and the OS release are process-wide settings,
 * so a test that replaces one puts it back before it ends. TempDir moves the user folders below
 * its own path, which is why the folder tests create it before they ask for any folder.
 */
#include "platform/clock/Clock.h"
#include "platform/foundation/Foundation.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <thread>

TEST(Clock, IsMonotonicAndInjectable)
{
    uint64_t a = Platform::Clock::nanoseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    uint64_t b = Platform::Clock::nanoseconds();
    // The sleep lasts at least 2 ms, which is 2000000 ns. There is no upper bound, because the
    // scheduler may wake the thread late.
    EXPECT_GE(b - a, 2000000u);

    mach_timebase_info_data_t tb{};
    ASSERT_EQ(mach_timebase_info(&tb), 0);
    // Equal terms mean that one tick is one nanosecond, so tick values need no scaling.
    EXPECT_EQ(tb.numer, tb.denom);

    Platform::Clock::setSource([]() -> uint64_t { return 42; });
    EXPECT_EQ(mach_absolute_time(), 42u);
    Platform::Clock::setSource(nullptr);
    // Had the fixed source stayed in place, this would read 42, far below b.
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
    // The mask drops the file type bits; what remains must give access to the owner alone.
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
        // The count is read while the scope is alive and checked after the scope has closed.
        seen = scope.allocations();
    }
    EXPECT_EQ(seen, 0u);

    std::size_t before = QxTest::allocationsOnThisThread();
    // A direct call of the allocation function: a new-expression may be removed by the optimiser.
    void* p = ::operator new(sizeof(int));
    ::operator delete(p);
    EXPECT_EQ(QxTest::allocationsOnThisThread() - before, 1u);
}

TEST(Foundation, UserFoldersFollowTheOneTestRoot)
{
    QxTest::TempDir dir;
    EXPECT_EQ(Platform::Foundation::homeFolder(), dir.path());
    EXPECT_EQ(Platform::Foundation::temporaryRoot(), dir.path() + "/tmp");
    EXPECT_EQ(Platform::Foundation::documentsFolder(), dir.path() + "/Documents");
    EXPECT_EQ(Platform::Foundation::logFolder(), dir.path() + "/state/Logs");
    struct stat st;
    EXPECT_EQ(stat((dir.path() + "/state/Logs").c_str(), &st), 0);
}

TEST(Foundation, WithoutATestRootTheXDGFoldersCount)
{
    QxTest::TempDir dir;
    // TempDir has already set a root, which would win over the XDG variables, so it is taken away
    // first. The directory itself still serves as a place for the paths.
    Platform::Foundation::setUserRoot("");
    const char* names[] = {"XDG_DOCUMENTS_DIR", "XDG_STATE_HOME"};
    std::string saved[2];
    // Tells an unset variable from one that is set but empty, so that the restore loop can unset
    // the former.
    bool had[2];
    for (int i = 0; i < 2; ++i) {
        const char* v = getenv(names[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    setenv("XDG_DOCUMENTS_DIR", (dir.path() + "/docs").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir.path() + "/st").c_str(), 1);
    EXPECT_EQ(Platform::Foundation::documentsFolder(), dir.path() + "/docs");
    EXPECT_EQ(Platform::Foundation::logFolder(), dir.path() + "/st/Logs");
    for (int i = 0; i < 2; ++i)
        had[i] ? setenv(names[i], saved[i].c_str(), 1) : unsetenv(names[i]);
}

TEST(Foundation, WallClockAndReleaseAreInjectable)
{
    int64_t real = Platform::Foundation::wallClockMicroseconds();
    EXPECT_GT(real, int64_t(1700000000) * 1000000); // after 2023
    // One day is 86400 s, or 86400000000 microseconds; the extra 1 shows that single microseconds
    // survive.
    Platform::Foundation::setWallClockSource([]() -> int64_t { return 86400000001; });
    EXPECT_EQ(Platform::Foundation::wallClockMicroseconds(), 86400000001);
    Platform::Foundation::setWallClockSource(nullptr);
    EXPECT_GE(Platform::Foundation::wallClockMicroseconds(), real);

    EXPECT_FALSE(Platform::Foundation::osRelease().empty());
    Platform::Foundation::setOSRelease("6.1.0-13");
    EXPECT_EQ(Platform::Foundation::osRelease(), "6.1.0-13");
    Platform::Foundation::setOSRelease("");
}
