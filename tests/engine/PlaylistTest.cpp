#include "engine/PelornPlaylist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Fresh: nothing held, and the first `held` slots, which the timeline held before, empty.
void expectFresh(const Qx::PelornPlaylist& p, int n, double tempo, double speed, int held = 0)
{
    EXPECT_EQ(p.length, 0);
    EXPECT_EQ(p.start, 0);
    EXPECT_EQ(p.capacity, n);
    for (int i = 0; i < held; ++i) {
        ASSERT_EQ(p.slots[i].source, 65535) << i;
        ASSERT_EQ(p.slots[i].row, 0) << i;
        ASSERT_EQ(p.slots[i].speed, speed) << i;
    }
    ASSERT_EQ(p.tempos.size(), 1u);
    EXPECT_EQ(p.tempos.begin()->first, 0u);
    EXPECT_EQ(p.tempos.begin()->second.tempo, tempo);
    EXPECT_EQ(p.tempos.begin()->second.start, -1.0);
    EXPECT_EQ(p.tempos.begin()->second.extra, 0);
}

TEST(Playlist, NewTimelinesAreEmptyWithOneTempoEntry)
{
    struct Case
    {
        int n;
        double tempo, speed;
    };
    for (const Case& c : {Case{100000, 120.0, 6.0}, Case{500, 90.5, 3.0}, Case{1, 60.0, 1.0}}) {
        SCOPED_TRACE(c.n);
        auto p = std::make_unique<Qx::PelornPlaylist>(c.n, c.tempo, c.speed);
        expectFresh(*p, c.n, c.tempo, c.speed);
        EXPECT_STREQ(p->getLockName(), "Playlist");
    }
}

TEST(Playlist, NoSlotsStillHasATempo)
{
    for (int n : {0, -3}) {
        Qx::PelornPlaylist p(n, 133.0, 4.0);
        EXPECT_EQ(p.capacity, 0);
        EXPECT_EQ(p.slots, nullptr);
        EXPECT_EQ(p.length, 0);
        ASSERT_EQ(p.tempos.size(), 1u);
        EXPECT_EQ(p.getTempoAt(1000).tempo, 133.0);
    }
}

TEST(Playlist, ClearAndTempoLookUp)
{
    Qx::PelornPlaylist p(16, 120.0, 6.0);
    p.slots[3] = {2, 7, 3.0};
    p.length = 4;
    p.start = 2;
    p.tempos[8] = Qx::Tempo{140.0, 2.0, 0};
    p.tempos[12] = Qx::Tempo{100.0, -1.0, 0};
    EXPECT_EQ(p.getTempoAt(0).tempo, 120.0);
    EXPECT_EQ(p.getTempoAt(7).tempo, 120.0);
    EXPECT_EQ(p.getTempoAt(8).tempo, 140.0);
    EXPECT_EQ(p.getTempoAt(11).start, 2.0);
    EXPECT_EQ(p.getTempoAt(500).tempo, 100.0);

    p.clear(90.0, 3.0);
    expectFresh(p, 16, 90.0, 3.0, 4);

    // Every change after the row: the first one is in force.
    p.tempos.clear();
    p.tempos[64] = Qx::Tempo{140.0, 8.0, 0};
    EXPECT_EQ(p.getTempoAt(10).tempo, 140.0);

    p.tempos.clear();
    const Qx::Tempo none = p.getTempoAt(5);
    EXPECT_EQ(none.tempo, 120.0);
    EXPECT_EQ(none.start, -1.0);
}

TEST(Playlist, TimeOfARow)
{
    Qx::PelornPlaylist p(16, 120.0, 6.0);
    p.tempos.clear();
    // Without a map: 120 BPM.
    EXPECT_DOUBLE_EQ(p.getTimeAt(64, 4), 8.0);
    EXPECT_DOUBLE_EQ(p.getTimeAt(12, 3), 2.0);
    p.tempos[0] = Qx::Tempo{120.0, 0.0, 64};
    p.tempos[64] = Qx::Tempo{60.0, 8.0, 0};
    EXPECT_DOUBLE_EQ(p.getTimeAt(32, 4), 4.0);
    EXPECT_DOUBLE_EQ(p.getTimeAt(68, 4), 9.0);

    // Entries whose start was never computed count from the last one that was (a fresh
    // playlist's own entry included), and no rows per beat gives 0, not a division by zero.
    Qx::PelornPlaylist fresh(16, 120.0, 6.0);
    EXPECT_DOUBLE_EQ(fresh.getTimeAt(0, 4), 0.0);
    EXPECT_DOUBLE_EQ(fresh.getTimeAt(8, 4), 1.0);
    p.tempos[64] = Qx::Tempo{60.0, -1.0, 0};
    p.tempos[72] = Qx::Tempo{240.0, -1.0, 0};
    EXPECT_DOUBLE_EQ(p.getTimeAt(68, 4), 9.0);
    EXPECT_DOUBLE_EQ(p.getTimeAt(76, 4), 10.25);
    for (int rowsPerBeat : {0, -4})
        EXPECT_EQ(p.getTimeAt(32, rowsPerBeat), 0.0);
}

// The destructor waits for a holder of the lock however long it keeps it.
TEST(Playlist, DestroyingWaitsForTheLockHolder)
{
    auto p = std::make_unique<Qx::PelornPlaylist>(64, 120.0, 6.0);
    p->slots[63] = {5, 1, 6.0};
    std::atomic<bool> locked{false}, released{false};
    std::thread holder([&] {
        ASSERT_TRUE(p->lock(kLockForever));
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        // Still readable: nothing was freed under this thread.
        EXPECT_EQ(p->capacity, 64);
        EXPECT_EQ(p->slots[63].source, 5);
        released = true;
        p->unlock();
    });
    while (!locked)
        std::this_thread::yield();
    Qx::PelornPlaylist* raw = p.get();
    delete raw;
    EXPECT_TRUE(released.load());
    p.release();
    holder.join();
}

} // namespace

TEST(Playlist, FindTriesTheNextSlotFirst)
{
    Qx::PelornPlaylist p(8, 120.0, 6.0);
    const Qx::PelornPlaylist::Slot slots[] = {{0, 0, 6}, {0, 1, 6}, {1, 0, 6}, {0, 0, 6}, {1, 0, 6}};
    for (const auto& s : slots)
        p.slots[p.length++] = s;
    Qx::PelornPlaylist::lastEntry = -1;
    struct Case
    {
        int order, row, slot;
    } cases[] = {
        {0, 0, 0}, {0, 1, 1},   {1, 0, 2}, // each the slot after the previous answer
        {0, 0, 3},                         // the next slot before the first match
        {0, 1, 1}, {2, 0, -1},             // a search, then no match at all
        {1, 0, 2}, {-1, 0, -1},            // no empty slot within the length
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.find(c.order, short(c.row)), c.slot) << c.order << "/" << c.row;
    // Order -1 finds an empty slot.
    p.slots[p.length++] = Qx::PelornPlaylist::Slot{};
    EXPECT_EQ(p.find(-1, 0), 5);
}
