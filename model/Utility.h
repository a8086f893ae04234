#pragma once
// Small text routines for fixed-width fields, help-topic and key-signature tables, one-glyph
// bitmap text and two vector shims.
#include "ui/Types.h"

#include <cstdint>
#include <string>

namespace Qx {

class IDrawContext;
class BitmapFont;
enum PELORN_COMMAND : int32_t;

// Formats into a fixed-width field: at most n characters are written, followed by a 0 only
// when the text is shorter than n; nothing at buf[n] or beyond ever changes. Returns the
// length of the whole formatted text. n <= 0 writes nothing.
int snprintf(char* buf, int n, const char* format, ...) __attribute__((format(printf, 3, 4)));

// value in radix 2..36 (lower-case digits); a bad radix gives the empty text. buf needs 34 bytes.
char* _itoa(int value, char* buf, int radix);
char* _strlwr(char* text);
char* _strupr(char* text);
// 1..9 for '1'..'9', 10..15 for 'A'..'F', 0 for anything else (lower case included).
int hex(unsigned char c);

namespace MIDI {
// {major, minor} for 7 flats .. 7 sharps.
extern const char* const KEYS[15][2];
} // namespace MIDI
// Key -7..7; null outside.
const char* MIDI_KEY_TO_STRING(signed char key, int minor);

// Two bytes, no terminator: "%.2d" of pan, or two middle dots (0xB7 0xB7) for -1.
void getPanningString(char* buf, int pan, bool = false);
// Appends the same text.
void getPanningString(std::string& text, int pan, bool = false);
// -1 for "..", else the leading decimal value (atoi); null gives -1.
int getPanningValue(char* text, int);
int getPanningValue(const char* text, int = 0);

// volume moved at random by up to volume * percent / 100 either way, kept in 0..64.
int swing(int volume, int percent);

// 0 when the first item of menuItems (editor/CommandMenu.h) has the command, else -1
// (also for an empty list).
int getMenuIndex(PELORN_COMMAND command);

struct Topic
{
    int reserved; // -1 in every row
    int number;
    const char* page;
    int next;
};
extern const Topic topics[9];
// The row whose page name equals page ignoring case; null when none (or page is null).
const Topic* FindTopic(const char* page);

// Draws glyph c of the font at (x, y); an opaque background (alpha 255) is filled first,
// one pixel wider on the left and top.
void drawBitmapText(IDrawContext* dc, char c, int x, int y, BitmapFont& font, ColourRGB background);

// The share of positions, up to the shorter length, where a and b hold the same character;
// 0 when either is empty or null.
float match(const char* a, const char* b);

// "Off" for -1, else program + 1 as "%.3d"; never writes more than 4 bytes (3 characters
// and the terminator), so out-of-range programs are cut.
void MIDIProgramString(char* buf, int program);

} // namespace Qx

// out[i*strideOut] = a[i*strideA] + b[i*strideB] for i < count; strides in elements.
void ippsAdd_32f(const float* a, int strideA, const float* b, int strideB, float* out, int strideOut,
                 int count);
// out[i*strideOut] = float(in[i*strideIn]) for i < count.
void vDSP_vdpsp(const double* in, int strideIn, float* out, int strideOut, int count);
