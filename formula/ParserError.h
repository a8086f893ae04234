#pragma once
// The one exception type of the expression engine and the table of its message templates.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace mu {

enum EErrorCodes
{
    ERR_UNDEFINED = -1,
    ERR_UNEXPECTED_OPERATOR = 0,
    ERR_UNEXPECTED_TOKEN = 1,
    ERR_UNEXPECTED_END = 2,
    ERR_UNEXPECTED_ARGSEP = 3,
    ERR_ARGUMENTS_WITHOUT_FUNCTION = 4,
    ERR_UNEXPECTED_VALUE = 5,
    ERR_UNEXPECTED_VARIABLE = 6,
    ERR_UNEXPECTED_PARENTHESIS = 7,
    ERR_UNEXPECTED_STRING = 8,
    ERR_STRING_EXPECTED = 9,
    ERR_NUMBER_EXPECTED = 10,
    ERR_MISSING_PARENTHESIS = 11,
    ERR_UNEXPECTED_FUNCTION = 12,
    ERR_UNTERMINATED_STRING = 13,
    ERR_TOO_MANY_PARAMETERS = 14,
    ERR_TOO_FEW_PARAMETERS = 15,
    ERR_NO_OVERLOAD = 16,
    ERR_STRING_RESULT = 17,
    ERR_INVALID_NAME = 18,
    ERR_INVALID_BINOPRT_NAME = 19,
    ERR_INVALID_INFIXOPRT_NAME = 20,
    ERR_INVALID_POSTFIXOPRT_NAME = 21,
    ERR_BUILTIN_CONFLICT = 22,
    ERR_INVALID_CALLBACK = 23,
    ERR_INVALID_VARIABLE_ADDRESS = 24,
    ERR_EMPTY_EXPRESSION = 25,
    ERR_NAME_CONFLICT = 26,
    ERR_INVALID_PRIORITY = 27,
    ERR_DOMAIN = 28,
    ERR_DIVIDE_BY_ZERO = 29,
    ERR_GENERIC = 30,
    ERR_SEPARATOR_CLASH = 31,
    ERR_UNEXPECTED_CONDITIONAL = 32,
    ERR_MISSING_ELSE = 33,
    ERR_MISPLACED_COLON = 34,
    ERR_INTERNAL = 35,
    ERR_COUNT = 36
};

// Message templates by code, with the placeholders "$TOK$" and "$POS$". Constant-initialised,
// so it is ready before any other static initialiser can raise an error.
class ParserErrorMsg
{
public:
    static const ParserErrorMsg& Instance() { return m_Instance; }
    // The template; empty for a code outside the table.
    std::string_view operator[](int code) const;

    ParserErrorMsg(const ParserErrorMsg&) = delete;
    ParserErrorMsg& operator=(const ParserErrorMsg&) = delete;

private:
    constexpr ParserErrorMsg();
    static const ParserErrorMsg m_Instance;
    std::array<const char*, ERR_COUNT> m_vErrMsg;
};

// Message and token are held in fixed records, so raising an error while an expression is
// evaluated allocates nothing of its own: the longest template with a 255-character token fits,
// and a longer token is cut to 255 characters.
class ParserError
{
public:
    static constexpr std::size_t kMessageSize = 1024;
    static constexpr std::size_t kTokenSize = 256;

    ParserError();
    // The generic parser error: "parser error", code ERR_UNDEFINED whatever code is given.
    explicit ParserError(EErrorCodes code);
    // A finished message, code ERR_UNDEFINED.
    explicit ParserError(std::string_view message);
    ParserError(EErrorCodes code, std::string_view token, const std::string& expression = std::string(),
                int position = -1);
    ParserError(EErrorCodes code, int position, std::string_view token);
    // A message text of the caller's own, placeholders replaced; code ERR_GENERIC.
    ParserError(const char* message, int position = -1, std::string_view token = std::string_view());
    ParserError(const ParserError& other) = default;
    ParserError& operator=(const ParserError& other) = default;
    ~ParserError() = default;

    void SetFormula(const std::string& expression) { m_strFormula = expression; }
    std::string_view GetMsg() const { return m_msg; }
    const std::string& GetExpr() const { return m_strFormula; }
    std::string_view GetToken() const { return m_tok; }
    int GetPos() const { return m_iPos; }
    EErrorCodes GetCode() const { return m_iErrc; }
    void Reset();

    // Replaces every occurrence of placeholder, never rescanning inserted text.
    static void ReplaceSubString(std::string& text, const std::string& placeholder,
                                 const std::string& replacement);

private:
    void SetMessage(std::string_view text);
    void FillPlaceholders();

    char m_msg[kMessageSize] = {};
    char m_tok[kTokenSize] = {};
    std::string m_strFormula;
    int m_iPos = -1;
    EErrorCodes m_iErrc = ERR_UNDEFINED;
};

// A failure raised while an expression runs on a thread that must not throw (the render thread)
// is kept here as a status instead: the evaluator checks it after every call and stops there.
// With no status open on the thread, a failure throws.
struct Status
{
    bool failed = false;
    ParserError error;
};

inline thread_local Status* tOpenStatus = nullptr;

// Opens a status for the calling thread while alive; scopes nest (an inner evaluation keeps its
// own failures).
class StatusScope
{
public:
    explicit StatusScope(Status& status) : StatusScope(&status) {}
    // With null, no status is open while alive: compiling (which runs the string functions)
    // fails by throwing, whoever compiles.
    explicit StatusScope(Status* status) : previous(tOpenStatus) { tOpenStatus = status; }
    ~StatusScope() { tOpenStatus = previous; }
    StatusScope(const StatusScope&) = delete;
    StatusScope& operator=(const StatusScope&) = delete;

private:
    Status* previous;
};

// True while the calling thread's open status holds a failure.
inline bool Failing()
{
    const Status* status = tOpenStatus;
    return status && status->failed;
}

// Kept in the open status (the first failure stands) or, with none open, thrown.
inline void Raise(const ParserError& error)
{
    Status* status = tOpenStatus;
    if (!status) throw error;
    if (status->failed) return;
    status->error = error;
    status->failed = true;
}

} // namespace mu
