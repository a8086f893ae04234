#pragma once
// A run-loop timer that calls timer() on the main thread: every interval, or once for a
// one-shot timer. Subclasses implement timer() and start and stop it.
#include "platform/vstgui/CVSTGUITimer.h"

#include <cstdint>

namespace Qx {

class Timer : public VSTGUI::CBaseObject
{
public:
    Timer();
    ~Timer() override;

    // On the kit's timer-fired message: a one-shot timer first leaves the run loop, then
    // timer() runs; 1. Any other message: 0.
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, const char* message) override;
    virtual void timer() = 0;

    // Fires every milliseconds (once for a one-shot timer). Changing the interval of a
    // running timer stops and restarts it, so it next fires one new interval later.
    void start(uint32_t milliseconds, bool once = false);
    void stop();
    bool isRunning() const { return kit.isRunning(); }
    uint32_t interval() const { return kit.getFireTime(); }

protected:
    uint8_t oneShot = 0;
    VSTGUI::CVSTGUITimer kit;
};

} // namespace Qx
