#include "formula/ParserError.h"

namespace mu {

constexpr ParserErrorMsg::ParserErrorMsg()
    : m_vErrMsg{{
          "Unexpected operator \"$TOK$\" found at position $POS$",
          "Unexpected token \"$TOK$\" found at position $POS$.",
          "Unexpected end of expression at position $POS$",
          "Unexpected argument separator at position $POS$",
          "Function arguments used without a function (position: $POS$)",
          "Unexpected value \"$TOK$\" found at position $POS$",
          "Unexpected variable \"$TOK$\" found at position $POS$",
          "Unexpected parenthesis \"$TOK$\" at position $POS$",
          "Unexpected string token found at position $POS$.",
          "String function called with a non string type of argument.",
          "String value used where a numerical argument is expected.",
          "Missing parenthesis",
          "Unexpected function \"$TOK$\" at position $POS$",
          "Unterminated string starting at position $POS$.",
          "Too many parameters for function \"$TOK$\" at expression position $POS$",
          "Too few parameters for function \"$TOK$\" at expression position $POS$",
          "No suitable overload for operator \"$TOK$\" at position $POS$.",
          "Function result is a string.",
          "Invalid function-, variable- or constant name: \"$TOK$\".",
          "Invalid binary operator identifier: \"$TOK$\".",
          "Invalid infix operator identifier: \"$TOK$\".",
          "Invalid postfix operator identifier: \"$TOK$\".",
          "user defined binary operator \"$TOK$\" conflicts with a built in operator.",
          "Invalid pointer to callback function.",
          "Invalid pointer to variable.",
          "Expression is empty.",
          "Name conflict",
          "Invalid value for operator priority (must be greater or equal to zero).",
          "Domain error",
          "Divide by zero",
          "Parser error.",
          "Decimal separator is identic to function argument separator.",
          "The \"$TOK$\" operator must be preceeded by a closing bracket.",
          "If-then-else operator is missing an else clause",
          "Misplaced colon at position $POS$",
          "Internal error",
      }}
{
}

constinit const ParserErrorMsg ParserErrorMsg::m_Instance;

std::string ParserErrorMsg::operator[](int code) const
{
    if (code < 0 || code >= ERR_COUNT) return std::string();
    return m_vErrMsg[static_cast<std::size_t>(code)];
}

ParserError::ParserError() : m_ErrMsg(ParserErrorMsg::Instance()) {}

ParserError::ParserError(EErrorCodes) : m_strMsg("parser error"), m_ErrMsg(ParserErrorMsg::Instance()) {}

ParserError::ParserError(const std::string& message) : m_strMsg(message), m_ErrMsg(ParserErrorMsg::Instance())
{
}

ParserError::ParserError(EErrorCodes code, const std::string& token, const std::string& expression,
                         int position)
    : m_strMsg(ParserErrorMsg::Instance()[code]), m_strFormula(expression), m_strTok(token), m_iPos(position),
      m_iErrc(code), m_ErrMsg(ParserErrorMsg::Instance())
{
    FillPlaceholders();
}

ParserError::ParserError(EErrorCodes code, int position, const std::string& token)
    : ParserError(code, token, std::string(), position)
{
}

ParserError::ParserError(const char* message, int position, const std::string& token)
    : m_strMsg(message ? message : ""), m_strTok(token), m_iPos(position), m_iErrc(ERR_GENERIC),
      m_ErrMsg(ParserErrorMsg::Instance())
{
    FillPlaceholders();
}

ParserError::ParserError(const ParserError& other)
    : m_strMsg(other.m_strMsg), m_strFormula(other.m_strFormula), m_strTok(other.m_strTok),
      m_iPos(other.m_iPos), m_iErrc(other.m_iErrc), m_ErrMsg(ParserErrorMsg::Instance())
{
}

ParserError& ParserError::operator=(const ParserError& other)
{
    if (this != &other) {
        m_strMsg = other.m_strMsg;
        m_strFormula = other.m_strFormula;
        m_strTok = other.m_strTok;
        m_iPos = other.m_iPos;
        m_iErrc = other.m_iErrc;
    }
    return *this;
}

void ParserError::Reset()
{
    m_strMsg.clear();
    m_strFormula.clear();
    m_strTok.clear();
    m_iPos = -1;
    m_iErrc = ERR_UNDEFINED;
}

void ParserError::FillPlaceholders()
{
    // Position first: a token that itself holds "$POS$" must keep it.
    ReplaceSubString(m_strMsg, "$POS$", std::to_string(m_iPos));
    ReplaceSubString(m_strMsg, "$TOK$", m_strTok);
}

void ParserError::ReplaceSubString(std::string& text, const std::string& placeholder,
                                   const std::string& replacement)
{
    if (placeholder.empty()) return;
    std::string result;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = text.find(placeholder, from);
        if (at == std::string::npos) break;
        result.append(text, from, at - from);
        result.append(replacement);
        from = at + placeholder.size();
    }
    if (from == 0) return;
    result.append(text, from, std::string::npos);
    text.swap(result);
}

} // namespace mu
