/*
 * Answers modal alerts synchronously through an installed callback and keeps a copy of each in a
 * list shared by the whole process. The responder has to be installed before runModal, which
 * otherwise presses button 0.
 */
#include "platform/cocoa/Alert.h"

namespace Platform::Cocoa {
namespace {
AlertResponder gResponder;
std::vector<Alert> gShown;
} // namespace

void Alert::setTextField(double width, double height, const std::string& text)
{
    hasTextField = true;
    textField = {width, height, text};
}

int Alert::runModal()
{
    int pressed = 0;
    if (gResponder) {
        const AlertAnswer answer = gResponder(*this);
        pressed = answer.button;
        if (hasTextField) textField.text = answer.text;
        // With two buttons, answers 0 and 1 stand, while -1 or 2 picks "Cancel", or 0 without one.
        // An alert with no buttons ends at 0.
        if (pressed < 0 || pressed >= int(buttons.size())) {
            pressed = 0;
            for (size_t i = 0; i < buttons.size(); ++i)
                if (buttons[i] == "Cancel") pressed = int(i);
        }
    }
    // Recorded after the answer, so the copy includes the typed text.
    gShown.push_back(*this);
    return kAlertFirstButtonReturn + pressed;
}

void setAlertResponder(AlertResponder responder)
{
    gResponder = std::move(responder);
}

const std::vector<Alert>& shownAlerts()
{
    return gShown;
}

void clearShownAlerts()
{
    gShown.clear();
}

} // namespace Platform::Cocoa
