#pragma once
// The outline font object of the drawing backend: a kit font description plus a layout width.
#include "platform/vstgui/CFontDesc.h"
#include "ui/ITrueTypeFont.h"

namespace Qx {

class VSTFont : public ITrueTypeFont, public VSTGUI::CFontDesc
{
public:
    VSTFont() = default;
    VSTFont(const char* name, int size, int style = 0);

    using ITrueTypeFont::set;
    // Name as given, style AND 7, size (dpi × size) / 96, the width kept; drops the cached
    // platform font.
    void set(const FontInfo& info) override;
    int measure(FontMetrics& metrics) override;
    const VSTGUI::CFontDesc* ptr() const override { return this; }

    int getWidth() const { return width; }

private:
    int width = 0;
};

} // namespace Qx
