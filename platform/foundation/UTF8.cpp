#include "platform/foundation/UTF8.h"

#include <cstdint>

namespace Platform::Foundation {
namespace {
// The bytes of the sequence at `at`; whole says whether it is well-formed (c its value).
size_t sequenceAt(std::string_view s, size_t at, char32_t& c, bool& whole)
{
    c = 0xFFFD;
    whole = false;
    if (at >= s.size()) return 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = byte(at);
    if (b < 0x80) {
        c = b;
        whole = true;
        return 1;
    }
    // The continuation bytes a lead byte takes, and the range of the first one, which rules
    // out overlong forms, surrogates and values past U+10FFFF.
    size_t more;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        more = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    char32_t v = b & (0x3F >> more);
    for (size_t k = 1; k <= more; ++k) {
        if (at + k >= s.size()) return k;
        const unsigned char d = byte(at + k);
        if (d < low || d > high) return k;
        low = 0x80;
        high = 0xBF;
        v = v << 6 | (d & 0x3F);
    }
    c = v;
    whole = true;
    return more + 1;
}
} // namespace

size_t decodeUTF8(std::string_view text, size_t at, char32_t& c)
{
    bool whole;
    return sequenceAt(text, at, c, whole);
}

bool isValidUTF8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        bool whole;
        i += sequenceAt(text, i, c, whole);
        if (!whole) return false;
    }
    return true;
}

std::string repairedUTF8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        bool whole;
        const size_t n = sequenceAt(text, i, c, whole);
        if (!whole)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

} // namespace Platform::Foundation
