/*
 * Builds the bytecode of one expression as two lists: postfix entries, and a fused list in which a
 * short run of entries becomes one step. The Add methods append entries in evaluation order and
 * track the stack depth and its peak, while AddOp first tries to absorb an operator into the
 * operands already stored. Finalize must come after the last Add, because it appends END, turns IF
 * and ELSE into jumps, and then has Fuse derive the second list from the finished first one. Any
 * later change to the entries calls for a new fused list.
 */
#include "formula/ParserByteCode.h"

#include "formula/ParserError.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <stack>

namespace mu {

namespace {
constexpr std::size_t kReservedEntries = 50;

// Value-initialises the whole entry, so the fields a caller leaves alone do not hold indeterminate
// data.
SToken MakeToken(ECmdCode code)
{
    SToken tok{};
    tok.Cmd = code;
    return tok;
}

// Both kinds stand for Mul * variable + Add, so TryFoldOrMerge can combine them by their
// coefficients. The power entries have no such form and are left out.
bool IsValueOnVar(const SToken& t)
{
    return t.Cmd == VAR || t.Cmd == VARMUL;
}

// Logical operators on literals look at the 32-bit integer part only.
bool TruncatedNonZero(double v)
{
    if (v >= 2147483648.0 || v <= -2147483649.0) return true;
    return static_cast<std::int32_t>(v) != 0;
}

// x is the operand pushed first. Division by zero is not held back: 1/0 folds to an infinite
// literal, which IsFiniteVal then keeps out of any further folding.
double Fold(ECmdCode op, double x, double y)
{
    switch (op) {
    case LE:
        return x <= y ? 1.0 : 0.0;
    case GE:
        return x >= y ? 1.0 : 0.0;
    case NEQ:
        return x != y ? 1.0 : 0.0;
    case EQ:
        return x == y ? 1.0 : 0.0;
    case LT:
        return x < y ? 1.0 : 0.0;
    case GT:
        return x > y ? 1.0 : 0.0;
    case ADD:
        return x + y;
    case SUB:
        return x - y;
    case MUL:
        return x * y;
    case DIV:
        return x / y;
    case POW:
        return std::pow(x, y);
    case AND:
        return TruncatedNonZero(x) && TruncatedNonZero(y) ? 1.0 : 0.0;
    case OR:
        return TruncatedNonZero(x) || TruncatedNonZero(y) ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

// A literal takes part in folding and merging only when finite: NaN-boxed values of the formula
// layer must reach its operator hook, and an infinity would turn merged terms into NaN.
bool IsFiniteVal(const SToken& t)
{
    return t.Cmd == VAL && std::isfinite(t.Val.Add);
}

// A merged term with an infinite factor or addend would give NaN where plain evaluation does not.
bool IsFiniteTerm(const SToken& t)
{
    return std::isfinite(t.Val.Mul) && std::isfinite(t.Val.Add);
}
} // namespace

ParserByteCode::ParserByteCode()
{
    m_vRPN.reserve(kReservedEntries);
}

ParserByteCode::ParserByteCode(const ParserByteCode& other)
{
    Assign(other);
}

ParserByteCode& ParserByteCode::operator=(const ParserByteCode& other)
{
    Assign(other);
    return *this;
}

void ParserByteCode::Assign(const ParserByteCode& other)
{
    if (this == &other) return;
    m_iStackPos = other.m_iStackPos;
    m_iMaxStackSize = other.m_iMaxStackSize;
    m_vRPN = other.m_vRPN;
    // The fused form points into this copy's entries' variables, which are the same; it is made
    // afresh so that it matches the copy exactly.
    m_vFused.clear();
    if (!other.m_vFused.empty()) Fuse();
}

// Needs no new Fuse, unlike Assign: each fused list travels with the entries it was made from, and
// swapping vectors neither allocates nor throws.
void ParserByteCode::Swap(ParserByteCode& other) noexcept
{
    std::swap(m_iStackPos, other.m_iStackPos);
    std::swap(m_iMaxStackSize, other.m_iMaxStackSize);
    m_vRPN.swap(other.m_vRPN);
    m_vFused.swap(other.m_vFused);
    std::swap(m_bEnableOptimizer, other.m_bEnableOptimizer);
}

// The sum is made in signed 64 bits so that a negative delta cannot wrap the unsigned position; a
// result below zero is held at 0. The peak only rises until clear resets it.
void ParserByteCode::Grow(int delta)
{
    std::int64_t pos = static_cast<std::int64_t>(m_iStackPos) + delta;
    m_iStackPos = static_cast<std::uint32_t>(std::max<std::int64_t>(pos, 0));
    m_iMaxStackSize = std::max<std::uint64_t>(m_iMaxStackSize, m_iStackPos);
}

void ParserByteCode::AddVar(double* var)
{
    SToken tok = MakeToken(VAR);
    tok.Var = var;
    // Multiplier 1 and addend 0 make a plain variable a special case of VARMUL. Together with the
    // multiplier 0 that AddVal stores, this lets one formula in TryFoldOrMerge serve every mix of
    // operands.
    tok.Val = {1.0, 0.0};
    Push(tok);
    Grow(1);
}

void ParserByteCode::AddVal(double value)
{
    SToken tok = MakeToken(VAL);
    tok.Var = nullptr;
    tok.Val = {0.0, value};
    Push(tok);
    Grow(1);
}

// Looks only at the last two entries, which are an operator's operands when each is a single load.
// True means the operator has been absorbed and must not be pushed; false leaves the entries
// untouched. An ENDIF entry stops a merge across a conditional: in (c ? 1 : 2) + 3 the entry
// before 3 is ENDIF, not a literal.
bool ParserByteCode::TryFoldOrMerge(ECmdCode op)
{
    std::size_t n = m_vRPN.size();
    if (n < 2) return false;
    SToken& a = m_vRPN[n - 2];
    SToken& b = m_vRPN[n - 1];
    // The two operands become one merged entry, unless that would lose finiteness.
    auto Replace = [&](const SToken& merged) {
        // The check precedes the overwrite, so a refused merge still has both operands in place
        // for the operator that AddOp then pushes.
        if (!IsFiniteTerm(merged)) return false;
        a = merged;
        m_vRPN.pop_back();
        return true;
    };

    if (a.Cmd == VAL && b.Cmd == VAL) {
        if (!IsFiniteVal(a) || !IsFiniteVal(b)) return false;
        a.Val.Add = Fold(op, a.Val.Add, b.Val.Add);
        m_vRPN.pop_back();
        return true;
    }

    switch (op) {
    case ADD:
    case SUB: {
        bool sameVar = IsValueOnVar(a) && IsValueOnVar(b) && a.Var == b.Var;
        bool litVar = IsFiniteVal(a) && IsValueOnVar(b);
        bool varLit = IsValueOnVar(a) && IsFiniteVal(b);
        if (!sameVar && !litVar && !varLit) return false;
        double s = op == ADD ? 1.0 : -1.0;
        SToken merged = MakeToken(VARMUL);
        merged.Var = a.Cmd == VAL ? b.Var : a.Var;
        // Coefficients add up term by term. For 3 - x the operands are {0, 3} and {1, 0}, giving
        // {-1, 3}, which is -1 * x + 3. For x + x the result is {2, 0}.
        merged.Val = {a.Val.Mul + s * b.Val.Mul, a.Val.Add + s * b.Val.Add};
        return Replace(merged);
    }
    case MUL: {
        // Only two plain loads of the same variable become a square; a VARMUL on either side would
        // need a quadratic with more terms than an entry holds.
        if (a.Cmd == VAR && b.Cmd == VAR && a.Var == b.Var) {
            a.Cmd = VARPOW2;
            m_vRPN.pop_back();
            return true;
        }
        const SToken* var = nullptr;
        const SToken* lit = nullptr;
        if (IsValueOnVar(a) && IsFiniteVal(b)) {
            var = &a;
            lit = &b;
        } else if (IsFiniteVal(a) && IsValueOnVar(b)) {
            var = &b;
            lit = &a;
        } else {
            return false;
        }
        double v = lit->Val.Add;
        SToken merged = MakeToken(VARMUL);
        merged.Var = var->Var;
        // The literal scales both parts: (2 * x + 1) * 3 goes from {2, 1} to {6, 3}.
        merged.Val = {var->Val.Mul * v, var->Val.Add * v};
        return Replace(merged);
    }
    case DIV: {
        // Only an already merged term is divided here, so x / 2 keeps its DIV entry while (2 * x +
        // 4) / 2 becomes {1, 2}. A zero divisor gives a non-finite part, and Replace refuses it.
        if (a.Cmd != VARMUL || !IsFiniteVal(b)) return false;
        SToken merged = a;
        merged.Val = {a.Val.Mul / b.Val.Add, a.Val.Add / b.Val.Add};
        return Replace(merged);
    }
    case POW: {
        // The exponent must equal 2, 3 or 4 exactly; the variable's address stays in the entry and
        // only its code changes.
        if (a.Cmd != VAR || b.Cmd != VAL) return false;
        double e = b.Val.Add;
        if (e == 2.0)
            a.Cmd = VARPOW2;
        else if (e == 3.0)
            a.Cmd = VARPOW3;
        else if (e == 4.0)
            a.Cmd = VARPOW4;
        else
            return false;
        m_vRPN.pop_back();
        return true;
    }
    default:
        return false;
    }
}

void ParserByteCode::AddOp(ECmdCode op)
{
    // Must run before the push, while the operands are still the last two entries. An absorbed
    // operator skips Grow(-1), so the tracked depth then stands one above the real one, and the
    // recorded peak errs on the high side.
    if (m_bEnableOptimizer && TryFoldOrMerge(op)) return;
    Grow(-1);
    Push(MakeToken(op));
}

void ParserByteCode::AddAssignOp(double* var)
{
    Grow(-1);
    SToken tok = MakeToken(ASSIGN);
    tok.Var = var;
    Push(tok);
}

// Leaves the depth alone, so the values of both branches are counted although only one branch
// runs. The offset stays 0 until Finalize knows where the matching entry lies.
void ParserByteCode::AddIfElse(ECmdCode op)
{
    SToken tok = MakeToken(op);
    tok.Offset = 0;
    Push(tok);
}

void ParserByteCode::AddFun(generic_fun_type fun, int argc, bool array)
{
    // A negative count is taken by its size: argc -3 consumes three values and leaves one, so the
    // depth falls by 2. With argc 0 it rises by 1.
    Grow(1 - std::abs(argc));
    SToken tok = MakeToken(CALL);
    tok.Fun = fun;
    tok.FunArgs = {argc, array && argc == 0 ? SFunData::kArrayCall : -1};
    Push(tok);
}

void ParserByteCode::AddBulkFun(generic_fun_type fun, int argc)
{
    Grow(1 - argc);
    SToken tok = MakeToken(BULKFUN);
    tok.Fun = fun;
    tok.FunArgs = {argc, -1};
    Push(tok);
}

void ParserByteCode::AddStrFun(generic_fun_type fun, int argc, int idx)
{
    // The signed count: a (number, string) function (count -1) is counted as growing by 2.
    Grow(1 - argc);
    SToken tok = MakeToken(STRFUNC);
    tok.Fun = fun;
    tok.FunArgs = {argc, idx};
    Push(tok);
}

void ParserByteCode::Finalize()
{
    SToken end = MakeToken(END);
    Push(end);
    m_vRPN.shrink_to_fit();

    // Open conditionals wait on these stacks, so an ELSE pairs with the innermost IF and an ENDIF
    // with the innermost ELSE. An ELSE or ENDIF without its partner makes popIndex throw.
    std::vector<std::size_t> ifs;
    std::vector<std::size_t> elses;
    auto popIndex = [](std::vector<std::size_t>& s) {
        if (s.empty()) throw ParserError("No value to assign (stack is empty).", -1, std::string());
        std::size_t i = s.back();
        s.pop_back();
        return i;
    };
    for (std::size_t i = 0; i < m_vRPN.size(); ++i) {
        switch (m_vRPN[i].Cmd) {
        case IF:
            ifs.push_back(i);
            break;
        case ELSE: {
            std::size_t j = popIndex(ifs);
            // Offsets are relative to the jumping entry. In c IF x ELSE y ENDIF END, numbered 0 to
            // 6, IF at 1 gets 2 and ELSE at 3 gets 2.
            m_vRPN[j].Offset = static_cast<int>(i - j);
            elses.push_back(i);
            break;
        }
        case ENDIF: {
            std::size_t j = popIndex(elses);
            m_vRPN[j].Offset = static_cast<int>(i - j);
            break;
        }
        default:
            break;
        }
    }
    // Comes last because the jump targets are computed from the offsets set above.
    Fuse();
}

// Scans the entries once, taking the longest pattern that fits at each position, then translates
// jumps in a second pass. ParserBase::IsEvaluable takes an empty fused list to mean there is
// nothing to run.
void ParserByteCode::Fuse()
{
    m_vFused.clear();
    const std::size_t n = m_vRPN.size();
    // Entries that a jump lands on must begin a fused entry.
    std::vector<bool> target(n + 1, false);
    auto jumpTarget = [&](std::size_t i) {
        // A jump lands one past the partner entry: IF at 1 with offset 2 goes to 4, the start of
        // the else branch. Only forward targets inside the list are accepted, so a jump cannot
        // loop or leave the code.
        const std::int64_t t = static_cast<std::int64_t>(i) + m_vRPN[i].Offset + 1;
        if (t <= static_cast<std::int64_t>(i) || t >= static_cast<std::int64_t>(n))
            throw ParserError(ERR_INTERNAL);
        return static_cast<std::size_t>(t);
    };
    for (std::size_t i = 0; i < n; ++i)
        if (m_vRPN[i].Cmd == IF || m_vRPN[i].Cmd == ELSE) target[jumpTarget(i)] = true;

    // Reports UNKNOWN past the end and at jump targets, so no pattern reaches over either.
    auto cmdAt = [&](std::size_t k) { return k < n && !target[k] ? m_vRPN[k].Cmd : UNKNOWN; };
    auto isLoad = [](ECmdCode c) { return c == VAR || c == VAL; };
    auto binaryCode = [](SFused::Form form, ECmdCode op) {
        // Each form owns a block of kBinaryOps codes, so the operator code must stay below that
        // number or it would run into the next form's block.
        return static_cast<std::uint16_t>(form * SFused::kBinaryOps + op);
    };

    std::vector<std::int32_t> start(n, -1);
    for (std::size_t i = 0; i < n;) {
        start[i] = static_cast<std::int32_t>(m_vFused.size());
        const SToken& t = m_vRPN[i];
        SFused f{};
        f.Orig = static_cast<std::uint32_t>(i);
        std::size_t len = 1;
        const ECmdCode c1 = cmdAt(i + 1), c2 = cmdAt(i + 2), c3 = cmdAt(i + 3);
        // Two literals are excluded because a fused entry has room for one constant, C. If 2 3 ADD
        // was left unfolded, 2 is pushed and 3 ADD becomes one SC step.
        if (isLoad(t.Cmd) && isLoad(c1) && IsBuiltInBinaryCode(c2) && !(t.Cmd == VAL && c1 == VAL)) {
            const SToken& u = m_vRPN[i + 1];
            f.X = t.Cmd == VAR ? t.Var : nullptr;
            f.Y = u.Cmd == VAR ? u.Var : nullptr;
            f.C = t.Cmd == VAL ? t.Val.Add : u.Val.Add;
            const SFused::Form form = t.Cmd == VAL ? SFused::CV : u.Cmd == VAL ? SFused::VC : SFused::VV;
            len = 3;
            // Takes in a second operator that combines the result with the value below it. In z x
            // y MUL ADD, z is pushed alone and the other four entries become one step, with MUL as
            // the inner and ADD as the outer operator.
            if (form == SFused::VV && IsBuiltInBinaryCode(c3)) {
                f.Code = static_cast<std::uint16_t>(SFused::SVV + c3 * SFused::kBinaryOps + c2);
                len = 4;
            } else {
                f.Code = binaryCode(form, c2);
            }
        } else if (isLoad(t.Cmd) && IsBuiltInBinaryCode(c1)) {
            f.X = t.Cmd == VAR ? t.Var : nullptr;
            f.C = t.Val.Add;
            f.Code = binaryCode(t.Cmd == VAR ? SFused::SV : SFused::SC, c1);
            len = 2;
        } else if (isLoad(t.Cmd)) {
            f.X = t.Cmd == VAR ? t.Var : nullptr;
            f.C = t.Val.Add;
            if (c1 == ELSE) {
                f.Code = t.Cmd == VAR ? SFused::PUSH_VAR_ELSE : SFused::PUSH_VAL_ELSE;
                f.Jump = static_cast<std::int32_t>(jumpTarget(i + 1));
                // Counts the original entries the jump passes over, here from the ELSE at i + 1.
                // It has to be taken now, while Jump is still an index into the original entries.
                f.Skip = f.Jump - static_cast<std::int32_t>(i + 1) - 1;
                len = 2;
            } else {
                f.Code = t.Cmd == VAR ? SFused::PUSH_VAR : SFused::PUSH_VAL;
            }
        } else if (IsBuiltInBinaryCode(t.Cmd)) {
            f.Code = binaryCode(SFused::SS, t.Cmd);
        } else if (t.Cmd == IF || t.Cmd == ELSE) {
            f.Code = t.Cmd == IF ? SFused::IF : SFused::ELSE;
            f.Jump = static_cast<std::int32_t>(jumpTarget(i));
            f.Skip = f.Jump - static_cast<std::int32_t>(i) - 1;
        } else if (t.Cmd == ENDIF) {
            f.Code = SFused::ENDIF;
        } else if (t.Cmd == END) {
            f.Code = SFused::END;
        } else {
            // Whatever has no fused form, such as calls, assignments and merged terms, is reached
            // through Orig.
            f.Code = SFused::ENTRY;
        }
        f.Covers = static_cast<std::uint16_t>(len);
        m_vFused.push_back(f);
        i += len;
    }
    // Jumps go forward, so the fused index of a target is known only after the scan. A target left
    // at -1 was swallowed by a longer step and cannot be entered, hence the error.
    for (SFused& f : m_vFused)
        if (f.Code == SFused::IF || f.Code == SFused::ELSE || f.Code == SFused::PUSH_VAR_ELSE ||
            f.Code == SFused::PUSH_VAL_ELSE) {
            f.Jump = start[static_cast<std::size_t>(f.Jump)];
            if (f.Jump < 0) throw ParserError(ERR_INTERNAL);
        }
}

// The optimizer switch survives, and the vectors keep their capacity for the next expression.
void ParserByteCode::clear()
{
    m_vFused.clear();
    m_vRPN.clear();
    m_iStackPos = 0;
    m_iMaxStackSize = 0;
}

// The pointer holds only until entries are added or cleared.
const SToken* ParserByteCode::GetBase() const
{
    if (m_vRPN.empty()) throw ParserError(ERR_INTERNAL);
    return m_vRPN.data();
}

void ParserByteCode::AsciiDump() const
{
    std::ostream& out = std::cout;
    if (m_vRPN.empty()) {
        out << "No bytecode available\n";
        return;
    }
    // Indexed directly by operator code, so the order must follow that of the built-in binary
    // codes in ECmdCode.
    static const char* const kOperatorNames[] = {"LE\n",  "GE\n",  "NEQ\n", "EQ\n",  "LT\n", "GT\n", "ADD\n",
                                                 "SUB\n", "MUL\n", "DIV\n", "POW\n", "&&\n", "||\n"};
    out << "Number of RPN tokens:" << m_vRPN.size() << "\n";
    for (std::size_t i = 0; i < m_vRPN.size() && m_vRPN[i].Cmd != END; ++i) {
        const SToken& t = m_vRPN[i];
        out << std::dec << i << " : \t";
        if (IsBuiltInBinaryCode(t.Cmd)) {
            out << kOperatorNames[t.Cmd];
            continue;
        }
        switch (t.Cmd) {
        case ASSIGN:
            out << "ASSIGN\t"
                << "[ADDR: 0x" << static_cast<const void*>(t.Var) << "]\n";
            break;
        case IF:
            out << "IF\t"
                << "[OFFSET:" << std::dec << t.Offset << "]\n";
            break;
        case ELSE:
            out << "ELSE\t"
                << "[OFFSET:" << std::dec << t.Offset << "]\n";
            break;
        case ENDIF:
            out << "ENDIF\n";
            break;
        case VAR:
        case VARPOW2:
        case VARPOW3:
        case VARPOW4: {
            const char* name = t.Cmd == VAR       ? "VAR \t"
                               : t.Cmd == VARPOW2 ? "VARPOW2 \t"
                               : t.Cmd == VARPOW3 ? "VARPOW3 \t"
                                                  : "VARPOW4 \t";
            out << name << "[ADDR: 0x" << static_cast<const void*>(t.Var) << "]\n";
            break;
        }
        case VAL:
            out << "VAL \t"
                << "[" << t.Val.Add << "]\n";
            break;
        case VARMUL:
            out << "VARMUL \t"
                << "[ADDR: 0x" << static_cast<const void*>(t.Var) << "]"
                << " * [" << t.Val.Mul << "]"
                << " + [" << t.Val.Add << "]\n";
            break;
        case CALL:
            out << "CALL\t"
                << "[ARG:" << std::dec << t.FunArgs.Argc << "]"
                << "[ADDR: 0x" << (t.Fun ? 1 : 0) << "]\n";
            break;
        case STRFUNC:
            out << "CALL STRFUNC\t"
                << "[ARG:" << std::dec << t.FunArgs.Argc << "]"
                << "[IDX:" << t.FunArgs.Idx << "]"
                << "[ADDR: 0x" << (t.Fun ? 1 : 0) << "]\n";
            break;
        default:
            out << "(unknown code: " << std::dec << static_cast<int>(t.Cmd) << ")\n";
            break;
        }
    }
    out << "END" << std::endl;
}

} // namespace mu
