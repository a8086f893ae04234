#include "dsp/Sends.h"
#include "engine/Guitar.h"
#include "engine/Memory.h"
#include "engine/PelornMIDI.h"
#include "engine/PelornPlaylist.h"
#include "engine/PelornV2.h"
#include "engine/PlaybackBuffers.h"
#include "engine/Time.h"
#include "instruments/PelornInstruments.h"
#include "tests/engine/SharedGlobal.h"
#include "tests/support/Resident.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<Qx::Buffer> filledBuffer()
{
    auto b = std::make_unique<Qx::Buffer>();
    for (float& f : b->data)
        f = 1.0f;
    return b;
}

int countZeros(const Qx::Buffer& b, int from, int to)
{
    int n = 0;
    for (int i = from; i < to; ++i)
        n += b.data[i] == 0.0f;
    return n;
}

TEST(Buffer, ClearingARangeTouchesOnlyThatRange)
{
    auto b = filledBuffer();
    b->clear(10, 100);
    EXPECT_EQ(countZeros(*b, 100, 110), 10);
    EXPECT_EQ(countZeros(*b, 0, Qx::Buffer::kSize), 10);
    EXPECT_EQ(b->data[99], 1.0f);
    EXPECT_EQ(b->data[110], 1.0f);

    b->clear(5);
    EXPECT_EQ(countZeros(*b, 0, 5), 5);
    EXPECT_EQ(countZeros(*b, 0, Qx::Buffer::kSize), 15);

    b->clear();
    EXPECT_EQ(countZeros(*b, 0, Qx::Buffer::kSize), Qx::Buffer::kSize);
    EXPECT_EQ(b->data[Qx::Buffer::kSamples], 0.0f); // the guard too
}

// Clearing past the end stops at the guard; nonsense ranges do nothing. Writing past the
// object would be caught by the address sanitizer.
TEST(Buffer, ClearingNeverWritesPastTheGuard)
{
    struct Case
    {
        int count, start, zeros;
    };
    const Case cases[] = {
        {100, 16380, 5}, {16385, 0, 16385}, {1 << 30, 16384, 1}, {10, 16385, 0},
        {10, -5, 0},     {-1, 0, 0},        {0, 10, 0},
    };
    for (const Case& c : cases) {
        auto b = filledBuffer();
        b->clear(c.count, c.start);
        EXPECT_EQ(countZeros(*b, 0, Qx::Buffer::kSize), c.zeros) << c.count << " from " << c.start;
    }
}

TEST(Buffer, WideBufferClearsItsGuard)
{
    auto b = std::make_unique<Qx::BufferT<32768>>();
    for (float& f : b->data)
        f = 2.0f;
    b->clear();
    for (float f : b->data)
        ASSERT_EQ(f, 0.0f);
}

TEST(Buffer, MixingBuffersStartSilent)
{
    auto m = std::make_unique<Qx::PlaybackBuffers>();
    EXPECT_EQ(m->pair(64), &m->buffers[128]);
    for (const Qx::Buffer& b : m->buffers)
        ASSERT_EQ(countZeros(b, 0, Qx::Buffer::kSize), Qx::Buffer::kSize);
    for (const Qx::Level& l : m->levels) {
        EXPECT_EQ(l.left, 0.0f);
        EXPECT_EQ(l.right, 0.0f);
        EXPECT_EQ(l.channels, 0);
    }
}

TEST(Buffer, MixingBuffersMadeOnZeroPagesStayOffTheResidentSet)
{
    // Most of each 16384-sample buffer is never reached by a render: made new, the 8.6 MB set
    // costs about a page per buffer (its header); a used buffer is written where it is used.
    const size_t before = QxTest::residentBytes();
    auto m = std::make_unique<Qx::PlaybackBuffers>();
    // Half the set as the margin for what other threads take meanwhile.
    EXPECT_LT(QxTest::residentBytes(), before + sizeof *m / 2);
    m->buffers[3].clear(512);
    m->buffers[3][511] = 1.0f;
    EXPECT_EQ(m->buffers[3][511], 1.0f);
    EXPECT_EQ(m->buffers[3][512], 0.0f);
}

// The large parts of an engine that a module never plays cost next to nothing until they sound:
// the guitars' strings, lines and effect block, the synthesiser's block buffers, the room of a
// song timeline past what it held, a delay's rings, a MIDI queue's offset index, the host's bar
// map and an instrument set whose slots are deferred. Each is made on its own, and the resident
// set may grow by a share of its size at most (the synthesiser's own voices and tables are
// written as it is made; the rest of the margin is for other threads meanwhile).
TEST(Buffer, SilentPartsOfAnEngineStayOffTheResidentSet)
{
    struct Case
    {
        const char* what;
        // Makes the part, held in `keep`; its size in bytes.
        std::function<size_t(std::shared_ptr<void>& keep)> make;
        size_t share; // the resident set grows by at most 1 / share of the size
    };
    const Case cases[] = {
        {"guitar",
         [](std::shared_ptr<void>& keep) {
             auto g = std::shared_ptr<Qx::Guitar>(new Qx::Guitar); // on zero pages, as the engine makes it
             g->init(48000.0f);
             g->reset();
             size_t bytes = sizeof(Qx::Guitar) + sizeof *g->rateBlock;
             for (int s = 0; s < Qx::Guitar::kStrings; ++s)
                 bytes += sizeof g->strings[s] +
                          8 * (g->strings[s].resonator.line.size() + g->strings[s].pluck.comb.size());
             keep = g;
             return bytes;
         },
         8},
        {"synthesiser",
         [](std::shared_ptr<void>& keep) {
             auto v = std::make_shared<Qx::PelornV2>();
             const size_t bytes = sizeof(Qx::PelornV2) + sizeof *v->blocks + sizeof *v->chainInput;
             keep = v;
             return bytes;
         },
         2},
        {"song timeline",
         [](std::shared_ptr<void>& keep) {
             auto t = std::make_shared<Qx::PelornPlaylist>(100000, 120.0, 6.0);
             for (int i = 0; i < 1000; ++i)
                 t->slots[t->length++] = {0, uint16_t(i), 6.0};
             t->clear(125.0, 3.0);
             // What it held is empty again.
             EXPECT_EQ(t->length, 0);
             for (int i = 0; i < 1000; ++i)
                 EXPECT_EQ(t->slots[i].source, Qx::PelornPlaylist::Slot::kEmpty) << i;
             EXPECT_EQ(t->slots[999].speed, 3.0);
             keep = t;
             return sizeof(Qx::PelornPlaylist::Slot) * 100000;
         },
         8},
        {"delay rings",
         [](std::shared_ptr<void>& keep) {
             struct Rings
             {
                 Qx::DelayS::Ring own[2];
             };
             auto rings = std::make_shared<Rings>();
             auto& own = rings->own;
             Qx::DelayS::prepare(own, 48000);
             EXPECT_EQ(own[1].size(), size_t(48000 + Qx::Buffer::kSamples));
             EXPECT_EQ(own[1].back(), 0.0f);
             keep = rings;
             return 2 * sizeof(float) * own[0].size();
         },
         4},
        {"MIDI queue",
         [](std::shared_ptr<void>& keep) {
             auto queue = std::make_shared<Qx::MIDIOutBuffer>();
             keep = queue;
             return 2 * sizeof(void*) * Qx::MIDIOutBuffer::kOffsets;
         },
         4},
        {"bar map",
         [](std::shared_ptr<void>& keep) {
             auto map = std::make_shared<Qx::Time::Map>();
             keep = map;
             return sizeof(Qx::Time::Map::value_type) * Qx::Time::Map::kCapacity;
         },
         4},
        {"deferred instrument set",
         [](std::shared_ptr<void>& keep) {
             auto set = std::make_shared<Qx::PelornInstruments>(163, 2000, true);
             keep = set;
             return 163 * sizeof(Qx::PelornInstrument) + 2000 * sizeof(Qx::PelornSample);
         },
         8},
    };
    // The guitars' body impulses are read once for the process, with the first guitar, and its
    // strings' tables once for the rate: a warm-up at the rate the case uses.
    auto first = std::make_unique<Qx::Guitar>();
    first->init(48000.0f);
    first->reset();
    for (const Case& c : cases) {
        std::shared_ptr<void> keep;
        const size_t before = QxTest::residentBytes();
        const size_t bytes = c.make(keep);
        const size_t after = QxTest::residentBytes();
        EXPECT_LT(after, before + bytes / c.share) << c.what << ": " << (after - before) << " of " << bytes;
    }
}

TEST(Hermite, PassesThroughTheSamplesAndFollowsARamp)
{
    Qx::ram::samples<1> s{{0.0f}, {-3.25f}, {0.123456f}, {7.5f}, {2.0f}};
    float out = -1.0f;
    s.hermite1(&out);
    EXPECT_EQ(out, 0.123456f);

    s.t[0] = 1.0f;
    s.hermite1(&out);
    EXPECT_FLOAT_EQ(out, 7.5f);

    Qx::ram::samples<1> ramp{{0.5f}, {0.0f}, {1.0f}, {2.0f}, {3.0f}};
    ramp.hermite1(&out);
    EXPECT_EQ(out, 1.5f);
}

TEST(Hermite, FourLanesComeOutReversed)
{
    Qx::ram::samples<4> s{
        {0.5f, 0.0f, 0.25f, 0.75f}, {0.0f, 1.0f, -1.0f, 4.0f}, {1.0f, 2.0f, 0.5f, -2.0f},
        {2.0f, -3.0f, 0.25f, 1.0f}, {3.0f, 5.0f, 8.0f, 0.0f},
    };
    float lanes[4];
    for (int k = 0; k < 4; ++k)
        lanes[k] = Qx::ram::hermite(s.t[k], s.a[k], s.b[k], s.c[k], s.d[k]);
    float sse[4], scalar[4];
    s.hermiteSSE(sse);
    s.hermiteScalar(scalar);
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(sse[k], lanes[3 - k]) << k;
        EXPECT_FLOAT_EQ(scalar[k], lanes[3 - k]) << k;
    }
    EXPECT_EQ(sse[3], 1.5f); // lane 0 is the ramp at its midpoint
    EXPECT_EQ(sse[2], 2.0f); // lane 1 at t = 0 is its current sample
}

TEST(MemoryPrint, SeventeenBytesMakeOneFullLineAndTwoCharacters)
{
    std::vector<uint8_t> bytes(17);
    for (int i = 0; i < 17; ++i)
        bytes[i] = static_cast<uint8_t>(0x60 + i);
    Qx::Memory m{bytes.data(), bytes.size()};
    testing::internal::CaptureStdout();
    m.print();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(out.size(), 32u + 1u + 2u);
    EXPECT_EQ(out[32], '\n');
    EXPECT_EQ(out.substr(0, 32), "606162636465666768696A6B6C6D6E6F");
    EXPECT_EQ(out.substr(33), " p");
    EXPECT_EQ(out.find('*'), std::string::npos);
}

TEST(MemoryPrint, LettersMarksAndEmptyMaps)
{
    const uint8_t bytes[] = {0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x00, 0xFF};
    Qx::Memory m{const_cast<uint8_t*>(bytes), sizeof(bytes)};
    EXPECT_EQ(m.text(), " p71 r73 t u00FF");
    EXPECT_EQ(m.text(1), " p71* r73 t u00FF");
    EXPECT_EQ(Qx::Memory{}.text(), "");
    testing::internal::CaptureStdout();
    Qx::Memory{}.print(3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(RenderState, ResetLeavesOneSilentGroup)
{
    Qx::Global& g = QxTest::sharedGlobal();
    const int groups = g.groupPool.getUsed(), voices = g.notePool.getUsed();
    {
        auto rs = std::make_unique<Qx::RenderState>();
        EXPECT_EQ(rs->count, -1);
        rs->reset(0);
        ASSERT_NE(rs->notes.head, nullptr);
        Qx::NoteGroup* head = rs->notes.head;
        EXPECT_EQ(rs->notes.countGroups(), 1);
        EXPECT_EQ(head->delay, 255);
        EXPECT_EQ(rs->count, 64);
        ASSERT_NE(head->notes[0], nullptr);
        EXPECT_TRUE(g.notePool.contains(head->notes[0]));
        EXPECT_EQ(head->notes[0]->state, rs->state);
        EXPECT_EQ(head->notes[0]->playback, rs.get());
        EXPECT_EQ(head->notes[0]->frame.flags, 0);
        EXPECT_EQ(g.groupPool.getUsed(), groups + 1);
        EXPECT_EQ(g.notePool.getUsed(), voices + 1);

        head->delay = 3;
        head->notes[0]->frame.flags = Qx::kNoteOn | Qx::kNoteAudio;
        rs->count = 5;
        rs->reset(0);
        EXPECT_EQ(rs->notes.head, head);
        EXPECT_EQ(rs->notes.countGroups(), 1);
        EXPECT_EQ(head->delay, 255);
        EXPECT_EQ(head->notes[0]->frame.flags, 0);
        EXPECT_EQ(rs->count, 64);
        EXPECT_EQ(g.groupPool.getUsed(), groups + 1);
    }
    EXPECT_EQ(g.groupPool.getUsed(), groups);
    EXPECT_EQ(g.notePool.getUsed(), voices);
}

} // namespace
