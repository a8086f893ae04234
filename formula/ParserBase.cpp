/*
 * Compiles a formula text to bytecode and evaluates it over doubles. SetExpr hands the text to the
 * token reader; the first evaluation goes through ParseString, where CreateRPN orders the tokens
 * with two stacks and fills m_vRPN, after which m_pParseFormula points straight at a runner.
 * Defining or clearing names calls ReInit, which points it back at ParseString. The runners walk
 * the bytecode entry by entry (RunCmdCode) or in fused form (RunFused) and leave the results in
 * m_vStackBuffer from slot 1. Copies share their definitions until one of them changes something,
 * and the character sets must be set before names are defined.
 */
#include "formula/ParserBase.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

namespace mu {

// Command codes index this table, as in c_DefaultOprt[code] in StackDump, so its order must follow
// the numbering of the codes. The closing nullptr ends the search loop in DefineOprt.
const char* ParserBase::c_DefaultOprt[] = {"<=", ">=", "!=", "==", "<", ">", "+", "-", "*",    "/",
                                           "^",  "&&", "||", "=",  "(", ")", "?", ":", nullptr};
// Static, so a separator set through one parser holds for the others too.
std::locale ParserBase::s_locale = std::locale::classic();
bool ParserBase::g_DbgDumpCmdCode = false;
bool ParserBase::g_DbgDumpStack = false;

namespace {
constexpr const char* kVersion = "1.0.0";
constexpr const char* kBuildTag = "Quorvalen";

// Ends the process when the set is empty. Otherwise the result points into the parser's own string
// and goes stale when that set is defined again.
const char* RequireCharset(const std::string& set, const char* what)
{
    if (set.empty()) {
        // Front ends set all three sets before they define anything.
        std::fprintf(stderr, "mu::ParserBase: %s character set used before it was set\n", what);
        std::abort();
    }
    return set.c_str();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Construction, copying, hooks

ParserBase::ParserBase()
    : m_pParseFormula(&ParserBase::ParseString), m_pDefinitions(std::make_shared<Definitions>()),
      m_pTokenReader(std::make_unique<ParserTokenReader>(this))
{
}

// The members are built in full first, because Assign calls ReInit on this object and that needs a
// token reader in place.
ParserBase::ParserBase(const ParserBase& other)
    : m_pParseFormula(&ParserBase::ParseString), m_pDefinitions(std::make_shared<Definitions>()),
      m_pTokenReader(std::make_unique<ParserTokenReader>(this))
{
    Assign(other);
}

ParserBase& ParserBase::operator=(const ParserBase& other)
{
    Assign(other);
    return *this;
}

ParserBase::~ParserBase() = default;

// Copies the definitions, variables and reader but not the bytecode: the copy stays at ParseString
// and compiles at its first evaluation. m_VarDef holds addresses, so both parsers work on the same
// variables.
void ParserBase::Assign(const ParserBase& other)
{
    // Without this test ReInit would empty the string buffer that is about to be copied from.
    if (this == &other) return;
    ReInit();
    // Shared from here on: whichever of the two changes a definition takes its own copy.
    m_pDefinitions = other.m_pDefinitions;
    m_vHiddenConst = other.m_vHiddenConst;
    m_VarDef = other.m_VarDef;
    m_bBuiltInOp = other.m_bBuiltInOp;
    m_vStringBuf = other.m_vStringBuf;
    m_vStackBuffer = other.m_vStackBuffer;
    m_nFinalResultIdx = other.m_nFinalResultIdx;
    m_StrVarDef = other.m_StrVarDef;
    m_vStringVarBuf = other.m_vStringVarBuf;
    m_nIfElseCounter = other.m_nIfElseCounter;
    // Each parser owns its reader alone, so the reader is cloned with this object as parent
    // instead of being shared like the definitions.
    m_pTokenReader = other.m_pTokenReader->Clone(this);
    m_sNameChars = other.m_sNameChars;
    m_sOprtChars = other.m_sOprtChars;
    m_sInfixOprtChars = other.m_sInfixOprtChars;
}

// NaN counts as false, in line with IsTrue and ApplyIfElse, so a NaN condition takes the else
// branch.
bool ParserBase::IsFalse(double value) const
{
    return value == 0.0 || std::isnan(value);
}

void ParserBase::OnDetectVar(std::string*, int&, int&) {}

// Step calls this hook before it runs an entry. Returning true means the hook carried the entry
// out itself; the default false lets the built-in code run.
bool ParserBase::ApplyCustom(const SToken*, double*, int&) const
{
    return false;
}

bool ParserBase::ToString(std::string&, double) const
{
    return false;
}

// The character sets come first: defining a name reads them through the Valid...Chars getters,
// which abort on an empty set.
void ParserBase::Init()
{
    InitCharSets();
    InitFun();
    InitConst();
    InitOprt();
}

// Replaces the reader whole, so the formula text, recognisers, variable factory and argument
// separator held by the old one are lost.
void ParserBase::InitTokenReader()
{
    m_pTokenReader = std::make_unique<ParserTokenReader>(this);
}

// Drops the compiled form, so the next evaluation enters ParseString and compiles again. Methods
// that change what a text means must end with this call, or old bytecode would go on running.
void ParserBase::ReInit() const
{
    m_pParseFormula = &ParserBase::ParseString;
    m_vStringBuf.clear();
    m_vRPN.clear();
    m_pTokenReader->ReInit();
    m_nIfElseCounter = 0;
}

// Does not return, and callers rely on it: CheckOprt has no break after its calls. LocateError
// gets local copies by reference and may rewrite the code, position and texts before the throw.
void ParserBase::Error(EErrorCodes code, int pos, const std::string& token) const
{
    std::string named = token, expression = m_pTokenReader->GetExpr();
    LocateError(code, pos, named, expression);
    throw ParserError(code, named, expression, pos);
}

void ParserBase::LocateError(EErrorCodes&, int&, std::string&, std::string&) const {}

// ---------------------------------------------------------------------------------------------
// Definitions

void ParserBase::CheckName(const std::string& name, const std::string& charset) const
{
    // The leading digit needs a test of its own, because the character set may well allow digits
    // in later places.
    if (name.empty() || name.find_first_not_of(charset) != std::string::npos ||
        (name[0] >= '0' && name[0] <= '9'))
        Error(ERR_INVALID_NAME, -1, name);
}

// The kind held in the callback picks the error code, so a bad infix name and a bad postfix name
// are told apart.
void ParserBase::CheckOprt(const std::string& name, const ParserCallback& callback,
                           const std::string& charset) const
{
    if (!name.empty() && name.find_first_not_of(charset) == std::string::npos &&
        !(name[0] >= '0' && name[0] <= '9'))
        return;
    switch (callback.GetCode()) {
    case INFIXOPRT:
        Error(ERR_INVALID_INFIXOPRT_NAME, -1, name);
    case POSTFIXOPRT:
        Error(ERR_INVALID_POSTFIXOPRT_NAME, -1, name);
    default:
        Error(ERR_INVALID_NAME, -1, name);
    }
}

// Copy on write: changes to the maps must go through here. With a use count of 1 the object is
// edited in place; with 2 or more this parser moves to its own copy first, and the other holders
// keep what they had. The reader is given its parent again because the definitions object was
// replaced.
ParserBase::Definitions& ParserBase::OwnDefinitions()
{
    if (m_pDefinitions.use_count() != 1) {
        m_pDefinitions = std::make_shared<Definitions>(*m_pDefinitions);
        m_pTokenReader->SetParent(this);
    }
    return *m_pDefinitions;
}

// Takes over definitions that other parsers may hold as well; a null pointer changes nothing.
// Later changes go through OwnDefinitions and so do not reach the other holders.
void ParserBase::ShareDefinitions(std::shared_ptr<Definitions> shared)
{
    if (!shared) return;
    m_pDefinitions = std::move(shared);
    m_pTokenReader->SetParent(this);
    ReInit();
}

// The member pointer picks the map to write and also decides which conflicts count. The target map
// is left out of its own test, so defining a name again replaces the old callback. The checks run
// before OwnDefinitions, so a refused name neither copies nor changes the definitions.
void ParserBase::AddCallback(const std::string& name, const ParserCallback& callback, funmap_member storage,
                             const char* charset)
{
    if (!callback.GetAddr()) Error(ERR_INVALID_CALLBACK);
    // A function or postfix operator may share its name with nothing else; an infix and a binary
    // operator may share one ("-").
    const Definitions& d = *m_pDefinitions;
    using D = Definitions;
    if (storage != &D::functions && d.functions.count(name)) Error(ERR_NAME_CONFLICT, -1, name);
    if (storage != &D::postfix && d.postfix.count(name)) Error(ERR_NAME_CONFLICT, -1, name);
    if (storage != &D::infix && storage != &D::binary && (d.infix.count(name) || d.binary.count(name)))
        Error(ERR_NAME_CONFLICT, -1, name);
    // A null charset becomes an empty one, and CheckOprt then refuses whatever name is given.
    CheckOprt(name, callback, charset ? std::string(charset) : std::string());
    (OwnDefinitions().*storage).insert_or_assign(name, callback);
    ReInit();
}

// With the built-in operators on, their names are refused, and so are the brackets, "?", ":" and
// "=", which stand in the same table. On the priority: with a 32-bit unsigned, -1 arrives as
// 4294967295 and the cast turns it back into -1.
void ParserBase::DefineOprt(const std::string& name, fun_type2 fun, unsigned priority,
                            EOprtAssociativity associativity, bool optimizable)
{
    if (m_bBuiltInOp) {
        for (int i = 0; c_DefaultOprt[i]; ++i)
            if (name == c_DefaultOprt[i]) Error(ERR_BUILTIN_CONFLICT, -1, name);
    }
    // Negative priorities arrive wrapped through the unsigned parameter and are kept as given.
    AddCallback(name, ParserCallback(fun, optimizable, static_cast<int>(priority), associativity),
                &Definitions::binary, ValidOprtChars());
}

void ParserBase::DefineInfixOprt(const std::string& name, fun_type1 fun, int priority, bool optimizable)
{
    AddCallback(name, ParserCallback(fun, optimizable, priority, INFIXOPRT), &Definitions::infix,
                ValidInfixOprtChars());
}

// The priority 6 plays no part in the ordering, since CreateRPN applies a postfix operator as soon
// as it is read.
void ParserBase::DefinePostfixOprt(const std::string& name, fun_type1 fun, bool optimizable)
{
    AddCallback(name, ParserCallback(fun, optimizable, 6, POSTFIXOPRT), &Definitions::postfix,
                ValidOprtChars());
}

void ParserBase::DefineConst(const std::string& name, double value)
{
    CheckName(name, ValidNameChars());
    OwnDefinitions().constants.insert_or_assign(name, value);
    // A constant defined anew is visible again, even if DefineVarOverConst had hidden its name.
    std::erase(m_vHiddenConst, name);
    ReInit();
}

// The map keeps an index into m_vStringVarBuf, not the text: starting from an empty buffer, the
// first string gets 0 and the next 1. A name in use is refused, where DefineConst would replace
// the value.
void ParserBase::DefineStrConst(const std::string& name, const std::string& value)
{
    if (m_StrVarDef.count(name)) Error(ERR_NAME_CONFLICT);
    CheckName(name, ValidNameChars());
    m_vStringVarBuf.push_back(value);
    m_StrVarDef[name] = m_vStringVarBuf.size() - 1;
    ReInit();
}

// Keeps just the address, and the bytecode reads through it at evaluation. The caller's double
// must therefore outlive the definition and the compiled forms that use it. Defining the name
// again swaps the address.
void ParserBase::DefineVar(const std::string& name, double* var)
{
    if (!var) Error(ERR_INVALID_VARIABLE_ADDRESS);
    if (m_pDefinitions->constants.count(name)) Error(ERR_NAME_CONFLICT);
    CheckName(name, ValidNameChars());
    m_VarDef.insert_or_assign(name, var);
    ReInit();
}

// A constant of the same name is no conflict here, unlike in DefineVar. Its name is noted once in
// m_vHiddenConst and the definitions stay untouched, so parsers sharing them still see the
// constant.
void ParserBase::DefineVarOverConst(const std::string& name, double* var)
{
    if (!var) Error(ERR_INVALID_VARIABLE_ADDRESS);
    CheckName(name, ValidNameChars());
    if (m_pDefinitions->constants.count(name) && !IsHiddenConst(name)) m_vHiddenConst.push_back(name);
    m_VarDef.insert_or_assign(name, var);
    ReInit();
}

// A null pointer gives an empty set, and the next use of that set aborts in RequireCharset.
void ParserBase::DefineNameChars(const char* charset)
{
    m_sNameChars = charset ? charset : "";
}
void ParserBase::DefineOprtChars(const char* charset)
{
    m_sOprtChars = charset ? charset : "";
}
void ParserBase::DefineInfixOprtChars(const char* charset)
{
    m_sInfixOprtChars = charset ? charset : "";
}
const char* ParserBase::ValidNameChars() const
{
    return RequireCharset(m_sNameChars, "name");
}
const char* ParserBase::ValidOprtChars() const
{
    return RequireCharset(m_sOprtChars, "operator");
}
const char* ParserBase::ValidInfixOprtChars() const
{
    return RequireCharset(m_sInfixOprtChars, "infix operator");
}

// Recognisers, the factory and the separator change how the text reads: compile again.
void ParserBase::AddValIdent(identfun_type recogniser)
{
    m_pTokenReader->AddValIdent(recogniser);
    ReInit();
}

void ParserBase::SetVarFactory(facfun_type factory, void* userData)
{
    m_pTokenReader->SetVarCreator(factory, userData);
    ReInit();
}

void ParserBase::SetArgSep(char sep)
{
    m_pTokenReader->SetArgSep(sep);
    ReInit();
}
char ParserBase::GetArgSep() const
{
    return m_pTokenReader->GetArgSep();
}

// The facet is built anew with both separators, so the other one is read back from s_locale first;
// otherwise setting one would lose the other.
void ParserBase::SetDecSep(char sep)
{
    char thousands = std::use_facet<std::numpunct<char>>(s_locale).thousands_sep();
    s_locale = std::locale(std::locale::classic(), new change_dec_sep<char>(sep, thousands));
}

void ParserBase::SetThousandsSep(char sep)
{
    char decimal = std::use_facet<std::numpunct<char>>(s_locale).decimal_point();
    s_locale = std::locale(std::locale::classic(), new change_dec_sep<char>(decimal, sep));
}

// Goes back to "." as the decimal point and "," between arguments. The call to SetArgSep also
// drops this parser's compiled form.
void ParserBase::ResetLocale()
{
    s_locale = std::locale(std::locale::classic(), new change_dec_sep<char>('.'));
    SetArgSep(',');
}

void ParserBase::EnableBuiltInOprt(bool on)
{
    m_bBuiltInOp = on;
    ReInit();
}

void ParserBase::EnableOptimizer(bool on)
{
    m_vRPN.EnableOptimizer(on);
    ReInit();
}

// Both switches are static, so they act on the other parsers in the process as well.
void ParserBase::EnableDebugDump(bool dumpCmdCode, bool dumpStack)
{
    g_DbgDumpCmdCode = dumpCmdCode;
    g_DbgDumpStack = dumpStack;
}

void ParserBase::ClearVar()
{
    m_VarDef.clear();
    ReInit();
}

// An unknown name changes nothing and keeps the compiled form.
void ParserBase::RemoveVar(const std::string& name)
{
    auto it = m_VarDef.find(name);
    if (it == m_VarDef.end()) return;
    m_VarDef.erase(it);
    ReInit();
}

// Clearing goes through OwnDefinitions, so parsers that share the definitions keep their
// functions.
void ParserBase::ClearFun()
{
    OwnDefinitions().functions.clear();
    ReInit();
}

// Numeric and string constants go together, though the string ones live in this parser and not in
// the shared definitions.
void ParserBase::ClearConst()
{
    OwnDefinitions().constants.clear();
    m_StrVarDef.clear();
    ReInit();
}

void ParserBase::ClearPostfixOprt()
{
    OwnDefinitions().postfix.clear();
    ReInit();
}

void ParserBase::ClearOprt()
{
    OwnDefinitions().binary.clear();
    ReInit();
}

void ParserBase::ClearInfixOprt()
{
    OwnDefinitions().infix.clear();
    ReInit();
}

// Compiles with undefined names let through, so names without a variable behind them do not stop
// the listing. No runner is started, and the result is a reference to the reader's own map.
const varmap_type& ParserBase::GetUsedVar() const
{
    try {
        m_pTokenReader->IgnoreUndefVar(true);
        CreateRPN();
    } catch (...) {
        // A failed compile must not leave the reader in the lenient mode, or later evaluations
        // would accept undefined names.
        m_pParseFormula = &ParserBase::ParseString;
        m_pTokenReader->IgnoreUndefVar(false);
        throw;
    }
    // Undefined names compiled to stand-in storage: the next evaluation must compile again.
    m_pParseFormula = &ParserBase::ParseString;
    m_pTokenReader->IgnoreUndefVar(false);
    return m_pTokenReader->GetUsedVar();
}

// The full form adds the pointer width: 8-byte pointers give 8 * 8, printed as "64BIT".
std::string ParserBase::GetVersion(EParserVersionInfo kind) const
{
    std::string version = kVersion;
    if (kind == VERSION_FULL) {
        version += " (";
        version += kBuildTag;
        version += "; " + std::to_string(sizeof(void*) * 8) + "BIT; RELEASE; ASCII)";
    }
    return version;
}

void ParserBase::SetExpr(const std::string& expression)
{
    // The argument separator must differ from the global locale's decimal point: with a comma for
    // both, "1,5" could be one number or two arguments. The test comes before SetFormula, so a
    // refused call leaves the old text in place.
    char decimalPoint = std::use_facet<std::numpunct<char>>(std::locale()).decimal_point();
    if (decimalPoint == m_pTokenReader->GetArgSep()) Error(ERR_SEPARATOR_CLASH);
    // The blank lets the reader see the last token end before the end of the text.
    m_pTokenReader->SetFormula(expression + " ");
    ReInit();
}

const std::string& ParserBase::GetExpr() const
{
    return m_pTokenReader->GetExpr();
}

// ---------------------------------------------------------------------------------------------
// Compiler

int ParserBase::GetOprtPrecedence(const ParserToken& tok) const
{
    // A higher number binds tighter: in a+b*c the 6 of "*" beats the 5 of "+". "=" stands below
    // "?", so x=a?b:c assigns the chosen branch to x. User operators bring their own priority,
    // measured on this same scale.
    switch (tok.GetCode()) {
    case END:
        return -5;
    case ARGSEP:
        return -4;
    case ASSIGN:
        return -1;
    case IF:
    case ELSE:
        return 0;
    case OR:
        return 1;
    case AND:
        return 2;
    case LE:
    case GE:
    case NEQ:
    case EQ:
    case LT:
    case GT:
        return 4;
    case ADD:
    case SUB:
        return 5;
    case MUL:
    case DIV:
        return 6;
    case POW:
        return 7;
    case BINOPRT:
    case INFIXOPRT:
        if (!tok.GetCallback() || tok.GetCallback()->GetCode() != tok.GetCode())
            throw ParserError(ERR_INTERNAL);
        return tok.GetPri();
    default:
        Error(ERR_INTERNAL, 5);
    }
}

// CreateRPN asks this when two neighbouring operators have the same code. "^" groups to the right,
// so 2^3^2 is 2^9 = 512; the other built-in ones group to the left. User binary operators share
// the code BINOPRT, so between two different ones the setting of the incoming operator decides.
EOprtAssociativity ParserBase::GetOprtAssociativity(const ParserToken& tok) const
{
    const ECmdCode code = tok.GetCode();
    if (code == POW) return RIGHT;
    if (IsBuiltInBinaryCode(code) || code == ASSIGN) return LEFT;
    if (code != BINOPRT) return NONE;
    if (!tok.GetCallback() || tok.GetCallback()->GetCode() != BINOPRT) throw ParserError(ERR_INTERNAL);
    return tok.GetAssociativity();
}

namespace {
// Stands on the value stack for a result that exists only at evaluation. What counts is its type
// and its place; the 1.0 is a filler.
ParserToken ResultToken()
{
    ParserToken tok;
    tok.SetVal(1.0);
    return tok;
}

bool IsFunctionCode(ECmdCode code)
{
    return code == CALL || code == STRFUNC || code == BULKFUN;
}

// The reader lets "?", ":", a separator or the end follow some tokens that still wait for an
// operand; the compiler would then take a value that belongs to another result.
bool LacksOperand(const ParserToken& prev)
{
    const ECmdCode code = prev.GetCode();
    return code == ARGSEP || code == BINOPRT || code == INFIXOPRT;
}
} // namespace

// Takes the operator or function off stOpt, checks the argument count, pops the arguments from
// stVal, emits the call and pushes one result token. For a string function the declared count
// leaves out the string, so declared 2 needs 3 arguments. A declared -1 means variadic, or for a
// string function one number followed by the string.
void ParserBase::ApplyFunc(TokenStack& stOpt, TokenStack& stVal, int argCount) const
{
    if (stOpt.empty() || !stOpt.top().GetFuncAddr()) return;

    ParserToken funTok = stOpt.pop();
    const ECmdCode code = funTok.GetCode();
    const int declared = funTok.GetArgCount();
    const bool isStrFun = funTok.GetType() == TYPE_STRING;
    const int pos = m_pTokenReader->GetPos();

    if (code == BINOPRT) argCount = std::abs(declared);
    // A variadic function that must run at every evaluation (the formula language's) may be called
    // without arguments and then gets a count of 0; foldable ones need an argument.
    const ParserCallback* callback = funTok.GetCallback();
    const bool bare = declared == -1 && code == CALL && callback && !callback->IsOptimizable();
    const int required = bare ? 0 : std::abs(declared) + (isStrFun ? 1 : 0);
    // A declared -1 skips this test, so variadic calls have no upper limit. For string functions
    // -1 still means a fixed count, which is why they get a test of their own further down.
    if (declared >= 0 && argCount > required) Error(ERR_TOO_MANY_PARAMETERS, pos - 1, funTok.GetAsString());
    if (code != BINOPRT && argCount < required) Error(ERR_TOO_FEW_PARAMETERS, pos - 1, funTok.GetAsString());
    if (code == STRFUNC && argCount > required) Error(ERR_TOO_MANY_PARAMETERS, pos - 1, funTok.GetAsString());

    const int numeric = argCount - (isStrFun ? 1 : 0);
    std::vector<ParserToken> args;
    args.reserve(static_cast<std::size_t>(std::max(argCount, 0)));
    // Arguments come off last first: for f(a,b,c) args holds c, b, a. ApplyStrFunc depends on this
    // order.
    for (int i = 0; i < numeric; ++i) {
        args.push_back(stVal.pop());
        if (args.back().GetType() == TYPE_STRING && !isStrFun)
            Error(ERR_NUMBER_EXPECTED, pos, funTok.GetAsString());
    }

    switch (code) {
    case CALL:
    case BINOPRT:
    case POSTFIXOPRT:
    case INFIXOPRT:
        // A negative count marks a call that gets an array and a length, so a variadic call with
        // three arguments is emitted as -3. With no arguments the sign is lost, and the flag then
        // keeps it apart from a plain function without parameters.
        m_vRPN.AddFun(funTok.GetFuncAddr(), declared == -1 ? -numeric : numeric, declared == -1);
        break;
    case STRFUNC:
        // In f("s",a,b) the string lies deepest and comes off here. With a declared -1 the string
        // was popped in the loop, and this fetches the number before it.
        args.push_back(stVal.pop());
        ApplyStrFunc(funTok, args);
        break;
    case BULKFUN:
        m_vRPN.AddBulkFun(funTok.GetFuncAddr(), static_cast<int>(args.size()));
        break;
    default:
        break;
    }
    stVal.push(ResultToken());
}

// The arguments are in reverse order, so the string is the last entry for a declared count of 0 to
// 2 and the first for -1, where it closes the argument list. The bytecode gets the function, the
// count and the string's index.
ParserToken ParserBase::ApplyStrFunc(const ParserToken& fun, const std::vector<ParserToken>& args) const
{
    const int declared = fun.GetArgCount();
    const int pos = m_pTokenReader->GetPos();
    if (args.empty()) Error(ERR_INTERNAL);
    const ParserToken& strArg = declared >= 0 ? args.back() : args.front();
    if (declared != 0 && strArg.GetCode() != STRING) Error(ERR_STRING_EXPECTED, pos, fun.GetAsString());

    // The numbers plus the string: declared 2 needs 3 entries, 0 needs 1, and both 1 and -1 need
    // 2.
    const std::size_t needed = declared == 0 ? 1 : declared == 2 ? 3 : 2;
    if (declared < -1 || declared > 2 || args.size() < needed) Error(ERR_INTERNAL);

    // String functions run once, now, on the arguments' present values.
    double result = 0.0;
    generic_fun_type f = fun.GetFuncAddr();
    // An early call, through which a function can report an error while compiling. Its result does
    // not enter the bytecode: Step calls the function again during evaluation. The values are
    // those held by the argument tokens, so a computed argument shows up as the 1.0 of
    // ResultToken.
    if (m_bStrFunAtCompile) {
        try {
            switch (declared) {
            case -1:
                result =
                    reinterpret_cast<strfun_type_numstr>(f)(args[1].GetVal(), args[0].GetAsString().c_str());
                break;
            case 0:
                result = reinterpret_cast<strfun_type1>(f)(args[0].GetAsString().c_str());
                break;
            case 1:
                result = reinterpret_cast<strfun_type2>(f)(args[1].GetAsString().c_str(), args[0].GetVal());
                break;
            default:
                result = reinterpret_cast<strfun_type3>(f)(args[2].GetAsString().c_str(), args[1].GetVal(),
                                                           args[0].GetVal());
                break;
            }
        } catch (ParserError& e) {
            // This error is raised again with the name of the function and the position; others
            // pass on unchanged.
            if (e.GetCode() == ERR_NUMBER_EXPECTED) Error(ERR_NUMBER_EXPECTED, pos, fun.GetAsString());
            throw;
        }
    }

    if (strArg.GetCode() != STRING || strArg.GetIdx() < 0) throw ParserError(ERR_INTERNAL);
    m_vRPN.AddStrFun(f, declared, strArg.GetIdx());
    ParserToken res;
    res.SetVal(result);
    return res;
}

// The right operand was pushed last and so comes off first. User operators go through ApplyFunc,
// which knows their function; the built-in ones need just their code. Strings are refused on
// either side.
void ParserBase::ApplyBinOprt(TokenStack& stOpt, TokenStack& stVal) const
{
    if (stOpt.top().GetCode() == BINOPRT) {
        ApplyFunc(stOpt, stVal, 2);
        return;
    }
    ParserToken right = stVal.pop();
    ParserToken left = stVal.pop();
    ParserToken op = stOpt.pop();
    if (left.GetType() != right.GetType() || left.GetType() == TYPE_STRING)
        Error(ERR_NO_OVERLOAD, m_pTokenReader->GetPos(), op.GetAsString());
    if (op.GetCode() == ASSIGN) {
        // The left side must be a bare variable. In (a+b)=1 a result token stands there, which has
        // no address to write to.
        if (left.GetCode() != VAR) Error(ERR_UNEXPECTED_OPERATOR, -1, "=");
        m_vRPN.AddAssignOp(left.GetVar());
    } else {
        m_vRPN.AddOp(op.GetCode());
    }
    stVal.push(ResultToken());
}

// Closes conditionals whose else branch is complete. a?b:c?d:e leaves IF ELSE IF ELSE on stOpt, so
// the loop runs twice, inner conditional first, and emits an ENDIF each time. Each pass trades
// three value tokens for one.
void ParserBase::ApplyIfElse(TokenStack& stOpt, TokenStack& stVal) const
{
    while (!stOpt.empty() && stOpt.top().GetCode() == ELSE) {
        stOpt.pop();
        ParserToken elseVal = stVal.pop();
        ParserToken thenVal = stVal.pop();
        ParserToken cond = stVal.pop();
        // A string leaves no value on the evaluation stack: as a branch or condition it would make
        // the two paths leave different depths.
        if (cond.GetType() != TYPE_NUMBER || thenVal.GetType() != TYPE_NUMBER ||
            elseVal.GetType() != TYPE_NUMBER)
            Error(ERR_NO_OVERLOAD, m_pTokenReader->GetPos(), c_DefaultOprt[ELSE]);
        double c = cond.GetVal();
        stVal.push(c != 0.0 && !std::isnan(c) ? thenVal : elseVal);
        ParserToken ifTok = stOpt.pop();
        // The entry below must be the matching "?". In a?(b:c) it is the open bracket instead.
        if (ifTok.GetCode() != IF) Error(ERR_MISPLACED_COLON, m_pTokenReader->GetPos());
        m_vRPN.AddIfElse(ENDIF);
    }
}

// Emits the waiting operators down to the nearest open bracket or to a "?" whose ":" has not come
// yet; that entry stays for the caller. It is called where a subexpression ends: at ")", ":", a
// separator or the end of the text.
void ParserBase::ApplyRemainingOprt(TokenStack& stOpt, TokenStack& stVal) const
{
    while (!stOpt.empty() && stOpt.top().GetCode() != BRACKET_OPEN && stOpt.top().GetCode() != IF) {
        ECmdCode code = stOpt.top().GetCode();
        if (code == INFIXOPRT)
            ApplyFunc(stOpt, stVal, 1);
        else if (code < BRACKET_OPEN || code == BINOPRT)
            ApplyBinOprt(stOpt, stVal);
        else if (code == ELSE)
            ApplyIfElse(stOpt, stVal);
        else
            Error(ERR_INTERNAL);
    }
}

// Operands are emitted as they are read, while operators wait on stOpt until one that binds no
// tighter arrives: a+b*c becomes a b c * +. stVal follows along with one token per value,
// including strings, which emit nothing. A throw leaves m_pParseFormula at ParseString, so the
// next evaluation does not run a half-built program.
void ParserBase::CreateRPN() const
{
    const StatusScope compiling(nullptr);
    if (m_pTokenReader->GetExpr().empty()) Error(ERR_UNEXPECTED_END, 0);

    m_pParseFormula = &ParserBase::ParseString;
    m_vStringBuf.clear();
    m_vRPN.clear();
    m_pTokenReader->ReInit();
    m_nIfElseCounter = 0;
    TokenStack& stOpt = m_stOpt;
    TokenStack& stVal = m_stVal;
    // The stacks are members and may still hold tokens from a compile that threw.
    stOpt.clear();
    stVal.clear();
    m_PositionMap.clear();
    ParserStack<int> stArgCount;
    // One count per bracket level, starting at 1 and raised by each separator. The bottom entry
    // belongs to the whole text, so "a,b,c" ends with 3, which becomes m_nFinalResultIdx.
    stArgCount.push(1);

    ParserToken prev;
    for (;;) {
        ParserToken opt = m_pTokenReader->ReadNextToken();
        const ECmdCode code = opt.GetCode();
        switch (code <= ASSIGN ? LE : code) {
        case LE: // every built-in binary operator and "="
        case BINOPRT:
        case IF: {
            if (opt.GetCode() == IF) {
                if (LacksOperand(prev)) Error(ERR_UNEXPECTED_CONDITIONAL, m_pTokenReader->GetPos() - 1, "?");
                ++m_nIfElseCounter;
            }
            // Apply what binds at least as tightly as the incoming operator.
            while (!stOpt.empty()) {
                ECmdCode top = stOpt.top().GetCode();
                // What follows ":" belongs to the else branch: in a?b:c+d the "+" must not close
                // the conditional, so it goes on top of ELSE.
                if (top == BRACKET_OPEN || top == IF || top == ELSE) break;
                int p1 = GetOprtPrecedence(stOpt.top());
                int p2 = GetOprtPrecedence(opt);
                if (top == opt.GetCode()) {
                    EOprtAssociativity assoc = GetOprtAssociativity(opt);
                    // In a-b-c both priorities are 5 and LEFT does not stop, so a-b is emitted
                    // first. In a^b^c both are 7 and RIGHT stops, so the first "^" waits until b^c
                    // is done.
                    if ((assoc == LEFT && p1 < p2) || (assoc == RIGHT && p1 <= p2)) break;
                } else if (p1 < p2) {
                    break;
                }
                if (top == INFIXOPRT)
                    ApplyFunc(stOpt, stVal, 1);
                else
                    ApplyBinOprt(stOpt, stVal);
            }
            // The IF entry tests the value the condition leaves, so it must follow the condition's
            // operators.
            if (opt.GetCode() == IF) m_vRPN.AddIfElse(IF);
            stOpt.push(opt);
            break;
        }
        case BRACKET_OPEN:
            stArgCount.push(1);
            stOpt.push(opt);
            break;
        case BRACKET_CLOSE: {
            // In "f()" nothing stands between the brackets, so the starting count of 1 drops to 0.
            if (prev.GetCode() == BRACKET_OPEN) --stArgCount.top();
            ApplyRemainingOprt(stOpt, stVal);
            if (!stOpt.empty() && stOpt.top().GetCode() == BRACKET_OPEN) {
                int argCount = stArgCount.pop();
                stOpt.pop();
                // Several values need a function directly in front of the bracket. This refuses
                // (1,2) and also f((1,2)), where another bracket lies in between.
                if (argCount >= 2 && (stOpt.empty() || !IsFunctionCode(stOpt.top().GetCode())))
                    Error(ERR_ARGUMENTS_WITHOUT_FUNCTION, m_pTokenReader->GetPos());
                // Operators in front of the bracket go on waiting: in -(a)^2 the priorities of "-"
                // and "^" must be compared before either is applied.
                if (!stOpt.empty() && stOpt.top().GetCode() != INFIXOPRT &&
                    stOpt.top().GetCode() != BINOPRT && stOpt.top().GetFuncAddr())
                    ApplyFunc(stOpt, stVal, argCount);
            }
            break;
        }
        case ELSE:
            if (--m_nIfElseCounter < 0) Error(ERR_MISPLACED_COLON, m_pTokenReader->GetPos());
            if (LacksOperand(prev)) Error(ERR_UNEXPECTED_CONDITIONAL, m_pTokenReader->GetPos() - 1, ":");
            // Completes the then branch before the ELSE entry, which jumps over the else branch.
            // The "?" stays on the stack for ApplyIfElse.
            ApplyRemainingOprt(stOpt, stVal);
            m_vRPN.AddIfElse(ELSE);
            stOpt.push(opt);
            break;
        case ARGSEP:
            if (stArgCount.empty()) Error(ERR_UNEXPECTED_ARGSEP, m_pTokenReader->GetPos());
            // Right after ":" the else branch would be empty.
            if (prev.GetCode() == ELSE || LacksOperand(prev))
                Error(ERR_UNEXPECTED_ARGSEP, m_pTokenReader->GetPos());
            ++stArgCount.top();
            ApplyRemainingOprt(stOpt, stVal);
            // A separator between "?" and its ":" would leave the two branches with different
            // numbers of values, and the evaluator would then run off its stack.
            if (!stOpt.empty() && stOpt.top().GetCode() == IF)
                Error(ERR_UNEXPECTED_ARGSEP, m_pTokenReader->GetPos());
            break;
        case VAR:
            stVal.push(opt);
            m_vRPN.AddVar(opt.GetVar());
            break;
        case VAL:
            stVal.push(opt);
            m_vRPN.AddVal(opt.GetVal());
            break;
        case CALL:
        case STRFUNC:
        case BULKFUN:
        case INFIXOPRT:
            stOpt.push(opt);
            break;
        case STRING:
            // A string emits no entry. Its token remembers the place in m_vStringBuf, and
            // ApplyStrFunc passes that index to the call.
            opt.SetIdx(static_cast<int>(m_vStringBuf.size()));
            stVal.push(opt);
            m_vStringBuf.push_back(opt.GetAsString());
            break;
        case POSTFIXOPRT:
            stOpt.push(opt);
            ApplyFunc(stOpt, stVal, 1);
            break;
        case END:
            if (LacksOperand(prev)) Error(ERR_UNEXPECTED_END, m_pTokenReader->GetPos());
            ApplyRemainingOprt(stOpt, stVal);
            break;
        default:
            Error(ERR_INTERNAL, 3);
        }

        const bool atEnd = opt.GetCode() == END;
        prev = std::move(opt);
        // Ties the reading position after each token to the bytecode size reached there. If a
        // position comes up twice, emplace keeps the first entry.
        m_PositionMap.emplace(m_pTokenReader->GetPos(), static_cast<int>(m_vRPN.GetSize()));
        if (atEnd) break;
        if (g_DbgDumpStack) {
            StackDump(stVal, stOpt);
            m_vRPN.AsciiDump();
        }
    }

    m_vRPN.Finalize();
    if (g_DbgDumpCmdCode) m_vRPN.AsciiDump();
    if (m_nIfElseCounter > 0) Error(ERR_MISSING_ELSE, -1);
    m_nFinalResultIdx = stArgCount.top();
    if (m_nFinalResultIdx == 0) Error(ERR_INTERNAL, 9);
    if (stVal.empty()) Error(ERR_EMPTY_EXPRESSION, -1);
    // Every result, not only the last: a string leaves no value in its result slot.
    while (!stVal.empty())
        if (stVal.pop().GetType() != TYPE_NUMBER) Error(ERR_STRING_RESULT, -1);
    // One more than the deepest stack, because the results start at slot 1 and slot 0 lies unused
    // in front of them.
    m_vStackBuffer.resize(m_vRPN.GetMaxStackSize() + 1, 0.0);
}

// Compiles without evaluating, so syntax errors come out here and the next evaluation goes
// straight to a runner.
void ParserBase::Compile()
{
    CreateRPN();
    m_pParseFormula = CompiledRunner();
}

// Exchanges the compiled program, with its strings, stack, positions and text, for the one in
// form. Definitions are not exchanged, and the entries hold variable addresses, so those must
// still be good when a program put aside is swapped back in.
void ParserBase::SwapCompiled(CompiledForm& form) noexcept
{
    m_vRPN.Swap(form.rpn);
    m_vStringBuf.swap(form.strings);
    m_vStackBuffer.swap(form.stack);
    m_PositionMap.swap(form.positions);
    m_pTokenReader->SwapFormula(form.expression);
    std::swap(m_nFinalResultIdx, form.finalResultIdx);
    // This must be asked before the pointer is overwritten. The runner is chosen afresh and not
    // stored in the form, since the hook use may have changed in the meantime.
    const bool mine = IsCompiled();
    m_pParseFormula = form.compiled ? CompiledRunner() : &ParserBase::ParseString;
    form.compiled = mine;
}

// m_pParseFormula points here while nothing is compiled. Once CreateRPN succeeds it moves to a
// runner, so later evaluations skip this step; if CreateRPN throws, the next evaluation tries
// again.
double ParserBase::ParseString() const
{
    CreateRPN();
    m_pParseFormula = CompiledRunner();
    return (this->*m_pParseFormula)();
}

// A single evaluation goes straight to the runner of the hook in use, with offset and thread 0
// known at compile time.
ParserBase::ParseFunction ParserBase::CompiledRunner() const
{
    switch (m_hookUse) {
    case HookUse::EveryToken:
        return &ParserBase::RunEveryToken;
    case HookUse::BoxedOperands:
        return &ParserBase::RunBoxed;
    default:
        return &ParserBase::RunPlain;
    }
}

double ParserBase::RunEveryToken() const
{
    return RunCmdCode(0, 0);
}

double ParserBase::RunBoxed() const
{
    return RunFused<true, false>(0, 0);
}

double ParserBase::RunPlain() const
{
    return RunFused<false, false>(0, 0);
}

// A parser that is not compiled must keep ParseString, or the next evaluation would run without
// compiling first.
void ParserBase::SetHookUse(HookUse use)
{
    m_hookUse = use;
    if (IsCompiled()) m_pParseFormula = CompiledRunner();
}

// ---------------------------------------------------------------------------------------------
// Evaluator

namespace {
// Calls f with as many doubles as there are indices: each index yields one parameter of type
// double and one element of a. The cast holds only if f really has exactly that signature.
template <std::size_t... I> double CallFixed(generic_fun_type f, const double* a, std::index_sequence<I...>)
{
    using F = double (*)(decltype((void)I, 0.0)...);
    return reinterpret_cast<F>(f)(a[I]...);
}

template <std::size_t... I>
double CallBulk(generic_fun_type f, int offset, int thread, const double* a, std::index_sequence<I...>)
{
    using F = double (*)(int, int, decltype((void)I, 0.0)...);
    return reinterpret_cast<F>(f)(offset, thread, a[I]...);
}

// Turns the run-time argc into a compile-time count. The fold tries 0, 1, 2 and so on and stops at
// the first match, so one call is made. A count outside the list would give 0.0 without a call,
// which is why Step checks the range beforehand.
template <std::size_t... N>
double CallFixedN(int argc, generic_fun_type f, const double* a, std::index_sequence<N...>)
{
    double result = 0.0;
    (void)((argc == static_cast<int>(N) ? (result = CallFixed(f, a, std::make_index_sequence<N>{}), true)
                                        : false) ||
           ...);
    return result;
}

template <std::size_t... N>
double CallBulkN(int argc, generic_fun_type f, int offset, int thread, const double* a,
                 std::index_sequence<N...>)
{
    double result = 0.0;
    (void)((argc == static_cast<int>(N)
                ? (result = CallBulk(f, offset, thread, a, std::make_index_sequence<N>{}), true)
                : false) ||
           ...);
    return result;
}

// Step builds its sequences with one entry more than this, so that counts from 0 to 10 are
// covered.
constexpr int kMaxFixedArgs = 10;

inline bool IsTrue(double v)
{
    return v != 0.0 && !std::isnan(v);
}

// The built-in binary operators as the evaluator carries them out.
template <int Op> inline double Binary(double l, double r)
{
    // With a NaN operand these comparisons give 0.0, except "!=", which gives 1.0.
    if constexpr (Op == LE) return l <= r ? 1.0 : 0.0;
    if constexpr (Op == GE) return l >= r ? 1.0 : 0.0;
    if constexpr (Op == NEQ) return l != r ? 1.0 : 0.0;
    if constexpr (Op == EQ) return l == r ? 1.0 : 0.0;
    if constexpr (Op == LT) return l < r ? 1.0 : 0.0;
    if constexpr (Op == GT) return l > r ? 1.0 : 0.0;
    if constexpr (Op == ADD) return l + r;
    if constexpr (Op == SUB) return l - r;
    if constexpr (Op == MUL) return l * r;
    if constexpr (Op == DIV) return l / r;
    if constexpr (Op == POW) return std::pow(l, r);
    // Both operands were evaluated before this entry, so unlike in C++ the left one cannot spare
    // the work for the right. NaN counts as false.
    if constexpr (Op == AND) return IsTrue(l) && IsTrue(r) ? 1.0 : 0.0;
    if constexpr (Op == OR) return IsTrue(l) || IsTrue(r) ? 1.0 : 0.0;
}

// A sum is NaN when either operand is (or for opposite infinities, which the hook passes on):
// one test instead of two.
inline bool EitherNaN(double l, double r)
{
    const double either = l + r;
    return either != either;
}
} // namespace

double ParserBase::ParseCmdCode() const
{
    return ParseCmdCodeBulk(0, 0);
}

// Variables are read at element offset from their address. Nothing is compiled here, so CreateRPN
// must have run before.
double ParserBase::ParseCmdCodeBulk(int offset, int thread) const
{
    switch (m_hookUse) {
    case HookUse::EveryToken:
        return RunCmdCode(offset, thread);
    case HookUse::BoxedOperands:
        return RunFused<true, true>(offset, thread);
    default:
        return RunFused<false, true>(offset, thread);
    }
}

void ParserBase::NotEvaluable(int thread) const
{
    m_nExecutedTokens = 0;
    if (thread != 0) Error(ERR_INTERNAL, 2);
    throw ParserError(ERR_INTERNAL);
}

// Runs one entry. sidx is the slot of the topmost value and slot 0 lies below the first one, so a
// push is stack[++sidx]. tok is a reference because IF and ELSE move it; the caller's increment
// then goes past the entry they land on. False means a failure was kept and the caller must stop.
template <ParserBase::HookUse Use>
bool ParserBase::Step(const SToken*& tok, double* stack, int& sidx, int offset, int thread) const
{
    // Only functions and the hook fail; a kept failure stops the run at the entry that raised it.
    // A hook that fails may say it did not carry the entry out.
    if constexpr (Use == HookUse::EveryToken) {
        const bool done = ApplyCustom(tok, stack, sidx);
        if (Failing()) return false;
        if (done) return true;
    } else if constexpr (Use == HookUse::BoxedOperands) {
        // Codes up to ASSIGN take two operands, hence at least slot 2. Other entries never reach
        // the hook in this mode, and where it returns false the plain operator still runs.
        if (tok->Cmd <= ASSIGN && sidx >= 2 && EitherNaN(stack[sidx - 1], stack[sidx])) {
            const bool done = ApplyCustom(tok, stack, sidx);
            if (Failing()) return false;
            if (done) return true;
        }
    }
    switch (tok->Cmd) {
// The result replaces the left operand: with operands in slots 3 and 4, sidx falls to 3 and slot 3
// takes the result.
#define QX_BINARY_STEP(op)                                                                                   \
    case op:                                                                                                 \
        --sidx;                                                                                              \
        stack[sidx] = Binary<op>(stack[sidx], stack[sidx + 1]);                                              \
        break;
        QX_BINARY_STEP(LE)
        QX_BINARY_STEP(GE)
        QX_BINARY_STEP(NEQ)
        QX_BINARY_STEP(EQ)
        QX_BINARY_STEP(LT)
        QX_BINARY_STEP(GT)
        QX_BINARY_STEP(ADD)
        QX_BINARY_STEP(SUB)
        QX_BINARY_STEP(MUL)
        QX_BINARY_STEP(DIV)
        QX_BINARY_STEP(POW)
        QX_BINARY_STEP(AND)
        QX_BINARY_STEP(OR)
#undef QX_BINARY_STEP
    case ASSIGN:
        *tok->Var = stack[sidx];
        // The assigned value moves into the slot of the left operand, so the assignment has a
        // value of its own.
        --sidx;
        stack[sidx] = stack[sidx + 1];
        break;
    case IF:
        --sidx;
        // A true condition falls through into the then branch, whose closing ELSE entry then jumps
        // over the else branch.
        if (IsFalse(stack[sidx + 1])) tok += tok->Offset;
        break;
    case ELSE:
        tok += tok->Offset;
        break;
    case ENDIF:
        break;
    case VAR:
        stack[++sidx] = tok->Var[offset];
        break;
    case VAL:
        stack[++sidx] = tok->Val.Add;
        break;
    case VARPOW2: {
        double v = tok->Var[offset];
        stack[++sidx] = v * v;
        break;
    }
    case VARPOW3: {
        double v = tok->Var[offset];
        stack[++sidx] = v * v * v;
        break;
    }
    case VARPOW4: {
        double v = tok->Var[offset];
        stack[++sidx] = (v * v) * (v * v);
        break;
    }
    case VARMUL:
        // A scaled and shifted variable in one entry: for 2*a+3 Mul is 2 and Add is 3, so a = 4
        // gives 11.
        stack[++sidx] = tok->Val.Mul * tok->Var[offset] + tok->Val.Add;
        break;
    case CALL: {
        const int argc = tok->FunArgs.Argc;
        // A plain function without parameters and a variadic call without arguments both have a
        // count of 0. kArrayCall marks the second, which gets an array of length 0 below.
        if (argc == 0 && tok->FunArgs.Idx != SFunData::kArrayCall) {
            stack[++sidx] = reinterpret_cast<fun_type0>(tok->Fun)();
        } else if (argc > 0 && argc <= kMaxFixedArgs) {
            // Goes down to the first argument, whose slot takes the result: with three arguments
            // in slots 3 to 5, sidx moves from 5 to 3.
            sidx -= argc - 1;
            stack[sidx] =
                CallFixedN(argc, tok->Fun, stack + sidx, std::make_index_sequence<kMaxFixedArgs + 1>{});
        } else if (argc <= 0) {
            const int n = -argc;
            // With no arguments n - 1 is -1, so sidx rises by one and the result is pushed.
            sidx -= n - 1;
            stack[sidx] = reinterpret_cast<multfun_type>(tok->Fun)(stack + sidx, n);
        } else {
            Error(ERR_INTERNAL, 1);
        }
        return !Failing();
    }
    case BULKFUN: {
        const int argc = tok->FunArgs.Argc;
        if (argc < 0 || argc > kMaxFixedArgs) Error(ERR_INTERNAL, 2);
        sidx -= argc - 1;
        stack[sidx] = CallBulkN(argc, tok->Fun, offset, thread, stack + sidx,
                                std::make_index_sequence<kMaxFixedArgs + 1>{});
        return !Failing();
    }
    case STRFUNC: {
        const int argc = tok->FunArgs.Argc;
        const int idx = tok->FunArgs.Idx;
        if (idx < 0 || static_cast<std::size_t>(idx) >= m_vStringBuf.size()) Error(ERR_INTERNAL, 3);
        const char* text = m_vStringBuf[static_cast<std::size_t>(idx)].c_str();
        // The string takes no slot, so the numbers alone count: 0 opens a new slot, 1 and -1 reuse
        // theirs, and 2 gives one back.
        sidx += 1 - std::abs(argc);
        switch (argc) {
        case -1:
            stack[sidx] = reinterpret_cast<strfun_type_numstr>(tok->Fun)(stack[sidx], text);
            break;
        case 0:
            stack[sidx] = reinterpret_cast<strfun_type1>(tok->Fun)(text);
            break;
        case 1:
            stack[sidx] = reinterpret_cast<strfun_type2>(tok->Fun)(text, stack[sidx]);
            break;
        case 2:
            stack[sidx] = reinterpret_cast<strfun_type3>(tok->Fun)(text, stack[sidx], stack[sidx + 1]);
            break;
        default:
            Error(ERR_INTERNAL, 3);
        }
        return !Failing();
    }
    default:
        Error(ERR_INTERNAL, 3);
    }
    return true;
}

// Every entry reaches the hook, so the entries run one by one.
double ParserBase::RunCmdCode(int offset, int thread) const
{
    if (!IsEvaluable(thread)) NotEvaluable(thread);
    m_nExecutedTokens = 0;
    double* const stack = m_vStackBuffer.data();
    int sidx = 0;
    const SToken* tok = m_vRPN.GetBase();
    if (tok->Cmd == END) return stack[m_nFinalResultIdx];

    // The count lives in a register while the loop runs; an error report reads the member.
    int executed = 0;
    try {
        for (;;) {
            if (!Step<HookUse::EveryToken>(tok, stack, sidx, offset, thread)) [[unlikely]] {
                // The entry that failed is not counted, so this is the number of entries completed
                // before it.
                m_nExecutedTokens = executed;
                return stack[sidx];
            }
            ++executed;
            ++tok;
            if (tok->Cmd == END) {
                m_nExecutedTokens = executed;
                return stack[m_nFinalResultIdx];
            }
        }
    } catch (...) {
        m_nExecutedTokens = executed;
        throw;
    }
}

// The fused form. Where an operand of a fused operator is NaN (boxed for the hook, or a plain
// NaN), the entries it stands for run one by one, so that the hook sees what it would see without
// fusion. The executed-entry count is the position reached less the entries jumped over, worked
// out when the run ends.
template <bool Boxed, bool Bulk> double ParserBase::RunFused(int bulkOffset, int thread) const
{
    // Without Bulk this is a plain 0, so the compiler can drop the indexing from the variable
    // reads.
    const int offset = Bulk ? bulkOffset : 0;
    constexpr HookUse kUse = Boxed ? HookUse::BoxedOperands : HookUse::None;
    if (!IsEvaluable(thread)) NotEvaluable(thread);
    double* const stack = m_vStackBuffer.data();
    const SFused* const base = m_vRPN.GetFused();
    // The top of the stack stays in a register; stack[sidx] is written only where an entry runs
    // unfused and at the end.
    double top = 0.0;
    // The slot that top belongs to. It starts at 0, so the first push stores the filler 0.0 in
    // slot 0 and the first real value belongs to slot 1.
    int sidx = 0;
    int skipped = 0;
    int within = 0;
    // Set when an entry kept a failure; `within` then stays at the entry that raised it.
    bool stopped = false;
    const SFused* f = base;
    // Step works on the stack in memory and may move sidx, so top is written out before the call
    // and read back afterwards.
    auto step = [&](const SToken* tok) {
        stack[sidx] = top;
        stopped = !Step<kUse>(tok, stack, sidx, offset, thread);
        top = stack[sidx];
    };
    // Runs the Covers entries that begin at Orig one at a time. The operands must not have been
    // taken off the stack yet, as the entries expect the state from before the fused operator.
    auto unfused = [&] {
        stack[sidx] = top;
        const SToken* tok = &m_vRPN[f->Orig];
        for (within = 0; within < f->Covers; ++within, ++tok)
            if (!Step<kUse>(tok, stack, sidx, offset, thread)) {
                stopped = true;
                top = stack[sidx];
                return;
            }
        within = 0;
        top = stack[sidx];
    };
    // The old top goes to its slot and the new value takes the register: pushing 7 at sidx 2 fills
    // slot 2 with the old top, and 7 then belongs to slot 3.
    auto push = [&](double value) {
        stack[sidx++] = top;
        top = value;
    };
    try {
        for (;;) {
            switch (f->Code) {
// The code joins form and operator in one number, so a single switch settles both. In the form
// names S is a stack operand, V a variable and C a constant.
#define QX_FUSED_CASE(form, op) case (SFused::form * SFused::kBinaryOps + op):
// The store changes top and sometimes sidx, so it may run only after the NaN test, as unfused
// needs both untouched. With Boxed false the test is constant and drops out. Both breaks leave the
// switch and reach the stopped test.
#define QX_FUSED_APPLY(l, r, op, store)                                                                      \
    if (Boxed && EitherNaN(l, r)) {                                                                          \
        unfused();                                                                                           \
        break;                                                                                               \
    }                                                                                                        \
    store;                                                                                                   \
    break;
#define QX_FUSED_BINARY(op)                                                                                  \
    QX_FUSED_CASE(SS, op)                                                                                    \
    {                                                                                                        \
        const double l = stack[sidx - 1], r = top;                                                           \
        QX_FUSED_APPLY(l, r, op, (--sidx, top = Binary<op>(l, r)))                                           \
    }                                                                                                        \
    QX_FUSED_CASE(VV, op)                                                                                    \
    {                                                                                                        \
        const double l = f->X[offset], r = f->Y[offset];                                                     \
        QX_FUSED_APPLY(l, r, op, push(Binary<op>(l, r)))                                                     \
    }                                                                                                        \
    QX_FUSED_CASE(VC, op)                                                                                    \
    {                                                                                                        \
        const double l = f->X[offset], r = f->C;                                                             \
        QX_FUSED_APPLY(l, r, op, push(Binary<op>(l, r)))                                                     \
    }                                                                                                        \
    QX_FUSED_CASE(CV, op)                                                                                    \
    {                                                                                                        \
        const double l = f->C, r = f->Y[offset];                                                             \
        QX_FUSED_APPLY(l, r, op, push(Binary<op>(l, r)))                                                     \
    }                                                                                                        \
    QX_FUSED_CASE(SV, op)                                                                                    \
    {                                                                                                        \
        const double l = top, r = f->X[offset];                                                              \
        QX_FUSED_APPLY(l, r, op, top = Binary<op>(l, r))                                                     \
    }                                                                                                        \
    QX_FUSED_CASE(SC, op)                                                                                    \
    {                                                                                                        \
        const double l = top, r = f->C;                                                                      \
        QX_FUSED_APPLY(l, r, op, top = Binary<op>(l, r))                                                     \
    }
// Two operators in one entry, such as s + x * y with s on the stack. The inner result needs its
// own test: 0 / 0 is NaN though neither operand is.
#define QX_FUSED_SVV(outer, inner)                                                                           \
    case SFused::SVV + outer* SFused::kBinaryOps + inner: {                                                  \
        const double x = f->X[offset], y = f->Y[offset];                                                     \
        const double l = top, r = Binary<inner>(x, y);                                                       \
        if (Boxed && (EitherNaN(x, y) || EitherNaN(l, r))) {                                                 \
            unfused();                                                                                       \
            break;                                                                                           \
        }                                                                                                    \
        top = Binary<outer>(l, r);                                                                           \
        break;                                                                                               \
    }
#define QX_FUSED_SVV_ROW(outer)                                                                              \
    QX_FUSED_SVV(outer, LE)                                                                                  \
    QX_FUSED_SVV(outer, GE)                                                                                  \
    QX_FUSED_SVV(outer, NEQ)                                                                                 \
    QX_FUSED_SVV(outer, EQ)                                                                                  \
    QX_FUSED_SVV(outer, LT)                                                                                  \
    QX_FUSED_SVV(outer, GT)                                                                                  \
    QX_FUSED_SVV(outer, ADD)                                                                                 \
    QX_FUSED_SVV(outer, SUB)                                                                                 \
    QX_FUSED_SVV(outer, MUL)                                                                                 \
    QX_FUSED_SVV(outer, DIV)                                                                                 \
    QX_FUSED_SVV(outer, POW)                                                                                 \
    QX_FUSED_SVV(outer, AND)                                                                                 \
    QX_FUSED_SVV(outer, OR)
// Each operator yields six two-operand cases and thirteen with a second operator inside.
#define QX_FUSED_OPERATOR(op) QX_FUSED_BINARY(op) QX_FUSED_SVV_ROW(op)
                QX_FUSED_OPERATOR(LE)
                QX_FUSED_OPERATOR(GE)
                QX_FUSED_OPERATOR(NEQ)
                QX_FUSED_OPERATOR(EQ)
                QX_FUSED_OPERATOR(LT)
                QX_FUSED_OPERATOR(GT)
                QX_FUSED_OPERATOR(ADD)
                QX_FUSED_OPERATOR(SUB)
                QX_FUSED_OPERATOR(MUL)
                QX_FUSED_OPERATOR(DIV)
                QX_FUSED_OPERATOR(POW)
                QX_FUSED_OPERATOR(AND)
                QX_FUSED_OPERATOR(OR)
#undef QX_FUSED_OPERATOR
#undef QX_FUSED_SVV_ROW
#undef QX_FUSED_SVV
#undef QX_FUSED_BINARY
#undef QX_FUSED_APPLY
#undef QX_FUSED_CASE
            case SFused::PUSH_VAR:
                push(f->X[offset]);
                break;
            case SFused::PUSH_VAL:
                push(f->C);
                break;
            case SFused::IF: {
                // The condition leaves the stack on both paths, so the two branches start at the
                // same depth.
                const double condition = top;
                top = stack[--sidx];
                if (IsFalse(condition)) {
                    skipped += f->Skip;
                    // Jump counts from the start of the fused program, not from this entry. The
                    // continue passes by the ++f below, since f already stands on its target.
                    f = base + f->Jump;
                    continue;
                }
                break;
            }
            case SFused::PUSH_VAR_ELSE:
            case SFused::PUSH_VAL_ELSE:
                // A push joined with the jump that ends the then branch; the rest is the same as
                // for a lone ELSE.
                push(f->Code == SFused::PUSH_VAR_ELSE ? f->X[offset] : f->C);
                [[fallthrough]];
            case SFused::ELSE:
                skipped += f->Skip;
                f = base + f->Jump;
                continue;
            case SFused::ENDIF:
                break;
            case SFused::ENTRY:
                step(&m_vRPN[f->Orig]);
                break;
            case SFused::END:
                // Orig is the position in the unfused bytecode: reaching 9 with 4 entries jumped
                // over means that 5 were executed.
                m_nExecutedTokens = static_cast<int>(f->Orig) - skipped;
                // Eval hands out the buffer itself, so the last value has to be in memory too.
                stack[sidx] = top;
                return sidx == m_nFinalResultIdx ? top : stack[m_nFinalResultIdx];
            default:
                Error(ERR_INTERNAL, 3);
            }
            if (stopped) [[unlikely]] {
                // If the third entry of a group starting at 6 fails, within is 2; with 3 entries
                // jumped over the count is 6 + 2 - 3 = 5.
                m_nExecutedTokens = static_cast<int>(f->Orig) + within - skipped;
                return top;
            }
            ++f;
        }
    } catch (...) {
        // An exception thrown inside unfused leaves within at the entry that raised it, so the
        // same sum holds here.
        m_nExecutedTokens = static_cast<int>(f->Orig) + within - skipped;
        throw;
    }
}

// Compiles first if needed. The pointer skips the unused slot 0 and leads into the parser's own
// buffer, which the next evaluation overwrites.
double* ParserBase::Eval(int& numResults) const
{
    (this->*m_pParseFormula)();
    numResults = m_nFinalResultIdx;
    return m_vStackBuffer.data() + 1;
}

// Run i reads element i behind each variable's address, so the variables in the expression must
// point to at least count doubles. The text is compiled even for a count of 0, and a syntax error
// is reported before a null results pointer.
void ParserBase::Eval(double* results, int count)
{
    CreateRPN();
    if (count > 0 && !results) Error(ERR_INTERNAL);
    for (int i = 0; i < count; ++i)
        results[i] = ParseCmdCodeBulk(i, 0);
}

// ---------------------------------------------------------------------------------------------
// Debugging prints

void ParserBase::StackDump(const TokenStack& stVal, const TokenStack& stOprt) const
{
    // Walking the stacks means popping them, so this works on copies and leaves the compiler's own
    // stacks whole.
    TokenStack values(stVal);
    TokenStack operators(stOprt);
    std::ostream& out = std::cout;
    out << "\nValue stack:\n";
    while (!values.empty()) {
        ParserToken val = values.pop();
        if (val.GetType() == TYPE_STRING)
            out << " \"" << val.GetAsString() << "\" ";
        else
            out << " " << val.GetVal() << " ";
    }
    out << "\nOperator stack:\n";
    while (!operators.empty()) {
        ParserToken op = operators.pop();
        ECmdCode code = op.GetCode();
        if (code <= ASSIGN) {
            out << "OPRT_INTRNL \"" << c_DefaultOprt[code] << "\" \n";
            continue;
        }
        switch (code) {
        case BRACKET_OPEN:
        case BRACKET_CLOSE:
            out << "BRACKET \"" << c_DefaultOprt[code] << "\"\n";
            break;
        case CALL:
            out << "FUNC \"" << op.GetAsString() << "\"\n";
            break;
        case BULKFUN:
            out << "FUNC_BULK \"" << op.GetAsString() << "\"\n";
            break;
        case BINOPRT:
            out << "OPRT_BIN \"" << op.GetAsString() << "\"\n";
            break;
        case INFIXOPRT:
            out << "OPRT_INFIX \"" << op.GetAsString() << "\"\n";
            break;
        case STRFUNC:
            out << "FUNC_STR\n";
            break;
        case IF:
            out << "IF\n";
            break;
        case ELSE:
            out << "ELSE\n";
            break;
        case ENDIF:
            out << "ENDIF\n";
            break;
        case VAR:
            out << "VAR\n";
            break;
        case VAL:
            out << "VAL\n";
            break;
        case END:
            out << "END\n";
            break;
        case UNKNOWN:
            out << "UNKNOWN\n";
            break;
        default:
            out << static_cast<int>(code) << " ";
            break;
        }
    }
    out << std::dec << std::endl;
}

// Prints the bit pattern as 16 hex digits, 1.0 as 3FF0000000000000, so NaNs with different
// payloads can be told apart. memcpy reads the bits without breaking the aliasing rules.
void printNaN(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::printf("%08llX%08llX", static_cast<unsigned long long>(bits >> 32),
                static_cast<unsigned long long>(bits & 0xFFFFFFFFull));
}

// count is the index of the topmost slot, not a length: 2 prints slots 0, 1 and 2, so the array
// must hold count + 1 values.
void printStack(const double* stack, int count)
{
    std::printf("\nSTACK:\n");
    for (int i = 0; i <= count; ++i) {
        std::printf("%d: ", i);
        printNaN(stack[i]);
        std::printf(" (%g)\n", stack[i]);
    }
}

} // namespace mu
