#pragma once
// Display reconfiguration notices of the offscreen window system: callbacks registered with
// their user data, called in registration order when a test fires a change.
#include <cstdint>

namespace Platform::Cocoa {

using DisplayReconfigurationCallback = void (*)(uint32_t display, uint32_t flags, void* user);

void registerDisplayReconfiguration(DisplayReconfigurationCallback callback, void* user);
// Removes the pair; nothing when it is not registered.
void removeDisplayReconfiguration(DisplayReconfigurationCallback callback, void* user);
// Calls every registered callback with the display and flags (tests).
void fireDisplayReconfiguration(uint32_t display, uint32_t flags);

} // namespace Platform::Cocoa
