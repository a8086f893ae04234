#include "ui/BitmapFont.h"

#include "base/Palette.h"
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
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        const int more = b < 0x80                ? 0
                         : b >= 0xC2 && b < 0xE0 ? 1
                         : b >= 0xE0 && b < 0xF0 ? 2
                         : b >= 0xF0 && b < 0xF5 ? 3
                                                 : -1;
        char32_t c = more <= 0 ? b : char32_t(b & (0x3F >> more));
        bool whole = more >= 0 && i + size_t(more) < n + (more == 0);
        for (int k = 1; whole && k <= more; ++k) {
            whole = (s[i + size_t(k)] & 0xC0) == 0x80;
            c = c << 6 | (s[i + size_t(k)] & 0x3F);
        }
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (!whole || c < kLeast[more] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        out.push_back(c);
        i += size_t(more) + 1;
    }
    return out;
}

int cellWidth(char32_t c)
{
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

std::string encode(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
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

} // namespace

int cellsOf(const char* text)
{
    int cells = 0;
    if (text)
        for (char32_t c : decode(text))
            cells += cellWidth(c);
    return cells;
}

void drawCellText(IDrawContext* dc, const char* text, int x, int y, BitmapFont& font, ColourRGB ink,
                  int cells)
{
    if (!dc || !text || cells <= 0) return;
    std::vector<char32_t> shown = decode(text);
    int total = 0;
    for (char32_t c : shown)
        total += cellWidth(c);
    if (total > cells) {
        // Whole characters up to the last cell, which says that more follows.
        std::vector<char32_t> kept;
        int used = 0;
        for (char32_t c : shown) {
            if (used + cellWidth(c) > cells - 1) break;
            kept.push_back(c);
            used += cellWidth(c);
        }
        kept.push_back(kEllipsis);
        shown = std::move(kept);
    }
    const int w = font.glyphWidth;
    bool vector = false;
    int at = x;
    for (char32_t c : shown) {
        const int width = cellWidth(c);
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            const char byte = char(c);
            drawGlyphs(dc, &byte, 1, at, y, font, COLOUR_TRANSPARENT);
        } else {
            if (!vector) {
                dc->setFont("DejaVu Sans", 8, 0);
                dc->setFontColour(ink);
                vector = true;
            }
            dc->drawString(encode(c).c_str(), Rect{at, y - 1, at + width * w, y + 8}, false, 1);
        }
        at += width * w;
    }
    if (vector) dc->setFont("Quorvalen-Regular", 12, 0);
}

} // namespace Qx
