// Consonance: spectra of blocks, their correlation and the strongest root.
#include "formula/Spectrum.h"
#include "tests/formula/FormulaFixture.h"

using namespace Qx::Formula;

namespace {

class ConsonanceTest : public QxTest::FormulaTest
{
protected:
    // One channel's rows first to last, encoded as the double in which a range argument is passed;
    // channels count from zero.
    double block(int channel, int first, int last) { return Range{channel, first, channel, last}.encode(); }
};

TEST_F(ConsonanceTest, SpectraAndCorrelation)
{
    cell(0, 0).pitch = 60;
    cell(1, 0).pitch = 115;
    Spectrum s;
    PelornParser::spectrum(s, block(0, 0, 0));
    for (int i = 0; i < 120; ++i) {
        // A note spreads over 0, 7, 12, 16 and 19 semitones with weights 1, 1/2, 1/3, 1/4 and 1/5.
        const double expected = i == 60   ? 1
                                : i == 67 ? 0.5
                                : i == 72 ? 1.0 / 3
                                : i == 76 ? 0.25
                                : i == 79 ? 0.2
                                          : 0;
        EXPECT_DOUBLE_EQ(s.weight[i], expected) << i;
    }
    EXPECT_DOUBLE_EQ(s.total, 1 + 0.5 + 1.0 / 3 + 0.25 + 0.2);
    EXPECT_EQ(s.count, 1);
    // s is reused, so spectrum must clear the old weights. From 115 the next partial would be 122,
    // beyond the 120 pitches, so the note itself is the one weight left.
    PelornParser::spectrum(s, block(1, 0, 0));
    EXPECT_EQ(s.weight[115], 1);
    EXPECT_EQ(s.total, 1);

    cell(2, 0).pitch = 60;
    cell(2, 1).pitch = 64;
    cell(3, 0).pitch = 60;
    cell(3, 1).pitch = 64;
    const double same[2] = {block(2, 0, 1), block(3, 0, 1)};
    testing::internal::CaptureStdout();
    // Identical spectra give 119/120 instead of 1, as happens when the covariance is divided by
    // 120 and the variances by 119.
    EXPECT_DOUBLE_EQ(PelornParser::fun_consonance(same, 2), 119.0 / 120);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Consonance = 0.99"), std::string::npos);

    cell(4, 0).pitch = 60;
    cell(4, 1).pitch = 64;
    cell(4, 2).pitch = 67;
    const double triad[1] = {block(4, 0, 2)};
    testing::internal::CaptureStdout();
    const double total = PelornParser::fun_consonance(triad, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" >> C-5\n"), std::string::npos) << out;
    // Three notes, none near the upper end, so the total is three times that of one note.
    EXPECT_DOUBLE_EQ(total, 3 * (1 + 0.5 + 1.0 / 3 + 0.25 + 0.2));

    const double none[1] = {Qx::Formula::NaN::none};
    // The capture has to end on both paths, since GoogleTest allows one stdout capture at a time.
    auto error = [&](const double* args, int n) {
        try {
            testing::internal::CaptureStdout();
            PelornParser::fun_consonance(args, n);
        } catch (mu::ParserError& e) {
            testing::internal::GetCapturedStdout();
            return std::string(e.GetMsg());
        }
        testing::internal::GetCapturedStdout();
        return std::string();
    };
    EXPECT_EQ(error(none, 1), "Invalid range.");
    EXPECT_EQ(error(triad, 0), "Consonance requires 1 or 2 ranges.");
    context->pattern = nullptr;
    EXPECT_EQ(error(triad, 1), "Internal Error ('consonance').");
}

} // namespace
