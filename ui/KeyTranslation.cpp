#include "ui/KeyTranslation.h"

#include "base/KeyboardMap.h"
#include "platform/cocoa/Input.h"
#include "ui/Control.h"
#include "ui/IEditor.h"

#include <cstdio>

namespace Qx {

uint8_t ToAscii(VstKeyCode& code)
{
    // The layout was applied when the event was read; this reads what it gave. The whole code
    // point is looked up: one beyond a byte has no key.
    const bool byte = code.character > 0 && code.character <= 0xFF;
    const char c = byte ? char(code.character) : 0;
    if (!byte || code.unmodified == 0) {
        code.character = 0;
        return uint8_t(c);
    }
    uint32_t state = 0;
    if (code.modifier & MODIFIER_SHIFT) state |= 0x200;
    if (code.modifier & MODIFIER_ALTERNATE) state |= 0x800;
    if (code.modifier & MODIFIER_COMMAND) state |= 0x100;
    if (code.modifier & MODIFIER_CONTROL) state |= 0x1000;
    std::printf("ToAscii %c %d (%d)\n", c, int(code.modifier), int(state));
    std::fflush(stdout);
    if (code.typed == 0) return 0;
    code.character = code.unmodified;
    return uint8_t(code.typed & 0xFF);
}

namespace {
PelornKeyCode keyCodeOf(const VstKeyCode& k, uint8_t typed, uint8_t release)
{
    PelornKeyCode key;
    key.character = uint32_t(k.character);
    key.virt = k.virt;
    key.modifier = k.modifier;
    key.typed = typed;
    key.release = release;
    return key;
}
} // namespace

PelornKeyCode keyDownCode(VstKeyCode& code)
{
    uint8_t typed = 0;
    const int32_t character = code.character;
    if (character != 0) {
        const uint8_t low = character > 0 && character <= 0xFF ? uint8_t(character) : 0;
        typed = ToAscii(code);
        if (typed == 0) typed = low;
    }
    PelornKeyCode key = keyCodeOf(code, typed, 0);
    // The typed character is a byte: one beyond Latin-1 (Greek, Japanese) would be lost, so the
    // key keeps it as its character for the text boxes.
    if (character > 0xFF && key.character == 0) key.character = uint32_t(character);
    return key;
}

PelornKeyCode keyUpCode(const VstKeyCode& code)
{
    uint8_t typed = 0;
    if (code.character != 0) {
        const char c = char(code.character);
        const bool shift = code.modifier & MODIFIER_SHIFT;
        const bool caps = Platform::Cocoa::inputState().modifiers & Platform::Cocoa::kModifierCapsLock;
        // A letter follows Shift and Caps Lock together; any other key Shift alone.
        const bool letter = c >= 'a' && c <= 'z';
        const bool shifted = letter ? shift != caps : shift;
        typed = shifted ? uint8_t(UK_KEYBOARD_MAP.getShifted(c)) : uint8_t(c);
    }
    return keyCodeOf(code, typed, 1);
}

bool keyDownToEditor(IEditor* editor, VstKeyCode& code)
{
    if (!editor) return false;
    if (FrameState* state = FrameState::of(editor)) state->makeCurrent();
    return editor->onKeyDown(keyDownCode(code));
}

bool keyUpToEditor(IEditor* editor, const VstKeyCode& code)
{
    if (!editor) return false;
    if (FrameState* state = FrameState::of(editor)) state->makeCurrent();
    return editor->onKeyUp(keyUpCode(code));
}

} // namespace Qx
