#pragma once
// Cuts an expression into tokens, one per call. Syntax flags left by the previous token say
// which kinds may follow; most syntax errors of the expression language are raised here.
#include "formula/ParserDef.h"
#include "formula/ParserError.h"
#include "formula/ParserToken.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mu {

class ParserBase;

class ParserTokenReader
{
public:
    // Bits of the syntax flags; each forbids one kind of token as the next one.
    enum ESynCodes : unsigned
    {
        NO_BRACKET_OPEN = 0x1,
        NO_BRACKET_CLOSE = 0x2,
        NO_VALUE = 0x4,
        NO_VARIABLE = 0x8,
        NO_ARGSEP = 0x10,
        NO_FUNCTION = 0x20,
        NO_BINOPRT = 0x40,
        NO_POSTFIXOPRT = 0x80,
        NO_INFIXOPRT = 0x100,
        NO_END = 0x200,
        NO_STRING = 0x400,
        NO_ASSIGN = 0x800,
        NO_IF = 0x1000,
        NO_ELSE = 0x2000,
        START_FLAGS = 0x38D2
    };

    explicit ParserTokenReader(ParserBase* parent);
    ParserTokenReader(const ParserTokenReader& other);
    ParserTokenReader& operator=(const ParserTokenReader& other);
    void Assign(const ParserTokenReader& other);
    // A copy bound to another parser and its maps.
    std::unique_ptr<ParserTokenReader> Clone(ParserBase* parent) const;
    void SetParent(ParserBase* parent);

    void SetFormula(const std::string& expression);
    // Exchanges the expression text with a compiled form's; allocates nothing.
    void SwapFormula(std::string& expression) noexcept { m_strFormula.swap(expression); }
    void ReInit();
    ParserToken ReadNextToken();

    int GetPos() const { return m_iPos; }
    const std::string& GetExpr() const { return m_strFormula; }
    const varmap_type& GetUsedVar() const { return m_UsedVar; }
    unsigned GetSynFlags() const { return m_iSynFlags; }

    void IgnoreUndefVar(bool ignore) { m_bIgnoreUndefVar = ignore; }
    void SetVarCreator(facfun_type factory, void* userData);
    void AddValIdent(identfun_type recogniser);
    void SetArgSep(char sep) { m_cArgSep = sep; }
    char GetArgSep() const { return m_cArgSep; }

    // Each returns the end position (the start when nothing was read) and the text read.
    int ExtractNameToken(std::string& token, int pos) const;
    int ExtractAlphaToken(std::string& token, int pos) const;
    int ExtractToken(const std::string& charset, std::string& token, int pos) const;
    int ExtractOperatorToken(std::string& token, int pos) const;

private:
    bool IsEOF(ParserToken& tok);
    bool IsOprt(ParserToken& tok);
    bool IsFunTok(ParserToken& tok);
    bool IsBuiltIn(ParserToken& tok);
    bool IsArgSep(ParserToken& tok);
    bool IsValTok(ParserToken& tok);
    bool IsVarTok(ParserToken& tok);
    bool IsStrVarTok(ParserToken& tok);
    bool IsString(ParserToken& tok);
    bool IsInfixOpTok(ParserToken& tok);
    bool IsPostOpTok(ParserToken& tok);
    bool IsUndefVarTok(ParserToken& tok);

    [[noreturn]] void Error(EErrorCodes code, int pos = -1, const std::string& token = std::string()) const;
    bool StartsWithAt(int pos, std::string_view text) const;
    char CharAt(int pos) const;

    ParserBase* m_pParser;
    std::string m_strFormula;
    int m_iPos = 0;
    unsigned m_iSynFlags = START_FLAGS;
    bool m_bIgnoreUndefVar = false;

    const funmap_type* m_pFunDef = nullptr;
    const funmap_type* m_pPostOprtDef = nullptr;
    const funmap_type* m_pInfixOprtDef = nullptr;
    const funmap_type* m_pOprtDef = nullptr;
    const valmap_type* m_pConstDef = nullptr;
    const strmap_type* m_pStrVarDef = nullptr;
    varmap_type* m_pVarDef = nullptr;

    facfun_type m_pFactory = nullptr;
    void* m_pFactoryData = nullptr;
    std::vector<identfun_type> m_vIdentFun; // newest first
    varmap_type m_UsedVar;
    double m_fZero = 0.0;
    int m_iBrackets = 0;
    ParserToken m_lastTok;
    char m_cArgSep = ',';
};

} // namespace mu
