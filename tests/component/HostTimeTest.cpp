// The host time record the engine reads each block, filled from the render time stamp and the
// host's three callbacks, each present, absent or failing; driven through the loaded bundle.
#include "base/IPlugin.h"
#include "component/PelornPlugin.h"
#include "engine/Time.h"
#include "tests/component/HostedPlugin.h"

using QxHost::Transport;
using Callback = QxHost::Transport::Callback;

namespace {

// Opens the built bundle in a host and keeps the plug-in's own address beside it. A test can then
// set up the host's transport on one side and read the resulting time record straight from the
// plug-in on the other.
class HostTime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.keepAudio = false;
        QxTest::openBundle(host);
        // A fatal assertion in openBundle leaves only that function; without this check SetUp
        // would go on with a host that failed to load.
        if (HasFatalFailure()) return;
        void* address = nullptr;
        UInt32 size = sizeof address;
        ASSERT_EQ(host.plugIn()->getProperty(Qx::PelornPlugin::kPropertyPlugin, kAudioUnitScope_Global, 0,
                                             &address, &size),
                  noErr);
        plugin = static_cast<Qx::IPlugin*>(address);
    }

    // The callbacks as the host offers them now, then one block.
    const Qx::Time& afterBlock()
    {
        EXPECT_EQ(host.plugIn()->setHostCallbacks(host.transport.callbacks()), noErr);
        EXPECT_EQ(host.renderCall(512, 2), noErr);
        return *plugin->getHostTime();
    }

    // The order of these members matters: folders uses the path of dir, and the host is destroyed
    // before either of them goes.
    QxTest::TempDir dir;
    QxTest::UserFolders folders{dir.path()};
    QxHost::Host host;
    Qx::IPlugin* plugin = nullptr;
};

TEST_F(HostTime, EachCallbackAddsItsFlagsAndFieldsOnlyWhenItAnswers)
{
    host.transport.setTempo(150.0);
    host.transport.setSignature(3, 4);
    host.transport.locate(7.5);
    host.transport.setCycle(true, 4.0, 12.0);
    host.transport.play();
    // 0x4000 is in every row; beat and tempo add 0x600, musical time 0xA800, and the transport
    // state 0x1000 together with 2 for playing and 4 for cycling. A failing callback counts the
    // same as an absent one.
    const struct
    {
        Callback beat, musical, transport;
        int32_t flags;
    } cases[] = {
        {Callback::Present, Callback::Present, Callback::Present, 0x4000 | 0x600 | 0xA800 | 0x1000 | 2 | 4},
        {Callback::Absent, Callback::Present, Callback::Present, 0x4000 | 0xA800 | 0x1000 | 2 | 4},
        {Callback::Failing, Callback::Present, Callback::Present, 0x4000 | 0xA800 | 0x1000 | 2 | 4},
        {Callback::Present, Callback::Absent, Callback::Failing, 0x4000 | 0x600},
        {Callback::Absent, Callback::Failing, Callback::Absent, 0x4000},
    };
    for (const auto& c : cases) {
        host.transport.beatAndTempo = c.beat;
        host.transport.musicalTime = c.musical;
        host.transport.transportState = c.transport;
        // Taken before rendering, because the record keeps the time stamp that the block was
        // rendered with.
        const double stampSample = double(host.sampleTime());
        const Qx::Time& t = afterBlock();
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << c.flags);
        EXPECT_EQ(t.flags, c.flags);
        const bool beat = c.beat == Callback::Present, musical = c.musical == Callback::Present,
                   transport = c.transport == Callback::Present;
        // Read after the block: the callbacks answer where the host is now.
        EXPECT_DOUBLE_EQ(t.tempo, beat ? 150.0 : 0.0);
        EXPECT_DOUBLE_EQ(t.position, beat ? host.transport.quarters() : 0.0);
        EXPECT_EQ(t.numerator, musical ? 3 : 0);
        EXPECT_EQ(t.denominator, musical ? 4 : 0);
        // With three quarters to a bar, bars start at 0, 3, 6 and 9, so position 7.5 lies in the
        // bar at 6. Five blocks of 512 frames move it by less than 0.15 quarters, so it stays
        // there.
        EXPECT_DOUBLE_EQ(t.barStart, musical ? 6.0 : 0.0);
        // The next clock is the quarter at 8. At 150 beats a minute and 44100 Hz a quarter lasts
        // 0.4 seconds, or 17640 samples, so from 7.5 it would be 8820 samples away.
        EXPECT_EQ(t.samplesToNextClock,
                  musical ? int32_t(std::lround((8.0 - host.transport.quarters()) * 17640)) : 0);
        EXPECT_DOUBLE_EQ(t.cycleStart, transport ? 4.0 : 0.0);
        EXPECT_DOUBLE_EQ(t.cycleEnd, transport ? 12.0 : 0.0);
        // Without the transport state the position is the time stamp's.
        EXPECT_DOUBLE_EQ(t.samplePosition, transport ? host.transport.samplePosition() : stampSample);
        EXPECT_DOUBLE_EQ(t.sampleRate, 44100.0);
        // Nanoseconds follow from the sample position, not from a clock: sample 44100 gives 1e9.
        EXPECT_DOUBLE_EQ(t.nanoseconds, t.samplePosition * 1e9 / 44100.0);
        EXPECT_EQ(t.seconds, 0.0);
        EXPECT_EQ(t.bar, 0);
        EXPECT_EQ(t.barStartWeight, 0.0);
    }
}

TEST_F(HostTime, TheTransportStateGivesPlayingCyclingAndChanged)
{
    const Qx::Time& first = afterBlock();
    // The mask keeps three bits: 1 for a change, 2 for playing, 4 for cycling. The change bit
    // shows when the record is read straight after play or stop and is gone after the next block.
    EXPECT_EQ(first.flags & 7, 0);
    host.transport.play();
    // Read before a block has passed: the change is still reported.
    EXPECT_EQ(plugin->getHostTime()->flags & 7, 2 | 1);
    EXPECT_EQ(afterBlock().flags & 7, 2);
    host.transport.setCycle(true, 0.0, 4.0);
    EXPECT_EQ(afterBlock().flags & 7, 2 | 4);
    host.transport.stop();
    EXPECT_EQ(plugin->getHostTime()->flags & 7, 4 | 1);
    EXPECT_EQ(afterBlock().flags & 0x1000, 0x1000);
}

TEST_F(HostTime, NumeratorsAreRoundedUpFromJustBelowAndOtherwiseCut)
{
    // The host library reports whole numerators; a callback of our own gives the fractions.
    static float numerator;
    // The lambda captures nothing, as it must to become a C function pointer, and can still read
    // numerator because that is static.
    const HostCallbackInfo callbacks{
        nullptr, nullptr,
        [](void*, UInt32* next, Float32* n, UInt32* d, Float64* down) -> OSStatus {
            *next = 99;
            *n = numerator;
            *d = 8;
            *down = 12.0;
            return noErr;
        },
        nullptr};
    ASSERT_EQ(host.plugIn()->setHostCallbacks(callbacks), noErr);
    // 6.9999 is close enough to 7 to count as 7, while 2.998 is already too far below 3 and is cut
    // to 2.
    const struct
    {
        float given;
        int32_t stored;
    } cases[] = {{6.9999f, 7}, {3.5f, 3}, {4.0f, 4}, {2.998f, 2}};
    for (const auto& c : cases) {
        numerator = c.given;
        // No block is rendered between the cases: getHostTime asks the callback again on each
        // call, which is how a new numerator gets through.
        const Qx::Time& t = *plugin->getHostTime();
        EXPECT_EQ(t.numerator, c.stored) << c.given;
        EXPECT_EQ(t.denominator, 8);
        EXPECT_EQ(t.barStart, 12.0);
        EXPECT_EQ(t.samplesToNextClock, 99);
        EXPECT_EQ(t.flags, 0x4000 | 0xA800);
    }
}

TEST_F(HostTime, SMPTETypesGiveTheirFrameRateCodesAndSubframesTheOffset)
{
    // The index is the SMPTE type and the entry its expected code, except that the last entry
    // stands for a type with all bits set. Types 8, 9, 10 and 12 share code 0 with type 0.
    const int32_t codes[] = {0, 1, 5, 3, 2, 4, 13, 12, 0, 0, 0, 10, 0, 0};
    for (UInt32 type = 0; type < std::size(codes); ++type) {
        host.smpteType = type == 13 ? 0xFFFFFFFFu : type;
        // Each type gets its own negative value, from -1 down to -14, so a lost sign or a value
        // left over from the previous type would show.
        host.smpteSubframes = int16_t(-int(type) - 1);
        const Qx::Time& t = afterBlock();
        EXPECT_EQ(t.smpteFrameRate, codes[type]) << "type " << host.smpteType;
        EXPECT_EQ(t.smpteOffset, -int32_t(type) - 1) << "type " << type;
        EXPECT_EQ(t.flags & 0x4000, 0x4000);
    }
}

} // namespace
