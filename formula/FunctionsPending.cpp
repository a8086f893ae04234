// Functions of the vocabulary whose library is not part of this build yet. Each is registered
// under its final name and shape so that formulas compile, and fails with a clear text when run.
#include <string>

#include "formula/FormulaError.h"
#include "formula/PelornParser.h"

namespace Qx::Formula {

namespace {

// Gives formula callbacks bodies that end in an exception instead of a value. Each macro use at
// the end of the file expands to one complete PelornParser member definition, which passes the
// typed name to notAvailable; that builds the message and throws formulaError. Running "load", for
// example, throws the text 'load' is not available in this version. The [[noreturn]] mark lets the
// double bodies end without a return statement.
[[noreturn]] void notAvailable(const char* name)
{
    // The first literal is wrapped in std::string because two character pointers cannot be added.
    // The text is a named local so that c_str() stays valid while formulaError is constructed.
    std::string text = std::string("'") + name + "' is not available in this version.";
    throw formulaError(text.c_str());
}

} // namespace
// One line per callback: its shape and the name the user typed.
#define PENDING_0(f, name)                                                                                   \
    double PelornParser::f()                                                                                 \
    {                                                                                                        \
        notAvailable(name);                                                                                  \
    }
// The parameter stays unnamed because the body does not read it. The parameter list must still
// match the member's declaration in PelornParser, or the expansion does not compile.
#define PENDING_1(f, name)                                                                                   \
    double PelornParser::f(double)                                                                           \
    {                                                                                                        \
        notAvailable(name);                                                                                  \
    }
#define PENDING_2(f, name)                                                                                   \
    double PelornParser::f(double, double)                                                                   \
    {                                                                                                        \
        notAvailable(name);                                                                                  \
    }
#define PENDING_3(f, name)                                                                                   \
    double PelornParser::f(double, double, double)                                                           \
    {                                                                                                        \
        notAvailable(name);                                                                                  \
    }
#define PENDING_ARRAY(f, name)                                                                               \
    double PelornParser::f(const double*, int)                                                               \
    {                                                                                                        \
        notAvailable(name);                                                                                  \
    }
#define PENDING_TEXT(f, name)                                                                                \
    double PelornParser::f(const char*)                                                                      \
    {                                                                                                        \
        notAvailable(name);                                                                                  \
    }
#define PENDING_NUMBER_TEXT(f, name)                                                                         \
    double PelornParser::f(double, const char*)                                                              \
    {                                                                                                        \
        notAvailable(name);                                                                                  \
    }
// Each expansion is a whole function definition, so these lines take no semicolon. The member and
// the typed name are given separately because "<<" and "!" cannot be part of a C++ identifier.
// Defining one of these members elsewhere means removing its line here, since a second definition
// breaks the build.
PENDING_2(fun_map, "<<")
PENDING_1(fun_with, "with")
PENDING_0(fun_init, "init")
PENDING_1(fun_load, "load")
PENDING_1(fun_store, "store")
PENDING_1(fun_say, "say")
PENDING_1(fun_now, "!")

} // namespace Qx::Formula
