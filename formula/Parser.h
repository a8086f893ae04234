#pragma once
// The stock front end: math functions, the constants _pi and _e, unary minus and a decimal
// number recogniser. The formula parser derives from it and keeps all of these.
#include "formula/ParserBase.h"

namespace mu {

class Parser : public ParserBase
{
public:
    Parser();
    // With a shared set of definitions in place of the stock functions, constants and operators
    // (which the set holds already); null defines them.
    explicit Parser(std::shared_ptr<Definitions> shared);

    void InitCharSets() override;
    void InitFun() override;
    void InitConst() override;
    void InitOprt() override;
    void OnDetectVar(std::string* expression, int& start, int& end) override;

    // Five-point central difference of the expression with respect to *var at x; the step is
    // chosen from x when epsilon is 0. The variable holds its old value afterwards.
    double Diff(double* var, double x, double epsilon = 0) const;

    static double Sin(double v);
    static double Cos(double v);
    static double Tan(double v);
    static double ASin(double v);
    static double ACos(double v);
    static double ATan(double v);
    static double ATan2(double y, double x);
    static double Sinh(double v);
    static double Cosh(double v);
    static double Tanh(double v);
    static double ASinh(double v);
    static double ACosh(double v);
    static double ATanh(double v);
    static double Log2(double v);
    static double Log10(double v);
    static double Ln(double v);
    static double Exp(double v);
    static double Sqrt(double v);
    static double Sign(double v);
    static double Rint(double v);
    static double Abs(double v);
    static double Sum(const double* args, int count);
    static double Avg(const double* args, int count);
    static double Min(const double* args, int count);
    static double Max(const double* args, int count);
    static double UnaryMinus(double v);

    // Number recogniser over strtod: decimal, hexadecimal (0x), inf and nan.
    static int IsVal(const char* text, int* pos, double* value);
};

} // namespace mu
