#pragma once
// Small text routines for fixed-width fields, panning and program texts.
#include <cstdint>
#include <string>

namespace Qx {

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

// Two bytes, no terminator: "%.2d" of pan, or two middle dots (0xB7 0xB7) for -1.
void getPanningString(char* buf, int pan, bool = false);
// Appends the same text.
void getPanningString(std::string& text, int pan, bool = false);
// -1 for "..", else the leading decimal value (atoi); null gives -1.
int getPanningValue(char* text, int);
int getPanningValue(const char* text, int = 0);

// volume moved at random by up to volume * percent / 100 either way, kept in 0..64.
int swing(int volume, int percent);

// The share of positions, up to the shorter length, where a and b hold the same character;
// 0 when either is empty or null.
float match(const char* a, const char* b);

// "Off" for -1, else program + 1 as "%.3d"; never writes more than 4 bytes (3 characters
// and the terminator), so out-of-range programs are cut.
void MIDIProgramString(char* buf, int program);

} // namespace Qx
