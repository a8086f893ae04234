#pragma once
// Nibs of the offscreen window system: a nib is a builder registered under its name that makes
// the view hierarchy and connects it to the owner's outlets. A test can make a name fail.
// Main thread.
#include <functional>
#include <string>

namespace Platform::Cocoa {

// Builds the hierarchy for the owner; false when it cannot.
using NibBuilder = std::function<bool(void* owner)>;

// Registers (or replaces) the builder of a name.
void registerNib(const std::string& name, NibBuilder builder);
void unregisterNib(const std::string& name);
// Runs the name's builder with the owner; false for an unknown or failing name.
bool loadNib(const std::string& name, void* owner);
// Tests: loading the name fails while set.
void setNibFails(const std::string& name, bool fails);

} // namespace Platform::Cocoa
