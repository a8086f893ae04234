// The lookups that turn formula values into cells of a pattern, and the helpers that the block
// functions share. Reads never create anything; the creating lookups make a missing track or
// cell on the first write.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "formula/FunctionSupport.h"
#include "formula/PelornParser.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"
#include "model/PelornTrack.h"

namespace Qx::Formula {

using namespace NaN;
using namespace Support;

namespace {

// Variables may hold variables; a longer chain is taken as a loop.
constexpr int kMaxIndirection = 8;

// Patterns are compared by index, not by pointer, so another object with the same index also
// counts as current. False without a context.
bool isCurrent(const PelornPattern* pattern)
{
    return PelornParser::m && pattern && PelornParser::m->pattern &&
           pattern->index == PelornParser::m->pattern->index;
}

// The pattern an address names by the current-first rule; null for a forged index.
PelornPattern* currentFirst(int index)
{
    // The context's own pattern object wins even where the song holds a different one under that
    // index.
    Context& c = context();
    if (c.pattern && c.pattern->index == index) return c.pattern;
    if (c.song && index >= 0 && index < PelornModule::kPatterns) return &c.song->patterns[index];
    return nullptr;
}

// Folds the column to 6 or 0 and the digit to 0, so reads of different columns share one of two
// keys per subrow.
uint32_t readKey(const Position& p, bool effect)
{
    Position read = p;
    read.column = effect ? 6 : 0;
    read.digit = 0;
    return cellKey(read);
}

// Puts 0xFF in the column byte of the evaluating cell's key. It dereferences m, so callers first
// go through isCurrent or context().
uint32_t pendingReaderKey()
{
    return (cellKey(PelornParser::m->cell) & ~0xFFu) | 0xFFu;
}

uint32_t blockKey(int channel, int row)
{
    return cellKey(cellAt(channel, row));
}

} // namespace

// Helpers of the block functions.

namespace Support {

Context& context()
{
    if (!PelornParser::m) failInternal("Formula context not initialised.");
    return *PelornParser::m;
}

PelornPattern* currentPattern(const char* internalError)
{
    Context& c = context();
    if (!c.pattern) return fail(internalError);
    return c.pattern;
}

// Follows at most eight links. A variable holding itself is still a variable after the eighth read
// and gives none, as does an index outside the table; a value that is no variable comes back
// unchanged.
double resolveVariable(double v)
{
    for (int i = 0; i < kMaxIndirection && tag(v) == kVariable; ++i) {
        const uint64_t index = payload(v);
        if (!PelornParser::m || index >= uint64_t(Context::kVariables)) return none;
        v = PelornParser::m->variables[index];
    }
    return tag(v) == kVariable ? none : v;
}

// Variables are not followed here; a caller that accepts them has to call resolveVariable first,
// as GetRange does.
bool isAddress(double v)
{
    return tag(v) == kAddress || tag(v) == kLabelRef;
}

// signbit reads the bit itself, which also works on a NaN, where a comparison with zero would be
// false.
bool isSelector(double v)
{
    return tag(v) == kProperty && !std::signbit(v);
}

Position cellAt(int channel, int row)
{
    Position p;
    p.channel = int16_t(channel);
    p.row = int16_t(row);
    return p;
}

// Starts from the context's pattern because GetRange replaces it only for addresses; a range value
// keeps the current one. On failure block is left untouched. The unsigned casts turn channel -1
// into 65535, so one comparison covers both ends.
bool lookUp(double value, Block& block)
{
    Context& c = context();
    Position start, end;
    PelornPattern* pattern = c.pattern;
    if (!PelornParser::GetRange(value, start, end, pattern)) return false;
    // A summed or forged address may name channels past the pattern's 64.
    if (uint16_t(start.channel) > 63 || uint16_t(end.channel) > 63) return false;
    block.pattern = pattern;
    block.range = Range{start.channel & 0x3F,         start.row & 0xFF,   end.channel & 0x3F, end.row & 0xFF,
                        pattern ? pattern->index : 0, start.column & 0x3F};
    return true;
}

// Index 0 inside a range counts as no pattern named, and the pattern passed in decides instead.
int patternIndex(double value, const PelornPattern* pattern)
{
    const double v = resolveVariable(value);
    if (tag(v) == kRange && Range::decode(v).pattern) return Range::decode(v).pattern;
    return pattern ? pattern->index : 0;
}

// The shorter length keeps a row loop inside both patterns: 64 and 32 rows give 32. A missing
// pattern gives 0, so such a loop does nothing.
int rowLimit(const PelornPattern* pattern)
{
    const Context& c = context();
    if (!pattern || !c.pattern) return 0;
    return std::min(pattern->length(), c.pattern->length());
}

PelornRow* storedRow(const PelornPattern* pattern, int channel, int row)
{
    if (!pattern) return nullptr;
    const PelornTrack* track = pattern->tracks.get(channel);
    return track ? track->cells.get(row) : nullptr;
}

// A missing cell is made only when the other one has something to give, so exchanging blanks
// stores nothing. GetRow can still return null, on failure or outside the pattern, and then no
// field moves.
void exchange(PelornPattern* a, int channelA, int rowA, PelornPattern* b, int channelB, int rowB, int mask)
{
    PelornRow* x = storedRow(a, channelA, rowA);
    PelornRow* y = storedRow(b, channelB, rowB);
    if (x == y) return; // the same cell, or neither stored
    if (!x) {
        if (y->fieldsEmpty()) return;
        x = PelornParser::GetRow(cellAt(channelA, rowA), a);
    } else if (!y) {
        if (x->fieldsEmpty()) return;
        y = PelornParser::GetRow(cellAt(channelB, rowB), b);
    }
    if (!x || !y) return;
    PelornParser::_swap(*x, *y, mask);
}

// The earlier setting is kept in recording_, so a scope nested in another hands back the outer
// scope's state and does not simply switch recording on.
BlockScope::BlockScope(const PelornPattern* pattern, const Range& block)
    : context_(context()), pattern_(pattern), block_(block), recording_(context_.recording)
{
    context_.recording = false;
}

// The caller's recording setting returns before addDependency runs. One dependency then spans the
// block from its first to its last cell, with the evaluating cell as both ends of the reader
// range.
BlockScope::~BlockScope()
{
    context_.recording = recording_;
    if (!isCurrent(pattern_)) return;
    const uint32_t reader = cellKey(context_.cell);
    context_.addDependency(blockKey(block_.firstChannel, block_.firstRow),
                           blockKey(block_.lastChannel, block_.lastRow), reader, reader);
}

// The reader is a whole block here, and no pattern is checked, so the caller decides whether the
// ranges belong to the current one.
void recordBlock(const Range& read, const Range& reader)
{
    context().addDependency(
        blockKey(read.firstChannel, read.firstRow), blockKey(read.lastChannel, read.lastRow),
        blockKey(reader.firstChannel, reader.firstRow), blockKey(reader.lastChannel, reader.lastRow));
}

} // namespace Support

// The copy is needed because the first copyFields overwrites a; fields outside the mask stay where
// they are.
void PelornParser::_swap(PelornSubrow& a, PelornSubrow& b, int mask)
{
    const PelornSubrowData held = a;
    a.copyFields(b, mask);
    b.copyFields(held, mask);
}

// Lookups.

const PelornRow& PelornParser::GetRowReadOnly(const Position& position, const PelornPattern* pattern,
                                              bool effect)
{
    // Recorded before the checks below, so reading an empty cell also leaves a dependency.
    if (isCurrent(pattern)) m->addDependency(readKey(position, effect), pendingReaderKey());
    // The bound is 256, not the pattern's length, so cells stored past its end stay readable;
    // GetRow refuses those rows.
    if (!pattern || position.row < 0 || position.row >= 256) return kEmptyRow;
    const PelornRow* row = storedRow(pattern, position.channel, position.row);
    return row ? *row : kEmptyRow;
}

PelornRow* PelornParser::GetRow(const Position& position, PelornPattern* pattern, bool effect)
{
    // Nothing is written once a function of this evaluation has failed.
    if (mu::Failing()) return nullptr;
    if (!pattern || position.row < 0 || position.row >= pattern->length() || position.channel < 0 ||
        position.channel >= 64)
        return fail("Address out of range.");
    if (isCurrent(pattern)) m->addDependency(readKey(position, effect), pendingReaderKey());
    // Indexing creates the track and cell, so the range checks must come first.
    return &pattern->tracks[position.channel].cells[position.row];
}

// Unlike GetRow it returns null without reporting an error, and it records the evaluating cell's
// exact key as reader.
PelornRowData* PelornParser::GetRowData(const Position& position, PelornPattern* pattern)
{
    if (!pattern || position.row < 0 || position.row >= pattern->length() || position.channel < 0 ||
        position.channel >= 64)
        return nullptr;
    if (isCurrent(pattern)) m->addDependency(readKey(position, false), cellKey(m->cell));
    PelornCells& cells = pattern->tracks[position.channel].cells;
    PelornRow* row = cells.get(position.row);
    // An empty cell of a data track becomes a data row, as the track stores its numbers.
    if (!row && cells.kind) row = &cells[position.row];
    // The type test guards the cast: an ordinary row gives null.
    return row && row->type(ICell::RowData) ? static_cast<PelornRowData*>(row) : nullptr;
}

// An address sets pattern; a range leaves the caller's value, so it must be initialised
// beforehand.
bool PelornParser::GetRange(double value, Position& start, Position& end, PelornPattern*& pattern)
{
    const double v = resolveVariable(value);
    if (isAddress(v)) {
        const Address a = Address::decode(v);
        PelornPattern* named = currentFirst(a.pattern);
        if (!named) return false;
        Position s;
        s.channel = int16_t(a.channel);
        s.column = uint8_t(a.column);
        s.row = int16_t(a.row);
        s.subrow = int16_t(a.subrow);
        // An annotation widens the address to its block: from channel 2, row 4, with an end at
        // channel 3, row 7, the result covers both channels and rows 4 to 7. Without one, a plain
        // address is a single cell and a label reference fails.
        const Annotation* block = named->annotations.at(s);
        if (!block && tag(v) == kLabelRef) return fail("Label not found.");
        pattern = named;
        start = end = s;
        if (block) {
            end.channel = block->end.channel;
            end.row = block->end.row;
        }
        return true;
    }
    if (tag(v) != kRange) return false;
    const Range r = Range::decode(v);
    if (r.column >= 9 && r.column <= 31) return fail("Property name not recognised.");
    start.channel = int16_t(r.firstChannel);
    start.row = int16_t(r.firstRow);
    end.channel = int16_t(r.lastChannel);
    end.row = int16_t(r.lastRow);
    start.column = end.column = uint8_t(r.column);
    return true;
}

// Checks against the current pattern only; column and subrow are not examined.
bool PelornParser::IsValidAddress(const Position& position)
{
    const Context& c = context();
    return c.pattern && position.row >= 0 && position.row < c.pattern->length() &&
           uint16_t(position.channel) < 64u;
}

// A variable gives none, since it is not resolved here. Without an annotation nothing is recorded
// either.
double PelornParser::GetLabelValue(double value)
{
    if (!isAddress(value)) return none;
    const Address a = Address::decode(value);
    const PelornPattern* pattern = currentFirst(a.pattern);
    if (!pattern) return none;
    const Annotation* block = pattern->annotations.at(cellAt(a.channel, a.row));
    if (!block) return none;
    Position read = cellAt(a.channel, a.row);
    read.subrow = int16_t(a.subrow);
    m->addDependency(cellKey(read), pendingReaderKey());
    return block->value;
}

// With out the jump is consumed and reset to none, so it is taken once; a null out only asks
// whether one is waiting.
bool PelornParser::GetBranch(Address* out)
{
    if (!m || !isAddress(m->jump)) return false;
    if (out) {
        *out = Address::decode(m->jump);
        m->jump = none;
    }
    return true;
}

// The result is one-based so that 0 can mean none: an instrument found at index 0 gives 1. Only
// texts of exactly two characters are looked up.
int PelornParser::GetInstrument(double value)
{
    if (!m || !m->song) return 0;
    double v = resolveVariable(value);
    if (tag(v) == kObject) v = Variant{v};
    if (tag(v) != kString) return 0;
    const char* text = StringText(v);
    if (std::strlen(text) != 2) return 0;
    const int found = m->song->instruments.find(text);
    return found >= 0 ? found + 1 : 0;
}

} // namespace Qx::Formula
