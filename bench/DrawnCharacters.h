#pragma once
// The characters a grid pass drew, told from outside: a grid draws exactly the characters
// whose drawn copy differs and brings that copy up to date, so the places where a pass changed
// the drawn copy are the characters it drew.
#include "pattern/Text.h"

#include <cstddef>
#include <vector>

namespace QxBench {

class DrawnCharacters
{
public:
    // Remembers the drawn copy as it is before the pass.
    explicit DrawnCharacters(const Qx::Text& drawn)
        : size(std::size_t(drawn.columns) * std::size_t(drawn.rows)), chars(drawn.chars, drawn.chars + size),
          attributes(drawn.attributes, drawn.attributes + size), colours(drawn.colours, drawn.colours + size),
          backgrounds(drawn.backgrounds, drawn.backgrounds + size)
    {
    }

    // Characters of the drawn copy that changed since.
    int since(const Qx::Text& drawn) const
    {
        int n = 0;
        for (std::size_t i = 0; i < size; ++i)
            n += drawn.chars[i] != chars[i] || drawn.attributes[i] != attributes[i] ||
                 !(drawn.colours[i] == colours[i]) || !(drawn.backgrounds[i] == backgrounds[i]);
        return n;
    }

private:
    std::size_t size;
    std::vector<std::uint8_t> chars, attributes;
    std::vector<Qx::ColourRGB> colours, backgrounds;
};

} // namespace QxBench
