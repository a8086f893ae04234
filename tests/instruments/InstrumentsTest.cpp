// The instrument set: chained numbering, look-ups by code and by sample name, clearing.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "base/MemoryFile.h"
#include "instruments/PelornInstruments.h"
#include "model/XMLTag.h"

using namespace Qx;

namespace {

struct InstrumentsTest : ::testing::Test
{
    std::unique_ptr<PelornInstruments> song = std::make_unique<PelornInstruments>(99, 2000);
    std::unique_ptr<PelornInstruments> library = std::make_unique<PelornInstruments>(163, 2000);

    void SetUp() override { song->chain = library.get(); }
    static void code(PelornInstrument& in, const char* label) { std::strcpy(in.label, label); }
};

TEST_F(InstrumentsTest, NumbersRunOnThroughTheChain)
{
    EXPECT_EQ(song->count(), 99);
    code((*library)[0], "PN");
    code((*library)[162], "ZZ");
    EXPECT_EQ(&song->at(98), &(*song)[98]);
    EXPECT_EQ(&song->at(99), &(*library)[0]);
    EXPECT_EQ(&song->at(261), &(*library)[162]);
    EXPECT_EQ(&song->at(262), &PelornInstruments::empty());
    EXPECT_EQ(&song->at(-1), &PelornInstruments::empty());
    song->chain = nullptr;
    EXPECT_EQ(&song->at(99), &PelornInstruments::empty());
}

TEST_F(InstrumentsTest, FindByCodeSearchesOwnInstrumentsThenTheChain)
{
    code((*library)[4], "DR");
    code((*library)[7], "PN");
    code((*song)[12], "PN");
    EXPECT_EQ(song->find("PN"), 12);
    EXPECT_EQ(song->find("DRUMS"), 99 + 4);
    EXPECT_EQ(song->find("XX"), -1);
    EXPECT_EQ(song->find(""), -1) << "an empty code names no cleared instrument";
    EXPECT_EQ(library->find("PN"), 7);
}

TEST_F(InstrumentsTest, FindSampleMatchesSingleSampleInstrumentsByTrimmedName)
{
    PelornInstrument& in = (*song)[20];
    in.setName("kick");
    code(in, "$K");
    PelornInstrument& named = (*song)[3];
    named.setName("kick");
    code(named, "KK");
    EXPECT_EQ(song->findSample("kick"), 20);
    EXPECT_EQ(song->findSample("kick "), -1);
    EXPECT_EQ(song->findSample("snare"), -1);
}

TEST_F(InstrumentsTest, ClearGivesEveryInstrumentAndSampleItsIndexAndDefaults)
{
    PelornInstrument& in = (*song)[5];
    code(in, "AB");
    in.setName("Strings");
    in.keyMap.regions[3][0] = {0, 64, 9};
    song->samples()[7].data.create(1, 16, 44100, 16);
    song->samples()[7].defaultPanning = 12;
    song->clear();
    EXPECT_EQ(in.index, 5);
    EXPECT_TRUE(in.isEmpty());
    EXPECT_EQ(in.trimmedName(), "");
    EXPECT_EQ(in.category, "User Instruments");
    EXPECT_FALSE(in.keyMap.hasRegions());
    EXPECT_EQ(in.keyMap.keySample(60), 6);
    EXPECT_EQ(song->samples()[7].index, 7u);
    EXPECT_TRUE(song->samples()[7].isEmpty());
    EXPECT_EQ(song->samples()[7].defaultPanning, -1);
    EXPECT_EQ(std::string(song->samples()[7].name), std::string(25, ' '));
    EXPECT_EQ(song->firstEmpty(), 0);
}

TEST_F(InstrumentsTest, EmptinessNeedsALabelAndDefaultContent)
{
    PelornInstrument& in = (*song)[8];
    EXPECT_TRUE(in.isEmpty());
    code(in, "09"); // the default label of the ninth instrument
    EXPECT_TRUE(in.isEmpty());
    in.keyMap.setKey(30, 31, 9);
    EXPECT_FALSE(in.isEmpty());
    in.clear();
    code(in, "SP");
    EXPECT_FALSE(in.isEmpty());
}

TEST_F(InstrumentsTest, FindSampleOfAnInstrumentByItsNameOrTheFileName)
{
    PelornInstrument& in = (*song)[0];
    in.setName("Choir");
    in.keyMap.reset(0);
    in.keyMap.setKey(10, 10, 40);
    in.keyMap.regions[11][0] = {0, 30, 35};
    song->samples()[39].data.filename = "choir-b.wav";
    EXPECT_EQ(in.findSample("Choir", song->samples()), &song->samples()[34]);
    EXPECT_EQ(in.findSample("choir-b.wav", song->samples()), &song->samples()[39]);
    EXPECT_EQ(in.findSample("none", song->samples()), nullptr);
}

TEST_F(InstrumentsTest, LoadReadsTheHeaderAndSkipsToTheEndTag)
{
    const char text[] = "<instrument index=\"4\" name=\"Grand Piano With A Very Long Name\" label=\"$P\">"
                        "<general><keymap/></general><volume global=\"10\"/></instrument><next/>";
    CMemoryFile file(text, sizeof text - 1);
    XMLTag tag;
    ASSERT_NE(getXMLTag(file, &tag), nullptr);
    PelornInstrument in;
    EXPECT_TRUE(in.load(file, &tag));
    EXPECT_EQ(in.index, 4);
    EXPECT_STREQ(in.label, "$P");
    EXPECT_EQ(std::string(in.name), "Grand Piano With A Very L");
    ASSERT_NE(getXMLTag(file, &tag), nullptr);
    EXPECT_STREQ(tag.name, "next");

    const char cut[] = "<instrument index=\"2\" label=\"AB\"><general>";
    CMemoryFile truncated(cut, sizeof cut - 1);
    ASSERT_NE(getXMLTag(truncated, &tag), nullptr);
    EXPECT_FALSE(in.load(truncated, &tag));
    EXPECT_STREQ(in.label, "AB");
}

} // namespace
