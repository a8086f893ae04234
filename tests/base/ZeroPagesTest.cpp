#include "base/ZeroPages.h"
#include "tests/support/Resident.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <unistd.h>
#include <vector>

namespace {

const size_t kPage = size_t(::sysconf(_SC_PAGESIZE));
constexpr size_t kMB = 1 << 20;
// Other threads of the test program may take memory meanwhile: a margin well under the 64 MB
// that writing the blocks would cost.

TEST(ZeroPages, ReadingAndClearingLeaveUntouchedPagesOffTheResidentSet)
{
    constexpr size_t kBytes = 64 * kMB;
    const size_t before = QxTest::residentBytes();
    auto* block = static_cast<unsigned char*>(Qx::ZeroPages::allocate(kBytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kPage, 0u);
    EXPECT_TRUE(Qx::ZeroPages::isZero(block, kBytes));
    Qx::ZeroPages::clear(block, kBytes);
    EXPECT_LT(QxTest::residentBytes(), before + 16 * kMB);

    // Written bytes, one pair on each side of a page boundary, then cleared from an odd start.
    block[5 * kPage + 7] = 1;
    block[9 * kPage - 1] = 2;
    block[9 * kPage] = 3;
    EXPECT_FALSE(Qx::ZeroPages::isZero(block + 3, kBytes - 3));
    Qx::ZeroPages::clear(block + 3, kBytes - 3);
    EXPECT_TRUE(Qx::ZeroPages::isZero(block, kBytes));

    // A clear short of the end writes nothing past it.
    block[20 * kPage + 10] = 4;
    block[20 * kPage + 11] = 5;
    Qx::ZeroPages::clear(block + 20 * kPage + 10, 1);
    EXPECT_EQ(block[20 * kPage + 10], 0);
    EXPECT_EQ(block[20 * kPage + 11], 5);
    EXPECT_LT(QxTest::residentBytes(), before + 16 * kMB);
    Qx::ZeroPages::release(block, kBytes);
}

TEST(ZeroPages, AVectorOnZeroPagesStartsZeroAndUnwritten)
{
    const size_t before = QxTest::residentBytes();
    std::vector<float, Qx::ZeroPages::Allocator<float>> lines(16 * kMB);
    EXPECT_TRUE(Qx::ZeroPages::isZero(lines.data(), lines.size() * sizeof(float)));
    EXPECT_LT(QxTest::residentBytes(), before + 16 * kMB);
    lines[12345] = 1.5f;
    auto copy = lines;
    EXPECT_EQ(copy[12345], 1.5f);
    EXPECT_EQ(copy[12346], 0.0f);
}

} // namespace
