// Consonance: the spectra of blocks of notes, compared by correlation, and the strongest root
// of one spectrum. A diagnostic tool that reports on standard output; no formula name binds it.
#include <cmath>
#include <cstdio>

#include "formula/FunctionSupport.h"
#include "formula/Notes.h"
#include "formula/PelornParser.h"
#include "formula/Spectrum.h"

namespace Qx::Formula {

using namespace Support;
using namespace Notes;

namespace {

// Paired by index with the weights below. The offsets must stay in ascending order, because
// spectrum stops at the first one beyond the top pitch.
constexpr int kPartials[5] = {0, 7, 12, 16, 19};
constexpr double kPartialWeights[5] = {1.0, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5};

} // namespace

// Has no return value to signal a bad range: it records the failure and leaves out untouched, so
// callers must test for failure before using the spectrum.
void PelornParser::spectrum(Spectrum& out, double range)
{
    Block block;
    if (!lookUp(range, block)) {
        (void)fail("Invalid range.");
        return;
    }
    // The caller's spectra are static, so weights from the previous call have to be wiped first.
    out = Spectrum{};
    forEachNote(block, [&](PelornSubrow& cell) {
        const int p = noteOf(cell.pitch);
        // Note 110 adds weight at 110 and 117 and stops at 122. The total grows only by weights
        // actually placed, so it equals the sum of the weight array.
        for (int k = 0; k < 5 && p + kPartials[k] < 120; ++k) {
            out.weight[p + kPartials[k]] += kPartialWeights[k];
            out.total += kPartialWeights[k];
        }
        out.count += 1;
    });
}

// With one range, prints its spectrum and strongest root and returns the total weight. With two,
// prints and returns their correlation.
double PelornParser::fun_consonance(const double* args, int count)
{
    if (!currentPattern("Internal Error ('consonance').")) return Failed{};
    if (count < 1 || count > 2) return fail("Consonance requires 1 or 2 ranges.");
    static Spectrum spectra[2] = {};
    Spectrum& a = spectra[0];
    spectrum(a, args[0]);
    QX_PASS_FAILURE();
    if (count == 2) {
        Spectrum& b = spectra[1];
        spectrum(b, args[1]);
        QX_PASS_FAILURE();
        // Dividing the total by the 120 pitches gives the mean weight that the deviations below
        // are measured from.
        const double meanA = a.total / 120, meanB = b.total / 120;
        double cov = 0, varA = 0, varB = 0;
        for (int i = 0; i < 120; ++i) {
            cov += (a.weight[i] - meanA) * (b.weight[i] - meanB);
            varA += (a.weight[i] - meanA) * (a.weight[i] - meanA);
            varB += (b.weight[i] - meanB) * (b.weight[i] - meanB);
        }
        const double result = (cov / 120) / std::sqrt(varA * varB / 14161);
        std::printf("Consonance = %f\n", result);
        return result;
    }
    for (double w : a.weight)
        std::printf("%.1f ", w);
    static const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                           "F#", "G-", "G#", "A-", "A#", "B-"};
    int root = -1;
    double best = 0;
    // Scores each pitch by the weight found at its own partial positions. The strict comparison
    // gives ties to the lower pitch and leaves root at -1 for an empty spectrum.
    for (int i = 0; i < 120; ++i) {
        double score = 0;
        for (int offset : kPartials)
            if (i + offset < 120) score += a.weight[i + offset];
        if (score > best) {
            best = score;
            root = i;
        }
    }
    // Pitch 61 prints as C#5: 61 % 12 picks the name and 61 / 12 the octave.
    if (root >= 0) std::printf(" >> %s%d", kNames[root % 12], root / 12);
    std::printf("\n");
    return a.total;
}

} // namespace Qx::Formula
