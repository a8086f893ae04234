#pragma once
// How the key scheme's modifiers are pressed on this desktop. A scheme is written in one form
// everywhere ("Cmd-c"); on Linux the Cmd key of that form is the Ctrl key, as every program
// there has it. Where a default Ctrl binding would then meet a default Cmd binding on the same
// key in contexts that see each other, the Ctrl binding is pressed with Alt added (or, when
// that is taken too, Shift, then both), worked out from the default tables alone, so that it is
// the same on every Linux machine. Main thread, like the scheme.
#include "base/PelornKeyCode.h"

#include <string>
#include <string_view>

namespace Qx {

enum class KeyConvention : uint8_t
{
    Mac,   // the stored form is pressed as it is written
    Linux, // Cmd is pressed as Ctrl
};

// The convention of the desktop the program runs on (Linux on Linux), unless set.
KeyConvention keyConvention();
void setKeyConvention(KeyConvention convention);
// Works out the default bindings' moved forms now, so that no key press (under the song lock)
// pays for it.
void prepareKeyConvention();

// The modifiers of the scheme's Mac form (1 Shift, 2 Alt, 4 Cmd, 8 Ctrl) as the convention
// presses them, for the binding of the command at path.
uint8_t pressedModifiers(std::string_view path, const PelornKeyCode& binding,
                         KeyConvention convention = keyConvention());
// The binding as pressed here.
PelornKeyCode pressedKey(std::string_view path, const PelornKeyCode& binding,
                         KeyConvention convention = keyConvention());
// The binding's text as menus, the key list and the help show it here ("Ctrl-c" on Linux for
// the stored "Cmd-c"); saving keeps the stored text.
std::string pressedText(std::string_view path, const PelornKeyCode& binding, bool raw, bool noRepeat,
                        KeyConvention convention = keyConvention());
// Whether a key pressed here selects the binding of the command at path. A key that carries the
// Cmd bit itself (the Super key on Linux) still selects the binding's stored form.
bool pressedMatches(const PelornKeyCode& key, std::string_view path, const PelornKeyCode& binding,
                    KeyConvention convention = keyConvention());
// A key hint of a panel ("Cmd-H ", "\u2318H ") as pressed here: on Linux "Ctrl-H ".
std::string keyHintAsPressed(std::string_view hint, KeyConvention convention = keyConvention());
// The stored form of a key pressed here, for a new binding: on Linux Ctrl becomes Cmd.
PelornKeyCode storedKey(const PelornKeyCode& pressed, KeyConvention convention = keyConvention());

} // namespace Qx
