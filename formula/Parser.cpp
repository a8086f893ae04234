/*
 * Supplies the mathematics a formula can call and the constructors that register it with
 * ParserBase. A new parser takes its number recogniser and character sets first, then either
 * adopts a shared set of definitions or defines the stock functions, constants and unary minus
 * itself. The functions are static and keep no state, so their results depend on their arguments
 * alone. Diff is the exception: it evaluates the current expression repeatedly while changing a
 * variable in place.
 */
#include "formula/Parser.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace mu {

Parser::Parser()
{
    AddValIdent(IsVal);
    // Qualified: a derived parser sets its own character sets in its own constructor.
    Parser::InitCharSets();
    Parser::InitFun();
    Parser::InitConst();
    Parser::InitOprt();
}

Parser::Parser(std::shared_ptr<Definitions> shared)
{
    AddValIdent(IsVal);
    Parser::InitCharSets();
    // The character sets are set before this branch, so both paths have them; a null pointer falls
    // through to the stock definitions.
    if (shared) {
        ShareDefinitions(std::move(shared));
        return;
    }
    Parser::InitFun();
    Parser::InitConst();
    Parser::InitOprt();
}

void Parser::InitCharSets()
{
    DefineNameChars("0123456789_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    DefineOprtChars("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-*^/?<>=#!$%&|~'_{}");
    // Unlike the operator set above, this one has no letters or braces, so a prefix operator can't
    // be a word.
    DefineInfixOprtChars("/+-*^?<>=#!$%&|~'_");
}

void Parser::InitFun()
{
    DefineFun("sin", Sin);
    DefineFun("cos", Cos);
    DefineFun("tan", Tan);
    DefineFun("asin", ASin);
    DefineFun("acos", ACos);
    DefineFun("atan", ATan);
    DefineFun("atan2", ATan2);
    DefineFun("sinh", Sinh);
    DefineFun("cosh", Cosh);
    DefineFun("tanh", Tanh);
    DefineFun("asinh", ASinh);
    DefineFun("acosh", ACosh);
    DefineFun("atanh", ATanh);
    DefineFun("log2", Log2);
    DefineFun("log10", Log10);
    // Plain "log" is base ten, so log(100) is 2; the natural logarithm is "ln".
    DefineFun("log", Log10);
    DefineFun("ln", Ln);
    DefineFun("exp", Exp);
    DefineFun("sqrt", Sqrt);
    DefineFun("sign", Sign);
    DefineFun("rint", Rint);
    DefineFun("abs", Abs);
    DefineFun("sum", Sum);
    DefineFun("avg", Avg);
    DefineFun("min", Min);
    DefineFun("max", Max);
}

void Parser::InitConst()
{
    DefineConst("_pi", 3.141592653589793);
    DefineConst("_e", 2.718281828459045);
}

void Parser::InitOprt()
{
    DefineInfixOprt("-", UnaryMinus, 6, true);
}

void Parser::OnDetectVar(std::string*, int&, int&) {}

// The expression must read *var itself, or all four evaluations agree and the result is 0. Other
// readers of the variable see the shifted values during the call.
double Parser::Diff(double* var, double x, double epsilon) const
{
    // Restores the variable also when evaluating fails.
    struct Restore
    {
        double* var;
        double value;
        ~Restore() { *var = value; }
    } restore{var, *var};

    double h = epsilon;
    // The step scales with x: 2 gives 2e-7. A negative x gives a negative step, which changes the
    // sign of both numerator and divisor and so cancels out.
    if (h == 0) h = x == 0 ? 1e-10 : 1e-7 * x;
    *var = x + 2 * h;
    double f1 = Eval();
    *var = x + h;
    double f2 = Eval();
    *var = x - h;
    double f3 = Eval();
    *var = x - 2 * h;
    double f4 = Eval();
    // For x squared at x = 1 with h = 1 the samples are 9, 4, 0 and 1, giving 24 / 12 = 2.
    return (-f1 + 8 * f2 - 8 * f3 + f4) / (12 * h);
}

double Parser::Sin(double v)
{
    return std::sin(v);
}
double Parser::Cos(double v)
{
    return std::cos(v);
}
double Parser::Tan(double v)
{
    return std::tan(v);
}
double Parser::ASin(double v)
{
    return std::asin(v);
}
double Parser::ACos(double v)
{
    return std::acos(v);
}
double Parser::ATan(double v)
{
    return std::atan(v);
}
double Parser::ATan2(double y, double x)
{
    // The separate signs pick the quadrant: (1, -1) gives 3π/4, where atan(1 / -1) gives -π/4.
    return std::atan2(y, x);
}
double Parser::Sinh(double v)
{
    return std::sinh(v);
}
double Parser::Cosh(double v)
{
    return std::cosh(v);
}
double Parser::Tanh(double v)
{
    return std::tanh(v);
}
double Parser::ASinh(double v)
{
    return std::log(v + std::sqrt(v * v + 1));
}
double Parser::ACosh(double v)
{
    // Below 1 the result is NaN.
    return std::log(v + std::sqrt(v * v - 1));
}
double Parser::ATanh(double v)
{
    return 0.5 * std::log((1 + v) / (1 - v));
}
double Parser::Log2(double v)
{
    return std::log(v) * 1.4426950408889634;
}
double Parser::Log10(double v)
{
    return std::log10(v);
}
double Parser::Ln(double v)
{
    return std::log(v);
}
double Parser::Exp(double v)
{
    return std::exp(v);
}
double Parser::Sqrt(double v)
{
    return std::sqrt(v);
}
double Parser::Sign(double v)
{
    // NaN fails both comparisons and gives 0.
    return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0);
}
double Parser::Rint(double v)
{
    // Halves round upwards: 2.5 gives 3 and -2.5 gives -2.
    return std::floor(v + 0.5);
}
double Parser::Abs(double v)
{
    // Clearing just the sign bit leaves a NaN's payload intact.
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) & ~(1ull << 63));
}

double Parser::UnaryMinus(double v)
{
    // Flipping the sign bit keeps the payload of the formula layer's NaN-boxed values.
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) ^ (1ull << 63));
}

namespace {
// The compiler never calls an array function without arguments; a direct call gets an error.
void RequireArguments(int count, const char* name)
{
    if (count < 1) throw ParserError(ERR_TOO_FEW_PARAMETERS, -1, name);
}

// A NaN argument after the first is passed over; a NaN first argument is kept.
template <typename Better> double Pick(const double* args, int count, const char* name, Better better)
{
    RequireArguments(count, name);
    // On a tie the strict comparisons keep the earlier argument.
    double m = args[0];
    for (int i = 1; i < count; ++i)
        if (better(args[i], m)) m = args[i];
    return m;
}
} // namespace

double Parser::Sum(const double* args, int count)
{
    RequireArguments(count, "sum");
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += args[i];
    return sum;
}

double Parser::Avg(const double* args, int count)
{
    // Checked here before Sum does, so the error names "avg" and the division never sees a zero
    // count.
    RequireArguments(count, "avg");
    return Sum(args, count) / count;
}

double Parser::Min(const double* args, int count)
{
    return Pick(args, count, "min", [](double a, double b) { return a < b; });
}

double Parser::Max(const double* args, int count)
{
    return Pick(args, count, "max", [](double a, double b) { return a > b; });
}

int Parser::IsVal(const char* text, int* pos, double* value)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    // Nothing was consumed, so position and value stay untouched. For "2.5*x" the position
    // advances by 3.
    if (end == text) return 0;
    *pos += static_cast<int>(end - text);
    *value = v;
    return 1;
}

} // namespace mu
