// The host time map: bar segments numbered from the start, positions and times converted.
#include "engine/Time.h"
#include "tests/engine/SharedGlobal.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using Qx::Time;

namespace {

// Builds a host report for a bar starting at barStart quarter notes. The sample position assumes
// half a second per quarter, so 16 gives 8 s or 384000 samples; it does not follow the tempo
// argument.
Time record(double barStart, int numerator = 4, int denominator = 4, double tempo = 120.0)
{
    Time t;
    t.sampleRate = 48000.0;
    t.samplePosition = barStart * 0.5 * 48000.0;
    t.tempo = tempo;
    t.barStart = barStart;
    t.numerator = numerator;
    t.denominator = denominator;
    return t;
}

// Lists the bar starts in the map's own order, so the tests check order as well as contents.
std::vector<double> keys(const Time::Map& map)
{
    std::vector<double> out;
    for (const auto& [key, segment] : map)
        out.push_back(key);
    return out;
}

struct TimeMap : ::testing::Test
{
    std::unique_ptr<Time::Map> map = std::make_unique<Time::Map>();
};

TEST_F(TimeMap, BarsAreNumberedFromTheStartAndPositionsConverted)
{
    map->update(record(0.0));
    map->update(record(16.0));
    ASSERT_EQ(keys(*map), (std::vector<double>{0.0, 16.0}));
    const Time::Bar* s = map->find(16.0);
    ASSERT_NE(s, nullptr);
    // Sixteen quarters in 4/4 are four whole bars, so the segment opens bar 5; at 120 BPM they
    // last 8 s.
    EXPECT_EQ(s->bar, 5);
    EXPECT_DOUBLE_EQ(s->seconds, 8.0);

    Time t = record(16.0);
    t.flags = 0x202;
    ASSERT_TRUE(map->get(18.0, t));
    EXPECT_EQ(t.bar, 5);
    // 18 lies two quarters into the bar that began at 16: beat 2 + 1 = 3, time 8 + 2 * 0.5 = 9 s.
    // Half the bar is left, hence the weight 0.5.
    EXPECT_EQ(t.beat, 3);
    EXPECT_DOUBLE_EQ(t.seconds, 9.0);
    EXPECT_EQ(t.derivedPosition, 18.0);
    EXPECT_EQ(t.barStartWeight, 0.5);
    EXPECT_EQ(t.flags, 0x202); // the host's fields stay
    ASSERT_TRUE(map->get(16.0, t));
    EXPECT_EQ(t.barStartWeight, 1.0);
    ASSERT_TRUE(map->get(0.0, t));
    EXPECT_EQ(t.bar, 1);
    EXPECT_EQ(t.barStartWeight, 1.0);

    // getS and toPPQ invert get on whole beats.
    for (double q = 0.0; q <= 24.0; q += 1.0) {
        // Fresh records for each step, so no result of the last one can satisfy the checks. The
        // steps cross the segment at 16, so both segments are converted in both directions.
        Time forward, back;
        ASSERT_TRUE(map->get(q, forward));
        ASSERT_TRUE(map->getS(forward.seconds, back));
        EXPECT_DOUBLE_EQ(back.derivedPosition, q) << q;
        EXPECT_EQ(back.bar, forward.bar) << q;
        EXPECT_EQ(back.beat, forward.beat) << q;
        EXPECT_DOUBLE_EQ(map->toPPQ(forward.seconds), q) << q;
    }
}

TEST_F(TimeMap, AFirstReportAfterTheStartAddsBarOne)
{
    map->update(record(16.0));
    ASSERT_EQ(keys(*map), (std::vector<double>{0.0, 16.0}));
    EXPECT_EQ(map->find(0.0)->bar, 1);
    EXPECT_EQ(map->find(0.0)->seconds, 0.0);
    EXPECT_EQ(map->find(16.0)->bar, 5);
    EXPECT_DOUBLE_EQ(map->find(16.0)->seconds, 8.0);
}

TEST_F(TimeMap, AReportOffTheBarGridDropsItAndAsksForARestart)
{
    Qx::Global& g = QxTest::sharedGlobal();
    map->update(record(0.0));
    map->update(record(16.0));
    map->update(record(24.0));
    // Rewriting the segment at 16 in 3/4 moves the grid: 24 is no longer a bar start there.
    map->update(record(16.0, 3, 4));
    // 24 is 8 quarters past 16, and 8 / 3 is no whole number of bars, so that segment goes. 17 is
    // a third of a bar past 16 and is refused with the logged error.
    EXPECT_EQ(keys(*map), (std::vector<double>{0.0, 16.0}));
    map->update(record(17.0));
    EXPECT_EQ(keys(*map), (std::vector<double>{0.0, 16.0}));
    EXPECT_EQ(g.log.getNewest(0), "ERROR: Insufficient time info - play host from start to rebuild sync.");
}

TEST_F(TimeMap, BarStartsNearTheGridAreRounded)
{
    map->update(record(0.0));
    map->update(record(31.9999999));
    EXPECT_EQ(keys(*map), (std::vector<double>{0.0, 32.0}));
    EXPECT_EQ(map->find(32.0)->bar, 9);
    // 31.99 keeps its key, which lies off the bar grid: it goes with every later segment.
    EXPECT_EQ(Time::grid(31.99), 31.99);
    // 31.99 / 4 is 7.9975 bars, so this report is not stored either, and the segment at 32 behind
    // it is removed.
    map->update(record(31.99, 4, 4, 100.0));
    EXPECT_EQ(keys(*map), (std::vector<double>{0.0}));
    EXPECT_EQ(Time::grid(-0.0000001), 0.0);
}

TEST_F(TimeMap, InSixEightBarsAreThreeQuartersAndBeatsEighths)
{
    map->update(record(0.0, 6, 8));
    map->update(record(6.0, 6, 8));
    // A 6/8 bar is 6 * 4 / 8 = 3 quarters, so position 6 is two bars on.
    EXPECT_EQ(map->find(6.0)->bar, 3);
    EXPECT_DOUBLE_EQ(map->find(6.0)->seconds, 3.0);
    Time t;
    ASSERT_TRUE(map->get(7.5, t));
    EXPECT_EQ(t.bar, 3);
    EXPECT_EQ(t.beat, 4); // three eighths into the bar
    EXPECT_EQ(t.numerator, 6);
    EXPECT_EQ(t.denominator, 8);
    ASSERT_TRUE(map->get(6.0 + 3.0 * 1000, t)); // far on: bars counted at once
    EXPECT_EQ(t.bar, 1003);
    EXPECT_EQ(t.beat, 1);
}

TEST_F(TimeMap, AnEmptyMapAnswersNothing)
{
    Time t = record(4.0);
    // A marker: failed lookups must leave the record as it was.
    t.bar = 77;
    EXPECT_FALSE(map->get(4.0, t));
    EXPECT_FALSE(map->getS(1.0, t));
    EXPECT_EQ(t.bar, 77);
    EXPECT_EQ(map->toPPQ(3.0), 0.0);
    EXPECT_EQ(map->find(0.0), nullptr);
}

TEST_F(TimeMap, BadHostRecordsNeitherHangNorDivideByZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        Time first, second;
    };
    Time noRate = record(8.0);
    noRate.sampleRate = 0.0;
    Time nanTempo = record(8.0);
    nanTempo.tempo = nan;
    // Each pair is reported in order to an emptied map. With "tiny bars" a bar is 4 / 2^30
    // quarters, so 1e9 quarters hold about 2.7e17 bars: too many to step through one by one or to
    // count in 32 bits.
    const Case cases[] = {
        {"no signature", record(0.0, 0, 0), record(8.0, 0, 0)},
        {"numerator 0", record(0.0, 0, 4), record(8.0)},
        {"denominator 0", record(0.0, 4, 0), record(8.0)},
        {"negative tempo", record(0.0, 4, 4, -120.0), record(8.0)},
        {"tempo 0", record(0.0, 4, 4, 0.0), record(8.0)},
        {"tiny bars", record(0.0, 1, 1 << 30), record(1e9)},
        {"backwards", record(16.0), record(8.0)},
        {"NaN bar start", record(0.0), record(nan)},
        {"infinite bar start", record(0.0), record(inf)},
        {"negative bar start", record(0.0), record(-4.0)},
        {"NaN tempo", record(0.0), nanTempo},
        {"no sample rate", record(0.0), noRate},
    };
    for (const Case& c : cases) {
        map->clear();
        map->update(c.first);
        map->update(c.second);
        Time t;
        for (double q : {0.0, 3.0, 8.0, 1e12, 1e300, -5.0, nan, inf}) {
            // A lookup may refuse; an answer it does give must have a finite time for a finite
            // position and a beat of at least 1.
            if (map->get(q, t)) {
                EXPECT_TRUE(std::isfinite(t.seconds) || !std::isfinite(q)) << c.what << " at " << q;
                EXPECT_GE(t.beat, 1) << c.what << " at " << q;
            }
            // The result is ignored: the call just has to return.
            map->getS(q, t);
            EXPECT_FALSE(std::isnan(map->toPPQ(q)) && std::isfinite(q)) << c.what << " at " << q;
        }
        for (const auto& [key, segment] : *map)
            EXPECT_TRUE(std::isfinite(key)) << c.what;
    }
}

TEST_F(TimeMap, AFullMapTakesNoNewSegmentsAndNothingAllocates)
{
    // Covers the whole test body; the map itself was allocated earlier, with the fixture.
    QxTest::NoAllocScope noAlloc("host time map");
    for (int b = 0; b < Time::Map::kCapacity + 10; ++b)
        map->update(record(b * 4.0));
    EXPECT_LE(map->size(), Time::Map::kCapacity);
    Time t;
    EXPECT_TRUE(map->get(100.0, t));
    // 100 / 4 + 1 = 26: the early segments still answer after the map was offered ten more than it
    // can hold.
    EXPECT_EQ(t.bar, 26);
}

} // namespace
