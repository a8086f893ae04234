#pragma once
// The input state of the desktop: modifier keys, pressed mouse buttons, the mouse position in
// global display coordinates (origin at the top left) and the current cursor. Nothing here
// reads a device: the windowing layer, or a test, sets the state.
#include <cstdint>

namespace Platform::Cocoa {

enum Modifier : uint32_t
{
    kModifierShift = 1,
    kModifierControl = 2,
    kModifierOption = 4,
    kModifierCommand = 8,
    kModifierCapsLock = 16,
};

enum MouseButton : uint32_t
{
    kButtonLeft = 1,
    kButtonRight = 2,
    kButtonMiddle = 4,
};

enum Cursor : int
{
    kCursorArrow = 0,
    kCursorDragCopy = 1,
};

struct InputState
{
    uint32_t modifiers = 0;
    uint32_t buttons = 0;
    double mouseX = 0;
    double mouseY = 0;
    int cursor = kCursorArrow;
};

InputState inputState();
void setModifiers(uint32_t modifiers);
void setPressedButtons(uint32_t buttons);
// Moves the mouse (a warp from the program, or a test).
void setMouseLocation(double x, double y);
void setCursor(int cursor);
// Back to no keys, no buttons, the origin and the arrow (tests).
void resetInputState();

} // namespace Platform::Cocoa
