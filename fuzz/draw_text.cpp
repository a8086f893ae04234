// Text of any bytes through the drawing context's text operations: the point, rectangle and
// multi-line forms, the italic markup and measuring.
#include <cstdint>
#include <string>

#include "ui/VSTDrawContext.h"

// fontconfig and pango keep the fonts each new font description loads in caches for the life of
// the process; the leak checker would count them as lost.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libpangoft2-1.0.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    static Qx::VSTDrawContext ctx(nullptr, 64, 32, Qx::ColourRGB(0xFFFFFFFF));
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int length = size ? data[0] : 0;
    ctx.setFont(size & 1 ? "Quorvalen" : "Arial", 4 + int(size % 20), int(size % 8));
    ctx.drawString(text.c_str(), 0, 0, length);
    ctx.drawString(text.c_str(), Qx::Point{32, 4}, length, length & 0x1F);
    ctx.drawString(text.c_str(), Qx::Rect{2, 2, 60, 30}, (length & 1) != 0, length & 0xF);
    ctx.formatString(text.c_str(), 1, 1);
    Qx::Rect r{0, 0, 50, 10};
    ctx.measureString(text.c_str(), r, length % 3);
    return 0;
}
