#pragma once
// Key translation of the host view: the typed character of a key through the current keyboard
// layout. No layout is consulted here, so it answers 0 and callers take the character's low byte.
#include "platform/vstgui/VstKeyCode.h"

#include <cstdint>

namespace Qx {

uint8_t ToAscii(VstKeyCode& code);

} // namespace Qx
