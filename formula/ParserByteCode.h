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

class ParserByteCode
{
public:
    ParserByteCode();
    ParserByteCode(const ParserByteCode& other);
    ParserByteCode& operator=(const ParserByteCode& other);
    void Assign(const ParserByteCode& other);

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

    // Debugging print to standard output.
    void AsciiDump() const;

private:
    void Push(const SToken& tok) { m_vRPN.push_back(tok); }
    void Grow(int delta);
    bool TryFoldOrMerge(ECmdCode op);

    std::uint32_t m_iStackPos = 0;
    std::uint64_t m_iMaxStackSize = 0;
    std::vector<SToken> m_vRPN;
    bool m_bEnableOptimizer = true;
};

} // namespace mu
