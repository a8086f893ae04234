#pragma once
// Scripted answers to alerts: a queue of button titles, each answering the next alert.
#include "platform/cocoa/Alert.h"

#include <deque>
#include <string>

namespace QxTest {

// The next queued title's button (the default button when no button has that title); the
// default button once the queue is empty.
inline Platform::Cocoa::AlertAnswer answerByTitle(std::deque<std::string>& titles,
                                                  const Platform::Cocoa::Alert& a)
{
    Platform::Cocoa::AlertAnswer out;
    if (titles.empty()) return out;
    const std::string title = titles.front();
    titles.pop_front();
    for (size_t i = 0; i < a.buttons.size(); ++i)
        if (a.buttons[i] == title) out.button = int(i);
    return out;
}

} // namespace QxTest
