/*
 * Drives a repeating callback on the main run loop. The stored timer id is the running state:
 * start sets it, stop clears it, and the destructor must stop because the callback captures this.
 */
#include "platform/vstgui/CVSTGUITimer.h"

namespace VSTGUI {

const char* const CVSTGUITimer::kMsgTimer = "timer fired";

CVSTGUITimer::CVSTGUITimer(CBaseObject* target, uint32_t fireTime, bool doStart)
    : target(target), fireTime(fireTime)
{
    if (doStart) start();
}

CVSTGUITimer::~CVSTGUITimer()
{
    stop();
}

bool CVSTGUITimer::start()
{
    if (isRunning()) return false;
    runLoopTimer = Platform::Cocoa::RunLoop::main().addTimer(fireTime, true, [this] {
        if (target) target->notify(this, kMsgTimer);
    });
    return true;
}

bool CVSTGUITimer::stop()
{
    if (!runLoopTimer) return false;
    bool removed = Platform::Cocoa::RunLoop::main().removeTimer(runLoopTimer);
    runLoopTimer = 0;
    return removed;
}

bool CVSTGUITimer::isRunning() const
{
    return runLoopTimer != 0 && Platform::Cocoa::RunLoop::main().isScheduled(runLoopTimer);
}

bool CVSTGUITimer::setFireTime(uint32_t ms)
{
    // An unchanged interval returns early, so a running timer keeps its current rhythm instead of
    // starting over.
    if (ms == fireTime) return true;
    fireTime = ms;
    if (runLoopTimer) {
        stop();
        start();
    }
    return true;
}

} // namespace VSTGUI
