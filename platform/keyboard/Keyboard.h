#pragma once
// The current keyboard input source: a key layout compiled by libxkbcommon from the system's
// keyboard data ("gb" unless a test selects another). It answers which hardware key gives a
// character and which character a key gives under a modifier state. Main thread.
#include <cstdint>
#include <memory>
#include <string>

namespace Platform::Keyboard {

// Modifier state of a translation, in the input source's own bits (the upper byte of the
// event modifier word): Command, Shift, Option (the third level), Control.
enum ModifierState : uint32_t
{
    kCommandKey = 0x01,
    kShiftKey = 0x02,
    kOptionKey = 0x08,
    kControlKey = 0x10,
};

class InputSource
{
public:
    // Null when the layout cannot be compiled (no keyboard data).
    static std::shared_ptr<InputSource> create(const std::string& layout);
    ~InputSource();
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;

    const std::string& layout() const { return name; }
    // The hardware key that types c without modifiers, else with Shift; 0 when none does.
    uint16_t keyCodeForCharacter(uint32_t c) const;
    // The character the key types under the modifier state; 0 when it types none.
    uint32_t translate(uint16_t keyCode, uint32_t modifierState) const;

private:
    struct Impl;
    explicit InputSource(std::unique_ptr<Impl> impl, std::string name);
    std::unique_ptr<Impl> impl;
    std::string name;
};

// The current input source (compiled once per layout); null when it cannot be made.
std::shared_ptr<InputSource> currentInputSource();
// Selects the layout of the current input source ("gb" by default).
void setCurrentLayout(const std::string& layout);

} // namespace Platform::Keyboard
