#include "engine/Live.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <string>

TEST(Live, SocketTextReachesTheEventRingWhichHoldsFifteen)
{
    QxTest::TempDir dir;
    Qx::Live live;
    ASSERT_TRUE(live.startServer());
    ASSERT_TRUE(live.server.waitListening(5000));
    ASSERT_TRUE(Pipe::Send("ping", 0, "QuorvalenLive"));
    Qx::Live::Event e;
    ASSERT_TRUE(QxTest::waitUntil([&] { return live.take(e); }));
    EXPECT_EQ(uint32_t(e.type), 1u);
    EXPECT_EQ(uint64_t(e.size), 1u);
    EXPECT_EQ(e.payload[0], 1);

    Qx::Live::Event code;
    code = "CODE play(1)";
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(live.input(&code), 1);
    int queued = 0;
    while (live.take(e))
        ++queued;
    EXPECT_EQ(queued, 15);
    EXPECT_EQ(uint32_t(e.type), 5u);
    EXPECT_STREQ(reinterpret_cast<const char*>(e.payload), "play(1)");
}

TEST(Live, PostDropsLinesBeyondOneHundredTwentyEight)
{
    QxTest::TempDir dir;
    Qx::Live live;
    for (int i = 0; i < 130; ++i)
        EXPECT_EQ(live.Post(("line " + std::to_string(i)).c_str()), 1);
    EXPECT_EQ(live.lines.size(), 128u);
    EXPECT_STREQ(live.lines.pop()->text, "line 0");
    EXPECT_NE(Qx::Live::status & 2u, 0u);
}

TEST(Live, PostKeepsLinesInFixedStorageAndCutsLongOnes)
{
    QxTest::TempDir dir;
    Qx::Live live;
    const std::string longLine(Qx::Live::Line::kText + 100, 'x');
    const std::string exact(Qx::Live::Line::kText, 'y');
    {
        QxTest::NoAllocScope noAlloc("posting lines");
        live.Post(longLine.c_str());
        live.Post(exact.c_str());
        live.Post(nullptr);
        live.Post("set(1, 2)");
    }
    EXPECT_EQ(live.cut, 1u);
    EXPECT_EQ(live.lines.pop()->length, Qx::Live::Line::kText);
    EXPECT_EQ(std::string(live.lines.pop()->text), exact);
    EXPECT_STREQ(live.lines.pop()->text, "");
    EXPECT_STREQ(live.lines.pop()->text, "set(1, 2)");
}
