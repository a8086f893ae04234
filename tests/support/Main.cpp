#include <gtest/gtest.h>

// A run in which every selected test skipped (a missing outside program, no device) answers 77,
// so that ctest lists it as skipped instead of passed.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (status == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0)
        return 77;
    return status;
}
