/*
 * Turns numbers into short texts and back, edits C strings in place, and adds a few numeric
 * helpers. Texts go into storage the caller owns, except for str, which returns a buffer kept per
 * thread. Qx::snprintf does the bounded formatting for both getPanningString overloads. The only
 * other state that lasts between calls is the sequence of std::rand, which swing draws from.
 */
#include "base/Utility.h"

#include "platform/foundation/Foundation.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

namespace Qx {

int snprintf(char* buf, int n, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char local[1024];
    va_list again;
    // The first vsnprintf uses up args, so a second formatting pass needs its own copy.
    va_copy(again, args);
    int length = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (length < 0 || n <= 0 || !buf) {
        va_end(again);
        return length;
    }
    const char* text = local;
    std::unique_ptr<char[]> whole;
    // When n is below 1024, the stack buffer already holds every character that can be copied,
    // even if the text was cut there.
    if (size_t(length) >= sizeof local && size_t(n) >= sizeof local) {
        // Longer than the stack buffer and reaching into the field: format it whole.
        whole.reset(new char[size_t(length) + 1]);
        std::vsnprintf(whole.get(), size_t(length) + 1, format, again);
        text = whole.get();
    }
    va_end(again);
    if (length < n) {
        std::memcpy(buf, text, size_t(length));
        buf[length] = 0;
    } else {
        std::memcpy(buf, text, size_t(n));
    }
    return length;
}

char* _itoa(int value, char* buf, int radix)
{
    if (!buf) return buf;
    if (radix < 2 || radix > 36) {
        *buf = 0;
        return buf;
    }
    // The digits mirror around the '0' at index 35, so negative remainders work without negating
    // value, which would overflow for the smallest int. For -42 in radix 10 the remainders -2 and
    // -4 pick '2' and '4'; the sign is added and the reversal gives "-42".
    static const char digits[] = "zyxwvutsrqponmlkjihgfedcba9876543210123456789abcdefghijklmnopqrstuvwxyz";
    char* p = buf;
    int v = value;
    do {
        int q = v / radix;
        *p++ = digits[35 + (v - q * radix)];
        v = q;
    } while (v);
    if (value < 0) *p++ = '-';
    *p = 0;
    std::reverse(buf, p);
    return buf;
}

char* _strlwr(char* text)
{
    for (char* p = text; p && *p; ++p)
        *p = char(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

char* _strupr(char* text)
{
    for (char* p = text; p && *p; ++p)
        *p = char(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}

int hex(unsigned char c)
{
    if (c >= '1' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

static const char kMiddleDots[] = "\xB7\xB7";

void getPanningString(char* buf, int pan, bool)
{
    if (pan == -1) {
        buf[0] = kMiddleDots[0];
        buf[1] = kMiddleDots[1];
        return;
    }
    // Two digits fill the field, so no terminator is written: 7 gives "07", and 100 is cut to
    // "10".
    Qx::snprintf(buf, 2, "%.2d", pan);
}

void getPanningString(std::string& text, int pan, bool)
{
    if (pan == -1) {
        text += kMiddleDots;
        return;
    }
    char field[32];
    Qx::snprintf(field, sizeof field - 1, "%.2d", pan);
    field[sizeof field - 1] = 0;
    text += field;
}

int getPanningValue(char* text, int unused)
{
    return getPanningValue(static_cast<const char*>(text), unused);
}

int getPanningValue(const char* text, int)
{
    if (!text || (text[0] == '.' && text[1] == '.')) return -1;
    return std::atoi(text);
}

int swing(int volume, int percent)
{
    int d = volume * percent / 100;
    int r = std::rand();
    // Scales r by 2^-31 to spread t from -d to about d + 1. With volume 40 and percent 25, d is
    // 10; r = 2^30 gives t = 0.5, which truncates to no movement.
    float t = float(2 * d + 1) * 4.656612873077392578125e-10f * float(r) - float(d);
    int moved = int(double(t) + 0.0001);
    // float(r) rounds up to 2^31 near the top of rand's range; never move further than d.
    moved = std::clamp(moved, -std::abs(d), std::abs(d));
    return std::clamp(volume + moved, 0, 64);
}

float match(const char* a, const char* b)
{
    if (!a || !b) return 0.0f;
    size_t length = std::min(std::strlen(a), std::strlen(b));
    if (length == 0) return 0.0f;
    size_t same = 0;
    for (size_t i = 0; i < length; ++i)
        same += a[i] == b[i];
    return float(same) / float(length);
}

void MIDIProgramString(char* buf, int program)
{
    char text[24] = "Off";
    // Widened before adding 1 so that the largest int does not overflow. Program 0 gives "001";
    // 999 gives "1000", cut to "100" below.
    if (program != -1) std::snprintf(text, sizeof text, "%.3lld", (long long)program + 1);
    // The field is four bytes: longer texts are cut rather than written past it.
    std::memcpy(buf, text, 3);
    buf[3] = 0;
}

} // namespace Qx

int64_t getTime()
{
    constexpr int64_t kEpoch2009 = 0x47b45e31b0000;
    int64_t now = Platform::Foundation::wallClockMicroseconds();
    return now < 0 ? 0 : now - kEpoch2009;
}

const char* str(int value, const char* format)
{
    // One buffer per thread: another thread's call cannot overwrite a text still in use.
    thread_local char buffer[32];
    std::snprintf(buffer, sizeof buffer, format ? format : "%d", value);
    return buffer;
}

void printb(uint64_t value, int bits)
{
    if (bits < 1 || bits > 64) return;
    char text[64];
    // Fills from the highest requested bit down: value 5 with 4 bits gives "0101".
    for (int i = 0; i < bits; ++i)
        text[i] = (value >> (bits - 1 - i)) & 1 ? '1' : '0';
    std::fwrite(text, 1, size_t(bits), stdout);
    std::fflush(stdout);
}

char* strtrm(char* s)
{
    if (!s) return s;
    size_t n = std::strlen(s);
    // The cast matters because isspace is undefined for negative char values other than EOF.
    while (n > 0 && std::isspace(static_cast<unsigned char>(s[n - 1])))
        --n;
    s[n] = 0;
    return s;
}

int strlenw(const char* s)
{
    if (!s) return 0;
    int n = int(std::strlen(s));
    // Only spaces are dropped here, so a trailing tab still counts, unlike in strtrm.
    while (n > 0 && s[n - 1] == ' ')
        --n;
    return n;
}
