#pragma once
// Modal alerts without a modal loop: runModal hands the alert to the responder a test (or a
// real backend) installed and records it. Without a responder the default (first) button is
// pressed; an answer outside the buttons counts as Escape: the button titled "Cancel" when
// there is one, else the default button.
#include <functional>
#include <string>
#include <vector>

namespace Platform::Cocoa {

enum AlertStyle
{
    kAlertStyleWarning = 0,
    kAlertStyleInformational = 1,
    kAlertStyleCritical = 2,
};

// The return code of the first button; the n-th button (0-based) answers this + n.
constexpr int kAlertFirstButtonReturn = 1000;

class Alert
{
public:
    struct TextField
    {
        double width = 0;
        double height = 0;
        std::string text; // what the user typed, after the edit is committed
    };

    std::string messageText;
    std::string informativeText;
    int style = kAlertStyleWarning;
    // The icon's resource name and type ("Quorvalen", "icns"); empty for the default icon.
    std::string iconName;
    std::string iconType;
    std::vector<std::string> buttons;
    // The accessory view: an editable text field, when the alert has one.
    bool hasTextField = false;
    TextField textField;

    // Buttons are added in order; the first added is the default button.
    void addButton(const std::string& title) { buttons.push_back(title); }
    void setTextField(double width, double height, const std::string& text = "");

    // Asks the responder; returns kAlertFirstButtonReturn + the pressed button's position, or
    // kAlertFirstButtonReturn for an alert without buttons (the platform's own OK).
    int runModal();
};

struct AlertAnswer
{
    int button = 0;   // 0-based position among the buttons
    std::string text; // what to type into the text field, when there is one
};
using AlertResponder = std::function<AlertAnswer(const Alert&)>;

// Installs the responder (null: press the default button).
void setAlertResponder(AlertResponder responder);
// Every alert run so far, oldest first, as it stood when it was answered.
const std::vector<Alert>& shownAlerts();
void clearShownAlerts();

} // namespace Platform::Cocoa
