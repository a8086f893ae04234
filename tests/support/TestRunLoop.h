#pragma once
// The main run loop on the test clock for one test: emptied and standing at 0 on entry,
// emptied and back on the monotonic clock on exit.
#include "platform/cocoa/RunLoop.h"

namespace QxTest {

class TestRunLoop
{
public:
    TestRunLoop()
    {
        loop.reset();
        loop.useTestClock(true);
    }
    ~TestRunLoop()
    {
        loop.reset();
        loop.useTestClock(false);
    }
    TestRunLoop(const TestRunLoop&) = delete;
    TestRunLoop& operator=(const TestRunLoop&) = delete;

    Platform::Cocoa::RunLoop& loop = Platform::Cocoa::RunLoop::main();
};

} // namespace QxTest
