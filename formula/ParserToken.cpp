/*
 * Holds the state of one expression token and answers questions about it by kind. Set, SetVal,
 * SetVar and SetString all go through Reset, so a token can be reused for another kind. A token
 * owns its callback: copying clones it, and while one is present the code and type come from it
 * and not from the stored fields. Getters for a value, variable or operator property throw when
 * the token lacks it, while GetFuncAddr answers null.
 */
#include "formula/ParserToken.h"

#include "formula/ParserError.h"

namespace mu {

ParserToken::ParserToken(const ParserToken& other)
    : m_iCode(other.m_iCode), m_iType(other.m_iType), m_pVar(other.m_pVar), m_iIdx(other.m_iIdx),
      m_strTok(other.m_strTok), m_strVal(other.m_strVal), m_fVal(other.m_fVal),
      m_pCallback(other.m_pCallback ? other.m_pCallback->Clone() : nullptr)
{
}

ParserToken& ParserToken::operator=(const ParserToken& other)
{
    if (this != &other) {
        m_iCode = other.m_iCode;
        m_iType = other.m_iType;
        m_pVar = other.m_pVar;
        m_iIdx = other.m_iIdx;
        m_strTok = other.m_strTok;
        m_strVal = other.m_strVal;
        m_fVal = other.m_fVal;
        m_pCallback = other.m_pCallback ? other.m_pCallback->Clone() : nullptr;
    }
    return *this;
}

// Leaves m_fVal and m_strVal as they were; SetVal relies on this, since it stores its number
// before calling here.
ParserToken& ParserToken::Reset(ECmdCode code, ETypeCode type, const std::string& text, int index,
                                double* var)
{
    m_iCode = code;
    m_iType = type;
    m_strTok = text;
    m_iIdx = index;
    m_pVar = var;
    // A callback left over from an earlier use would override the code and type just stored,
    // because GetCode and GetType ask it first.
    m_pCallback.reset();
    return *this;
}

ParserToken& ParserToken::Set(ECmdCode code, const std::string& text)
{
    return Reset(code, TYPE_VOID, text, -1, nullptr);
}

ParserToken& ParserToken::Set(const ParserCallback& callback, const std::string& text)
{
    Reset(callback.GetCode(), TYPE_VOID, text, -1, nullptr);
    // Has to follow Reset, which drops the callback.
    m_pCallback = callback.Clone();
    return *this;
}

ParserToken& ParserToken::SetVal(double value, const std::string& text)
{
    m_fVal = value;
    return Reset(VAL, TYPE_NUMBER, text, -1, nullptr);
}

ParserToken& ParserToken::SetVar(double* var, const std::string& text)
{
    return Reset(VAR, TYPE_NUMBER, text, -1, var);
}

ParserToken& ParserToken::SetString(const std::string& text, int index)
{
    return Reset(STRING, TYPE_STRING, text, index, nullptr);
}

void ParserToken::SetIdx(int index)
{
    if (m_iCode != STRING || index < 0) throw ParserError(ERR_INTERNAL);
    m_iIdx = index;
}

ECmdCode ParserToken::GetCode() const
{
    return m_pCallback ? m_pCallback->GetCode() : m_iCode;
}

ETypeCode ParserToken::GetType() const
{
    return m_pCallback ? m_pCallback->GetType() : m_iType;
}

int ParserToken::GetPri() const
{
    if (!m_pCallback) throw ParserError(ERR_INTERNAL);
    return m_pCallback->GetPri();
}

EOprtAssociativity ParserToken::GetAssociativity() const
{
    if (!m_pCallback) throw ParserError(ERR_INTERNAL);
    return m_pCallback->GetAssociativity();
}

int ParserToken::GetArgCount() const
{
    if (!m_pCallback) throw ParserError(ERR_INTERNAL);
    return m_pCallback->GetArgc();
}

generic_fun_type ParserToken::GetFuncAddr() const
{
    return m_pCallback ? m_pCallback->GetAddr() : nullptr;
}

// A variable is read through its pointer at the time of the call, so the result follows later
// changes of the variable; a null pointer reads as 0.
double ParserToken::GetVal() const
{
    switch (m_iCode) {
    case VAL:
        return m_fVal;
    case VAR:
        return m_pVar ? *m_pVar : 0.0;
    default:
        throw ParserError(ERR_INTERNAL);
    }
}

double* ParserToken::GetVar() const
{
    if (m_iCode != VAR) throw ParserError(ERR_INTERNAL);
    return m_pVar;
}

} // namespace mu
