#pragma once
// Styled text: runs of text in their own font and colour laid out on one line (Strings); the
// per-character styled text of the formula graphics (Text) comes from base.
#include "base/RichText.h"
#include "base/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Qx::Rich {

// One run: its text (UTF-8) in a colour and font. rect is both the preset width (kept when
// right - left is not 0) and where the run was laid out; offset shifts it from there.
struct String
{
    ColourRGB colour;
    FontInfo font;
    std::string text;
    Rect rect;
    Point offset;
};

class Strings
{
public:
    Strings& operator+=(const String& run)
    {
        runs.push_back(run);
        return *this;
    }
    int size() const { return int(runs.size()); }
    String& operator[](int i) { return runs[size_t(i)]; }
    const String& operator[](int i) const { return runs[size_t(i)]; }
    std::vector<String>::iterator begin() { return runs.begin(); }
    std::vector<String>::iterator end() { return runs.end(); }
    void clear() { runs.clear(); }

private:
    std::vector<String> runs;
};

} // namespace Qx::Rich
