// Random numbers of formulas: rnd and the forms of dice, with set draws and under a seed.
#include "formula/Random.h"
#include "tests/formula/FormulaFixture.h"

#include <cmath>
#include <map>

using namespace Qx::Formula;
using namespace Qx::Formula::NaN;

namespace {

// The helper runs one formula many times from a fixed seed, so a share is the same on each run and
// its tolerance never fails by chance.
class DiceTest : public QxTest::FormulaTest
{
protected:
    // Shares of each result over n seeded draws.
    std::map<int, double> shares(const char* formula, int n)
    {
        parser->Prepare(formula, false);
        Random::seed(7);
        std::map<int, int> counts;
        // The formula is prepared once above and only evaluated here; int() cuts off any fraction
        // before counting.
        for (int i = 0; i < n; ++i)
            ++counts[int(parser->Eval())];
        std::map<int, double> out;
        for (auto [value, count] : counts)
            out[value] = double(count) / n;
        return out;
    }
};

TEST_F(DiceTest, SetDrawsGiveKnownSides)
{
    struct Case
    {
        const char* formula;
        uint32_t draw;
        double result;
    };
    // Draws run up to 2147483647. Weights 2, 1, 1 give side 0 half of that range, so 1073741823 is
    // its last draw and 1073741824 the first of side 1. A weight of -1 gets no draws.
    const Case cases[] = {{"dice(2, 1, 1)", 1073741823, 0}, {"dice(2, 1, 1)", 1073741824, 1},
                          {"dice()", 2147483647, 5},        {"dice()", 0, 0},
                          {"dice(1)", 2147483647, 0},       {"dice(-1, 2)", 0, 1},
                          {"dice(-1, 2)", 2147483647, 1},   {"dice(6)", 2147483647, 5},
                          {"rnd(3, 1)", 2147483647, 1},     {"dice(1e300, 1)", 2147483647, 1}};
    for (const Case& c : cases) {
        Random::next({c.draw});
        std::string e = errorOf(c.formula);
        EXPECT_EQ(e, "") << c.formula;
        if (!e.empty()) continue;
        // Set again, because the formula runs a second time here.
        Random::next({c.draw});
        EXPECT_EQ(eval(c.formula), c.result) << c.formula << " with " << c.draw;
    }
}

TEST_F(DiceTest, SharesOverSeededDraws)
{
    const int n = 100000;
    auto three = shares("rnd(1, 3)", n);
    ASSERT_EQ(three.size(), 3u);
    // The ends get half a share: over a width of 2, only 1 to 1.5 rounds to 1, which is 0.25.
    EXPECT_NEAR(three[1], 0.25, 0.01);
    EXPECT_NEAR(three[2], 0.5, 0.01);
    EXPECT_NEAR(three[3], 0.25, 0.01);
    auto reversed = shares("rnd(3, 1)", n);
    EXPECT_EQ(reversed.size(), 3u);
    EXPECT_EQ(reversed.begin()->first, 1);
    // 2.6 sides count as 3, with results 0 to 2.
    auto sides = shares("dice(2.6)", n);
    EXPECT_EQ(sides.size(), 3u);
    EXPECT_EQ(sides.rbegin()->first, 2);

    // Only rows 1 and 3 carry weight, 1 to 3, so the other rows never come up.
    const char* params[] = {"00", "10", "00", "30"};
    for (int row = 0; row < 4; ++row) {
        cell(0, row).parameter[0] = params[row][0];
        cell(0, row).parameter[1] = params[row][1];
    }
    auto weighted = shares("dice([1:0] to [1:3])", 20000);
    ASSERT_EQ(weighted.size(), 2u);
    EXPECT_NEAR(weighted[1], 0.25, 0.015);
    EXPECT_NEAR(weighted[3], 0.75, 0.015);

    cell(1, 0).parameter[1] = '4';
    auto four = shares("dice([2:0])", 20000);
    EXPECT_EQ(four.size(), 4u);
    EXPECT_EQ(four.rbegin()->first, 3);

    // Weights from a property of the cells.
    cell(2, 1).volume = 8;
    // Row 1 alone has a volume, so each draw gives 1.
    auto byVolume = shares("dice([3:0] to [3:2], volume)", 1000);
    ASSERT_EQ(byVolume.size(), 1u);
    EXPECT_EQ(byVolume.begin()->first, 1);
}

} // namespace
