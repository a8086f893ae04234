#pragma once
// Outline fonts selected by name or through a font object, and their layout metrics.
#include "base/Types.h"

#include <cstdint>

namespace VSTGUI {
class CFontDesc;
}

namespace Qx {

// Six layout measures filled by ITrueTypeFont::measure; [2] is an input that measure keeps.
struct FontMetrics
{
    int32_t values[6] = {};
    int32_t& operator[](int i) { return values[i]; }
    int32_t operator[](int i) const { return values[i]; }
};

// The name a font is asked for by: "Arial" is "ArialMT", "Quorvalen" is "Quorvalen-Regular",
// others as given; cut to 31 characters. out holds 32 bytes.
void mapFontName(char* out, const char* name);

class ITrueTypeFont
{
public:
    // A FontInfo of the mapped name, size, style and width at dpi 96, then set(FontInfo).
    virtual void set(const char* name, int size, int style, int width);
    virtual void set(const FontInfo& info) = 0;
    virtual ~ITrueTypeFont() = default;
    // [0] 14 w + [2], [1] size, [2] kept, [3] w, [4] size, [5] w >> 2, with size the rounded
    // point size and w the layout width (0: 3/4 of size); returns [5].
    virtual int measure(FontMetrics& metrics) = 0;
    // The kit font description.
    virtual const VSTGUI::CFontDesc* ptr() const = 0;
};

} // namespace Qx
