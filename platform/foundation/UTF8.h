#pragma once
// UTF-8 checks shared by the Foundation stand-ins.
#include <string>
#include <string_view>

namespace Platform::Foundation {

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool isValidUTF8(std::string_view text);
// The text with every byte that does not begin a well-formed sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view text);

} // namespace Platform::Foundation
