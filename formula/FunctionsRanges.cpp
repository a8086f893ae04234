// Range operations: formulas that clear, move, copy, mix, swap and rearrange a block of cells
// in place, pick a group of rows, and queue a playback jump.
// Walks visit channel by channel, within a channel row by row, never past channel 63, and write
// only rows inside the pattern. Every check comes before the first write.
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

// Turns range formulas into edits of stored cells. The entry points resolve their argument to a
// block, leave through QX_PASS_FAILURE if that failed, and only then start a walk that goes
// through exchange, copyCell or the field functions of a row. Copy and mix meet in copyBlock
// whether the target is given or starts at the current cell, while move and swap share
// pairWithCurrentCell. Reverse, flip, shuffle and invert are walks over one pattern, and retro and
// rotate are built by combining them. The order of visits matters wherever source and target can
// overlap.
constexpr int kCopyMasks[11] = {63, 1, 2, 4, 4, 4, 24, 8, 16, 256, 128};
// Indexed directly by the selector's payload, 0 to 8; the values equal the first nine of
// kCopyMasks. fun_rotate checks the bound before it indexes.
constexpr int kRotateMasks[9] = {63, 1, 2, 4, 4, 4, 24, 8, 16};

// A failed lookup is reported through fail but a Block still comes back, so callers must run
// QX_PASS_FAILURE before they use it.
Block blockOf(double value, const char* invalid)
{
    Block block;
    if (!lookUp(value, block)) (void)fail(invalid);
    return block;
}

// The block of a source's size whose first cell is (channel, row), its last cell computed in
// 8 bits.
Range blockFrom(const Range& source, int channel, int row, int pattern, int column)
{
    // The last corner can wrap below the first: a source of rows 0..9 placed at row 250 ends at
    // 259 & 0xFF = 3. Callers must cope with such a block; copyBlock returns without writing.
    return Range{channel,
                 row,
                 (channel + source.lastChannel - source.firstChannel) & 0xFF,
                 (row + source.lastRow - source.firstRow) & 0xFF,
                 pattern,
                 column};
}

Range blockAtCurrentCell(const Range& source, const PelornPattern& current, int column)
{
    const Position& cell = context().cell;
    return blockFrom(source, cell.channel, cell.row, current.index, column);
}

bool startsAtCurrentCell(const Range& range)
{
    const Position& cell = context().cell;
    return range.firstChannel == cell.channel && range.firstRow == cell.row;
}

// A range value of start and end only.
double plainRange(const Range& r)
{
    return Range{r.firstChannel, r.firstRow, r.lastChannel, r.lastRow, 0, 0}.encode();
}

// Note fields reset, extra subrows deleted, formulas kept.
void clearCell(PelornPattern* pattern, int channel, int row)
{
    // A cell without a stored row has nothing to reset, so none is created. The pointer is nulled
    // right after the delete because the row itself lives on and would otherwise keep a dangling
    // list.
    PelornRow* cell = storedRow(pattern, channel, row);
    if (!cell) return;
    cell->clearFields(MASK_ALL);
    delete cell->extraSubrows;
    cell->extraSubrows = nullptr;
}

// Visits the source cells of a block whose cells go by (dc, dr) to another place of the same
// pattern in an order that reads every cell before it is overwritten.
template <class Visit> void walkShifted(int c0, int c1, int r0, int r1, int dc, int dr, Visit visit)
{
    // A shift to higher channels starts at the last channel, and a shift down starts at the last
    // row. Moving rows 0..3 down by one visits 3, 2, 1, 0, so row 3 has reached row 4 before row 2
    // overwrites it. Within a channel the row order matters only when dc is 0, since otherwise the
    // writes land in another channel.
    for (int i = 0; i <= c1 - c0; ++i) {
        const int channel = dc > 0 ? c1 - i : c0 + i;
        for (int j = 0; j <= r1 - r0; ++j)
            visit(channel, dr > 0 ? r1 - j : r0 + j);
    }
}

void copyCell(const PelornPattern* from, int sourceChannel, int sourceRow, PelornPattern& to, int channel,
              int row, int mask, bool mix)
{
    // A missing source row is read as kEmptyRow, so copying it resets the selected fields of an
    // existing target. If the target is missing as well, the early return avoids creating a row
    // just to hold nothing.
    const PelornRow* stored = storedRow(from, sourceChannel, sourceRow);
    const PelornRow& source = stored ? *stored : kEmptyRow;
    PelornRow* target = storedRow(&to, channel, row);
    if (!target) {
        if (source.isEmpty()) return;
        target = PelornParser::GetRow(cellAt(channel, row), &to);
        if (!target) return;
    }
    if (mix)
        target->mix(source, mask);
    else
        target->copy(source, mask);
}

// The block stage of copy and mix: target cells of the current pattern take the source cells
// at the same offset as they were before the stage.
double copyBlock(const Range& source, const Range& target, int mask, bool mix)
{
    Context& c = context();
    // A block copied or mixed onto itself is left as it is. Pattern and column must match too, so
    // equal corners in another pattern still go through the copy.
    if (source.firstChannel == target.firstChannel && source.firstRow == target.firstRow &&
        source.lastChannel == target.lastChannel && source.lastRow == target.lastRow &&
        source.pattern == target.pattern && source.column == target.column)
        return target.encode();
    PelornPattern* currentFound =
        currentPattern(mix ? "Internal Error ('mix')." : "Internal Error ('copy').");
    if (!currentFound) return Failed{};
    PelornPattern& current = *currentFound;
    const PelornPattern* from = PelornParser::AddressPattern(source.pattern);
    // Also catches a target whose last corner wrapped in blockFrom and now lies before the first.
    if (target.firstChannel < 0 || target.firstChannel > 63 || target.lastChannel < target.firstChannel ||
        target.firstRow < 0 || target.firstRow > target.lastRow || target.firstRow >= current.length())
        return target.encode();

    // The destructor switches recording back on at every exit from here, so a return added further
    // down needs no extra step. It sets true and does not restore an earlier value.
    struct Tracking
    {
        Context& c;
        ~Tracking() { c.recording = true; }
    } tracking{c};
    c.recording = false;

    // Offsets run from source to target, so target cell (channel, row) reads source cell (channel
    // - dc, row - dr).
    const int dc = target.firstChannel - source.firstChannel, dr = target.firstRow - source.firstRow;
    const int lastChannel = std::min(target.lastChannel, 63);
    const int lastRow = std::min(target.lastRow, current.length() - 1);
    // Cells that have a source cell inside the source block.
    const int pairedChannels = std::min(lastChannel, source.lastChannel + dc);
    // For source rows 0..3 and target rows 8..15, dr is 8 and pairedRows is 11: rows 8..11 have a
    // source cell, rows 12..15 do not. A target smaller than the source cuts the copy off instead.
    const int pairedRows = std::min(lastRow, source.lastRow + dr);
    if (pairedChannels >= target.firstChannel && pairedRows >= target.firstRow)
        walkShifted(target.firstChannel, pairedChannels, target.firstRow, pairedRows, dc, dr,
                    [&](int channel, int row) {
                        copyCell(from, channel - dc, row - dr, current, channel, row, mask, mix);
                    });
    if (mix) return target.encode();
    // A copy resets the selected fields of rows past the source, and clears channels past it
    // when it copies whole cells.
    for (int channel = target.firstChannel; channel <= lastChannel; ++channel) {
        // With a source of one channel by 4 rows and a target of two channels by 8, the first
        // channel has rows 4..7 reset through the mask and the second is cleared over rows 0..7.
        // Under a partial mask the second channel stays untouched.
        const bool pastSource = channel > pairedChannels;
        if (pastSource && mask != MASK_ALL) continue;
        for (int row = pastSource ? target.firstRow : pairedRows + 1; row <= lastRow; ++row) {
            if (pastSource)
                clearCell(&current, channel, row);
            else
                copyCell(nullptr, 0, 0, current, channel, row, mask, false);
        }
    }
    return target.encode();
}

double copyOrMix(const double* args, int n, bool mix)
{
    if (!currentPattern(mix ? "Internal Error ('mix')." : "Internal Error ('copy').")) return Failed{};
    int mask = MASK_ALL;
    // The selector is taken off the end first, so the argument counts below refer to blocks only.
    // With a single argument this test is skipped, and that argument is taken as the source.
    if (n >= 2 && isSelector(args[n - 1])) {
        mask = fun_copy_mask(args[n - 1]);
        --n;
    }
    if (n == 1) return mix ? PelornParser::fun_mix0(args[0], mask) : PelornParser::fun_copy0(args[0], mask);
    if (n != 2)
        return fail(mix ? "Wrong number of arguments for mix." : "Wrong number of arguments for copy.");
    Block source;
    if (!lookUp(args[0], source)) return fail("Invalid copy source.");
    const double to = resolveVariable(args[1]);
    Range target;
    // A range or label brings its own size, which may differ from the source's, whereas a single
    // address is widened to the source's size. Source rows 0..3 sent to an address at row 16 fill
    // rows 16..19.
    if (tag(to) == kRange || tag(to) == kLabelRef) {
        Block block;
        if (!lookUp(to, block)) return fail("Invalid copy destination.");
        target = block.range;
    } else if (tag(to) == kAddress) {
        const Address a = Address::decode(to);
        target = blockFrom(source.range, a.channel, a.row, a.pattern, a.column);
    } else {
        return fail(mix ? "Invalid arguments for mix." : "Invalid arguments for copy.");
    }
    // Done here because fun_copy2 and fun_mix2 go straight to copyBlock, which keeps recording off
    // while it writes.
    recordBlock(source.range, target);
    return mix ? PelornParser::fun_mix2(source.range, target, mask)
               : PelornParser::fun_copy2(source.range, target, mask);
}

double copyOrMixHere(double value, int mask, bool mix)
{
    PelornPattern* currentFound =
        currentPattern(mix ? "Internal Error ('mix')." : "Internal Error ('copy').");
    if (!currentFound) return Failed{};
    PelornPattern& current = *currentFound;
    const Block source = blockOf(value, "Invalid range.");
    QX_PASS_FAILURE();
    const Range target = blockAtCurrentCell(source.range, current, source.range.column);
    if (mix || source.pattern == &current) recordBlock(source.range, target);
    return copyBlock(source.range, target, mask, mix);
}

// Pairs each cell of a block with the block at the current cell: a move (the target takes the
// note fields and the source is reset) or an exchange.
double pairWithCurrentCell(double value, const char* internalError, bool exchangeFields)
{
    PelornPattern* currentFound = currentPattern(internalError);
    if (!currentFound) return Failed{};
    PelornPattern& current = *currentFound;
    const Block block = blockOf(value, "Invalid range.");
    QX_PASS_FAILURE();
    const Range& s = block.range;
    if (startsAtCurrentCell(s)) return value;
    const Range target = blockAtCurrentCell(s, current, 0);
    const Position& cell = context().cell;
    const int dc = cell.channel - s.firstChannel, dr = cell.row - s.firstRow;
    // Limited by the source pattern here; the pair lambda checks the target against the current
    // pattern separately, as the two may differ in length.
    const int lastRow = std::min(s.lastRow, rowLimit(block.pattern) - 1);
    BlockScope scope(block.pattern, s);
    if (s.lastChannel < s.firstChannel || lastRow < s.firstRow || cell.channel < 0 || cell.channel > 63 ||
        cell.row < 0)
        return plainRange(target);
    auto pair = [&](int channel, int row) {
        const int tc = channel + dc, tr = row + dr;
        // A cell whose partner falls outside the pattern stays where it is. With 64 rows and the
        // current cell at row 60, an eight-row block from row 0 moves rows 0..3 to 60..63 and
        // keeps rows 4..7.
        if (tr >= current.length() || tc > 63) return;
        if (exchangeFields) {
            exchange(block.pattern, channel, row, &current, tc, tr, MASK_ALL);
            return;
        }
        PelornRow* from = storedRow(block.pattern, channel, row);
        PelornRow* to = storedRow(&current, tc, tr);
        // An empty source still counts as moved content: it resets the target's fields, but never
        // creates a target row.
        if (!from || from->fieldsEmpty()) {
            if (to) to->clearFields(MASK_ALL);
            return;
        }
        // Copied by value because the source is reset before the target is written. Only the
        // PelornSubrowData part travels.
        const PelornSubrowData moved = *from;
        from->clearFields(MASK_ALL);
        if (!to) to = PelornParser::GetRow(cellAt(tc, tr), &current);
        if (to) to->copyFields(moved, MASK_ALL);
    };
    // An exchange runs forwards even when the blocks overlap, which makes the result a rotation.
    // Rows A B C D swapped with the block one row lower, whose last row holds E, end as B C D E A.
    // A move needs the careful order only inside one pattern, because blocks of different patterns
    // cannot overlap.
    if (exchangeFields)
        walkShifted(s.firstChannel, s.lastChannel, s.firstRow, lastRow, 0, 0, pair);
    else
        walkShifted(s.firstChannel, s.lastChannel, s.firstRow, lastRow, block.pattern == &current ? dc : 0,
                    block.pattern == &current ? dr : 0, pair);
    return plainRange(target);
}

// The block of a range argument for the walks that rearrange it in its own pattern.
Block walkBlock(double value, const char* internalError, const char* invalid)
{
    // The empty Block is not a result to work on: the callers' QX_PASS_FAILURE must end the call
    // before it is used.
    if (!currentPattern(internalError)) return Block{};
    return blockOf(value, invalid);
}

// Rearranges the block of a range argument in its own pattern; returns the argument.
template <class Walk> double rearrange(double value, const char* internalError, Walk walk)
{
    const Block block = walkBlock(value, internalError, "Invalid range.");
    QX_PASS_FAILURE();
    BlockScope scope(block.pattern, block.range);
    walk(block.range, block.pattern);
    return value;
}

// The last row a walk of the block may touch.
int lastRowOf(const Range& r, const PelornPattern* pattern)
{
    // Can come out below the block's first row when the block starts past the pattern; the loops
    // that use it then do nothing.
    return std::min(r.lastRow, rowLimit(pattern) - 1);
}

bool hasPitch(const PelornRow* cell)
{
    // The pitch values 120 and above count as set here. Code that needs a real note tests the low
    // seven bits as well.
    return cell && cell->pitch >= 0;
}

void setPitch(PelornSubrow& cell, double v)
{
    // The low byte takes the note and the high byte the hundredths: 60.25 gives w = 6025 and so 60
    // | 25 << 8. The small addend stops a product just under a whole number from losing a
    // hundredth. From 125 up to 128 the fraction is dropped, and anything else, NaN included,
    // stores -1 for no pitch.
    if (v >= 0 && v < 120) {
        const int w = int(v * 100 + 0.00001);
        cell.pitch = int16_t((w / 100) | ((w % 100) << 8));
    } else if (v >= 125 && v < 128) {
        cell.pitch = int16_t(int(v + 0.00001));
    } else {
        cell.pitch = -1;
    }
}

// The note numbers of a channel's set pitches below 120 span lowest..highest; false when none.
bool noteSpan(const PelornPattern* pattern, int channel, int firstRow, int lastRow, int& lowest, int& highest)
{
    // The start values lie outside the note range, so the first note replaces both, and highest
    // still being -1 means that none was found.
    lowest = 128;
    highest = -1;
    for (int row = firstRow; row <= lastRow; ++row) {
        const PelornRow* cell = storedRow(pattern, channel, row);
        if (!hasPitch(cell) || (cell->pitch & 0x7F) >= 120) continue;
        lowest = std::min(lowest, cell->pitch & 0x7F);
        highest = std::max(highest, cell->pitch & 0x7F);
    }
    return highest >= 0;
}

} // namespace

int fun_copy_mask(double selector)
{
    const uint64_t s = payload(selector);
    // These two payloads must be tested before the general rule, which would read their low seven
    // bits as a table index.
    if (s == uint64_t(kFormulas)) return 511;
    if (s == uint64_t(kFormula)) return 320;
    if (s % 128 > 10) return 0;
    // The low seven bits pick the entry and bit 128 adds the formula: payload 129 gives
    // kCopyMasks[1] + MASK_FORMULA. Payloads whose low bits exceed 10 have already returned 0.
    return kCopyMasks[s % 128] + (s & 128 ? MASK_FORMULA : 0);
}

// Exchanges from both ends inwards, so the middle row of an odd count stays. Only the fields in
// mask change places, which _rotate relies on.
void PelornParser::_reverse(const Range& range, PelornPattern* pattern, int mask)
{
    const int last = lastRowOf(range, pattern);
    for (int channel = range.firstChannel; channel <= range.lastChannel; ++channel)
        for (int i = range.firstRow, j = last; i < j; ++i, --j)
            exchange(pattern, channel, i, pattern, channel, j, mask);
}

// Sends each note to the last row before the next one, or to the end of the block. With A in row 0
// and B in row 3, A goes to row 2 and B stays. When the walk reaches A again at row 2, its gap
// ends there, so it moves no further.
void PelornParser::_flip(const Range& range, PelornPattern* pattern)
{
    const int last = lastRowOf(range, pattern);
    for (int channel = range.firstChannel; channel <= range.lastChannel; ++channel)
        for (int row = range.firstRow; row <= last; ++row) {
            if (!hasPitch(storedRow(pattern, channel, row))) continue;
            int gapEnd = last;
            for (int next = row + 1; next <= last; ++next)
                if (hasPitch(storedRow(pattern, channel, next))) {
                    gapEnd = next - 1;
                    break;
                }
            exchange(pattern, channel, row, pattern, channel, gapEnd, MASK_ALL);
        }
}

void PelornParser::_shuffle(const Range& range, PelornPattern* pattern)
{
    const int last = lastRowOf(range, pattern);
    for (int channel = range.firstChannel; channel <= range.lastChannel; ++channel)
        for (int row = range.firstRow; row < last; ++row) {
            // Draws from the rows not yet settled, the current one included: at row 1 of 0..3 the
            // remainder is 0..2 and the partner is row 1, 2 or 3. Each channel is shuffled on its
            // own, so cells that shared a row may part.
            const int other = row + int(Random::draw() % uint32_t(last - row + 1));
            exchange(pattern, channel, row, pattern, channel, other, MASK_ALL);
        }
}

void PelornParser::_invert(const Range& range, PelornPattern* pattern, double centre)
{
    const int last = lastRowOf(range, pattern);
    for (int channel = range.firstChannel; channel <= range.lastChannel; ++channel)
        for (int row = range.firstRow; row <= last; ++row) {
            PelornRow* cell = storedRow(pattern, channel, row);
            if (!hasPitch(cell) || (cell->pitch & 0x7F) > 119) continue;
            // Mirrors the note number about the centre: with centre 60, 64 becomes 56. Hundredths
            // of the old pitch are dropped, and a result below 0 removes the pitch.
            setPitch(*cell, 2 * centre - (cell->pitch & 0x7F));
        }
}

double PelornParser::_rotate(double range, double offset, int mask)
{
    if (!currentPattern("Internal Error ('rotate').")) return Failed{};
    const Block block = blockOf(range, "Invalid range for rotation.");
    QX_PASS_FAILURE();
    const Range& r = block.range;
    const int last = lastRowOf(r, block.pattern);
    const int n = last - r.firstRow + 1;
    const double shift = std::trunc(double(Variant{offset}));
    if (n <= 0 || !std::isfinite(shift)) return range;
    // Brings the offset into 0..n-1 so that negative ones turn the other way: with 8 rows, -3
    // becomes 5. This also reduces a huge offset before the conversion to int.
    int k = int(std::fmod(shift, double(n)));
    if (k < 0) k += n;
    if (k == 0) return range;
    BlockScope scope(block.pattern, r);
    // Three reversals rotate without a buffer, and their order matters. For A B C D E and k = 2
    // they give E D C B A, then D E C B A, then D E A B C, so a positive offset moves content
    // down.
    _reverse(Range{r.firstChannel, r.firstRow, r.lastChannel, last}, block.pattern, mask);
    _reverse(Range{r.firstChannel, r.firstRow, r.lastChannel, r.firstRow + k - 1}, block.pattern, mask);
    _reverse(Range{r.firstChannel, r.firstRow + k, r.lastChannel, last}, block.pattern, mask);
    return range;
}

double PelornParser::fun_clear(double v)
{
    if (!currentPattern("Internal Error ('clear').")) return Failed{};
    const Block block = blockOf(v, "Invalid range.");
    QX_PASS_FAILURE();
    const Range& r = block.range;
    BlockScope scope(block.pattern, r);
    const int last = lastRowOf(r, block.pattern);
    for (int channel = r.firstChannel; channel <= r.lastChannel; ++channel)
        for (int row = r.firstRow; row <= last; ++row)
            clearCell(block.pattern, channel, row);
    return plainRange(r);
}

double PelornParser::fun_move(double v)
{
    return pairWithCurrentCell(v, "Internal Error ('move').", false);
}

double PelornParser::fun_swap(double v)
{
    return pairWithCurrentCell(v, "Internal Error ('swap').", true);
}

double PelornParser::fun_copy(const double* args, int n)
{
    return copyOrMix(args, n, false);
}

double PelornParser::fun_mix(const double* args, int n)
{
    return copyOrMix(args, n, true);
}

double PelornParser::fun_copy0(double value, int mask)
{
    return copyOrMixHere(value, mask, false);
}

double PelornParser::fun_mix0(double value, int mask)
{
    return copyOrMixHere(value, mask, true);
}

double PelornParser::fun_copy2(Range source, Range target, int mask)
{
    return copyBlock(source, target, mask, false);
}

double PelornParser::fun_mix2(Range source, Range target, int mask)
{
    return copyBlock(source, target, mask, true);
}

double PelornParser::fun_shuffle(double v)
{
    return rearrange(v, "Internal Error ('shuffle').",
                     [](const Range& r, PelornPattern* p) { _shuffle(r, p); });
}

double PelornParser::fun_reverse(double v)
{
    return rearrange(v, "Internal Error ('reverse').",
                     [](const Range& r, PelornPattern* p) { _reverse(r, p, MASK_ALL); });
}

double PelornParser::fun_flip(double v)
{
    return rearrange(v, "Internal Error ('flip').", [](const Range& r, PelornPattern* p) { _flip(r, p); });
}

double PelornParser::fun_retro(double v)
{
    return rearrange(v, "Internal Error ('retro').", [](const Range& r, PelornPattern* p) {
        // Flipping first keeps the note lengths. A in row 0 and B in row 3 of four rows last 3 and
        // 1 rows; the flip puts A in row 2, and the reversal then gives B in row 0 and A in row 1,
        // again lasting 1 and 3.
        _flip(r, p);
        _reverse(r, p, MASK_ALL);
    });
}

double PelornParser::fun_invert(const double* args, int n)
{
    if (n == 0) return fail("Insufficient arguments for inversion (expecting 1 or 2).");
    const Block block = walkBlock(args[0], "Internal Error ('invert').", "Invalid range for inversion.");
    QX_PASS_FAILURE();
    const Range& r = block.range;
    if (n > 2) return args[0];
    if (n == 2 && !Variant{args[1]}.canScalar()) return fail("Invert centre/pivot not a number.");
    const double centre = n == 2 ? double(Variant{args[1]}) : 0.0;
    if (n == 2 && !std::isfinite(centre)) return fail("Invert centre/pivot not a number.");
    BlockScope scope(block.pattern, r);
    if (n == 2) {
        _invert(r, block.pattern, centre);
        return args[0];
    }
    // Each channel turns about the middle of its own lowest and highest note.
    const int last = lastRowOf(r, block.pattern);
    // The span must be read before _invert changes the channel. Notes 60, 64, 67 have centre 63.5
    // and become 67, 63, 60, so the outer notes trade places. Channels without notes are skipped.
    for (int channel = r.firstChannel; channel <= r.lastChannel; ++channel) {
        int lowest, highest;
        if (noteSpan(block.pattern, channel, r.firstRow, last, lowest, highest))
            _invert(Range{channel, r.firstRow, channel, r.lastRow}, block.pattern, (lowest + highest) / 2.0);
    }
    return args[0];
}

double PelornParser::fun_rotate(const double* args, int n)
{
    int mask = MASK_ALL;
    if (n == 3 && isSelector(args[2])) {
        const uint64_t s = payload(args[2]);
        // The bound check protects the table; a selector of 9 or more rotates whole cells.
        mask = s < 9 ? kRotateMasks[s] : MASK_ALL;
    } else if (n != 2) {
        return fail("Invalid arguments for rotation (expecting 2).");
    }
    return _rotate(args[0], args[1], mask);
}

double PelornParser::fun_group(double a, double b)
{
    if (!currentPattern("Internal Error ('group').")) return Failed{};
    const Block block = blockOf(b, "Invalid range.");
    QX_PASS_FAILURE();
    if (!Variant{a}.isScalar()) return fail("Invalid group index.");
    const double wanted = Variant{a};
    const Range& r = block.range;
    context().recording = true;
    BlockScope scope(block.pattern, r);
    auto emptyRow = [&](int row) {
        for (int channel = r.firstChannel; channel <= r.lastChannel; ++channel) {
            const PelornRow* cell = storedRow(block.pattern, channel, row);
            if (cell && !cell->isEmpty(true)) return false;
        }
        return true;
    };
    // Runs of non-empty rows between empty rows are groups 1, 2, ...; an empty row or the last
    // row closes the run before it (a run of no rows when the rows before were empty too).
    const int last = lastRowOf(r, block.pattern);
    // With rows 0, 1 and 3 filled, row 2 empty and 3 the last row, group 1 is closed by row 2 and
    // gives rows 0..1, while group 2 is closed by being last and gives row 3 alone. A fractional
    // index equals no number and ends in "Group not found."
    int number = 0, first = -1;
    for (int row = r.firstRow; row <= last; ++row) {
        const bool empty = emptyRow(row);
        if (!empty && first < 0) {
            first = row;
            ++number;
        }
        if (!empty && row != last) continue;
        if (number == wanted) {
            // Reached only for index 0 when the block begins with an empty row, since any later
            // group is returned as soon as its run closes.
            if (first < 0) return fail("Invalid group.");
            return Range{r.firstChannel, first, r.lastChannel, empty ? row - 1 : row, r.pattern, 0}.encode();
        }
        first = -1;
    }
    return fail("Group not found.");
}

// Leaves the destination in the context's jump field and returns none, so nothing moves during the
// call. An address is stored as it is, and other boxed values are ignored without a failure.
double PelornParser::fun_goto(double v)
{
    Context& c = context();
    const double target = resolveVariable(v);
    if (isAddress(target)) {
        c.jump = target;
        return none;
    }
    if (isBoxed(target)) return none;
    PelornPattern* currentFound = currentPattern("Internal Error ('goto').");
    if (!currentFound) return Failed{};
    const PelornPattern& current = *currentFound;
    // A plain number means a row in the current cell's channel and pattern, taken modulo 256, so
    // 260 gives row 4. The small addend lets a value such as 3.9995 count as 4.
    double row = std::fmod(std::trunc(target + 0.001), 256.0);
    if (row < 0) row += 256;
    c.jump = Address{c.cell.column, c.cell.channel, 0, int(row), current.index}.encode();
    return none;
}

} // namespace Qx::Formula
