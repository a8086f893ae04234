/*
 * Pulls a help file's title, paths and text encoding out of raw byte blocks. Both readers take
 * little-endian numbers at checked offsets, cut strings at the first zero and decode them with
 * whatever encodingName holds at that moment. Title and paths are filled while still empty, so the
 * reader called first wins, whereas a later locale record replaces encodingName. readWindows does
 * not set the encoding itself, so text in a code page decodes properly there once encodingName has
 * been set.
 */
#include "help/CHMMetadata.h"
#include "platform/foundation/UTF8.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

// An initializer_list does not own its numbers. The table below is static, so they last for the
// whole run, as do the name literals.
struct LocaleEncoding
{
    const char* name;
    std::initializer_list<uint16_t> locales;
};

// Matching is on the whole identifier, so each regional variant needs its own number: 2052 and
// 4100 both stand in the CP936 row.
const LocaleEncoding kLocaleEncodings[] = {
    {"CP874", {1054}},
    {"CP932", {1041}},
    {"CP936", {2052, 4100}},
    {"CP949", {1042}},
    {"CP950", {1028, 3076, 5124}},
    {"CP1250", {1029, 1038, 1045, 1048, 1050, 1051, 1052, 1060, 2074}},
    {"CP1251", {1026, 1049, 1058, 1059, 1070, 1085, 1086, 1092, 2092, 2115, 3098}},
    {"CP1252", {1027,  1030,  1031,  1033,  1035,  1036,  1039,  1040,  1043,  1044,  1046,  1053,  1057,
                1069,  1078,  1080,  1081,  1084,  1089,  2055,  2057,  2058,  2060,  2064,  2067,  2068,
                2070,  2077,  2110,  3079,  3081,  3082,  3084,  4103,  4105,  4106,  4108,  5127,  5129,
                5130,  5132,  6153,  6154,  7177,  7178,  8201,  8202,  9225,  9226,  10249, 10250, 11273,
                11274, 12298, 13321, 13322, 14346, 15370, 16394, 17418, 18442, 19466, 20490}},
    {"CP1253", {1032}},
    {"CP1254", {1055, 1068, 1091}},
    {"CP1255", {1037}},
    {"CP1256",
     {1025, 1056, 1065, 2049, 3073, 4097, 5121, 6145, 7169, 8193, 9217, 10241, 11265, 12289, 13313, 14337,
      15361, 16385}},
    {"CP1257", {1061, 1062, 1063}},
    {"CP1258", {1066}},
};

// Built byte by byte, so neither alignment nor the host's byte order matters: 09 04 00 00 gives
// 0x409, which is 1033. The caller must have checked that offset + 4 lies within the block.
uint32_t u32At(std::string_view block, size_t offset)
{
    const auto* b = reinterpret_cast<const uint8_t*>(block.data()) + offset;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint16_t u16At(std::string_view block, size_t offset)
{
    // Read as unsigned bytes, since a plain char may be signed and would spread its sign bit over
    // the higher bits.
    const auto* b = reinterpret_cast<const uint8_t*>(block.data()) + offset;
    return uint16_t(b[0] | b[1] << 8);
}

// The zero-terminated text at the start of bytes; all of them when no zero ends it.
std::string_view cString(std::string_view bytes)
{
    const size_t end = bytes.find('\0');
    return end == std::string_view::npos ? bytes : bytes.substr(0, end);
}

// Cannot fail, as each ISO-8859-1 byte is the code point of the same number. Bytes from 0x80 up
// become two: E9 gives C0 | 3 = C3 and 80 | 29 = A9.
std::string latin1(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A fixed set, so the result does not depend on the C locale as std::isspace would.
bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

const char* CHMEncodingForLocale(uint32_t lcid)
{
    // The comparison is made in 32 bits, so an identifier above 65535 matches no row even if its
    // low half is listed.
    for (const LocaleEncoding& e : kLocaleEncodings)
        for (const uint16_t l : e.locales)
            if (l == lcid) return e.name;
    return nullptr;
}

std::optional<std::string> CHMDecodeText(std::string_view bytes, const std::string& encodingName)
{
    if (encodingName.empty()) {
        if (!Platform::Foundation::isValidUTF8(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    iconv_t cd = iconv_open("UTF-8", encodingName.c_str());
    if (cd == iconv_t(-1)) {
        if (Platform::Foundation::isValidUTF8(bytes)) return std::string(bytes);
        return latin1(bytes);
    }
    std::string out;
    // iconv wants a non-const pointer but does not write to the input.
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[1024];
    bool ok = true;
    // iconv moves in and inLeft forward itself, so each round goes on where the last one stopped.
    // E2BIG just means that the buffer is full. Other errors, such as an invalid sequence or a
    // character cut off at the end, reject the whole text.
    while (inLeft > 0) {
        char* o = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        // Appended before the error test, because a round that ends in E2BIG has still produced
        // text.
        out.append(buffer, size_t(o - buffer));
        if (r == size_t(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    // A converter may hold back its last character in case a combining mark follows. The call with
    // null input makes it write that out; without it the end of the text could be lost.
    if (ok) {
        char* o = buffer;
        size_t outLeft = sizeof buffer;
        iconv(cd, nullptr, nullptr, &o, &outLeft);
        out.append(buffer, size_t(o - buffer));
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

std::string CHMTrimmed(const std::string& text)
{
    // begin never passes end, so end - begin cannot wrap around, and text that is all white space
    // comes out empty.
    size_t begin = 0, end = text.size();
    // Besides ASCII white space, the no-break space U+00A0 (C2 A0 in UTF-8).
    for (;;) {
        if (begin < end && isSpace(static_cast<unsigned char>(text[begin]))) {
            begin++;
        } else if (end - begin >= 2 && text.compare(begin, 2, "\xC2\xA0") == 0) {
            begin += 2;
        } else {
            break;
        }
    }
    for (;;) {
        if (end > begin && isSpace(static_cast<unsigned char>(text[end - 1]))) {
            // C2 can only be a lead byte in UTF-8, so in valid text this pair is a whole character
            // and not the tail of another.
            end--;
        } else if (end - begin >= 2 && text.compare(end - 2, 2, "\xC2\xA0") == 0) {
            end -= 2;
        } else {
            break;
        }
    }
    return text.substr(begin, end - begin);
}

void CHMMetadata::readWindows(const std::optional<std::string_view>& windows,
                              const std::optional<std::string_view>& strings)
{
    if (!windows || !strings || windows->size() < 8) return;
    const uint32_t count = u32At(*windows, 0);
    const uint32_t entrySize = u32At(*windows, 4);
    // With a zero entry size the loop below would stay at offset 8 and could spin through billions
    // of rounds.
    if (count == 0 || entrySize == 0) return;
    // The string at a field of an entry, when the field lies inside the entry and the block and
    // the offset inside "/#STRINGS".
    auto stringAt = [&](size_t entry, size_t field) -> std::optional<std::string> {
        // Shorter entries simply lack the later fields: with 100-byte entries the field at 0x60
        // still fits, but the one at 0x64 does not.
        if (field + 4 > entrySize) return std::nullopt;
        // Computed in 64 bits so that a huge entry size cannot wrap past the check. Entry 1 of
        // size 196 with field 0x14 gives 8 + 196 + 20 = 224.
        const uint64_t at = 8 + uint64_t(entry) * entrySize + field;
        if (at + 4 > windows->size()) return std::nullopt;
        const uint32_t offset = u32At(*windows, size_t(at));
        if (offset >= strings->size()) return std::nullopt;
        return CHMDecodeText(cString(strings->substr(offset)), encodingName);
    };
    // The block's real size bounds the loop, whatever count claims.
    for (uint64_t i = 0; i < count && 8 + i * entrySize < windows->size(); i++) {
        // A text that is missing, undecodable or empty leaves its field empty, so the next entry
        // gets a chance to fill it.
        if (title.empty())
            if (auto t = stringAt(size_t(i), 0x14)) title = CHMTrimmed(*t);
        if (tocPath.empty())
            if (auto t = stringAt(size_t(i), 0x60)) tocPath = *t;
        if (indexPath.empty())
            if (auto t = stringAt(size_t(i), 0x64)) indexPath = *t;
        if (homePath.empty())
            if (auto t = stringAt(size_t(i), 0x68)) homePath = *t;
    }
}

bool CHMMetadata::readSystem(const std::optional<std::string_view>& system,
                             const std::function<bool(const std::string&)>& exists)
{
    if (!system) return false;
    // The result tells only whether the block is present; one too short for records still counts.
    if (system->size() < 5) return true;
    // Records follow the first four bytes: a 16-bit code, a 16-bit length, then that many bytes of
    // data.
    size_t pos = 4;
    while (pos + 4 <= system->size()) {
        const uint16_t code = u16At(*system, pos);
        const uint16_t length = u16At(*system, pos + 2);
        // A record that claims more than the block holds ends the reading.
        if (pos + 4 + length > system->size()) break;
        const std::string_view data = system->substr(pos + 4, length);
        // Decoding happens at the call, so records ahead of the locale record use the earlier
        // encodingName.
        auto text = [&] { return CHMDecodeText(cString(data), encodingName); };
        switch (code) {
        case 0:
            if (tocPath.empty()) tocPath = text().value_or("");
            break;
        case 1:
            if (indexPath.empty()) indexPath = text().value_or("");
            break;
        case 2:
            if (homePath.empty()) homePath = text().value_or("");
            break;
        case 3:
            if (title.empty()) title = CHMTrimmed(text().value_or(""));
            break;
        case 4:
            if (length >= 4) {
                // An unlisted locale clears the name, and later records must then be valid UTF-8
                // to be taken.
                const char* name = CHMEncodingForLocale(u32At(data, 0));
                encodingName = name ? name : "";
            }
            break;
        case 6:
            // A base name of "manual" tries "/manual.hhc" and "/manual.hhk". Each is taken only if
            // its field is still empty and exists confirms it, so an earlier explicit path is
            // kept.
            if (auto base = text()) {
                const std::string toc = "/" + *base + ".hhc", index = "/" + *base + ".hhk";
                if (tocPath.empty() && exists && exists(toc)) tocPath = toc;
                if (indexPath.empty() && exists && exists(index)) indexPath = index;
            }
            break;
        default:
            break;
        }
        // Moves on by at least the four header bytes, so even zero-length records cannot stall the
        // loop.
        pos += 4 + size_t(length);
    }
    return true;
}
