#include "base/SHA1.h"

namespace {

constexpr uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

} // namespace

SHA1::SHA1()
{
    Reset();
}

void SHA1::Reset()
{
    H[0] = 0x67452301u;
    H[1] = 0xEFCDAB89u;
    H[2] = 0x98BADCFEu;
    H[3] = 0x10325476u;
    H[4] = 0xC3D2E1F0u;
    lengthLow = lengthHigh = 0;
    blockIndex = 0;
    computed = corrupted = false;
}

bool SHA1::Result(unsigned* digest)
{
    if (corrupted) return false;
    if (!computed) {
        PadMessage();
        computed = true;
    }
    for (int i = 0; i < 5; ++i)
        digest[i] = H[i];
    return true;
}

void SHA1::Input(unsigned char byte)
{
    if (computed || corrupted) {
        corrupted = true;
        return;
    }
    block[blockIndex++] = byte;
    lengthLow += 8;
    if (lengthLow == 0 && ++lengthHigh == 0) corrupted = true;
    if (blockIndex == 64) ProcessMessageBlock();
}

void SHA1::Input(char byte)
{
    Input(static_cast<unsigned char>(byte));
}

void SHA1::Input(const unsigned char* bytes, unsigned length)
{
    for (unsigned i = 0; i < length && !corrupted; ++i)
        Input(bytes[i]);
}

void SHA1::Input(const char* bytes, unsigned length)
{
    Input(reinterpret_cast<const unsigned char*>(bytes), length);
}

SHA1& SHA1::operator<<(const unsigned char* text)
{
    for (; text && *text; ++text)
        Input(*text);
    return *this;
}

SHA1& SHA1::operator<<(const char* text)
{
    return *this << reinterpret_cast<const unsigned char*>(text);
}

SHA1& SHA1::operator<<(char byte)
{
    Input(byte);
    return *this;
}

SHA1& SHA1::operator<<(unsigned char byte)
{
    Input(byte);
    return *this;
}

void SHA1::ProcessMessageBlock()
{
    uint32_t W[80];
    for (int t = 0; t < 16; ++t)
        W[t] = uint32_t(block[t * 4]) << 24 | uint32_t(block[t * 4 + 1]) << 16 |
               uint32_t(block[t * 4 + 2]) << 8 | uint32_t(block[t * 4 + 3]);
    for (int t = 16; t < 80; ++t)
        W[t] = rotl(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);

    uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t temp = rotl(a, 5) + f + e + W[t] + k;
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    H[0] += a;
    H[1] += b;
    H[2] += c;
    H[3] += d;
    H[4] += e;
    blockIndex = 0;
}

void SHA1::PadMessage()
{
    // The 0x80 marker, zeros, and the bit length in the last eight bytes; when the length
    // does not fit behind the marker, a block of padding alone follows.
    block[blockIndex++] = 0x80;
    if (blockIndex > 56) {
        while (blockIndex < 64)
            block[blockIndex++] = 0;
        ProcessMessageBlock();
    }
    while (blockIndex < 56)
        block[blockIndex++] = 0;
    for (int i = 0; i < 4; ++i) {
        block[56 + i] = static_cast<unsigned char>(lengthHigh >> (24 - 8 * i));
        block[60 + i] = static_cast<unsigned char>(lengthLow >> (24 - 8 * i));
    }
    ProcessMessageBlock();
}
