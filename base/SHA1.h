#pragma once
// The SHA-1 message digest of the Secure Hash Standard (FIPS 180-1) over data fed in pieces.
// Feeding after Result(), or more than 2^64 - 1 bits, marks the input corrupted until Reset().
#include <cstdint>

class SHA1
{
public:
    SHA1();
    virtual ~SHA1() = default;

    void Reset();
    // False when the input is corrupted (the array is left alone); otherwise finishes the
    // digest once and copies H0..H4 into the five words.
    bool Result(unsigned* digest);

    // A length of 0 changes nothing; feeding stops at the byte that corrupts the input.
    void Input(const unsigned char* bytes, unsigned length);
    void Input(const char* bytes, unsigned length);
    void Input(unsigned char byte);
    void Input(char byte);

    // The bytes of a NUL-terminated text, without the NUL.
    SHA1& operator<<(const char* text);
    SHA1& operator<<(const unsigned char* text);
    SHA1& operator<<(char byte);
    SHA1& operator<<(unsigned char byte);

protected:
    void PadMessage();
    void ProcessMessageBlock();

    uint32_t H[5];
    uint32_t lengthLow;
    uint32_t lengthHigh;
    unsigned char block[64];
    int32_t blockIndex;
    bool computed;
    bool corrupted;
};
