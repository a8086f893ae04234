#pragma once
// Input from an X server made into the window system's events: the core event state as
// modifier flags and pressed buttons, button presses with their click count, the wheel buttons,
// motion, and keys through an XKB key map (the server's, or one compiled from names in tests).
// Coordinates stay the window's own (the content view's root coordinates). Main thread only.
#include "platform/cocoa/View.h"

#include <cstdint>
#include <string>

struct xkb_keymap;
struct xkb_state;
struct xkb_context;
struct xkb_compose_table;
struct xkb_compose_state;

namespace Platform::Cocoa {

// The modifier flags (Input.h) of an X core state: Shift, Lock (Caps Lock), Control, Mod1 (Alt)
// and Mod5 (AltGr) as Option, Mod4 (Super) as Command.
uint32_t modifiersFromX(uint16_t state);
// A menu label's key glyphs as this desktop writes its keys: "Save As... (\u21e7\u2318S)" becomes
// "Save As... (Ctrl+Shift+S)", the Command glyph being the Ctrl key here; a tab before the key
// becomes spaces.
std::string keyGlyphsAsText(const std::string& label);
// The pressed buttons (Input.h) of an X core state.
uint32_t buttonsFromX(uint16_t state);
// The button flag of an X button number (1 left, 2 middle, 3 right); 0 for the others.
uint32_t buttonFromX(uint8_t detail);

// Counts clicks: a press of the same button within the interval and a few pixels of the last
// one counts one more, any other press starts again at 1. Times are X server milliseconds,
// which wrap.
class ClickCounter
{
public:
    static constexpr uint32_t kIntervalMs = 400;
    static constexpr double kDistance = 4;

    int press(uint8_t button, uint32_t timeMs, double x, double y);

private:
    uint8_t lastButton = 0;
    uint32_t lastTime = 0;
    double lastX = 0;
    double lastY = 0;
    int count = 0;
};

// A button press or release at (x, y) with the X state before it: a mouse-down or mouse-up
// with the buttons after the event, or for buttons 4 to 7 (press only) one wheel step: 4 up
// and 5 down on the vertical axis, 6 left and 7 right on the horizontal one (up and left are
// positive). False when the event stands for nothing (a wheel release, an unknown button).
bool buttonEvent(bool press, uint8_t detail, uint16_t state, double x, double y, int clickCount, Event& out);
// A motion at (x, y) with the X state: a drag or a plain move.
Event motionEvent(uint16_t state, double x, double y);

// Keys through an XKB key map: the one place where the layout is applied to a key. The keys the
// key layer knows by their code (Return, Tab, Delete, Escape, the arrows, the page keys, F1 to
// F12, the keypad) carry the hardware codes it reads; the others carry the X key code, or 0
// where that code would read as one of those keys. The characters come under the whole state,
// under Shift and Caps Lock alone, and under no modifier. A dead key types nothing and marks the
// next key through the compose table of the user's locale (dead acute, then e, types é, which no
// single key typed); a key that ends no sequence types what it types.
class KeyTranslator
{
public:
    // Takes a reference to the key map; null makes a translator that types nothing.
    explicit KeyTranslator(xkb_keymap* keymap);
    ~KeyTranslator();
    KeyTranslator(const KeyTranslator&) = delete;
    KeyTranslator& operator=(const KeyTranslator&) = delete;

    // A key press or release of an X key code under the X state before it.
    Event translate(bool down, uint8_t keyCode, uint16_t state);
    // Whether the key is a modifier (Shift, Control, ...): such presses type nothing.
    bool isModifier(uint8_t keyCode) const;

private:
    std::string text(uint8_t keyCode, uint16_t mods, uint16_t group) const;
    xkb_keymap* keymap;
    xkb_state* state = nullptr;
    xkb_context* composeContext = nullptr;
    xkb_compose_table* composeTable = nullptr;
    xkb_compose_state* compose = nullptr;
};

} // namespace Platform::Cocoa
