#pragma once
// The kit's conversions between window-system key events and its key codes.
#include "platform/cocoa/View.h"
#include "platform/vstgui/VstKeyCode.h"

#include <cstdint>

namespace VSTGUI {

// Character (lower case for letters; 0 for keys that have a virtual key instead), virtual key
// and modifiers of a key event.
VstKeyCode CreateVstKeyCodeFromNSEvent(const Platform::Cocoa::Event& event);

// The hardware key that types the character on the current input source (without modifiers,
// else with Shift); 0 when no key does.
uint16_t keyCodeForChar(char c);

} // namespace VSTGUI
