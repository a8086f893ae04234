// The IT sample decompressor on bit streams written here: block sizes, width changes, the 2.15
// double integration, short and invalid blocks, independence of calls on two threads, and the
// signed/unsigned toggle.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "base/MemoryFile.h"
#include "import/ITSampleCodec.h"
#include "tests/import/ModuleBytes.h"

using namespace QxTest;

namespace {

// Writes values of given widths least significant bit first, as one block with its byte count.
struct BitWriter
{
    Bytes bits;
    int held = 0;
    void put(uint32_t value, int width)
    {
        for (int i = 0; i < width; i++) {
            if (held % 8 == 0) bits.push_back(0);
            bits.back() |= uint8_t(((value >> i) & 1) << (held % 8));
            held++;
        }
    }
    Bytes block() const
    {
        Bytes b(2, 0);
        put16(b, 0, uint32_t(bits.size()));
        append(b, bits);
        return b;
    }
};

std::vector<int> wave(int n, int amplitude, double step)
{
    std::vector<int> v;
    for (int i = 0; i < n; i++)
        v.push_back(int(std::lround(amplitude * std::sin(i * step))));
    return v;
}

template <typename Sample>
std::vector<Sample> decode(const Bytes& data, int count, bool it215 = false, bool* ok = nullptr,
                           uint32_t* used = nullptr)
{
    Qx::CMemoryFile file(data.data(), uint32_t(data.size()));
    std::vector<Sample> out(size_t(count), Sample(99));
    const bool result = sizeof(Sample) == 1 ? Qx::decompress8(file, out.data(), count, it215)
                                            : Qx::decompress16(file, out.data(), count, it215);
    if (ok) *ok = result;
    if (used) *used = file.offset();
    return out;
}

} // namespace

TEST(ITSampleCodec, BlocksOfFixedSampleCounts)
{
    // Each block starts its integration afresh: data written in blocks of 32768 (8-bit) and
    // 16384 (16-bit) samples decode back only when the decoder cuts them at the same places.
    struct Case
    {
        bool sixteen;
        int frames;
        std::vector<int> blockSizes;
    } cases[] = {{false, 40000, {32768, 7232}}, {true, 20000, {16384, 3616}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        const std::vector<int> values = wave(c.frames, c.sixteen ? 30000 : 120, 0.013);
        const Bytes data = itCompressFullWidth(values, c.sixteen);
        uint32_t used = 0;
        bool ok = false;
        std::vector<int> decoded;
        if (c.sixteen)
            for (int16_t v : decode<int16_t>(data, c.frames, false, &ok, &used))
                decoded.push_back(v);
        else
            for (int8_t v : decode<int8_t>(data, c.frames, false, &ok, &used))
                decoded.push_back(v);
        EXPECT_TRUE(ok);
        EXPECT_EQ(decoded, values);
        EXPECT_EQ(used, data.size()) << "every block read";
        // The first block's byte count covers exactly its share of samples at the full width.
        const uint32_t first = data[0] | data[1] << 8;
        EXPECT_EQ(first, uint32_t((c.blockSizes[0] * (c.sixteen ? 17 : 9) + 7) / 8));
    }
}

TEST(ITSampleCodec, WidthChanges)
{
    // 8-bit: width 9 -> 6 (bit 8 set, (v + 1) & 255), value 5 at 6 bits, -3 at 6 bits, then an
    // escape at width 6 asking for 6 again, which means 7: a 7-bit value 40 follows.
    BitWriter w;
    w.put(0x100 + 5, 9);
    w.put(5, 6);
    w.put(uint32_t(-3) & 63, 6);
    w.put(1u << 5, 6);
    w.put(5, 3);
    w.put(40, 7);
    // A border value at width 7: border = (255 >> 2) - 4 = 59; 59 + 3 selects width 3.
    w.put(59 + 3, 7);
    w.put(uint32_t(-2) & 7, 3);
    std::vector<int8_t> out = decode<int8_t>(w.block(), 4);
    EXPECT_EQ(out, (std::vector<int8_t>{5, 2, 42, 40}));

    // 16-bit: width 17 -> 10, then a border value at 10 (border = (0xFFFF >> 7) - 8 = 503)
    // asking for width 10 again, which means 11.
    BitWriter x;
    x.put(0x10000 + 9, 17);
    x.put(uint32_t(-200) & 1023, 10);
    x.put(503 + 10, 10);
    x.put(1000, 11);
    std::vector<int16_t> wide = decode<int16_t>(x.block(), 2);
    EXPECT_EQ(wide, (std::vector<int16_t>{-200, 800}));
}

TEST(ITSampleCodec, DoubleIntegrationOf215)
{
    BitWriter w;
    for (int i = 0; i < 4; i++)
        w.put(1, 9);
    EXPECT_EQ(decode<int8_t>(w.block(), 4, false), (std::vector<int8_t>{1, 2, 3, 4}));
    EXPECT_EQ(decode<int8_t>(w.block(), 4, true), (std::vector<int8_t>{1, 3, 6, 10}));
    BitWriter zeros;
    for (int i = 0; i < 8; i++)
        zeros.put(0, 9);
    EXPECT_EQ(decode<int8_t>(zeros.block(), 8, true), std::vector<int8_t>(8, 0));
}

TEST(ITSampleCodec, ShortAndInvalidBlocks)
{
    // A block whose bits end early leaves the rest of its samples 0; nothing past it is read,
    // and the next block decodes as usual.
    BitWriter w;
    w.put(7, 9);
    w.put(1, 9);
    Bytes data = w.block();
    const size_t first = data.size();
    BitWriter next;
    next.put(5, 17);
    append(data, next.block());
    data.push_back(0xAB); // not part of any block
    uint32_t used = 0;
    bool ok = false;
    std::vector<int8_t> expected(0x8000 + 2, 0);
    expected[0] = 7;
    expected[1] = 8;
    expected[0x8000] = 5;
    expected[0x8001] = 5;
    EXPECT_EQ(decode<int8_t>(data, 0x8000 + 2, false, &ok, &used), expected);
    EXPECT_TRUE(ok);
    EXPECT_EQ(used, data.size() - 1);
    EXPECT_GT(used, first);

    // A byte count beyond the file, and an empty file.
    EXPECT_EQ(decode<int16_t>(Bytes{0xFF, 0xFF, 3, 0, 0}, 3), (std::vector<int16_t>{3, 0, 0}));
    EXPECT_EQ(decode<int8_t>(Bytes{}, 3), std::vector<int8_t>(3, 0));

    // Width 9 changed to (0x1FF + 1) & 255 = 0: invalid, the samples before it stay.
    BitWriter bad;
    bad.put(10, 9);
    bad.put(0x1FF, 9);
    EXPECT_EQ(decode<int8_t>(bad.block(), 3, false, &ok), (std::vector<int8_t>{10, 0, 0}));
    EXPECT_FALSE(ok);
    // 16-bit: width 17 changed to 18.
    BitWriter wide;
    wide.put(0x10000 + 17, 17);
    decode<int16_t>(wide.block(), 2, false, &ok);
    EXPECT_FALSE(ok);

    Qx::CMemoryFile none;
    EXPECT_FALSE(Qx::decompress8(none, nullptr, 4, 0));
    int8_t one = 5;
    EXPECT_TRUE(Qx::decompress8(none, &one, 0, 0));
}

TEST(ITSampleCodec, CallsOnTwoThreadsAreIndependent)
{
    const std::vector<int> a = wave(100000, 20000, 0.011), b = wave(100000, 9000, 0.037);
    const Bytes da = itCompressFullWidth(a, true), db = itCompressFullWidth(b, true);
    const std::vector<int16_t> alone = decode<int16_t>(da, 100000);
    const std::vector<int16_t> other = decode<int16_t>(db, 100000);
    std::vector<int16_t> ta, tb;
    std::thread first([&] {
        for (int i = 0; i < 4; i++)
            ta = decode<int16_t>(da, 100000);
    });
    std::thread second([&] {
        for (int i = 0; i < 4; i++)
            tb = decode<int16_t>(db, 100000);
    });
    first.join();
    second.join();
    EXPECT_EQ(ta, alone);
    EXPECT_EQ(tb, other);
}

TEST(ITSampleCodec, ReadBlockAndToggleSigned)
{
    const Bytes bytes{3, 0, 1, 2, 3, 9};
    Qx::CMemoryFile file(bytes.data(), uint32_t(bytes.size()));
    Qx::ITBlock block;
    EXPECT_TRUE(Qx::readblock(file, block));
    EXPECT_EQ(block.sourcebuffer, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(block.srcpos, 0u);
    EXPECT_EQ(file.offset(), 5u);
    EXPECT_TRUE(Qx::readblock(file, block));
    EXPECT_TRUE(block.sourcebuffer.empty()) << "one byte left is no byte count";
    EXPECT_TRUE(file.atEnd());

    const char bytes8[] = {0x00, 0x7F, char(0x80), char(0xFF)};
    auto toggled = Qx::toggleSigned(bytes8, 4, 1);
    EXPECT_EQ(Bytes(toggled.get(), toggled.get() + 4), (Bytes{0x80, 0xFF, 0x00, 0x7F}));
    const char words[] = {0x34, 0x12, 0x00, char(0x80)};
    auto toggled16 = Qx::toggleSigned(words, 2, 2);
    EXPECT_EQ(Bytes(toggled16.get(), toggled16.get() + 4), (Bytes{0x34, 0x92, 0x00, 0x00}));
    EXPECT_EQ(Qx::toggleSigned(nullptr, 4, 1), nullptr);
}
