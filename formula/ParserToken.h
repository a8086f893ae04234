#pragma once
// One token of an expression as the token reader makes it and the compiler moves it around.
#include "formula/ParserCallback.h"
#include "formula/ParserDef.h"

#include <memory>
#include <string>

namespace mu {

class ParserToken
{
public:
    ParserToken() = default;
    ParserToken(const ParserToken& other);
    ParserToken& operator=(const ParserToken& other);
    ParserToken(ParserToken&&) noexcept = default;
    ParserToken& operator=(ParserToken&&) noexcept = default;
    ~ParserToken() = default;

    // Built-in operators, brackets, separators, end: code and text only.
    ParserToken& Set(ECmdCode code, const std::string& text = std::string());
    // Functions and user-defined operators: the token keeps its own copy of the callback.
    ParserToken& Set(const ParserCallback& callback, const std::string& text);
    ParserToken& SetVal(double value, const std::string& text = std::string());
    ParserToken& SetVar(double* var, const std::string& text);
    ParserToken& SetString(const std::string& text, int index);
    // Only STRING tokens carry an index, and only a non-negative one.
    void SetIdx(int index);
    void SetSecondText(const std::string& text) { m_strVal = text; }

    ECmdCode GetCode() const;
    ETypeCode GetType() const;
    int GetPri() const;
    EOprtAssociativity GetAssociativity() const;
    int GetArgCount() const;
    generic_fun_type GetFuncAddr() const;
    const ParserCallback* GetCallback() const { return m_pCallback.get(); }

    double GetVal() const;
    double* GetVar() const;
    int GetIdx() const { return m_iIdx; }
    const std::string& GetAsString() const { return m_strTok; }
    const std::string& GetSecondText() const { return m_strVal; }

private:
    ParserToken& Reset(ECmdCode code, ETypeCode type, const std::string& text, int index, double* var);

    ECmdCode m_iCode = UNKNOWN;
    ETypeCode m_iType = TYPE_VOID;
    double* m_pVar = nullptr;
    int m_iIdx = -1;
    std::string m_strTok;
    std::string m_strVal;
    double m_fVal = 0.0;
    std::unique_ptr<ParserCallback> m_pCallback;
};

} // namespace mu
