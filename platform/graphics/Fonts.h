#pragma once
// Font files and names through fontconfig: registering a file for this process, and resolving
// the names the editor asks for (family or PostScript names) to an installed family.
#include <string>

namespace Platform::Graphics {

// Registers a font file with fontconfig for this process, so that text layout finds it by its
// family and PostScript names. False with "cannot register font <path>: <reason>" on failure.
bool registerFontFile(const std::string& path, std::string& error);
// Removes a file registered above; false with "cannot unregister font <path>: not registered".
bool unregisterFontFile(const std::string& path, std::string& error);
// True when the file is in this process's registered fonts.
bool isFontFileRegistered(const std::string& path);

// The family that stands for a font name: the family of the font with that PostScript name,
// the name itself when it is an installed family, the metric-compatible family of a few
// common platform fonts ("ArialMT" -> "Liberation Sans"), else the fallback family.
std::string resolveFamily(const std::string& name);
// The family used when a name cannot be matched.
constexpr const char* kFallbackFamily = "DejaVu Sans";

// True when an installed font of that family has a glyph for the code point.
bool familyHasCodePoint(const std::string& family, unsigned codePoint);

} // namespace Platform::Graphics
