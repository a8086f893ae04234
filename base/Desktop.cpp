/*
 * Answers desktop queries by translating platform input, workspace and system values into the
 * engine's own numbers. Each input query takes a fresh snapshot and nothing is kept between calls,
 * so two queries may see different moments. Key state and mouse state share one modifier table,
 * while resolution, machine ID and prompt are fixed answers.
 */
#include "base/Desktop.h"

#include "platform/cocoa/Input.h"
#include "platform/cocoa/Workspace.h"
#include "platform/foundation/Foundation.h"

#include <cstdio>

namespace Qx::System {
namespace {
using namespace Platform::Cocoa;

// Keyboard bits shared by both tables, each as {modifier, key-state bit, mouse-state bit}.
struct ModifierBits
{
    uint32_t modifier;
    int key;
    int mouse;
};
// The two bit orders differ, so one can't be shifted into the other: Shift with Control is 1 | 8 =
// 9 for keys but 8 | 16 = 24 for the mouse.
constexpr ModifierBits kModifiers[] = {
    {kModifierShift, 1, 8},
    {kModifierOption, 2, 32},
    {kModifierCommand, 4, 64},
    {kModifierControl, 8, 16},
};
} // namespace

bool GetCapsLock()
{
    return (inputState().modifiers & kModifierCapsLock) != 0;
}

int GetKeyState()
{
    uint32_t modifiers = inputState().modifiers;
    int bits = 0;
    for (const ModifierBits& m : kModifiers)
        if (modifiers & m.modifier) bits |= m.key;
    return bits;
}

int GetMouseButtons()
{
    // One snapshot serves buttons and modifiers, so both belong to the same moment.
    InputState state = inputState();
    int bits = 0;
    if (state.buttons & kButtonLeft) bits |= 1;
    if (state.buttons & kButtonMiddle) bits |= 2;
    if (state.buttons & kButtonRight) bits |= 4;
    for (const ModifierBits& m : kModifiers)
        if (state.modifiers & m.modifier) bits |= m.mouse;
    return bits;
}

Qx::Point GetMousePosition()
{
    InputState state = inputState();
    // The small offset lifts a coordinate just below a whole number: 99.99995 gives 100, not 99.
    return {int(state.mouseX + 0.0001), int(state.mouseY + 0.0001)};
}

void SetMousePosition(const Qx::Point& point)
{
    setMouseLocation(point.x, point.y);
}

void MousePointer::set(int pointer)
{
    if (pointer == 0 || pointer == 1)
        setCursor(kCursorArrow);
    else if (pointer == 2)
        setCursor(kCursorDragCopy);
}

bool OpenURL(const char* text)
{
    return text && openURL(text);
}

int GetDPI()
{
    return 96;
}

int ScaleDPI(int value)
{
    return value;
}

int ScaleDPI(float value)
{
    return int(value + 0.5f);
}

float GetVersion()
{
    std::string release = Platform::Foundation::osRelease();
    int major = 0, minor = 0;
    // A release with only a major number still counts, with minor 0; "13.4" gives 13.04.
    if (std::sscanf(release.c_str(), "%d.%d", &major, &minor) < 1) return 0;
    return float(major + 0.01 * minor);
}

const char* GetMachineID()
{
    return "00000000";
}

double GetTimeSeconds()
{
    return double(Platform::Foundation::wallClockMicroseconds()) * 1e-6;
}

int64_t GetTimeMilliseconds()
{
    return Platform::Foundation::wallClockMicroseconds() / 1000;
}

int Prompt(const char*, const char*, int)
{
    return 1;
}

void RegisterFileFormat(const char*, const char*, int) {}

} // namespace Qx::System
