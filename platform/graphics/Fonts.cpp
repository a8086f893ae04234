/*
 * Keeps fontconfig's application font set and the names resolved against it for this process.
 * Registering or unregistering a file changes that set, empties the cache of resolved names and
 * tells pango, so later lookups and layouts see the change. Resolving a name asks the cache first
 * and searches fontconfig only on a miss. One mutex covers the cache, the set of registered paths
 * and the changes to the font set.
 */
#include "platform/graphics/Fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <map>
#include <mutex>
#include <set>

namespace Platform::Graphics {
namespace {
// Taken by the public functions that touch the two containers below. The helpers take no lock, and
// std::mutex is not recursive, so fontsChanged must be called with it already held.
std::mutex gMutex;
// Requested name to resolved family. Fallback answers are stored too, so a miss is remembered
// until fontsChanged clears the map.
std::map<std::string, std::string> gResolved;
// Files registered for this process, in the application's font set.
std::set<std::string> gRegistered;

// PostScript names of common platform fonts and their metric-compatible stand-ins.
const struct
{
    const char* name;
    const char* family;
} kStandIns[] = {
    {"ArialMT", "Liberation Sans"},
    {"Arial", "Liberation Sans"},
    {"Arial-BoldMT", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"TimesNewRomanPSMT", "Liberation Serif"},
    {"Times New Roman", "Liberation Serif"},
    {"CourierNewPSMT", "Liberation Mono"},
    {"Courier New", "Liberation Mono"},
};

// The family of the first installed font whose `object` is `value`; empty when none.
std::string familyWhere(const char* object, const std::string& value)
{
    std::string family;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(value.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    FcChar8* name = nullptr;
    if (fonts && fonts->nfont > 0 &&
        FcPatternGetString(fonts->fonts[0], FC_FAMILY, 0, &name) == FcResultMatch)
        family = reinterpret_cast<const char*>(name);
    // name points into the font set, which is why the family was copied into a string before the
    // set goes.
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return family;
}

// The order of the lookups decides the answer. With no Arial but Liberation Sans installed,
// "Arial" fails both direct lookups and takes its table row; without Liberation Sans it ends at
// the fallback family, which is returned unchecked.
std::string resolveUncached(const std::string& name)
{
    if (name.empty()) return kFallbackFamily;
    std::string family = familyWhere(FC_POSTSCRIPT_NAME, name);
    if (!family.empty()) return family;
    if (!familyWhere(FC_FAMILY, name).empty()) return name;
    for (const auto& s : kStandIns)
        if (name == s.name && !familyWhere(FC_FAMILY, s.family).empty()) return s.family;
    return kFallbackFamily;
}
} // namespace

namespace {
// After a change of the application's fonts: names resolve anew, and text layout, which caches
// its view of the font set, must see the change.
void fontsChanged()
{
    // A name that fell back earlier may match a new font, and one that matched may have lost its
    // font.
    gResolved.clear();
    PangoFontMap* map = pango_cairo_font_map_get_default();
    // The default font map can have another backend than fontconfig; the cast holds only after
    // this test.
    if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
}

bool addAppFont(const std::string& path)
{
    return FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()));
}
} // namespace

bool registerFontFile(const std::string& path, std::string& error)
{
    std::lock_guard<std::mutex> g(gMutex);
    if (!FcInit() || !addAppFont(path)) {
        error = "cannot register font " + path + ": not a readable font file";
        return false;
    }
    // A set: the same path registered twice is one entry, and one unregistration removes it.
    gRegistered.insert(path);
    fontsChanged();
    error.clear();
    return true;
}

bool unregisterFontFile(const std::string& path, std::string& error)
{
    std::lock_guard<std::mutex> g(gMutex);
    if (!gRegistered.erase(path)) {
        error = "cannot unregister font " + path + ": not registered";
        return false;
    }
    // The font configuration drops application fonts only all at once: the others come back.
    FcConfigAppFontClear(nullptr);
    // path has already left the set. With a, b and c registered, removing b clears all three and
    // adds a and c again.
    for (const std::string& other : gRegistered)
        addAppFont(other);
    fontsChanged();
    error.clear();
    return true;
}

bool isFontFileRegistered(const std::string& path)
{
    std::lock_guard<std::mutex> g(gMutex);
    FcInit();
    bool found = false;
    // This set belongs to the configuration, so unlike an FcFontList result it is not destroyed
    // here.
    FcFontSet* fonts = FcConfigGetFonts(nullptr, FcSetApplication);
    for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
            found = path == reinterpret_cast<const char*>(file);
    }
    return found;
}

std::string resolveFamily(const std::string& name)
{
    std::lock_guard<std::mutex> g(gMutex);
    auto it = gResolved.find(name);
    if (it != gResolved.end()) return it->second;
    FcInit();
    std::string family = resolveUncached(name);
    gResolved.emplace(name, family);
    return family;
}

bool familyHasCodePoint(const std::string& family, unsigned codePoint)
{
    FcInit();
    bool found = false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_CHARSET, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    // Stops at the first font of the family that covers the code point; the charset belongs to its
    // pattern and is not freed separately.
    for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
        FcCharSet* charset = nullptr;
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch)
            found = FcCharSetHasChar(charset, codePoint);
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

} // namespace Platform::Graphics
