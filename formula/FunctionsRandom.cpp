// Random whole numbers: "rnd" between two bounds and "dice" with even or weighted sides, the
// weights given as numbers or read from a column of cells.
#include <algorithm>
#include <cmath>

#include "formula/FunctionSupport.h"
#include "formula/PelornParser.h"
#include "formula/Random.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

namespace Qx::Formula {

using namespace NaN;
using namespace Support;

namespace {

constexpr const char* kInvalidDice = "Invalid arguments for dice() - expected sides, range, or weights.";

double sides(double n)
{
    const double count = std::rint(n);
    if (!(count >= 1) || !std::isfinite(count)) return fail(kInvalidDice);
    return std::rint((count - 1) * Random::unit());
}

// The index drawn from weights (weight(i) for i below n, negative ones counting 0): the first
// whose running share exceeds one draw.
template <class Weight> double weighted(int n, Weight weight)
{
    double largest = 0;
    for (int i = 0; i < n; ++i)
        largest = std::max(largest, weight(i));
    QX_PASS_FAILURE();
    if (!(largest > 0)) return fail("Invalid dice weights - cannot total zero.");
    // Scaled by the largest weight, so that huge weights cannot overflow the total.
    double total = 0;
    for (int i = 0; i < n; ++i)
        total += std::max(weight(i), 0.0) / largest;
    const double u = Random::unit();
    double running = 0;
    for (int i = 0; i < n; ++i) {
        running += std::max(weight(i), 0.0) / largest;
        if (running / total > u) return i;
    }
    return n - 1;
}

// Dice over values: one value is a number of sides, more are weights.
double dice(const double* values, int n)
{
    return n == 1 ? sides(values[0]) : weighted(n, [values](int i) { return values[i]; });
}

// One value per row of a range's first channel: the effect parameter, or a property's value.
double diceOverCells(double range, int property)
{
    Context& c = context();
    Position start, end;
    PelornPattern* pattern = c.pattern;
    if (!PelornParser::GetRange(range, start, end, pattern))
        return fail(property ? "Invalid range - must contain values." : kInvalidDice);
    double values[256];
    int n = 0;
    const int length = pattern ? pattern->length() : 0;
    for (int row = start.row; row <= end.row && row < 256; ++row) {
        Position cell = start;
        cell.row = int16_t(row);
        double v = 0;
        if (row < length) {
            if (property) {
                v = PelornParser::fun_get(pattern, cell, property);
                if (isBoxed(v)) v = 0;
            } else {
                v = PelornParser::GetSubrowReadOnly(cell, pattern, false).parameterValue();
            }
        }
        values[n++] = v;
    }
    if (n == 0) return fail("Invalid range - must contain values.");
    return dice(values, n);
}

} // namespace

double PelornParser::fun_rnd(double low, double high)
{
    const double a = Variant{low}, b = Variant{high};
    return std::rint(a + (b - a) * Random::unit());
}

double PelornParser::fun_dice(const double* args, int n)
{
    if (n == 0) return std::rint(5 * Random::unit());
    if (n == 1) {
        const double v = resolveVariable(args[0]);
        if (isAddress(v) || tag(v) == kRange) return diceOverCells(v, 0);
        const double x = Variant{v};
        if (isBoxed(x) && tag(x) != kNumber) return fail(kInvalidDice);
        return sides(x);
    }
    if (n == 2 && isSelector(args[1])) {
        const double v = resolveVariable(args[0]);
        if (!isAddress(v) && tag(v) != kRange) return fail("Invalid range - must contain values.");
        const uint64_t code = payload(args[1]);
        if (code == 0 || code > 0xFF) return fail("Property name not recognised.");
        return diceOverCells(v, int(code));
    }
    auto weight = [args](int i) -> double {
        const double w = Variant{args[i]};
        if (isBoxed(w)) return fail("Invalid dice weights - must be numeric.");
        return w;
    };
    return weighted(n, weight);
}

} // namespace Qx::Formula
