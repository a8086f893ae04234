// GMN text of any bytes through the notation engine: parsed, laid out and drawn into a small
// surface. A refused text leaves no score; an accepted one lays out and draws without fault.
#include "platform/guido/Guido.h"

#include <cairo.h>
#include <cstdint>
#include <cstdlib>
#include <string>

// fontconfig keeps the fonts it loads cached for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libpangoft2-1.0.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 96, 64);
    static cairo_t* cr = cairo_create(surface);
    static VGDevice device(cr);
    static const bool ready = [] {
        GuidoInitDesc init{&device, nullptr, "guido2", "Times"};
        return GuidoInit(&init) == guidoNoErr;
    }();
    if (!ready) std::abort();

    // the engine reads a C string: a NUL ends the score there
    const std::string text(reinterpret_cast<const char*>(data), size);
    ARHandler ar = nullptr;
    const GuidoErrCode parsed = GuidoParseString(text.c_str(), &ar);
    if ((parsed == guidoNoErr) != (ar != nullptr)) std::abort();
    if (!ar) return 0;
    GuidoLayoutSettings settings;
    GuidoGetDefaultLayoutSettings(&settings);
    GRHandler gr = nullptr;
    if (GuidoAR2GR(ar, &settings, &gr) != guidoNoErr || !gr) std::abort();
    GuidoResizePageToMusic(gr);
    GuidoOnDrawDesc desc{gr, &device, 1, {true, 0, 0, 0, 0}, 0, 0, 0, 96, 64, 0};
    if (GuidoOnDraw(&desc) != guidoNoErr) std::abort();
    GuidoFreeGR(gr);
    GuidoFreeAR(ar);
    return 0;
}
