/*
 * Turns an expression into tokens, one per ReadNextToken call, by trying a chain of recognisers in
 * a fixed order. A recogniser that declines leaves position and flags alone; one that accepts
 * fills the token, moves m_iPos past the text it took and sets m_iSynFlags for whatever comes
 * next. SetParent ties the reader to a parser's definition maps, and SetFormula or ReInit must put
 * the state back to the start before a text is read. Reading also writes to the parser: string
 * literals are appended to its buffer, and variables made by the factory enter its variable map.
 */
#include "formula/ParserTokenReader.h"

#include "formula/ParserBase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mu {

namespace {
// Flags after each kind of token: the kinds that may not come next.
constexpr unsigned kAfterBuiltInOprt = 0x3AD2;
// Also used after an argument separator. It forbids a closing bracket, another separator and the
// end, so "f(1,)" and "f(1,,2)" are both errors.
constexpr unsigned kAfterUserOprt = 0xAD2;
// Differs from kAfterBracketOpen in the NO_BRACKET_CLOSE bit (0x2) alone: "f()" passes, "()" does
// not.
constexpr unsigned kAfterCallOpen = 0x3AD0;
constexpr unsigned kAfterBracketOpen = 0x3AD2;
constexpr unsigned kAfterBracketClose = 0xD2D;
constexpr unsigned kAfterIfElse = 0x32C2;
// All bits except NO_BRACKET_OPEN, so nothing but "(" can follow a function name.
constexpr unsigned kAfterFunction = 0xFFFFFFFE;
constexpr unsigned kAfterConst = 0x52D;
constexpr unsigned kAfterLiteral = 0xD2D;
// This is kAfterLiteral without NO_ASSIGN (0xD2D - 0x800 = 0x52D): an assignment may follow a
// variable but not a number literal.
constexpr unsigned kAfterVar = 0x52D;
// kAfterVar plus NO_POSTFIXOPRT (0x80).
constexpr unsigned kAfterUndefVar = 0x5AD;
// The clear bits are 0x252: a closing bracket, a separator, a binary operator or the end may
// follow a string.
constexpr unsigned kAfterString = 0xFFFFFDAD;
constexpr unsigned kAfterInfixOprt = 0xDC2;
constexpr unsigned kAfterPostfixOprt = 0xCAD;
// Number of c_DefaultOprt entries searched. An entry's index is also cast to its ECmdCode, so the
// table, the enum and this count have to change together.
constexpr int kBuiltInCount = 18;
} // namespace

// Errors are reported through the parser and the maps belong to it, so a null parent ends the
// program at once instead of failing later.
ParserTokenReader::ParserTokenReader(ParserBase* parent) : m_pParser(parent)
{
    if (!parent) {
        std::fputs("ParserTokenReader: no parser\n", stderr);
        std::abort();
    }
    SetParent(parent);
}

ParserTokenReader::ParserTokenReader(const ParserTokenReader& other) : m_pParser(other.m_pParser)
{
    Assign(other);
}

ParserTokenReader& ParserTokenReader::operator=(const ParserTokenReader& other)
{
    Assign(other);
    return *this;
}

// The map pointers are copied as they stand, so the copy keeps reading the other reader's parser
// until SetParent binds it elsewhere; Clone does both steps.
void ParserTokenReader::Assign(const ParserTokenReader& other)
{
    if (this == &other) return;
    m_pParser = other.m_pParser;
    m_strFormula = other.m_strFormula;
    m_iPos = other.m_iPos;
    m_iSynFlags = other.m_iSynFlags;
    m_UsedVar = other.m_UsedVar;
    m_pFunDef = other.m_pFunDef;
    m_pPostOprtDef = other.m_pPostOprtDef;
    m_pInfixOprtDef = other.m_pInfixOprtDef;
    m_pOprtDef = other.m_pOprtDef;
    m_pConstDef = other.m_pConstDef;
    m_pStrVarDef = other.m_pStrVarDef;
    m_pVarDef = other.m_pVarDef;
    m_bIgnoreUndefVar = other.m_bIgnoreUndefVar;
    m_vIdentFun = other.m_vIdentFun;
    m_pFactory = other.m_pFactory;
    m_pFactoryData = other.m_pFactoryData;
    m_iBrackets = other.m_iBrackets;
    m_cArgSep = other.m_cArgSep;
}

std::unique_ptr<ParserTokenReader> ParserTokenReader::Clone(ParserBase* parent) const
{
    auto copy = std::make_unique<ParserTokenReader>(*this);
    copy->SetParent(parent);
    return copy;
}

// The parent must not be null. The pointers refer to the definitions object the parser holds now,
// so this must be called again if the parser switches to a different one.
void ParserTokenReader::SetParent(ParserBase* parent)
{
    m_pParser = parent;
    const ParserBase::Definitions& definitions = *parent->m_pDefinitions;
    m_pFunDef = &definitions.functions;
    m_pPostOprtDef = &definitions.postfix;
    m_pInfixOprtDef = &definitions.infix;
    m_pOprtDef = &definitions.binary;
    m_pConstDef = &definitions.constants;
    m_pStrVarDef = &parent->m_StrVarDef;
    m_pVarDef = &parent->m_VarDef;
}

void ParserTokenReader::SetFormula(const std::string& expression)
{
    m_strFormula = expression;
    ReInit();
}

// Keeps the text. SwapFormula resets nothing, so a swapped-in expression needs this call before it
// is read.
void ParserTokenReader::ReInit()
{
    m_iPos = 0;
    // START_FLAGS does not contain NO_END, so an empty expression yields an END token here and no
    // error.
    m_iSynFlags = START_FLAGS;
    m_iBrackets = 0;
    m_UsedVar.clear();
    // Otherwise a function name left from the previous expression would make a leading "(" look
    // like the opening of a call.
    m_lastTok = ParserToken();
}

void ParserTokenReader::SetVarCreator(facfun_type factory, void* userData)
{
    m_pFactory = factory;
    m_pFactoryData = userData;
}

// Recognisers are tried from the front, so the newest one can take over text that an older one
// would also accept.
void ParserTokenReader::AddValIdent(identfun_type recogniser)
{
    m_vIdentFun.insert(m_vIdentFun.begin(), recogniser);
}

// Declared [[noreturn]]: callers carry on as if the check had passed, so the parser's Error must
// not return.
void ParserTokenReader::Error(EErrorCodes code, int pos, const std::string& token) const
{
    m_pParser->Error(code, pos, token);
}

// Outside the text the answer is '\0', which an embedded zero byte also gives; callers that must
// tell the two apart compare the position with the size.
char ParserTokenReader::CharAt(int pos) const
{
    return pos >= 0 && static_cast<std::size_t>(pos) < m_strFormula.size() ? m_strFormula[pos] : '\0';
}

// pos may equal the text's size, which leaves an empty remainder, but must not exceed it, or
// substr throws std::out_of_range.
bool ParserTokenReader::StartsWithAt(int pos, std::string_view text) const
{
    return std::string_view(m_strFormula).substr(static_cast<std::size_t>(pos)).starts_with(text);
}

int ParserTokenReader::ExtractNameToken(std::string& token, int pos) const
{
    int end = pos;
    while (static_cast<std::size_t>(end) < m_strFormula.size() && IsValidNameChar(m_strFormula[end]))
        ++end;
    token.assign(m_strFormula, static_cast<std::size_t>(pos), static_cast<std::size_t>(end - pos));
    return end;
}

int ParserTokenReader::ExtractAlphaToken(std::string& token, int pos) const
{
    int end = pos;
    while (static_cast<std::size_t>(end) < m_strFormula.size() && IsValidAlphaChar(m_strFormula[end]))
        ++end;
    token.assign(m_strFormula, static_cast<std::size_t>(pos), static_cast<std::size_t>(end - pos));
    return end;
}

int ParserTokenReader::ExtractToken(const std::string& charset, std::string& token, int pos) const
{
    int end = pos;
    while (static_cast<std::size_t>(end) < m_strFormula.size() &&
           charset.find(m_strFormula[end]) != std::string::npos)
        ++end;
    token.assign(m_strFormula, static_cast<std::size_t>(pos), static_cast<std::size_t>(end - pos));
    return end;
}

// Tries the operator characters first and falls back to letters only when there are none, so a
// symbol and a word standing side by side are not joined into one run by the fallback.
int ParserTokenReader::ExtractOperatorToken(std::string& token, int pos) const
{
    int end = ExtractToken(m_pParser->m_sInfixOprtChars, token, pos);
    if (end != pos) return end;
    return ExtractAlphaToken(token, pos);
}

ParserToken ParserTokenReader::ReadNextToken()
{
    ParserToken tok;
    // Blanks and control characters; an embedded zero byte is not skipped and ends in an error.
    while (static_cast<std::size_t>(m_iPos) < m_strFormula.size()) {
        // Without the cast, bytes above 127 would be negative where char is signed and would be
        // skipped as blanks.
        unsigned char c = static_cast<unsigned char>(m_strFormula[m_iPos]);
        if (c == 0 || c > 32) break;
        ++m_iPos;
    }

    // The order decides ambiguous text. IsOprt runs before IsBuiltIn, so a longer user operator is
    // not cut short by a built-in one that begins it; constants come before variables, and postfix
    // operators come last.
    bool accepted = IsEOF(tok) || IsOprt(tok) || IsFunTok(tok) || IsBuiltIn(tok) || IsArgSep(tok) ||
                    IsValTok(tok) || IsVarTok(tok) || IsStrVarTok(tok) || IsString(tok) ||
                    IsInfixOpTok(tok) || IsPostOpTok(tok);
    // Tried after all the others, so an unknown name becomes a variable only when no defined
    // meaning fits.
    if (!accepted && (m_bIgnoreUndefVar || m_pFactory)) accepted = IsUndefVarTok(tok);
    if (!accepted) {
        std::string name;
        int end = ExtractNameToken(name, m_iPos);
        // With no name at this position, the message shows the whole rest of the expression.
        if (end == m_iPos) name.assign(m_strFormula, static_cast<std::size_t>(m_iPos), std::string::npos);
        Error(ERR_UNEXPECTED_TOKEN, m_iPos, name);
    }
    // IsBuiltIn looks at this to tell the bracket of a call from a grouping one.
    m_lastTok = tok;
    return tok;
}

bool ParserTokenReader::IsEOF(ParserToken& tok)
{
    if (static_cast<std::size_t>(m_iPos) < m_strFormula.size()) return false;
    // In "1+" the operator has set NO_END, so the end is an error; "(1" passes this test and fails
    // the bracket count below.
    if (m_iSynFlags & NO_END) Error(ERR_UNEXPECTED_END, m_iPos);
    if (m_iBrackets > 0) Error(ERR_MISSING_PARENTHESIS, m_iPos, ")");
    m_iSynFlags = 0;
    tok.Set(END);
    return true;
}

bool ParserTokenReader::IsOprt(ParserToken& tok)
{
    std::string run;
    int end = ExtractOperatorToken(run, m_iPos);
    if (end == m_iPos) return false;
    // A run that is exactly a built-in operator is left to IsBuiltIn. With the built-ins off, user
    // operators may use these texts themselves.
    if (m_pParser->m_bBuiltInOp) {
        for (int i = 0; i < kBuiltInCount; ++i)
            if (run == ParserBase::c_DefaultOprt[i]) return false;
    }
    // Greatest name first, so that of two names where one begins the other the longer wins.
    for (auto it = m_pOprtDef->rbegin(); it != m_pOprtDef->rend(); ++it) {
        const std::string& name = it->first;
        if (name.empty() || !StartsWithAt(m_iPos, name)) continue;
        // Where a binary operator cannot stand, the same sign may still be a prefix operator; if
        // it is not, later recognisers get their turn.
        if (m_iSynFlags & NO_BINOPRT) return IsInfixOpTok(tok);
        tok.Set(it->second, run);
        m_iPos += static_cast<int>(name.size());
        m_iSynFlags = kAfterUserOprt;
        return true;
    }
    return false;
}

bool ParserTokenReader::IsFunTok(ParserToken& tok)
{
    std::string name;
    int end = ExtractNameToken(name, m_iPos);
    if (end == m_iPos) return false;
    auto it = m_pFunDef->find(name);
    if (it == m_pFunDef->end()) return false;
    // The bracket must follow the name directly. Without it the name may still turn out to be a
    // constant or a variable; with it the bracket is left for the next call.
    if (CharAt(end) != '(') return false;
    tok.Set(it->second, name);
    int start = m_iPos;
    m_iPos = end;
    if (m_iSynFlags & NO_FUNCTION) Error(ERR_UNEXPECTED_FUNCTION, start, name);
    m_iSynFlags = kAfterFunction;
    return true;
}

bool ParserTokenReader::IsBuiltIn(ParserToken& tok)
{
    for (int i = 0; i < kBuiltInCount; ++i) {
        const char* text = ParserBase::c_DefaultOprt[i];
        // The first matching entry wins, so where one text begins another, their order in the
        // table decides.
        if (!StartsWithAt(m_iPos, text)) continue;
        // Relies on the enum order: the operators run up to ASSIGN, with brackets and the
        // conditional signs after it.
        if (i <= ASSIGN) {
            if (i == ASSIGN && (m_iSynFlags & NO_ASSIGN)) Error(ERR_UNEXPECTED_OPERATOR, m_iPos, text);
            // With the built-in operators off none of these texts is taken.
            if (!m_pParser->m_bBuiltInOp) continue;
            // In "2*-3" the "*" has set NO_BINOPRT, so the "-" is accepted only if it is defined
            // as a prefix operator.
            if (m_iSynFlags & NO_BINOPRT) {
                if (IsInfixOpTok(tok)) return true;
                Error(ERR_UNEXPECTED_OPERATOR, m_iPos, text);
            }
            m_iSynFlags = kAfterBuiltInOprt;
        } else {
            switch (i) {
            case BRACKET_OPEN:
                if (m_iSynFlags & NO_BRACKET_OPEN) Error(ERR_UNEXPECTED_PARENTHESIS, m_iPos, text);
                m_iSynFlags = m_lastTok.GetCode() == CALL ? kAfterCallOpen : kAfterBracketOpen;
                ++m_iBrackets;
                break;
            case BRACKET_CLOSE:
                if (m_iSynFlags & NO_BRACKET_CLOSE) Error(ERR_UNEXPECTED_PARENTHESIS, m_iPos, text);
                m_iSynFlags = kAfterBracketClose;
                // Catches a bracket that was never opened: in "1)" the flags allow it, but the
                // count is 0. ReInit clears the count left behind.
                if (m_iBrackets-- <= 0) Error(ERR_UNEXPECTED_PARENTHESIS, m_iPos, text);
                break;
            case IF:
                if (m_iSynFlags & NO_IF) Error(ERR_UNEXPECTED_CONDITIONAL, m_iPos, text);
                m_iSynFlags = kAfterIfElse;
                break;
            case ELSE:
                if (m_iSynFlags & NO_ELSE) Error(ERR_UNEXPECTED_CONDITIONAL, m_iPos, text);
                m_iSynFlags = kAfterIfElse;
                break;
            default:
                Error(ERR_INTERNAL, m_iPos, text);
            }
        }
        m_iPos += static_cast<int>(std::strlen(text));
        tok.Set(static_cast<ECmdCode>(i), text);
        return true;
    }
    return false;
}

bool ParserTokenReader::IsArgSep(ParserToken& tok)
{
    // The size test matters when the separator is '\0', because CharAt gives that value beyond the
    // end too.
    if (CharAt(m_iPos) != m_cArgSep || static_cast<std::size_t>(m_iPos) >= m_strFormula.size()) return false;
    std::string sep(1, m_cArgSep);
    if (m_iSynFlags & NO_ARGSEP) Error(ERR_UNEXPECTED_ARGSEP, m_iPos, sep);
    ++m_iPos;
    tok.Set(ARGSEP, sep);
    m_iSynFlags = kAfterUserOprt;
    return true;
}

bool ParserTokenReader::IsValTok(ParserToken& tok)
{
    std::string name;
    int end = ExtractNameToken(name, m_iPos);
    if (end != m_iPos) {
        auto it = m_pConstDef->find(name);
        // A hidden constant is passed over, so its name can still be read as a variable further
        // down the chain.
        if (it != m_pConstDef->end() && !m_pParser->IsHiddenConst(name)) {
            int start = m_iPos;
            m_iPos = end;
            tok.SetVal(it->second, name);
            if (m_iSynFlags & NO_VALUE) Error(ERR_UNEXPECTED_VALUE, start, name);
            m_iSynFlags = kAfterConst;
            return true;
        }
    }

    const char* text = m_strFormula.c_str() + m_iPos;
    for (identfun_type recogniser : m_vIdentFun) {
        // The recogniser receives the remaining text but a position counted from the start of the
        // expression, and must advance it by the length it took. Starting at 2, "3.5" gives 5, and
        // the literal is the 3 characters from 2.
        int pos = m_iPos;
        double value = 0.0;
        if (recogniser(text, &pos, &value) != 1) continue;
        // A recogniser that claims more than the text holds is not believed.
        pos = std::clamp(pos, m_iPos, static_cast<int>(m_strFormula.size()));
        int start = m_iPos;
        std::string literal(m_strFormula, static_cast<std::size_t>(start),
                            static_cast<std::size_t>(pos - start));
        if (m_iSynFlags & NO_VALUE) Error(ERR_UNEXPECTED_VALUE, start, literal);
        m_iPos = pos;
        tok.SetVal(value, literal);
        m_iSynFlags = kAfterLiteral;
        return true;
    }
    return false;
}

bool ParserTokenReader::IsVarTok(ParserToken& tok)
{
    if (m_pVarDef->empty()) return false;
    std::string name;
    int end = ExtractNameToken(name, m_iPos);
    if (end == m_iPos) return false;
    auto it = m_pVarDef->find(name);
    if (it == m_pVarDef->end()) return false;
    if (m_iSynFlags & NO_VARIABLE) Error(ERR_UNEXPECTED_VARIABLE, m_iPos, name);
    // Taken before the hook runs, so the token does not depend on the map iterator afterwards.
    double* var = it->second;
    int start = m_iPos;
    m_pParser->OnDetectVar(&m_strFormula, start, end);
    // The hook is handed the expression itself, so the text's size is read again here to bound the
    // new position.
    m_iPos = std::clamp(end, m_iPos, static_cast<int>(m_strFormula.size()));
    tok.SetVar(var, name);
    m_UsedVar[name] = var;
    m_iSynFlags = kAfterVar;
    return true;
}

bool ParserTokenReader::IsStrVarTok(ParserToken& tok)
{
    if (!m_pStrVarDef || m_pStrVarDef->empty()) return false;
    std::string name;
    int end = ExtractNameToken(name, m_iPos);
    if (end == m_iPos) return false;
    auto it = m_pStrVarDef->find(name);
    if (it == m_pStrVarDef->end()) return false;
    if (m_iSynFlags & NO_STRING) Error(ERR_UNEXPECTED_VARIABLE, m_iPos, name);
    m_iPos = end;
    const std::vector<std::string>& buffer = m_pParser->m_vStringVarBuf;
    // The map holds an index into the parser's string buffer; one outside the buffer means the two
    // are out of step.
    if (buffer.empty() || it->second >= buffer.size()) Error(ERR_INTERNAL);
    tok.SetString(buffer[it->second], static_cast<int>(buffer.size()));
    m_iSynFlags = kAfterString;
    return true;
}

bool ParserTokenReader::IsString(ParserToken& tok)
{
    if (CharAt(m_iPos) != '"' || static_cast<std::size_t>(m_iPos) >= m_strFormula.size()) return false;
    // A backslash escapes a quote only; every other backslash stays.
    std::string content;
    int escapes = 0;
    bool closed = false;
    for (std::size_t i = static_cast<std::size_t>(m_iPos) + 1; i < m_strFormula.size(); ++i) {
        char c = m_strFormula[i];
        if (c != '"') {
            content.push_back(c);
            continue;
        }
        // The backslash already stored is overwritten by the quote. A literal therefore cannot end
        // in a backslash, since the quote after it counts as escaped.
        if (!content.empty() && content.back() == '\\') {
            content.back() = '"';
            ++escapes;
            continue;
        }
        closed = true;
        break;
    }
    if (!closed) Error(ERR_UNTERMINATED_STRING, m_iPos, "\"");
    if (m_iSynFlags & NO_STRING) Error(ERR_UNEXPECTED_STRING, m_iPos, content);
    // Appended after both checks, so a rejected string does not reach the buffer. The token's
    // index is the size after appending: 1 for the first literal.
    m_pParser->m_vStringBuf.push_back(content);
    tok.SetString(content, static_cast<int>(m_pParser->m_vStringBuf.size()));
    // Counts the two outer quotes and one dropped backslash per escape. The six characters "a\"b"
    // leave three of content, and 3 + 2 + 1 = 6.
    m_iPos += static_cast<int>(content.size()) + 2 + escapes;
    m_iSynFlags = kAfterString;
    return true;
}

bool ParserTokenReader::IsInfixOpTok(ParserToken& tok)
{
    std::string run;
    int end = ExtractToken(m_pParser->m_sInfixOprtChars, run, m_iPos);
    if (end == m_iPos) return false;
    for (auto it = m_pInfixOprtDef->rbegin(); it != m_pInfixOprtDef->rend(); ++it) {
        const std::string& name = it->first;
        // Takes the greatest defined name that begins the run and leaves the rest for the next
        // call. With "-" as the sole prefix operator, "--3" gives one token, and the second "-" is
        // then an error.
        if (name.empty() || name.size() > run.size() || run.compare(0, name.size(), name) != 0) continue;
        tok.Set(it->second, name);
        m_iPos += static_cast<int>(name.size());
        // A run that is just "." is exempt from the flag.
        if ((m_iSynFlags & NO_INFIXOPRT) && run != ".") Error(ERR_UNEXPECTED_OPERATOR, m_iPos, name);
        m_iSynFlags = kAfterInfixOprt;
        return true;
    }
    return false;
}

bool ParserTokenReader::IsPostOpTok(ParserToken& tok)
{
    // Declines where the other recognisers would raise, so text that nothing else accepts ends as
    // an unexpected token in ReadNextToken.
    if (m_iSynFlags & NO_POSTFIXOPRT) return false;
    std::string run;
    int end = ExtractToken(m_pParser->m_sOprtChars, run, m_iPos);
    if (end == m_iPos) return false;
    for (auto it = m_pPostOprtDef->rbegin(); it != m_pPostOprtDef->rend(); ++it) {
        const std::string& name = it->first;
        if (name.empty() || name.size() > run.size() || run.compare(0, name.size(), name) != 0) continue;
        tok.Set(it->second, run);
        m_iPos += static_cast<int>(name.size());
        m_iSynFlags = kAfterPostfixOprt;
        return true;
    }
    return false;
}

bool ParserTokenReader::IsUndefVarTok(ParserToken& tok)
{
    std::string name;
    int end = ExtractNameToken(name, m_iPos);
    if (end == m_iPos) return false;
    if (m_iSynFlags & NO_VARIABLE) Error(ERR_UNEXPECTED_VARIABLE, m_iPos, name);
    if (m_pFactory) {
        // The name goes into the parser's variable map below, so later uses are found by IsVarTok
        // and the factory is not asked again.
        double* var = m_pFactory(name.c_str(), m_pFactoryData);
        // A factory that gives no storage would leave the bytecode reading through null.
        if (!var) Error(ERR_INVALID_VARIABLE_ADDRESS, m_iPos, name);
        tok.SetVar(var, name);
        (*m_pVarDef)[name] = var;
        m_UsedVar[name] = var;
    } else {
        // The token points at this reader's own zero, so it must not be used after the reader is
        // gone. The null entry in m_UsedVar marks the name as undefined.
        tok.SetVar(&m_fZero, name);
        m_UsedVar[name] = nullptr;
    }
    m_iPos = end;
    m_iSynFlags = kAfterUndefVar;
    return true;
}

} // namespace mu
