// Range search and sort: the cell of a block with the highest, lowest, equal or nearest value
// of a property, one channel of a block, and the sort of a channel by a property.
// Searches visit channel by channel, row by row, in the block's pattern.
#include <algorithm>
#include <array>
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

// The selector number of a property argument; fails unless it is one.
int selectorOf(double selector)
{
    if (!isSelector(selector) || payload(selector) > 0xFF) {
        (void)fail("Property name not recognised.");
        return 0;
    }
    return int(payload(selector));
}

Block blockOf(double range)
{
    Block block;
    if (!lookUp(range, block)) (void)fail("Invalid range.");
    return block;
}

double found(const Block& block, int channel, int row)
{
    return Address{0, channel, 0, row, block.range.pattern}.encode();
}

// Visits every cell of the block with its property value; stops when visit returns false.
template <class Visit> void search(const Block& block, int code, Visit visit)
{
    BlockScope scope(block.pattern, block.range);
    const Range& r = block.range;
    for (int channel = r.firstChannel; channel <= r.lastChannel; ++channel)
        for (int row = r.firstRow; row <= r.lastRow; ++row)
            if (!visit(channel, row, PelornParser::fun_get(block.pattern, cellAt(channel, row), code)))
                return;
}

// The cell whose value is the greatest (sign 1) or least (sign -1); ties keep the first, and
// while no number was seen the latest cell stands.
double extreme(double selector, double range, int sign, const char* internalError)
{
    if (!currentPattern(internalError)) return Failed{};
    const Block block = blockOf(range);
    QX_PASS_FAILURE();
    // Not checked as the other searches do: anything but a selector fails in the property read.
    const int code = isSelector(selector) && payload(selector) <= 0xFF ? int(payload(selector)) : -1;
    double best = none, result = none;
    search(block, code, [&](int channel, int row, double value) {
        if (isNone(best) || (!isBoxed(value) && !isBoxed(best) && (value - best) * sign > 0)) {
            best = value;
            result = found(block, channel, row);
        }
        return true;
    });
    return result;
}

// The nearest value strictly above (sign 1) or below (sign -1) a threshold.
double nearest(double range, double selector, double threshold, int sign, const char* internalError)
{
    if (!currentPattern(internalError)) return Failed{};
    const int code = selectorOf(selector);
    QX_PASS_FAILURE();
    const Block block = blockOf(range);
    QX_PASS_FAILURE();
    const double limit = Variant{threshold};
    if (isBoxed(limit)) return none;
    double best = 0, result = none;
    search(block, code, [&](int channel, int row, double value) {
        if (isBoxed(value) || (value - limit) * sign <= 0) return true;
        if (isNone(result) || (best - value) * sign > 0) {
            best = value;
            result = found(block, channel, row);
        }
        return true;
    });
    return result;
}

using Order = bool (*)(const PelornSubrowData&, const PelornSubrowData&);

Order orderOf(int code)
{
    switch (code) {
    case kPitch:
        return PelornSubrowData::lt_pitch;
    case kInstr:
        return PelornSubrowData::lt_instr;
    case kVolume:
        return PelornSubrowData::lt_volume;
    case kPan:
        return PelornSubrowData::lt_panning;
    case kDepth:
        return PelornSubrowData::lt_depth;
    case kEffect:
        return PelornSubrowData::lt_effect;
    case kType:
        return PelornSubrowData::lt_type;
    case kParam:
        return PelornSubrowData::lt_parameter;
    default:
        return nullptr;
    }
}

} // namespace

double PelornParser::fun_highest(double a, double b)
{
    return extreme(a, b, 1, "Internal Error ('highest').");
}

double PelornParser::fun_lowest(double a, double b)
{
    return extreme(a, b, -1, "Internal Error ('lowest').");
}

double PelornParser::fun_find(double a, double b, double c)
{
    if (!currentPattern("Internal Error ('find').")) return Failed{};
    const int code = selectorOf(b);
    QX_PASS_FAILURE();
    const Block block = blockOf(a);
    QX_PASS_FAILURE();
    const double sought = Variant{c};
    if (isBoxed(sought)) return none;
    double result = none;
    search(block, code, [&](int channel, int row, double value) {
        if (isBoxed(value) || value != sought) return true;
        result = found(block, channel, row);
        return false;
    });
    return result;
}

double PelornParser::fun_above(double a, double b, double c)
{
    return nearest(a, b, c, 1, "Internal Error ('above').");
}

double PelornParser::fun_below(double a, double b, double c)
{
    return nearest(a, b, c, -1, "Internal Error ('below').");
}

double PelornParser::fun_column(const double* args, int n)
{
    if (!currentPattern("Internal Error ('column').")) return Failed{};
    if (n == 0) return fail("Insufficient arguments for column(range, [column], [member]).");
    const Block block = blockOf(args[0]);
    QX_PASS_FAILURE();
    const Range& r = block.range;
    const double u = Random::unit();
    const int width = r.lastChannel - r.firstChannel;
    int column = int(std::rint(u * width));
    if (n >= 2) {
        const double x = Variant{args[1]};
        if (isBoxed(x)) return fail("Invalid column.");
        if (x < 0 || x > width) return fail("Column out of range.");
        column = int(x);
    }
    int member = 0;
    if (n >= 3) {
        const double x = Variant{args[2]};
        if (isBoxed(x) || x < 0 || x >= 9) return fail("Invalid member.");
        member = int(x);
    }
    const int channel = (r.firstChannel + column) & 63;
    return Range{channel, r.firstRow, channel, r.lastRow, r.pattern, member}.encode();
}

double PelornParser::fun_sort(double a, double b)
{
    PelornPattern* currentFound = currentPattern("Internal Error ('sort').");
    if (!currentFound) return Failed{};
    PelornPattern& current = *currentFound;
    if (tag(b) != kProperty) return fail("Property name not recognised.");
    const Block block = blockOf(a);
    QX_PASS_FAILURE();
    const Range& r = block.range;
    const int code = int(payload(b));
    const bool descending = std::signbit(b);

    // The start channel of the current pattern, rows inside it.
    std::array<PelornSubrowData, 256> cells;
    const int last = std::min(r.lastRow, current.length() - 1);
    const int count = std::max(0, last - r.firstRow + 1);
    {
        BlockScope scope(&current, Range{r.firstChannel, r.firstRow, r.firstChannel, r.lastRow});
        for (int i = 0; i < count; ++i)
            cells[size_t(i)] = GetRowReadOnly(cellAt(r.firstChannel, r.firstRow + i), &current, false);
    }
    const Order order = orderOf(code);
    if (!order) return fail("Property not supported.");
    std::sort(cells.begin(), cells.begin() + count, order);
    if (descending) std::reverse(cells.begin(), cells.begin() + count);
    for (int i = 0; i < count; ++i) {
        const int row = r.firstRow + i;
        PelornRow* cell = storedRow(&current, r.firstChannel, row);
        if (!cell) {
            if (cells[size_t(i)].fieldsEmpty()) continue;
            cell = GetRow(cellAt(r.firstChannel, row), &current);
            if (!cell) return Failed{};
        }
        static_cast<PelornSubrowData&>(*cell) = cells[size_t(i)];
    }
    return none;
}

} // namespace Qx::Formula
