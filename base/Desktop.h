#pragma once
// Values of the desktop: keyboard and mouse state, the mouse pointer, opening URLs, the
// screen resolution, the operating system and the wall clock. Main thread, except the clock
// and the operating-system values.
#include "base/Types.h"

#include <cstdint>

namespace Qx::System {

// Caps Lock is on.
bool GetCapsLock();
// 1 Shift, 2 Alt, 4 Command, 8 Control.
int GetKeyState();
// 1 left, 2 middle, 4 right button, 8 Shift, 16 Control, 32 Alt, 64 Command.
int GetMouseButtons();
// The mouse in global display coordinates (origin at the top left), each coordinate
// + 0.0001 and truncated.
Qx::Point GetMousePosition();
void SetMousePosition(const Qx::Point& point);

class MousePointer
{
public:
    MousePointer() {}
    ~MousePointer() {}
    // 0 and 1 the arrow, 2 the drag-copy arrow; other values change nothing.
    void set(int pointer);
};

namespace Window {
// The window of a platform view. Declared for the windowing layer, which brings it.
void* GetParent(void* view);
} // namespace Window

// Opens the URL (UTF-8) with the desktop's workspace; its answer.
bool OpenURL(const char* text);

int GetDPI();
int ScaleDPI(int value);
// value + 0.5, truncated.
int ScaleDPI(float value);
// Major version + 0.01 x minor version of the operating system; 0 when unavailable.
float GetVersion();
// Eight zero digits.
const char* GetMachineID();
// Wall-clock seconds with microseconds.
double GetTimeSeconds();
// Wall-clock milliseconds.
int64_t GetTimeMilliseconds();
// 1 without showing anything: the editor's prompts go through its main frame.
int Prompt(const char* text, const char* title = nullptr, int buttons = 0);
// Nothing to register on this desktop.
void RegisterFileFormat(const char* extension, const char* description = nullptr, int icon = 0);

} // namespace Qx::System
