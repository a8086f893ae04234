#pragma once
// Base of every expression parser: the definition tables, the compiler that turns an expression
// into bytecode, and the evaluator that runs it. Front ends (mu::Parser and the formula parser)
// fill the tables in their constructors; the three hooks IsFalse, ApplyCustom and ToString let
// them change the operators without touching the engine.
//
// A parser is used by one thread at a time. Compilation uses only this parser's own working
// stacks, so different parsers may compile on different threads at once.
//
// Evaluation (Eval, ParseCmdCode, ParseCmdCodeBulk on compiled bytecode) is render-thread code:
// no allocation, no waiting.
#include "formula/ParserByteCode.h"
#include "formula/ParserCallback.h"
#include "formula/ParserDef.h"
#include "formula/ParserError.h"
#include "formula/ParserStack.h"
#include "formula/ParserToken.h"
#include "formula/ParserTokenReader.h"

#include <algorithm>
#include <locale>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mu {

// A compiled expression held outside any parser: its bytecode, string literals, evaluation stack,
// token positions and text. Swapping it with a parser's own moves storage only, so a parser can
// run a form compiled on another thread without compiling or allocating.
struct CompiledForm
{
    ParserByteCode rpn;
    std::vector<std::string> strings;
    std::vector<double> stack;
    std::map<int, int> positions;
    std::string expression;
    int finalResultIdx = 0;
    bool compiled = false;
};

class ParserBase
{
    friend class ParserTokenReader;

public:
    using ParseFunction = double (ParserBase::*)() const;

    // Numeric punctuation with a chosen decimal point and thousands separator.
    template <class TChar> class change_dec_sep : public std::numpunct<TChar>
    {
    public:
        explicit change_dec_sep(TChar decPoint, TChar thousandsSep = 0, int groupSize = 3)
            : std::numpunct<TChar>(), m_nGroup(groupSize), m_cDecPoint(decPoint),
              m_cThousandsSep(thousandsSep)
        {
        }

    protected:
        TChar do_decimal_point() const override { return m_cDecPoint; }
        TChar do_thousands_sep() const override { return m_cThousandsSep; }
        std::string do_grouping() const override { return std::string(1, static_cast<char>(m_nGroup)); }

    private:
        int m_nGroup;
        TChar m_cDecPoint;
        TChar m_cThousandsSep;
    };

    ParserBase();
    ParserBase(const ParserBase& other);
    ParserBase& operator=(const ParserBase& other);

    // Virtual operations, in this order.
    virtual ~ParserBase();
    // Truth test of the conditional operator: true means the else branch runs.
    virtual bool IsFalse(double value) const;
    virtual void InitCharSets() = 0;
    virtual void InitFun() = 0;
    virtual void InitConst() = 0;
    virtual void InitOprt() = 0;
    // Called when the token reader has found a variable; may move the variable's end.
    virtual void OnDetectVar(std::string* expression, int& start, int& end);
    // Called before the bytecode entries that HookUse names; true means the hook has carried the
    // entry out.
    virtual bool ApplyCustom(const SToken* tok, double* stack, int& stackIndex) const;
    // Which entries reach ApplyCustom: none (the base hook, which does nothing), every entry, or
    // the binary operators and assignments that find a NaN among their two operands (where a
    // front end keeps its boxed values). A front end that overrides the hook says which in its
    // constructor; the evaluator pays for the hook only there.
    enum class HookUse
    {
        None,
        EveryToken,
        BoxedOperands
    };
    // Text form of a value for front ends that have one; the engine never calls it.
    virtual bool ToString(std::string& text, double value) const;

    void Assign(const ParserBase& other);
    void Init();
    void InitTokenReader();
    // Forgets the compiled form; the next evaluation compiles again.
    void ReInit() const;
    // Compiles the expression SetExpr gave now instead of at its first evaluation.
    void Compile();
    // Exchanges this parser's compiled expression with the form's. The form's bytecode may name
    // only variables this parser would also name (none, for parsers built alike).
    void SwapCompiled(CompiledForm& form) noexcept;

    // The names a parser reads by. Parsers built alike share one set and never write to it: a
    // parser that defines or clears a name first takes a copy of its own.
    struct Definitions
    {
        funmap_type functions, postfix, infix, binary;
        valmap_type constants;
    };
    using funmap_member = funmap_type Definitions::*;

    // Definitions.
    void AddCallback(const std::string& name, const ParserCallback& callback, funmap_member storage,
                     const char* charset);
    template <typename F> void DefineFun(const std::string& name, F fun, bool optimizable = true)
    {
        AddCallback(name, ParserCallback(fun, optimizable), &Definitions::functions, ValidNameChars());
    }
    void DefineOprt(const std::string& name, fun_type2 fun, unsigned priority = 0,
                    EOprtAssociativity associativity = LEFT, bool optimizable = false);
    void DefineInfixOprt(const std::string& name, fun_type1 fun, int priority = 6, bool optimizable = true);
    void DefinePostfixOprt(const std::string& name, fun_type1 fun, bool optimizable = true);
    void DefineConst(const std::string& name, double value);
    void DefineStrConst(const std::string& name, const std::string& value);
    void DefineVar(const std::string& name, double* var);
    // A variable read in place of the constant of that name, which stays defined but unread
    // until the constant is defined again.
    void DefineVarOverConst(const std::string& name, double* var);
    bool IsHiddenConst(const std::string& name) const
    {
        return !m_vHiddenConst.empty() &&
               std::find(m_vHiddenConst.begin(), m_vHiddenConst.end(), name) != m_vHiddenConst.end();
    }

    void DefineNameChars(const char* charset);
    void DefineOprtChars(const char* charset);
    void DefineInfixOprtChars(const char* charset);
    const char* ValidNameChars() const;
    const char* ValidOprtChars() const;
    const char* ValidInfixOprtChars() const;

    void AddValIdent(identfun_type recogniser);
    void SetVarFactory(facfun_type factory, void* userData = nullptr);
    void SetArgSep(char sep);
    char GetArgSep() const;
    void SetDecSep(char sep);
    void SetThousandsSep(char sep = 0);
    void ResetLocale();

    void EnableBuiltInOprt(bool on = true);
    bool HasBuiltInOprt() const { return m_bBuiltInOp; }
    void EnableOptimizer(bool on = true);
    static void EnableDebugDump(bool dumpCmdCode, bool dumpStack);

    void ClearVar();
    void RemoveVar(const std::string& name);
    void ClearFun();
    void ClearConst();
    void ClearPostfixOprt();
    void ClearOprt();
    void ClearInfixOprt();

    const varmap_type& GetVar() const { return m_VarDef; }
    const valmap_type& GetConst() const { return m_pDefinitions->constants; }
    const funmap_type& GetFunDef() const { return m_pDefinitions->functions; }
    // Compiles with undefined names accepted and returns every variable the expression uses.
    const varmap_type& GetUsedVar() const;
    static const char** GetOprtDef() { return const_cast<const char**>(c_DefaultOprt); }
    std::string GetVersion(EParserVersionInfo kind = VERSION_BRIEF) const;

    // Expression and evaluation.
    void SetExpr(const std::string& expression);
    const std::string& GetExpr() const;
    double Eval() const { return (this->*m_pParseFormula)(); }
    // All comma-separated results: their count in numResults, the first at the returned address.
    double* Eval(int& numResults) const;
    // Bulk evaluation with the offsets 0 to count-1.
    void Eval(double* results, int count);
    int GetNumResults() const { return m_nFinalResultIdx; }

    // The compiler and the evaluator.
    void CreateRPN() const;
    double ParseString() const;
    double ParseCmdCode() const;
    double ParseCmdCodeBulk(int offset, int thread) const;

    // What the last compilation and evaluation left, for error reporting and inspection.
    const ParserByteCode& GetByteCode() const { return m_vRPN; }
    const std::map<int, int>& GetPositionMap() const { return m_PositionMap; }
    int GetExecutedTokenCount() const { return m_nExecutedTokens; }
    bool IsCompiled() const { return m_pParseFormula != &ParserBase::ParseString; }

    [[noreturn]] void Error(EErrorCodes code, int pos = -1, const std::string& token = std::string()) const;
    // Lets a front end that rewrote the text before parsing state an error in the terms of the
    // text it was given: the code, position, token and expression may all be changed.
    virtual void LocateError(EErrorCodes& code, int& pos, std::string& token, std::string& expression) const;

    static const char* c_DefaultOprt[];
    static std::locale s_locale;
    static bool g_DbgDumpCmdCode;
    static bool g_DbgDumpStack;

protected:
    using TokenStack = ParserStack<ParserToken>;

    void SetHookUse(HookUse use);

    void ApplyFunc(TokenStack& stOpt, TokenStack& stVal, int argCount) const;
    void ApplyBinOprt(TokenStack& stOpt, TokenStack& stVal) const;
    void ApplyIfElse(TokenStack& stOpt, TokenStack& stVal) const;
    void ApplyRemainingOprt(TokenStack& stOpt, TokenStack& stVal) const;
    ParserToken ApplyStrFunc(const ParserToken& fun, const std::vector<ParserToken>& args) const;
    int GetOprtPrecedence(const ParserToken& tok) const;
    EOprtAssociativity GetOprtAssociativity(const ParserToken& tok) const;
    void StackDump(const TokenStack& stVal, const TokenStack& stOprt) const;

    void CheckName(const std::string& name, const std::string& charset) const;
    void CheckOprt(const std::string& name, const ParserCallback& callback, const std::string& charset) const;

    mutable ParseFunction m_pParseFormula;
    mutable ParserByteCode m_vRPN;
    mutable std::vector<std::string> m_vStringBuf;
    std::vector<std::string> m_vStringVarBuf;
    mutable int m_nExecutedTokens = 0;
    mutable std::map<int, int> m_PositionMap;
    // Never null; before the token reader, which points into it.
    std::shared_ptr<Definitions> m_pDefinitions;
    std::unique_ptr<ParserTokenReader> m_pTokenReader;
    // Shared constants this parser does not read (a few at most).
    std::vector<std::string> m_vHiddenConst;
    // This parser's own definitions, copied from the shared set when it shares one.
    Definitions& OwnDefinitions();
    // Takes a shared set of definitions in place of its own.
    void ShareDefinitions(std::shared_ptr<Definitions> shared);
    strmap_type m_StrVarDef;
    varmap_type m_VarDef;

    bool m_bBuiltInOp = true;
    std::string m_sNameChars;
    std::string m_sOprtChars;
    std::string m_sInfixOprtChars;

    HookUse m_hookUse = HookUse::None;
    // Off for a parser that compiles away from any evaluation: a string function then runs only
    // when the compiled form does, in the context of its own cell, never at compile time in
    // whatever context the last evaluation left.
    bool m_bStrFunAtCompile = true;
    mutable int m_nIfElseCounter = 0;
    mutable std::vector<double> m_vStackBuffer;
    mutable int m_nFinalResultIdx = 0;

    // The compiler's working stacks belong to the parser, so that parsers on different threads
    // never share them; they keep their storage from one compilation to the next.
    mutable TokenStack m_stOpt;
    mutable TokenStack m_stVal;

private:
    // The stack buffer holds one section only, for thread 0.
    bool IsEvaluable(int thread) const
    {
        return thread == 0 && m_vRPN.GetFusedSize() != 0 && m_nFinalResultIdx >= 0 &&
               static_cast<std::size_t>(m_nFinalResultIdx) < m_vStackBuffer.size();
    }
    [[noreturn, gnu::cold]] void NotEvaluable(int thread) const;
    template <HookUse Use>
    // False when the entry's function or hook kept a failure in the thread's status: the run
    // stops there.
    bool Step(const SToken*& tok, double* stack, int& sidx, int offset, int thread) const;
    double RunCmdCode(int offset, int thread) const;
    template <bool Boxed, bool Bulk> double RunFused(int offset, int thread) const;
    ParseFunction CompiledRunner() const;
    double RunEveryToken() const;
    double RunBoxed() const;
    double RunPlain() const;
};

// Debugging prints of evaluation stacks.
void printNaN(double value);
void printStack(const double* stack, int count);

} // namespace mu
