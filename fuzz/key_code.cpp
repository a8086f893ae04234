// A key text as bindings, menus and formulas give it, parsed into a key code.
#include <cstdint>
#include <string>

#include "base/PelornKeyCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Qx::PelornKeyCode code = Qx::PelornKeyCode::fromString(text.c_str(), 1);
    if (code.virt >= 60 || code.modifier >= 16) __builtin_trap();
    return 0;
}
