#pragma once
// Alerts on the X display: a small modal window of its own with the message, the informative
// text, the text field when there is one and the buttons, the first of them the default. The
// host window installs it as the alert responder while it is open, so that a person at the
// desktop is asked. Main thread.
#include "platform/cocoa/Alert.h"
#include "platform/cocoa/FileSelector.h"

#include <optional>
#include <string>
#include <vector>

namespace Platform::Cocoa {

// Shows the alert on the display (null or empty: DISPLAY) and waits for an answer: a click on a
// button, Return for the default button, Escape or the close box for "Cancel" (the last button
// when there is none). Nothing, with the reason, when the window could not open.
std::optional<AlertAnswer> runAlertWindow(const Alert& alert, const char* display, std::string& error);

// A file panel asked as such an alert: the path typed into its field, which starts at the
// initial folder and the default name. A relative path is taken from the initial folder, "~/"
// from the home folder; a saved file without an extension gets the default type's. Empty when
// cancelled or when the window could not open (with the reason).
std::vector<std::string> runFilePanelWindow(const FilePanel& panel, const char* display, std::string& error);

// The path a file panel's typed answer names (see runFilePanelWindow).
std::string filePanelPath(const FilePanel& panel, const std::string& typed);

// Why the typed answer names nothing the panel can take (no UTF-8, empty, a folder where a file
// is asked for, a file to open that is not there, no folder where one is asked for), said under
// the field while the window stays open; empty when it can be taken.
std::string filePanelComplaint(const FilePanel& panel, const std::string& typed);

} // namespace Platform::Cocoa
