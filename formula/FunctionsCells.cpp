// Cell access of the formula language: addresses, ranges, labels, property reads, references and
// assignment into cells, plus the small value functions the cell syntax relies on.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "engine/PelornContext.h"
#include "formula/FormulaError.h"
#include "formula/FunctionSupport.h"
#include "formula/ObjectForms.h"
#include "formula/PelornParser.h"
#include "formula/Preprocessor.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"
#include "model/PelornTrack.h"

namespace Qx::Formula {

using namespace NaN;

namespace {

using Support::failAt;

// Labels and effect references decode as an Address just as plain addresses do, so callers can use
// Address::decode on all three kinds.
bool isAddressLike(double v)
{
    uint8_t t = tag(v);
    return t == kAddress || t == kLabelRef || t == kEffectRef;
}

// Only variables and objects are converted. Other boxed values keep their tag, so callers can
// still tell addresses, ranges and keywords apart.
double resolved(double v)
{
    return tag(v) == kVariable || tag(v) == kObject ? double(Variant{v}) : v;
}

Position positionOf(const Address& a)
{
    Position p;
    p.channel = int16_t(a.channel);
    p.column = uint8_t(a.column);
    p.row = int16_t(a.row);
    p.subrow = int16_t(a.subrow);
    return p;
}

Context& context()
{
    if (!PelornParser::m) failInternal("Formula context not initialised.");
    return *PelornParser::m;
}

// Falls back to 0 when there is no current pattern, so an address can still be built.
int currentPatternIndex()
{
    Context& c = context();
    return c.pattern ? c.pattern->index : 0;
}

// An annotation that starts exactly at the cell wins over one that merely covers it, so a label
// placed inside a larger block is found by its own start. The corners may be stored in either
// order, hence the min and max.
const Annotation* annotationAt(const PelornPattern& pattern, const Position& p)
{
    for (const Annotation& a : pattern.annotations)
        if (a.start.channel == p.channel && a.start.row == p.row) return &a;
    for (const Annotation& a : pattern.annotations) {
        int c0 = std::min(a.start.channel, a.end.channel), c1 = std::max(a.start.channel, a.end.channel);
        int r0 = std::min(a.start.row, a.end.row), r1 = std::max(a.start.row, a.end.row);
        if (p.channel >= c0 && p.channel <= c1 && p.row >= r0 && p.row <= r1) return &a;
    }
    return nullptr;
}

// The codes 1 to 9 match the columns of WriteColumn. Each field has its own mark for empty: -1 for
// pitch, 0 for the instrument, 65535 for volume, panning and depth, '.' for the type. A code
// outside the list counts as present, so a search with it stops at the adjoining row.
bool hasProperty(const PelornSubrow& s, int property)
{
    switch (property) {
    case 0:
        return !s.isEmpty(true);
    case 1:
        return s.pitch >= 0;
    case 2:
        return s.instrument.number != 0;
    case 3:
        return s.volume != 65535;
    case 4:
        return s.panning != 65535;
    case 5:
        return s.depth != 65535;
    case 6:
        return s.type != '.' || s.parameterValue() != 0;
    case 7:
        return s.type != '.';
    case 8:
        return s.parameterValue() != 0;
    case 9:
        return s.formula.text(9) != nullptr;
    default:
        return true;
    }
}

// The nearest earlier or later row of a position's channel with the property.
double neighbour(const Position& cell, int direction, int property)
{
    Context& c = context();
    if (!c.pattern) return fail(direction < 0 ? "Internal Error ('last')." : "Internal Error ('next').");
    if (cell.channel < 0 || cell.channel >= 64) return none;
    const PelornTrack* track = c.pattern->tracks.get(cell.channel);
    const int rows = c.pattern->length();
    // Begins one row away, so the starting cell is never its own neighbour. Rows that are not
    // stored are tested as an empty sub-row and nothing is created.
    for (int row = cell.row + direction; row >= 0 && row < rows; row += direction) {
        const PelornRow* r = track ? track->cells.get(row) : nullptr;
        const PelornSubrow& s = r ? static_cast<const PelornSubrow&>(*r) : kEmptySubrow;
        if (hasProperty(s, property))
            return Address{property & 0xFF, cell.channel, cell.subrow, row, c.pattern->index}.encode();
    }
    return none;
}

// Turns the keywords for the previous and next row into an address, counted from the current cell.
// The result is none when no row has the property, so callers must expect that as well as an
// address.
double resolveRelative(double a, int property)
{
    if (tag(a) == kKeyword && payload(a) == kLast) return PelornParser::GetPrevious(context().cell, property);
    if (tag(a) == kKeyword && payload(a) == kNext) return PelornParser::GetNext(context().cell, property);
    return a;
}

// The cast keeps characters above 127 from becoming negative indexes. A negative result means the
// character is no hex digit.
int hexValue(char c)
{
    return HexValues[uint8_t(c)];
}

// Rounds halves to the even number in the default rounding mode (2.5 gives 2) and saturates: 40000
// gives 32767. NaN fails the range test and ends as -32768.
int16_t nearest16(double x)
{
    double r = std::rint(x);
    if (!(r >= -32768.0 && r <= 32767.0)) return r > 0 ? 32767 : -32768;
    return int16_t(r);
}

// The property read of one cell.
double readCell(const PelornPattern* pattern, const Position& p, int code)
{
    Context& c = context();
    const PelornSubrow& s = PelornParser::GetSubrowReadOnly(p, pattern, false);
    switch (code) {
    case kPitch: {
        if (s.pitch < 0) return none;
        // The low byte is the note or a keyword code and the high byte the hundredths: 12860 is 50
        // * 256 + 60 and reads as 60.5. Codes from 121 up come back as keywords so that they are
        // not taken for notes.
        int low = s.pitch & 0xFF;
        if (low >= 121) return keyword(low & 0x7F);
        return double(low & 0x7F) + double((s.pitch >> 8) & 0xFF) / 100.0;
    }
    case kInstr:
        return s.instrument.number ? double(s.instrument.number) : none;
    case kVolume:
        return s.volume == 65535 ? none : double(s.volume);
    case kPan:
        return s.panning == 65535 ? none : double(s.panning);
    case kDepth:
        return s.depth == 65535 ? none : double(s.depth);
    // Gives a reference instead of a value. The type and parameter are fetched when WriteColumn
    // assigns it to an effect column.
    case kEffect: {
        Address a{p.column, p.channel, p.subrow, p.row, currentPatternIndex()};
        return a.encode(kEffectRef);
    }
    case kType:
        if (s.type == '.') return none;
        // Digits read as their value and other characters as their upper-case code, so '7' gives 7
        // and 'a' gives 65.
        if (s.type >= '0' && s.type <= '9') return s.type - '0';
        return double(std::toupper(uint8_t(s.type)));
    case kParam: {
        int hi = hexValue(s.parameter[0]), lo = hexValue(s.parameter[1]);
        // "1F" gives 1 * 16 + 15 = 31. A character that is not a hex digit makes the whole
        // parameter 0.
        return hi < 0 || lo < 0 ? 0 : hi * 16 + lo;
    }
    case kRun: {
        const std::string* code = s.formula.text(9);
        if (!code) return null;
        // Uses a different internal parser from evaluateForCell, which takes number 0. A parser
        // that is already running cannot be entered again, so the user is told and null is
        // returned, which WriteColumn treats as nothing to write.
        PelornParser& internal = PelornParser::Internal(1);
        if (internal.IsBusy()) {
            if (_global)
                _global->notify("ERROR: Nested calls (run(), f(), etc.) not supported.", Listener::Message,
                                1.0f);
            return null;
        }
        internal.RunCode(*code, p);
        c.addDependency(cellKey(p), cellKey(c.cell));
        return null;
    }
    case kRow:
        return p.row;
    case kTrack:
        return p.channel + 1;
    case kPatternProperty:
        return currentPatternIndex();
    case kRepeat: {
        // The pass counter of the channel's pattern loop in the playing context.
        const ChannelX* runtime =
            c.playback && p.channel >= 0 && p.channel < 64 ? c.playback->notes[p.channel].runtime : nullptr;
        return runtime ? runtime->loops : 0;
    }
    case kTempo:
        // The playing context's tempo comes first, because setTempo changes that one and leaves
        // the song's value alone.
        if (c.playback) return c.playback->tempo.tempo;
        return c.song ? c.song->tempo : none;
    case kLength: {
        // Within an annotation this is the annotation's height, so rows 4 to 11 give 8. Elsewhere
        // it is the length of the pattern.
        const Annotation* a = c.pattern ? annotationAt(*c.pattern, p) : nullptr;
        if (a) return std::abs(a->end.row - a->start.row) + 1;
        return c.pattern ? c.pattern->length() : 0;
    }
    case kWidth: {
        const Annotation* a = c.pattern ? annotationAt(*c.pattern, p) : nullptr;
        return a ? std::abs(a->end.channel - a->start.channel) + 1 : 64;
    }
    case kFormula:
        // Hands the property itself back. When a second property follows, fun_get finds this one
        // on its left and adds the two codes.
        return property(kFormula);
    default:
        return fail("Property name not recognised.");
    }
}

// Tempo assignment changes the playing context's timing; without one it changes nothing.
void setTempo(double value)
{
    Context& c = context();
    PelornPlayback* playback = c.playback;
    if (!playback || !Variant{value}.canScalar()) return;
    double t = std::clamp(double(Variant{value}), -512.0, 512.0);
    // NaN passes through clamp, as both of its comparisons are false, so it has to be caught here.
    // An unchanged tempo returns early and spares the timing calculation.
    if (std::isnan(t) || t == playback->tempo.tempo) return;
    playback->tempo.tempo = t;
    // The playing module comes first, then the engine's song, then the context's. Without an
    // engine there is no sample rate to compute with, so only the tempo field changes.
    const PelornModule* song = playback->module   ? playback->module
                               : playback->engine ? &playback->engine->song
                                                  : c.song;
    if (!song || !playback->engine) return;
    playback->computeTiming(song->rowsPerQuarter, playback->engine->sampleRate, song->trackerSpeed != 0,
                            song->ticksInFrames);
}

} // namespace

// Cell lookups.

const PelornSubrow& PelornParser::GetSubrowReadOnly(const Position& position, const PelornPattern* pattern,
                                                    bool effect)
{
    // Recorded before the bounds checks, so reading a cell that is not stored counts as well.
    // Reads from patterns other than the current one are not recorded. Column and digit are set to
    // fixed values so that all reads of the same kind share one key.
    if (m && pattern && m->pattern && pattern->index == m->pattern->index) {
        Position read = position;
        read.column = effect ? 6 : 0;
        read.digit = 0;
        m->addDependency(cellKey(read), cellKey(m->cell));
    }
    // Positions that name nothing give a shared empty row, so callers can use the reference
    // without a test. The read never creates a cell.
    if (!pattern || position.row < 0 || position.row >= 256 || position.channel < 0 || position.channel >= 64)
        return kEmptyRow;
    const PelornTrack* track = pattern->tracks.get(position.channel);
    const PelornRow* row = track ? track->cells.get(position.row) : nullptr;
    if (!row) return kEmptyRow;
    // Sub-row 0 is the row itself; only higher numbers are looked up among the added sub-rows.
    if (position.subrow == 0) return *row;
    const PelornSubrow* subrow = position.subrow > 0 ? row->findSubrow(position.subrow) : nullptr;
    return subrow ? *subrow : kEmptySubrow;
}

// The writing counterpart of GetSubrowReadOnly: a missing row or sub-row is created. The sub-row
// number is checked first, so a bad one fails before a row is made for it. Null is returned when
// GetRow gives no row.
PelornSubrow* PelornParser::GetSubrow(const Position& position, PelornPattern* pattern, bool effect)
{
    if (position.subrow < 0 || position.subrow >= 64) return fail("Address out of range.");
    PelornRow* row = GetRow(position, pattern, effect);
    if (!row || position.subrow == 0) return row;
    if (PelornSubrow* s = row->findSubrow(position.subrow)) return s;
    return &row->addSubrow(position.subrow, PelornSubrow(position.subrow));
}

// Gives the address of the nearest earlier row with the property, or none when the search passes
// row 0.
double PelornParser::GetPrevious(const Position& position, int property)
{
    return neighbour(position, -1, property);
}

double PelornParser::GetNext(const Position& position, int property)
{
    return neighbour(position, 1, property);
}

// Writes the value and tells whether a stored field really changed; writing the value already
// there returns false. This works because before is a copy while after refers to the live sub-row.
bool PelornParser::Assign(PelornSubrow& subrow, double value, int column)
{
    const PelornSubrowData before = subrow;
    if (!WriteColumn(subrow, value, column)) return false;
    const PelornSubrowData& after = subrow;
    return before.pitch != after.pitch || before.volume != after.volume ||
           before.instrument.number != after.instrument.number ||
           before.instrument.code[0] != after.instrument.code[0] ||
           before.instrument.code[1] != after.instrument.code[1] || before.panning != after.panning ||
           before.depth != after.depth || before.type != after.type ||
           before.parameter[0] != after.parameter[0] || before.parameter[1] != after.parameter[1];
}

// Columns 0 to 8 are numbered as in hasProperty. True means the value was accepted, not that a
// field changed; Assign finds that out.
bool PelornParser::WriteColumn(PelornSubrow& subrow, double value, int column)
{
    // Null means there is nothing to assign and leaves the cell as it is. An evaluation that has
    // already failed must not write its result either.
    if (isNull(value) || mu::Failing()) return false;
    if (column == 9) return fail("Cannot assign to formula: .code is read only.");

    if (column == 6) {
        const uint8_t t = tag(value);
        if (isNone(value)) {
            subrow.type = '.';
            subrow.parameter[0] = subrow.parameter[1] = '0';
        } else if (t == kString) {
            const char* text = StringText(value);
            size_t n = std::strlen(text);
            // Three characters are the type and both parameter digits; with two, the first digit
            // is filled with 0. "A5" is therefore stored as type A with parameter 05. Shorter text
            // leaves the effect alone and still returns true.
            if (n >= 2) {
                subrow.type = text[0];
                subrow.parameter[0] = n >= 3 ? text[1] : '0';
                subrow.parameter[1] = n >= 3 ? text[2] : text[1];
            }
        } else if (t == kEffectRef || t == kAddress || t == kLabelRef) {
            // The address is checked before it is decoded and read, and a failure leaves the
            // sub-row untouched.
            PelornPattern* pattern = CheckAddress(value);
            QX_PASS_FAILURE();
            const PelornSubrow& from = GetSubrowReadOnly(positionOf(Address::decode(value)), pattern, true);
            subrow.type = from.type;
            std::memcpy(subrow.parameter, from.parameter, sizeof subrow.parameter);
        } else {
            return fail("Formula does not equate to an effect.");
        }
        return true;
    }

    if (column == 0) {
        double v = tag(value) == kVariable ? resolved(value) : value;
        if (tag(v) == kChord) {
            fun_set_chord(0, v);
            return true;
        }
        // A plain number assigned to a whole row goes to its parameter: 31 is written as "1F" and
        // the other fields stay.
        if (!isBoxed(v)) return WriteColumn(subrow, v, 8);
        v = resolveRelative(v, 0);
        const uint8_t t = tag(v);
        // None empties all the fields, in contrast to null, which changes nothing.
        if (isNone(v)) {
            subrow.clearFields(MASK_ALL);
        } else if (t == kAddress || t == kLabelRef) {
            Address a = Address::decode(v);
            if (a.column != 0) return fail("Formula does not equate to a whole row.");
            PelornPattern* pattern = CheckAddress(v);
            QX_PASS_FAILURE();
            const PelornSubrow& from = GetSubrowReadOnly(positionOf(a), pattern, false);
            // Copied first because the source may be the very sub-row being written. Only the data
            // fields are transferred, and a source cell that is not stored copies as empty.
            PelornSubrowData copy = from;
            static_cast<PelornSubrowData&>(subrow) = copy;
        } else if (t == kObject) {
            double x = GetObjectValue(payload(v), nullptr);
            QX_PASS_FAILURE();
            // An object has to yield a plain number here; anything still boxed is refused before
            // it reaches the parameter column.
            if (isBoxed(x)) return fail("Formula does not equate to a value.");
            return WriteColumn(subrow, x, 8);
        } else {
            return fail("Formula does not equate to a row.");
        }
        return true;
    }

    // Columns 1 to 8: bring the value to a number first.
    double v = value;
    uint8_t t = tag(v);
    // These kinds stand for another value, so they are converted first and the tag is read again:
    // a variable may turn out to hold a chord, a keyword or text.
    if (t == kVariable || t == kLabelRef || t == kObject) {
        v = Variant{v};
        QX_PASS_FAILURE();
        t = tag(v);
    }
    if (t == kChord) {
        fun_set_chord(0, v);
        return true;
    }
    // x keeps the exact value, which the pitch column needs for its hundredths. n is the same
    // value rounded to 16 bits for the other columns.
    double x = 0;
    int n = 0;
    bool isNoneValue = isNone(v);
    if (isNoneValue) {
        x = 0;
    } else if (t == kAddress || t == kEffectRef) {
        // A cell address on the right of a numeric column stands for that cell's parameter: if it
        // holds "1F", the value assigned is 31.
        x = fun_get(v, property(kParam));
        QX_PASS_FAILURE();
        n = nearest16(x);
    } else if (t == kKeyword && payload(v) >= kDitto && payload(v) <= kOff) {
        n = int(payload(v));
        x = n;
    } else if (t == kString) {
        const char* text = StringText(v);
        // Instrument names are tried first, whatever the column, so text that names an instrument
        // becomes its number even where the type or parameter column would read the characters.
        if (const int instrument = GetInstrument(v)) {
            n = instrument;
            x = n;
        } else if (column == 7) {
            subrow.type = text[0] ? text[0] : '.';
            return true;
        } else if (column == 8) {
            int hi = text[0] ? hexValue(text[0]) : -1, lo = hi >= 0 && text[1] ? hexValue(text[1]) : -1;
            n = hi < 0 || lo < 0 ? 0 : hi * 16 + lo;
            x = n;
        } else if (column == 2) {
            return fail(mu::ParserError("Instrument not found (\"$TOK$\").", -1, text));
        } else {
            return fail(mu::ParserError("Cannot convert string to value (\"$TOK$\").", -1, text));
        }
    } else if (isBoxed(v)) {
        return fail("Formula does not equate to a value.");
    } else {
        x = v;
        n = nearest16(x);
    }

    switch (column) {
    case 1: {
        if (isNoneValue) {
            subrow.pitch = -1;
            break;
        }
        // Keyword codes must escape the clamp, which would turn them into note 119. Everything
        // else is held to the notes 0 to 119.
        double p = (n >= kDitto && n <= kOff) ? double(n) : std::clamp(x, 0.0, 119.0);
        if (p < 120) {
            // The small addend makes up for products that land just under a whole number. 60.5
            // gives 6050, stored as 60 + 50 * 256 = 12860, the form readCell takes apart again.
            int hundredths = int(p * 100 + 0.00001);
            subrow.pitch = int16_t((hundredths / 100) | ((hundredths % 100) << 8));
        } else if (p >= double(kDitto) && p <= double(kOff)) {
            subrow.pitch = int16_t(p);
        } else {
            // Reached by NaN, for which neither comparison holds; the pitch is left empty.
            subrow.pitch = -1;
        }
        break;
    }
    case 2:
        subrow.instrument.number = uint16_t(std::clamp(isNoneValue ? 0 : n, 0, 262));
        // The code bytes are zeroed along with the new number. Assign compares them too, so a cell
        // that had a code counts as changed even if its number stays the same.
        subrow.instrument.code[0] = subrow.instrument.code[1] = 0;
        break;
    case 3:
    case 4:
    case 5: {
        // 65535 marks the field as unset, which differs from a stored 0. Numbers are held to 0 to
        // 64, so 100 is stored as 64.
        uint16_t stored = isNoneValue ? 65535 : uint16_t(std::clamp(n, 0, 64));
        (column == 3 ? subrow.volume : column == 4 ? subrow.panning : subrow.depth) = stored;
        break;
    }
    // The reverse of reading the type: 7 becomes '7' and 65 becomes 'A'. Numbers from 10 to 31,
    // negative ones and those above 255 leave the type unchanged.
    case 7:
        if (isNoneValue)
            subrow.type = '.';
        else if (n >= 0 && n <= 9)
            subrow.type = char('0' + n);
        else if (n >= 32 && n <= 255)
            subrow.type = char(n);
        break;
    case 8: {
        // Out-of-range numbers saturate, so 300 is written as "FF". The limit also keeps the text
        // at two digits, which together with the terminator fills the buffer.
        int p = isNoneValue ? 0 : std::clamp(n, 0, 255);
        char text[3];
        std::snprintf(text, sizeof text, "%02X", p);
        subrow.parameter[0] = text[0];
        subrow.parameter[1] = text[1];
        break;
    }
    default:
        break;
    }
    return true;
}

// Value functions.

double PelornParser::UnaryPlus(double v)
{
    return v;
}

double PelornParser::fun_int(double v)
{
    // Cuts towards zero, so -2.7 gives -2. Boxed values pass through unchanged, which keeps none
    // and addresses intact.
    return isBoxed(v) ? v : std::trunc(v);
}

double PelornParser::fun_round(double v)
{
    // Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
    return isBoxed(v) ? v : std::rint(v);
}

double PelornParser::fun_mod(double a, double b)
{
    // The result takes the sign of the first operand, so -5 and 3 give -2. A zero divisor gives
    // NaN.
    return std::fmod(double(Variant{a}), double(Variant{b}));
}

double PelornParser::fun_fold(double a, double b)
{
    // For positive operands the result rises to y and falls back over a period of 2 * y. With y =
    // 4, 3 stays 3, 5 turns back to 3 and 9 comes out as 1.
    double x = Variant{a}, y = Variant{b};
    double r = std::fmod(x, 2 * y);
    return r > y ? 2 * y - r : r;
}

double PelornParser::fun_newline(double a, double)
{
    return a;
}

double PelornParser::fun_chn(double v)
{
    double n = std::rint(double(Variant{v}));
    // Written as a negated test so that NaN is refused too. The channel stays counted from 1 in
    // the object's upper bits.
    if (!(n >= 1 && n <= 64)) return failAt("Channel out of range ($POS$).", std::isnan(n) ? -1 : n);
    return object(144 | uint64_t(n) << 32);
}

double PelornParser::fun_string(const char* text)
{
    return MakeString(text, "");
}

// Addresses, ranges and labels.

double PelornParser::fun_pattern(double v)
{
    double n = std::rint(double(Variant{v}));
    // The negated test also refuses NaN, which the message shows as -1. A valid number gives the
    // address of the pattern's first cell.
    if (!(n >= 0 && n < PelornModule::kPatterns))
        return failAt("Pattern out of range ($POS$).", std::isnan(n) ? -1 : n);
    return Address{0, 0, 0, 0, int(n)}.encode();
}

// Builds an address from its parts. The low four flag bits make a part relative to the current
// cell: 8 for the pattern, 4 for the track, 2 for the row, 1 for the sub-row. A part that is none
// keeps the current position.
double PelornParser::fun_at(double p, double t, double r, double s, double flags)
{
    Context& c = context();
    if (!c.pattern) return fail("Internal Error ('at'): Cannot access pattern.");
    if (tag(t) == kRange || tag(r) == kRange) {
        // Ranges of plain numbers carry their ends in the row fields, as fun_to packs them, even
        // when they stand for tracks. Tracks 1 to 3 with row 4 become the corners (1, 4) and (3,
        // 4). The inner calls get single values, so the recursion goes one level deep.
        auto ends = [](double v, double& first, double& last) {
            if (tag(v) == kRange) {
                Range range = Range::decode(v);
                first = range.firstRow;
                last = range.lastRow;
            } else {
                first = last = v;
            }
        };
        double t1, t2, r1, r2;
        ends(t, t1, t2);
        ends(r, r1, r2);
        return fun_to(fun_at(p, t1, r1, s, flags), fun_at(p, t2, r2, s, flags));
    }
    const double flagValue = std::rint(double(Variant{flags}));
    // Flags that are out of range or NaN count as 0, which makes every part absolute.
    const int given = flagValue >= 0 && flagValue <= 31 ? int(flagValue) : 0;
    const int mask = given & 15;
    // An object's element index ("synth[64]") is checked by the object, not against the rows.
    const bool element = (given & kElementFlag) != 0;
    auto part = [](double v, int current, bool relative, int absoluteOffset) -> int {
        double x = Variant{v};
        if (isNone(x)) return current;
        double n = std::rint(x);
        // Large values and NaN become 1e6, which fits an int and is then refused by the range
        // checks. Tracks are written from 1, hence their offset of -1: an absolute track 3 is
        // channel 2, while a relative -1 from channel 2 is channel 1.
        if (!(n > -1e6 && n < 1e6)) n = 1e6;
        return relative ? current + int(n) : int(n) + absoluteOffset;
    };
    int pattern = part(p, c.pattern->index, mask & 8, 0);
    int channel = part(t, c.cell.channel, mask & 4, -1);
    int row = part(r, c.cell.row, mask & 2, 0);
    int subrow = part(s, c.cell.subrow, mask & 1, 0);
    // As unsigned numbers, negative values become huge, so one comparison covers both ends of the
    // range.
    if (unsigned(pattern) >= unsigned(PelornModule::kPatterns))
        return failAt("Pattern out of range ($POS$).", pattern);
    if (unsigned(channel) >= 64u) return failAt("Track out of range ($POS$).", channel + 1);
    // The row must lie in the pattern the address names, which may be longer than this one.
    const PelornPattern* addressed = AddressPattern(pattern);
    // When the named pattern cannot be found, the current pattern's length serves as the limit.
    const int rows = addressed ? addressed->length() : c.pattern->length();
    if (element) row = std::clamp(row, 0, 255);
    if (row < 0 || (row >= rows && !element)) return failAt("Row out of range ($POS$).", row);
    if (unsigned(subrow) >= 64u) return failAt("Subrow out of range ($POS$).", subrow);
    return Address{0, channel, subrow, row, pattern}.encode();
}

double PelornParser::fun_to(double a, double b)
{
    double x = resolved(a), y = resolved(b);
    if (!isBoxed(x) && !isBoxed(y)) {
        // Keeps the whole part modulo 256, so 300 gives 44 and -1 gives 255. Infinity and NaN give
        // 0.
        auto byte = [](double v) {
            return std::isfinite(v) ? int(int64_t(std::fmod(std::trunc(v), 256.0)) & 0xFF) : 0;
        };
        // Plain numbers are packed into the row fields with both channels at 0. fun_at reads them
        // back as track or row ends and fun_set as the ends of a ramp.
        return Range{0, byte(x), 0, byte(y), 0}.encode();
    }
    const bool fromAddress = tag(x) == kAddress || tag(x) == kLabelRef;
    const bool toAddress = tag(y) == kAddress || tag(y) == kLabelRef;
    if (fromAddress && toAddress) {
        Address s = Address::decode(x), e = Address::decode(y);
        // The corners keep the order in which they were written, which later decides the direction
        // fun_set walks. Pattern, sub-row and column are not carried over.
        return Range{s.channel & 63, s.row, e.channel & 63, e.row, 0}.encode();
    }
    if (fromAddress) return fail("Internal Error ('to'): Invalid destination.");
    return fail("Internal Error ('to'): Invalid origin.");
}

// Accepts only addresses and labels at both ends, while fun_to also takes two plain numbers.
double PelornParser::fun_range(double a, double b)
{
    double x = resolved(a), y = resolved(b);
    if (tag(x) != kAddress && tag(x) != kLabelRef) return fail("Invalid range start.");
    if (tag(y) != kAddress && tag(y) != kLabelRef) return fail("Invalid range end.");
    Address s = Address::decode(x), e = Address::decode(y);
    return Range{s.channel & 63, s.row, e.channel & 63, e.row, 0}.encode();
}

double PelornParser::fun_label(const char* text)
{
    // Set only from the loop index below, so it stays a valid pattern number. An outdated value
    // does no more than choose the pattern searched first; the label is looked up afresh there.
    static int remembered = 0; // the pattern where the last song-wide search found its label
    Context& c = context();
    if (!c.pattern) return fail("Internal Error ('label').");
    auto search = [text](const PelornPattern& pattern) -> const Annotation* {
        // An exact match anywhere in the pattern wins over one that differs in case, which is why
        // there are two passes.
        for (const Annotation& a : pattern.annotations)
            if (a.text == text) return &a;
        for (const Annotation& a : pattern.annotations)
            if (strcasecmp(a.text.c_str(), text) == 0) return &a;
        return nullptr;
    };
    auto label = [](const Annotation& a, int pattern) {
        // The label tag is kept so that fun_set can later extend the assignment to the whole
        // annotation instead of its first cell.
        return Address{a.start.column, a.start.channel, a.start.subrow, a.start.row, pattern}.encode(
            kLabelRef);
    };
    // The current pattern comes first, so a label of the same name elsewhere in the song does not
    // hide the local one.
    if (const Annotation* a = search(*c.pattern)) return label(*a, c.pattern->index);
    if (c.song) {
        if (const Annotation* a = search(c.song->patterns[remembered])) return label(*a, remembered);
        for (int i = 0; i < PelornModule::kPatterns; ++i)
            if (const Annotation* a = search(c.song->patterns[i])) {
                remembered = i;
                return label(*a, i);
            }
    }
    return fail(mu::ParserError("Label not found (\"$TOK$\").", -1, text));
}

double PelornParser::fun_plus(double a, double b)
{
    const bool left = tag(a) == kAddress || tag(a) == kLabelRef;
    const bool rightAddress = tag(b) == kAddress || tag(b) == kLabelRef;
    // Tested before the address cases, because an object followed by an address selects an element
    // and is not a sum.
    if (tag(a) == kObject && rightAddress) return objectElement(a, b);
    if (left && rightAddress) {
        Address x = Address::decode(a), y = Address::decode(b);
        // Adds part by part and keeps the left pattern: row 4 plus row 8 gives row 12. The sum is
        // not checked here, so it may lie outside the pattern until something reads it.
        return Address{x.column + y.column, x.channel + y.channel, x.subrow + y.subrow, x.row + y.row,
                       x.pattern}
            .encode();
    }
    if (left && tag(b) == kRange) {
        Address x = Address::decode(a);
        Range r = Range::decode(b);
        // The range is an offset from the address: channel 2, row 8 with channels 0 to 1 and rows
        // 0 to 3 gives channels 2 to 3 and rows 8 to 11. fun_at counts tracks from 1, hence the
        // added 1, and it checks both corners.
        double from = fun_at(x.pattern, r.firstChannel + x.channel + 1, r.firstRow + x.row, x.subrow, 0);
        double to = fun_at(x.pattern, r.lastChannel + x.channel + 1, r.lastRow + x.row, x.subrow, 0);
        return fun_to(from, to);
    }
    if (left) return fail("Syntax error after address.");
    if (rightAddress || tag(b) == kRange) return fail("Syntax error before address.");
    return fail("Internal Error ('plus').");
}

// Property operators.

double PelornParser::fun_get(double a, double p)
{
    if (tag(a) == kProperty && payload(a) == kFormula) {
        if (tag(p) == kProperty) return property(kFormula + int(payload(p) & 0x7F));
        return a;
    }
    if (tag(a) == kObject || tag(p) == kObject) return objectReference(a, p);
    // A target that is none from the outset is an error. The test after resolveRelative is
    // different: there none means that no neighbouring row has the property, and it is a normal
    // result.
    if (isNone(a)) return fail("Invalid address.");
    if (tag(p) != kProperty) return fail("Property name not recognised.");
    const int code = int(payload(p) & 0xFF);
    if (payload(p) > 0xFF) return fail("Property name not recognised.");
    Context& c = context();

    a = resolveRelative(a, code);
    if (isNone(a)) return none;
    if (tag(a) == kVariable) {
        a = resolved(a);
        // A variable is useful here only if it holds a cell or a label; any other content reads as
        // none without failing.
        if (tag(a) != kAddress && tag(a) != kLabelRef) return none;
    }
    const PelornPattern* pattern;
    Position cell;
    if (isAddressLike(a)) {
        Address addr = Address::decode(a);
        if (addr.pattern >= PelornModule::kPatterns) return fail("Invalid address.");
        // Like every read of an address: no current pattern, a row past the addressed pattern or
        // a channel past 64 (a forged or summed address) fails rather than reading nothing.
        pattern = CheckAddress(a);
        QX_PASS_FAILURE();
        cell = positionOf(addr);
    } else if (tag(a) == kObjectParam) {
        return fail("Channel member not supported.");
    } else if (tag(a) == kRange) {
        // Of all properties only kRun accepts a range, and fun_set carries it out. The others read
        // as none.
        return code == kRun ? fun_set(a, p) : none;
    } else {
        // Any other value, such as the 0 passed by fun_get0, stands for the current cell.
        pattern = c.pattern;
        cell = c.cell;
    }
    // Only reads inside the current pattern are tracked, under the property's own column. The
    // reader's key gets 0xFF in its low byte. An effect is left out because it is returned as a
    // reference and its contents are not used yet.
    if (pattern && c.pattern && pattern->index == c.pattern->index && code <= 8 && code != kEffect) {
        Position read = cell;
        read.column = uint8_t(code);
        read.digit = 0;
        c.addDependency(cellKey(read), (cellKey(c.cell) & ~0xFFu) | 0xFFu);
    }
    // The dependency above is the property's own; the read below records nothing more.
    const bool recording = c.recording;
    c.recording = false;
    double result;
    try {
        result = readCell(pattern, cell, code);
    } catch (...) {
        // Recording must be restored on this path as well, or tracking would stay off for the
        // formulas evaluated afterwards.
        c.recording = recording;
        throw;
    }
    c.recording = recording;
    return result;
}

double PelornParser::fun_get(const PelornPattern* pattern, const Position& position, int code)
{
    // Adds no property dependency of its own and leaves recording alone, so the read is tracked by
    // GetSubrowReadOnly, for the cell as a whole.
    return readCell(pattern, position, code);
}

double PelornParser::fun_get0(double p)
{
    if (tag(p) == kObject) return fun_object(context().withObject, p);
    return fun_get(0, p);
}

// Gives the place of a property, with the property code as its column, instead of its value.
// fun_set takes the result as its target.
double PelornParser::fun_ref(double a, double p)
{
    if (tag(a) == kObject || tag(p) == kObject) return objectReference(a, p);
    if (tag(a) == kRange && (Range::decode(a).column & 0x20) && tag(p) == kProperty && payload(p) >= kPitch &&
        payload(p) <= kDepth)
        return objectReference(a, p);
    if (tag(p) != kProperty || payload(p) > 0xFF) return fail("Property name not recognised.");
    const int code = int(payload(p));
    Context& c = context();
    a = resolveRelative(a, code);
    if (tag(a) == kVariable) a = resolved(a);
    if (tag(a) == kRange) {
        // Only the cell columns 0 to 8 can be set over a range; the code replaces whatever column
        // the range had.
        if (code >= 9) return fail("Property not supported for ranges.");
        Range r = Range::decode(a);
        r.column = code;
        return r.encode();
    }
    // Codes with bit 0x20 belong to a channel and not to a cell, so row and pattern are dropped.
    // The code fills the low byte and the channel the next one: code 0x21 on channel 5 packs to
    // 0x521.
    if (tag(a) == kObjectParam || (code & 0x20)) {
        const int channel = tag(a) == kObjectParam ? int((payload(a) >> 8) & 0xFF)
                            : isAddressLike(a)     ? Address::decode(a).channel
                                                   : c.cell.channel;
        return box(kObjectParam, uint64_t(code) | uint64_t(channel & 0xFF) << 8);
    }
    if (tag(a) == kLabelRef) {
        Address addr = Address::decode(a);
        addr.column = code;
        // Encoded as a label again, so that assigning to it still reaches the annotation's whole
        // block.
        return addr.encode(kLabelRef);
    }
    Address addr;
    if (isAddressLike(a)) {
        addr = Address::decode(a);
    } else {
        // Without an address the property refers to the current cell.
        addr = Address{0, c.cell.channel, c.cell.subrow, c.cell.row, currentPatternIndex()};
    }
    addr.column = code;
    return addr.encode();
}

double PelornParser::fun_ref0(double p)
{
    if (tag(p) == kObject) return fun_object(context().withObject, p);
    if (tag(p) != kProperty) return fail("Property name not recognised.");
    Context& c = context();
    return Address{int(payload(p) & 0xFF), c.cell.channel, c.cell.subrow, c.cell.row, currentPatternIndex()}
        .encode();
}

// Assignment.

namespace {

// Evaluates the text kept by f() for one cell of a block, with its offsets as constants.
double evaluateForCell(PelornPattern* pattern, const Position& cell, int x, int y, int index, bool& skipped)
{
    Context& c = context();
    PelornParser& parser = PelornParser::Internal(0);
    skipped = false;
    if (parser.IsBusy()) {
        if (_global)
            _global->notify("ERROR: Nested calls (run(), f(), etc.) not supported.", Listener::Message, 1.0f);
        // Lets fun_set tell a cell that was not evaluated from one whose formula gave null, and
        // leave it unwritten.
        skipped = true;
        return null;
    }
    // The formula is evaluated as though it stood in the target cell, so its relative addresses
    // count from there. The context is put back before the result is used.
    PelornPattern* savedPattern = c.pattern;
    Position savedCell = c.cell;
    c.pattern = pattern;
    c.cell = cell;
    parser.BindBlockNames();
    const double names[5] = {double(x), double(y), double(cell.channel), double(cell.channel), double(index)};
    // Filled in after binding and before Process, so the text sees the values of this cell and not
    // those of the one before.
    std::copy(names, names + 5, parser.blockNames);
    double result = parser.Process(PelornParser::formulaText, false);
    c.pattern = savedPattern;
    c.cell = savedCell;
    return result;
}

} // namespace

// Returns the right-hand value, so assignments can be chained. Channel properties, chords,
// variables and objects are dealt with first; what remains is a single cell or a block in a
// pattern.
double PelornParser::fun_set(double a, double b)
{
    if (tag(a) == kObjectParam) return fun_set_chn(a, b);
    if (tag(b) == kChord) return fun_set_chord(resolveRelative(a, 0), b);
    a = resolveRelative(a, 0);
    Context& c = context();
    const uint8_t ta = tag(a);

    if (ta == kVariable) {
        uint64_t index = payload(a);
        // A variable on the right is replaced by its value, so the target does not follow later
        // changes to it. An index past the table is ignored without a failure.
        double v = tag(b) == kVariable ? double(Variant{b}) : b;
        if (index < uint64_t(Context::kVariables)) c.variables[index] = v;
        return b;
    }
    if (ta == kObject) return objectAssignment(a, b);
    if (ta != kAddress && ta != kLabelRef && ta != kRange)
        return fail("Invalid address for assignment (see left of '=').");
    if (!c.pattern) return fail("Invalid address for assignment (see left of '=').");

    // The block the target names: a range, a label's annotation, or a single cell.
    PelornPattern* pattern = c.pattern;
    Position start, end;
    int column;
    if (ta == kRange || ta == kLabelRef) {
        if (ta == kLabelRef && Address::decode(a).pattern >= PelornModule::kPatterns)
            return fail("Invalid address for assignment (see left of '=').");
        if (!GetRange(a, start, end, pattern))
            return fail("Invalid address for assignment (see left of '=').");
        column = start.column;
    } else {
        Address addr = Address::decode(a);
        if (addr.pattern >= PelornModule::kPatterns)
            return fail("Invalid address for assignment (see left of '=').");
        column = addr.column;
        start = end = positionOf(addr);
        pattern = AddressPattern(addr.pattern);
        if (!pattern) return fail("Invalid address for assignment (see left of '=').");
        // Tempo belongs to the playing context, so no cell is written or created for it.
        if (column == kTempo) {
            setTempo(b);
            return b;
        }
        // A number assigned to a whole cell goes to the row's data record when there is one;
        // otherwise it carries on to the normal cell write.
        if (column == 0 && Variant{b}.isScalar()) {
            if (PelornRowData* data = GetRowData(start, pattern)) {
                data->value = Variant{b};
                return b;
            }
        }
        // Ordinary values are written here at once. Formula text falls through to the walk below,
        // which then covers a block of one cell.
        if (tag(b) != kFormulaText) {
            PelornSubrow* subrow = GetSubrow(start, pattern);
            if (!subrow) return Failed{};
            Assign(*subrow, b, column);
            return b;
        }
    }
    // A range of channel properties writes each channel's record: the playing context's when
    // there is one, else the live table.
    const bool channels = (column & 0x20) != 0;
    auto channelRecord = [&c](int channel) -> Channel* {
        const ChannelX* runtime = c.playback ? c.playback->notes[channel].runtime : nullptr;
        return runtime && runtime->record ? runtime->record : Context::channel(channel);
    };

    const int c0 = std::min(start.channel, end.channel), c1 = std::max(start.channel, end.channel);
    const int r0 = std::min(start.row, end.row), r1 = std::max(start.row, end.row);
    // The walk follows the order in which the corners were written, so a range given backwards is
    // filled backwards and index 0 is its written start.
    const int stepC = end.channel >= start.channel ? 1 : -1, stepR = end.row >= start.row ? 1 : -1;
    const int cells = (c1 - c0 + 1) * (r1 - r0 + 1);
    int index = 0;
    // Both loops end by comparing after the cell is done, which works in either direction and
    // handles at least one cell.
    for (int ch = start.channel;; ch += stepC) {
        for (int row = start.row;; row += stepR) {
            Position cell;
            cell.channel = int16_t(ch);
            cell.row = int16_t(row);
            cell.subrow = start.subrow;
            cell.column = uint8_t(column);
            const bool recording = c.recording;
            // Fetching the target must not count as reading it, so tracking is off meanwhile. It
            // is restored on a throw too.
            c.recording = false;
            PelornSubrow* subrow = nullptr;
            try {
                if (!channels) subrow = GetSubrow(cell, pattern);
            } catch (...) {
                c.recording = recording;
                throw;
            }
            c.recording = recording;
            if (!channels && !subrow) return Failed{};
            auto assign = [&](double value) {
                if (channels)
                    Assign(*channelRecord(ch), value, column);
                else
                    Assign(*subrow, value, column);
            };
            double value = b;
            if (tag(b) == kFormulaText) {
                const uint32_t dependencies = c.dependencyCount;
                bool skipped;
                value = evaluateForCell(pattern, cell, ch - c0, row - r0, index, skipped);
                // Drops the dependency records added while the text was evaluated for this cell,
                // by setting the count back.
                c.dependencyCount = dependencies;
                // For whole cells only an address result is written; a number from the formula is
                // ignored there, while the columns accept it. The offsets passed above count from
                // the block's lowest channel and row, whichever way the walk goes.
                if (!skipped && (column != 0 || isAddressLike(value))) assign(value);
            } else {
                if (tag(b) == kRange) {
                    Range r = Range::decode(b);
                    // A range on the right is spread evenly from its first to its last number: 0
                    // to 60 over four cells gives 0, 20, 40 and 60. A single cell takes the first
                    // number, which also avoids dividing by zero.
                    value = cells <= 1 ? r.firstRow
                                       : r.firstRow + double(r.lastRow - r.firstRow) * index / (cells - 1);
                }
                assign(value);
            }
            // A cell that fails stops the walk, as the cells after it are not written.
            QX_PASS_FAILURE();
            ++index;
            if (row == end.row) break;
        }
        if (ch == end.channel) break;
    }
    return b;
}

} // namespace Qx::Formula
