#pragma once
// The compiled form of an expression: fixed-size entries in reverse Polish order, with a
// peephole optimiser that folds literals and merges simple patterns on one variable.
#include "formula/ParserDef.h"

#include <cstdint>
#include <vector>

namespace mu {

// Value entries (VAR, VAL, VARPOW2..VARMUL): the value is Mul * variable + Add.
struct SValData
{
    double Mul;
    double Add;
};

// Function entries: Argc is negative for a variadic call with that many arguments; Idx is the
// string's index in the parser's string buffer (STRFUNC only), or kArrayCall for a variadic call
// without arguments (Argc 0).
struct SFunData
{
    static constexpr int kArrayCall = -2;

    int Argc;
    int Idx;
};

struct SToken
{
    ECmdCode Cmd;
    union {
        double* Var;          // VAR, VARPOW2..VARMUL, ASSIGN
        generic_fun_type Fun; // CALL, STRFUNC, BULKFUN
    };
    union {
        SValData Val;
        SFunData FunArgs;
        int Offset; // IF, ELSE: jump distance set by Finalize
    };
};

// The evaluator's form of the bytecode, made once by Finalize: runs of entries that load values
// and apply a built-in binary operator become one entry, so that an evaluation dispatches and
// touches the stack once for them. Each entry remembers the entries it stands for (Orig, Covers),
// which the evaluator runs one by one when an operand is NaN-boxed, so that the operator hook
// sees exactly what it would see without fusion.
struct SFused
{
    // Binary forms: operands from the stack (S), a variable (V) or a constant (C); the code is
    // form * kBinaryOps + the operator's ECmdCode.
    enum Form : std::uint8_t
    {
        SS,
        VV,
        VC,
        CV,
        SV,
        SC,
        kBinaryForms
    };
    static constexpr int kBinaryOps = OR + 1;
    enum Code : std::uint16_t
    {
        // Stack top, an operator, then (variable, an operator, variable), as in a*b + c*d: the
        // code is SVV + outer operator * kBinaryOps + inner operator.
        SVV = kBinaryForms * kBinaryOps,
        // Pushes the variable or the constant.
        PUSH_VAR = SVV + kBinaryOps * kBinaryOps,
        PUSH_VAL,
        IF,
        ELSE,
        // A value pushed at the end of the if branch, then the jump past the else branch.
        PUSH_VAR_ELSE,
        PUSH_VAL_ELSE,
        ENDIF,
        // Any other entry, carried out as it stands.
        ENTRY,
        END
    };

    std::uint16_t Code;
    std::uint16_t Covers;
    std::uint32_t Orig;
    const double* X;
    const double* Y;
    double C;
    // IF, ELSE, PUSH_*_ELSE: the entry to continue at, and how many entries the jump passes over.
    std::int32_t Jump;
    std::int32_t Skip;
};

class ParserByteCode
{
public:
    ParserByteCode();
    ParserByteCode(const ParserByteCode& other);
    ParserByteCode& operator=(const ParserByteCode& other);
    void Assign(const ParserByteCode& other);
    // Exchanges storage with another compiled form; allocates nothing.
    void Swap(ParserByteCode& other) noexcept;

    void AddVar(double* var);
    void AddVal(double value);
    void AddOp(ECmdCode op);
    void AddAssignOp(double* var);
    void AddIfElse(ECmdCode op);
    void AddFun(generic_fun_type fun, int argc, bool array = false);
    void AddBulkFun(generic_fun_type fun, int argc);
    void AddStrFun(generic_fun_type fun, int argc, int idx);

    void EnableOptimizer(bool on) { m_bEnableOptimizer = on; }
    bool IsOptimizerEnabled() const { return m_bEnableOptimizer; }

    void Finalize();
    void clear();

    const SToken* GetBase() const;
    std::size_t GetSize() const { return m_vRPN.size(); }
    std::size_t GetMaxStackSize() const { return static_cast<std::size_t>(m_iMaxStackSize) + 1; }
    const SToken& operator[](std::size_t i) const { return m_vRPN[i]; }
    // The fused form; never empty after Finalize (it ends in END).
    const SFused* GetFused() const { return m_vFused.data(); }
    std::size_t GetFusedSize() const { return m_vFused.size(); }

    // Debugging print to standard output.
    void AsciiDump() const;

private:
    void Push(const SToken& tok) { m_vRPN.push_back(tok); }
    void Grow(int delta);
    bool TryFoldOrMerge(ECmdCode op);
    void Fuse();

    std::uint32_t m_iStackPos = 0;
    std::uint64_t m_iMaxStackSize = 0;
    std::vector<SToken> m_vRPN;
    std::vector<SFused> m_vFused;
    bool m_bEnableOptimizer = true;
};

} // namespace mu
