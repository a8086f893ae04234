/*
 * Keeps one process-wide input state behind a mutex, so setters and readers may run on different
 * threads. inputState copies the whole record under the lock, so a reader gets an x and y that
 * were set together.
 */
#include "platform/cocoa/Input.h"

#include <mutex>

namespace Platform::Cocoa {
namespace {
std::mutex gMutex;
InputState gState;
} // namespace

InputState inputState()
{
    std::lock_guard<std::mutex> g(gMutex);
    return gState;
}

void setModifiers(uint32_t modifiers)
{
    std::lock_guard<std::mutex> g(gMutex);
    gState.modifiers = modifiers;
}

void setPressedButtons(uint32_t buttons)
{
    std::lock_guard<std::mutex> g(gMutex);
    gState.buttons = buttons;
}

void setMouseLocation(double x, double y)
{
    std::lock_guard<std::mutex> g(gMutex);
    gState.mouseX = x;
    gState.mouseY = y;
}

void setCursor(int cursor)
{
    std::lock_guard<std::mutex> g(gMutex);
    gState.cursor = cursor;
}

void resetInputState()
{
    std::lock_guard<std::mutex> g(gMutex);
    gState = InputState();
}

} // namespace Platform::Cocoa
