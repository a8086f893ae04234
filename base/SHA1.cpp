/*
 * Bytes collect in a 64-byte block, and each full block is mixed into the five words of H while a
 * bit count runs alongside in two 32-bit halves. The first Result() appends the padding with that
 * count and so closes the input; later calls hand out the same words. Reset() opens the object for
 * a new message.
 */
#include "base/SHA1.h"

#include <algorithm>
#include <cstring>

namespace {

// n must stay within 1..31, since a shift by 32 is undefined; the callers use 1, 5 and 30.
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
    // Padding alters H, so it must run once per message.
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
    // The low half grows in steps of 8, so it lands exactly on 0 when it wraps and carries into
    // the high half.
    if (lengthLow == 0 && ++lengthHigh == 0) corrupted = true;
    if (blockIndex == 64) ProcessMessageBlock();
}

void SHA1::Input(char byte)
{
    Input(static_cast<unsigned char>(byte));
}

void SHA1::Input(const unsigned char* bytes, unsigned length)
{
    // Whole runs into the block while the bit count is far from its limit; byte by byte near it,
    // where the byte that overflows must be found.
    while (length > 0 && !corrupted && !computed && lengthHigh != 0xFFFFFFFFu) {
        // With 60 bytes waiting and 10 given, this round takes 4 and the next one 6.
        const unsigned n = std::min<unsigned>(length, 64u - static_cast<unsigned>(blockIndex));
        std::memcpy(block + blockIndex, bytes, n);
        blockIndex += static_cast<int32_t>(n);
        const uint64_t bits = (uint64_t(lengthHigh) << 32 | lengthLow) + uint64_t(n) * 8;
        lengthLow = static_cast<uint32_t>(bits);
        lengthHigh = static_cast<uint32_t>(bits >> 32);
        if (blockIndex == 64) ProcessMessageBlock();
        bytes += n;
        length -= n;
    }
    // After Result() the loop above is skipped, and the first byte given here marks the input
    // corrupted.
    for (unsigned i = 0; i < length && !corrupted; ++i)
        Input(bytes[i]);
}

void SHA1::Input(const char* bytes, unsigned length)
{
    Input(reinterpret_cast<const unsigned char*>(bytes), length);
}

SHA1& SHA1::operator<<(const unsigned char* text)
{
    // A null pointer counts as an empty text.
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
    // Shifts build the big-endian words, so the host's byte order does not matter.
    for (int t = 0; t < 16; ++t)
        W[t] = uint32_t(block[t * 4]) << 24 | uint32_t(block[t * 4 + 1]) << 16 |
               uint32_t(block[t * 4 + 2]) << 8 | uint32_t(block[t * 4 + 3]);
    for (int t = 16; t < 80; ++t)
        W[t] = rotl(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);

    uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4];
    // One loop per round function, so that no round branches on its number.
    auto step = [&](uint32_t f, uint32_t k, uint32_t w) {
        // The argument f was worked out from the old b, c and d; the moves below run from e
        // upwards so that none overwrites a value still needed.
        const uint32_t temp = rotl(a, 5) + f + e + w + k;
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    };
    for (int t = 0; t < 20; ++t)
        step((b & c) | (~b & d), 0x5A827999u, W[t]);
    for (int t = 20; t < 40; ++t)
        step(b ^ c ^ d, 0x6ED9EBA1u, W[t]);
    for (int t = 40; t < 60; ++t)
        step((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, W[t]);
    for (int t = 60; t < 80; ++t)
        step(b ^ c ^ d, 0xCA62C1D6u, W[t]);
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
    // 55 waiting bytes plus the marker make 56 and fit; 56 make 57 and need the extra block.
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
