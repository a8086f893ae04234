/*
 * Text is drawn cell by cell from a glyph sheet, or from a vector font for characters the sheet
 * does not serve. Both drawBitmapText forms take bytes as glyph codes and pass them straight to
 * drawGlyphs, while drawCellText decodes UTF-8 first, cuts the text to its cell budget and then
 * picks sheet or vector font for each character. Decoding and measuring both advance by
 * characterAt and take widths from cellsOf, so a measured length matches the drawn one.
 */
#include "ui/BitmapFont.h"

#include "base/Palette.h"
#include "platform/foundation/UTF8.h"
#include "ui/IDrawContext.h"

#include <cstring>
#include <string>
#include <vector>

namespace Qx {
namespace {
void drawGlyphs(IDrawContext* dc, const char* text, size_t count, int x, int y, BitmapFont& font,
                ColourRGB colour)
{
    const int w = font.glyphWidth;
    for (size_t i = 0; i < count; ++i) {
        // The cast keeps bytes from 0x80 up from turning negative where char is signed. Byte 0x41
        // gives column 1 and row 4, so with glyphs 8 pixels wide the source point is (8, 32).
        const unsigned g = static_cast<unsigned char>(text[i]);
        const int left = x + int(i) * w;
        if (colour.alpha() == 255) {
            dc->setFillColour(colour);
            dc->fillRect(Rect{left - 1, y - 1, left + w, y + 8});
        }
        font.draw(dc, Rect{left, y, left + w, y + 8}, Point{int(g & 15) * w, int(g >> 4) * 8}, 255);
    }
}
} // namespace

void drawBitmapText(IDrawContext* dc, char c, int x, int y, BitmapFont& font, ColourRGB background)
{
    if (dc) drawGlyphs(dc, &c, 1, x, y, font, background);
}

void drawBitmapText(IDrawContext* dc, const char* text, int x, int y, BitmapFont& font, ColourRGB colour,
                    unsigned int maxChars)
{
    if (!dc || !text) return;
    size_t count = std::strlen(text);
    if (maxChars != 0 && count > maxChars) count = maxChars;
    drawGlyphs(dc, text, count, x, y, font, colour);
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEllipsis = 0x2026;

// The characters of text; a byte that starts no well-formed sequence stands for U+FFFD.
std::vector<char32_t> decode(const char* text)
{
    std::vector<char32_t> out;
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n;) {
        char32_t c;
        i += characterAt(text, n, i, c);
        out.push_back(c);
    }
    return out;
}

} // namespace

size_t characterAt(const char* text, size_t length, size_t at, char32_t& c)
{
    c = kReplacement;
    // c is already U+FFFD here, so a caller that gets 0 still holds a defined character.
    if (!text || at >= length) return 0;
    return Platform::Foundation::decodeUTF8(std::string_view(text, length), at, c);
}

int cellsOf(char32_t c)
{
    // The ranges include both ends: U+FF41 lies in 0xFF00 to 0xFF60 and takes two cells, while
    // U+FF71 lies past it and takes one.
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

std::string utf8Of(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        // The lead byte holds the top bits and each following byte six more: U+00E9 becomes 0xC3
        // 0xA9.
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

int cellsOf(const char* text, size_t length)
{
    int cells = 0;
    if (!text) return 0;
    if (length == size_t(-1)) length = std::strlen(text);
    for (size_t i = 0; i < length;) {
        char32_t c;
        i += characterAt(text, length, i, c);
        cells += cellsOf(c);
    }
    return cells;
}

void drawCellText(IDrawContext* dc, const char* text, int x, int y, BitmapFont& font, ColourRGB ink,
                  int cells, ColourRGB background)
{
    if (!dc || !text || cells <= 0) return;
    std::vector<char32_t> shown = decode(text);
    int total = 0;
    for (char32_t c : shown)
        total += cellsOf(c);
    // Measuring the whole text first lets one that fits exactly keep its last character instead of
    // giving it up for the ellipsis.
    if (total > cells) {
        // Whole characters up to the last cell, which says that more follows.
        std::vector<char32_t> kept;
        int used = 0;
        for (char32_t c : shown) {
            // One cell is held back for the ellipsis. With three wide characters and 4 cells, the
            // first is kept, the second would reach cell 4 of the 3 allowed, and the ellipsis
            // lands in cell 3.
            if (used + cellsOf(c) > cells - 1) break;
            kept.push_back(c);
            used += cellsOf(c);
        }
        kept.push_back(kEllipsis);
        shown = std::move(kept);
    }
    const int w = font.glyphWidth;
    bool vector = false;
    int at = x;
    for (char32_t c : shown) {
        const int width = cellsOf(c);
        // Latin-1 from the sheet, and its unit glyphs ("bit" over 0x84 0x85, "kHz" over 0x86 0x87).
        if (c < 0x80 || (c >= 0x84 && c <= 0x87) || (c >= 0xA0 && c <= 0xFF)) {
            const char byte = char(c);
            drawGlyphs(dc, &byte, 1, at, y, font, background);
        } else {
            // The sheet's blank cells first: nothing on a plain sheet, the lit cell of an
            // inverted one, whose characters then take the ink of the ground.
            for (int k = 0; k < width; ++k)
                drawGlyphs(dc, " ", 1, at + k * w, y, font, background);
            if (!vector) {
                dc->setFont("DejaVu Sans", 8, 0);
                vector = true;
            }
            dc->setFontColour(ink);
            dc->drawString(utf8Of(c).c_str(), Rect{at, y - 1, at + width * w, y + 8}, false, 1);
        }
        at += width * w;
    }
    // Text drawn wholly from the sheet has not changed the context's font, so nothing is put back
    // then.
    if (vector) dc->setFont("Quorvalen-Regular", 12, 0);
}

} // namespace Qx
