#pragma once
// Checks of GMN text as the score formats write it.
#include <cstddef>
#include <string>

namespace QxTest {

// Empty when brackets of every kind pair up outside strings, strings close, no separator follows
// an opening brace and no NUL cuts the text short (the engine takes it as a C string); else what
// is wrong.
inline std::string gmnMalformed(const std::string& text)
{
    std::string open;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') return "NUL at " + std::to_string(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == ',' && i > 0 && text[i - 1] == '{') {
            return "separator after an opening brace";
        } else if (c == '(' || c == '[' || c == '{' || c == '<') {
            open += c;
        } else if (c == ')' || c == ']' || c == '}' || c == '>') {
            const char expected = c == ')' ? '(' : c == ']' ? '[' : c == '}' ? '{' : '<';
            if (open.empty() || open.back() != expected)
                return "unmatched '" + std::string(1, c) + "' at " + std::to_string(i);
            open.pop_back();
        }
    }
    if (inString) return "open string";
    if (!open.empty()) return "unclosed '" + open + "'";
    return "";
}

} // namespace QxTest
