#pragma once
// Key translation of the host view and the frames: the kit's key code into the editor's key
// code, with the typed character the keyboard layout gave when the event was read. Main thread.
#include "base/PelornKeyCode.h"
#include "platform/vstgui/VstKeyCode.h"

#include <cstdint>

namespace Qx {

class IEditor;

// The character the layout typed for the code's key under its modifiers, as the kit read it from
// the event; the code's character becomes the key's unmodified character. A character no key
// typed comes back as its low byte, and the code's character becomes 0. Prints the trace
// "ToAscii <c> <modifiers> (<state>)".
uint8_t ToAscii(VstKeyCode& code);

// The key-down code: typed character through ToAscii (the character's low byte when that gives
// 0; 0 for a key without character), release 0. A character beyond Latin-1 that no key of the
// layout types stays the key's character (typed 0), so a text box can insert it.
PelornKeyCode keyDownCode(VstKeyCode& code);
// The key-up code: a letter is shifted when Shift and Caps Lock differ, any other character when
// Shift is held (through the UK keyboard map); release 1.
PelornKeyCode keyUpCode(const VstKeyCode& code);

// The one door of keys into an editor, from its host view and its frames alike: the state of
// the editor's frames is made current, then the key is translated and handed over. False
// without an editor or when the editor does not take the key.
bool keyDownToEditor(IEditor* editor, VstKeyCode& code);
bool keyUpToEditor(IEditor* editor, const VstKeyCode& code);

} // namespace Qx
