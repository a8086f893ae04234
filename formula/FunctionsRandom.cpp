// Random whole numbers of formulas, drawn from the formula library's one random source.
#include <cmath>

#include "formula/PelornParser.h"
#include "formula/Random.h"

namespace Qx::Formula {

double PelornParser::fun_rnd(double low, double high)
{
    const double a = Variant{low}, b = Variant{high};
    return std::rint(a + (b - a) * Random::unit());
}

} // namespace Qx::Formula
