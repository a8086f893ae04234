/*
 * Turns the kit timer's fired message into a call of timer(), which a subclass supplies.
 */
#include "ui/Timer.h"

#include <cstring>

namespace Qx {

Timer::Timer() : kit(this) {}

Timer::~Timer()
{
    kit.stop();
}

VSTGUI::CMessageResult Timer::notify(VSTGUI::CBaseObject*, const char* message)
{
    const char* fired = VSTGUI::CVSTGUITimer::kMsgTimer;
    if (message != fired && (!message || std::strcmp(message, fired) != 0)) return VSTGUI::kMessageUnknown;
    // Stopping comes before timer(): done afterwards, it would touch a destroyed object or cancel
    // a restart made inside timer().
    if (oneShot) kit.stop();
    timer(); // may destroy this timer: nothing of it is touched afterwards
    return VSTGUI::kMessageNotified;
}

void Timer::start(uint32_t milliseconds, bool once)
{
    oneShot = once ? 1 : 0;
    kit.setFireTime(milliseconds);
    kit.start();
}

void Timer::stop()
{
    kit.stop();
}

} // namespace Qx
