#include "platform/accelerate/Accelerate.h"

#include <gtest/gtest.h>

TEST(VectorShims, HonourStridesAndCounts)
{
    const float a[] = {1, 2, 3, 4, 5, 6};
    const float b[] = {10, 20, 30, 40, 50, 60};
    float out[6] = {-1, -1, -1, -1, -1, -1};
    ippsAdd_32f(a, 2, b, 1, out, 3, 2);
    EXPECT_EQ(out[0], 11.0f);
    EXPECT_EQ(out[3], 23.0f);
    for (int i : {1, 2, 4, 5})
        EXPECT_EQ(out[i], -1.0f);
    ippsAdd_32f(a, 1, b, 1, out, 1, 0);
    EXPECT_EQ(out[1], -1.0f);

    const double in[] = {0.5, 9, 1.25, 9, 2.75};
    float f[4] = {-1, -1, -1, -1};
    vDSP_vdpsp(in, 2, f, 1, 3);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], 1.25f);
    EXPECT_EQ(f[2], 2.75f);
    EXPECT_EQ(f[3], -1.0f);
    vDSP_vdpsp(in, 1, f, 1, 0);
    EXPECT_EQ(f[0], 0.5f);
}
