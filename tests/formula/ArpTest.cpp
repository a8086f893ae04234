// Arpeggios: a written figure copied to the current cell over a list of pitches.
#include "formula/PitchMap.h"
#include "tests/formula/FormulaFixture.h"

#include <vector>

using namespace Qx::Formula;
using namespace Qx::Formula::NaN;

namespace {

using Pitches = std::vector<int>;

// The figure sits in channel 0, yet formulas call it channel 1: bracketed channels count from 1
// and rows from 0, so [6:2] is cell(5, 2).
class ArpTest : public QxTest::FormulaTest
{
protected:
    // The template down channel 0 from row 0, each cell with instrument 7 and volume 20 + row.
    void figure(const Pitches& pitches)
    {
        for (size_t row = 0; row < pitches.size(); ++row) {
            cell(0, int(row)).pitch = int16_t(pitches[row]);
            cell(0, int(row)).instrument.number = 7;
            cell(0, int(row)).volume = uint16_t(20 + row);
        }
    }
    Pitches down(int channel, int first, int count)
    {
        Pitches out;
        for (int row = first; row < first + count; ++row)
            out.push_back(cell(channel, row).pitch);
        return out;
    }
};

TEST(PitchMapTest, MatchesTheNearestOctave)
{
    // An empty map answers 120, one above the limit of 119. Otherwise the entry found is shifted
    // by the octaves between: 48 holds 50, so 60 gives 50 + 12 = 62.
    PitchMap map;
    EXPECT_EQ(map.match(60), 120);
    map.map[48] = 50;
    map.map[84] = 80;
    EXPECT_EQ(map.match(60), 62); // one octave below is nearer
    EXPECT_EQ(map.match(72), 68); // 60 unmapped, then 84 an octave up
    EXPECT_EQ(map.match(48), 44); // its own entry is not read; 84 is three octaves up
    // 101 is eight octaves above 5, so the sum is 30 + 96 = 126 before the limit applies.
    map.map[5] = 30;
    EXPECT_EQ(map.match(101), 119); // limited to the note range
}

TEST_F(ArpTest, MapsTheFigureOntoThePitches)
{
    struct Case
    {
        Pitches figure;
        const char* formula;
        Pitches written;
    };
    // arp pairs by height and arpOld by first appearance: for 60, 67, 64 the list 62, 65, 69 gives
    // 67 the value 69 under arp but 65 under arpOld. A 127 in the pitch range keeps its place, so
    // 64, second by height, becomes 127. Results above 119 are written as -1, while -1 and 127 in
    // the figure pass through unchanged.
    const Case cases[] = {
        {{60, 64, 67, 64}, "arp([1:0] to [1:3], 62, 65, 69)", {62, 65, 69, 65}},
        {{60, 64, 67, 64}, "arp([1:0] to [1:3], 57)", {57, 69, 69, 69}},
        {{60, 72}, "arp([1:0] to [1:1], 62)", {62, 74}},
        {{60, 67, 64}, "arp([1:0] to [1:2], 62, 65, 69)", {62, 69, 65}},
        {{60, 67, 64}, "arpOld([1:0] to [1:2], 62, 65, 69)", {62, 65, 69}},
        {{60, 67, 64}, "arp([1:0] to [1:2], [6:0] to [6:2])", {62, 65, 127}},
        {{60, 62, 64}, "arp([1:0] to [1:2], 118, 125, 130)", {118, -1, -1}},
        {{-1, 127, 60}, "arpOld([1:0] to [1:2], 50)", {-1, 127, 50}},
        {{-1, 127, -1}, "arpOld([1:0] to [1:2], 50)", {-1, 127, -1}},
    };
    for (const Case& c : cases) {
        SetUp();
        figure(c.figure);
        cell(5, 0).pitch = 62;
        cell(5, 1).pitch = 127;
        cell(5, 2).pitch = 65;
        setCell(3, 10);
        const double result = eval(c.formula);
        EXPECT_EQ(down(3, 10, int(c.written.size())), c.written) << c.formula;
        // The second template row has volume 20 + 1, so this shows that whole cells are copied,
        // even where the new pitch is -1.
        EXPECT_EQ(cell(3, 11).instrument.number, 7) << c.formula;
        EXPECT_EQ(cell(3, 11).volume, 21) << c.formula;
        const Range r = Range::decode(result);
        EXPECT_EQ(r.firstChannel, 3);
        EXPECT_EQ(r.firstRow, 10);
        EXPECT_EQ(r.lastRow, 10 + int(c.written.size()) - 1) << c.formula;
    }
}

TEST_F(ArpTest, Errors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"arp([1:0] to [1:3], none)", "Invalid pitch(es)."},
        {"arp([1:0] to [1:3], 0/0)", "Invalid pitch(es)."},
        {"arp([1:0] to [1:3])", "Insufficient arguments for arp."},
        {"arp(5, 60)", "Invalid arp template."},
        {"arp([2:0] to [2:3], 60)", "Arpeggio contains no pitches."},
        {"arp([1:3] to [1:0], 60)", "Arpeggio contains no pitches."},
        {"arp([1:0] to [1:3], [6:0] to [6:3])", "No pitches provided."},
        {"arpOld([1:0] to [1:3], [6:0] to [6:3])", "No pitches provided."},
    };
    for (const auto& [text, message] : cases) {
        SetUp();
        figure({60, 64, 67, 64});
        setCell(3, 0);
        EXPECT_EQ(errorOf(text), message) << text;
        // A pitch still at -1 shows that the failed call wrote no note at the current cell.
        EXPECT_EQ(cell(3, 0).pitch, -1) << text;
    }
    // With a pattern this call complains about its template, so the missing pattern must be tested
    // first.
    context->pattern = nullptr;
    EXPECT_EQ(errorOf("arp(5, 60)"), "Internal Error ('arp').");
}

TEST_F(ArpTest, CutAtTheLastChannelAndRow)
{
    for (int channel = 0; channel < 4; ++channel)
        for (int row = 0; row < 4; ++row)
            cell(channel, row).pitch = int16_t(60 + channel);
    // From here only a 2 by 2 corner of the 4 by 4 template is written. Its far cell comes from
    // channel 1, pitch 61, the second lowest, and so takes 41.
    setCell(62, 62);
    std::string many = "arp([1:0] to [4:3]";
    for (int i = 0; i < 200; ++i)
        many += ", " + std::to_string(40 + i % 40);
    eval(many + ")");
    EXPECT_EQ(cell(62, 62).pitch, 40);
    EXPECT_EQ(cell(63, 63).pitch, 41);
    EXPECT_EQ(pattern->tracks.get(64), nullptr);
}

} // namespace
