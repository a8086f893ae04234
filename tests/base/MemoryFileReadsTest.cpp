// The memory file's little-endian reads: values in order, and a field past the end reading 0
// with the position at the end and the overrun marked until it is cleared.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/MemoryFile.h"

TEST(MemoryFileReads, LittleEndianFieldsAndOverrun)
{
    const uint8_t bytes[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB, 0xCC};
    Qx::CMemoryFile file(bytes, sizeof bytes);
    EXPECT_EQ(file.readU8(), 0x01);
    EXPECT_EQ(file.readU16LE(), 0x1234);
    EXPECT_EQ(file.readU32LE(), 0x12345678u);
    EXPECT_FALSE(file.overrun());
    // Three bytes left: a 32-bit field does not fit and reads 0, leaving nothing to read.
    EXPECT_EQ(file.readU32LE(), 0u);
    EXPECT_TRUE(file.overrun());
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.readU8(), 0);
    file.clearOverrun();
    EXPECT_FALSE(file.overrun());
    file.seek(8);
    EXPECT_EQ(file.readU16LE(), 0xCCBB);
    EXPECT_FALSE(file.overrun()) << "a field ending at the last byte lies inside the file";

    Qx::CMemoryFile empty;
    EXPECT_EQ(empty.readU16LE(), 0);
    EXPECT_TRUE(empty.overrun());
}
