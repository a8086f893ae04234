#pragma once
// Text layout shared by the kit's draw contexts and font descriptions.
#include <cstddef>
#include <string>

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace VSTGUI {

class CFontDesc;

namespace Text {

// The bytes of a text as valid UTF-8, read up to `length` bytes or a zero byte: valid sequences
// are kept. With symbolBytes (the product fonts, which hold their symbols at single-byte code
// points) every other byte is the code point of its value, so the bytes 0x80..0xFF that the
// editor draws as symbols reach their glyphs; otherwise each broken sequence is one U+FFFD.
std::string toUTF8(const char* text, size_t length, bool symbolBytes);
// Whether a font of this name is a product font with symbols at single-byte code points.
bool hasSymbolBytes(const std::string& fontName);

// The layout context of the main thread: fixed resolution, no hinting, grey antialiasing,
// so that text pixels are the same on every machine.
PangoContext* context();

// A layout of the text in the font (the caller releases it with g_object_unref); the font's
// underline style becomes an underline attribute.
PangoLayout* createLayout(const CFontDesc& font, const char* text, int length);

// Distance from the top of a layout to the baseline of its first line, in pixels.
double baseline(PangoLayout* layout);

} // namespace Text
} // namespace VSTGUI
