// The synthesiser's preset bank.
#include "base/MemoryFile.h"
#include "dsp/V2.h"

#include <gtest/gtest.h>

#include <string>

TEST(V2Presets, ABankIsNotReportedLoadedUntilItsPatchesAreRead)
{
    for (const char* text : {"v2p0 bank bytes", "v2p1 patch", "not a bank"}) {
        V2::Presets presets;
        std::string bytes = text;
        Qx::CMemoryFile file;
        ASSERT_TRUE(file.allocate(uint32_t(bytes.size())));
        bytes.copy(reinterpret_cast<char*>(file.data), bytes.size());
        EXPECT_FALSE(presets.load(file)) << text;
        EXPECT_FALSE(presets.loaded) << text;
        EXPECT_EQ(file.data, nullptr) << "the memory is released";
        EXPECT_STREQ(presets.names[0], "Init Patch #000");
    }
}
