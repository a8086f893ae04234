/*
 * Builds the text of parser errors from a table of templates and the details of a failure.
 * Constructors that receive a position store the template first, then the token, and finally have
 * FillPlaceholders insert token and position. Message and token live in fixed-size buffers that
 * cut long text, while the expression is kept whole.
 */
#include "formula/ParserError.h"

#include <cstdio>
#include <cstring>

namespace mu {

// Error codes index this table directly, so its order must match the enumeration; a text inserted
// in the middle would shift the later messages.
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

// constinit demands initialisation at compile time, so the table is ready even for errors raised
// while other static objects are being constructed.
constinit const ParserErrorMsg ParserErrorMsg::m_Instance;

std::string_view ParserErrorMsg::operator[](int code) const
{
    // A code outside the table gives an empty view, and so an empty message.
    if (code < 0 || code >= ERR_COUNT) return std::string_view();
    return m_vErrMsg[static_cast<std::size_t>(code)];
}

namespace {

// Copies text into a fixed record, cut to fit.
void copyCut(char* out, std::size_t capacity, std::string_view text)
{
    // One byte is kept for the terminator: with capacity 8, ten characters are cut to 7. Capacity
    // must be at least 1, or the subtraction wraps around.
    const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    // An empty string_view may hold a null pointer, which memcpy must not receive even for zero
    // bytes.
    if (n) std::memcpy(out, text.data(), n);
    out[n] = 0;
}

} // namespace

ParserError::ParserError() = default;

ParserError::ParserError(EErrorCodes)
{
    SetMessage("parser error");
}

ParserError::ParserError(std::string_view message)
{
    SetMessage(message);
}

ParserError::ParserError(EErrorCodes code, std::string_view token, const std::string& expression,
                         int position)
    : m_strFormula(expression), m_iPos(position), m_iErrc(code)
{
    SetMessage(ParserErrorMsg::Instance()[code]);
    // Must precede FillPlaceholders, which reads m_tok; a long token therefore appears in the
    // message already cut.
    copyCut(m_tok, kTokenSize, token);
    FillPlaceholders();
}

ParserError::ParserError(EErrorCodes code, int position, std::string_view token)
    : ParserError(code, token, std::string(), position)
{
}

ParserError::ParserError(const char* message, int position, std::string_view token)
    : m_iPos(position), m_iErrc(ERR_GENERIC)
{
    SetMessage(message ? message : "");
    copyCut(m_tok, kTokenSize, token);
    FillPlaceholders();
}

void ParserError::SetMessage(std::string_view text)
{
    copyCut(m_msg, kMessageSize, text);
}

void ParserError::Reset()
{
    m_msg[0] = 0;
    m_tok[0] = 0;
    m_strFormula.clear();
    m_iPos = -1;
    m_iErrc = ERR_UNDEFINED;
}

void ParserError::FillPlaceholders()
{
    // One pass over the template: an inserted token or number is never scanned again, so a
    // token that itself holds "$POS$" keeps it.
    char position[16];
    std::snprintf(position, sizeof position, "%d", m_iPos);
    // A separate buffer is needed because m_msg is still being read and an insertion can be longer
    // than its placeholder.
    char out[kMessageSize];
    std::size_t n = 0;
    auto put = [&](std::string_view piece) {
        for (char c : piece)
            if (n < kMessageSize - 1) out[n++] = c;
    };
    for (const char* p = m_msg; *p;) {
        // With position 12, "at position $POS$" becomes "at position 12". strncmp stops at the
        // terminator, so a short tail is not overrun.
        if (std::strncmp(p, "$POS$", 5) == 0) {
            put(position);
            p += 5;
        } else if (std::strncmp(p, "$TOK$", 5) == 0) {
            put(m_tok);
            p += 5;
        } else {
            put(std::string_view(p, 1));
            ++p;
        }
    }
    out[n] = 0;
    std::memcpy(m_msg, out, n + 1);
}

void ParserError::ReplaceSubString(std::string& text, const std::string& placeholder,
                                   const std::string& replacement)
{
    // find matches an empty placeholder without from ever advancing, so the loop would not end.
    if (placeholder.empty()) return;
    std::string result;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = text.find(placeholder, from);
        if (at == std::string::npos) break;
        result.append(text, from, at - from);
        result.append(replacement);
        // The search resumes after the match in the source text, so replacements are not scanned
        // again: "a" to "aa" turns "aba" into "aabaa".
        from = at + placeholder.size();
    }
    // Any match moves from to at least 1, so 0 means none was found and text stays untouched.
    if (from == 0) return;
    result.append(text, from, std::string::npos);
    text.swap(result);
}

} // namespace mu
