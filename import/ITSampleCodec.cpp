#include "import/ITSampleCodec.h"

#include <algorithm>
#include <cstring>

#include "base/MemoryFile.h"

namespace Qx {

uint32_t ITBlock::read(int bits)
{
    uint32_t value = 0;
    const uint32_t available = uint32_t(sourcebuffer.size()) * 8;
    for (int i = 0; i < bits;) {
        if (srcpos >= available) {
            srcpos += uint32_t(bits - i); // the missing bits are zeros
            break;
        }
        // As many bits as the current byte still holds, in one step.
        const uint32_t bit = srcpos & 7;
        const int take = std::min(bits - i, int(8 - bit));
        const uint32_t chunk = (uint32_t(sourcebuffer[srcpos >> 3]) >> bit) & ((1u << take) - 1);
        value |= chunk << i;
        i += take;
        srcpos += uint32_t(take);
    }
    return value;
}

bool readblock(CMemoryFile& file, ITBlock& block)
{
    block.srcpos = 0;
    const uint32_t count = file.remaining() >= 2 ? file.readLE<uint16_t>() : (file.skip(2), 0u);
    const uint32_t held = std::min(count, file.remaining());
    block.sourcebuffer.assign(file.cursor(), file.cursor() + held);
    file.skip(count);
    return true;
}

namespace {

// The two integer widths differ only in these figures.
template <typename Sample> struct ITWidth;

template <> struct ITWidth<int8_t>
{
    static constexpr int kFull = 9;        // starting width: 8 bits plus the width-change flag
    static constexpr int kEscapeBits = 3;  // the new width after an escape at widths 1..6
    static constexpr int kRange = 8;       // width changes at widths 7..8 lie in border + 1..8
    static constexpr uint32_t kTop = 0xFF; // border = (kTop >> (kFull - width)) - kRange / 2
    static constexpr int kBlockSamples = 0x8000;
};

template <> struct ITWidth<int16_t>
{
    static constexpr int kFull = 17;
    static constexpr int kEscapeBits = 4;
    static constexpr int kRange = 16;
    static constexpr uint32_t kTop = 0xFFFF;
    static constexpr int kBlockSamples = 0x4000;
};

// After an escape or a border value a width never stays the same: a request for the width in
// use means the next one up.
int nextWidth(int requested, int width)
{
    return requested < width ? requested : requested + 1;
}

template <typename Sample> bool decompress(CMemoryFile& file, void* out, int count, signed char it215)
{
    using W = ITWidth<Sample>;
    using Unsigned = std::make_unsigned_t<Sample>;
    constexpr int kBits = int(sizeof(Sample)) * 8;
    if (!out) return false;
    if (count <= 0) return true;
    Sample* dest = static_cast<Sample*>(out);
    std::memset(dest, 0, size_t(count) * sizeof(Sample));

    ITBlock block;
    int remaining = count;
    while (remaining > 0) {
        readblock(file, block);
        const int n = std::min(remaining, W::kBlockSamples);
        int width = W::kFull;
        Unsigned d1 = 0, d2 = 0;
        for (int produced = 0; produced < n;) {
            if (width < 1 || width > W::kFull) return false;
            const uint32_t v = block.read(width);
            if (block.exhausted()) break;
            if (width < 7) {
                if (v == 1u << (width - 1)) {
                    const uint32_t e = block.read(W::kEscapeBits);
                    if (block.exhausted()) break;
                    width = nextWidth(int(e) + 1, width);
                    continue;
                }
            } else if (width < W::kFull) {
                const uint32_t border = (W::kTop >> (W::kFull - width)) - W::kRange / 2;
                if (v > border && v <= border + W::kRange) {
                    width = nextWidth(int(v - border), width);
                    continue;
                }
            } else if (v & (1u << kBits)) {
                width = int((v + 1) & 0xFF);
                continue;
            }
            Sample value;
            if (width < kBits) {
                const int shift = 32 - width; // sign-extended from the width
                value = Sample(int32_t(v << shift) >> shift);
            } else {
                value = Sample(Unsigned(v));
            }
            d1 = Unsigned(d1 + Unsigned(value));
            d2 = Unsigned(d2 + d1);
            dest[count - remaining + produced] = Sample(it215 ? d2 : d1);
            produced++;
        }
        remaining -= n;
    }
    return true;
}

} // namespace

bool decompress8(CMemoryFile& file, void* out, int count, signed char it215)
{
    return decompress<int8_t>(file, out, count, it215);
}

bool decompress16(CMemoryFile& file, void* out, int count, signed char it215)
{
    return decompress<int16_t>(file, out, count, it215);
}

std::unique_ptr<char[]> toggleSigned(const char* data, int count, int bytesPerSample)
{
    if (!data || count < 1) return nullptr;
    const size_t width = size_t(std::max(bytesPerSample, 1));
    const size_t bytes = size_t(count) * width;
    std::unique_ptr<char[]> out(new char[bytes]);
    std::memcpy(out.get(), data, bytes);
    if (width == 2) {
        // Little-endian words: the top bit of a 16-bit sample lies in its second byte.
        for (size_t i = 1; i < bytes; i += 2)
            out[i] = char(uint8_t(out[i]) ^ 0x80);
    } else {
        for (size_t i = 0; i < size_t(count); i++)
            out[i] = char(uint8_t(out[i]) ^ 0x80);
    }
    return out;
}

} // namespace Qx
