// The key map: region tidying, the `keymap` element, sample look-up and region editing.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instruments/PelornKeyMap.h"
#include "tests/support/ElementText.h"

using namespace Qx;
using QxTest::Document;
using QxTest::written;
using Region = PelornKeyMap::Region;
using Regions = PelornKeyMap::Regions;

namespace {

// Places that the list does not fill keep their default value, so a result compares equal only if
// its unused places are default too. The list may hold at most four regions, the number a key has
// room for.
Regions regionsOf(std::initializer_list<Region> list)
{
    Regions g;
    int i = 0;
    for (const Region& r : list)
        g[i++] = r;
    return g;
}

TEST(KeyMapUpdate, MergesAdjacentRegionsOfOneSample)
{
    // rowSample is the sample expected in the key's row afterwards: 0 while regions remain, or the
    // sample of a region that covered the full range and moved into the row.
    struct Case
    {
        Regions in;
        Regions out;
        int rowSample;
    };
    // The first case joins 0-20, 21-40 and 41-64 into 0-64, which becomes the row's sample 5 and
    // leaves no region. A gap at velocity 21 or a change of sample prevents a join, and 0-63 stays
    // a region because it misses velocity 64.
    const Case cases[] = {
        {regionsOf({{0, 20, 5}, {21, 40, 5}, {41, 64, 5}}), Regions(), 5},
        {regionsOf({{0, 20, 5}, {22, 64, 5}}), regionsOf({{0, 20, 5}, {22, 64, 5}}), 0},
        {regionsOf({{0, 20, 5}, {21, 64, 6}}), regionsOf({{0, 20, 5}, {21, 64, 6}}), 0},
        {regionsOf({{0, 10, 5}, {11, 20, 5}, {30, 64, 7}}), regionsOf({{0, 20, 5}, {30, 64, 7}}), 0},
        {regionsOf({{0, 63, 5}}), regionsOf({{0, 63, 5}}), 0},
    };
    for (const Case& c : cases) {
        PelornKeyMap map;
        map.reset(9);
        map.regions[30] = c.in;
        // Key 40 has no regions, so it shows that update() also tidies plain rows: the stray
        // character goes and sample 9 stays.
        map.rows.cells[40].instrument.code[0] = 'X';
        map.update();
        EXPECT_TRUE(map.regions[30] == c.out);
        EXPECT_EQ(map.keySample(30), c.rowSample);
        EXPECT_EQ(map.keySample(40), 9);
        EXPECT_EQ(map.row(40).instrument.code[0], 0) << "the field after the sample is cleared";
    }
}

// Maps reset to one sample share their default rows until they change: a change to one map, or
// to a copy of it, never shows in another.
TEST(KeyMapSharing, AChangeToOneResetMapLeavesTheOthers)
{
    // Each entry changes key 60 by a different route, since any of them could write into rows that
    // other maps still share.
    const struct
    {
        const char* name;
        std::function<void(PelornKeyMap&)> change;
    } cases[] = {
        {"setKey", [](PelornKeyMap& m) { m.setKey(60, 62, 3); }},
        {"a row written", [](PelornKeyMap& m) { m.rows.cells[60].volume = 40; }},
        {"a region tidied",
         [](PelornKeyMap& m) {
             m.regions[60].insert({0, 30, 7});
             m.update();
         }},
        {"an element read",
         [](PelornKeyMap& m) {
             // Read for instrument 4, whose default is sample 5, so the rows outside the element
             // match those of reset(5).
             Document doc("<keymap><row index=\"60\" pitch=\"62\" instrument=\"3\"></row></keymap>");
             m.load(doc.file, doc.first(), 4);
         }},
        {"exchanged",
         [](PelornKeyMap& m) {
             // The partner of the exchange is destroyed when the lambda returns, so the map must
             // hold its new rows independently of it.
             PelornKeyMap other;
             other.reset(5);
             other.setKey(60, 62, 3);
             m.exchange(other);
         }},
        {"a region row cleared", [](PelornKeyMap& m) { m.rows.cells.erase(60); }},
    };
    for (const auto& c : cases) {
        // copy is taken before the change and must keep the old rows, while copyChanged is itself
        // the copy that changes. Together with other, which was reset separately, this covers
        // sharing in both directions.
        PelornKeyMap changed, other, copy;
        changed.reset(5);
        other.reset(5);
        copy = changed;
        PelornKeyMap copyChanged;
        copyChanged = changed;
        c.change(changed);
        c.change(copyChanged);
        EXPECT_FALSE(changed.isDefault(4)) << c.name;
        EXPECT_FALSE(copyChanged.isDefault(4)) << c.name;
        for (const PelornKeyMap* m : {&other, &copy}) {
            EXPECT_TRUE(m->isDefault(4)) << c.name;
            EXPECT_EQ(m->row(60).pitch, 60) << c.name;
            // 65535 is the volume of a row that has none of its own.
            EXPECT_EQ(m->row(60).volume, 65535) << c.name;
            EXPECT_EQ(m->keySample(60), 5) << c.name;
        }
    }
}

// A reset map reads as one whose rows were set key by key: equal, written alike, the same
// samples for every key.
TEST(KeyMapSharing, AResetMapIsTheMapOfItsKeys)
{
    for (int sample : {0, 1, 99, 163, 2000}) {
        PelornKeyMap reset, byKey;
        reset.reset(sample);
        byKey.reset(sample);
        // Writes each row with the value it already has, so the content is the same while every
        // key has gone through a write.
        for (int k = 0; k < PelornKeyMap::kKeys; k++)
            byKey.setKey(k, k, sample);
        EXPECT_TRUE(reset == byKey) << sample;
        EXPECT_EQ(reset.isDefault(sample - 1), byKey.isDefault(sample - 1)) << sample;
        // Saved for instrument 3, whose default is sample 4. None of the listed samples is 4, so
        // both maps have rows to write and the comparison is not between two empty texts.
        EXPECT_EQ(written([&](FILE* f) { reset.save(f, 3); }), written([&](FILE* f) { byKey.save(f, 3); }))
            << sample;
        for (int k : {-1, 0, 59, 119, 120})
            EXPECT_EQ(reset.sample(k, 64, 0), byKey.sample(k, 64, 0)) << sample << " key " << k;
    }
}

TEST(KeyMapElement, DefaultMapWritesNothing)
{
    PelornKeyMap map;
    map.reset(8);
    EXPECT_EQ(written([&](FILE* f) { map.save(f, 7); }), "");
    // Instrument 6 defaults to sample 7, so for it a map of sample 8 differs from the default and
    // has to be written.
    EXPECT_NE(written([&](FILE* f) { map.save(f, 6); }), "") << "another instrument's samples";
}

TEST(KeyMapElement, AnyInstrumentIndexHasItsDefaultSample)
{
    // The default sample is the next number in 16 bits, for the largest and the negative too.
    const struct
    {
        int instrument, sample;
    } cases[] = {{0, 1}, {65535, 0}, {INT32_MAX, 0}, {INT32_MIN, 1}, {-1, 0}};
    // The sum is kept in 16 bits: 65535 + 1 wraps to 0, the largest int ends in 65535 and wraps
    // likewise, the smallest ends in 0 and gives 1.
    for (const auto& c : cases) {
        PelornKeyMap map;
        Document doc("<keymap><row index=\"3\" pitch=\"40\" instrument=\"4\"></row></keymap>");
        EXPECT_TRUE(map.load(doc.file, doc.first(), c.instrument));
        // Key 5 has no row in the element, so it shows the default sample rather than one that was
        // read.
        EXPECT_EQ(map.keySample(5), c.sample) << c.instrument;
        EXPECT_FALSE(map.isDefault(c.instrument));
        EXPECT_NE(written([&](FILE* f) { map.save(f, c.instrument); }), "");
    }
}

TEST(KeyMapElement, RowsOnlyForSomeKeys)
{
    Document doc("<keymap>\n<row index=\"12\" pitch=\"30\" instrument=\"4\"></row>\n"
                 "<row index=\"60\" pitch=\"61\" instrument=\"7\" volume=\"20\"></row>\n"
                 "<row index=\"200\" pitch=\"1\" instrument=\"1\"></row>\n"
                 "<row index=\"-3\" pitch=\"1\" instrument=\"1\"></row>\n</keymap>");
    PelornKeyMap map;
    // Keys without a row get their own number as pitch and sample 5, the default of instrument 4.
    // The rows for 200 and -3 lie outside the keys and are dropped without failing the load.
    ASSERT_TRUE(map.load(doc.file, doc.first(), 4));
    for (int k = 0; k < PelornKeyMap::kKeys; k++) {
        if (k == 12 || k == 60) continue;
        EXPECT_EQ(map.row(k).pitch, k);
        EXPECT_EQ(map.keySample(k), 5);
    }
    EXPECT_EQ(map.row(12).pitch, 30);
    EXPECT_EQ(map.keySample(12), 4);
    EXPECT_EQ(map.row(60).volume, 20);
    // Compares addresses: a key outside the map gives the one shared empty row, not a copy of it.
    EXPECT_EQ(&map.row(120), &kEmptyRow);
    EXPECT_EQ(&map.row(-1), &kEmptyRow);
}

TEST(KeyMapElement, RegionsAreSortedBoundedAndInheritValues)
{
    Document doc(
        "<keymap>\n<map>\n"
        "<region key=\"3\" from=\"32\" to=\"64\" value=\"2\"/><region key=\"3\" from=\"0\" to=\"31\"/>\n"
        "<region key=\"5\" from=\"0\" to=\"10\" value=\"1\"/><region key=\"5\" from=\"11\" to=\"20\"/>"
        "<region key=\"5\" from=\"21\" to=\"30\"/><region key=\"5\" from=\"31\" to=\"40\"/>"
        "<region key=\"5\" from=\"41\" to=\"50\"/>\n"
        "<region key=\"120\" from=\"0\" to=\"1\"/><region key=\"-1\"/><region key=\"6\" from=\"9\" to=\"8\"/>"
        "<region key=\"7\" from=\"1\" to=\"2\" value=\"70000\"/>\n"
        "</map>\n</keymap>");
    PelornKeyMap map;
    ASSERT_TRUE(map.load(doc.file, doc.first(), 0));
    // The second region has no value and takes 2 from the one before it. It was read last but
    // starts lower, so it ends up first.
    EXPECT_TRUE(map.regions[3] == regionsOf({{0, 31, 2}, {32, 64, 2}}));
    // A key holds four regions, so the fifth, 41-50, is dropped. The missing values take the 1 of
    // the first.
    EXPECT_TRUE(map.regions[5] == regionsOf({{0, 10, 1}, {11, 20, 1}, {21, 30, 1}, {31, 40, 1}}));
    // Key 6 has a range that runs backwards and key 7 a value of 70000, more than the 16-bit
    // sample field can hold; both regions are left out.
    EXPECT_TRUE(map.regions[6] == Regions());
    EXPECT_TRUE(map.regions[7] == Regions());
    EXPECT_TRUE(map.regions[0] == Regions()) << "key 0 from a missing key attribute is still in range";
}

// The text stops inside the map element. The load answers false, but the region read up to then
// stays in the map.
TEST(KeyMapElement, EndingEarlyIsReported)
{
    Document doc("<keymap>\n<map>\n<region key=\"3\" from=\"0\" to=\"64\" value=\"2\"/>");
    PelornKeyMap map;
    EXPECT_FALSE(map.load(doc.file, doc.first(), 0));
    EXPECT_EQ(map.regions[3][0].sample, 2);
}

TEST(KeyMapElement, RegionLayoutOnePerKeyLine)
{
    PelornKeyMap map;
    map.reset(1);
    // Clears the row's sample, so that the key is described by its regions alone.
    map.setKey(2, 2, 0);
    map.regions[2] = regionsOf({{0, 31, 2}, {32, 64, 3}});
    map.setKey(4, 4, 0);
    map.regions[4] = regionsOf({{0, 64, 5}});
    const std::string text = written([&](FILE* f) { map.save(f, 0); });
    // The text searched for starts with a line break: regions of one key share a line, and the
    // next key begins a new one.
    EXPECT_NE(
        text.find("\n  <region key=\"2\" from=\"0\" to=\"31\" value=\"2\"/>  <region key=\"2\" from=\"32\" "
                  "to=\"64\" value=\"3\"/>\n  <region key=\"4\""),
        std::string::npos)
        << text;
}

TEST(KeyMapElement, WriteThenReadGivesTheSameMap)
{
    // The seed is fixed, so a round that fails comes up again on the next run of the same build.
    std::mt19937 random(18);
    for (int round = 0; round < 8; round++) {
        PelornKeyMap map;
        // round + 1 is the default sample of instrument round. Keys left alone therefore need no
        // row in the text, and the reader has to restore them from the index.
        map.reset(round + 1);
        for (int n = 0; n < 40; n++) {
            const int k = int(random() % 120);
            switch (random() % 3) {
            case 0:
                map.setKey(k, int(random() % 120), int(random() % 300));
                break;
            case 1:
                // Only the volume changes, which leaves a row with default pitch and sample that
                // must be written all the same.
                map.rows.cells[k].volume = uint16_t(random() % 65);
                break;
            default: {
                const uint8_t from = uint8_t(random() % 60);
                // Ranges are one to five velocities wide, so keys drawn twice get overlapping and
                // adjacent regions. Samples run from -100 to 1899, which includes numbers that
                // name no sample.
                map.regions[k].insert({from, uint8_t(from + random() % 5), int16_t(random() % 2000 - 100)});
            }
            }
        }
        const std::string text = written([&](FILE* f) { map.save(f, round); });
        Document doc(text);
        PelornKeyMap back;
        // The index must be the one used for saving, as the omitted rows depend on it.
        ASSERT_TRUE(back.load(doc.file, doc.first(), round)) << text;
        EXPECT_TRUE(back == map) << text;
    }
}

TEST(KeyMapLookup, SampleForKeyVelocityAndLayer)
{
    PelornKeyMap map;
    map.reset(0);
    map.regions[10] = regionsOf({{0, 31, 2}, {32, 64, 3}});
    map.regions[11] = regionsOf({{0, 64, 2}, {20, 64, 4}});
    map.setKey(12, 12, 5);
    // n counts the regions that contain the velocity, not their places. On key 11, velocity 30
    // lies in both, so n = 1 gives 4; velocity 10 lies only in the first, so n = 1 gives 0. A key
    // without regions answers its row's sample for n = 0 alone.
    const struct
    {
        int key, velocity, n, sample;
    } cases[] = {
        {10, 40, 0, 3}, {10, 40, 1, 0},  {10, 31, 0, 2},  {11, 30, 0, 2}, {11, 30, 1, 4},
        {11, 10, 1, 0}, {12, 40, 0, 5},  {12, 40, 1, 0},  {13, 40, 0, 0}, {120, 40, 0, 0},
        {-1, 40, 0, 0}, {300, 40, 0, 0}, {10, 40, -1, 0}, {11, 30, 9, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map.sample(c.key, c.velocity, c.n), c.sample) << c.key << " " << c.velocity << " " << c.n;
}

TEST(KeyMapEditing, MakeSpaceTrimsDeletesAndSplits)
{
    struct Case
    {
        Regions in;
        uint8_t from, to;
        bool result;
        Regions out;
    };
    // Clearing 20-40 out of 0-64 leaves 0-19 and 41-64, one region more than before. In the last
    // two cases all four places are taken, so the split has no room: the answer is false and the
    // regions stay as they were.
    const Case cases[] = {
        {regionsOf({{0, 64, 1}}), 20, 40, true, regionsOf({{0, 19, 1}, {41, 64, 1}})},
        {regionsOf({{0, 10, 1}, {15, 25, 2}, {30, 64, 3}}), 12, 35, true,
         regionsOf({{0, 10, 1}, {36, 64, 3}})},
        {regionsOf({{0, 20, 1}, {21, 64, 2}}), 10, 30, true, regionsOf({{0, 9, 1}, {31, 64, 2}})},
        {regionsOf({{0, 64, 1}, {0, 1, 2}, {2, 3, 3}, {4, 5, 4}}), 20, 40, false,
         regionsOf({{0, 64, 1}, {0, 1, 2}, {2, 3, 3}, {4, 5, 4}})},
        {regionsOf({{0, 1, 2}, {2, 3, 3}, {4, 5, 4}, {6, 64, 1}}), 20, 40, false,
         regionsOf({{0, 1, 2}, {2, 3, 3}, {4, 5, 4}, {6, 64, 1}})},
    };
    for (const Case& c : cases) {
        Regions g = c.in;
        EXPECT_EQ(g.make_space(c.from, c.to), c.result);
        EXPECT_TRUE(g == c.out) << int(c.from) << "-" << int(c.to);
    }
}

TEST(KeyMapEditing, InsertOverKeysSkipsFullOnes)
{
    PelornKeyMap map;
    map.reset(0);
    // Four regions fill the key, so it can take no fifth even though velocities 20 to 30 are free.
    map.regions[61] = regionsOf({{0, 1, 1}, {2, 3, 1}, {4, 5, 1}, {6, 7, 1}});
    map.regions[62] = regionsOf({{0, 10, 1}, {40, 64, 2}});
    // The full key 61 makes the answer false but does not end the loop: key 62 still gets its
    // region, sorted in between the other two.
    EXPECT_FALSE(map.regions.insert(20, 30, 60, 62, 9));
    EXPECT_TRUE(map.regions[60] == regionsOf({{20, 30, 9}}));
    EXPECT_TRUE(map.regions[61] == regionsOf({{0, 1, 1}, {2, 3, 1}, {4, 5, 1}, {6, 7, 1}}));
    EXPECT_TRUE(map.regions[62] == regionsOf({{0, 10, 1}, {20, 30, 9}, {40, 64, 2}}));

    const PelornKeyMap::RegionMap before = map.regions;
    // The key range runs from 70 to 69 and is empty. That counts as success and changes nothing.
    EXPECT_TRUE(map.regions.insert(0, 64, 70, 69, 3));
    EXPECT_TRUE(map.regions == before);
}

TEST(KeyMapEditing, RegionRectangleGrowsOverEqualFullRangeKeys)
{
    PelornKeyMap map;
    map.reset(0);
    for (int k = 20; k <= 25; k++)
        map.regions[k] = regionsOf({{0, 64, 4}});
    map.regions[22] = regionsOf({{0, 64, 4}});
    // The neighbours that stop the growth: key 19 plays another sample, and key 26 has a second
    // region beside the same full one.
    map.regions[19] = regionsOf({{0, 64, 5}});
    map.regions[26] = regionsOf({{0, 64, 4}, {10, 20, 4}});
    map.regions[40] = regionsOf({{0, 30, 4}});
    map.regions[41] = regionsOf({{0, 30, 4}});

    RECT r;
    ASSERT_TRUE(map.regions.region(22, 50, r, 0));
    // Velocities run from left to right and keys from top to bottom, both ends included: starting
    // at key 22 the rectangle spreads to keys 20 to 25.
    EXPECT_EQ(r, (RECT{0, 20, 64, 25}));
    ASSERT_TRUE(map.regions.region(40, 10, r, 0));
    EXPECT_EQ(r, (RECT{0, 40, 30, 40})) << "a partial region stays one key high";
    // Velocity 50 lies above the region's end at 30, so there is nothing to outline.
    EXPECT_FALSE(map.regions.region(40, 50, r, 0));
    EXPECT_FALSE(map.regions.region(120, 50, r, 0));
}

} // namespace
