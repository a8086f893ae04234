#pragma once
// The kit's conversions between window-system key events and its key codes.
#include "platform/cocoa/View.h"
#include "platform/vstgui/VstKeyCode.h"

#include <cstdint>

namespace VSTGUI {

// Character (lower case for letters; 0 for keys that have a virtual key instead, the keypad's
// excepted), virtual key and modifiers of a key event, with the characters the event's key typed
// under its modifiers and without any. Reads the event only: the layout was applied before.
VstKeyCode CreateVstKeyCodeFromNSEvent(const Platform::Cocoa::Event& event);

} // namespace VSTGUI
