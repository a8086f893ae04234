// Boxed values: conversions, the truth test, the operator hook and string concatenation.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formula/FormulaError.h"
#include "formula/PelornParser.h"
#include "formula/Random.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

namespace Qx::Formula {

using namespace NaN;

namespace {

// Variables may hold variables; a chain longer than this is taken as a loop.
constexpr int kMaxIndirection = 8;

// Follows a chain of variables to the first value that is not one. A missing module, an index past
// the table or a chain still unresolved after eight steps gives none, so callers never get a
// variable back. Other values pass through unchanged.
double resolveVariable(double v)
{
    for (int i = 0; i < kMaxIndirection && tag(v) == kVariable; ++i) {
        uint64_t index = payload(v);
        if (!PelornParser::m || index >= uint64_t(Context::kVariables)) return none;
        v = PelornParser::m->variables[index];
    }
    return tag(v) == kVariable ? none : v;
}

// Infinities and plain NaNs fail this too, since isBoxed looks only at the exponent bits.
bool finite(double v)
{
    return !isBoxed(v);
}

// Two subrows agree in their note fields and formulas.
bool sameCell(const PelornSubrow& a, const PelornSubrow& b)
{
    return a.pitch == b.pitch && a.volume == b.volume && a.panning == b.panning && a.depth == b.depth &&
           a.instrument.number == b.instrument.number && a.type == b.type &&
           a.parameter[0] == b.parameter[0] && a.parameter[1] == b.parameter[1] &&
           a.formula.list == b.formula.list;
}

bool sameEffect(const PelornSubrow& a, const PelornSubrow& b)
{
    return a.type == b.type && a.parameter[0] == b.parameter[0] && a.parameter[1] == b.parameter[1];
}

const PelornSubrow& readAddress(double address, bool effect)
{
    PelornPattern* pattern = PelornParser::CheckAddress(address);
    Address a = Address::decode(address);
    Position p;
    p.channel = int16_t(a.channel);
    p.row = int16_t(a.row);
    p.subrow = int16_t(a.subrow);
    return PelornParser::GetSubrowReadOnly(p, pattern, effect);
}

// Any type other than '.' counts as content. With '.', the effect is empty when either parameter
// has a negative table entry or when both read as zero.
bool effectIsEmpty(const PelornSubrow& s)
{
    if (s.type != '.') return false;
    // The casts keep a char with its high bit set from becoming a negative table index.
    int hi = HexValues[uint8_t(s.parameter[0])], lo = HexValues[uint8_t(s.parameter[1])];
    return hi < 0 || lo < 0 || (hi == 0 && lo == 0);
}

// Indexes up to 13 pass through and 40 to 43 fold onto 8 to 11, so 41 gives 9. The caller masks
// its index to a byte, so -1 can only mean an invalid source.
int modulationSource(int index)
{
    if (index <= 13) return index;
    if (index >= 40 && index <= 43) return index - 32;
    return -1;
}

} // namespace

// Reading a cell or label goes through fun_get and also sets the module's recording flag, so this
// conversion has a side effect. Kinds without a case, such as strings and none, come back still
// boxed, and arithmetic sees them as NaN.
Variant::operator double() const
{
    switch (tag(value)) {
    case kAddress:
    case kLabelRef:
        if (PelornParser::m) PelornParser::m->recording = true;
        return PelornParser::fun_get(value, property(kParam));
    case kVariable:
        // The returned Variant converts once more, so a variable holding an address or object
        // yields that value's number. The recursion stops there because resolveVariable never
        // returns a variable.
        return Variant{resolveVariable(value)};
    case kObject:
        return PelornParser::GetObjectValue(payload(value), nullptr);
    default:
        return value;
    }
}

bool Variant::isScalar() const
{
    double v = resolveVariable(value);
    if (tag(v) == kObject) v = PelornParser::GetObjectValue(payload(v), nullptr);
    return finite(v);
}

// Tells whether conversion may give a number. Addresses and label references are accepted by kind
// alone, without reading the cell or touching the recording flag.
bool Variant::canScalar() const
{
    if (isScalar()) return true;
    uint8_t t = tag(value);
    if (t == kAddress || t == kLabelRef) return true;
    if (t == kVariable) {
        double v = resolveVariable(value);
        return tag(v) != kVariable && Variant{v}.canScalar();
    }
    return false;
}

// Values strictly between 0 and 1 act as a chance of being true: with 0.25, a draw of 0.6 is false
// and a draw of 0.1 is true. Repeated tests of one value can therefore differ. Negative numbers
// and infinities are true, while values still boxed after conversion are NaN and so false.
bool PelornParser::IsFalse(double value) const
{
    if (isNone(value)) return true;
    double x = Variant{value};
    if (x == 0 || std::isnan(x)) return true;
    if (std::isinf(x)) return false;
    if (x > 0 && x < 1) {
        return Random::unit() > x;
    }
    return false;
}

const char* PelornParser::StringText(double value)
{
    if (tag(value) != kString || !m) return "";
    uint64_t slot = payload(value);
    // noString carries the sign bit, so it reads as empty text. Slots at or above stringCount are
    // refused as well, even if they hold older text.
    if (std::signbit(value) || slot >= uint64_t(Context::kStrings) || slot >= uint64_t(m->stringCount))
        return "";
    return m->strings[slot];
}

// Joins two texts into the next free slot while resolving backslash escapes, and returns noString
// when the table is full. Text beyond kStringSize - 1 characters is dropped.
double PelornParser::MakeString(const char* first, const char* second)
{
    if (!m || m->stringCount > Context::kStrings - 1) return noString;
    const int slot = m->stringCount;
    char* out = m->strings[slot];
    int n = 0;
    bool ended = false;
    for (const char* text : {first, second}) {
        for (const char* p = text; *p && !ended && n < Context::kStringSize - 1; ++p) {
            if (*p != '\\') {
                out[n++] = *p;
                continue;
            }
            char next = p[1];
            switch (next) {
            // A backslash at the end of a text, or one before '0', ends the whole result, so the
            // second text is skipped if this happens in the first.
            case 0:
            case '0':
                ended = true;
                break;
            case 'n':
                out[n++] = '\n';
                break;
            case 't':
                out[n++] = '\t';
                break;
            case 'b':
            case 'i':
            case 'l':
            case 'r':
                // These four escapes stay in the stored text as backslash plus letter. The pair
                // needs two places, hence the second length test.
                out[n++] = '\\';
                if (n < Context::kStringSize - 1) out[n++] = next;
                break;
            default:
                out[n++] = '\\';
                break;
            }
            // Skips the character after the backslash. When that character is the terminator,
            // ended is set and the skip must not happen, or the loop would read past the end of
            // the text.
            if (!ended) ++p;
        }
        if (ended) break;
    }
    out[n] = 0;
    ++m->stringCount;
    // Keeps the highest count reached, even if stringCount is lowered later.
    m->stringsWritten = std::max(m->stringsWritten, m->stringCount);
    return string(slot);
}

double PelornParser::Concatenate(double left, double right) const
{
    return MakeString(StringText(left), StringText(right));
}

// Without a song, the module's single pattern serves for every index.
PelornPattern* PelornParser::AddressPattern(int patternIndex)
{
    if (!m) return nullptr;
    if (m->song)
        return patternIndex >= 0 && patternIndex < PelornModule::kPatterns ? &m->song->patterns[patternIndex]
                                                                           : nullptr;
    return m->pattern;
}

PelornPattern* PelornParser::CheckAddress(double address)
{
    // The low 16 payload bits are column plus channel times 256, so the limit of 16384 rejects
    // channels from 64 up: channel 63 with column 255 gives 16383.
    Address a = Address::decode(address);
    // Forged values (text such as nan(...) reads as any NaN) must not reach past the song.
    if (!m || !m->pattern || a.pattern >= PelornModule::kPatterns || (payload(address) & 0xFFFF) >= 16384)
        return fail("Address out of range.");
    PelornPattern* pattern = AddressPattern(a.pattern);
    if (!pattern || a.row >= pattern->length()) return fail("Address out of range.");
    return pattern;
}

// Handles operators with at least one boxed operand. True means the result replaced the left
// operand and the stack shrank by one; false leaves the operator to the caller, with both operands
// still in place but possibly converted to numbers.
bool PelornParser::ApplyCustom(const mu::SToken* token, double* stack, int& index) const
{
    const int code = token->Cmd;
    if (code > mu::ASSIGN || index < 2) return false;
    double& L = stack[index - 1];
    double& R = stack[index];
    // Infinities count as boxed here but have tag 0, so infinity plus 1 gets past this test and
    // leaves through the default case below.
    if (!isBoxed(L) && !isBoxed(R)) return false;
    auto pop = [&](double result) {
        stack[index - 1] = result;
        --index;
        return true;
    };
    auto toNumbers = [&]() {
        L = Variant{L};
        R = Variant{R};
    };
    const uint8_t tl = tag(L), tr = tag(R);

    if (tl == tr) {
        switch (tl) {
        case kNone:
            if (code == mu::EQ) return pop(1);
            // Relies on the comparison codes lying at or below GT, so not-equal and the ordering
            // tests all give 0 for two nones.
            if (code <= mu::GT || code == mu::AND || code == mu::OR) return pop(0);
            return pop(none);
        case kAddress: {
            CheckAddress(L);
            CheckAddress(R);
            if (code != mu::EQ && code != mu::NEQ && code != mu::ADD)
                return fail("Operation not supported on this type ('address').");
            if (code == mu::ADD) {
                // The right address is adjusted before fun_plus gets it: channel 2 becomes 3 and
                // the pattern index becomes 0. A channel that passed CheckAddress is at most 63,
                // so the addition fits its 8-bit field.
                Address b = Address::decode(R);
                b.channel += 1;
                b.pattern = 0;
                return pop(fun_plus(L, b.encode()));
            }
            bool same = sameCell(readAddress(L, false), readAddress(R, false));
            // Equality and inequality share this line: the result is 1 for EQ on matching cells
            // and for NEQ on differing ones.
            return pop((code == mu::EQ) == same ? 1 : 0);
        }
        case kEffectRef: {
            CheckAddress(L);
            CheckAddress(R);
            if (code != mu::EQ && code != mu::NEQ)
                return fail("Operation not supported on this type ('effect').");
            bool same = sameEffect(readAddress(L, true), readAddress(R, true));
            return pop((code == mu::EQ) == same ? 1 : 0);
        }
        case kProperty:
            return fail("Missing dot ('.') before property name.");
        case kLabelRef:
        case kVariable:
            // Assignment needs the reference itself, so operands are replaced by their values only
            // for other operators.
            if (code != mu::ASSIGN) toNumbers();
            return false;
        case kKeyword: {
            uint64_t a = payload(L), b = payload(R);
            if (a < kDitto || a > kOff || b < kDitto || b > kOff) return false;
            if (code != mu::EQ && code != mu::NEQ)
                return fail("Operation not supported on this type (off/cut/ditto).");
            return pop((code == mu::EQ) == (a == b) ? 1 : 0);
        }
        case kString:
            if (code != mu::ADD) return fail("Operation not supported on this type (string).");
            return pop(Concatenate(L, R));
        default:
            return false;
        }
    }

    if (tl == kNone || tr == kNone) {
        // Ordering comparisons with none are false; arithmetic and logic with none stay none.
        if (code <= mu::GT && code != mu::EQ && code != mu::NEQ) return pop(0);
        if (code != mu::EQ && code != mu::NEQ) return pop(none);
        // Comparing with none asks whether the other operand is empty. Cells and effects are read
        // to find out, a plain number never is, and other kinds go back to the caller.
        const double V = tl == kNone ? R : L;
        const uint8_t tv = tag(V);
        bool empty;
        if (tv == 0)
            empty = false;
        else if (tv == kEffectRef)
            empty = effectIsEmpty(readAddress(V, true));
        else if (tv == kAddress)
            empty = readAddress(V, false).isEmpty(true);
        else
            return false;
        return pop((code == mu::EQ) == empty ? 1 : 0);
    }

    if (!Variant{L}.canScalar() && !Variant{R}.canScalar()) return fail("Type mismatch.");

    // A string that GetInstrument resolves to a nonzero number is replaced by it. This comes
    // before the concatenation below, so adding a number to such a string adds instead of joining
    // text.
    for (double* slot : {&L, &R})
        if (tag(resolveVariable(*slot)) == kString)
            if (const int instrument = GetInstrument(*slot)) *slot = instrument;

    if (tag(L) == kString && code == mu::ADD && Variant{R}.canScalar()) {
        double x = Variant{R};
        char number[32];
        // Adding a half before truncation turns 2.5 into "3" and 2.4 into "2". Results outside the
        // int range, and NaN, are printed as doubles because casting them to int would be
        // undefined.
        double t = std::trunc(x + 0.5);
        if (t > 2147483647.0 || t < -2147483648.0 || std::isnan(t))
            std::snprintf(number, sizeof number, "%.0f", t);
        else
            std::snprintf(number, sizeof number, "%d", int(t));
        return pop(MakeString(StringText(L), number));
    }

    if (tag(L) == kObject && code == mu::MUL && Variant{R}.canScalar()) {
        // Adding 32 and wrapping to a byte maps payload byte 9 to index 41, then source 9. A
        // result built below, such as 0xE9, wraps straight back to 9, so multiplying it again
        // replaces its amount.
        int i = int((payload(L) + 32) & 0xFF);
        int source = modulationSource(i);
        if (source < 0) return fail("Invalid Modulation Source.");
        double x = Variant{R};
        // Maps -1 to 0, 0 to 64, 0.5 to 96 and 1 to 128, then clamps to 0 to 128, with NaN
        // becoming 0. The amount then fits the top byte of the 40-bit payload.
        double amount = std::trunc(x * 64 + 64);
        amount = amount > 128 ? 128 : amount < 0 || std::isnan(amount) ? 0 : amount;
        return pop(object(uint64_t(0xE0 + source) | uint64_t(amount) << 32));
    }

    if (code != mu::ASSIGN) toNumbers();
    return false;
}

// Fetches the formula text of the cell that an address or label reference points to. Whenever it
// returns false, text is left untouched.
bool PelornParser::ToString(std::string& text, double value) const
{
    const uint8_t t = tag(value);
    if ((t != kAddress && t != kLabelRef) || !m) return false;
    Address a = Address::decode(value);
    const PelornPattern* pattern = nullptr;
    // The current pattern is tried first by its index, which also works when there is no song.
    if (m->pattern && m->pattern->index == a.pattern)
        pattern = m->pattern;
    else if (m->song && a.pattern < PelornModule::kPatterns)
        pattern = &m->song->patterns[a.pattern];
    if (!pattern) return false;
    Position p;
    p.channel = int16_t(a.channel);
    p.row = int16_t(a.row);
    p.subrow = int16_t(a.subrow);
    const PelornSubrow& subrow = GetSubrowReadOnly(p, pattern, false);
    const std::string* code = subrow.formula.text(9);
    if (!code) return false;
    text = *code;
    return true;
}

} // namespace Qx::Formula
