// A page of any bytes loaded from a file through the web view: decoded, parsed and laid out by litehtml, and
// drawn through our container into a small surface, then searched. The first byte picks the page's encoding
// and whether its scripts run (with a short budget and a small heap).
#include <cstdint>
#include <string>

#include <cairo.h>

#include "fuzz/FuzzSupport.h"
#include "platform/webkit/WebView.h"

// Fontconfig and pango keep their font caches for the life of the process; the leak checker
// would count them as lost.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libpangoft2-1.0.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 256u << 10) return 0;
    static const char* const encodings[] = {"",         "UTF-8",     "CP1252", "ISO-8859-1",
                                            "UTF-16LE", "SHIFT_JIS", "KOI8-R", "x-bad"};
    const uint8_t selector = data[0];
    static const std::string path = QxFuzz::scratchFile("page.htm");
    if (!QxFuzz::writeBytes(path, data + 1, size - 1)) return 0;

    Platform::WebKit::WebView view;
    view.setFrameSize(160, 120);
    view.setCustomTextEncodingName(encodings[selector & 7]);
    view.setJavaScriptEnabled((selector & 8) != 0);
    Platform::WebKit::ScriptContext::Limits limits;
    limits.budget = std::chrono::milliseconds(50);
    limits.heapBytes = size_t(4) << 20;
    view.setScriptLimits(limits);
    view.loadPath(path);
    if (selector & 16) view.setTextSizeMultiplier(1.5);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 160, 120);
    cairo_t* cr = cairo_create(surface);
    view.draw(cr);
    view.scrollTo(view.contentHeight() / 2.0);
    view.draw(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    view.highlightAllMatches("a");
    view.scrollToHighlight(1);
    view.linkAt(10, 10);
    return 0;
}
