#pragma once

#include <bit>
#include <cstdint>

// Formula values. Every value of the formula language is a double: numbers are themselves, every
// other value is a quiet NaN whose low byte is a kind tag and whose bits 8 to 47 carry a payload.

namespace Qx::Formula {

namespace NaN {

enum Tag : uint8_t
{
    kNumber = 0x00, // not boxed, or an infinity / plain NaN
    kNone = 0x01,
    kAddress = 0x02,
    kEffectRef = 0x03,
    kProperty = 0x04,
    kObjectParam = 0x05,
    kLabelRef = 0x06,
    kRange = 0x07,
    kChordQuality = 0x08,
    kKeyword = 0x09,
    kString = 0x0A,
    kFormulaText = 0x0B,
    kVariable = 0x0C,
    kNull = 0x0E,
    kObject = 0x0F,
    kChord = 0x10,
    kColour = 0x13,
};

constexpr uint64_t kBoxBase = 0x7FF8000000000000ull;
constexpr uint64_t kExponent = 0x7FF0000000000000ull;
constexpr uint64_t kPayloadMask = 0xFFFFFFFFFFull; // 40 bits
constexpr uint64_t kNoStringBits = 0xFFFFFFFFFFFFFF0Aull;

constexpr uint64_t bits(double v)
{
    return std::bit_cast<uint64_t>(v);
}
constexpr double fromBits(uint64_t b)
{
    return std::bit_cast<double>(b);
}
constexpr double box(uint8_t tag, uint64_t payload)
{
    return fromBits(kBoxBase | ((payload & kPayloadMask) << 8) | tag);
}

inline constexpr double none = box(kNone, 0);
inline constexpr double null = box(kNull, 0);
inline constexpr double noString = fromBits(kNoStringBits);

// Exponent bits all ones: boxed values, infinities and plain NaNs.
constexpr bool isBoxed(double v)
{
    return (bits(v) & kExponent) == kExponent;
}
// The kind tag; 0 for numbers, infinities and NaNs without a tag.
constexpr uint8_t tag(double v)
{
    uint64_t b = bits(v);
    return (b & ~(1ull << 63)) > kExponent ? uint8_t(b & 0xFF) : 0;
}
constexpr bool is(double v, uint8_t t)
{
    return tag(v) == t;
}
constexpr uint64_t payload(double v)
{
    return (bits(v) >> 8) & kPayloadMask;
}
constexpr bool isNone(double v)
{
    return (bits(v) & ~(1ull << 63)) == bits(none);
}
constexpr bool isNull(double v)
{
    return (bits(v) & ~(1ull << 63)) == bits(null);
}

constexpr double keyword(int code)
{
    return box(kKeyword, uint64_t(code));
}
constexpr double property(int code)
{
    return box(kProperty, uint64_t(code));
}
constexpr double object(uint64_t code)
{
    return box(kObject, code);
}
constexpr double variable(int index)
{
    return box(kVariable, uint64_t(index));
}
constexpr double string(int slot)
{
    return box(kString, uint64_t(slot));
}

// Keyword codes (tag 0x09).
enum KeywordCode
{
    kLast = 1,
    kNext = 2,
    kWipe = 3,
    kDitto = 125,
    kCut = 126,
    kOff = 127
};

// Property codes (tag 0x04).
enum Property
{
    kPitch = 1,
    kInstr = 2,
    kVolume = 3,
    kPan = 4,
    kDepth = 5,
    kEffect = 6,
    kType = 7,
    kParam = 8,
    kRun = 9,
    kRow = 0x30,
    kTrack = 0x31,
    kPatternProperty = 0x32,
    kRepeat = 0x33,
    kTempo = 0x34,
    kLength = 0x35,
    kWidth = 0x36,
    kBar = 0x37,
    kBeat = 0x38,
    kBeats = 0x39,
    kSeconds = 0x3A,
    kFormula = 0x80,
    kFormulas = 0x8F,
};

} // namespace NaN

// Fields of a cell address, label reference or effect reference (tags 0x02, 0x03, 0x06).
struct Address
{
    int column;  // bits 8-15
    int channel; // bits 16-23
    int subrow;  // bits 24-31
    int row;     // bits 32-39
    int pattern; // bits 40-47

    static constexpr Address decode(double v)
    {
        uint64_t p = NaN::payload(v);
        return {int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF), int((p >> 24) & 0xFF),
                int((p >> 32) & 0xFF)};
    }
    constexpr double encode(uint8_t t = NaN::kAddress) const
    {
        return NaN::box(t, uint64_t(column & 0xFF) | uint64_t(channel & 0xFF) << 8 |
                               uint64_t(subrow & 0xFF) << 16 | uint64_t(row & 0xFF) << 24 |
                               uint64_t(pattern & 0xFF) << 32);
    }
};

// Fields of a range (tag 0x07), by bit of the value: last row 8-15, last channel 16-21, first
// row 22-29, first channel 30-35, pattern index 36-43, column 44-49. The column runs past the
// 40-bit payload of other values into mantissa bits that the box leaves clear. A numeric range
// keeps its two numbers in the first and last row fields.
struct Range
{
    int firstChannel = 0, firstRow = 0, lastChannel = 0, lastRow = 0;
    int pattern = 0; // 0..255
    int column = 0;  // 0..63: 0 whole cell, 1..8 a note field, 32..60 a channel property

    static constexpr Range decode(double v)
    {
        const uint64_t b = NaN::bits(v);
        return {int((b >> 30) & 0x3F), int((b >> 22) & 0xFF), int((b >> 16) & 0x3F),
                int((b >> 8) & 0xFF),  int((b >> 36) & 0xFF), int((b >> 44) & 0x3F)};
    }
    constexpr double encode() const
    {
        return NaN::fromBits(NaN::kBoxBase | NaN::kRange | uint64_t(lastRow & 0xFF) << 8 |
                             uint64_t(lastChannel & 0x3F) << 16 | uint64_t(firstRow & 0xFF) << 22 |
                             uint64_t(firstChannel & 0x3F) << 30 | uint64_t(pattern & 0xFF) << 36 |
                             uint64_t(column & 0x3F) << 44);
    }
};

} // namespace Qx::Formula
