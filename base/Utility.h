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

// Microseconds since 2009-12-22 00:00:00 UTC (wall-clock microseconds since 1970 less
// 0x47b45e31b0000, which is 40 x 365 days); 0 when the clock cannot be read.
int64_t getTime();
// value formatted by format (an int conversion) into a buffer of 32 bytes of the calling
// thread, valid until that thread's next call.
const char* str(int value, const char* format);
// The lowest bits bits of value (1 to 64; nothing otherwise) to standard output as "0" and
// "1", most significant first, without a line end.
void printb(uint64_t value, int bits);
// Removes trailing white space in place; returns s.
char* strtrm(char* s);
// The length of s without trailing spaces; 0 for null.
int strlenw(const char* s);

namespace Qx {
using ::getTime;
using ::printb;
using ::str;
using ::strlenw;
using ::strtrm;
} // namespace Qx
