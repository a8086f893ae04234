/*
 * Reads typed values from SFZ text held in memory and judges from the first bytes whether data is
 * such text. The integer and float readers share one scanner, which finds where a number ends
 * without moving the file's cursor. They convert a copy of that text and move the cursor only on
 * success; on failure they store 0 if no number stood there, or the nearest limit if it was out of
 * range. The probe walks the bytes on its own until a header decides.
 */
#include "base/SFZ.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/MemoryFile.h"

namespace Qx {

namespace {

// Longer numbers than this fail as an overflow would.
constexpr size_t kMaxNumber = 400;

bool isDigit(const unsigned char* p, const unsigned char* end)
{
    return p < end && *p >= '0' && *p <= '9';
}

const unsigned char* skipDigits(const unsigned char* p, const unsigned char* end)
{
    while (isDigit(p, end))
        p++;
    return p;
}

struct Number
{
    std::string text;                    // empty when no digit is there or the number is too long
    const unsigned char* next = nullptr; // just past the number
    bool tooLong = false;
    bool negative = false;
};

// One number at the position after white space: an optional sign and digits and, for a float, a
// fraction and an exponent.
Number numberText(const CMemoryFile& file, bool fractional)
{
    Number n;
    const unsigned char* p = file.cursor();
    const unsigned char* end = file.end;
    while (p < end && std::isspace(*p))
        p++;
    const unsigned char* start = p;
    n.negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) p++;
    const unsigned char* digits = p;
    p = skipDigits(p, end);
    bool any = p > digits;
    if (fractional) {
        if (p < end && *p == '.') {
            const unsigned char* fraction = skipDigits(p + 1, end);
            // Digits on either side of the point are enough: ".5" and "5." are numbers, "." is
            // not.
            any = any || fraction > p + 1;
            p = fraction;
        }
        if (any && p < end && (*p == 'e' || *p == 'E')) {
            const unsigned char* q = p + 1;
            if (q < end && (*q == '+' || *q == '-')) q++;
            // An exponent counts only with a digit in it; "2em" reads as 2 and leaves the cursor
            // at the "e".
            if (isDigit(q, end)) p = skipDigits(q, end);
        }
    }
    n.next = p;
    n.tooLong = any && size_t(p - start) > kMaxNumber;
    if (any && !n.tooLong) n.text.assign(reinterpret_cast<const char*>(start), size_t(p - start));
    return n;
}

} // namespace

bool sfz_region::get_value(CMemoryFile& file, std::string& value, bool line)
{
    auto delimiter = [line](unsigned char c) { return c == '\n' || c == '\r' || (!line && c == ' '); };
    const unsigned char* start = file.cursor();
    const unsigned char* p = start;
    while (p < file.end && !delimiter(*p))
        p++;
    // An empty value fails, with both the string and the cursor unchanged. The delimiter itself is
    // left unread on success.
    if (p == start) return false;
    value.assign(reinterpret_cast<const char*>(start), size_t(p - start));
    file.moveTo(p);
    return true;
}

bool sfz_region::get_integer(CMemoryFile& file, int& value)
{
    const Number n = numberText(file, false);
    if (n.text.empty()) {
        value = n.tooLong ? (n.negative ? INT_MIN : INT_MAX) : 0;
        return false;
    }
    errno = 0;
    const long long v = std::strtoll(n.text.c_str(), nullptr, 10);
    // The conversion is wider than int, so values past int's range are caught here and longer ones
    // by ERANGE.
    if (errno == ERANGE || v > INT_MAX || v < INT_MIN) {
        value = n.negative ? INT_MIN : INT_MAX;
        return false;
    }
    value = int(v);
    file.moveTo(n.next);
    return true;
}

bool sfz_region::get_integer(CMemoryFile& file, unsigned& value)
{
    const Number n = numberText(file, false);
    if (n.text.empty()) {
        value = n.tooLong ? UINT_MAX : 0;
        return false;
    }
    errno = 0;
    // The sign is dropped so that the range check sees the bare magnitude: "-1" passes as 1 and is
    // then stored as 4294967295.
    const char* digits = n.text.c_str() + (n.text[0] == '-' || n.text[0] == '+');
    const unsigned long long magnitude = std::strtoull(digits, nullptr, 10);
    if (errno == ERANGE || magnitude > UINT_MAX) {
        value = UINT_MAX;
        return false;
    }
    // A minus sign wraps, as the stream does for unsigned values.
    value = n.negative ? 0u - unsigned(magnitude) : unsigned(magnitude);
    file.moveTo(n.next);
    return true;
}

bool sfz_region::get_float(CMemoryFile& file, float& value)
{
    const Number n = numberText(file, true);
    if (n.text.empty()) {
        value = n.tooLong ? (n.negative ? -FLT_MAX : FLT_MAX) : 0.0f;
        return false;
    }
    const double v = std::strtod(n.text.c_str(), nullptr);
    // An overflow in strtod gives an infinity, which this comparison also catches.
    if (v > FLT_MAX || v < -FLT_MAX) {
        value = v < 0 ? -FLT_MAX : FLT_MAX;
        return false;
    }
    value = float(v);
    file.moveTo(n.next);
    return true;
}

bool sfz_region::get_byte(CMemoryFile& file, uint8_t& value)
{
    int v = 0;
    if (!get_integer(file, v)) return false;
    // Only the low eight bits are kept, without clamping: 300 becomes 44 and -1 becomes 255.
    value = uint8_t(v & 0xFF);
    return true;
}

bool sfz_region::get_pitch(CMemoryFile& file, uint8_t& key)
{
    int number = 0;
    // A plain number is tried first. When none is there the cursor has not moved, so the same
    // characters can be read as a note name.
    if (get_integer(file, number)) {
        key = uint8_t(number <= 0 ? 0 : number >= 120 ? 120 : number);
        return true;
    }
    auto take = [&file]() -> int {
        const int c = file.peek();
        if (c >= 0) file.skip(1);
        return c;
    };
    // Pitch classes of a..h; h (the German b) counts as c.
    static const int kClass[8] = {9, 11, 0, 2, 4, 5, 7, 0};
    // From here characters are consumed as they are read, so a failed note name leaves the cursor
    // past them and the key unchanged.
    const int letter = std::tolower(take());
    if (letter < 'a' || letter > 'h') return false;
    int note = kClass[letter - 'a'];
    // A "b" here is a flat, even after the note b: "bb3" is 11 - 1 + 48 = 58.
    if (file.peek() == 'b' || file.peek() == '#') note += take() == '#' ? 1 : -1;
    int c = take();
    int octave = 0;
    if (c == '-') {
        c = take();
        if (c < '0' || c > '9') return false;
        octave = -(c - '0');
    } else if (c >= '0' && c <= '9') {
        octave = c - '0';
    } else {
        return false;
    }
    // Octave -1 starts at key 0, so "c4" is 0 + 12 * 5 = 60. The result is then held to 0..120:
    // "g9" would be 127 and becomes 120.
    note += 12 * (octave + 1);
    key = uint8_t(note > 119 ? 120 : note < 0 ? 0 : note);
    return true;
}

namespace SFZ {

namespace {

// A byte no text holds: a control character other than white space.
bool binary(int c)
{
    return c >= 0 && c < 0x20 && !std::isspace(c);
}

// Moves up to the first of `breaks` (or the end); false at a byte no text holds.
bool skipLine(CMemoryFile& text, const char* breaks)
{
    // A zero byte also ends this loop, since strchr matches the terminator of the break set; the
    // probe's next round then rejects it as binary.
    while (!text.atEnd() && !std::strchr(breaks, text.peek())) {
        if (binary(text.peek())) return false;
        text.skip(1);
    }
    return true;
}

} // namespace

Probe probe(const unsigned char* bytes, size_t size)
{
    CMemoryFile text(bytes, uint32_t(std::min<size_t>(size, UINT32_MAX)));
    // The import's own walk up to its first header.
    while (!text.atEnd()) {
        const int c = text.peek();
        if (c == '<') {
            text.skip(1);
            bool partly = false;
            for (const char* name : {"region", "group", "control", "global"}) {
                // Near the end of the bytes only the part that is present is compared. "<re"
                // matches the start of "region" and asks for more, while "<foo" matches no name
                // and is refused.
                const size_t n = std::strlen(name), present = std::min<size_t>(n, text.remaining());
                if (strncasecmp(reinterpret_cast<const char*>(text.cursor()), name, present) != 0) continue;
                if (present == n) return Probe::Yes;
                partly = true;
            }
            return partly ? Probe::NeedMoreBytes : Probe::No;
        }
        if (binary(c)) return Probe::No;
        if (c == '/') {
            // The rest of the line is passed over, so a "<" inside a comment is not taken for a
            // header.
            if (!skipLine(text, "\n")) return Probe::No;
        } else if (text.remaining() >= 13 &&
                   strncasecmp(reinterpret_cast<const char*>(text.cursor()), "default_path=", 13) == 0) {
            // A path may hold "<" or "/", so it is skipped to the line's end before the walk looks
            // for either again.
            text.skip(13);
            if (!skipLine(text, "\r\n")) return Probe::No;
        } else {
            text.skip(1);
        }
    }
    // The bytes ran out before any header, which proves nothing either way; empty input ends here
    // too.
    return Probe::NeedMoreBytes;
}

} // namespace SFZ
} // namespace Qx
