#pragma once
// UTF-8 checks shared by the Foundation stand-ins and every text from outside.
#include <cstddef>
#include <string>
#include <string_view>

namespace Platform::Foundation {

// The character at byte `at` into c and how many bytes it takes (0 at the end): a well-formed
// sequence whole; else a broken one, c = U+FFFD, as long as the bytes that could still begin
// a well-formed sequence there (its lead byte and the continuation bytes that fit it), so that
// each broken sequence is one replacement mark and the bytes after it are read again.
size_t decodeUTF8(std::string_view text, size_t at, char32_t& c);
// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool isValidUTF8(std::string_view text);
// The text with each broken sequence (as decodeUTF8 reads them) replaced by U+FFFD.
std::string repairedUTF8(std::string_view text);

} // namespace Platform::Foundation
