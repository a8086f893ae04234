#pragma once
// The kit's timer: while running it posts kMsgTimer to its target through the main run loop
// every interval (milliseconds). Main thread only.
#include "platform/cocoa/RunLoop.h"
#include "platform/vstgui/CBaseObject.h"

#include <cstdint>

namespace VSTGUI {

class CVSTGUITimer : public CBaseObject
{
public:
    // The message a firing timer sends to its target.
    static const char* const kMsgTimer;

    explicit CVSTGUITimer(CBaseObject* target, uint32_t fireTime = 100, bool doStart = false);
    ~CVSTGUITimer() override;

    // Schedules the run-loop timer; false when already running.
    bool start();
    // Removes the run-loop timer; false when it was not running.
    bool stop();
    bool isRunning() const;

    // A running timer is stopped and started again, so it next fires one new interval later.
    bool setFireTime(uint32_t ms);
    uint32_t getFireTime() const { return fireTime; }

private:
    CBaseObject* target;
    uint32_t fireTime;
    Platform::Cocoa::RunLoop::TimerId runLoopTimer = 0;
};

} // namespace VSTGUI
