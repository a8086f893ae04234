#pragma once
// Helpers shared by the families of formula functions that work on blocks of cells: the
// context, failures, argument kinds and the bookkeeping of a block walk.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "formula/FormulaError.h"
#include "formula/PelornParser.h"
#include "model/Position.h"

namespace Qx {
class PelornPattern;
class PelornRow;
} // namespace Qx

namespace Qx::Formula::Support {

// Fails with a message whose "$POS$" shows a number (kept within an int; -1 for NaN). The
// error itself has no place in the text, so the report names the token being evaluated.
[[nodiscard]] inline Failed failAt(const char* message, double position)
{
    const double shown = std::isnan(position) ? -1.0 : std::clamp(position, -2147483648.0, 2147483647.0);
    const mu::ParserError filled(message, int(shown));
    return fail(mu::ParserError(filled.GetMsg().data(), -1));
}

// The shared context; fails when there is none.
Context& context();
// The current pattern, or null after failing with the function's own text when there is none.
PelornPattern* currentPattern(const char* internalError);

// The value a variable holds (variables may hold variables); other values unchanged.
double resolveVariable(double v);
// A cell or label address.
bool isAddress(double v);
// A property selector as written, without a minus before it.
bool isSelector(double v);
// A whole cell of a pattern.
Position cellAt(int channel, int row);

// A block of cells as a range lookup gives it: start and end as written (not put in order), the
// pattern index and column, and the pattern.
struct Block
{
    Range range;
    PelornPattern* pattern = nullptr;
};
// Looks a range argument up, the current pattern being the default; false when the value names
// no cells.
bool lookUp(double value, Block& block);
// The index of the pattern whose cells a block value names, for requests that carry it as a
// byte: a range's own pattern field when it names one, else the pattern the lookup gave (0 when
// none).
int patternIndex(double value, const PelornPattern* pattern);
// Rows that a walk may write: below the length of the pattern and of the current pattern.
int rowLimit(const PelornPattern* pattern);
// The stored cell, or null; never creates.
PelornRow* storedRow(const PelornPattern* pattern, int channel, int row);
// Exchanges the selected field groups of two cells; a missing cell is created only when the
// other one has something to give it (a failure to create it is kept, the cells left as they are).
void exchange(PelornPattern* a, int channelA, int rowA, PelornPattern* b, int channelB, int rowB, int mask);

// Dependency tracking stays off while a block is walked cell by cell; when the walk ends the
// block gets one record (when it lies in the current pattern), reading cell being the current.
class BlockScope
{
public:
    BlockScope(const PelornPattern* pattern, const Range& block);
    ~BlockScope();
    BlockScope(const BlockScope&) = delete;
    BlockScope& operator=(const BlockScope&) = delete;

private:
    Context& context_;
    const PelornPattern* pattern_;
    Range block_;
    bool recording_;
};

// One dependency record for a block read by another block of the current pattern.
void recordBlock(const Range& read, const Range& reader);

} // namespace Qx::Formula::Support
