// The memory file's little-endian reads: values in order, and a field past the end reading 0
// with the position at the end and the overrun marked until it is cleared.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/MemoryFile.h"

TEST(MemoryFileReads, LittleEndianFieldsAndOverrun)
{
    // Offset 0 is the 8-bit field, 1-2 hold 34 12 for 0x1234 and 3-6 hold 78 56 34 12 for
    // 0x12345678, which leaves three bytes at 7-9 for the overrun.
    const uint8_t bytes[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB, 0xCC};
    Qx::CMemoryFile file(bytes, sizeof bytes);
    EXPECT_EQ(file.readLE<uint8_t>(), 0x01);
    EXPECT_EQ(file.readLE<uint16_t>(), 0x1234);
    EXPECT_EQ(file.readLE<uint32_t>(), 0x12345678u);
    EXPECT_FALSE(file.overrun());
    // Three bytes left: a 32-bit field does not fit and reads 0, leaving nothing to read.
    EXPECT_EQ(file.readLE<uint32_t>(), 0u);
    EXPECT_TRUE(file.overrun());
    EXPECT_TRUE(file.atEnd());
    // One byte would have fitted had the failed read left the position at 7; it moved to the end,
    // so this read gives 0 too.
    EXPECT_EQ(file.readLE<uint8_t>(), 0);
    file.clearOverrun();
    EXPECT_FALSE(file.overrun());
    file.seek(8);
    EXPECT_EQ(file.readLE<uint16_t>(), 0xCCBB);
    EXPECT_FALSE(file.overrun()) << "a field ending at the last byte lies inside the file";

    Qx::CMemoryFile empty;
    EXPECT_EQ(empty.readLE<uint16_t>(), 0);
    EXPECT_TRUE(empty.overrun());
}

#include <memory>
#include <vector>

namespace {

// Every read of a small file laid out exactly in its own heap block, so a byte read past it is
// a sanitizer report, not a quiet zero.
struct Read
{
    const char* what;
    std::vector<uint8_t> bytes;
    // Reads what the case names and answers the values it saw, widened.
    uint64_t (*read)(Qx::CMemoryFile&);
    uint64_t value;
    bool overrun;
};

// The new block is exactly as long as the input, whereas a vector may have spare capacity behind
// its last element that would hide a read too far.
std::unique_ptr<uint8_t[]> exactCopy(const std::vector<uint8_t>& bytes)
{
    auto copy = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return copy;
}

struct Record
{
    uint16_t a;
    uint16_t b;
};

} // namespace

TEST(MemoryFileReads, HostileInputsReadZerosAndMarkTheFailure)
{
    // Each lambda captures nothing, so it converts to the plain function pointer in Read, and
    // packs what it saw into one number. The signed case reads FE FF as -2 and adds 10 to answer
    // 8; the float's bytes are 1.0, times 4 gives 4.
    const Read cases[] = {
        {"32-bit little-endian",
         {1, 2, 3, 4},
         [](Qx::CMemoryFile& f) -> uint64_t { return f.readLE<uint32_t>(); },
         0x04030201u,
         false},
        {"32-bit big-endian",
         {1, 2, 3, 4},
         [](Qx::CMemoryFile& f) -> uint64_t { return f.readBE<uint32_t>(); },
         0x01020304u,
         false},
        {"signed 16-bit",
         {0xFE, 0xFF},
         [](Qx::CMemoryFile& f) -> uint64_t { return uint64_t(f.readLE<int16_t>() + 10); },
         8,
         false},
        {"float",
         {0, 0, 0x80, 0x3F},
         [](Qx::CMemoryFile& f) -> uint64_t { return uint64_t(f.readLE<float>() * 4); },
         4,
         false},
        {"64-bit past the end",
         {1, 2, 3},
         [](Qx::CMemoryFile& f) -> uint64_t { return f.readLE<uint64_t>(); },
         0,
         true},
        {"empty file", {}, [](Qx::CMemoryFile& f) -> uint64_t { return f.readBE<uint16_t>(); }, 0, true},
        {"magic",
         {'R', 'I', 'F', 'F'},
         [](Qx::CMemoryFile& f) -> uint64_t { return f.readMagic("RIFF"); },
         1,
         false},
        {"wrong magic",
         {'R', 'I', 'F', 'X'},
         [](Qx::CMemoryFile& f) -> uint64_t { return f.readMagic("RIFF"); },
         0,
         false},
        {"short magic",
         {'R', 'I'},
         [](Qx::CMemoryFile& f) -> uint64_t { return f.readMagic("RIFF"); },
         0,
         true},
        {"record",
         {1, 0, 2, 0},
         [](Qx::CMemoryFile& f) -> uint64_t {
             Record r{};
             f.readStruct<4>(r);
             return r.a * 10u + r.b;
         },
         12,
         false},
        {"record past the end",
         {1, 0, 2},
         [](Qx::CMemoryFile& f) -> uint64_t {
             // Starts non-zero so that the failed read must clear the record: left alone it would
             // answer 9 * 10 + 9 = 99 instead of 0.
             Record r{9, 9};
             f.readStruct<4>(r);
             return r.a * 10u + r.b;
         },
         0,
         true},
        {"chunk beyond its parent",
         {1, 2, 3, 4},
         [](Qx::CMemoryFile& f) -> uint64_t {
             f.skip(1);
             // Asking for 100 bytes gives a chunk cut to what the parent has left, marks the
             // parent and moves it to its end. The chunk starts at the second byte, so its first
             // field is 0x0302 and one byte remains, too few for another.
             Qx::CMemoryFile c = f.chunk(100); // three bytes held
             const uint64_t inside = c.readLE<uint16_t>();
             return inside * 1000 + c.readLE<uint16_t>() + (c.overrun() ? 1 : 0) + (f.atEnd() ? 10 : 0);
         },
         0x0302u * 1000 + 11,
         true},
        {"nested views end at the inner one",
         {1, 2, 3, 4, 5, 6},
         [](Qx::CMemoryFile& f) -> uint64_t {
             Qx::CMemoryFile outer = f.chunk(5);
             Qx::CMemoryFile inner = outer.chunk(2);
             // The inner view covers the values 1 and 2, so a 32-bit read marks it and answers 0
             // although outer has more. Outer stays unmarked and goes on at the value 3, behind
             // inner: 1 + 0 + 300 = 301.
             const uint64_t in = inner.readLE<uint32_t>(); // two bytes: zeros
             return in + inner.overrun() * 1u + outer.overrun() * 2u + outer.readLE<uint8_t>() * 100u;
         },
         1 + 300,
         false},
        {"a scanner's point before the start or past the end",
         {1, 2, 3},
         [](Qx::CMemoryFile& f) -> uint64_t {
             // Positions are clamped to the file without marking an overrun: 2 stays 2, 102
             // becomes 3 and one before the start becomes 0, packed as 2 * 100 + 3 * 10 + 0 = 230.
             f.moveTo(f.cursor() + 2);
             const uint64_t at = f.offset();
             f.moveTo(f.cursor() + 100);
             const uint64_t past = f.offset();
             f.moveTo(f.data - 1);
             return at * 100 + past * 10 + f.offset();
         },
         230,
         false},
        {"a write that does not fit",
         {0, 0, 0},
         [](Qx::CMemoryFile& f) -> uint64_t {
             const uint8_t two[] = {7, 8};
             // The second write needs two bytes with one left, so it fails whole: the offset stays
             // 2 and no overrun is marked. data[1] holds the 8 from the first write, giving 8000 +
             // 100 + 2.
             const bool first = f.write(two, 2), second = f.write(two, 2);
             return first * 100u + second * 10u + f.offset() + f.data[1] * 1000u;
         },
         8000 + 100 + 2,
         false},
    };
    for (const Read& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = exactCopy(c.bytes);
        Qx::CMemoryFile file(c.bytes.empty() ? nullptr : bytes.get(), uint32_t(c.bytes.size()));
        EXPECT_EQ(c.read(file), c.value);
        EXPECT_EQ(file.overrun(), c.overrun);
        EXPECT_LE(file.offset(), c.bytes.size());
    }
}
