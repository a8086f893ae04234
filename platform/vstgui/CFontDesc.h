#pragma once
// A font description: name, size in pixels, style bits and a cached platform font (a pango
// font description of the family that the name resolves to through fontconfig).
#include "platform/vstgui/CGeometry.h"

#include <string>

typedef struct _PangoFontDescription PangoFontDescription;

namespace VSTGUI {

enum CTxtFace
{
    kNormalFace = 0,
    kBoldFace = 1,
    kItalicFace = 2,
    kUnderlineFace = 4,
};

class CFontDesc
{
public:
    explicit CFontDesc(const char* name = "", CCoord size = 0, int style = 0);
    CFontDesc(const CFontDesc& other);
    CFontDesc& operator=(const CFontDesc& other);
    virtual ~CFontDesc();

    const std::string& getName() const { return name; }
    void setName(const char* newName);
    CCoord getSize() const { return size; }
    void setSize(CCoord newSize);
    int getStyle() const { return style; }
    void setStyle(int newStyle);

    // Built on first use and kept until the description changes or freePlatformFont().
    PangoFontDescription* getPlatformFont() const;
    void freePlatformFont();

    // The family of the font that text layout actually loads for this description.
    std::string getLoadedFamily() const;
    // Logical width of the first `length` bytes of a UTF-8 text (all of it when length < 0).
    CCoord getStringWidth(const char* text, int length = -1) const;

private:
    std::string name;
    CCoord size;
    int style;
    mutable PangoFontDescription* platformFont = nullptr;
};

} // namespace VSTGUI
